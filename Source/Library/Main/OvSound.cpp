// The sound module's machinery: the "Sound" handle type, the pool of voices, the feeding thread
// that keeps every playing voice three blocks ahead (decoding streams outside the lock), the
// fades of stopped voices, positions that advance with time when there is no output, and the
// module's start and end. Called by the public sound functions and the library's sequences.
#include "OvSound.h"
#include "OvSoundPlatform.h"
#include "OvFile.h"
#include "OvLog.h"
#include "OvMemory.h"
#include <cstdio>
#include <cstring>

static_assert(sizeof(SoundRecord) <= SOUND_RECORD_SIZE, "a Sound handle's record holds its body's address");

enum
{
    VOICE_FREE = 0,
    VOICE_PLAYING,  // fed and playing (or paused)
    VOICE_FADING,   // stopped by the game: fed until its faded end is queued, then drained
    VOICE_DRAINING, // stopped and flushed: free once the engine has let go of its blocks
};

enum { SOUND_PIECE_RING = SOUND_QUEUE_DEPTH + 1 };

// One queued stretch: where it starts in the sound and where it ends in the voice's output.
struct SoundPiece
{
    float *Data;
    int Copied; // Data lies in the voice's blocks (else in the decoded sound, not to be written)
    std::uint64_t EndPlayed;
    std::int64_t SoundPosition;
    int Frames;
};

struct SoundVoice
{
    int State;
    SoundBody *Body;
    unsigned int Generation;     // changes with every binding
    std::uint64_t Order;         // start order; the smallest is the oldest
    SoundPlatformVoice Platform; // null when silent
    int Channels, Rate;          // the platform voice's format
    float Left, Right, Ratio;    // the levels and speed the platform voice has
    SoundCursor Cursor;
    int Ended;                   // the last piece is queued
    int Started;                 // the engine has been told to play
    std::uint64_t Submitted, Completed, Fed, Played;
    std::uint64_t PlayedBase;    // the engine's count when the voice was bound
    std::uint64_t EngineCount;   // the engine's count at the last look (kept while the voice is free)
    double SilentPlayed;         // without an engine: frames played by the clock
    std::uint64_t SilentLast;
    std::uint64_t FadeAt;        // output frame where the fade-out begins (a fading voice)
    int FadeFrames;
    float *Blocks;               // SOUND_PIECE_RING blocks of SOUND_BLOCK_FRAMES stereo frames
    // Last: a start writes the fields above and one piece, so they share few cache lines.
    SoundPiece Pieces[SOUND_PIECE_RING];
};

// The module's state. Everything is reset by Sound_Terminate; nothing survives a shutdown.
static struct SoundState
{
    int Started;
    int Silent;
    LockRecord Lock;          // every field below, the bodies and the voices
    ThreadRecord Thread;
    OvEvent Wake;             // the engine's block ends and the public calls wake the thread
    volatile int Quit;
    std::uint64_t OrderCounter;
    unsigned int GenerationCounter;
    float MasterVolume;
    int NextVoice;            // where the look for a free voice begins
    SoundVoice Voices[SOUND_VOICE_MAX];
} Sound;

static std::uint64_t Sound_Now() { return Time_PerfCount(); }
static double Sound_Seconds(std::uint64_t from, std::uint64_t to)
{
    return static_cast<double>(to - from) / static_cast<double>(Time_PerfFrequency());
}

static void Sound_WakeThread()
{
    if (Sound.Wake) Event_Set(Sound.Wake);
}

// ---- Bodies ----

static void Sound_FreeBodyIfUnused(SoundBody *body)
{
    if (!body->Released || body->Voices > 0 || body->Decoding) return;
    SoundSource_Close(&body->Source);
    OV_FREE(body);
}

// ---- Voices ----

OV_HOT_PATH static void Sound_VoiceApplyLevels(SoundVoice *voice)
{
    if (!voice->Platform) return;
    const SoundBody *body = voice->Body;
    float left = body->Pan > 0 ? 1.0f - body->Pan : 1.0f;
    float right = body->Pan < 0 ? 1.0f + body->Pan : 1.0f;
    float gain = body->Volume;
    // The engine voice keeps what it was last given: most starts change nothing.
    if (voice->Left != left * gain || voice->Right != right * gain)
        SoundPlatform_VoiceSetLevels(voice->Platform, voice->Channels, voice->Left = left * gain, voice->Right = right * gain);
    if (voice->Ratio != body->Speed) SoundPlatform_VoiceSetRatio(voice->Platform, voice->Ratio = body->Speed);
}

