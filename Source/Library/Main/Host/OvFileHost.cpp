// Host side of read-only file access: plain files through POSIX calls, directory listings with
// the Windows wildcards, and the current directory. Reads are synchronous: a cached or
// asynchronous open reads at once and is always idle. The archive file system and the plain
// stream table call in here in the native build.
#include "OvFile.h"
#include "OvHostPath.h"
#include "OvMemory.h"
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Each open file is a heap record handed out as an integer handle, holding a POSIX descriptor, the
// size found at open and a position kept here and not in the kernel. Seeking moves that position
// without a system call, and reading fetches from it with pread. A directory search has its own
// record with the open directory, the folder and the pattern, and each step filters the entries
// until one matches. Closing a handle of either kind frees its record, so the handle must not be
// used afterwards.
struct HostFile
{
    int Descriptor;
    // Taken once by fstat at open; reads stop at this bound even if the file grows later.
    std::uint64_t Size;
    std::uint64_t Position;
    // Set by a read that finds no whole element left and cleared by a successful seek; merely
    // reaching the end does not set it.
    int EOFFlag;
};

// State of one search, owned by the handle that RoFile_FindFirst returns and freed by
// RoFile_FindClose.
struct HostFind
{
    DIR *Directory;
    // Kept because readdir yields bare names, while stat needs the folder in front of them.
    char Folder[4096];
    OvWChar Pattern[FILE_INFO_NAME_UNITS];
};

static HostFile *RoFile_Record(std::uintptr_t handle) { return reinterpret_cast<HostFile *>(handle); }

