// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <memory>

#include <QByteArray>

// A temporary file the JSON writers print into, and what they printed.
struct TemporaryOutputCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TemporaryOutput = std::unique_ptr<std::FILE, TemporaryOutputCloser>;

inline QByteArray contentOf(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.append(block, static_cast<qsizetype>(n));
    return bytes;
}
