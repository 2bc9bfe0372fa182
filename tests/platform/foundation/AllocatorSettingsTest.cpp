// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>
#include <cstring>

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
// own rule the first free lifts the mapping size over the next blocks, which
// then come from the heap.)
TEST(AllocatorSettings, EveryLargeBlockIsHandedBackWhenFreed)
{
#if defined(ORVANE_OWN_ALLOCATOR) || !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator is not glibc's";
#else
    ASSERT_TRUE(AllocatorSettings::handLargeBlocksBack());
    const auto mapped = [] { return mallinfo2().hblkhd; };
    const std::size_t sizes[] = {12 << 20, 5 << 20, 3 << 20, AllocatorSettings::kLargeBlock};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::size_t before = mapped();
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, size);
        EXPECT_GE(mapped(), before + size);
        std::free(block);
        EXPECT_LT(mapped(), before + size);
    }
#endif
}
