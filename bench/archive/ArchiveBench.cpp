// Archive decoding and packing speed: 64 MiB of mixed files (text, tables, images) read back
// per storage mode beside zlib's inflate of the same files and memcpy, and the writer's pack
// speed and ratio beside zlib level 6. Run by tools/bench.sh; figures only, no verdicts.
#include "OvArchive_.h"
#include "OvArchiveWriter.h"
#include "OvMemory.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#endif

// Builds a repeatable set of synthetic files, packs it with the archive writer in four storage
// modes and prints how fast each comes back, beside memcpy and zlib. The generators draw on one
// random state passed by reference, so the order of calls decides the data. For each mode, main
// has BenchPack produce an image and open a view on it, hands both to BenchRead for checking and
// timing, then closes the view. BenchTime supplies the repeated measurements, while the two
// packing speeds come from a single pass each. The Huffman and LZ decoders are finally timed alone
// on one long text.
typedef std::vector<std::uint8_t> Bytes;

struct BenchFile
{
    std::string Name;
    Bytes Data;
};

// A xorshift generator: each call advances the caller's state and returns it. The state must not
// start at zero, because shifts and exclusive-ors of zero give zero for ever; both seeds used here
// are nonzero.
static std::uint64_t BenchRandom(std::uint64_t &state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Text of words with punctuation, tables of numbers, and pictures with smooth gradients and
// some noise: the kinds of file a game ships.
static Bytes BenchText(std::uint64_t &s, std::size_t size)
{
    static const char *const Words[] = {"the", "player", "enters", "a", "dark", "room", "and", "sees", "the", "door", "of", "old",
                                        "castle", "where", "music", "plays", "quietly", "while", "enemies", "wait", "for", "night"};
    Bytes d;
    while (d.size() < size)
    {
        // 22 is the number of entries in Words and must follow the table when it changes. "the"
        // stands there twice, so it is drawn about twice as often as the others.
        const char *w = Words[BenchRandom(s) % 22];
        d.insert(d.end(), w, w + std::strlen(w));
        // Of sixteen draws, on average one ends the line, one gives a comma and fourteen give a
        // space.
        std::uint64_t r = BenchRandom(s) % 16;
        d.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    // The loop stops only after reaching the size, so the last word or separator may overshoot;
    // cutting it here gives exactly the bytes asked for.
    d.resize(size);
    return d;
}

static Bytes BenchTable(std::uint64_t &s, std::size_t size)
{
    Bytes d;
    char line[128];
    for (int row = 0; d.size() < size; ++row)
    {
        int n = std::snprintf(line, sizeof line, "%d,%d,%d.%02d,item_%d,%d\n", row, static_cast<int>(BenchRandom(s) % 1000),
                              static_cast<int>(BenchRandom(s) % 100), static_cast<int>(BenchRandom(s) % 100), row % 37,
                              static_cast<int>(BenchRandom(s) % 3));
        // snprintf's count leaves out the terminating zero, so none gets into the data. A row is
        // far shorter than the 128 units of line, so n is also the length really written.
        d.insert(d.end(), line, line + n);
    }
    d.resize(size);
    return d;
}

static Bytes BenchImage(std::uint64_t &s, std::size_t size)
{
    Bytes d(size);
    // A row is 512 pixels of four bytes, 2048 bytes in all.
    const std::size_t width = 512 * 4;
    for (std::size_t i = 0; i < size; ++i)
    {
        std::size_t x = (i % width) / 4, y = i / width, c = i % 4;
        // The fourth byte of a pixel starts at 255; the others climb at different slopes. Byte
        // 20881 is row 10, pixel 100, channel 1: (100 * 2 + 10 * 2) / 5 = 44.
        int v = c == 3 ? 255 : static_cast<int>((x * (c + 1) + y * 2) / 5 % 256);
        // About one byte in eight is shifted by -2 to +2. The cast below wraps the result, so 255
        // + 2 is stored as 1.
        if (BenchRandom(s) % 8 == 0) v += static_cast<int>(BenchRandom(s) % 5) - 2;
        d[i] = static_cast<std::uint8_t>(v);
    }
    return d;
}

static std::vector<BenchFile> BenchFiles(std::size_t total)
{
    std::vector<BenchFile> files;
    // A fixed seed keeps the file sizes the same from run to run, so that figures can be compared.
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::size_t sum = 0;
    for (int i = 0; sum < total; ++i)
    {
        // The largest size is 4096 + 1572863 = 1576959 bytes, which fits the 2 MiB output buffers
        // of BenchRead and main. Raising this range means enlarging those too.
        std::size_t size = 4096 + BenchRandom(s) % (1536 * 1024);
        // The last file is trimmed so that the sizes add up to total exactly, which the speed
        // figures divide by.
        if (size > total - sum) size = total - sum;
        BenchFile f;
        int kind = i % 3;
        f.Name = (kind == 0 ? "text/t" : kind == 1 ? "table/b" : "image/i") + std::to_string(i) + (kind == 2 ? ".bmp" : ".txt");
        f.Data = kind == 0 ? BenchText(s, size) : kind == 1 ? BenchTable(s, size) : BenchImage(s, size);
        sum += size;
        files.push_back(std::move(f));
    }
    return files;
}

// CPU time of this thread: the build machine is shared, and wall time there measures the
// neighbours as much as the code.
static double BenchNow()
{
#if defined(_WIN32)
    FILETIME creation, exit, kernel, user;
    GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user);
    // FILETIME counts units of 100 ns, hence 1e-7. The high half is widened before the shift,
    // since a 32-bit value cannot be shifted by 32.
    auto seconds = [](const FILETIME &t) { return static_cast<double>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7; };
    return seconds(kernel) + seconds(user);
#else
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

// Seconds of one run of work: repeated until a quarter second has passed (the clock ticks
// coarsely under Wine), best of three such measurements.
template <class Work> static double BenchTime(Work work)
{
    double best = 1e9;
    for (int pass = 0; pass < 3; ++pass)
    {
        int runs = 0;
        double start = BenchNow(), elapsed = 0;
        // The work runs at least once, so runs is never zero in the division. Work of 0.1 s runs
        // three times and gives 0.3 / 3. It must therefore be repeatable without changing its own
        // input.
        do
        {
            work();
            ++runs;
            elapsed = BenchNow() - start;
        } while (elapsed < 0.25);
        best = elapsed / runs < best ? elapsed / runs : best;
    }
    return best;
}

static double BenchMBs(std::size_t bytes, double seconds) { return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds; }

struct BenchArchive
{
    // BenchPack opens View on a pointer into Image, so Image must stay unchanged until main has
    // closed View.
    Bytes Image;
    ArchiveView View;
    double PackSeconds;
};

// Once a step fails, ok short-circuits the remaining writer calls, but the writer and its buffer
// are still released. The time covers creation to finish, not the copy into Image.
static bool BenchPack(const std::vector<BenchFile> &files, const ArchiveWriterOptions &options, BenchArchive *a)
{
    ArchiveWriterBuffer buffer = {nullptr, 0, 0};
    double start = BenchNow();
    ArchiveWriter *w = ArchiveWriter_Create(&options, ArchiveWriter_BufferOutput, &buffer);
    bool ok = w != nullptr;
    for (const BenchFile &f : files)
        ok = ok && ArchiveWriter_AddFile(w, f.Name.data(), f.Name.size(), f.Data.data(), f.Data.size(), nullptr, 0x20) == 0;
    ok = ok && ArchiveWriter_Finish(w) == 0;
    a->PackSeconds = BenchNow() - start;
    if (w) ArchiveWriter_Delete(w);
    if (ok) a->Image.assign(buffer.Bytes, buffer.Bytes + buffer.Length);
    if (buffer.Bytes) OV_FREE(buffer.Bytes);
    ArchiveHeader header;
    std::uint64_t offset, length;
    Archive_View_Init(&a->View);
    // The order matters: the header read first yields the stored block's offset and length, and
    // these locate the bytes the view is opened on.
    return ok && Archive_Header_Read(a->Image.data(), a->Image.size(), &header) == 0 &&
           Archive_Header_StoredBlock(&header, a->Image.size(), &offset, &length) == 0 &&
           Archive_View_Open(&a->View, &header, a->Image.data() + offset, length, a->Image.size(), nullptr, -1) == 0;
}

// Reads every file as the archive file system does: stored bytes into a buffer (a memcpy here
// stands for the file read), deciphered, decoded. Best of three passes.
static double BenchRead(const std::vector<BenchFile> &files, BenchArchive *a, bool *same)
{
    struct Item { std::uint64_t Directory, Entry, Offset, Length; ArchiveEntry Data; std::uint8_t Key[7]; };
    // Looking the files up beforehand keeps the name search and key derivation out of the timing.
    // Items keep the order of files, so items[i] is checked against files[i].
    std::vector<Item> items;
    for (const BenchFile &f : files)
    {
        Item it;
        Archive_View_FindFile(&a->View, 0, f.Name.data(), f.Name.size(), &it.Directory, &it.Entry);
        Archive_View_GetEntry(&a->View, it.Entry, &it.Data);
        Archive_View_StoredRange(&a->View, &it.Data, &it.Offset, &it.Length);
        Archive_View_FileKey(&a->View, it.Directory, it.Entry, it.Key);
        items.push_back(it);
    }
    Bytes stored(2 << 20), out(2 << 20);
    *same = true;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const Item &it = items[i];
        std::memcpy(stored.data(), a->Image.data() + it.Offset, static_cast<std::size_t>(it.Length));
        ArchiveCipher(stored.data(), it.Length, it.Data.DataSize, it.Key);
        if (Archive_View_DecodeFile(&a->View, &it.Data, stored.data(), it.Length, out.data()) < 0 ||
            std::memcmp(out.data(), files[i].Data.data(), files[i].Data.size()))
            *same = false;
    }
    // The timed pass leaves out the comparison made above. The cipher works in place, so the
    // stored bytes must be copied afresh before each decoding.
    return BenchTime([&] {
        for (const Item &it : items)
        {
            std::memcpy(stored.data(), a->Image.data() + it.Offset, static_cast<std::size_t>(it.Length));
            ArchiveCipher(stored.data(), it.Length, it.Data.DataSize, it.Key);
            Archive_View_DecodeFile(&a->View, &it.Data, stored.data(), it.Length, out.data());
        }
    });
}

int main()
{
    const std::size_t total = 64u << 20;
    std::printf("Generating %zu MiB of text, tables and images...\n", total >> 20);
    std::vector<BenchFile> files = BenchFiles(total);

    // zlib level 6, one stream per file, the reference for both directions.
    std::vector<Bytes> deflated(files.size());
    double start = BenchNow();
    std::size_t zlibSize = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        uLongf n = compressBound(static_cast<uLong>(files[i].Data.size()));
        deflated[i].resize(n);
        // n goes in as the capacity and comes back as the compressed length, to which the buffer
        // is then cut.
        compress2(deflated[i].data(), &n, files[i].Data.data(), static_cast<uLong>(files[i].Data.size()), 6);
        deflated[i].resize(n);
        zlibSize += n;
    }
    double zlibPack = BenchNow() - start;
    Bytes out(2 << 20);
    double inflateBest = BenchTime([&] {
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            // uncompress overwrites n with the decoded length, so the capacity has to be set again
            // for each file.
            uLongf n = static_cast<uLongf>(out.size());
            uncompress(out.data(), &n, deflated[i].data(), static_cast<uLong>(deflated[i].size()));
        }
    });
    double copyBest = BenchTime([&] {
        for (const BenchFile &f : files) std::memcpy(out.data(), f.Data.data(), f.Data.size());
    });

    struct Mode { const char *Name; int NoLz, NoHuffman; };
    static const Mode Modes[] = {{"plain (stored)", 1, 1}, {"LZ", 0, 1}, {"Huffman", 1, 0}, {"LZ + Huffman", 0, 0}};
    std::printf("\nReading %zu files (%zu MiB) back, MB/s of file data per CPU second (cipher on):\n", files.size(), total >> 20);
    std::printf("  %-16s %10s %10s\n", "", "MB/s", "size");
    std::printf("  %-16s %10.0f %9.1f%%\n", "memcpy", BenchMBs(total, copyBest), 100.0);
    std::printf("  %-16s %10.0f %9.1f%%\n", "zlib inflate", BenchMBs(total, inflateBest), 100.0 * static_cast<double>(zlibSize) / static_cast<double>(total));
    double packSeconds = 0;
    std::size_t packSize = 0;
    for (const Mode &m : Modes)
    {
        ArchiveWriterOptions o;
        ArchiveWriter_DefaultOptions(&o);
        o.NoLz = m.NoLz;
        o.NoHuffman = m.NoHuffman;
        o.ForceCoding = 1;
        BenchArchive a;
        if (!BenchPack(files, o, &a))
        {
            std::printf("  %-16s packing failed\n", m.Name);
            continue;
        }
        bool same = false;
        double t = BenchRead(files, &a, &same);
        // The archive's percentage counts its whole image, whereas zlib's counts the compressed
        // streams alone.
        std::printf("  %-16s %10.0f %9.1f%%%s\n", m.Name, BenchMBs(total, t), 100.0 * static_cast<double>(a.Image.size()) / static_cast<double>(total),
                    same ? "" : "  (MISMATCH)");
        // Only the mode with both codings is kept for the packing table at the end.
        if (!m.NoLz && !m.NoHuffman)
        {
            packSeconds = a.PackSeconds;
            packSize = a.Image.size();
        }
        Archive_View_Close(&a.View);
    }

    // The decoders alone on one large stream each: the table-driven Huffman decoder and LZ.
    std::uint64_t seed = 12345;
    Bytes text = BenchText(seed, 16u << 20);
    Bytes lz(static_cast<std::size_t>(LzEncodeBound(text.size())));
    std::int64_t lzLength = LzEncode(text.data(), text.size(), lz.data(), lz.size());
    std::uint64_t huffmanLength = 0;
    // The encoder returns a block that the caller owns; it is freed once the timing is done.
    std::uint8_t *huffman = HuffmanEncode(text.data(), text.size(), &huffmanLength);
    Bytes decoded(text.size());
    double lzBest = BenchTime([&] { LzDecode(lz.data(), static_cast<std::uint64_t>(lzLength), decoded.data(), decoded.size()); });
    double huffmanBest = BenchTime([&] { HuffmanDecode(huffman, huffmanLength, decoded.data(), decoded.size()); });
    OV_FREE(huffman);
    std::printf("\nDecoders alone on 16 MiB of text: LzDecode %.0f MB/s, HuffmanDecode %.0f MB/s (zlib inflate above: %.0f MB/s)\n",
                BenchMBs(text.size(), lzBest), BenchMBs(text.size(), huffmanBest), BenchMBs(total, inflateBest));
    // inflateBest covers 64 MiB and the decoders 16 MiB, so the ratio is scaled by a quarter: 0.4
    // s against 0.05 s gives 8 * 0.25 = 2.00x.
    std::printf("summary: archive: HuffmanDecode alone %.0f MB/s (goal >= 500), LzDecode alone %.0f MB/s, %.2fx and %.2fx zlib inflate\n",
                BenchMBs(text.size(), huffmanBest), BenchMBs(text.size(), lzBest), inflateBest / huffmanBest * text.size() / total,
                inflateBest / lzBest * text.size() / total);

    std::printf("\nPacking %zu MiB (ovarc pack's defaults: LZ + Huffman, cipher):\n", total >> 20);
    std::printf("  %-16s %10.1f MB/s %9.1f%%\n", "ovarc writer", BenchMBs(total, packSeconds), 100.0 * static_cast<double>(packSize) / static_cast<double>(total));
    std::printf("  %-16s %10.1f MB/s %9.1f%%\n", "zlib level 6", BenchMBs(total, zlibPack), 100.0 * static_cast<double>(zlibSize) / static_cast<double>(total));
    return 0;
}