// Moves the silent clock on to now (at the speed of the moment, not while paused).
static void Sound_VoiceSilentClock(SoundVoice *voice)
{
    std::uint64_t now = Sound_Now();
    if (voice->Started && !voice->Body->Paused && voice->State != VOICE_DRAINING)
        voice->SilentPlayed += Sound_Seconds(voice->SilentLast, now) * voice->Body->Source.Rate * voice->Body->Speed;
    voice->SilentLast = now;
    if (voice->SilentPlayed > static_cast<double>(voice->Fed)) voice->SilentPlayed = static_cast<double>(voice->Fed);
}

// Brings Played and Completed up to date.
static void Sound_VoiceUpdate(SoundVoice *voice)
{
    if (voice->Platform)
    {
        int queued = 0;
        std::uint64_t played = 0;
        SoundPlatform_VoiceQuery(voice->Platform, &queued, &played);
        voice->EngineCount = played;
        // The engine's count starts again after an end of stream; a count below the base means
        // it did so after the voice was bound.
        if (played < voice->PlayedBase) voice->PlayedBase = 0;
        voice->Played = played - voice->PlayedBase;
        if (voice->Played > voice->Fed) voice->Played = voice->Fed;
        std::uint64_t completed = voice->Submitted - static_cast<std::uint64_t>(queued);
        voice->Completed = completed > voice->Completed ? completed : voice->Completed;
        return;
    }
    Sound_VoiceSilentClock(voice);
    voice->Played = static_cast<std::uint64_t>(voice->SilentPlayed);
    while (voice->Completed < voice->Submitted && voice->Pieces[voice->Completed % SOUND_PIECE_RING].EndPlayed <= voice->Played)
        ++voice->Completed;
    // Dropped blocks of a stopped voice are gone at once.
    if (voice->State == VOICE_DRAINING) voice->Completed = voice->Submitted;
}

// Queues pieces until the voice is SOUND_QUEUE_DEPTH blocks ahead or at its end. Streams are
// fed only by the feeding thread (decoding); memory sounds by whoever asks.
OV_HOT_PATH static void Sound_VoiceQueue(SoundVoice *voice, const float *piece, int frames, int last, std::int64_t position)
{
    SoundPiece *slot = &voice->Pieces[voice->Submitted % SOUND_PIECE_RING];
    slot->Data = const_cast<float *>(piece);
    slot->Copied = voice->Blocks && piece >= voice->Blocks && piece < voice->Blocks + SOUND_BLOCK_FRAMES * SOUND_CHANNELS_MAX * SOUND_PIECE_RING;
    voice->Fed += static_cast<std::uint64_t>(frames);
    slot->EndPlayed = voice->Fed;
    slot->SoundPosition = position;
    slot->Frames = frames;
    ++voice->Submitted;
    if (voice->Platform) SoundPlatform_VoiceSubmit(voice->Platform, piece, frames, voice->Channels, last);
}

static float *Sound_VoiceBlock(SoundVoice *voice)
{
    if (!voice->Blocks)
        voice->Blocks = static_cast<float *>(OV_ALLOC(sizeof(float) * SOUND_BLOCK_FRAMES * SOUND_CHANNELS_MAX * SOUND_PIECE_RING));
    if (!voice->Blocks) return nullptr;
    return voice->Blocks + (voice->Submitted % SOUND_PIECE_RING) * SOUND_BLOCK_FRAMES * SOUND_CHANNELS_MAX;
}

static int Sound_VoiceWantsData(const SoundVoice *voice)
{
    return (voice->State == VOICE_PLAYING || voice->State == VOICE_FADING) && !voice->Ended &&
           voice->Submitted - voice->Completed < SOUND_QUEUE_DEPTH;
}

// The fade-out written into a queued block: frames from FadeAt on fall linearly to 0 over
// FadeFrames, and stay 0 after. The engine reads the block later, when it gets there.
static void Sound_VoiceFadePiece(const SoundVoice *voice, const SoundPiece *piece)
{
    std::uint64_t first = piece->EndPlayed - static_cast<std::uint64_t>(piece->Frames);
    int channels = voice->Body->Source.Channels;
    for (int i = 0; i < piece->Frames; ++i)
    {
        std::uint64_t at = first + static_cast<std::uint64_t>(i);
        if (at < voice->FadeAt) continue;
        double gain = 1.0 - static_cast<double>(at - voice->FadeAt) / voice->FadeFrames;
        float g = gain > 0 ? static_cast<float>(gain) : 0.0f;
        for (int c = 0; c < channels; ++c) piece->Data[i * channels + c] *= g;
    }
}

