// Sprites: a few thousand animated orbs bouncing over a background, with the frame rate in the
// top-left corner and in Log.txt once a second. The pictures come from data.ova, packed from
// data/ at build time; the sheet is cut into its animation frames with CreateGraphTiles.
#include <windows.h>
#include <Orvex.h>

#include <cstdint>
#include <cwchar>

namespace {

const int kScreenWidth = 640;
const int kScreenHeight = 480;
const int kSpriteNum = 3000;
const int kFrameSize = 24;                  // one animation frame of the sheet
const int kSheetColumns = 4, kSheetRows = 2;
const int kFrameNum = kSheetColumns * kSheetRows;
const float kFramesPerSecond = 12.0f;       // animation speed of each orb

struct Sprite
{
    float X, Y;   // top-left corner, in screen pixels
    float VX, VY; // pixels per second
    float Phase;  // animation position, in frames
};

// Tints of the four groups; each group is drawn in one go so the tint changes four times a
// frame, not once a sprite (a change of settings ends the current batch of quads).
const int kTints[4][3] = {{255, 255, 255}, {255, 170, 255}, {255, 255, 140}, {255, 150, 120}};

// A small fixed-sequence generator: the same scene on every run, whatever the C library.
std::uint32_t g_random = 0x2545F491u;
float Random01()
{
    g_random ^= g_random << 13;
    g_random ^= g_random >> 17;
    g_random ^= g_random << 5;
    return static_cast<float>(g_random >> 8) / 16777216.0f;
}

void Sprites_Init(Sprite *sprites)
{
    for (int i = 0; i < kSpriteNum; ++i)
    {
        Sprite &s = sprites[i];
        s.X = Random01() * (kScreenWidth - kFrameSize);
        s.Y = Random01() * (kScreenHeight - kFrameSize);
        s.VX = (Random01() * 2.0f - 1.0f) * 160.0f;
        s.VY = (Random01() * 2.0f - 1.0f) * 160.0f;
        s.Phase = Random01() * kFrameNum;
    }
}

// Moves one axis and bounces off the screen's edges.
void Sprites_MoveAxis(float &pos, float &speed, float seconds, float limit)
{
    pos += speed * seconds;
    if (pos < 0.0f) { pos = -pos; speed = -speed; }
    if (pos > limit) { pos = 2.0f * limit - pos; speed = -speed; }
}

void Sprites_Update(Sprite *sprites, float seconds)
{
    for (int i = 0; i < kSpriteNum; ++i)
    {
        Sprite &s = sprites[i];
        Sprites_MoveAxis(s.X, s.VX, seconds, static_cast<float>(kScreenWidth - kFrameSize));
        Sprites_MoveAxis(s.Y, s.VY, seconds, static_cast<float>(kScreenHeight - kFrameSize));
        s.Phase += kFramesPerSecond * seconds;
        while (s.Phase >= kFrameNum) s.Phase -= kFrameNum;
    }
}

void Sprites_Draw(const Sprite *sprites, const int *frames)
{
    const int groupNum = sizeof kTints / sizeof kTints[0];
    SetBlendKind(BLEND_KIND_ALPHA, 255);
    for (int group = 0; group < groupNum; ++group)
    {
        SetTint(kTints[group][0], kTints[group][1], kTints[group][2]);
        for (int i = group; i < kSpriteNum; i += groupNum)
            PutGraph(frames[static_cast<int>(sprites[i].Phase)], sprites[i].X, sprites[i].Y);
    }
    SetTint(255, 255, 255);
}

// The counter on a dark half-transparent panel, so it reads over any sprite; the panel is as
// wide as the library measures the text.
void Overlay_Draw(double rate)
{
    static int font = -1;
    if (font < 0) font = CreateFontFace(nullptr, 22.0f, 700, 0); // the system's UI font, bold
    if (font < 0 || rate < 0) return;
    float width = 0, height = 0;
    MeasureText(font, L"000.0 FPS", 0, &width, &height);
    SetBlendKind(BLEND_KIND_ALPHA, 180);
    FillRectangle(4, 4, 4 + static_cast<int>(width) + 12, 4 + static_cast<int>(height) + 6, 0xFF000000u);
    SetBlendKind(BLEND_KIND_NONE, 255);
    PutTextFormatted(font, 10.0f, 7.0f, 0xFFFFFFFFu, L"%.1f FPS", rate);
}

double Seconds(const LARGE_INTEGER &from, const LARGE_INTEGER &to, const LARGE_INTEGER &frequency)
{
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void ReportMissing(const wchar_t *path)
{
    wchar_t line[200];
    std::swprintf(line, sizeof line / sizeof line[0], L"sprites: %ls could not be loaded\n", path);
    AddLogText(line);
}

// Loads a picture, saying in the log which one is missing when it cannot. While background
// loading is on, the handle comes back at once and the picture follows.
int LoadPicture(const wchar_t *path)
{
    const int graph = CreateGraphFromFile(path);
    if (graph < 0) ReportMissing(path);
    return graph;
}

// The loading screen: the pictures load in the background while a progress bar of those
// that have finished is drawn and presented every frame. Each handle comes back in
// `pictures`, -1 for one that could not be loaded (named in the log). -1 when the window
// closed first.
int LoadWithProgress(const wchar_t *const *paths, int *pictures, int count)
{
    SetAsyncLoading(1);
    for (int i = 0; i < count; ++i) pictures[i] = LoadPicture(paths[i]);
    SetAsyncLoading(0);
    SelectTargetScreen(SCREEN_ID_BACK);
    int done[8] = {}, doneNum = 0;
    while (doneNum < count)
    {
        if (PumpMessages() != 0) return -1;
        for (int i = 0; i < count; ++i)
        {
            if (done[i]) continue;
            const int ready = pictures[i] < 0 ? -1 : IsHandleReady(pictures[i]);
            if (ready == 0) continue;
            done[i] = 1;
            ++doneNum;
            if (ready < 0 && pictures[i] >= 0) ReportMissing(paths[i]); // the file failed in the background
            if (ready < 0) pictures[i] = -1;
        }
        ClearTargetScreen(nullptr);
        FillRectangle(120, 232, 520, 248, 0xFF303848u);
        FillRectangle(120, 232, 120 + 400 * doneNum / count, 248, 0xFF60A0F0u);
        PresentScreen();
    }
    return 0;
}

int RunScene()
{
    static const wchar_t *const paths[2] = {L"data\\background.png", L"data\\sprites.png"};
    int pictures[2];
    if (LoadWithProgress(paths, pictures, 2) < 0) return 0;
    const int background = pictures[0], sheet = pictures[1];
    int frames[kFrameNum];
    int ok = background >= 0 && sheet >= 0;
    if (ok && CreateGraphTiles(sheet, kSheetColumns, kSheetRows, kFrameSize, kFrameSize, frames) < 0)
    {
        AddLogText(L"sprites: the sheet could not be cut into frames\n");
        ok = 0;
    }
    // The frames share the sheet's pixels and keep them alive: the sheet itself can go now.
    if (sheet >= 0) ReleaseGraph(sheet);
    if (!ok)
    {
        if (background >= 0) ReleaseGraph(background);
        return -1;
    }

    static Sprite sprites[kSpriteNum];
    Sprites_Init(sprites);

    LARGE_INTEGER frequency, last, secondStart, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&last);
    secondStart = last;
    int framesThisSecond = 0;
    double rate = -1.0; // none measured yet

    SelectTargetScreen(SCREEN_ID_BACK);
    while (PumpMessages() == 0)
    {
        QueryPerformanceCounter(&now);
        // A long pause (the window dragged, the machine busy) must not throw the orbs off screen.
        double step = Seconds(last, now, frequency);
        if (step > 0.1) step = 0.1;
        last = now;
        Sprites_Update(sprites, static_cast<float>(step));

        ++framesThisSecond;
        const double elapsed = Seconds(secondStart, now, frequency);
        if (elapsed >= 1.0)
        {
            rate = framesThisSecond / elapsed;
            wchar_t line[100];
            std::swprintf(line, sizeof line / sizeof line[0], L"sprites: %d, frames per second: %.1f\n", kSpriteNum, rate);
            AddLogText(line);
            framesThisSecond = 0;
            secondStart = now;
        }

        ClearTargetScreen(nullptr);
        SetBlendKind(BLEND_KIND_NONE, 255);
        PutGraph(background, 0.0f, 0.0f);
        Sprites_Draw(sprites, frames);
        Overlay_Draw(rate);
        PresentScreen();
    }

    for (int frame : frames) ReleaseGraph(frame);
    ReleaseGraph(background);
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    ChangeWindowMode(1);
    if (Orvex_Startup() < 0) return -1;
    const int result = RunScene();
    Orvex_Shutdown();
    return result;
}
