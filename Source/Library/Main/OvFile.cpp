// The stream function table in use and the wrappers around an application's narrow table,
// memory and file stream data, full-path conversion and the "File" handle type. Start-up,
// window start-up and every reader of files (images, log, archives) call in here.
#include "OvFile.h"
#include "OvArchiveFileSystem.h"
#include "OvChar.h"
#include "OvHandle.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvString.h"
#include <cstring>

// Behind each File handle. Kind decides which fields count: a stream record uses Stream, a loaded
// one uses Data, DataSize and OwnsData. Reader is filled for both, so that parsers need not know
// the kind.
struct FileHandleRecord
{
    // Must stay the first member: records are cast to and from HandleHeader.
    HandleHeader Header;
    int Kind;                 // FILE_HANDLE_KIND_*
    std::uintptr_t Stream;    // stream kind: the stream table's handle
    void *Data;               // loaded kind: the whole file
    std::uint64_t DataSize;
    // Non-zero makes File_Handle_Delete free Data; otherwise the block stays the caller's.
    int OwnsData;
    // Its data pointer is the stream handle itself for a stream, and a MemoryStream owned by this
    // record for a loaded file.
    StreamData Reader;        // what the file is read through
};

// Run-time state; reset by the lifecycle functions.
static struct
{
    const StreamFunctions *Current; // null: the plain read-only table
    StreamFunctionsA App;           // the application's table behind the wrappers
    int HandleTypeStarted;
} File;

// ---------------------------------------------------------------------------------------------
// Text conversion for the application's narrow table
// ---------------------------------------------------------------------------------------------

// Converts a terminated text; -1 when it does not fit destBytes (nothing is cut).
static int File_ConvertText(const void *src, int srcFormat, void *dest, std::size_t destBytes, int destFormat)
{
    EnsureCharCodeFormats();
    // A first pass with no destination only measures. The size is known before anything is
    // written, so a text that is too long is refused whole.
    int needed = ConvertString(src, -1, srcFormat, nullptr, 0, destFormat);
    if (needed <= 0 || static_cast<std::size_t>(needed) > destBytes)
    {
        // Up to four zero bytes leave an empty text in dest whether its units take one, two or
        // four bytes.
        if (dest) std::memset(dest, 0, destBytes < 4 ? destBytes : 4);
        return -1;
    }
    ConvertString(src, -1, srcFormat, dest, destBytes, destFormat);
    return 0;
}

static int File_ToNarrow(const OvWChar *path, char *dest, std::size_t destBytes)
{
    return File_ConvertText(path, WCharCodeFormat, dest, destBytes, CharCodeFormat);
}

static int File_ToWide(const char *text, OvWChar *dest, std::size_t destBytes)
{
    return File_ConvertText(text, CharCodeFormat, dest, destBytes, WCharCodeFormat);
}

// Paths handed to the application's table go through a buffer of this many bytes.
constexpr std::size_t FILE_NARROW_PATH_BYTES = 1536;

// A path that cannot be converted gives 0, the same answer as a failed open, and the application's
// function is not called.
static std::uintptr_t FileApp_Open(const OvWChar *path, int useCacheFlag, int blockReadFlag, int useAsyncFlag)
{
    char narrow[FILE_NARROW_PATH_BYTES];
    if (!File.App.Open || File_ToNarrow(path, narrow, sizeof narrow) < 0) return 0;
    return File.App.Open(narrow, useCacheFlag, blockReadFlag, useAsyncFlag);
}
// The wrappers below test each entry, so an application may leave functions null. A missing one
// answers with its failure value, or with a harmless default.
static int FileApp_Close(std::uintptr_t handle) { return File.App.Close ? File.App.Close(handle) : -1; }
static std::int64_t FileApp_Tell(std::uintptr_t handle) { return File.App.Tell ? File.App.Tell(handle) : -1; }
static int FileApp_Seek(std::uintptr_t handle, std::int64_t offset, int origin)
{
    return File.App.Seek ? File.App.Seek(handle, offset, origin) : -1;
}
static std::size_t FileApp_Read(void *buffer, std::size_t size, std::size_t count, std::uintptr_t handle)
{
    return File.App.Read ? File.App.Read(buffer, size, count, handle) : 0;
}
static int FileApp_Eof(std::uintptr_t handle) { return File.App.Eof ? File.App.Eof(handle) : -1; }
// Without an IsIdle function a stream counts as idle; any other answer could keep a caller that
// waits for a read waiting for good.
static int FileApp_IsIdle(std::uintptr_t handle) { return File.App.IsIdle ? File.App.IsIdle(handle) : 1; }
static int FileApp_IsArchiveFile(std::uintptr_t handle) { return File.App.IsArchiveFile ? File.App.IsArchiveFile(handle) : 0; }

