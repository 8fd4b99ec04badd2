// Archive listings and open files as the archive file system serves them, portable so that the
// same cases run under Wine and natively: the `*` wildcard without a second try, a directory
// entry's size as stored, and the first free open-file slot.
#include <gtest/gtest.h>
#include "../archive/ArchiveTestKit.h"
#include "OvArchiveFileSystem.h"
#include "OvTestText.h"
#include <cstdio>
#include <set>

namespace {

class ArchiveFSListing : public ::testing::Test
{
protected:
    const StreamFunctions *Table = nullptr;
    void SetUp() override
    {
        InitializeArchive();
        ArchiveFS_SetKeepNameCase(1); // "lst.ova" as written, on file systems that keep case
        Table = ArchiveFS_StreamFunctions();
    }
    void TearDown() override
    {
        TerminateArchive();
        ArchiveFS_SetKeepNameCase(0);
    }
    // Packs the entries into "lst.ova" in the current folder, after `patch` changed the image.
    void Write(const std::vector<TestEntry> &entries, const ArchiveWriterOptions &options,
               void (*patch)(Bytes *image) = nullptr)
    {
        Bytes image = PackEntries(entries, options);
        ASSERT_FALSE(image.empty());
        if (patch) patch(&image);
        FILE *file = std::fopen("lst.ova", "wb");
        ASSERT_NE(nullptr, file);
        ASSERT_EQ(image.size(), std::fwrite(image.data(), 1, image.size(), file));
        std::fclose(file);
    }
    std::set<OvWString> Names(const OvWChar *pattern)
    {
        std::set<OvWString> names;
        FileInfo info;
        std::intptr_t find = Table->FindFirst(pattern, &info);
        if (find == -1) return names;
        do names.insert(info.Name);
        while (Table->FindNext(find, &info) == 0);
        Table->FindClose(find);
        return names;
    }
};

TEST_F(ArchiveFSListing, StarTakesTheFirstOccurrenceOfTheNextCharacterOnly)
{
    Write({{"a.b.txt", Bytes(3, 'x'), false}, {"notes.txt", Bytes(3, 'y'), false}, {"aXbXc", Bytes(1, 'z'), false},
           {"abc", Bytes(1, 'w'), false}},
          TestOptions());
    struct Case { const OvWChar *Pattern; std::set<OvWString> Expected; } cases[] = {
        // "*." stops at the first dot: "a.b.txt" leaves ".b.txt" for ".TXT", which fails.
        {OV_T("lst\\*.txt"), {OV_T("notes.txt")}},
        {OV_T("lst\\*.*.txt"), {OV_T("a.b.txt")}},
        {OV_T("lst\\*X*c"), {OV_T("aXbXc")}},
        // A run of stars before '?' takes nothing; a trailing run takes the rest.
        {OV_T("lst\\**?bc"), {OV_T("abc")}},
        {OV_T("lst\\a*"), {OV_T("a.b.txt"), OV_T("aXbXc"), OV_T("abc")}},
        {OV_T("lst\\*c"), {OV_T("abc"), OV_T("aXbXc")}},
        {OV_T("lst\\*b"), {}}, // the first 'b' is never last
    };
    int index = 0;
    for (const Case &c : cases)
    {
        std::set<OvWString> got = Names(c.Pattern);
        got.erase(OV_T("."));
        EXPECT_TRUE(got == c.Expected) << "case " << index++;
    }
}

// Sets the DataSize of the archive's directory entries to 1234 (raw, unenciphered header block).
void PatchDirectorySizes(Bytes *image)
{
    ArchiveHeader header;
    ASSERT_EQ(0, Archive_Header_Read(image->data(), image->size(), &header));
    std::uint8_t *block = image->data() + header.HeaderBlockOffset;
    for (std::uint64_t at = header.FileTableOffset; at + ARCHIVE_ENTRY_SIZE <= header.DirectoryTableOffset; at += ARCHIVE_ENTRY_SIZE)
        if (block[at + 8] & ARCHIVE_ATTRIBUTE_DIRECTORY)
        {
            block[at + 48] = 1234 & 0xFF;
            block[at + 49] = 1234 >> 8;
        }
}

TEST_F(ArchiveFSListing, DirectoryEntriesGiveTheirStoredDataSize)
{
    ArchiveWriterOptions options = TestOptions();
    options.NoCipher = 1;
    options.RawHeader = 1;
    Write({{"sub", Bytes(), true}, {"sub/f.bin", Bytes(10, 1), false}}, options, PatchDirectorySizes);
    FileInfo info;
    std::intptr_t find = Table->FindFirst(OV_T("lst\\s*"), &info);
    ASSERT_NE(-1, find);
    EXPECT_EQ(OvWString(OV_T("sub")), OvWString(info.Name));
    EXPECT_EQ(1, info.DirFlag);
    EXPECT_EQ(1234, info.Size);
    Table->FindClose(find);
    // "." and ".." stay directories of size 0.
    find = Table->FindFirst(OV_T("lst\\sub\\.*"), &info);
    ASSERT_NE(-1, find);
    do EXPECT_EQ(0, info.Size);
    while (Table->FindNext(find, &info) == 0);
    Table->FindClose(find);
}

TEST_F(ArchiveFSListing, OpenTakesTheFirstFreeSlot)
{
    Write({{"a", Bytes(1, 'a'), false}, {"b", Bytes(1, 'b'), false}}, TestOptions());
    std::uintptr_t first = Table->Open(OV_T("lst\\a"), 0, 0, 0);
    std::uintptr_t second = Table->Open(OV_T("lst\\b"), 0, 0, 0);
    ASSERT_NE(0u, first);
    ASSERT_NE(0u, second);
    ASSERT_EQ(0, Table->Close(first));
    // The freed first slot is taken again, not the one after the last used.
    std::uintptr_t third = Table->Open(OV_T("lst\\b"), 0, 0, 0);
    EXPECT_EQ(first, third);
    char byte = 0;
    EXPECT_EQ(1u, Table->Read(&byte, 1, 1, third));
    EXPECT_EQ('b', byte);
    Table->Close(third);
    Table->Close(second);
}

} // namespace
