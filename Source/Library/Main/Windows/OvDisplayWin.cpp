// The display module's Windows side: monitors through EnumDisplayMonitors and GetMonitorInfo,
// their current modes through a device context on each, effective DPI through shcore when
// it exists, the display devices and their modes, and the process heap. Called only by
// OvDisplay.cpp.
#include "OvDisplayPlatform.h"
#include "OvWinAPI.h"
#include <shellscalingapi.h>

// Fills display records and mode descriptions from what Windows reports about monitors, adapters
// and the screen. Where monitors can be listed, one enumeration counts them and a second fills an
// array through DisplayWin_ReadMonitor; DisplayPlatform_FillScreen instead describes the whole
// screen as a single record. A record's Monitor handle decides later how
// DisplayPlatform_RefreshMonitor reads it again. The counting and filling functions do not load
// the system calls themselves, so a function that runs WinAPI_EnsureLoaded must come first.
int DisplayPlatform_HasMonitorList()
{
    WinAPI_EnsureLoaded();
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // A system that cannot be asked for its version is taken to have the monitor list.
    if (!WINAPI_HAS(GetVersionExA) || !WINAPI_PROC(GetVersionExA)(&version)) return 1;
    // Version 5 of the NT line is Windows 2000; Windows 95 and its successors report another
    // platform and get 0.
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5 && WINAPI_HAS(EnumDisplayMonitors);
}

int DisplayPlatform_HasDpiQuery() { return WINAPI_HAS(GetDpiForMonitor); }

// The data argument is the address of the caller's counter; TRUE keeps the enumeration going.
static BOOL CALLBACK DisplayWin_CountCallback(HMONITOR, HDC, LPRECT, LPARAM data)
{
    ++*reinterpret_cast<int *>(data);
    return TRUE;
}

int DisplayPlatform_CountMonitors()
{
    int count = 0;
    WINAPI_PROC(EnumDisplayMonitors)(nullptr, nullptr, DisplayWin_CountCallback, reinterpret_cast<LPARAM>(&count));
    return count;
}

// Asks for index 0, 1, 2 and so on until one fails: with two devices index 2 fails and the count
// is 2.
int DisplayPlatform_CountDevices()
{
    int count = 0;
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof device;
    while (WinAPI_EnumDisplayDevicesW(nullptr, static_cast<DWORD>(count), &device, 0)) ++count;
    return count;
}

// Cuts a long name to DISPLAY_NAME_UNITS - 1 units, so the terminator always fits.
static void DisplayWin_CopyName(OvWChar *dest, const WCHAR *source)
{
    int i = 0;
    for (; i < DISPLAY_NAME_UNITS - 1 && source[i]; ++i) dest[i] = static_cast<OvWChar>(source[i]);
    dest[i] = 0;
}

// Current mode from a device context; the desktop size stands in for a missing desktop size.
static void DisplayWin_ReadDC(HDC dc, DisplayInfo *record)
{
    auto caps = WINAPI_PROC(GetDeviceCaps);
    record->CurrentWidth = caps(dc, HORZRES);
    record->CurrentHeight = caps(dc, VERTRES);
    record->DesktopWidth = caps(dc, DESKTOPHORZRES);
    record->DesktopHeight = caps(dc, DESKTOPVERTRES);
    if (record->DesktopWidth <= 0 || record->DesktopHeight <= 0)
    {
        record->DesktopWidth = record->CurrentWidth;
        record->DesktopHeight = record->CurrentHeight;
    }
    // BITSPIXEL counts one plane only: 32 bits on 1 plane give 32, 1 bit on 4 planes gives 4.
    record->ColorBitDepth = caps(dc, BITSPIXEL) * caps(dc, PLANES);
    record->RefreshRate = caps(dc, VREFRESH);
}

// Leaves Monitor and the DPI fields untouched. Without a device context the current size also
// keeps what the record held, and the rectangle is built from that.
int DisplayPlatform_FillScreen(DisplayInfo *record)
{
    WinAPI_EnsureLoaded();
    HDC dc = WINAPI_PROC(GetDC)(nullptr);
    if (dc)
    {
        DisplayWin_ReadDC(dc, record);
        WINAPI_PROC(ReleaseDC)(nullptr, dc);
    }
    // Replaces the desktop size just read, so that it agrees with the rectangle below.
    record->DesktopWidth = record->CurrentWidth;
    record->DesktopHeight = record->CurrentHeight;
    record->IsPrimary = 1;
    record->RectLeft = record->RectTop = 0;
    record->RectRight = record->CurrentWidth;
    record->RectBottom = record->CurrentHeight;
    DisplayWin_CopyName(record->Name, L"DISPLAY");
    return 0;
}

