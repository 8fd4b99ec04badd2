// The heap: regions, tags, TLSF classes and the first-fit list, reallocation, the dump lines
// and the consistency check. Used by the tracked allocation layer (OvMemory.cpp); damage and
// misuse are logged and stop the process through OvMemoryPlatform.h.
#include "OvHeap.h"
#include "OvChar.h"
#include "OvLog.h"
#include "OvMemoryPlatform.h"
#include "OvString.h"
#include <cstdarg>
#include <cstring>

static struct HeapModuleState
{
    volatile int Stopping; // a fatal stop is under way
} HeapModule;

// Block layout in tag-in-region mode: tag, head guard, gap ending in the 4-byte distance,
// user data, slack, tail guard.
static const std::uint64_t HEAP_TAG_SIZE = sizeof(MemTag);
static const std::uint64_t HEAP_GUARD_SIZE = 16;
static const std::uint64_t HEAP_USER_OFFSET = HEAP_TAG_SIZE + HEAP_GUARD_SIZE + 4; // 132
static const std::uint64_t HEAP_MIN_SPLIT = 192;                                   // smallest free block split off
static const std::uint64_t HEAP_MIN_SPLIT_SEPARATE = 16;
static const std::uint64_t HEAP_INFO_AREA = 128; // HeapMemInfo rounded up to 16
static const std::uint64_t HEAP_MIN_REGION = HEAP_INFO_AREA + HEAP_MIN_SPLIT; // 320
static const std::uint64_t HEAP_MIN_AUTO_REQUEST = 0x100000;
static const std::uint64_t HEAP_GUARD_WORD = 0xAAAAAAAAAAAAAAAAull;

// Messages of the checks that find a tag from a block: one per operation.
enum HeapOperation
{
    HEAP_OP_FREE,
    HEAP_OP_REALLOC,
    HEAP_OP_GETSIZE,
};
static const OvWChar *const Heap_MagicMessages[] = {
    OV_T("FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"),
    OV_T("ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"),
    OV_T("GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"),
};
static const OvWChar *const Heap_GuardMessages[] = {
    OV_T("FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます"),
    OV_T("ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます"),
    nullptr,
};
static const OvWChar *const Heap_FreedMessages[] = {
    OV_T("FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました"),
    OV_T("ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました"),
    OV_T("GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました"),
};

// ---------------------------------------------------------------------------------------
// Small helpers

static OV_FORCEINLINE std::uint64_t Heap_RoundUp(std::uint64_t value, std::uint64_t align)
{
    if ((align & (align - 1)) == 0)
        return (value + align - 1) & ~(align - 1);
    return (value + align - 1) / align * align;
}

static OV_FORCEINLINE std::uint64_t Heap_RoundDown(std::uint64_t value, std::uint64_t align)
{
    if ((align & (align - 1)) == 0)
        return value & ~(align - 1);
    return value / align * align;
}

