// The archive-aware stream table: finds the archive a path leads into, serves the file from it
// (deciphered, decoded) or falls back to the plain file, lists directories inside archives and
// on disk, and keeps open archives cached. Installed at start-up; the shader loaders open
// archive images in memory through the same objects.
#include "OvArchiveFileSystem.h"
#include "OvChar.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvString.h"
#include "OvThread.h"
#include <cstring>

struct ArchiveHolder
{
    int UseCount;
    ArchiveObject Object;
    // Files read without async share the archive's own stream: opening a stream per file costs
    // more under a loaded system than decoding most files. Seek and read go together under it.
    LockRecord ReadLock;
};

// A file inside an archive.
struct ArchiveFile
{
    ArchiveHolder *Holder;
    ArchiveEntry Entry;
    std::uint64_t StoredOffset;  // archive offset of the stored bytes
    std::uint64_t StoredLength;
    std::uint8_t *DecodedData;   // the whole file, for compressed files
    std::uint8_t *WorkBuffer;    // stored bytes being read in the background
    std::uintptr_t Stream;       // the stream on the archive: the file's own (async) or the holder's
    int SharedStream;            // Stream is the holder's: read under its ReadLock, never closed here
    std::uint64_t StreamPosition;
    int NoCipher;
    std::uint8_t Key[ARCHIVE_KEY_SIZE];
    int EOFFlag;
    int Damaged;                 // decoding after a background read failed: reads give nothing
    std::uint64_t Position;
    int AsyncFlag;
    int PendingState;            // ARCHIVE_PENDING_*
    std::uint8_t *PendingBuffer; // the caller's buffer of a background piece read
    std::uint64_t PendingSize;
    std::uint64_t PendingOffset; // file position of that piece (its key phase less DataSize)
};

enum { ARCHIVE_PENDING_NONE = 0, ARCHIVE_PENDING_WHOLE = 1, ARCHIVE_PENDING_PIECE = 2 };

struct ArchiveFSOpenFile
{
    int InArchive;
    std::uintptr_t Plain;
    ArchiveFile File;
};

// A directory listing, inside an archive or on disk. Live listings are chained so that a
// stray handle is recognised and shutdown can free what was left open.
struct ArchiveFind
{
    ArchiveFind *Prev, *Next;
    int InArchive;
    std::intptr_t Plain;
    ArchiveHolder *Holder;
    std::uint64_t Directory;
    std::uint64_t NextItem; // entries in table order, then "." and ".."
    OvWChar Pattern[FILE_PATH_UNITS];
};

constexpr std::uintptr_t ARCHIVE_STREAM_TAG = 0xF0000000u;
constexpr std::uintptr_t ARCHIVE_STREAM_SLOT_MASK = 0x0FFFFFFFu;

// Process-lifetime tables and run-time state (reset by TerminateArchive), then the settings,
// which survive a shutdown.
static struct
{
    LockRecord Lock;
    int Initialized;
    ArchiveHolder *Archives[ARCHIVE_OPEN_MAX];
    int ArchiveCount;
    ArchiveFSOpenFile *OpenFiles[FILE_OPEN_MAX];
    int OpenFileCount;
    ArchiveFind *Finds;
    OvWChar LastArchivePath[FILE_PATH_UNITS];
    std::size_t LastArchivePrefixLength; // 0: none remembered
    int LastArchiveIndex;

    char KeyString[ARCHIVE_KEY_STRING_MAX + 1];
    int KeyStringSet;
    OvWChar Extension[ARCHIVE_EXTENSION_UNITS];
    int ExtensionSet;
    int KeepArchiveNameCase;
    int PreferPlainFiles;
    int OpenFileLimit; // 0: FILE_OPEN_MAX
} ArchiveFS;

static const OvWChar *const ARCHIVEFS_TEXT_TOO_MANY_FILES = OV_T("同時に開けるファイルの数が限界を超えました\n");
static const OvWChar *const ARCHIVEFS_TEXT_NO_MEMORY = OV_T("ファイルの情報を格納するメモリの確保に失敗しました\n");
static const OvWChar *const ARCHIVEFS_TEXT_NO_ARCHIVE_MEMORY = OV_T("アーカイブの展開用メモリの確保に失敗しました\n");
static const OvWChar *const ARCHIVEFS_TEXT_READ_FAILED = OV_T("アーカイブファイルの読み込みに失敗しました\n");

#define ARCHIVEFS_LOCK() Lock_Enter(&ArchiveFS.Lock, __FILE__, __LINE__)
#define ARCHIVEFS_UNLOCK() Lock_Leave(&ArchiveFS.Lock)

// ---------------------------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------------------------

int ArchiveFS_SetKeyString(const char *keyString)
{
    if (!keyString)
    {
        ArchiveFS.KeyStringSet = 0;
        return 0;
    }
    std::size_t length = std::strlen(keyString);
    if (length > ARCHIVE_KEY_STRING_MAX) return -1;
    std::memcpy(ArchiveFS.KeyString, keyString, length + 1);
    ArchiveFS.KeyStringSet = 1;
    return 0;
}

int ArchiveFS_SetExtension(const OvWChar *extension)
{
    if (!extension)
    {
        ArchiveFS.ExtensionSet = 0;
        return 0;
    }
    std::size_t length = static_cast<std::size_t>(WTextLength(extension));
    if (length == 0 || length >= ARCHIVE_EXTENSION_UNITS) return -1;
    std::memcpy(ArchiveFS.Extension, extension, (length + 1) * sizeof(OvWChar));
    ArchiveFS.ExtensionSet = 1;
    return 0;
}

int ArchiveFS_SetKeepNameCase(int on)
{
    ArchiveFS.KeepArchiveNameCase = on ? 1 : 0;
    return 0;
}

int ArchiveFS_SetPreferPlainFiles(int on)
{
    ArchiveFS.PreferPlainFiles = on ? 1 : 0;
    return 0;
}

int ArchiveFS_SetOpenFileLimit(int limit)
{
    if (limit < 0 || limit > FILE_OPEN_MAX) return -1;
    ArchiveFS.OpenFileLimit = limit;
    return 0;
}

