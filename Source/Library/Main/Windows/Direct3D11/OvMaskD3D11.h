// The back end's side of the screen mask (OvMaskD3D11.cpp) that the back end itself calls:
// the draw-target selection hands render target 0 to the mask screen while the mask is on.
#pragma once

#include "OvMaskPlatform.h"

// After the real draw target was bound: the mask screen takes its place while the mask is on
// and the mask screen exists (its depth target only when it has the same size). 0.
int Graphics_D3D11_MaskScreen_BindIfOn();
// The mask's objects, for tests (null when absent; no reference added).
struct ID3D11Texture2D;
ID3D11Texture2D *Graphics_D3D11_MaskScreen_GetScreenTexture();
ID3D11Texture2D *Graphics_D3D11_MaskScreen_GetImageTexture();
