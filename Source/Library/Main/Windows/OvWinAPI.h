// The run-time table of Windows entry points and the UTF-16 wrappers that every module of the
// library calls Windows through. Start-up loads the table (WinAPI_EnsureLoaded), shutdown
// unloads it; the shader compiler loader and the desktop-composition switch live here too.
#pragma once

#include "OvCompiler.h"
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

// The libraries in load order, each with its entry points in table order. A library or an
// entry point that is missing on the running system leaves null slots; callers test the
// slots they cannot do without.
#define OV_WINAPI_ENTRIES_WINMM(E) \
    E(timeSetEvent) E(timeKillEvent) E(timeBeginPeriod) E(timeEndPeriod) E(timeGetTime) \
    E(timeGetDevCaps) E(joyGetPosEx) E(joyGetDevCapsW) E(mciSendCommandW) E(waveOutOpen) \
    E(waveOutClose) E(waveOutPrepareHeader) E(waveOutUnprepareHeader) E(waveOutWrite) \
    E(waveOutReset)
#define OV_WINAPI_ENTRIES_KERNEL32(E) \
    E(GetModuleHandleA) E(GetModuleHandleW) E(VerifyVersionInfoA) E(VerifyVersionInfoW) \
    E(VerSetConditionMask) E(CreateEventA) E(SetEvent) E(ResetEvent) E(CreateThread) \
    E(SetThreadPriority) E(GetThreadPriority) E(ExitThread) E(GetExitCodeThread) \
    E(GetCurrentThread) E(GetCurrentThreadId) E(SuspendThread) E(ResumeThread) \
    E(WaitForSingleObject) E(WaitForMultipleObjects) E(GetProcessHeap) E(HeapAlloc) E(HeapFree) \
    E(VirtualAlloc) E(VirtualFree) E(VirtualQuery) E(GlobalAlloc) E(GlobalFree) E(GlobalLock) \
    E(GlobalUnlock) E(GlobalSize) E(CreateSemaphoreA) E(ReleaseSemaphore) E(GetVersionExA) \
    E(GetVersionExW) E(GetSystemInfo) E(lstrlenA) E(lstrlenW) E(lstrcmpA) E(lstrcmpW) \
    E(lstrcpyA) E(lstrcpyW) E(lstrcpynA) E(lstrcpynW) E(GetTickCount) E(QueryPerformanceCounter) \
    E(QueryPerformanceFrequency) E(CloseHandle) E(GetTempPathA) E(GetTempPathW) \
    E(GetTempFileNameA) E(GetTempFileNameW) E(CreateFileA) E(CreateFileW) E(DeleteFileA) \
    E(DeleteFileW) E(GetFileSize) E(WriteFile) E(ReadFile) E(SetFilePointer) E(FindFirstFileA) \
    E(FindFirstFileW) E(FindNextFileA) E(FindNextFileW) E(FindClose) E(SetCurrentDirectoryA) \
    E(SetCurrentDirectoryW) E(GetCurrentDirectoryA) E(GetCurrentDirectoryW) E(Sleep) \
    E(InitializeCriticalSection) E(DeleteCriticalSection) E(EnterCriticalSection) \
    E(LeaveCriticalSection) E(ExitProcess) E(LoadResource) E(FindResourceA) E(FindResourceW) \
    E(LockResource) E(SizeofResource) E(GetOEMCP) E(OutputDebugStringA) E(OutputDebugStringW) \
    E(GlobalMemoryStatus) E(MulDiv) E(GetLocalTime) E(GetSystemPowerStatus) \
    E(FileTimeToLocalFileTime) E(FileTimeToSystemTime) E(GetLastError) E(MultiByteToWideChar)
#define OV_WINAPI_ENTRIES_OLE32(E) \
    E(CoCreateInstance) E(CoTaskMemAlloc) E(CoTaskMemFree) E(CoInitializeEx) \
    E(CoFreeUnusedLibraries) E(CoUninitialize) E(CLSIDFromString)
#define OV_WINAPI_ENTRIES_OLEAUT32(E) \
    E(SysAllocString) E(SysFreeString) E(VariantClear) E(VariantInit)
#define OV_WINAPI_ENTRIES_COMCTL32(E) \
    E(InitCommonControls)
#define OV_WINAPI_ENTRIES_OLE32_PROXY(E) \
    E(CoSetProxyBlanket) E(PropVariantClear)