static OV_FORCEINLINE std::uint64_t Heap_Addr(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

static OV_FORCEINLINE std::uint8_t *Heap_Ptr(std::uint64_t address) { return reinterpret_cast<std::uint8_t *>(static_cast<std::uintptr_t>(address)); }

static OV_FORCEINLINE void Heap_SizeClass(std::uint64_t size, int *fli, int *sli)
{
    int f = Ov_HighBit64(size);
    *fli = f;
    *sli = f < 5 ? 0 : static_cast<int>((size >> (f - 5)) & 31);
}

static OV_FORCEINLINE int Heap_IsUsed(const MemTag *tag) { return (tag->Flags & MEMTAG_FLAG_USE) != 0; }

static OV_FORCEINLINE std::uint8_t *Heap_BlockStart(const Heap *heap, MemTag *tag)
{
    return heap->UseSeparateInfo ? tag->AllocAddress : reinterpret_cast<std::uint8_t *>(tag);
}

// The end of the room a block's user data may use: before the tail guard in tag-in-region mode.
static OV_FORCEINLINE std::uint8_t *Heap_BlockUserEnd(const Heap *heap, MemTag *tag)
{
    return Heap_BlockStart(heap, tag) + tag->Size - (heap->UseSeparateInfo ? 0 : HEAP_GUARD_SIZE);
}

static OV_FORCEINLINE void Heap_WriteGuard(std::uint8_t *p) { std::memset(p, 0xAA, HEAP_GUARD_SIZE); }

static OV_FORCEINLINE int Heap_GuardIntact(const std::uint8_t *p)
{
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return a == HEAP_GUARD_WORD && b == HEAP_GUARD_WORD;
}

static OV_FORCEINLINE int Heap_GuardsIntact(MemTag *tag)
{
    std::uint8_t *t = reinterpret_cast<std::uint8_t *>(tag);
    return Heap_GuardIntact(t + HEAP_TAG_SIZE) && Heap_GuardIntact(t + tag->Size - HEAP_GUARD_SIZE);
}

static OV_FORCEINLINE void Heap_WriteDistance(std::uint8_t *user, MemTag *tag)
{
    std::uint32_t distance = static_cast<std::uint32_t>(user - reinterpret_cast<std::uint8_t *>(tag));
    std::memcpy(user - 4, &distance, 4);
}

// The effective alignment of a request: a common multiple of the request and the heap's
// default, so that every user address honours both. 0 when it is beyond the limit.
static std::uint64_t Heap_EffectiveAlign(const Heap *heap, std::uint64_t align)
{
    if (align == 0)
        return heap->Aligned;
    if (align < 16)
        align = 16;
    if (align > HEAP_ALIGN_LIMIT)
        return 0;
    if (align % heap->Aligned == 0)
        return align;
    std::uint64_t a = align, b = heap->Aligned;
    while (b)
    {
        std::uint64_t r = a % b;
        a = b;
        b = r;
    }
    std::uint64_t lcm = align / a * heap->Aligned;
    return lcm > HEAP_ALIGN_LIMIT ? 0 : lcm;
}

// ---------------------------------------------------------------------------------------
// Dump lines and the fatal stop

static void Heap_LogTag(const MemTag *tag)
{
    if (tag->Flags & MEMTAG_FLAG_NODUMP)
        return;

    OvWChar name[40];
    char file[sizeof tag->FileName];
    std::memcpy(file, tag->FileName, sizeof file);
    file[sizeof file - 1] = 0;
    if (ConvertString(file, -1, CHARCODEFORMAT_UTF8, name, sizeof name, CHARCODEFORMAT_UTF16LE) <= 0)
        name[0] = 0;

    OvWChar line[512];
    const int lineUnits = 512;
    int n = FormatWText(line, lineUnits,
                        OV_T("\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%016llx"),
                        static_cast<int>(tag->Size), static_cast<double>(tag->Size) / 1024.0,
                        static_cast<int>(tag->UserSize), static_cast<double>(tag->UserSize) / 1024.0,
                        static_cast<int>(tag->Time), name, MemTag_GetLine(tag), static_cast<int>(MemTag_GetID(tag)),
                        static_cast<unsigned long long>(Heap_Addr(tag->UserAddress)));
    if (n < 0)
        n = 0;

    static const char digits[] = "0123456789abcdef";
    static const OvWChar open[] = OV_T("  data:[");
    std::uint64_t count = tag->UserAddress ? (tag->UserSize < 16 ? tag->UserSize : 16) : 0;
    // "  data:[" + three units per byte + "]\n" + terminator always fit behind the formatted part.
    if (n > lineUnits - 8 - 48 - 3)
        n = lineUnits - 8 - 48 - 3;
    for (int i = 0; open[i]; ++i)
        line[n++] = open[i];
    for (std::uint64_t i = 0; i < count; ++i)
    {
        std::uint8_t byte = tag->UserAddress[i];
        line[n++] = static_cast<OvWChar>(digits[byte >> 4]);
        line[n++] = static_cast<OvWChar>(digits[byte & 15]);
        line[n++] = OV_T(' ');
    }
    if (count)
        --n; // the final blank becomes the closing bracket
    line[n++] = OV_T(']');
    line[n++] = OV_T('\n');
    line[n] = 0;
    Log_AddText(line);
}

// Logs the message (and the dump line of the tag concerned) and ends the process.
OV_NORETURN static void Heap_Fatal(const MemTag *dumpTag, const OvWChar *format, ...)
{
    if (HeapModule.Stopping)
        Memory_Process_Abort(); // reporting the first failure failed itself
    HeapModule.Stopping = 1;

    OvWChar text[1024];
    va_list args;
    va_start(args, format);
    int n = FormatWTextV(text, 1022, format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    if (n > 1021)
        n = 1021;
    text[n] = OV_T('\n');
    text[n + 1] = 0;
    Log_AddError(-1, text);
    if (dumpTag)
        Heap_LogTag(dumpTag);
    Memory_Process_Abort();
}

int Heap_IsStopping() { return HeapModule.Stopping; }

// ---------------------------------------------------------------------------------------
// Tags: stamping, lists

static void Heap_StampTag(Heap *heap, MemTag *tag, int used, const char *file, int line, int noDump)
{
    tag->MagicID = MEMTAG_MAGIC;
    std::uint8_t flags = tag->Flags & (MEMTAG_FLAG_NEXT | MEMTAG_FLAG_PREV);
    if (used)
    {
        flags |= MEMTAG_FLAG_USE;
        if (noDump)
            flags |= MEMTAG_FLAG_NODUMP;
        if (!file)
            std::memcpy(tag->FileName, "NoName", 7);
        else
        {
            std::size_t length = std::strlen(file);
            const char *tail = length > 17 ? file + length - 17 : file;
            std::size_t copy = length > 17 ? 17 : length;
            std::memcpy(tag->FileName, tail, copy);
            tag->FileName[copy] = 0;
        }
        if (line < 0)
            line = 0;
    }
    else
    {
        std::memcpy(tag->FileName, "Free", 5);
        line = 0;
    }
    tag->Line = static_cast<std::uint16_t>(line);
    flags |= (line >> 16) & MEMTAG_FLAG_LINE_HIGH;
    tag->Flags = flags;
    tag->OwnerHeap = heap;
    std::uint32_t id = heap->IDCounter;
    tag->IDHigh = static_cast<std::uint8_t>(id >> 16);
    tag->IDLow = static_cast<std::uint16_t>(id);
    heap->IDCounter = (id + 1) & 0xFFFFFF;
    tag->Time = heap->Time;
}

// The used list stays in chain order, so that dumps list blocks by address within a region.
// Free tags are never neighbours inside a region, so the walk back is a step or two per region.
static void Heap_UsedList_Insert(Heap *heap, MemTag *tag)
{
    MemTag *before = tag->Prev;
    while (before && !Heap_IsUsed(before))
        before = before->Prev;
    MemTag *after = before ? before->ListNext : heap->UseTagFirst;
    tag->ListPrev = before;
    tag->ListNext = after;
    if (before)
        before->ListNext = tag;
    else
        heap->UseTagFirst = tag;
    if (after)
        after->ListPrev = tag;
    else
        heap->UseTagLast = tag;
}

static void Heap_UsedList_Remove(Heap *heap, MemTag *tag)
{
    if (tag->ListPrev)
        tag->ListPrev->ListNext = tag->ListNext;
    else
        heap->UseTagFirst = tag->ListNext;
    if (tag->ListNext)
        tag->ListNext->ListPrev = tag->ListPrev;
    else
        heap->UseTagLast = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
}

static void Heap_Tlsf_Insert(Heap *heap, MemTag *tag)
{
    int f, s;
    Heap_SizeClass(tag->Size, &f, &s);
    tag->FLI = static_cast<std::uint8_t>(f);
    tag->SLI = static_cast<std::uint8_t>(s);
    MemTag *head = heap->FreeTagList[f][s];
    tag->ListPrev = nullptr;
    tag->ListNext = head;
    if (head)
        head->ListPrev = tag;
    heap->FreeTagList[f][s] = tag;
    heap->FLIBitmap |= static_cast<std::uint64_t>(1) << f;
    heap->SLIBitmap[f] |= 1u << s;
}

static void Heap_Tlsf_Remove(Heap *heap, MemTag *tag)
{
    int f = tag->FLI, s = tag->SLI;
    if (tag->ListPrev)
        tag->ListPrev->ListNext = tag->ListNext;
    else
        heap->FreeTagList[f][s] = tag->ListNext;
    if (tag->ListNext)
        tag->ListNext->ListPrev = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
    if (!heap->FreeTagList[f][s])
    {
        heap->SLIBitmap[f] &= ~(1u << s);
        if (!heap->SLIBitmap[f])
            heap->FLIBitmap &= ~(static_cast<std::uint64_t>(1) << f);
    }
}

static void Heap_Simple_InsertAfter(Heap *heap, MemTag *before, MemTag *tag)
{
    MemTag *after = before ? before->ListNext : heap->SimpleFreeFirst;
    tag->ListPrev = before;
    tag->ListNext = after;
    if (before)
        before->ListNext = tag;
    else
        heap->SimpleFreeFirst = tag;
    if (after)
        after->ListPrev = tag;
    else
        heap->SimpleFreeLast = tag;
}

static void Heap_Simple_Remove(Heap *heap, MemTag *tag)
{
    if (tag->ListPrev)
        tag->ListPrev->ListNext = tag->ListNext;
    else
        heap->SimpleFreeFirst = tag->ListNext;
    if (tag->ListNext)
        tag->ListNext->ListPrev = tag->ListPrev;
    else
        heap->SimpleFreeLast = tag->ListPrev;
    tag->ListPrev = tag->ListNext = nullptr;
}

// `tag` takes the place of `old` in the simple list.
static void Heap_Simple_Replace(Heap *heap, MemTag *old, MemTag *tag)
{
    tag->ListPrev = old->ListPrev;
    tag->ListNext = old->ListNext;
    if (old->ListPrev)
        old->ListPrev->ListNext = tag;
    else
        heap->SimpleFreeFirst = tag;
    if (old->ListNext)
        old->ListNext->ListPrev = tag;
    else
        heap->SimpleFreeLast = tag;
    old->ListPrev = old->ListNext = nullptr;
}

// Free tags go into their class (TLSF) or into the simple list in chain order.
static void Heap_FreeList_Insert(Heap *heap, MemTag *tag)
{
    if (heap->AllocType == HEAP_ALLOCTYPE_TLSF)
    {
        Heap_Tlsf_Insert(heap, tag);
        return;
    }
    MemTag *before = tag->Prev;
    while (before && Heap_IsUsed(before))
        before = before->Prev;
    Heap_Simple_InsertAfter(heap, before, tag);
}

static void Heap_FreeList_Remove(Heap *heap, MemTag *tag)
{
    if (heap->AllocType == HEAP_ALLOCTYPE_TLSF)
        Heap_Tlsf_Remove(heap, tag);
    else
        Heap_Simple_Remove(heap, tag);
}

static MemTag *Heap_SpareTag_Pop(Heap *heap)
{
    MemTag *tag = heap->SepTagSpareFirst;
    heap->SepTagSpareFirst = tag->ListNext;
    if (tag->ListNext)
        tag->ListNext->ListPrev = nullptr;
    tag->ListPrev = tag->ListNext = nullptr;
    heap->SepTagArrayUseNum++;
    return tag;
}

static void Heap_SpareTag_Push(Heap *heap, MemTag *tag)
{
    tag->ListPrev = nullptr;
    tag->ListNext = heap->SepTagSpareFirst;
    if (tag->ListNext)
        tag->ListNext->ListPrev = tag;
    heap->SepTagSpareFirst = tag;
    heap->SepTagArrayUseNum--;
}

// Links the new tag `tag` into the chain right after `before`.
static void Heap_Chain_InsertAfter(Heap *heap, MemTag *before, MemTag *tag)
{
    tag->Prev = before;
    tag->Next = before->Next;
    if (before->Next)
        before->Next->Prev = tag;
    else
        heap->LastTag = tag;
    before->Next = tag;
}

// `tag` swallows its free chain successor `next` (already out of every list).
static void Heap_Chain_Absorb(Heap *heap, MemTag *tag, MemTag *next)
{
    tag->Size += next->Size;
    tag->Next = next->Next;
    if (next->Next)
        next->Next->Prev = tag;
    else
        heap->LastTag = tag;
    tag->Flags = static_cast<std::uint8_t>((tag->Flags & ~MEMTAG_FLAG_NEXT) | (next->Flags & MEMTAG_FLAG_NEXT));
    if (heap->UseSeparateInfo)
        Heap_SpareTag_Push(heap, next);
    heap->FreeTagNum--;
}

// ---------------------------------------------------------------------------------------
// Carving blocks out of free tags

// Hands out the bottom of free tag `tag` at user address `user`; the rest becomes a new free
// tag when it is big enough. The caller has checked that the block fits.
static void *Heap_CarveBottom(Heap *heap, MemTag *tag, std::uint8_t *user, std::uint64_t size, std::uint64_t rounded,
                              const char *file, int line, int noDump)
{
    int separate = heap->UseSeparateInfo;
    if (separate && !heap->SepTagSpareFirst)
        return nullptr;

    HeapMemInfo *info = tag->UseHeapMem;
    heap->UseTagNum++;
    info->UseMemTagCount++;
    tag->UserSize = size;
    tag->UserAddress = user;
    if (!separate)
        Heap_WriteDistance(user, tag);
    Heap_StampTag(heap, tag, 1, file, line, noDump); // before the split: the used tag takes the earlier ID

    std::uint8_t *start = Heap_BlockStart(heap, tag);
    std::uint8_t *end = start + tag->Size;
    std::uint8_t *rest;
    if (separate)
        rest = user + rounded;
    else
        rest = Heap_Ptr(Heap_RoundUp(Heap_Addr(user + rounded + HEAP_GUARD_SIZE), 16));
    std::uint64_t restSize = static_cast<std::uint64_t>(end - rest);
    int split = restSize >= (separate ? HEAP_MIN_SPLIT_SEPARATE : HEAP_MIN_SPLIT);

    MemTag *next = nullptr;
    if (split)
    {
        next = separate ? Heap_SpareTag_Pop(heap) : reinterpret_cast<MemTag *>(rest);
        next->Flags = static_cast<std::uint8_t>(MEMTAG_FLAG_PREV | (tag->Flags & MEMTAG_FLAG_NEXT));
        Heap_StampTag(heap, next, 0, nullptr, 0, 0);
        next->Size = restSize;
        next->AllocAddress = rest;
        next->UserAddress = nullptr;
        next->UserSize = 0;
        next->UseHeapMem = info;
        if (!separate)
            Heap_WriteGuard(rest + HEAP_TAG_SIZE); // its tail guard is the old block's
        Heap_Chain_InsertAfter(heap, tag, next);
        if (heap->AllocType == HEAP_ALLOCTYPE_TLSF)
        {
            Heap_Tlsf_Remove(heap, tag);
            Heap_Tlsf_Insert(heap, next);
        }
        else
            Heap_Simple_Replace(heap, tag, next);
        tag->Flags |= MEMTAG_FLAG_NEXT;
        tag->Size = static_cast<std::uint64_t>(rest - start);
        if (!separate)
            Heap_WriteGuard(rest - HEAP_GUARD_SIZE);
    }
    else
    {
        Heap_FreeList_Remove(heap, tag);
        heap->FreeTagNum--;
    }

    Heap_UsedList_Insert(heap, tag);
    heap->TotalFreeSize -= tag->Size;
    heap->TotalUseSize += tag->Size;
    return separate ? static_cast<void *>(tag) : static_cast<void *>(user);
}

// Hands out the top of free tag `tag` (simple policy): a new used tag above the free one,
// or the whole tag when the part left below would be too small.
static void *Heap_CarveTop(Heap *heap, MemTag *tag, std::uint8_t *user, std::uint64_t size, const char *file, int line,
                           int noDump)
{
    int separate = heap->UseSeparateInfo;
    if (separate && !heap->SepTagSpareFirst)
        return nullptr;

    HeapMemInfo *info = tag->UseHeapMem;
    std::uint8_t *start = Heap_BlockStart(heap, tag);
    std::uint8_t *end = start + tag->Size;
    // The new tag goes to the 16-byte boundary below the user address: rounding it down to a
    // larger alignment could put it below the free tag it is carved from.
    std::uint8_t *mark = separate ? user : Heap_Ptr(Heap_RoundDown(Heap_Addr(user - HEAP_USER_OFFSET), 16));
    std::uint64_t below = static_cast<std::uint64_t>(mark - start);
    heap->UseTagNum++;
    info->UseMemTagCount++;

    if (below < (separate ? HEAP_MIN_SPLIT_SEPARATE : HEAP_MIN_SPLIT))
    {
        tag->UserSize = size;
        tag->UserAddress = user;
        if (!separate)
            Heap_WriteDistance(user, tag);
        Heap_Simple_Remove(heap, tag);
        heap->FreeTagNum--;
        Heap_StampTag(heap, tag, 1, file, line, noDump);
        Heap_UsedList_Insert(heap, tag);
        heap->TotalFreeSize -= tag->Size;
        heap->TotalUseSize += tag->Size;
        return separate ? static_cast<void *>(tag) : static_cast<void *>(user);
    }

    MemTag *used = separate ? Heap_SpareTag_Pop(heap) : reinterpret_cast<MemTag *>(mark);
    used->Flags = static_cast<std::uint8_t>(MEMTAG_FLAG_PREV | (tag->Flags & MEMTAG_FLAG_NEXT));
    Heap_StampTag(heap, used, 1, file, line, noDump);
    used->UseHeapMem = info;
    used->Size = static_cast<std::uint64_t>(end - mark);
    used->AllocAddress = mark;
    used->UserSize = size;
    used->UserAddress = user;
    if (!separate)
    {
        Heap_WriteGuard(mark + HEAP_TAG_SIZE); // its tail guard is the old block's
        Heap_WriteDistance(user, used);
    }
    Heap_Chain_InsertAfter(heap, tag, used);
    Heap_UsedList_Insert(heap, used);
    tag->Flags |= MEMTAG_FLAG_NEXT;
    tag->Size = below;
    if (!separate)
        Heap_WriteGuard(mark - HEAP_GUARD_SIZE);
    heap->TotalFreeSize -= used->Size;
    heap->TotalUseSize += used->Size;
    return separate ? static_cast<void *>(used) : static_cast<void *>(user);
}

// ---------------------------------------------------------------------------------------
// Regions

static void Heap_GiveBack(Heap *heap, HeapPlatformMemory *memory)
{
    HeapPlatformMemory copy = *memory; // the record may live inside the region itself
    if (heap->FreeCallback)
        heap->FreeCallback(heap->CallbackUserData, &copy);
}

static int Heap_AddMemory(Heap *heap, void *address, std::uint64_t size)
{
    int separate = heap->UseSeparateInfo;
    int onDemand = address == nullptr;
    HeapPlatformMemory platform;
    std::memset(&platform, 0, sizeof platform);

    if (separate && (!heap->SepHeapMemSpareFirst || !heap->SepTagSpareFirst))
        return -1;
    if (!onDemand)
    {
        if (size == 0 || size > ~Heap_Addr(address))
            return -1;
    }
    else
    {
        if (!heap->AutoAlloc || !heap->AllocCallback || size > HEAP_SIZE_LIMIT)
            return -1;
        std::uint64_t request = ((size > HEAP_MIN_AUTO_REQUEST ? size : HEAP_MIN_AUTO_REQUEST) + 31) & ~static_cast<std::uint64_t>(15);
        if (heap->AllocCallback(heap->CallbackUserData, &platform, request) < 0)
        {
            // The log allocates; should that need this heap to grow too, it fails quietly.
            if (!heap->Reporting)
            {
                heap->Reporting = 1;
                Log_PrintfError(-1, OV_T("ヒープ用メモリの確保に失敗しました"));
                heap->Reporting = 0;
            }
            return -1;
        }
        size = heap->GetSizeCallback(heap->CallbackUserData, &platform);
        address = heap->GetAddressCallback(heap->CallbackUserData, &platform);
    }

    std::uint64_t begin = Heap_Addr(address);
    std::uint64_t alignedAddress = Heap_RoundUp(begin, 16);
    std::uint64_t alignedEnd = Heap_RoundDown(begin + size, 16);
    std::uint64_t alignedSize = alignedEnd > alignedAddress ? alignedEnd - alignedAddress : 0;
    std::uint64_t useAddress = separate ? alignedAddress : alignedAddress + HEAP_INFO_AREA;
    std::uint64_t useSize = alignedEnd > useAddress ? alignedEnd - useAddress : 0;
    if (!separate && alignedSize < HEAP_MIN_REGION)
    {
        if (onDemand)
        {
            Log_PrintfError(-1, OV_T("ヒープの自動確保サイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です"),
                            static_cast<int>(alignedSize), static_cast<int>(HEAP_MIN_REGION));
            Heap_GiveBack(heap, &platform);
        }
        else
            Log_PrintfError(-1, OV_T("ヒープのサイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です"),
                            static_cast<int>(alignedSize), static_cast<int>(HEAP_MIN_REGION));
        return -1;
    }
    // A separate-info region must hold at least one aligned block, or its tag would have no class.
    if (separate && useSize < HEAP_MIN_SPLIT_SEPARATE)
    {
        if (onDemand)
            Heap_GiveBack(heap, &platform);
        return -1;
    }

    HeapMemInfo *info;
    if (separate)
    {
        info = heap->SepHeapMemSpareFirst;
        heap->SepHeapMemSpareFirst = info->Next;
        if (info->Next)
            info->Next->Prev = nullptr;
        heap->SepHeapMemArrayUseNum++;
    }
    else
        info = reinterpret_cast<HeapMemInfo *>(Heap_Ptr(alignedAddress));
    std::memset(info, 0, sizeof *info);
    if (onDemand)
    {
        info->Flags |= HEAPMEM_FLAG_AUTO;
        info->PlatformMemory = platform;
    }
    info->Address = static_cast<std::uint8_t *>(address);
    info->Size = size;
    info->AlignedAddress = Heap_Ptr(alignedAddress);
    info->AlignedSize = alignedSize;
    info->UseAddress = Heap_Ptr(useAddress);
    info->UseSize = useSize;

    info->Prev = nullptr;
    info->Next = heap->HeapMemList;
    if (info->Next)
        info->Next->Prev = info;
    heap->HeapMemList = info;

    MemTag *tag = separate ? Heap_SpareTag_Pop(heap) : reinterpret_cast<MemTag *>(info->UseAddress);
    tag->Flags = 0;
    Heap_StampTag(heap, tag, 0, nullptr, 0, 0);
    tag->Size = useSize;
    tag->AllocAddress = info->UseAddress;
    tag->UserAddress = nullptr;
    tag->UserSize = 0;
    tag->UseHeapMem = info;
    info->FirstTag = tag;
    if (!separate)
    {
        Heap_WriteGuard(info->UseAddress + HEAP_TAG_SIZE);
        Heap_WriteGuard(info->UseAddress + useSize - HEAP_GUARD_SIZE);
    }

    tag->Prev = nullptr;
    tag->Next = heap->FirstTag;
    if (heap->FirstTag)
        heap->FirstTag->Prev = tag;
    else
        heap->LastTag = tag;
    heap->FirstTag = tag;
    heap->FreeTagNum++;
    heap->TotalFreeSize += useSize;

    if (heap->AllocType == HEAP_ALLOCTYPE_TLSF)
        Heap_Tlsf_Insert(heap, tag);
    else
        Heap_Simple_InsertAfter(heap, nullptr, tag);
    return 0;
}

static int Heap_SubMemory(Heap *heap, void *address)
{
    HeapMemInfo *info;
    if (heap->UseSeparateInfo)
    {
        for (info = heap->HeapMemList; info; info = info->Next)
            if (info->Address == address)
                break;
        if (!info)
            Heap_Fatal(nullptr, OV_T("SubHeapMemory Error : 指定されたメモリアドレスを持つヒープメモリが見つかりません  HeapAddress:0x%ll016x"),
                       static_cast<unsigned long long>(Heap_Addr(address)));
    }
    else
        info = reinterpret_cast<HeapMemInfo *>(Heap_Ptr(Heap_RoundUp(Heap_Addr(address), 16)));

    MemTag *tag = info->FirstTag;
    if (info->UseMemTagCount != 0)
        Heap_Fatal(nullptr, OV_T("SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  HeapMemInfo->UseMemTagCount:%d"),
                   static_cast<int>(info->UseMemTagCount));
    if (Heap_IsUsed(tag))
        Heap_Fatal(tag, OV_T("SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした"));
    if (tag->UseHeapMem != info)
        Heap_Fatal(tag, OV_T("SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません MemTag->UseHeapMem:0x%ll016x  HeapMemInfo:0x%ll016x"),
                   static_cast<unsigned long long>(Heap_Addr(tag->UseHeapMem)), static_cast<unsigned long long>(Heap_Addr(info)));
    if ((tag->Flags & MEMTAG_FLAG_NEXT) || (tag->Next && tag->Next->UseHeapMem == info))
        Heap_Fatal(tag, OV_T("SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります"));

    heap->TotalFreeSize -= tag->Size;
    heap->FreeTagNum--;
    if (tag->Prev)
        tag->Prev->Next = tag->Next;
    else
        heap->FirstTag = tag->Next;
    if (tag->Next)
        tag->Next->Prev = tag->Prev;
    else
        heap->LastTag = tag->Prev;
    Heap_FreeList_Remove(heap, tag);

    if (info->Prev)
        info->Prev->Next = info->Next;
    else
        heap->HeapMemList = info->Next;
    if (info->Next)
        info->Next->Prev = info->Prev;

    HeapPlatformMemory platform = info->PlatformMemory;
    int onDemand = (info->Flags & HEAPMEM_FLAG_AUTO) != 0;
    if (heap->UseSeparateInfo)
    {
        info->Prev = nullptr;
        info->Next = heap->SepHeapMemSpareFirst;
        if (info->Next)
            info->Next->Prev = info;
        heap->SepHeapMemSpareFirst = info;
        heap->SepHeapMemArrayUseNum--;
        Heap_SpareTag_Push(heap, tag);
    }
    if (onDemand)
        Heap_GiveBack(heap, &platform);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Allocation

static void *Heap_Alloc(Heap *heap, std::uint64_t size, std::uint64_t align, int fromTop, const char *file, int line,
                        int noDump, int mayGrow);

// Adds an on-demand region big enough for a block of `rounded` bytes and allocates again.
static void *Heap_Grow(Heap *heap, std::uint64_t size, std::uint64_t align, int fromTop, const char *file, int line,
                       int noDump, std::uint64_t rounded)
{
    if (!heap->AutoAlloc)
        return nullptr;

    std::uint64_t need = rounded;
    if (heap->AllocType == HEAP_ALLOCTYPE_TLSF)
    {
        // Grow the request until it reaches the class above the one the block itself is in,
        // so that the new region's free tag is found by the class search.
        int f, s;
        Heap_SizeClass(rounded, &f, &s);
        int targetF = s + 1 < HEAP_TLSF_SLI_NUM ? f : f + 1;
        int targetS = s + 1 < HEAP_TLSF_SLI_NUM ? s + 1 : 0;
        for (;;)
        {
            std::uint64_t step = need / 100;
            need += step > 0x100000 ? step : 0x100000;
            int nf, ns;
            Heap_SizeClass(need, &nf, &ns);
            if (nf > targetF || (nf == targetF && ns >= targetS))
                break;
        }
    }

    std::uint64_t unit = heap->AutoAllocUnitSize;
    if (unit > HEAP_SIZE_LIMIT)
        unit = HEAP_SIZE_LIMIT;
    while (Heap_AddMemory(heap, nullptr, need + unit) < 0)
    {
        unit /= 2;
        if (unit < 0x100000)
            return nullptr;
    }

    HeapMemInfo *added = heap->HeapMemList;
    void *block = Heap_Alloc(heap, size, align, fromTop, file, line, noDump, 0);
    // Should the new region still not serve the request, it goes straight back rather than
    // sitting empty: growing again could go on for ever.
    if (!block && added && added->UseMemTagCount == 0 && (added->Flags & HEAPMEM_FLAG_AUTO))
        Heap_SubMemory(heap, added->Address);
    return block;
}

static void *Heap_Alloc(Heap *heap, std::uint64_t size, std::uint64_t align, int fromTop, const char *file, int line,
                        int noDump, int mayGrow)
{
    if (size == 0 || size > HEAP_SIZE_LIMIT)
        return nullptr;
    std::uint64_t a = Heap_EffectiveAlign(heap, align);
    if (a == 0)
        return nullptr;
    std::uint64_t rounded = Heap_RoundUp(size, a);
    int separate = heap->UseSeparateInfo;

    if (heap->AllocType == HEAP_ALLOCTYPE_TLSF)
    {
        std::uint64_t search = Heap_RoundDown(rounded + (separate ? 0 : HEAP_MIN_SPLIT) + 2 * a - 1, a);
        int f, s;
        Heap_SizeClass(search, &f, &s);
        if (++s == HEAP_TLSF_SLI_NUM)
        {
            s = 0;
            ++f;
        }
        if (f >= HEAP_TLSF_FLI_NUM)
            return nullptr;

        MemTag *tag = heap->FreeTagList[f][s];
        if (!tag)
        {
            std::uint32_t slBits = heap->SLIBitmap[f] & (~0u << s);
            if (slBits)
                tag = heap->FreeTagList[f][Ov_LowBit32(slBits)];
            else
            {
                if (f + 1 >= HEAP_TLSF_FLI_NUM)
                    return nullptr;
                std::uint64_t flBits = heap->FLIBitmap & (~static_cast<std::uint64_t>(0) << (f + 1));
                if (!flBits)
                    return mayGrow ? Heap_Grow(heap, size, align, fromTop, file, line, noDump, rounded) : nullptr;
                int fl = Ov_LowBit64(flBits);
                tag = heap->FreeTagList[fl][Ov_LowBit32(heap->SLIBitmap[fl])];
            }
        }

        std::uint8_t *start = Heap_BlockStart(heap, tag);
        std::uint8_t *user = Heap_Ptr(Heap_RoundUp(Heap_Addr(start) + (separate ? 0 : HEAP_USER_OFFSET), a));
        std::uint64_t offset = static_cast<std::uint64_t>(user - start);
        std::uint64_t need = rounded + (separate ? 0 : HEAP_GUARD_SIZE);
        if (offset > tag->Size || tag->Size - offset < need)
        {
            if (separate)
                Heap_Fatal(nullptr, OV_T("TLSF カテゴリ構造エラー 1  MemTag->Size %d"), static_cast<int>(tag->Size));
            Heap_Fatal(nullptr, OV_T("TLSF カテゴリ構造エラー 2  MemTag->Size %d"), static_cast<int>(tag->Size));
        }
        return Heap_CarveBottom(heap, tag, user, size, rounded, file, line, noDump);
    }

    if (heap->AllocType != HEAP_ALLOCTYPE_SIMPLE)
        return nullptr;

    if (!fromTop)
    {
        for (MemTag *tag = heap->SimpleFreeFirst; tag; tag = tag->ListNext)
        {
            std::uint8_t *start = Heap_BlockStart(heap, tag);
            std::uint8_t *user = Heap_Ptr(Heap_RoundUp(Heap_Addr(start) + (separate ? 0 : HEAP_USER_OFFSET), a));
            std::uint8_t *end = Heap_BlockUserEnd(heap, tag);
            if (user >= end || Heap_RoundDown(static_cast<std::uint64_t>(end - user), a) < rounded)
                continue;
            return Heap_CarveBottom(heap, tag, user, size, rounded, file, line, noDump);
        }
    }
    else
    {
        for (MemTag *tag = heap->SimpleFreeLast; tag; tag = tag->ListPrev)
        {
            std::uint8_t *start = Heap_BlockStart(heap, tag);
            std::uint64_t overhead = separate ? 0 : HEAP_USER_OFFSET + HEAP_GUARD_SIZE;
            if (tag->Size < overhead || tag->Size - overhead < rounded)
                continue;
            std::uint8_t *end = Heap_BlockUserEnd(heap, tag);
            std::uint8_t *user = Heap_Ptr(Heap_RoundDown(Heap_Addr(end - rounded), a));
            if (user < start + (separate ? 0 : HEAP_USER_OFFSET))
                continue;
            return Heap_CarveTop(heap, tag, user, size, file, line, noDump);
        }
    }
    return mayGrow ? Heap_Grow(heap, size, align, fromTop, file, line, noDump, rounded) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Release

// Turns a used tag free and merges it with free neighbours. The full mode also merges
// backwards and gives an on-demand region back once it holds no used block; reallocation in
// place keeps the tag where it is (keepRegion).
static void Heap_ReleaseTag(Heap *heap, MemTag *tag, int keepRegion)
{
    HeapMemInfo *info = tag->UseHeapMem;
    heap->UseTagNum--;
    info->UseMemTagCount--;
    heap->FreeTagNum++;
    heap->TotalUseSize -= tag->Size;
    heap->TotalFreeSize += tag->Size;
    tag->Flags &= static_cast<std::uint8_t>(~MEMTAG_FLAG_USE);
    Heap_UsedList_Remove(heap, tag);

    int tlsf = heap->AllocType == HEAP_ALLOCTYPE_TLSF;
    int listed = 0; // simple policy: the tag already holds a place in the simple list
    if (!keepRegion && (tag->Flags & MEMTAG_FLAG_PREV) && !Heap_IsUsed(tag->Prev))
    {
        MemTag *prev = tag->Prev;
        if (tlsf)
            Heap_Tlsf_Remove(heap, prev);
        Heap_Chain_Absorb(heap, prev, tag);
        tag = prev;
        listed = !tlsf;
    }
    if ((tag->Flags & MEMTAG_FLAG_NEXT) && !Heap_IsUsed(tag->Next))
    {
        MemTag *next = tag->Next;
        if (tlsf)
            Heap_Tlsf_Remove(heap, next);
        else if (listed)
            Heap_Simple_Remove(heap, next);
        else
        {
            Heap_Simple_Replace(heap, next, tag);
            listed = 1;
        }
        Heap_Chain_Absorb(heap, tag, next);
    }
    if (tlsf)
        Heap_Tlsf_Insert(heap, tag);
    else if (!listed)
        Heap_FreeList_Insert(heap, tag);

    if (!keepRegion && info->UseMemTagCount == 0 && (info->Flags & HEAPMEM_FLAG_AUTO))
        Heap_SubMemory(heap, info->Address);
}

// The tag of a block, with the checks every operation makes before it trusts it.
static MemTag *Heap_CheckedTag(void *block, int isTag, HeapOperation operation)
{
    MemTag *tag = Heap_GetTag(block, isTag);
    if (!tag || tag->MagicID != MEMTAG_MAGIC)
        Heap_Fatal(nullptr, Heap_MagicMessages[operation]);
    return tag;
}

static void Heap_CheckUsedBlock(Heap *heap, MemTag *tag, HeapOperation operation)
{
    if (!heap->UseSeparateInfo && Heap_GuardMessages[operation] && !Heap_GuardsIntact(tag))
        Heap_Fatal(tag, Heap_GuardMessages[operation]);
    if (!Heap_IsUsed(tag))
        Heap_Fatal(tag, Heap_FreedMessages[operation]);
}

// ---------------------------------------------------------------------------------------
// Interface

MemTag *Heap_GetTag(void *block, int isTag)
{
    if (isTag)
        return static_cast<MemTag *>(block);
    std::uint8_t *user = static_cast<std::uint8_t *>(block);
    std::uint32_t distance;
    std::memcpy(&distance, user - 4, 4);
    // A distance no block can have would send the magic check off to any address at all.
    if (distance < HEAP_USER_OFFSET || distance > HEAP_USER_OFFSET + HEAP_ALIGN_LIMIT || distance > Heap_Addr(user))
        return nullptr;
    std::uint8_t *tag = user - distance;
    if (Heap_Addr(tag) & 15)
        return nullptr;
    return reinterpret_cast<MemTag *>(tag);
}

int InitializeHeap(Heap *heap, int allocType, std::uint64_t aligned, int autoAlloc, std::uint64_t autoAllocUnitSize,
                   std::uint32_t callbackUserData, HeapAllocCallback allocCallback,
                   HeapGetAddressCallback getAddressCallback, HeapGetSizeCallback getSizeCallback,
                   HeapFreeCallback freeCallback, void *memoryAddress, std::uint64_t memorySize,
                   int useSeparateInfo, int sepTagArrayLength, MemTag *sepTagArray,
                   int sepHeapMemArrayLength, HeapMemInfo *sepHeapMemArray)
{
    std::memset(heap, 0, sizeof *heap);
    Lock_Initialize(&heap->Lock);
    heap->Initialized = 1;
    LOCK_ENTER(&heap->Lock);

    int result = 0;
    heap->AutoAlloc = autoAlloc;
    heap->AutoAllocUnitSize = autoAllocUnitSize;
    heap->CallbackUserData = callbackUserData;
    heap->AllocCallback = allocCallback;
    heap->GetAddressCallback = getAddressCallback;
    heap->GetSizeCallback = getSizeCallback;
    heap->FreeCallback = freeCallback;
    heap->AllocType = allocType;
    heap->Aligned = aligned == 0 ? 16 : ((aligned + 15) & ~static_cast<std::uint64_t>(15));
    if (aligned > HEAP_ALIGN_LIMIT)
    {
        heap->Aligned = 16;
        result = -1;
    }
    heap->UseSeparateInfo = useSeparateInfo;

    if (result == 0 && useSeparateInfo)
    {
        if (sepTagArrayLength <= 0 || !sepTagArray || sepHeapMemArrayLength <= 0 || !sepHeapMemArray)
            result = -1;
        else
        {
            std::memset(sepTagArray, 0, sizeof(MemTag) * static_cast<std::size_t>(sepTagArrayLength));
            std::memset(sepHeapMemArray, 0, sizeof(HeapMemInfo) * static_cast<std::size_t>(sepHeapMemArrayLength));
            heap->SepTagArrayLength = sepTagArrayLength;
            heap->SepTagArray = sepTagArray;
            heap->SepHeapMemArrayLength = sepHeapMemArrayLength;
            heap->SepHeapMemArray = sepHeapMemArray;
            for (int i = 0; i < sepTagArrayLength; ++i)
            {
                sepTagArray[i].ListPrev = i > 0 ? &sepTagArray[i - 1] : nullptr;
                sepTagArray[i].ListNext = i + 1 < sepTagArrayLength ? &sepTagArray[i + 1] : nullptr;
            }
            for (int i = 0; i < sepHeapMemArrayLength; ++i)
            {
                sepHeapMemArray[i].Prev = i > 0 ? &sepHeapMemArray[i - 1] : nullptr;
                sepHeapMemArray[i].Next = i + 1 < sepHeapMemArrayLength ? &sepHeapMemArray[i + 1] : nullptr;
            }
            heap->SepTagSpareFirst = sepTagArray;
            heap->SepHeapMemSpareFirst = sepHeapMemArray;
        }
    }

    if (result == 0 && memoryAddress && memorySize)
        result = Heap_AddMemory(heap, memoryAddress, memorySize);

    Lock_Leave(&heap->Lock);
    return result;
}

int AddHeapMemory(Heap *heap, void *address, std::uint64_t size)
{
    if (!heap->Initialized)
        return -1;
    LOCK_ENTER(&heap->Lock);
    int result = Heap_AddMemory(heap, address, size);
    Lock_Leave(&heap->Lock);
    return result;
}

int SubHeapMemory(Heap *heap, void *address)
{
    if (!heap->Initialized)
        return -1;
    LOCK_ENTER(&heap->Lock);
    Heap_SubMemory(heap, address);
    Lock_Leave(&heap->Lock);
    return 0;
}

void *AllocMemory(Heap *heap, std::uint64_t size, std::uint64_t align, int fromTop, const char *file, int line, int noDump)
{
    if (!heap->Initialized)
        return nullptr;
    LOCK_ENTER(&heap->Lock);
    void *block = Heap_Alloc(heap, size, align, fromTop, file, line, noDump, 1);
    Lock_Leave(&heap->Lock);
    return block;
}

int FreeMemory(void *block, int isTag)
{
    if (!block)
        return 0;
    MemTag *tag = Heap_CheckedTag(block, isTag, HEAP_OP_FREE);
    Heap *heap = tag->OwnerHeap;
    LOCK_ENTER(&heap->Lock);
    Heap_CheckUsedBlock(heap, tag, HEAP_OP_FREE);
    Heap_ReleaseTag(heap, tag, 0);
    Lock_Leave(&heap->Lock);
    return 0;
}

void *ReallocMemory(void *block, int isTag, std::uint64_t size, std::uint64_t align, const char *file, int line)
{
    if (!block)
        return nullptr;
    MemTag *tag = Heap_CheckedTag(block, isTag, HEAP_OP_REALLOC);
    Heap *heap = tag->OwnerHeap;
    LOCK_ENTER(&heap->Lock);
    if (size == 0)
    {
        Lock_Leave(&heap->Lock);
        return nullptr;
    }
    Heap_CheckUsedBlock(heap, tag, HEAP_OP_REALLOC);

    void *result = nullptr;
    std::uint64_t a = Heap_EffectiveAlign(heap, align);
    std::uint8_t *user = tag->UserAddress;
    // A block stays where it is only if its address also honours the alignment asked for now.
    int aligned = a != 0 && Heap_Addr(user) % a == 0;
    if (size > HEAP_SIZE_LIMIT || a == 0)
        result = nullptr;
    else if (size == tag->UserSize && aligned)
    {
        Heap_StampTag(heap, tag, 1, file, line, 0);
        result = block;
    }
    else
    {
        std::uint64_t rounded = Heap_RoundUp(size, a);
        std::uint8_t *end = Heap_BlockUserEnd(heap, tag);
        std::uint64_t room = static_cast<std::uint64_t>(end - user);
        int fits = Heap_RoundDown(room, a) >= rounded;
        if (!fits && (tag->Flags & MEMTAG_FLAG_NEXT) && !Heap_IsUsed(tag->Next))
            fits = Heap_RoundDown(room + tag->Next->Size, a) >= rounded;
        // Separate-info mode needs a spare tag for the carve; without one the block moves (or
        // the call fails) rather than being released and left free.
        if (heap->UseSeparateInfo && !heap->SepTagSpareFirst)
            fits = 0;
        if (fits && aligned)
        {
            Heap_ReleaseTag(heap, tag, 1);
            Heap_CarveBottom(heap, tag, user, size, rounded, file, line, 0);
            result = block;
        }
        else
        {
            result = Heap_Alloc(heap, size, a, 0, file, line, 0, 1);
            if (result)
            {
                std::uint8_t *to = heap->UseSeparateInfo ? static_cast<MemTag *>(result)->UserAddress : static_cast<std::uint8_t *>(result);
                std::memcpy(to, user, room < rounded ? room : rounded);
                FreeMemory(block, isTag);
            }
        }
    }
    Lock_Leave(&heap->Lock);
    return result;
}

std::uint64_t GetAllocSize(void *block, int isTag)
{
    MemTag *tag = Heap_CheckedTag(block, isTag, HEAP_OP_GETSIZE);
    if (!Heap_IsUsed(tag))
        Heap_Fatal(tag, Heap_FreedMessages[HEAP_OP_GETSIZE]);
    return tag->UserSize;
}

int PrintMemTag(void *block, int isTag)
{
    MemTag *tag = Heap_GetTag(block, isTag);
    if (tag && tag->MagicID == MEMTAG_MAGIC)
        Heap_LogTag(tag);
    return 0;
}

int DumpHeap(Heap *heap)
{
    if (!heap->Initialized)
        return 0;
    LOCK_ENTER(&heap->Lock);
    for (MemTag *tag = heap->UseTagFirst; tag;)
    {
        // Read the successor first: the log allocates, and its block may join this list.
        MemTag *next = tag->ListNext;
        Heap_LogTag(tag);
        tag = next;
    }
    Lock_Leave(&heap->Lock);
    return 0;
}

int SetHeapTime(Heap *heap, int time)
{
    if (!heap->Initialized)
        return 0;
    LOCK_ENTER(&heap->Lock);
    heap->Time = static_cast<std::uint16_t>(time);
    Lock_Leave(&heap->Lock);
    return 0;
}

int ReleaseHeap(Heap *heap)
{
    if (!heap->Initialized)
        return 0;
    LOCK_ENTER(&heap->Lock);
    for (HeapMemInfo *info = heap->HeapMemList; info;)
    {
        HeapMemInfo *next = info->Next; // the record may lie in the region given back
        if (info->Flags & HEAPMEM_FLAG_AUTO)
            Heap_GiveBack(heap, &info->PlatformMemory);
        info = next;
    }
    Lock_Leave(&heap->Lock);
    Lock_Delete(&heap->Lock);
    std::memset(heap, 0, sizeof *heap);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The consistency check

static void Heap_Check_Tags(Heap *heap)
{
    int separate = heap->UseSeparateInfo;
    std::uint64_t totalSize = 0;
    for (MemTag *tag = heap->FirstTag; tag; tag = tag->Next)
    {
        if (tag->MagicID != MEMTAG_MAGIC)
            Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"));
        HeapMemInfo *info = tag->UseHeapMem;
        std::uint8_t *start = Heap_BlockStart(heap, tag);
        int inside = info && start >= info->UseAddress && tag->Size <= info->UseSize &&
                     static_cast<std::uint64_t>(start - info->UseAddress) <= info->UseSize - tag->Size;
        if (separate)
        {
            if (!inside)
                Heap_Fatal(tag, OV_T("HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = TRUE"));
        }
        else
        {
            if (!inside || tag->Size < HEAP_TAG_SIZE + 2 * HEAP_GUARD_SIZE)
                Heap_Fatal(tag, OV_T("HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE"));
            if (!Heap_GuardsIntact(tag))
                Heap_Fatal(tag, OV_T("HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます"));
        }
        totalSize += tag->Size;
    }

    for (MemTag *tag = heap->FirstTag; tag; tag = tag->Next)
    {
        if (Heap_Addr(Heap_BlockStart(heap, tag)) & 15)
        {
            if (separate)
                Heap_Fatal(tag, OV_T("HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = TRUE"));
            Heap_Fatal(tag, OV_T("HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE"));
        }
    }

    if (totalSize != heap->TotalUseSize + heap->TotalFreeSize)
        Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + Heap->TotalFreeSize ):%lld"),
                   static_cast<long long>(totalSize), static_cast<long long>(heap->TotalUseSize + heap->TotalFreeSize));
    std::uint64_t totalSize2 = 0;
    for (HeapMemInfo *info = heap->HeapMemList; info; info = info->Next)
        totalSize2 += info->UseSize;
    if (totalSize != totalSize2)
        Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld"),
                   static_cast<long long>(totalSize), static_cast<long long>(totalSize2));
}

static void Heap_Check_Links(Heap *heap)
{
    int separate = heap->UseSeparateInfo;
    for (MemTag *tag = heap->FirstTag; tag; tag = tag->Next)
    {
        std::uint8_t *start = Heap_BlockStart(heap, tag);
        if (tag->Flags & MEMTAG_FLAG_PREV)
        {
            MemTag *prev = tag->Prev;
            std::uint64_t prevEnd = prev ? Heap_Addr(Heap_BlockStart(heap, prev)) + prev->Size : 0;
            if (prevEnd != Heap_Addr(start))
            {
                if (separate)
                    Heap_Fatal(tag, OV_T("HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev->AllocAddress + MemTag->Prev->Size ):0x%ll016x  MemTag->AllocAddress:0x%ll016x"),
                               static_cast<unsigned long long>(prevEnd), static_cast<unsigned long long>(Heap_Addr(start)));
                Heap_Fatal(tag, OV_T("HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size ):0x%ll016x  MemTag:0x%ll016x"),
                           static_cast<unsigned long long>(prevEnd), static_cast<unsigned long long>(Heap_Addr(start)));
            }
        }
        if (tag->Flags & MEMTAG_FLAG_NEXT)
        {
            MemTag *next = tag->Next;
            std::uint64_t nextStart = next ? Heap_Addr(Heap_BlockStart(heap, next)) : 0;
            if (nextStart != Heap_Addr(start) + tag->Size)
            {
                if (separate)
                    Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next->AllocAddress:0x%ll016x  ( MemTag->AllocAddress + MemTag->Size ):0x%ll016x"),
                               static_cast<unsigned long long>(nextStart), static_cast<unsigned long long>(Heap_Addr(start) + tag->Size));
                Heap_Fatal(tag, OV_T("HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%ll016x  ( MemTag + MemTag->Size ):0x%ll016x"),
                           static_cast<unsigned long long>(nextStart), static_cast<unsigned long long>(Heap_Addr(start) + tag->Size));
            }
        }
    }

    for (MemTag *tag = heap->FirstTag; tag; tag = tag->Next)
    {
        if (Heap_IsUsed(tag))
            continue;
        if ((tag->Flags & MEMTAG_FLAG_PREV) && !Heap_IsUsed(tag->Prev))
            Heap_Fatal(tag, OV_T("HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています"));
        if ((tag->Flags & MEMTAG_FLAG_NEXT) && !Heap_IsUsed(tag->Next))
            Heap_Fatal(tag, OV_T("HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています"));
    }
}

static void Heap_Check_Spares(Heap *heap)
{
    if (!heap->UseSeparateInfo)
        return;
    int tagNum = 0;
    for (MemTag *tag = heap->SepTagSpareFirst; tag && tagNum <= heap->SepTagArrayLength; tag = tag->ListNext)
        ++tagNum;
    if (tagNum != heap->SepTagArrayLength - heap->SepTagArrayUseNum)
        Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : タグ配列分離タイプの未使用タグの数が一致しません  TagNum:%d  ( Heap->SepTagArrayLength - Heap->SepTagArrayUseNum ):%d"),
                   tagNum, heap->SepTagArrayLength - heap->SepTagArrayUseNum);
    int memNum = 0;
    for (HeapMemInfo *info = heap->SepHeapMemSpareFirst; info && memNum <= heap->SepHeapMemArrayLength; info = info->Next)
        ++memNum;
    if (memNum != heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum)
        Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : ヒープメモリ情報分離タイプの未使用情報の数が一致しません  HeapMemNum:%d  ( Heap->SepHeapMemArrayLength - Heap->SepHeapMemArrayUseNum ):%d"),
                   memNum, heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum);
}