OV_HOT_PATH static void Sound_VoiceBeginPlay(SoundVoice *voice)
{
    if (voice->Started || voice->Submitted == 0) return;
    voice->Started = 1;
    // Only a silent voice plays by the clock (a clock read costs a tenth of a start).
    if (!voice->Platform) voice->SilentLast = Sound_Now();
    if (voice->Platform && !voice->Body->Paused) SoundPlatform_VoiceStart(voice->Platform);
}

// The first piece of an effect goes to the engine straight from the decoded sound, uncopied, so
// that a start costs no copy (the thread copies the blocks after it). 1 when it was queued.
OV_HOT_PATH static int Sound_VoiceQueueFirstFromSound(SoundVoice *voice)
{
    const SoundBody *body = voice->Body;
    SoundCursor *cursor = &voice->Cursor;
    std::int64_t end = cursor->Loop ? body->LoopEnd : body->Source.Length;
    std::int64_t frames = end - cursor->Position < SOUND_BLOCK_FRAMES ? end - cursor->Position : static_cast<std::int64_t>(SOUND_BLOCK_FRAMES);
    // A short piece of a short loop would leave the thread no time for the next: copy those.
    if (body->Source.Kind != SOUND_SOURCE_PCM || frames <= 0 || (cursor->Loop && frames < SOUND_BLOCK_FRAMES / 4)) return 0;
    std::int64_t position = cursor->Position;
    cursor->Position += frames;
    int last = !cursor->Loop && cursor->Position >= end;
    Sound_VoiceQueue(voice, body->Source.Pcm + position * body->Source.Channels, static_cast<int>(frames), last, position);
    voice->Ended = last;
    return 1;
}

// Queues a piece the voice has read (a fading voice's with the fade in it, and nothing more once
// the fade has been queued whole).
static void Sound_VoiceQueueFaded(SoundVoice *voice, const float *piece, int frames, int last, std::int64_t position)
{
    if (voice->State == VOICE_FADING)
    {
        std::uint64_t fadeEnd = voice->FadeAt + static_cast<std::uint64_t>(voice->FadeFrames);
        last |= voice->Fed + static_cast<std::uint64_t>(frames) >= fadeEnd;
    }
    if (frames > 0) Sound_VoiceQueue(voice, piece, frames, last, position);
    if (frames > 0 && voice->State == VOICE_FADING) Sound_VoiceFadePiece(voice, &voice->Pieces[(voice->Submitted - 1) % SOUND_PIECE_RING]);
    if (last || frames == 0) voice->Ended = 1;
}

// Where the next piece starts in the sound: a cursor at the loop end goes round first.
static std::int64_t Sound_PieceStart(const SoundBody *body, const SoundCursor *cursor)
{
    if (cursor->Loop && cursor->Position >= body->LoopEnd) return body->LoopStart;
    return cursor->Position;
}

static void Sound_VoiceFillMemory(SoundVoice *voice, int blocks)
{
    while (Sound_VoiceWantsData(voice) && voice->Submitted - voice->Completed < static_cast<std::uint64_t>(blocks))
    {
        float *block = Sound_VoiceBlock(voice);
        if (!block) break;
        std::int64_t position = Sound_PieceStart(voice->Body, &voice->Cursor);
        int frames = 0, last = 0;
        const float *piece = Sound_NextPiece(voice->Body, &voice->Cursor, block, SOUND_BLOCK_FRAMES, &frames, &last);
        Sound_VoiceQueueFaded(voice, piece, frames, last, position);
    }
    Sound_VoiceBeginPlay(voice);
}

static void Sound_VoiceUnbind(SoundVoice *voice)
{
    SoundBody *body = voice->Body;
    voice->State = VOICE_FREE;
    voice->Body = nullptr;
    if (body)
    {
        --body->Voices;
        Sound_FreeBodyIfUnused(body);
    }
}

static void Sound_VoiceStopNow(SoundVoice *voice)
{
    if (voice->Platform) SoundPlatform_VoiceStopAndFlush(voice->Platform);
    voice->State = VOICE_DRAINING;
}

