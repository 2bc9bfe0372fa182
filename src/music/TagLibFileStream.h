// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include <taglib/tiostream.h>

#include <QByteArray>

#include "DeviceFilePieces.h"

// A local file for the tag writers that TagLib edits as a list of pieces:
// ranges of the file as it was and the bytes TagLib wrote. Nothing reaches the
// disk until commit(), which moves each kept range once, in mebibyte blocks,
// and then writes the new bytes. TagLib's own stream moves everything after a
// grown tag a kibibyte at a time with a seek before every read and write, and
// once more for every later change of size (an MP4 file's atoms, an Ogg
// file's pages). The bytes of the result are the ones TagLib's stream leaves.
//
// Any failure to read or write (a full disk, a file cut short under the edit)
// makes commit() answer false, never a silently damaged file; the writers
// edit a copy, which is then thrown away.
//
// Made over a reader of ranges instead (a device file being copied), the
// stream reads only what TagLib asks for and writes nothing: its content, the
// file's ranges and TagLib's bytes, comes out as pieces for a copy made in
// one pass.
class TagLibFileStream : public TagLib::IOStream {
public:
    explicit TagLibFileStream(TagLib::FileName name);
    // A file of `length` bytes read through `read`; `name` only tells its
    // kind (TagLib goes by the extension).
    TagLibFileStream(TagLib::FileName name, qint64 length, DeviceFileRangeRead read);
    ~TagLibFileStream() override;
    TagLibFileStream(const TagLibFileStream&) = delete;
    TagLibFileStream& operator=(const TagLibFileStream&) = delete;

    // Puts TagLib's edits into the file; false when they cannot all be
    // written or a read of the file failed on the way (the file may then be
    // part edited). True when there was nothing to put.
    bool commit();

    // Whether a read failed (the edit is then never to be used).
    bool failed() const { return m_failed; }
    // Whether TagLib changed anything since the last commit.
    bool edited() const { return m_edited; }
    // The content as it stands: the file's ranges and the bytes TagLib wrote.
    DeviceFilePieces contentPieces() const;

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    struct Piece {
        enum Kind { Original, Written, Zeros };
        Kind kind;
        qint64 length;
        qint64 offset; // in the file as it was (Original) or in m_written (Written)
    };

    // Index of the piece that holds `at` and its start (`*start`), or the
    // number of pieces (and the length) when `at` is the end.
    size_t locate(qint64 at, qint64* start);
    // Index of the piece that starts at `at` (splitting one if needed), or
    // the number of pieces when `at` is the end.
    size_t splitAt(qint64 at);
    // Puts `data` in place of [from, to) of the content, padding with zeros
    // when `from` lies past the end.
    void replaceRange(qint64 from, qint64 to, const char* data, qint64 size);
    bool readOriginal(char* into, qint64 offset, qint64 size);
    // Moves `size` bytes of the file from `from` to `to`, the ranges may overlap.
    bool movePiece(qint64 from, qint64 to, qint64 size);
    bool writeInPlace();

    QByteArray m_name;
    DeviceFileRangeRead m_read; // set: the file is read by range and never written
    int m_fd = -1;
    bool m_readOnly = true;
    bool m_failed = false;
    bool m_edited = false;
    qint64 m_position = 0;
    qint64 m_length = 0;
    qint64 m_originalLength = 0;
    std::vector<Piece> m_pieces;
    size_t m_cursor = 0; // the piece locate() found last, and its start
    qint64 m_cursorStart = 0;
    QByteArray m_written;
    QByteArray m_buffer;
};
