// The log: builds each line (elapsed milliseconds, tabs, CR LF line ends) and appends it to
// "Log.txt" and the debugger output. Every module calls the adds; the file access itself is
// on the Windows side (Windows/OvLogWin.cpp).
#include "OvLog.h"
#include "OvChar.h"
#include "OvMemory.h"
#include "OvString.h"
#include "OvSystem.h"
#include "OvThread.h"
#include <atomic>
#include <cstring>

enum
{
    LOG_FOLDER_UNITS = 1536,    // 3072 bytes
    LOG_PATH_UNITS = 1536,
    LOG_FILE_NAME_UNITS = 256,
    LOG_LINE_STACK_UNITS = 1024,
    LOG_CONVERT_STACK_UNITS = 512,
    LOG_PRINTF_UNITS = 1024,
    LOG_PRINTF_WIDE_UNITS = 2048,
    LOG_PRINTF_SJIS_BYTES = 2048,
};

static struct LogState
{
    // Kept across a shutdown and a new start-up.
    OvWChar Folder[LOG_FOLDER_UNITS]; // filled from the current directory on first use
    int AppendMode;
    // The file this process has written to: a later start (a library call after
    // Orvex_Shutdown, a new start-up) adds to it instead of wiping the run's lines.
    OvWChar WrittenPath[LOG_PATH_UNITS];

    // Reset by every start.
    std::atomic<int> Started;
    std::atomic<int> StartGate; // first adds may come from two threads at once
    int TabCount;
    int MidLine;                // the last add did not end its line
    int StartTime;
    int Utf8;
    OvWChar FileName[LOG_FILE_NAME_UNITS];
    LockRecord Lock;
} Log;

static void Log_EnsureCodeFormats()
{
    if (Charset == 0 || WCharCodeFormat == 0)
        ChooseDefaultCodeFormats();
}

// Folder, a separator unless the folder already ends in one, and the file name. Fails
// (leaving no partial path) when the result does not fit.
static int Log_BuildPath(OvWChar *path, int pathUnits)
{
    if (Log.Folder[0] == 0 && LogWin_GetCurrentDirectory(Log.Folder, LOG_FOLDER_UNITS) < 0)
    {
        Log.Folder[0] = 0;
        return -1;
    }
    int folderLength = WTextLength(Log.Folder);
    int nameLength = WTextLength(Log.FileName);
    OvWChar last = folderLength > 0 ? Log.Folder[folderLength - 1] : 0;
    int separator = (last != '\\' && last != '/') ? 1 : 0;
    if (nameLength == 0 || folderLength + separator + nameLength + 1 > pathUnits)
        return -1;
    OvWChar *out = path;
    for (int i = 0; i < folderLength; ++i)
        *out++ = Log.Folder[i];
    if (separator)
        *out++ = '\\';
    for (int i = 0; i <= nameLength; ++i)
        *out++ = Log.FileName[i];
    return 0;
}

static void Log_StartOnce()
{
    static const OvWChar fileName[] = OV_T("Log.txt");
    for (int i = 0; i < static_cast<int>(sizeof fileName / sizeof fileName[0]); ++i)
        Log.FileName[i] = fileName[i];

    Lock_Initialize(&Log.Lock);

    Log.Utf8 = 1;
    OvWChar path[LOG_PATH_UNITS];
    if (Log_BuildPath(path, LOG_PATH_UNITS) == 0)
    {
        // A second instance that is about to be refused must not wipe the running one's log.
        int length = WTextLength(path);
        int written = length == WTextLength(Log.WrittenPath) &&
                      std::memcmp(path, Log.WrittenPath, length * sizeof(OvWChar)) == 0;
        int append = Log.AppendMode || written || Window_IsAnotherInstanceRunning() == 1;
        if (LogWin_CreateFile(path, append) == 0)
            std::memcpy(Log.WrittenPath, path, (length + 1) * sizeof(OvWChar));
    }

    Log.TabCount = 0;
    Log.MidLine = 0;
    Log.StartTime = Time_MilliCount();
    Log.Started.store(1);
}

int Log_Start()
{
    if (Log.Started.load())
        return 0;
    int expected = 0;
    while (!Log.StartGate.compare_exchange_weak(expected, 1))
    {
        expected = 0;
        Thread_SleepMs(0);
    }
    if (!Log.Started.load())
        Log_StartOnce();
    Log.StartGate.store(0);
    return 0;
}

