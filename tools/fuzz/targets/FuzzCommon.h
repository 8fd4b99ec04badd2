// What every fuzz target shares: a reader that takes choices from the front of the input, the
// log kept off the disk, and a work folder for files a target writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "OvLog.h"

struct FuzzReader
{
    const std::uint8_t *Data;
    std::size_t Size;

    std::uint8_t Byte() { return Size ? (--Size, *Data++) : 0; }
    std::uint32_t Word() { return Byte() | Byte() << 8 | static_cast<std::uint32_t>(Byte()) << 16 | static_cast<std::uint32_t>(Byte()) << 24; }
    template <typename T, std::size_t N> T Pick(const T (&table)[N]) { return table[Byte() % N]; }
};

// The character code formats, for targets that choose among them.
static const int FuzzFormats[] = {932, 936, 949, 950, 1200, 1201, 1252, 32764, 32765, 32766, 32767, 65001};

// The log goes to a folder that does not exist: every line is still formatted, as the library
// does, but none is written (millions of failure lines would fill the disk and slow the run).
inline const int FuzzLogDropped = Log_SetFolder(OV_T("/nonexistent/orvex-fuzz-log"));

// A fresh folder under the system's temporary folder, made the current one, for the files a
// target writes.
inline void Fuzz_EnterWorkFolder(const char *name)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvex-fuzz-" + name + "-" + std::to_string(getpid());
    std::string command = "mkdir -p '" + folder + "'";
    if (std::system(command.c_str()) != 0 || chdir(folder.c_str()) != 0) std::abort();
}
