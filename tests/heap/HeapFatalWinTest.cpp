// Misuse and damage stop the process with their logged message. Each case runs in a child:
// this executable started again with "--fatal-child NAME" in a folder of its own, whose exit
// code and Log.txt are then checked. Also holds the test program's main.
#include "HeapTestSupport.h"
#include "OvMemory.h"
#include "OvMemoryPlatform.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <string>

namespace
{

Heap *ChildHeap()
{
    static Heap heap;
    InitializeHeap(&heap, HEAP_ALLOCTYPE_TLSF, 16, 1, 0x400000, 0, Memory_Page_Obtain, Memory_Page_GetAddress,
                   Memory_Page_GetSize, Memory_Page_Release, nullptr, 0, 0, 0, nullptr, 0, nullptr);
    return &heap;
}

// Each case keeps a second block alive, so that the region (and the freed tag) stays mapped.
void DoubleFree()
{
    Heap *heap = ChildHeap();
    void *a = AllocMemory(heap, 40, 0, 0, "Child.cpp", 1, 0);
    AllocMemory(heap, 40, 0, 0, "Child.cpp", 2, 0);
    FreeMemory(a, 0);
    FreeMemory(a, 0);
}

void WrongMagic()
{
    alignas(16) static unsigned char fake[512];
    std::uint32_t distance = 144;
    std::memcpy(fake + 144 - 4, &distance, 4);
    FreeMemory(fake + 144, 0);
}

void OverwrittenGuard()
{
    Heap *heap = ChildHeap();
    unsigned char *a = static_cast<unsigned char *>(AllocMemory(heap, 16, 0, 0, "Child.cpp", 1, 0));
    AllocMemory(heap, 40, 0, 0, "Child.cpp", 2, 0);
    a[16] = 0; // one byte past the end lands on the tail guard
    FreeMemory(a, 0);
}

void CheckFindsOverrun()
{
    Heap *heap = ChildHeap();
    unsigned char *a = static_cast<unsigned char *>(AllocMemory(heap, 16, 0, 0, "Child.cpp", 1, 0));
    AllocMemory(heap, 40, 0, 0, "Child.cpp", 2, 0);
    a[20] = 0;
    HeapErrorCheck(heap);
}

void ReallocFreed()
{
    Heap *heap = ChildHeap();
    void *a = AllocMemory(heap, 40, 0, 0, "Child.cpp", 1, 0);
    AllocMemory(heap, 40, 0, 0, "Child.cpp", 2, 0);
    FreeMemory(a, 0);
    ReallocMemory(a, 0, 80, 0, "Child.cpp", 3);
}

void MemFreeTwice()
{
    void *a = OV_ALLOC(40);
    OV_ALLOC(40);
    OV_FREE(a);
    OV_FREE(a);
}

struct FatalCase
{
    const char *Name;
    void (*Run)();
    const char *Message; // UTF-8, as it appears in Log.txt
};

const FatalCase kFatalCases[] = {
    {"DoubleFree", DoubleFree, "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました"},
    {"WrongMagic", WrongMagic,
     "FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています"},
    {"OverwrittenGuard", OverwrittenGuard,
     "FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます"},
    {"CheckFindsOverrun", CheckFindsOverrun,
     "HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます"},
    {"ReallocFreed", ReallocFreed, "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました"},
    {"MemFreeTwice", MemFreeTwice, "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました"},
};

std::wstring Widen(const char *s) { return std::wstring(s, s + std::strlen(s)); }

std::wstring ChildFolder(const FatalCase &c)
{
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    return std::wstring(cwd) + L"\\fatal_" + Widen(c.Name);
}

// Starts the case in a child of its own folder; null when it cannot start.
HANDLE StartChild(const FatalCase &c)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = ChildFolder(c);
    CreateDirectoryW(folder.c_str(), nullptr);
    DeleteFileW((folder + L"\\Log.txt").c_str());

    std::wstring command = L"\"" + std::wstring(exe) + L"\" --fatal-child " + Widen(c.Name);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Waits for the child: its exit code, and its Log.txt's bytes in `log`.
DWORD FinishChild(const FatalCase &c, HANDLE process, std::string *log)
{
    DWORD code = 0xFFFFFFFF;
    if (process)
    {
        if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process, &code);
        else
            TerminateProcess(process, 1);
        CloseHandle(process);
    }
    log->clear();
    HANDLE file = CreateFileW((ChildFolder(c) + L"\\Log.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
    {
        char chunk[4096];
        DWORD read = 0;
        while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
            log->append(chunk, read);
        CloseHandle(file);
    }
    return code;
}

} // namespace

TEST(Heap, FatalMisuseStopsTheProcessWithItsMessage)
{
    const std::size_t count = sizeof kFatalCases / sizeof kFatalCases[0];
    HANDLE children[count];
    for (std::size_t i = 0; i < count; ++i)
        children[i] = StartChild(kFatalCases[i]); // all at once: a process start is the slow part
    for (std::size_t i = 0; i < count; ++i)
    {
        const FatalCase &c = kFatalCases[i];
        SCOPED_TRACE(c.Name);
        std::string log;
        EXPECT_EQ(static_cast<DWORD>(MEMORY_FATAL_EXIT_CODE), FinishChild(c, children[i], &log));
        std::size_t at = log.find(c.Message);
        EXPECT_NE(std::string::npos, at) << log;
        // The misuse of a known block is followed by that block's dump line.
        if (std::strcmp(c.Name, "WrongMagic") != 0 && at != std::string::npos)
        {
            EXPECT_NE(std::string::npos, log.find("user size:", at)) << log;
        }
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--fatal-child") == 0)
    {
        for (const FatalCase &c : kFatalCases)
            if (std::strcmp(argv[2], c.Name) == 0)
                c.Run();
        return 0; // the case did not stop the process
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
