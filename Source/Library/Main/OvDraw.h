// The graphics core's 2D draw operations behind the public drawing functions (OvDraw.cpp): each
// goes to the Direct3D 11 batch or, in software mode, to the MEMIMG drawing functions on the
// current draw image, with the core's draw settings. Used by the public functions and by
// other modules that draw (a Graph copied onto a target, for one).
#pragma once

#include "OvCompiler.h"

// Pixels x1 <= x < x2, y1 <= y < y2 of the current draw target; 0 or -1.
int Graphics_Draw_FillRect(int x1, int y1, int x2, int y2, std::uint32_t argb);
// A list of whole triangles (x, y pairs, three per triangle).
int Graphics_Draw_Triangles(const float *xy, int vertexNum, std::uint32_t argb);
