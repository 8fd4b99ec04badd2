// What ovarc needs from the operating system: arguments, directory listings, file times and
// large-file access, with every path and name in UTF-8. OvarcPosix.cpp and OvarcWin.cpp
// implement it; OvarcMain.cpp calls it.
#pragma once

#include "OvArchiveWriter.h"
#include <cstdio>
#include <string>
#include <vector>

struct OvarcDirEntry
{
    std::string Name;
    bool IsDirectory;
    ArchiveWriterTimes Times;
    std::uint64_t Attributes; // Windows attribute bits
};

std::vector<std::string> Ovarc_Arguments(int argc, char **argv);
// Entries of a directory (without "." and ".."); -1 when it cannot be listed.
int Ovarc_ListDirectory(const std::string &path, std::vector<OvarcDirEntry> *entries);
int Ovarc_IsDirectory(const std::string &path);
int Ovarc_MakeDirectory(const std::string &path); // 0 also when it exists
std::FILE *Ovarc_Open(const std::string &path, const char *mode);
int Ovarc_Seek(std::FILE *file, std::uint64_t offset);
int Ovarc_Size(std::FILE *file, std::uint64_t *size);
void Ovarc_SetTimes(const std::string &path, const ArchiveWriterTimes *times);