#define OV_WINAPI_ENTRIES_USER32(E) \
    E(WINNLSEnableIME) E(UpdateLayeredWindow) E(CreateWindowExA) E(CreateWindowExW) \
    E(DestroyWindow) E(IsWindow) E(ShowWindow) E(UpdateWindow) E(BringWindowToTop) \
    E(SetForegroundWindow) E(GetWindowThreadProcessId) E(SetActiveWindow) E(GetForegroundWindow) \
    E(GetDesktopWindow) E(FindWindowA) E(FindWindowW) E(MoveWindow) E(SetWindowPos) \
    E(GetClientRect) E(AdjustWindowRectEx) E(GetWindowRect) E(SetWindowLongA) E(SetWindowLongW) \
    E(SetWindowLongPtrA) E(SetWindowLongPtrW) E(GetWindowLongA) E(GetWindowLongW) \
    E(GetWindowLongPtrA) E(GetWindowLongPtrW) E(SetWindowTextA) E(SetWindowTextW) \
    E(ClientToScreen) E(EnumDisplayDevicesA) E(EnumDisplayDevicesW) E(ShutdownBlockReasonCreate) \
    E(ShutdownBlockReasonDestroy) E(SetTimer) E(PostThreadMessageA) E(PostThreadMessageW) \
    E(PeekMessageA) E(PeekMessageW) E(GetMessageA) E(GetMessageW) E(SendMessageA) \
    E(SendMessageW) E(PostMessageA) E(PostMessageW) E(PostQuitMessage) E(DefWindowProcA) \
    E(DefWindowProcW) E(TranslateAcceleratorA) E(TranslateAcceleratorW) E(TranslateMessage) \
    E(DispatchMessageA) E(DispatchMessageW) E(MsgWaitForMultipleObjects) E(GetQueueStatus) \
    E(RegisterWindowMessageA) E(RegisterWindowMessageW) E(RegisterClassA) E(RegisterClassW) \
    E(RegisterClassExA) E(RegisterClassExW) E(UnregisterClassA) E(UnregisterClassW) \
    E(SetClassLongA) E(SetClassLongW) E(SetClassLongPtrA) E(SetClassLongPtrW) E(GetDC) \
    E(ReleaseDC) E(BeginPaint) E(EndPaint) E(MessageBoxA) E(MessageBoxW) E(GetSystemMetrics) \
    E(ChangeDisplaySettingsA) E(ChangeDisplaySettingsW) E(ShowCursor) E(SetCursorPos) \
    E(GetCursorPos) E(SetCursor) E(LoadCursorA) E(LoadCursorW) E(LoadIconA) E(LoadIconW) \
    E(ClipCursor) E(LoadMenuA) E(LoadMenuW) E(CreateMenu) E(DeleteMenu) E(DestroyMenu) \
    E(EnableMenuItem) E(GetSubMenu) E(SetMenuItemInfoA) E(SetMenuItemInfoW) E(GetMenuItemInfoA) \
    E(GetMenuItemInfoW) E(SetMenu) E(DrawMenuBar) E(GetMenuItemCount) E(InsertMenuItemA) \
    E(InsertMenuItemW) E(SetWindowRgn) E(FillRect) E(SystemParametersInfoA) \
    E(SystemParametersInfoW) E(AttachThreadInput) E(UnhookWindowsHookEx) E(GetKeyboardState) \
    E(KillTimer) E(EnumDisplaySettingsA) E(EnumDisplaySettingsW) E(EnumDisplayMonitors) \
    E(IsDialogMessageA) E(IsDialogMessageW) E(OpenClipboard) E(CloseClipboard) E(EmptyClipboard) \
    E(SetClipboardData) E(GetClipboardData) E(IsClipboardFormatAvailable) \
    E(CreateAcceleratorTableA) E(CreateAcceleratorTableW) E(DestroyAcceleratorTable) \
    E(CopyAcceleratorTableA) E(CopyAcceleratorTableW) E(GetMonitorInfoA) E(GetMonitorInfoW) \
    E(CharLowerBuffA) E(CharLowerBuffW) E(GetRawInputDeviceList) E(GetRawInputDeviceInfoA) \
    E(CloseTouchInputHandle) E(GetTouchInputInfo) E(IsTouchWindow) E(RegisterTouchWindow) \
    E(UnregisterTouchWindow)
