// Writer to reader: random trees packed with every option read back unchanged, and the
// format's edge cases (header checks, name units, head and tail split, lookups, settings).
#include "ArchiveTestKit.h"
#include <gtest/gtest.h>

// Packs small file trees into archive images held in memory, opens them through an ArchiveView and
// compares what comes out with what went in. A table of option rows drives the random-tree test;
// the later tests build tiny archives by hand to pin down single rules of header, names, Huffman
// split, lookup, writer and key. Most go the same way: PackEntries gives an image, OpenImage fills
// the view, a path lookup yields a directory and an entry offset, and these lead to the entry and
// its data. A view is closed before it is opened on another image. The default key string is
// shared by the whole process, so the test that changes it puts it back.
struct RoundTripCase
{
    const char *Name;
    int NoCipher, RawHeader, NoLz, NoHuffman, HeadTailKB, Force;
    // The same pointer goes to the writer and to OpenImage; nullptr means the default key string
    // on both sides.
    const char *Key;
};

// Each row becomes one run of the random-tree test. The rows with a head and tail of 1 or 4 KiB
// also set Force, and two of them switch LZ off so that Huffman coding works on the plain file
// bytes.
static const RoundTripCase RoundTripCases[] = {
    {"Defaults", 0, 0, 0, 0, 255, 0, nullptr},
    {"NoCipher", 1, 0, 0, 0, 255, 0, nullptr},
    {"CustomKey", 0, 0, 0, 0, 255, 0, "a key of our own"},
    {"ShortKey", 0, 0, 0, 0, 255, 0, "ab"},
    {"RawHeader", 0, 1, 0, 0, 255, 0, nullptr},
    {"RawHeaderNoCipher", 1, 1, 0, 0, 255, 0, nullptr},
    {"NoLz", 0, 0, 1, 0, 255, 0, nullptr},
    {"NoHuffman", 0, 0, 0, 1, 255, 0, nullptr},
    {"StoredOnly", 0, 0, 1, 1, 255, 1, nullptr},
    {"LzOnlyForced", 0, 0, 0, 1, 255, 1, nullptr},
    {"HeadTail1", 0, 0, 0, 0, 1, 1, nullptr},
    {"HeadTail4", 0, 0, 0, 0, 4, 1, nullptr},
    {"HeadTail255", 0, 0, 0, 0, 255, 1, nullptr},
    {"HuffmanOnlyHeadTail1", 0, 0, 1, 0, 1, 1, "key"},
    {"HuffmanOnlyHeadTail4", 1, 1, 1, 0, 4, 1, nullptr},
};

class ArchiveRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

// Starts from TestOptions, so an option without a column in the table keeps its test value.
// KeyString only borrows the row's string literal.
static ArchiveWriterOptions OptionsOf(const RoundTripCase &c)
{
    ArchiveWriterOptions o = TestOptions();
    o.NoCipher = c.NoCipher;
    o.RawHeader = c.RawHeader;
    o.NoLz = c.NoLz;
    o.NoHuffman = c.NoHuffman;
    o.HuffmanHeadTailKB = c.HeadTailKB;
    o.ForceCoding = c.Force;
    o.KeyString = c.Key;
    return o;
}

TEST_P(ArchiveRoundTrip, RandomTreesReadBackUnchanged)
{
    const RoundTripCase &c = GetParam();
    for (std::uint64_t seed = 1; seed <= 3; ++seed)
    {
        std::vector<TestEntry> tree = RandomTree(seed * 1000 + static_cast<std::uint64_t>(&c - RoundTripCases));
        Bytes image = PackEntries(tree, OptionsOf(c));
        ASSERT_FALSE(image.empty());
        ArchiveView view;
        ASSERT_EQ(0, OpenImage(image, c.Key, &view));
        FileMap files;
        EXPECT_EQ(0, ReadAllFiles(&view, image, &files));
        // Comparing whole maps catches missing and surplus entries as well as changed bytes.
        EXPECT_TRUE(files == ExpectedFiles(tree)) << "seed " << seed;

        // Every file is found by its path in another case, with either separator.
        for (const TestEntry &e : tree)
        {
            // Archive_View_FindFile finds files only, so a directory's path would fail here.
            if (e.Directory) continue;
            std::string path = UpperAscii(e.Path);
            // Odd seeds (1 and 3) look files up with backslashes, seed 2 with slashes.
            for (char &ch : path)
                if (ch == '/' && (seed & 1)) ch = '\\';
            std::uint64_t directory, entry;
            Bytes data;
            ASSERT_EQ(0, Archive_View_FindFile(&view, 0, path.data(), path.size(), &directory, &entry)) << path;
            ASSERT_EQ(0, ReadEntryData(&view, image, directory, entry, &data));
            EXPECT_TRUE(data == e.Data) << path;
        }
        Archive_View_Close(&view);

        // With the cipher on, another key opens nothing.
        if (!c.NoCipher)
        {
            // The wrong key already fails at open, so there is no view to close afterwards. Rows
            // with NoCipher are left out because nothing in them is enciphered with a key.
            EXPECT_EQ(-1, OpenImage(image, "not the key", &view));
        }
    }
}

