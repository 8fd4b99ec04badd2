// Windows side of start-up: the screen depth test, the performance counter frequency, and the
// system information report (version, processors, OS, processor features) written to the log.
// Called by the start-up sequence in OvSystem.cpp.
#include "OvSystem.h"
#include "OvChar.h"
#include "OvLog.h"
#include "OvString.h"
#include "OvThread.h"
#include "OvWinAPI.h"
#include <cstring>

// Gathers facts about the machine at start-up, keeps some in the shared System state and writes a
// readable report to the log. System_WriteReport drives the report: processor count, Windows
// version, timer period, then processor details, with detecting functions filling a structure that
// writing functions turn into text. Windows calls go through the function table, which the public
// queries load first. The report can leave a timer period open, and System_EndReportTimerPeriod
// does not load the table itself, so it belongs before System_UnloadWinAPI.
int System_LoadWinAPI()
{
    return WinAPI_EnsureLoaded();
}

int System_UnloadWinAPI()
{
    return WinAPI_Unload();
}

// Bits per pixel over all colour planes: 1 plane of 32 bits gives 32. The result is 0 when the
// depth cannot be asked for.
int System_ScreenColorBitDepth()
{
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(GetDC) || !WINAPI_HAS(GetDeviceCaps) || !WINAPI_HAS(ReleaseDC))
        return 0;
    HDC screen = WINAPI_PROC(GetDC)(nullptr);
    if (!screen)
        return 0;
    int depth = WINAPI_PROC(GetDeviceCaps)(screen, PLANES) * WINAPI_PROC(GetDeviceCaps)(screen, BITSPIXEL);
    WINAPI_PROC(ReleaseDC)(nullptr, screen);
    return depth;
}

// The return value is 0 even without a counter; callers must look at System.PerfAvailable. The
// frequency starts at 0, so a missing or failing function reads as not available.
int System_QueryPerformanceFrequency()
{
    WinAPI_EnsureLoaded();
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    if (WINAPI_HAS(QueryPerformanceFrequency))
        WINAPI_PROC(QueryPerformanceFrequency)(&frequency);
    System.PerfFrequency = frequency.QuadPart;
    System.PerfAvailable = frequency.QuadPart != 0 ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Windows version.

struct SystemOsVersion
{
    const OvWChar *Word;    // after "Windows "; null when unknown
    const OvWChar *Suffix;  // appended after the word (9x editions); null when none
    int Code;
    // Stays 0 for the 9x editions, for a version found by System_AskNtVersion and after a failed
    // query; the log line then leaves out build and service pack.
    int BuildKnown;
    int Build;
    OvWChar ServicePack[128];
};

// NT family by major and minor version (minor -1: any).
static const struct
{
    DWORD Major;
    int Minor;
    const OvWChar *Word;
    int Code;
} System_NtVersions[] = {
    {3, -1, OV_T("NT 3.51"), WINDOWS_VERSION_NT351},
    {4, -1, OV_T("4.0"), WINDOWS_VERSION_NT40},
    {5, 0, OV_T("2000"), WINDOWS_VERSION_2000},
    {5, 1, OV_T("XP"), WINDOWS_VERSION_XP},
    {6, 0, OV_T("Vista"), WINDOWS_VERSION_VISTA},
    {6, 1, OV_T("7"), WINDOWS_VERSION_7},
    {6, 2, OV_T("8"), WINDOWS_VERSION_8},
    {6, 3, OV_T("8.1"), WINDOWS_VERSION_8_1},
    {6, 4, OV_T("10"), WINDOWS_VERSION_10},
    {10, 0, OV_T("10"), WINDOWS_VERSION_10},
};

// Windows 11 still calls itself 10.0; its builds start at 22000.
enum { WINDOWS_11_FIRST_BUILD = 22000 };

// The first matching row wins. A version that is not in the table leaves Word and Code as they
// were, which after the clearing in System_DetectOs means a plain "Windows" in the log.
static void System_NameNtVersion(SystemOsVersion *os, DWORD major, DWORD minor, DWORD build)
{
    for (const auto &version : System_NtVersions)
        if (version.Major == major && (version.Minor < 0 || static_cast<DWORD>(version.Minor) == minor))
        {
            os->Word = version.Word;
            os->Code = version.Code;
            break;
        }
    // Must follow the table search, because it replaces the answer found there: 10.0 build 22631
    // is first named "10", then "11".
    if (major == 10 && minor == 0 && build >= WINDOWS_11_FIRST_BUILD)
    {
        os->Word = OV_T("11");
        os->Code = WINDOWS_VERSION_11;
    }
}

// Without RtlGetVersion the version can only be asked for, newest first.
static const struct
{
    DWORD Major, Minor;
    // Applied to the major and the minor version alike.
    BYTE Condition;
    const OvWChar *Word;
    int Code;
} System_VerifySteps[] = {
    {10, 0, VER_GREATER, OV_T("10 After"), WINDOWS_VERSION_10},
    {10, 0, VER_GREATER_EQUAL, OV_T("10"), WINDOWS_VERSION_10},
    {6, 4, VER_GREATER_EQUAL, OV_T("10"), WINDOWS_VERSION_10},
    {6, 3, VER_GREATER_EQUAL, OV_T("8.1"), WINDOWS_VERSION_8_1},
};

// Reached only when Windows reports at least 6.2, so "8" is the answer left when no step holds.
// The build number cannot be learned this way.
static void System_AskNtVersion(SystemOsVersion *os)
{
    os->Word = OV_T("8");
    os->Code = WINDOWS_VERSION_8;
    // The rows must stay ordered from newest to oldest, since the first that holds ends the
    // search. On 6.3 the three rows for 10 fail and the last one gives "8.1"; with that row first,
    // 10 would be named 8.1 as well.
    for (const auto &step : System_VerifySteps)
    {
        OSVERSIONINFOEXW info;
        std::memset(&info, 0, sizeof info);
        info.dwOSVersionInfoSize = sizeof info;
        info.dwMajorVersion = step.Major;
        info.dwMinorVersion = step.Minor;
        // The mask is built up in two calls, the second adding to the result of the first.
        DWORDLONG mask = WINAPI_PROC(VerSetConditionMask)(0, VER_MAJORVERSION, step.Condition);
        mask = WINAPI_PROC(VerSetConditionMask)(mask, VER_MINORVERSION, step.Condition);
        if (WinAPI_VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask))
        {
            os->Word = step.Word;
            os->Code = step.Code;
            return;
        }
    }
}

