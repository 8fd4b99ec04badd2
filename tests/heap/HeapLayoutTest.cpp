// Block layout, split thresholds, regions coming and going, tag stamping and refused sizes.
#include "HeapTestSupport.h"
#include <gtest/gtest.h>
#include <cstring>

// Drives heaps directly and reads their tags and counters after each step, so the expected numbers
// are exact byte counts. A heap gets either a static buffer, which fixes its size, or a growth
// unit with a numbered TestSource, which counts the regions requested, obtained and released. The
// tests that grow a heap use a different source number each, so their counts stay apart. A block
// from AllocBlock leads through TagOf to its tag and goes back through FreeBlock. HeapErrorCheck
// returns nothing to test: on damage it stops the whole process.
static const std::uint64_t MiB = 0x100000;

TEST(Heap, OneByteBlockSearchesTheClassAboveItsSearchSize)
{
    // 224 usable bytes are class (7, 24); a 1-byte request searches 224 and so looks from (7, 25) up.
    alignas(16) static unsigned char tooSmall[128 + 224];
    // The first 128 bytes go to the region's own header, which leaves exactly the 224 in the total
    // below.
    auto heap = MakeTestHeap(kHeapSetups[0], 0, 0, tooSmall, sizeof tooSmall);
    ASSERT_TRUE(heap);
    EXPECT_EQ(224u, heap->H.TotalFreeSize);
    // The block itself would need only 176 of the 224 free bytes; it fails because its class is
    // not searched.
    EXPECT_EQ(nullptr, AllocBlock(heap->H, 1));

    // 240 usable bytes fall in class (7, 28), since (240 - 128) / 4 = 28, which a search from (7,
    // 25) upwards reaches.
    alignas(16) static unsigned char region[128 + 240];
    heap = MakeTestHeap(kHeapSetups[0], 0, 0, region, sizeof region);
    ASSERT_TRUE(heap);
    std::uint8_t *user = static_cast<std::uint8_t *>(AllocBlock(heap->H, 1));
    ASSERT_NE(nullptr, user);
    std::uint8_t *tag = reinterpret_cast<std::uint8_t *>(TagOf(heap->H, user));
    EXPECT_EQ(region + 128, tag);
    EXPECT_EQ(tag + 144, user);
    std::uint32_t distance;
    // The four bytes before the user address hold the way back to the tag. Freeing has only the
    // user pointer to start from, so this distance must match the real offset.
    std::memcpy(&distance, user - 4, 4);
    EXPECT_EQ(144u, distance);
    EXPECT_EQ(1u, GetAllocSize(user, 0));
    // The 64 bytes behind the block are too few for a free block: the whole tag is used.
    EXPECT_EQ(240u, reinterpret_cast<MemTag *>(tag)->Size);
    EXPECT_EQ(0, heap->H.FreeTagNum);
    for (int i = 0; i < 16; ++i)
    {
        // The front guard follows the 112 bytes of tag data. The tail guard sits at the end of the
        // whole 240-byte tag, so it moves outwards when an unsplit rest is absorbed.
        EXPECT_EQ(0xAA, tag[112 + i]);
        EXPECT_EQ(0xAA, tag[240 - 16 + i]);
    }
    HeapErrorCheck(&heap->H);
    FreeBlock(heap->H, user);
    EXPECT_EQ(1, heap->H.FreeTagNum);
    EXPECT_EQ(0, heap->H.UseTagNum);
}

// One region sized to leave a chosen rest behind the block, with the number of splits that rest
// should cause.
struct SplitCase
{
    int Setup;
    std::uint64_t Rest; // bytes behind a 1024-byte block
    int Splits;
};

