// The file layer: memory streams, full paths, read-only files in direct and threaded mode
// (read-ahead cache, asynchronous reads, split reads), directories, an application's narrow
// stream table and "File" handles.
#include <gtest/gtest.h>
#include "OvArchiveFileSystem.h"
#include "OvChar.h"
#include "OvFile.h"
#include "OvFileWin.h"
#include "OvHandle.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvThread.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>
#include "OvTestLog.h"

namespace {

// Each test writes a file of repeatable bytes or sets up a stream, calls the file layer and
// compares counts, positions and bytes with values worked out by hand. The fixture installs the
// stream table before a test and, after it, puts back the table and the read piece limit and
// checks that the block count is where it began. Read-only files are run through the same steps in
// four combinations of cache and asynchronous reading, so the results must not depend on the mode.
// Since an asynchronous read returns its count before the data has arrived, such tests wait for
// the idle state before they look at the buffer. The narrow-table tests use stub functions that
// record what they were given in one shared log object, which must be reset before use.
typedef std::vector<std::uint8_t> Bytes;

// The bytes come from a linear congruential generator, so the same seed gives the same data and a
// misplaced or stale block shows up in a comparison. Bits 16 to 23 are taken because the lowest
// bits of such a generator repeat after very short periods.
Bytes Pattern(std::size_t size, unsigned seed = 1)
{
    Bytes b(size);
    std::uint32_t x = seed * 2654435761u + 12345;
    for (std::size_t i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

// Replaces any file of that name, and empty data leaves an empty file. A failed ASSERT here
// returns only from this helper; the calling test goes on with the failure recorded.
void WriteBytes(const std::wstring &path, const Bytes &data)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    if (!data.empty()) WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    // Closed before the count is checked, because the check can return early, and because the file
    // was opened without sharing and could not be opened again by the test.
    CloseHandle(file);
    ASSERT_EQ(data.size(), written);
}

std::size_t CountOf(const std::string &text, const char *needle)
{
    std::size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Every test starts and ends with the archive-aware table installed and leaves no block behind.
class FileTest : public ::testing::Test
{
protected:
    int AllocStart = 0;
    void SetUp() override
    {
        Log_AddText(L"file test\n"); // the log settles in the test's folder before any other
        // Taken after the first log line and before the archive starts: what that line allocates
        // belongs to the baseline, while what the archive allocates must be gone again at
        // TearDown.
        AllocStart = MemGetTotalAllocNum();
        ASSERT_EQ(0, InitializeArchive());
        SetStreamFunctions(nullptr);
    }
    void TearDown() override
    {
        // A test may end with its own table installed, or return early from a failed ASSERT, so
        // the shared state is put back here and not in the tests. The block count comes last, when
        // everything above has been released.
        SetStreamFunctions(nullptr);
        TerminateArchive();
        RoFile_SetReadPieceLimit(0);
        EXPECT_EQ(AllocStart, MemGetTotalAllocNum());
    }
};

// ---- Memory streams ----

TEST_F(FileTest, MemoryStream_ShortReadCountsOnlyWholeElements)
{
    const Bytes data = Pattern(10);
    MemoryStream *stream = MemoryStream_Open(data.data(), data.size());
    ASSERT_NE(nullptr, stream);
    std::uint8_t out[16] = {};
    // Twelve bytes are asked for and ten are there: two whole elements of 4 come back, and the
    // position stops at 8, not 10.
    EXPECT_EQ(2u, MemoryStream_Read(out, 4, 3, stream));
    EXPECT_EQ(0, std::memcmp(out, data.data(), 8));
    EXPECT_EQ(8, MemoryStream_Tell(stream));
    // Two bytes are left: they are copied, but they are no whole element.
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(0u, MemoryStream_Read(out, 4, 1, stream));
    EXPECT_EQ(0, std::memcmp(out, data.data() + 8, 2));
    EXPECT_EQ(10, MemoryStream_Tell(stream));
    // Standing at the end is not yet end of file: the read that took the last two bytes leaves the
    // flag clear, and only the next one, which finds nothing, sets it.
    EXPECT_EQ(0, MemoryStream_Eof(stream));
    EXPECT_EQ(0u, MemoryStream_Read(out, 4, 1, stream));
    EXPECT_NE(0, MemoryStream_Eof(stream));

    // Element size 0 reads nothing; a count whose byte total overflows is clamped, not wrapped.
    MemoryStream_Seek(stream, 0, 0);
    EXPECT_EQ(0u, MemoryStream_Read(out, 0, 5, stream));
    // The read before moved nothing, so this one starts at byte 0 and gets all ten bytes as five
    // elements of 2. The clamp also keeps it inside the 16-byte buffer.
    EXPECT_EQ(5u, MemoryStream_Read(out, 2, SIZE_MAX, stream));
    EXPECT_EQ(0, std::memcmp(out, data.data(), 10));
    MemoryStream_Close(stream);
}

TEST_F(FileTest, MemoryStream_SeekClampsToTheData)
{
    const Bytes data = Pattern(10);
    MemoryStream *stream = MemoryStream_Open(data.data(), data.size());
    ASSERT_NE(nullptr, stream);
    struct Case { std::int64_t Start, Offset; int Origin; std::int64_t Expected; };
    // Origins 0, 1 and 2 count from the start, the current position and the end. From 4, an offset
    // of -10 gives -6 and is clamped to 0; 100 past the end gives 110 and is clamped to 10. The
    // INT64_MAX row would overflow if simply added to 4. An unknown origin, 3, goes to the start
    // and still reports success, unlike RoFile_Seek, which refuses it.
    const Case cases[] = {
        {0, -5, 0, 0}, {0, 100, 2, 10}, {4, 3, 1, 7}, {4, -10, 1, 0}, {4, -3, 2, 7},
        {4, INT64_MAX, 1, 10}, {4, INT64_MIN, 1, 0}, {4, 6, 3, 0},
    };
    for (const Case &c : cases)
    {
        MemoryStream_Seek(stream, c.Start, 0);
        EXPECT_EQ(0, MemoryStream_Seek(stream, c.Offset, c.Origin));
        EXPECT_EQ(c.Expected, MemoryStream_Tell(stream)) << c.Offset << " from origin " << c.Origin;
    }
    // The stream data interface reaches the same stream.
    const StreamDataFunctions *f = MemoryStreamDataFunctions();
    f->Seek(2, 0, stream);
    std::uint8_t b = 0;
    EXPECT_EQ(1u, f->Read(&b, 1, 1, stream));
    EXPECT_EQ(data[2], b);
    EXPECT_EQ(3, f->Tell(stream));
    EXPECT_EQ(1, f->IsIdle(stream));
    f->Close(stream);
}

// ---- Full paths ----

TEST_F(FileTest, ConvertFullPath_ResolvesAgainstTheCurrentDirectory)
{
    struct Case { const wchar_t *Directory, *Path, *Expected; };
    // Three steps up from C:\game stop at the root, giving C:\x. A leading backslash keeps only
    // the root of the directory, which for a network path is server and share together. A path
    // with another drive or an http: prefix ignores the directory, and a null path returns the
    // directory itself with its slashes normalised.
    const Case cases[] = {
        {L"C:\\game\\bin", L"..\\data\\a.png", L"C:\\game\\data\\a.png"},
        {L"C:\\game\\bin", L"\\x.txt", L"C:\\x.txt"},
        {L"C:\\game\\bin", L"D:x.txt", L"D:\\x.txt"},
        {L"C:\\game\\bin\\", L"a/./b//c", L"C:\\game\\bin\\a\\b\\c"},
        {L"C:\\game", L"..\\..\\..\\x", L"C:\\x"},
        {L"C:\\", L"data\\a.png", L"C:\\data\\a.png"},
        {L"C:\\game", L"\\\\server\\share\\a\\..\\b", L"\\\\server\\share\\b"},
        {L"\\\\server\\share\\dir", L"\\x", L"\\\\server\\share\\x"},
        {L"C:\\game", L"http:/host/a", L"http:\\host\\a"},
        {L"C:/game/bin", nullptr, L"C:\\game\\bin"},
    };
    for (const Case &c : cases)
    {
        wchar_t out[FILE_PATH_UNITS];
        // The size is passed in bytes, not in wchar_t units.
        ASSERT_EQ(0, ConvertFullPath(c.Path, out, sizeof out, c.Directory)) << (c.Path ? c.Path : L"(null)");
        EXPECT_STREQ(c.Expected, out) << (c.Path ? c.Path : L"(null)");
    }
    // A result that does not fit is refused, not cut.
    wchar_t small[8];
    EXPECT_EQ(-1, ConvertFullPath(L"..\\data\\a.png", small, sizeof small, L"C:\\game\\bin"));
    EXPECT_EQ(L'\0', small[0]);
    // C:\x\y.txt is 10 units, 11 with the terminator, so the buffer fits exactly; with one unit
    // less the call must fail. The directory C: has no backslash, and the result gains one.
    wchar_t exact[11];
    EXPECT_EQ(-1, ConvertFullPath(L"x\\y.txt", exact, sizeof exact - sizeof exact[0], L"C:"));
    EXPECT_EQ(0, ConvertFullPath(L"x\\y.txt", exact, sizeof exact, L"C:"));
    EXPECT_STREQ(L"C:\\x\\y.txt", exact);
    std::wstring longPath(3000, L'a');
    wchar_t out[FILE_PATH_UNITS];
    EXPECT_EQ(-1, ConvertFullPath(longPath.c_str(), out, sizeof out, L"C:\\"));
}

// Changes the directory of the whole process, so it must be restored before the end: the other
// tests open their files by relative paths.
TEST_F(FileTest, CurrentDirectory_IsBoundedAndChangedThroughTheTable)
{
    wchar_t before[FILE_PATH_UNITS];
    ASSERT_EQ(0, Stream_GetDirBounded(before, sizeof before));
    // More than three characters guarantees that the three-unit buffer below is too small. It also
    // rules out a bare drive root, whose own backslash would spoil the joined path expected
    // further down.
    ASSERT_GT(wcslen(before), 3u);
    wchar_t small[3] = {L'x', L'x', L'x'};
    EXPECT_EQ(-1, Stream_GetDirBounded(small, sizeof small));
    EXPECT_EQ(L'\0', small[0]);

    // The result is ignored on purpose: a folder left by an earlier run serves as well.
    CreateDirectoryW(L"dirtest", nullptr);
    ASSERT_EQ(0, Stream_SetDir(L"dirtest"));
    wchar_t inside[FILE_PATH_UNITS];
    ASSERT_EQ(0, Stream_GetDirBounded(inside, sizeof inside));
    EXPECT_EQ(std::wstring(before) + L"\\dirtest", std::wstring(inside));
    EXPECT_EQ(-1, Stream_SetDir(L"no such folder"));
    ASSERT_EQ(0, File_RestoreStartupDirectory(before));
    wchar_t after[FILE_PATH_UNITS];
    ASSERT_EQ(0, File_SaveStartupDirectory(after, sizeof after));
    EXPECT_STREQ(before, after);
}

// ---- Read-only files ----

struct ModeCase
{
    const char *Name;
    // Passed as the second and fourth arguments of RoFile_Open.
    int Cache, Async;
};
const ModeCase Modes[] = {{"direct", 0, 0}, {"cache", 1, 0}, {"async", 0, 1}, {"cache+async", 1, 1}};

// Waits for an asynchronous read as a caller would: by polling.
void WaitIdle(std::uintptr_t handle)
{
    // Gives up after 10000 polls with a sleep of at least a millisecond's request between them, so
    // a read that never finishes becomes a failure instead of a hang. In the synchronous modes the
    // first poll should already succeed.
    for (int i = 0; i < 10000 && !RoFile_IsIdle(handle); ++i) Sleep(1);
    ASSERT_EQ(1, RoFile_IsIdle(handle));
}

TEST_F(FileTest, RoFile_ReadsWholeElementsThenSetsEofInEveryMode)
{
    const Bytes data = Pattern(10);
    WriteBytes(L"ten.bin", data);
    for (const ModeCase &mode : Modes)
    {
        SCOPED_TRACE(mode.Name);
        std::uintptr_t file = RoFile_Open(L"ten.bin", mode.Cache, 0, mode.Async);
        ASSERT_NE(0u, file);
        std::uint8_t out[16] = {};
        // The count is known on return in every mode, even when the bytes are still on their way;
        // out may be compared only after WaitIdle.
        EXPECT_EQ(2u, RoFile_Read(out, 4, 3, file));
        WaitIdle(file);
        EXPECT_EQ(0, std::memcmp(out, data.data(), 8));
        EXPECT_EQ(8, RoFile_Tell(file));
        EXPECT_EQ(0, RoFile_Eof(file));
        EXPECT_EQ(0u, RoFile_Read(out, 4, 1, file)); // two bytes left: no whole element
        // Here the short read itself sets the flag, where a memory stream needs one more read. The
        // seek below must clear it again.
        EXPECT_EQ(-1, RoFile_Eof(file));
        EXPECT_EQ(0u, RoFile_Read(out, 0, 1, file));

        EXPECT_EQ(-1, RoFile_Seek(file, 0, 3));
        // Three back from the end of ten bytes is 7, so one element of 3 is left for the read
        // below, however large the count.
        EXPECT_EQ(0, RoFile_Seek(file, -3, 2));
        EXPECT_EQ(0, RoFile_Eof(file));
        EXPECT_EQ(7, RoFile_Tell(file));
        EXPECT_EQ(1u, RoFile_Read(out, 3, SIZE_MAX, file));
        WaitIdle(file);
        EXPECT_EQ(0, std::memcmp(out, data.data() + 7, 3));
        EXPECT_EQ(0, RoFile_Seek(file, 100, 1));
        EXPECT_EQ(10, RoFile_Tell(file));
        EXPECT_EQ(0, RoFile_Seek(file, -100, 0));
        EXPECT_EQ(0, RoFile_Tell(file));
        EXPECT_EQ(0, RoFile_IsArchiveFile(file));
        EXPECT_EQ(0, RoFile_Close(file));
    }
}

TEST_F(FileTest, RoFile_MissingFileFailsAtTheFirstOpenWithoutMessage)
{
    // The log can already hold this message from earlier tests, so the number of occurrences is
    // compared, not its absence.
    const std::size_t before = CountOf(ReadLog(), "ファイルのオープンに失敗しました");
    for (const ModeCase &mode : Modes)
        EXPECT_EQ(0u, RoFile_Open(L"no such file.bin", mode.Cache, 0, mode.Async)) << mode.Name;
    EXPECT_EQ(0u, RoFile_Open(std::wstring(4000, L'a').c_str(), 1, 0, 0));
    EXPECT_EQ(before, CountOf(ReadLog(), "ファイルのオープンに失敗しました"));
}

// The file has 100007 bytes and 120000 are asked for: 33335 elements of 3 make 100005, and the
// last two bytes are not counted. The buffer is smaller than the request, so the read must limit
// itself to what the file holds.
TEST_F(FileTest, RoFile_LargeReadIsSplitIntoPiecesAndCountsWhatArrived)
{
    const Bytes data = Pattern(100007, 3);
    WriteBytes(L"split.bin", data);
    // Applies to every open file until it is reset, which TearDown does by setting 0.
    RoFile_SetReadPieceLimit(1000);
    for (const ModeCase &mode : Modes)
    {
        SCOPED_TRACE(mode.Name);
        std::uintptr_t file = RoFile_Open(L"split.bin", mode.Cache, 0, mode.Async);
        ASSERT_NE(0u, file);
        Bytes out(data.size() + 16, 0);
        EXPECT_EQ(33335u, RoFile_Read(out.data(), 3, 40000, file)); // 100005 bytes
        WaitIdle(file);
        EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 100005));
        EXPECT_EQ(100005, RoFile_Tell(file));
        RoFile_Close(file);
    }
}

// CacheServedBytes is a running total, so each step adds to it: 0, 4096, 5096, then 5096 plus the
// whole cache. The sleeps give the worker real time to fill the cache; shortening them below its
// idle time would break the counts.
TEST_F(FileTest, FileThread_IdleWorkerFillsCacheThatServesTheNextRead)
{
    const Bytes data = Pattern(600000, 5);
    WriteBytes(L"cache.bin", data);
    std::uintptr_t handle = RoFile_Open(L"cache.bin", 1, 0, 0);
    ASSERT_NE(0u, handle);
    ReadOnlyFile *file = reinterpret_cast<ReadOnlyFile *>(handle);
    // Must hold before the Thread member is looked at, and shows that asking for the cache alone
    // is enough for threaded mode.
    ASSERT_EQ(READONLY_FILE_THREADED, file->Mode);
    Bytes out(300000);

    ASSERT_EQ(4096u, RoFile_Read(out.data(), 1, 4096, handle));
    // The first read follows the open at once, before the worker has been idle long enough to read
    // ahead.
    EXPECT_EQ(0u, file->Thread.CacheServedBytes);
    Sleep(350); // more than the worker's idle time
    ASSERT_EQ(4096u, RoFile_Read(out.data() + 4096, 1, 4096, handle));
    EXPECT_EQ(4096u, file->Thread.CacheServedBytes);
    EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 8192));

    // A seek restarts the cache at the new position; the read there is served from it.
    ASSERT_EQ(0, RoFile_Seek(handle, 250000, 0));
    Sleep(350);
    ASSERT_EQ(1000u, RoFile_Read(out.data(), 1, 1000, handle));
    EXPECT_EQ(5096u, file->Thread.CacheServedBytes);
    EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 250000, 1000));

    // A read longer than the cache: the cached part and the rest from the file both count.
    Sleep(350);
    // The pause has let the worker refill the cache after the 1000 bytes taken from it, so the
    // next read can draw a full cache and no less.
    ASSERT_EQ(FILE_CACHE_BYTES, file->Thread.CacheSize);
    ASSERT_EQ(300000u, RoFile_Read(out.data(), 1, 300000, handle));
    EXPECT_EQ(5096u + FILE_CACHE_BYTES, file->Thread.CacheServedBytes);
    EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 251000, 300000));
    EXPECT_EQ(551000, RoFile_Tell(handle));
    // Past the end only what is there arrives.
    EXPECT_EQ(49000u, RoFile_Read(out.data(), 1, 300000, handle));
    EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 551000, 49000));
    EXPECT_EQ(0, RoFile_Close(handle));
}

