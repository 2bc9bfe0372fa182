// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceLibraryFiles.h"

#include <utility>

#include <QFile>

#include "CopyFailure.h"
#include "Locations.h"
#include "Log.h"
#include "QELDeviceImageLibraryReader.h"
#include "QELDeviceInterface.h"

// The device's files are fetched one by one through the lambdas below. Each device call goes
// through ask, which retries once on a lost connection, then through giveUpWhenStalled. Once
// gaveUp is set, every later exists or copy returns false without touching the device.
DeviceLibraryFiles::Result DeviceLibraryFiles::copy(QELDeviceInterface& device,
                                                    const Options& options)
{
    const QString& folder = options.folder;
    const QString local = folder + QLatin1Char('/');
    std::shared_ptr<QELDeviceImageLibraryReader> artwork;
    bool gaveUp = false;
    // A copy the computer could not take is the computer's fault, never
    // the device's; every later copy would fail the same way.
    QString localFailure = folder.isEmpty() ? Locations::temporaryFolderProblem() : QString();
    // Covers three stops: the step's own giving up, the user's atomic cancel and the caller's
    // stopped callback. Any one of them makes the remaining calls cheap no-ops.
    auto stopped = [&] {
        return gaveUp || (options.cancel && options.cancel->load())
            || (options.stopped && options.stopped());
    };
    // Runs after every device call. A passed deadline gives up even after a call that succeeded.
    // Only a failed call that was not caused by a stop asks the device whether it stopped
    // answering.
    auto giveUpWhenStalled = [&](bool failed) {
        if (options.progress)
            options.progress();
        if (std::chrono::steady_clock::now() > options.deadline) {
            qCWarning(lcOrvane) << "Reading the device took longer than its deadline: giving up";
            gaveUp = true;
        } else if (failed && !stopped() && device.deviceStoppedAnswering()) {
            qCWarning(lcOrvane) << "The device stopped answering during the read: giving up";
            gaveUp = true;
        }
    };
    // One device call. A call whose connection was lost (it got no answer
    // in time, or the stream broke) is made once more, on a new connection:
    // a device that hung for a moment answers it. Lost again, the device
    // stopped answering and the read gives up; a file it did not answer for
    // is never taken for a file the device does not have.
    auto ask = [&](const char* what, const QString& devicePath, const auto& call) {
        // Cleared so that connectionLost afterwards speaks of this call alone, not of an earlier
        // one.
        device.clearLastAfcError();
        bool done = call();
        // Only a lost connection is retried, and only while not stopped and not past the deadline.
        // A plain false answer, such as a file the device lacks, is returned as it is.
        if (!done && device.lastAfcError().connectionLost() && !stopped()
            && std::chrono::steady_clock::now() <= options.deadline) {
            qCInfo(lcOrvane).noquote()
                << QStringLiteral("The device did not answer %1 of %2: asking again on a new "
                                  "connection")
                       .arg(QLatin1String(what), devicePath);
            if (options.progress)
                options.progress();
            device.clearLastAfcError();
            // A stop that arrived while the retry was being logged skips the second call and
            // leaves done false.
            done = !stopped() && call();
            if (!done && device.lastAfcError().connectionLost()) {
                qCWarning(lcOrvane).noquote()
                    << QStringLiteral("The device did not answer %1 of %2 on a new connection "
                                      "either: giving up")
                           .arg(QLatin1String(what), devicePath);
                // A second lost connection sets gaveUp, so stopped() is true from here on and
                // every remaining file is skipped without its own time-out.
                gaveUp = true;
            }
        }
        giveUpWhenStalled(!done);
        return done;
    };
    auto copy = [&](const QString& devicePath, const QString& name) {
        // Once a local failure has been recorded, every later copy is refused. A full disk
        // therefore costs one failed copy, not one per file.
        if (folder.isEmpty() || !localFailure.isEmpty() || stopped())
            return false;
        // Cleared so that last() below reports this copy's failure and not an earlier one's.
        CopyFailures::clear();
        const bool copied = ask("the copy", devicePath, [&] {
            // Removed inside the call, so a retry starts without the partial file of the first
            // attempt.
            QFile::remove(local + name);
            return device.copyFileFromDeviceAtToLocalPath(devicePath, local + name, options.cancel);
        });
        const CopyFailure failure = CopyFailures::last();
        // Only failures on the computer's side become localFailure. Any other failed copy leaves
        // it empty, and later copies go on.
        if (!copied
            && (failure == CopyFailure::DiskFull || failure == CopyFailure::ReadOnlyFolder
                || failure == CopyFailure::MissingFolder))
            localFailure = Locations::folderProblem(folder);
        return copied;
    };
    auto exists = [&](const QString& devicePath) {
        // A stopped read answers false, the same as a file the device does not have, so callers
        // simply skip the file.
        if (stopped())
            return false;
        return ask("the question for", devicePath,
                   [&] { return device.fileExistsAtPath(devicePath); });
    };
    // A step is logged only while the read goes on.
    auto step = [&](const char* text) {
        if (!stopped())
            qCInfo(lcOrvane) << text;
    };
    // Null when the options carry no maker, and then no artwork reader is returned.
    auto makeArtwork = [&](ArtworkDatabase kind, const QString& name) {
        return options.makeArtwork ? options.makeArtwork(kind, name) : nullptr;
    };

    // The value 1 marks an iOS device, as the Options declare. Every other value takes the
    // disk-mode iPod branch.
    if (options.operatingSystem == 1) {
        const QString iTunes = QStringLiteral("/iTunes_Control/iTunes/");
        step("Copying Ringtones.plist");
        QString ringtones = iTunes + QStringLiteral("Ringtones.plist");
        // The second path is used when the first is absent, and exists is then asked again of
        // whichever path was chosen.
        if (!exists(ringtones))
            ringtones = QStringLiteral("/Purchases/Ringtones.plist");
        // The old local copy goes before the copy is tried, so a device without the file never
        // leaves one from an earlier connection behind.
        QFile::remove(local + QStringLiteral("Ringtones.plist"));
        if (exists(ringtones))
            copy(ringtones, QStringLiteral("Ringtones.plist"));

        step("Copying Recordings.db");
        for (const char* name : {"Recordings.db", "Recordings.db-wal", "Recordings.db-shm"})
            QFile::remove(local + QLatin1String(name));
        // The companions are fetched only when the main copy succeeded, since && short-circuits.
        if (exists(QStringLiteral("/Recordings/Recordings.db"))
            && copy(QStringLiteral("/Recordings/Recordings.db"), QStringLiteral("Recordings.db"))) {
            for (const char* name : {"Recordings.db-wal", "Recordings.db-shm"}) {
                const QString path = QStringLiteral("/Recordings/") + QLatin1String(name);
                if (exists(path))
                    copy(path, QLatin1String(name));
            }
        }

        // The database with its write-ahead companions, then its ".bak" set.
        struct Set {
            const char* log;
            const char* main;
            const char* wal;
            const char* shm;
        };
        for (const Set& set :
             {Set{"Copying MediaLibrary.sqlitedb", "MediaLibrary.sqlitedb",
                  "MediaLibrary.sqlitedb-wal", "MediaLibrary.sqlitedb-shm"},
              Set{"Copying MediaLibrary.sqlitedb.bak", "MediaLibrary.sqlitedb.bak",
                  "MediaLibrary.sqlitedb-wal.bak", "MediaLibrary.sqlitedb-shm.bak"}}) {
            step(set.log);
            // The companions are copied under the names SQLite looks for
            // beside the copy ("<main>-wal"), whatever the device calls them:
            // the ".bak" set names them "MediaLibrary.sqlitedb-wal.bak". A
            // companion left from an earlier connection must not be read
            // with this connection's database.
            const QString main = QLatin1String(set.main);
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(local + main + QLatin1String(suffix));
            // With the main file absent, its companions are not fetched and no artwork reader is
            // made from this set.
            if (!exists(iTunes + main))
                continue;
            // The result is not checked, so the companions are still tried when this copy failed.
            copy(iTunes + main, main);
            // For the .bak set, main is MediaLibrary.sqlitedb.bak, so the device's
            // MediaLibrary.sqlitedb-wal.bak is saved locally as MediaLibrary.sqlitedb.bak-wal.
            for (const auto& [companion, suffix] :
                 {std::pair{set.wal, "-wal"}, std::pair{set.shm, "-shm"}}) {
                if (exists(iTunes + QLatin1String(companion)))
                    copy(iTunes + QLatin1String(companion), main + QLatin1String(suffix));
            }
            // The copy the media library read prefers: the ".bak" only when
            // the device has no other.
            if (!artwork)
                artwork = makeArtwork(ArtworkDatabase::MediaLibrary, QLatin1String(set.main));
        }

        step("Copying Library.itdb");
        const QString itlp = iTunes + QStringLiteral("iTunes Library.itlp/");
        // Only Library.itdb is asked for. The other two are copied without an exists check, and a
        // missing one just fails its copy.
        if (exists(itlp + QStringLiteral("Library.itdb"))) {
            for (const char* name : {"Library.itdb", "Locations.itdb", "Dynamic.itdb"})
                copy(itlp + QLatin1String(name), QLatin1String(name));
        }
        step("Copying iTunesDB");
        if (exists(iTunes + QStringLiteral("iTunesDB")))
            copy(iTunes + QStringLiteral("iTunesDB"), QStringLiteral("iTunesDB"));
        step("Copying iTunesCDB");
        if (exists(iTunes + QStringLiteral("iTunesCDB")))
            copy(iTunes + QStringLiteral("iTunesCDB"), QStringLiteral("iTunesCDB"));
        step("Copying ArtworkDB");
        // ArtworkDB is fetched only when neither media library set produced a reader.
        if (!artwork && exists(QStringLiteral("/iTunes_Control/Artwork/ArtworkDB"))) {
            copy(QStringLiteral("/iTunes_Control/Artwork/ArtworkDB"), QStringLiteral("ArtworkDB"));
            // The assignment in the condition keeps the reader, and the device folder is set only
            // when one was made.
            if ((artwork = makeArtwork(ArtworkDatabase::ArtworkDB, QStringLiteral("ArtworkDB"))))
                artwork->setLibraryDirectoryOnDevice(QStringLiteral("/iTunes_Control/Artwork/"));
        }
    } else {
        const QString iTunes = QStringLiteral("/iPod_Control/iTunes/");
        step("Copying iTunes Library.itlp");
        const QString itlp = iTunes + QStringLiteral("iTunes Library.itlp");
        // This branch asks for the .itlp folder itself, where the iOS branch asks for Library.itdb
        // inside it.
        if (exists(itlp)) {
            for (const char* name : {"Library.itdb", "Locations.itdb", "Dynamic.itdb"})
                copy(itlp + QLatin1Char('/') + QLatin1String(name), QLatin1String(name));
        }
        step("Copying iTunesDB");
        if (exists(iTunes + QStringLiteral("iTunesDB")))
            copy(iTunes + QStringLiteral("iTunesDB"), QStringLiteral("iTunesDB"));
        step("Copying iTunesCDB");
        if (exists(iTunes + QStringLiteral("iTunesCDB")))
            copy(iTunes + QStringLiteral("iTunesCDB"), QStringLiteral("iTunesCDB"));
        step("Copying ArtworkDB");
        // Nothing in this branch has made a reader before, so no !artwork test is needed.
        if (exists(QStringLiteral("/iPod_Control/Artwork/ArtworkDB"))) {
            copy(QStringLiteral("/iPod_Control/Artwork/ArtworkDB"), QStringLiteral("ArtworkDB"));
            if ((artwork = makeArtwork(ArtworkDatabase::ArtworkDB, QStringLiteral("ArtworkDB"))))
                artwork->setLibraryDirectoryOnDevice(QStringLiteral("/iPod_Control/Artwork/"));
        }
    }

    // artwork may be null. localFailure is empty unless the folder was missing or a copy hit a
    // local problem.
    return {std::move(artwork), gaveUp, localFailure};
}
