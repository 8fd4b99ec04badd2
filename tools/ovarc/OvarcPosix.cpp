// ovarc's system layer on the build machine (POSIX): names are UTF-8 already, file times are
// turned into Windows file times and back.
#include "OvarcPlatform.h"
#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <fcntl.h>
#include <cerrno>

// Seconds between 1601-01-01 and 1970-01-01, and file-time units per second.
static const std::uint64_t OVARC_EPOCH_SECONDS = 11644473600ull;
static const std::uint64_t OVARC_UNITS = 10000000ull;

// Turns a Unix time into 100 ns units counted from 1601. One second and 500 ns after the 1970
// epoch gives 11644473601 * 10000000 + 5.
static std::uint64_t Ovarc_FileTime(const struct timespec &t)
{
    // A time before 1601 would make the sum below negative and wrap to a huge value in the
    // unsigned cast, so it becomes 0.
    if (t.tv_sec < -static_cast<std::int64_t>(OVARC_EPOCH_SECONDS)) return 0;
    return (static_cast<std::uint64_t>(t.tv_sec + static_cast<std::int64_t>(OVARC_EPOCH_SECONDS))) * OVARC_UNITS + static_cast<std::uint64_t>(t.tv_nsec) / 100;
}

std::vector<std::string> Ovarc_Arguments(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

int Ovarc_ListDirectory(const std::string &path, std::vector<OvarcDirEntry> *entries)
{
    DIR *dir = opendir(path.c_str());
    if (!dir) return -1;
    while (struct dirent *d = readdir(dir))
    {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // stat follows symbolic links, so a link to a directory is listed as a directory. An entry
        // that can't be read, such as a dangling link, ends the whole listing with -1, and entries
        // already added stay in the vector.
        if (stat((path + "/" + name).c_str(), &st) != 0) { closedir(dir); return -1; }
        // Sockets, pipes and devices are passed over without an error.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        OvarcDirEntry e;
        e.Name = name;
        e.IsDirectory = S_ISDIR(st.st_mode);
        e.Times.LastWriteTime = Ovarc_FileTime(st.st_mtim);
        e.Times.LastAccessTime = Ovarc_FileTime(st.st_atim);
        // struct stat has no portable creation time, so the last write time stands in for it.
        e.Times.CreationTime = e.Times.LastWriteTime;
        // Windows: 0x10 directory, 0x20 archive, 0x01 read-only.
        e.Attributes = e.IsDirectory ? 0x10 : 0x20;
        if (!(st.st_mode & S_IWUSR)) e.Attributes |= 0x01;
        entries->push_back(e);
    }
    closedir(dir);
    return 0;
}

int Ovarc_IsDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Ovarc_MakeDirectory(const std::string &path)
{
    // EEXIST is also reported when a plain file has the name, hence the second check. Missing
    // parent directories are not created.
    if (mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && Ovarc_IsDirectory(path))) return 0;
    return -1;
}

std::FILE *Ovarc_Open(const std::string &path, const char *mode) { return std::fopen(path.c_str(), mode); }
int Ovarc_Seek(std::FILE *file, std::uint64_t offset) { return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 ? 0 : -1; }

int Ovarc_Size(std::FILE *file, std::uint64_t *size)
{
    struct stat st;
    // Asking the descriptor leaves the stream's read position where it was.
    if (fstat(fileno(file), &st) != 0) return -1;
    *size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

void Ovarc_SetTimes(const std::string &path, const ArchiveWriterTimes *times)
{
    // File times before 1970 or of zero are left as the system made them.
    if (times->LastWriteTime < OVARC_EPOCH_SECONDS * OVARC_UNITS) return;
    struct timespec t[2];
    for (int i = 0; i < 2; ++i)
    {
        // utimensat takes the access time in t[0] and the write time in t[1]. An access time
        // before 1970 is replaced by the write time, which the check above has already passed, so
        // the subtraction can't wrap.
        std::uint64_t v = (i == 0 && times->LastAccessTime >= OVARC_EPOCH_SECONDS * OVARC_UNITS ? times->LastAccessTime : times->LastWriteTime) - OVARC_EPOCH_SECONDS * OVARC_UNITS;
        t[i].tv_sec = static_cast<time_t>(v / OVARC_UNITS);
        t[i].tv_nsec = static_cast<long>(v % OVARC_UNITS * 100);
    }
    utimensat(AT_FDCWD, path.c_str(), t, 0);
}
