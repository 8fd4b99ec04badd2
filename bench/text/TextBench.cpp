// Text drawing speed: 2,000 strings of 16 mixed Japanese characters per frame drawn with
// PutText, beside the same strings drawn by Direct2D's text-layout drawing on the library's
// device (layouts made once, as the library keeps its own), and beside the same number of
// glyph quads drawn with PutGraph from one Graph (the two take turns for several rounds and
// keep their best; the Draws, quads and pixels per quad of each are printed, so that the two
// sides can be seen to ask the device for the same work). Then the first drawing of 3,000
// distinct kanji: microseconds per new glyph (layout, rasterisation, atlas upload). Vertical
// sync off. "quick" on the command line leaves the slow Direct2D side out.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "Orvex.h"
#include "OvGraph.h"
#include "OvGraphics.h"
#include "OvGraphicsD3D11.h"
#include "OvTestDirect2D.h"
#include "OvText.h"

namespace {

const int StringNum = 2000, StringUnits = 16;
const int WarmFrames = 3, Frames = 12, Direct2DFrames = 4, Rounds = 6;
const int Width = 640, Height = 480;
const float FontHeight = 16.0f;

double NowMs()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Hiragana, katakana and common kanji: the strings of a game's dialogue and menus.
std::vector<std::wstring> MakeStrings(std::vector<float> *x, std::vector<float> *y)
{
    std::wstring pool;
    for (wchar_t c = 0x3042; c < 0x3093; ++c) pool += c;       // hiragana
    for (wchar_t c = 0x30A2; c < 0x30F3; ++c) pool += c;       // katakana
    for (int i = 0; i < 200; ++i) pool += static_cast<wchar_t>(0x4E00 + i * 97 % 20000);
    std::vector<std::wstring> strings;
    std::uint32_t seed = 2024;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    for (int i = 0; i < StringNum; ++i)
    {
        std::wstring s;
        for (int k = 0; k < StringUnits; ++k) s += pool[next() % pool.size()];
        strings.push_back(s);
        x->push_back(static_cast<float>(next() % (Width - 256)));
        y->push_back(static_cast<float>(next() % (Height - 20)));
    }
    return strings;
}

// What a side costs besides its time: Draw calls and glyph quads per frame, pixels per quad.
struct SideCost
{
    double Draws, Quads, QuadPixels;
    double CpuMs;   // processor time of all the process's threads per frame (driver threads too)
};

double ProcessCpuMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    auto ms = [](const FILETIME &t) { return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0; };
    return ms(kernel) + ms(user);
}

// Frames per second of `draw` between a clear and a present, and the milliseconds per frame
// of the draw calls alone (the CPU's part; the present waits for the device's).
template <class Draw> double MeasureFps(int frames, Draw &&draw, double *drawMs, SideCost *cost = nullptr)
{
    double start = 0, spent = 0;
    unsigned int draws = 0;
    double cpu = 0;
    TextDrawStats text = {};
    for (int frame = 0; frame < WarmFrames + frames; ++frame)
    {
        if (frame == WarmFrames)
        {
            start = NowMs();
            spent = 0;
            draws = Graphics.DrawCallCount;
            Text_GetDrawStats(&text);
            cpu = ProcessCpuMs();
        }
        PumpMessages();
        ClearTargetScreen(nullptr);
        const double t0 = NowMs();
        draw();
        Graphics_FlushBatch();
        spent += NowMs() - t0;
        PresentScreen();
    }
    const double fps = frames * 1000.0 / (NowMs() - start);
    *drawMs = spent / frames;
    if (cost)
    {
        TextDrawStats now;
        Text_GetDrawStats(&now);
        // The present's own transfer is one Draw a frame on either side.
        cost->CpuMs = (ProcessCpuMs() - cpu) / frames;
        cost->Draws = static_cast<double>(Graphics.DrawCallCount - draws) / frames;
        cost->Quads = static_cast<double>(now.Quads - text.Quads) / frames;
        cost->QuadPixels = now.Quads > text.Quads ? static_cast<double>(now.QuadPixels - text.QuadPixels) / static_cast<double>(now.Quads - text.Quads) : 0.0;
    }
    return fps;
}

