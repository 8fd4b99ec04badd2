// The file layer's portable face: the replaceable stream function table, the stream data
// interface for parsers (file and memory streams), full-path conversion and "File" handles.
// Every module that opens a file goes through GetStreamFunctions; start-up installs the table.
#pragma once

#include "OvCompiler.h"
#include "OvThread.h" // DateRecord

// Units of the library's path buffers (3072 bytes). A buffer handed to an unbounded GetDir
// must hold this many units; a directory that does not fit is refused, never cut.
constexpr std::size_t FILE_PATH_UNITS = 1536;
// Units of a find result's name, terminator included.
constexpr std::size_t FILE_INFO_NAME_UNITS = 260;
// Simultaneous open files of the archive-aware table, and File handles.
constexpr int FILE_OPEN_MAX = 32768;

// Find data: one directory entry.
struct FileInfo
{
    OvWChar Name[FILE_INFO_NAME_UNITS];
    int DirFlag;               // 1 for a directory
    std::int64_t Size;
    DateRecord CreationTime;   // local time
    DateRecord LastWriteTime;
};

// The same for a table that works with narrow text (in CharCodeFormat).
struct FileInfoA
{
    char Name[FILE_INFO_NAME_UNITS];
    int DirFlag;
    std::int64_t Size;
    DateRecord CreationTime;
    DateRecord LastWriteTime;
};

// The stream function table. A stream handle is non-zero; 0 means failure. Find handles are
// -1 on failure. Eof answers -1 at the end, IsIdle 1 when no read is in progress,
// IsArchiveFile 1 inside an archive, 0 for a plain file, -1 for a bad handle.
struct StreamFunctions
{
    std::uintptr_t (*Open)(const OvWChar *path, int useCacheFlag, int blockReadFlag, int useAsyncFlag);
    int (*Close)(std::uintptr_t handle);
    std::int64_t (*Tell)(std::uintptr_t handle);
    int (*Seek)(std::uintptr_t handle, std::int64_t offset, int origin);
    std::size_t (*Read)(void *buffer, std::size_t size, std::size_t count, std::uintptr_t handle);
    int (*Eof)(std::uintptr_t handle);
    int (*IsIdle)(std::uintptr_t handle);
    int (*IsArchiveFile)(std::uintptr_t handle);
    int (*SetDir)(const OvWChar *path);
    int (*GetDir)(OvWChar *buffer);                                // buffer of FILE_PATH_UNITS
    int (*GetDirBounded)(OvWChar *buffer, std::size_t bufferBytes);
    std::intptr_t (*FindFirst)(const OvWChar *path, FileInfo *info);
    int (*FindNext)(std::intptr_t find, FileInfo *info);
    int (*FindClose)(std::intptr_t find);
};

// An application's table, with narrow paths and find data.
struct StreamFunctionsA
{
    std::uintptr_t (*Open)(const char *path, int useCacheFlag, int blockReadFlag, int useAsyncFlag);
    int (*Close)(std::uintptr_t handle);
    std::int64_t (*Tell)(std::uintptr_t handle);
    int (*Seek)(std::uintptr_t handle, std::int64_t offset, int origin);
    std::size_t (*Read)(void *buffer, std::size_t size, std::size_t count, std::uintptr_t handle);
    int (*Eof)(std::uintptr_t handle);
    int (*IsIdle)(std::uintptr_t handle);
    int (*IsArchiveFile)(std::uintptr_t handle);
    int (*SetDir)(const char *path);
    int (*GetDir)(char *buffer);
    int (*GetDirBounded)(char *buffer, std::size_t bufferBytes);
    std::intptr_t (*FindFirst)(const char *path, FileInfoA *info);
    int (*FindNext)(std::intptr_t find, FileInfoA *info);
    int (*FindClose)(std::intptr_t find);
};

// Null installs the archive-aware table; an application's table is installed behind wrappers
// that convert paths to narrow text (refusing a path that does not fit 1536 bytes) and find
// data and directories back. The table is copied.
int SetStreamFunctions(const StreamFunctionsA *table);
// The table in use; the plain read-only table until start-up installs the default.
const StreamFunctions *GetStreamFunctions();
int File_InstallDefaultStreamFunctions();
int Stream_SetDir(const OvWChar *path);
// The current directory; -1 (and an empty buffer) when it does not fit.
int Stream_GetDirBounded(OvWChar *buffer, std::size_t bufferBytes);

