// Software sprite drawing: 32 x 32 sprites per second into a 640 x 480 software screen, for the
// kinds of draw a game makes, beside a plain memcpy of the same rows to the same places.
#include "OvMemImg.h"
#include <windows.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// The thread's own processor time in seconds: the machine is shared, and wall-clock time would
// count the other processes' turns.
double Now()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    // FILETIME holds a count of 100 ns units in two 32-bit halves. The high half is widened first,
    // since a 32-bit value cannot be shifted by 32.
    auto seconds = [](const FILETIME &t) { return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7; };
    return seconds(kernel) + seconds(user);
}

const int ScreenW = 640, ScreenH = 480, Size = 32, Sprites = 10000, Rounds = 5;

struct Position { float X, Y; };

// The seed is fixed, so each run and each kind of draw gets the same places in the same order.
std::vector<Position> MakePositions()
{
    std::vector<Position> out(Sprites);
    std::uint32_t state = 12345;
    for (Position &p : out)
    {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly and are dropped. X is a whole number
        // from 0 to 607, so an unscaled sprite ends at column 639 at the furthest. The memcpy and
        // memset references do no clipping and rely on this.
        p.X = static_cast<float>((state >> 8) % (ScreenW - Size));
        state = state * 1664525u + 1013904223u;
        p.Y = static_cast<float>((state >> 8) % (ScreenH - Size));
    }
    return out;
}

struct Kind
{
    const char *Name;
    int ScreenType, SpriteAlpha, UseAlpha, Linear, Mode;
    // Scale multiplies the sprite's size, Angle is in radians (0.5236 is 30 degrees) and Offset
    // shifts the centre on both axes, in pixels.
    float Scale, Angle, Offset;
};

// Best of a few rounds, in nanoseconds per sprite.
template <class Draw> double Measure(Draw draw)
{
    double best = 1e30;
    for (int round = 0; round < Rounds; ++round)
    {
        // Passes until a quarter second has gone: the processor-time clock ticks coarsely.
        double start = Now(), elapsed = 0;
        int passes = 0;
        do
        {
            // The clock is read once per 10000 draws, so its own cost hardly counts. The index
            // also picks the position, so positions needs Sprites entries.
            for (int i = 0; i < Sprites; ++i) draw(i);
            ++passes;
            elapsed = Now() - start;
        } while (elapsed < 0.25);
        double ns = elapsed * 1e9 / (static_cast<double>(Sprites) * passes);
        if (ns < best) best = ns;
    }
    return best;
}

} // namespace

