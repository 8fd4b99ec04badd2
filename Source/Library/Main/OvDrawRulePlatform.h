// What rule drawing needs from the Direct3D 11 back end: one rule draw of two single-texture
// Graphs at a whole-pixel position of the current draw target, cut to the draw area.
#pragma once

#include "OvDrawRule.h"

struct GraphRecord;
int GraphicsPlatform_D3D11_DrawRule(const GraphRecord *first, const GraphRecord *second, int x, int y, int kind,
                                    const DrawRuleParams *params);
