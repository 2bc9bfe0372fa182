#pragma once

#include <QMainWindow>

// The one main window; its pages are added by the application delegate.
class QELMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit QELMainWindow(QWidget* parent = nullptr);

    // Puts the window where and as large as it was when last closed (kept in
    // the settings), or at its first size when that place is off every screen.
    // Either way it is then made to fit the screen it opens on.
    void restoreRememberedGeometry();
    // Shrinks the window (and its least size) to fit the free part of its
    // screen, and moves it wholly onto it.
    void fitIntoScreen();
    static QSize firstSize() { return {1100, 720}; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // The window manager's frame is known once shown: the fit is made again.
    void showEvent(QShowEvent* event) override;

private:
    bool m_fittedWithFrame = false;
};
