// The library heap under fuzzed sequences of valid operations (allocate, reallocate, free,
// check) in both policies (first fit and TLSF), with tags in the regions or apart, and
// HeapErrorCheck after every step. Misuse stays out: a damaged heap stops the process, which
// is a finding. Each block carries a pattern that must survive everything done around it.
#include "FuzzCommon.h"
#include "OvHeap.h"
#include "OvMemoryPlatform.h"
#include <vector>

static const int FUZZ_BLOCKS = 64;

// Operations run per policy (first fit, TLSF), printed when the run ends.
struct FuzzHeapTotals
{
    std::uint64_t Operations[2] = {0, 0};
    ~FuzzHeapTotals()
    {
        std::fprintf(stderr, "heap operations: first fit %llu, TLSF %llu\n", static_cast<unsigned long long>(Operations[0]),
                     static_cast<unsigned long long>(Operations[1]));
    }
};
static FuzzHeapTotals FuzzHeap_Totals;

struct FuzzBlock
{
    void *Block;     // what the heap calls the block (user address or tag)
    std::uint8_t *User;
    std::uint64_t Size;
    std::uint8_t Pattern;
};

static std::uint8_t *FuzzHeap_User(const Heap &heap, void *block)
{
    return heap.UseSeparateInfo ? static_cast<MemTag *>(block)->UserAddress : static_cast<std::uint8_t *>(block);
}

// A block's first and last FUZZ_EDGE bytes hold its pattern byte (where a neighbour's damage
// or a wrong copy would show); compared with memcmp, since a byte loop under the fuzzer's
// instrumentation would cost more than the heap itself, and the middle stays unwritten.
static const std::uint64_t FUZZ_EDGE = 2048;

static void FuzzHeap_ExpectRange(const FuzzBlock &b, std::uint64_t from, std::uint64_t to)
{
    static std::uint8_t piece[FUZZ_EDGE];
    if (from >= to) return;
    std::memset(piece, b.Pattern, static_cast<std::size_t>(to - from));
    if (std::memcmp(b.User + from, piece, static_cast<std::size_t>(to - from)) != 0) std::abort();
}

// The edges within the first `bytes` bytes; the tail only for the whole block.
static void FuzzHeap_Expect(const FuzzBlock &b, std::uint64_t bytes)
{
    FuzzHeap_ExpectRange(b, 0, bytes < FUZZ_EDGE ? bytes : FUZZ_EDGE);
    if (bytes == b.Size) FuzzHeap_ExpectRange(b, b.Size > FUZZ_EDGE ? b.Size - FUZZ_EDGE : 0, b.Size);
}

// Writes the edges of a block whose first `kept` bytes came over from its old place.
static void FuzzHeap_Fill(FuzzBlock &b, std::uint64_t kept)
{
    const std::uint64_t head = b.Size < FUZZ_EDGE ? b.Size : FUZZ_EDGE;
    if (kept < head) std::memset(b.User + kept, b.Pattern, static_cast<std::size_t>(head - kept));
    const std::uint64_t tail = b.Size > FUZZ_EDGE ? b.Size - FUZZ_EDGE : 0;
    const std::uint64_t from = tail > head ? tail : head;
    if (from < b.Size) std::memset(b.User + from, b.Pattern, static_cast<std::size_t>(b.Size - from));
}

// Mostly small blocks; now and then one past a region unit, which takes a region of its own
// (rare, since filling and checking it costs more than the heap's work).
static std::uint64_t FuzzHeap_Size(FuzzReader &in)
{
    const std::uint32_t w = in.Word();
    const std::uint32_t kind = w & 31, rest = w >> 5;
    if (kind < 16) return rest % 64; // zero included
    if (kind < 28) return rest % 1024;
    if (kind < 31) return rest % 65536;
    return rest % (2u << 20);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzReader in = {data, size};
    const std::uint8_t setup = in.Byte();
    const int policy = setup & 1 ? HEAP_ALLOCTYPE_TLSF : HEAP_ALLOCTYPE_SIMPLE;
    const int separate = setup >> 1 & 1;
    const std::uint64_t unit = setup & 4 ? 1u << 20 : 1u << 16;
    static const std::uint64_t aligns[] = {0, 16, 16, 32, 64, 256, 4096};

    Heap heap;
    std::memset(&heap, 0, sizeof heap);
    // Made once: InitializeHeap clears them, and a fresh vector per run cost more than the heap.
    static std::vector<MemTag> tagArray(4096);
    static std::vector<HeapMemInfo> infoArray(256);
    std::vector<MemTag> &tags = tagArray;
    std::vector<HeapMemInfo> &infos = infoArray;
    if (InitializeHeap(&heap, policy, 16, 1, unit, 0, Memory_Page_Obtain, Memory_Page_GetAddress, Memory_Page_GetSize,
                       Memory_Page_Release, nullptr, 0, separate, separate ? static_cast<int>(tags.size()) : 0, tags.data(),
                       separate ? static_cast<int>(infos.size()) : 0, infos.data()) < 0)
        std::abort();
    FuzzBlock blocks[FUZZ_BLOCKS] = {};
    std::uint64_t &count = FuzzHeap_Totals.Operations[policy == HEAP_ALLOCTYPE_TLSF ? 1 : 0];

    while (in.Size)
    {
        const std::uint8_t op = in.Byte();
        FuzzBlock &b = blocks[in.Byte() % FUZZ_BLOCKS];
        switch (op % 4)
        {
        case 0: // allocate into an empty slot
        case 1: // reallocate (a null block allocates)
        {
            const std::uint64_t bytes = FuzzHeap_Size(in);
            const std::uint64_t align = in.Pick(aligns);
            void *block = b.Block && op % 4 == 1
                              ? ReallocMemory(b.Block, separate, bytes, align, "FuzzHeap.cpp", __LINE__)
                              : b.Block ? nullptr
                                        : AllocMemory(&heap, bytes, align, op >> 7, "FuzzHeap.cpp", __LINE__, 0);
            if (!block) break; // out of memory keeps the old block as it was
            if (b.Block) FuzzHeap_Expect({block, FuzzHeap_User(heap, block), b.Size, b.Pattern}, b.Size < bytes ? b.Size : bytes);
            const std::uint64_t kept = b.Block ? (b.Size < bytes ? b.Size : bytes) : 0;
            b.Block = block;
            b.User = FuzzHeap_User(heap, block);
            if (align > 16 && reinterpret_cast<std::uintptr_t>(b.User) % align) std::abort();
            if (kept == 0) b.Pattern = static_cast<std::uint8_t>(op * 31 + bytes + 1);
            b.Size = bytes;
            FuzzHeap_Fill(b, kept);
            break;
        }
        case 2:
            if (!b.Block) break;
            FuzzHeap_Expect(b, b.Size);
            if (FreeMemory(b.Block, separate) < 0) std::abort();
            b = FuzzBlock();
            break;
        default:
            if (b.Block && GetAllocSize(b.Block, separate) < b.Size) std::abort();
            break;
        }
        HeapErrorCheck(&heap);
        ++count;
    }
    for (FuzzBlock &b : blocks)
        if (b.Block)
        {
            FuzzHeap_Expect(b, b.Size);
            FreeMemory(b.Block, separate);
        }
    HeapErrorCheck(&heap);
    ReleaseHeap(&heap);
    return 0;
}