int Log_End()
{
    if (!Log.Started.load())
        return 0;
    Lock_Delete(&Log.Lock);
    Log.Started.store(0);
    return 0;
}

int Log_SetAppendMode(int append)
{
    Log.AppendMode = append ? 1 : 0;
    return 0;
}

int Log_SetFolder(const OvWChar *folder)
{
    int length = folder ? WTextLength(folder) : 0;
    if (length >= LOG_FOLDER_UNITS)
        return -1;
    for (int i = 0; i < length; ++i)
        Log.Folder[i] = folder[i];
    Log.Folder[length] = 0;
    return 0;
}

// Copies the text, turning each bare line feed into CR LF until the first line feed that
// already has its carriage return; from there on the text is copied as it is.
static OvWChar *Log_CopyConvertingLineEnds(OvWChar *out, const OvWChar *text)
{
    const OvWChar *piece = text;
    const OvWChar *scan = text;
    for (;;)
    {
        while (*scan && *scan != '\n')
            ++scan;
        if (*scan == 0 || (scan != text && scan[-1] == '\r'))
            break;
        while (piece < scan)
            *out++ = *piece++;
        *out++ = '\r';
        *out++ = '\n';
        piece = ++scan;
    }
    while (*piece)
        *out++ = *piece++;
    return out;
}

