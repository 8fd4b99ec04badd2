// The sound test's program. "effects" plays tone440.wav as an effect five times, a gap of
// silence between: as it is, at volume 0.5, panned right, at speed 2, and twice overlapping
// (the second voice started a third of the way in). "music" streams data\tone660.ogg (from
// data.ova) and then loops loop.ogg by its loop comments for three passes and stops it with a
// fade. Each step writes a line to report.txt; the capture of the output is checked outside.
#include <Orvex.h>
#include <windows.h>
#include <cstdio>

static FILE *Report;

static void Say(const char *format, long long a = 0, long long b = 0)
{
    std::fprintf(Report, format, a, b);
    std::fputc('\n', Report);
    std::fflush(Report);
}

// Pumps messages until the sound has finished (or the window closes). 0, or -1.
static int WaitSilent(int sound)
{
    for (int i = 0; i < 3000; ++i)
    {
        if (PumpMessages() != 0) return -1;
        if (IsSoundPlaying(sound) == 0) return 0;
        Sleep(2);
    }
    return -1;
}

// Silence between the sounds, longer than any dropout of Wine's mixer, so the check tells them apart.
static void Gap()
{
    for (int i = 0; i < 120; ++i)
    {
        PumpMessages();
        Sleep(5);
    }
}

// Waits until the newest voice of the sound has reached `position`.
static int WaitPosition(int sound, long long position)
{
    for (int i = 0; i < 3000; ++i)
    {
        if (PumpMessages() != 0) return -1;
        if (QuerySoundPosition(sound) >= position) return 0;
        Sleep(1);
    }
    return -1;
}

static int PlayOnce(int sound, const char *name)
{
    if (StartSound(sound, 0) < 0) return -1;
    int result = WaitSilent(sound);
    Say(name);
    Gap();
    return result;
}

static int Effects()
{
    int tone = CreateSoundFromFile(L"tone440.wav", 0);
    if (tone < 0) return -1;
    Say("length %lld", QuerySoundLength(tone));
    Gap();
    int failed = 0;
    failed |= PlayOnce(tone, "plain");
    SetSoundVolume(tone, 0.5f);
    failed |= PlayOnce(tone, "volume");
    SetSoundVolume(tone, 1.0f);
    SetSoundPan(tone, 1.0f);
    failed |= PlayOnce(tone, "pan");
    SetSoundPan(tone, 0.0f);
    SetSoundSpeed(tone, 2.0f);
    failed |= PlayOnce(tone, "speed");
    SetSoundSpeed(tone, 1.0f);
    // Two voices of the same effect at once.
    failed |= StartSound(tone, 0);
    failed |= WaitPosition(tone, QuerySoundLength(tone) / 3);
    failed |= StartSound(tone, 0);
    failed |= WaitSilent(tone);
    Say("overlap");
    Gap();
    // Bad calls are refused and stop nothing.
    Say("bad %lld %lld", SetSoundVolume(tone, 2.0f), StartSound(0x12345, 0));
    failed |= ReleaseSound(tone);
    Say("released %lld", IsSoundPlaying(tone));
    return failed ? -1 : 0;
}

static int Music()
{
    int stream = CreateSoundFromFile(L"data\\tone660.ogg", SOUND_FLAG_STREAM);
    if (stream < 0) return -1;
    Say("stream length %lld", QuerySoundLength(stream));
    Gap();
    int failed = PlayOnce(stream, "stream");
    int loop = CreateSoundFromFile(L"loop.ogg", SOUND_FLAG_STREAM);
    if (loop < 0) return -1;
    failed |= StartSound(loop, 1);
    // Three passes of the loop: the position goes back three times.
    long long last = 0;
    int passes = 0;
    for (int i = 0; i < 20000 && passes < 3; ++i)
    {
        if (PumpMessages() != 0) return -1;
        long long position = QuerySoundPosition(loop);
        if (position < last) ++passes;
        last = position;
        Sleep(1);
    }
    failed |= passes < 3;
    // Stop halfway through a pass, away from the seam.
    WaitPosition(loop, 22000);
    failed |= StopSound(loop);
    WaitSilent(loop);
    Say("loop passes %lld", passes);
    Gap();
    ReleaseSound(stream);
    // The loop sound is left for shutdown to list and release.
    return failed ? -1 : 0;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int)
{
    Report = std::fopen("report.txt", "w");
    if (!Report || Orvex_Startup() < 0) return 2;
    int result = lstrcmpW(commandLine, L"music") == 0 ? Music() : Effects();
    Say("result %lld", result);
    Orvex_Shutdown();
    std::fclose(Report);
    return result == 0 ? 0 : 1;
}