static int FileApp_SetDir(const OvWChar *path)
{
    char narrow[FILE_NARROW_PATH_BYTES];
    if (!File.App.SetDir || File_ToNarrow(path, narrow, sizeof narrow) < 0) return -1;
    return File.App.SetDir(narrow);
}

static int FileApp_GetDirBounded(OvWChar *buffer, std::size_t bufferBytes)
{
    // Emptied first, so that a failure further down leaves an empty text rather than old contents.
    if (bufferBytes >= sizeof(OvWChar)) buffer[0] = 0;
    // An unbounded GetDir of the application gets the library's whole path buffer.
    char narrow[FILE_PATH_UNITS * sizeof(OvWChar)];
    narrow[0] = 0;
    // The bounded function is preferred because it is told the buffer's size; the plain one has to
    // rely on the buffer being large enough.
    int result = File.App.GetDirBounded ? File.App.GetDirBounded(narrow, sizeof narrow)
                 : File.App.GetDir      ? File.App.GetDir(narrow)
                                        : -1;
    // The application may have filled the buffer without a terminator, and the conversion reads up
    // to one.
    narrow[sizeof narrow - 1] = 0;
    if (result < 0) return -1;
    return File_ToWide(narrow, buffer, bufferBytes);
}

static int FileApp_GetDir(OvWChar *buffer) { return FileApp_GetDirBounded(buffer, FILE_PATH_UNITS * sizeof(OvWChar)); }

static void FileApp_InfoToWide(const FileInfoA *narrow, FileInfo *info)
{
    // Works on a copy because the source is const and its name may need a terminator forced into
    // the last byte.
    FileInfoA copy = *narrow;
    copy.Name[sizeof copy.Name - 1] = 0;
    File_ToWide(copy.Name, info->Name, sizeof info->Name);
    info->DirFlag = copy.DirFlag;
    info->Size = copy.Size;
    info->CreationTime = copy.CreationTime;
    info->LastWriteTime = copy.LastWriteTime;
}

static std::intptr_t FileApp_FindFirst(const OvWChar *path, FileInfo *info)
{
    char narrow[FILE_NARROW_PATH_BYTES];
    if (!File.App.FindFirst || File_ToNarrow(path, narrow, sizeof narrow) < 0) return -1;
    FileInfoA found;
    // Zeroed so that fields the application does not fill reach the caller as zeros.
    std::memset(&found, 0, sizeof found);
    std::intptr_t find = File.App.FindFirst(narrow, &found);
    // The caller's info is written only when an entry was found; info may be null when just the
    // handle is wanted.
    if (find != -1 && info) FileApp_InfoToWide(&found, info);
    return find;
}

static int FileApp_FindNext(std::intptr_t find, FileInfo *info)
{
    if (!File.App.FindNext) return -1;
    FileInfoA found;
    std::memset(&found, 0, sizeof found);
    int result = File.App.FindNext(find, &found);
    if (result == 0 && info) FileApp_InfoToWide(&found, info);
    return result;
}

static int FileApp_FindClose(std::intptr_t find) { return File.App.FindClose ? File.App.FindClose(find) : -1; }

