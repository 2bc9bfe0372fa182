// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocatorSettings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool AllocatorSettings::handLargeBlocksBack()
{
#if defined(__GLIBC__)
    // Sizes set here also stop glibc from moving them after each free; the
    // free top of the heap past a large block goes back as well (glibc may
    // have raised that bound already when this is called late).
    return mallopt(M_MMAP_THRESHOLD, int(kLargeBlock)) == 1
        && mallopt(M_TRIM_THRESHOLD, int(kLargeBlock)) == 1;
#else
    return false;
#endif
}
