// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The blocks every device file transfer moves.
namespace DeviceFileBlocks {

constexpr qint64 kBlockSize = qint64(4) * 1024 * 1024; // every block transfer: 4 MiB

// The block buffer of the calling thread, made once and reused by every copy
// it runs; never zero-filled, since every byte used was read first.
char* buffer();

// Every write of a copy passes here, so that a failure notes its reason
// (a full disk above all) and a test can make the disk fill up.
bool write(int fd, const char* data, qint64 size);

} // namespace DeviceFileBlocks