// Filled by position, so the order must match the members of StreamFunctions. Several members
// share a signature, and a swap of those would still compile.
static const StreamFunctions FileApp_Table = {
    FileApp_Open, FileApp_Close, FileApp_Tell, FileApp_Seek, FileApp_Read, FileApp_Eof, FileApp_IsIdle,
    FileApp_IsArchiveFile, FileApp_SetDir, FileApp_GetDir, FileApp_GetDirBounded, FileApp_FindFirst,
    FileApp_FindNext, FileApp_FindClose,
};

// ---------------------------------------------------------------------------------------------
// The table in use
// ---------------------------------------------------------------------------------------------

int SetStreamFunctions(const StreamFunctionsA *table)
{
    if (!table)
    {
        File.Current = ArchiveFS_StreamFunctions();
        return 0;
    }
    // The table is copied, so the caller's may go out of scope. Current points at the wrappers,
    // which read File.App at each call.
    File.App = *table;
    File.Current = &FileApp_Table;
    return 0;
}

// Never null: before start-up has installed a table, files are read through the plain read-only
// one.
const StreamFunctions *GetStreamFunctions() { return File.Current ? File.Current : RoFile_StreamFunctions(); }

int File_InstallDefaultStreamFunctions() { return SetStreamFunctions(nullptr); }

int Stream_SetDir(const OvWChar *path)
{
    const StreamFunctions *table = GetStreamFunctions();
    return path && table->SetDir ? table->SetDir(path) : -1;
}

int Stream_GetDirBounded(OvWChar *buffer, std::size_t bufferBytes)
{
    // Needs room for at least the terminator, since the buffer is emptied before the table is
    // asked.
    if (!buffer || bufferBytes < sizeof(OvWChar)) return -1;
    buffer[0] = 0;
    const StreamFunctions *table = GetStreamFunctions();
    if (table->GetDirBounded) return table->GetDirBounded(buffer, bufferBytes) < 0 ? -1 : 0;
    // An unbounded GetDir writes up to a whole path buffer.
    if (!table->GetDir) return -1;
    // The table's GetDir knows no size, so it writes into a whole path buffer here and the result
    // is copied only if it fits the caller's.
    OvWChar directory[FILE_PATH_UNITS];
    directory[0] = 0;
    if (table->GetDir(directory) < 0) return -1;
    directory[FILE_PATH_UNITS - 1] = 0;
    // The terminator is counted: a directory of 7 units needs 8. If that does not fit, the buffer
    // stays empty as set above.
    std::size_t units = static_cast<std::size_t>(WTextLength(directory)) + 1;
    if (units * sizeof(OvWChar) > bufferBytes) return -1;
    std::memcpy(buffer, directory, units * sizeof(OvWChar));
    return 0;
}

int File_SaveStartupDirectory(OvWChar *buffer, std::size_t bufferBytes) { return Stream_GetDirBounded(buffer, bufferBytes); }

int File_RestoreStartupDirectory(const OvWChar *directory)
{
    // An empty text is what a failed save leaves behind, so there is no directory to go back to.
    if (!directory || !directory[0]) return -1;
    return Stream_SetDir(directory);
}

// ---------------------------------------------------------------------------------------------
// Memory streams
// ---------------------------------------------------------------------------------------------

MemoryStream *MemoryStream_Open(const void *buffer, std::uint64_t size)
{
    // Null is accepted with size 0 and makes an empty stream, whose first read reports the end.
    if (!buffer && size) return nullptr;
    // The record starts zeroed, so DataPoint and EOFFlag need no setting.
    MemoryStream *stream = static_cast<MemoryStream *>(OV_CALLOC(sizeof(MemoryStream)));
    if (!stream) return nullptr;
    stream->DataBuffer = buffer;
    stream->DataSize = size;
    return stream;
}

int MemoryStream_Close(MemoryStream *stream)
{
    if (!stream) return -1;
    OV_FREE(stream);
    return 0;
}

