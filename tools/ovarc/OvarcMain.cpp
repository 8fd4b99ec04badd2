// ovarc: packs a folder into an Orvex archive, lists and extracts archives, and turns a folder
// into the embedded-data text form for the build. Game programmers and the build call it;
// every failure is one line on stderr and a non-zero exit.
#include "OvArchive_.h"
#include "OvArchiveWriter.h"
#include "OvMemory.h"
#include "OvNativeShim.h"
#include "OvarcPlatform.h"
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

static const char OVARC_USAGE[] =
    "usage: ovarc pack ARCHIVE FOLDER [--no-cipher] [--key KEY] [--raw-header] [--no-lz] [--no-huffman] [--headtail N] "
    "| ovarc list ARCHIVE [--key KEY] | ovarc extract ARCHIVE FOLDER [--key KEY] "
    "| ovarc embed FOLDER OUTPUT_CPP SYMBOL [--cipher] [--key KEY] [--raw-header]";

// The run's state: the first failure is the one line the run ends with.
static struct
{
    std::string Failure;
} Ovarc;

static int Ovarc_Fail(const char *format, ...)
{
    if (!Ovarc.Failure.empty()) return -1;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Ovarc.Failure = text;
    // The archive code's own word on what was wrong, when it said one.
    if (*NativeShim_LastLog())
    {
        Ovarc.Failure += " (";
        Ovarc.Failure += NativeShim_LastLog();
        Ovarc.Failure += ")";
    }
    return -1;
}

struct OvarcOptions
{
    std::vector<std::string> Positional;
    ArchiveWriterOptions Writer;
    std::string Key;
    bool HasKey = false;
    bool Cipher = false; // embed only
};

static bool Ovarc_ParseOptions(const std::vector<std::string> &args, OvarcOptions *o, std::string *error)
{
    ArchiveWriter_DefaultOptions(&o->Writer);
    for (std::size_t i = 2; i < args.size(); ++i)
    {
        const std::string &a = args[i];
        if (a == "--no-cipher") o->Writer.NoCipher = 1;
        else if (a == "--cipher") o->Cipher = true;
        else if (a == "--raw-header") o->Writer.RawHeader = 1;
        else if (a == "--no-lz") o->Writer.NoLz = 1;
        else if (a == "--no-huffman") o->Writer.NoHuffman = 1;
        else if (a == "--force-coding") o->Writer.ForceCoding = 1;
        else if (a == "--key" || a == "--headtail")
        {
            if (i + 1 == args.size()) { *error = a + " needs a value"; return false; }
            const std::string &v = args[++i];
            if (a == "--key")
            {
                if (v.size() > ARCHIVE_KEY_STRING_MAX) { *error = "the key is longer than 63 bytes"; return false; }
                o->Key = v;
                o->HasKey = true;
                continue;
            }
            char *end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 1 || n > 255) { *error = "--headtail takes a number of KiB from 1 to 255 (255: whole files)"; return false; }
            o->Writer.HuffmanHeadTailKB = static_cast<int>(n);
        }
        else if (a.size() > 1 && a[0] == '-' && a[1] == '-') { *error = "unknown option " + a; return false; }
        else o->Positional.push_back(a);
    }
    return true;
}

// ---- Files ----

struct OvarcFile
{
    std::FILE *File = nullptr;
    std::uint64_t Position = 0;
    ~OvarcFile() { if (File) std::fclose(File); }
};

static int Ovarc_Output(void *user, std::uint64_t offset, const void *bytes, std::size_t length)
{
    OvarcFile *f = static_cast<OvarcFile *>(user);
    if (offset != f->Position && Ovarc_Seek(f->File, offset) < 0) return -1;
    if (std::fwrite(bytes, 1, length, f->File) != length) return -1;
    f->Position = offset + length;
    return 0;
}

static int Ovarc_ReadAt(OvarcFile *f, const std::string &path, std::uint64_t offset, void *bytes, std::size_t length)
{
    if ((offset != f->Position && Ovarc_Seek(f->File, offset) < 0) || std::fread(bytes, 1, length, f->File) != length)
        return Ovarc_Fail("%s: read failed", path.c_str());
    f->Position = offset + length;
    return 0;
}

