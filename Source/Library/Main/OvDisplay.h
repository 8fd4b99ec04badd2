// The machine's displays and their modes, the full-screen layout (the main screen scaled into
// the largest centred rectangle of the primary display, whose mode is never changed), and the
// screen mode change that rebuilds the graphics core. Portable: what it needs from the system
// is OvDisplayPlatform.h, implemented in Windows/OvDisplayWin.cpp.
#pragma once

#include "OvCompiler.h"
#include "../Include/Orvex.h" // DisplayModeInfo

#define DISPLAY_NAME_UNITS 128

// One monitor.
struct DisplayInfo
{
    int IsPrimary;
    void *Monitor;                      // HMONITOR
    int DpiX, DpiY;                     // 0 without a per-monitor DPI query
    int RectLeft, RectTop, RectRight, RectBottom; // desktop coordinates
    int CurrentWidth, CurrentHeight;    // HORZRES, VERTRES
    int DesktopWidth, DesktopHeight;    // DESKTOPHORZRES, DESKTOPVERTRES
    int ColorBitDepth;                  // BITSPIXEL x PLANES
    int RefreshRate;                    // VREFRESH
    OvWChar Name[DISPLAY_NAME_UNITS];   // zero-terminated, at most 127 units kept
    int ModeNum;
    DisplayModeInfo *Modes;             // process heap; distinct modes of 16 bits or more
};

struct DisplayState
{
    // Settings: kept over a shutdown and the next start-up.
    int KeepDeviceOnChange = 1;         // a mode change rebuilds only the swap chain side when it can
    int Emulate320x240;                 // once set, stays set for the rest of the run

    // Run-time state.
    int DisplayNum;
    int DisplayCapacity;                // records allocated; the enumeration never fills more
    DisplayInfo *Displays;              // process heap; null until first use
    int PrimaryIndex;
    DisplayModeInfo FullScreenDisplayMode;
    int FitRect[4];                     // left, top, right, bottom
    int Changing;                       // a screen mode change runs
    int SizeBeforeChangeWidth, SizeBeforeChangeHeight;
};
extern DisplayState Display;

// Display list.
int Graphics_SetupDisplayList();        // 0, or -1 when memory runs out
int Graphics_ReleaseDisplayList();
int Graphics_RefreshDisplayInfo();      // re-reads the current modes of a list that exists
int Display_GetConfiguredColorBitDepth();

// Appends a mode unless the same four values are listed already, or the list is full.
// Returns 1 when appended, 0 when not.
int Display_AddDistinctMode(DisplayModeInfo *modes, int *count, int capacity, const DisplayModeInfo *mode);

// Full-screen layout.
int Graphics_SelectFullScreenMode();
int Graphics_CalcFitRect();
// The fit of a W x H screen into an A x B display: left, top, right, bottom.
void Display_ComputeFitRect(int displayWidth, int displayHeight, int screenWidth, int screenHeight, int rect[4]);
// Where the presents put the main screen in the full-screen window: the fit rectangle. -1 in
// windowed mode or when it cannot be computed.
int Display_GetFullScreenDestRect(int rect[4]);
// Full-screen window point to main-screen pixels; -1 when the fit cannot be computed.
int ScreenPointFromWindowPoint(int x, int y, int *outX, int *outY);

// Screen mode change.
int Graphics_ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate, int force2);
int Display_IsChangingScreenMode();
// The graphics start of the library start-up, with the screen mode change's fallbacks.
int Display_StartUpGraphics();
// Before the window is made: a stored size that no device can make falls back to 640 x 480.
void Display_CheckStoredScreen();
