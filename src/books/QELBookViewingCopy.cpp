// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELBookViewingCopy.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AfcFileInfo.h"
#include "LocalizedStrings.h"
#include "Locations.h"
#include "Log.h"
#include "QELBookDetails.h"
#include "QELDeviceInterface.h"
#include "SafePath.h"
#include "ThreadCheck.h"

namespace QELBookViewingCopy {

namespace {

std::optional<qint64> deviceSizeOf(QELDeviceInterface& device, const QString& path)
{
    const std::optional<QVariantMap> info = device.getFileInfo(path);
    if (!info)
        return std::nullopt;
    return AfcFileInfo::fromMap(*info).size;
}

// "Part 2.pdf" before "Part 10.pdf": the order a reader numbers the parts in.
bool naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i;
            qsizetype je = j;
            while (ie < a.size() && a[ie].isDigit())
                ++ie;
            while (je < b.size() && b[je].isDigit())
                ++je;
            // Without leading zeros the longer run of digits is the larger number.
            QStringView x = QStringView(a).mid(i, ie - i);
            QStringView y = QStringView(b).mid(j, je - j);
            while (x.size() > 1 && x.front() == QLatin1Char('0'))
                x = x.mid(1);
            while (y.size() > 1 && y.front() == QLatin1Char('0'))
                y = y.mid(1);
            if (x.size() != y.size())
                return x.size() < y.size();
            if (const int c = x.compare(y); c != 0)
                return c < 0;
            i = ie;
            j = je;
            continue;
        }
        const int c = QString::compare(a.mid(i, 1), b.mid(j, 1), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// The first PDF of a book kept as a folder: the folder's own PDFs in their
// parts' order first, then those of its subfolders, in the same order. A
// device folder of hostile depth or size is looked at only so far.
QString firstPdfIn(QELDeviceInterface& device, const QString& folder, int depth, int* budget)
{
    if (depth > 8 || *budget <= 0)
        return {};
    const std::optional<QStringList> names = device.directoryContents(folder);
    if (!names)
        return {};
    QStringList sorted = *names;
    *budget -= int(sorted.size());
    std::sort(sorted.begin(), sorted.end(), naturalLess);
    QStringList folders;
    for (const QString& name : std::as_const(sorted)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (device.isDirectoryAtPath(path))
            folders << path;
        else if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            return path;
    }
    for (const QString& path : std::as_const(folders)) {
        const QString found = firstPdfIn(device, path, depth + 1, budget);
        if (!found.isEmpty() || *budget <= 0)
            return found;
    }
    return {};
}

} // namespace

QString folder()
{
    const QString temporary = Locations::temporaryFolder();
    return temporary.isEmpty() ? QString() : temporary + QStringLiteral("/pdf");
}

QString localPathOf(const QELBookDetails& book)
{
    const QString pdfFolder = folder();
    const QString id = SafePath::fileName(book.persistentID(), book.fileFallbackText());
    if (pdfFolder.isEmpty() || id.isEmpty())
        return {};
    // The viewer shows the file's name as the document's: the book's title,
    // in a folder of its ID so that two books of one title keep their own.
    QString title = SafePath::fileName(book.name(), id);
    if (title.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        title.chop(4);
    return pdfFolder + QLatin1Char('/') + id + QLatin1Char('/') + title + QStringLiteral(".pdf");
}

QString copyForViewing(QELDeviceInterface& device, const QELBookDetails& book, QString* problem)
{
    assertNotOnGuiThread();
    auto fail = [&](const QString& text) {
        if (problem)
            *problem = text;
        return QString();
    };
    const QString title = book.name().isEmpty() ? book.fileFallbackText() : book.name();
    const QString local = localPathOf(book);
    if (book.path().isEmpty())
        return fail(L("BOOKVIEWNOTONDEVICE").arg(title));
    if (local.isEmpty() || !QDir().mkpath(QFileInfo(local).path()))
        return fail(L("BOOKVIEWNOLOCALCOPY").arg(title, folder()));
    // A book kept as a folder of PDFs opens at its first part.
    QString source = book.path();
    if (device.isDirectoryAtPath(source)) {
        int budget = 10000;
        source = firstPdfIn(device, source, 0, &budget);
        if (source.isEmpty()) {
            qCWarning(lcOrvane) << "A book kept as a folder holds no PDF:" << book.path();
            return fail(L("BOOKVIEWNOPDFINFOLDER").arg(title));
        }
    }
    const QFileInfo there(local);
    if (there.exists() || there.isSymLink()) {
        const std::optional<qint64> size = deviceSizeOf(device, source);
        if (size && there.isFile() && !there.isSymLink() && there.size() == *size)
            return local;
        if (!QFile::remove(local)) {
            qCWarning(lcOrvane) << "A stale copy of a book could not be removed:" << local;
            return fail(L("BOOKVIEWNOLOCALCOPY").arg(title, QFileInfo(local).path()));
        }
    }
    if (!device.copyFileFromDeviceAtToLocalPath(source, local)) {
        qCWarning(lcOrvane) << "The book could not be copied for viewing:" << source;
        return fail(L("BOOKVIEWNOTCOPIED").arg(title));
    }
    return local;
}

} // namespace QELBookViewingCopy
