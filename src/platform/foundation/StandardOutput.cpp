// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

namespace StandardOutput {

namespace {

int firstFailure = 0;

void keepTaken(int descriptor, int flags)
{
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
        return;
    const int opened = ::open("/dev/null", flags | O_CLOEXEC);
    if (opened >= 0 && opened != descriptor) {
        ::dup2(opened, descriptor);
        ::close(opened);
    }
}

void say(const char* text)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

} // namespace

void guard()
{
    // Read-only: what the tool writes to a closed output fails as before
    // (EBADF), and no later open() gets these descriptors.
    keepTaken(STDIN_FILENO, O_RDONLY);
    keepTaken(STDOUT_FILENO, O_RDONLY);
    keepTaken(STDERR_FILENO, O_WRONLY);
    // Descriptors 0-2 are inherited without FD_CLOEXEC by children.
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const int flags = ::fcntl(descriptor, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC))
            ::fcntl(descriptor, F_SETFD, flags & ~FD_CLOEXEC);
    }
}

bool write(const char* bytes, std::size_t size)
{
    if (size == 0)
        return !failed();
    errno = 0;
    if (std::fwrite(bytes, 1, size, stdout) == size)
        return true;
    noteFailure();
    return false;
}

void noteFailure()
{
    if (firstFailure == 0)
        firstFailure = errno != 0 ? errno : EIO;
}

bool failed() { return firstFailure != 0 || std::ferror(stdout); }

int finish(const char* program, int status)
{
    const bool hadError = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fflush(stdout) != 0)
        noteFailure();
    else if (hadError && firstFailure == 0)
        firstFailure = EIO;
    // Nothing pending and the descriptor closed from the start: nothing was
    // lost (coreutils' close_stream).
    errno = 0;
    const bool unwritten = std::ferror(stdout) != 0 || firstFailure != 0;
    if (std::fclose(stdout) != 0 && (unwritten || errno != EBADF))
        noteFailure();
    if (firstFailure == 0)
        return status;
    say(program);
    say(": cannot write the output: ");
    say(std::strerror(firstFailure));
    say("\n");
    return status != 0 ? status : 1;
}

} // namespace StandardOutput
