// Host side of the image readers: the build machine has no platform image decoder or PNG
// encoder (only the library's own readers decode there); whole files are written with stdio.
#include "OvImageReadersPlatform.h"
#include "OvHostPath.h"
#include <cstdio>

int ImagePlatform_Initialize() { return 0; }
int ImagePlatform_Terminate() { return 0; }
int ImagePlatform_Decode(const void *, std::size_t, int, BaseImage *) { return -1; }
int ImagePlatform_SavePng(const OvWChar *, const BaseImage *) { return -1; }

int ImagePlatform_WriteFile(const OvWChar *path, const void *data, std::size_t size)
{
    char native[4096];
    if (HostPath_ToNative(path, native, sizeof native) < 0) return -1;
    FILE *file = std::fopen(native, "wb");
    if (!file) return -1;
    const std::size_t written = size ? std::fwrite(data, 1, size, file) : 0;
    return std::fclose(file) == 0 && written == size ? 0 : -1;
}
