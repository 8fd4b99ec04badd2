// The image module's Windows side that other Windows code calls: DIB sections made from image
// files (the window module's tool-bar bitmap and background picture).
#pragma once

#include "OvBaseImage.h"
#include <windows.h>

// Loads the image file (through the stream table) into a new top-down DIB section, mirrored
// when asked. Without a hint an 8-bit image stays 8-bit with its palette and any other becomes
// 24-bit; a hint asks for its layout (a 32-bit hint on a 24-bit image is rewritten to
// ColorFormat_B8G8R8, the layout given). Null on failure, with a log line; the caller owns
// (DeleteObject) the bitmap.
HBITMAP CreateDIBGraph(const OvWChar *path, int mirror, ColorFormat *hint);
