// The log file as a reader sees it: byte-order mark, time stamps, tabs, CR LF conversion,
// mid-line continuation, long lines, recreation and appending, and bounded paths.
#include <gtest/gtest.h>
#include "OvLog.h"
#include "OvThread.h"
#include "OvWindow.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>
#include "OvTestLog.h"

static const std::string Bom = "\xEF\xBB\xBF";

// Removes the "<milliseconds>:" stamp at the start of every line that has one.
static std::string WithoutStamps(const std::string &text)
{
    std::string out;
    std::size_t i = 0;
    bool lineStart = true;
    while (i < text.size())
    {
        if (lineStart)
        {
            std::size_t j = i;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9')
                ++j;
            if (j > i && j < text.size() && text[j] == ':')
                i = j + 1;
        }
        lineStart = text[i] == '\n';
        out += text[i++];
    }
    return out;
}

class LogFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A running test application would make the log append (a refused second start);
        // a title of its own gives this process a window class of its own.
        Window_SetTitle(L"OrvexLogTest");
        Log_End();
        Log_SetAppendMode(0);
        Log_SetFolder(nullptr);
        // A first add starts a fresh file; the tab level starts at 0.
        DeleteLog();
        Log_Start();
    }
    void TearDown() override
    {
        while (Log_GetTabCount() > 0)
            Log_TabOut();
        Log_SetAppendMode(0);
    }
};

TEST_F(LogFile, Log_FileStartsWithBomAndStampsEachLine)
{
    Log_AddText(L"first\n");
    Log_AddText(L"second\n");
    std::string log = ReadLog();
    ASSERT_EQ(0u, log.find(Bom));
    std::string body = log.substr(3);
    // Each line: decimal milliseconds, a colon, the text, CR LF.
    std::size_t colon = body.find(':');
    ASSERT_NE(std::string::npos, colon);
    for (std::size_t i = 0; i < colon; ++i)
        EXPECT_TRUE(body[i] >= '0' && body[i] <= '9') << body;
    EXPECT_EQ("first\r\nsecond\r\n", WithoutStamps(body));
}

TEST_F(LogFile, Log_LineEndsConvertUntilFirstExistingCrLf)
{
    struct Case
    {
        const wchar_t *Text;
        const char *Written;
        int OpensLine; // 1 when the next add continues the same line
    };
    static const Case cases[] = {
        {L"a\nb\n", "a\r\nb\r\n", 0},
        {L"\nx\n", "\r\nx\r\n", 0},                 // a line feed as the very first character
        {L"a\r\nb\nc", "a\r\nb\nc", 1},             // conversion stops at the first CR LF
        {L"p\nq\r\nr\ns\n", "p\r\nq\r\nr\ns\n", 0}, // converted before it, unchanged after
        {L"no end", "no end", 1},
    };
    for (const Case &c : cases)
    {
        Log_End();
        DeleteLog();
        Log_AddText(c.Text);
        Log_AddText(L"|\n");
        std::string expected = std::string(c.Written) + (c.OpensLine ? "|\r\n" : "");
        std::string body = ReadLog().substr(3);
        std::size_t colon = body.find(':');
        ASSERT_NE(std::string::npos, colon);
        std::string first = body.substr(colon + 1);
        if (!c.OpensLine)
        {
            // The second add started a stamped line of its own.
            EXPECT_EQ(std::string(c.Written), first.substr(0, std::strlen(c.Written))) << c.Written;
            std::string rest = first.substr(std::strlen(c.Written));
            EXPECT_EQ("|\r\n", WithoutStamps(rest)) << c.Written;
            EXPECT_NE("|\r\n", rest) << "the second line has no stamp";
        }
        else
            EXPECT_EQ(expected, first) << c.Written;
    }
}

TEST_F(LogFile, Log_MidLineAddsContinueWithoutStampOrTabs)
{
    Log_TabIn();
    Log_AddText(L"abc");
    Log_AddText(L"def\n");
    std::string body = ReadLog().substr(3);
    EXPECT_EQ(1, static_cast<int>(std::count(body.begin(), body.end(), ':')));
    EXPECT_EQ("\tabcdef\r\n", WithoutStamps(body));
}

TEST_F(LogFile, Log_TabsFollowTheLevelAndNeverGoBelowZero)
{
    Log_TabIn();
    Log_TabIn();
    Log_AddText(L"two\n");
    Log_TabOut();
    Log_AddText(L"one\n");
    Log_TabOut();
    Log_TabOut();
    Log_TabOut();
    EXPECT_EQ(0, Log_GetTabCount());
    Log_AddText(L"none\n");
    Log_TabIn();
    Log_AddText(L"one again\n");
    EXPECT_EQ("\t\ttwo\r\n\tone\r\nnone\r\n\tone again\r\n", WithoutStamps(ReadLog().substr(3)));
}

TEST_F(LogFile, Log_TextIsWrittenAsUtf8)
{
    Log_AddText(L"ＯＶライブラリ \U0001F600\n");
    EXPECT_EQ("ＯＶライブラリ \xF0\x9F\x98\x80\r\n", WithoutStamps(ReadLog().substr(3)));
}

TEST_F(LogFile, Log_LongLinesAreWrittenWhole)
{
    // Beyond the line buffer on the stack: tabs, expansion and all.
    std::wstring text;
    for (int i = 0; i < 1500; ++i)
        text += static_cast<wchar_t>(L'a' + i % 26);
    text += L"\n";
    text += std::wstring(700, L'z');
    text += L"\n";
    for (int i = 0; i < 5; ++i)
        Log_TabIn();
    Log_AddText(text.c_str());

    std::string expected = "\t\t\t\t\t";
    for (int i = 0; i < 1500; ++i)
        expected += static_cast<char>('a' + i % 26);
    expected += "\r\n" + std::string(700, 'z') + "\r\n";
    EXPECT_EQ(expected, WithoutStamps(ReadLog().substr(3)));
}

