// Background loading: 200 pictures from an archive load on the loader threads while the main
// thread keeps drawing and presenting; every handle ends ready and every picture reads back
// right (drawn in a grid on the back screen and read from it). Also: a handle still loading
// makes a function given it wait, a missing file ends its handle, and the refusals. Sounds
// load in the background the same way.
#include "../draw/DrawTestKit.h"
#include "OvArchiveWriter.h"
#include "OvMemory.h"
#include "OvTestLog.h"
#include <windows.h>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int PictureNum = 200, PictureW = 32, PictureH = 24, Columns = 20;

// The texel (x, y) of picture i: red the picture's number, green and blue its position.
std::uint32_t PictureTexel(int i, int x, int y) { return (static_cast<std::uint32_t>(i) << 16) | (x * 8) << 8 | (y * 10); }

// A 24-bit bottom-up Windows bitmap of picture i.
std::vector<std::uint8_t> PictureBmp(int i)
{
    const int rowBytes = (PictureW * 3 + 3) & ~3, dataBytes = rowBytes * PictureH;
    std::vector<std::uint8_t> b(54 + dataBytes, 0);
    auto put32 = [&b](int at, std::uint32_t v) { for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k)); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, PictureW);
    put32(22, PictureH);
    b[26] = 1;
    b[28] = 24;
    put32(34, static_cast<std::uint32_t>(dataBytes));
    for (int y = 0; y < PictureH; ++y)
        for (int x = 0; x < PictureW; ++x)
        {
            std::uint32_t c = PictureTexel(i, x, y);
            std::uint8_t *p = &b[54 + (PictureH - 1 - y) * rowBytes + x * 3];
            p[0] = c & 0xff;
            p[1] = (c >> 8) & 0xff;
            p[2] = (c >> 16) & 0xff;
        }
    return b;
}

std::wstring PicturePath(int i)
{
    wchar_t path[64];
    swprintf(path, 64, L"pics\\p%03d.bmp", i);
    return path;
}

// pics.ova in the current folder, holding pics\p000.bmp ... pics\p199.bmp.
bool WritePictureArchive()
{
    ArchiveWriterOptions options;
    ArchiveWriter_DefaultOptions(&options);
    ArchiveWriterBuffer buffer = {};
    ArchiveWriter *writer = ArchiveWriter_Create(&options, ArchiveWriter_BufferOutput, &buffer);
    ArchiveWriterTimes times = {};
    bool ok = writer != nullptr;
    for (int i = 0; ok && i < PictureNum; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.bmp", i);
        std::vector<std::uint8_t> bmp = PictureBmp(i);
        ok = ArchiveWriter_AddFile(writer, name, std::strlen(name), bmp.data(), bmp.size(), &times, 0x20) == 0;
    }
    ok = ok && ArchiveWriter_Finish(writer) == 0;
    if (writer) ArchiveWriter_Delete(writer);
    FILE *f = ok ? std::fopen("pics.ova", "wb") : nullptr;
    ok = f && std::fwrite(buffer.Bytes, 1, static_cast<std::size_t>(buffer.Length), f) == buffer.Length;
    if (f) std::fclose(f);
    if (buffer.Bytes) OV_FREE(buffer.Bytes);
    return ok;
}

// A 16-bit mono WAV at 22,050 Hz of a 440 Hz tone, `frames` long.
std::vector<std::uint8_t> ToneWav(int frames)
{
    std::vector<std::uint8_t> b(44 + frames * 2, 0);
    auto put = [&b](int at, std::uint32_t v, int bytes) { for (int k = 0; k < bytes; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k)); };
    std::memcpy(&b[0], "RIFF", 4);
    put(4, static_cast<std::uint32_t>(b.size() - 8), 4);
    std::memcpy(&b[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, 22050, 4);
    put(28, 44100, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    std::memcpy(&b[36], "data", 4);
    put(40, static_cast<std::uint32_t>(frames * 2), 4);
    for (int i = 0; i < frames; ++i)
        put(44 + i * 2, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(8000 * std::sin(6.283185307 * 440 * i / 22050)))), 2);
    return b;
}

bool WriteFile(const char *name, const void *data, std::size_t size)
{
    FILE *f = std::fopen(name, "wb");
    bool ok = f && std::fwrite(data, 1, size, f) == size;
    if (f) std::fclose(f);
    return ok;
}

double NowMs()
{
    LARGE_INTEGER f, n;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&n);
    return static_cast<double>(n.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

} // namespace