std::uintptr_t RoFile_Open(const OvWChar *path, int, int, int)
{
    char native[4096];
    if (HostPath_ToNative(path, native, sizeof native) < 0) return 0;
    const int descriptor = open(native, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return 0;
    struct stat status;
    HostFile *file = nullptr;
    // A directory can also be opened read-only, so anything but a regular file is refused here.
    // Position and EOFFlag are not set below and rely on the zeroed allocation.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        file = static_cast<HostFile *>(OV_CALLOC(sizeof(HostFile)));
    if (!file)
    {
        close(descriptor);
        return 0;
    }
    file->Descriptor = descriptor;
    file->Size = static_cast<std::uint64_t>(status.st_size);
    return reinterpret_cast<std::uintptr_t>(file);
}

int RoFile_Close(std::uintptr_t handle)
{
    HostFile *file = RoFile_Record(handle);
    if (!file) return -1;
    // The record is freed whether or not close succeeds, so a -1 from here does not leave a handle
    // to retry.
    const int result = close(file->Descriptor);
    OV_FREE(file);
    return result == 0 ? 0 : -1;
}

std::int64_t RoFile_Tell(std::uintptr_t handle)
{
    HostFile *file = RoFile_Record(handle);
    return file ? static_cast<std::int64_t>(file->Position) : -1;
}

int RoFile_Seek(std::uintptr_t handle, std::int64_t offset, int origin)
{
    HostFile *file = RoFile_Record(handle);
    if (!file) return -1;
    const std::int64_t position = RoFile_SeekTarget(file->Size, file->Position, offset, origin);
    // A refused target leaves both the position and the end flag as they were.
    if (position < 0) return -1;
    file->Position = static_cast<std::uint64_t>(position);
    file->EOFFlag = 0;
    return 0;
}

std::size_t RoFile_Read(void *buffer, std::size_t size, std::size_t count, std::uintptr_t handle)
{
    HostFile *file = RoFile_Record(handle);
    if (!file || !buffer || size == 0) return 0;
    // Only whole elements are read: with 10 bytes left and size 4, whole is 2, so 8 bytes are read
    // and the next call returns 0 and sets the flag. The comparison keeps the unsigned subtraction
    // from wrapping when the position lies past the end.
    const std::uint64_t whole = file->Position < file->Size ? (file->Size - file->Position) / size : 0;
    if (count > whole) count = static_cast<std::size_t>(whole);
    if (count == 0)
    {
        file->EOFFlag = 1;
        return 0;
    }
    std::uint8_t *p = static_cast<std::uint8_t *>(buffer);
    const std::uint64_t bytes = static_cast<std::uint64_t>(size) * count;
    std::uint64_t done = 0;
    // pread may deliver less than asked, so the loop continues until the request is filled, or an
    // error or the end of the file stops it.
    while (done < bytes)
    {
        const ssize_t got = pread(file->Descriptor, p + done, static_cast<std::size_t>(bytes - done),
                                  static_cast<off_t>(file->Position + done));
        if (got <= 0) break;
        done += static_cast<std::uint64_t>(got);
    }
    file->Position += done;
    return static_cast<std::size_t>(done / size);
}

int RoFile_Eof(std::uintptr_t handle)
{
    HostFile *file = RoFile_Record(handle);
    if (!file) return -1;
    // The end is reported as -1, the same value a null handle gives, and 0 means more may follow.
    return file->EOFFlag ? -1 : 0;
}

int RoFile_IsIdle(std::uintptr_t handle) { return RoFile_Record(handle) ? 1 : -1; }

int RoFile_IsArchiveFile(std::uintptr_t) { return 0; }

int RoFile_SetDir(const OvWChar *path)
{
    char native[4096];
    if (HostPath_ToNative(path, native, sizeof native) < 0) return -1;
    return chdir(native) == 0 ? 0 : -1;
}

int RoFile_GetDirBounded(OvWChar *buffer, std::size_t bufferBytes)
{
    // The size comes in bytes; an odd last byte is dropped. On failure the buffer holds an empty
    // string.
    const std::size_t units = bufferBytes / sizeof(OvWChar);
    if (!buffer || units == 0) return -1;
    char directory[4096];
    if (!getcwd(directory, sizeof directory) || HostPath_FromNative(directory, buffer, units, 1) < 0)
    {
        buffer[0] = 0;
        return -1;
    }
    return 0;
}

// The caller's buffer must hold FILE_PATH_UNITS units, as no size is passed.
int RoFile_GetDir(OvWChar *buffer) { return RoFile_GetDirBounded(buffer, FILE_PATH_UNITS * sizeof(OvWChar)); }

// Windows wildcards: `*` any run, `?` one character, letters compared without case.
static int HostFind_Match(const OvWChar *pattern, const OvWChar *name)
{
    // Folds ASCII letters only; other letters must match exactly.
    auto lower = [](OvWChar c) { return c >= 'A' && c <= 'Z' ? static_cast<OvWChar>(c + 32) : c; };
    const OvWChar *star = nullptr, *resume = nullptr;
    // On a mismatch the latest star takes one more character and matching restarts behind it. With
    // "*.txt" and "a.b.txt", the first dot matches but 'b' is not 't', so resume moves on until
    // the second dot, where the rest fits.
    while (*name)
    {
        if (*pattern == '*')
        {
            star = pattern++;
            resume = name;
        }
        else if (*pattern == '?' || (*pattern && lower(*pattern) == lower(*name)))
        {
            ++pattern;
            ++name;
        }
        else if (star)
        {
            pattern = star + 1;
            name = ++resume;
        }
        else
            return 0;
    }
    while (*pattern == '*') ++pattern;
    // Trailing stars match nothing; any other rest means the name was too short, as with "ab?"
    // against "ab".
    return *pattern == 0;
}

static std::uint64_t HostFind_FileTime(const timespec &t)
{
    // Moves the 1970 epoch to 1601 and counts in 100 ns steps: second 0 becomes
    // 116444736000000000, and 150 ns add 1.
    return (static_cast<std::uint64_t>(t.tv_sec) + 11644473600u) * 10000000u + static_cast<std::uint64_t>(t.tv_nsec) / 100;
}

// The next entry that matches the pattern, 0; -1 at the end.
static int HostFind_Next(HostFind *find, FileInfo *info)
{
    while (dirent *entry = readdir(find->Directory))
    {
        FileInfo found;
        std::memset(&found, 0, sizeof found);
        if (HostPath_FromNative(entry->d_name, found.Name, FILE_INFO_NAME_UNITS, 0) < 0 ||
            !HostFind_Match(find->Pattern, found.Name))
            continue;
        char full[4096 + 256];
        struct stat status;
        // If stat fails or the joined path is too long, the zeroed status makes the entry a
        // non-directory of size 0.
        std::memset(&status, 0, sizeof status);
        if (std::strlen(find->Folder) + std::strlen(entry->d_name) + 2 < sizeof full)
        {
            std::strcpy(full, find->Folder);
            std::strcat(full, "/");
            std::strcat(full, entry->d_name);
            stat(full, &status);
        }
        found.DirFlag = S_ISDIR(status.st_mode) ? 1 : 0;
        found.Size = found.DirFlag ? 0 : static_cast<std::int64_t>(status.st_size);
        Time_FileTimeToDate(HostFind_FileTime(status.st_ctim), &found.CreationTime);
        Time_FileTimeToDate(HostFind_FileTime(status.st_mtim), &found.LastWriteTime);
        if (info) *info = found;
        return 0;
    }
    return -1;
}

std::intptr_t RoFile_FindFirst(const OvWChar *path, FileInfo *info)
{
    char native[4096];
    if (HostPath_ToNative(path, native, sizeof native) < 0) return -1;
    HostFind *find = static_cast<HostFind *>(OV_CALLOC(sizeof(HostFind)));
    if (!find) return -1;
    // The last component is the pattern, the rest the folder to list.
    char *slash = std::strrchr(native, '/');
    const char *pattern = slash ? slash + 1 : native;
    if (slash == native) std::strcpy(find->Folder, "/");
    else if (slash)
    {
        *slash = 0;
        std::strcpy(find->Folder, native);
    }
    else
        std::strcpy(find->Folder, ".");
    // The directory must be open before the first step. When nothing matches, the search fails as
    // a whole and is freed here, so the caller has nothing to close.
    if (HostPath_FromNative(pattern, find->Pattern, FILE_INFO_NAME_UNITS, 0) < 0 ||
        !(find->Directory = opendir(find->Folder)) || HostFind_Next(find, info) < 0)
    {
        if (find->Directory) closedir(find->Directory);
        OV_FREE(find);
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(find);
}

int RoFile_FindNext(std::intptr_t handle, FileInfo *info)
{
    if (handle == -1 || !handle) return -1;
    return HostFind_Next(reinterpret_cast<HostFind *>(handle), info);
}

int RoFile_FindClose(std::intptr_t handle)
{
    if (handle == -1 || !handle) return -1;
    HostFind *find = reinterpret_cast<HostFind *>(handle);
    closedir(find->Directory);
    OV_FREE(find);
    return 0;
}

// The initializers are positional, so their order must follow the members of StreamFunctions.
static const StreamFunctions RoFile_Table = {
    RoFile_Open, RoFile_Close, RoFile_Tell, RoFile_Seek, RoFile_Read, RoFile_Eof, RoFile_IsIdle,
    RoFile_IsArchiveFile, RoFile_SetDir, RoFile_GetDir, RoFile_GetDirBounded, RoFile_FindFirst,
    RoFile_FindNext, RoFile_FindClose,
};

const StreamFunctions *RoFile_StreamFunctions() { return &RoFile_Table; }
