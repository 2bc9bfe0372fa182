// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <QString>

class QELDeviceImageLibraryReader;
class QELDeviceInterface;

// The first step of a device read, on its worker: the device's music
// databases (and the ringtones and recordings) are copied into the temporary
// folder, each with its write-ahead companions under the names SQLite looks
// for, and the artwork reader of the copy is made. The copies have a deadline
// as a whole, and once the device has stopped answering the step gives up at
// once instead of waiting out the time-out of every remaining file.
class DeviceLibraryFiles {
public:
    enum class ArtworkDatabase { MediaLibrary, ArtworkDB };
    // Makes the artwork reader of a copied database; null when none can be made.
    using MakeArtwork = std::function<std::shared_ptr<QELDeviceImageLibraryReader>(
        ArtworkDatabase kind, const QString& databaseFileName)>;

    struct Options {
        // 1: an iOS device; anything else: a disk-mode iPod.
        qint64 operatingSystem = 1;
        // The temporary folder the copies go to; empty: nothing is copied,
        // and the result says why the folder could not be had.
        QString folder;
        // The user's cancel; `stopped` adds the program's own (its shutdown).
        const std::atomic<bool>* cancel = nullptr;
        std::function<bool()> stopped;
        // Called after each device call: the read is alive.
        std::function<void()> progress;
        MakeArtwork makeArtwork;
        std::chrono::steady_clock::time_point deadline =
            std::chrono::steady_clock::time_point::max();
    };
    struct Result {
        std::shared_ptr<QELDeviceImageLibraryReader> artwork;
        // The deadline passed, or the device stopped answering.
        bool gaveUp = false;
        // The computer could not take the copies (no temporary folder, a
        // full or read-only disk), in the user's words; null when it could.
        QString localFailure;
    };

    static Result copy(QELDeviceInterface& device, const Options& options);
};
