// The library's lifecycle: process-wide state of the library and the steps that start-up and
// shutdown run, in order. Each step is defined by the module that owns it.
#pragma once

#include "OvCompiler.h"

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