static const char *ArchiveFS_KeyString() { return ArchiveFS.KeyStringSet ? ArchiveFS.KeyString : nullptr; }

static const OvWChar *ArchiveFS_Extension()
{
    if (ArchiveFS.ExtensionSet) return ArchiveFS.Extension;
    return ArchiveFS.KeepArchiveNameCase ? OV_T("ova") : OV_T("OVA");
}

// ---------------------------------------------------------------------------------------------
// Small text helpers
// ---------------------------------------------------------------------------------------------

static bool ArchiveFS_IsSlash(OvWChar c) { return c == '\\' || c == '/'; }
static OvWChar ArchiveFS_Upper(OvWChar c) { return c >= 'a' && c <= 'z' ? static_cast<OvWChar>(c - 0x20) : c; }

static void ArchiveFS_UpperText(OvWChar *text)
{
    for (; *text; ++text) *text = ArchiveFS_Upper(*text);
}

// Equal paths, ASCII case ignored and either separator accepted.
static bool ArchiveFS_SamePath(const OvWChar *a, const OvWChar *b, std::size_t units)
{
    for (std::size_t i = 0; i < units; ++i)
    {
        OvWChar x = ArchiveFS_Upper(a[i]), y = ArchiveFS_Upper(b[i]);
        if (ArchiveFS_IsSlash(x) && ArchiveFS_IsSlash(y)) continue;
        if (x != y) return false;
        if (!x) return true;
    }
    return true;
}

// Wide text to the archive's name format; the bytes without terminator, -1 when it does not fit.
static std::int64_t ArchiveFS_ToArchiveName(int format, const OvWChar *text, void *dest, std::size_t destBytes)
{
    EnsureCharCodeFormats();
    const int unit = Archive_NameCodeFormat_UnitBytes(format);
    int needed = ConvertString(text, -1, WCharCodeFormat, nullptr, 0, format);
    if (needed < unit || static_cast<std::size_t>(needed) > destBytes) return -1;
    ConvertString(text, -1, WCharCodeFormat, dest, destBytes, format);
    return needed - unit;
}

// A name of the archive (terminated, in its format) as wide text; -1 when it does not fit.
static int ArchiveFS_FromArchiveName(int format, const void *name, OvWChar *dest, std::size_t destBytes)
{
    EnsureCharCodeFormats();
    int needed = ConvertString(name, -1, format, nullptr, 0, WCharCodeFormat);
    if (needed <= 0 || static_cast<std::size_t>(needed) > destBytes) return -1;
    ConvertString(name, -1, format, dest, destBytes, WCharCodeFormat);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Archive objects
// ---------------------------------------------------------------------------------------------

void ArchiveObjectInit(ArchiveObject *object)
{
    std::memset(object, 0, sizeof *object);
    Archive_View_Init(&object->View);
}

static int ArchiveObject_SetPath(ArchiveObject *object, const OvWChar *path)
{
    object->Path[0] = 0;
    if (!path) return 0;
    std::size_t units = static_cast<std::size_t>(WTextLength(path)) + 1;
    if (units > FILE_PATH_UNITS) return -1;
    std::memcpy(object->Path, path, units * sizeof(OvWChar));
    return 0;
}

// Reads exactly `bytes` bytes at `offset` of a plain read-only stream.
static int ArchiveFS_ReadAt(std::uintptr_t stream, std::uint64_t offset, void *buffer, std::uint64_t bytes)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || RoFile_Seek(stream, static_cast<std::int64_t>(offset), 0) < 0 ||
        RoFile_Tell(stream) != static_cast<std::int64_t>(offset))
        return -1;
    return RoFile_Read(buffer, 1, static_cast<std::size_t>(bytes), stream) == bytes ? 0 : -1;
}

int ArchiveOpenFile(ArchiveObject *object, const OvWChar *path, const char *keyString)
{
    if (object->IsOpen || !path) return -1;
    ArchiveObjectInit(object);
    if (ArchiveObject_SetPath(object, path) < 0) return -1;
    std::uintptr_t stream = RoFile_Open(path, 0, 0, 0);
    if (!stream) return -1;

    // A file that is no archive (short, another magic or version) is simply absent: no log.
    int result = -1;
    std::uint8_t bytes[ARCHIVE_HEADER_SIZE];
    ArchiveHeader header;
    std::uint64_t size = 0, offset, length;
    if (RoFile_Seek(stream, 0, 2) == 0 && RoFile_Tell(stream) >= 0)
    {
        size = static_cast<std::uint64_t>(RoFile_Tell(stream));
        if (ArchiveFS_ReadAt(stream, 0, bytes, sizeof bytes) == 0 && Archive_Header_Read(bytes, sizeof bytes, &header) == 0 &&
            Archive_Header_StoredBlock(&header, size, &offset, &length) == 0)
        {
            std::uint8_t *stored = length <= SIZE_MAX ? static_cast<std::uint8_t *>(OV_ALLOC(length ? length : 1)) : nullptr;
            if (!stored)
                Log_AddText(ARCHIVEFS_TEXT_NO_ARCHIVE_MEMORY);
            else if (ArchiveFS_ReadAt(stream, offset, stored, length) < 0)
                Log_AddText(ARCHIVEFS_TEXT_READ_FAILED);
            else
                result = Archive_View_Open(&object->View, &header, stored, length, size, keyString, -1);
            if (stored) OV_FREE(stored);
        }
    }
    if (result < 0)
    {
        RoFile_Close(stream);
        ArchiveObjectInit(object);
        return -1;
    }
    object->FileStream = stream;
    object->IsOpen = 1;
    return 0;
}

// Every file's stored bytes of a memory archive XORed with its own key (deciphers the first
// time, enciphers again the second).
static int ArchiveObject_CipherFile(void *user, const ArchiveWalkItem *item)
{
    ArchiveObject *object = static_cast<ArchiveObject *>(user);
    if (item->Entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) return 0;
    std::uint64_t offset, length;
    std::uint8_t key[ARCHIVE_KEY_SIZE];
    if (Archive_View_StoredRange(&object->View, &item->Entry, &offset, &length) < 0 ||
        Archive_View_FileKey(&object->View, item->DirectoryOffset, item->EntryOffset, key) < 0)
        return -1;
    ArchiveCipher(object->Image + offset, length, item->Entry.DataSize, key);
    return 0;
}