// Stops a voice without a click: the fade is written into the samples themselves, a little
// after the point the engine has reached (it reads a block some time before it is heard), so
// the voice ends at a level of 0 whatever the engine does with volume changes.
static void Sound_VoiceFade(SoundVoice *voice)
{
    if (voice->State != VOICE_PLAYING) return;
    // A paused or not yet started voice makes no sound: nothing to fade.
    if (!voice->Started || voice->Body->Paused)
    {
        Sound_VoiceStopNow(voice);
        return;
    }
    Sound_VoiceUpdate(voice);
    double framesPerMs = voice->Body->Source.Rate * static_cast<double>(voice->Body->Speed) / 1000.0;
    voice->State = VOICE_FADING;
    voice->FadeAt = voice->Played + static_cast<std::uint64_t>(framesPerMs * SOUND_FADE_MARGIN_MS);
    voice->FadeFrames = static_cast<int>(voice->Body->Source.Rate * SOUND_FADE_MS / 1000);
    // A piece queued straight from the decoded sound cannot take the fade: it begins after it.
    for (std::uint64_t i = voice->Completed; i < voice->Submitted; ++i)
    {
        const SoundPiece &piece = voice->Pieces[i % SOUND_PIECE_RING];
        if (!piece.Copied && piece.EndPlayed > voice->FadeAt) voice->FadeAt = piece.EndPlayed;
    }
    for (std::uint64_t i = voice->Completed; i < voice->Submitted; ++i)
        if (voice->Pieces[i % SOUND_PIECE_RING].Copied) Sound_VoiceFadePiece(voice, &voice->Pieces[i % SOUND_PIECE_RING]);
    if (voice->Fed >= voice->FadeAt + static_cast<std::uint64_t>(voice->FadeFrames)) voice->Ended = 1;
}

// One look at a voice by the feeding thread: ends, and memory feeding.
static void Sound_VoiceTick(SoundVoice *voice)
{
    if (voice->State == VOICE_FREE) return;
    Sound_VoiceUpdate(voice);
    if (voice->State == VOICE_DRAINING && voice->Completed >= voice->Submitted)
        Sound_VoiceUnbind(voice);
    else if (voice->State != VOICE_DRAINING && voice->Ended && voice->Completed >= voice->Submitted)
    {
        if (voice->Platform) SoundPlatform_VoiceStopAndFlush(voice->Platform);
        Sound_VoiceUnbind(voice);
    }
    else if (voice->State != VOICE_DRAINING && !voice->Body->Stream)
        Sound_VoiceFillMemory(voice, SOUND_QUEUE_DEPTH);
}

// A free voice for the body's format: one of the same format first, then one without an
// engine voice, then any free one (its engine voice made anew). Null when the pool is full.
OV_HOT_PATH static SoundVoice *Sound_VoiceAcquire(SoundBody *body)
{
    SoundVoice *choice = nullptr;
    int rank = 0;
    // The look begins after the voice taken last: the ones before it are most likely busy.
    for (int n = 0; n < SOUND_VOICE_MAX; ++n)
    {
        SoundVoice &voice = Sound.Voices[(Sound.NextVoice + n) % SOUND_VOICE_MAX];
        if (voice.State != VOICE_FREE) continue;
        int r = Sound.Silent || (voice.Platform && voice.Channels == body->Source.Channels && voice.Rate == body->Source.Rate) ? 3
                : !voice.Platform ? 2 : 1;
        if (r > rank) choice = &voice, rank = r;
        if (rank == 3) break;
    }
    if (!choice) return nullptr;
    if (!Sound.Silent && rank < 3)
    {
        if (choice->Platform) SoundPlatform_VoiceDestroy(choice->Platform);
        choice->Platform = SoundPlatform_VoiceCreate(body->Source.Channels, body->Source.Rate);
        if (!choice->Platform) return nullptr;
        choice->Channels = body->Source.Channels;
        choice->Rate = body->Source.Rate;
        choice->Left = choice->Right = choice->Ratio = 1.0f; // as XAudio2 makes a voice
        choice->EngineCount = 0;
    }
    SoundVoice &v = *choice;
    // Past the voices that have engine voices the look goes back to the start, rather than
    // over the pool's untouched end on every start.
    int next = static_cast<int>(choice - Sound.Voices) + 1;
    Sound.NextVoice = next < SOUND_VOICE_MAX && (Sound.Silent || Sound.Voices[next].Platform) ? next : 0;
    v.State = VOICE_PLAYING;
    v.Body = body;
    v.Generation = ++Sound.GenerationCounter;
    v.Order = ++Sound.OrderCounter;
    v.Cursor.Position = 0;
    v.Cursor.Loop = 0;
    v.Ended = v.Started = 0;
    v.Submitted = v.Completed = v.Fed = v.Played = 0;
    v.SilentPlayed = 0;
    if (!v.Platform) v.SilentLast = Sound_Now();
    // Nothing has played on the engine voice since the look that found it drained, so that
    // count is where this binding starts (and no query is needed on a start).
    v.PlayedBase = v.EngineCount;
    ++body->Voices;
    Sound_VoiceApplyLevels(&v);
    return &v;
}

