// Writes the seed corpora of the fuzz targets into FOLDER/<target>/: archives from the writer
// with every option, the embedded-data text of some of them, texts of every code format, and
// formats and inputs of the formatter and the scanner, and the image tests' fixtures of every
// reader's layouts, fonts and sounds. Usage: fuzz_seeds FOLDER
#include "ImageBoundFixtures.h"
#include "ImageFixtures.h"
#include "OvArchiveWriter.h"
#include "OvMemory.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

typedef std::vector<std::uint8_t> Bytes;
static std::string SeedRoot;

static void Seed_Write(const char *target, const std::string &name, const void *bytes, std::size_t size)
{
    const std::string folder = SeedRoot + "/" + target;
    mkdir(SeedRoot.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    FILE *file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!file) return;
    std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

static void Seed_WriteText(const char *target, const std::string &name, const std::string &text)
{
    Seed_Write(target, name, text.data(), text.size());
}

// A small tree: text that LZ shrinks, noise that it does not, a file past the Huffman head and
// tail, an empty file, a nested folder and a name outside ASCII.
static Bytes Seed_Archive(const ArchiveWriterOptions &options)
{
    ArchiveWriterBuffer buffer = {nullptr, 0, 0};
    ArchiveWriter *writer = ArchiveWriter_Create(&options, ArchiveWriter_BufferOutput, &buffer);
    if (!writer) return Bytes();
    const ArchiveWriterTimes times = {116444736000000000ull, 116444736000000000ull, 132000000000000000ull};
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of the same words again\n";
    std::string noise;
    std::uint32_t x = 12345;
    for (int i = 0; i < 3000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    struct { const char *Path; std::string Data; } files[] = {
        {"text.txt", text}, {"img/noise.bin", noise}, {"img/sub/two.txt", text.substr(0, 2048)}, {"empty.txt", ""},
        {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.txt", "UTF-8 name"},
    };
    bool ok = ArchiveWriter_AddDirectory(writer, "empty dir", 9, &times) == 0;
    for (const auto &f : files)
        ok = ok && ArchiveWriter_AddFile(writer, f.Path, std::strlen(f.Path), f.Data.data(), f.Data.size(), &times, 0x20) == 0;
    Bytes image;
    if (ok && ArchiveWriter_Finish(writer) == 0) image.assign(buffer.Bytes, buffer.Bytes + buffer.Length);
    ArchiveWriter_Delete(writer);
    if (buffer.Bytes) OV_FREE(buffer.Bytes);
    return image;
}

static void Seed_Archives()
{
    struct { const char *Name; void (*Set)(ArchiveWriterOptions *); } sets[] = {
        {"default", [](ArchiveWriterOptions *) {}},
        {"no-cipher", [](ArchiveWriterOptions *o) { o->NoCipher = 1; }},
        {"key", [](ArchiveWriterOptions *o) { o->KeyString = "k3y"; }},
        {"raw-header", [](ArchiveWriterOptions *o) { o->RawHeader = 1; }},
        {"no-lz", [](ArchiveWriterOptions *o) { o->NoLz = 1; }},
        {"no-huffman", [](ArchiveWriterOptions *o) { o->NoHuffman = 1; }},
        {"headtail-1", [](ArchiveWriterOptions *o) { o->HuffmanHeadTailKB = 1; o->ForceCoding = 1; }},
        {"headtail-4", [](ArchiveWriterOptions *o) { o->HuffmanHeadTailKB = 4; o->ForceCoding = 1; }},
        {"huffman-only", [](ArchiveWriterOptions *o) { o->NoLz = 1; o->HuffmanHeadTailKB = 255; o->ForceCoding = 1; }},
        {"plain", [](ArchiveWriterOptions *o) { o->NoLz = 1; o->NoHuffman = 1; o->RawHeader = 1; o->NoCipher = 1; }},
        {"names-932", [](ArchiveWriterOptions *o) { o->NameCodeFormat = 932; }},
    };
    for (const auto &set : sets)
    {
        ArchiveWriterOptions options;
        ArchiveWriter_DefaultOptions(&options);
        set.Set(&options);
        Bytes image = Seed_Archive(options);
        if (image.empty()) continue;
        Seed_Write("archive", std::string(set.Name) + ".ova", image.data(), image.size());
        const std::uint64_t length = EmbeddedTextLength(image.size());
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        if (EmbeddedTextEncode(image.data(), image.size(), &text[0], text.size()) == 0)
            Seed_Write("embedded_text", std::string(set.Name) + ".txt", text.data(), static_cast<std::size_t>(length));
    }
}

// Format choices are taken from the front of an input (see FuzzReader): the seeds put the
// index bytes there, then the text.
static void Seed_Texts()
{
    const std::string mixed = "ASCII \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80 \xEF\xBD\xB1";
    const std::string sjis = "\x82\xA0\x82\xA2 \xB1 abc";
    const std::string utf16 = std::string("a\0\x42\x30\x3D\xD8\x00\xDE", 8);
    // Format indexes into FuzzFormats: 0 = 932, 4 = 1200, 9 = 32766, 11 = 65001.
    Seed_WriteText("convert_string", "utf8-to-sjis", std::string("\x0B\x00\x00\x40", 4) + mixed);
    Seed_WriteText("convert_string", "sjis-to-utf16", std::string("\x00\x04\x01\x40", 4) + sjis);
    Seed_WriteText("convert_string", "utf16-to-utf32", std::string("\x04\x09\x01\x10", 4) + utf16);
    Seed_WriteText("convert_string", "utf8-to-gbk", std::string("\x0B\x01\x00\x08", 4) + mixed);

    // Formatter: out, narrow, wide, wide flag, destination units, 8 doubles (64 bytes), format.
    const std::string doubles(64, '\x3F');
    const char *formats[] = {"%d %5.2f %s %S %c %C %%", "%-08x|%#o|%+lld|%I64u|%p", "%e %g %a %.0f %#.3G",
                             "%*d|%*.*s|%n%Z|%ls", "%hd %hhu %zu %I32x %w %q"};
    int n = 0;
    for (const char *format : formats)
        Seed_WriteText("format_text", "format" + std::to_string(n++), std::string("\x0B\x0B\x04\x00\x40", 5) + doubles + format);
    Seed_WriteText("format_text", "sjis", std::string("\x00\x00\x04\x00\x10", 5) + doubles + "%s \x82\xA0 %d");

    // Scanner: text, narrow, wide, wide flag, then format, a zero byte, input.
    struct { const char *Format, *Input; } scans[] = {
        {"%d %x %o %s", "12 ff 17 word"}, {"%4s%3c%[a-z]%*d %lf", "abcdefghijk 99 2.5"},
        {"VID_%4X&PID_%4X", "VID_045E&PID_028E"}, {"%lld %I64d %hd %u %e", "-9 123456789012 70000 5 1e3"},
        {"%[^,],%n%i", "left,0x1F"},
    };
    n = 0;
    for (const auto &s : scans)
        Seed_WriteText("scan_text", "scan" + std::to_string(n++), std::string("\x0B\x0B\x04\x00", 4) + s.Format + '\0' + s.Input);

    // Heap: a setup byte for each policy, then operations.
    for (int setup = 0; setup < 8; ++setup)
    {
        std::string ops(1, static_cast<char>(setup));
        std::uint32_t x = static_cast<std::uint32_t>(setup) + 7;
        for (int i = 0; i < 256; ++i) ops += static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        Seed_WriteText("heap", "ops" + std::to_string(setup), ops);
    }
}

// The image fixtures the reader tests build, a few of each layout.
static void Seed_Images()
{
    using namespace fixtures;
    const BmpSpec bmps[] = {
        {1, 0, 2, false, {}, 40}, {4, 0, 16, false, {}, 40}, {8, 0, 16, true, {}, 40}, {4, 2, 16, false, {}, 40},
        {8, 1, 16, false, {}, 40}, {16, 0, 8, false, {}, 40}, {16, 3, 8, true, {0xf800, 0x7e0, 0x1f}, 124},
        {24, 0, 16, false, {}, 40}, {32, 0, 16, false, {}, 40}, {32, 3, 16, false, {0x3ff00000, 0xffc00, 0x3ff}, 40},
    };
    int n = 0;
    for (const BmpSpec &spec : bmps)
    {
        const Bytes file = MakeBmp(spec, 13, 5);
        Seed_Write("image_bmp", "bmp" + std::to_string(n++), file.data(), file.size());
    }
    // DDS: a DXT1 chain of three levels, masks with a padded pitch, a Direct3D 9 code, DXGI.
    const DdsSpec ddss[] = {
        {6, 6, 0x20000, 4, FourCC("DXT1"), 0, {}, 0, 3, 0x400008, 0, 0, 0},
        {6, 6, 0x20000, 4, FourCC("DX10"), 0, {}, 0, 3, 0x400008, 0, 71, 0},
        {3, 2, 0x8, 0x41, 0, 32, {0xff0000, 0xff00, 0xff, 0xff000000}, 16, 0, 0, 0, 0, 0},
        {3, 2, 0, 4, 23, 0, {}, 0, 0, 0, 0, 0, 0},
        {3, 2, 0, 4, FourCC("DX10"), 0, {}, 0, 0, 0, 0, 87, 0},
    };
    n = 0;
    for (const DdsSpec &spec : ddss)
    {
        Bytes file = MakeDdsHeader(spec);
        for (int i = 0; i < 8; ++i) AddSolidColourBlock(file, Colour(i));
        Seed_Write("image_dds", "dds" + std::to_string(n++), file.data(), file.size());
    }
    for (int wide = 0; wide < 2; ++wide)
    {
        const Bytes file = MakeBgra(5, 3, wide != 0);
        Seed_Write("image_bgra", "bgra" + std::to_string(wide), file.data(), file.size());
    }
    Bytes rgb565;
    for (int i = 0; i < 10; ++i) { rgb565.push_back(std::uint8_t(To565(Colour(i)))); rgb565.push_back(std::uint8_t(To565(Colour(i)) >> 8)); }
    std::uint32_t palette[256] = {};
    for (int i = 0; i < 256; ++i) palette[i] = 0xff000000u | Colour(i);
    float pixel[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    Bytes block;
    AddSolidColourBlock(block, 0x00ff00);
    const Bytes dbims[] = {
        MakeDbim({4, 2, 8, 2, 1, 0, 0, 0, 0, 2, 16, {0xf800, 0x7e0, 0x1f, 0}}, rgb565),
        MakeDbim({3, 1, 4, 0, 0, 0, 0, 0, 0, 1, 8, {0xff0000, 0xff00, 0xff, 0xff000000}}, Bytes{9, 10, 11, 0}, palette),
        MakeDbim({1, 1, 16, 1, 1, 0, 4, 32, 1, 16, 0, {}}, Bytes(reinterpret_cast<std::uint8_t *>(pixel), reinterpret_cast<std::uint8_t *>(pixel) + 16)),
        MakeDbim({4, 4, 8, 1, 1, 1, 0, 0, 0, 4, 0, {}}, block),
    };
    n = 0;
    for (const Bytes &file : dbims) Seed_Write("image_dbim", "dbim" + std::to_string(n++), file.data(), file.size());
}

// The reader bound tests' files, each at a limit and one step past it: inputs at the readers'
// edges, where a bound moved by one shows at once.
static void Seed_ImageBounds()
{
    static const struct { const char *Magic, *Target; } Targets[] = {
        {"BM", "image_bmp"}, {"DDS ", "image_dds"}, {"BGRA", "image_bgra"}, {"DBIM", "image_dbim"}};
    int n = 0;
    for (const fixtures::Bound &b : fixtures::Bounds())
        for (const fixtures::Bytes *file : {&b.AtLimit, &b.Past})
            for (const auto &t : Targets)
                if (file->size() >= std::strlen(t.Magic) && std::memcmp(file->data(), t.Magic, std::strlen(t.Magic)) == 0)
                    Seed_Write(t.Target, "bound" + std::to_string(n++), file->data(), file->size());
}

// Font files as LoadFontData reads them: an sfnt file of two tables, a CFF one, and a
// collection of both faces.
static void Seed_Fonts()
{
    auto put32 = [](Bytes &b, std::uint32_t v) { for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s)); };
    auto put16 = [](Bytes &b, std::uint32_t v) { b.push_back(std::uint8_t(v >> 8)); b.push_back(std::uint8_t(v)); };
    auto face = [&](std::uint32_t tag, std::uint32_t base) {
        Bytes b;
        put32(b, tag);
        put16(b, 2); put16(b, 32); put16(b, 1); put16(b, 0);
        const std::uint32_t first = base + 12 + 2 * 16;
        put32(b, 0x68656164); put32(b, 0); put32(b, first); put32(b, 54);      // 'head'
        put32(b, 0x6D617870); put32(b, 0); put32(b, first + 56); put32(b, 6);  // 'maxp'
        b.resize(b.size() + 56 + 8, 0);
        return b;
    };
    const Bytes truetype = face(0x00010000, 0), cff = face(0x4F54544F, 0);
    Seed_Write("font_data", "truetype", truetype.data(), truetype.size());
    Seed_Write("font_data", "cff", cff.data(), cff.size());
    Bytes collection;
    put32(collection, 0x74746366); put32(collection, 0x00010000); put32(collection, 2);
    const std::uint32_t firstFace = 20, secondFace = firstFace + static_cast<std::uint32_t>(truetype.size());
    put32(collection, firstFace); put32(collection, secondFace);
    const Bytes a = face(0x00010000, firstFace), b = face(0x4F54544F, secondFace);
    collection.insert(collection.end(), a.begin(), a.end());
    collection.insert(collection.end(), b.begin(), b.end());
    Seed_Write("font_data", "collection", collection.data(), collection.size());
}

// Sounds: a WAV of each sample layout, and two short Ogg Vorbis files from oggenc (one with loop
// comments). The first byte of a seed chooses a stream or not, and a loop or not.
static Bytes Seed_Wav(int format, int channels, int bits, int frames)
{
    int align = channels * bits / 8;
    std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * align);
    Bytes b;
    auto put = [&b](std::uint32_t v, int n) { for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(format, 2), put(channels, 2), put(22050, 4), put(22050 * align, 4), put(align, 2), put(bits, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    std::uint32_t x = 5;
    for (std::uint32_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24));
    return b;
}

static void Seed_Sounds()
{
    static const int layouts[][3] = {{1, 1, 8}, {1, 2, 16}, {1, 1, 24}, {1, 2, 32}, {3, 2, 32}};
    int n = 0;
    for (const auto &layout : layouts)
    {
        Bytes wav = Seed_Wav(layout[0], layout[1], layout[2], 300);
        wav.insert(wav.begin(), static_cast<std::uint8_t>(n & 3));
        Seed_Write("sound_wav", "wav" + std::to_string(n++), wav.data(), wav.size());
    }
    // oggenc from vorbis-tools (tools/setup-packages.sh); without it the target starts from nothing.
    std::string wavPath = SeedRoot + "/seed-source.wav", oggPath = SeedRoot + "/seed.ogg";
    Bytes wav = Seed_Wav(1, 2, 16, 6000);
    Seed_Write(".", "seed-source.wav", wav.data(), wav.size());
    const char *variants[] = {"", "-c LOOPSTART=1000 -c LOOPLENGTH=3000 "};
    for (int v = 0; v < 2; ++v)
    {
        std::string command = std::string("oggenc -Q -q 0 ") + variants[v] + "-o '" + oggPath + "' '" + wavPath + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) break;
        FILE *file = std::fopen(oggPath.c_str(), "rb");
        if (!file) break;
        Bytes ogg(1, static_cast<std::uint8_t>(v ? 3 : 1));
        for (int c; (c = std::fgetc(file)) != EOF;) ogg.push_back(static_cast<std::uint8_t>(c));
        std::fclose(file);
        Seed_Write("sound_ogg", "ogg" + std::to_string(v), ogg.data(), ogg.size());
        ogg[0] = 0;
        Seed_Write("sound_ogg", "ogg-whole" + std::to_string(v), ogg.data(), ogg.size());
    }
    std::remove(wavPath.c_str());
    std::remove(oggPath.c_str());
}

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    SeedRoot = argv[1];
    Seed_Archives();
    Seed_Texts();
    Seed_Images();
    Seed_ImageBounds();
    Seed_Fonts();
    Seed_Sounds();
    return 0;
}
