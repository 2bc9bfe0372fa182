// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocatorSettings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool AllocatorSettings::handLargeBlocksBack()
{
#if defined(__GLIBC__)
    // A size set here also stops glibc from moving it (and the trim
    // threshold) after each free.
    return mallopt(M_MMAP_THRESHOLD, int(kLargeBlock)) == 1;
#else
    return false;
#endif
}