int main()
{
    MemImg_InitTables();
    std::vector<Position> positions = MakePositions();
    static const Kind kinds[] = {
        {"32-bit, opaque, unscaled", 1, 0, 0, 0, 0, 1, 0, 0},
        {"32-bit, source alpha, unscaled", 1, 1, 1, 0, 0, 1, 0, 0},
        {"32-bit, add mode, half-pixel offset, bilinear", 1, 1, 1, 1, 2, 1, 0, 0.5f},
        {"32-bit, rotated 30 deg x1.5, bilinear, alpha", 1, 1, 1, 1, 0, 1.5f, 0.5236f, 0},
        {"16-bit, opaque, unscaled", 0, 0, 0, 0, 0, 1, 0, 0},
        {"16-bit, source alpha, unscaled", 0, 1, 1, 0, 0, 1, 0, 0},
    };
    std::printf("%d sprites of %dx%d into %dx%d, best of %d rounds, thread processor time\n", Sprites, Size, Size, ScreenW, ScreenH, Rounds);
    for (const Kind &k : kinds)
    {
        MEMIMG screen = {}, sprite = {};
        MemImg_Create(&screen, ScreenW, ScreenH, -1, 0, k.ScreenType, 0, 0, 0, nullptr);
        MemImg_Create(&sprite, Size, Size, -1, 0, 1, 0, k.SpriteAlpha, 0, nullptr);
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
            {
                // Alpha and red rise with x from 0 to 248, green rises with y and blue stays 0x40:
                // x = 16, y = 8 gives 0x80804040.
                std::uint32_t argb = static_cast<std::uint32_t>((x * 8) << 24 | (x * 8) << 16 | (y * 8) << 8 | 0x40);
                std::memcpy(sprite.Pixels + y * sprite.Buffer->Pitch + x * 4, &argb, 4);
            }
        MemImg_Fill(&screen, nullptr, 0);
        // The call names no image: the mode stays set for later draws, hence the reset to 0 and
        // 255 after the loop.
        MemImg_SetBlendMode(k.Mode, 255);
        // Half an edge, scaled and turned: 16 and 0 for an unscaled sprite, about 20.8 and 12 at
        // 30 degrees and x1.5.
        const float c = std::cos(k.Angle) * k.Scale * Size / 2, s = std::sin(k.Angle) * k.Scale * Size / 2;
        double ns = Measure([&](int i) {
            const float cx = positions[i].X + Size / 2 + k.Offset, cy = positions[i].Y + Size / 2 + k.Offset;
            // Before turning, the corners run top left, top right, bottom right, bottom left. X =
            // 100, Y = 50 without turn or offset spans 100..132 by 50..82, the place the memcpy
            // fills.
            const float x[4] = {cx - c + s, cx + c + s, cx + c - s, cx - c - s};
            const float y[4] = {cy - s - c, cy + s - c, cy + s + c, cy - s + c};
            MemImg_DrawImageQuad(&screen, &sprite, x, y, k.Linear, k.UseAlpha);
        });
        // The reference: the sprite's rows copied to the same places of the same screen.
        const int bytes = screen.Buffer->Format->BytesPerPixel;
        // The copy stays 32 x 32 and upright for all kinds, while the x1.5 sprite covers 2.25
        // times that area, so its ratio includes the extra pixels. Pixels are not converted for a
        // 16-bit screen; the copy just takes fewer bytes of each sprite row.
        double copyNs = Measure([&](int i) {
            std::uint8_t *dest = screen.Pixels + static_cast<int>(positions[i].Y) * screen.Buffer->Pitch + static_cast<int>(positions[i].X) * bytes;
            for (int y = 0; y < Size; ++y) std::memcpy(dest + y * screen.Buffer->Pitch, sprite.Pixels + y * sprite.Buffer->Pitch, Size * bytes);
        });
        std::printf("%-46s %8.0f ns/sprite %7.1f ns/row %9.0f sprites/s | memcpy %6.0f ns/sprite (%.1fx)\n", k.Name, ns,
                    ns / Size, 1e9 / ns, copyNs, ns / copyNs);
        MemImg_Release(&sprite);
        MemImg_Release(&screen);
    }
    MemImg_SetBlendMode(0, 255);
    MEMIMG screen = {};
    MemImg_Create(&screen, ScreenW, ScreenH, -1, 0, 1, 0, 0, 0, nullptr);
    for (int mode : {0, 1})
    {
        MemImg_SetBlendMode(mode, 128);
        double ns = Measure([&](int i) {
            int x = static_cast<int>(positions[i].X), y = static_cast<int>(positions[i].Y);
            MemImg_DrawFillRect(&screen, x, y, x + Size, y + Size, 0xff336699u);
        });
        double setNs = Measure([&](int i) {
            // memset repeats one byte, so the reference does not reproduce the rectangle's colour,
            // just the amount of memory written.
            std::uint8_t *dest = screen.Pixels + static_cast<int>(positions[i].Y) * screen.Buffer->Pitch + static_cast<int>(positions[i].X) * 4;
            for (int y = 0; y < Size; ++y) std::memset(dest + y * screen.Buffer->Pitch, 0x33, Size * 4);
        });
        std::printf("%-46s %8.0f ns/rect   %7.1f ns/row %9.0f rects/s   | memset %6.0f ns/rect   (%.1fx)\n",
                    mode ? "32-bit fill rectangle, alpha 128" : "32-bit fill rectangle, opaque", ns, ns / Size, 1e9 / ns, setNs, ns / setNs);
    }
    MemImg_SetBlendMode(0, 255);
    MemImg_Release(&screen);
    return 0;
}
