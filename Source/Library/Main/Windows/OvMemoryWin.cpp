// Windows side of the memory layer: the page allocator that hands whole regions to the
// library's heaps, and the fatal stop of a damaged heap. Called by OvMemory.cpp and OvHeap.cpp.
#include "OvMemoryPlatform.h"
#include "OvHeap.h"
#include "OvWinAPI.h"

int Memory_Page_Obtain(std::uint32_t, HeapPlatformMemory *memory, std::uint64_t size)
{
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(VirtualAlloc) || !WINAPI_HAS(VirtualQuery) || !WINAPI_HAS(VirtualFree))
        return -1;
    if (size != static_cast<SIZE_T>(size))
        return -1;

    // Reserve and commit in one call; the committed size is whole pages, which the heap uses.
    void *address = WINAPI_PROC(VirtualAlloc)(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!address)
        return -1;
    MEMORY_BASIC_INFORMATION info;
    if (WINAPI_PROC(VirtualQuery)(address, &info, sizeof info) == 0)
    {
        WINAPI_PROC(VirtualFree)(address, 0, MEM_RELEASE);
        return -1;
    }
    memory->Address = address;
    memory->Size = info.RegionSize;
    return 0;
}

void *Memory_Page_GetAddress(std::uint32_t, HeapPlatformMemory *memory) { return memory->Address; }

std::uint64_t Memory_Page_GetSize(std::uint32_t, HeapPlatformMemory *memory) { return memory->Size; }

int Memory_Page_Release(std::uint32_t, HeapPlatformMemory *memory)
{
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(VirtualFree))
        return -1;
    return WINAPI_PROC(VirtualFree)(memory->Address, 0, MEM_RELEASE) ? 0 : -1;
}

// Imported directly rather than through the table: the stop must work whatever state the
// table is in, and ExitProcess would run the clean-up a damaged process must not run.
void Memory_Process_Abort()
{
    TerminateProcess(GetCurrentProcess(), MEMORY_FATAL_EXIT_CODE);
    for (;;)
        Sleep(INFINITE);
}