TEST_F(FileTest, FileThread_AsyncReadIsPolledToCompletion)
{
    const Bytes data = Pattern(8 << 20, 7);
    WriteBytes(L"async.bin", data);
    std::uintptr_t handle = RoFile_Open(L"async.bin", 0, 0, 1);
    ASSERT_NE(0u, handle);
    Bytes out(data.size(), 0);
    // Returns the full count of 8 MiB straight away. The buffer must stay alive and unread until
    // the file is idle.
    ASSERT_EQ(data.size(), RoFile_Read(out.data(), 1, data.size(), handle));
    int polls = 0;
    while (!RoFile_IsIdle(handle))
    {
        ++polls;
        Sleep(0);
    }
    EXPECT_EQ(0, std::memcmp(out.data(), data.data(), data.size()));
    // A second read, then a seek straight away: the seek waits for the read first.
    ASSERT_EQ(0, RoFile_Seek(handle, 1000, 0));
    std::uint8_t piece[64];
    ASSERT_EQ(64u, RoFile_Read(piece, 1, 64, handle));
    // Had the seek moved the position under the pending read, piece would hold bytes from
    // somewhere other than offset 1000.
    ASSERT_EQ(0, RoFile_Seek(handle, 0, 0));
    WaitIdle(handle);
    EXPECT_EQ(0, std::memcmp(piece, data.data() + 1000, 64));
    EXPECT_EQ(0, RoFile_Close(handle));
    // Only recorded, not tested: on a fast disk the read may be finished before the first poll.
    RecordProperty("IdlePolls", polls);
}

