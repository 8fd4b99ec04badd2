// Rule transitions (OvDrawRule.cpp): a Graph drawn where a rule picture is darker than a moving
// edge, and the cross-fade of two Graphs of one size. The pixel rule is one formula for both
// back ends; the Direct3D 11 side (Windows/Direct3D11/OvDrawRuleD3D11.cpp) runs it in a pixel
// shader, software mode in OvMemImgRule.cpp.
#pragma once

#include "OvCompiler.h"
#include "OvMemImg.h"

enum { DRAWRULE_KIND_WIPE, DRAWRULE_KIND_CROSSFADE };

// The four numbers of one rule draw, as the pixel shader takes them:
//   wipe:       Edge = threshold * (256 + softness) / 255 / 255, Steep = 255 / softness (a
//               hard edge for softness 0), then per pixel, with the rule's brightness
//               b = 0.299 R + 0.587 G + 0.114 B on the 0-1 scale,
//               opacity = saturate((Edge - b) * Steep) times the Graph's own alpha;
//   cross-fade: Edge = amount / 255, the colour and alpha are lerp(graph, other, Edge).
// A Graph without an alpha channel counts as opaque (FirstAlpha / SecondAlpha 0).
struct DrawRuleParams
{
    float Edge, Steep;
    float FirstAlpha, SecondAlpha; // 1 when the Graph's (the rule's or other's) alpha counts
};
void DrawRule_MakeParams(int kind, int thresholdOrAmount, int softness, int firstAlpha, int secondAlpha, DrawRuleParams *out);
// The opacity of one wipe pixel (0-1) for a rule pixel of 8-bit red, green and blue.
float DrawRule_WipeOpacity(const DrawRuleParams *params, int r, int g, int b);

// Software mode: the drawn pixels of a rule draw (`first` and `second` of one size) as a new
// 32-bit image with alpha in `out`, ready to be drawn with its alpha. 0, or -1 (nothing made).
int MemImg_ComposeRule(MEMIMG *out, const MEMIMG *first, const MEMIMG *second, int kind, const DrawRuleParams *params);
