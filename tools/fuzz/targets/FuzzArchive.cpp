// Archives: the input is an archive file. It is opened from memory (header, header block,
// names, every directory) and each file is decoded (cipher, LZ, Huffman, head and tail); then
// the same bytes, saved as "f.ova", are listed and read as the folder "f" through the archive
// file system's stream table.
#include "FuzzCommon.h"
#include "OvArchiveFileSystem.h"
#include "OvNativeMemory.h"
#include <vector>

struct FuzzArchiveImage
{
    ArchiveView View;
    const std::uint8_t *Bytes;
    std::uint64_t Size;
};

// Every file as the archive file system reads it: stored bytes, deciphered, decoded.
static int FuzzArchive_Decode(void *user, const ArchiveWalkItem *item)
{
    const FuzzArchiveImage *image = static_cast<const FuzzArchiveImage *>(user);
    if (item->Entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) return 0;
    std::uint64_t offset = 0, length = 0;
    if (Archive_View_StoredRange(&image->View, &item->Entry, &offset, &length) < 0) return 0;
    if (offset > image->Size || length > image->Size - offset) std::abort(); // the open promised it fits
    if (item->Entry.DataSize > (std::uint64_t(1) << 28)) return 0;
    std::vector<std::uint8_t> stored(image->Bytes + offset, image->Bytes + offset + length);
    std::uint8_t key[ARCHIVE_KEY_SIZE];
    if (!image->View.NoCipher)
    {
        if (Archive_View_FileKey(&image->View, item->DirectoryOffset, item->EntryOffset, key) < 0) return 0;
        ArchiveCipher(stored.data(), stored.size(), item->Entry.DataSize, key);
    }
    std::uint8_t *dest = static_cast<std::uint8_t *>(std::malloc(static_cast<std::size_t>(item->Entry.DataSize) + 1));
    Archive_View_DecodeFile(&image->View, &item->Entry, stored.data(), stored.size(), dest);
    std::free(dest);
    return 0;
}

// Lists a folder of the archive and reads every file in it, a level deeper for each folder.
static void FuzzArchive_ReadFolder(const StreamFunctions *fs, const std::u16string &folder, int depth, int *budget)
{
    FileInfo info;
    const std::u16string pattern = folder + u"\\*";
    std::intptr_t find = fs->FindFirst(pattern.c_str(), &info);
    if (find == -1) return;
    do
    {
        if (--*budget < 0) break;
        const std::u16string name(info.Name);
        if (name == u"." || name == u"..") continue;
        const std::u16string path = folder + u"\\" + name;
        if (info.DirFlag)
        {
            if (depth < 4) FuzzArchive_ReadFolder(fs, path, depth + 1, budget);
            continue;
        }
        std::uintptr_t file = fs->Open(path.c_str(), 0, 1, 0);
        if (!file) continue;
        std::uint8_t piece[4096];
        while (fs->Read(piece, 1, sizeof piece, file) == sizeof piece) {}
        // Back to the middle and once more to the end: seeks inside coded files decode again.
        if (fs->Seek(file, 0, 2) == 0 && fs->Tell(file) > 1 && fs->Seek(file, fs->Tell(file) / 2, 0) == 0)
            fs->Read(piece, 1, sizeof piece, file);
        fs->Close(file);
    } while (fs->FindNext(find, &info) == 0);
    fs->FindClose(find);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz_EnterWorkFolder("archive");
    NativeMemory_SetLimit(64u << 20); // a header may declare any size: the refusal is fuzzed instead

    ArchiveFS_SetKeepNameCase(1); // the host's file names keep their case
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzArchiveImage image = {{}, data, size};
    Archive_View_Init(&image.View);
    ArchiveHeader header;
    std::uint64_t offset = 0, length = 0;
    if (Archive_Header_Read(data, size, &header) == 0 && Archive_Header_StoredBlock(&header, size, &offset, &length) == 0 &&
        Archive_View_Open(&image.View, &header, data + offset, length, size, nullptr, -1) == 0)
    {
        Archive_View_Walk(&image.View, FuzzArchive_Decode, &image);
        Archive_View_Close(&image.View);
    }
    // An image in memory, deciphered in place as the shader packages are.
    ArchiveObject object;
    ArchiveObjectInit(&object);
    std::vector<std::uint8_t> copy(data, data + size);
    if (ArchiveOpenMemory(&object, copy.data(), copy.size(), 0, 0, nullptr, nullptr) == 0) ArchiveClose(&object);

    FILE *file = std::fopen("f.ova", "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
    InitializeArchive();
    int budget = 64;
    FuzzArchive_ReadFolder(ArchiveFS_StreamFunctions(), u"f", 0, &budget);
    TerminateArchive();
    return 0;
}
