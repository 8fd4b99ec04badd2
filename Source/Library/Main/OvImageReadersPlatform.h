// What the image readers need from the system (Windows/OvBaseImageWin.cpp): the platform image
// decoder and encoder (the Windows Imaging Component) and writing a whole file.
#pragma once

#include "OvBaseImage.h"

// Loads the decoder's library for the image module's lifetime (BaseImage_Initialize and
// BaseImage_Terminate call these); the decoder also works without, loading it per call.
int ImagePlatform_Initialize();
int ImagePlatform_Terminate();

// Decodes a whole image file held in memory. 0 with `out` filled (pixels from the tracked heap
// unless headerOnly), or -1 with `out` cleared.
int ImagePlatform_Decode(const void *data, std::size_t size, int headerOnly, BaseImage *out);

// Writes a B8G8R8A8 image as a PNG file. 0 or -1.
int ImagePlatform_SavePng(const OvWChar *path, const BaseImage *image);

// Creates (or replaces) the file with these bytes. 0 or -1.
int ImagePlatform_WriteFile(const OvWChar *path, const void *data, std::size_t size);