// Follows the pattern of fread: it returns whole elements, not bytes. A read that asks for nothing
// changes neither the position nor the end flag.
std::size_t MemoryStream_Read(void *buffer, std::size_t size, std::size_t count, MemoryStream *stream)
{
    if (!stream || size == 0 || count == 0) return 0;
    if (stream->DataPoint >= stream->DataSize)
    {
        // The end flag is raised only by a read that starts at the end. The read that takes the
        // last byte leaves it 0, so a loop on Eof needs one more read to stop.
        stream->EOFFlag = 1;
        return 0;
    }
    const std::uint64_t left = stream->DataSize - stream->DataPoint;
    // Compared by division so that size × count cannot overflow.
    std::uint64_t bytes;
    // With 10 bytes left, size 4 and count 5, 10 / 4 gives a count of 2, and 8 bytes are copied.
    // The next such read finds 2 bytes, copies them and returns 0.
    if (count > left / size)
        count = static_cast<std::size_t>(left / size);
    // Less than one element left: those bytes are copied, as a short read of a file would
    // copy them, but no element is counted.
    bytes = count ? static_cast<std::uint64_t>(size) * count : left;
    // The copy never exceeds size * count as asked for: count was only lowered, and the leftover
    // bytes are fewer than one element.
    std::memcpy(buffer, static_cast<const std::uint8_t *>(stream->DataBuffer) + stream->DataPoint, static_cast<std::size_t>(bytes));
    stream->DataPoint += bytes;
    stream->EOFFlag = 0;
    return count;
}

int MemoryStream_Seek(MemoryStream *stream, std::int64_t offset, int origin)
{
    if (!stream) return -1;
    std::int64_t base;
    switch (origin)
    {
    case 0: base = 0; break;
    case 1: base = static_cast<std::int64_t>(stream->DataPoint); break;
    case 2: base = static_cast<std::int64_t>(stream->DataSize); break;
    // An unknown origin rewinds to the start and still returns 0, unlike RoFile_SeekTarget, which
    // refuses it.
    default: base = 0; offset = 0; break;
    }
    // Saturating add: an offset near the type's limits must not wrap past the clamp.
    std::int64_t position;
    // For base 100 and offset INT64_MAX the sum would overflow, so the position becomes INT64_MAX
    // and the clamp below brings it to the end of the data.
    if (offset > 0 && base > INT64_MAX - offset) position = INT64_MAX;
    else if (offset < 0 && base < INT64_MIN - offset) position = 0;
    else position = base + offset;
    if (position < 0) position = 0;
    // Keeps DataPoint within 0 to DataSize. MemoryStream_Read depends on this when it subtracts
    // the two as unsigned numbers.
    if (static_cast<std::uint64_t>(position) > stream->DataSize) position = static_cast<std::int64_t>(stream->DataSize);
    stream->DataPoint = static_cast<std::uint64_t>(position);
    // Any seek clears the end flag, even one to the end; the next read there raises it again.
    stream->EOFFlag = 0;
    return 0;
}

std::int64_t MemoryStream_Tell(MemoryStream *stream) { return stream ? static_cast<std::int64_t>(stream->DataPoint) : -1; }
int MemoryStream_Eof(MemoryStream *stream) { return stream ? stream->EOFFlag : -1; }

// These adapters give the memory stream the signatures of StreamDataFunctions, where the stream
// comes last as an untyped pointer. The pointer must be a MemoryStream.
static std::int64_t MemoryData_Tell(void *data) { return MemoryStream_Tell(static_cast<MemoryStream *>(data)); }
static int MemoryData_Seek(std::int64_t offset, int origin, void *data)
{
    return MemoryStream_Seek(static_cast<MemoryStream *>(data), offset, origin);
}
static std::size_t MemoryData_Read(void *buffer, std::size_t size, std::size_t count, void *data)
{
    return MemoryStream_Read(buffer, size, count, static_cast<MemoryStream *>(data));
}
static int MemoryData_Eof(void *data) { return MemoryStream_Eof(static_cast<MemoryStream *>(data)); }
// The bytes are already in memory, so no read is ever pending.
static int MemoryData_IsIdle(void *) { return 1; }
static int MemoryData_Close(void *data) { return MemoryStream_Close(static_cast<MemoryStream *>(data)); }

