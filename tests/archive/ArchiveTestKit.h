// Helpers shared by the archive tests: packing a list of files with the writer, opening an
// archive image with the reader, reading every file back, and deterministic test trees.
#pragma once

#include "OvArchive_.h"
#include "OvArchiveWriter.h"
#include "OvMemory.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// Packs a list of entries into an archive image in memory and reads that image back into a map
// that can be compared with one computed straight from the list. PackEntries makes the image,
// OpenImage opens a view on it, and ReadAllFiles walks the view and decodes each file, while
// ExpectedFiles gives the map to compare with. The image passed to ReadAllFiles must be the one
// the view was opened on, since stored bytes are cut out of it by offset. RandomTree supplies
// entries that depend on the seed alone.
struct TestEntry
{
    std::string Path; // '/' between names
    std::vector<std::uint8_t> Data;
    // When set, Data is ignored: PackEntries does not pass it on and ExpectedFiles records empty
    // data.
    bool Directory;
};
typedef std::vector<std::uint8_t> Bytes;
typedef std::map<std::string, Bytes> FileMap; // directories as "path/" with no data

inline ArchiveWriterOptions TestOptions()
{
    ArchiveWriterOptions o;
    ArchiveWriter_DefaultOptions(&o);
    return o;
}

// Returns an empty image on failure, so callers test for emptiness. After the first entry that
// fails, the && skips the remaining entries and Finish.
inline Bytes PackEntries(const std::vector<TestEntry> &entries, const ArchiveWriterOptions &options)
{
    ArchiveWriterBuffer buffer = {nullptr, 0, 0};
    ArchiveWriter *writer = ArchiveWriter_Create(&options, ArchiveWriter_BufferOutput, &buffer);
    Bytes image;
    if (!writer) return image;
    const ArchiveWriterTimes times = {111, 222, 333};
    bool ok = true;
    for (const TestEntry &e : entries)
        ok = ok && (e.Directory ? ArchiveWriter_AddDirectory(writer, e.Path.data(), e.Path.size(), &times)
                                : ArchiveWriter_AddFile(writer, e.Path.data(), e.Path.size(), e.Data.data(), e.Data.size(), &times, 0x20)) == 0;
    // The bytes are copied out here because the buffer, which belongs to the caller of the writer,
    // is freed below with OV_FREE.
    if (ok && ArchiveWriter_Finish(writer) == 0) image.assign(buffer.Bytes, buffer.Bytes + buffer.Length);
    ArchiveWriter_Delete(writer);
    if (buffer.Bytes) OV_FREE(buffer.Bytes);
    return image;
}

inline int OpenImage(const Bytes &image, const char *key, ArchiveView *view, int nameCodeFormat = -1)
{
    Archive_View_Init(view);
    ArchiveHeader header;
    std::uint64_t offset, length;
    if (Archive_Header_Read(image.data(), image.size(), &header) < 0 ||
        Archive_Header_StoredBlock(&header, image.size(), &offset, &length) < 0)
        return -1;
    // Only the stored header block is handed over as data; the size of the full image goes along
    // as a separate argument.
    return Archive_View_Open(view, &header, image.data() + offset, length, image.size(), key, nameCodeFormat);
}

// One file as the archive file system will read it: stored bytes, deciphered, decoded.
inline int ReadEntryData(const ArchiveView *view, const Bytes &image, std::uint64_t directoryOffset, std::uint64_t entryOffset, Bytes *out)
{
    ArchiveEntry entry;
    std::uint64_t offset, length;
    std::uint8_t key[ARCHIVE_KEY_SIZE];
    // The last test keeps the two iterators below inside the image.
    if (Archive_View_GetEntry(view, entryOffset, &entry) < 0 || Archive_View_StoredRange(view, &entry, &offset, &length) < 0 ||
        Archive_View_FileKey(view, directoryOffset, entryOffset, key) < 0 || offset + length > image.size())
        return -1;
    // Deciphering works in place, so it is done on a copy and the image stays as packed.
    Bytes stored(image.begin() + static_cast<std::ptrdiff_t>(offset), image.begin() + static_cast<std::ptrdiff_t>(offset + length));
    // Two lengths are passed: the stored size is the number of bytes to decipher, and DataSize is
    // the decoded size, which differs for a compressed file.
    if (!view->NoCipher) ArchiveCipher(stored.data(), stored.size(), entry.DataSize, key);
    out->assign(static_cast<std::size_t>(entry.DataSize), 0);
    return Archive_View_DecodeFile(view, &entry, stored.data(), stored.size(), out->data());
}

struct ReadAllState
{
    const ArchiveView *View;
    const Bytes *Image;
    FileMap *Files;
    // Names of the directories above the current item, outermost first, kept from one visit to the
    // next.
    std::vector<std::string> Names;
};

inline int ReadAllVisit(void *user, const ArchiveWalkItem *item)
{
    ReadAllState *s = static_cast<ReadAllState *>(user);
    // Drops the directories the walk has left. After "a/b/f" the list is {a, b}; an item "c" at
    // depth 1 cuts it to {a} and gets the path "a/c". This needs a directory to be visited before
    // its contents.
    s->Names.resize(static_cast<std::size_t>(item->Depth));
    std::string path;
    for (const std::string &n : s->Names) path += n + "/";
    std::string name(reinterpret_cast<const char *>(item->Name.Written), item->Name.Bytes);
    path += name;
    if (item->Entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY)
    {
        s->Names.push_back(name);
        (*s->Files)[path + "/"] = Bytes();
        return 0;
    }
    Bytes data;
    if (ReadEntryData(s->View, *s->Image, item->DirectoryOffset, item->EntryOffset, &data) < 0) return 1;
    (*s->Files)[path] = data;
    return 0;
}

