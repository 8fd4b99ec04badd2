// The sound module: "Sound" handles, the WAV reader and the Ogg Vorbis path (OvSoundDecode.cpp),
// the voice pool and the feeding thread with its loop seams and fades (OvSound.cpp), and the
// public sound functions (OvSoundPublic.cpp). Portable: the engine is behind OvSoundPlatform.h.
#pragma once

#include "OvCompiler.h"
#include "OvHandle.h"
#include "OvThread.h"

struct stb_vorbis;

enum
{
    SOUND_SOURCE_PCM = 0,    // decoded whole: float frames in memory
    SOUND_SOURCE_WAV = 1,    // WAV bytes in memory, converted block by block
    SOUND_SOURCE_VORBIS = 2, // Ogg Vorbis bytes in memory, decoded block by block
};

// Limits a sound file must keep (what XAudio2 takes).
enum
{
    SOUND_RATE_MIN = 1000,
    SOUND_RATE_MAX = 200000,
    SOUND_CHANNELS_MAX = 2,
};

// A WAV file's format and where its samples lie, every size checked against the file.
struct SoundWavInfo
{
    int Channels, Rate, Bits, IsFloat, BlockAlign;
    std::uint64_t DataOffset, DataBytes;
    std::int64_t Frames;
};

// What a sound plays from, and how to read any stretch of it as float frames.
struct SoundSource
{
    int Kind;
    int Channels, Rate;
    std::int64_t Length;            // frames
    float *Pcm;                     // SOUND_SOURCE_PCM: Length x Channels floats
    std::uint8_t *Data;             // streams: the file's bytes (owned)
    std::size_t DataSize;
    SoundWavInfo Wav;               // SOUND_SOURCE_WAV
    stb_vorbis *Vorbis;             // SOUND_SOURCE_VORBIS: the decoder (the feeding thread's)
    void *VorbisMemory;             // the block the decoder takes its memory from
    std::int64_t VorbisPosition;    // the frame the decoder gives next
    std::int64_t LoopStart, LoopLength; // from LOOPSTART / LOOPLENGTH comments; -1 when absent
};

// The WAV reader. 0, or -1 with the problem (a short line for the log).
int Sound_ParseWav(const std::uint8_t *data, std::size_t size, SoundWavInfo *info, const OvWChar **problem);
// Frames [first, first + count) of a parsed WAV as float, -1..1.
void Sound_ConvertWavFrames(const SoundWavInfo *info, const std::uint8_t *data, std::int64_t first, int count, float *out);
// Opens `data` (OV_ALLOC'ed, taken over whatever the result) as WAV or Ogg Vorbis, told apart by
// content. stream 0 decodes everything now. 0, or -1 with the problem and nothing kept.
int SoundSource_Open(std::uint8_t *data, std::size_t size, int stream, SoundSource *source, const OvWChar **problem);
// Reads frames [position, position + count) into out; the number read, less only at the end
// of the data (or where damaged data stops the decoder).
int SoundSource_Read(SoundSource *source, std::int64_t position, float *out, int count);
void SoundSource_Close(SoundSource *source);

// ---- Sounds, voices and the feeding thread ----

enum
{
    SOUND_VOICE_MAX = 96,        // voices in the pool (64 effects at once and more)
    SOUND_VOICES_PER_SOUND = 8,  // a sound's voices at once; the oldest is cut for a ninth
    SOUND_QUEUE_DEPTH = 3,       // blocks queued ahead per voice (triple buffering)
    SOUND_BLOCK_FRAMES = 4096,   // frames of a decoded block
    SOUND_FADE_MS = 8,           // a stop fades out over this long
    SOUND_FADE_MARGIN_MS = 40,   // ...starting this far past what the engine has played
    SOUND_TICK_MS = 5,           // the feeding thread looks at the voices this often (silent)
    SOUND_ENGINE_TICK_MS = 20,   // ...and at least this often with an engine
};

// A sound's data and settings. Apart from the handle so that a voice still draining, or a
// block being decoded, keeps it alive after ReleaseSound.
struct SoundBody
{
    SoundSource Source;
    int Stream;
    std::int64_t LoopStart, LoopEnd; // the looped range [LoopStart, LoopEnd)
    float Volume, Pan, Speed;
    int Paused;
    int Voices;      // voices bound to it
    int Decoding;    // the feeding thread is decoding a block of it outside the lock
    int Released;    // the handle is gone; freed when Voices and Decoding are 0
    int Handle;
};

enum { SOUND_RECORD_SIZE = 128 };
struct SoundRecord
{
    HandleHeader Header;
    SoundBody *Body;
};

// Where a voice reads next: the position in the sound, and whether it loops.
struct SoundCursor
{
    std::int64_t Position;
    int Loop;
};

// The next stretch of a voice's PCM: `scratch` (room for scratchFrames frames) filled by copying
// or decoding, going round the loop as often as it takes. Returns scratch, or null at the end;
// sets *frames and *last when nothing follows. The loop seam happens here.
const float *Sound_NextPiece(SoundBody *body, SoundCursor *cursor, float *scratch, int scratchFrames, int *frames, int *last);

// Start and end, from the library's sequences only.
int Sound_Initialize();
int Sound_Terminate();
int Sound_IsStarted();
int Sound_IsSilent();

// The module's calls behind the public functions (handles checked by the caller or here).
int Sound_CreateFromBytes(std::uint8_t *data, std::size_t size, int stream, const OvWChar **problem);
int Sound_CreateFromFile(const OvWChar *path, int stream, const OvWChar **problem);
// The steps of those two, for loads on the loader threads: the file's bytes (OV_ALLOC'ed) or
// -1 with the problem; a sound's body opened from bytes (taken over) or null with the problem;
// a body put into a Sound handle (-1 when there is no such handle); a body never put into one
// closed and freed.
int Sound_ReadFile(const OvWChar *path, std::uint8_t **data, std::size_t *size, const OvWChar **problem);
SoundBody *Sound_OpenBody(std::uint8_t *data, std::size_t size, int stream, const OvWChar **problem);
int Sound_AttachBody(int handle, SoundBody *body);
void Sound_CloseBody(SoundBody *body);
// CreateSoundFromFile while SetAsyncLoading is on (OvSoundAsync.cpp): a load-pending Sound
// handle at once, the file read and opened on the loader; -1 when it cannot be queued.
int Sound_LoadFileAsync(const OvWChar *path, int stream);
SoundBody *Sound_GetBody(int handle); // null for anything but a live "Sound" handle
int Sound_Start(int handle, int loop);
int Sound_Stop(int handle);
int Sound_Pause(int handle, int paused);
int Sound_IsPlaying(int handle);
enum { SOUND_SETTING_VOLUME, SOUND_SETTING_PAN, SOUND_SETTING_SPEED };
int Sound_SetSetting(int handle, int setting, float value); // to the sound and its voices
int Sound_SetMasterVolume(float volume);
int Sound_SetLoopRange(int handle, std::int64_t start, std::int64_t end);
std::int64_t Sound_QueryPosition(int handle);
int Sound_Release(int handle);
int Sound_QueryLatency(int *frames, int *rate);
// Voices bound now, and the feeding thread's system handle (tests and the benchmark).
int Sound_ActiveVoiceCount();
void *Sound_ThreadHandle();