// ---- The feeding thread ----

// Decodes one block of a stream voice outside the lock (entered and left locked). 1 when a
// block was queued, 0 when the voice needs nothing or cannot be fed now.
static int Sound_FeedStreamOnce(SoundVoice *voice)
{
    SoundBody *body = voice->Body;
    if (!body || !body->Stream || body->Decoding || !Sound_VoiceWantsData(voice)) return 0;
    float *block = Sound_VoiceBlock(voice);
    if (!block) return 0;
    unsigned int generation = voice->Generation;
    SoundCursor cursor = voice->Cursor;
    body->Decoding = 1;
    Lock_Leave(&Sound.Lock);
    // Only this thread changes a voice from fading or draining to free, so the voice and its
    // block stay this binding's while the lock is open; the body stays alive (Decoding).
    std::int64_t position = Sound_PieceStart(body, &cursor);
    int frames = 0, last = 0;
    Sound_NextPiece(body, &cursor, block, SOUND_BLOCK_FRAMES, &frames, &last);
    LOCK_ENTER(&Sound.Lock);
    body->Decoding = 0;
    int queued = 0;
    if (voice->Generation == generation && (voice->State == VOICE_PLAYING || voice->State == VOICE_FADING))
    {
        voice->Cursor = cursor;
        Sound_VoiceQueueFaded(voice, block, frames, last, position);
        Sound_VoiceBeginPlay(voice);
        queued = frames > 0;
    }
    Sound_FreeBodyIfUnused(body);
    return queued;
}

static void Sound_ThreadMain(ThreadRecord *, void *)
{
    while (!Sound.Quit)
    {
        // With an engine, its block ends wake the thread; the time-out is a safety net. Silent
        // voices have only the clock.
        Event_Wait(Sound.Wake, Sound.Silent ? SOUND_TICK_MS : SOUND_ENGINE_TICK_MS);
        if (Sound.Quit) break;
        LOCK_ENTER(&Sound.Lock);
        for (SoundVoice &voice : Sound.Voices)
            Sound_VoiceTick(&voice);
        for (SoundVoice &voice : Sound.Voices)
            while (!Sound.Quit && Sound_FeedStreamOnce(&voice))
                Sound_VoiceUpdate(&voice);
        Lock_Leave(&Sound.Lock);
    }
}

// ---- "Sound" handles ----

static int Sound_DeleteRecord(HandleHeader *header)
{
    SoundRecord *record = reinterpret_cast<SoundRecord *>(header);
    SoundBody *body = record->Body;
    record->Body = nullptr;
    if (!body) return 0;
    LOCK_ENTER(&Sound.Lock);
    for (SoundVoice &voice : Sound.Voices)
        if (voice.Body == body && (voice.State == VOICE_PLAYING || voice.State == VOICE_FADING)) Sound_VoiceStopNow(&voice);
    body->Released = 1;
    Sound_FreeBodyIfUnused(body);
    Lock_Leave(&Sound.Lock);
    Sound_WakeThread();
    return 0;
}

OV_HOT_PATH SoundBody *Sound_GetBody(int handle)
{
    if (!Sound.Started) return nullptr;
    SoundRecord *record = reinterpret_cast<SoundRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_SOUND));
    return record ? record->Body : nullptr;
}

SoundBody *Sound_OpenBody(std::uint8_t *data, std::size_t size, int stream, const OvWChar **problem)
{
    if (!Sound.Started)
    {
        OV_FREE(data);
        return nullptr;
    }
    SoundBody *body = static_cast<SoundBody *>(OV_CALLOC(sizeof(SoundBody)));
    if (!body)
    {
        OV_FREE(data);
        *problem = OV_T("メモリを確保できません");
        return nullptr;
    }
    if (SoundSource_Open(data, size, stream, &body->Source, problem) < 0)
    {
        OV_FREE(body);
        return nullptr;
    }
    body->Stream = stream;
    body->Volume = 1.0f;
    body->Speed = 1.0f;
    body->LoopStart = 0;
    body->LoopEnd = body->Source.Length;
    // LOOPSTART / LOOPLENGTH comments inside the sound set the default loop range.
    std::int64_t loopStart = body->Source.LoopStart, loopLength = body->Source.LoopLength;
    if (loopStart >= 0 && loopLength > 0 && loopStart + loopLength <= body->Source.Length)
    {
        body->LoopStart = loopStart;
        body->LoopEnd = loopStart + loopLength;
    }
    return body;
}

