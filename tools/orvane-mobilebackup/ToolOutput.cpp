/*
 * Writes the tool's output: results and raw bytes go through StandardOutput to standard output,
 * and reasons go to standard error after standard output is flushed. A failed flush is recorded
 * with StandardOutput::noteFailure.
 */
#include "ToolOutput.h"

#include <cstdio>

#include "StandardOutput.h"

namespace ToolOutput {

bool out(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    return StandardOutput::write(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void error(const QString& line)
{
    // The lines of both streams stay in order where they meet.
    if (fflush(stdout) != 0)
        StandardOutput::noteFailure();
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    fflush(stderr);
}

bool raw(const QByteArray& bytes)
{
    const bool written =
        StandardOutput::write(bytes.constData(), static_cast<size_t>(bytes.size()));
    // A failed flush turns even a complete write into false.
    if (fflush(stdout) == 0)
        return written;
    StandardOutput::noteFailure();
    return false;
}

} // namespace ToolOutput
