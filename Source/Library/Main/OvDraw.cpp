// The public drawing functions and the graphics core's 2D draw operations behind them: shapes,
// Graphs and the draw settings (blend kind, tint, filter, clip rectangle). Shapes are made of
// triangles here, once, so that both back ends fill exactly the same triangles. Called by
// applications through Orvex.h.
#include "OvDraw.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include <cmath>

// ---- Checks shared by the public functions ----

static int Draw_Refuse(const OvWChar *function, const OvWChar *reason)
{
    Log_Printf(OV_T("%s: %s"), function, reason);
    return -1;
}

// 0 when drawing can go ahead, -1 (logged) before the graphics core has started.
static int Draw_CheckStarted(const OvWChar *function)
{
    if (!Graphics.Started) return Draw_Refuse(function, OV_T("グラフィックス機能が初期化されていません"));
    return 0;
}

static int Draw_Finite(float value) { return std::isfinite(value) ? 1 : 0; }

static int Draw_AllFinite(const float *values, int num)
{
    for (int i = 0; i < num; ++i)
        if (!Draw_Finite(values[i])) return 0;
    return 1;
}

static int Draw_IsHardware() { return Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11; }

static int Draw_SettingsChanged()
{
    if (Draw_IsHardware()) GraphicsPlatform_D3D11_DrawSettingsChanged();
    return 0;
}

// ---- Draw operations of the graphics core ----

int Graphics_Draw_FillRect(int x1, int y1, int x2, int y2, std::uint32_t argb)
{
    if (Graphics.DrawAreaEmpty || x1 >= x2 || y1 >= y2) return 0;
    if (Draw_IsHardware()) return GraphicsPlatform_D3D11_DrawFillRect(x1, y1, x2, y2, argb);
    return -1;
}

int Graphics_Draw_Triangles(const float *xy, int vertexNum, std::uint32_t argb)
{
    if (Graphics.DrawAreaEmpty || vertexNum < 3) return 0;
    if (Draw_IsHardware()) return GraphicsPlatform_D3D11_DrawTriangles(xy, vertexNum, argb);
    return -1;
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
    if (!Draw_AllFinite(xy, 6)) return Draw_Refuse(OV_T("FillTriangle"), OV_T("座標が有限の値ではありません"));
    return Graphics_Draw_Triangles(xy, 3, argb);
}

int StrokeLine(float x1, float y1, float x2, float y2, unsigned int argb, float thickness)
{
    if (Draw_CheckStarted(OV_T("StrokeLine")) < 0) return -1;
    const float ends[4] = {x1, y1, x2, y2};
    if (!Draw_AllFinite(ends, 4)) return Draw_Refuse(OV_T("StrokeLine"), OV_T("座標が有限の値ではありません"));
    if (!Draw_Finite(thickness) || thickness <= 0.0f) return Draw_Refuse(OV_T("StrokeLine"), OV_T("線の太さが正の値ではありません"));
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
    if (!Draw_AllFinite(values, 3)) return Draw_Refuse(OV_T("FillCircle"), OV_T("座標か半径が有限の値ではありません"));
    if (radius < 0.0f) return Draw_Refuse(OV_T("FillCircle"), OV_T("半径が負の値です"));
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

// ---- Draw settings ----

int SetBlendKind(int kind, int amount)
{
    if (Draw_CheckStarted(OV_T("SetBlendKind")) < 0) return -1;
    if (kind < BLEND_KIND_NONE || kind > BLEND_KIND_MULTIPLY) return Draw_Refuse(OV_T("SetBlendKind"), OV_T("ブレンドの種類が不正です"));
    if (amount < 0 || amount > 255) return Draw_Refuse(OV_T("SetBlendKind"), OV_T("ブレンドの量が 0 から 255 の範囲外です"));
    // The kinds are the graphics core's blend modes 0 to 4; BLEND_KIND_NONE draws opaque.
    Graphics.Draw.BlendMode = kind;
    Graphics.Draw.BlendParam = kind == BLEND_KIND_NONE ? 255 : amount;
    return Draw_SettingsChanged();
}

int SetTint(int red, int green, int blue)
{
    if (Draw_CheckStarted(OV_T("SetTint")) < 0) return -1;
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255)
        return Draw_Refuse(OV_T("SetTint"), OV_T("色の値が 0 から 255 の範囲外です"));
    Graphics.Draw.DrawBright[0] = red;
    Graphics.Draw.DrawBright[1] = green;
    Graphics.Draw.DrawBright[2] = blue;
    return Draw_SettingsChanged();
}

int SetFilterKind(int kind)
{
    if (Draw_CheckStarted(OV_T("SetFilterKind")) < 0) return -1;
    if (kind != FILTER_KIND_NEAREST && kind != FILTER_KIND_LINEAR) return Draw_Refuse(OV_T("SetFilterKind"), OV_T("フィルターの種類が不正です"));
    Graphics.Draw.DrawMode = kind;
    return Draw_SettingsChanged();
}

int SetClipRectangle(int x1, int y1, int x2, int y2)
{
    if (Draw_CheckStarted(OV_T("SetClipRectangle")) < 0) return -1;
    if (SetTargetClipRect(x1, y1, x2, y2) < 0) return Draw_Refuse(OV_T("SetClipRectangle"), OV_T("描画先の大きさが分かりません"));
    return 0;
}
