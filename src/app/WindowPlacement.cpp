// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPlacement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace WindowPlacement {

// The no-screen case just centres the full size on `over` and does no clamping, since there is no
// free area to keep inside.
QRect centredInside(const QSize& size, const QRect& over, const QRect& available)
{
    if (available.isEmpty())
        return QRect(over.center() - QPoint(size.width() / 2, size.height() / 2), size);
    // Shrinking first lets the clamps below always have a valid range: `fitted` is never wider or
    // taller than `available`.
    const QSize fitted = size.boundedTo(available.size());
    QRect placed(QPoint(0, 0), fitted);
    placed.moveCenter(over.isValid() ? over.center() : available.center());
    // QRect::right() is left + width - 1, so the upper bound is the last left edge that keeps the
    // window inside. For example, free width 1920 at x 0 (right 1919) and width 800 give at most
    // 1120, which puts the right edge on 1919.
    placed.moveLeft(
        std::clamp(placed.left(), available.left(), available.right() - fitted.width() + 1));
    placed.moveTop(
        std::clamp(placed.top(), available.top(), available.bottom() - fitted.height() + 1));
    return placed;
}

std::optional<QMargins> knownFrame(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    // The frame is trusted only once the window is visible and exposed; before that the caller
    // falls back to the assumed frame.
    if (!handle || !window->isVisible() || !handle->isExposed())
        return std::nullopt;
    return handle->frameMargins();
}

QMargins assumedFrame() { return {8, 40, 8, 8}; }

QMargins frameOf(const QWidget* window) { return knownFrame(window).value_or(assumedFrame()); }

void placeOver(QWidget* window, const QWidget* owner)
{
    if (!window)
        return;
    // The layout is activated first so that sizeHint() below reflects the current contents.
    window->ensurePolished();
    if (QLayout* layout = window->layout())
        layout->activate();
    // The size is the largest of the current size, the size hint and the minimum size, per
    // dimension.
    const QSize size =
        window->size().expandedTo(window->sizeHint()).expandedTo(window->minimumSize());
    const QScreen* screen =
        owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // A hidden or missing owner centres the window on the free part of the screen.
    const QRect over = owner && owner->isVisible() ? owner->frameGeometry() : available;
    // The frame the window manager adds goes inside the free part as well.
    const QSize frame = sizeOf(frameOf(window));
    const QRect placed = centredInside(size + frame, over, available);
    // The frame is taken off again because resize() sets the inner size, while the placed
    // rectangle includes the frame.
    window->resize(placed.size() - frame);
    window->move(placed.topLeft());
}

} // namespace WindowPlacement
