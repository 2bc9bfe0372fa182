// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessagesPageSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimeZone>

namespace MessagesTest {

// The scratch folder is not created here. copyOf creates numbered subfolders in it on demand.
FakeAttachmentSource::FakeAttachmentSource(const QString& scratchFolder)
    : m_scratch(scratchFolder)
{
}

// Files are keyed "domain|relativePath". Adding the same key again replaces the earlier bytes.
void FakeAttachmentSource::add(const QString& domain, const QString& relativePath,
                               const QByteArray& bytes)
{
    QMutexLocker lock(&m_mutex);
    m_files.insert(domain + QLatin1Char('|') + relativePath, bytes);
}

// Adding a type removes any failure set for it, and failDataType does the reverse, so the last
// call for a type decides its answer.
void FakeAttachmentSource::addDataType(int type, const QByteArray& bytes, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    m_failures.remove(type);
    m_types.insert(type, {name, bytes});
}

void FakeAttachmentSource::failDataType(int type, const QString& failure)
{
    QMutexLocker lock(&m_mutex);
    m_types.remove(type);
    m_failures.insert(type, failure);
}

void FakeAttachmentSource::failFiles(const QString& failure)
{
    QMutexLocker lock(&m_mutex);
    m_filesFailure = failure;
}

// Records the lookup as "type|N" and sets the failure first. m_failures.value returns a null
// QString for a type with no failure, which clears an earlier one. It returns the path of a fresh
// copy, or a null string for an unknown type.
QString FakeAttachmentSource::GetPathToDataOfType(int type)
{
    QMutexLocker lock(&m_mutex);
    m_lookups << QStringLiteral("type|%1").arg(type);
    setLookupFailure(m_failures.value(type));
    const auto found = m_types.constFind(type);
    return found == m_types.cend() ? QString() : copyOf(found->first, found->second);
}

// Runs with m_mutex held by its callers, which keeps the counter consistent. Each call writes into
// a new subfolder (copy-1, copy-2, …), so two lookups of the same file get different paths. An
// empty name or one starting with "." becomes "copy". It returns an empty string when the file
// cannot be opened or is written short.
QString FakeAttachmentSource::copyOf(const QString& name, const QByteArray& bytes)
{
    const QString folder = QStringLiteral("%1/copy-%2").arg(m_scratch).arg(++m_copies);
    QDir().mkpath(folder);
    const QString copy = folder + QLatin1Char('/')
        + (name.isEmpty() || name.startsWith(QLatin1Char('.')) ? QStringLiteral("copy") : name);
    QFile file(copy);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return copy;
}

// The failure is cleared on every lookup and set to the failFiles cause only on a miss. A file
// that was added is found even while failFiles is in force.
QString FakeAttachmentSource::GetPathForDeviceFileNameInDomain(const QString& path,
                                                               const QString& domain)
{
    QMutexLocker lock(&m_mutex);
    const QString key = domain + QLatin1Char('|') + path;
    m_lookups << key;
    setLookupFailure({});
    const auto found = m_files.constFind(key);
    if (found == m_files.cend()) {
        setLookupFailure(m_filesFailure);
        return {};
    }
    return copyOf(QFileInfo(path).fileName(), *found);
}

// A null domain is treated as HomeDomain. Keys are sorted, so the listing comes out in the same
// order on every run. Each item carries the relative path and the domain.
QList<QELDeviceBackupListingItem> FakeAttachmentSource::GetAllFilesInDomain(const QString& domain)
{
    QMutexLocker lock(&m_mutex);
    const QString inDomain = domain.isNull() ? QStringLiteral("HomeDomain") : domain;
    m_lookups << inDomain + QStringLiteral("|*");
    QStringList keys = m_files.keys();
    keys.sort();
    QList<QELDeviceBackupListingItem> items;
    for (const QString& key : std::as_const(keys)) {
        if (key.section(QLatin1Char('|'), 0, 0) == inDomain)
            items.append(
                QELDeviceBackupListingItem(key.section(QLatin1Char('|'), 1), QString(), inDomain));
    }
    return items;
}

// Returns a copy taken under the lock, since lookups may be appended from other threads.
QStringList FakeAttachmentSource::lookups() const
{
    QMutexLocker lock(&m_mutex);
    return m_lookups;
}

// Returns an empty array when the file cannot be opened.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Decodes little-endian UTF-16 by hand: after the FF FE mark, each byte pair is low byte then high
// byte. For example, FF FE 41 00 gives "A". A file without the mark or with an odd size gives a
// null string.
QString readPage(const QString& path)
{
    const QByteArray bytes = fileBytes(path);
    if (!bytes.startsWith("\xFF\xFE") || bytes.size() % 2 != 0)
        return {};
    QString text(int((bytes.size() - 2) / 2), Qt::Uninitialized);
    for (qsizetype i = 2, j = 0; i + 1 < bytes.size(); i += 2, ++j)
        text[j] = QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8)));
    return text;
}

// Takes the text between the first "\r\n<hr…/>" and the last "<hr…/>\r\n". It returns empty when
// either is missing or the last rule comes before the first.
QString bodyOf(const QString& page)
{
    const QString rule = QStringLiteral("\r\n<hr size=1 noshade/>");
    const qsizetype start = page.indexOf(rule);
    const qsizetype end = page.lastIndexOf(QStringLiteral("<hr size=1 noshade/>\r\n"));
    if (start < 0 || end < start)
        return {};
    return page.mid(start + rule.size(), end - start - rule.size());
}

// A fixed US-English locale and UTC make page text the same on every machine, so it can be
// compared with stored expected pages.
void setUpForGoldenPages(QELMessagesHTMLGenerator& generator, const QString& temporaryFolder)
{
    generator.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    generator.setTimeZone(QTimeZone::utc());
    generator.setTemporaryFolder(temporaryFolder);
}

// Builds the text from the locale's long date format, a space and its short time format, applied
// to the time converted to UTC.
QString messageTimeText(const QDateTime& time)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(time.toUTC(),
                            english.dateFormat(QLocale::LongFormat) + QLatin1Char(' ')
                                + english.timeFormat(QLocale::ShortFormat));
}

} // namespace MessagesTest