// GoogleTest builds the test names from Name, so each row needs a unique one made of letters,
// digits or underscores only.
INSTANTIATE_TEST_SUITE_P(EveryOption, ArchiveRoundTrip, ::testing::ValuesIn(RoundTripCases),
                         [](const ::testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.Name); });

TEST(ArchiveFormat, HeaderWithOtherMagicOrVersionIsNoArchive)
{
    Bytes image = PackEntries({{"a.txt", {'x'}, false}}, TestOptions());
    ArchiveHeader header;
    ASSERT_EQ(0, Archive_Header_Read(image.data(), image.size(), &header));
    EXPECT_EQ(-1, Archive_Header_Read(image.data(), 63, &header));
    for (int at : {0, 1, 2, 3})
    {
        Bytes bad = image;
        // One byte is damaged at a time, in a fresh copy, so each of the four has to be checked by
        // itself. Byte 2 changes only in its lowest bit, which gives the neighbouring value: being
        // off by one must be refused too.
        bad[static_cast<std::size_t>(at)] ^= (at == 2 ? 1 : 0x20);
        EXPECT_EQ(-1, Archive_Header_Read(bad.data(), bad.size(), &header)) << at;
    }
}

TEST(ArchiveFormat, UnknownNameFormatsAreReadAs932)
{
    EXPECT_EQ(932, Archive_NameCodeFormat_Validate(32765));
    EXPECT_EQ(932, Archive_NameCodeFormat_Validate(0));
    EXPECT_EQ(65001, Archive_NameCodeFormat_Validate(65001));
    EXPECT_EQ(1201, Archive_NameCodeFormat_Validate(1201));
    Bytes image = PackEntries({{"Dir/File.txt", {'x', 'y'}, false}}, TestOptions());
    for (std::uint32_t format : {32765u, 0u})
    {
        // The format is a little-endian 32-bit field at offset 40 of the header, patched in place:
        // 32765 is 0x7FFD and becomes FD 7F 00 00. The file name is plain ASCII, so it reads the
        // same under 932.
        for (int i = 0; i < 4; ++i) image[40 + i] = static_cast<std::uint8_t>(format >> (8 * i));
        ArchiveView view;
        ASSERT_EQ(0, OpenImage(image, nullptr, &view));
        EXPECT_EQ(932, view.NameCodeFormat);
        FileMap files;
        EXPECT_EQ(0, ReadAllFiles(&view, image, &files));
        EXPECT_EQ((Bytes{'x', 'y'}), files["Dir/File.txt"]);
        Archive_View_Close(&view);
    }
}

TEST(ArchiveFormat, NamesPadToFourByteUnitsWithAtLeastOneZero)
{
    Bytes image = PackEntries({{"abc", {}, false}, {"abcd", {}, false}}, TestOptions());
    ArchiveView view;
    ASSERT_EQ(0, OpenImage(image, nullptr, &view));
    // "abc" and its zero fill 4 bytes, one unit; "abcd" and its zero need 5 bytes, padded to 8,
    // two units. The first name is looked up in the other case on purpose.
    struct { const char *Name; std::uint16_t Units; } cases[] = {{"ABC", 1}, {"abcd", 2}};
    for (auto &c : cases)
    {
        std::uint64_t directory, entryOffset;
        ArchiveEntry entry;
        ArchiveName name;
        ASSERT_EQ(0, Archive_View_FindFile(&view, 0, c.Name, std::strlen(c.Name), &directory, &entryOffset));
        ASSERT_EQ(0, Archive_View_GetEntry(&view, entryOffset, &entry));
        ASSERT_EQ(0, Archive_View_GetName(&view, entry.NameOffset, &name));
        EXPECT_EQ(c.Units, name.NameUnits) << c.Name;
        EXPECT_EQ(0, name.Upper[name.Bytes]);
        // The sum is taken over the upper-case letters although the names were added in lower
        // case: 65 + 66 + 67 = 198 for ABC, 266 with D.
        EXPECT_EQ('A' + 'B' + 'C' + (c.Units == 2 ? 'D' : 0), name.NameByteSum);
    }
    Archive_View_Close(&view);
}

