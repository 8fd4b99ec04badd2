// What the heap and the allocation layer need from the system: the page allocator behind
// the library's heaps and the fatal stop. Implemented in Windows/OvMemoryWin.cpp.
#pragma once

#include "OvCompiler.h"

struct HeapPlatformMemory;

// The four memory callbacks of the library's heaps (whole committed pages, read/write).
int Memory_Page_Obtain(std::uint32_t userData, HeapPlatformMemory *memory, std::uint64_t size);
void *Memory_Page_GetAddress(std::uint32_t userData, HeapPlatformMemory *memory);
std::uint64_t Memory_Page_GetSize(std::uint32_t userData, HeapPlatformMemory *memory);
int Memory_Page_Release(std::uint32_t userData, HeapPlatformMemory *memory);

// The exit code of a process stopped by heap damage or misuse.
#define MEMORY_FATAL_EXIT_CODE 3
// Ends the process at once, without any clean-up.
OV_NORETURN void Memory_Process_Abort();
