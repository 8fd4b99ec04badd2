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
    VOICE_FADING,   // stopped by the game: its level falls to 0 over SOUND_FADE_MS
    VOICE_DRAINING, // stopped and flushed: free once the engine has let go of its blocks
};

enum { SOUND_PIECE_RING = SOUND_QUEUE_DEPTH + 1 };

// One queued stretch: where it starts in the sound and where it ends in the voice's output.
struct SoundPiece
{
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
    SoundCursor Cursor;
    int Ended;                   // the last piece is queued
    int Started;                 // the engine has been told to play
    SoundPiece Pieces[SOUND_PIECE_RING];
    std::uint64_t Submitted, Completed, Fed, Played;
    std::uint64_t PlayedBase;    // the engine's count when the voice was bound
    double SilentPlayed;         // without an engine: frames played by the clock
    std::uint64_t SilentLast;
    std::uint64_t FadeStart;
    float *Blocks;               // SOUND_PIECE_RING blocks of SOUND_BLOCK_FRAMES stereo frames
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

static void Sound_VoiceApplyLevels(SoundVoice *voice, float fade)
{
    if (!voice->Platform) return;
    const SoundBody *body = voice->Body;
    float left = body->Pan > 0 ? 1.0f - body->Pan : 1.0f;
    float right = body->Pan < 0 ? 1.0f + body->Pan : 1.0f;
    float gain = body->Volume * fade;
    SoundPlatform_VoiceSetLevels(voice->Platform, voice->Channels, left * gain, right * gain);
    SoundPlatform_VoiceSetRatio(voice->Platform, body->Speed);
}

// Moves the silent clock on to now (at the speed of the moment, not while paused).
static void Sound_VoiceSilentClock(SoundVoice *voice)
{
    std::uint64_t now = Sound_Now();
    if (voice->Started && !voice->Body->Paused && voice->State == VOICE_PLAYING)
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
static void Sound_VoiceQueue(SoundVoice *voice, const float *piece, int frames, int last, std::int64_t position)
{
    SoundPiece *slot = &voice->Pieces[voice->Submitted % SOUND_PIECE_RING];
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
    return voice->State == VOICE_PLAYING && !voice->Ended && voice->Submitted - voice->Completed < SOUND_QUEUE_DEPTH;
}

static void Sound_VoiceBeginPlay(SoundVoice *voice)
{
    if (voice->Started || voice->Submitted == 0) return;
    voice->Started = 1;
    voice->SilentLast = Sound_Now();
    if (voice->Platform && !voice->Body->Paused) SoundPlatform_VoiceStart(voice->Platform);
}

// Where the next piece starts in the sound: a cursor at the loop end goes round first.
static std::int64_t Sound_PieceStart(const SoundBody *body, const SoundCursor *cursor)
{
    if (cursor->Loop && cursor->Position >= body->LoopEnd) return body->LoopStart;
    return cursor->Position;
}

static void Sound_VoiceFillMemory(SoundVoice *voice)
{
    while (Sound_VoiceWantsData(voice))
    {
        float *block = Sound_VoiceBlock(voice);
        if (!block) break;
        std::int64_t position = Sound_PieceStart(voice->Body, &voice->Cursor);
        int frames = 0, last = 0;
        const float *piece = Sound_NextPiece(voice->Body, &voice->Cursor, block, SOUND_BLOCK_FRAMES, &frames, &last);
        if (frames > 0) Sound_VoiceQueue(voice, piece, frames, last, position);
        if (last || frames == 0) voice->Ended = 1;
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

static void Sound_VoiceFade(SoundVoice *voice)
{
    if (voice->State != VOICE_PLAYING) return;
    // A paused or not yet started voice makes no sound: nothing to fade.
    if (!voice->Started || voice->Body->Paused)
    {
        Sound_VoiceStopNow(voice);
        return;
    }
    voice->State = VOICE_FADING;
    voice->FadeStart = Sound_Now();
}

// One look at a voice by the feeding thread: fades, ends, and memory feeding. 1 while it fades.
static int Sound_VoiceTick(SoundVoice *voice)
{
    if (voice->State == VOICE_FREE) return 0;
    Sound_VoiceUpdate(voice);
    if (voice->State == VOICE_FADING)
    {
        double fade = 1.0 - Sound_Seconds(voice->FadeStart, Sound_Now()) * 1000.0 / SOUND_FADE_MS;
        if (fade > 0)
        {
            Sound_VoiceApplyLevels(voice, static_cast<float>(fade));
            return 1;
        }
        Sound_VoiceStopNow(voice);
        Sound_VoiceUpdate(voice);
    }
    if (voice->State == VOICE_DRAINING && voice->Completed >= voice->Submitted)
        Sound_VoiceUnbind(voice);
    else if (voice->State == VOICE_PLAYING && voice->Ended && voice->Completed >= voice->Submitted)
    {
        if (voice->Platform) SoundPlatform_VoiceStopAndFlush(voice->Platform);
        Sound_VoiceUnbind(voice);
    }
    else if (voice->State == VOICE_PLAYING && !voice->Body->Stream)
        Sound_VoiceFillMemory(voice);
    return 0;
}

// A free voice for the body's format: one of the same format first, then one without an
// engine voice, then any free one (its engine voice made anew). Null when the pool is full.
static SoundVoice *Sound_VoiceAcquire(SoundBody *body)
{
    SoundVoice *choice = nullptr;
    int rank = 0;
    for (SoundVoice &voice : Sound.Voices)
    {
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
    }
    SoundVoice &v = *choice;
    v.State = VOICE_PLAYING;
    v.Body = body;
    v.Generation = ++Sound.GenerationCounter;
    v.Order = ++Sound.OrderCounter;
    v.Cursor.Position = 0;
    v.Cursor.Loop = 0;
    v.Ended = v.Started = 0;
    v.Submitted = v.Completed = v.Fed = v.Played = 0;
    v.SilentPlayed = 0;
    v.SilentLast = Sound_Now();
    v.PlayedBase = 0;
    if (v.Platform)
    {
        int queued = 0;
        SoundPlatform_VoiceQuery(v.Platform, &queued, &v.PlayedBase);
    }
    ++body->Voices;
    Sound_VoiceApplyLevels(&v, 1.0f);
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
    if (voice->Generation == generation && voice->State == VOICE_PLAYING)
    {
        voice->Cursor = cursor;
        if (frames > 0) Sound_VoiceQueue(voice, block, frames, last, position);
        if (last || frames == 0) voice->Ended = 1;
        Sound_VoiceBeginPlay(voice);
        queued = frames > 0;
    }
    Sound_FreeBodyIfUnused(body);
    return queued;
}

static void Sound_ThreadMain(ThreadRecord *, void *)
{
    int fading = 0;
    while (!Sound.Quit)
    {
        Event_Wait(Sound.Wake, fading ? 1 : SOUND_TICK_MS);
        if (Sound.Quit) break;
        LOCK_ENTER(&Sound.Lock);
        fading = 0;
        for (SoundVoice &voice : Sound.Voices)
            fading |= Sound_VoiceTick(&voice);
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

SoundBody *Sound_GetBody(int handle)
{
    if (!Sound.Started) return nullptr;
    SoundRecord *record = reinterpret_cast<SoundRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_SOUND));
    return record ? record->Body : nullptr;
}

int Sound_CreateFromBytes(std::uint8_t *data, std::size_t size, int stream, const OvWChar **problem)
{
    if (!Sound.Started)
    {
        OV_FREE(data);
        return -1;
    }
    SoundBody *body = static_cast<SoundBody *>(OV_CALLOC(sizeof(SoundBody)));
    if (!body)
    {
        OV_FREE(data);
        *problem = OV_T("メモリを確保できません");
        return -1;
    }
    if (SoundSource_Open(data, size, stream, &body->Source, problem) < 0)
    {
        OV_FREE(body);
        return -1;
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
    int handle = CreateHandle(HANDLETYPE_SOUND, 0, -1);
    SoundRecord *record = handle < 0 ? nullptr : reinterpret_cast<SoundRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_SOUND));
    if (!record)
    {
        SoundSource_Close(&body->Source);
        OV_FREE(body);
        *problem = OV_T("サウンドハンドルを作成できません");
        return -1;
    }
    body->Handle = handle;
    record->Body = body;
    return handle;
}

int Sound_CreateFromFile(const OvWChar *path, int stream, const OvWChar **problem)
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
    return Sound_CreateFromBytes(data, static_cast<std::size_t>(size), stream, problem);
}

// ---- Playing ----

int Sound_Start(int handle, int loop)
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
    for (SoundVoice &voice : Sound.Voices)
    {
        if (voice.Body != body || voice.State != VOICE_PLAYING) continue;
        ++playing;
        if (!oldest || voice.Order < oldest->Order) oldest = &voice;
        if (body->Stream) Sound_VoiceFade(&voice);
    }
    if (!body->Stream && playing >= SOUND_VOICES_PER_SOUND) Sound_VoiceFade(oldest);
    SoundVoice *voice = Sound_VoiceAcquire(body);
    if (voice)
    {
        voice->Cursor.Loop = loop != 0;
        if (!body->Stream) Sound_VoiceFillMemory(voice);
    }
    Lock_Leave(&Sound.Lock);
    Sound_WakeThread();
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
    Sound_WakeThread();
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
            if (voice.Body == body && voice.State == VOICE_PLAYING) Sound_VoiceApplyLevels(&voice, 1.0f);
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

int Sound_IsStarted() { return Sound.Started; }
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
