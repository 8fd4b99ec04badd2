// What the two sound targets share: the fuzzed bytes opened as a sound (decoded whole or as a
// stream, as the first byte says) and read through the voices' cursor, looped or not, as far as
// a few dozen blocks go.
#pragma once

#include "FuzzCommon.h"
#include "OvMemory.h"
#include "OvSound.h"

inline void FuzzSound_Run(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) return;
    int stream = data[0] & 1, loop = (data[0] >> 1) & 1;
    ++data;
    --size;
    std::uint8_t *copy = static_cast<std::uint8_t *>(OV_ALLOC(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    SoundBody body = {};
    const OvWChar *problem = nullptr;
    if (SoundSource_Open(copy, size, stream, &body.Source, &problem) < 0) return;
    // A loop range inside the sound, as SetSoundLoopRange would let through.
    std::int64_t length = body.Source.Length;
    body.LoopStart = length / 3;
    body.LoopEnd = length - length / 5 > body.LoopStart ? length - length / 5 : length;
    SoundCursor cursor = {0, loop};
    static float block[SOUND_BLOCK_FRAMES * SOUND_CHANNELS_MAX];
    for (int i = 0; i < 48; ++i)
    {
        int frames = 0, last = 0;
        Sound_NextPiece(&body, &cursor, block, SOUND_BLOCK_FRAMES, &frames, &last);
        if (frames == 0 || last) break;
    }
    SoundSource_Close(&body.Source);
}
