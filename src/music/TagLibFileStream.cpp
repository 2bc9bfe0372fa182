// SPDX-License-Identifier: GPL-3.0-or-later
#include "TagLibFileStream.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CopyFailure.h"
#include "DescriptorWrite.h"

namespace {

constexpr qint64 kBlock = 1024 * 1024;

// Every byte of `size` to `fd` at `offset`, a disk that says no (or a
// test's injected fault) answering false.
bool writeAllAt(int fd, const char* data, qint64 size, qint64 offset)
{
    int injected = 0;
    if (CopyFailures::injectedWriteFailure(size, &injected)) {
        errno = injected;
        return false;
    }
    return ::lseek(fd, offset, SEEK_SET) == offset && writeAllToDescriptor(fd, data, size);
}

} // namespace

TagLibFileStream::TagLibFileStream(TagLib::FileName name)
    : m_name(name)
{
    m_fd = ::open(m_name.constData(), O_RDWR | O_CLOEXEC);
    if (m_fd >= 0) {
        m_readOnly = false;
    } else {
        m_fd = ::open(m_name.constData(), O_RDONLY | O_CLOEXEC);
    }
    struct stat info {};
    if (m_fd >= 0 && ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode)) {
        m_originalLength = m_length = info.st_size;
        if (m_length > 0)
            m_pieces.push_back({Piece::Original, m_length, 0});
    } else if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

TagLibFileStream::TagLibFileStream(TagLib::FileName name, qint64 length, DeviceFileRangeRead read)
    : m_name(name)
    , m_read(std::move(read))
{
    if (!m_read || length < 0) {
        m_read = nullptr;
        return;
    }
    m_readOnly = false;
    m_originalLength = m_length = length;
    if (m_length > 0)
        m_pieces.push_back({Piece::Original, m_length, 0});
}

TagLibFileStream::~TagLibFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

TagLib::FileName TagLibFileStream::name() const { return m_name.constData(); }

bool TagLibFileStream::readOnly() const { return m_readOnly; }

bool TagLibFileStream::isOpen() const { return m_fd >= 0 || m_read; }

void TagLibFileStream::seek(long offset, Position p)
{
    if (!isOpen())
        return;
    qint64 base = 0;
    if (p == Current)
        base = m_position;
    else if (p == End)
        base = m_length;
    // As with a stdio stream, a place before the start leaves the position.
    if (base + offset >= 0)
        m_position = base + offset;
}

long TagLibFileStream::tell() const { return static_cast<long>(m_position); }

long TagLibFileStream::length() { return isOpen() ? static_cast<long>(m_length) : 0; }

bool TagLibFileStream::readOriginal(char* into, qint64 offset, qint64 size)
{
    if (m_read) {
        if (!m_read(into, offset, size)) {
            m_failed = true;
            return false;
        }
        return true;
    }
    while (size > 0) {
        const ssize_t got = ::pread(m_fd, into, static_cast<size_t>(size), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The file shrank or the disk failed under us: an edit built on
            // what is not there is never written.
            m_failed = true;
            return false;
        }
        into += got;
        offset += got;
        size -= got;
    }
    return true;
}

TagLib::ByteVector TagLibFileStream::readBlock(unsigned long length)
{
    if (!isOpen() || length == 0 || m_position >= m_length)
        return {};
    const qint64 size = std::min<qint64>(static_cast<qint64>(length), m_length - m_position);
    TagLib::ByteVector bytes(static_cast<unsigned int>(size), '\0');
    char* into = bytes.data();
    qint64 at = 0; // start of the current piece in the content
    qint64 filled = 0;
    for (size_t i = locate(m_position, &at); i < m_pieces.size() && filled < size; ++i) {
        const Piece& piece = m_pieces[i];
        const qint64 inside = m_position + filled - at;
        const qint64 take = std::min(piece.length - inside, size - filled);
        switch (piece.kind) {
        case Piece::Original:
            if (!readOriginal(into + filled, piece.offset + inside, take))
                return {};
            break;
        case Piece::Written:
            std::copy_n(m_written.constData() + piece.offset + inside, take, into + filled);
            break;
        case Piece::Zeros:
            break; // the vector starts zeroed
        }
        filled += take;
        at += piece.length;
    }
    m_position += filled;
    return bytes;
}

size_t TagLibFileStream::locate(qint64 at, qint64* start)
{
    // TagLib mostly reads and writes on from where it was (an Ogg file's
    // pages renumbered one by one): the search starts at the piece last
    // found when it lies before `at`, so that a long file of many small
    // edits costs no scan from its start for each.
    size_t i = 0;
    qint64 begin = 0;
    if (m_cursor <= m_pieces.size() && m_cursorStart <= at) {
        i = m_cursor;
        begin = m_cursorStart;
    }
    for (; i < m_pieces.size(); ++i) {
        if (at < begin + m_pieces[i].length)
            break;
        begin += m_pieces[i].length;
    }
    m_cursor = i;
    m_cursorStart = begin;
    *start = begin;
    return i;
}

size_t TagLibFileStream::splitAt(qint64 at)
{
    qint64 start = 0;
    const size_t i = locate(at, &start);
    if (i == m_pieces.size() || start == at)
        return i;
    const Piece piece = m_pieces[i];
    const qint64 head = at - start;
    m_pieces[i].length = head;
    Piece tail = piece;
    tail.length = piece.length - head;
    if (piece.kind != Piece::Zeros)
        tail.offset = piece.offset + head;
    m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
    m_cursor = i + 1;
    m_cursorStart = at;
    return i + 1;
}

