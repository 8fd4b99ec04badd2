// One image reader over a fuzzed file: the header alone, then the whole image, then (when it
// decodes) the same bytes through BaseImage_LoadFile with mirroring and decompression, as a
// Graph load would go. Every image is released again, also after a failure (the reader chain's
// contract: the caller releases what a reader left behind).
#pragma once

#include "FuzzCommon.h"
#include "OvImageReaders.h"
#include "OvNativeMemory.h"

typedef int (*FuzzImageReader)(const ImageReadSource *source, BaseImage *out);

inline int Fuzz_Image(FuzzImageReader reader, const std::uint8_t *data, std::size_t size)
{
    // A copy of exactly the input's size, so that a read past the file's end is seen.
    std::uint8_t *file = static_cast<std::uint8_t *>(std::malloc(size ? size : 1));
    if (size) std::memcpy(file, data, size);
    for (int headerOnly = 1; headerOnly >= 0; --headerOnly)
    {
        ImageReadSource source = {file, size, headerOnly, 1};
        BaseImage image;
        std::memset(&image, 0, sizeof image);
        const int result = reader(&source, &image);
        if (result != IMAGE_READ_OK && result != IMAGE_READ_NOT_MINE && result != IMAGE_READ_DAMAGED) std::abort();
        if (result != IMAGE_READ_OK)
        {
            BaseImage_Release(&image); // what a reader left behind is the caller's, as in the reader chain
            break;
        }
        if (!headerOnly && BaseImage_DataSize(&image) < 0) std::abort();
        BaseImage_Release(&image);
        if (headerOnly) continue;
        BaseImageLoadParams params;
        BaseImage_InitLoadParams(&params);
        params.Mirror = size & 1;
        params.Decompress = 1;
        if (BaseImage_LoadFile(&params, nullptr, file, size, &image) == 0) BaseImage_Release(&image);
    }
    std::free(file);
    return 0;
}

// A few bytes of RLE can declare a picture of up to the picture size limit (64 M pixels, 256 MiB
// of BGRA); above 64 MiB the allocation fails instead, and the readers' out-of-memory path is
// what gets fuzzed.
#define FUZZ_IMAGE_TARGET(reader)                                                                                    \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                                             \
    {                                                                                                                \
        NativeMemory_SetLimit(64u << 20);                                                                            \
        return 0;                                                                                                    \
    }                                                                                                                \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) { return Fuzz_Image(reader, data, size); }
