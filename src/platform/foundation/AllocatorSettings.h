// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// How the C library's allocator is set for the program.
namespace AllocatorSettings {

// From this size on a block is mapped on its own and handed back to the
// system when it is freed.
constexpr std::size_t kLargeBlock = std::size_t(1) << 20;

// Makes every new block of kLargeBlock or more that the heap's free memory
// cannot hold its own mapping, handed back when freed, and hands back the
// free top of the heap past kLargeBlock. glibc's own rule raises that size to the largest block
// freed so far, after which the window's frame copies (a few MiB at each repaint while a web page
// is shown) and the jobs' large buffers come from the heap between small blocks that live on: the
// heap's free memory then grows with every job and is never handed back. Call first thing in
// main(), before any thread starts. False where the allocator is not glibc's (a sanitized build),
// which keeps its own rules.
bool handLargeBlocksBack();

} // namespace AllocatorSettings
