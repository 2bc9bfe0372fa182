// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <taglib/tfilestream.h>

// A local file for the tag writers: the bytes after a tag that grows or
// shrinks move in blocks of a mebibyte. TagLib's own stream moves them a
// kibibyte at a time with a seek before every read and every write, so giving
// an untitled 5 MiB track its tags took longer than copying it. The bytes
// written are the same.
class TagLibFileStream : public TagLib::FileStream {
public:
    explicit TagLibFileStream(TagLib::FileName name);

    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
};
