// Windows side of the log: the current directory, creating and appending to "Log.txt", and
// the debugger output. Called by the log (OvLog.cpp) only, through the Windows API table.
#include "OvLog.h"
#include "OvWinAPI.h"

int LogWin_GetCurrentDirectory(OvWChar *buffer, int bufferUnits)
{
    WinAPI_EnsureLoaded();
    buffer[0] = 0;
    if (!WINAPI_HAS(GetCurrentDirectoryW) && !WINAPI_HAS(GetCurrentDirectoryA))
        return -1;
    DWORD length = WinAPI_GetCurrentDirectoryW(static_cast<DWORD>(bufferUnits), buffer);
    if (length == 0 || length >= static_cast<DWORD>(bufferUnits))
    {
        buffer[0] = 0;
        return -1;
    }
    return static_cast<int>(length);
}

static HANDLE LogWin_Open(const OvWChar *path, DWORD creation)
{
    HANDLE file = WinAPI_CreateFileW(path, GENERIC_WRITE, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == nullptr ? INVALID_HANDLE_VALUE : file;
}

int LogWin_CreateFile(const OvWChar *path, int append)
{
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(CreateFileW) || !WINAPI_HAS(WriteFile))
        return -1;
    if (!append)
        WinAPI_DeleteFileW(path);
    HANDLE file = LogWin_Open(path, append ? OPEN_ALWAYS : CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    static const unsigned char byteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    if (!append || WINAPI_PROC(GetFileSize)(file, nullptr) == 0)
    {
        DWORD written = 0;
        WINAPI_PROC(WriteFile)(file, byteOrderMark, sizeof byteOrderMark, &written, nullptr);
    }
    WINAPI_PROC(CloseHandle)(file);
    return 0;
}

int LogWin_AppendFile(const OvWChar *path, const void *bytes, std::size_t byteCount)
{
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(CreateFileW) || !WINAPI_HAS(WriteFile))
        return -1;
    // The file is opened without sharing; another process adding its own line holds it for
    // a moment only, so a few short retries keep that line from being lost.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        file = LogWin_Open(path, OPEN_ALWAYS);
        if (file != INVALID_HANDLE_VALUE || WINAPI_PROC(GetLastError)() != ERROR_SHARING_VIOLATION)
            break;
        WINAPI_PROC(Sleep)(1);
    }
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    WINAPI_PROC(SetFilePointer)(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WINAPI_PROC(WriteFile)(file, bytes, static_cast<DWORD>(byteCount), &written, nullptr);
    WINAPI_PROC(CloseHandle)(file);
    return written == byteCount ? 0 : -1;
}

void LogWin_DebugOutput(const OvWChar *text)
{
    WinAPI_EnsureLoaded();
    WinAPI_OutputDebugStringW(text);
}
