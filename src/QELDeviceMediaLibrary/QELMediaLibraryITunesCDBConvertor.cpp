// SPDX-License-Identifier: GPL-3.0-or-later
#include "QELMediaLibraryITunesCDBConvertor.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include "DataExtensions.h"
#include "Log.h"

QString QELMediaLibraryITunesCDBConvertor::convertedPathFor(const QString& cdbPath)
{
    // The converted database sits beside the source file under a fixed name, so
    // "/dev/copy/iTunesCDB" gives "/dev/copy/iTunesDB.fromCDB".
    return QFileInfo(cdbPath).absolutePath() + QStringLiteral("/iTunesDB.fromCDB");
}

std::optional<QByteArray> QELMediaLibraryITunesCDBConvertor::inflate(const QByteArray& stream,
                                                                     qsizetype limit)
{
    // An empty body is no database: it would convert into a header alone.
    if (stream.isEmpty())
        return std::nullopt;
    // The limit caps the inflated size; a damaged stream or one that would grow past the limit
    // gives no result, and the caller treats that as a failed conversion.
    std::optional<QByteArray> output = DataExtensions::zlibInflate(stream, limit);
    if (!output)
        qCWarning(lcOrvane) << "iTunesCDB body is damaged or inflates beyond" << limit
                            << "bytes; refused";
    return output;
}

bool QELMediaLibraryITunesCDBConvertor::ConvertITunesCDBToITunesDB(const QString& cdbPath,
                                                                   const QString& targetPath)
{
    const QString target = targetPath.isEmpty() ? convertedPathFor(cdbPath) : targetPath;
    // The old target is removed first, so any early return leaves no earlier conversion at the
    // target path.
    QFile::remove(target);
    QFile source(cdbPath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = source.read(8);
    if (start.size() < 8 || !start.startsWith("mhbd"))
        return false;
    // Bytes 4 to 7 hold the header length, little-endian; the header is copied unchanged and only
    // the bytes after it are inflated.
    const qint32 headerLength = qFromLittleEndian<qint32>(start.constData() + 4);
    if (headerLength < 8 || headerLength > source.size()) {
        qCWarning(lcOrvane) << "iTunesCDB header length" << headerLength << "does not fit the file";
        return false;
    }
    // A compressed body already larger than the inflate limit is refused before it is read into
    // memory.
    if (source.size() - headerLength > kInflateLimit)
        return false;
    // The read rewinds to 0 so the copied header keeps its "mhbd" tag and length field.
    source.seek(0);
    const QByteArray header = source.read(headerLength);
    const QByteArray body = source.readAll();
    source.close();
    const std::optional<QByteArray> inflated = inflate(body);
    if (!inflated) {
        qCWarning(lcOrvane) << "iTunesCDB body does not inflate";
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // A flush first: QSaveFile's commit loses the error of its last buffered
    // write, and would name a file cut short on a full disk.
    return out.write(header) == header.size() && out.write(*inflated) == inflated->size()
        && out.flush() && out.commit();
}