static void Heap_Check_UsedList(Heap *heap)
{
    int useNum = 0;
    std::uint64_t useSize = 0;
    for (MemTag *tag = heap->UseTagFirst; tag; tag = tag->ListNext)
    {
        if (!Heap_IsUsed(tag))
            Heap_Fatal(tag, OV_T("HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました"));
        ++useNum;
        useSize += tag->Size;
    }
    if (useNum != heap->UseTagNum)
        Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d"), useNum, heap->UseTagNum);
    if (useSize != heap->TotalUseSize)
        Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld"),
                   static_cast<long long>(useSize), static_cast<long long>(heap->TotalUseSize));
}

static void Heap_Check_FreeLists(Heap *heap)
{
    int freeNum = 0;
    std::uint64_t freeSize = 0;
    if (heap->AllocType == HEAP_ALLOCTYPE_TLSF)
    {
        for (int i = 0; i < HEAP_TLSF_FLI_NUM; ++i)
        {
            if (!(heap->FLIBitmap & (static_cast<std::uint64_t>(1) << i)))
                continue;
            if (!heap->SLIBitmap[i])
                Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー"));
            for (int j = 0; j < HEAP_TLSF_SLI_NUM; ++j)
            {
                if (!(heap->SLIBitmap[i] & (1u << j)))
                    continue;
                if (!heap->FreeTagList[i][j])
                    Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー"));
                for (MemTag *tag = heap->FreeTagList[i][j]; tag; tag = tag->ListNext)
                {
                    int msb = -1, sli = 0;
                    if (tag->Size)
                        Heap_SizeClass(tag->Size, &msb, &sli);
                    if (msb != i || sli != j)
                        Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d"), msb, i, sli, j);
                    if (tag->FLI != msb || tag->SLI != sli)
                        Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d"),
                                   static_cast<int>(tag->FLI), msb, static_cast<int>(tag->SLI), sli);
                    if (Heap_IsUsed(tag))
                        Heap_Fatal(tag, OV_T("HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました"));
                    ++freeNum;
                    freeSize += tag->Size;
                }
            }
        }
    }
    else
    {
        for (MemTag *tag = heap->SimpleFreeFirst; tag; tag = tag->ListNext)
        {
            if (Heap_IsUsed(tag))
                Heap_Fatal(tag, OV_T("HeapErrorCheck Error : 空きメモリタグのリストの中に使用メモリタグがありました"));
            ++freeNum;
            freeSize += tag->Size;
        }
    }
    if (freeNum != heap->FreeTagNum)
        Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d"), freeNum, heap->FreeTagNum);
    if (freeSize != heap->TotalFreeSize)
        Heap_Fatal(nullptr, OV_T("HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld"),
                   static_cast<long long>(freeSize), static_cast<long long>(heap->TotalFreeSize));
}