static const StreamDataFunctions MemoryData_Functions = {
    MemoryData_Tell, MemoryData_Seek, MemoryData_Read, MemoryData_Eof, MemoryData_IsIdle, MemoryData_Close,
};

const StreamDataFunctions *MemoryStreamDataFunctions() { return &MemoryData_Functions; }

// ---------------------------------------------------------------------------------------------
// File stream data: the stream table behind the six functions
// ---------------------------------------------------------------------------------------------

static std::uintptr_t FileData_Handle(void *data) { return reinterpret_cast<std::uintptr_t>(data); }
// The table is looked up at each call, not remembered from the open. A stream's handle means
// something only to the table that opened it, so the table must not be replaced while streams are
// open.
static std::int64_t FileData_Tell(void *data) { return GetStreamFunctions()->Tell(FileData_Handle(data)); }
static int FileData_Seek(std::int64_t offset, int origin, void *data)
{
    // The stream data interface takes the stream last and the table takes it first, hence the
    // reordering.
    return GetStreamFunctions()->Seek(FileData_Handle(data), offset, origin);
}
static std::size_t FileData_Read(void *buffer, std::size_t size, std::size_t count, void *data)
{
    return GetStreamFunctions()->Read(buffer, size, count, FileData_Handle(data));
}
static int FileData_Eof(void *data) { return GetStreamFunctions()->Eof(FileData_Handle(data)); }
static int FileData_IsIdle(void *data) { return GetStreamFunctions()->IsIdle(FileData_Handle(data)); }
static int FileData_Close(void *data) { return GetStreamFunctions()->Close(FileData_Handle(data)); }

static const StreamDataFunctions FileData_Functions = {
    FileData_Tell, FileData_Seek, FileData_Read, FileData_Eof, FileData_IsIdle, FileData_Close,
};

const StreamDataFunctions *FileStreamDataFunctions() { return &FileData_Functions; }

// ---------------------------------------------------------------------------------------------
// Full paths
// ---------------------------------------------------------------------------------------------

static bool File_IsSlash(OvWChar c) { return c == '\\' || c == '/'; }

