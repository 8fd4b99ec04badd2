// The API entry guard (order, re-entrance, teardown while in use), the system report, and a
// whole start-up and shutdown as Log.txt shows them.
#include <gtest/gtest.h>
#include "OvLog.h"
#include "OvSystem.h"
#include "OvThread.h"
#include "OvWinAPI.h"
#include "OvWindow.h"
#include "../../Source/Library/Include/Orvex.h"
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>
#include "OvTestLog.h"

// The lines of the log without their stamps ("<ms>:").
static std::vector<std::string> LogLines() { return ReadLogLines(); }

static int IndexOf(const std::vector<std::string> &lines, const std::string &line, int from = 0)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i] == line)
            return i;
    return -1;
}

static int IndexStartingWith(const std::vector<std::string> &lines, const std::string &prefix)
{
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    return -1;
}

static void WaitForWaiters(int count)
{
    for (int i = 0; i < 10000 && System_ApiGuard_WaitingCount() != count; ++i)
        Thread_SleepMs(1);
    ASSERT_EQ(count, System_ApiGuard_WaitingCount());
}

struct GuardWorker
{
    ThreadRecord Thread;
    int Index;
    std::atomic<int> *Release; // the worker holds the guard until this turns 1 (null: at once)
};

static std::vector<int> GuardOrder;

static void GuardWorker_Run(ThreadRecord *, void *data)
{
    GuardWorker *worker = static_cast<GuardWorker *>(data);
    System_ApiGuard_Enter();
    GuardOrder.push_back(worker->Index); // inside the guard: one thread at a time
    if (worker->Release)
        while (worker->Release->load() == 0)
            Thread_SleepMs(1);
    Thread_SleepMs(5);
    System_ApiGuard_Leave();
}

static void GuardWorker_Start(GuardWorker *worker, int index, std::atomic<int> *release)
{
    worker->Index = index;
    worker->Release = release;
    ASSERT_EQ(0, Thread_Start(&worker->Thread, GuardWorker_Run, worker));
    Thread_Wake(&worker->Thread);
}

static void GuardWorker_Finish(GuardWorker *worker)
{
    EXPECT_EQ(0, Thread_Join(&worker->Thread, 30000));
    Thread_Close(&worker->Thread);
}

TEST(ApiGuard, ApiGuard_WaitersEnterInArrivalOrder)
{
    GuardOrder.clear();
    System_ApiGuard_Enter();
    System_ApiGuard_Enter(); // the owner re-enters without blocking
    static GuardWorker workers[3];
    for (int i = 0; i < 3; ++i)
    {
        GuardWorker_Start(&workers[i], i + 1, nullptr);
        WaitForWaiters(i + 1);
    }
    System_ApiGuard_Leave();
    Thread_SleepMs(20);
    EXPECT_TRUE(GuardOrder.empty()) << "a waiter entered while the owner was still nested";
    System_ApiGuard_Leave();

    // A newcomer arriving while the others queue does not overtake them.
    GuardWorker late;
    GuardWorker_Start(&late, 4, nullptr);
    for (GuardWorker &worker : workers)
        GuardWorker_Finish(&worker);
    GuardWorker_Finish(&late);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), GuardOrder);
    EXPECT_EQ(0, System_ApiGuard_WaitingCount());
}

TEST(ApiGuard, ApiGuard_TeardownKeepsTheGuardWhileAWokenThreadStillNeedsIt)
{
    GuardOrder.clear();
    static std::atomic<int> release;
    release = 0;
    System_ApiGuard_Enter();
    GuardWorker worker;
    GuardWorker_Start(&worker, 1, &release);
    WaitForWaiters(1);

    // As at the end of Orvex_Shutdown: leave (waking the waiter), then tear down at once.
    System_ApiGuard_Leave();
    EXPECT_EQ(-1, System_ApiGuard_Teardown());
    EXPECT_EQ(1, System_ApiGuard_IsInitialized());

    release = 1;
    GuardWorker_Finish(&worker);
    EXPECT_EQ((std::vector<int>{1}), GuardOrder);

    // Nobody inside any more: now it goes, and the next enter builds a new one.
    EXPECT_EQ(0, System_ApiGuard_Teardown());
    EXPECT_EQ(0, System_ApiGuard_IsInitialized());
    System_ApiGuard_Enter();
    EXPECT_EQ(1, System_ApiGuard_IsInitialized());
    System_ApiGuard_Leave();
    EXPECT_EQ(0, System_ApiGuard_Teardown());
}

