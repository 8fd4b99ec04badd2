// The Windows side of the sound module (OvSoundPlatform.h) over XAudio2: xaudio2_9.dll (then
// xaudio2_8.dll) loaded from the system directory, the default render endpoint asked for first,
// one mastering voice of two channels, and float source voices whose block ends wake the
// module's feeding thread. Called by OvSound.cpp only.
#include "OvSoundPlatform.h"
#include "OvWinAPI.h"
#include <mmdeviceapi.h>
#include <xaudio2.h>

// Keeps one XAudio2 engine and one two-channel mastering voice in a single static state, and
// creates the sound module's float source voices on top of them. SoundPlatform_Start has to
// succeed before a voice can be made; from then on the one shared callback passes block ends to
// the wake function given at start. Voices travel as opaque handles, which Sound_Voice casts back
// for the submit, start, stop and query calls. SoundPlatform_End takes the state apart again, both
// at shutdown and after a start that failed part way.
typedef HRESULT(WINAPI *XAudio2CreateFunction)(IXAudio2 **engine, UINT32 flags, XAUDIO2_PROCESSOR processor);

// The device enumerator's class and interface.
static const GUID Sound_ClassMMDeviceEnumerator = {0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
static const GUID Sound_InterfaceMMDeviceEnumerator = {0xa95664d2, 0x9614, 0x4f35, {0xa7, 0x46, 0xde, 0x8d, 0xb6, 0x36, 0x17, 0xe6}};

// Block ends arrive on XAudio2's own thread: they only wake the feeding thread, which does
// the work under the module's lock.
class SoundVoiceCallback : public IXAudio2VoiceCallback
{
public:
    // Runs on XAudio2's thread, so it must return quickly. Null outside a successful start, which
    // OnBufferEnd allows for.
    void (*Wake)(void) = nullptr;
    void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT32) override {}
    void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() override {}
    void STDMETHODCALLTYPE OnStreamEnd() override {}
    void STDMETHODCALLTYPE OnBufferStart(void *) override {}
    void STDMETHODCALLTYPE OnBufferEnd(void *) override
    {
        if (Wake) Wake();
    }
    void STDMETHODCALLTYPE OnLoopEnd(void *) override {}
    void STDMETHODCALLTYPE OnVoiceError(void *, HRESULT) override {}
};

// A null pointer marks a part that does not exist. That lets SoundPlatform_End run after a start
// that stopped at any step, and run twice without harm.
static struct SoundXAudio2State
{
    HMODULE Module;
    IXAudio2 *Engine;
    IXAudio2MasteringVoice *Master;
    SoundVoiceCallback Callback;
} SoundXA;

// 1 when Windows names a default render endpoint. Under Wine without a device XAudio2's
// mastering voice crashes instead of failing, so this is asked first.
static int Sound_HasDefaultEndpoint()
{
    // If COM is not available to the calling thread, CoCreateInstance fails and the answer is 0,
    // the same as for a missing device.
    if (!WINAPI_HAS(CoCreateInstance)) return 0;
    IMMDeviceEnumerator *enumerator = nullptr;
    HRESULT hr = WINAPI_PROC(CoCreateInstance)(Sound_ClassMMDeviceEnumerator, nullptr, CLSCTX_ALL, Sound_InterfaceMMDeviceEnumerator,
                                               reinterpret_cast<void **>(&enumerator));
    if (FAILED(hr) || !enumerator) return 0;
    IMMDevice *device = nullptr;
    hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    // The pointer is released here but still serves below as a flag; it is compared with null and
    // no longer dereferenced.
    if (device) device->Release();
    enumerator->Release();
    return SUCCEEDED(hr) && device;
}

// Undoes whatever SoundPlatform_Start had built and gives -1, so each failing step there can
// return this call directly. The reason is a literal that the caller must not free.
static int Sound_Fail(const OvWChar **reason, const OvWChar *text)
{
    *reason = text;
    SoundPlatform_End();
    return -1;
}

int SoundPlatform_Start(void (*wake)(void), const OvWChar **reason)
{
    WinAPI_EnsureLoaded();
    if (!Sound_HasDefaultEndpoint()) return Sound_Fail(reason, OV_T("既定のオーディオ出力デバイスがありません"));
    static const char *const libraries[] = {"xaudio2_9.dll", "xaudio2_8.dll"};
    // The first library that loads wins: once Module is set, the remaining name is skipped.
    for (const char *name : libraries)
        if (!SoundXA.Module) SoundXA.Module = WinAPI_LoadSystemLibrary(name);
    if (!SoundXA.Module) return Sound_Fail(reason, OV_T("XAudio2 の DLL が見つかりません"));
    XAudio2CreateFunction create = reinterpret_cast<XAudio2CreateFunction>(reinterpret_cast<void *>(GetProcAddress(SoundXA.Module, "XAudio2Create")));
    if (!create || FAILED(create(&SoundXA.Engine, 0, XAUDIO2_DEFAULT_PROCESSOR)) || !SoundXA.Engine)
        return Sound_Fail(reason, OV_T("XAudio2 のエンジンを作成できません"));
    // No device id: the mastering voice plays to the default device and follows it.
    if (FAILED(SoundXA.Engine->CreateMasteringVoice(&SoundXA.Master, 2, XAUDIO2_DEFAULT_SAMPLERATE, 0, nullptr, nullptr, AudioCategory_GameEffects)))
        return Sound_Fail(reason, OV_T("マスターボイスを作成できません"));
    // Set last, so a failed start leaves no wake function behind. No source voice exists yet, so
    // no block end can be missed.
    SoundXA.Callback.Wake = wake;
    return 0;
}