static int Ovarc_ReadWhole(const std::string &path, std::vector<std::uint8_t> *data)
{
    OvarcFile f;
    std::uint64_t size = 0;
    if (!(f.File = Ovarc_Open(path, "rb")) || Ovarc_Size(f.File, &size) < 0) return Ovarc_Fail("%s: cannot open", path.c_str());
    data->resize(static_cast<std::size_t>(size));
    f.Position = ARCHIVE_NONE;
    return size ? Ovarc_ReadAt(&f, path, 0, data->data(), data->size()) : 0;
}

// ---- pack and embed ----

struct OvarcPacker
{
    ArchiveWriter *Writer;
    std::string Skip; // the archive being written, when it lies inside the folder
    bool AsciiOnly;
    std::uint64_t Files = 0;
};

static int Ovarc_PackFolder(OvarcPacker *p, const std::string &disk, const std::string &inside)
{
    std::vector<OvarcDirEntry> entries;
    if (Ovarc_ListDirectory(disk, &entries) < 0) return Ovarc_Fail("%s: cannot list the folder", disk.c_str());
    // A stable order: the archive then does not depend on how the system lists the folder.
    std::sort(entries.begin(), entries.end(), [](const OvarcDirEntry &a, const OvarcDirEntry &b) { return a.Name < b.Name; });
    for (const OvarcDirEntry &e : entries)
    {
        const std::string path = disk + "/" + e.Name;
        const std::string name = inside.empty() ? e.Name : inside + "/" + e.Name;
        if (path == p->Skip) continue;
        if (p->AsciiOnly)
            for (unsigned char c : e.Name)
                if (c >= 0x80) return Ovarc_Fail("%s: embedded archives take ASCII names only", path.c_str());
        if (e.IsDirectory)
        {
            if (ArchiveWriter_AddDirectory(p->Writer, name.data(), name.size(), &e.Times) < 0)
                return Ovarc_Fail("%s: cannot add the folder (a name that differs only in case?)", path.c_str());
            if (Ovarc_PackFolder(p, path, name) < 0) return -1;
            continue;
        }
        std::vector<std::uint8_t> data;
        if (Ovarc_ReadWhole(path, &data) < 0) return -1;
        if (ArchiveWriter_AddFile(p->Writer, name.data(), name.size(), data.data(), data.size(), &e.Times, e.Attributes) < 0)
            return Ovarc_Fail("%s: cannot add the file (a name that differs only in case, or a write error)", path.c_str());
        ++p->Files;
    }
    return 0;
}

static int Ovarc_CheckFolder(const std::string &folder)
{
    return Ovarc_IsDirectory(folder) ? 0 : Ovarc_Fail("%s: not a folder", folder.c_str());
}

static int Ovarc_Pack(const OvarcOptions &o)
{
    if (o.Positional.size() != 2) return Ovarc_Fail("pack takes ARCHIVE FOLDER");
    const std::string &archive = o.Positional[0], &folder = o.Positional[1];
    if (Ovarc_CheckFolder(folder) < 0) return -1;
    ArchiveWriterOptions options = o.Writer;
    options.KeyString = o.HasKey ? o.Key.c_str() : nullptr;
    // Written beside the target and renamed at the end, so a failed run leaves no half archive.
    const std::string temporary = archive + ".tmp";
    OvarcFile out;
    if (!(out.File = Ovarc_Open(temporary, "wb"))) return Ovarc_Fail("%s: cannot create", temporary.c_str());
    std::unique_ptr<ArchiveWriter, void (*)(ArchiveWriter *)> writer(ArchiveWriter_Create(&options, Ovarc_Output, &out), ArchiveWriter_Delete);
    if (!writer) return Ovarc_Fail("cannot start the archive");
    OvarcPacker packer = {writer.get(), folder + "/" + temporary.substr(temporary.find_last_of("/\\") + 1), false};
    if (Ovarc_PackFolder(&packer, folder, "") < 0 || ArchiveWriter_Finish(writer.get()) < 0 || std::fflush(out.File) != 0)
    {
        Ovarc_Fail("%s: cannot write", temporary.c_str());
        std::fclose(out.File);
        out.File = nullptr;
        std::remove(temporary.c_str());
        return -1;
    }
    std::uint64_t input = ArchiveWriter_InputBytes(writer.get()), size = 0;
    Ovarc_Size(out.File, &size);
    std::fclose(out.File);
    out.File = nullptr;
    std::remove(archive.c_str());
    if (std::rename(temporary.c_str(), archive.c_str()) != 0) return Ovarc_Fail("%s: cannot create", archive.c_str());
    std::printf("%s: %llu files, %llu bytes packed into %llu bytes (%.1f%%)\n", archive.c_str(), static_cast<unsigned long long>(packer.Files),
                static_cast<unsigned long long>(input), static_cast<unsigned long long>(size), input ? 100.0 * static_cast<double>(size) / static_cast<double>(input) : 100.0);
    return 0;
}

