// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceFileBlocks.h"

#include <cerrno>
#include <memory>

#include "CopyFailure.h"
#include "DescriptorWrite.h"

namespace DeviceFileBlocks {

// One kBlockSize (4 MiB) block per thread, allocated on the first call and freed when the thread
// ends; all copies run on one thread share it.
char* buffer()
{
    thread_local const std::unique_ptr<char[]> block(new char[kBlockSize]);
    return block.get();
}

bool write(int fd, const char* data, qint64 size)
{
    int injected = 0;
    // An injected failure sets errno as a real one would, so callers that read errno see the same
    // reason.
    if (CopyFailures::injectedWriteFailure(size, &injected)) {
        errno = injected;
        CopyFailures::noteErrno(injected);
        return false;
    }
    if (writeAllToDescriptor(fd, data, size))
        return true;
    CopyFailures::noteErrno(errno);
    return false;
}

} // namespace DeviceFileBlocks
