// The WAV reader over fuzzed files: every size a header states is checked against the bytes
// that are there (see FuzzSound.h for how the sound is then read).
#include "FuzzSound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size >= 1)
    {
        SoundWavInfo info;
        const OvWChar *problem = nullptr;
        Sound_ParseWav(data + 1, size - 1, &info, &problem);
    }
    FuzzSound_Run(data, size);
    return 0;
}
