// What a game programmer sees when a public function of Orvex.h refuses a call: -1 and one
// line in Log.txt that names the function, the argument and the value it held. Before start-up
// every door that needs the library refuses; after it, each bad argument is named.
#include <gtest/gtest.h>
#include "OvLog.h"
#include "OvWindow.h"
#include "../../Source/Library/Include/Orvex.h"
#include "OvTestLog.h"
#include <string>
#include <vector>

namespace {

// The log lines added since `from` lines were there.
std::vector<std::string> LinesSince(std::size_t from)
{
    std::vector<std::string> lines = ReadLogLines();
    if (from >= lines.size()) return {};
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}

class BeforeStartup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window_SetTitle(L"OrvexApiTest");
        Log_End();
        DeleteLog();
    }
};

// A loop written as while (PumpMessages() == 0) ends before start-up instead of spinning, and
// clearing and presenting say why they did nothing.
TEST_F(BeforeStartup, FrameCalls_RefuseWithALine)
{
    struct Case
    {
        const char *Name;
        int (*Call)();
    } cases[] = {
        {"PumpMessages", [] { return PumpMessages(); }},
        {"ClearTargetScreen", [] { return ClearTargetScreen(nullptr); }},
        {"PresentScreen", [] { return PresentScreen(); }},
    };
    for (const Case &c : cases)
    {
        std::size_t before = ReadLogLines().size();
        EXPECT_EQ(-1, c.Call()) << c.Name;
        std::vector<std::string> added = LinesSince(before);
        ASSERT_EQ(1u, added.size()) << c.Name;
        EXPECT_EQ(std::string(c.Name) + " : Orvex_Startup の前には使えません", added[0]);
    }
}

} // namespace