void Sound_CloseBody(SoundBody *body)
{
    SoundSource_Close(&body->Source);
    OV_FREE(body);
}

int Sound_AttachBody(int handle, SoundBody *body)
{
    SoundRecord *record = reinterpret_cast<SoundRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_SOUND));
    if (!record) return -1;
    body->Handle = handle;
    record->Body = body;
    return 0;
}

int Sound_CreateFromBytes(std::uint8_t *data, std::size_t size, int stream, const OvWChar **problem)
{
    SoundBody *body = Sound_OpenBody(data, size, stream, problem);
    if (!body) return -1;
    int handle = CreateHandle(HANDLETYPE_SOUND, 0, -1);
    if (handle < 0 || Sound_AttachBody(handle, body) < 0)
    {
        if (handle >= 0) DeleteHandle(handle);
        Sound_CloseBody(body);
        *problem = OV_T("サウンドハンドルを作成できません");
        return -1;
    }
    return handle;
}

int Sound_ReadFile(const OvWChar *path, std::uint8_t **out, std::size_t *outSize, const OvWChar **problem)
{
    // Through a "File" handle, so that archives are read like folders.
    int file = FileHandle_Open(path, 0, 0);
    if (file < 0)
    {
        *problem = OV_T("ファイルを開けませんでした");
        return -1;
    }
    StreamData reader = {};
    std::int64_t size = -1;
    if (FileHandle_GetStreamData(file, &reader) == 0 && reader.Functions->Seek(0, SEEK_END, reader.Data) == 0)
        size = reader.Functions->Tell(reader.Data);
    std::uint8_t *data = nullptr;
    if (size > 0 && static_cast<std::uint64_t>(size) <= SIZE_MAX / 2 && reader.Functions->Seek(0, SEEK_SET, reader.Data) == 0)
        data = static_cast<std::uint8_t *>(OV_ALLOC(static_cast<std::size_t>(size)));
    int read = data && reader.Functions->Read(data, 1, static_cast<std::size_t>(size), reader.Data) == static_cast<std::size_t>(size);
    DeleteHandle(file);
    if (!read)
    {
        if (data) OV_FREE(data);
        *problem = size == 0 ? OV_T("ファイルが空です") : OV_T("ファイルを読み込めませんでした");
        return -1;
    }
    *out = data;
    *outSize = static_cast<std::size_t>(size);
    return 0;
}

int Sound_CreateFromFile(const OvWChar *path, int stream, const OvWChar **problem)
{
    std::uint8_t *data;
    std::size_t size;
    if (Sound_ReadFile(path, &data, &size, problem) < 0) return -1;
    return Sound_CreateFromBytes(data, size, stream, problem);
}

// ---- Playing ----

OV_HOT_PATH int Sound_Start(int handle, int loop)
{
    LOCK_ENTER(&Sound.Lock);
    SoundBody *body = Sound_GetBody(handle);
    if (!body)
    {
        Lock_Leave(&Sound.Lock);
        return -1;
    }
    // A stream has one voice and starts again; an effect overlaps itself up to a limit.
    SoundVoice *oldest = nullptr;
    int playing = 0;
    for (int i = 0; i < SOUND_VOICE_MAX && body->Voices > 0; ++i)
    {
        SoundVoice &voice = Sound.Voices[i];
        if (voice.Body != body || voice.State != VOICE_PLAYING) continue;
        ++playing;
        if (!oldest || voice.Order < oldest->Order) oldest = &voice;
        if (body->Stream) Sound_VoiceFade(&voice);
    }
    if (!body->Stream && playing >= SOUND_VOICES_PER_SOUND) Sound_VoiceFade(oldest);
    SoundVoice *voice = Sound_VoiceAcquire(body);
    int wake = body->Stream;
    if (voice)
    {
        voice->Cursor.Loop = loop != 0;
        // One block now, so the effect starts at once; the thread queues the rest at its next
        // look. A stream waits for the thread's decoding: wake it.
        if (!body->Stream && !Sound_VoiceQueueFirstFromSound(voice)) Sound_VoiceFillMemory(voice, 1);
        Sound_VoiceBeginPlay(voice);
    }
    Lock_Leave(&Sound.Lock);
    if (wake) Sound_WakeThread();
    return voice ? 0 : -1;
}

