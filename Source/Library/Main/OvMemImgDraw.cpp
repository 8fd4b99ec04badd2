// Software drawing into MEMIMG views: filled rectangles, filled triangles and textured quads,
// with the module's draw area, blend mode and draw brightness. The graphics core calls these in
// software mode; they follow Direct3D 11's rules (pixel centres at +0.5, top-left fill rule,
// texel centres at +0.5, clamp addressing, 8-bit bilinear weights) so both back ends agree.
//
// Every draw is a list of spans (a row, a first and an end column). A span runs through three
// stages over a small buffer of 0xAARRGGBB values: fetch the source (a constant colour or texels),
// modulate it by the draw brightness and blend parameter, and blend it into the destination.
#include "OvMemImg.h"
#include <cmath>
#include <cstring>

namespace
{

// Pixel layouts a draw reads and writes (software image formats of colour types 0 and 1).
enum MemImgDrawKind
{
    KIND_565,   // 16-bit 5-6-5
    KIND_565A,  // 32-bit: 5-6-5 in the low half, alpha in bits 16-23, bits 24-31 spare
    KIND_XRGB,  // 32-bit colour, top byte spare
    KIND_ARGB,  // 32-bit colour with alpha
    KIND_COUNT,
    KIND_NONE = -1
};

int MemImgDraw_KindOf(const MEMIMG *image)
{
    if (!MemImg_IsValid(image)) return KIND_NONE;
    const MemImgBuffer *buffer = image->Buffer;
    if (buffer->UsePalette) return KIND_NONE;
    if (buffer->ColorType == 0) return buffer->UseAlpha ? KIND_565A : KIND_565;
    if (buffer->ColorType == 1) return buffer->UseAlpha ? KIND_ARGB : KIND_XRGB;
    return KIND_NONE;
}

inline std::uint32_t MemImgDraw_From565(std::uint32_t v)
{
    // Bit replication widens 5 and 6 bits to 8 as a UNORM texture read does (v * 255 / 31).
    std::uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}
inline std::uint32_t MemImgDraw_To565(std::uint32_t argb)
{
    return ((argb >> 8) & 0xf800) | ((argb >> 5) & 0x7e0) | ((argb >> 3) & 0x1f);
}

template <int K> struct MemImgPixel;
template <> struct MemImgPixel<KIND_565>
{
    enum { Bytes = 2, HasAlpha = 0 };
    static std::uint32_t Load(const std::uint8_t *p) { std::uint16_t v; std::memcpy(&v, p, 2); return 0xff000000u | MemImgDraw_From565(v); }
    static void Store(std::uint8_t *p, std::uint32_t argb) { std::uint16_t v = static_cast<std::uint16_t>(MemImgDraw_To565(argb)); std::memcpy(p, &v, 2); }
};
template <> struct MemImgPixel<KIND_565A>
{
    enum { Bytes = 4, HasAlpha = 1 };
    static std::uint32_t Load(const std::uint8_t *p) { std::uint32_t v; std::memcpy(&v, p, 4); return ((v << 8) & 0xff000000u) | MemImgDraw_From565(v); }
    static void Store(std::uint8_t *p, std::uint32_t argb) { std::uint32_t v = 0xff000000u | ((argb >> 8) & 0xff0000u) | MemImgDraw_To565(argb); std::memcpy(p, &v, 4); }
};
template <> struct MemImgPixel<KIND_XRGB>
{
    enum { Bytes = 4, HasAlpha = 0 };
    static std::uint32_t Load(const std::uint8_t *p) { std::uint32_t v; std::memcpy(&v, p, 4); return v | 0xff000000u; }
    static void Store(std::uint8_t *p, std::uint32_t argb) { argb |= 0xff000000u; std::memcpy(p, &argb, 4); }
};
template <> struct MemImgPixel<KIND_ARGB>
{
    enum { Bytes = 4, HasAlpha = 1 };
    static std::uint32_t Load(const std::uint8_t *p) { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    static void Store(std::uint8_t *p, std::uint32_t argb) { std::memcpy(p, &argb, 4); }
};

// round(a * b / 255) for a * b + 128 up to 65280, exactly.
inline std::uint32_t MemImgDraw_Mul(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// One channel of the blend: source s, its alpha a, destination d (all 0-255).
template <int Mode> inline std::uint32_t MemImgDraw_BlendChannel(std::uint32_t s, std::uint32_t a, std::uint32_t d)
{
    if (Mode == 1)
    {
        std::uint32_t t = s * a + d * (255 - a) + 128;
        return (t + (t >> 8)) >> 8;
    }
    if (Mode == 2)
    {
        std::uint32_t v = d + MemImgDraw_Mul(s, a);
        return v > 255 ? 255 : v;
    }
    if (Mode == 3)
    {
        std::uint32_t m = MemImgDraw_Mul(s, a);
        return d > m ? d - m : 0;
    }
    return MemImgDraw_Mul(d, s); // Mode 4
}

// The destination's alpha follows the Direct3D 11 blend states of the same modes, whose alpha
// factors are the source alpha: multiply scales it by the source alpha rather than a colour.
template <int Mode> inline std::uint32_t MemImgDraw_BlendAlpha(std::uint32_t a, std::uint32_t d)
{
    return Mode == 4 ? MemImgDraw_Mul(d, a) : MemImgDraw_BlendChannel<Mode>(a, a, d);
}

// Stage 3: blends `count` source values (step 0: one constant value) into a destination row.
template <int K, int Mode>
void MemImgDraw_BlendSpan(std::uint8_t *dest, const std::uint32_t *source, int step, int count)
{
    typedef MemImgPixel<K> P;
    if (Mode == 0 && step == 0)
    {
        // One colour: pack it once and repeat the stored bytes.
        std::uint8_t packed[4];
        P::Store(packed, *source);
        for (int i = 0; i < count; ++i, dest += P::Bytes) std::memcpy(dest, packed, P::Bytes);
        return;
    }
    for (int i = 0; i < count; ++i, dest += P::Bytes, source += step)
    {
        std::uint32_t s = *source, a = s >> 24;
        // Sprites are mostly fully opaque or fully clear texels: those need no arithmetic.
        if (Mode == 0 || (Mode == 1 && a == 255))
        {
            P::Store(dest, s);
            continue;
        }
        if (Mode != 4 && a == 0 && !P::HasAlpha) continue;
        std::uint32_t d = P::Load(dest);
        if (Mode == 1)
        {
            // Two channels per multiply (red/blue, alpha/green): each product stays below 2^16.
            std::uint32_t rb = (s & 0xff00ff) * a + (d & 0xff00ff) * (255 - a) + 0x800080;
            std::uint32_t ag = ((s >> 8) & 0xff00ff) * a + ((d >> 8) & 0xff00ff) * (255 - a) + 0x800080;
            rb = ((rb + ((rb >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
            ag = ((ag + ((ag >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
            P::Store(dest, rb | ag << 8);
            continue;
        }
        std::uint32_t r = MemImgDraw_BlendChannel<Mode>((s >> 16) & 255, a, (d >> 16) & 255);
        std::uint32_t g = MemImgDraw_BlendChannel<Mode>((s >> 8) & 255, a, (d >> 8) & 255);
        std::uint32_t b = MemImgDraw_BlendChannel<Mode>(s & 255, a, d & 255);
        std::uint32_t outA = P::HasAlpha ? MemImgDraw_BlendAlpha<Mode>(a, d >> 24) : 255;
        P::Store(dest, outA << 24 | r << 16 | g << 8 | b);
    }
}

typedef void (*MemImgDrawBlendFunction)(std::uint8_t *, const std::uint32_t *, int, int);
#define MEMIMGDRAW_BLEND_ROW(K) \
    { MemImgDraw_BlendSpan<K, 0>, MemImgDraw_BlendSpan<K, 1>, MemImgDraw_BlendSpan<K, 2>, MemImgDraw_BlendSpan<K, 3>, MemImgDraw_BlendSpan<K, 4> }
const MemImgDrawBlendFunction MemImgDraw_BlendTable[KIND_COUNT][5] = {
    MEMIMGDRAW_BLEND_ROW(KIND_565), MEMIMGDRAW_BLEND_ROW(KIND_565A), MEMIMGDRAW_BLEND_ROW(KIND_XRGB), MEMIMGDRAW_BLEND_ROW(KIND_ARGB)};

// Texture coordinates in texels with 16 fraction bits.
struct MemImgTexCoord
{
    std::int64_t U, V, DU, DV;
};

struct MemImgTexture
{
    const std::uint8_t *Pixels;
    std::int64_t Pitch;
    int Width, Height;
};

inline int MemImgDraw_ClampIndex(std::int64_t i, int size)
{
    return i < 0 ? 0 : i >= size ? size - 1 : static_cast<int>(i);
}

// Stage 1: texels along a span, nearest or bilinear, clamped to the texture's edges.
template <int K, int Linear, int Clamp>
void MemImgDraw_FetchSpanWith(std::uint32_t *out, const MemImgTexture &t, MemImgTexCoord c, int count)
{
    typedef MemImgPixel<K> P;
    auto index = [](std::int64_t i, int size) { return Clamp ? MemImgDraw_ClampIndex(i, size) : static_cast<int>(i); };
    for (int i = 0; i < count; ++i, c.U += c.DU, c.V += c.DV)
    {
        if (!Linear)
        {
            int x = index(c.U >> 16, t.Width), y = index(c.V >> 16, t.Height);
            out[i] = P::Load(t.Pixels + y * t.Pitch + x * P::Bytes);
            continue;
        }
        // Weights rounded to the nearest 1/256, as the hardware's 8-bit filter fraction is.
        std::int64_t u = (c.U - 0x8000 + 0x80) >> 8, v = (c.V - 0x8000 + 0x80) >> 8;
        std::int64_t ui = u >> 8, vi = v >> 8;
        std::uint32_t wu = static_cast<std::uint32_t>(u) & 255, wv = static_cast<std::uint32_t>(v) & 255;
        int x0 = index(ui, t.Width), x1 = index(ui + 1, t.Width);
        const std::uint8_t *row0 = t.Pixels + index(vi, t.Height) * t.Pitch;
        const std::uint8_t *row1 = t.Pixels + index(vi + 1, t.Height) * t.Pitch;
        // The four weights sum to 256, so each pair of channels stays below 2^16 when summed.
        std::uint32_t w11 = (wu * wv + 128) >> 8, w10 = wu - w11, w01 = wv - w11, w00 = 256 - wu - wv + w11;
        std::uint32_t p00 = P::Load(row0 + x0 * P::Bytes), p10 = P::Load(row0 + x1 * P::Bytes);
        std::uint32_t p01 = P::Load(row1 + x0 * P::Bytes), p11 = P::Load(row1 + x1 * P::Bytes);
        std::uint32_t rb = (p00 & 0xff00ff) * w00 + (p10 & 0xff00ff) * w10 + (p01 & 0xff00ff) * w01 + (p11 & 0xff00ff) * w11;
        std::uint32_t ag = (p00 >> 8 & 0xff00ff) * w00 + (p10 >> 8 & 0xff00ff) * w10 + (p01 >> 8 & 0xff00ff) * w01 + (p11 >> 8 & 0xff00ff) * w11;
        out[i] = ((rb + 0x800080) >> 8 & 0xff00ff) | ((ag + 0x800080) & 0xff00ff00u);
    }
}

// Whether every texel a span reads lies inside the texture (the coordinates move linearly, so
// the two ends decide).
template <int Linear> int MemImgDraw_SpanInside(const MemImgTexture &t, const MemImgTexCoord &c, int count)
{
    const std::int64_t bias = Linear ? 0x8000 - 0x80 : 0, extra = Linear ? 1 : 0;
    const std::int64_t ends[2] = {0, count - 1};
    for (std::int64_t k : ends)
    {
        std::int64_t u = (c.U + c.DU * k - bias) >> 16, v = (c.V + c.DV * k - bias) >> 16;
        if (u < 0 || v < 0 || u + extra >= t.Width || v + extra >= t.Height) return 0;
    }
    return 1;
}

template <int K, int Linear>
void MemImgDraw_FetchSpan(std::uint32_t *out, const MemImgTexture &t, MemImgTexCoord c, int count)
{
    if (MemImgDraw_SpanInside<Linear>(t, c, count))
        MemImgDraw_FetchSpanWith<K, Linear, 0>(out, t, c, count);
    else
        MemImgDraw_FetchSpanWith<K, Linear, 1>(out, t, c, count);
}

// Stage 1 for a span that walks texel centres one by one along a row inside the texture (an
// unscaled, unrotated draw): no filtering or clamping to do.
template <int K>
void MemImgDraw_CopySpan(std::uint32_t *out, const std::uint8_t *texels, int count)
{
    for (int i = 0; i < count; ++i, texels += MemImgPixel<K>::Bytes) out[i] = MemImgPixel<K>::Load(texels);
}

typedef void (*MemImgDrawFetchFunction)(std::uint32_t *, const MemImgTexture &, MemImgTexCoord, int);
typedef void (*MemImgDrawCopyFunction)(std::uint32_t *, const std::uint8_t *, int);
const MemImgDrawFetchFunction MemImgDraw_FetchTable[KIND_COUNT][2] = {
    {MemImgDraw_FetchSpan<KIND_565, 0>, MemImgDraw_FetchSpan<KIND_565, 1>},
    {MemImgDraw_FetchSpan<KIND_565A, 0>, MemImgDraw_FetchSpan<KIND_565A, 1>},
    {MemImgDraw_FetchSpan<KIND_XRGB, 0>, MemImgDraw_FetchSpan<KIND_XRGB, 1>},
    {MemImgDraw_FetchSpan<KIND_ARGB, 0>, MemImgDraw_FetchSpan<KIND_ARGB, 1>}};
const MemImgDrawCopyFunction MemImgDraw_CopyTable[KIND_COUNT] = {
    MemImgDraw_CopySpan<KIND_565>, MemImgDraw_CopySpan<KIND_565A>, MemImgDraw_CopySpan<KIND_XRGB>, MemImgDraw_CopySpan<KIND_ARGB>};

// Stage 2: the vertex colour's part. Colour times brightness, alpha (or 255 when the source's
// alpha does not count) times the blend parameter.
struct MemImgModulate
{
    std::uint32_t R, G, B, AlphaScale;
    int KeepAlpha;
    int Identity; // nothing to do
};

void MemImgDraw_ModulateSpan(std::uint32_t *span, int count, const MemImgModulate &m)
{
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t s = span[i];
        std::uint32_t a = m.KeepAlpha ? s >> 24 : 255;
        span[i] = MemImgDraw_Mul(a, m.AlphaScale) << 24 | MemImgDraw_Mul((s >> 16) & 255, m.R) << 16 |
                  MemImgDraw_Mul((s >> 8) & 255, m.G) << 8 | MemImgDraw_Mul(s & 255, m.B);
    }
}

// The destination and the part of it a draw may touch.
struct MemImgTarget
{
    MEMIMG *Image;
    int Kind;
    int Left, Top, Right, Bottom;
    MemImgDrawBlendFunction Blend;

    std::uint8_t *Row(int y, int x) const
    {
        return Image->Pixels + static_cast<std::int64_t>(y) * Image->Buffer->Pitch +
               static_cast<std::int64_t>(x) * Image->Buffer->Format->BytesPerPixel;
    }
};

// 0 with the target ready, 1 when nothing can be drawn, -1 for an unusable view.
int MemImgDraw_OpenTarget(MEMIMG *dest, int mode, MemImgTarget *target)
{
    target->Kind = MemImgDraw_KindOf(dest);
    if (target->Kind == KIND_NONE) return -1;
    const int *area = MemImg_GetDrawSettings()->DrawArea;
    target->Image = dest;
    target->Left = area[0] > 0 ? area[0] : 0;
    target->Top = area[1] > 0 ? area[1] : 0;
    target->Right = area[2] < dest->Width ? area[2] : dest->Width;
    target->Bottom = area[3] < dest->Height ? area[3] : dest->Height;
    target->Blend = MemImgDraw_BlendTable[target->Kind][mode];
    return target->Left < target->Right && target->Top < target->Bottom ? 0 : 1;
}

// Positions snapped to 1/256 pixel, as the rasterizer's fixed point does. Coordinates are kept
// within +-2^20 pixels so that edge products stay inside 64 bits.
const double MEMIMGDRAW_COORD_LIMIT = 1048576.0;

int MemImgDraw_Snap(float v, std::int64_t *out)
{
    if (!std::isfinite(v)) return -1;
    double d = v;
    if (d > MEMIMGDRAW_COORD_LIMIT) d = MEMIMGDRAW_COORD_LIMIT;
    if (d < -MEMIMGDRAW_COORD_LIMIT) d = -MEMIMGDRAW_COORD_LIMIT;
    *out = std::llround(d * 256.0);
    return 0;
}

std::int64_t MemImgDraw_FloorDiv(std::int64_t a, std::int64_t b) // b > 0
{
    std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Walks the rows of a convex polygon (3 or 4 snapped vertices) inside the target and calls
// emit(y, x1, x2) for each non-empty span, x2 exclusive. A pixel belongs to the polygon when its
// centre is inside, or on a top or left edge (the top-left rule), so that polygons sharing an
// edge cover each pixel once.
template <class Emit>
void MemImgDraw_Rasterize(const std::int64_t *xs, const std::int64_t *ys, int n, const MemImgTarget &target, Emit emit)
{
    std::int64_t x[4], y[4];
    std::int64_t area = 0;
    for (int i = 0; i < n; ++i)
    {
        int j = (i + 1) % n;
        area += xs[i] * ys[j] - xs[j] * ys[i];
    }
    if (area == 0) return;
    // Inside is where every edge function is positive; a mirrored polygon is walked backwards.
    for (int i = 0; i < n; ++i)
    {
        int k = area > 0 ? i : n - 1 - i;
        x[i] = xs[k];
        y[i] = ys[k];
    }
    struct Edge
    {
        std::int64_t X, Y, DX, DY, Bias;
    } edges[4];
    std::int64_t minY = y[0], maxY = y[0];
    for (int i = 0; i < n; ++i)
    {
        int j = (i + 1) % n;
        Edge &e = edges[i];
        e.X = x[i]; e.Y = y[i]; e.DX = x[j] - x[i]; e.DY = y[j] - y[i];
        e.Bias = (e.DY < 0 || (e.DY == 0 && e.DX > 0)) ? 0 : 1;
        if (y[i] < minY) minY = y[i];
        if (y[i] > maxY) maxY = y[i];
    }
    // Rows whose centre (row * 256 + 128) lies within the polygon's vertical extent.
    std::int64_t firstRow = -MemImgDraw_FloorDiv(-(minY - 128), 256), lastRow = MemImgDraw_FloorDiv(maxY - 128, 256);
    if (firstRow < target.Top) firstRow = target.Top;
    if (lastRow > target.Bottom - 1) lastRow = target.Bottom - 1;
    int axisAligned = n == 4;
    std::int64_t minX = x[0], maxX = x[0];
    for (int i = 0; i < n; ++i)
    {
        axisAligned &= edges[i].DX == 0 || edges[i].DY == 0;
        if (x[i] < minX) minX = x[i];
        if (x[i] > maxX) maxX = x[i];
    }
    if (axisAligned)
    {
        // An unrotated rectangle: the left and top edges take the centres on them, the right and
        // bottom ones do not, and every row has the same columns.
        std::int64_t left = -MemImgDraw_FloorDiv(-(minX - 128), 256), right = MemImgDraw_FloorDiv(maxX - 129, 256);
        std::int64_t bottom = MemImgDraw_FloorDiv(maxY - 129, 256);
        if (left < target.Left) left = target.Left;
        if (right > target.Right - 1) right = target.Right - 1;
        if (bottom < lastRow) lastRow = bottom;
        for (std::int64_t row = firstRow; row <= lastRow && left <= right; ++row)
            emit(static_cast<int>(row), static_cast<int>(left), static_cast<int>(right + 1));
        return;
    }
    for (std::int64_t row = firstRow; row <= lastRow; ++row)
    {
        std::int64_t cy = row * 256 + 128, left = target.Left, right = target.Right - 1;
        for (int i = 0; i < n && left <= right; ++i)
        {
            // Edge function at column c: e(c) = a - DY * 256 * c; the pixel is in when e >= Bias.
            const Edge &e = edges[i];
            std::int64_t a = e.DX * (cy - e.Y) - e.DY * (128 - e.X) - e.Bias;
            if (e.DY == 0)
            {
                if (a < 0) left = right + 1;
            }
            else if (e.DY > 0)
            {
                std::int64_t c = MemImgDraw_FloorDiv(a, e.DY * 256);
                if (c < right) right = c;
            }
            else
            {
                std::int64_t lo = -MemImgDraw_FloorDiv(a, -e.DY * 256);
                if (lo > left) left = lo;
            }
        }
        if (left <= right) emit(static_cast<int>(row), static_cast<int>(left), static_cast<int>(right + 1));
    }
}

const int MEMIMGDRAW_SPAN = 256;

// Fills spans with one colour already modulated; mode 0 or a full-alpha mode 1 stores directly.
struct MemImgFillEmit
{
    const MemImgTarget *Target;
    std::uint32_t Color;
    void operator()(int y, int x1, int x2) const { Target->Blend(Target->Row(y, x1), &Color, 0, x2 - x1); }
};

// The colour of an untextured draw after brightness and blend parameter, and the blend mode to
// use: 0 when the result is plain stores, -1 when the draw changes nothing.
int MemImgDraw_FillMode(std::uint32_t argb, std::uint32_t *color)
{
    const MemImgDrawSettings *s = MemImg_GetDrawSettings();
    int mode = s->BlendMode;
    std::uint32_t a = mode == 0 ? argb >> 24 : MemImgDraw_Mul(argb >> 24, static_cast<std::uint32_t>(s->BlendParam));
    *color = a << 24 | MemImgDraw_Mul((argb >> 16) & 255, static_cast<std::uint32_t>(s->DrawBright[0])) << 16 |
             MemImgDraw_Mul((argb >> 8) & 255, static_cast<std::uint32_t>(s->DrawBright[1])) << 8 |
             MemImgDraw_Mul(argb & 255, static_cast<std::uint32_t>(s->DrawBright[2]));
    if (mode == 1 && a == 255) return 0;
    if ((mode == 1 || mode == 2 || mode == 3) && a == 0) return -1;
    return mode;
}

} // namespace

int MemImg_DrawFillRect(MEMIMG *dest, int x1, int y1, int x2, int y2, std::uint32_t argb)
{
    std::uint32_t color;
    int mode = MemImgDraw_FillMode(argb, &color);
    MemImgTarget target;
    int state = MemImgDraw_OpenTarget(dest, mode < 0 ? 0 : mode, &target);
    if (state != 0 || mode < 0) return state < 0 ? -1 : 0;
    if (x1 < target.Left) x1 = target.Left;
    if (y1 < target.Top) y1 = target.Top;
    if (x2 > target.Right) x2 = target.Right;
    if (y2 > target.Bottom) y2 = target.Bottom;
    MemImgFillEmit emit = {&target, color};
    for (int y = y1; y < y2 && x1 < x2; ++y) emit(y, x1, x2);
    return 0;
}

int MemImg_DrawFillTriangle(MEMIMG *dest, const float x[3], const float y[3], std::uint32_t argb)
{
    std::int64_t xs[3], ys[3];
    for (int i = 0; i < 3; ++i)
        if (MemImgDraw_Snap(x[i], &xs[i]) < 0 || MemImgDraw_Snap(y[i], &ys[i]) < 0) return -1;
    std::uint32_t color;
    int mode = MemImgDraw_FillMode(argb, &color);
    MemImgTarget target;
    int state = MemImgDraw_OpenTarget(dest, mode < 0 ? 0 : mode, &target);
    if (state != 0 || mode < 0) return state < 0 ? -1 : 0;
    MemImgDraw_Rasterize(xs, ys, 3, target, MemImgFillEmit{&target, color});
    return 0;
}

namespace
{

// Texel coordinates as an affine function of the destination position:
// u = UX * x + UY * y + U0 (and v likewise), in texels.
struct MemImgAffine
{
    double UX, UY, U0, VX, VY, V0;
};

// The mapping that sends three destination points to three texel positions; -1 when the points
// are collinear.
int MemImgDraw_SolveAffine(const std::int64_t *xs, const std::int64_t *ys, const double *us, const double *vs, MemImgAffine *m)
{
    double x0 = xs[0] / 256.0, y0 = ys[0] / 256.0;
    double ax = xs[1] / 256.0 - x0, ay = ys[1] / 256.0 - y0, bx = xs[2] / 256.0 - x0, by = ys[2] / 256.0 - y0;
    double det = ax * by - ay * bx;
    if (det == 0) return -1;
    double du1 = us[1] - us[0], du2 = us[2] - us[0], dv1 = vs[1] - vs[0], dv2 = vs[2] - vs[0];
    m->UX = (du1 * by - du2 * ay) / det;
    m->UY = (du2 * ax - du1 * bx) / det;
    m->VX = (dv1 * by - dv2 * ay) / det;
    m->VY = (dv2 * ax - dv1 * bx) / det;
    m->U0 = us[0] - m->UX * x0 - m->UY * y0;
    m->V0 = vs[0] - m->VX * x0 - m->VY * y0;
    return 0;
}

struct MemImgQuadEmit
{
    const MemImgTarget *Target;
    MemImgTexture Texture;
    int SourceKind;
    MemImgDrawFetchFunction Fetch;
    MemImgDrawCopyFunction Copy;
    int Linear;
    int DirectCopy; // same layout, no alpha, nothing to modulate or blend: rows copy as they are
    MemImgModulate Modulate;
    // Texel coordinates (16 fraction bits) at the centre of pixel (0, 0) and their steps per
    // pixel along x and y; exact for the scales and turns that land on texel centres.
    std::int64_t U0, V0, DUX, DVX, DUY, DVY;

    void SetMap(const MemImgAffine &m)
    {
        const double scale = 65536.0;
        DUX = std::llround(m.UX * scale); DUY = std::llround(m.UY * scale);
        DVX = std::llround(m.VX * scale); DVY = std::llround(m.VY * scale);
        U0 = std::llround((m.UX * 0.5 + m.UY * 0.5 + m.U0) * scale);
        V0 = std::llround((m.VX * 0.5 + m.VY * 0.5 + m.V0) * scale);
    }

    void operator()(int y, int x1, int x2) const
    {
        std::uint32_t span[MEMIMGDRAW_SPAN];
        for (int x = x1; x < x2; x += MEMIMGDRAW_SPAN)
        {
            int count = x2 - x < MEMIMGDRAW_SPAN ? x2 - x : MEMIMGDRAW_SPAN;
            MemImgTexCoord c = {U0 + DUX * x + DUY * y, V0 + DVX * x + DVY * y, DUX, DVX};
            const std::uint8_t *row = CentreRow(c, count);
            if (row && DirectCopy)
            {
                // memmove: a view drawn onto another view of the same buffer may overlap it.
                std::memmove(Target->Row(y, x), row, static_cast<size_t>(count) * (SourceKind == KIND_565 ? 2 : 4));
                continue;
            }
            if (row)
                Copy(span, row, count);
            else
                Fetch(span, Texture, c, count);
            if (!Modulate.Identity) MemImgDraw_ModulateSpan(span, count, Modulate);
            Target->Blend(Target->Row(y, x), span, 1, count);
        }
    }

    // The source row when the span walks texel centres one apart inside the texture (for
    // either filter: bilinear weights are all 0 on texel centres), else null.
    const std::uint8_t *CentreRow(const MemImgTexCoord &c, int count) const
    {
        int onCentre = Linear ? ((c.U & 0xffff) == 0x8000 && (c.V & 0xffff) == 0x8000) : 1;
        if (c.DU != 0x10000 || c.DV != 0 || !onCentre) return nullptr;
        std::int64_t u = c.U >> 16, v = c.V >> 16;
        if (u < 0 || u + count > Texture.Width || v < 0 || v >= Texture.Height) return nullptr;
        return Texture.Pixels + v * Texture.Pitch + u * (SourceKind == KIND_565 ? 2 : 4);
    }
};

} // namespace

int MemImg_DrawImageQuad(MEMIMG *dest, const MEMIMG *source, const float x[4], const float y[4], int linearFilter, int useSourceAlpha)
{
    int sourceKind = MemImgDraw_KindOf(source);
    if (sourceKind == KIND_NONE) return -1;
    std::int64_t xs[4], ys[4];
    for (int i = 0; i < 4; ++i)
        if (MemImgDraw_Snap(x[i], &xs[i]) < 0 || MemImgDraw_Snap(y[i], &ys[i]) < 0) return -1;

    const MemImgDrawSettings *s = MemImg_GetDrawSettings();
    int sourceAlpha = useSourceAlpha && (sourceKind == KIND_565A || sourceKind == KIND_ARGB);
    int mode = s->BlendMode, param = s->BlendParam;
    if (mode == 0 && sourceAlpha)
    {
        mode = 1;
        param = 255;
    }
    if (mode == 0) param = 255;
    if ((mode == 1 || mode == 2 || mode == 3) && param == 0) return MemImg_IsValid(dest) ? 0 : -1;

    MemImgTarget target;
    int state = MemImgDraw_OpenTarget(dest, mode, &target);
    if (state != 0) return state < 0 ? -1 : 0;

    MemImgQuadEmit emit;
    emit.Target = &target;
    emit.Texture = {source->Pixels, source->Buffer->Pitch, source->Width, source->Height};
    emit.SourceKind = sourceKind;
    emit.Fetch = MemImgDraw_FetchTable[sourceKind][linearFilter ? 1 : 0];
    emit.Copy = MemImgDraw_CopyTable[sourceKind];
    emit.Linear = linearFilter ? 1 : 0;
    MemImgModulate &m = emit.Modulate;
    m.R = static_cast<std::uint32_t>(s->DrawBright[0]);
    m.G = static_cast<std::uint32_t>(s->DrawBright[1]);
    m.B = static_cast<std::uint32_t>(s->DrawBright[2]);
    m.AlphaScale = static_cast<std::uint32_t>(param);
    m.KeepAlpha = sourceAlpha;
    // Sources without alpha load as 255 already, so only a dropped alpha needs the stage.
    int dropsAlpha = !sourceAlpha && (sourceKind == KIND_565A || sourceKind == KIND_ARGB);
    m.Identity = m.R == 255 && m.G == 255 && m.B == 255 && param == 255 && !dropsAlpha;
    emit.DirectCopy = mode == 0 && m.Identity && sourceKind == target.Kind && (sourceKind == KIND_565 || sourceKind == KIND_XRGB);

    const double w = source->Width, h = source->Height;
    // A parallelogram (the fourth corner where the other three put it, to a rasterizer step) has
    // one mapping; any other quad is two triangles, as the hardware path draws it.
    if (std::llabs(xs[2] - (xs[1] + xs[3] - xs[0])) <= 1 && std::llabs(ys[2] - (ys[1] + ys[3] - ys[0])) <= 1)
    {
        const std::int64_t px[3] = {xs[0], xs[1], xs[3]}, py[3] = {ys[0], ys[1], ys[3]};
        const double us[3] = {0, w, 0}, vs[3] = {0, 0, h};
        MemImgAffine map;
        if (MemImgDraw_SolveAffine(px, py, us, vs, &map) == 0)
        {
            emit.SetMap(map);
            MemImgDraw_Rasterize(xs, ys, 4, target, emit);
        }
        return 0;
    }
    static const int Triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    static const double CornerU[4] = {0, 1, 1, 0}, CornerV[4] = {0, 0, 1, 1};
    for (const int *t : Triangles)
    {
        const std::int64_t px[3] = {xs[t[0]], xs[t[1]], xs[t[2]]}, py[3] = {ys[t[0]], ys[t[1]], ys[t[2]]};
        const double us[3] = {CornerU[t[0]] * w, CornerU[t[1]] * w, CornerU[t[2]] * w};
        const double vs[3] = {CornerV[t[0]] * h, CornerV[t[1]] * h, CornerV[t[2]] * h};
        MemImgAffine map;
        if (MemImgDraw_SolveAffine(px, py, us, vs, &map) == 0)
        {
            emit.SetMap(map);
            MemImgDraw_Rasterize(px, py, 3, target, emit);
        }
    }
    return 0;
}