static int Ovarc_Embed(const OvarcOptions &o)
{
    if (o.Positional.size() != 3) return Ovarc_Fail("embed takes FOLDER OUTPUT_CPP SYMBOL");
    const std::string &folder = o.Positional[0], &output = o.Positional[1], &symbol = o.Positional[2];
    if (Ovarc_CheckFolder(folder) < 0) return -1;
    if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol[0])) ||
        symbol.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        return Ovarc_Fail("%s: not a C++ name", symbol.c_str());
    // Files stay uncompressed so that image + offset is the file; memory archives read names
    // as code page 932, which ASCII names are already.
    ArchiveWriterOptions options = o.Writer;
    options.NoLz = options.NoHuffman = 1;
    options.NoCipher = o.Cipher || o.HasKey ? 0 : 1;
    options.KeyString = o.HasKey ? o.Key.c_str() : nullptr;
    options.NameCodeFormat = 932;
    ArchiveWriterBuffer image = {nullptr, 0, 0};
    std::unique_ptr<ArchiveWriter, void (*)(ArchiveWriter *)> writer(ArchiveWriter_Create(&options, ArchiveWriter_BufferOutput, &image), ArchiveWriter_Delete);
    if (!writer) return Ovarc_Fail("cannot start the archive");
    OvarcPacker packer = {writer.get(), "", true};
    int finished = Ovarc_PackFolder(&packer, folder, "") < 0 ? -1 : ArchiveWriter_Finish(writer.get());
    std::unique_ptr<std::uint8_t, void (*)(std::uint8_t *)> imageOwner(image.Bytes, [](std::uint8_t *p) { if (p) OV_FREE(p); });
    if (finished < 0) return Ovarc_Fail("cannot finish the archive");

    std::vector<std::uint8_t> lz(static_cast<std::size_t>(LzEncodeBound(image.Length)));
    std::int64_t lzLength = LzEncode(image.Bytes, image.Length, lz.data(), lz.size());
    if (lzLength < 0) return Ovarc_Fail("the archive is too large to embed");
    std::string text(static_cast<std::size_t>(EmbeddedTextLength(static_cast<std::uint64_t>(lzLength))) + 1, '\0');
    EmbeddedTextEncode(lz.data(), static_cast<std::uint64_t>(lzLength), &text[0], text.size());
    text.pop_back();
    // Read it back the way the library will before anything depends on it.
    std::vector<std::uint8_t> check(static_cast<std::size_t>(lzLength) + 1), back(static_cast<std::size_t>(image.Length) + 1);
    if (EmbeddedTextDecode(text.data(), text.size(), check.data(), check.size()) != lzLength ||
        LzDecode(check.data(), static_cast<std::uint64_t>(lzLength), back.data(), image.Length) != static_cast<std::int64_t>(image.Length) ||
        std::memcmp(back.data(), image.Bytes, static_cast<std::size_t>(image.Length)) != 0)
        return Ovarc_Fail("the embedded text does not decode to the archive");

    OvarcFile out;
    if (!(out.File = Ovarc_Open(output, "wb"))) return Ovarc_Fail("%s: cannot create", output.c_str());
    // A brace list rather than one string literal: MSVC limits the length of string literals.
    // The array is writable because the library decodes the text in place.
    std::fprintf(out.File,
                 "// Made by ovarc embed from the folder %s at build time; do not edit.\n"
                 "// An archive of its files (uncompressed, %s), LZ-coded, in the embedded-data text form.\n"
                 "extern char %s[];\nextern const unsigned int %s_TextLength;\n"
                 "const unsigned int %s_TextLength = %llu;\nchar %s[] = {\n",
                 folder.c_str(), options.NoCipher ? "no cipher" : "enciphered", symbol.c_str(), symbol.c_str(), symbol.c_str(),
                 static_cast<unsigned long long>(text.size()), symbol.c_str());
    for (std::size_t i = 0; i < text.size(); i += 24)
    {
        std::string line;
        for (std::size_t j = i; j < text.size() && j < i + 24; ++j) line += std::to_string(static_cast<int>(text[j])) + ",";
        std::fprintf(out.File, "%s\n", line.c_str());
    }
    std::fprintf(out.File, "0};\n");
    if (std::fflush(out.File) != 0) return Ovarc_Fail("%s: cannot write", output.c_str());
    return 0;
}