TEST_F(FileTest, RoFile_FindListsDirectoryWithSizesAndFlags)
{
    CreateDirectoryW(L"findtest", nullptr);
    CreateDirectoryW(L"findtest\\sub", nullptr);
    WriteBytes(L"findtest\\one.txt", Pattern(5));
    WriteBytes(L"findtest\\two.bin", Pattern(70000));
    struct Seen { int Dir; std::int64_t Size; };
    std::vector<std::pair<std::wstring, Seen>> seen;
    FileInfo info;
    std::intptr_t find = GetStreamFunctions()->FindFirst(L"findtest\\*", &info);
    ASSERT_NE(-1, find);
    // FindFirst has already filled in the first entry, so it is stored before FindNext overwrites
    // info with the following one.
    do seen.push_back({info.Name, {info.DirFlag, info.Size}});
    while (GetStreamFunctions()->FindNext(find, &info) == 0);
    EXPECT_EQ(0, GetStreamFunctions()->FindClose(find));
    // Entries are looked up by name because their order is not fixed and others may be among them.
    // The pointers stay valid since seen no longer grows.
    auto lookup = [&](const wchar_t *name) -> const Seen * {
        for (auto &s : seen)
            if (s.first == name) return &s.second;
        return nullptr;
    };
    ASSERT_NE(nullptr, lookup(L"one.txt"));
    EXPECT_EQ(5, lookup(L"one.txt")->Size);
    EXPECT_EQ(0, lookup(L"one.txt")->Dir);
    ASSERT_NE(nullptr, lookup(L"two.bin"));
    EXPECT_EQ(70000, lookup(L"two.bin")->Size);
    ASSERT_NE(nullptr, lookup(L"sub"));
    EXPECT_EQ(1, lookup(L"sub")->Dir);
    EXPECT_EQ(-1, GetStreamFunctions()->FindFirst(L"findtest\\*.none", &info));
}

