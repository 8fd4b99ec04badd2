// Reading files through the stream table: 64 MiB of mixed files (text, tables, images) opened,
// read whole and closed per storage mode of their archive, beside the same files on disk,
// zlib's inflate of them and memcpy. Run by tools/bench.sh; figures only, no verdicts.
#include "OvArchiveFileSystem.h"
#include "OvArchiveWriter.h"
#include "OvMemory.h"
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>
#include <zlib.h>

// Measures how fast a fixed set of generated files is read through the library's stream table, and
// prints it beside simpler ways of getting the same bytes. main makes the files in memory, times
// memcpy, tracked blocks and zlib on them, then writes them out as plain files and as one archive
// per storage mode. The relative paths stay the same throughout, and Stream_SetDir selects the
// copy they reach. For archives, passes through the table alternate with passes of the bare
// decoder held in BenchDecoder. What was written under the filesbench folder is deleted at the
// end.
typedef std::vector<std::uint8_t> Bytes;

// A generated file, whose bytes stay in memory as the reference that later reads are compared
// with. Path starts with "data/", and the archive code relies on this when it cuts off the first
// five characters.
struct BenchFile
{
    std::string Path; // '/' between names
    Bytes Data;
};

// A xorshift generator. The state must not be zero, because zero would only ever produce zero. The
// files share one state, so an added or removed draw changes the data and sizes of those that
// follow.
static std::uint64_t Bench_Random(std::uint64_t &state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

static Bytes Bench_Text(std::uint64_t &s, std::size_t size)
{
    static const char *const Words[] = {"the", "player", "opens", "a", "door", "to", "the", "castle", "where", "music",
                                        "plays", "and", "enemies", "wait", "for", "night", "falls", "slowly"};
    Bytes d;
    while (d.size() < size)
    {
        // 18 is the number of entries in Words and has to change with the table.
        const char *w = Words[Bench_Random(s) % 18];
        d.insert(d.end(), w, w + std::strlen(w));
        // On average one separator in 16 is a line break, one in 16 a comma, and the rest are
        // spaces.
        std::uint64_t r = Bench_Random(s) % 16;
        d.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    // The last word usually runs past the wanted size, so the text is cut to it exactly.
    d.resize(size);
    return d;
}

static Bytes Bench_Table(std::uint64_t &s, std::size_t size)
{
    Bytes d;
    char line[128];
    for (int row = 0; d.size() < size; ++row)
    {
        // The row number rises while the item number repeats every 37 rows, so row 40 ends in
        // item_3. That gives the compressors both changing and recurring text.
        int n = std::snprintf(line, sizeof line, "%d,%d,%d.%02d,item_%d\n", row, static_cast<int>(Bench_Random(s) % 1000),
                              static_cast<int>(Bench_Random(s) % 100), static_cast<int>(Bench_Random(s) % 100), row % 37);
        // n leaves out the terminator, so no zero byte gets into the table.
        d.insert(d.end(), line, line + n);
    }
    d.resize(size);
    return d;
}

// 32-bit pixels: smooth gradients with a little noise, as in drawn game art.
static Bytes Bench_Image(std::uint64_t &s, std::size_t size)
{
    Bytes d(size);
    const std::size_t width = 512;
    // Only whole pixels are filled. A size that is not a multiple of four leaves its last one to
    // three bytes at zero.
    for (std::size_t i = 0; i + 4 <= size; i += 4)
    {
        // For example, byte offset 4096 is pixel 1024, which lies at x = 0, y = 2.
        std::size_t x = (i / 4) % width, y = (i / 4) / width;
        // The cast wraps: at x = 511 with a noise of 3 the sum 258 is stored as 2.
        d[i] = static_cast<std::uint8_t>(x / 2 + (Bench_Random(s) & 3));
        d[i + 1] = static_cast<std::uint8_t>(y / 2);
        d[i + 2] = static_cast<std::uint8_t>((x + y) / 4);
        d[i + 3] = 255;
    }
    return d;
}

static std::vector<BenchFile> Bench_Files(std::size_t total)
{
    std::vector<BenchFile> files;
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::size_t made = 0;
    for (int i = 0; made < total; ++i)
    {
        // Sizes run from 16384 to 1064959 bytes.
        std::size_t size = 16384 + Bench_Random(s) % (1 << 20);
        // The last file takes just what is left, so the sizes add up to total exactly. The MB/s
        // figures divide total by time and depend on that.
        if (size > total - made) size = total - made;
        BenchFile f;
        // The three kinds take turns, and the running number in the name keeps the paths distinct.
        switch (i % 3)
        {
        case 0: f.Path = "data/text/t" + std::to_string(i) + ".txt"; f.Data = Bench_Text(s, size); break;
        case 1: f.Path = "data/table/c" + std::to_string(i) + ".csv"; f.Data = Bench_Table(s, size); break;
        default: f.Path = "data/img/p" + std::to_string(i) + ".bgra"; f.Data = Bench_Image(s, size); break;
        }
        made += size;
        files.push_back(f);
    }
    return files;
}

static std::wstring Bench_Wide(const std::string &s)
{
    // Each char is widened on its own, which is right for ASCII only. The generated paths and the
    // mode names keep to that.
    std::wstring w(s.begin(), s.end());
    for (wchar_t &c : w)
        if (c == L'/') c = L'\\';
    return w;
}

static bool Bench_Write(const std::wstring &path, const void *bytes, std::size_t size)
{
    // CreateDirectoryW makes one level at a time, so each parent is created in turn from the left.
    // Failures are ignored, since most levels exist already; a folder that is really missing makes
    // CreateFileW fail below.
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // An empty file succeeds without a write, and a short write counts as failure.
    bool ok = !size || (WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size);
    CloseHandle(file);
    return ok;
}

static double Bench_Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens, reads whole and closes every file through the stream table once; seconds.
static double Bench_ReadPass(const std::vector<BenchFile> &files, Bytes *buffer, bool check, bool *same, int *fromArchive)
{
    // The buffer must be at least as large as the largest file, because every file is read into
    // its start.
    const StreamFunctions *table = GetStreamFunctions();
    auto start = std::chrono::steady_clock::now();
    for (const BenchFile &f : files)
    {
        // A file that cannot be opened clears same and is skipped. Turning the path into wide
        // characters is part of the timed work.
        std::uintptr_t h = table->Open(Bench_Wide(f.Path).c_str(), 0, 0, 0);
        if (!h)
        {
            *same = false;
            continue;
        }
        *fromArchive += table->IsArchiveFile(h);
        // With an element size of 1 the result can be compared directly with the file's size in
        // bytes.
        if (table->Read(buffer->data(), 1, f.Data.size(), h) != f.Data.size()) *same = false;
        table->Close(h);
        // The comparison falls inside the timed span, so a checking pass is slower. The callers
        // check on the first pass only and keep the best time of several.
        if (check && std::memcmp(buffer->data(), f.Data.data(), f.Data.size())) *same = false;
    }
    return Bench_Seconds(start);
}

static double Bench_ReadAll(const std::vector<BenchFile> &files, Bytes *buffer, bool *same, int *fromArchive)
{
    double best = 1e30;
    *same = true;
    *fromArchive = 0;
    // same and fromArchive gather over all three passes. The division afterwards turns the count
    // back into files per pass.
    for (int pass = 0; pass < 3; ++pass)
    {
        double t = Bench_ReadPass(files, buffer, pass == 0, same, fromArchive);
        if (t < best) best = t;
    }
    *fromArchive /= 3;
    return best;
}

// The archive's own decoders on the same files, stored bytes already in memory and deciphered:
// what reading through the stream table is measured against.
struct BenchDecoder
{
    // Opened by Bench_DecoderOpen and closed by main, which does so even when opening failed.
    ArchiveObject Object;
    // Offset and Length give the file's stored bytes within the archive image.
    struct Item { ArchiveEntry Entry; std::uint64_t Offset, Length; };
    std::vector<Item> Items;
};

// Looks up every file beforehand, so that the decoder passes time decoding alone. It returns false
// at the first file it cannot resolve.
static bool Bench_DecoderOpen(BenchDecoder *d, const std::vector<BenchFile> &files, std::uint8_t *image, std::uint64_t size)
{
    ArchiveObjectInit(&d->Object);
    if (ArchiveOpenMemory(&d->Object, image, size, 1, 0, nullptr, nullptr) < 0) return false;
    const ArchiveView *view = &d->Object.View;
    for (const BenchFile &f : files)
    {
        // The lookup name has no "data/", uses backslashes and is in upper case:
        // "data/img/p2.bgra" becomes "IMG\P2.BGRA".
        std::string inside = f.Path.substr(5);
        for (char &c : inside)
        {
            if (c == '/') c = '\\';
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
        }
        BenchDecoder::Item it;
        std::uint64_t directory, entry;
        // Each call needs the result of the one before: the entry's position, then the entry, then
        // the range of its stored bytes. The || stops at the first negative result.
        if (Archive_View_FindFile(view, 0, inside.data(), inside.size(), &directory, &entry) < 0 ||
            Archive_View_GetEntry(view, entry, &it.Entry) < 0 || Archive_View_StoredRange(view, &it.Entry, &it.Offset, &it.Length) < 0)
            return false;
        d->Items.push_back(it);
    }
    return true;
}

static double Bench_DecoderPass(BenchDecoder *d, Bytes *buffer, bool *same)
{
    // The passes take the image from the object and not from the pointer given at opening, whose
    // block main frees right after that.
    const std::uint8_t *image = static_cast<const std::uint8_t *>(ArchiveGetImage(&d->Object));
    auto start = std::chrono::steady_clock::now();
    // same reflects only the decoder's return values here; the decoded bytes are not compared with
    // the originals.
    for (const BenchDecoder::Item &it : d->Items)
        if (Archive_View_DecodeFile(&d->Object.View, &it.Entry, image + it.Offset, it.Length, buffer->data()) < 0) *same = false;
    return Bench_Seconds(start);
}

int main()
{
    const std::size_t total = 64u << 20;
    std::vector<BenchFile> files = Bench_Files(total);
    std::size_t largest = 0;
    // One buffer of the largest size serves every pass, so the timed loops need not resize it.
    for (const BenchFile &f : files) largest = f.Data.size() > largest ? f.Data.size() : largest;
    Bytes buffer(largest);
    // total is in binary units and the rates in decimal ones: 64 MiB count as about 67.1 MB.
    const double mb = static_cast<double>(total) / 1e6;

    wchar_t home[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, home);
    const std::wstring root = std::wstring(home) + L"\\filesbench";
    CreateDirectoryW(root.c_str(), nullptr);

    std::printf("Reading %zu files (%zu MiB of text, tables and images) through the stream table, MB/s of file data:\n",
                files.size(), total >> 20);

    // The limit: the bytes copied once.
    {
        double best = 1e30;
        for (int pass = 0; pass < 3; ++pass)
        {
            auto start = std::chrono::steady_clock::now();
            for (const BenchFile &f : files) std::memcpy(buffer.data(), f.Data.data(), f.Data.size());
            double t = Bench_Seconds(start);
            if (t < best) best = t;
        }
        std::printf("  %-34s %9.0f\n", "memcpy", mb / best);
    }

    // What a decoded file costs before any decoding: a fresh tracked block of its size,
    // written once and freed, as a compressed file's open and close do.
    {
        double best = 1e30;
        for (int pass = 0; pass < 3; ++pass)
        {
            auto start = std::chrono::steady_clock::now();
            for (const BenchFile &f : files)
            {
                void *block = OV_ALLOC(f.Data.size());
                if (block) std::memcpy(block, f.Data.data(), f.Data.size());
                OV_FREE(block);
            }
            double t = Bench_Seconds(start);
            if (t < best) best = t;
        }
        std::printf("  %-34s %9.0f\n", "tracked block per file, filled", mb / best);
    }

    // zlib level 6, one stream per file: inflate of the same files.
    {
        std::vector<Bytes> packed(files.size());
        std::size_t packedBytes = 0;
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            // compressBound gives the worst case. compress2 takes length as the room available and
            // returns the real size in it, hence the second resize. Packing is not timed.
            uLongf length = compressBound(static_cast<uLong>(files[i].Data.size()));
            packed[i].resize(length);
            compress2(packed[i].data(), &length, files[i].Data.data(), static_cast<uLong>(files[i].Data.size()), 6);
            packed[i].resize(length);
            packedBytes += length;
        }
        double best = 1e30;
        bool same = true;
        for (int pass = 0; pass < 3; ++pass)
        {
            auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < files.size(); ++i)
            {
                // uncompress replaces length with the size it wrote, so the full capacity must be
                // set again for each file.
                uLongf length = static_cast<uLongf>(buffer.size());
                if (uncompress(buffer.data(), &length, packed[i].data(), static_cast<uLong>(packed[i].size())) != Z_OK ||
                    length != files[i].Data.size())
                    same = false;
            }
            double t = Bench_Seconds(start);
            if (t < best) best = t;
        }
        std::printf("  %-34s %9.0f   (ratio %.3f%s)\n", "zlib inflate, in memory", mb / best,
                    static_cast<double>(packedBytes) / static_cast<double>(total), same ? "" : ", MISMATCH");
    }

    // Without the archive layer none of the stream measurements can run, so the program ends here
    // with an error code.
    if (InitializeArchive() < 0) return 1;
    SetStreamFunctions(nullptr);

    // The same files as plain files on disk, through the same table.
    {
        const std::wstring folder = root + L"\\plain";
        // The write results are not tested here; a file that is missing shows up as a failed open
        // and prints MISMATCH.
        for (const BenchFile &f : files) Bench_Write(folder + L"\\" + Bench_Wide(f.Path), f.Data.data(), f.Data.size());
        Stream_SetDir(folder.c_str());
        bool same;
        int archived;
        double t = Bench_ReadAll(files, &buffer, &same, &archived);
        std::printf("  %-34s %9.0f%s\n", "plain files on disk", mb / t, same ? "" : "   MISMATCH");
    }

    // A storage mode, where a nonzero flag turns that compression step off. Name must begin with
    // the nine characters "archive, ", because Name + 9 serves as folder name and summary label.
    struct Mode
    {
        const char *Name;
        int NoLz, NoHuffman;
    };
    std::uint64_t peak = 0;
    const Mode modes[] = {{"archive, stored", 1, 1}, {"archive, LZ", 0, 1}, {"archive, Huffman", 1, 0}, {"archive, LZ + Huffman", 0, 0}};
    for (const Mode &mode : modes)
    {
        ArchiveWriterOptions options;
        ArchiveWriter_DefaultOptions(&options);
        options.NoLz = mode.NoLz;
        options.NoHuffman = mode.NoHuffman;
        // The writer's output collects in this memory block, which main has to free with OV_FREE
        // on both the failing and the normal path.
        ArchiveWriterBuffer out = {nullptr, 0, 0};
        ArchiveWriter *writer = ArchiveWriter_Create(&options, ArchiveWriter_BufferOutput, &out);
        const ArchiveWriterTimes times = {0, 0, 0};
        // After the first failure the && chain skips the remaining steps, so a single test further
        // down handles them all.
        bool ok = writer != nullptr;
        for (const BenchFile &f : files)
        {
            // Inside the archive data.ova the paths start below data/.
            std::string inside = f.Path.substr(5);
            ok = ok && ArchiveWriter_AddFile(writer, inside.data(), inside.size(), f.Data.data(), f.Data.size(), &times, 0x20) == 0;
        }
        ok = ok && ArchiveWriter_Finish(writer) == 0;
        // "archive, LZ" gives the folder filesbench\LZ. The clean-up at the end builds the same
        // path again and must stay in step with this.
        const std::wstring folder = root + L"\\" + Bench_Wide(mode.Name + 9);
        ok = ok && Bench_Write(folder + L"\\data.ova", out.Bytes, static_cast<std::size_t>(out.Length));
        const double ratio = static_cast<double>(out.Length) / static_cast<double>(total);
        if (!ok)
        {
            if (writer) ArchiveWriter_Delete(writer);
            if (out.Bytes) OV_FREE(out.Bytes);
            std::printf("  %-34s packing failed\n", mode.Name);
            continue;
        }
        // This folder holds data.ova and no data folder, so paths starting with "data" have to
        // come from the archive. The printed count of archive files shows whether they did.
        Stream_SetDir(folder.c_str());
        // The stream table and the decoders alone take turns, so that both see the same load.
        BenchDecoder decoder;
        // If the decoder cannot be opened, both flags start false: its passes are skipped and both
        // result lines print MISMATCH.
        bool same = Bench_DecoderOpen(&decoder, files, out.Bytes, out.Length), decodedSame = same;
        if (writer) ArchiveWriter_Delete(writer);
        if (out.Bytes) OV_FREE(out.Bytes);
        int archived = 0;
        double best = 1e30, decoderBest = 1e30;
        // The writer and its output are freed before this point, so they count neither in base nor
        // in the peak.
        MemResetPeakAllocSize();
        const std::uint64_t base = MemGetTotalAllocSize();
        for (int pass = 0; pass < 5; ++pass)
        {
            double t = Bench_ReadPass(files, &buffer, pass == 0, &same, &archived);
            best = t < best ? t : best;
            // Taken before the decoder's first pass, so the peak covers one pass through the
            // stream table and nothing of the decoder's own.
            if (pass == 0) peak = MemResetPeakAllocSize() - base;
            if (decodedSame)
            {
                t = Bench_DecoderPass(&decoder, &buffer, &decodedSame);
                decoderBest = t < decoderBest ? t : decoderBest;
            }
        }
        // The divisor is the number of passes above and must change with it.
        archived /= 5;
        ArchiveClose(&decoder.Object);
        std::printf("  %-34s %9.0f   (ratio %.3f, %d of %zu files from the archive%s)\n", mode.Name, mb / best, ratio, archived,
                    files.size(), same ? "" : ", MISMATCH");
        // Both times are for the same bytes, so decoder time over table time is the table's
        // relative speed: 0.10 s against 0.125 s prints 0.80x.
        std::printf("  %-34s %9.0f   stream table / decoder: %.2fx%s\n", "    its decoder alone", mb / decoderBest,
                    decoderBest / best, decodedSame ? "" : ", MISMATCH");
        std::printf("  %-34s %9.2f   of the largest file (%zu bytes)\n", "    peak heap of one pass", static_cast<double>(peak) / static_cast<double>(largest), largest);
        // The stored mode has no compression to measure against and gets no summary line.
        if (!mode.NoLz || !mode.NoHuffman)
            std::printf("summary: files: %s through the stream table %.2fx its decoder alone (goal >= 0.8), peak heap %.2fx the largest file (goal < 2)\n",
                        mode.Name + 9, decoderBest / best, static_cast<double>(peak) / static_cast<double>(largest));
    }
    // The directory is set back and the archive layer ended before the deletions, since an archive
    // still open could keep its file from being deleted.
    Stream_SetDir(home);
    TerminateArchive();

    // The files written for the run go again (folders deepest first).
    for (const BenchFile &f : files) DeleteFileW((root + L"\\plain\\" + Bench_Wide(f.Path)).c_str());
    for (const wchar_t *folder : {L"\\plain\\data\\text", L"\\plain\\data\\table", L"\\plain\\data\\img", L"\\plain\\data", L"\\plain"})
        RemoveDirectoryW((root + folder).c_str());
    for (const Mode &mode : modes)
    {
        const std::wstring folder = root + L"\\" + Bench_Wide(mode.Name + 9);
        DeleteFileW((folder + L"\\data.ova").c_str());
        RemoveDirectoryW(folder.c_str());
    }
    // RemoveDirectoryW removes only empty folders, so the root comes last and stays if it holds
    // anything else.
    RemoveDirectoryW(root.c_str());
    return 0;
}
