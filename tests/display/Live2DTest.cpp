// The Live2D bridge with stand-in core libraries. The stand-ins are built by live2d.test.sh,
// which runs these tests with ORVEX_TEST_LIVE2D_DIR naming the folder of its variants; a
// plain run of this executable skips them.
#include <gtest/gtest.h>
#include "OvLive2DCubism4.h"
#include "OvLog.h"
#include "OvSystem.h"
#include "OvWindow.h"
#include "../../Source/Library/Include/Orvex.h"
#include <cstdlib>
#include <string>
#include "OvTestLog.h"

// Starts and stops the Live2D bridge against substitute core libraries and checks its state and
// log after each step. The folder from the environment variable and a variant name are joined into
// a DLL path, which is copied into Live2D.CorePath before the start-up under test. Results are
// judged by return values, by the fields of the global Live2D and by the text that a step added to
// the log. That state belongs to the whole process, so the fixture deletes the log before each
// test and shuts the library down after it.
static std::wstring Live2DTest_VariantPath(const char *variant)
{
    const char *dir = std::getenv("ORVEX_TEST_LIVE2D_DIR");
    if (!dir) return std::wstring();
    std::string path = std::string(dir) + "\\" + variant + "\\Live2DCubismCore.dll";
    // Each char becomes one wide unit without any decoding, so the folder name must be plain ASCII
    // for the path to come out right.
    return std::wstring(path.begin(), path.end());
}

static void Live2DTest_SetCorePath(const std::wstring &path)
{
    std::size_t i = 0;
    // Stopping one unit short of the limit keeps room for the terminator written below; a longer
    // path is cut off without an error.
    for (; i < path.size() && i + 1 < LIVE2D_CORE_PATH_UNITS; ++i) Live2D.CorePath[i] = static_cast<OvWChar>(path[i]);
    Live2D.CorePath[i] = 0;
}

static std::string Live2DTest_LastAllocLine(const std::string &log)
{
    // Searching from the end picks the newest report, because the log may hold one from an earlier
    // run.
    std::size_t at = log.rfind("Alloc num:");
    if (at == std::string::npos) return std::string();
    // If no line break follows, npos - at is still a huge count and substr stops at the end of the
    // text.
    return log.substr(at, log.find_first_of("\r\n", at) - at);
}

class Live2DRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip leaves SetUp and the test body does not run, but TearDown still does, so
        // Orvex_Shutdown is also called on a library that was not started.
        if (!std::getenv("ORVEX_TEST_LIVE2D_DIR")) GTEST_SKIP() << "run by live2d.test.sh with its stand-in libraries";
        Window_SetTitle(L"OrvexLive2DTest");
        ChangeWindowMode(1);
        Log_End();
        DeleteLog();
    }
    void TearDown() override
    {
        Orvex_Shutdown();
        // Cleared so that the next test does not inherit this test's variant.
        Live2D.CorePath[0] = 0;
    }
};

TEST_F(Live2DRun, CoreVariants_ResolveOrNameTheFirstMissingEntry)
{
    ASSERT_EQ(0, Orvex_Startup());
    // Only the bridge is stopped again; the rest of the library stays up, so the loop can start
    // the bridge repeatedly with another path.
    ASSERT_EQ(0, Live2D_ShutDown());
    static const struct
    {
        const char *Variant;
        int Result;
        const char *Line; // expected error line, or null for none
    } cases[] = {
        {"plain", 0, nullptr},
        {"decorated", 0, nullptr},
        {"missing_update", -1, "Error : Live2D API csmUpdateModel\t\t\t\t\tを取得できませんでした\r\n"},
        {"missing_mocversion", -1, "Error : Live2D API csmGetMocVersion\t\t\t\tを取得できませんでした\r\n"},
        {"decorated_missing_version", -1, "Error : Live2D API _csmGetVersion@0\t\t\t\t\tを取得できませんでした\r\n"},
        {"absent", -1, "Live2DCubismCore.dll の読み込みに失敗しました\r\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.Variant);
        Live2DTest_SetCorePath(Live2DTest_VariantPath(c.Variant));
        // Earlier cases leave their lines in the log, so only the text after this offset counts
        // for the current variant.
        std::size_t before = ReadLog().size();
        EXPECT_EQ(c.Result, Live2D_StartUp());
        std::string added = ReadLog().substr(before);
        EXPECT_EQ(c.Result == 0, Live2D.Initialised == 1);
        if (c.Result == 0)
        {
            EXPECT_NE(nullptr, Live2D.CoreModule);
            EXPECT_NE(std::string::npos, added.find("Live2DCubismCore.dll の読み込みに成功しました"));
            EXPECT_EQ(std::string::npos, added.find("Error")) << added;
        }
        else
        {
            // A failed start-up undoes everything: the library is unloaded, the type unregistered.
            EXPECT_EQ(nullptr, Live2D.CoreModule);
            EXPECT_EQ(0, Live2D.HandleTypeRegistered);
            EXPECT_EQ(-1, CreateHandle(HANDLETYPE_LIVE2D_MODEL, 0, -1));
            std::size_t at = added.find(c.Line);
            EXPECT_NE(std::string::npos, at) << added;
            // The line is the whole log entry: it follows the time stamp and the indentation.
            EXPECT_TRUE(at != std::string::npos && (added[at - 1] == '\t' || added[at - 1] == ':'));
        }
        // Shutting down must also succeed after a failed start-up, and it leaves the bridge
        // stopped for the next variant.
        EXPECT_EQ(0, Live2D_ShutDown());
    }
}

TEST_F(Live2DRun, Restart_ConvertsThePackageOnceAndOpensItAgain)
{
    Live2DTest_SetCorePath(Live2DTest_VariantPath("plain"));
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        ASSERT_EQ(0, Orvex_Startup());
        ASSERT_EQ(1, Live2D.Initialised);
        // A count carried over from the first pass would read 2 here if the second start converted
        // the package again.
        EXPECT_EQ(1, Live2D.PackageConvertCount);
        ASSERT_NE(nullptr, Live2D.ShaderPackage);
        std::uint32_t offset = 0, size = 0;
        EXPECT_EQ(0, ArchiveFindFile(&Live2D.ShaderArchive, 932, "Live2DPixel.hlsl", &offset, &size));
        EXPECT_GT(size, 0u);

        // A new model record starts with the documented settings.
        int handle = CreateHandle(HANDLETYPE_LIVE2D_MODEL, 0, -1);
        // The handle is not deleted in this test, so the zero allocation count checked after
        // Orvex_Shutdown also depends on shutdown freeing what the handle holds.
        ASSERT_NE(-1, handle);
        const Live2DModelRecord *record = reinterpret_cast<const Live2DModelRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_LIVE2D_MODEL));
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(nullptr, record->Model);
        EXPECT_EQ(1.0f, record->ScaleX);
        EXPECT_EQ(1.0f, record->ScaleY);
        EXPECT_EQ(0.0f, record->Rotation);
        EXPECT_EQ(-1, record->TextureGraph);

        ASSERT_EQ(0, Orvex_Shutdown());
        EXPECT_EQ(0, Live2D.Initialised);
        EXPECT_EQ(nullptr, Live2D.ShaderPackage);
        EXPECT_EQ("Alloc num:0", Live2DTest_LastAllocLine(ReadLog()));
    }
}
