// The library's lifecycle: process-wide state of the library, the API entry guard, and the
// steps that start-up and shutdown run, in order. Each step is defined by the module that
// owns it.
#pragma once

#include "OvCompiler.h"

// The library's version, as the system report writes it.
#define ORVEX_VERSION_TEXT OV_T("1.0.0")

struct SystemState
{
    volatile int Initialized;       // between a successful start-up and the shutdown body
    volatile int StartupInProgress; // while the start-up body runs
    volatile int EndFlag;           // the window is closing or a quit message arrived
    volatile int QuitFlag;          // quit message seen or window shut down
    volatile int ClosingPhase;      // 0 normally, 1 during shutdown, 4 once WM_CLOSE destroyed the window
    std::int64_t PerfFrequency;
    int PerfAvailable;
    OvWChar StartupDirectory[1536]; // 3072 bytes
    int WindowsVersion;             // 0-3 for the 9x family, 260-269 for the NT family
    int ProcessorCount;
};
extern SystemState System;

// Windows version codes written by the system report.
enum
{
    WINDOWS_VERSION_31 = 0,
    WINDOWS_VERSION_95 = 1,
    WINDOWS_VERSION_98 = 2,
    WINDOWS_VERSION_ME = 3,
    WINDOWS_VERSION_NT351 = 260,
    WINDOWS_VERSION_NT40 = 261,
    WINDOWS_VERSION_2000 = 262,
    WINDOWS_VERSION_XP = 263,
    WINDOWS_VERSION_VISTA = 264,
    WINDOWS_VERSION_7 = 265,
    WINDOWS_VERSION_8 = 266,
    WINDOWS_VERSION_8_1 = 267,
    WINDOWS_VERSION_10 = 268,
    WINDOWS_VERSION_11 = 269,
};

// The start-up and shutdown bodies, without the guard (the public entries take it).
int System_StartupBody();
int System_ShutdownBody();

// The API entry guard around Orvex_Startup, PumpMessages and Orvex_Shutdown: one thread at a
// time, re-entrant for its owner, first come first served among waiters.
int System_ApiGuard_Enter();
int System_ApiGuard_Leave();
// Closes the guard's events and lock once no thread is inside, waiting or arriving; a guard
// still in use is kept (and torn down by a later shutdown). 0 when torn down, -1 when kept.
int System_ApiGuard_Teardown();
int System_ApiGuard_IsInitialized();
int System_ApiGuard_WaitingCount();

// What start-up needs from the system (Windows/OvSystemWin.cpp).
int System_LoadWinAPI();                 // the table's EnsureLoaded step
int System_UnloadWinAPI();
int System_ScreenColorBitDepth();        // planes × bits per pixel of the screen
int System_QueryPerformanceFrequency();  // fills PerfFrequency and PerfAvailable
int System_WriteReport();                // the system information report into the log
int System_EndReportTimerPeriod();       // ends the timer period the report began

// Start-up and shutdown steps owned by other modules (0 on success, -1 on failure).
int ArchiveManager_Initialize();
int ArchiveManager_Terminate();
int File_InstallDefaultStreamFunctions();
int File_SaveStartupDirectory(OvWChar *buffer, std::size_t bufferBytes);
int File_RestoreStartupDirectory(const OvWChar *directory);
int Graphics_SetDefaultRestoreFunction();
int Window_ComStart();
int Window_ComEnd();
int Window_Initialize();           // window start-up
int Window_Terminate();            // window shutdown: asks the window to close, pumps until gone
int Window_ProcessMessages();      // the body of PumpMessages: 0 to go on, -1 once closed
int Window_IsDestroyed();          // 1 once the main window has been destroyed
int Window_ShutdownCleanup();      // unregister the class, destroy any leftover main window
int Input_Initialize();
int Input_Terminate();
int Input_ResetCharBuffer();
int BaseImage_InitializeTables();
int BaseImage_TerminateTables();
int Graphics_Initialize();
int Graphics_Terminate();
int Live2D_Initialize();
int Live2D_Terminate();
// 1 when another instance of the application is already running (its main window exists);
// asked by the log before it recreates "Log.txt", so it must not log itself.
int Window_IsAnotherInstanceRunning();
// The colour depth configured for the screen (16 when none is set).
int Display_GetConfiguredColorBitDepth();
// Before the window is made: a stored screen size no device can make falls back to 640 x 480.
void Display_CheckStoredScreen();
