// Damaged archives: cut short, bytes flipped, sizes and offsets pointing outside, cycles in
// the directory tree. Opening or reading fails cleanly; nothing reads outside a buffer (the
// native build of these tests runs them under the address sanitizer).
#include "ArchiveTestKit.h"
#include <gtest/gtest.h>

static std::vector<TestEntry> DamageTree()
{
    TestRng rng = {77};
    return {{"img/a.png", MakeData(rng, 3000, 3), false},
            {"img/sub/b.txt", MakeData(rng, 9000, 1), false},
            {"raw.bin", MakeData(rng, 700, 0), false},
            {"c.txt", MakeData(rng, 20000, 1), false}};
}

static Bytes DamagePack(int noCipher, int rawHeader, int noLz, int headTailKB)
{
    ArchiveWriterOptions o = TestOptions();
    o.NoCipher = noCipher;
    o.RawHeader = rawHeader;
    o.NoLz = noLz;
    o.HuffmanHeadTailKB = headTailKB;
    o.ForceCoding = 1;
    return PackEntries(DamageTree(), o);
}

// Opens and reads everything; whatever the outcome, it must come back.
static int OpenAndReadAll(const Bytes &image)
{
    ArchiveView view;
    if (OpenImage(image, nullptr, &view) < 0) return -1;
    FileMap files;
    int result = ReadAllFiles(&view, image, &files);
    Archive_View_Close(&view);
    return result;
}

static const struct { int NoCipher, RawHeader, NoLz, HeadTailKB; } DamageKinds[] = {
    {0, 0, 0, 255}, {1, 0, 0, 1}, {1, 1, 0, 4}, {0, 1, 1, 1}};

TEST(ArchiveDamage, TruncatedAtEverySixteenthFailsToOpen)
{
    for (auto &k : DamageKinds)
    {
        Bytes image = DamagePack(k.NoCipher, k.RawHeader, k.NoLz, k.HeadTailKB);
        ASSERT_EQ(0, OpenAndReadAll(image));
        for (int part = 0; part < 16; ++part)
        {
            Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() * part / 16));
            EXPECT_EQ(-1, OpenAndReadAll(cut)) << part;
        }
    }
}

TEST(ArchiveDamage, FlippedBytesNeverCrash)
{
    for (auto &k : DamageKinds)
    {
        Bytes image = DamagePack(k.NoCipher, k.RawHeader, k.NoLz, k.HeadTailKB);
        ArchiveHeader header;
        ASSERT_EQ(0, Archive_Header_Read(image.data(), image.size(), &header));
        // Every byte of the header and the stored header block, and a spread over file data.
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < ARCHIVE_HEADER_SIZE; ++i) positions.push_back(i);
        for (std::size_t i = static_cast<std::size_t>(header.HeaderBlockOffset); i < image.size(); ++i) positions.push_back(i);
        for (std::size_t i = ARCHIVE_HEADER_SIZE; i < header.HeaderBlockOffset; i += 101) positions.push_back(i);
        int failures = 0;
        for (std::size_t at : positions)
            for (std::uint8_t flip : {0x01, 0xFF})
            {
                Bytes bad = image;
                bad[at] ^= flip;
                failures += OpenAndReadAll(bad) < 0;
            }
        // Most damage is caught; a flipped byte inside stored file data is just other data.
        EXPECT_GT(failures, 0);
    }
}

// Raw and plain header blocks, so the tables can be edited in place.
struct EditableArchive
{
    Bytes Image;
    ArchiveHeader Header;
    std::uint8_t *Block() { return Image.data() + Header.HeaderBlockOffset; }
    std::uint8_t *Entry(std::uint64_t offset) { return Block() + Header.FileTableOffset + offset; }
    std::uint8_t *Directory(std::uint64_t offset) { return Block() + Header.DirectoryTableOffset + offset; }
    static void Put64(std::uint8_t *p, std::uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i)); }
    static std::uint64_t Get64(const std::uint8_t *p) { std::uint64_t v = 0; for (int i = 7; i >= 0; --i) v = v << 8 | p[i]; return v; }
};

static EditableArchive Editable(int noLz)
{
    EditableArchive a;
    a.Image = DamagePack(1, 1, noLz, 255);
    Archive_Header_Read(a.Image.data(), a.Image.size(), &a.Header);
    return a;
}