// Direct2D's text-layout drawing of the strings, their layouts made once.
struct Direct2DText
{
    TestDirect2D D2D;
    IDWriteTextFormat *Format = nullptr;
    std::vector<IDWriteTextLayout *> Layouts;

    int Start(const std::vector<std::wstring> &strings)
    {
        int ok = D2D.Start() == 0 && (Format = D2D.MakeFormat(L"DejaVu Sans", FontHeight)) != nullptr;
        for (size_t i = 0; ok && i < strings.size(); ++i)
        {
            IDWriteTextLayout *layout = nullptr;
            ok = D2D.Write->CreateTextLayout(strings[i].c_str(), static_cast<UINT32>(strings[i].size()), Format, 1000, 100, &layout) == S_OK;
            Layouts.push_back(layout);
        }
        return ok ? 0 : -1;
    }
    void Draw(const std::vector<float> &x, const std::vector<float> &y)
    {
        D2D.Frame([&] {
            for (size_t i = 0; i < Layouts.size(); ++i) D2D.Context->DrawTextLayout(D2D1_POINT_2F{x[i], y[i]}, Layouts[i], D2D.Brush);
        });
    }
    void End()
    {
        for (IDWriteTextLayout *layout : Layouts)
            if (layout) layout->Release();
        if (Format) Format->Release();
        D2D.End();
    }
};