void TagLibFileStream::replaceRange(qint64 from, qint64 to, const char* data, qint64 size)
{
    m_edited = true;
    if (from > m_length) {
        m_pieces.push_back({Piece::Zeros, from - m_length, 0});
        m_length = from;
    }
    to = std::clamp(to, from, m_length);
    const size_t first = splitAt(from);
    const size_t last = splitAt(to);
    m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(first),
                   m_pieces.begin() + static_cast<std::ptrdiff_t>(last));
    // The pieces before `first` are as they were; it starts at `from`.
    m_cursor = first;
    m_cursorStart = from;
    if (size > 0) {
        m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(first),
                        {Piece::Written, size, m_written.size()});
        m_written.append(data, static_cast<qsizetype>(size));
    }
    m_length += size - (to - from);
}

void TagLibFileStream::writeBlock(const TagLib::ByteVector& data)
{
    // An empty block changes nothing, past the end neither: no zeros added.
    if (!isOpen() || readOnly() || data.isEmpty())
        return;
    const qint64 size = data.size();
    replaceRange(m_position, m_position + size, data.data(), size);
    m_position += size;
}

void TagLibFileStream::insert(const TagLib::ByteVector& data, unsigned long start,
                              unsigned long replace)
{
    if (!isOpen() || readOnly())
        return;
    const qint64 from = static_cast<qint64>(start);
    if (data.isEmpty() && replace == 0) {
        m_position = from;
        return;
    }
    replaceRange(from, from + static_cast<qint64>(replace), data.data(), data.size());
    // Where TagLib's stream is left: after the data when it took the
    // replaced room exactly, else at the end after moving the rest.
    m_position = data.size() == replace ? from + data.size() : m_length;
}

void TagLibFileStream::removeBlock(unsigned long start, unsigned long length)
{
    if (!isOpen() || readOnly())
        return;
    const qint64 from = static_cast<qint64>(start);
    replaceRange(from, from + static_cast<qint64>(length), nullptr, 0);
    m_position = m_length;
}

void TagLibFileStream::truncate(long length)
{
    if (!isOpen() || readOnly() || length < 0)
        return;
    if (length >= m_length)
        replaceRange(length, length, nullptr, 0);
    else
        replaceRange(length, m_length, nullptr, 0);
}

bool TagLibFileStream::movePiece(qint64 from, qint64 to, qint64 size)
{
    if (from == to || size <= 0)
        return true;
    if (m_buffer.isEmpty())
        m_buffer.resize(static_cast<qsizetype>(kBlock));
    // Moving back (to a later place), the last block goes first so that no
    // byte is written over before it has moved; moving forward, the first.
    const bool back = to > from;
    for (qint64 done = 0; done < size;) {
        const qint64 chunk = std::min<qint64>(size - done, m_buffer.size());
        const qint64 at = back ? size - done - chunk : done;
        if (!readOriginal(m_buffer.data(), from + at, chunk)
            || !writeAllAt(m_fd, m_buffer.constData(), chunk, to + at))
            return false;
        done += chunk;
    }
    return true;
}

bool TagLibFileStream::writeInPlace()
{
    // An edit only takes ranges out or puts bytes between them, so the
    // original ranges keep their order and each moves by its own distance: those moving forward are
    // moved first, in order, then those moving back, last first; neither ever writes over a range
    // still to move. The written bytes go in at the end.
    struct Move {
        qint64 from;
        qint64 to;
        qint64 size;
    };
    std::vector<Move> moves;
    qint64 at = 0;
    for (const Piece& piece : m_pieces) {
        if (piece.kind == Piece::Original)
            moves.push_back({piece.offset, at, piece.length});
        at += piece.length;
    }
    for (const Move& move : moves)
        if (move.to < move.from && !movePiece(move.from, move.to, move.size))
            return false;
    for (auto move = moves.rbegin(); move != moves.rend(); ++move)
        if (move->to > move->from && !movePiece(move->from, move->to, move->size))
            return false;
    at = 0;
    for (const Piece& piece : m_pieces) {
        if (piece.kind == Piece::Written) {
            if (!writeAllAt(m_fd, m_written.constData() + piece.offset, piece.length, at))
                return false;
        } else if (piece.kind == Piece::Zeros) {
            const QByteArray zeros(static_cast<qsizetype>(std::min(piece.length, kBlock)), '\0');
            for (qint64 left = piece.length; left > 0; left -= zeros.size())
                if (!writeAllAt(m_fd, zeros.constData(), std::min<qint64>(left, zeros.size()),
                                at + piece.length - left))
                    return false;
        }
        at += piece.length;
    }
    return m_length >= m_originalLength || ::ftruncate(m_fd, m_length) == 0;
}

bool TagLibFileStream::commit()
{
    if (!isOpen() || m_failed)
        return false;
    // Read by range: the edit stays as pieces for the copy.
    if (m_read)
        return true;
    if (!m_edited)
        return true;
    if (!writeInPlace()) {
        m_failed = true;
        return false;
    }
    m_pieces.clear();
    m_written.clear();
    if (m_length > 0)
        m_pieces.push_back({Piece::Original, m_length, 0});
    m_cursor = 0;
    m_cursorStart = 0;
    m_originalLength = m_length;
    m_edited = false;
    return true;
}

DeviceFilePieces TagLibFileStream::contentPieces() const
{
    DeviceFilePieces pieces;
    pieces.reserve(m_pieces.size());
    for (const Piece& piece : m_pieces) {
        switch (piece.kind) {
        case Piece::Original:
            pieces.push_back({piece.offset, piece.length, {}});
            break;
        case Piece::Written:
            pieces.push_back({-1, piece.length,
                              m_written.mid(static_cast<qsizetype>(piece.offset),
                                            static_cast<qsizetype>(piece.length))});
            break;
        case Piece::Zeros:
            pieces.push_back(
                {-1, piece.length, QByteArray(static_cast<qsizetype>(piece.length), '\0')});
            break;
        }
    }
    return pieces;
}