TEST(ApiGuard, ApiGuard_ArrivalsDuringTeardownGetANewGuard)
{
    // Threads keep entering while the guard is torn down again and again: none may use
    // a closed event or a deleted lock.
    static std::atomic<int> stop;
    stop = 0;
    struct Hammer
    {
        ThreadRecord Thread;
        std::atomic<int> Entries;
    };
    static Hammer hammers[3];
    for (Hammer &hammer : hammers)
    {
        hammer.Entries = 0;
        ASSERT_EQ(0, Thread_Start(&hammer.Thread, [](ThreadRecord *, void *data) {
            Hammer *self = static_cast<Hammer *>(data);
            while (!stop.load())
            {
                System_ApiGuard_Enter();
                int entries = ++self->Entries;
                System_ApiGuard_Leave();
                // Pauses leave moments with nobody inside, when teardown goes ahead.
                Thread_SleepMs(entries % 2);
            }
        }, &hammer));
        Thread_Wake(&hammer.Thread);
    }
    auto fewestEntries = [] {
        int fewest = hammers[0].Entries.load();
        for (const Hammer &hammer : hammers)
            fewest = hammer.Entries.load() < fewest ? hammer.Entries.load() : fewest;
        return fewest;
    };
    int torn = 0;
    for (int i = 0; i < 300 || ((fewestEntries() < 50 || torn < 20) && i < 200000); ++i)
    {
        System_ApiGuard_Enter();
        System_ApiGuard_Leave();
        if (System_ApiGuard_Teardown() == 0)
            ++torn;
    }
    stop = 1;
    for (Hammer &hammer : hammers)
    {
        EXPECT_EQ(0, Thread_Join(&hammer.Thread, 30000));
        Thread_Close(&hammer.Thread);
        EXPECT_GT(hammer.Entries.load(), 0);
    }
    EXPECT_GT(torn, 0);
    System_ApiGuard_Teardown();
    EXPECT_EQ(0, System_ApiGuard_IsInitialized());
}

TEST(SystemReport, SystemReport_WritesVersionProcessorsOsAndCpu)
{
    Log_End();
    DeleteLog();
    Log_Start();
    System_WriteReport();
    std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ("システムの情報を出力します", lines[0]);
    EXPECT_EQ("\tＯＶライブラリ Ver1.0.0", lines[1]);

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ("\t論理プロセッサの数 : " + std::to_string(info.dwNumberOfProcessors), lines[2]);
    EXPECT_EQ(static_cast<int>(info.dwNumberOfProcessors), System.ProcessorCount);

    // The test prefix reports Windows 10; the line names the real build, not the shim's.
    int os = IndexStartingWith(lines, "\tＯＳ  Windows ");
    ASSERT_GE(os, 0);
    EXPECT_EQ(0u, lines[os].find("\tＯＳ  Windows 10 ( Build ")) << lines[os];
    EXPECT_EQ(std::string::npos, lines[os].find("Build 9200")) << lines[os];
    EXPECT_EQ(WINDOWS_VERSION_10, System.WindowsVersion);

    int vendor = IndexStartingWith(lines, "\tＣＰＵベンダ：");
    ASSERT_GE(vendor, 0);
    EXPECT_EQ(std::string("\tＣＰＵベンダ：").size() + 12, lines[vendor].size()) << lines[vendor];
    EXPECT_GE(IndexOf(lines, "\tＭＭＸ命令を使用します"), 0);
    EXPECT_GE(IndexOf(lines, "\tＳＳＥ２命令が使用可能です"), 0);
    EXPECT_GE(IndexStartingWith(lines, "\t現時点のＣＰＵ動作速度：大体"), 0);
    int brand = IndexStartingWith(lines, "\tＣＰＵ名：");
    ASSERT_GE(brand, 0);
    // The brand text is cut at its terminator: never longer than its 48 bytes.
    EXPECT_LE(lines[brand].size(), std::string("\tＣＰＵ名：").size() + 48);
    EXPECT_EQ(0, Log_GetTabCount());
}

