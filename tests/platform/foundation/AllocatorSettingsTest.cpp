// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "AllocatorSettings.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_OWN_ALLOCATOR 1
#endif
#endif

// Large blocks freed one after another, largest first, as the window's frame
// copies and a job's buffers are: each is a mapping of its own, handed back
// when freed, so no free memory of theirs stays in the heap. (With glibc's
// own rule the first free lifts the mapping size over the next block, which
// then extends the heap.) Each block is larger than all the heap's free
// memory, which could otherwise hold it.
TEST(AllocatorSettings, EveryLargeBlockIsHandedBackWhenFreed)
{
#if defined(ORVANE_OWN_ALLOCATOR) || !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator is not glibc's";
#else
    ASSERT_TRUE(AllocatorSettings::handLargeBlocksBack());
    const std::size_t beyondFree[] = {12 << 20, 5 << 20, AllocatorSettings::kLargeBlock};
    for (const std::size_t beyond : beyondFree) {
        SCOPED_TRACE(beyond);
        const struct mallinfo2 before = mallinfo2();
        const std::size_t size = before.fordblks + beyond;
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        static_cast<volatile char*>(block)[size - 1] = 1;
        EXPECT_GE(mallinfo2().hblkhd, before.hblkhd + size);
        std::free(block);
        EXPECT_LT(mallinfo2().hblkhd, before.hblkhd + size);
    }
#endif
}