// Fails only when the monitor information cannot be read, before the record is changed. A missing
// device context or DPI answer leaves those fields as they were and still returns 0.
static int DisplayWin_ReadMonitor(HMONITOR monitor, DisplayInfo *record)
{
    MONITORINFOEXW info = {};
    // The size tells the system that this is the extended structure, with room for szDevice.
    info.cbSize = sizeof info;
    if (!WinAPI_GetMonitorInfoW(monitor, &info)) return -1;
    record->Monitor = monitor;
    record->IsPrimary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    // Virtual-screen coordinates, which can be negative: a 1920-wide monitor directly left of the
    // primary runs from -1920 to 0.
    record->RectLeft = info.rcMonitor.left;
    record->RectTop = info.rcMonitor.top;
    record->RectRight = info.rcMonitor.right;
    record->RectBottom = info.rcMonitor.bottom;
    DisplayWin_CopyName(record->Name, info.szDevice);
    HDC dc = WinAPI_CreateDCW(info.szDevice, nullptr, nullptr, nullptr);
    if (dc)
    {
        DisplayWin_ReadDC(dc, record);
        WINAPI_PROC(DeleteDC)(dc);
    }
    if (WINAPI_HAS(GetDpiForMonitor))
    {
        UINT dpiX = 0, dpiY = 0;
        if (SUCCEEDED(WINAPI_PROC(GetDpiForMonitor)(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        {
            record->DpiX = static_cast<int>(dpiX);
            record->DpiY = static_cast<int>(dpiY);
        }
    }
    return 0;
}

// Carried through the callback's data argument. It can live on the caller's stack because
// EnumDisplayMonitors makes its callbacks before it returns.
struct DisplayWin_FillContext
{
    DisplayInfo *Records;
    // PrimaryIndex is written only when a primary monitor was read, so the caller's starting value
    // stands otherwise.
    int Capacity, Count, *PrimaryIndex;
};

static BOOL CALLBACK DisplayWin_FillCallback(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    DisplayWin_FillContext *context = reinterpret_cast<DisplayWin_FillContext *>(data);
    // Stops at a full array, for instance when a monitor was added after the count was taken.
    if (context->Count >= context->Capacity) return FALSE;
    DisplayInfo *record = &context->Records[context->Count];
    // An unreadable monitor does not use up a slot: if the second of three fails, records 0 and 1
    // hold the first and third. The primary index therefore counts records, not monitors.
    if (DisplayWin_ReadMonitor(monitor, record) < 0) return TRUE;
    if (record->IsPrimary) *context->PrimaryIndex = context->Count;
    ++context->Count;
    return TRUE;
}

int DisplayPlatform_FillMonitors(DisplayInfo *records, int capacity, int *primaryIndex)
{
    DisplayWin_FillContext context = {records, capacity, 0, primaryIndex};
    WINAPI_PROC(EnumDisplayMonitors)(nullptr, nullptr, DisplayWin_FillCallback, reinterpret_cast<LPARAM>(&context));
    return context.Count;
}

int DisplayPlatform_RefreshMonitor(DisplayInfo *record)
{
    WinAPI_EnsureLoaded();
    if (!record->Monitor) return DisplayPlatform_FillScreen(record);
    return DisplayWin_ReadMonitor(static_cast<HMONITOR>(record->Monitor), record);
}

// Needs room for at least one unit, as the terminator is always written on success; longer names
// are cut.
int DisplayPlatform_GetDeviceName(int index, OvWChar *name, int units)
{
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof device;
    if (!WinAPI_EnumDisplayDevicesW(nullptr, static_cast<DWORD>(index), &device, 0)) return -1;
    int i = 0;
    for (; i < units - 1 && device.DeviceName[i]; ++i) name[i] = static_cast<OvWChar>(device.DeviceName[i]);
    name[i] = 0;
    return 0;
}

// Returns -1 past the last mode, so modes can be walked from 0 upwards. A modeIndex of -1 becomes
// ENUM_CURRENT_SETTINGS and asks for the current mode.
int DisplayPlatform_GetDeviceMode(const OvWChar *device, int modeIndex, DisplayModeInfo *mode)
{
    DEVMODEW devMode = {};
    devMode.dmSize = sizeof devMode;
    if (!WinAPI_EnumDisplaySettingsW(reinterpret_cast<LPCWSTR>(device), static_cast<DWORD>(modeIndex), &devMode)) return -1;
    *mode = DisplayModeInfo{static_cast<int>(devMode.dmPelsWidth), static_cast<int>(devMode.dmPelsHeight),
                            static_cast<int>(devMode.dmBitsPerPel), static_cast<int>(devMode.dmDisplayFrequency)};
    return 0;
}

void DisplayPlatform_GetScreenMode(DisplayModeInfo *mode)
{
    WinAPI_EnsureLoaded();
    mode->Width = WINAPI_PROC(GetSystemMetrics)(SM_CXSCREEN);
    mode->Height = WINAPI_PROC(GetSystemMetrics)(SM_CYSCREEN);
    // Set first, so that both are defined as 0 when no device context can be had.
    mode->ColorBitDepth = mode->RefreshRate = 0;
    HDC dc = WINAPI_PROC(GetDC)(nullptr);
    if (!dc) return;
    auto caps = WINAPI_PROC(GetDeviceCaps);
    mode->ColorBitDepth = caps(dc, BITSPIXEL) * caps(dc, PLANES);
    mode->RefreshRate = caps(dc, VREFRESH);
    WINAPI_PROC(ReleaseDC)(nullptr, dc);
}

// The display list is not the library's own memory: it lives on the process heap, so that it
// can be built before the library's heap exists and survive the heap's leak report.
void *DisplayPlatform_HeapAlloc(std::size_t bytes)
{
    WinAPI_EnsureLoaded();
    return WINAPI_PROC(HeapAlloc)(WINAPI_PROC(GetProcessHeap)(), HEAP_ZERO_MEMORY, bytes);
}

// Takes only memory from DisplayPlatform_HeapAlloc, as both must use the same heap; null is
// ignored.
void DisplayPlatform_HeapFree(void *memory)
{
    if (memory) WINAPI_PROC(HeapFree)(WINAPI_PROC(GetProcessHeap)(), 0, memory);
}