TEST(Heap, SplitsOnlyWhenTheRestMakesAFreeBlock)
{
    static const SplitCase cases[] = {
        {0, 176, 0}, {0, 192, 1}, // tags in the region: a free block needs 192 bytes
        {2, 176, 0}, {2, 192, 1},
        {3, 0, 0},   {3, 16, 1}, // separate info: 16 bytes will do
        {1, 32, 1},
    };
    alignas(16) static unsigned char region[4096];
    for (const SplitCase &c : cases)
    {
        const HeapSetup &setup = kHeapSetups[c.Setup];
        SCOPED_TRACE(setup.Name);
        SCOPED_TRACE(c.Rest);
        // With the tag in the region a 1024-byte block takes 144 + 1024 + 16 = 1184 bytes. A rest
        // of 192 then gives a region of 128 + 1184 + 192 = 1504.
        std::uint64_t blockSize = setup.Separate ? 1024 : 144 + 1024 + 16;
        std::uint64_t regionSize = (setup.Separate ? 0 : 128) + blockSize + c.Rest;
        auto heap = MakeTestHeap(setup, 0, 0, region, regionSize);
        ASSERT_TRUE(heap);
        void *block = AllocBlock(heap->H, 1024);
        ASSERT_NE(nullptr, block);
        MemTag *tag = TagOf(heap->H, block);
        EXPECT_EQ(c.Splits, heap->H.FreeTagNum);
        // Without a split the block keeps the rest: 1184 + 176 = 1360 bytes in a single tag.
        EXPECT_EQ(c.Splits ? blockSize : blockSize + c.Rest, tag->Size);
        if (c.Splits)
        {
            ASSERT_NE(nullptr, tag->Next);
            EXPECT_EQ(c.Rest, tag->Next->Size);
        }
        HeapErrorCheck(&heap->H);
        FreeBlock(heap->H, block);
        // One free tag in both cases: a rest that was split off has to merge with the freed block
        // again.
        EXPECT_EQ(1, heap->H.FreeTagNum);
        HeapErrorCheck(&heap->H);
    }
}

TEST(Heap, OnDemandRegionGoesBackWithItsLastBlock)
{
    for (const HeapSetup &setup : kHeapSetups)
    {
        SCOPED_TRACE(setup.Name);
        auto heap = MakeTestHeap(setup, MiB, 1);
        ASSERT_TRUE(heap);
        void *a = AllocBlock(heap->H, 100);
        // Taken from the top end, so the two blocks lie at opposite ends of one region and either
        // one alone must keep it from being released.
        void *b = AllocBlock(heap->H, 200, 0, 1);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(1, TestSource(1).Obtained);
        FreeBlock(heap->H, a);
        EXPECT_EQ(0, TestSource(1).Released);
        EXPECT_NE(nullptr, heap->H.HeapMemList);
        FreeBlock(heap->H, b);
        EXPECT_EQ(1, TestSource(1).Released);
        // An empty heap has to drop every reference into the released region, including the
        // free-list bitmap, or the next search would follow pointers into memory that is gone.
        EXPECT_EQ(nullptr, heap->H.HeapMemList);
        EXPECT_EQ(nullptr, heap->H.FirstTag);
        EXPECT_EQ(0, heap->H.FreeTagNum);
        EXPECT_EQ(0u, heap->H.TotalFreeSize);
        EXPECT_EQ(0u, heap->H.FLIBitmap);
        EXPECT_EQ(0, heap->H.SepTagArrayUseNum);
        EXPECT_EQ(0, heap->H.SepHeapMemArrayUseNum);
        HeapErrorCheck(&heap->H);
    }
}

