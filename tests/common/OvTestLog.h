// Reading the library's Log.txt back in tests (the current folder's, as the library writes it).
#pragma once

#include <cstdio>
#include <string>

// The whole file as bytes (UTF-8 with its byte-order mark); empty when there is no log.
inline std::string ReadLog(const char *path = "Log.txt")
{
    std::string bytes;
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return bytes;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}
