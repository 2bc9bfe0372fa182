#include "QELMainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSettings>

#include "LocalizedStrings.h"
#include "OpenGLAvailability.h"
#include "WindowPlacement.h"

namespace {
const QString kGeometryKey = QStringLiteral("MainWindow/geometry");
} // namespace

QELMainWindow::QELMainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(L("APPNAME"));
    setMinimumSize(leastSize());
    // A web page's view draws through OpenGL where it can. Were the window
    // made for plain drawing, Qt would destroy it and make it anew when the
    // first page is shown: it would vanish and come back elsewhere. A hidden
    // OpenGL child makes it fit for both from the start. Without OpenGL the
    // pages draw in software (QELWebViewModule) and the window stays as it
    // is; a child that asks for OpenGL there would crash it.
    if (openGLContextsCanBeMade()) {
        auto* surface = new QOpenGLWidget(this);
        surface->setObjectName(QStringLiteral("webPageSurfaceHolder"));
        surface->setAttribute(Qt::WA_TransparentForMouseEvents);
        surface->setFixedSize(1, 1);
        surface->hide();
    }
}

void QELMainWindow::restoreRememberedGeometry()
{
    const QByteArray saved = QSettings().value(kGeometryKey).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved))
        resize(firstSize());
    // A screen that has gone since (a monitor unplugged) must not keep the window out of sight.
    const QRect frame = frameGeometry();
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(frame);
    if (!onScreen) {
        resize(firstSize());
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    m_wantedSize = size();
    fitIntoScreen();
}

std::optional<QMargins> QELMainWindow::windowManagerFrame() const
{
    return WindowPlacement::knownFrame(this);
}

void QELMainWindow::fitIntoScreen()
{
    const std::optional<QMargins> known = windowManagerFrame();
    const QMargins frame = known.value_or(WindowPlacement::assumedFrame());
    const QRect framed = geometry().marginsAdded(frame);
    const QScreen* screen = QGuiApplication::screenAt(framed.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_fittedFrame = known;
    const QRect available = screen->availableGeometry();
    // The frame goes inside the free part of the screen too: a window as
    // tall as the screen would have its bottom row of buttons cut off.
    const QSize frameSize = WindowPlacement::sizeOf(frame);
    const QSize room = available.size() - frameSize;
    const QScopedValueRollback fitting(m_fitting, true);
    // A small screen (1024×600 less its panels and the frame) holds the
    // whole window: it may be made smaller than it would be on a larger one.
    setMinimumSize(leastSize().boundedTo(room));
    // Maximised or full screen, the window manager gives the size.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QSize wanted = m_wantedSize.isValid() ? m_wantedSize : size();
    if (known)
        m_wantedSize = QSize();
    const QRect placed =
        WindowPlacement::centredInside(wanted.boundedTo(room) + frameSize, framed, available);
    // Placed by its inside: the window manager puts the frame around it.
    setGeometry(placed.marginsRemoved(frame));
}

bool QELMainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::UpdateRequest:
        followFrame();
        break;
    default:
        break;
    }
    return handled;
}

void QELMainWindow::followFrame()
{
    if (m_fitting || !isVisible())
        return;
    const std::optional<QMargins> known = windowManagerFrame();
    if (!known || known == m_fittedFrame)
        return;
    fitIntoScreen();
}

void QELMainWindow::closeEvent(QCloseEvent* event)
{
    QSettings().setValue(kGeometryKey, saveGeometry());
    QMainWindow::closeEvent(event);
}
