// The log. Provisional: plain C runtime file access until the log is built properly.
#include "OvLog.h"
#include "OvChar.h"
#include "OvString.h"
#include "OvThread.h"
#include <cstdio>

static struct { int Started, TabCount, MidLine, StartTime; } Log;

int Log_Start()
{
    if (Log.Started) return 0;
    FILE *f = fopen("Log.txt", "wb");
    if (f) { fwrite("\xEF\xBB\xBF", 1, 3, f); fclose(f); }
    Log.Started = 1; Log.TabCount = 0; Log.MidLine = 0; Log.StartTime = Time_MilliCount();
    return 0;
}
int Log_End() { Log.Started = 0; return 0; }
int Log_AddError(int code, const OvWChar *text)
{
    Log_Start();
    char buf[8192];
    int n = 0;
    if (!Log.MidLine) { n = snprintf(buf, sizeof buf, "%d:", Time_MilliCount() - Log.StartTime); for (int i = 0; i < Log.TabCount && n < 100; ++i) buf[n++] = '\t'; }
    n += ConvertString(text, -1, 1200, buf + n, sizeof buf - n - 2, 65001) - 1;
    Log.MidLine = n > 0 && buf[n - 1] != '\n';
    FILE *f = fopen("Log.txt", "ab");
    if (f) { for (int i = 0; i < n; ++i) { if (buf[i] == '\n') fputc('\r', f); fputc(buf[i], f); } fclose(f); }
    return code ? -1 : 0;
}
int Log_AddText(const OvWChar *text) { return Log_AddError(0, text); }
int Log_VPrintf(const OvWChar *format, va_list args)
{
    OvWChar buf[1026];
    int n = FormatWTextV(buf, 1024, format, args);
    buf[n] = '\n'; buf[n + 1] = 0;
    return Log_AddText(buf);
}
int Log_Printf(const OvWChar *format, ...) { va_list a; va_start(a, format); int r = Log_VPrintf(format, a); va_end(a); return r; }
int Log_PrintfWide(const OvWChar *format, ...) { va_list a; va_start(a, format); int r = Log_VPrintf(format, a); va_end(a); return r; }
int Log_PrintfError(int code, const OvWChar *format, ...) { va_list a; va_start(a, format); Log_VPrintf(format, a); va_end(a); return code ? -1 : 0; }
int Log_AddTextSJIS(const char *) { return 0; }
int Log_AddTextDefault(const char *) { return 0; }
int Log_PrintfSJIS(const char *, ...) { return 0; }
int Log_TabIn() { ++Log.TabCount; return 0; }
int Log_TabOut() { if (Log.TabCount > 0) --Log.TabCount; return 0; }
int Log_GetTabCount() { return Log.TabCount; }
