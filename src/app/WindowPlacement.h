// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace WindowPlacement {

// Where a window of `size` goes: centred over `over` (the window it belongs
// to), then moved, and if need be shrunk, to lie wholly inside `available`
// (the free part of the screen).
QRect centredInside(const QSize& size, const QRect& over, const QRect& available);

// The frame the window manager puts around the top-level `window` (its title
// bar and edges), once known: the window manager frames a window only as it
// shows it, so before the window is on screen a frame of none says nothing.
std::optional<QMargins> knownFrame(const QWidget* window);
// What is taken for the frame while it is not known: a title bar and edges
// at least as large as most window managers draw, so that a window placed
// before it is framed does not reach past the screen once it is.
QMargins assumedFrame();
// The known frame, else the assumed one.
QMargins frameOf(const QWidget* window);

// The size `frame` adds to a window.
inline QSize sizeOf(const QMargins& frame)
{
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

// Places the top-level `window` so over `owner` on the owner's screen.
void placeOver(QWidget* window, const QWidget* owner);

} // namespace WindowPlacement
