// Library start-up and shutdown: the public lifecycle entries, the order in which every
// subsystem is started and ended, the failure exits, and the API entry guard that
// serialises the entries. Called by the application through Orvex.h.
#include "OvSystem.h"
#include "OvApiCheck.h"
#include "OvText.h"
#include "OvChar.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvSound.h"
#include "OvThread.h"
#include "OvFrame.h"
#include "OvInput.h"
#include "../Include/Orvex.h"
#include <atomic>

SystemState System;

// ---------------------------------------------------------------------------------------
// API entry guard.

enum
{
    API_GUARD_QUEUE_LENGTH = 4096,
    API_GUARD_NO_OWNER = -1, // 0xFFFFFFFF: after the last release
};

enum
{
    API_GUARD_ABSENT,
    API_GUARD_CREATING,
    API_GUARD_READY,
    API_GUARD_DESTROYING,
};

struct ApiGuardEntry
{
    std::uint64_t ThreadID;
    OvEvent Event; // stays with its entry as the queue moves; owned by the guard
};

static struct ApiGuardState
{
    // Guard life: which thread may create or destroy it, and how many threads are between
    // the start of an enter and the end of the matching leave (teardown waits for none).
    std::atomic<int> Life;
    std::atomic<int> Users;

    int Initialized;
    LockRecord Lock; // protects every field below
    int Depth;
    int Owned;
    std::uint32_t Owner;
    int WaitingCount;
    ApiGuardEntry Queue[API_GUARD_QUEUE_LENGTH];
} ApiGuard;

static void System_ApiGuard_Create()
{
    for (;;)
    {
        int life = ApiGuard.Life.load();
        if (life == API_GUARD_READY)
            return;
        if (life == API_GUARD_ABSENT && ApiGuard.Life.compare_exchange_strong(life, API_GUARD_CREATING))
        {
            ApiGuard.Initialized = 1;
            for (ApiGuardEntry &entry : ApiGuard.Queue)
                entry.ThreadID = 0;
            Lock_Initialize(&ApiGuard.Lock);
            ApiGuard.Depth = 0;
            ApiGuard.Owned = 0;
            ApiGuard.Owner = 0;
            ApiGuard.WaitingCount = 0;
            ApiGuard.Life.store(API_GUARD_READY);
            return;
        }
        // Another thread is creating or tearing the guard down right now.
        Thread_SleepMs(0);
    }
}

int System_ApiGuard_Enter()
{
    System_LoadWinAPI();
    ApiGuard.Users.fetch_add(1);
    System_ApiGuard_Create();
    std::uint32_t self = Thread_CurrentId();

    for (;;)
    {
        LOCK_ENTER(&ApiGuard.Lock);
        int acquire = 0;
        if (ApiGuard.Owned)
            acquire = ApiGuard.Owner == self; // nested entry of the owner
        else if (ApiGuard.WaitingCount == 0 || ApiGuard.Owner == self)
            acquire = 1;
        else if (ApiGuard.Queue[0].ThreadID == self)
        {
            // Our turn: leave the head of the queue. Our (reset) event goes to the slot that
            // frees up at the tail, ready for the next thread that queues there.
            OvEvent event = ApiGuard.Queue[0].Event;
            for (int i = 1; i < ApiGuard.WaitingCount; ++i)
                ApiGuard.Queue[i - 1] = ApiGuard.Queue[i];
            --ApiGuard.WaitingCount;
            ApiGuard.Queue[ApiGuard.WaitingCount].ThreadID = 0;
            ApiGuard.Queue[ApiGuard.WaitingCount].Event = event;
            acquire = 1;
        }
        // Otherwise wait: a newcomer never overtakes queued threads.

        if (acquire)
        {
            ++ApiGuard.Depth;
            ApiGuard.Owned = 1;
            ApiGuard.Owner = self;
            Lock_Leave(&ApiGuard.Lock);
            return 0;
        }

        // A slot's event is made the first time a thread queues there and then kept for the
        // guard's life: most runs never wait, and thousands of events cost time at start-up.
        ApiGuardEntry *entry = ApiGuard.WaitingCount < API_GUARD_QUEUE_LENGTH ? &ApiGuard.Queue[ApiGuard.WaitingCount] : nullptr;
        if (entry && !entry->Event)
            entry->Event = Event_Create(1, 0);
        if (!entry || !entry->Event)
        {
            // Queue full (or no event to park on): poll until a slot frees.
            Lock_Leave(&ApiGuard.Lock);
            Thread_SleepMs(1);
            continue;
        }
        entry->ThreadID = self;
        OvEvent event = entry->Event;
        ++ApiGuard.WaitingCount;
        Lock_Leave(&ApiGuard.Lock);
        Event_Wait(event, 0xFFFFFFFF);
        Event_Reset(event);
    }
}