// With 1 KiB at head and tail: up to 2048 bytes are coded whole; 3000 bytes leave their middle
// 952 bytes stored raw right after the Huffman stream.
TEST(ArchiveFormat, HeadAndTailSplitLeavesTheMiddleRaw)
{
    TestRng rng = {5};
    ArchiveWriterOptions o = TestOptions();
    // Without cipher and LZ the raw middle lies in the image exactly as in the file, so it can be
    // compared directly.
    o.NoCipher = o.NoLz = o.ForceCoding = 1;
    o.HuffmanHeadTailKB = 1;
    // 2048 is the largest size with no middle: 1024 bytes of head and 1024 of tail meet.
    Bytes small = MakeData(rng, 2048, 1), large = MakeData(rng, 3000, 1);
    Bytes image = PackEntries({{"small", small, false}, {"large", large, false}}, o);
    ArchiveView view;
    ASSERT_EQ(0, OpenImage(image, nullptr, &view));
    std::uint64_t directory, entryOffset, offset, length;
    ArchiveEntry entry;
    ASSERT_EQ(0, Archive_View_FindFile(&view, 0, "small", 5, &directory, &entryOffset));
    ASSERT_EQ(0, Archive_View_GetEntry(&view, entryOffset, &entry));
    ASSERT_EQ(0, Archive_View_StoredRange(&view, &entry, &offset, &length));
    EXPECT_EQ(entry.HuffmanSize, length);
    ASSERT_EQ(0, Archive_View_FindFile(&view, 0, "large", 5, &directory, &entryOffset));
    ASSERT_EQ(0, Archive_View_GetEntry(&view, entryOffset, &entry));
    ASSERT_EQ(0, Archive_View_StoredRange(&view, &entry, &offset, &length));
    EXPECT_EQ(entry.HuffmanSize + 952, length);
    // The middle starts at file offset 1024, right after the head, and is 3000 - 2 * 1024 = 952
    // bytes long.
    EXPECT_EQ(0, std::memcmp(image.data() + offset + entry.HuffmanSize, large.data() + 1024, 952));
    Bytes data;
    // The Huffman stream holds head and tail together, so the reader has to put the middle back
    // between them.
    ASSERT_EQ(0, ReadEntryData(&view, image, directory, entryOffset, &data));
    EXPECT_TRUE(data == large);
    Archive_View_Close(&view);
}

TEST(ArchiveLookup, PathsFollowDotsSeparatorsAndDirectoriesOnly)
{
    Bytes image = PackEntries({{"x/y.png", {'1'}, false}, {"x/sub/z.png", {'2'}, false}, {"f", {'3'}, false}}, TestOptions());
    ArchiveView view;
    ASSERT_EQ(0, OpenImage(image, nullptr, &view));
    struct { const char *Path; bool Found; } cases[] = {
        {"X\\Y.PNG", true}, {"x/sub/../y.png", true}, {"\\x\\y.png", true}, {"./x/./sub/z.png", true},
        {"x/sub/\\f", true},       // an empty component goes back to the root
        {"../f", false},           // no parent above the root
        {"f/y.png", false},        // a file is no directory
        {"x", false},              // a directory is no file
        {"x/", false}, {"", false}, {"x/nothing.png", false},
    };
    for (auto &c : cases)
    {
        std::uint64_t directory, entry;
        EXPECT_EQ(c.Found ? 0 : -1, Archive_View_FindFile(&view, 0, c.Path, std::strlen(c.Path), &directory, &entry)) << c.Path;
    }
    std::uint64_t directory = 0;
    EXPECT_EQ(0, Archive_View_ChangeDirectory(&view, &directory, "X\\SUB\\", 6));
    // The root's record is at offset 0, so any other value shows that the call moved the
    // directory.
    EXPECT_NE(0u, directory);
    std::uint64_t fileDirectory, entry;
    // The search starts from the directory just entered, not from the root.
    EXPECT_EQ(0, Archive_View_FindFile(&view, directory, "z.png", 5, &fileDirectory, &entry));
    EXPECT_EQ(-1, Archive_View_ChangeDirectory(&view, &directory, "nothing", 7));
    Archive_View_Close(&view);
}

