// The screen mask: an 8-bit image as large as the screen that decides, pixel by pixel, where
// drawing may change the draw target; the "Mask" handles (pictures stamped into it); the
// draw-begin and draw-end brackets the graphics core puts around every 2D draw; the public
// mask functions. Portable: the Direct3D 11 mask screen is behind OvMaskPlatform.h.
#pragma once

#include "OvCompiler.h"
#include "OvHandle.h"
#include "OvMemImg.h"

// A "Mask" handle's record (at most MASK_RECORD_SIZE bytes, the header included): one byte
// per pixel, rows Pitch bytes apart, in a tracked block the delete callback frees.
enum { MASK_RECORD_SIZE = 120 };
struct MaskRecord
{
    HandleHeader Header;
    std::uint8_t *Pixels;
    int Width, Height, Pitch;
};

// The module's process-wide state. Every field is run-time state: the graphics shutdown
// clears it (a screen-mode change keeps the image and the handles, see Mask_Terminate).
struct MaskState
{
    int Initialised;
    int ScreenWanted;        // a mask screen is wanted (the public functions ask for one)
    int Use;                 // the application draws through the mask
    int Valid;               // Use and ScreenWanted both set
    int Reverse;             // 1: drawing lands where the mask byte is non-zero; 0: where it is 0
    int Nesting;             // draw-begin calls not yet closed by a draw end
    std::uint8_t *Image;     // Width x Height bytes, rows Pitch (a multiple of 4) apart
    int Width, Height, Pitch;
    MEMIMG DrawImage;        // software drawing: where drawing goes while the mask is on
    int DrawImageCreated;
};
extern MaskState Mask;

// Start and end, called by the graphics start-up and shutdown only.
int Mask_Initialize();       // 0, or -1 when already initialised
int Mask_Terminate();        // 0, or -1 when not initialised

// wanted 0 does nothing; otherwise grows the mask image (never shrinks it) to at least
// width x height, keeping its contents, and makes the back end's objects for it. 0 or -1.
int Mask_CreateScreen(int wanted, int width, int height);
// After the screen was rebuilt: the back end's objects again, at least the screen's size,
// and the use setting applied again. 0, or -1 when not initialised.
int Mask_RestoreScreen();
// Frees the mask image and every back-end object of the mask. 0.
int Mask_ReleaseScreen();
// Before the graphics are rebuilt: releases the back end's objects, keeps the image. 0.
int Mask_ReleaseScreenObjects();
int Mask_SetUse(int use);    // 0, or -1 when not initialised or there is no mask image
int Mask_GetUse();
int Mask_IsValid();
// Bracket one draw; rect is left, top, right, bottom in pixels of the draw target (any order).
int Mask_DrawBegin(const int rect[4]);
int Mask_DrawEnd(const int rect[4]);
int Mask_DeleteAll();        // every "Mask" handle; -1 when not initialised

// The image software drawing goes to: the mask draw image while the mask is on and matches
// the target's pixel format, else the target itself.
MEMIMG *Mask_SoftwareDrawImage(MEMIMG *target);

// "Mask" handles. A blank (all 0) mask of width x height: its handle, or -1 (logged).
int Mask_Create(int width, int height);
MaskRecord *Mask_Get(int handle); // null for anything but a live "Mask" handle
// Writes the mask's non-zero bytes into the screen mask with its top-left corner at (x, y):
// their own value (set) or 0 (clear). 0 or -1.
int Mask_Stamp(int handle, int x, int y, int clear);
// Sets the bytes x1 <= x < x2, y1 <= y < y2 of the screen mask (clamped to it) to value. 0 or -1.
int Mask_FillRegion(int x1, int y1, int x2, int y2, int value);
