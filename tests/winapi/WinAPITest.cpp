// The Windows API table: where its libraries come from, unloading and reloading, and the
// wrappers' ANSI paths (forced) with the conversion buffer's stack/heap boundary.
#include <gtest/gtest.h>
#include "OvMemory.h"
#include "OvWinAPI.h"
#include <string>

// Checks the table through which the WinAPI_ wrappers reach Windows, and the wrappers' results
// against direct calls of the W functions. The WinAPITable tests load, unload and reload the table
// and compare module paths with the system directory. The AnsiPath tests switch the W functions
// off first, so that the same wrappers must convert text both ways. The table is one global shared
// by both groups, so a test has to leave it loaded and with the W functions usable.
static std::wstring SystemDirectory()
{
    wchar_t directory[MAX_PATH];
    UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    return std::wstring(directory, length);
}

static std::wstring ModulePath(HMODULE module)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::wstring(path, length);
}

static bool StartsWithNoCase(const std::wstring &text, const std::wstring &prefix)
{
    // The size check comes first, so a text shorter than the prefix never matches. Case is ignored
    // because Windows paths may differ in it.
    return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Runs the body with the W functions declared unusable, as on systems whose W exports are stubs.
class AnsiPath : public ::testing::Test
{
protected:
    void SetUp() override { WinAPI_SetWideFunctionsUsable(0); }
    // GoogleTest runs this even when an ASSERT ends the body early, so later tests get the W
    // functions back.
    void TearDown() override { WinAPI_SetWideFunctionsUsable(1); }
};

TEST(WinAPITable, WinAPI_LibrariesComeFromTheSystemDirectory)
{
    WinAPI_EnsureLoaded();
    ASSERT_EQ(1, WinAPI.Loaded);
    EXPECT_EQ(1, WinAPI.WideFunctionsUsable);
    std::wstring system = SystemDirectory();
    for (int i = 0; i < WINAPI_LIBRARY_COUNT; ++i)
    {
        ASSERT_NE(nullptr, WinAPI.Module[i]) << "library " << i;
        // A library of the same name loaded from the program's own folder would have another path
        // and fail here.
        EXPECT_TRUE(StartsWithNoCase(ModulePath(WinAPI.Module[i]), system)) << "library " << i;
    }
    EXPECT_TRUE(WINAPI_HAS(CreateFileW));
    EXPECT_TRUE(WINAPI_HAS(timeGetTime));
    EXPECT_TRUE(WINAPI_HAS(RtlGetVersion));
}

TEST(WinAPITable, WinAPI_UnloadClearsEverySlotAndTheNextUseLoadsAllAgain)
{
    WinAPI_EnsureLoaded();
    WinAPI_Unload();
    EXPECT_EQ(0, WinAPI.Loaded);
    for (int i = 0; i < WINAPI_LIBRARY_COUNT; ++i)
        EXPECT_EQ(nullptr, WinAPI.Module[i]);
    // A slot that kept its address would point into a library that may no longer be mapped.
    for (int i = 0; i < WINAPI_ENTRY_COUNT; ++i)
        ASSERT_EQ(nullptr, WinAPI.Entry[i]) << "entry " << i;

    // Any wrapper brings the whole table back.
    EXPECT_NE(0u, WinAPI_GetCurrentDirectoryW(0, nullptr));
    // The size query above needs no buffer, yet it goes through the table and so leaves it loaded
    // for the tests that follow.
    EXPECT_EQ(1, WinAPI.Loaded);
    for (int i = 0; i < WINAPI_LIBRARY_COUNT; ++i)
        EXPECT_NE(nullptr, WinAPI.Module[i]) << "library " << i;
}

TEST(WinAPITable, WinAPI_ShaderCompilerComesFromTheSystemDirectory)
{
    WinAPI_LoadShaderCompiler();
    ASSERT_NE(nullptr, WinAPI.ShaderCompilerModule);
    EXPECT_NE(nullptr, WinAPI.D3DCompile);
    EXPECT_TRUE(StartsWithNoCase(ModulePath(WinAPI.ShaderCompilerModule), SystemDirectory()));
    HMODULE first = WinAPI.ShaderCompilerModule;
    WinAPI_LoadShaderCompiler();
    EXPECT_EQ(first, WinAPI.ShaderCompilerModule);
}

TEST(WinAPITable, WinAPI_DesktopCompositionSwitchOnlyActsOnChange)
{
    EXPECT_EQ(0, WinAPI.CompositionOff);
    WinAPI_SetDesktopComposition(1); // never switched off: nothing to do
    EXPECT_EQ(0, WinAPI.CompositionOff);
    WinAPI_SetDesktopComposition(0);
    EXPECT_EQ(1, WinAPI.CompositionOff);
    WinAPI_SetDesktopComposition(0);
    EXPECT_EQ(1, WinAPI.CompositionOff);
    // One switch back on undoes both calls that switched it off: CompositionOff is a flag, not a
    // count.
    WinAPI_SetDesktopComposition(1);
    EXPECT_EQ(0, WinAPI.CompositionOff);
}

TEST_F(AnsiPath, WinAPI_FileNamesAcrossTheStackBufferBoundary)
{
    // 82 characters convert within the 512-byte stack buffer (82 × 6 + 16 = 508); 83 need
    // an allocation (514), which is given back before the wrapper returns.
    struct Case
    {
        int Length;
        int Allocates;
    };
    static const Case cases[] = {{82, 0}, {83, 1}, {200, 1}};
    for (const Case &c : cases)
    {
        // One x, Length - 5 letters and the four units of .tmp add up to Length: 82 takes 77
        // letters.
        std::wstring name = L"x" + std::wstring(c.Length - 5, L'a') + L".tmp";
        ASSERT_EQ(static_cast<std::size_t>(c.Length), name.size());
        // CREATE_NEW fails on an existing file, so one left by an aborted run has to go first.
        DeleteFileW(name.c_str());

        // ConversionAllocations only has to grow by the allocations made, while the live count
        // must return to its old value, which shows that the buffer was freed.
        int allocationsBefore = WinAPI.ConversionAllocations;
        int liveBefore = MemGetTotalAllocNum();
        HANDLE file = WinAPI_CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file) << c.Length;
        CloseHandle(file);
        EXPECT_EQ(allocationsBefore + c.Allocates, WinAPI.ConversionAllocations) << c.Length;
        EXPECT_EQ(liveBefore, MemGetTotalAllocNum()) << c.Length;

        // The file has exactly the name asked for (found through the W function).
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(name.c_str(), &found);
        ASSERT_NE(INVALID_HANDLE_VALUE, find) << c.Length;
        FindClose(find);
        EXPECT_EQ(name, std::wstring(found.cFileName));

        // And the A path finds and deletes it again.
        WIN32_FIND_DATAW foundAnsi;
        find = WinAPI_FindFirstFileW(name.c_str(), &foundAnsi);
        ASSERT_NE(INVALID_HANDLE_VALUE, find) << c.Length;
        FindClose(find);
        EXPECT_EQ(name, std::wstring(foundAnsi.cFileName));
        EXPECT_EQ(found.nFileSizeLow, foundAnsi.nFileSizeLow);
        EXPECT_TRUE(WinAPI_DeleteFileW(name.c_str()));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(name.c_str()));
    }
}