class Loading : public LibraryFixture<Direct3D11>
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(WritePictureArchive());
        LibraryFixture<Direct3D11>::SetUpTestSuite();
    }
    void TearDown() override { SetAsyncLoading(0); }
};

TEST_F(Loading, TwoHundredPicturesLoadWhileTheMainThreadPresents)
{
    // The same loop with nothing loading, as the reference for the frame times below.
    double idleLongest = 0, last = NowMs();
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_EQ(0, PumpMessages());
        ClearTargetScreen(nullptr);
        FillRectangle(20, 440, 620, 460, 0xFF40C040u);
        ASSERT_EQ(0, PresentScreen());
        double now = NowMs();
        idleLongest = now - last > idleLongest ? now - last : idleLongest;
        last = now;
    }

    ASSERT_EQ(0, SetAsyncLoading(1));
    std::vector<int> graphs;
    double start = NowMs();
    for (int i = 0; i < PictureNum; ++i) graphs.push_back(CreateGraphFromFile(PicturePath(i).c_str()));
    double queued = NowMs() - start;
    for (int g : graphs) ASSERT_GE(g, 0);

    // The game's loop: a progress bar from the handles that are ready, until all are.
    int frames = 0, framesWhileLoading = 0, ready = 0;
    double longest = 0;
    last = NowMs();
    while (ready < PictureNum && NowMs() - start < 60000)
    {
        ASSERT_EQ(0, PumpMessages());
        ready = 0;
        for (int g : graphs) ready += IsHandleReady(g) == 1;
        if (ready < PictureNum) ++framesWhileLoading;
        ClearTargetScreen(nullptr);
        FillRectangle(20, 440, 20 + 600 * ready / PictureNum, 460, 0xFF40C040u);
        ASSERT_EQ(0, PresentScreen());
        double now = NowMs();
        longest = now - last > longest ? now - last : longest;
        last = now;
        ++frames;
    }
    ASSERT_EQ(PictureNum, ready);
    EXPECT_EQ(0, QueryPendingLoads());
    // The loads did not run on the main thread in one go: frames came while they went on.
    EXPECT_GE(framesWhileLoading, 3);
    // The figure is printed, not checked: a timed check would fail on a busy machine.
    std::printf("queued 200 loads in %.1f ms; %d frames, %d while loading, longest frame %.1f ms (goal: under 50; "
                "longest of 30 frames without loading: %.1f ms)\n",
                queued, frames, framesWhileLoading, longest, idleLongest);
    RecordProperty("LongestFrameMs", static_cast<int>(longest));

    // Every picture reads back right: all of them in a grid, three texels of each checked.
    ClearTargetScreen(nullptr);
    for (int i = 0; i < PictureNum; ++i)
        ASSERT_EQ(0, PutGraph(graphs[i], static_cast<float>(i % Columns * PictureW), static_cast<float>(i / Columns * PictureH)));
    TargetPixels p = ReadTarget();
    const int texels[3][2] = {{0, 0}, {PictureW - 1, PictureH - 1}, {PictureW / 2, PictureH / 3}};
    for (int i = 0; i < PictureNum; ++i)
        for (const auto &t : texels)
            ASSERT_TRUE(RgbNear(p, i % Columns * PictureW + t[0], i / Columns * PictureH + t[1], PictureTexel(i, t[0], t[1]), 0))
                << "picture " << i;
    for (int g : graphs) ReleaseGraph(g);
}

// A function given a handle still loading waits for it; a file that is not there ends its
// handle, which then reads as not existing.
TEST_F(Loading, UseWaitsForTheLoadAndAMissingFileEndsItsHandle)
{
    ASSERT_EQ(0, SetAsyncLoading(1));
    int graph = CreateGraphFromFile(PicturePath(7).c_str());
    int missing = CreateGraphFromFile(L"pics\\none.bmp");
    ASSERT_GE(graph, 0);
    ASSERT_GE(missing, 0);
    int width = 0, height = 0;
    EXPECT_EQ(0, QueryGraphSize(graph, &width, &height)); // waits
    EXPECT_EQ(PictureW, width);
    EXPECT_EQ(PictureH, height);
    EXPECT_EQ(1, IsHandleReady(graph));
    EXPECT_EQ(-1, QueryGraphSize(missing, &width, &height));
    EXPECT_EQ(-1, IsHandleReady(missing));
    EXPECT_EQ(0, QueryPendingLoads());
    EXPECT_NE(std::string::npos, ReadLog().find("Image File Load Error : pics\\none.bmp"));
    ReleaseGraph(graph);

    // With the setting off, loading is at once again.
    ASSERT_EQ(0, SetAsyncLoading(0));
    graph = CreateGraphFromFile(PicturePath(8).c_str());
    EXPECT_EQ(1, IsHandleReady(graph));
    ReleaseGraph(graph);
    EXPECT_EQ(-1, SetAsyncLoading(2));
    EXPECT_NE(std::string::npos, ReadLog().find("SetAsyncLoading : 引数 on の値 2 が不正です"));
}