// ---- list and extract ----

struct OvarcReader
{
    std::string Path;
    OvarcFile File;
    ArchiveView View;
    bool Extract = false;
    std::string Folder;
    std::vector<std::string> Names; // names of the directories above the current entry
    ~OvarcReader() { Archive_View_Close(&View); }
};

static int Ovarc_OpenArchive(OvarcReader *r, const OvarcOptions &o)
{
    std::uint64_t size = 0;
    if (!(r->File.File = Ovarc_Open(r->Path, "rb")) || Ovarc_Size(r->File.File, &size) < 0) return Ovarc_Fail("%s: cannot open", r->Path.c_str());
    r->File.Position = ARCHIVE_NONE;
    std::uint8_t bytes[ARCHIVE_HEADER_SIZE];
    ArchiveHeader header;
    if (size < ARCHIVE_HEADER_SIZE) return Ovarc_Fail("%s: not an archive (too short)", r->Path.c_str());
    if (Ovarc_ReadAt(&r->File, r->Path, 0, bytes, sizeof bytes) < 0) return -1;
    if (Archive_Header_Read(bytes, sizeof bytes, &header) < 0) return Ovarc_Fail("%s: not an archive (no \"OV\" version 8 header)", r->Path.c_str());
    std::uint64_t offset, length;
    if (Archive_Header_StoredBlock(&header, size, &offset, &length) < 0) return Ovarc_Fail("%s: damaged archive", r->Path.c_str());
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(length));
    if (Ovarc_ReadAt(&r->File, r->Path, offset, stored.data(), stored.size()) < 0) return -1;
    if (Archive_View_Open(&r->View, &header, stored.data(), length, size, o.HasKey ? o.Key.c_str() : nullptr, -1) < 0)
        return Ovarc_Fail("%s: cannot open the archive: damaged, or enciphered with another key", r->Path.c_str());
    return 0;
}

// A name as the system wants it: UTF-8, and nothing that could leave the target folder.
static std::string Ovarc_EntryName(const ArchiveView *view, const ArchiveName *name)
{
    std::string out;
    const int format = view->NameCodeFormat;
    const int unit = Archive_NameCodeFormat_UnitBytes(format);
    const bool big = format == 1201 || format == 32767;
    for (std::uint32_t i = 0; i + unit <= name->Bytes; i += unit)
    {
        std::uint32_t c = 0;
        for (int k = 0; k < unit; ++k) c |= static_cast<std::uint32_t>(name->Written[i + k]) << (8 * (big ? unit - 1 - k : k));
        if (unit == 1) { out += static_cast<char>(c); continue; }
        if (unit == 2 && c >= 0xD800 && c < 0xDC00 && i + 2 * unit <= name->Bytes)
        {
            std::uint32_t low = big ? (name->Written[i + 2] << 8 | name->Written[i + 3]) : (name->Written[i + 2] | name->Written[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) { c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00); i += unit; }
        }
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) { out += static_cast<char>(0xC0 | c >> 6); out += static_cast<char>(0x80 | (c & 0x3F)); }
        else if (c < 0x10000) { out += static_cast<char>(0xE0 | c >> 12); out += static_cast<char>(0x80 | (c >> 6 & 0x3F)); out += static_cast<char>(0x80 | (c & 0x3F)); }
        else { out += static_cast<char>(0xF0 | c >> 18); out += static_cast<char>(0x80 | (c >> 12 & 0x3F)); out += static_cast<char>(0x80 | (c >> 6 & 0x3F)); out += static_cast<char>(0x80 | (c & 0x3F)); }
    }
    return out;
}