int Sound_Stop(int handle)
{
    LOCK_ENTER(&Sound.Lock);
    SoundBody *body = Sound_GetBody(handle);
    if (body)
        for (SoundVoice &voice : Sound.Voices)
            if (voice.Body == body) Sound_VoiceFade(&voice);
    Lock_Leave(&Sound.Lock);
    return body ? 0 : -1;
}

int Sound_Pause(int handle, int paused)
{
    LOCK_ENTER(&Sound.Lock);
    SoundBody *body = Sound_GetBody(handle);
    if (body && body->Paused != (paused != 0))
    {
        for (SoundVoice &voice : Sound.Voices)
        {
            if (voice.Body != body || voice.State != VOICE_PLAYING) continue;
            Sound_VoiceUpdate(&voice); // the silent clock runs up to the pause
            if (voice.Platform && voice.Started) paused ? SoundPlatform_VoicePause(voice.Platform) : SoundPlatform_VoiceStart(voice.Platform);
        }
        body->Paused = paused != 0;
    }
    Lock_Leave(&Sound.Lock);
    return body ? 0 : -1;
}

int Sound_IsPlaying(int handle)
{
    LOCK_ENTER(&Sound.Lock);
    SoundBody *body = Sound_GetBody(handle);
    int playing = 0;
    if (body)
        for (SoundVoice &voice : Sound.Voices)
        {
            if (voice.Body != body || voice.State != VOICE_PLAYING) continue;
            Sound_VoiceUpdate(&voice);
            playing |= !(voice.Ended && voice.Completed >= voice.Submitted);
        }
    Lock_Leave(&Sound.Lock);
    return body ? playing : -1;
}

int Sound_SetSetting(int handle, int setting, float value)
{
    LOCK_ENTER(&Sound.Lock);
    SoundBody *body = Sound_GetBody(handle);
    if (body)
    {
        // The silent clock runs at the old speed up to now.
        for (SoundVoice &voice : Sound.Voices)
            if (voice.Body == body && voice.State == VOICE_PLAYING) Sound_VoiceUpdate(&voice);
        float *field = setting == SOUND_SETTING_VOLUME ? &body->Volume : setting == SOUND_SETTING_PAN ? &body->Pan : &body->Speed;
        *field = value;
        for (SoundVoice &voice : Sound.Voices)
            if (voice.Body == body && voice.State == VOICE_PLAYING) Sound_VoiceApplyLevels(&voice);
    }
    Lock_Leave(&Sound.Lock);
    return body ? 0 : -1;
}

int Sound_SetMasterVolume(float volume)
{
    LOCK_ENTER(&Sound.Lock);
    Sound.MasterVolume = volume;
    if (!Sound.Silent) SoundPlatform_SetMasterVolume(volume);
    Lock_Leave(&Sound.Lock);
    return 0;
}

int Sound_SetLoopRange(int handle, std::int64_t start, std::int64_t end)
{
    LOCK_ENTER(&Sound.Lock);
    SoundBody *body = Sound_GetBody(handle);
    int result = -1;
    if (body && start >= 0 && start < end && end <= body->Source.Length)
    {
        body->LoopStart = start;
        body->LoopEnd = end;
        result = 0;
    }
    Lock_Leave(&Sound.Lock);
    return result;
}

std::int64_t Sound_QueryPosition(int handle)
{
    LOCK_ENTER(&Sound.Lock);
    SoundBody *body = Sound_GetBody(handle);
    std::int64_t position = body ? 0 : -1;
    SoundVoice *newest = nullptr;
    for (SoundVoice &voice : Sound.Voices)
        if (body && voice.Body == body && voice.State == VOICE_PLAYING && (!newest || voice.Order > newest->Order)) newest = &voice;
    if (newest)
    {
        Sound_VoiceUpdate(newest);
        position = newest->Cursor.Position;
        for (std::uint64_t i = newest->Completed; i < newest->Submitted; ++i)
        {
            const SoundPiece &piece = newest->Pieces[i % SOUND_PIECE_RING];
            if (newest->Played >= piece.EndPlayed) continue;
            position = piece.SoundPosition + static_cast<std::int64_t>(newest->Played - (piece.EndPlayed - static_cast<std::uint64_t>(piece.Frames)));
            break;
        }
        // A copied block may have gone round the loop.
        if (newest->Cursor.Loop && position >= body->LoopEnd && body->LoopEnd > body->LoopStart)
            position = body->LoopStart + (position - body->LoopEnd) % (body->LoopEnd - body->LoopStart);
        if (position > body->Source.Length) position = body->Source.Length;
    }
    Lock_Leave(&Sound.Lock);
    return position;
}