TEST(ArchiveDamage, SizesAndOffsetsPastTheEndAreRefusedAtOpen)
{
    // The root's entries, in the order they were added: img/ at 72, raw.bin at 144, c.txt at
    // 216; directory records: the root at 0, img at 32, img/sub at 64.
    struct Case { const char *Name; int NoLz; std::uint8_t *(*Where)(EditableArchive &); std::uint64_t Value; };
    const Case cases[] = {
        {"DataOffset past the end", 1, [](EditableArchive &a) { return a.Entry(144) + 40; }, 1ull << 40},
        {"DataOffset wrapping round", 1, [](EditableArchive &a) { return a.Entry(144) + 40; }, ~0ull - 10},
        {"DataSize past the end", 1, [](EditableArchive &a) { return a.Entry(144) + 48; }, 1ull << 33},
        {"LzSize past the end", 0, [](EditableArchive &a) { return a.Entry(144) + 56; }, 0xFFFFFFF0ull},
        {"LzSize below a stream header", 0, [](EditableArchive &a) { return a.Entry(144) + 56; }, 3},
        {"DataSize more than the LZ stream can make", 0, [](EditableArchive &a) { return a.Entry(144) + 48; }, 0xFFFFFFFFull},
        {"HuffmanSize past the end", 0, [](EditableArchive &a) { return a.Entry(144) + 64; }, 1ull << 62},
        {"NameOffset outside the block", 1, [](EditableArchive &a) { return a.Entry(144); }, 1ull << 31},
        {"NameOffset wrapping round", 1, [](EditableArchive &a) { return a.Entry(144); }, ~0ull - 1},
        {"EntryCount beyond the file table", 1, [](EditableArchive &a) { return a.Directory(0) + 16; }, 1ull << 58},
        {"FirstEntryOffset beyond the file table", 1, [](EditableArchive &a) { return a.Directory(0) + 24; }, 1ull << 20},
        {"directory record outside its table", 1, [](EditableArchive &a) { return a.Entry(72) + 40; }, 1ull << 20},
        {"directory pointing back at the root", 1, [](EditableArchive &a) { return a.Entry(72) + 40; }, 0},
        {"parent that is not the directory above", 1, [](EditableArchive &a) { return a.Directory(32) + 8; }, 64},
        {"root with a parent", 1, [](EditableArchive &a) { return a.Directory(0) + 8; }, 32},
    };
    for (const Case &c : cases)
    {
        EditableArchive a = Editable(c.NoLz);
        ASSERT_EQ(0, OpenAndReadAll(a.Image));
        EditableArchive::Put64(c.Where(a), c.Value);
        EXPECT_EQ(-1, OpenAndReadAll(a.Image)) << c.Name;
    }
}

TEST(ArchiveDamage, NameUnitsPastTheBlockAndCyclesAreRefused)
{
    EditableArchive a = Editable(1);
    // NameUnits of the last name in the table made huge.
    std::uint64_t nameOffset = EditableArchive::Get64(a.Entry(ARCHIVE_ENTRY_SIZE * 4));
    a.Block()[nameOffset] = 0xFF;
    a.Block()[nameOffset + 1] = 0xFF;
    EXPECT_EQ(-1, OpenAndReadAll(a.Image));

    // img/sub lists img's entries, itself among them: a cycle the walk must not follow.
    EditableArchive b = Editable(1);
    ArchiveView view;
    ASSERT_EQ(0, OpenImage(b.Image, nullptr, &view));
    std::uint64_t sub = 0;
    ASSERT_EQ(0, Archive_View_ChangeDirectory(&view, &sub, "img/sub", 7));
    Archive_View_Close(&view);
    EditableArchive::Put64(b.Directory(sub) + 16, 2);
    EditableArchive::Put64(b.Directory(sub) + 24, EditableArchive::Get64(b.Directory(32) + 24));
    EXPECT_EQ(-1, OpenAndReadAll(b.Image));
}

TEST(ArchiveDamage, DamagedFileDataFailsTheReadAndLeavesOtherArchivesUsable)
{
    Bytes good = DamagePack(0, 0, 0, 255);
    ArchiveView goodView;
    ASSERT_EQ(0, OpenImage(good, nullptr, &goodView));

    // Stored file data of an LZ+Huffman file cut to garbage: the archive opens, the read fails.
    Bytes bad = DamagePack(1, 1, 0, 255);
    ArchiveView badView;
    ASSERT_EQ(0, OpenImage(bad, nullptr, &badView));
    std::uint64_t directory, entryOffset, offset, length;
    ArchiveEntry entry;
    ASSERT_EQ(0, Archive_View_FindFile(&badView, 0, "c.txt", 5, &directory, &entryOffset));
    ASSERT_EQ(0, Archive_View_GetEntry(&badView, entryOffset, &entry));
    ASSERT_EQ(0, Archive_View_StoredRange(&badView, &entry, &offset, &length));
    for (std::uint64_t i = 0; i < length; ++i) bad[offset + i] = static_cast<std::uint8_t>(i * 7);
    Bytes data;
    EXPECT_EQ(-1, ReadEntryData(&badView, bad, directory, entryOffset, &data));
    // A stored length that differs from what the entry says is refused too.
    Bytes stored(static_cast<std::size_t>(length));
    data.assign(static_cast<std::size_t>(entry.DataSize), 0);
    EXPECT_EQ(-1, Archive_View_DecodeFile(&badView, &entry, stored.data(), length - 1, data.data()));
    Archive_View_Close(&badView);

    FileMap files;
    EXPECT_EQ(0, ReadAllFiles(&goodView, good, &files));
    EXPECT_TRUE(files == ExpectedFiles(DamageTree()));
    Archive_View_Close(&goodView);
}