static bool Ovarc_SafeName(const std::string &name)
{
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

static const char *Ovarc_Coding(const ArchiveEntry *e)
{
    static const char *const Names[4] = {"stored", "lz", "huffman", "lz+huffman"};
    return Names[(e->LzSize != ARCHIVE_NONE ? 1 : 0) | (e->HuffmanSize != ARCHIVE_NONE ? 2 : 0)];
}

static int Ovarc_ExtractFile(OvarcReader *r, const ArchiveWalkItem *item, const std::string &target)
{
    std::uint64_t offset, length;
    std::uint8_t key[ARCHIVE_KEY_SIZE];
    const ArchiveEntry *e = &item->Entry;
    if (Archive_View_StoredRange(&r->View, e, &offset, &length) < 0 ||
        (!r->View.NoCipher && Archive_View_FileKey(&r->View, item->DirectoryOffset, item->EntryOffset, key) < 0))
        return Ovarc_Fail("%s: damaged entry", target.c_str());
    OvarcFile out;
    if (!(out.File = Ovarc_Open(target, "wb"))) return Ovarc_Fail("%s: cannot create", target.c_str());
    const bool coded = e->LzSize != ARCHIVE_NONE || e->HuffmanSize != ARCHIVE_NONE;
    if (!coded)
    {
        // Stored files go through in pieces; the key phase follows the position.
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 20)) + 1);
        for (std::uint64_t q = 0; q < length;)
        {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - q, chunk.size()));
            if (Ovarc_ReadAt(&r->File, r->Path, offset + q, chunk.data(), n) < 0) return -1;
            if (!r->View.NoCipher) ArchiveCipher(chunk.data(), n, e->DataSize + q, key);
            if (std::fwrite(chunk.data(), 1, n, out.File) != n) return Ovarc_Fail("%s: cannot write", target.c_str());
            q += n;
        }
    }
    else
    {
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(length) + 1), data(static_cast<std::size_t>(e->DataSize) + 1);
        if (Ovarc_ReadAt(&r->File, r->Path, offset, stored.data(), static_cast<std::size_t>(length)) < 0) return -1;
        if (!r->View.NoCipher) ArchiveCipher(stored.data(), length, e->DataSize, key);
        if (Archive_View_DecodeFile(&r->View, e, stored.data(), length, data.data()) < 0) return Ovarc_Fail("%s: damaged file data", target.c_str());
        if (std::fwrite(data.data(), 1, static_cast<std::size_t>(e->DataSize), out.File) != e->DataSize) return Ovarc_Fail("%s: cannot write", target.c_str());
    }
    int closed = std::fclose(out.File);
    out.File = nullptr;
    if (closed != 0) return Ovarc_Fail("%s: cannot write", target.c_str());
    ArchiveWriterTimes times = {e->CreationTime, e->LastAccessTime, e->LastWriteTime};
    Ovarc_SetTimes(target, &times);
    return 0;
}

