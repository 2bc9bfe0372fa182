// SPDX-License-Identifier: GPL-3.0-or-later
#include "TagLibSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>

namespace TagLibSupport {

QByteArray fileName(const QString& path) { return QFile::encodeName(path); }

TagLib::String toTagLib(const QString& text)
{
    // Going through UTF-8 bytes keeps every character, including ones outside the Basic
    // Multilingual Plane.
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

QString fromTagLib(const TagLib::String& value, Decoding decoding)
{
    const QString unicode = QString::fromStdWString(value.toWString());
    // A character above U+00FF cannot be one of the old convention's bytes, so such a value is
    // already real Unicode.
    if (!value.isLatin1())
        return unicode;
    // Each character is taken back as the byte of the same value, which loses nothing because
    // isLatin1 held.
    const QByteArray bytes = unicode.toLatin1();
    bool multiByte = false;
    for (const char byte : bytes)
        multiByte = multiByte || static_cast<unsigned char>(byte) >= 0x80;
    // Pure ASCII reads the same either way and is returned unchanged.
    if (!multiByte)
        return unicode;
    // Stateless means a sequence cut off at the end is an error, not input held for later.
    // Example: characters U+00C3 U+00A9 give bytes C3 A9, which decode to "é"; "café" in Latin-1
    // gives a lone E9, which fails.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (!decoder.hasError())
        return decoded;
    // On that failure WithFallback keeps "café" as it stands and Strict gives a null string.
    return decoding == Decoding::WithFallback ? unicode : QString();
}

qint32 integerValue(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    bool negative = false;
    // A sign with no digits after it, as in "  -x", still gives 0.
    if (at < text.size() && (text.at(at) == QLatin1Char('+') || text.at(at) == QLatin1Char('-')))
        negative = text.at(at++) == QLatin1Char('-');
    qint64 value = 0;
    // Example: "-2147483648" builds 2147483648 and negates to exactly the minimum; "99999999999"
    // stops growing at 9999999999, which the clamp turns into 2147483647.
    for (; at < text.size() && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9');
         ++at) {
        // Past 2^31 the answer is clamped anyway; stop growing.
        if (value <= qint64(std::numeric_limits<qint32>::max()) + 1)
            value = value * 10 + (text.at(at).unicode() - '0');
    }
    if (negative)
        value = -value;
    return static_cast<qint32>(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(),
                                                  std::numeric_limits<qint32>::max()));
}

SlashParts splitAtLastSlash(const QString& text)
{
    QString trimmed = text;
    // Trailing slashes go but never the last character: "3/12/" splits as "3" and "12", and "/"
    // alone stays, giving hasSlash with both parts empty.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    SlashParts parts;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return parts;
    parts.hasSlash = true;
    parts.before = trimmed.left(slash);
    parts.after = trimmed.mid(slash + 1);
    return parts;
}

std::optional<QString> mergedNumberText(const std::optional<double>& number,
                                        const std::optional<double>& total, const QString& existing)
{
    // With both given, the held text plays no part: 3 and 12 give "3/12".
    if (number && total)
        return QStringLiteral("%1/%2").arg(int32Value(*number)).arg(int32Value(*total));
    // With only a number, 5 and a held "3/12" give "5/12", and a held "3" gives "5"; the held
    // total is copied as text, not parsed.
    const SlashParts parts = splitAtLastSlash(existing);
    // A number without a total stands alone ("3"), or keeps the total held.
    if (number)
        return QString::number(int32Value(*number))
            + (parts.hasSlash ? QLatin1Char('/') + parts.after : QString());
    // With no number and nothing held, even a given total stores nothing.
    if (existing.isEmpty())
        return std::nullopt;
    // A held "3/12" with total 10 gives "3/10"; a held "3" without a slash gives "0/10", its text
    // not kept as the number.
    if (total)
        return (parts.hasSlash ? parts.before : QStringLiteral("0")) + QLatin1Char('/')
            + QString::number(int32Value(*total));
    return std::nullopt;
}

std::optional<std::pair<int, int>> mergedNumberPair(const std::optional<double>& number,
                                                    const std::optional<double>& total,
                                                    const QString& existing)
{
    if (number && total)
        return std::pair<int, int>(int32Value(*number), int32Value(*total));
    // Held parts go through integerValue: a held "3/x" with number 5 gives (5, 0), and a held
    // "3/12" with total 10 gives (3, 10).
    const SlashParts parts = splitAtLastSlash(existing);
    // A number without a total: the pair's 0 is "no total".
    if (number)
        return std::pair<int, int>(int32Value(*number),
                                   parts.hasSlash ? integerValue(parts.after) : 0);
    if (existing.isEmpty())
        return std::nullopt;
    if (total)
        return std::pair<int, int>(parts.hasSlash ? integerValue(parts.before) : 0,
                                   int32Value(*total));
    return std::nullopt;
}

qint32 int32Value(double number)
{
    // NaN and the infinities give 0.
    if (!std::isfinite(number))
        return 0;
    const double whole = std::trunc(number);
    // The limit sits just below 2^63 (about 9.22e18), so the cast of any value between the limits
    // stays inside qint64; values beyond saturate.
    constexpr double limit = 9.2e18;
    const qint64 wide = whole >= limit ? std::numeric_limits<qint64>::max()
        : whole <= -limit              ? std::numeric_limits<qint64>::min()
                                       : static_cast<qint64>(whole);
    // Only the low 32 bits survive: 4294967297.0 gives 1, 3e9 gives -1294967296 and -1.0 gives -1.
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(wide)));
}

