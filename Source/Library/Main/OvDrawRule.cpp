// The public rule transitions, PutGraphWithRule and PutGraphBlended: the checks, the mask's
// brackets, and the hand-over to the Direct3D 11 back end or to software mode's composition.
// They draw with alpha blending at whole-pixel positions, whatever SetBlendKind and SetTint
// say: a transition shows the pictures as they are.
#include "OvDrawRule.h"
#include "OvDrawRulePlatform.h"
#include "OvApiCheck.h"
#include "OvGraph.h"
#include "OvGraphics.h"
#include "OvMask.h"
#include "../Include/Orvex.h"
#include <cmath>

// The checks both doors share; 0 with both records, or -1 (logged).
static int DrawRule_Check(const OvWChar *function, int graph, float x, float y, int second, const OvWChar *secondName,
                          GraphRecord **first, GraphRecord **other)
{
    // The checks run in a fixed order, and the first that fails logs and ends the call. Both
    // record pointers are filled before the sizes are compared, so on 0 the caller can use them
    // without testing for null.
    if (!Graphics.Started) return Api_RefuseNotStarted(function);
    *first = Graph_Get(graph);
    if (!*first || !(*first)->Image) return Api_RefuseHandle(function, OV_T("グラフィック"), graph);
    *other = Graph_Get(second);
    if (!*other || !(*other)->Image) return Api_RefuseHandle(function, OV_T("グラフィック"), second);
    // NaN and infinity are refused here because DrawRule_Draw later casts the position to int,
    // which is undefined for such values.
    if (!std::isfinite(x)) return Api_RefuseArgument(function, OV_T("x"), OV_T("%f"), static_cast<double>(x));
    if (!std::isfinite(y)) return Api_RefuseArgument(function, OV_T("y"), OV_T("%f"), static_cast<double>(y));
    // Both back ends pair the two pictures pixel by pixel without scaling, so 640 x 480 goes only
    // with 640 x 480.
    if ((*other)->Width != (*first)->Width || (*other)->Height != (*first)->Height)
        return Api_RefuseArgument(function, secondName, OV_T("%d x %d (graph は %d x %d)"), (*other)->Width, (*other)->Height,
                                  (*first)->Width, (*first)->Height);
    // Neither picture may be the current target, or the draw would read the pixels it is writing.
    int target = Graphics.TargetScreen[0].Target;
    if (target == graph || target == second) return Api_Refuse(function, OV_T("描画先のグラフィックはそれ自身に描画できません"));
    return 0;
}

static int DrawRule_Software(const GraphRecord *first, const GraphRecord *second, int x, int y, int kind, const DrawRuleParams *params)
{
    // The mask layer picks the image to draw on, so this must run between Mask_DrawBegin and
    // Mask_DrawEnd.
    MEMIMG *dest = Mask_SoftwareDrawImage(Graphics.CurrentDrawImage);
    if (!dest || !MemImg_IsValid(dest)) return -1;
    MEMIMG composed;
    // A failed composition makes no image, so there is nothing to release on this path.
    if (MemImg_ComposeRule(&composed, &first->SoftView, &second->SoftView, kind, params) < 0) return -1;
    const int *area = Graphics.DrawArea;
    // Area, blend mode and brightness are settings of the MEMIMG functions, not arguments of the
    // draw. They are set just before it, so that values left by an earlier draw have no effect.
    MemImg_SetDrawArea(area[0], area[1], area[2], area[3]);
    MemImg_SetBlendMode(0, 255);
    MemImg_SetDrawBright(255, 255, 255);
    const float x1 = static_cast<float>(x), y1 = static_cast<float>(y);
    // The far corners lie one past the last pixel: x 10 with a width of 64 spans 10 to 74.
    const float x2 = x1 + first->WidthF, y2 = y1 + first->HeightF;
    const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
    int result = MemImg_DrawImageQuad(dest, &composed, xs, ys, 0, 1);
    // The composed image belongs to this function and is released whether or not the draw
    // succeeded.
    MemImg_Release(&composed);
    return result;
}

static int DrawRule_Draw(GraphRecord *first, GraphRecord *second, float x, float y, int kind, const DrawRuleParams *params)
{
    // An empty draw area or picture counts as success, and the mask is not touched.
    if (Graphics.DrawAreaEmpty || first->Width <= 0 || first->Height <= 0) return 0;
    // Rounds to the nearest whole pixel, halves upwards: 10.5 gives 11 and -1.5 gives -1. A bare
    // cast would cut towards zero and shift negative positions.
    const int left = static_cast<int>(std::floor(x + 0.5f)), top = static_cast<int>(std::floor(y + 0.5f));
    const int rect[4] = {left, top, left + first->Width, top + first->Height};
    Mask_DrawBegin(rect);
    int result = Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11 ? GraphicsPlatform_D3D11_DrawRule(first, second, left, top, kind, params)
                                                                : DrawRule_Software(first, second, left, top, kind, params);
    // The result is held until the mask is closed, so a failed draw still ends what Mask_DrawBegin
    // started, with the same rectangle.
    Mask_DrawEnd(rect);
    return result;
}

int PutGraphWithRule(int graph, float x, float y, int ruleGraph, int threshold, int softness)
{
    const OvWChar *function = OV_T("PutGraphWithRule");
    GraphRecord *first = nullptr, *rule = nullptr;
    if (DrawRule_Check(function, graph, x, y, ruleGraph, OV_T("ruleGraph"), &first, &rule) < 0) return -1;
    if (threshold < 0 || threshold > 255) return Api_RefuseArgument(function, OV_T("threshold"), OV_T("%d"), threshold);
    if (softness < 0 || softness > 255) return Api_RefuseArgument(function, OV_T("softness"), OV_T("%d"), softness);
    DrawRuleParams params;
    // By the formula in OvDrawRule.h, threshold 128 and softness 64 give Edge = 128 * 320 / 255 /
    // 255, about 0.63, and Steep about 3.98. A rule pixel of brightness 0.5 then gets an opacity
    // of about 0.52.
    DrawRule_MakeParams(DRAWRULE_KIND_WIPE, threshold, softness, first->Image->HasAlpha, rule->Image->HasAlpha, &params);
    return DrawRule_Draw(first, rule, x, y, DRAWRULE_KIND_WIPE, &params);
}

int PutGraphBlended(int graph, float x, float y, int otherGraph, int amount)
{
    const OvWChar *function = OV_T("PutGraphBlended");
    GraphRecord *first = nullptr, *other = nullptr;
    if (DrawRule_Check(function, graph, x, y, otherGraph, OV_T("otherGraph"), &first, &other) < 0) return -1;
    if (amount < 0 || amount > 255) return Api_RefuseArgument(function, OV_T("amount"), OV_T("%d"), amount);
    DrawRuleParams params;
    // The amount travels in the threshold's place; a cross-fade has no softness, so 0 is passed.
    DrawRule_MakeParams(DRAWRULE_KIND_CROSSFADE, amount, 0, first->Image->HasAlpha, other->Image->HasAlpha, &params);
    return DrawRule_Draw(first, other, x, y, DRAWRULE_KIND_CROSSFADE, &params);
}
