// A whole file read into memory for tests that compare files (screenshots, fixtures).
#pragma once

#include <cstdio>
#include <string>

// The file's bytes; empty when it cannot be read.
inline std::string TestReadFile(const std::string &path)
{
    std::string bytes;
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) return bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
    std::fclose(in);
    return bytes;
}
