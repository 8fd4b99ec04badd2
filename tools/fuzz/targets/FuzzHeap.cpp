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

// A block holds its pattern byte throughout; compared a piece at a time with memcmp, since a
// byte loop under the fuzzer's instrumentation would cost more than the heap itself.
static void FuzzHeap_Expect(const FuzzBlock &b, std::uint64_t bytes)
{
    std::uint8_t piece[4096];
    std::memset(piece, b.Pattern, sizeof piece);
    for (std::uint64_t at = 0; at < bytes; at += sizeof piece)
    {
        const std::size_t n = static_cast<std::size_t>(bytes - at < sizeof piece ? bytes - at : sizeof piece);
        if (std::memcmp(b.User + at, piece, n) != 0) std::abort();
    }
}

static void FuzzHeap_Fill(FuzzBlock &b, std::uint64_t from)
{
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
    std::vector<MemTag> tags(separate ? 4096 : 0);
    std::vector<HeapMemInfo> infos(separate ? 256 : 0);
    if (InitializeHeap(&heap, policy, 16, 1, unit, 0, Memory_Page_Obtain, Memory_Page_GetAddress, Memory_Page_GetSize,
                       Memory_Page_Release, nullptr, 0, separate, static_cast<int>(tags.size()), tags.data(),
                       static_cast<int>(infos.size()), infos.data()) < 0)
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
