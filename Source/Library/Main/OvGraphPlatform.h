// What the Graph module needs from the back end: one small function per texture operation,
// implemented on the Windows side (Windows/Direct3D11/OvGraphicsD3D11Texture.cpp). Each does nothing and
// returns 0 (or null) unless the Direct3D 11 back end is the one running.
#pragma once

#include "OvGraph.h"

// Creates whatever textures the image's pieces are missing (empty; render targets cleared).
int GraphPlatform_CreateTextures(GraphImage *image);
// Releases every back-end object of the image.
int GraphPlatform_ReleaseTextures(GraphImage *image);
// Sends sourceRect (left, top, right, bottom) of the colour image, with an optional alpha image
// whose red channel becomes alpha, to (destX, destY) of the image, piece by piece.
int GraphPlatform_Transfer(GraphImage *image, const BaseImage *color, const BaseImage *alpha, const int *sourceRect,
                           int destX, int destY);
// Read-back of a draw target (graph null: the screen); the pixels stay valid until the unlock.
int GraphPlatform_LockTarget(const int *rect, BaseImage *out, const GraphRecord *graph, int surface, int mip);
int GraphPlatform_UnlockTarget();
// Copies rect of a draw target (source null: the screen) to (destX, destY) of the Graph.
int GraphPlatform_CopyFromTarget(const GraphRecord *source, const int *rect, GraphRecord *dest, int destX, int destY);
// Puts the Graph's pixels on the current draw target with its top-left at (x, y), unfiltered;
// alphaBlend blends by the Graph's alpha, otherwise its pixels replace the target's.
int GraphPlatform_PutToTarget(const GraphRecord *graph, int x, int y, int alphaBlend);
// 1 when a block-compressed source of the given kind must be decoded for this image.
int GraphPlatform_MustConvertBlock(const GraphImage *image, int kind);
// 1 when the device takes pictures of the block-compressed kind (ColorFormat::Format) as they are.
int GraphPlatform_TakesBlockFormat(int kind);
// Sends the first level of a block-compressed picture of the image's own kind to its textures
// as it is (no decoding). 0, or -1.
int GraphPlatform_TransferBlocks(GraphImage *image, const BaseImage *blocks);
// The whole image read back into out, a B8G8R8A8 base image of the image's size.
int GraphPlatform_ReadImage(GraphImage *image, BaseImage *out);
// Graphics shutdown: the lock and the shared transfer memory go.
int GraphPlatform_EndTextures();