static OvWChar *Log_WriteDecimal(OvWChar *out, int value)
{
    OvWChar digits[12];
    int count = 0;
    unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    do
    {
        digits[count++] = static_cast<OvWChar>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *out++ = '-';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

int Log_AddError(int errorCode, const OvWChar *text)
{
    int result = errorCode != 0 ? -1 : 0;
    if (!text)
        return result;
    Log_Start();

    // Buffers are sized and allocated before the lock: the allocation layer logs under its
    // own lock, so allocating while holding the log's lock could deadlock two threads.
    int length = WTextLength(text);
    int tabReserve = Log.TabCount > 0 ? Log.TabCount : 0;
    std::size_t lineUnits = static_cast<std::size_t>(tabReserve) + 2 * static_cast<std::size_t>(length) + 16;
    OvWChar lineStack[LOG_LINE_STACK_UNITS];
    char utf8Stack[LOG_LINE_STACK_UNITS * 3 + 1];
    OvWChar *line = lineStack;
    char *utf8 = utf8Stack;
    // A UTF-16 unit never takes more than three UTF-8 bytes (a surrogate pair takes four for two).
    std::size_t utf8Bytes = lineUnits * 3 + 1;
    if (lineUnits > LOG_LINE_STACK_UNITS)
    {
        line = static_cast<OvWChar *>(OV_ALLOC(lineUnits * sizeof(OvWChar)));
        utf8 = static_cast<char *>(OV_ALLOC(utf8Bytes));
        if (!line || !utf8)
        {
            if (line)
                OV_FREE(line);
            if (utf8)
                OV_FREE(utf8);
            return -1;
        }
    }
    else
        utf8Bytes = sizeof utf8Stack;

    LOCK_ENTER(&Log.Lock);

    OvWChar *out = line;
    if (!Log.MidLine)
    {
        out = Log_WriteDecimal(out, Time_MilliCount() - Log.StartTime);
        *out++ = ':';
        // The tab count may have grown since the buffer was sized; never write past it.
        std::size_t room = lineUnits - static_cast<std::size_t>(out - line) - 2 * static_cast<std::size_t>(length) - 1;
        for (int i = 0; i < Log.TabCount && static_cast<std::size_t>(i) < room; ++i)
            *out++ = '\t';
    }
    out = Log_CopyConvertingLineEnds(out, text);
    *out = 0;
    Log.MidLine = (out == line || out[-1] != '\n') ? 1 : 0;

    OvWChar path[LOG_PATH_UNITS];
    if (Log_BuildPath(path, LOG_PATH_UNITS) == 0)
    {
        int bytes = ConvertString(line, -1, CHARCODEFORMAT_UTF16LE, utf8, utf8Bytes, CHARCODEFORMAT_UTF8);
        if (bytes > 1)
            LogWin_AppendFile(path, utf8, static_cast<std::size_t>(bytes - 1));
    }
    LogWin_DebugOutput(line);

    Lock_Leave(&Log.Lock);

    if (line != lineStack)
    {
        OV_FREE(line);
        OV_FREE(utf8);
    }
    return result;
}

int Log_AddText(const OvWChar *text)
{
    return Log_AddError(0, text);
}

// Text of another character code format, converted to UTF-16 first.
static int Log_AddConverted(int errorCode, const char *text, int format)
{
    if (!text)
        return errorCode != 0 ? -1 : 0;
    Log_EnsureCodeFormats();
    if (format == WCharCodeFormat)
        return Log_AddError(errorCode, reinterpret_cast<const OvWChar *>(text));

    // A narrow format spends at least one byte on each UTF-16 unit, so length + 16 is enough.
    std::size_t length = 0;
    while (text[length])
        ++length;
    std::size_t units = length + 16;
    OvWChar stack[LOG_CONVERT_STACK_UNITS];
    OvWChar *wide = stack;
    if (units > LOG_CONVERT_STACK_UNITS)
    {
        wide = static_cast<OvWChar *>(OV_ALLOC(units * sizeof(OvWChar)));
        if (!wide)
            return -1;
    }
    wide[0] = 0;
    ConvertString(text, -1, format, wide, units * sizeof(OvWChar), WCharCodeFormat);
    int result = Log_AddError(errorCode, wide);
    if (wide != stack)
        OV_FREE(wide);
    return result;
}

int Log_AddTextSJIS(const char *text)
{
    return Log_AddConverted(0, text, CHARCODEFORMAT_SHIFTJIS);
}

int Log_AddTextDefault(const char *text)
{
    Log_EnsureCodeFormats();
    return Log_AddConverted(0, text, CharCodeFormat);
}

// Appends the line feed the formatted adds end with; `units` is the buffer size minus the
// two units kept for it and the terminator.
static void Log_EndFormattedLine(OvWChar *buffer, int written, int units)
{
    if (written < 0)
        written = 0;
    if (written > units - 1)
        written = units - 1;
    buffer[written] = '\n';
    buffer[written + 1] = 0;
}

static int Log_VPrintfError(int errorCode, const OvWChar *format, va_list args)
{
    OvWChar buffer[LOG_PRINTF_UNITS + 2];
    buffer[0] = 0;
    int written = FormatWTextV(buffer, LOG_PRINTF_UNITS, format, args);
    Log_EndFormattedLine(buffer, written, LOG_PRINTF_UNITS);
    return Log_AddError(errorCode, buffer);
}

int Log_VPrintf(const OvWChar *format, va_list args)
{
    return Log_VPrintfError(0, format, args);
}

int Log_Printf(const OvWChar *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = Log_VPrintfError(0, format, args);
    va_end(args);
    return result;
}

int Log_PrintfError(int errorCode, const OvWChar *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = Log_VPrintfError(errorCode, format, args);
    va_end(args);
    return result;
}

int Log_PrintfWide(const OvWChar *format, ...)
{
    OvWChar buffer[LOG_PRINTF_WIDE_UNITS + 2];
    buffer[0] = 0;
    va_list args;
    va_start(args, format);
    int written = FormatWTextV(buffer, LOG_PRINTF_WIDE_UNITS, format, args);
    va_end(args);
    Log_EndFormattedLine(buffer, written, LOG_PRINTF_WIDE_UNITS);
    return Log_AddText(buffer);
}

int Log_PrintfSJIS(const char *format, ...)
{
    char buffer[LOG_PRINTF_SJIS_BYTES + 2];
    buffer[0] = 0;
    va_list args;
    va_start(args, format);
    int written = FormatNTextV(CHARCODEFORMAT_SHIFTJIS, buffer, LOG_PRINTF_SJIS_BYTES, format, args);
    va_end(args);
    if (written < 0)
        written = 0;
    if (written > LOG_PRINTF_SJIS_BYTES - 1)
        written = LOG_PRINTF_SJIS_BYTES - 1;
    buffer[written] = '\n';
    buffer[written + 1] = 0;
    return Log_AddTextSJIS(buffer);
}

int Log_TabIn()
{
    ++Log.TabCount;
    return 0;
}

int Log_TabOut()
{
    if (Log.TabCount > 0)
        --Log.TabCount;
    return 0;
}

int Log_GetTabCount()
{
    return Log.TabCount;
}
