// What the display module needs from the system: monitors, display devices and their modes,
// the screen's own metrics, and the process heap the display list lives on. Implemented in
// Windows/OvDisplayWin.cpp.
#pragma once

#include "OvDisplay.h"

// 1 when the system can list several monitors (NT family, version 5 or later).
int DisplayPlatform_HasMonitorList();
int DisplayPlatform_CountMonitors();
int DisplayPlatform_CountDevices();
// 1 when the per-monitor DPI query exists.
int DisplayPlatform_HasDpiQuery();
// The one-display path: record 0 from the screen's device context.
int DisplayPlatform_FillScreen(DisplayInfo *record);
// Fills at most `capacity` records, one per monitor in enumeration order, and sets
// *primaryIndex when the primary monitor is among them. Returns the number filled.
int DisplayPlatform_FillMonitors(DisplayInfo *records, int capacity, int *primaryIndex);
// Re-reads a record's current mode and rectangle from its monitor; -1 when it is gone.
int DisplayPlatform_RefreshMonitor(DisplayInfo *record);
// The name of display device `index`; -1 past the last device.
int DisplayPlatform_GetDeviceName(int index, OvWChar *name, int units);
// Mode `modeIndex` of the named device; -1 past the last mode.
int DisplayPlatform_GetDeviceMode(const OvWChar *device, int modeIndex, DisplayModeInfo *mode);
// The primary screen without display list: size from the system metrics, bits and refresh
// from the screen's device context.
void DisplayPlatform_GetScreenMode(DisplayModeInfo *mode);
void *DisplayPlatform_HeapAlloc(std::size_t bytes); // zeroed
void DisplayPlatform_HeapFree(void *memory);

// The Direct3D 11 back end's part of a screen mode change with its device kept: new screen
// buffers and swap chain for the new size or window mode (Windows/Direct3D11/OvGraphicsD3D11ScreenMode.cpp).
// 0, or -1 when the caller must rebuild the whole graphics core instead.
int DisplayPlatform_D3D11_ChangeScreenMode(int width, int height, int colorBits, int refreshRate, int windowModeChange);
