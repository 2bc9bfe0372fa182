// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QtGlobal>

// A local copy of a device file made in one pass from pieces: ranges of the
// device file and bytes of the caller's (a rewritten tag), in the order the
// copy holds them. A caller that changes a few places of a large file reads
// only what it needs by range, and the copy is written once.
struct DeviceFilePiece {
    // Where in the device file the piece starts; -1: the piece is `bytes`.
    qint64 deviceOffset = -1;
    qint64 length = 0;
    QByteArray bytes;
};
using DeviceFilePieces = std::vector<DeviceFilePiece>;

// Reads exactly `size` bytes of the open device file from `offset` into
// `into`; false on a short read or a device error.
using DeviceFileRangeRead = std::function<bool(char* into, qint64 offset, qint64 size)>;

// Given the device file's size and a reader of its ranges, the pieces of the
// copy; nothing: the file is copied as it stands.
using DeviceFilePlan =
    std::function<std::optional<DeviceFilePieces>(qint64 size, const DeviceFileRangeRead& read)>;