// ASCII only and independent of the locale; it recognises the name before the colon of a drive or
// scheme.
static bool File_IsAlnum(OvWChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The output of a path conversion: every write is bounded; Full records that one did not fit.
struct FilePathOut
{
    OvWChar *Text;
    std::size_t Capacity; // units, terminator included
    std::size_t Length;
    bool Full;
};

// Appends one unit and turns a slash into a backslash, so the result has one kind of separator
// whatever the input used.
static void FilePath_Put(FilePathOut *out, OvWChar c)
{
    // One unit is always kept back for the terminator: a capacity of 4 takes 3 units, and the
    // fourth sets Full.
    if (out->Length + 1 >= out->Capacity)
    {
        out->Full = true;
        return;
    }
    out->Text[out->Length++] = File_IsSlash(c) ? OvWChar('\\') : c;
}

static void FilePath_PutRun(FilePathOut *out, const OvWChar *text, std::size_t length)
{
    for (std::size_t i = 0; i < length && !out->Full; ++i) FilePath_Put(out, text[i]);
}

// Appends the current directory, less one trailing separator.
static void FilePath_PutDirectory(FilePathOut *out, const OvWChar *directory)
{
    std::size_t length = static_cast<std::size_t>(WTextLength(directory));
    if (length && File_IsSlash(directory[length - 1])) --length;
    FilePath_PutRun(out, directory, length);
}

// The root of a directory for a path that starts with one separator: its drive, or the
// \\server\share of a network directory.
static void FilePath_PutDirectoryRoot(FilePathOut *out, const OvWChar *directory)
{
    std::size_t length = 0;
    // Two equal separators at the front mark a network directory.
    if (File_IsSlash(directory[0]) && directory[1] == directory[0])
    {
        int separators = 0;
        // Stops at the second separator after the leading pair: \\srv\share\dir ends at length 11
        // and gives \\srv\share. Otherwise the root is the first two units, such as C: from a
        // drive path.
        for (length = 2; directory[length]; ++length)
            if (File_IsSlash(directory[length]) && ++separators == 2) break;
    }
    else
        while (length < 2 && directory[length]) ++length;
    FilePath_PutRun(out, directory, length);
}

std::int64_t RoFile_SeekTarget(std::uint64_t size, std::uint64_t position, std::int64_t offset, int origin)
{
    const std::int64_t end = static_cast<std::int64_t>(size);
    std::int64_t base;
    switch (origin)
    {
    case 0: base = 0; break;
    case 1: base = static_cast<std::int64_t>(position); break;
    case 2: base = end; break;
    // An unknown origin is an error here, and -1 cannot be mistaken for a position because valid
    // results start at 0.
    default: return -1;
    }
    // Only a positive offset can overflow, since base is not negative. For size 100 and position
    // 90, an offset of 20 from the position gives 110, clamped to 100, while -200 gives 0.
    std::int64_t target = offset > 0 && base > INT64_MAX - offset ? end : base + offset;
    if (target > end) target = end;
    return target < 0 ? 0 : target;
}

// Works in two steps. The form of the path decides what the output starts with: a drive, a network
// prefix, or all or part of the current directory. The loop then adds the remaining components one
// at a time and resolves the dots.
int ConvertFullPath(const OvWChar *path, OvWChar *out, std::size_t outBytes, const OvWChar *currentDirectory)
{
    if (!out || outBytes < sizeof(OvWChar)) return -1;
    // Cleared before path is read, so out must not be the same buffer as path or currentDirectory.
    out[0] = 0;
    OvWChar directory[FILE_PATH_UNITS];
    if (!currentDirectory)
    {
        // The directory is asked for before the path is looked at, so a table that cannot supply
        // one fails the call even for an absolute path.
        if (Stream_GetDirBounded(directory, sizeof directory) < 0) return -1;
        currentDirectory = directory;
    }
    FilePathOut o = {out, outBytes / sizeof(OvWChar), 0, false};
    if (!path)
    {
        // The directory is copied as it is, with slashes turned, and the empty path keeps the loop
        // below from running.
        FilePath_PutRun(&o, currentDirectory, static_cast<std::size_t>(WTextLength(currentDirectory)));
        path = OV_T("");
    }
    else if (File_IsSlash(path[0]) && path[1] == path[0])
    {
        // A network path: its two separators become the one the first component adds to.
        FilePath_Put(&o, '\\');
        // With \\srv\share one backslash is now in the output and the path goes on at srv. The
        // loop puts a separator before srv, which restores the pair.
        path += 2;
    }
    else
    {
        std::size_t run = 0;
        while (File_IsAlnum(path[run])) ++run;
        // At least one letter or digit must come before the colon. C:foo and C:\foo both give
        // C:\foo, because the loop writes the separator itself.
        if (run && path[run] == ':')
        {
            // A drive (or scheme): kept with its colon, a separator after it is implied.
            FilePath_PutRun(&o, path, run + 1);
            path += run + 1;
            if (File_IsSlash(path[0])) ++path;
        }
        else if (File_IsSlash(path[0]))
        {
            // A single leading separator means the root of the current drive: \img against C:\Game
            // gives C:\img.
            FilePath_PutDirectoryRoot(&o, currentDirectory);
            ++path;
        }
        else
            FilePath_PutDirectory(&o, currentDirectory);
    }

    // Takes one component per pass. For ..\Data\.\a.png against C:\Game, the output goes from
    // C:\Game to C:, then C:\Data, stays so for the dot, and ends as C:\Data\a.png.
    while (*path && !o.Full)
    {
        const OvWChar *start = path;
        while (*path && !File_IsSlash(*path)) ++path;
        const std::size_t length = static_cast<std::size_t>(path - start);
        if (*path) ++path;
        // Doubled and trailing separators yield empty components. They are skipped like a single
        // dot, so no component leaves a separator at the end.
        if (length == 0 || (length == 1 && start[0] == '.')) continue;
        if (length == 2 && start[0] == '.' && start[1] == '.')
        {
            // Back to the previous separator; a lone drive stays as it is.
            std::size_t i = o.Length;
            while (i > 0 && o.Text[i - 1] != '\\') --i;
            // Cuts at the last separator, separator included, but keeps at least one unit. For
            // \\srv this leaves the single leading backslash, so the next name forms a network
            // path again.
            if (i > 0) o.Length = i - 1 > 0 ? i - 1 : 1;
            else if (!(o.Length && o.Text[o.Length - 1] == ':')) o.Length = 0;
            continue;
        }
        // The separator goes in front of a component, and only when something comes before it.
        if (o.Length) FilePath_Put(&o, '\\');
        FilePath_PutRun(&o, start, length);
    }
    if (o.Full)
    {
        // A path that does not fit is given up whole, since a shortened one could name another
        // file.
        out[0] = 0;
        return -1;
    }
    // Fits without a check, because FilePath_Put keeps the last unit free.
    out[o.Length] = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// "File" handles
// ---------------------------------------------------------------------------------------------

static int File_Handle_Delete(HandleHeader *header)
{
    // Valid because Header is the first member of the record.
    FileHandleRecord *record = reinterpret_cast<FileHandleRecord *>(header);
    if (record->Kind == FILE_HANDLE_KIND_STREAM)
    {
        // Stream is 0 when the record was never filled, and then there is nothing to close.
        if (record->Stream) GetStreamFunctions()->Close(record->Stream);
    }
    else
    {
        // Closing the memory stream frees only its own record. The bytes it read are freed
        // separately, and only when the handle owns them.
        if (record->Reader.Functions) record->Reader.Functions->Close(record->Reader.Data);
        if (record->OwnsData && record->Data) OV_FREE(record->Data);
    }
    record->Stream = 0;
    record->Data = nullptr;
    record->Reader.Functions = nullptr;
    return 0;
}

int InitializeFile()
{
    // A second start without TerminateFile in between is refused, so the handle type is registered
    // only once.
    if (File.HandleTypeStarted) return -1;
    Log_AddText(OV_T("ファイルアクセス処理の初期化..."));
    if (InitHandleType(HANDLETYPE_FILE, sizeof(FileHandleRecord), HANDLEMAX_FILE, nullptr, File_Handle_Delete, OV_T("File")) < 0)
    {
        Log_AddText(OV_T("失敗\n"));
        return -1;
    }
    Log_AddText(OV_T("成功\n"));
    File.HandleTypeStarted = 1;
    return 0;
}

int TerminateFile()
{
    if (!File.HandleTypeStarted) return -1;
    // The handles have to go before their type does, while their records can still be reached to
    // close the files.
    DeleteAllHandles(HANDLETYPE_FILE, nullptr);
    TermHandleType(HANDLETYPE_FILE);
    File.HandleTypeStarted = 0;
    return 0;
}

static FileHandleRecord *FileHandle_Record(int handle)
{
    // Null for a handle that is not a File, so callers test the result before use.
    return reinterpret_cast<FileHandleRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_FILE));
}

