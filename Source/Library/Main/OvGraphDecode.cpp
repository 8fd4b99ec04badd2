// The Graph module's door to the image readers and writers: a file (through the stream table,
// archives included) or encoded data in memory into a base image, and a base image into a
// file. Called by Graph creation, the restore after a lost device and SaveTargetImage.
#include "OvGraph.h"
#include "OvGraphPlatform.h"
#include "OvImageReaders.h"

int Graph_DecodeImage(const OvWChar *path, const void *data, std::size_t size, BaseImage *out)
{
    BaseImageLoadParams params;
    BaseImage_InitLoadParams(&params);
    params.Decompress = 0;
    // A 32-bit BMP that leaves its alpha bytes at 0 means no alpha, not an invisible picture.
    params.Bmp32AlphaCheck = 1;
    if (BaseImage_LoadFile(&params, path, path ? nullptr : data, path ? 0 : size, out) < 0) return -1;
    // Block-compressed pictures are decoded here, except those the device takes as they are
    // (BC7), which the Graph sends to its textures unchanged.
    if (out->Format.Format != 0 && !GraphPlatform_TakesBlockFormat(out->Format.Format) && BaseImage_Decompress(out) < 0)
    {
        BaseImage_Release(out);
        return -1;
    }
    return 0;
}

int Graph_SaveImage(const OvWChar *path, const BaseImage *image) { return BaseImage_SaveFile(path, image); }