// Every entry of an open archive; -1 when the walk or any file fails.
inline int ReadAllFiles(const ArchiveView *view, const Bytes &image, FileMap *files)
{
    // The map is not cleared first, so a caller who wants only this archive's files passes an
    // empty one.
    ReadAllState state = {view, &image, files, {}};
    return Archive_View_Walk(view, ReadAllVisit, &state) == 0 ? 0 : -1;
}

// A file "a/b/f" gives three keys: "a/b/f", "a/" and "a/b/".
inline FileMap ExpectedFiles(const std::vector<TestEntry> &entries)
{
    FileMap files;
    for (const TestEntry &e : entries)
    {
        files[e.Directory ? e.Path + "/" : e.Path] = e.Directory ? Bytes() : e.Data;
        // Directories made on the way are entries too.
        for (std::size_t slash = e.Path.find('/'); slash != std::string::npos; slash = e.Path.find('/', slash + 1))
            files[e.Path.substr(0, slash + 1)] = Bytes();
    }
    return files;
}

// ---- Deterministic data ----

struct TestRng
{
    std::uint64_t State;
    std::uint64_t Next()
    {
        // One SplitMix64 step: the state advances by a fixed odd constant and the result is mixed
        // from a copy, so equal seeds give equal sequences.
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be 0, because it is the divisor.
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
};

// Kinds of content: noise, words, zeros, a small alphabet, a repeated pattern.
inline Bytes MakeData(TestRng &rng, std::size_t size, int kind)
{
    static const char *const Words[] = {"the ", "archive ", "Orvex ", "file ", "data, ", "of ", "game\n", "0x3F ", "ve", "rtex "};
    Bytes d;
    // Each pass of the loop below adds at least one byte, and the word case checks the size per
    // character, so the result has exactly the size asked for.
    d.reserve(size);
    while (d.size() < size)
    {
        switch (kind)
        {
        case 0: d.push_back(static_cast<std::uint8_t>(rng.Next())); break;
        case 1: for (const char *w = Words[rng.Below(10)]; *w && d.size() < size; ++w) d.push_back(static_cast<std::uint8_t>(*w)); break;
        case 2: d.push_back(0); break;
        case 3: d.push_back(static_cast<std::uint8_t>("AB\xFF\x01"[rng.Below(4)])); break;
        default: d.push_back(static_cast<std::uint8_t>("pattern!"[d.size() % 8])); break;
        }
    }
    return d;
}

// Sizes around every boundary the format has: empty, tiny, the 4-byte name unit, the head and
// tail splits for 1 and 4 KiB, and a few larger files.
static const std::size_t TestSizes[] = {0, 1, 3, 4, 1023, 1024, 2047, 2048, 2049, 3000, 8191, 8192, 8193, 20000, 70000};

inline std::string RandomName(TestRng &rng)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    std::string name;
    std::size_t length = 1 + rng.Below(12);
    // The - 1 leaves out the terminating zero of the array.
    for (std::size_t i = 0; i < length; ++i) name += Letters[rng.Below(sizeof Letters - 1)];
    if (rng.Below(3) == 0) name += ".dat";
    return name;
}

inline std::string UpperAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// A tree of directories (up to three deep, some empty) and files of every size and kind.
inline std::vector<TestEntry> RandomTree(std::uint64_t seed)
{
    TestRng rng = {seed};
    std::vector<TestEntry> entries;
    // The empty string stands for the root, so there is always a parent to pick.
    std::vector<std::string> directories = {""};
    std::map<std::string, std::set<std::string>> taken; // upper-case names per directory
    // Names are compared in upper case, so "Ab" and "aB" never meet in one directory, where a
    // lookup that ignores case could not tell them apart.
    auto fresh = [&](const std::string &dir) {
        std::string name;
        do name = RandomName(rng);
        while (!taken[dir].insert(UpperAscii(name)).second);
        return dir.empty() ? name : dir + "/" + name;
    };
    for (int i = 0; i < 5; ++i)
    {
        const std::string &parent = directories[rng.Below(static_cast<std::uint32_t>(directories.size()))];
        // Two slashes mean three names, as in "a/b/c", so a child would be a fourth level. The
        // round is given up, and fewer than five directories may result.
        if (std::count(parent.begin(), parent.end(), '/') >= 2) continue;
        // The path is complete before the push_back below, which may move the strings and leave
        // parent dangling.
        std::string path = fresh(parent);
        entries.push_back({path, {}, true});
        directories.push_back(path);
    }
    for (std::size_t size : TestSizes)
    {
        const std::string dir = directories[rng.Below(static_cast<std::uint32_t>(directories.size()))];
        // Braces evaluate from left to right, so the name is drawn before the data and a seed
        // gives the same tree everywhere.
        entries.push_back({fresh(dir), MakeData(rng, size, static_cast<int>(rng.Below(5))), false});
    }
    return entries;
}