TEST(Heap, GrowthHalvesTheUnitWhileTheSystemRefuses)
{
    for (int setup : {0, 2})
    {
        SCOPED_TRACE(kHeapSetups[setup].Name);
        auto heap = MakeTestHeap(kHeapSetups[setup], 4 * MiB, 2);
        ASSERT_TRUE(heap);
        // No useful request is as small as one byte, so every attempt is refused.
        TestSource(2).RefuseAbove = 1;
        EXPECT_EQ(nullptr, AllocBlock(heap->H, 100));
        std::vector<std::uint64_t> requests = TestSource(2).Requests;
        ASSERT_EQ(3u, requests.size()); // units of 4, 2 and 1 MiB, then the heap gives up
        // Each request is the unit plus the same overhead, so the differences cancel the overhead
        // and show the units alone: 4 - 2 = 2 and 2 - 1 = 1 MiB.
        EXPECT_EQ(2 * MiB, requests[0] - requests[1]);
        EXPECT_EQ(1 * MiB, requests[1] - requests[2]);
        EXPECT_GE(requests[2], MiB + 100);
        EXPECT_EQ(nullptr, heap->H.HeapMemList);

        // The same heap succeeds once the smallest of the three is granted.
        TestSource(2).Requests.clear();
        TestSource(2).RefuseAbove = requests[2];
        void *block = AllocBlock(heap->H, 100);
        EXPECT_NE(nullptr, block);
        // The search starts again at the full unit: the smaller size that worked or failed last
        // time is not remembered.
        EXPECT_EQ(3u, TestSource(2).Requests.size());
        EXPECT_EQ(1, TestSource(2).Obtained);
        FreeBlock(heap->H, block);
    }
}

TEST(Heap, IdCounterWrapsAfter24Bits)
{
    alignas(16) static unsigned char region[65536];
    auto heap = MakeTestHeap(kHeapSetups[0], 0, 0, region, sizeof region);
    ASSERT_TRUE(heap);
    // Set by hand, as reaching it by allocation would take over 16 million tags.
    heap->H.IDCounter = 0xFFFFFF;
    void *a = AllocBlock(heap->H, 100);
    void *b = AllocBlock(heap->H, 100);
    EXPECT_EQ(0xFFFFFFu, MemTag_GetID(TagOf(heap->H, a)));
    // The free rest split off after the first block took ID 0.
    EXPECT_EQ(1u, MemTag_GetID(TagOf(heap->H, b)));
    FreeBlock(heap->H, a);
    FreeBlock(heap->H, b);
}

TEST(Heap, StampsTheFileTailAndAnEighteenBitLine)
{
    // At most 17 characters are kept, counted from the end: the 17-character name is stored whole
    // and the 18-character one loses its leading slash.
    static const struct
    {
        const char *File;
        const char *Stored;
    } files[] = {
        {"abc.cpp", "abc.cpp"},
        {"0123456789abcdef", "0123456789abcdef"},
        {"0123456789abcdefg", "0123456789abcdefg"},
        {"/0123456789abcdefg", "0123456789abcdefg"},
        {"/work/main/Source/Library/Main/OvMemory.cpp", "Main/OvMemory.cpp"},
        {nullptr, "NoName"},
    };
    alignas(16) static unsigned char region[65536];
    auto heap = MakeTestHeap(kHeapSetups[0], 0, 0, region, sizeof region);
    ASSERT_TRUE(heap);
    for (const auto &f : files)
    {
        // 0x2ABCD has its top bit at position 17, so a line field cut to 16 bits would return
        // 0xABCD instead.
        void *block = AllocMemory(&heap->H, 10, 0, 0, f.File, 0x2ABCD, 0);
        MemTag *tag = TagOf(heap->H, block);
        EXPECT_STREQ(f.Stored, tag->FileName);
        EXPECT_EQ(0x2ABCD, MemTag_GetLine(tag));
        FreeBlock(heap->H, block);
        EXPECT_STREQ(f.Stored, tag->FileName); // a freed tag keeps its stamp for the double-free report
    }
    // A negative line is stored as 0 rather than as its low 18 bits.
    void *block = AllocMemory(&heap->H, 10, 0, 0, "x.cpp", -5, 0);
    EXPECT_EQ(0, MemTag_GetLine(TagOf(heap->H, block)));
    EXPECT_STREQ("Free", TagOf(heap->H, block)->Next->FileName);
    FreeBlock(heap->H, block);
}