#define OV_WINAPI_ENTRIES_GDI32(E) \
    E(AddFontMemResourceEx) E(RemoveFontMemResourceEx) E(GetFontUnicodeRanges) E(GetDeviceCaps) \
    E(EnumFontFamiliesExA) E(EnumFontFamiliesExW) E(CreateFontA) E(CreateFontW) \
    E(GetTextMetricsA) E(GetTextMetricsW) E(GetTextExtentPoint32A) E(GetTextExtentPoint32W) \
    E(GetCharacterPlacementA) E(GetCharacterPlacementW) E(GetGlyphOutlineA) E(GetGlyphOutlineW) \
    E(TextOutA) E(TextOutW) E(SetTextColor) E(SetBkColor) E(SetBkMode) E(CreateCompatibleDC) \
    E(CreateDCA) E(CreateDCW) E(GetObjectA) E(GetObjectW) E(GetStockObject) E(SelectObject) \
    E(DeleteObject) E(DeleteDC) E(CreateSolidBrush) E(Rectangle) E(BitBlt) E(CreateDIBSection) \
    E(StretchDIBits) E(SetDIBitsToDevice) E(CreateRectRgn) E(CombineRgn) E(GetKerningPairsW)
#define OV_WINAPI_ENTRIES_ADVAPI32(E) \
    E(RegOpenKeyA) E(RegOpenKeyW) E(RegEnumKeyA) E(RegEnumKeyW) E(RegOpenKeyExA) \
    E(RegOpenKeyExW) E(RegQueryValueExA) E(RegQueryValueExW)
#define OV_WINAPI_ENTRIES_SHELL32(E) \
    E(DragQueryFileA) E(DragQueryFileW) E(DragFinish) E(DragAcceptFiles)
#define OV_WINAPI_ENTRIES_NTDLL(E) \
    E(RtlGetVersion)
#define OV_WINAPI_ENTRIES_MFPLAT(E) \
    E(MFStartup) E(MFShutdown) E(MFCreateMediaType) E(MFCreateWaveFormatExFromMFMediaType) \
    E(MFCreateAttributes) E(MFCreateAsyncResult) E(MFInvokeCallback)
#define OV_WINAPI_ENTRIES_MFREADWRITE(E) \
    E(MFCreateSourceReaderFromURL) E(MFCreateSourceReaderFromByteStream)
#define OV_WINAPI_ENTRIES_PROPSYS(E) \
    E(PropVariantToInt64)
#define OV_WINAPI_ENTRIES_USP10(E) \
    E(ScriptItemize) E(ScriptShape)
#define OV_WINAPI_ENTRIES_SHCORE(E) \
    E(SetProcessDpiAwareness) E(GetProcessDpiAwareness) E(GetDpiForMonitor)
#define OV_WINAPI_ENTRIES_DWMAPI(E) \
    E(DwmEnableComposition) E(DwmGetWindowAttribute)

#define OV_WINAPI_LIBRARIES(L) \
    L(WINMM, "winmm.dll", 15) \
    L(KERNEL32, "kernel32.dll", 90) \
    L(OLE32, "ole32.dll", 7) \
    L(OLEAUT32, "oleaut32.dll", 4) \
    L(COMCTL32, "comctl32.dll", 1) \
    L(OLE32_PROXY, "Ole32.dll", 2) \
    L(USER32, "User32.dll", 138) \
    L(GDI32, "gdi32.dll", 39) \
    L(ADVAPI32, "advapi32.dll", 8) \
    L(SHELL32, "shell32.dll", 4) \
    L(NTDLL, "ntdll.dll", 1) \
    L(MFPLAT, "Mfplat.dll", 7) \
    L(MFREADWRITE, "Mfreadwrite.dll", 2) \
    L(PROPSYS, "Propsys.dll", 1) \
    L(USP10, "usp10.dll", 2) \
    L(SHCORE, "shcore.dll", 3) \
    L(DWMAPI, "dwmapi.dll", 2)

enum WinAPI_Library
{
#define OV_WINAPI_LIBRARY_ID(id, dll, count) WINAPI_LIBRARY_##id,
    OV_WINAPI_LIBRARIES(OV_WINAPI_LIBRARY_ID)
#undef OV_WINAPI_LIBRARY_ID
    WINAPI_LIBRARY_COUNT
};

enum WinAPI_EntryIndex
{
#define OV_WINAPI_ENTRY_ID(name) WINAPI_ENTRY_##name,
#define OV_WINAPI_LIBRARY_ENTRIES(id, dll, count) OV_WINAPI_ENTRIES_##id(OV_WINAPI_ENTRY_ID)
    OV_WINAPI_LIBRARIES(OV_WINAPI_LIBRARY_ENTRIES)
#undef OV_WINAPI_LIBRARY_ENTRIES
#undef OV_WINAPI_ENTRY_ID
    WINAPI_ENTRY_COUNT
};

// A slot holds the address as a generic function pointer; WINAPI_PROC casts it back to the
// type of the declaration in the Windows headers.
typedef void (*WinAPI_Proc)(void);