int System_ApiGuard_Leave()
{
    System_LoadWinAPI();
    LOCK_ENTER(&ApiGuard.Lock);
    if (ApiGuard.Depth == 1)
    {
        ApiGuard.Owned = 0;
        ApiGuard.Owner = static_cast<std::uint32_t>(API_GUARD_NO_OWNER);
        if (ApiGuard.WaitingCount > 0)
        {
            // The woken thread takes itself off the head of the queue in its next pass.
            ApiGuard.Depth = 0;
            OvEvent event = ApiGuard.Queue[0].Event;
            Lock_Leave(&ApiGuard.Lock);
            Event_Set(event);
            Thread_SleepMs(0);
            ApiGuard.Users.fetch_sub(1);
            return 0;
        }
    }
    --ApiGuard.Depth;
    Lock_Leave(&ApiGuard.Lock);
    ApiGuard.Users.fetch_sub(1);
    return 0;
}

int System_ApiGuard_Teardown()
{
    System_LoadWinAPI();
    int life = API_GUARD_READY;
    if (!ApiGuard.Life.compare_exchange_strong(life, API_GUARD_DESTROYING))
        return -1;
    // A thread that was woken by the last leave, or is still queued or arriving, needs the
    // events and the lock: keep them. Arrivals after this point wait until the guard is gone
    // and then build a new one.
    if (ApiGuard.Users.load() != 0)
    {
        ApiGuard.Life.store(API_GUARD_READY);
        return -1;
    }
    ApiGuard.Initialized = 0;
    for (ApiGuardEntry &entry : ApiGuard.Queue)
    {
        if (entry.Event)
            Event_Close(entry.Event);
        entry.Event = nullptr;
        entry.ThreadID = 0;
    }
    Lock_Delete(&ApiGuard.Lock);
    ApiGuard.Life.store(API_GUARD_ABSENT);
    return 0;
}

int System_ApiGuard_IsInitialized()
{
    return ApiGuard.Life.load() == API_GUARD_READY ? 1 : 0;
}

int System_ApiGuard_WaitingCount()
{
    if (ApiGuard.Life.load() != API_GUARD_READY)
        return 0;
    LOCK_ENTER(&ApiGuard.Lock);
    int count = ApiGuard.WaitingCount;
    Lock_Leave(&ApiGuard.Lock);
    return count;
}

// ---------------------------------------------------------------------------------------
// Start-up and shutdown.

// The screen cannot be drawn on in 24-bit colour, whether the desktop runs in it or the
// application has asked for it.
static int System_Is24BitScreen()
{
    return System_ScreenColorBitDepth() == 24 || Display_GetConfiguredColorBitDepth() == 24;
}

static int System_StartupFailedUnsupportedColor()
{
    Log_AddText(OV_T("ＯＶライブラリは２４ビットカラーモードに対応していません\n"));
    Log_TabOut();
    Log_PrintfError(-1, OV_T("ＯＶライブラリの初期化処理失敗"));
    System.StartupInProgress = 0;
    return -1;
}

