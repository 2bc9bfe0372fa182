// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafariShortcut.h"

#include <QFileInfo>
#include <QUrl>

#include "AtomicFile.h"
#include "CopyFailure.h"
#include "Log.h"
#include "SafariUrlRules.h"

namespace SafariShortcut {

namespace {

// Without a dot; claimPath is given it to add to each name.
const QString kExtension = QStringLiteral("desktop");

// A value of a desktop entry: one line, its backslashes and control
// characters escaped as the format spells them, no other control character.
QString desktopValue(const QString& text)
{
    // For "a\tb" the output is "a\\tb"; a bell character (U+0007) is dropped, not escaped.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            // Dropped: control characters other than the three escaped above, DEL, format
            // characters, noncharacters and each UTF-16 surrogate unit.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Format
                || c.isNonCharacter() || c.isSurrogate())
                continue;
            out += c;
        }
    }
    // Leading blanks would be taken as part of the separator.
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QLatin1String("\\s"));
    return out;
}

// An empty path means both of Run::save's attempts at a name failed.
QString write(const QString& path, const QString& title, const QString& address, QString* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no file name could be made for the shortcut");
        return QString();
    }
    // A blank title falls back to the file's base name: "   " with the path
    // ".../example.org.desktop" gives Name=example.org.
    const QString name =
        title.trimmed().isEmpty() ? QFileInfo(path).completeBaseName() : title.trimmed();
    // The path on success, an empty string when the atomic write failed.
    return writeFileAtomically(path, contents(name, address), error) ? path : QString();
}

} // namespace

bool canSave(const QString& address) { return SafariUrlRules::isWebAddress(address); }

QByteArray contents(const QString& title, const QString& address)
{
    // The address as the device has it, made one line; a web address needs
    // no other escaping.
    const QString url = SafariUrlRules::webUrl(address).toString(QUrl::FullyEncoded);
    QString text = QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Type=Link\n");
    // The title goes in as given; write() has already replaced a blank one.
    text += QStringLiteral("Name=") + desktopValue(title) + QLatin1Char('\n');
    text += QStringLiteral("URL=") + desktopValue(url) + QLatin1Char('\n');
    text += QStringLiteral("Icon=text-html\n");
    return text.toUtf8();
}

QString nameFallback(const QString& address)
{
    const QString host = QUrl(address).host();
    return host.isEmpty() ? QStringLiteral("Shortcut") : host;
}

QString save(const QString& folder, const QString& title, const QString& address, QString* error)
{
    // A shortcut already there of this name stays; the new one is numbered.
    Run run(folder);
    return run.save(title, address, error);
}

Run::Run(const QString& folder)
    : m_namer(folder, SafePath::Numbering::Spaced, SafePath::Taken::Both)
{
}

QString Run::save(const QString& title, const QString& address, QString* error)
{
    // Checked before a name is claimed, so a refused address takes no name from the run.
    if (!canSave(address)) {
        if (error)
            *error = QStringLiteral("only web addresses (http and https) are saved as shortcuts");
        return QString();
    }
    // The title first, with the host as the fallback name; when even that yields no path, a plain
    // "Shortcut" is tried, and an empty path still lets write() report it.
    QString path = m_namer.claimPath(title, kExtension, nameFallback(address));
    if (path.isEmpty())
        path = m_namer.claimPath(QStringLiteral("Shortcut"), kExtension);
    return write(path, title, address, error);
}

QString passedOverReason() { return QStringLiteral("not a web page (http or https)"); }

QELCopyOutcome saveAll(const QString& folder, const QList<Entry>& entries, QStringList* saved)
{
    QELCopyOutcome outcome;
    // Counts every entry, passed-over ones included; after a stop, copied plus failed plus
    // passedOver is less than this.
    outcome.itemCount = quint32(entries.size());
    QList<Entry> web;
    for (const Entry& entry : entries) {
        if (canSave(entry.address))
            web.append(entry);
        else
            ++outcome.passedOver;
    }
    if (outcome.passedOver > 0)
        outcome.passedOverReason = passedOverReason();
    if (web.isEmpty())
        return outcome;
    // Checked once, before any write: on failure every web entry counts as failed and the run is
    // stopped.
    if (const CopyFailure problem = CopyFailures::checkFolder(folder);
        problem != CopyFailure::None) {
        qCWarning(lcOrvane) << "No shortcut saved, the folder cannot be used:" << folder;
        outcome.failed = quint32(web.size());
        outcome.firstFailure = problem;
        outcome.stopped = true;
        return outcome;
    }
    // One Run for all entries, so names that clash within this run are numbered.
    Run run(folder);
    for (const Entry& entry : std::as_const(web)) {
        // Cleared before each save so that last() holds only this save's cause; no recorded cause
        // counts as Failed.
        CopyFailures::clear();
        QString error;
        const QString path = run.save(entry.title, entry.address, &error);
        if (!path.isEmpty()) {
            ++outcome.copied;
            if (saved)
                *saved << QFileInfo(path).fileName();
            continue;
        }
        qCWarning(lcOrvane).noquote() << "A shortcut could not be saved:" << error;
        const CopyFailure failure =
            CopyFailures::last() == CopyFailure::None ? CopyFailure::Failed : CopyFailures::last();
        ++outcome.failed;
        if (outcome.firstFailure == CopyFailure::None)
            outcome.firstFailure = failure;
        // DiskFull replaces an earlier, different first failure; the entries after it count as
        // neither copied nor failed.
        if (failure == CopyFailure::DiskFull) {
            // A full disk stays full: the rest would fail the same way.
            outcome.firstFailure = CopyFailure::DiskFull;
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
}

} // namespace SafariShortcut
