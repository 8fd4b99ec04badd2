// Read-only file access through the Windows API: direct reads, and the worker thread that
// serves a cached or asynchronous file with its read-ahead cache; directory listings and the
// current directory. The archive file system and the plain stream table call in here.
#include "OvFileWin.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvString.h"
#include <cstring>

// Process-wide setting (tests only change it).
static struct
{
    // FileWin_Read takes this as the most it asks for in one call. It must not be 0: a piece of 0
    // bytes brings 0 bytes, which is not short of 0, so the loop there would not end.
    std::uint32_t ReadPieceLimit;
} FileWin = {0xFFFF0000u};

struct RoFileFind
{
    HANDLE Find;
};

// Passing 0 restores the default, which also keeps the limit above zero.
void RoFile_SetReadPieceLimit(std::uint32_t bytes) { FileWin.ReadPieceLimit = bytes ? bytes : 0xFFFF0000u; }

// ---------------------------------------------------------------------------------------------
// Windows file primitives
// ---------------------------------------------------------------------------------------------

static HANDLE FileWin_OpenRead(const OvWChar *path)
{
    // Other handles may read the file meanwhile, but FILE_SHARE_READ keeps writers out while this
    // one is open. Failure is turned into null so that callers test a single value.
    HANDLE file = WinAPI_CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

static int FileWin_Size(HANDLE file, std::uint64_t *size)
{
    DWORD high = 0;
    DWORD low = WINAPI_PROC(GetFileSize)(file, &high);
    // 0xFFFFFFFF is also a valid low half, for example for a file of 4 GiB minus 1 byte, so the
    // last error decides whether the call failed.
    if (low == INVALID_FILE_SIZE && WINAPI_PROC(GetLastError)() != NO_ERROR) return -1;
    *size = (static_cast<std::uint64_t>(high) << 32) | low;
    return 0;
}

static int FileWin_SetPointer(HANDLE file, std::uint64_t position)
{
    // The position travels in two halves: 0x120000000 gives high 1 and low 0x20000000. Because the
    // high half is passed too, a low half with its top bit set is not taken as negative.
    LONG high = static_cast<LONG>(position >> 32);
    DWORD low = WINAPI_PROC(SetFilePointer)(file, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
    // The same ambiguity as in FileWin_Size: the marker value can be the low half of a real
    // position.
    if (low == INVALID_SET_FILE_POINTER && WINAPI_PROC(GetLastError)() != NO_ERROR) return -1;
    return 0;
}

// Reads in pieces that ReadFile's 32-bit count can hold, stopping at a short piece.
static std::uint64_t FileWin_Read(HANDLE file, void *buffer, std::uint64_t bytes)
{
    std::uint8_t *p = static_cast<std::uint8_t *>(buffer);
    std::uint64_t done = 0;
    while (done < bytes)
    {
        const std::uint64_t left = bytes - done;
        // With a limit of 4, a read of 10 bytes asks for 4, 4 and 2.
        const DWORD piece = static_cast<DWORD>(left < FileWin.ReadPieceLimit ? left : FileWin.ReadPieceLimit);
        DWORD got = 0;
        // A failure part way keeps what has arrived. The caller sees a short count and no separate
        // error.
        if (!WINAPI_PROC(ReadFile)(file, p + done, piece, &got, nullptr)) break;
        done += got;
        if (got < piece) break;
    }
    return done;
}

// ---------------------------------------------------------------------------------------------
// The worker thread
// ---------------------------------------------------------------------------------------------

// Fills the rest of the cache with the bytes that follow it.
static void FileThread_ReadAhead(FileAccessThread *t)
{
    // A full cache or a closed file leaves nothing to do, so the idle timeouts then cost no disk
    // access.
    if (!t->FileHandle || t->CacheSize >= FILE_CACHE_BYTES) return;
    // The file pointer is shared with FileThread_DoRead, and both set it before reading, so
    // neither depends on where the other left it.
    if (FileWin_SetPointer(t->FileHandle, t->CachePosition + t->CacheSize) < 0) return;
    // With CachePosition 1000 and CacheSize 40, the read starts at file position 1040 and lands at
    // buffer offset 40. Near the end of the file fewer bytes arrive and CacheSize counts just
    // those.
    t->CacheSize += static_cast<std::uint32_t>(FileWin_Read(t->FileHandle, t->CacheBuffer + t->CacheSize, FILE_CACHE_BYTES - t->CacheSize));
}

// Serves the front of the request from the cache and the rest from the file. For 100 bytes at 1000
// with 40 cached there, 40 are copied, 60 are read from 1040, ReadDone ends at 100, and the empty
// cache now starts at 1100.
static void FileThread_DoRead(FileAccessThread *t)
{
    t->ReadDone = 0;
    // The cache counts as a hit when it begins exactly at the wanted position. Any other start is
    // a miss, even if the bytes lie further inside it.
    if (t->CacheBuffer && t->CachePosition == t->ReadPosition && t->CacheSize > 0)
    {
        const std::uint32_t n = t->ReadSize < t->CacheSize ? static_cast<std::uint32_t>(t->ReadSize) : t->CacheSize;
        std::memcpy(t->ReadBuffer, t->CacheBuffer, n);
        t->ReadBuffer += n;
        t->ReadPosition += n;
        t->CachePosition += n;
        t->ReadSize -= n;
        t->CacheSize -= n;
        // The regions can overlap, hence memmove. Moving the rest to the front keeps the first
        // cached byte at CachePosition, which the test above and the read-ahead rely on.
        std::memmove(t->CacheBuffer, t->CacheBuffer + n, t->CacheSize);
        t->ReadDone += n;
        t->CacheServedBytes += n;
    }
    // A request served wholly from the cache must leave here, because the code below empties the
    // cache and would throw away the bytes that remain.
    if (t->ReadSize == 0) return;
    std::uint64_t got = 0;
    // The position is set each time, since a read-ahead may have moved the file pointer. If that
    // fails, got stays 0 and ReadDone keeps the bytes the cache gave.
    if (FileWin_SetPointer(t->FileHandle, t->ReadPosition) == 0) got = FileWin_Read(t->FileHandle, t->ReadBuffer, t->ReadSize);
    t->ReadSize = got;
    t->ReadDone += got;
    if (t->CacheBuffer)
    {
        // The cache restarts empty behind the bytes just read, so the next idle read-ahead fetches
        // what a sequential reader wants next.
        t->CachePosition = t->ReadPosition + got;
        t->CacheSize = 0;
    }
}

// The loop takes one command per request and signals IdleEvent when it is done. It ends on a
// failed open, an exit command or a failed wait.
static DWORD WINAPI FileThread_Main(LPVOID parameter)
{
    FileAccessThread *t = &static_cast<ReadOnlyFile *>(parameter)->Thread;
    for (;;)
    {
        // A result of 1 is the timeout. Without a cache there is nothing to do between commands,
        // so the wait has no limit.
        int wait = Event_Wait(t->RequestEvent, t->CacheBuffer ? FILE_READ_AHEAD_IDLE_MS : INFINITE);
        if (wait == 1)
        {
            // IdleEvent stays set during the read-ahead, so the owner may post a command
            // meanwhile. The command is picked up at the next wait, and the read-ahead leaves the
            // command fields alone.
            FileThread_ReadAhead(t);
            continue;
        }
        // Both events are manual reset. Clearing the request before doing the work loses none,
        // because the owner cannot post again until IdleEvent is set below.
        Event_Reset(t->RequestEvent);
        Event_Reset(t->IdleEvent);
        // A failed wait leaves the worker nothing to serve: it ends as if told to.
        const int command = wait < 0 ? FILE_COMMAND_EXIT : t->Command;
        switch (command)
        {
        case FILE_COMMAND_OPEN:
            t->FileHandle = FileWin_OpenRead(t->FilePath);
            if (!t->FileHandle)
            {
                // The flag is written before IdleEvent is set, so FileThread_Open finds it once
                // its wait returns. The thread then ends and takes no further command.
                t->ErrorFlag = 1;
                t->EndFlag = 1;
                Event_Set(t->IdleEvent);
                return 1;
            }
            break;
        case FILE_COMMAND_CLOSE_FILE:
            if (t->FileHandle) WINAPI_PROC(CloseHandle)(t->FileHandle);
            t->FileHandle = nullptr;
            break;
        case FILE_COMMAND_READ:
            FileThread_DoRead(t);
            break;
        case FILE_COMMAND_SEEK:
            if (t->FileHandle) FileWin_SetPointer(t->FileHandle, t->SeekPosition);
            if (t->CacheBuffer)
            {
                // The cache moves to the new position and drops its content, so a following
                // read-ahead starts there.
                t->CachePosition = t->SeekPosition;
                t->CacheSize = 0;
            }
            break;
        // The exit command and the failed wait both end here: the worker closes its own file
        // handle and wakes the owner before it returns.
        default:
            if (t->FileHandle) WINAPI_PROC(CloseHandle)(t->FileHandle);
            t->FileHandle = nullptr;
            t->EndFlag = 1;
            Event_Set(t->IdleEvent);
            return 1;
        }
        // From here on the owner may read the results and refill the command fields.
        Event_Set(t->IdleEvent);
    }
}

// Waits until the previous command has finished, then hands the worker the next one (whose
// fields the caller filled in `fill`).
template <typename Fill>
static void FileThread_Post(FileAccessThread *t, int command, Fill fill)
{
    // This wait puts commands in order: a second asynchronous read or a seek blocks here until the
    // running read is finished, so its buffer, position and size are not overwritten.
    Event_Wait(t->IdleEvent, INFINITE);
    t->Command = command;
    fill();
    // IdleEvent must be cleared before the request is set. The other way round, a quick worker
    // could finish and set it first, and the late reset would leave the owner waiting for a signal
    // already given.
    Event_Reset(t->IdleEvent);
    Event_Set(t->RequestEvent);
}

// Frees what FileThread_Open made. The worker must have ended or been told to end, as the wait
// below has no limit.
static void FileThread_Release(FileAccessThread *t)
{
    if (t->ThreadHandle)
    {
        // The worker signals IdleEvent shortly before it returns, so its thread has to be gone
        // before the events and the cache are freed.
        WINAPI_PROC(WaitForSingleObject)(t->ThreadHandle, INFINITE);
        WINAPI_PROC(CloseHandle)(t->ThreadHandle);
    }
    Event_Close(t->RequestEvent);
    Event_Close(t->IdleEvent);
    if (t->CacheBuffer) OV_FREE(t->CacheBuffer);
    t->ThreadHandle = nullptr;
    t->RequestEvent = t->IdleEvent = nullptr;
    t->CacheBuffer = nullptr;
}

static int FileThread_Open(ReadOnlyFile *file, const OvWChar *path)
{
    FileAccessThread *t = &file->Thread;
    std::size_t units = static_cast<std::size_t>(WTextLength(path)) + 1;
    // The count includes the terminator, so a path of FILE_PATH_UNITS - 1 characters is the
    // longest that fits.
    if (units > FILE_PATH_UNITS) return -1;
    if (file->UseCache)
    {
        // The cache must exist before the thread starts, because the worker chooses its wait time
        // by it.
        t->CacheBuffer = static_cast<std::uint8_t *>(OV_ALLOC(FILE_CACHE_BYTES));
        if (!t->CacheBuffer)
        {
            Log_AddText(OV_T("ファイル読み込みキャッシュ用メモリの確保に失敗しました\n"));
            return -1;
        }
    }
    t->RequestEvent = Event_Create(1, 0);
    // IdleEvent starts set, otherwise the first FileThread_Post would wait for a command that was
    // never given.
    t->IdleEvent = Event_Create(1, 1);
    if (t->RequestEvent && t->IdleEvent)
        t->ThreadHandle = WINAPI_PROC(CreateThread)(nullptr, 0, FileThread_Main, file, 0, &t->ThreadId);
    // This also catches a missing event, since the thread is not created then.
    if (!t->ThreadHandle)
    {
        FileThread_Release(t);
        Log_AddText(OV_T("ファイルアクセス専用スレッドの作成に失敗しました\n"));
        return -1;
    }
    WINAPI_PROC(SetThreadPriority)(t->ThreadHandle, THREAD_PRIORITY_LOWEST);

    // The path is copied before the request is set, so the caller's string is not needed by the
    // worker.
    FileThread_Post(t, FILE_COMMAND_OPEN, [&] { std::memcpy(t->FilePath, path, units * sizeof(OvWChar)); });
    Event_Wait(t->IdleEvent, INFINITE);
    // FileThread_Close would not do here: it posts an exit command and waits for an answer that an
    // ended worker cannot give.
    if (t->ErrorFlag)
    {
        // The worker has ended by itself.
        FileThread_Release(t);
        Log_AddText(OV_T("ファイルのオープンに失敗しました\n"));
        return -1;
    }
    return 0;
}

// Bytes read (synchronous), or the bytes asked for while an asynchronous read runs.
static std::uint64_t FileThread_Read(ReadOnlyFile *file, void *buffer, std::uint64_t bytes)
{
    FileAccessThread *t = &file->Thread;
    FileThread_Post(t, FILE_COMMAND_READ, [&] {
        t->ReadBuffer = static_cast<std::uint8_t *>(buffer);
        t->ReadPosition = file->Position;
        t->ReadSize = bytes;
        t->ReadDone = 0;
    });
    // The buffer must stay valid and unread until RoFile_IsIdle returns 1. The returned count is
    // what was asked for, not what has arrived.
    if (file->AsyncFlag) return bytes;
    Event_Wait(t->IdleEvent, INFINITE);
    return t->ReadDone;
}

// Returns without waiting for the worker. A later read still comes after the seek, because its
// post waits for IdleEvent.
static void FileThread_Seek(ReadOnlyFile *file, std::uint64_t position)
{
    FileAccessThread *t = &file->Thread;
    FileThread_Post(t, FILE_COMMAND_SEEK, [&] { t->SeekPosition = position; });
}

static void FileThread_Close(ReadOnlyFile *file)
{
    FileAccessThread *t = &file->Thread;
    // The post first waits for a read that is still running, so its buffer is no longer written to
    // once the close returns.
    FileThread_Post(t, FILE_COMMAND_EXIT, [] {});
    Event_Wait(t->IdleEvent, INFINITE);
    FileThread_Release(t);
}

// ---------------------------------------------------------------------------------------------
// The plain-file stream table
// ---------------------------------------------------------------------------------------------

static ReadOnlyFile *RoFile_Record(std::uintptr_t handle) { return reinterpret_cast<ReadOnlyFile *>(handle); }

std::uintptr_t RoFile_Open(const OvWChar *path, int useCacheFlag, int, int useAsyncFlag)
{
    if (!path) return 0;
    WinAPI_EnsureLoaded();
    // The zeroed record matters: position and end flag start at 0, and FileThread_Release tests
    // the thread handle and cache pointer for null.
    ReadOnlyFile *file = static_cast<ReadOnlyFile *>(OV_CALLOC(sizeof(ReadOnlyFile)));
    if (!file) return 0;
    file->AsyncFlag = useAsyncFlag ? 1 : 0;
    file->UseCache = useCacheFlag ? 1 : 0;
    // Both modes learn the size from an open of their own; a threaded file then hands the
    // path to its worker, which opens it again.
    HANDLE handle = FileWin_OpenRead(path);
    if (!handle || FileWin_Size(handle, &file->FileSize) < 0)
    {
        if (handle) WINAPI_PROC(CloseHandle)(handle);
        OV_FREE(file);
        return 0;
    }
    // Either flag alone leads to the worker thread. Direct mode keeps the handle opened above.
    if (!file->UseCache && !file->AsyncFlag)
    {
        file->Mode = READONLY_FILE_DIRECT;
        file->FileHandle = handle;
        return reinterpret_cast<std::uintptr_t>(file);
    }
    WINAPI_PROC(CloseHandle)(handle);
    file->Mode = READONLY_FILE_THREADED;
    if (FileThread_Open(file, path) < 0)
    {
        OV_FREE(file);
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(file);
}

int RoFile_Close(std::uintptr_t handle)
{
    ReadOnlyFile *file = RoFile_Record(handle);
    if (!file) return -1;
    // In direct mode the record owns the handle; in threaded mode the worker closes its own.
    if (file->Mode == READONLY_FILE_DIRECT)
    {
        if (!WINAPI_PROC(CloseHandle)(file->FileHandle)) return -1;
    }
    else
        FileThread_Close(file);
    OV_FREE(file);
    return 0;
}

std::int64_t RoFile_Tell(std::uintptr_t handle)
{
    ReadOnlyFile *file = RoFile_Record(handle);
    return file ? static_cast<std::int64_t>(file->Position) : -1;
}

int RoFile_Seek(std::uintptr_t handle, std::int64_t offset, int origin)
{
    ReadOnlyFile *file = RoFile_Record(handle);
    if (!file) return -1;
    const std::int64_t position = RoFile_SeekTarget(file->FileSize, file->Position, offset, origin);
    if (position < 0) return -1;
    if (file->Mode == READONLY_FILE_DIRECT)
    {
        // Direct reads go on from the system's file pointer, so it has to move together with
        // Position. On failure Position keeps its old value.
        if (FileWin_SetPointer(file->FileHandle, static_cast<std::uint64_t>(position)) < 0) return -1;
    }
    else
        FileThread_Seek(file, static_cast<std::uint64_t>(position));
    file->Position = static_cast<std::uint64_t>(position);
    // A successful seek clears the end flag, even when it goes to the end of the file; the next
    // read sets it again.
    file->EOFFlag = 0;
    return 0;
}

std::size_t RoFile_Read(void *buffer, std::size_t size, std::size_t count, std::uintptr_t handle)
{
    ReadOnlyFile *file = RoFile_Record(handle);
    if (!file || !buffer || size == 0) return 0;
    if (file->Position >= file->FileSize)
    {
        file->EOFFlag = 1;
        return 0;
    }
    // Whole elements that remain; compared by division so that size × count cannot overflow.
    const std::uint64_t whole = (file->FileSize - file->Position) / size;
    // For a 10-byte file with 4-byte elements and count 5, whole is 2: 8 bytes are read and 2 is
    // returned. The next call finds whole 0, sets the end flag and returns 0, with Position still
    // at 8.
    if (count > whole) count = static_cast<std::size_t>(whole);
    if (count == 0)
    {
        file->EOFFlag = 1;
        return 0;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(size) * count;
    const std::uint64_t got = file->Mode == READONLY_FILE_DIRECT ? FileWin_Read(file->FileHandle, buffer, bytes)
                                                                 : FileThread_Read(file, buffer, bytes);
    // For an asynchronous read this moves on at once by the full request, so the next read or tell
    // already counts it.
    file->Position += got;
    return static_cast<std::size_t>(got / size);
}

// Returns -1 at the end. The flag is set by a read that finds no whole element left, so reading
// exactly up to the last byte still gives 0 here.
int RoFile_Eof(std::uintptr_t handle)
{
    ReadOnlyFile *file = RoFile_Record(handle);
    if (!file) return -1;
    return file->EOFFlag ? -1 : 0;
}

int RoFile_IsIdle(std::uintptr_t handle)
{
    ReadOnlyFile *file = RoFile_Record(handle);
    if (!file) return -1;
    if (file->Mode == READONLY_FILE_DIRECT) return 1;
    // A wait of 0 ms just polls. A read-ahead does not clear IdleEvent, so it does not count as
    // busy.
    return Event_Wait(file->Thread.IdleEvent, 0) == 0 ? 1 : 0;
}

int RoFile_IsArchiveFile(std::uintptr_t) { return 0; }

int RoFile_SetDir(const OvWChar *path)
{
    if (!path) return -1;
    return WinAPI_SetCurrentDirectoryW(path) ? 0 : -1;
}

int RoFile_GetDirBounded(OvWChar *buffer, std::size_t bufferBytes)
{
    const std::size_t units = bufferBytes / sizeof(OvWChar);
    if (!buffer || units == 0) return -1;
    buffer[0] = 0;
    // A directory that does not fit leaves the buffer untouched and reports the size it needs.
    DWORD length = WinAPI_GetCurrentDirectoryW(static_cast<DWORD>(units < 0x7FFFFFFF ? units : 0x7FFFFFFF), buffer);
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed with it. For 10 units, 9 characters return 9 and pass, while 10 characters return 11
    // and fail.
    if (length == 0 || length >= units)
    {
        buffer[0] = 0;
        return -1;
    }
    return 0;
}

// The caller's buffer must hold FILE_PATH_UNITS characters, as its size is not passed.
int RoFile_GetDir(OvWChar *buffer) { return RoFile_GetDirBounded(buffer, FILE_PATH_UNITS * sizeof(OvWChar)); }

static void RoFile_FillInfo(const WIN32_FIND_DATAW *data, FileInfo *info)
{
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    std::size_t units = 0;
    while (units + 1 < FILE_INFO_NAME_UNITS && units < MAX_PATH && data->cFileName[units]) ++units;
    // A longer name is cut, and the cleared record supplies the terminator.
    std::memcpy(info->Name, data->cFileName, units * sizeof(OvWChar));
    info->DirFlag = (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    info->Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data->nFileSizeHigh) << 32) | data->nFileSizeLow);
    auto fileTime = [](const FILETIME &t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    Time_FileTimeToDate(fileTime(data->ftCreationTime), &info->CreationTime);
    Time_FileTimeToDate(fileTime(data->ftLastWriteTime), &info->LastWriteTime);
}

// The returned value is a pointer to a small record that RoFile_FindClose must free. The first
// entry is already delivered here; info may be null.
std::intptr_t RoFile_FindFirst(const OvWChar *path, FileInfo *info)
{
    if (!path) return -1;
    RoFileFind *find = static_cast<RoFileFind *>(OV_ALLOC(sizeof(RoFileFind)));
    if (!find) return -1;
    WIN32_FIND_DATAW data;
    find->Find = WinAPI_FindFirstFileW(path, &data);
    if (find->Find == INVALID_HANDLE_VALUE || !find->Find)
    {
        OV_FREE(find);
        return -1;
    }
    RoFile_FillInfo(&data, info);
    return reinterpret_cast<std::intptr_t>(find);
}

int RoFile_FindNext(std::intptr_t handle, FileInfo *info)
{
    if (handle == -1 || !handle) return -1;
    RoFileFind *find = reinterpret_cast<RoFileFind *>(handle);
    WIN32_FIND_DATAW data;
    // The end of the listing and an error both give -1, and the search stays open until
    // RoFile_FindClose.
    if (!WinAPI_FindNextFileW(find->Find, &data)) return -1;
    RoFile_FillInfo(&data, info);
    return 0;
}

int RoFile_FindClose(std::intptr_t handle)
{
    if (handle == -1 || !handle) return -1;
    RoFileFind *find = reinterpret_cast<RoFileFind *>(handle);
    WINAPI_PROC(FindClose)(find->Find);
    OV_FREE(find);
    return 0;
}

// The entries are matched by position, so their order must follow the fields of StreamFunctions.
static const StreamFunctions RoFile_Table = {
    RoFile_Open, RoFile_Close, RoFile_Tell, RoFile_Seek, RoFile_Read, RoFile_Eof, RoFile_IsIdle,
    RoFile_IsArchiveFile, RoFile_SetDir, RoFile_GetDir, RoFile_GetDirBounded, RoFile_FindFirst,
    RoFile_FindNext, RoFile_FindClose,
};

const StreamFunctions *RoFile_StreamFunctions() { return &RoFile_Table; }