int Sound_Release(int handle)
{
    if (!Sound_GetBody(handle)) return -1;
    return DeleteHandle(handle);
}

int Sound_QueryLatency(int *frames, int *rate)
{
    if (!Sound.Started || Sound.Silent) return -1;
    return SoundPlatform_QueryLatency(frames, rate);
}

int Sound_ActiveVoiceCount()
{
    if (!Sound.Started) return 0;
    LOCK_ENTER(&Sound.Lock);
    int count = 0;
    for (const SoundVoice &voice : Sound.Voices) count += voice.State != VOICE_FREE;
    Lock_Leave(&Sound.Lock);
    return count;
}

void *Sound_ThreadHandle() { return Sound.Thread.Handle; }
OV_HOT_PATH int Sound_IsStarted() { return Sound.Started; }
int Sound_IsSilent() { return Sound.Silent; }

// ---- Start and end ----

int Sound_Initialize()
{
    if (Sound.Started) return 0;
    Log_Printf(OV_T("サウンドの初期化開始"));
    Log_TabIn();
    if (InitHandleType(HANDLETYPE_SOUND, SOUND_RECORD_SIZE, HANDLEMAX_SOUND, nullptr, Sound_DeleteRecord, OV_T("Sound")) < 0)
    {
        Log_TabOut();
        Log_Printf(OV_T("サウンドハンドルの準備に失敗しました"));
        return -1;
    }
    Lock_Initialize(&Sound.Lock);
    Sound.MasterVolume = 1.0f;
    Sound.Quit = 0;
    Sound.Wake = Event_Create(0, 0);
    const OvWChar *reason = OV_T("");
    Sound.Silent = SoundPlatform_Start(Sound_WakeThread, &reason) < 0;
    if (Sound.Silent) Log_Printf(OV_T("%s: サウンドは無音で動作します(再生位置は時間とともに進みます)"), reason);
    else Log_Printf(OV_T("XAudio2 の初期化....成功"));
    Sound.Started = 1;
    if (!Sound.Wake || Thread_Start(&Sound.Thread, Sound_ThreadMain, nullptr) < 0)
    {
        Log_Printf(OV_T("サウンドスレッドの作成に失敗しました"));
        Log_TabOut();
        Sound_Terminate();
        return -1;
    }
    Thread_Wake(&Sound.Thread);
    Log_TabOut();
    Log_Printf(OV_T("サウンドの初期化終了"));
    return 0;
}

int Sound_Terminate()
{
    if (!Sound.Started) return 0;
    Log_Printf(OV_T("サウンドの終了処理開始"));
    Log_TabIn();
    HandleTypeInfo info;
    if (GetHandleTypeInfo(HANDLETYPE_SOUND, &info) == 0 && info.Initialized)
        for (const HandleListNode *node = info.ListHead->Next; node && node != info.ListTail; node = node->Next)
        {
            const SoundBody *body = reinterpret_cast<const SoundRecord *>(node->Record)->Body;
            Log_Printf(OV_T("解放されていないサウンドハンドル 0x%08x (%lld サンプル、%s)を解放します"), static_cast<unsigned int>(node->Handle),
                       static_cast<long long>(body ? body->Source.Length : 0), body && body->Stream ? OV_T("ストリーム") : OV_T("メモリ"));
        }
    // The thread first: after it has gone, nothing feeds or decodes any more.
    if (Thread_HasHandle(&Sound.Thread))
    {
        Sound.Quit = 1;
        Sound_WakeThread();
        Thread_Join(&Sound.Thread, 0xFFFFFFFF);
        Thread_Close(&Sound.Thread);
    }
    // Destroying an engine voice waits for the engine to let go of its blocks.
    for (SoundVoice &voice : Sound.Voices)
    {
        if (voice.Platform) SoundPlatform_VoiceDestroy(voice.Platform);
        voice.Platform = nullptr;
        if (voice.State != VOICE_FREE) Sound_VoiceUnbind(&voice);
        if (voice.Blocks) OV_FREE(voice.Blocks);
        voice.Blocks = nullptr;
    }
    DeleteAllHandles(HANDLETYPE_SOUND, nullptr);
    TermHandleType(HANDLETYPE_SOUND);
    if (!Sound.Silent) SoundPlatform_End();
    if (Sound.Wake) Event_Close(Sound.Wake);
    Lock_Delete(&Sound.Lock);
    std::memset(&Sound, 0, sizeof Sound);
    Log_TabOut();
    Log_Printf(OV_T("サウンドの終了処理終了"));
    return 0;
}
