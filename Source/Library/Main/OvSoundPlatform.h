// What the sound module needs from the system: an engine with one output, and source voices
// that play queued blocks of 32-bit float frames (mono or stereo) at their own rate. The
// Windows side is Windows/OvSoundXAudio2.cpp; the native build's Host/OvSoundHost.cpp has no
// engine, so the module runs silent there. Called by OvSound.cpp only.
#pragma once

#include "OvCompiler.h"

typedef void *SoundPlatformVoice;

// Starts the engine. `wake` is called from the engine's own thread whenever a voice has
// finished a block (it must only signal). 0 with the engine running; -1 when there is no
// output (the reason goes into `reason`, a short line for the log) and nothing was started.
int SoundPlatform_Start(void (*wake)(void), const OvWChar **reason);
// Ends the engine; every voice must have been destroyed before.
void SoundPlatform_End();
// The engine's reported latency in frames of its output rate (either may be null). 0 or -1.
int SoundPlatform_QueryLatency(int *frames, int *rate);
int SoundPlatform_SetMasterVolume(float volume);
// The engine object itself (IXAudio2 on Windows), null when silent: for the benchmark's calls
// made by hand on the same engine.
void *SoundPlatform_Engine();

// A voice for float frames of `channels` (1 or 2) at `rate`, able to play up to 4x faster.
// Null on failure. Created stopped.
SoundPlatformVoice SoundPlatform_VoiceCreate(int channels, int rate);
void SoundPlatform_VoiceDestroy(SoundPlatformVoice voice);
// Queues frames that must stay valid until the voice has played or dropped them. `last`
// marks the end of the sound. 0 or -1.
int SoundPlatform_VoiceSubmit(SoundPlatformVoice voice, const float *frames, int frameCount, int channels, int last);
int SoundPlatform_VoiceStart(SoundPlatformVoice voice);
// Stops at once and drops every queued block; the blocks are free once the queued count is 0.
int SoundPlatform_VoiceStopAndFlush(SoundPlatformVoice voice);
// Stops (pause) without dropping anything; Start goes on from there.
int SoundPlatform_VoicePause(SoundPlatformVoice voice);
// Blocks still queued, and frames played since the voice was created.
int SoundPlatform_VoiceQuery(SoundPlatformVoice voice, int *queued, std::uint64_t *played);
// Gains of the left and right output for the voice's channels (a mono voice goes to both).
int SoundPlatform_VoiceSetLevels(SoundPlatformVoice voice, int channels, float left, float right);
int SoundPlatform_VoiceSetRatio(SoundPlatformVoice voice, float ratio);
