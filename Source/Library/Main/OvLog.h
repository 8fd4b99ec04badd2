// The log: "Log.txt" in UTF-8 with a byte-order mark, one line per message with the
// milliseconds since the log started and one tab per indentation level. Every module logs
// through these adds; start-up and shutdown call Log_Start and Log_End.
#pragma once

#include "OvCompiler.h"
#include <cstdarg>

int Log_Start();
int Log_End();
int Log_AddText(const OvWChar *text);
int Log_AddTextSJIS(const char *text);
int Log_AddTextDefault(const char *text);
int Log_AddError(int errorCode, const OvWChar *text);
int Log_Printf(const OvWChar *format, ...);      // the library's formatter; appends a line feed
int Log_PrintfWide(const OvWChar *format, ...);  // the plain wide formatter; appends a line feed
int Log_PrintfSJIS(const char *format, ...);     // Shift-JIS format; appends a line feed
int Log_PrintfError(int errorCode, const OvWChar *format, ...);
int Log_VPrintf(const OvWChar *format, va_list args);
int Log_TabIn();
int Log_TabOut();
int Log_GetTabCount();

// When on, the next start of the log appends to an existing "Log.txt" (writing the byte-order
// mark only into an empty file) instead of deleting it. A start that finds another running
// instance of the application appends on its own (Window_IsAnotherInstanceRunning), so that a
// refused second start never destroys the running instance's log. A start always appends to
// a file this process has already written (after Orvex_Shutdown, or on a new start-up): one
// run's lines are never lost to a later call; a fresh file needs the old one deleted first.
int Log_SetAppendMode(int append);
// Sets the folder "Log.txt" is written to (normally the current directory, taken on first
// use). -1 when the folder does not fit the log's path buffer; the folder is then unchanged.
int Log_SetFolder(const OvWChar *folder);

// What the log needs from the system (Windows/OvLogWin.cpp). Paths are full UTF-16 paths.
// The current directory into `buffer`: its length in units, or -1 when it does not fit.
int LogWin_GetCurrentDirectory(OvWChar *buffer, int bufferUnits);
// Creates the file with the UTF-8 byte-order mark: a fresh file, or with `append` the existing
// one kept as it is. 0, or -1 when the file cannot be created.
int LogWin_CreateFile(const OvWChar *path, int append);
// Appends the bytes at the end of the file. 0, or -1 when the file cannot be opened.
int LogWin_AppendFile(const OvWChar *path, const void *bytes, std::size_t byteCount);
void LogWin_DebugOutput(const OvWChar *text);
