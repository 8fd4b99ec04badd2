// The public drawing functions and the graphics core's 2D draw operations behind them: shapes,
// Graphs and the draw settings (blend kind, tint, filter, clip rectangle). Shapes are made of
// triangles here, once, so that both back ends fill exactly the same triangles. Called by
// applications through Orvex.h.
#include "OvDraw.h"
#include "OvApiCheck.h"
#include "OvGraph.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include "OvMask.h"
#include <cmath>

// ---- Checks shared by the public functions ----

// 0 when drawing can go ahead, -1 (logged) before the graphics core has started.
static int Draw_CheckStarted(const OvWChar *function)
{
    if (!Graphics.Started) return Api_RefuseNotStarted(function);
    return 0;
}

static int Draw_Finite(float value) { return std::isfinite(value) ? 1 : 0; }

// 0 when every value is finite; otherwise -1 with a line naming the first argument that is not.
static int Draw_CheckFinite(const OvWChar *function, const float *values, const OvWChar *const *names, int num)
{
    for (int i = 0; i < num; ++i)
        if (!Draw_Finite(values[i])) return Api_RefuseArgument(function, names[i], OV_T("%f"), values[i]);
    return 0;
}

static int Draw_RefuseBadGraph(const OvWChar *function, int graph) { return Api_RefuseHandle(function, OV_T("グラフィック"), graph); }

static int Draw_IsHardware() { return Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11; }

static int Draw_SettingsChanged()
{
    if (Draw_IsHardware()) GraphicsPlatform_D3D11_DrawSettingsChanged();
    return 0;
}

// The software drawing functions take draw area, blend and brightness from their module: they
// get the graphics core's current values before each draw. Null without a draw image.
static MEMIMG *Draw_SoftwareTarget()
{
    // While the screen mask is on, drawing goes to its draw image and the mask composes it.
    MEMIMG *dest = Mask_SoftwareDrawImage(Graphics.CurrentDrawImage);
    if (!dest || !MemImg_IsValid(dest)) return nullptr;
    const GraphicsDrawSettings &d = Graphics.Draw;
    const int *area = Graphics.DrawArea;
    MemImg_SetDrawArea(area[0], area[1], area[2], area[3]);
    MemImg_SetBlendMode(d.BlendMode, d.BlendParam);
    MemImg_SetDrawBright(d.DrawBright[0], d.DrawBright[1], d.DrawBright[2]);
    return dest;
}

// ---- The screen mask's brackets ----

// The pixels a draw may touch: the bounding box of its points (x, y pairs `stride` floats
// apart), one pixel wider on each side for filtering, held inside the int range.
static void Draw_Bounds(const float *xs, const float *ys, int num, int stride, int rect[4])
{
    float minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (int i = 1; i < num; ++i)
    {
        float x = xs[i * stride], y = ys[i * stride];
        minX = x < minX ? x : minX; maxX = x > maxX ? x : maxX;
        minY = y < minY ? y : minY; maxY = y > maxY ? y : maxY;
    }
    auto toInt = [](float v) { return v != v ? 0 : v < -1.0e9f ? -1000000000 : v > 1.0e9f ? 1000000000 : static_cast<int>(std::floor(v)); };
    rect[0] = toInt(minX) - 1; rect[1] = toInt(minY) - 1;
    rect[2] = toInt(maxX) + 2; rect[3] = toInt(maxY) + 2;
}

// ---- Draw operations of the graphics core ----

static int Draw_FillRectInMask(int x1, int y1, int x2, int y2, std::uint32_t argb)
{
    if (Draw_IsHardware()) return GraphicsPlatform_D3D11_DrawFillRect(x1, y1, x2, y2, argb);
    MEMIMG *dest = Draw_SoftwareTarget();
    return dest ? MemImg_DrawFillRect(dest, x1, y1, x2, y2, argb) : -1;
}

int Graphics_Draw_FillRect(int x1, int y1, int x2, int y2, std::uint32_t argb)
{
    if (Graphics.DrawAreaEmpty || x1 >= x2 || y1 >= y2) return 0;
    const int rect[4] = {x1, y1, x2, y2};
    Mask_DrawBegin(rect);
    int result = Draw_FillRectInMask(x1, y1, x2, y2, argb);
    Mask_DrawEnd(rect);
    return result;
}