// ---- An application's narrow table ----

struct AppTableLog
{
    std::string OpenedPath, FoundPath;
    // Has no initialiser of its own; assigning AppTableLog() sets it to zero.
    int Opens;
} AppLog;

// The handle is an arbitrary nonzero value, as 0 means a failed open; the test expects it back
// unchanged through the wide table.
std::uintptr_t App_Open(const char *path, int, int, int)
{
    AppLog.OpenedPath = path;
    ++AppLog.Opens;
    return 0x1234;
}
int App_Close(std::uintptr_t) { return 0; }
std::int64_t App_Tell(std::uintptr_t) { return 77; }
int App_Seek(std::uintptr_t, std::int64_t, int) { return 0; }
// Claims everything was read without touching the buffer.
std::size_t App_Read(void *, std::size_t, std::size_t count, std::uintptr_t) { return count; }
int App_Eof(std::uintptr_t) { return 0; }
int App_IsIdle(std::uintptr_t) { return 1; }
int App_IsArchiveFile(std::uintptr_t) { return 0; }
int App_SetDir(const char *) { return 0; }
int App_GetDir(char *buffer)
{
    std::strcpy(buffer, "C:\\app\\dir");
    return 0;
}
std::intptr_t App_FindFirst(const char *path, FileInfoA *info)
{
    AppLog.FoundPath = path;
    std::memset(info, 0, sizeof *info);
    // Converts to whatever narrow format is set at the time of the call, so the test must have
    // chosen UTF-8 before it searches.
    ConvertString(L"名前.txt", -1, WCharCodeFormat, info->Name, sizeof info->Name, CharCodeFormat);
    // Larger than 32 bits can hold, so a size cut short on the way to the wide structure would
    // show.
    info->Size = 12345678901ll;
    info->LastWriteTime.Year = 2024;
    return 42;
}
int App_FindNext(std::intptr_t, FileInfoA *) { return -1; }
int App_FindClose(std::intptr_t) { return 0; }