int ArchiveOpenMemory(ArchiveObject *object, void *image, std::uint64_t size, int copyFlag, int keepEncipheredFlag,
                      const char *keyString, const OvWChar *path)
{
    if (object->IsOpen || !image) return -1;
    ArchiveObjectInit(object);
    if (ArchiveObject_SetPath(object, path) < 0) return -1;
    std::uint8_t *bytes = static_cast<std::uint8_t *>(image);
    if (copyFlag)
    {
        bytes = size <= SIZE_MAX ? static_cast<std::uint8_t *>(OV_ALLOC(size ? size : 1)) : nullptr;
        if (!bytes)
        {
            Log_AddText(ARCHIVEFS_TEXT_NO_ARCHIVE_MEMORY);
            return -1;
        }
        std::memcpy(bytes, image, static_cast<std::size_t>(size));
    }
    ArchiveHeader header;
    std::uint64_t offset, length;
    if (Archive_Header_Read(bytes, size, &header) < 0 || Archive_Header_StoredBlock(&header, size, &offset, &length) < 0 ||
        Archive_View_Open(&object->View, &header, bytes + offset, length, size, keyString, CodeFormatShiftJIS) < 0)
    {
        if (copyFlag) OV_FREE(bytes);
        ArchiveObjectInit(object);
        return -1;
    }
    object->IsMemory = 1;
    object->IsOpen = 1;
    object->Image = bytes;
    object->ImageSize = size;
    object->ImageCopied = copyFlag ? 1 : 0;
    if (!object->View.NoCipher && (copyFlag || !keepEncipheredFlag))
    {
        // The tree was checked at open, so the walk only fails on a key it cannot form; what
        // was deciphered by then is enciphered again before giving up.
        if (Archive_View_Walk(&object->View, ArchiveObject_CipherFile, object) != 0)
        {
            Archive_View_Walk(&object->View, ArchiveObject_CipherFile, object);
            object->DecipheredInPlace = 0;
            ArchiveClose(object);
            return -1;
        }
        object->DecipheredInPlace = copyFlag ? 0 : 1;
    }
    return 0;
}

void *ArchiveGetImage(ArchiveObject *object) { return object && object->IsOpen && object->IsMemory ? object->Image : nullptr; }

int ArchiveFindFile(ArchiveObject *object, int nameFormat, const void *name, std::uint32_t *offset, std::uint32_t *size)
{
    if (!object || !object->IsOpen || !name || !offset || !size) return -1;
    const int format = object->View.NameCodeFormat;
    std::uint8_t converted[4096];
    const void *path = name;
    std::size_t bytes;
    if (nameFormat != format)
    {
        EnsureCharCodeFormats();
        int needed = ConvertString(name, -1, nameFormat, nullptr, 0, format);
        const int unit = Archive_NameCodeFormat_UnitBytes(format);
        if (needed < unit || static_cast<std::size_t>(needed) > sizeof converted) return -1;
        ConvertString(name, -1, nameFormat, converted, sizeof converted, format);
        path = converted;
        bytes = static_cast<std::size_t>(needed - unit);
    }
    else
    {
        int unitBytes = CodeFormatUnitSize(nameFormat);
        if (unitBytes <= 0) return -1;
        bytes = static_cast<std::size_t>(TextLength(nameFormat, name)) * static_cast<std::size_t>(unitBytes);
    }
    return Archive_View_LocateFile(&object->View, path, bytes, offset, size);
}

