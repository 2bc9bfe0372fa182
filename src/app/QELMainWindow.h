#pragma once

#include <optional>

#include <QMainWindow>
#include <QMargins>

// The one main window; its pages are added by the application delegate.
class QELMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit QELMainWindow(QWidget* parent = nullptr);

    // Puts the window where and as large as it was when last closed (kept in
    // the settings), or at its first size when that place is off every screen.
    // Either way it is then made to fit the screen it opens on.
    void restoreRememberedGeometry();
    // Shrinks the window (and its least size) so that it fits, with the
    // window manager's frame around it, the free part of its screen, and
    // moves it wholly onto it. Until the frame is known a frame is assumed;
    // the window is fitted again once the frame is known.
    void fitIntoScreen();
    static QSize firstSize() { return {1100, 720}; }
    // The least size on a screen that has room for it.
    static QSize leastSize() { return {900, 600}; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // The window manager frames the window only after it is shown: the
    // window follows its frame once known, and whenever it changes.
    bool event(QEvent* event) override;
    // The window manager's frame, once known (WindowPlacement::knownFrame).
    virtual std::optional<QMargins> windowManagerFrame() const;

private:
    void followFrame();

    // The frame the last fit was made with; none: an assumed one.
    std::optional<QMargins> m_fittedFrame;
    // The size the window is to have where the screen has room, until it
    // was fitted with its known frame: a fit with an assumed frame, larger
    // than the real one, does not shrink it for good.
    QSize m_wantedSize;
    bool m_fitting = false;
};
