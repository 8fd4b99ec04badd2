// The Ogg Vorbis path over fuzzed files: stb_vorbis decoding whole and block by block, seeking
// back at loop seams, and the loop comments read (see FuzzSound.h).
#include "FuzzSound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzSound_Run(data, size);
    return 0;
}