// Start-up and shutdown for real, with a window class of this test's own.
class Lifecycle : public ::testing::Test
{
protected:
    void SetUp() override { Window_SetTitle(L"OrvexSystemTest"); }
};

TEST_F(Lifecycle, Lifecycle_ShutdownBeforeStartupDoesNothing)
{
    Log_End();
    DeleteFileW(L"Log.txt");
    EXPECT_EQ(0, Orvex_Shutdown());
    EXPECT_EQ(0, System_ApiGuard_IsInitialized());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"Log.txt"));
}

TEST_F(Lifecycle, Lifecycle_StartupLogsTheReportAndShutdownTearsDown)
{
    Log_End();
    DeleteLog();
    ASSERT_EQ(0, Orvex_Startup());
    EXPECT_EQ(1, System.Initialized);
    EXPECT_EQ(0, System.StartupInProgress);
    EXPECT_EQ(1, System.PerfAvailable);

    std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("ＯＶライブラリの初期化処理開始", lines[0]);
    int report = IndexOf(lines, "\tシステムの情報を出力します");
    int end = IndexOf(lines, "ＯＶライブラリの初期化処理終了");
    EXPECT_GT(report, 0);
    EXPECT_GT(end, report);
    EXPECT_GT(IndexStartingWith(lines, "\t\tＯＳ  Windows 10 ( Build "), report);
    EXPECT_GT(IndexStartingWith(lines, "\t\t論理プロセッサの数 : "), report);

    // A second start-up returns at once and writes nothing.
    std::size_t size = ReadLog().size();
    EXPECT_EQ(0, Orvex_Startup());
    EXPECT_EQ(size, ReadLog().size());

    EXPECT_EQ(0, Orvex_Shutdown());
    EXPECT_EQ(0, System.Initialized);
    EXPECT_EQ(0, System_ApiGuard_IsInitialized());
    EXPECT_EQ(1, WinAPI.Loaded); // loaded again by the teardown, and kept

    // Calls after the shutdown (a log line, a refused drawing call) add to the run's log:
    // nothing of the run is lost.
    std::size_t ended = ReadLog().size();
    EXPECT_EQ(0, AddLogText(L"after the end\n"));
    EXPECT_EQ(-1, FillRectangle(0, 0, 8, 8, 0xFFFFFFFFu));
    lines = LogLines();
    EXPECT_GT(ReadLog().size(), ended);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("ＯＶライブラリの初期化処理開始", lines[0]);
    EXPECT_EQ("after the end", lines[lines.size() - 2]);
    EXPECT_EQ("FillRectangle : Orvex_Startup の前には使えません", lines.back());

    // The library starts again; one process writes one log, so the new run follows on.
    ASSERT_EQ(0, Orvex_Startup());
    lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("ＯＶライブラリの初期化処理開始", lines[0]);
    int secondStart = IndexOf(lines, "ＯＶライブラリの初期化処理開始", 1);
    EXPECT_GT(secondStart, IndexOf(lines, "after the end"));
    EXPECT_EQ(0, Orvex_Shutdown());
    EXPECT_EQ(0u, ReadLog().find("\xEF\xBB\xBF"));
    EXPECT_EQ(std::string::npos, ReadLog().find("\xEF\xBB\xBF", 1)); // one byte-order mark
}