// Loads still queued or running when their handle is released, or when the library ends:
// the queued ones are dropped, the running ones waited for, nothing is left behind.
TEST_F(Loading, ReleasingAHandleStillLoadingDropsOrWaitsForItsLoad)
{
    ASSERT_EQ(0, SetAsyncLoading(1));
    std::vector<int> graphs;
    for (int i = 0; i < 60; ++i) graphs.push_back(CreateGraphFromFile(PicturePath(i).c_str()));
    for (int i = 0; i < 60; i += 2) EXPECT_EQ(0, ReleaseGraph(graphs[i]));
    for (int i = 0; i < 60; i += 2) EXPECT_EQ(0, IsGraphValid(graphs[i]));
    // The other half is left to Orvex_Shutdown, which ends them with the rest.
    int width = 0, height = 0;
    EXPECT_EQ(0, QueryGraphSize(graphs[59], &width, &height));
    EXPECT_EQ(PictureW, width);
}

// Sounds created while background loading is on: the handle comes at once and is still loading
// while the loader is busy (here with 40 pictures, each waiting for the main thread, ahead of
// it); QueryPendingLoads counts it; a sound function given it waits, then plays and answers as
// usual; a missing or damaged file ends its handle with its line in the log.
TEST_F(Loading, SoundsLoadInTheBackground)
{
    const int Frames = 11025;
    std::vector<std::uint8_t> tone = ToneWav(Frames);
    ASSERT_TRUE(WriteFile("tone.wav", tone.data(), tone.size()));
    ASSERT_TRUE(WriteFile("notasound.wav", "This is no sound at all, only words.", 36));
    ASSERT_EQ(0, SetAsyncLoading(1));
    std::vector<int> graphs;
    for (int i = 100; i < 140; ++i) graphs.push_back(CreateGraphFromFile(PicturePath(i).c_str()));
    Sleep(20); // the sounds queue strictly after the pictures (equal queue times go newest first)
    const int pendingBefore = QueryPendingLoads();
    const int effect = CreateSoundFromFile(L"tone.wav", 0), stream = CreateSoundFromFile(L"tone.wav", SOUND_FLAG_STREAM);
    const int missing = CreateSoundFromFile(L"none.wav", 0), damaged = CreateSoundFromFile(L"notasound.wav", 0);
    const int released = CreateSoundFromFile(L"tone.wav", 0);
    for (int sound : {effect, stream, missing, damaged, released}) ASSERT_GE(sound, 0);
    EXPECT_EQ(pendingBefore + 5, QueryPendingLoads());
    EXPECT_EQ(0, IsHandleReady(effect));
    EXPECT_EQ(0, IsHandleReady(missing));
    EXPECT_EQ(0, ReleaseSound(released)); // waits for its load, then releases it

    EXPECT_EQ(Frames, QuerySoundLength(effect)); // waits
    EXPECT_EQ(1, IsHandleReady(effect));
    ASSERT_EQ(0, StartSound(effect, 0));
    EXPECT_EQ(1, IsSoundPlaying(effect));
    ASSERT_EQ(0, StartSound(stream, 1)); // waits
    EXPECT_EQ(Frames, QuerySoundLength(stream));
    EXPECT_EQ(1, IsSoundPlaying(stream));
    EXPECT_EQ(-1, StartSound(missing, 0));
    EXPECT_EQ(-1, IsHandleReady(missing));
    EXPECT_EQ(-1, QuerySoundLength(damaged));
    EXPECT_EQ(-1, IsHandleReady(released));
    const std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find("CreateSoundFromFile : none.wav : "));
    EXPECT_NE(std::string::npos, log.find("CreateSoundFromFile : notasound.wav : "));
    EXPECT_EQ(0, ReleaseSound(effect));
    EXPECT_EQ(0, ReleaseSound(stream));
    for (int g : graphs) EXPECT_EQ(0, ReleaseGraph(g));
    // Left to Orvex_Shutdown, which drops its load or waits for it with the rest.
    EXPECT_GE(CreateSoundFromFile(L"tone.wav", SOUND_FLAG_STREAM), 0);
}
