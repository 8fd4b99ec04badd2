// The archive-aware stream table: a path read from data.ova or from data\ on disk alike, the
// same listings both ways, every storage mode, asynchronous reads, the archive cache, damaged
// archives beside good ones, the open-file limit, and archives opened from memory.
#include <gtest/gtest.h>
#include "OvArchiveFileSystem.h"
#include "OvArchiveWriter.h"
#include "OvChar.h"
#include "OvLog.h"
#include "OvMemory.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <windows.h>

namespace {

// Writes archives and plain folders below the test's own folder, reads both through the current
// stream table and compares the results. Pack builds an image in memory, WriteBytes puts it on
// disk as an .ova file, and LayOut writes the same tree as ordinary files. ReadThroughTable and
// List then take paths relative to the current folder, so Enter or Stream_SetDir has to come
// first. The fixture starts and ends the archive layer around each test and checks that the number
// of allocations returns to where it began. The last test opens images directly from memory.
typedef std::vector<std::uint8_t> Bytes;

struct TreeFile
{
    std::string Path; // '/' between names
    Bytes Data;
};

// The same size and seed give the same bytes on each call, so a test can rebuild its expected data
// instead of keeping it.
Bytes Noise(std::size_t size, unsigned seed)
{
    Bytes b(size);
    std::uint32_t x = seed * 2654435761u + 99;
    for (std::size_t i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of a generator of this kind repeat after
        // very short periods.
        b[i] = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

// Text-like bytes that the LZ and Huffman coders both shrink.
Bytes Text(std::size_t size, unsigned seed)
{
    static const char *const Words[] = {"orvex ", "archive ", "stream ", "table ", "data\n", "png ", "0123 "};
    Bytes b;
    std::uint32_t x = seed;
    while (b.size() < size)
    {
        x = x * 1103515245u + 12345u;
        // The size is checked per character, so the last word may be cut: Text(3, 3) is the first
        // three letters of one word.
        for (const char *w = Words[(x >> 16) % 7]; *w && b.size() < size; ++w) b.push_back(static_cast<std::uint8_t>(*w));
    }
    return b;
}

// The tree the transparent-access tests pack and lay out on disk.
std::vector<TreeFile> DataTree()
{
    // The order matters to the tests that use tree[0] and tree[1] for a.png and b.PNG. The list
    // also covers an empty file, an extension in capitals and a path three directories deep.
    return {
        {"img/a.png", Noise(5000, 1)},
        {"img/b.PNG", Text(70000, 2)},
        {"img/notes.txt", Text(3, 3)},
        {"text/readme.txt", Text(3000, 4)},
        {"top.bin", Bytes()},
        {"deep/er/still/x.dat", Text(9000, 5)},
    };
}

// Widens byte by byte, which is right for ASCII names only.
std::wstring Wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// Returns void because the ASSERT macros need it. A failed assertion leaves only this helper, and
// the calling test goes on.
void WriteBytes(const std::wstring &path, const Bytes &data)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << std::string(path.begin(), path.end());
    DWORD written = 0;
    // For empty data nothing is written and written stays 0, so the size check below holds for
    // that case too.
    if (!data.empty()) WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    // Closed before the size is checked, since a failing ASSERT returns at once and would leave
    // the handle open.
    CloseHandle(file);
    ASSERT_EQ(data.size(), written);
}

void MakeDirectories(std::wstring path)
{
    // Creates each prefix in turn: "C:\a\b" gives "C:", "C:\a" and "C:\a\b". Results are ignored
    // because the upper folders usually exist already. The end is tested first, so path[i] is read
    // only inside the string.
    for (std::size_t i = 0; i <= path.size(); ++i)
        if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

// Lays the tree out under root\folder.
void LayOut(const std::wstring &root, const std::string &folder, const std::vector<TreeFile> &tree)
{
    for (const TreeFile &f : tree)
    {
        std::wstring path = root + L"\\" + Wide(folder + "/" + f.Path);
        // Has to come before the rfind below, which looks for backslashes only.
        std::replace(path.begin(), path.end(), L'/', L'\\');
        MakeDirectories(path.substr(0, path.rfind(L'\\')));
        WriteBytes(path, f.Data);
    }
}

ArchiveWriterOptions DefaultOptions()
{
    ArchiveWriterOptions o;
    ArchiveWriter_DefaultOptions(&o);
    return o;
}

// Directories that hold no file must be named in directories, as nothing in tree would bring them
// in. The result is empty when any step fails.
Bytes Pack(const std::vector<TreeFile> &tree, const ArchiveWriterOptions &options, const std::vector<std::string> &directories = {})
{
    ArchiveWriterBuffer buffer = {nullptr, 0, 0};
    ArchiveWriter *writer = ArchiveWriter_Create(&options, ArchiveWriter_BufferOutput, &buffer);
    Bytes image;
    if (!writer) return image;
    const ArchiveWriterTimes times = {132000000000000000ull, 132000000000000000ull, 133000000000000000ull};
    bool ok = true;
    for (const std::string &d : directories) ok = ok && ArchiveWriter_AddDirectory(writer, d.data(), d.size(), &times) == 0;
    for (const TreeFile &f : tree)
        ok = ok && ArchiveWriter_AddFile(writer, f.Path.data(), f.Path.size(), f.Data.data(), f.Data.size(), &times, 0x20) == 0;
    if (ok && ArchiveWriter_Finish(writer) == 0) image.assign(buffer.Bytes, buffer.Bytes + buffer.Length);
    ArchiveWriter_Delete(writer);
    if (buffer.Bytes) OV_FREE(buffer.Bytes);
    return image;
}

// A log that cannot be opened reads as empty. It is read in binary, so the length of one reading
// is a byte offset at which a later reading can be searched for new lines.
std::string ReadLogFile(const std::wstring &folder)
{
    std::string bytes;
    FILE *file = _wfopen((folder + L"\\Log.txt").c_str(), L"rb");
    if (!file) return bytes;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

// Reads a whole file through the current table; false when it does not open.
bool ReadThroughTable(const wchar_t *path, Bytes *out, int *inArchive = nullptr, int async = 0)
{
    const StreamFunctions *t = GetStreamFunctions();
    std::uintptr_t h = t->Open(path, 0, 0, async);
    if (!h) return false;
    // Written only when the file opened; after a false return the caller's value is unchanged.
    if (inArchive) *inArchive = t->IsArchiveFile(h);
    out->clear();
    // 4099 is no multiple of a power of two, so successive reads begin at 4099, 8198 and so on,
    // and drift across block boundaries.
    std::uint8_t chunk[4099];
    for (;;)
    {
        // With async set, the count comes back before the bytes have to be there. The chunk may be
        // used only after the IsIdle loop has ended.
        std::size_t n = t->Read(chunk, 1, sizeof chunk, h);
        while (!t->IsIdle(h)) Sleep(0);
        // A count of 0 ends the loop whatever its cause, so a caller that cares about the contents
        // must compare them.
        if (!n) break;
        out->insert(out->end(), chunk, chunk + n);
    }
    EXPECT_EQ(-1, t->Eof(h));
    EXPECT_EQ(0, t->Close(h));
    return true;
}

// Both operators use all three fields, so comparing two sets also shows a wrong size or directory
// flag, not just a missing name.
struct Listed
{
    std::wstring Name;
    int Dir;
    std::int64_t Size;
    bool operator<(const Listed &o) const { return std::tie(Name, Dir, Size) < std::tie(o.Name, o.Dir, o.Size); }
    bool operator==(const Listed &o) const { return Name == o.Name && Dir == o.Dir && Size == o.Size; }
};

std::set<Listed> List(const wchar_t *pattern, bool *ok = nullptr)
{
    std::set<Listed> items;
    FileInfo info;
    std::intptr_t find = GetStreamFunctions()->FindFirst(pattern, &info);
    // Tells a listing that could not be started from one that found nothing, which the returned
    // set alone cannot do.
    if (ok) *ok = find != -1;
    if (find == -1) return items;
    // A directory's size is replaced by 0, so archive and disk listings compare equal whatever
    // size each reports for it.
    do items.insert({info.Name, info.DirFlag, info.DirFlag ? 0 : info.Size});
    while (GetStreamFunctions()->FindNext(find, &info) == 0);
    EXPECT_EQ(0, GetStreamFunctions()->FindClose(find));
    return items;
}

class ArchiveFSTest : public ::testing::Test
{
protected:
    int AllocStart = 0;
    std::wstring Home; // the test's own folder, where the log is
    void SetUp() override
    {
        wchar_t home[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, home);
        Home = home;
        Log_AddText(L"archive file system test\n");
        // Taken after the first log line, so anything allocated up to then is part of the baseline
        // and not counted as a leak.
        AllocStart = MemGetTotalAllocNum();
        ASSERT_EQ(0, InitializeArchive());
        SetStreamFunctions(nullptr);
    }
    void TearDown() override
    {
        // The current folder belongs to the process, and the next SetUp takes it as its Home.
        // Without this step each test would nest inside the folder of the one before.
        SetCurrentDirectoryW(Home.c_str());
        // The key and the preference below are settings of the whole layer, so they are put back
        // for tests that do not set them.
        ArchiveFS_SetKeyString(nullptr);
        ArchiveFS_SetPreferPlainFiles(0);
        // Must come before the count is compared, because archives stay cached after their last
        // file is closed and are released only when the layer ends.
        EXPECT_EQ(0, TerminateArchive());
        EXPECT_EQ(AllocStart, MemGetTotalAllocNum());
    }
    // A fresh folder under the test's folder, made current.
    std::wstring Enter(const wchar_t *name)
    {
        std::wstring path = Home + L"\\" + name;
        // The result is ignored, so a folder that already exists is entered with whatever it
        // holds. Each test therefore uses names of its own.
        CreateDirectoryW(path.c_str(), nullptr);
        EXPECT_EQ(0, Stream_SetDir(path.c_str()));
        return path;
    }
};

TEST_F(ArchiveFSTest, StreamTable_ReadsArchivedPathLikeThePlainFile)
{
    const std::vector<TreeFile> tree = DataTree();
    const std::wstring packed = Enter(L"root_archive");
    WriteBytes(packed + L"\\data.ova", Pack(tree, DefaultOptions()));
    const std::wstring plain = Enter(L"root_plain");
    LayOut(plain, "data", tree);

    for (const TreeFile &f : tree)
    {
        std::wstring path = L"data\\" + Wide(f.Path);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        for (const std::wstring &root : {packed, plain})
        {
            Stream_SetDir(root.c_str());
            Bytes got;
            // -2 is neither of the expected answers 0 and 1, nor the -1 given for a handle that is
            // not open, so a value left unset would show.
            int inArchive = -2;
            ASSERT_TRUE(ReadThroughTable(path.c_str(), &got, &inArchive)) << f.Path;
            EXPECT_EQ(root == packed ? 1 : 0, inArchive) << f.Path;
            EXPECT_TRUE(got == f.Data) << f.Path;
        }
    }
    // Names match whatever their ASCII case, and a full path finds the archive as well.
    Stream_SetDir(packed.c_str());
    // In order: all capitals, forward slashes, another case for the file stored as b.PNG, "." and
    // ".." inside the path, and an absolute path.
    const std::wstring variants[] = {L"DATA\\IMG\\A.PNG", L"Data/Img/a.png", L"data\\img\\B.png", L"./data/../data/img/a.png",
                                     packed + L"\\data\\img\\a.png"};
    for (const std::wstring &v : variants)
    {
        Bytes got;
        int inArchive = 0;
        ASSERT_TRUE(ReadThroughTable(v.c_str(), &got, &inArchive)) << std::string(v.begin(), v.end());
        EXPECT_EQ(1, inArchive);
        // The search is case-sensitive, so only the third variant expects b.PNG; the other four
        // expect a.png.
        EXPECT_EQ(v.find(L"B.png") != std::wstring::npos ? tree[1].Data : tree[0].Data, got);
    }
    // A name under a file, and a missing name, are not found (and no plain file stands in).
    EXPECT_EQ(0u, GetStreamFunctions()->Open(L"data\\img\\a.png\\x", 0, 0, 0));
    EXPECT_EQ(0u, GetStreamFunctions()->Open(L"data\\top.bin\\y.png", 0, 0, 0));
    EXPECT_EQ(0u, GetStreamFunctions()->Open(L"data\\img\\c.png", 0, 0, 0));
}

TEST_F(ArchiveFSTest, StreamTable_ListsArchiveDirectoriesLikeTheDisk)
{
    const std::vector<TreeFile> tree = DataTree();
    const std::wstring packed = Enter(L"list_archive");
    // The empty directory is passed separately, and the plain side gets its match from
    // CreateDirectoryW below.
    WriteBytes(packed + L"\\data.ova", Pack(tree, DefaultOptions(), {"empty"}));
    const std::wstring plain = Enter(L"list_plain");
    LayOut(plain, "data", tree);
    CreateDirectoryW((plain + L"\\data\\empty").c_str(), nullptr);

    // The last pattern lists the archive's root, yet needs no correction for "..", since a name
    // must contain an "e" to match: deep, empty and text.
    const wchar_t *patterns[] = {L"data\\img\\*", L"data\\img\\*.png", L"DATA\\IMG\\?.PNG", L"data\\deep\\er\\*",
                                 L"data\\empty\\*", L"data/img/*.t*t", L"data\\*e*"};
    for (const wchar_t *pattern : patterns)
    {
        Stream_SetDir(packed.c_str());
        bool archiveOk = false, plainOk = false;
        std::set<Listed> inArchive = List(pattern, &archiveOk);
        Stream_SetDir(plain.c_str());
        std::set<Listed> onDisk = List(pattern, &plainOk);
        // Both sides must agree on whether the listing starts at all; two failed listings would
        // otherwise pass as equal empty sets.
        EXPECT_EQ(plainOk, archiveOk) << std::string(pattern, pattern + wcslen(pattern));
        EXPECT_TRUE(inArchive == onDisk) << std::string(pattern, pattern + wcslen(pattern));
    }
    // The archive's root has "." but no "..": the disk's folder has both.
    Stream_SetDir(packed.c_str());
    std::set<Listed> root = List(L"data\\*");
    Stream_SetDir(plain.c_str());
    std::set<Listed> disk = List(L"data\\*");
    // The size is 0 here because List sets it to 0 for directories.
    disk.erase({L"..", 1, 0});
    EXPECT_TRUE(root == disk);
    EXPECT_EQ(1u, root.count({L".", 1, 0}));
    EXPECT_EQ(1u, root.count({L"top.bin", 0, 0}));
    EXPECT_EQ(1u, root.count({L"img", 1, 0}));

    // A folder that is not in the archive cannot be listed; a file is not a folder.
    Stream_SetDir(packed.c_str());
    // Starts as true, so the checks below pass only if List really clears it.
    bool ok = true;
    List(L"data\\nothere\\*", &ok);
    EXPECT_FALSE(ok);
    List(L"data\\top.bin\\*", &ok);
    EXPECT_FALSE(ok);
    // 12345 did not come from FindFirst, and both calls have to refuse it.
    EXPECT_EQ(-1, GetStreamFunctions()->FindNext(12345, nullptr));
    EXPECT_EQ(-1, GetStreamFunctions()->FindClose(12345));
}

struct ModeCase
{
    const char *Name;
    // Passed on to the writer options of the same meaning. Among the modes that use Huffman, those
    // named whole have 255 in HeadTailKB and the others 1 or 4.
    int NoCipher, RawHeader, NoLz, NoHuffman, HeadTailKB;
    // Given to the writer and to ArchiveFS_SetKeyString alike, as reading needs the key the
    // archive was packed with.
    const char *Key;
};
const ModeCase StorageModes[] = {
    {"stored, no cipher", 1, 0, 1, 1, 255, nullptr},
    {"stored, enciphered, raw header", 0, 1, 1, 1, 255, nullptr},
    {"lz", 0, 0, 0, 1, 255, nullptr},
    {"huffman whole", 0, 0, 1, 0, 255, nullptr},
    {"huffman head and tail 1", 0, 0, 1, 0, 1, nullptr},
    {"lz and huffman 4", 0, 0, 0, 0, 4, "custom key"},
    {"lz and huffman whole, key", 0, 1, 0, 0, 255, "K"},
};

TEST_F(ArchiveFSTest, StreamTable_ReadsEveryStorageModeWholeInPiecesAndAfterSeeks)
{
    std::vector<TreeFile> files;
    // 2049 is one more than twice 1 KiB and 9000 is more than twice 4 KiB, so the head and tail
    // modes meet files on both sides of their split. Sizes 0 and 1 test the clamping below.
    const std::size_t sizes[] = {0, 1, 3, 1023, 2049, 3000, 9000, 70001};
    for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i)
        files.push_back({"f/" + std::to_string(i) + ".bin", i % 2 ? Noise(sizes[i], static_cast<unsigned>(i)) : Text(sizes[i], static_cast<unsigned>(i))});
    const std::wstring root = Enter(L"modes");
    int index = 0;
    for (const ModeCase &mode : StorageModes)
    {
        SCOPED_TRACE(mode.Name);
        ArchiveWriterOptions o = DefaultOptions();
        o.NoCipher = mode.NoCipher;
        o.RawHeader = mode.RawHeader;
        o.NoLz = mode.NoLz;
        o.NoHuffman = mode.NoHuffman;
        o.HuffmanHeadTailKB = mode.HeadTailKB;
        o.ForceCoding = 1;
        o.KeyString = mode.Key;
        ArchiveFS_SetKeyString(mode.Key);
        // Each mode gets its own archive name. A closed archive stays cached, so reusing a name
        // could bring back the one opened for the previous mode.
        const std::string folder = "m" + std::to_string(index++);
        WriteBytes(root + L"\\" + Wide(folder) + L".ova", Pack(files, o));
        const StreamFunctions *t = GetStreamFunctions();
        for (const TreeFile &f : files)
        {
            const std::wstring path = Wide(folder + "\\" + f.Path);
            Bytes whole;
            ASSERT_TRUE(ReadThroughTable(path.c_str(), &whole)) << f.Path;
            ASSERT_TRUE(whole == f.Data) << f.Path;

            std::uintptr_t h = t->Open(path.c_str(), 0, 0, 0);
            ASSERT_NE(0u, h);
            const std::size_t n = f.Data.size();
            // In two halves, then whole elements of 7 bytes from a third of the way, then a
            // partial last element whose bytes arrive uncounted.
            Bytes got(n + 16, 0);
            const std::size_t half = n / 2;
            EXPECT_EQ(half, t->Read(got.data(), 1, half, h));
            // Asks for more than is left and must get only the rest: with n = 2049, half is 1024
            // and this read returns 1025.
            EXPECT_EQ(n - half, t->Read(got.data() + half, 1, n, h));
            EXPECT_EQ(0, std::memcmp(got.data(), f.Data.data(), n));
            EXPECT_EQ(0u, t->Read(got.data(), 1, 1, h));
            EXPECT_EQ(-1, t->Eof(h));
            ASSERT_EQ(0, t->Seek(h, static_cast<std::int64_t>(n / 3), 0));
            // Expected for the empty file too, where position 0 is also the end. So the end mark
            // is set by reading and cleared by seeking; it does not follow from the position.
            EXPECT_EQ(0, t->Eof(h));
            const std::size_t left = n - n / 3;
            // With n = 3000 the position is 1000 and 2000 bytes are left: 285 elements are
            // counted, 1995 bytes, and the last 5 bytes are delivered as well. Since 7 * SIZE_MAX
            // does not fit in size_t, the count has to be limited before it is multiplied.
            EXPECT_EQ(left / 7, t->Read(got.data(), 7, SIZE_MAX, h));
            EXPECT_EQ(0, std::memcmp(got.data(), f.Data.data() + n / 3, left));
            // An element size of 0 must give 0 and not end in a division by zero.
            EXPECT_EQ(0u, t->Read(got.data(), 0, 10, h));
            // The origins are those of fseek: 0 is the start, 1 the current position and 2 the
            // end. For n below 2 the target lies before the start and is clamped to 0.
            ASSERT_EQ(0, t->Seek(h, -2, 2));
            EXPECT_EQ(static_cast<std::int64_t>(n >= 2 ? n - 2 : 0), t->Tell(h));
            // From n - 2 this would reach n + 3, so the position is clamped to n.
            ASSERT_EQ(0, t->Seek(h, 5, 1));
            EXPECT_EQ(static_cast<std::int64_t>(n), t->Tell(h));
            // The distance is larger than the biggest file, 70001 bytes, so the position is
            // clamped to 0.
            ASSERT_EQ(0, t->Seek(h, -1000000, 1));
            EXPECT_EQ(0, t->Tell(h));
            EXPECT_EQ(1, t->IsIdle(h));
            EXPECT_EQ(0, t->Close(h));
        }
    }
}

TEST_F(ArchiveFSTest, StreamTable_AsyncArchiveReadsArePolledToCompletion)
{
    const std::vector<TreeFile> files = {{"c.bin", Text(300000, 7)}, {"s.bin", Noise(300000, 8)}};
    const std::wstring root = Enter(L"async");
    ArchiveWriterOptions o = DefaultOptions();
    WriteBytes(root + L"\\pk.ova", Pack({files[0]}, o));
    // Set between the two Pack calls, so pk.ova is compressed and st.ova is stored as it is. The
    // loop runs the same reads over both.
    o.NoLz = o.NoHuffman = 1;
    WriteBytes(root + L"\\st.ova", Pack({files[1]}, o));
    const StreamFunctions *t = GetStreamFunctions();
    const wchar_t *paths[] = {L"pk\\c.bin", L"st\\s.bin"};
    for (int i = 0; i < 2; ++i)
    {
        std::uintptr_t h = t->Open(paths[i], 0, 0, 1);
        ASSERT_NE(0u, h);
        EXPECT_EQ(1, t->IsArchiveFile(h));
        // The reads below may still be filling this buffer after they return, so it must not be
        // resized or freed before the file is idle.
        Bytes got(files[i].Data.size(), 0);
        while (!t->IsIdle(h)) Sleep(0);
        // Leaves the last 1000 bytes for the read that is followed by a seek. The count is
        // complete at once, even if the bytes are not.
        ASSERT_EQ(got.size() - 1000, t->Read(got.data(), 1, got.size() - 1000, h));
        while (!t->IsIdle(h)) Sleep(0);
        // A read that a seek follows at once is finished (and deciphered) by the seek.
        ASSERT_EQ(1000u, t->Read(got.data() + got.size() - 1000, 1, 1000, h));
        ASSERT_EQ(0, t->Seek(h, 0, 0));
        EXPECT_TRUE(got == files[i].Data) << i;
        EXPECT_EQ(0, t->Close(h));
    }
}

TEST_F(ArchiveFSTest, ArchiveCache_ClosedArchiveStaysCachedAndIsReused)
{
    const std::wstring root = Enter(L"cache");
    WriteBytes(root + L"\\data.ova", Pack(DataTree(), DefaultOptions()));
    // Written in capitals while the file is data.ova, so the counts below also show that the cache
    // finds an archive whatever the case of its name.
    const std::wstring archive = root + L"\\DATA.OVA";
    const StreamFunctions *t = GetStreamFunctions();
    std::uintptr_t a = t->Open(L"data\\img\\a.png", 0, 0, 0);
    std::uintptr_t b = t->Open(L"data\\text\\readme.txt", 0, 0, 0);
    ASSERT_NE(0u, a);
    ASSERT_NE(0u, b);
    // Two open files share one archive, and each of them holds one use.
    EXPECT_EQ(2, ArchiveFS_GetArchiveUseCount(archive.c_str()));
    // A listing holds a use while it is open and gives it back when closed.
    FileInfo found;
    std::intptr_t find = t->FindFirst(L"data\\img\\*", &found);
    ASSERT_NE(-1, find);
    EXPECT_EQ(3, ArchiveFS_GetArchiveUseCount(archive.c_str()));
    EXPECT_EQ(0, t->FindClose(find));
    EXPECT_EQ(2, ArchiveFS_GetArchiveUseCount(archive.c_str()));
    t->Close(a);
    t->Close(b);
    ArchiveFSInfo info;
    ArchiveFS_GetInfo(&info);
    // No file is open and no use is left, but the archive is still counted: this is the cached
    // state.
    EXPECT_EQ(1, info.ArchiveCount);
    EXPECT_EQ(0, info.OpenFileCount);
    EXPECT_EQ(0, ArchiveFS_GetArchiveUseCount(archive.c_str()));
    a = t->Open(L"data\\top.bin", 0, 0, 0);
    ASSERT_NE(0u, a);
    ArchiveFS_GetInfo(&info);
    // Still 1, so the open above took the cached archive and did not add a second one.
    EXPECT_EQ(1, info.ArchiveCount);
    EXPECT_EQ(1, ArchiveFS_GetArchiveUseCount(archive.c_str()));
    // Only a is open at this point, so a handle that differs from it in the lowest bit cannot
    // belong to an open file.
    EXPECT_EQ(-1, t->Close(a ^ 1)); // a slot that is not open
    EXPECT_EQ(0, t->Close(a));
    EXPECT_EQ(-1, t->Close(a));
    EXPECT_EQ(-1, t->IsArchiveFile(a));

    // What is left open when the layer ends is closed with it (the fixture checks the blocks).
    ASSERT_NE(0u, t->Open(L"data\\img\\b.png", 0, 0, 1));
    ASSERT_NE(-1, t->FindFirst(L"data\\*", &found));
    // This pattern lists the folder on disk and not the inside of an archive, so an unfinished
    // plain listing is left over as well.
    ASSERT_NE(-1, t->FindFirst(L"*", &found));
}

TEST_F(ArchiveFSTest, ArchiveFS_PreferPlainFilesTakesTheDiskFirst)
{
    const std::wstring root = Enter(L"prefer");
    std::vector<TreeFile> packed = {{"x.bin", Text(100, 1)}};
    WriteBytes(root + L"\\data.ova", Pack(packed, DefaultOptions()));
    LayOut(root, "data", {{"x.bin", Noise(50, 2)}});
    Bytes got;
    int inArchive = -1;
    ASSERT_TRUE(ReadThroughTable(L"data\\x.bin", &got, &inArchive));
    EXPECT_EQ(1, inArchive);
    // Takes effect on the next open, even though data.ova was used just before.
    ArchiveFS_SetPreferPlainFiles(1);
    ASSERT_TRUE(ReadThroughTable(L"data\\x.bin", &got, &inArchive));
    EXPECT_EQ(0, inArchive);
    // The packed file has 100 bytes and the plain one 50, so the size alone tells which was read.
    EXPECT_EQ(50u, got.size());
}

TEST_F(ArchiveFSTest, ArchiveFS_DamagedArchiveFailsWithLogLineWhileOthersStayUsable)
{
    const std::wstring root = Enter(L"damage");
    const std::vector<TreeFile> goodTree = {{"g.bin", Text(50000, 11)}};
    WriteBytes(root + L"\\good.ova", Pack(goodTree, DefaultOptions()));
    const std::vector<TreeFile> badTree = {{"x.bin", Text(20000, 12)}, {"y.bin", Noise(3000, 13)}};
    const Bytes image = Pack(badTree, DefaultOptions());
    ASSERT_FALSE(image.empty());

    const StreamFunctions *t = GetStreamFunctions();
    // Stays open through the whole loop, so that failing archives would be caught if they
    // disturbed the state of a file already open.
    std::uintptr_t good = t->Open(L"good\\g.bin", 0, 0, 0);
    ASSERT_NE(0u, good);
    Bytes goodRead(goodTree[0].Data.size(), 0);
    std::size_t goodAt = 0;

    // Every sixteenth of the length, and flipped bytes across the whole image (header block
    // at the end, file data before it). Each damaged copy is an archive of its own name.
    std::vector<Bytes> damaged;
    // Copy 0 is an empty file, and the longest has 15/16 of the image, so none of the sixteen is
    // complete.
    for (int i = 0; i < 16; ++i) damaged.emplace_back(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() * i / 16));
    // The step is more than 0 only for an image of at least 23 bytes; the 3000 bytes of noise in
    // y.bin put this one far above that.
    for (std::size_t at = 70; at < image.size(); at += image.size() / 23)
    {
        Bytes copy = image;
        // XOR with a value other than 0 changes the byte whatever it was, so no copy equals the
        // original by chance.
        copy[at] ^= 0x5A;
        damaged.push_back(copy);
    }
    Bytes headerFlip = image;
    headerFlip[image.size() - 5] ^= 0xFF;
    damaged.push_back(headerFlip);

    int failures = 0;
    const std::string logBefore = ReadLogFile(Home);
    for (std::size_t i = 0; i < damaged.size(); ++i)
    {
        const std::string name = "bad" + std::to_string(i);
        WriteBytes(root + L"\\" + Wide(name) + L".ova", damaged[i]);
        for (const char *file : {"x.bin", "y.bin"})
        {
            Bytes got;
            const std::wstring path = Wide(name + "\\" + file);
            // Only a failed open is counted. A flipped byte in the file data may leave the archive
            // openable, so no result is demanded for a single flipped copy.
            if (!ReadThroughTable(path.c_str(), &got)) ++failures;
        }
        // The good archive's open file goes on reading in between.
        std::size_t n = t->Read(goodRead.data() + goodAt, 1, 1000, good);
        // There are about forty rounds of 1000 bytes, so the 50000 bytes of g.bin are not used up
        // inside the loop.
        goodAt += n;
        Bytes again;
        // Opens the same file a second time while the first handle stands in the middle of it; the
        // two positions must not affect each other.
        ASSERT_TRUE(ReadThroughTable(L"good\\g.bin", &again)) << i;
        ASSERT_TRUE(again == goodTree[0].Data) << i;
    }
    // Sixteen truncated copies with two files each make 32.
    EXPECT_GE(failures, 32); // every truncated copy at least
    const std::string logAfter = ReadLogFile(Home);
    EXPECT_GT(logAfter.size(), logBefore.size());
    // The search starts at the old length, so a matching line from an earlier test does not count.
    EXPECT_NE(std::string::npos, logAfter.find("アーカイブ", logBefore.size()));
    // Asks for the full size although part has been read, and relies on the read stopping at the
    // end of the file, which is also the end of the buffer.
    goodAt += t->Read(goodRead.data() + goodAt, 1, goodRead.size(), good);
    EXPECT_EQ(goodRead.size(), goodAt);
    EXPECT_TRUE(goodRead == goodTree[0].Data);
    EXPECT_EQ(0, t->Close(good));
}

TEST_F(ArchiveFSTest, ArchiveFS_OpenLimitRefusesOneFileMoreWithLogLine)
{
    // Wine holds fewer file handles than the table has slots, so the limit is lowered here;
    // what is tested is the count, the message and the slot given back.
    const int limit = 300;
    ASSERT_EQ(0, ArchiveFS_SetOpenFileLimit(limit));
    const std::wstring root = Enter(L"limit");
    ArchiveWriterOptions o = DefaultOptions();
    o.NoLz = o.NoHuffman = 1;
    WriteBytes(root + L"\\many.ova", Pack({{"one.bin", Bytes(4, 1)}}, o));
    WriteBytes(root + L"\\plain.bin", Bytes(4, 2));
    const StreamFunctions *t = GetStreamFunctions();
    std::vector<std::uintptr_t> open;
    for (int i = 0; i < limit; ++i)
    {
        // Plain and archived files take turns, so reaching the limit shows that both kinds count
        // towards it.
        std::uintptr_t h = t->Open(i % 2 ? L"many\\one.bin" : L"plain.bin", 0, 0, 0);
        if (!h) break;
        open.push_back(h);
    }
    ASSERT_EQ(static_cast<std::size_t>(limit), open.size());
    // Marks where the log ends before the refused open, so that only a line written by it is
    // found.
    const std::size_t before = ReadLogFile(Home).size();
    EXPECT_EQ(0u, t->Open(L"many\\one.bin", 0, 0, 0));
    EXPECT_NE(std::string::npos, ReadLogFile(Home).find("同時に開けるファイルの数が限界を超えました", before));
    t->Close(open[7]);
    std::uintptr_t again = t->Open(L"many\\one.bin", 0, 0, 0);
    EXPECT_NE(0u, again);
    // The new handle replaces the closed one, so the loop below closes each open file exactly
    // once.
    open[7] = again;
    for (std::uintptr_t h : open) EXPECT_EQ(0, t->Close(h));
    // TearDown does not reset this setting, so the test does it.
    ArchiveFS_SetOpenFileLimit(0);
}

// ---- Archives in memory ----

TEST_F(ArchiveFSTest, MemoryArchive_LocatesStoredFilesAndGivesTheImageBack)
{
    std::vector<TreeFile> files = {{"shaders/vs.bin", Noise(4000, 21)}, {"shaders/ps.bin", Noise(100, 22)}};
    ArchiveWriterOptions o = DefaultOptions();
    // Files in memory are used where they lie in the image, which works only if they are stored
    // without compression.
    o.NoLz = o.NoHuffman = 1;
    const Bytes image = Pack(files, o);
    ASSERT_FALSE(image.empty());

    // Plain says whether the bytes found in the image equal the file's contents; they do not when
    // the archive is kept enciphered.
    struct Case { const char *Name; int Copy, KeepEnciphered; bool Plain; };
    const Case cases[] = {{"in place", 0, 0, true}, {"copied", 1, 0, true}, {"kept enciphered", 0, 1, false}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A fresh copy for each case, because opening in place deciphers the caller's own buffer.
        Bytes caller = image;
        ArchiveObject archive;
        ArchiveObjectInit(&archive);
        ASSERT_EQ(0, ArchiveOpenMemory(&archive, caller.data(), caller.size(), c.Copy, c.KeepEnciphered, nullptr, L"shaders.ova"));
        // An object that is already open refuses a second open, and the checks that follow need
        // the first one to be intact.
        EXPECT_EQ(-1, ArchiveOpenMemory(&archive, caller.data(), caller.size(), 0, 0, nullptr, nullptr));
        const std::uint8_t *bytes = static_cast<const std::uint8_t *>(ArchiveGetImage(&archive));
        ASSERT_NE(nullptr, bytes);
        // The image is the caller's buffer itself unless a copy was asked for.
        EXPECT_EQ(c.Copy != 0, bytes != caller.data());
        for (const TreeFile &f : files)
        {
            std::uint32_t offset = 0, size = 0;
            ASSERT_EQ(0, ArchiveFindFile(&archive, CodeFormatUTF8, f.Path.c_str(), &offset, &size));
            ASSERT_EQ(f.Data.size(), size);
            EXPECT_EQ(c.Plain, std::memcmp(bytes + offset, f.Data.data(), size) == 0) << f.Path;
        }
        std::uint32_t offset, size;
        // The same lookup with a UTF-16 name, in capitals and with a backslash, must find the file
        // stored as "shaders/ps.bin".
        EXPECT_EQ(0, ArchiveFindFile(&archive, CodeFormatUTF16LE, L"SHADERS\\PS.BIN", &offset, &size));
        EXPECT_EQ(-1, ArchiveFindFile(&archive, CodeFormatUTF8, "shaders/none.bin", &offset, &size));
        EXPECT_EQ(0, ArchiveClose(&archive));
        // Closing must restore what opening changed: after the in-place case the buffer is
        // enciphered again, byte for byte.
        EXPECT_TRUE(caller == image);
        // Closing twice succeeds here, unlike Close of the stream table, which gives -1 for a
        // handle already closed.
        EXPECT_EQ(0, ArchiveClose(&archive));
    }

    // Compressed files cannot be used in place; a damaged image does not open.
    ArchiveWriterOptions coded = DefaultOptions();
    coded.ForceCoding = 1;
    Bytes packed = Pack(files, coded);
    ArchiveObject archive;
    ArchiveObjectInit(&archive);
    // The archive itself opens although its files are compressed; only the lookup of a file is
    // refused.
    ASSERT_EQ(0, ArchiveOpenMemory(&archive, packed.data(), packed.size(), 1, 0, nullptr, nullptr));
    std::uint32_t offset, size;
    EXPECT_EQ(-1, ArchiveFindFile(&archive, CodeFormatUTF8, "shaders/vs.bin", &offset, &size));
    ArchiveClose(&archive);
    Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    // Reuses the closed object without another ArchiveObjectInit. After the failed open it must
    // hold no image, which the next check confirms.
    EXPECT_EQ(-1, ArchiveOpenMemory(&archive, cut.data(), cut.size(), 0, 0, nullptr, nullptr));
    EXPECT_EQ(nullptr, ArchiveGetImage(&archive));
}

} // namespace
