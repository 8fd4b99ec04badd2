// The native build's side of the sound module (OvSoundPlatform.h): there is no engine, so the
// module runs silent, with positions that move by the clock. Used by the unit tests and the
// fuzz targets of the portable sound code.
#include "OvSoundPlatform.h"

int SoundPlatform_Start(void (*)(void), const OvWChar **reason)
{
    *reason = OV_T("このビルドには音声出力がありません");
    return -1;
}

void SoundPlatform_End() {}
int SoundPlatform_QueryLatency(int *, int *) { return -1; }
void *SoundPlatform_Engine() { return nullptr; }
int SoundPlatform_SetMasterVolume(float) { return -1; }
SoundPlatformVoice SoundPlatform_VoiceCreate(int, int) { return nullptr; }
void SoundPlatform_VoiceDestroy(SoundPlatformVoice) {}
int SoundPlatform_VoiceSubmit(SoundPlatformVoice, const float *, int, int, int) { return -1; }
int SoundPlatform_VoiceStart(SoundPlatformVoice) { return -1; }
int SoundPlatform_VoiceStopAndFlush(SoundPlatformVoice) { return -1; }
int SoundPlatform_VoicePause(SoundPlatformVoice) { return -1; }
int SoundPlatform_VoiceQuery(SoundPlatformVoice, int *queued, std::uint64_t *played)
{
    *queued = 0;
    *played = 0;
    return -1;
}
int SoundPlatform_VoiceSetLevels(SoundPlatformVoice, int, float, float) { return -1; }
int SoundPlatform_VoiceSetRatio(SoundPlatformVoice, float) { return -1; }
