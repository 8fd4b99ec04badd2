// The public sound functions of Orvex.h: thin doors onto the sound module. Each checks that
// the module runs, its handle and its arguments, and says in the log why it refused.
#include "OvSound.h"
#include "OvASyncLoad.h"
#include "OvApiCheck.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "../Include/Orvex.h"
#include <cstring>

static const OvWChar *const Sound_Kind = OV_T("サウンド");

// 0 when the module runs and `sound` is a live Sound; otherwise the refusal (-1).
OV_HOT_PATH static int Sound_CheckHandle(const OvWChar *function, int sound)
{
    if (!Sound_IsStarted()) return Api_RefuseNotStarted(function);
    // A sound with its body is ready (a load in the background puts the body in last): the one
    // look nearly every call needs. One still loading is waited for, as the handle manager does;
    // one whose load failed has gone by the end of the wait.
    if (Sound_GetBody(sound)) return 0;
    if (GetHandleRecordOfType(sound, HANDLETYPE_SOUND)) WaitHandleLoad(sound);
    if (!Sound_GetBody(sound)) return Api_RefuseHandle(function, Sound_Kind, sound);
    return 0;
}

// value must lie in [low, high] (NaN never does).
static int Sound_CheckRange(const OvWChar *function, const OvWChar *argument, float value, float low, float high)
{
    if (value >= low && value <= high) return 0;
    return Api_RefuseArgument(function, argument, OV_T("%f"), static_cast<double>(value));
}

static int Sound_CheckFlags(const OvWChar *function, int flags)
{
    if (flags & ~SOUND_FLAG_STREAM) return Api_RefuseArgument(function, OV_T("flags"), OV_T("%d"), flags);
    return 0;
}

int CreateSoundFromFile(const wchar_t *path, int flags)
{
    const OvWChar *function = OV_T("CreateSoundFromFile");
    if (!Sound_IsStarted()) return Api_RefuseNotStarted(function);
    if (!path) return Api_RefuseNull(function, OV_T("path"));
    if (Sound_CheckFlags(function, flags) < 0) return -1;
    if (AsyncLoad_ShouldQueue())
    {
        int handle = Sound_LoadFileAsync(reinterpret_cast<const OvWChar *>(path), (flags & SOUND_FLAG_STREAM) != 0);
        return handle < 0 ? Api_Refuse(function, OV_T("非同期読み込みの登録に失敗しました")) : handle;
    }
    const OvWChar *problem = OV_T("");
    int handle = Sound_CreateFromFile(reinterpret_cast<const OvWChar *>(path), (flags & SOUND_FLAG_STREAM) != 0, &problem);
    if (handle < 0) Log_Printf(OV_T("%s : %s : %s"), function, reinterpret_cast<const OvWChar *>(path), problem);
    return handle;
}

int CreateSoundFromMemory(const void *data, size_t size, int flags)
{
    const OvWChar *function = OV_T("CreateSoundFromMemory");
    if (!Sound_IsStarted()) return Api_RefuseNotStarted(function);
    if (!data) return Api_RefuseNull(function, OV_T("data"));
    if (size == 0) return Api_RefuseArgument(function, OV_T("size"), OV_T("%llu"), static_cast<unsigned long long>(size));
    if (Sound_CheckFlags(function, flags) < 0) return -1;
    std::uint8_t *copy = static_cast<std::uint8_t *>(OV_ALLOC(size));
    if (!copy) return Api_Refuse(function, OV_T("メモリを確保できません"));
    std::memcpy(copy, data, size);
    const OvWChar *problem = OV_T("");
    int handle = Sound_CreateFromBytes(copy, size, (flags & SOUND_FLAG_STREAM) != 0, &problem);
    if (handle < 0) return Api_Refuse(function, problem);
    return handle;
}

OV_HOT_PATH int StartSound(int sound, int loop)
{
    const OvWChar *function = OV_T("StartSound");
    if (Sound_CheckHandle(function, sound) < 0) return -1;
    if (loop != 0 && loop != 1) return Api_RefuseArgument(function, OV_T("loop"), OV_T("%d"), loop);
    if (Sound_Start(sound, loop) < 0) return Api_Refuse(function, OV_T("空いているボイスがありません"));
    return 0;
}

int StopSound(int sound)
{
    if (Sound_CheckHandle(OV_T("StopSound"), sound) < 0) return -1;
    return Sound_Stop(sound);
}

int PauseSound(int sound, int paused)
{
    const OvWChar *function = OV_T("PauseSound");
    if (Sound_CheckHandle(function, sound) < 0) return -1;
    if (paused != 0 && paused != 1) return Api_RefuseArgument(function, OV_T("paused"), OV_T("%d"), paused);
    return Sound_Pause(sound, paused);
}

int IsSoundPlaying(int sound)
{
    if (Sound_CheckHandle(OV_T("IsSoundPlaying"), sound) < 0) return -1;
    return Sound_IsPlaying(sound);
}

// One door for the three per-sound settings: the range check, then the module.
static int Sound_SetChecked(const OvWChar *function, const OvWChar *argument, int sound, int setting, float value, float low, float high)
{
    if (Sound_CheckHandle(function, sound) < 0) return -1;
    if (Sound_CheckRange(function, argument, value, low, high) < 0) return -1;
    return Sound_SetSetting(sound, setting, value);
}

int SetSoundVolume(int sound, float volume)
{
    return Sound_SetChecked(OV_T("SetSoundVolume"), OV_T("volume"), sound, SOUND_SETTING_VOLUME, volume, 0.0f, 1.0f);
}

int SetSoundPan(int sound, float pan)
{
    return Sound_SetChecked(OV_T("SetSoundPan"), OV_T("pan"), sound, SOUND_SETTING_PAN, pan, -1.0f, 1.0f);
}

int SetSoundSpeed(int sound, float ratio)
{
    return Sound_SetChecked(OV_T("SetSoundSpeed"), OV_T("ratio"), sound, SOUND_SETTING_SPEED, ratio, 0.25f, 4.0f);
}

int SetMasterVolume(float volume)
{
    const OvWChar *function = OV_T("SetMasterVolume");
    if (!Sound_IsStarted()) return Api_RefuseNotStarted(function);
    if (Sound_CheckRange(function, OV_T("volume"), volume, 0.0f, 1.0f) < 0) return -1;
    return Sound_SetMasterVolume(volume);
}

int SetSoundLoopRange(int sound, long long startSample, long long endSample)
{
    const OvWChar *function = OV_T("SetSoundLoopRange");
    if (Sound_CheckHandle(function, sound) < 0) return -1;
    if (Sound_SetLoopRange(sound, startSample, endSample) < 0)
    {
        Log_Printf(OV_T("%s : ループ範囲 %lld - %lld がサウンドの長さ %lld の中にありません"), function, startSample, endSample,
                   static_cast<long long>(Sound_GetBody(sound)->Source.Length));
        return -1;
    }
    return 0;
}

long long QuerySoundLength(int sound)
{
    if (Sound_CheckHandle(OV_T("QuerySoundLength"), sound) < 0) return -1;
    return Sound_GetBody(sound)->Source.Length;
}

long long QuerySoundPosition(int sound)
{
    if (Sound_CheckHandle(OV_T("QuerySoundPosition"), sound) < 0) return -1;
    return Sound_QueryPosition(sound);
}

int ReleaseSound(int sound)
{
    if (Sound_CheckHandle(OV_T("ReleaseSound"), sound) < 0) return -1;
    return Sound_Release(sound);
}
