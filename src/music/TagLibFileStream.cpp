// SPDX-License-Identifier: GPL-3.0-or-later
#include "TagLibFileStream.h"

#include <algorithm>

namespace {

constexpr long kBlock = 1024 * 1024;

} // namespace

TagLibFileStream::TagLibFileStream(TagLib::FileName name)
    : TagLib::FileStream(name)
{
}

void TagLibFileStream::insert(const TagLib::ByteVector& data, unsigned long start,
                              unsigned long replace)
{
    // Written in place, or shrinking (which removes through removeBlock below).
    if (!isOpen() || readOnly() || data.size() <= replace) {
        TagLib::FileStream::insert(data, start, replace);
        return;
    }
    const long from = static_cast<long>(start + replace);
    const long shift = static_cast<long>(data.size() - replace);
    // What follows the replaced bytes moves back by `shift`, its last block
    // first, so that no byte is overwritten before it has moved.
    for (long left = length() - from; left > 0;) {
        const long block = std::min(left, kBlock);
        const long at = from + left - block;
        seek(at);
        const TagLib::ByteVector bytes = readBlock(static_cast<unsigned long>(block));
        clear();
        if (static_cast<long>(bytes.size()) != block)
            return;
        seek(at + shift);
        writeBlock(bytes);
        left -= block;
    }
    seek(static_cast<long>(start));
    writeBlock(data);
}

void TagLibFileStream::removeBlock(unsigned long start, unsigned long length)
{
    if (!isOpen() || readOnly()) {
        TagLib::FileStream::removeBlock(start, length);
        return;
    }
    const long end = this->length();
    long readPosition = static_cast<long>(start + length);
    long writePosition = static_cast<long>(start);
    while (readPosition < end) {
        seek(readPosition);
        const TagLib::ByteVector bytes =
            readBlock(static_cast<unsigned long>(std::min(kBlock, end - readPosition)));
        clear();
        if (bytes.isEmpty())
            break;
        seek(writePosition);
        writeBlock(bytes);
        readPosition += static_cast<long>(bytes.size());
        writePosition += static_cast<long>(bytes.size());
    }
    truncate(writePosition);
}