TEST_F(FileTest, SetStreamFunctions_AppTableGetsNarrowPathsAndGivesWideResults)
{
    // UTF-8 as the narrow format, so that the Japanese names survive whatever the system's code page.
    EnsureCharCodeFormats();
    // The format is global, so it is saved here and put back at the end of the test; otherwise
    // later tests would run with UTF-8.
    const int narrowFormat = CharCodeFormat;
    SetCharCodeFormat(CodeFormatUTF8);
    // The entry after App_GetDir is left null, and the bounded directory call below must still get
    // its answer from App_GetDir.
    const StreamFunctionsA app = {App_Open, App_Close, App_Tell, App_Seek, App_Read, App_Eof, App_IsIdle,
                                  App_IsArchiveFile, App_SetDir, App_GetDir, nullptr, App_FindFirst, App_FindNext,
                                  App_FindClose};
    AppLog = AppTableLog();
    ASSERT_EQ(0, SetStreamFunctions(&app));
    const StreamFunctions *table = GetStreamFunctions();
    EXPECT_EQ(0x1234u, table->Open(L"データ\\a.png", 0, 0, 0));
    char expected[64];
    ConvertString(L"データ\\a.png", -1, WCharCodeFormat, expected, sizeof expected, CharCodeFormat);
    EXPECT_EQ(std::string(expected), AppLog.OpenedPath);
    EXPECT_EQ(77, table->Tell(0x1234));

    wchar_t directory[FILE_PATH_UNITS];
    EXPECT_EQ(0, Stream_GetDirBounded(directory, sizeof directory));
    EXPECT_STREQ(L"C:\\app\\dir", directory);
    wchar_t full[FILE_PATH_UNITS];
    // With a null directory the base is the current directory as the installed table reports it,
    // here the application's and not that of the process.
    EXPECT_EQ(0, ConvertFullPath(L"x.txt", full, sizeof full, nullptr));
    EXPECT_STREQ(L"C:\\app\\dir\\x.txt", full);

    FileInfo info;
    EXPECT_EQ(42, table->FindFirst(L"*.txt", &info));
    EXPECT_EQ("*.txt", AppLog.FoundPath);
    EXPECT_STREQ(L"名前.txt", info.Name);
    EXPECT_EQ(12345678901ll, info.Size);
    EXPECT_EQ(2024, info.LastWriteTime.Year);

    // A path too long for the narrow buffer never reaches the application.
    const int opens = AppLog.Opens;
    EXPECT_EQ(0u, table->Open(std::wstring(2000, L'a').c_str(), 0, 0, 0));
    EXPECT_EQ(opens, AppLog.Opens);
    SetCharCodeFormat(narrowFormat);
}

