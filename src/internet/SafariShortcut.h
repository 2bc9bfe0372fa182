// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "QELCopyOutcome.h"
#include "SafePath.h"

// Shortcut files as Linux desktops open them: freedesktop link files
// ("<name>.desktop", Type=Link, URL=, the title as Name=). Only web
// addresses (http and https) are saved; a file:, javascript: or other
// address is refused, since a desktop would hand it to whatever program
// claims its scheme. A shortcut is named after its title, else the address's
// host, else "Shortcut", made safe as a file name.
namespace SafariShortcut {

// Whether the address may become a shortcut.
bool canSave(const QString& address);
// The file's content: the title (else the file's name) as Name=.
QByteArray contents(const QString& title, const QString& address);
// What names a shortcut without a usable title: the address's host, else
// "Shortcut".
QString nameFallback(const QString& address);

// Writes one shortcut into `folder`, atomically replacing an older file of
// the same name. Answers the file's path; empty (with the reason in `error`)
// when it could not be written or the address was refused. Blocking.
QString save(const QString& folder, const QString& title, const QString& address,
             QString* error = nullptr);

// Writes a run of shortcuts into one folder: names that clash within the run
// are numbered ("News 1.desktop"), a file of an earlier run is replaced.
class Run {
public:
    explicit Run(const QString& folder);
    QString save(const QString& title, const QString& address, QString* error = nullptr);

private:
    SafePath::UniqueNamer m_namer;
};

struct Entry {
    QString title;
    QString address;
};

// Saves `entries` as one run into `folder`, as every copy ends: the folder
// checked before the first (read-only or missing: nothing is written), an
// address that is not a web page passed over, a full disk stopping the run.
// The names of the files written go into `saved`. Blocking.
QELCopyOutcome saveAll(const QString& folder, const QList<Entry>& entries,
                       QStringList* saved = nullptr);
// Why an address is passed over, as the end of a run tells it.
QString passedOverReason();

} // namespace SafariShortcut