static int Ovarc_VisitEntry(void *user, const ArchiveWalkItem *item)
{
    OvarcReader *r = static_cast<OvarcReader *>(user);
    {
        std::string name = Ovarc_EntryName(&r->View, &item->Name);
        if (!Ovarc_SafeName(name)) return -Ovarc_Fail("%s: unsafe entry name \"%s\"", r->Path.c_str(), name.c_str());
        r->Names.resize(static_cast<std::size_t>(item->Depth));
        std::string path;
        for (const std::string &n : r->Names) path += n + "/";
        path += name;
        const bool directory = (item->Entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) != 0;
        if (directory) r->Names.push_back(name);
        if (!r->Extract)
        {
            std::uint64_t offset = 0, length = 0;
            if (directory) std::printf("%s/\n", path.c_str());
            else if (Archive_View_StoredRange(&r->View, &item->Entry, &offset, &length) == 0)
                std::printf("%s\t%llu\t%llu\t%s\n", path.c_str(), static_cast<unsigned long long>(item->Entry.DataSize),
                            static_cast<unsigned long long>(length), Ovarc_Coding(&item->Entry));
            return 0;
        }
        const std::string target = r->Folder + "/" + path;
        if (directory) return Ovarc_MakeDirectory(target) < 0 ? -Ovarc_Fail("%s: cannot create the folder", target.c_str()) : 0;
        return Ovarc_ExtractFile(r, item, target) < 0 ? 1 : 0;
    }
}

static int Ovarc_Read(const OvarcOptions &o, bool extract)
{
    if (o.Positional.size() != (extract ? 2u : 1u)) return Ovarc_Fail(extract ? "extract takes ARCHIVE FOLDER" : "list takes ARCHIVE");
    OvarcReader r;
    Archive_View_Init(&r.View);
    r.Path = o.Positional[0];
    r.Extract = extract;
    if (Ovarc_OpenArchive(&r, o) < 0) return -1;
    if (extract)
    {
        r.Folder = o.Positional[1];
        if (Ovarc_MakeDirectory(r.Folder) < 0) return Ovarc_Fail("%s: cannot create the folder", r.Folder.c_str());
    }
    else
        std::printf("# names %d, %s, header block %s, Huffman %s\n", r.View.NameCodeFormat, r.View.NoCipher ? "no cipher" : "enciphered",
                    (r.View.Header.Flags & ARCHIVE_FLAG_RAW_HEADER) ? "stored" : "compressed",
                    r.View.Header.HuffmanHeadTailKB == ARCHIVE_HUFFMAN_WHOLE ? "whole files" : (std::to_string(r.View.Header.HuffmanHeadTailKB) + " KiB head and tail").c_str());
    if (Archive_View_Walk(&r.View, Ovarc_VisitEntry, &r) != 0) return Ovarc_Fail("%s: damaged archive", r.Path.c_str());
    return 0;
}

// Commands and the number of plain arguments each takes.
static const struct
{
    const char *Name;
    std::size_t Positional;
} OVARC_COMMANDS[] = {{"pack", 2}, {"list", 1}, {"extract", 2}, {"embed", 3}};

// A mistake in the command line: what was wrong, then how it is used.
static int Ovarc_Usage(const std::string &error)
{
    if (!error.empty()) std::fprintf(stderr, "ovarc: %s\n", error.c_str());
    std::fprintf(stderr, "ovarc: %s\n", OVARC_USAGE);
    return 2;
}

int main(int argc, char **argv)
{
    std::vector<std::string> args = Ovarc_Arguments(argc, argv);
    OvarcOptions options;
    std::string error;
    const std::string command = args.size() > 1 ? args[1] : "";
    std::size_t positional = 0;
    for (const auto &c : OVARC_COMMANDS)
        if (command == c.Name) positional = c.Positional;
    if (!positional) return Ovarc_Usage(command.empty() ? "" : "unknown command " + command);
    if (!Ovarc_ParseOptions(args, &options, &error)) return Ovarc_Usage(error);
    if (options.Positional.size() != positional) return Ovarc_Usage(command + " takes " + std::to_string(positional) + " argument(s)");
    int result = command == "pack" ? Ovarc_Pack(options) : command == "embed" ? Ovarc_Embed(options) : Ovarc_Read(options, command == "extract");
    if (result < 0)
    {
        std::fflush(stdout);
        std::fprintf(stderr, "ovarc: %s\n", Ovarc.Failure.c_str());
        return 1;
    }
    return 0;
}