int FileHandle_Open(const OvWChar *path, int useCacheFlag, int useAsyncFlag)
{
    if (!File.HandleTypeStarted || !path) return -1;
    // The stream is opened before a handle is made, so a missing file uses up no handle. The 0 is
    // blockReadFlag.
    std::uintptr_t stream = GetStreamFunctions()->Open(path, useCacheFlag, 0, useAsyncFlag);
    if (!stream) return -1;
    int handle = CreateHandle(HANDLETYPE_FILE, 0, -1);
    FileHandleRecord *record = handle < 0 ? nullptr : FileHandle_Record(handle);
    if (!record)
    {
        // Without a record nothing else would ever close the stream.
        GetStreamFunctions()->Close(stream);
        return -1;
    }
    record->Kind = FILE_HANDLE_KIND_STREAM;
    record->Stream = stream;
    record->Reader.Functions = FileStreamDataFunctions();
    // Carries the handle's value in a pointer; FileData_Handle turns it back. It is not an address
    // to read from.
    record->Reader.Data = reinterpret_cast<void *>(stream);
    return handle;
}

int FileHandle_CreateFromMemory(const void *data, std::uint64_t size, int ownsData)
{
    if (!File.HandleTypeStarted) return -1;
    // Only the reader is made here; the bytes are not copied and must stay valid as long as the
    // handle.
    MemoryStream *stream = MemoryStream_Open(data, size);
    if (!stream) return -1;
    int handle = CreateHandle(HANDLETYPE_FILE, 0, -1);
    FileHandleRecord *record = handle < 0 ? nullptr : FileHandle_Record(handle);
    if (!record)
    {
        // Frees only the reader. When this function returns -1 the data still belongs to the
        // caller, even with ownsData set.
        MemoryStream_Close(stream);
        return -1;
    }
    record->Kind = FILE_HANDLE_KIND_LOADED;
    // The const is dropped only so that the block can be freed later; reading goes through the
    // stream, which keeps it const.
    record->Data = const_cast<void *>(data);
    record->DataSize = size;
    record->OwnsData = ownsData;
    record->Reader.Functions = MemoryStreamDataFunctions();
    record->Reader.Data = stream;
    return handle;
}

