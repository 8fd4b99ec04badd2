// Host side of the memory layer: anonymous mappings behind the library's heaps and the fatal
// stop of a damaged heap. Called by OvMemory.cpp and OvHeap.cpp in the native build.
#include "OvMemoryPlatform.h"
#include "OvHeap.h"
#include <sys/mman.h>
#include <unistd.h>

int Memory_Page_Obtain(std::uint32_t, HeapPlatformMemory *memory, std::uint64_t size)
{
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    if (size == 0 || size > UINT64_MAX - page) return -1;
    // The heap uses the whole committed size, so the region is handed over in whole pages.
    const std::uint64_t rounded = (size + page - 1) / page * page;
    void *address = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) return -1;
    memory->Address = address;
    memory->Size = rounded;
    return 0;
}

void *Memory_Page_GetAddress(std::uint32_t, HeapPlatformMemory *memory) { return memory->Address; }

std::uint64_t Memory_Page_GetSize(std::uint32_t, HeapPlatformMemory *memory) { return memory->Size; }

int Memory_Page_Release(std::uint32_t, HeapPlatformMemory *memory)
{
    return munmap(memory->Address, memory->Size) == 0 ? 0 : -1;
}

// _exit, not exit: a damaged process must not run its clean-up.
void Memory_Process_Abort() { _exit(MEMORY_FATAL_EXIT_CODE); }