TEST_F(LogFile, Log_FormattedAddsEndTheLine)
{
    Log_Printf(L"value %d", 42);
    Log_PrintfWide(L"wide %d", 7);
    Log_PrintfSJIS("sjis %d", 9);
    EXPECT_EQ("value 42\r\nwide 7\r\nsjis 9\r\n", WithoutStamps(ReadLog().substr(3)));
}

TEST_F(LogFile, Log_ErrorAddsReturnMinusOneForNonZeroCodes)
{
    EXPECT_EQ(0, Log_AddError(0, L"plain\n"));
    EXPECT_EQ(-1, Log_AddError(3, L"failed\n"));
    EXPECT_EQ(-1, Log_PrintfError(-1, L"failed %d", 2));
    EXPECT_EQ(0, Log_PrintfError(0, L"fine %d", 3));
    EXPECT_EQ("plain\r\nfailed\r\nfailed 2\r\nfine 3\r\n", WithoutStamps(ReadLog().substr(3)));
}

TEST_F(LogFile, Log_NewStartAddsToTheFileThisProcessWrote)
{
    // Adds after Log_End (a call after Orvex_Shutdown) never wipe what this process wrote.
    Log_AddText(L"old run\n");
    Log_End();
    Log_AddText(L"new run\n");
    EXPECT_EQ(Bom + "old run\r\nnew run\r\n", Bom + WithoutStamps(ReadLog().substr(3)));
    EXPECT_EQ(std::string::npos, ReadLog().find(Bom, 1));

    // A start in append mode keeps what is there and writes no second byte-order mark.
    Log_End();
    Log_SetAppendMode(1);
    Log_AddText(L"appended\n");
    std::string log = ReadLog();
    EXPECT_EQ(Bom + "old run\r\nnew run\r\nappended\r\n", Bom + WithoutStamps(log.substr(3)));
    EXPECT_EQ(std::string::npos, log.find(Bom, 1));
    Log_SetAppendMode(0);

    // A file this process has not written (left by an earlier run) is replaced.
    Log_End();
    CreateDirectoryW(L"logfolder", nullptr);
    FILE *old = std::fopen("logfolder\\Log.txt", "wb");
    ASSERT_NE(nullptr, old);
    std::fputs("left by an earlier run\r\n", old);
    std::fclose(old);
    ASSERT_EQ(0, Log_SetFolder(L"logfolder"));
    Log_AddText(L"fresh\n");
    EXPECT_EQ(Bom + "fresh\r\n", Bom + WithoutStamps(ReadLog("logfolder\\Log.txt").substr(3)));
    Log_End();
}

TEST_F(LogFile, Log_AppendModeOnAMissingFileWritesTheBom)
{
    Log_End();
    DeleteFileW(L"Log.txt");
    Log_SetAppendMode(1);
    Log_AddText(L"only\n");
    EXPECT_EQ(Bom + "only\r\n", Bom + WithoutStamps(ReadLog().substr(3)));
    EXPECT_EQ(0u, ReadLog().find(Bom));
}

TEST_F(LogFile, Log_PathThatDoesNotFitWritesNothingAndDoesNotCrash)
{
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    Log_AddText(L"before\n");

    // Folder plus "\Log.txt" one unit too long for the path buffer.
    std::wstring folder(1536 - 8, L'd');
    ASSERT_EQ(0, Log_SetFolder(folder.c_str()));
    EXPECT_EQ(0, Log_AddText(L"lost\n"));
    // A folder longer than the log keeps is refused outright.
    EXPECT_EQ(-1, Log_SetFolder(std::wstring(1536, L'e').c_str()));

    // A folder ending in a separator gets no second one.
    std::wstring withSeparator = std::wstring(current) + L"\\";
    ASSERT_EQ(0, Log_SetFolder(withSeparator.c_str()));
    Log_AddText(L"after\n");
    EXPECT_EQ("before\r\nafter\r\n", WithoutStamps(ReadLog().substr(3)));
}

TEST_F(LogFile, Log_AddsFromSeveralThreadsNeverInterleaveInsideALine)
{
    static const int threadCount = 4, linesPerThread = 50;
    struct Worker
    {
        ThreadRecord Thread;
        wchar_t Letter;
    };
    static Worker workers[threadCount];
    for (int i = 0; i < threadCount; ++i)
    {
        workers[i].Letter = static_cast<wchar_t>(L'A' + i);
        ASSERT_EQ(0, Thread_Start(&workers[i].Thread, [](ThreadRecord *, void *data) {
            const Worker *worker = static_cast<const Worker *>(data);
            std::wstring line(40, worker->Letter);
            line += L"\n";
            for (int n = 0; n < linesPerThread; ++n)
                Log_AddText(line.c_str());
        }, &workers[i]));
    }
    for (Worker &worker : workers)
        Thread_Wake(&worker.Thread);
    for (Worker &worker : workers)
    {
        EXPECT_EQ(0, Thread_Join(&worker.Thread, 30000));
        Thread_Close(&worker.Thread);
    }

    std::string body = WithoutStamps(ReadLog().substr(3));
    int lines = 0;
    for (std::size_t at = 0; at < body.size();)
    {
        std::size_t end = body.find("\r\n", at);
        ASSERT_NE(std::string::npos, end);
        std::string line = body.substr(at, end - at);
        ASSERT_EQ(40u, line.size());
        EXPECT_EQ(std::string(40, line[0]), line);
        ++lines;
        at = end + 2;
    }
    EXPECT_EQ(threadCount * linesPerThread, lines);
}
