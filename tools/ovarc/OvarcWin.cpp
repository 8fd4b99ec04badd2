// ovarc's system layer on Windows: UTF-8 inside the tool, UTF-16 towards the system, file
// times and attributes straight from the directory listing.
#include "OvarcPlatform.h"
#include <windows.h>
#include <shellapi.h>

static std::wstring Ovarc_Wide(const std::string &s)
{
    // The length is passed explicitly, so no terminator is counted, and an empty string gives n =
    // 0 and an empty result.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

static std::string Ovarc_Utf8(const wchar_t *w)
{
    // With -1 the count includes the terminating null: "ab" gives n = 3 and a string of 2. A
    // failed conversion (n = 0) gives an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    return s;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
static std::uint64_t Ovarc_Time(const FILETIME &t) { return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; }
static FILETIME Ovarc_FileTime(std::uint64_t v) { FILETIME t; t.dwLowDateTime = static_cast<DWORD>(v); t.dwHighDateTime = static_cast<DWORD>(v >> 32); return t; }

std::vector<std::string> Ovarc_Arguments(int argc, char **argv)
{
    // The ANSI argv loses names outside the code page: take the UTF-16 command line.
    std::vector<std::string> args;
    int n = 0;
    // The array and its strings are one block, so the single LocalFree below releases them all. If
    // the split fails, the ANSI argv is used after all.
    wchar_t **w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!w) return std::vector<std::string>(argv, argv + argc);
    for (int i = 0; i < n; ++i) args.push_back(Ovarc_Utf8(w[i]));
    LocalFree(w);
    return args;
}

int Ovarc_ListDirectory(const std::string &path, std::vector<OvarcDirEntry> *entries)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Ovarc_Wide(path + "\\*").c_str(), &data);
    // No match at all, as in an empty drive root, which has no "." entry, counts as an empty
    // listing and not as a failure.
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
    do
    {
        std::string name = Ovarc_Utf8(data.cFileName);
        if (name == "." || name == "..") continue;
        OvarcDirEntry e;
        e.Name = name;
        e.IsDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.Times.CreationTime = Ovarc_Time(data.ftCreationTime);
        e.Times.LastAccessTime = Ovarc_Time(data.ftLastAccessTime);
        e.Times.LastWriteTime = Ovarc_Time(data.ftLastWriteTime);
        e.Attributes = data.dwFileAttributes;
        entries->push_back(e);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return 0;
}

int Ovarc_IsDirectory(const std::string &path)
{
    DWORD a = GetFileAttributesW(Ovarc_Wide(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
    // test a missing path would pass as a directory.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int Ovarc_MakeDirectory(const std::string &path)
{
    // The error is the same when a plain file has the name, so only an existing directory counts
    // as success.
    if (CreateDirectoryW(Ovarc_Wide(path).c_str(), nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && Ovarc_IsDirectory(path))) return 0;
    return -1;
}

std::FILE *Ovarc_Open(const std::string &path, const char *mode) { return _wfopen(Ovarc_Wide(path).c_str(), Ovarc_Wide(mode).c_str()); }
// long has 32 bits on Windows, so plain fseek could not reach offsets past 2 GB.
int Ovarc_Seek(std::FILE *file, std::uint64_t offset) { return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0 ? 0 : -1; }

int Ovarc_Size(std::FILE *file, std::uint64_t *size)
{
    // The size is read by moving to the end, and the position stays there: seek again before
    // reading.
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    __int64 n = _ftelli64(file);
    if (n < 0) return -1;
    *size = static_cast<std::uint64_t>(n);
    return 0;
}

void Ovarc_SetTimes(const std::string &path, const ArchiveWriterTimes *times)
{
    if (!times->LastWriteTime) return;
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory, so the same call serves files and
    // directories.
    HANDLE h = CreateFileW(Ovarc_Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    FILETIME c = Ovarc_FileTime(times->CreationTime), a = Ovarc_FileTime(times->LastAccessTime), w = Ovarc_FileTime(times->LastWriteTime);
    // A null pointer tells SetFileTime to leave that time unchanged, so a creation or access time
    // of 0 is not written.
    SetFileTime(h, times->CreationTime ? &c : nullptr, times->LastAccessTime ? &a : nullptr, &w);
    CloseHandle(h);
}