// The same bits read unsigned, so -1.0 gives 4294967295.
quint32 uint32Value(double number) { return static_cast<quint32>(int32Value(number)); }

bool saveMPEGFile(TagLib::MPEG::File& file)
{
    // ID3v2 is always saved; ID3v1 and APE join the mask only when the file already has them, so a
    // save never adds one.
    int tags = TagLib::MPEG::File::ID3v2;
    if (file.hasID3v1Tag())
        tags |= TagLib::MPEG::File::ID3v1;
    if (file.hasAPETag())
        tags |= TagLib::MPEG::File::APE;
    // StripNone leaves tags outside the mask in the file; DoNotDuplicate asks TagLib not to copy
    // one tag's data into tag types the file lacks.
    return file.save(tags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                     TagLib::File::DoNotDuplicate);
}

bool mp4AtomsFitFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened counts as not fitting.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return mp4AtomsFitFile(file);
}

RangeDevice::RangeDevice(qint64 length, DeviceFileRangeRead read)
    : m_length(length)
    , m_read(std::move(read))
{
    // Opened at once and unbuffered, so each read goes straight to readData and on to m_read for
    // just the bytes asked.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 RangeDevice::readData(char* data, qint64 maxSize)
{
    // Reads are cut at m_length; at or past the end the answer is 0, QIODevice's end of data.
    const qint64 size = std::min(maxSize, m_length - pos());
    if (size <= 0)
        return 0;
    if (m_read(data, pos(), size))
        return size;
    // A failed range read answers -1 and stays recorded in m_failed, so a caller can tell it from
    // a file that simply ends.
    m_failed = true;
    return -1;
}

bool mp4AtomsFitFile(QIODevice& file)
{
    // Example: a 100-byte file with atoms of 32 and 68 bytes ends the loop at offset 100 and fits;
    // a second atom declaring 80 bytes fails the check at 298.
    const qint64 length = file.size();
    qint64 offset = 0;
    while (offset < length) {
        // Fewer than 8 bytes left cannot hold a size and a type.
        if (length - offset < 8 || !file.seek(offset))
            return false;
        // Sixteen bytes cover the size, the type and a 64-bit size; near the end fewer may come
        // back.
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return false;
        const auto byte = [&header](int at) { return quint64(quint8(header.at(at))); };
        quint64 size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (size == 1) {
            // A 64-bit size follows the type.
            if (header.size() < 16)
                return false;
            size = 0;
            for (int at = 8; at < 16; ++at)
                size = size << 8 | byte(at);
            // A 64-bit size below its own 16-byte header is refused, which also keeps the walk
            // moving forward.
            if (size < 16)
                return false;
        } else if (size == 0) {
            // The last atom, running to the end of the file.
            return true;
        } else if (size < 8) {
            // Sizes 2 to 7 are smaller than the 8-byte header.
            return false;
        }
        if (size > quint64(length - offset))
            return false;
        offset += qint64(size);
    }
    // An empty file has no atoms and is refused.
    return length > 0;
}

namespace {

// Bytes 12 34 56 78 give 0x12345678 here and 0x78563412 from le32.
quint32 be32(const QByteArray& b, qsizetype at)
{
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16
        | quint32(quint8(b[at + 2])) << 8 | quint32(quint8(b[at + 3]));
}

quint32 le32(const QByteArray& b, qsizetype at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8
        | quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

// The length of an ID3v2 tag at the start of `head` (header, body and any
// footer), or 0 when it starts with none.
qint64 id3v2Length(const QByteArray& head)
{
    if (head.size() < 10 || !head.startsWith("ID3"))
        return 0;
    qint64 body = 0;
    // The size is synchsafe, seven bits from each of bytes 6 to 9: 00 00 02 01 gives 2·128+1 = 257
    // bytes of body.
    for (int i = 6; i < 10; ++i)
        body = body << 7 | (quint8(head[i]) & 0x7F);
    // The 10-byte header is added, and 10 more when flag 0x10 of byte 5 marks a footer, so that
    // example gives 267 or 277.
    return 10 + body + ((quint8(head[5]) & 0x10) ? 10 : 0);
}

// An MPEG audio frame header: sync, a version, a layer, a bit rate and a
// sample rate that are not reserved.
bool isMPEGFrameHeader(const char* p)
{
    const auto b1 = quint8(p[1]);
    const auto b2 = quint8(p[2]);
    // Eleven set bits make the sync; version value 1, layer value 0, bit-rate indexes 0 and 15 and
    // sample-rate index 3 are refused, so zeros or a stray 0xFF seldom pass. Only three bytes are
    // read, though callers give four.
    return quint8(p[0]) == 0xFF && (b1 & 0xE0) == 0xE0 && ((b1 >> 3) & 3) != 1
        && ((b1 >> 1) & 3) != 0 && (b2 >> 4) != 0x0F && (b2 >> 4) != 0 && ((b2 >> 2) & 3) != 3;
}

bool hasMPEGFrameNear(QIODevice& file, qint64 from)
{
    // A failed seek counts as no frame.
    if (!file.seek(from))
        return false;
    // The same bytes as one read of kMP3SyncSearch + 4, a piece at a time:
    // the first frame is nearly always at the start, and the kind of a track
    // is asked several times in a copy.
    constexpr qint64 kPiece = 64 * 1024;
    const qint64 limit = kMP3SyncSearch + 4;
    QByteArray window;
    for (qint64 read = 0; read < limit;) {
        const QByteArray piece = file.read(std::min(kPiece, limit - read));
        // An empty read, at the end of the file or on an error, ends the search.
        if (piece.isEmpty())
            break;
        read += piece.size();
        // The last three bytes before may start a header that ends in this piece.
        window = window.right(3) + piece;
        // Example: a header starting at byte 65535 straddles the first piece; the next window
        // begins with bytes 65533 to 65535, so it is found at index 2.
        for (qsizetype i = 0; i + 4 <= window.size(); ++i) {
            if (isMPEGFrameHeader(window.constData() + i))
                return true;
        }
    }
    return false;
}

// Whether RIFF or FORM chunks run exactly from `from` to the declared end.
QString chunkProblem(QFile& file, bool littleEndian)
{
    const qint64 size = file.size();
    file.seek(0);
    const QByteArray head = file.read(12);
    if (head.size() < 12)
        return QStringLiteral("the file is shorter than its header");
    // The size at offset 4 counts everything after the first 8 bytes, so a 1000-byte file must
    // declare 992.
    const quint32 declared = littleEndian ? le32(head, 4) : be32(head, 4);
    if (qint64(declared) + 8 != size)
        return QStringLiteral("its header gives %1 bytes, the file has %2")
            .arg(qint64(declared) + 8)
            .arg(size);
    qint64 at = 12;
    while (at + 8 <= size) {
        file.seek(at);
        const QByteArray chunk = file.read(8);
        const quint32 length = littleEndian ? le32(chunk, 4) : be32(chunk, 4);
        // Each chunk is an 8-byte id and length, then its data padded to even: a chunk of length 5
        // moves `at` by 14. A length running past the end leaves `at` beyond the size, which the
        // check below reports.
        at += 8 + qint64(length) + (length & 1);
    }
    // TagLib pads the last chunk to an even length as the format asks; an
    // odd file end that the header counts is sound too.
    if (at != size && at != size + 1)
        return QStringLiteral("its chunks end at %1 of %2 bytes").arg(at).arg(size);
    return QString();
}

} // namespace

AudioKind audioKindOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened is Unknown; the extension comes from the path.
    if (!file.open(QIODevice::ReadOnly))
        return AudioKind::Unknown;
    return audioKindOf(file, QFileInfo(path).suffix());
}

AudioKind audioKindOf(QIODevice& file, const QString& extensionAsNamed)
{
    // Case is folded, so "Song.MP3" is checked as mp3.
    const QString extension = extensionAsNamed.toLower();
    // The check always starts at byte 0, wherever the device stands.
    file.seek(0);
    const QByteArray head = file.read(64);
    // An empty file, or a failed read, is Unknown.
    if (head.isEmpty())
        return AudioKind::Unknown;
    if (extension == QLatin1String("mp3")) {
        // TagLib looks for a tag until the first frame and would read a
        // file without one to its end: the frame must be near the start.
        const qint64 tag = id3v2Length(head);
        // A tag declaring more bytes than the file holds is Unknown.
        if (tag > file.size())
            return AudioKind::Unknown;
        // A file starting with another container's signature is refused even when named .mp3.
        if (head.startsWith("RIFF") || head.startsWith("FORM") || head.startsWith("fLaC")
            || head.startsWith("OggS") || head.mid(4, 4) == "ftyp")
            return AudioKind::Unknown;
        // A short file is searched whole quickly, frame or not.
        if (file.size() - tag <= kMP3SyncSearch)
            return AudioKind::MP3;
        return hasMPEGFrameNear(file, tag) ? AudioKind::MP3 : AudioKind::Unknown;
    }
    if (extension == QLatin1String("m4a") || extension == QLatin1String("mp4")
        || extension == QLatin1String("m4p") || extension == QLatin1String("m4b"))
        return head.mid(4, 4) == "ftyp" ? AudioKind::MP4 : AudioKind::Unknown;
    if (extension == QLatin1String("wav"))
        return head.startsWith("RIFF") && head.mid(8, 4) == "WAVE" ? AudioKind::WAV
                                                                   : AudioKind::Unknown;
    if (extension == QLatin1String("aif") || extension == QLatin1String("aiff")
        || extension == QLatin1String("aifc"))
        return head.startsWith("FORM") && (head.mid(8, 4) == "AIFF" || head.mid(8, 4) == "AIFC")
            ? AudioKind::AIFF
            : AudioKind::Unknown;
    if (extension == QLatin1String("flac")) {
        // A FLAC file may start with an ID3v2 tag; "fLaC" is then looked for right after it.
        const qint64 tag = id3v2Length(head);
        if (tag == 0)
            return head.startsWith("fLaC") ? AudioKind::FLAC : AudioKind::Unknown;
        file.seek(tag);
        return file.read(4) == "fLaC" ? AudioKind::FLAC : AudioKind::Unknown;
    }
    if (extension == QLatin1String("ogg") || extension == QLatin1String("oga")
        || extension == QLatin1String("opus"))
        return head.startsWith("OggS") ? AudioKind::Ogg : AudioKind::Unknown;
    return AudioKind::Unknown;
}

QString writtenFileProblem(const QString& path, AudioKind kind, const QString& expectedTitle)
{
    QFile file(path);
    // A file that cannot be opened, or is empty, cannot be read back.
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return QStringLiteral("it cannot be read back");
    // The kind is found again from the saved bytes, by the same checks as before the write.
    if (audioKindOf(path) != kind)
        return QStringLiteral("it no longer reads as the kind of file it was");
    QString framing;
    // Only WAV, AIFF and MP4 get a length check of their own here; every kind then goes through
    // the TagLib read.
    switch (kind) {
    case AudioKind::WAV:
        framing = chunkProblem(file, true);
        break;
    case AudioKind::AIFF:
        framing = chunkProblem(file, false);
        break;
    case AudioKind::MP4:
        if (!mp4AtomsFitFile(path))
            framing = QStringLiteral("its atoms do not fit the file");
        break;
    default:
        break;
    }
    if (!framing.isEmpty())
        return framing;
    // A std::exception thrown while TagLib reads the file gives "TagLib failed on it".
    return guarded("Reading back", path, QStringLiteral("TagLib failed on it"), [&] {
        const QByteArray name = fileName(path);
        // The false asks TagLib not to read audio properties, only the tags.
        const TagLib::FileRef ref(name.constData(), false);
        if (ref.isNull() || !ref.tag())
            return QStringLiteral("TagLib does not open it");
        // The title goes through fromTagLib with WithFallback, so it matches whether TagLib holds
        // it as Unicode or as UTF-8 bytes one per character.
        if (!expectedTitle.isEmpty()
            && fromTagLib(ref.tag()->title(), Decoding::WithFallback) != expectedTitle)
            return QStringLiteral("its title does not read back");
        return QString();
    });
}

QString sniffedImageMimeType(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    // If the buffer cannot be opened the answer is a null string.
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    // QImageReader tells the format from the bytes alone: a format such as "png" becomes
    // "image/png", and bytes no reader knows give a null string.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    return format.isEmpty() ? QString() : QStringLiteral("image/") + QString::fromLatin1(format);
}

} // namespace TagLibSupport
