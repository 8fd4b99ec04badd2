// The Graph module's door to the image readers and writers: a file (through the stream table,
// archives included) or encoded data in memory into a base image, and a base image into a
// file. Called by Graph creation, the restore after a lost device and SaveTargetImage.
#include "OvGraph.h"
#include "OvImageReaders.h"

int Graph_DecodeImage(const OvWChar *path, const void *data, std::size_t size, BaseImage *out)
{
    BaseImageLoadParams params;
    BaseImage_InitLoadParams(&params);
    // Block-compressed pictures are decoded by the reader: Graph textures hold plain pixels.
    params.Decompress = 1;
    // A 32-bit BMP that leaves its alpha bytes at 0 means no alpha, not an invisible picture.
    params.Bmp32AlphaCheck = 1;
    return BaseImage_LoadFile(&params, path, path ? nullptr : data, path ? 0 : size, out);
}

int Graph_SaveImage(const OvWChar *path, const BaseImage *image) { return BaseImage_SaveFile(path, image); }