int FileHandle_GetStreamData(int handle, StreamData *streamData)
{
    // What the caller gets is a copy of the pair, not a stream of its own. All readers of one
    // handle share its position, and the pair is good only until the handle is deleted.
    FileHandleRecord *record = FileHandle_Record(handle);
    if (!record || !streamData) return -1;
    *streamData = record->Reader;
    return 0;
}

int File_DumpHandles()
{
    HandleTypeInfo info;
    // Fails before InitializeFile and after TerminateFile, when there is no list to walk.
    if (GetHandleTypeInfo(HANDLETYPE_FILE, &info) < 0 || !info.Initialized) return -1;
    // The list's head and tail are markers without a file, so the walk starts after the one and
    // stops at the other.
    for (const HandleListNode *node = info.ListHead->Next; node && node != info.ListTail; node = node->Next)
    {
        const FileHandleRecord *record = reinterpret_cast<const FileHandleRecord *>(node->Record);
        if (record->Kind == FILE_HANDLE_KIND_STREAM)
        {
            // The size is found by a trip to the end and back.
            const StreamFunctions *table = GetStreamFunctions();
            // The position is kept so that the dump does not disturb a reader: a file of 100 bytes
            // read up to 40 logs 100 and 40 and is put back at 40.
            std::int64_t position = table->Tell(record->Stream);
            table->Seek(record->Stream, 0, 2);
            std::int64_t size = table->Tell(record->Stream);
            table->Seek(record->Stream, position, 0);
            Log_Printf(OV_T("Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld"), node->Handle,
                       static_cast<long long>(size), static_cast<long long>(position));
        }
        else
            Log_Printf(OV_T("Handle:0x%08x Type:FullyLoad FileSize:%lld CurrentPos:%lld"), node->Handle,
                       static_cast<long long>(record->DataSize),
                       static_cast<long long>(record->Reader.Functions->Tell(record->Reader.Data)));
    }
    return 0;
}
