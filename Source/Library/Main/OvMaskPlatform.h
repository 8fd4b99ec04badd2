// What the screen mask needs from the Direct3D 11 back end: the mask screen that drawing goes
// to while the mask is on, the texture copy of the mask image, and the composition of the two
// onto the real draw target. Implemented in Windows/Direct3D11/OvMaskD3D11.cpp; every call does nothing
// (0) unless the Direct3D 11 back end is running.
#pragma once

#include "OvCompiler.h"

// The mask image as the module holds it (one byte per pixel, rows Pitch bytes apart).
struct MaskImageView
{
    const std::uint8_t *Pixels;
    int Width, Height, Pitch;
};

// The mask image texture (uploaded from image) and the mask screen, each when missing. 0 or -1.
int Graphics_D3D11_MaskScreen_Create(const MaskImageView *image);
// The two halves of a growth: Begin keeps the old mask screen aside and drops the image
// texture; End uploads the new image, moves what the old mask screen held into the new one
// and releases the old one. 0 or -1.
int Graphics_D3D11_MaskScreen_ResizeBegin();
int Graphics_D3D11_MaskScreen_ResizeEnd(int oldWidth, int oldHeight, const MaskImageView *image);
// Uploads the part rect (left, top, right, bottom) of the changed mask image. 0 or -1.
int Graphics_D3D11_MaskScreen_UpdateImage(const int rect[4], const MaskImageView *image);
// Copies rect of the real draw target into the mask screen (the start of one masked draw).
int Graphics_D3D11_MaskScreen_DrawBegin(const int rect[4]);
// Composes rect of the mask screen onto the real draw target where the mask lets it through.
int Graphics_D3D11_MaskScreen_Apply(const int rect[4], int reverse);
// Render target 0 becomes the mask screen while the mask is on, else the real draw target.
int Graphics_D3D11_MaskScreen_SetDrawTarget();
int Graphics_D3D11_MaskScreen_Release();
