// Host side of the log: the current directory, creating and appending to "Log.txt". There is
// no debugger channel on the host, so the debug output is dropped. Called by OvLog.cpp only.
#include "OvLog.h"
#include "OvHostPath.h"
#include <cstdio>
#include <unistd.h>

int LogWin_GetCurrentDirectory(OvWChar *buffer, int bufferUnits)
{
    char directory[4096];
    if (bufferUnits <= 0) return -1;
    buffer[0] = 0;
    if (!getcwd(directory, sizeof directory) ||
        HostPath_FromNative(directory, buffer, static_cast<std::size_t>(bufferUnits), 1) < 0)
    {
        buffer[0] = 0;
        return -1;
    }
    int length = 0;
    while (buffer[length]) ++length;
    return length;
}

static FILE *LogHost_Open(const OvWChar *path, const char *mode)
{
    char native[4096];
    return HostPath_ToNative(path, native, sizeof native) < 0 ? nullptr : std::fopen(native, mode);
}

int LogWin_CreateFile(const OvWChar *path, int append)
{
    FILE *file = LogHost_Open(path, append ? "ab" : "wb");
    if (!file) return -1;
    static const unsigned char byteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    // The mark goes only into an empty file: an appended log keeps the one it has.
    std::fseek(file, 0, SEEK_END);
    if (std::ftell(file) == 0) std::fwrite(byteOrderMark, 1, sizeof byteOrderMark, file);
    std::fclose(file);
    return 0;
}

int LogWin_AppendFile(const OvWChar *path, const void *bytes, std::size_t byteCount)
{
    FILE *file = LogHost_Open(path, "ab");
    if (!file) return -1;
    const std::size_t written = std::fwrite(bytes, 1, byteCount, file);
    return std::fclose(file) == 0 && written == byteCount ? 0 : -1;
}

void LogWin_DebugOutput(const OvWChar *) {}