// The shutdown body returns at once here (the library is not initialised yet), so what has
// started stays started; the process is expected to end.
static int System_StartupFailedSubsystem()
{
    System_ShutdownBody();
    Log_TabOut();
    Log_Printf(OV_T("ＯＶライブラリの初期化処理失敗"));
    System.StartupInProgress = 0;
    return -1;
}

int System_StartupBody()
{
    if (System.Initialized)
        return 0;

    Log_Printf(OV_T("ＯＶライブラリの初期化処理開始"));
    Log_TabIn();
    System_LoadWinAPI();
    System.EndFlag = 0;
    System.StartupInProgress = 1;
    System.QuitFlag = 0;

    InitializeCharCodeTables();
    ChooseDefaultCodeFormats();
    ArchiveManager_Initialize();
    File_InstallDefaultStreamFunctions();
    File_SaveStartupDirectory(System.StartupDirectory, sizeof System.StartupDirectory);
    Log_Start();

    if (System_Is24BitScreen())
        return System_StartupFailedUnsupportedColor();

    System_QueryPerformanceFrequency();
    Frame_Startup();
    System_WriteReport();
    Graphics_SetDefaultRestoreFunction();

    Window_ComStart();
    Display_CheckStoredScreen();
    if (Window_Initialize() == -1)
        return System_StartupFailedSubsystem();
    if (Input_Initialize() == -1)
        return System_StartupFailedSubsystem();
    if (Sound_Initialize() == -1)
        return System_StartupFailedSubsystem();
    BaseImage_InitializeTables();
    if (Graphics_Initialize() < 0)
        return System_StartupFailedSubsystem();
    Text_Initialize();
    Input_ResetCharBuffer();

    System.Initialized = 1;
    // The front screen is the draw target when Orvex_Startup returns.
    SelectTargetScreen(SCREEN_ID_BACK);
    SelectTargetScreen(SCREEN_ID_FRONT);
    Live2D_Initialize();

    System.StartupInProgress = 0;
    Log_TabOut();
    Log_Printf(OV_T("ＯＶライブラリの初期化処理終了"));
    return 0;
}

int System_ShutdownBody()
{
    if (!System.Initialized)
        return 0;

    System_LoadWinAPI();
    System.ClosingPhase = 1;
    Live2D_Terminate();
    Text_Terminate();
    Graphics_Terminate();
    Frame_Shutdown();
    BaseImage_TerminateTables();
    Sound_Terminate();
    Input_Terminate();
    Window_Terminate();
    System_EndReportTimerPeriod();
    Window_ComEnd();
    System.Initialized = 0;

    // Messages still queued for the window are handled until it is gone.
    while (!System.EndFlag && !Window_IsDestroyed())
        if (Window_ProcessMessages() != 0)
            break;
    Window_ShutdownCleanup();

    File_RestoreStartupDirectory(System.StartupDirectory);
    ArchiveManager_Terminate();
    MemDumpAlloc();
    Log_End();
    MemTerminate();
    System_UnloadWinAPI();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Public entries.

int Orvex_Startup()
{
    if (System.Initialized)
        return 0;
    System_ApiGuard_Enter();
    int result = System_StartupBody();
    System_ApiGuard_Leave();
    return result;
}

int PumpMessages()
{
    // A loop written as while (PumpMessages() == 0) must end when there is no window to pump.
    if (!System.Initialized) return Api_RefuseNotStarted(OV_T("PumpMessages"));
    System_ApiGuard_Enter();
    int result = Window_ProcessMessages();
    Input_LatchKeyEvents(); // the presses and releases of this frame become readable
    System_ApiGuard_Leave();
    return result;
}

int Orvex_Shutdown()
{
    if (!System.Initialized)
        return 0;
    System_ApiGuard_Enter();
    int result = System_ShutdownBody();
    System_ApiGuard_Leave();
    // The body has just unloaded the table; it is loaded again here and stays loaded.
    System_LoadWinAPI();
    System_ApiGuard_Teardown();
    return result;
}