static int Draw_TrianglesInMask(const float *xy, int vertexNum, std::uint32_t argb)
{
    if (Draw_IsHardware()) return GraphicsPlatform_D3D11_DrawTriangles(xy, vertexNum, argb);
    MEMIMG *dest = Draw_SoftwareTarget();
    if (!dest) return -1;
    for (int i = 0; i + 3 <= vertexNum; i += 3)
    {
        const float x[3] = {xy[i * 2], xy[i * 2 + 2], xy[i * 2 + 4]}, y[3] = {xy[i * 2 + 1], xy[i * 2 + 3], xy[i * 2 + 5]};
        if (MemImg_DrawFillTriangle(dest, x, y, argb) < 0) return -1;
    }
    return 0;
}

int Graphics_Draw_Triangles(const float *xy, int vertexNum, std::uint32_t argb)
{
    if (Graphics.DrawAreaEmpty || vertexNum < 3) return 0;
    int rect[4];
    Draw_Bounds(xy, xy + 1, vertexNum, 2, rect);
    Mask_DrawBegin(rect);
    int result = Draw_TrianglesInMask(xy, vertexNum, argb);
    Mask_DrawEnd(rect);
    return result;
}

// ---- Shapes ----

int FillRectangle(int x1, int y1, int x2, int y2, unsigned int argb)
{
    if (Draw_CheckStarted(OV_T("FillRectangle")) < 0) return -1;
    return Graphics_Draw_FillRect(x1, y1, x2, y2, argb);
}

int FillTriangle(float x1, float y1, float x2, float y2, float x3, float y3, unsigned int argb)
{
    if (Draw_CheckStarted(OV_T("FillTriangle")) < 0) return -1;
    const float xy[6] = {x1, y1, x2, y2, x3, y3};
    static const OvWChar *const names[6] = {OV_T("x1"), OV_T("y1"), OV_T("x2"), OV_T("y2"), OV_T("x3"), OV_T("y3")};
    if (Draw_CheckFinite(OV_T("FillTriangle"), xy, names, 6) < 0) return -1;
    return Graphics_Draw_Triangles(xy, 3, argb);
}

int StrokeLine(float x1, float y1, float x2, float y2, unsigned int argb, float thickness)
{
    if (Draw_CheckStarted(OV_T("StrokeLine")) < 0) return -1;
    const float ends[5] = {x1, y1, x2, y2, thickness};
    static const OvWChar *const names[5] = {OV_T("x1"), OV_T("y1"), OV_T("x2"), OV_T("y2"), OV_T("thickness")};
    if (Draw_CheckFinite(OV_T("StrokeLine"), ends, names, 5) < 0) return -1;
    if (thickness <= 0.0f) return Api_RefuseArgument(OV_T("StrokeLine"), OV_T("thickness"), OV_T("%f"), thickness);
    float dx = x2 - x1, dy = y2 - y1;
    float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0.0f) return 0;
    // Half the thickness to each side of the line: a quad of two triangles.
    float nx = -dy / length * thickness * 0.5f, ny = dx / length * thickness * 0.5f;
    const float xy[12] = {x1 + nx, y1 + ny, x2 + nx, y2 + ny, x1 - nx, y1 - ny,
                          x1 - nx, y1 - ny, x2 + nx, y2 + ny, x2 - nx, y2 - ny};
    return Graphics_Draw_Triangles(xy, 6, argb);
}

enum { DRAW_CIRCLE_SEGMENT_MIN = 12, DRAW_CIRCLE_SEGMENT_MAX = 512 };

int FillCircle(float centerX, float centerY, float radius, unsigned int argb)
{
    if (Draw_CheckStarted(OV_T("FillCircle")) < 0) return -1;
    const float values[3] = {centerX, centerY, radius};
    static const OvWChar *const names[3] = {OV_T("centerX"), OV_T("centerY"), OV_T("radius")};
    if (Draw_CheckFinite(OV_T("FillCircle"), values, names, 3) < 0) return -1;
    if (radius < 0.0f) return Api_RefuseArgument(OV_T("FillCircle"), OV_T("radius"), OV_T("%f"), radius);
    if (radius == 0.0f) return 0;
    // Edges of about three pixels keep the polygon within a fiftieth of a pixel of the circle
    // for radii up to a few hundred pixels.
    float segments = radius * 2.0943951f;
    int n = segments < DRAW_CIRCLE_SEGMENT_MIN ? DRAW_CIRCLE_SEGMENT_MIN : segments > DRAW_CIRCLE_SEGMENT_MAX ? DRAW_CIRCLE_SEGMENT_MAX : static_cast<int>(segments);
    float xy[DRAW_CIRCLE_SEGMENT_MAX * 6];
    const float step = 6.2831853f / static_cast<float>(n);
    float px = centerX + radius, py = centerY;
    for (int i = 0; i < n; ++i)
    {
        // The last point is the first one exactly, so the fan closes without a gap.
        float nxp = i + 1 == n ? centerX + radius : centerX + radius * std::cos(step * static_cast<float>(i + 1));
        float nyp = i + 1 == n ? centerY : centerY + radius * std::sin(step * static_cast<float>(i + 1));
        float *t = xy + i * 6;
        t[0] = centerX; t[1] = centerY;
        t[2] = px; t[3] = py;
        t[4] = nxp; t[5] = nyp;
        px = nxp;
        py = nyp;
    }
    return Graphics_Draw_Triangles(xy, n * 3, argb);
}

