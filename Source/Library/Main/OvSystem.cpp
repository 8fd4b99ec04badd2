// Library start-up and shutdown. Provisional sequence; the guard and the report come next.
#include "OvSystem.h"
#include "OvLog.h"
#include "OvChar.h"
#include "OvMemory.h"
#include "../Include/Orvex.h"

SystemState System;

int Orvex_Startup()
{
    if (System.Initialized) return 0;
    Log_Printf(OV_T("ＯＶライブラリの初期化処理開始"));
    Log_TabIn();
    System.EndFlag = 0; System.StartupInProgress = 1; System.QuitFlag = 0;
    InitializeCharCodeTables();
    ChooseDefaultCodeFormats();
    ArchiveManager_Initialize();
    File_InstallDefaultStreamFunctions();
    File_SaveStartupDirectory(System.StartupDirectory, sizeof System.StartupDirectory);
    Log_Start();
    Window_ComStart();
    if (Window_Initialize() < 0 || Input_Initialize() < 0) goto failB;
    BaseImage_InitializeTables();
    if (Graphics_Initialize() < 0) goto failB;
    Input_ResetCharBuffer();
    System.Initialized = 1;
    Live2D_Initialize();
    System.StartupInProgress = 0;
    Log_TabOut();
    Log_Printf(OV_T("ＯＶライブラリの初期化処理終了"));
    return 0;
failB:
    Log_TabOut();
    Log_Printf(OV_T("ＯＶライブラリの初期化処理失敗"));
    System.StartupInProgress = 0;
    return -1;
}

int PumpMessages() { return Window_ProcessMessages(); }

int Orvex_Shutdown()
{
    if (!System.Initialized) return 0;
    System.ClosingPhase = 1;
    Live2D_Terminate();
    Graphics_Terminate();
    BaseImage_TerminateTables();
    Input_Terminate();
    Window_Terminate();
    Window_ComEnd();
    System.Initialized = 0;
    Window_ShutdownCleanup();
    File_RestoreStartupDirectory(System.StartupDirectory);
    ArchiveManager_Terminate();
    MemDumpAlloc();
    Log_End();
    MemTerminate();
    return 0;
}
