#include "QELMainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>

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
    setMinimumSize(900, 600);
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
    fitIntoScreen();
}

void QELMainWindow::fitIntoScreen()
{
    const QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame the window manager adds (none before the window is first
    // shown) goes inside the free part of the screen too.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize room = available.size() - frame;
    // A small screen (1024×600 less its panels) holds the whole window: it
    // may be made smaller than it would be on a larger one.
    setMinimumSize(minimumSize().boundedTo(room));
    const QRect placed =
        WindowPlacement::centredInside(size().boundedTo(room) + frame, frameGeometry(), available);
    resize(placed.size() - frame);
    move(placed.topLeft());
}

void QELMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_fittedWithFrame || event->spontaneous())
        return;
    m_fittedWithFrame = true;
    fitIntoScreen();
}

void QELMainWindow::closeEvent(QCloseEvent* event)
{
    QSettings().setValue(kGeometryKey, saveGeometry());
    QMainWindow::closeEvent(event);
}