// Copies at most 127 units and then terminates, which fills the 128 units of ServicePack exactly
// at the longest.
static void System_CopyServicePack(SystemOsVersion *os, const WCHAR *text)
{
    int i = 0;
    for (; i < 127 && text[i]; ++i)
        os->ServicePack[i] = text[i];
    os->ServicePack[i] = 0;
}

// The structure is cleared first, so a failed query returns with a null Word, Code 0 and no build,
// which System_WriteOsLine can still print.
static void System_DetectOs(SystemOsVersion *os)
{
    std::memset(os, 0, sizeof *os);
    OSVERSIONINFOW info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info; // 276 bytes
    if (!WinAPI_GetVersionExW(&info))
        return;

    switch (info.dwPlatformId)
    {
    case VER_PLATFORM_WIN32s:
        os->Word = OV_T("3.1");
        os->Code = WINDOWS_VERSION_31;
        break;

    case VER_PLATFORM_WIN32_WINDOWS:
        if (info.dwMinorVersion == 0)
        {
            os->Word = OV_T("95");
            os->Code = WINDOWS_VERSION_95;
            if (info.szCSDVersion[0] == 'C')
                os->Suffix = OV_T(" OSR2");
        }
        else if (info.dwMinorVersion == 10)
        {
            os->Word = OV_T("98");
            os->Code = WINDOWS_VERSION_98;
            if (info.szCSDVersion[0] == 'A')
                os->Suffix = OV_T(" SE");
        }
        else if (info.dwMinorVersion == 90)
        {
            os->Word = OV_T("Me");
            os->Code = WINDOWS_VERSION_ME;
        }
        break;

    case VER_PLATFORM_WIN32_NT:
    {
        // A process without a manifest is told 6.2 from Windows 8 on; ask around the shim.
        typedef LONG(WINAPI * RtlGetVersionProc)(OSVERSIONINFOEXW *);
        // 6.2 passes this test, while 6.1 does not and is taken as reported. 10.0 also fails it,
        // its minor version being 0, but that number is only told to a process whose manifest asks
        // for it, so it is already the real one.
        int shimmed = info.dwMajorVersion >= 6 && info.dwMinorVersion >= 2;
        if (shimmed && WINAPI_HAS(RtlGetVersion))
        {
            OSVERSIONINFOEXW real;
            std::memset(&real, 0, sizeof real);
            real.dwOSVersionInfoSize = sizeof real; // 284 bytes
            WINAPI_PROC_AS(RtlGetVersionProc, RtlGetVersion)(&real);
            os->BuildKnown = 1;
            os->Build = static_cast<int>(real.dwBuildNumber);
            System_CopyServicePack(os, real.szCSDVersion);
            if (real.dwMajorVersion == 6 || real.dwMajorVersion == 10)
                System_NameNtVersion(os, real.dwMajorVersion, real.dwMinorVersion, real.dwBuildNumber);
        }
        else if (shimmed && WINAPI_HAS(VerifyVersionInfoW) && WINAPI_HAS(VerSetConditionMask))
            System_AskNtVersion(os);
        else
        {
            os->BuildKnown = 1;
            os->Build = static_cast<int>(info.dwBuildNumber);
            System_CopyServicePack(os, info.szCSDVersion);
            System_NameNtVersion(os, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
        }
        break;
    }
    }
}

// Besides logging, this sets System.WindowsVersion. A typical line is "Windows 7 ( Build 7601
// Service Pack 1 )".
static void System_WriteOsLine()
{
    SystemOsVersion os;
    System_DetectOs(&os);
    System.WindowsVersion = os.Code;

    OvWChar name[64];
    // Null pieces become empty text, since %s needs a string. The space before the word is dropped
    // with it; a suffix such as " SE" brings its own.
    FormatWText(name, 64, OV_T("Windows%s%s%s"), os.Word ? OV_T(" ") : OV_T(""), os.Word ? os.Word : OV_T(""),
                os.Suffix ? os.Suffix : OV_T(""));
    OvWChar line[256];
    if (os.BuildKnown)
        FormatWText(line, 256, OV_T("%s ( Build %d %s )"), name, os.Build, os.ServicePack);
    else
        FormatWText(line, 256, OV_T("%s"), name);
    Log_AddText(OV_T("ＯＳ  "));
    Log_Printf(OV_T("%s"), line);
}

// ---------------------------------------------------------------------------------------
// Processor.

struct SystemCpuInfo
{
    char Vendor[3][5]; // the three four-byte pieces of the vendor text, each terminated
    char Brand[49];    // 48 bytes of brand text, terminated; empty when not reported
    int Mmx, Sse, Sse2, TimeStampCounter;
};

static void System_DetectCpu(SystemCpuInfo *cpu)
{
    std::memset(cpu, 0, sizeof *cpu);
    unsigned int regs[4];
    Ov_Cpuid(0, regs);
    // The vendor text is EBX, EDX, ECX in that order.
    static const int vendorRegister[3] = {1, 3, 2};
    for (int i = 0; i < 3; ++i)
    {
        std::memcpy(cpu->Vendor[i], &regs[vendorRegister[i]], 4);
        cpu->Vendor[i][4] = 0;
    }

    Ov_Cpuid(1, regs);
    // The registers are stored as EAX, EBX, ECX, EDX, so regs[3] holds the EDX feature bits. Each
    // shift and mask leaves 0 or 1.
    cpu->TimeStampCounter = (regs[3] >> 4) & 1;
    cpu->Mmx = (regs[3] >> 23) & 1;
    cpu->Sse = (regs[3] >> 25) & 1;
    cpu->Sse2 = (regs[3] >> 26) & 1;

    Ov_Cpuid(0x80000000u, regs);
    // The first extended leaf reports the highest one supported. The brand needs three leaves of
    // 16 bytes, the last filling bytes 32 to 47; without them Brand stays empty and the name line
    // is skipped.
    if (regs[0] >= 0x80000004u)
        for (unsigned int i = 0; i < 3; ++i)
        {
            Ov_Cpuid(0x80000002u + i, regs);
            std::memcpy(cpu->Brand + 16 * i, regs, 16);
        }
    cpu->Brand[48] = 0;
}

// Counts time stamp ticks over a busy wait of about 100 ms, so it holds up start-up for that long.
static void System_WriteCpuSpeed()
{
    int start = Time_MilliCount();
    if (start < 0)
        return; // no millisecond clock to measure against
    std::uint64_t first = Ov_ReadTsc();
    // The mask keeps the difference positive if the count wraps from 0x7FFFFFFF to 0: from
    // 0x7FFFFFF0 to 0x10 it gives 0x20, or 32 ms.
    while (((Time_MilliCount() - start) & 0x7FFFFFFF) < 100)
    {
    }
    std::uint64_t second = Ov_ReadTsc();
    // 100 ms are 100000 microseconds, and ticks per microsecond are megahertz: 360000000 ticks
    // give 3600, logged as 3.60GHz.
    int megahertz = static_cast<int>((second - first) / 100000);
    float gigahertz = static_cast<float>(megahertz) / 1000.0f;
    Log_Printf(OV_T("現時点のＣＰＵ動作速度：大体%.2fGHz"), static_cast<double>(gigahertz));
}

static void System_WriteCpuLines()
{
    SystemCpuInfo cpu;
    System_DetectCpu(&cpu);

    // The speed test reads the time stamp counter, an instruction that would fault on a processor
    // without it.
    if (cpu.TimeStampCounter)
        System_WriteCpuSpeed();

    if (!cpu.Mmx)
        Log_AddText(OV_T("ＭＭＸは使えません\n"));
    else
    {
        Log_AddText(OV_T("ＭＭＸ命令を使用します\n"));
        if (cpu.Sse)
            Log_AddText(OV_T("ＳＳＥ命令が使用可能です\n"));
        if (cpu.Sse && cpu.Sse2)
            Log_AddText(OV_T("ＳＳＥ２命令が使用可能です\n"));
    }

    Log_AddText(OV_T("ＣＰＵベンダ："));
    // The pieces go out one after another without a line break, so they join into one vendor name;
    // the break follows the loop.
    for (const char *piece : cpu.Vendor)
        Log_AddTextSJIS(piece);
    Log_AddText(OV_T("\n"));

    if (cpu.Brand[0])
    {
        // 64 units hold the 48 brand characters and a terminator. The text is made empty before
        // the conversion and terminated after it, so it can be printed whatever the conversion
        // wrote.
        OvWChar brand[64];
        brand[0] = 0;
        ConvertString(cpu.Brand, -1, CHARCODEFORMAT_SHIFTJIS, brand, sizeof brand, WCharCodeFormat);
        brand[63] = 0;
        Log_Printf(OV_T("ＣＰＵ名：%s"), brand);
    }
}

// ---------------------------------------------------------------------------------------

// The timer period begun by the report (0: none).
static unsigned int System_ReportTimerPeriod;

// Windows needs the same value here that was given to timeBeginPeriod. Clearing it makes a second
// call do nothing and lets the next report begin a period again.
int System_EndReportTimerPeriod()
{
    if (System_ReportTimerPeriod && WINAPI_HAS(timeEndPeriod))
        WINAPI_PROC(timeEndPeriod)(System_ReportTimerPeriod);
    System_ReportTimerPeriod = 0;
    return 0;
}

// The indent of Log_TabIn is undone by Log_TabOut at the end, so an early return added between
// them would leave later log lines indented.
int System_WriteReport()
{
    WinAPI_EnsureLoaded();
    Log_AddText(OV_T("システムの情報を出力します\n"));
    Log_TabIn();

    OvWChar version[64];
    FormatWText(version, 64, OV_T("ＯＶライブラリ Ver%s\n"), ORVEX_VERSION_TEXT);
    Log_AddText(version);

    SYSTEM_INFO info;
    std::memset(&info, 0, sizeof info);
    WINAPI_PROC(GetSystemInfo)(&info);
    System.ProcessorCount = static_cast<int>(info.dwNumberOfProcessors);
    Log_Printf(OV_T("論理プロセッサの数 : %d"), System.ProcessorCount);

    System_WriteOsLine();

    // Window start-up begins a period of its own, which window shutdown ends; this one is ended
    // by System_EndReportTimerPeriod at shutdown, so that periods do not pile up across restarts.
    TIMECAPS caps;
    // The tests run left to right: caps is read only after timeGetDevCaps has filled it, and the
    // period is remembered only if it really began. A second report without an end in between does
    // not begin another.
    if (!System_ReportTimerPeriod && WINAPI_HAS(timeGetDevCaps) && WINAPI_PROC(timeGetDevCaps)(&caps, sizeof caps) == TIMERR_NOERROR &&
        WINAPI_PROC(timeBeginPeriod)(caps.wPeriodMin) == TIMERR_NOERROR)
        System_ReportTimerPeriod = caps.wPeriodMin;

    System_WriteCpuLines();
    Log_TabOut();
    return 0;
}