// ---- Graphs ----

// One Graph quad on either back end (inside the mask's brackets).
static int Draw_GraphInMask(GraphRecord *graph, const float x[4], const float y[4])
{
    const int hasAlpha = graph->Image->HasAlpha;
    if (!Draw_IsHardware())
    {
        MEMIMG *dest = Draw_SoftwareTarget();
        if (!dest) return -1;
        return MemImg_DrawImageQuad(dest, &graph->SoftView, x, y, Graphics.Draw.DrawMode == FILTER_KIND_LINEAR, hasAlpha);
    }
    const float ax = (x[1] - x[0]) / graph->WidthF, ay = (y[1] - y[0]) / graph->WidthF;   // per Graph pixel to the right
    const float bx = (x[3] - x[0]) / graph->HeightF, by = (y[3] - y[0]) / graph->HeightF; // per Graph pixel down
    for (int i = 0; i < graph->DrawPieceNum; ++i)
    {
        const GraphDrawPiece &piece = graph->DrawPieces[i];
        const float gx[4] = {piece.X1, piece.X2, piece.X2, piece.X1}, gy[4] = {piece.Y1, piece.Y1, piece.Y2, piece.Y2};
        float px[4], py[4];
        for (int k = 0; k < 4; ++k)
        {
            px[k] = x[0] + gx[k] * ax + gy[k] * bx;
            py[k] = y[0] + gx[k] * ay + gy[k] * by;
        }
        if (GraphicsPlatform_D3D11_DrawGraphPiece(graph, piece.PieceIndex, px, py, piece.U1, piece.V1, piece.U2, piece.V2, hasAlpha) < 0)
            return -1;
    }
    return 0;
}

// Draws the Graph with its corners (top-left, top-right, bottom-right, bottom-left) at x, y:
// each texture piece lands where its part of the Graph maps to under the same affine map.
static int Draw_Graph(const OvWChar *function, int handle, GraphRecord *graph, const float x[4], const float y[4])
{
    if (!graph || !graph->Image) return Draw_RefuseBadGraph(function, handle);
    if (Graphics.TargetScreen[0].Target == handle)
        return Api_RefuseArgument(function, OV_T("graph"), OV_T("0x%08x (今の描画先そのもの)"), static_cast<unsigned int>(handle));
    // Finite arguments can still put a corner out of the float range (a huge scale).
    for (int k = 0; k < 4; ++k)
        if (!Draw_Finite(x[k]) || !Draw_Finite(y[k])) return Api_Refuse(function, OV_T("グラフィックの角が有限の値になりません"));
    if (Graphics.DrawAreaEmpty || graph->Width <= 0 || graph->Height <= 0) return 0;
    int rect[4];
    Draw_Bounds(x, y, 4, 1, rect);
    Mask_DrawBegin(rect);
    int result = Draw_GraphInMask(graph, x, y);
    Mask_DrawEnd(rect);
    return result;
}

int PutGraph(int graph, float x, float y)
{
    if (Draw_CheckStarted(OV_T("PutGraph")) < 0) return -1;
    GraphRecord *record = Graph_Get(graph);
    if (!record) return Draw_RefuseBadGraph(OV_T("PutGraph"), graph);
    const float at[2] = {x, y};
    static const OvWChar *const names[2] = {OV_T("x"), OV_T("y")};
    if (Draw_CheckFinite(OV_T("PutGraph"), at, names, 2) < 0) return -1;
    const float x2 = x + record->WidthF, y2 = y + record->HeightF;
    const float xs[4] = {x, x2, x2, x}, ys[4] = {y, y, y2, y2};
    return Draw_Graph(OV_T("PutGraph"), graph, record, xs, ys);
}