static void Heap_Check_UserAddresses(Heap *heap)
{
    for (MemTag *tag = heap->FirstTag; tag; tag = tag->Next)
    {
        if (!Heap_IsUsed(tag))
            continue;
        if (Heap_Addr(tag->UserAddress) % heap->Aligned)
            Heap_Fatal(tag, OV_T("HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  MemTag->UserAddress:0x%ll016x  Heap->Aligned:0x%08x"),
                       static_cast<unsigned long long>(Heap_Addr(tag->UserAddress)), static_cast<unsigned int>(heap->Aligned));
        if (heap->UseSeparateInfo)
        {
            HeapMemInfo *info = tag->UseHeapMem;
            if (tag->UserAddress < info->UseAddress || tag->UserSize > info->UseSize ||
                static_cast<std::uint64_t>(tag->UserAddress - info->UseAddress) > info->UseSize - tag->UserSize)
                Heap_Fatal(tag, OV_T("HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = TRUE"));
        }
        else if (Heap_GetTag(tag->UserAddress, 0) != tag)
            Heap_Fatal(tag, OV_T("HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE"));
    }
}

int HeapErrorCheck(Heap *heap)
{
    if (!heap->Initialized)
        return 0;
    LOCK_ENTER(&heap->Lock);
    Heap_Check_Tags(heap);
    Heap_Check_Links(heap);
    Heap_Check_Spares(heap);
    Heap_Check_UsedList(heap);
    Heap_Check_FreeLists(heap);
    Heap_Check_UserAddresses(heap);
    Lock_Leave(&heap->Lock);
    return 0;
}
