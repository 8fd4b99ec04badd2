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
#include <cstdlib>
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

// 64 starts in one frame on each side. A round times the side that goes first after a quiet
// spell; the other side then makes its starts too, so that both sets of voices play alike before
// they are stopped, and its time is kept apart: under Wine here the side that goes second runs up
// to twice as fast, having found the engine's code and data warmed by the first (the calls by hand
// gain the most from that), so a ratio within one round compares unlike things. The sides take
// turns at going first. The figure is the ratio of the two sides' medians going first (the times
// printed divide to it); the median of the ratios of neighbouring rounds (the library's over the
// by-hand round just before it) is kept beside it: a ratio of two noisy times leans upward, so it
// runs higher. Seconds per 64 starts as medians of each side going first and going second; false
// without XAudio2.
struct StartFigures
{
    double Library, Raw, Ratio;          // going first; Ratio = Library / Raw
    double PairRatio;                    // the median of neighbouring rounds' ratios
    double LibrarySecond, RawSecond;     // going second (warmed by the other side)
};

static double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

static bool CompareStarts(const std::vector<float> &pcm, const std::vector<unsigned char> &wav, int rounds, bool sharedEngine,
                          StartFigures *figures)
{
    RawEngine engine;
    if (!engine.Open(pcm, sharedEngine ? static_cast<IXAudio2 *>(SoundPlatform_Engine()) : nullptr)) return false;
    std::vector<int> sounds;
    for (int i = 0; i < 64; ++i) sounds.push_back(CreateSoundFromMemory(wav.data(), wav.size(), 0));
    std::vector<double> first[2], second[2], ratios; // [0] the library, [1] by hand
    double rawFirst = 0;
    for (int round = 0; round < 2 * rounds + 1; ++round)
    {
        double seconds[2] = {};
        int leader = round % 2;
        for (int turn = 0; turn < 2; ++turn)
        {
            int side = (leader + turn) % 2;
            double t0 = Now();
            if (side == 0) for (int s : sounds) StartSound(s, 0);
            else engine.Start();
            seconds[side] = Now() - t0;
        }
        if (round > 0) // the first round makes the pool's voices
        {
            first[leader].push_back(seconds[leader]);
            second[1 - leader].push_back(seconds[1 - leader]);
            if (leader == 1) rawFirst = seconds[1];
            else if (rawFirst > 0) ratios.push_back(seconds[0] / rawFirst);
        }
        Sleep(40);
        for (int s : sounds) StopSound(s);
        engine.Stop();
        for (int i = 0; i < 200 && Sound_ActiveVoiceCount() > 0; ++i) Sleep(5);
        Sleep(40);
    }
    for (int s : sounds) ReleaseSound(s);
    figures->Library = Median(first[0]);
    figures->Raw = Median(first[1]);
    figures->LibrarySecond = Median(second[0]);
    figures->RawSecond = Median(second[1]);
    figures->Ratio = figures->Library / figures->Raw;
    figures->PairRatio = Median(ratios);
    return true;
}

// Ogg Vorbis decoding beside stb_vorbis called directly, and the sound thread's CPU share while
// a track streams.
static void MeasureDecodingAndStreaming(const std::vector<unsigned char> &ogg)
{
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
}

int main(int argc, char **argv)
{
    std::vector<unsigned char> ogg = ReadAll("music.ogg");
    if (ogg.empty())
    {
        std::printf("music.ogg is missing (the build writes it into benchrun/)\n");
        return 1;
    }
    if (Orvex_Startup() < 0) return 1;

    // "starts [rounds]" measures the starts alone.
    bool startsOnly = argc > 1 && std::strcmp(argv[1], "starts") == 0;
    if (!startsOnly) MeasureDecodingAndStreaming(ogg);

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
    const int rounds = startsOnly && argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    StartFigures own = {}, shared = {};
    CompareStarts(pcm, wav, 5, false, &own);
    if (!CompareStarts(pcm, wav, rounds, false, &own)) own = {};
    if (!CompareStarts(pcm, wav, rounds, true, &shared)) shared = {};
    const char *const line = "64 starts in one frame: StartSound %.1f us, by hand (SubmitSourceBuffer + Start) on %s %.1f us, each "
                             "going first after a quiet spell (medians of %d rounds each): %.2fx (median of neighbouring rounds' "
                             "ratios %.2fx); going second, after the other side: %.1f us and %.1f us\n";
    for (const StartFigures *f : {&own, &shared})
        std::printf(line, f->Library * 1e6, f == &own ? "an engine of the bench's own" : "the library's engine", f->Raw * 1e6, rounds,
                    f->Ratio, f->PairRatio, f->LibrarySecond * 1e6, f->RawSecond * 1e6);
    int latency = 0, rate = 0;
    Sound_QueryLatency(&latency, &rate);
    std::printf("latency: %d frames at %d Hz (%.1f ms) as XAudio2 reports it\n", latency, rate, rate ? 1000.0 * latency / rate : 0.0);
    std::printf("summary: sound StartSound: 64 in %.1f us, %.2fx the same XAudio2 calls by hand, each going first (medians of %d "
                "rounds; goal <= 1.5; median of neighbouring rounds' ratios %.2fx; %.2fx with the calls by hand on the library's "
                "own engine); latency %.1f ms\n",
                own.Library * 1e6, own.Ratio, rounds, own.PairRatio, shared.Ratio, rate ? 1000.0 * latency / rate : 0.0);
    Orvex_Shutdown();
    return 0;
}