int PutGraphScaled(int graph, float x1, float y1, float x2, float y2)
{
    if (Draw_CheckStarted(OV_T("PutGraphScaled")) < 0) return -1;
    const float corners[4] = {x1, y1, x2, y2};
    static const OvWChar *const names[4] = {OV_T("x1"), OV_T("y1"), OV_T("x2"), OV_T("y2")};
    if (Graph_Get(graph) && Draw_CheckFinite(OV_T("PutGraphScaled"), corners, names, 4) < 0) return -1;
    const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
    return Draw_Graph(OV_T("PutGraphScaled"), graph, Graph_Get(graph), xs, ys);
}

int PutGraphRotated(int graph, float centerX, float centerY, float scale, float radians)
{
    if (Draw_CheckStarted(OV_T("PutGraphRotated")) < 0) return -1;
    GraphRecord *record = Graph_Get(graph);
    if (!record) return Draw_RefuseBadGraph(OV_T("PutGraphRotated"), graph);
    const float values[4] = {centerX, centerY, scale, radians};
    static const OvWChar *const names[4] = {OV_T("centerX"), OV_T("centerY"), OV_T("scale"), OV_T("radians")};
    if (Draw_CheckFinite(OV_T("PutGraphRotated"), values, names, 4) < 0) return -1;
    // Corners around the centre, turned clockwise on screen (y grows downwards).
    const float hw = record->WidthF * scale * 0.5f, hh = record->HeightF * scale * 0.5f;
    const float c = std::cos(radians), s = std::sin(radians);
    const float cx[4] = {-hw, hw, hw, -hw}, cy[4] = {-hh, -hh, hh, hh};
    float xs[4], ys[4];
    for (int k = 0; k < 4; ++k)
    {
        xs[k] = centerX + cx[k] * c - cy[k] * s;
        ys[k] = centerY + cx[k] * s + cy[k] * c;
    }
    return Draw_Graph(OV_T("PutGraphRotated"), graph, record, xs, ys);
}

// ---- Draw settings ----

int SetBlendKind(int kind, int amount)
{
    if (Draw_CheckStarted(OV_T("SetBlendKind")) < 0) return -1;
    if (kind < BLEND_KIND_NONE || kind > BLEND_KIND_MULTIPLY) return Api_RefuseArgument(OV_T("SetBlendKind"), OV_T("kind"), OV_T("%d"), kind);
    if (amount < 0 || amount > 255) return Api_RefuseArgument(OV_T("SetBlendKind"), OV_T("amount"), OV_T("%d"), amount);
    // The kinds are the graphics core's blend modes 0 to 4; BLEND_KIND_NONE draws opaque.
    Graphics.Draw.BlendMode = kind;
    Graphics.Draw.BlendParam = kind == BLEND_KIND_NONE ? 255 : amount;
    return Draw_SettingsChanged();
}

int SetTint(int red, int green, int blue)
{
    if (Draw_CheckStarted(OV_T("SetTint")) < 0) return -1;
    const int values[3] = {red, green, blue};
    static const OvWChar *const names[3] = {OV_T("red"), OV_T("green"), OV_T("blue")};
    for (int i = 0; i < 3; ++i)
        if (values[i] < 0 || values[i] > 255) return Api_RefuseArgument(OV_T("SetTint"), names[i], OV_T("%d"), values[i]);
    Graphics.Draw.DrawBright[0] = red;
    Graphics.Draw.DrawBright[1] = green;
    Graphics.Draw.DrawBright[2] = blue;
    return Draw_SettingsChanged();
}

int SetFilterKind(int kind)
{
    if (Draw_CheckStarted(OV_T("SetFilterKind")) < 0) return -1;
    if (kind != FILTER_KIND_NEAREST && kind != FILTER_KIND_LINEAR) return Api_RefuseArgument(OV_T("SetFilterKind"), OV_T("kind"), OV_T("%d"), kind);
    Graphics.Draw.DrawMode = kind;
    return Draw_SettingsChanged();
}

int SetClipRectangle(int x1, int y1, int x2, int y2)
{
    if (Draw_CheckStarted(OV_T("SetClipRectangle")) < 0) return -1;
    if (SetTargetClipRect(x1, y1, x2, y2) < 0) return Api_Refuse(OV_T("SetClipRectangle"), OV_T("描画先の大きさが分かりません"));
    return 0;
}