// ---- "File" handles ----

TEST_F(FileTest, FileHandle_DeletionClosesStreamsAndDumpDescribesEachKind)
{
    const Bytes data = Pattern(3000, 9);
    WriteBytes(L"handle.bin", data);
    ASSERT_EQ(0, InitializeFile());
    EXPECT_NE(std::string::npos, ReadLog().find("ファイルアクセス処理の初期化...成功"));

    int stream = FileHandle_Open(L"handle.bin", 0, 0);
    ASSERT_NE(-1, stream);
    EXPECT_EQ(HANDLETYPE_FILE, HANDLE_GET_TYPE(stream));
    StreamData reader;
    ASSERT_EQ(0, FileHandle_GetStreamData(stream, &reader));
    std::uint8_t head[100];
    // Reads through the handle's own stream, so its position moves to 100, which the dump below
    // must print.
    EXPECT_EQ(100u, reader.Functions->Read(head, 1, 100, reader.Data));
    EXPECT_EQ(0, std::memcmp(head, data.data(), 100));

    // Never freed by the test: the handle made from it takes it over. Its content is
    // uninitialised, which does no harm as the stream is only moved, not read.
    void *block = OV_ALLOC(2048);
    int loaded = FileHandle_CreateFromMemory(block, 2048, 1);
    ASSERT_NE(-1, loaded);
    ASSERT_EQ(0, FileHandle_GetStreamData(loaded, &reader));
    reader.Functions->Seek(5, 0, reader.Data);
    EXPECT_EQ(-1, FileHandle_Open(L"no such file", 0, 0));
    EXPECT_EQ(-1, FileHandle_GetStreamData(0x04040000, &reader));

    ASSERT_EQ(0, File_DumpHandles());
    std::string log = ReadLog();
    char line[128];
    std::snprintf(line, sizeof line, "Handle:0x%08x Type:Normal    FileSize:3000 CurrentPos:100", stream);
    EXPECT_NE(std::string::npos, log.find(line)) << line;
    std::snprintf(line, sizeof line, "Handle:0x%08x Type:FullyLoad FileSize:2048 CurrentPos:5", loaded);
    EXPECT_NE(std::string::npos, log.find(line)) << line;

    EXPECT_EQ(0, DeleteHandle(stream));
    ArchiveFSInfo info;
    ArchiveFS_GetInfo(&info);
    // Deleting the handle must also have closed the file beneath it, or it would still be counted
    // as open.
    EXPECT_EQ(0, info.OpenFileCount);
    // The loaded handle and its block go with the type.
    EXPECT_EQ(0, TerminateFile());
    // A second call finds nothing to end and reports it with -1.
    EXPECT_EQ(-1, TerminateFile());
}

} // namespace