TEST(Heap, RefusesSizesThatWouldWrapWhenRounded)
{
    // The sizes overflow at different steps. Rounding the largest up to 16 gives 0; the second is
    // already a multiple of 16 but wraps once 160 bytes of tag and guards are added; the third
    // survives both, ending 32 bytes short of the wrap, and passes it when a growth unit is added.
    static const std::uint64_t sizes[] = {
        ~static_cast<std::uint64_t>(0), ~static_cast<std::uint64_t>(0) - 15, ~static_cast<std::uint64_t>(0) - 200,
        static_cast<std::uint64_t>(1) << 63, HEAP_SIZE_LIMIT + 1,
    };
    for (const HeapSetup &setup : kHeapSetups)
    {
        SCOPED_TRACE(setup.Name);
        auto heap = MakeTestHeap(setup, MiB, 3);
        ASSERT_TRUE(heap);
        std::uint8_t *live = nullptr;
        void *block = AllocBlock(heap->H, 64);
        ASSERT_NE(nullptr, block);
        live = UserOf(heap->H, block);
        std::memset(live, 0x5A, 64);
        int obtained = TestSource(3).Obtained;
        std::uint64_t used = heap->H.TotalUseSize;
        for (std::uint64_t size : sizes)
        {
            SCOPED_TRACE(size);
            EXPECT_EQ(nullptr, AllocBlock(heap->H, size));
            EXPECT_EQ(nullptr, AllocBlock(heap->H, size, 0, 1));
            // A refused reallocation must leave the old block allocated and unchanged, which the
            // fill pattern and the counters below confirm.
            EXPECT_EQ(nullptr, ReallocBlock(heap->H, block, size));
        }
        // A modest size with a huge alignment has to be refused as well.
        EXPECT_EQ(nullptr, AllocBlock(heap->H, 64, static_cast<std::uint64_t>(1) << 40));
        EXPECT_EQ(nullptr, ReallocBlock(heap->H, block, 128, static_cast<std::uint64_t>(1) << 40));
        EXPECT_EQ(obtained, TestSource(3).Obtained);
        EXPECT_EQ(used, heap->H.TotalUseSize);
        EXPECT_EQ(1, heap->H.UseTagNum);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(0x5A, live[i]);
        HeapErrorCheck(&heap->H);
        FreeBlock(heap->H, block);
    }
}

TEST(Heap, HonoursAlignmentsInEveryPolicy)
{
    // 48 and 24 are not powers of two, so the remainder is checked, not a bit mask. Every address
    // must also be a multiple of 16, which for 24 means a multiple of 48.
    static const std::uint64_t aligns[] = {16, 32, 48, 64, 256, 4096, 24};
    for (const HeapSetup &setup : kHeapSetups)
    {
        SCOPED_TRACE(setup.Name);
        auto heap = MakeTestHeap(setup, MiB, 4);
        ASSERT_TRUE(heap);
        std::vector<void *> blocks;
        for (std::uint64_t align : aligns)
            for (int fromTop = 0; fromTop < 2; ++fromTop)
            {
                void *block = AllocBlock(heap->H, 40, align, fromTop);
                ASSERT_NE(nullptr, block);
                std::uintptr_t user = reinterpret_cast<std::uintptr_t>(UserOf(heap->H, block));
                EXPECT_EQ(0u, user % align) << align;
                EXPECT_EQ(0u, user % 16) << align;
                // All 14 blocks stay alive together, so later ones must be aligned in the space
                // left between earlier ones.
                blocks.push_back(block);
            }
        HeapErrorCheck(&heap->H);
        for (void *block : blocks)
            FreeBlock(heap->H, block);
        HeapErrorCheck(&heap->H);
    }
}

TEST(Heap, RefusesGivenMemoryBelow320Bytes)
{
    alignas(16) static unsigned char region[512];
    // The limit is the 128-byte region header plus the smallest free block of 192 bytes; 319
    // leaves only 191.
    EXPECT_EQ(nullptr, MakeTestHeap(kHeapSetups[0], 0, 0, region, 319));
    EXPECT_TRUE(MakeTestHeap(kHeapSetups[0], 0, 0, region, 320));
    // An unaligned start loses the bytes up to the next 16-byte boundary.
    EXPECT_EQ(nullptr, MakeTestHeap(kHeapSetups[0], 0, 0, region + 1, 320));
}