TEST(ArchiveLookup, LocateFileGivesImageOffsetsOfStoredFilesOnly)
{
    ArchiveWriterOptions o = TestOptions();
    o.NoCipher = 1;
    o.NoLz = 1;
    o.NoHuffman = 1;
    TestRng rng = {9};
    Bytes shader = MakeData(rng, 5000, 1);
    Bytes image = PackEntries({{"Base_2D_VS.hlsl", shader, false}}, o);
    ArchiveView view;
    ASSERT_EQ(0, OpenImage(image, nullptr, &view, 932));
    std::uint32_t offset = 0, size = 0;
    ASSERT_EQ(0, Archive_View_LocateFile(&view, "base_2d_vs.hlsl", 15, &offset, &size));
    // Has to stop the test on a mismatch: the memcmp below reads size bytes from shader.
    ASSERT_EQ(shader.size(), size);
    EXPECT_EQ(0, std::memcmp(image.data() + offset, shader.data(), size));
    Archive_View_Close(&view);

    // Only LZ is switched back on; cipher and Huffman stay off. The stored bytes are then no
    // longer the file itself, so there is no range a caller could use directly.
    o.NoLz = 0;
    image = PackEntries({{"a.hlsl", shader, false}}, o);
    ASSERT_EQ(0, OpenImage(image, nullptr, &view, 932));
    EXPECT_EQ(-1, Archive_View_LocateFile(&view, "a.hlsl", 6, &offset, &size));
    Archive_View_Close(&view);
}

TEST(ArchiveWriter, RefusesNamesThatCannotBeLookedUp)
{
    ArchiveWriterOptions o = TestOptions();
    ArchiveWriterBuffer buffer = {nullptr, 0, 0};
    ArchiveWriter *w = ArchiveWriter_Create(&o, ArchiveWriter_BufferOutput, &buffer);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(0, ArchiveWriter_AddFile(w, "Dir/a.txt", 9, "x", 1, nullptr, 0));
    // In order: a file that exists in another case, a name taken by a directory, the components
    // "." and "..", an empty component, an empty path, and a file used as a directory. Lookup
    // ignores case and treats dots and empty components as steps, so such entries could not be
    // reached.
    for (const char *bad : {"dir/A.TXT", "DIR", "dir/./b", "dir/../b", "dir//b", "", "dir/a.txt/c"})
        EXPECT_EQ(-1, ArchiveWriter_AddFile(w, bad, std::strlen(bad), "x", 1, nullptr, 0)) << bad;
    // Refused names do not spoil the writer: the archive can still be finished.
    EXPECT_EQ(0, ArchiveWriter_Finish(w));
    ArchiveWriter_Delete(w);
    // The output buffer outlives the writer and is released by the caller.
    OV_FREE(buffer.Bytes);
    o.KeyString = "0123456789012345678901234567890123456789012345678901234567890123"; // 64 bytes
    EXPECT_EQ(nullptr, ArchiveWriter_Create(&o, ArchiveWriter_BufferOutput, &buffer));
}

TEST(ArchiveSettings, DefaultKeyStringIsASettingWithTheBuiltInValue)
{
    EXPECT_STREQ("QMZRTWPK", Archive_GetDefaultKeyString());
    Bytes image = PackEntries({{"a.txt", {'x'}, false}}, TestOptions());
    ArchiveView view;
    ASSERT_EQ(0, Archive_SetDefaultKeyString("ANOTHER"));
    // The image was packed under the built-in string, and nullptr now stands for the new one.
    EXPECT_EQ(-1, OpenImage(image, nullptr, &view));
    Bytes other = PackEntries({{"a.txt", {'x'}, false}}, TestOptions());
    EXPECT_EQ(0, OpenImage(other, nullptr, &view));
    Archive_View_Close(&view);
    EXPECT_EQ(-1, Archive_SetDefaultKeyString("0123456789012345678901234567890123456789012345678901234567890123"));
    // nullptr brings the built-in string back, which other tests in this process rely on. The
    // checks since the change are EXPECTs, so a failure among them still reaches this line.
    ASSERT_EQ(0, Archive_SetDefaultKeyString(nullptr));
    EXPECT_EQ(0, OpenImage(image, nullptr, &view));
    Archive_View_Close(&view);
}