int ArchiveClose(ArchiveObject *object)
{
    if (!object || !object->IsOpen) return 0;
    if (object->IsMemory)
    {
        // The caller gets its image back as it gave it.
        if (object->DecipheredInPlace) Archive_View_Walk(&object->View, ArchiveObject_CipherFile, object);
        if (object->ImageCopied && object->Image) OV_FREE(object->Image);
    }
    else if (object->FileStream)
        RoFile_Close(object->FileStream);
    Archive_View_Close(&object->View);
    ArchiveObjectInit(object);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The archive cache (under the lock)
// ---------------------------------------------------------------------------------------------

static void ArchiveFS_CloseHolder(int index)
{
    ArchiveHolder *holder = ArchiveFS.Archives[index];
    if (!holder) return;
    ArchiveClose(&holder->Object);
    Lock_Delete(&holder->ReadLock);
    OV_FREE(holder);
    ArchiveFS.Archives[index] = nullptr;
    --ArchiveFS.ArchiveCount;
    if (ArchiveFS.LastArchiveIndex == index) ArchiveFS.LastArchivePrefixLength = 0;
}

static void ArchiveFS_CloseUnused()
{
    for (int i = 0; i < ARCHIVE_OPEN_MAX; ++i)
        if (ArchiveFS.Archives[i] && ArchiveFS.Archives[i]->UseCount <= 0) ArchiveFS_CloseHolder(i);
}

static int ArchiveFS_FindHolder(const OvWChar *path)
{
    for (int i = 0; i < ARCHIVE_OPEN_MAX; ++i)
        if (ArchiveFS.Archives[i] && ArchiveFS_SamePath(ArchiveFS.Archives[i]->Object.Path, path, FILE_PATH_UNITS)) return i;
    return -1;
}

// The index of the archive at a path, opened or taken from the cache, with one more use.
static int ArchiveFS_OpenArchive(const OvWChar *path, int hint)
{
    int index = -1;
    if (hint >= 0 && hint < ARCHIVE_OPEN_MAX && ArchiveFS.Archives[hint] &&
        ArchiveFS_SamePath(ArchiveFS.Archives[hint]->Object.Path, path, FILE_PATH_UNITS))
        index = hint;
    if (index < 0) index = ArchiveFS_FindHolder(path);
    if (index >= 0)
    {
        ++ArchiveFS.Archives[index]->UseCount;
        return index;
    }
    if (ArchiveFS.ArchiveCount >= ARCHIVE_OPEN_MAX) ArchiveFS_CloseUnused();
    if (ArchiveFS.ArchiveCount >= ARCHIVE_OPEN_MAX) return -1;

    ArchiveHolder *holder = static_cast<ArchiveHolder *>(OV_CALLOC(sizeof(ArchiveHolder)));
    if (!holder)
    {
        Log_AddText(ARCHIVEFS_TEXT_NO_ARCHIVE_MEMORY);
        return -1;
    }
    ArchiveObjectInit(&holder->Object);
    if (ArchiveOpenFile(&holder->Object, path, ArchiveFS_KeyString()) < 0)
    {
        OV_FREE(holder);
        return -1;
    }
    for (index = 0; ArchiveFS.Archives[index]; ++index) {}
    Lock_Initialize(&holder->ReadLock);
    holder->UseCount = 1;
    ArchiveFS.Archives[index] = holder;
    ++ArchiveFS.ArchiveCount;
    return index;
}

static void ArchiveFS_ReleaseHolder(ArchiveHolder *holder)
{
    if (holder && holder->UseCount > 0) --holder->UseCount;
}

// The archive a path leads into: its index (with one more use) and the rest of the path,
// upper-cased, in `rest`. -1 when the path leads into no archive.
static int ArchiveFS_FindArchive(const OvWChar *path, OvWChar *rest)
{
    OvWChar full[FILE_PATH_UNITS], upper[FILE_PATH_UNITS], candidate[FILE_PATH_UNITS];
    if (ConvertFullPath(path, full, sizeof full, nullptr) < 0) return -1;
    std::memcpy(upper, full, sizeof upper);
    ArchiveFS_UpperText(upper);
    const OvWChar *archivePart = ArchiveFS.KeepArchiveNameCase ? full : upper;
    const std::size_t length = static_cast<std::size_t>(WTextLength(full));
    const OvWChar *extension = ArchiveFS_Extension();
    const std::size_t extensionUnits = static_cast<std::size_t>(WTextLength(extension));

    // Tries the archive named after the first `prefix` units of the path.
    auto tryPrefix = [&](std::size_t prefix, int hint) -> int {
        if (prefix + 1 + extensionUnits + 1 > FILE_PATH_UNITS) return -1;
        std::memcpy(candidate, archivePart, prefix * sizeof(OvWChar));
        candidate[prefix] = '.';
        std::memcpy(candidate + prefix + 1, extension, (extensionUnits + 1) * sizeof(OvWChar));
        int index = ArchiveFS_OpenArchive(candidate, hint);
        if (index < 0) return -1;
        std::size_t restUnits = length - prefix - 1;
        std::memcpy(rest, upper + prefix + 1, restUnits * sizeof(OvWChar));
        rest[restUnits] = 0;
        return index;
    };

    // Consecutive files of one archive skip the walk.
    const std::size_t last = ArchiveFS.LastArchivePrefixLength;
    if (last && last < length && ArchiveFS_IsSlash(full[last]) && ArchiveFS_SamePath(full, ArchiveFS.LastArchivePath, last))
    {
        int index = tryPrefix(last, ArchiveFS.LastArchiveIndex);
        if (index >= 0) return index;
    }
    // Every directory of the path, shortest first; the last component is the file itself.
    std::size_t i = ArchiveFS_IsSlash(full[0]) && full[1] == full[0] ? 2 : 0;
    for (; i < length; ++i)
    {
        if (!ArchiveFS_IsSlash(full[i]) || i == 0) continue;
        int index = tryPrefix(i, -1);
        if (index < 0) continue;
        std::memcpy(ArchiveFS.LastArchivePath, full, i * sizeof(OvWChar));
        ArchiveFS.LastArchivePath[i] = 0;
        ArchiveFS.LastArchivePrefixLength = i;
        ArchiveFS.LastArchiveIndex = index;
        return index;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Files inside archives
// ---------------------------------------------------------------------------------------------

static void ArchiveFile_FreeBuffers(ArchiveFile *file)
{
    if (file->DecodedData) OV_FREE(file->DecodedData);
    if (file->WorkBuffer) OV_FREE(file->WorkBuffer);
    file->DecodedData = nullptr;
    file->WorkBuffer = nullptr;
}

// Up to `bytes` stored bytes at archive offset `at` through the file's stream; the count read.
static std::size_t ArchiveFile_ReadStored(ArchiveFile *file, std::uint64_t at, void *buffer, std::uint64_t bytes)
{
    if (file->SharedStream)
    {
        LockRecord *lock = &file->Holder->ReadLock;
        Lock_Enter(lock, __FILE__, __LINE__);
        std::size_t got = 0;
        if (at <= static_cast<std::uint64_t>(INT64_MAX) && RoFile_Seek(file->Stream, static_cast<std::int64_t>(at), 0) == 0)
            got = RoFile_Read(buffer, 1, static_cast<std::size_t>(bytes), file->Stream);
        Lock_Leave(lock);
        return got;
    }
    if (file->StreamPosition != at)
    {
        if (at > static_cast<std::uint64_t>(INT64_MAX) || RoFile_Seek(file->Stream, static_cast<std::int64_t>(at), 0) < 0) return 0;
        file->StreamPosition = at;
    }
    std::size_t got = RoFile_Read(buffer, 1, static_cast<std::size_t>(bytes), file->Stream);
    file->StreamPosition += got;
    return got;
}

// Deciphers and decodes the stored bytes in WorkBuffer into a new DecodedData; the decoder
// frees WorkBuffer as early as it can, which keeps the peak near the file's own size.
static int ArchiveFile_DecodeWork(ArchiveFile *file)
{
    const ArchiveView *view = &file->Holder->Object.View;
    if (!file->NoCipher) ArchiveCipher(file->WorkBuffer, file->StoredLength, file->Entry.DataSize, file->Key);
    int result = Archive_View_DecodeFileTaking(view, &file->Entry, &file->WorkBuffer, file->StoredLength, &file->DecodedData);
    if (file->WorkBuffer) OV_FREE(file->WorkBuffer);
    file->WorkBuffer = nullptr;
    return result;
}

// Finishes a background read: waits for it, then deciphers or decodes what it brought.
static void ArchiveFile_FinishPending(ArchiveFile *file)
{
    if (file->PendingState == ARCHIVE_PENDING_NONE) return;
    while (!RoFile_IsIdle(file->Stream)) Thread_SleepMs(1);
    if (file->PendingState == ARCHIVE_PENDING_WHOLE)
    {
        if (ArchiveFile_DecodeWork(file) < 0) file->Damaged = 1;
    }
    else if (!file->NoCipher)
        ArchiveCipher(file->PendingBuffer, file->PendingSize, file->Entry.DataSize + file->PendingOffset, file->Key);
    file->PendingState = ARCHIVE_PENDING_NONE;
    file->PendingBuffer = nullptr;
}

static int ArchiveFile_Open(ArchiveFile *file, ArchiveHolder *holder, const OvWChar *rest, int useAsyncFlag)
{
    std::memset(file, 0, sizeof *file);
    file->Holder = holder;
    ArchiveObject *archive = &holder->Object;
    const ArchiveView *view = &archive->View;
    std::uint8_t name[FILE_PATH_UNITS * 4];
    std::int64_t nameBytes = ArchiveFS_ToArchiveName(view->NameCodeFormat, rest, name, sizeof name);
    std::uint64_t directoryOffset, entryOffset;
    if (nameBytes < 0 ||
        Archive_View_FindFile(view, 0, name, static_cast<std::size_t>(nameBytes), &directoryOffset, &entryOffset) < 0 ||
        Archive_View_GetEntry(view, entryOffset, &file->Entry) < 0 ||
        Archive_View_StoredRange(view, &file->Entry, &file->StoredOffset, &file->StoredLength) < 0)
        return -1;
    file->NoCipher = view->NoCipher;
    if (!file->NoCipher && Archive_View_FileKey(view, directoryOffset, entryOffset, file->Key) < 0) return -1;
    file->AsyncFlag = useAsyncFlag ? 1 : 0;
    file->SharedStream = !file->AsyncFlag && archive->FileStream;
    file->Stream = file->SharedStream ? archive->FileStream : RoFile_Open(archive->Path, 0, 0, file->AsyncFlag);
    if (!file->Stream) return -1;
    file->StreamPosition = 0;

    const bool stored = file->Entry.LzSize == ARCHIVE_NONE && file->Entry.HuffmanSize == ARCHIVE_NONE;
    if (stored) return 0;

    // Compressed files are decoded whole at open.
    const std::uint64_t dataSize = file->Entry.DataSize;
    if (dataSize <= SIZE_MAX && file->StoredLength <= SIZE_MAX)
        file->WorkBuffer = static_cast<std::uint8_t *>(OV_ALLOC(file->StoredLength ? file->StoredLength : 1));
    int result = -1;
    if (!file->WorkBuffer)
        Log_AddText(ARCHIVEFS_TEXT_NO_ARCHIVE_MEMORY);
    else if (file->AsyncFlag)
    {
        if (RoFile_Seek(file->Stream, static_cast<std::int64_t>(file->StoredOffset), 0) == 0)
        {
            RoFile_Read(file->WorkBuffer, 1, static_cast<std::size_t>(file->StoredLength), file->Stream);
            file->StreamPosition = file->StoredOffset + file->StoredLength;
            file->PendingState = ARCHIVE_PENDING_WHOLE;
            result = 0;
        }
    }
    else if (ArchiveFile_ReadStored(file, file->StoredOffset, file->WorkBuffer, file->StoredLength) != file->StoredLength)
        Log_AddText(ARCHIVEFS_TEXT_READ_FAILED);
    else
        result = ArchiveFile_DecodeWork(file);
    if (result < 0)
    {
        ArchiveFile_FreeBuffers(file);
        if (!file->SharedStream) RoFile_Close(file->Stream);
        file->Stream = 0;
    }
    return result;
}

static void ArchiveFile_Close(ArchiveFile *file)
{
    ArchiveFile_FinishPending(file);
    ArchiveFile_FreeBuffers(file);
    if (file->Stream && !file->SharedStream) RoFile_Close(file->Stream);
    file->Stream = 0;
}

static std::size_t ArchiveFile_Read(ArchiveFile *file, void *buffer, std::size_t size, std::size_t count)
{
    ArchiveFile_FinishPending(file);
    if (size == 0 || count == 0 || file->EOFFlag) return 0;
    const std::uint64_t dataSize = file->Entry.DataSize;
    if (file->Damaged || file->Position >= dataSize)
    {
        file->EOFFlag = 1;
        return 0;
    }
    const std::uint64_t left = dataSize - file->Position;
    // min(size × count, left) without forming a product that could overflow.
    std::uint64_t bytes = count > left / size ? left : static_cast<std::uint64_t>(size) * count;
    if (file->DecodedData)
        std::memcpy(buffer, file->DecodedData + file->Position, static_cast<std::size_t>(bytes));
    else
    {
        std::size_t got = ArchiveFile_ReadStored(file, file->StoredOffset + file->Position, buffer, bytes);
        if (file->AsyncFlag)
        {
            file->PendingState = ARCHIVE_PENDING_PIECE;
            file->PendingBuffer = static_cast<std::uint8_t *>(buffer);
            file->PendingSize = got;
            file->PendingOffset = file->Position;
        }
        else if (!file->NoCipher)
            ArchiveCipher(buffer, got, dataSize + file->Position, file->Key);
        bytes = got;
    }
    file->Position += bytes;
    file->EOFFlag = 0;
    return static_cast<std::size_t>(bytes / size);
}

static int ArchiveFile_Seek(ArchiveFile *file, std::int64_t offset, int origin)
{
    ArchiveFile_FinishPending(file);
    const std::int64_t size = static_cast<std::int64_t>(file->Entry.DataSize);
    std::int64_t base = origin == 1 ? static_cast<std::int64_t>(file->Position) : origin == 2 ? size : 0;
    std::int64_t position;
    if (offset > 0 && base > INT64_MAX - offset) position = size;
    else position = base + offset;
    if (position > size) position = size;
    if (position < 0) position = 0;
    file->Position = static_cast<std::uint64_t>(position);
    file->EOFFlag = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Start and end
// ---------------------------------------------------------------------------------------------

int InitializeArchive()
{
    if (ArchiveFS.Initialized) return -1;
    Lock_Initialize(&ArchiveFS.Lock);
    ArchiveFS_CloseUnused();
    ArchiveFS.LastArchivePrefixLength = 0;
    ArchiveFS.Initialized = 1;
    return 0;
}

int TerminateArchive()
{
    if (!ArchiveFS.Initialized) return -1;
    ARCHIVEFS_LOCK();
    // Files and listings still open lose their archives: they are closed first.
    for (int slot = 0; slot < FILE_OPEN_MAX; ++slot)
    {
        ArchiveFSOpenFile *open = ArchiveFS.OpenFiles[slot];
        if (!open) continue;
        if (open->InArchive) ArchiveFile_Close(&open->File);
        else if (open->Plain) RoFile_Close(open->Plain);
        OV_FREE(open);
        ArchiveFS.OpenFiles[slot] = nullptr;
    }
    ArchiveFS.OpenFileCount = 0;
    while (ArchiveFind *find = ArchiveFS.Finds)
    {
        ArchiveFS.Finds = find->Next;
        if (!find->InArchive) RoFile_FindClose(find->Plain);
        OV_FREE(find);
    }
    for (int i = 0; i < ARCHIVE_OPEN_MAX; ++i) ArchiveFS_CloseHolder(i);
    ArchiveFS.ArchiveCount = 0;
    ArchiveFS.LastArchivePrefixLength = 0;
    ArchiveFS.Initialized = 0;
    ARCHIVEFS_UNLOCK();
    Lock_Delete(&ArchiveFS.Lock);
    return 0;
}

int ArchiveManager_Initialize() { return InitializeArchive(); }
int ArchiveManager_Terminate() { return TerminateArchive(); }

int ArchiveFS_GetInfo(ArchiveFSInfo *info)
{
    if (!info) return -1;
    info->Initialized = ArchiveFS.Initialized;
    info->ArchiveCount = ArchiveFS.ArchiveCount;
    info->OpenFileCount = ArchiveFS.OpenFileCount;
    return 0;
}

int ArchiveFS_GetArchiveUseCount(const OvWChar *archivePath)
{
    if (!ArchiveFS.Initialized || !archivePath) return -1;
    ARCHIVEFS_LOCK();
    int index = ArchiveFS_FindHolder(archivePath);
    int count = index < 0 ? -1 : ArchiveFS.Archives[index]->UseCount;
    ARCHIVEFS_UNLOCK();
    return count;
}

// ---------------------------------------------------------------------------------------------
// The stream table
// ---------------------------------------------------------------------------------------------

static ArchiveFSOpenFile *ArchiveFS_Slot(std::uintptr_t handle)
{
    std::uintptr_t slot = handle & ARCHIVE_STREAM_SLOT_MASK;
    if ((handle & ~ARCHIVE_STREAM_SLOT_MASK) != ARCHIVE_STREAM_TAG || slot >= static_cast<std::uintptr_t>(FILE_OPEN_MAX))
        return nullptr;
    return ArchiveFS.OpenFiles[slot];
}

// Opens the path inside the archive it leads into; 0 or -1.
static int ArchiveFS_OpenInArchive(ArchiveFSOpenFile *open, const OvWChar *path, int useAsyncFlag)
{
    OvWChar rest[FILE_PATH_UNITS];
    ARCHIVEFS_LOCK();
    int index = ArchiveFS_FindArchive(path, rest);
    ArchiveHolder *holder = index < 0 ? nullptr : ArchiveFS.Archives[index];
    ARCHIVEFS_UNLOCK();
    if (!holder) return -1;
    // The archive cannot leave the cache while it is in use, so decoding needs no lock.
    if (ArchiveFile_Open(&open->File, holder, rest, useAsyncFlag) < 0)
    {
        ARCHIVEFS_LOCK();
        ArchiveFS_ReleaseHolder(holder);
        ARCHIVEFS_UNLOCK();
        return -1;
    }
    open->InArchive = 1;
    return 0;
}

static int ArchiveFS_OpenPlain(ArchiveFSOpenFile *open, const OvWChar *path, int useCacheFlag, int useAsyncFlag)
{
    open->Plain = RoFile_Open(path, useCacheFlag, 1, useAsyncFlag);
    open->InArchive = 0;
    return open->Plain ? 0 : -1;
}

static std::uintptr_t ArchiveFS_Open(const OvWChar *path, int useCacheFlag, int, int useAsyncFlag)
{
    if (!ArchiveFS.Initialized || !path) return 0;
    ARCHIVEFS_LOCK();
    if (ArchiveFS.OpenFileCount >= (ArchiveFS.OpenFileLimit ? ArchiveFS.OpenFileLimit : FILE_OPEN_MAX))
    {
        ARCHIVEFS_UNLOCK();
        Log_AddText(ARCHIVEFS_TEXT_TOO_MANY_FILES);
        return 0;
    }
    // The first free slot; the count checked above leaves one.
    int slot = 0;
    while (slot < FILE_OPEN_MAX - 1 && ArchiveFS.OpenFiles[slot]) ++slot;
    ArchiveFSOpenFile *open = static_cast<ArchiveFSOpenFile *>(OV_CALLOC(sizeof(ArchiveFSOpenFile)));
    if (!open)
    {
        ARCHIVEFS_UNLOCK();
        Log_AddText(ARCHIVEFS_TEXT_NO_MEMORY);
        return 0;
    }
    // The slot is taken now; the file itself is opened outside the lock.
    ArchiveFS.OpenFiles[slot] = open;
    ++ArchiveFS.OpenFileCount;
    ARCHIVEFS_UNLOCK();

    int result;
    if (!ArchiveFS.PreferPlainFiles)
        result = ArchiveFS_OpenInArchive(open, path, useAsyncFlag) == 0 ? 0 : ArchiveFS_OpenPlain(open, path, useCacheFlag, useAsyncFlag);
    else
        result = ArchiveFS_OpenPlain(open, path, useCacheFlag, useAsyncFlag) == 0 ? 0 : ArchiveFS_OpenInArchive(open, path, useAsyncFlag);
    if (result == 0) return static_cast<std::uintptr_t>(slot) | ARCHIVE_STREAM_TAG;

    ARCHIVEFS_LOCK();
    ArchiveFS.OpenFiles[slot] = nullptr;
    --ArchiveFS.OpenFileCount;
    ARCHIVEFS_UNLOCK();
    OV_FREE(open);
    return 0;
}

static int ArchiveFS_Close(std::uintptr_t handle)
{
    if (!ArchiveFS.Initialized) return -1;
    ArchiveFSOpenFile *open = ArchiveFS_Slot(handle);
    if (!open) return -1;
    // A background read finishes before the slot is given up.
    if (open->InArchive) ArchiveFile_FinishPending(&open->File);
    ARCHIVEFS_LOCK();
    ArchiveFS.OpenFiles[handle & ARCHIVE_STREAM_SLOT_MASK] = nullptr;
    --ArchiveFS.OpenFileCount;
    if (open->InArchive) ArchiveFS_ReleaseHolder(open->File.Holder);
    ARCHIVEFS_UNLOCK();
    if (open->InArchive) ArchiveFile_Close(&open->File);
    else RoFile_Close(open->Plain);
    OV_FREE(open);
    return 0;
}

static std::int64_t ArchiveFS_Tell(std::uintptr_t handle)
{
    ArchiveFSOpenFile *open = ArchiveFS_Slot(handle);
    if (!open) return -1;
    if (!open->InArchive) return RoFile_Tell(open->Plain);
    ArchiveFile_FinishPending(&open->File);
    return static_cast<std::int64_t>(open->File.Position);
}

static int ArchiveFS_Seek(std::uintptr_t handle, std::int64_t offset, int origin)
{
    ArchiveFSOpenFile *open = ArchiveFS_Slot(handle);
    if (!open) return -1;
    return open->InArchive ? ArchiveFile_Seek(&open->File, offset, origin) : RoFile_Seek(open->Plain, offset, origin);
}

static std::size_t ArchiveFS_Read(void *buffer, std::size_t size, std::size_t count, std::uintptr_t handle)
{
    ArchiveFSOpenFile *open = ArchiveFS_Slot(handle);
    if (!open || !buffer) return 0;
    return open->InArchive ? ArchiveFile_Read(&open->File, buffer, size, count) : RoFile_Read(buffer, size, count, open->Plain);
}

static int ArchiveFS_Eof(std::uintptr_t handle)
{
    ArchiveFSOpenFile *open = ArchiveFS_Slot(handle);
    if (!open) return -1;
    if (!open->InArchive) return RoFile_Eof(open->Plain);
    ArchiveFile_FinishPending(&open->File);
    return open->File.EOFFlag ? -1 : 0;
}

static int ArchiveFS_IsIdle(std::uintptr_t handle)
{
    ArchiveFSOpenFile *open = ArchiveFS_Slot(handle);
    if (!open) return -1;
    if (!open->InArchive) return RoFile_IsIdle(open->Plain);
    ArchiveFile *file = &open->File;
    if (!file->AsyncFlag) return 1;
    if (file->PendingState != ARCHIVE_PENDING_NONE && !RoFile_IsIdle(file->Stream)) return 0;
    ArchiveFile_FinishPending(file);
    return 1;
}

static int ArchiveFS_IsArchiveFile(std::uintptr_t handle)
{
    ArchiveFSOpenFile *open = ArchiveFS_Slot(handle);
    return open ? open->InArchive : -1;
}

static int ArchiveFS_SetDir(const OvWChar *path) { return RoFile_SetDir(path); }
static int ArchiveFS_GetDir(OvWChar *buffer) { return RoFile_GetDir(buffer); }
static int ArchiveFS_GetDirBounded(OvWChar *buffer, std::size_t bufferBytes) { return RoFile_GetDirBounded(buffer, bufferBytes); }

// ---------------------------------------------------------------------------------------------
// Directory listings
// ---------------------------------------------------------------------------------------------

// `?` matches any one character, other characters themselves with ASCII case ignored (the
// pattern is upper-case), and a run of `*` everything up to the first occurrence in the name of
// the pattern character after the run (all of the rest when the run ends the pattern). There is
// no second try from a later occurrence: "*.TXT" does not match "A.B.TXT", as archives have
// always listed, and the match stays linear in the name.
static bool ArchiveFS_Match(const OvWChar *pattern, const OvWChar *name)
{
    for (;;)
    {
        if (*pattern == '*')
        {
            while (*pattern == '*') ++pattern;
            if (!*pattern) return true;
            if (*pattern != '?')
                while (*name && ArchiveFS_Upper(*name) != *pattern) ++name;
            if (!*name) return false;
            continue;
        }
        if (!*name) return !*pattern;
        if (*pattern != '?' && *pattern != ArchiveFS_Upper(*name)) return false;
        // One character of a surrogate pair is two units.
        if (*pattern == '?' && *name >= 0xD800 && *name < 0xDC00 && name[1] >= 0xDC00 && name[1] < 0xE000) ++name;
        ++pattern;
        ++name;
    }
}

static void ArchiveFS_DotInfo(FileInfo *info, int dots)
{
    std::memset(info, 0, sizeof *info);
    info->Name[0] = '.';
    if (dots == 2) info->Name[1] = '.';
    info->DirFlag = 1;
}

// The next item of an archive listing that matches; 0 with info filled, -1 when none is left.
static int ArchiveFS_FindNextInArchive(ArchiveFind *find, FileInfo *info)
{
    const ArchiveView *view = &find->Holder->Object.View;
    ArchiveDirectory directory;
    if (Archive_View_GetDirectory(view, find->Directory, &directory) < 0) return -1;
    const bool root = directory.ParentOffset == ARCHIVE_NONE;
    const std::uint64_t items = directory.EntryCount + (root ? 1 : 2);
    FileInfo found;
    while (find->NextItem < items)
    {
        const std::uint64_t item = find->NextItem++;
        if (item >= directory.EntryCount)
        {
            ArchiveFS_DotInfo(&found, item == directory.EntryCount ? 1 : 2);
        }
        else
        {
            ArchiveEntry entry;
            ArchiveName name;
            if (Archive_View_GetEntry(view, directory.FirstEntryOffset + item * ARCHIVE_ENTRY_SIZE, &entry) < 0 ||
                Archive_View_GetName(view, entry.NameOffset, &name) < 0)
                return -1;
            // A name too long for the find data is left out rather than cut to another name.
            std::memset(&found, 0, sizeof found);
            if (ArchiveFS_FromArchiveName(view->NameCodeFormat, name.Written, found.Name, sizeof found.Name) < 0) continue;
            found.DirFlag = (entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
            found.Size = static_cast<std::int64_t>(entry.DataSize); // a directory's as stored, too
            Time_FileTimeToDate(entry.CreationTime, &found.CreationTime);
            Time_FileTimeToDate(entry.LastWriteTime, &found.LastWriteTime);
        }
        if (!ArchiveFS_Match(find->Pattern, found.Name)) continue;
        if (info) *info = found;
        return 0;
    }
    return -1;
}

// Lists inside the archive: the directory part of `rest` is entered, the last part is the pattern.
static int ArchiveFS_StartArchiveFind(ArchiveFind *find, const OvWChar *rest)
{
    const ArchiveView *view = &find->Holder->Object.View;
    std::size_t length = static_cast<std::size_t>(WTextLength(rest)), split = length;
    while (split > 0 && !ArchiveFS_IsSlash(rest[split - 1]) && rest[split - 1] != ':') --split;
    std::memcpy(find->Pattern, rest + split, (length - split + 1) * sizeof(OvWChar));
    ArchiveFS_UpperText(find->Pattern);

    OvWChar directoryPart[FILE_PATH_UNITS];
    std::size_t directoryUnits = split ? split - 1 : 0;
    std::memcpy(directoryPart, rest, directoryUnits * sizeof(OvWChar));
    directoryPart[directoryUnits] = 0;
    ArchiveFS_UpperText(directoryPart);
    std::uint8_t name[FILE_PATH_UNITS * 4];
    std::int64_t bytes = ArchiveFS_ToArchiveName(view->NameCodeFormat, directoryPart, name, sizeof name);
    find->Directory = 0;
    if (bytes < 0 || Archive_View_ChangeDirectory(view, &find->Directory, name, static_cast<std::size_t>(bytes)) < 0) return -1;
    find->NextItem = 0;
    return 0;
}

static std::intptr_t ArchiveFS_FindFirst(const OvWChar *path, FileInfo *info)
{
    if (!ArchiveFS.Initialized || !path) return -1;
    ArchiveFind *find = static_cast<ArchiveFind *>(OV_CALLOC(sizeof(ArchiveFind)));
    if (!find)
    {
        Log_AddText(ARCHIVEFS_TEXT_NO_MEMORY);
        return -1;
    }
    OvWChar rest[FILE_PATH_UNITS];
    ARCHIVEFS_LOCK();
    int index = ArchiveFS_FindArchive(path, rest);
    find->Holder = index < 0 ? nullptr : ArchiveFS.Archives[index];
    ARCHIVEFS_UNLOCK();

    int result;
    if (find->Holder)
    {
        find->InArchive = 1;
        result = ArchiveFS_StartArchiveFind(find, rest) == 0 && ArchiveFS_FindNextInArchive(find, info) == 0 ? 0 : -1;
    }
    else
    {
        find->Plain = RoFile_FindFirst(path, info);
        result = find->Plain == -1 ? -1 : 0;
    }
    ARCHIVEFS_LOCK();
    if (result < 0)
        ArchiveFS_ReleaseHolder(find->Holder);
    else
    {
        find->Next = ArchiveFS.Finds;
        if (find->Next) find->Next->Prev = find;
        ArchiveFS.Finds = find;
    }
    ARCHIVEFS_UNLOCK();
    if (result < 0)
    {
        OV_FREE(find);
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(find);
}

// The live listing behind a find handle, or null for a handle that is none.
static ArchiveFind *ArchiveFS_FindRecord(std::intptr_t handle)
{
    for (ArchiveFind *find = ArchiveFS.Finds; find; find = find->Next)
        if (reinterpret_cast<std::intptr_t>(find) == handle) return find;
    return nullptr;
}

static int ArchiveFS_FindNext(std::intptr_t handle, FileInfo *info)
{
    if (!ArchiveFS.Initialized) return -1;
    ARCHIVEFS_LOCK();
    ArchiveFind *find = ArchiveFS_FindRecord(handle);
    ARCHIVEFS_UNLOCK();
    if (!find) return -1;
    return find->InArchive ? ArchiveFS_FindNextInArchive(find, info) : RoFile_FindNext(find->Plain, info);
}

static int ArchiveFS_FindClose(std::intptr_t handle)
{
    if (!ArchiveFS.Initialized) return -1;
    ARCHIVEFS_LOCK();
    ArchiveFind *find = ArchiveFS_FindRecord(handle);
    if (find)
    {
        if (find->Prev) find->Prev->Next = find->Next;
        else ArchiveFS.Finds = find->Next;
        if (find->Next) find->Next->Prev = find->Prev;
        ArchiveFS_ReleaseHolder(find->Holder);
    }
    ARCHIVEFS_UNLOCK();
    if (!find) return -1;
    if (!find->InArchive) RoFile_FindClose(find->Plain);
    OV_FREE(find);
    return 0;
}

static const StreamFunctions ArchiveFS_Table = {
    ArchiveFS_Open, ArchiveFS_Close, ArchiveFS_Tell, ArchiveFS_Seek, ArchiveFS_Read, ArchiveFS_Eof, ArchiveFS_IsIdle,
    ArchiveFS_IsArchiveFile, ArchiveFS_SetDir, ArchiveFS_GetDir, ArchiveFS_GetDirBounded, ArchiveFS_FindFirst,
    ArchiveFS_FindNext, ArchiveFS_FindClose,
};

const StreamFunctions *ArchiveFS_StreamFunctions() { return &ArchiveFS_Table; }