// The order matters: the voice belongs to the engine, and the code of both lives in the library,
// so the library goes last. Source voices must be destroyed before this, because XAudio2 does not
// destroy a mastering voice that others still send to.
void SoundPlatform_End()
{
    if (SoundXA.Master) SoundXA.Master->DestroyVoice();
    SoundXA.Master = nullptr;
    if (SoundXA.Engine)
    {
        SoundXA.Engine->StopEngine();
        SoundXA.Engine->Release();
    }
    SoundXA.Engine = nullptr;
    if (SoundXA.Module) FreeLibrary(SoundXA.Module);
    SoundXA.Module = nullptr;
    SoundXA.Callback.Wake = nullptr;
}

// Dividing frames by rate gives the delay in seconds: 480 frames at 48000 is 10 ms. Either pointer
// may be null when that value is not wanted.
int SoundPlatform_QueryLatency(int *frames, int *rate)
{
    if (!SoundXA.Engine || !SoundXA.Master) return -1;
    XAUDIO2_PERFORMANCE_DATA data = {};
    SoundXA.Engine->GetPerformanceData(&data);
    XAUDIO2_VOICE_DETAILS details = {};
    SoundXA.Master->GetVoiceDetails(&details);
    if (frames) *frames = static_cast<int>(data.CurrentLatencyInSamples);
    if (rate) *rate = static_cast<int>(details.InputSampleRate);
    return 0;
}

// Null until the mastering voice exists, so a half-started engine is not handed out. No reference
// is added; the engine stays owned here.
void *SoundPlatform_Engine() { return SoundXA.Master ? SoundXA.Engine : nullptr; }

int SoundPlatform_SetMasterVolume(float volume)
{
    if (!SoundXA.Master) return -1;
    return SUCCEEDED(SoundXA.Master->SetVolume(volume)) ? 0 : -1;
}

static IXAudio2SourceVoice *Sound_Voice(SoundPlatformVoice voice) { return static_cast<IXAudio2SourceVoice *>(voice); }

// The format is interleaved 32-bit float: two channels at 48000 give 8 bytes a frame and 384000
// bytes a second. Voices share one callback, so a wake does not say whose block ended. The 4.0 is
// the highest ratio SoundPlatform_VoiceSetRatio can use on the voice.
SoundPlatformVoice SoundPlatform_VoiceCreate(int channels, int rate)
{
    if (!SoundXA.Engine || !SoundXA.Master) return nullptr;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 32;
    format.nBlockAlign = static_cast<WORD>(channels * 4);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    IXAudio2SourceVoice *voice = nullptr;
    if (FAILED(SoundXA.Engine->CreateSourceVoice(&voice, &format, 0, 4.0f, &SoundXA.Callback, nullptr, nullptr))) return nullptr;
    return voice;
}

void SoundPlatform_VoiceDestroy(SoundPlatformVoice voice)
{
    if (voice) Sound_Voice(voice)->DestroyVoice();
}

// XAudio2 keeps the pointer and does not copy the samples, so the frames must stay valid and
// unchanged until the block has ended or been flushed. 1024 frames of two channels are 8192 bytes.
OV_HOT_PATH int SoundPlatform_VoiceSubmit(SoundPlatformVoice voice, const float *frames, int frameCount, int channels, int last)
{
    XAUDIO2_BUFFER buffer = {};
    buffer.Flags = last ? XAUDIO2_END_OF_STREAM : 0;
    buffer.AudioBytes = static_cast<UINT32>(frameCount) * static_cast<UINT32>(channels) * 4u;
    buffer.pAudioData = reinterpret_cast<const BYTE *>(frames);
    return SUCCEEDED(Sound_Voice(voice)->SubmitSourceBuffer(&buffer)) ? 0 : -1;
}

OV_HOT_PATH int SoundPlatform_VoiceStart(SoundPlatformVoice voice) { return SUCCEEDED(Sound_Voice(voice)->Start(0)) ? 0 : -1; }

// Stopping comes first because a flush on a running voice leaves the block being played in the
// queue. Flushed blocks also raise OnBufferEnd, so the feeding thread is woken.
int SoundPlatform_VoiceStopAndFlush(SoundPlatformVoice voice)
{
    Sound_Voice(voice)->Stop(0);
    return SUCCEEDED(Sound_Voice(voice)->FlushSourceBuffers()) ? 0 : -1;
}

// The queue and the position within the block are kept, so SoundPlatform_VoiceStart carries on
// from the same place.
int SoundPlatform_VoicePause(SoundPlatformVoice voice) { return SUCCEEDED(Sound_Voice(voice)->Stop(0)) ? 0 : -1; }

// The played count starts again from zero after a block submitted with last set.
int SoundPlatform_VoiceQuery(SoundPlatformVoice voice, int *queued, std::uint64_t *played)
{
    XAUDIO2_VOICE_STATE state = {};
    Sound_Voice(voice)->GetState(&state, 0);
    *queued = static_cast<int>(state.BuffersQueued);
    *played = state.SamplesPlayed;
    return 0;
}

int SoundPlatform_VoiceSetLevels(SoundPlatformVoice voice, int channels, float left, float right)
{
    // Rows are the two outputs, columns the voice's channels.
    float matrix[4] = {left, 0.0f, 0.0f, right};
    // With one channel each row has a single entry, so the first two values are read as left and
    // right. The matrix has room for one or two channels only.
    if (channels == 1) matrix[1] = right;
    return SUCCEEDED(Sound_Voice(voice)->SetOutputMatrix(SoundXA.Master, static_cast<UINT32>(channels), 2, matrix)) ? 0 : -1;
}

int SoundPlatform_VoiceSetRatio(SoundPlatformVoice voice, float ratio)
{
    return SUCCEEDED(Sound_Voice(voice)->SetFrequencyRatio(ratio)) ? 0 : -1;
}
