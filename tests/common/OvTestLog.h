// Reading the library's Log.txt back in tests (the current folder's, as the library writes it).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Deletes the log, so that the library's next start writes a fresh file: within one process
// the log only ever grows (a start after Log_End adds to the file it wrote).
inline void DeleteLog(const char *path = "Log.txt")
{
    std::remove(path);
}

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

// The log's lines without their time stamps (everything up to the first colon), indentation kept.
inline std::vector<std::string> ReadLogLines(const char *path = "Log.txt")
{
    std::vector<std::string> lines;
    std::string log = ReadLog(path);
    std::size_t at = log.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < log.size())
    {
        std::size_t end = log.find("\r\n", at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        std::size_t colon = line.find(':');
        lines.push_back(colon == std::string::npos ? line : line.substr(colon + 1));
        at = end + 2;
    }
    return lines;
}
