// The tracked allocation layer: heap choice, totals, the report in Log.txt, the logging
// switches, refusals, and the page allocator under it.
#include "OvHeap.h"
#include "OvMemory.h"
#include "OvMemoryPlatform.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace
{

// Binary mode keeps the "\r\n" line ends that the report test matches. A missing Log.txt gives an
// empty string, so a size taken before the first write is simply 0.
std::string ReadLog()
{
    std::ifstream file("Log.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The search resumes one character after each hit, not after its end, so overlapping matches count
// too: "aa" occurs twice in "aaa".
std::size_t Count(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every test leaves the layer as it found it: no live block, every switch off.
class Memory : public testing::Test
{
protected:
    // A failed assertion here skips the test body, so a block leaked by an earlier test is
    // reported at once and does not distort this test's totals.
    void SetUp() override { ASSERT_EQ(0, MemGetTotalAllocNum()); }
    void TearDown() override
    {
        // The zeroed settings go in before the checks, so a test that stopped halfway with logging
        // on cannot pass its switches to the next one.
        MemLogSettings off = {};
        MemSetLogSettings(&off);
        EXPECT_EQ(0, MemGetTotalAllocNum());
        EXPECT_EQ(0u, MemGetTotalAllocSize());
        MemHeapErrorCheck();
    }
};

} // namespace

// The size is raised to 1 before it is counted, so the block's own size and the running total both
// say 1, and the pointer is a real one that must be freed.
TEST_F(Memory, ZeroSizeGivesAOneByteBlock)
{
    void *p = OV_ALLOC(0);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1u, GetAllocSize(p, 0));
    EXPECT_EQ(1u, MemGetTotalAllocSize());
    EXPECT_EQ(1, MemGetTotalAllocNum());
    OV_FREE(p);
}

TEST_F(Memory, RequestsAbove64KiBComeFromTheLargeHeap)
{
    // The two middle rows pin the border: 65536 bytes still fit the small heap and 65537 is the
    // first size to go to the large one. The block's tag names the heap that owns it.
    static const struct
    {
        std::uint64_t Size;
        int Large;
    } cases[] = {{1, 0}, {65536, 0}, {65537, 1}, {3000000, 1}};
    for (const auto &c : cases)
    {
        void *p = OV_ALLOC(c.Size);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(MemGetHeap(c.Large), Heap_GetTag(p, 0)->OwnerHeap) << c.Size;
        EXPECT_EQ(c.Size, MemGetTotalAllocSize());
        OV_FREE(p);
    }
}

TEST_F(Memory, CallocZeroesTheRequestedBytes)
{
    // A block of the same size is filled with 0xCD and freed first. The next request may get that
    // memory again, so zeros found in it must come from the clearing and not from fresh pages.
    unsigned char *dirty = static_cast<unsigned char *>(OV_ALLOC(300));
    std::memset(dirty, 0xCD, 300);
    OV_FREE(dirty);
    unsigned char *p = static_cast<unsigned char *>(OV_CALLOC(300));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(0, p[i]) << i;
    OV_FREE(p);
}

TEST_F(Memory, ReallocCountsTheNewSizeAndKeepsTheBlockOnFailure)
{
    char *p = static_cast<char *>(OV_REALLOC(nullptr, 10));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(10u, MemGetTotalAllocSize());
    // Ten bytes are the nine letters and the terminator, which lets the string comparisons below
    // check the whole content after the block has grown or a request was refused.
    std::memcpy(p, "abcdefghi", 10);
    p = static_cast<char *>(OV_REALLOC(p, 5000));
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ("abcdefghi", p);
    // The total is the new size alone, not 10 + 5000, and the number of blocks stays 1: a
    // successful realloc replaces the old entry.
    EXPECT_EQ(5000u, MemGetTotalAllocSize());
    EXPECT_EQ(1, MemGetTotalAllocNum());

    // Refusals write the report and leave the block allocated, counted and unchanged. The
    // first one also makes sure Log.txt is this run's, not one left by an earlier run.
    EXPECT_EQ(nullptr, OV_REALLOC(p, 0));
    std::size_t reports = Count(ReadLog(), "Alloc memory dump");
    EXPECT_LE(1u, reports);
    // This size is 8 below the largest 64-bit value, so adding more than 8 bytes of bookkeeping
    // would wrap round to a tiny request. It has to be refused, with exactly one more report.
    EXPECT_EQ(nullptr, OV_REALLOC(p, ~static_cast<std::uint64_t>(0) - 8));
    EXPECT_EQ(reports + 1, Count(ReadLog(), "Alloc memory dump"));
    EXPECT_STREQ("abcdefghi", p);
    EXPECT_EQ(5000u, MemGetTotalAllocSize());
    EXPECT_EQ(1, MemGetTotalAllocNum());
    OV_FREE(p);
}

TEST_F(Memory, RefusesSizesNearTheTopOfTheAddressRange)
{
    // The values are 2^64 - 1, 2^64 - 16 and 2^63. The first two would wrap when rounded up or
    // extended, and the last is half of the address range. A refusal must leave the count at 0.
    static const std::uint64_t sizes[] = {~static_cast<std::uint64_t>(0), ~static_cast<std::uint64_t>(0) - 15,
                                          static_cast<std::uint64_t>(1) << 63};
    for (std::uint64_t size : sizes)
    {
        EXPECT_EQ(nullptr, OV_ALLOC(size)) << size;
        EXPECT_EQ(nullptr, OV_CALLOC(size)) << size;
    }
    EXPECT_EQ(0, MemGetTotalAllocNum());
}

TEST_F(Memory, ReportListsEveryLiveBlockAndTheTotals)
{
    void *a = OV_ALLOC(10);
    void *b = OV_ALLOC(20);
    OV_FREE(a);
    EXPECT_EQ(20u, MemGetTotalAllocSize());
    EXPECT_EQ(1, MemGetTotalAllocNum());
    // The log is only appended to, so its length before the dump marks where the new report
    // starts. Block a is already freed and must not show up in it.
    std::size_t before = ReadLog().size();
    MemDumpAlloc();
    std::string report = ReadLog().substr(before);
    EXPECT_EQ(1u, Count(report, "Alloc memory dump"));
    EXPECT_EQ(1u, Count(report, "user size:"));
    // The kilobyte figure is 20 / 1024 = 0.0195, printed to three places as 0.020.
    EXPECT_EQ(1u, Count(report, "user size:        20(     0.020kb)"));
    EXPECT_EQ(1u, Count(report, "MemoryTest.cpp"));
    EXPECT_EQ(1u, Count(report, "\tTotal size:20(0.020kb)  Alloc num:1\r\n"));
    OV_FREE(b);

    before = ReadLog().size();
    MemDumpAlloc();
    report = ReadLog().substr(before);
    EXPECT_EQ(0u, Count(report, "user size:"));
    EXPECT_EQ(1u, Count(report, "Total size:0(0.000kb)  Alloc num:0"));
}

TEST_F(Memory, LoggingSwitchesLogOperationsWithoutFeedingOnTheirOwnLines)
{
    std::size_t before = ReadLog().size();
    void *quiet = OV_ALLOC(50);
    OV_FREE(quiet);
    EXPECT_EQ(before, ReadLog().size());

    MemLogSettings all = {};
    all.AllocLogAll = 1;
    all.AllocLogTotals = 1;
    all.AllocCheckHeaps = 1;
    MemSetLogSettings(&all);
    void *p = OV_ALLOC(50);
    // The realloc must log one realloc line and no extra alloc or free line. With the totals
    // switch on, the three operations give three total lines.
    p = OV_REALLOC(p, 60);
    OV_FREE(p);
    MemLogSettings off = {};
    MemSetLogSettings(&off);
    std::string log = ReadLog().substr(before);
    EXPECT_EQ(1u, Count(log, "mem alloc  \tsize:"));
    EXPECT_EQ(1u, Count(log, "mem realloc  \tsize:"));
    EXPECT_EQ(1u, Count(log, "mem free  \tsize:"));
    EXPECT_EQ(3u, Count(log, "\tTotal size:"));

    // A size filter logs only requests of that size.
    MemLogSettings sized = {};
    sized.AllocLogSize = 77;
    MemSetLogSettings(&sized);
    // The start is measured after the filter is set. Of the four operations that follow, only the
    // alloc and the free of the 77-byte block may be logged.
    before = ReadLog().size();
    void *other = OV_ALLOC(76);
    void *match = OV_ALLOC(77);
    OV_FREE(other);
    OV_FREE(match);
    log = ReadLog().substr(before);
    EXPECT_EQ(1u, Count(log, "mem alloc  "));
    EXPECT_EQ(1u, Count(log, "mem free  "));
}

TEST_F(Memory, ThreadsShareTheLayerSafely)
{
    // Each thread keeps its own 64 slots and toggles a pseudo-random one: a full slot is freed, an
    // empty one gets 1 to 2000 bytes. With seed 1 the first step picks slot 62 and asks for 839
    // bytes. The sequence per thread is fixed; only the interleaving varies.
    auto work = [](int seed) {
        void *live[64] = {};
        unsigned state = static_cast<unsigned>(seed);
        for (int i = 0; i < 40000; ++i)
        {
            state = state * 1103515245u + 12345u;
            int slot = static_cast<int>((state >> 8) % 64);
            if (live[slot])
            {
                OV_FREE(live[slot]);
                live[slot] = nullptr;
            }
            else
                live[slot] = OV_ALLOC(1 + (state >> 16) % 2000);
        }
        // Slots that are empty at the end hold null, so this loop relies on OV_FREE accepting
        // null.
        for (void *p : live)
            OV_FREE(p);
    };
    std::thread first(work, 1), second(work, 2);
    work(3);
    // Both threads must be joined before the heap check, which would otherwise run while blocks
    // are still changing.
    first.join();
    second.join();
    EXPECT_EQ(0, MemHeapErrorCheck());
}

TEST_F(Memory, TerminateGivesTheRegionsBackAndTheNextAllocationStartsAgain)
{
    void *p = OV_ALLOC(100);
    OV_FREE(p);
    // The block is freed first, so nothing is live when the regions go. No explicit start-up call
    // follows: the next OV_ALLOC has to set the layer up by itself.
    MemTerminate();
    p = OV_ALLOC(100);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, MemGetTotalAllocNum());
    OV_FREE(p);
}

TEST(MemoryPage, ObtainsWholeCommittedPages)
{
    HeapPlatformMemory memory = {};
    // 100000 is not a multiple of 4096 (24 pages are 98304 bytes), so the size that comes back has
    // to be larger than the request.
    ASSERT_EQ(0, Memory_Page_Obtain(0, &memory, 100000));
    std::uint64_t size = Memory_Page_GetSize(0, &memory);
    unsigned char *address = static_cast<unsigned char *>(Memory_Page_GetAddress(0, &memory));
    EXPECT_GE(size, 100000u);
    EXPECT_EQ(0u, size % 4096);
    ASSERT_NE(nullptr, address);
    // Writing the first and the last byte faults unless the range is committed at both ends.
    address[0] = 1;
    address[size - 1] = 2;
    EXPECT_EQ(0, Memory_Page_Release(0, &memory));
    // The request is 2^64 - 4096, the highest multiple of 4096 that 64 bits can hold.
    EXPECT_EQ(-1, Memory_Page_Obtain(0, &memory, ~static_cast<std::uint64_t>(0) - 4095));
}