TEST_F(AnsiPath, WinAPI_GetCurrentDirectoryReturnsTheConvertedLength)
{
    wchar_t expected[MAX_PATH];
    DWORD expectedLength = GetCurrentDirectoryW(MAX_PATH, expected);

    wchar_t buffer[MAX_PATH];
    DWORD length = WinAPI_GetCurrentDirectoryW(MAX_PATH, buffer);
    // The A function counts bytes, but callers expect UTF-16 units; the two differ once the path
    // holds multibyte characters.
    EXPECT_EQ(expectedLength, length);
    EXPECT_EQ(std::wstring(expected), std::wstring(buffer));

    // Too small: the units needed, terminator included, as the W function answers.
    wchar_t tiny[4] = {L'?', L'?', L'?', L'?'};
    // For a directory such as C:\work the full call above returns 7, and this one 8.
    EXPECT_EQ(expectedLength + 1, WinAPI_GetCurrentDirectoryW(4, tiny));
    EXPECT_EQ(expectedLength + 1, WinAPI_GetCurrentDirectoryW(0, nullptr));
}

TEST_F(AnsiPath, WinAPI_VersionAndModuleQueriesMatchTheWidePath)
{
    OSVERSIONINFOW wide = {};
    wide.dwOSVersionInfoSize = sizeof wide;
    ASSERT_TRUE(GetVersionExW(&wide));
    OSVERSIONINFOW viaAnsi = {};
    viaAnsi.dwOSVersionInfoSize = sizeof viaAnsi;
    ASSERT_TRUE(WinAPI_GetVersionExW(&viaAnsi));
    // Windows may report an older version to a program without a matching manifest, so the two
    // answers are compared with each other and not with fixed numbers.
    EXPECT_EQ(wide.dwMajorVersion, viaAnsi.dwMajorVersion);
    EXPECT_EQ(wide.dwMinorVersion, viaAnsi.dwMinorVersion);
    EXPECT_EQ(wide.dwBuildNumber, viaAnsi.dwBuildNumber);
    EXPECT_EQ(wide.dwPlatformId, viaAnsi.dwPlatformId);
    EXPECT_EQ(std::wstring(wide.szCSDVersion), std::wstring(viaAnsi.szCSDVersion));
    EXPECT_FALSE(WinAPI_GetVersionExW(nullptr));

    EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"), WinAPI_GetModuleHandleW(L"kernel32.dll"));
    // Null stands for the program's own module and has to arrive as null, not as converted text.
    EXPECT_EQ(GetModuleHandleW(nullptr), WinAPI_GetModuleHandleW(nullptr));
}

TEST_F(AnsiPath, WinAPI_ResourceNumbersPassThroughUnconverted)
{
    // A class atom or resource number is not text: converting it would read address 32512.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)), WinAPI_LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
    // Number 1 names no window class, so null is the right answer; the wrapper must get there
    // without reading address 1 as text.
    EXPECT_EQ(nullptr, WinAPI_FindWindowW(MAKEINTRESOURCEW(1), nullptr));
}
