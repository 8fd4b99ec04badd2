// Sound benchmark: Ogg Vorbis decoding through the sound module's stream path beside stb_vorbis
// called directly on the same file; the feeding thread's CPU time per second of a streamed
// track; 64 StartSound calls in one frame beside the same XAudio2 calls made by hand; and the
// engine's reported latency. Reads music.ogg (30 s, stereo, 44.1 kHz) from the current folder.
// Without an audio device the library runs silent: the StartSound figure and the latency are
// then not measured (run it with the sound test's ALSA file configuration to get them).
#include "OvSound.h"
#include "OvMemory.h"
#include "OvSoundPlatform.h"
#include "../../Source/Library/Include/Orvex.h"
#include <windows.h>
#include <xaudio2.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

static double Now()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

static double ThreadSeconds(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
    auto seconds = [](FILETIME t) { return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) * 1e-7; };
    return seconds(kernel) + seconds(user);
}

static std::vector<unsigned char> ReadAll(const char *path)
{
    std::vector<unsigned char> bytes;
    FILE *file = std::fopen(path, "rb");
    if (!file) return bytes;
    unsigned char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

// Frames per second of decoding the whole file, best of `rounds`.
static double DecodeDirect(const std::vector<unsigned char> &ogg, long long *frames)
{
    static float block[SOUND_BLOCK_FRAMES * 2];
    double best = 1e30;
    for (int round = 0; round < 5; ++round)
    {
        double t0 = Now();
        stb_vorbis *v = stb_vorbis_open_memory(ogg.data(), static_cast<int>(ogg.size()), nullptr, nullptr);
        long long total = 0;
        for (int got; (got = stb_vorbis_get_samples_float_interleaved(v, 2, block, SOUND_BLOCK_FRAMES * 2)) > 0;) total += got;
        stb_vorbis_close(v);
        best = std::min(best, Now() - t0);
        *frames = total;
    }
    return static_cast<double>(*frames) / best;
}

static double OpenSeconds;

static double DecodeModule(const std::vector<unsigned char> &ogg, long long *frames)
{
    static float block[SOUND_BLOCK_FRAMES * 2];
    double best = 1e30;
    for (int round = 0; round < 5; ++round)
    {
        double t0 = Now();
        std::uint8_t *copy = static_cast<std::uint8_t *>(OV_ALLOC(ogg.size()));
        std::memcpy(copy, ogg.data(), ogg.size());
        SoundBody body = {};
        const OvWChar *problem = nullptr;
        if (SoundSource_Open(copy, ogg.size(), 1, &body.Source, &problem) < 0) return 0;
        OpenSeconds = Now() - t0;
        body.LoopEnd = body.Source.Length;
        SoundCursor cursor = {0, 0};
        long long total = 0;
        for (;;)
        {
            int got = 0, last = 0;
            Sound_NextPiece(&body, &cursor, block, SOUND_BLOCK_FRAMES, &got, &last);
            total += got;
            if (got == 0 || last) break;
        }
        SoundSource_Close(&body.Source);
        best = std::min(best, Now() - t0);
        *frames = total;
    }
    return static_cast<double>(*frames) / best;
}

// The by-hand side of the start comparison: 64 source voices made beforehand (as the library's
// pool has them), each given its buffer with SubmitSourceBuffer and started. The voices live on
// an engine of the bench's own, or on the library's engine (`shared`), so that the library's
// code path is the only difference.
struct RawEngine
{
    HMODULE Module = nullptr;
    IXAudio2 *Engine = nullptr;
    IXAudio2MasteringVoice *Master = nullptr;
    bool Shared = false;
    IXAudio2SourceVoice *Voices[64] = {};
    XAUDIO2_BUFFER Buffer = {};

    bool Open(const std::vector<float> &pcm, IXAudio2 *shared)
    {
        Shared = shared != nullptr;
        if (shared) Engine = shared;
        else if (!OpenOwn()) return false;
        WAVEFORMATEX format = {WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 44100 * 8, 8, 32, 0};
        for (auto &voice : Voices)
            if (FAILED(Engine->CreateSourceVoice(&voice, &format, 0, 4.0f))) return false;
        Buffer.AudioBytes = static_cast<UINT32>(pcm.size() * sizeof(float));
        Buffer.pAudioData = reinterpret_cast<const BYTE *>(pcm.data());
        Buffer.Flags = XAUDIO2_END_OF_STREAM;
        return true;
    }
    bool OpenOwn()
    {
        typedef HRESULT(WINAPI * Create)(IXAudio2 **, UINT32, XAUDIO2_PROCESSOR);
        Module = LoadLibraryExA("xaudio2_9.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        Create create = Module ? reinterpret_cast<Create>(reinterpret_cast<void *>(GetProcAddress(Module, "XAudio2Create"))) : nullptr;
        if (!create || FAILED(create(&Engine, 0, XAUDIO2_DEFAULT_PROCESSOR)) ||
            FAILED(Engine->CreateMasteringVoice(&Master, 2, XAUDIO2_DEFAULT_SAMPLERATE, 0, nullptr, nullptr, AudioCategory_GameEffects)))
            return false;
        return true;
    }
    void Start()
    {
        for (auto *voice : Voices)
        {
            voice->SubmitSourceBuffer(&Buffer);
            voice->Start(0);
        }
    }
    void Stop()
    {
        for (auto *voice : Voices)
        {
            voice->Stop(0);
            voice->FlushSourceBuffers();
        }
    }
    ~RawEngine()
    {
        for (auto *voice : Voices)
            if (voice) voice->DestroyVoice();
        if (Master) Master->DestroyVoice();
        if (Engine && !Shared) Engine->Release();
    }
};

// 64 starts in one frame on each side, in the same rounds: the sides take turns going first, and
// both sets of voices play for the same time before they are stopped, so that each side's next
// round finds the machine as the other's does. Seconds per 64 starts, the best round of each
// side, and the median over the rounds of the two sides' ratio in the same round (what a load
// that comes and goes changes least); false without XAudio2.
static bool CompareStarts(const std::vector<float> &pcm, const std::vector<unsigned char> &wav, int rounds, bool sharedEngine,
                          double *library, double *raw, double *ratio)
{
    RawEngine engine;
    if (!engine.Open(pcm, sharedEngine ? static_cast<IXAudio2 *>(SoundPlatform_Engine()) : nullptr)) return false;
    std::vector<int> sounds;
    for (int i = 0; i < 64; ++i) sounds.push_back(CreateSoundFromMemory(wav.data(), wav.size(), 0));
    std::vector<double> ratios;
    *library = *raw = 1e30;
    for (int round = 0; round < rounds + 1; ++round)
    {
        double seconds[2] = {}; // library, by hand
        for (int turn = 0; turn < 2; ++turn)
        {
            int side = (round + turn) % 2;
            double t0 = Now();
            if (side == 0) for (int s : sounds) StartSound(s, 0);
            else engine.Start();
            seconds[side] = Now() - t0;
        }
        if (round > 0) // the first round makes the pool's voices
        {
            *library = std::min(*library, seconds[0]);
            *raw = std::min(*raw, seconds[1]);
            ratios.push_back(seconds[0] / seconds[1]);
        }
        Sleep(40);
        for (int s : sounds) StopSound(s);
        engine.Stop();
        for (int i = 0; i < 200 && Sound_ActiveVoiceCount() > 0; ++i) Sleep(5);
        Sleep(40);
    }
    for (int s : sounds) ReleaseSound(s);
    std::sort(ratios.begin(), ratios.end());
    *ratio = ratios[ratios.size() / 2];
    return true;
}

int main()
{
    std::vector<unsigned char> ogg = ReadAll("music.ogg");
    if (ogg.empty())
    {
        std::printf("music.ogg is missing (the build writes it into benchrun/)\n");
        return 1;
    }
    if (Orvex_Startup() < 0) return 1;

    // Decoding.
    long long frames = 0;
    double module = DecodeModule(ogg, &frames), direct = DecodeDirect(ogg, &frames);
    module = std::max(module, DecodeModule(ogg, &frames));
    double seconds = static_cast<double>(frames) / 44100.0;
    std::printf("decode: %.1f s of stereo 44.1 kHz\n", seconds);
    std::printf("  stb_vorbis directly  %8.2f M frames/s  (%.2f ms per second of sound)\n", direct / 1e6, 1000 * 44100 / direct);
    std::printf("  sound module stream  %8.2f M frames/s  (%.2f ms per second of sound; opening, with the length found, %.2f ms)\n",
                module / 1e6, 1000 * 44100 / module, OpenSeconds * 1000);
    std::printf("summary: sound decode: %.2fx stb_vorbis called directly (goal >= 0.95), %.2f ms per second of stereo 44.1 kHz\n",
                module / direct, 1000 * 44100 / module);

    // A streamed track: the feeding thread's CPU time while it plays.
    int track = CreateSoundFromMemory(ogg.data(), ogg.size(), SOUND_FLAG_STREAM);
    HANDLE thread = static_cast<HANDLE>(Sound_ThreadHandle());
    double cpu0 = ThreadSeconds(thread), t0 = Now();
    StartSound(track, 1);
    while (Now() - t0 < 6.0)
    {
        PumpMessages();
        Sleep(10);
    }
    double share = (ThreadSeconds(thread) - cpu0) / (Now() - t0);
    StopSound(track);
    ReleaseSound(track);
    std::printf("stream: the sound thread used %.3f %% of one core over 6 s of playing (%s); decoding alone costs %.3f %%\n",
                100 * share, Sound_IsSilent() ? "silent, positions by the clock" : "XAudio2", 100 * 44100 / direct);
    std::printf("summary: sound stream: %.3f %% of one core per second of a streamed stereo 44.1 kHz track (goal < 1 %%)\n", 100 * share);

    // 64 starts in one frame.
    if (Sound_IsSilent())
    {
        std::printf("summary: sound StartSound: not measured, no audio device (the library runs silent)\n");
        Orvex_Shutdown();
        return 0;
    }
    std::vector<float> pcm(44100 * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.1f * std::sin(static_cast<float>(i / 2) * 0.0627f);
    std::vector<unsigned char> wav(44);
    auto put = [&wav](std::size_t at, std::uint32_t v, int n) { for (int i = 0; i < n; ++i) wav[at + i] = static_cast<unsigned char>(v >> (8 * i)); };
    std::memcpy(&wav[0], "RIFF", 4), std::memcpy(&wav[8], "WAVEfmt ", 8), std::memcpy(&wav[36], "data", 4);
    put(4, static_cast<std::uint32_t>(36 + pcm.size() * 4), 4), put(16, 16, 4), put(20, 3, 2), put(22, 2, 2), put(24, 44100, 4);
    put(28, 44100 * 8, 4), put(32, 8, 2), put(34, 32, 2), put(40, static_cast<std::uint32_t>(pcm.size() * 4), 4);
    wav.insert(wav.end(), reinterpret_cast<unsigned char *>(pcm.data()), reinterpret_cast<unsigned char *>(pcm.data() + pcm.size()));
    // A first comparison warms both sides up (the library's pool makes its voices, both engines
    // mix for the first time) and is not counted. Then by hand on an engine of the bench's own,
    // as a game without the library would do it (the summary's figure), and on the library's own
    // engine, where the library's code is the only difference.
    const int rounds = 40;
    double ours = 0, raw = 0, ratio = 0, oursShared = 0, rawShared = 0, ratioShared = 0;
    CompareStarts(pcm, wav, 10, false, &ours, &raw, &ratio);
    if (!CompareStarts(pcm, wav, rounds, false, &ours, &raw, &ratio)) ours = raw = ratio = 0;
    if (!CompareStarts(pcm, wav, rounds, true, &oursShared, &rawShared, &ratioShared)) oursShared = rawShared = ratioShared = 0;
    const char *const line = "64 starts in one frame: StartSound %.1f us, by hand (SubmitSourceBuffer + Start) on %s %.1f us "
                             "(best of %d rounds each); in the same round StartSound takes %.2fx as long (median)\n";
    std::printf(line, ours * 1e6, "an engine of the bench's own", raw * 1e6, rounds, ratio);
    std::printf(line, oursShared * 1e6, "the library's engine", rawShared * 1e6, rounds, ratioShared);
    int latency = 0, rate = 0;
    Sound_QueryLatency(&latency, &rate);
    std::printf("latency: %d frames at %d Hz (%.1f ms) as XAudio2 reports it\n", latency, rate, rate ? 1000.0 * latency / rate : 0.0);
    std::printf("summary: sound StartSound: 64 in %.1f us, %.2fx the same XAudio2 calls by hand in the same rounds (median of %d; "
                "goal <= 1.5; %.2fx with the calls by hand on the library's own engine); latency %.1f ms\n",
                ours * 1e6, ratio, rounds, ratioShared, rate ? 1000.0 * latency / rate : 0.0);
    Orvex_Shutdown();
    return 0;
}
