#pragma once

#include <optional>

#include <QList>
#include <QRect>

// The screens of one desktop, each its place and size in pixels; the first is
// the primary screen.
using ScreenLayout = QList<QRect>;

// Whether a child keeps the display the test program was given (DISPLAY,
// WAYLAND_DISPLAY): the offscreen platform then makes its OpenGL through it.
enum class ChildDisplay { Unset, Kept };

// Runs the running test once on each layout, each time in a child process of
// this test program (only that test) whose offscreen platform shows those
// screens: the platform reads its screens once, at start, so a layout needs a
// process of its own. Answers, in a child, the index of its layout, and the
// test's body goes on there; in the test's own process, nothing, once every
// child has ended, and a child that failed is a failure of the test, with the
// child's output (a child that skipped skips the test).
//
//     const std::optional<qsizetype> layout = runOnScreens({{QRect(0, 0, 1024, 600)}});
//     if (!layout)
//         return;
std::optional<qsizetype> runOnScreens(const QList<ScreenLayout>& layouts,
                                      ChildDisplay display = ChildDisplay::Unset);