// ---- Stream data: what parsers read through ----

struct StreamDataFunctions
{
    std::int64_t (*Tell)(void *data);
    int (*Seek)(std::int64_t offset, int origin, void *data);
    std::size_t (*Read)(void *buffer, std::size_t size, std::size_t count, void *data);
    int (*Eof)(void *data);    // non-zero at the end
    int (*IsIdle)(void *data); // 1 when idle
    int (*Close)(void *data);
};
struct StreamData
{
    const StreamDataFunctions *Functions;
    void *Data;
};
// Forwards to the current stream table, the data pointer being the stream handle.
const StreamDataFunctions *FileStreamDataFunctions();
const StreamDataFunctions *MemoryStreamDataFunctions();

struct MemoryStream
{
    const void *DataBuffer;
    std::uint64_t DataSize;
    std::uint64_t DataPoint;
    int EOFFlag;
};
// The stream reads the caller's bytes, which must outlive it; Close frees only the record.
MemoryStream *MemoryStream_Open(const void *buffer, std::uint64_t size);
int MemoryStream_Close(MemoryStream *stream);
// Reads whole elements: a short read copies what is left but counts only whole elements.
std::size_t MemoryStream_Read(void *buffer, std::size_t size, std::size_t count, MemoryStream *stream);
int MemoryStream_Seek(MemoryStream *stream, std::int64_t offset, int origin);
std::int64_t MemoryStream_Tell(MemoryStream *stream);
int MemoryStream_Eof(MemoryStream *stream);

// ---- Paths ----

// The full path of `path` against `currentDirectory` (null: the table's current directory;
// null path: the directory itself), with backslashes, "." and ".." resolved. -1 (and an
// empty output) when the result does not fit outBytes.
int ConvertFullPath(const OvWChar *path, OvWChar *out, std::size_t outBytes, const OvWChar *currentDirectory);

// Start-up's saving and shutdown's restoring of the current directory.
int File_SaveStartupDirectory(OvWChar *buffer, std::size_t bufferBytes);
int File_RestoreStartupDirectory(const OvWChar *directory);

// ---- Read-only file access: the plain-file table (Windows/OvFileWin.cpp) ----

std::uintptr_t RoFile_Open(const OvWChar *path, int useCacheFlag, int blockReadFlag, int useAsyncFlag);
// Where a seek of a plain file of `size` bytes read up to `position` lands, clamped to the
// file; -1 for an unknown origin. Shared by the Windows and the host plain-file tables.
std::int64_t RoFile_SeekTarget(std::uint64_t size, std::uint64_t position, std::int64_t offset, int origin);
int RoFile_Close(std::uintptr_t handle);
std::int64_t RoFile_Tell(std::uintptr_t handle);
int RoFile_Seek(std::uintptr_t handle, std::int64_t offset, int origin);
// Whole elements read. Synchronous reads count the bytes that arrived; an asynchronous read
// returns before they do and counts the elements asked for (clamped to the file).
std::size_t RoFile_Read(void *buffer, std::size_t size, std::size_t count, std::uintptr_t handle);
int RoFile_Eof(std::uintptr_t handle);
int RoFile_IsIdle(std::uintptr_t handle);
int RoFile_IsArchiveFile(std::uintptr_t handle);
int RoFile_SetDir(const OvWChar *path);
int RoFile_GetDir(OvWChar *buffer);
int RoFile_GetDirBounded(OvWChar *buffer, std::size_t bufferBytes);
std::intptr_t RoFile_FindFirst(const OvWChar *path, FileInfo *info);
int RoFile_FindNext(std::intptr_t find, FileInfo *info);
int RoFile_FindClose(std::intptr_t find);
const StreamFunctions *RoFile_StreamFunctions();

// ---- "File" handles ----

enum { FILE_HANDLE_KIND_STREAM = 0, FILE_HANDLE_KIND_LOADED = 1 };

int InitializeFile();
int TerminateFile();
// A handle over a stream opened through the table, or over a block already in memory (freed
// with the handle when ownsData is set). -1 on failure.
int FileHandle_Open(const OvWChar *path, int useCacheFlag, int useAsyncFlag);
int FileHandle_CreateFromMemory(const void *data, std::uint64_t size, int ownsData);
// The stream data to read the handle's file through; -1 for a handle that is not a File.
int FileHandle_GetStreamData(int handle, StreamData *streamData);
// One log line per File handle.
int File_DumpHandles();