struct WinAPIState
{
    HMODULE Module[WINAPI_LIBRARY_COUNT];
    WinAPI_Proc Entry[WINAPI_ENTRY_COUNT];
    int Loaded;
    int WideFunctionsUsable; // 1 when the W functions work; otherwise the wrappers take the A path
    HMODULE ShaderCompilerModule;
    WinAPI_Proc D3DCompile;
    int CompositionOff;      // the desktop composition was last switched off (survives unloading)
    int ConversionAllocations; // ANSI-path conversions too long for the stack buffer, counted for tests
};
extern WinAPIState WinAPI;

// The entry point `name`, typed as the Windows headers declare it (null when missing).
#define WINAPI_PROC(name) (reinterpret_cast<decltype(&::name)>(WinAPI.Entry[WINAPI_ENTRY_##name]))
// The entry point `name` as a pointer of the given type, for functions the headers do not declare.
#define WINAPI_PROC_AS(type, name) (reinterpret_cast<type>(WinAPI.Entry[WINAPI_ENTRY_##name]))
#define WINAPI_HAS(name) (WinAPI.Entry[WINAPI_ENTRY_##name] != nullptr)

int WinAPI_Load();
int WinAPI_Unload();
int WinAPI_LoadAndConfigure();
// Precedes every use of the table: loads it when needed (and makes the process DPI aware).
inline int WinAPI_EnsureLoaded()
{
    if (OV_UNLIKELY(!WinAPI.Loaded))
        WinAPI_LoadAndConfigure();
    return 0;
}
// Loads a library of the operating system from the system directory only, never through
// the default search order (which would pick up a planted copy beside the executable).
HMODULE WinAPI_LoadSystemLibrary(const char *name);
int WinAPI_LoadShaderCompiler();
int WinAPI_SetDesktopComposition(int on);
// Forces the UTF-16 usable flag (tests drive the A paths of the wrappers with it).
void WinAPI_SetWideFunctionsUsable(int usable);

// UTF-16 wrappers: the W function when it works, else its A twin with the texts converted
// between the library's UTF-16 and the default narrow format. Same arguments and results as
// the Windows functions they stand for.
HANDLE WinAPI_CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD creation, DWORD flags, HANDLE templateFile);
BOOL WinAPI_DeleteFileW(LPCWSTR fileName);
BOOL WinAPI_SetCurrentDirectoryW(LPCWSTR path);
DWORD WinAPI_GetCurrentDirectoryW(DWORD bufferUnits, LPWSTR buffer);
HMODULE WinAPI_GetModuleHandleW(LPCWSTR moduleName);
void WinAPI_OutputDebugStringW(LPCWSTR text);
BOOL WinAPI_UnregisterClassW(LPCWSTR className, HINSTANCE instance);
HWND WinAPI_FindWindowW(LPCWSTR className, LPCWSTR windowName);
HDC WinAPI_CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW *mode);
HWND WinAPI_CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
ATOM WinAPI_RegisterClassExW(const WNDCLASSEXW *windowClass);
int WinAPI_MessageBoxW(HWND window, LPCWSTR text, LPCWSTR caption, UINT type);
HANDLE WinAPI_FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW findData);
BOOL WinAPI_FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData);
BOOL WinAPI_EnumDisplayDevicesW(LPCWSTR device, DWORD deviceIndex, PDISPLAY_DEVICEW displayDevice, DWORD flags);
BOOL WinAPI_EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW *mode);
BOOL WinAPI_GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
BOOL WinAPI_GetVersionExW(LPOSVERSIONINFOW info);
UINT WinAPI_DragQueryFileW(HDROP drop, UINT fileIndex, LPWSTR buffer, UINT bufferUnits);
BOOL WinAPI_GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL WinAPI_VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask);
LRESULT WinAPI_DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WinAPI_DispatchMessageW(const MSG *message);
BOOL WinAPI_PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL WinAPI_PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WinAPI_SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int WinAPI_TranslateAcceleratorW(HWND window, HACCEL table, LPMSG message);
BOOL WinAPI_IsDialogMessageW(HWND dialog, LPMSG message);
LONG_PTR WinAPI_GetWindowLongPtrW(HWND window, int index);
LONG_PTR WinAPI_SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG WinAPI_SetWindowLongW(HWND window, int index, LONG value);
BOOL WinAPI_SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni);
HCURSOR WinAPI_LoadCursorW(HINSTANCE instance, LPCWSTR cursorName);
HICON WinAPI_LoadIconW(HINSTANCE instance, LPCWSTR iconName);
