// Read-only file access on Windows: the plain-file stream table and, for files opened with the
// cache or async flag, a worker thread per file with a 128 KiB read-ahead cache. Used through
// the RoFile_ functions of OvFile.h; the records are here for diagnostics and tests.
#pragma once

#include "OvFile.h"
#include "OvWinAPI.h"

constexpr std::uint32_t FILE_CACHE_BYTES = 0x20000;
// The worker reads ahead after this long without a command.
constexpr std::uint32_t FILE_READ_AHEAD_IDLE_MS = 100;

enum
{
    FILE_COMMAND_OPEN = 0,
    FILE_COMMAND_CLOSE_FILE = 1,
    FILE_COMMAND_READ = 2,
    FILE_COMMAND_SEEK = 3,
    FILE_COMMAND_EXIT = 4,
};

// The worker of one threaded file. IdleEvent says who owns the command fields: clear, the
// worker; set, the owner. The cache fields belong to the worker alone.
struct FileAccessThread
{
    DWORD ThreadId;
    HANDLE ThreadHandle;
    HANDLE FileHandle;       // the worker's; null when closed
    OvEvent RequestEvent;    // manual reset, set by the owner to post a command
    OvEvent IdleEvent;       // manual reset, clear while a command is carried out
    int Command;
    volatile int EndFlag;
    int ErrorFlag;
    OvWChar FilePath[FILE_PATH_UNITS];
    std::uint8_t *ReadBuffer;
    std::uint64_t ReadPosition;
    std::uint64_t ReadSize;  // bytes wanted
    std::uint64_t ReadDone;  // bytes that arrived, from the cache and the file
    std::uint64_t SeekPosition;
    std::uint8_t *CacheBuffer; // FILE_CACHE_BYTES, or null without cache
    std::uint64_t CachePosition;
    std::uint32_t CacheSize;
    std::uint64_t CacheServedBytes; // all bytes ever served from the cache
};

enum { READONLY_FILE_DIRECT = 0, READONLY_FILE_THREADED = 1 };

struct ReadOnlyFile
{
    int EOFFlag;
    std::uint64_t Position;
    std::uint64_t FileSize;
    int AsyncFlag;
    HANDLE FileHandle; // direct mode
    int Mode;
    int UseCache;
    FileAccessThread Thread;
};

// The largest piece one ReadFile call is given (a little under 4 GiB by default); tests
// lower it to see large reads split.
void RoFile_SetReadPieceLimit(std::uint32_t bytes);
