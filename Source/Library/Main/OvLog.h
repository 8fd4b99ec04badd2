// The log: "Log.txt" in UTF-8 with a byte-order mark, one line per message with the
// milliseconds since the log started and one tab per indentation level.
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