int MakeGlyphGraph()
{
    BaseImage image;
    if (BaseImage_CreateB8G8R8A8(16, 16, &image) < 0) return -1;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(image.Pixels) + y * image.Pitch)[x] = ((x ^ y) & 4) ? 0xFFFFFFFFu : 0x00FFFFFFu;
    int graph = Graph_CreateFromBaseImage(&image, nullptr, nullptr, nullptr);
    BaseImage_Release(&image);
    return graph;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    const bool quick = commandLine && std::strstr(commandLine, "quick");
    SetD3D11BgraSupport(1);
    if (Orvex_Startup() < 0) return 1;
    Graphics.NoVSyncWait = 1;
    SelectTargetScreen(SCREEN_ID_BACK);
    std::vector<float> x, y;
    const std::vector<std::wstring> strings = MakeStrings(&x, &y);
    int font = CreateFontFace(L"DejaVu Sans", FontHeight, 0, 0);
    std::printf("text: %d strings of %d Japanese characters per frame, 640 x 480, vertical sync off; atlas cap %.0f MB\n", StringNum,
                StringUnits, TextAtlas_BytesCap() / 1048576.0);

    // The PutText and PutGraph sides take turns, each going first every other round, and each
    // keeps its best round: on a machine shared with builds, a round that another process
    // slowed says nothing about the drawing.
    int graph = MakeGlyphGraph();
    double textMs = 0, d2dMs = 0, graphMs = 0, textFps = 0, graphFps = 0;
    SideCost textCost = {}, graphCost = {}, lastText = {}, lastGraph = {};
    auto measureText = [&] {
        double ms;
        SideCost cost;
        const double fps = MeasureFps(Frames, [&] {
            for (int i = 0; i < StringNum; ++i) PutText(font, x[i], y[i], strings[i].c_str(), 0xFFFFFFFF);
        }, &ms, &cost);
        lastText = cost;
        if (fps > textFps) { textFps = fps; textMs = ms; textCost = cost; }
        return fps;
    };
    // The same number of quads from one Graph, 16 pixels apart along each string.
    auto measureGraph = [&] {
        double ms;
        SideCost cost;
        SetBlendKind(BLEND_KIND_ALPHA, 255);
        const double fps = MeasureFps(Frames, [&] {
            for (int i = 0; i < StringNum; ++i)
                for (int k = 0; k < StringUnits; ++k) PutGraph(graph, x[i] + k * 16.0f, y[i]);
        }, &ms, &cost);
        SetBlendKind(BLEND_KIND_NONE, 255);
        lastGraph = cost;
        if (fps > graphFps) { graphFps = fps; graphMs = ms; graphCost = cost; }
        return fps;
    };
    // The first second or two after start-up costs whichever side goes first half its frame
    // rate (seen with either side first): one round of each is drawn and not counted.
    measureText();
    measureGraph();
    textFps = graphFps = 0;
    std::vector<double> roundRatios; // each round's frame cost of PutText over PutGraph's, drawn moments apart
    for (int round = 0; round < Rounds; ++round)
    {
        double roundText, roundGraph;
        if (round % 2) { roundGraph = measureGraph(); roundText = measureText(); }
        else { roundText = measureText(); roundGraph = measureGraph(); }
        roundRatios.push_back(roundGraph / roundText);
        std::printf("round %d: PutText %.2f frames/s (%.0f ms processor time a frame), PutGraph quads %.2f frames/s (%.0f ms)%s\n", round + 1,
                    roundText, lastText.CpuMs, roundGraph, lastGraph.CpuMs, round % 2 ? " (PutGraph first)" : "");
    }

    Direct2DText d2d;
    double d2dFps = 0;
    if (!quick && d2d.Start(strings) == 0) d2dFps = MeasureFps(Direct2DFrames, [&] { d2d.Draw(x, y); }, &d2dMs);
    d2d.End();

    // 3,000 distinct kanji never drawn before, in strings of 30, with a font of their own.
    int fresh = CreateFontFace(L"DejaVu Sans", 18.0f, 0, 0);
    std::vector<std::wstring> kanji;
    for (int i = 0; i < 100; ++i)
    {
        std::wstring s;
        for (int k = 0; k < 30; ++k) s += static_cast<wchar_t>(0x5000 + i * 30 + k);
        kanji.push_back(s);
    }
    ClearTargetScreen(nullptr);
    const double t0 = NowMs();
    for (int i = 0; i < 100; ++i) PutText(fresh, 0, static_cast<float>(i % 24) * 20.0f, kanji[i].c_str(), 0xFFFFFFFF);
    Graphics_FlushBatch();
    const double firstUs = (NowMs() - t0) * 1000.0 / 3000.0;
    ClearTargetScreen(nullptr);
    const double t1 = NowMs();
    for (int i = 0; i < 100; ++i) PutText(fresh, 0, static_cast<float>(i % 24) * 20.0f, kanji[i].c_str(), 0xFFFFFFFF);
    Graphics_FlushBatch();
    const double againUs = (NowMs() - t1) * 1000.0 / 3000.0;
    PresentScreen();

    std::printf("PutText %.2f frames/s (draw calls %.1f ms a frame), Direct2D DrawTextLayout %.3f frames/s (%.1f ms), "
                "PutGraph quads %.2f frames/s (%.1f ms)\n", textFps, textMs, d2dFps, d2dMs, graphFps, graphMs);
    std::sort(roundRatios.begin(), roundRatios.end());
    std::printf("frame cost of PutText over PutGraph's within each round: median %.2f x, from %.2f to %.2f x\n",
                (roundRatios[(Rounds - 1) / 2] + roundRatios[Rounds / 2]) / 2, roundRatios.front(), roundRatios.back());
    std::printf("per frame: PutText %.0f glyph quads of %.1f pixels in %.1f Draws; PutGraph %d quads of 256 pixels in %.1f Draws\n",
                textCost.Quads, textCost.QuadPixels, textCost.Draws, StringNum * StringUnits, graphCost.Draws);
    std::printf("first drawing of 3,000 distinct kanji: %.1f us per new glyph (drawn again: %.2f us per glyph)\n", firstUs, againUs);
    std::printf("summary: text vs Direct2D: %.1f vs %.1f frames/s, %.2f x (goal >= 5)\n", textFps, d2dFps, d2dFps > 0 ? textFps / d2dFps : 0.0);
    std::printf("summary: text vs PutGraph quads: frame cost %.2f x (goal <= 1.3); the draw calls alone %.2f x\n", graphFps / textFps, textMs / graphMs);
    std::printf("summary: text new glyphs: %.1f us per new glyph\n", firstUs);
    ReleaseFontFace(fresh);
    ReleaseFontFace(font);
    ReleaseGraph(graph);
    Orvex_Shutdown();
    return 0;
}
