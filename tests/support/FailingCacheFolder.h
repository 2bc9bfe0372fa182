// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

class SmallDisk;

// The program's cache folder (XDG_CACHE_HOME, which holds its temporary
// folder) moved for the object's life to a new folder that is full or
// read-only, as a real disk is: a small tmpfs where the test may mount one,
// else, for a read-only folder, one without write permission (which a test
// that is not root meets as EACCES). ready() is false where neither can be
// had: the test then skips with kNotReady.
class FailingCacheFolder {
public:
    enum class Fault { Full, ReadOnly };
    FailingCacheFolder(const QString& folder, Fault fault);
    ~FailingCacheFolder();
    FailingCacheFolder(const FailingCacheFolder&) = delete;
    FailingCacheFolder& operator=(const FailingCacheFolder&) = delete;

    bool ready() const { return m_ready; }
    const QString& path() const { return m_folder; }

    static constexpr const char* kNotReady =
        "no full or read-only folder can be made here (a small disk needs root to mount)";

    // Runs `body(cache, full)` with the cache folder moved to a new folder
    // below `parent` that is first full, then read-only. False where no such
    // folder can be made here: the caller's test then skips with kNotReady.
    template <typename Body> static bool forEachFault(const QString& parent, Body body)
    {
        for (const Fault fault : {Fault::Full, Fault::ReadOnly}) {
            const bool full = fault == Fault::Full;
            const QString cache = parent + (full ? QStringLiteral("/full") : QStringLiteral("/ro"));
            FailingCacheFolder failing(cache, fault);
            if (!failing.ready())
                return false;
            body(cache, full);
        }
        return true;
    }

private:
    QString m_folder;
    QByteArray m_savedCache;
    bool m_hadCache = false;
    std::unique_ptr<SmallDisk> m_disk;
    bool m_ready = false;
    bool m_chmodded = false;
};
