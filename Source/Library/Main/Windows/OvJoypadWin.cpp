// Joypads on Windows: finding XInput controllers and DirectInput game controllers (skipping
// the DirectInput twins of XInput controllers), preparing each DirectInput device, the
// multimedia joysticks of the fallback, reading states and keeping the motors and effects at
// their set state. Called by input start-up, the window procedure and the pump.
#include "OvInputWin.h"
#include "OvJoypad.h"
#include "OvSystem.h"
#include "OvLog.h"
#include "OvThread.h"
#include "OvString.h"
#include "../../Include/Orvex.h"
#include <oleauto.h>
#include <wbemidl.h>
#include <cstring>

// Finds the pads, prepares them, drives their motors and reads their state. Joypad_Setup empties
// the tables, registers the XInput controllers and then has DirectInput call Joypad_SetupDevice
// for the attached game controllers; multimedia joysticks are added separately when DirectInput is
// not in use. Joypad.Pad and JoypadWin share one index, so a pad's Windows handles stand at its
// own number, and Joypad_ReleaseAll clears both together. Joypad_RefreshEffects sends the wanted
// vibration to the hardware, and JoypadPlatform_ReadState picks the reader by the pad's kind.
JoypadWinEntry JoypadWin[INPUT_PAD_MAX];

#define JOYPAD_XINPUT_NUM 4
#define JOYPAD_RESEND_MS 1000
#define JOYPAD_XINPUT_NAME OV_T("Controller (XBOX 360 For Windows)")

// Cuts a long name at JOYPAD_NAME_UNITS - 1 units so that the terminator fits; dest must have room
// for JOYPAD_NAME_UNITS.
static void Joypad_CopyName(OvWChar *dest, const OvWChar *src)
{
    int i = 0;
    for (; src[i] && i < JOYPAD_NAME_UNITS - 1; ++i)
        dest[i] = src[i];
    dest[i] = 0;
}

static int Joypad_HasXInputPad()
{
    for (int i = 0; i < Joypad.Count; ++i)
        if (Joypad.Pad[i].Kind == JOYPAD_KIND_XINPUT)
            return 1;
    return 0;
}

// Serves Joypad_Setup as well as the shutdown. It needs Joypad.Count and the XInput pointer still
// intact, and with no pads it just clears the tables.
int Joypad_ReleaseAll()
{
    for (int i = 0; i < Joypad.Count; ++i)
    {
        // An XInput controller keeps running its motors after the program lets go of it.
        const JoypadEntry &pad = Joypad.Pad[i];
        // LastPower is the speed last sent by Joypad_RefreshXInput, so a controller last told to
        // stand still gets no further call.
        if (pad.Kind == JOYPAD_KIND_XINPUT && InputWin.XInputSetState && (pad.Vibration[0].LastPower || pad.Vibration[1].LastPower))
        {
            XINPUT_VIBRATION stop = {0, 0};
            InputWin.XInputSetState(static_cast<DWORD>(pad.XInputIndex), &stop);
        }
        JoypadWinEntry &win = JoypadWin[i];
        if (win.Device)
        {
            // The device is let go before its event is detached, because DirectInput does not
            // change the notification of an acquired device. The effects belong to the device and
            // are released before it, and the event is closed once the device no longer uses it.
            win.Device->Unacquire();
            win.Device->SetEventNotification(nullptr);
            for (IDirectInputEffect *&effect : win.Effect)
            {
                if (!effect)
                    continue;
                effect->Stop();
                effect->Unload();
                effect->Release();
                effect = nullptr;
            }
            win.Device->Release();
        }
        if (win.Event)
            CloseHandle(win.Event);
    }
    std::memset(JoypadWin, 0, sizeof JoypadWin);
    std::memset(&Joypad, 0, sizeof Joypad);
    return 0;
}

HRESULT Joypad_SetBackgroundLevel(IDirectInputDevice8W *device)
{
    return device->SetCooperativeLevel(static_cast<HWND>(Window_GetMainWindow()), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
}

// ---------------------------------------------------------------------------------------
// XInput controllers

static void Joypad_FindXInputPads()
{
    Log_Printf(OV_T("XInput 対応コントローラーのチェックを開始します"));
    Log_TabIn();
    for (int user = 0; InputWin.XInputGetState && user < JOYPAD_XINPUT_NUM; ++user)
    {
        Log_Printf(OV_T("XInput 対応コントローラー No.%d をチェック"), user);
        XINPUT_STATE state;
        if (InputWin.XInputGetState(static_cast<DWORD>(user), &state) != ERROR_SUCCESS)
        {
            Log_Printf(OV_T("XInput 対応コントローラー No.%d の接続は確認できませんでした"), user);
            continue;
        }
        Log_Printf(OV_T("XInput 対応コントローラー No.%d の接続を確認しました"), user);
        int index = Joypad_AddEntry(JOYPAD_KIND_XINPUT);
        if (index < 0)
            break;
        JoypadEntry &pad = Joypad.Pad[index];
        pad.XInputIndex = user;
        pad.ButtonNum = 16;
        // Depends on the library offering XInputSetState, not on the controller itself.
        pad.CanVibrate = InputWin.XInputSetState != nullptr;
        Joypad_CopyName(pad.InstanceName, JOYPAD_XINPUT_NAME);
        Joypad_CopyName(pad.ProductName, JOYPAD_XINPUT_NAME);
        Log_Printf(OV_T("XInput 対応コントローラー No.%d を入力ナンバー %d で登録します"), user, index);
    }
    Log_TabOut();
    Log_Printf(OV_T("XInput 対応コントローラーのチェック完了"));
}

// ---------------------------------------------------------------------------------------
// The WMI test for XInput devices (the method Microsoft publishes): an XInput device shows
// "IG_" in its PnP device id, and its VID and PID make up the DirectInput product GUID's
// first 32 bits.

static unsigned int Joypad_ParseHexAfter(const OvWChar *text, const OvWChar *tag)
{
    // Finds the first place where tag occurs and reads up to four hex digits after it: "VID_12AB"
    // with the tag "VID_" grows through 0x1, 0x12 and 0x12A to 0x12AB. Fewer digits give the value
    // read so far; a missing tag or no digit gives 0. The terminator is no hex digit, so reading
    // stops there.
    for (const OvWChar *p = text; *p; ++p)
    {
        int k = 0;
        while (tag[k] && p[k] == tag[k])
            ++k;
        if (tag[k])
            continue;
        unsigned int value = 0;
        for (int digits = 0; digits < 4; ++digits)
        {
            OvWChar c = p[k + digits];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return digits ? value : 0;
            value = value * 16 + static_cast<unsigned int>(d);
        }
        return value;
    }
    return 0;
}

static int Joypad_WmiHasIG(const OvWChar *text)
{
    // Testing three units before comparing them keeps the scan inside the string; a shorter text
    // gives 0.
    for (const OvWChar *p = text; p[0] && p[1] && p[2]; ++p)
        if (p[0] == 'I' && p[1] == 'G' && p[2] == '_')
            return 1;
    return 0;
}

static int Joypad_IsXInputDeviceByWmi(const GUID &product)
{
    // Goes through the PnP devices that WMI lists and returns 1 if one carries the mark and
    // matches the product. A step that fails leaves the result at 0, and the device then counts as
    // an ordinary DirectInput one.
    if (!WINAPI_HAS(CoInitializeEx) || !WINAPI_HAS(CoCreateInstance) || !WINAPI_HAS(SysAllocString))
        return 0;
    // This fails when the thread already runs COM in another mode. COM is usable all the same, so
    // the code goes on, but only a successful call is balanced by CoUninitialize at the end.
    HRESULT init = WINAPI_PROC(CoInitializeEx)(nullptr, 0);
    int result = 0;
    IWbemLocator *locator = nullptr;
    IWbemServices *services = nullptr;
    IEnumWbemClassObject *enumerator = nullptr;
    BSTR nameSpace = WINAPI_PROC(SysAllocString)(L"\\\\.\\root\\cimv2");
    BSTR className = WINAPI_PROC(SysAllocString)(L"Win32_PNPEntity");
    BSTR deviceId = WINAPI_PROC(SysAllocString)(L"DeviceID");
    if (nameSpace && className && deviceId &&
        SUCCEEDED(WINAPI_PROC(CoCreateInstance)(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                                reinterpret_cast<void **>(&locator))) &&
        locator && SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
        services)
    {
        if (WINAPI_HAS(CoSetProxyBlanket))
            WINAPI_PROC(CoSetProxyBlanket)(services, 10, 0, nullptr, 3, 3, nullptr, 0);
        if (SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &enumerator)) && enumerator)
        {
            for (;;)
            {
                IWbemClassObject *objects[20] = {};
                ULONG returned = 0;
                // Waits at most 10 seconds for up to 20 objects. A short batch is still worked
                // through, and the loop ends at the first call that brings none, be it at the end
                // of the list or because time ran out.
                enumerator->Next(10000, 20, objects, &returned);
                if (returned == 0)
                    break;
                for (ULONG i = 0; i < returned; ++i)
                {
                    VARIANT value;
                    WINAPI_PROC(VariantInit)(&value);
                    if (SUCCEEDED(objects[i]->Get(deviceId, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
                        value.bstrVal && Joypad_WmiHasIG(value.bstrVal))
                    {
                        unsigned int vid = Joypad_ParseHexAfter(value.bstrVal, OV_T("VID_"));
                        unsigned int pid = Joypad_ParseHexAfter(value.bstrVal, OV_T("PID_"));
                        // VID_12AB and PID_34CD make 0x34CD12AB, with the PID in the upper half. A
                        // match does not end the loop, so the remaining objects are released like
                        // the others.
                        if (((pid << 16) | vid) == product.Data1)
                            result = 1;
                    }
                    WINAPI_PROC(VariantClear)(&value);
                    objects[i]->Release();
                }
            }
            enumerator->Release();
        }
    }
    if (services)
        services->Release();
    if (locator)
        locator->Release();
    WINAPI_PROC(SysFreeString)(nameSpace);
    WINAPI_PROC(SysFreeString)(className);
    WINAPI_PROC(SysFreeString)(deviceId);
    // Comes after the last Release, since no interface may be used once COM is closed for the
    // thread.
    if (SUCCEEDED(init) && WINAPI_HAS(CoUninitialize))
        WINAPI_PROC(CoUninitialize)();
    return result;
}

// ---------------------------------------------------------------------------------------
// DirectInput game controllers

static const struct
{
    // Byte offset of the axis in DIJOYSTATE, whose leading members are four bytes wide: lRx, the
    // fourth, is at 12. The device understands these offsets only after SetDataFormat with
    // c_dfDIJoystick.
    DWORD Offset;
    const OvWChar *Name;
} Joypad_Axes[] = {
    {0, OV_T("X軸")}, {4, OV_T("Y軸")}, {8, OV_T("Z軸")}, {12, OV_T("X回転軸")}, {16, OV_T("Y回転軸")}, {20, OV_T("Z回転軸")},
};

static void Joypad_LogGuid(const OvWChar *format, const GUID &g)
{
    Log_PrintfWide(format, static_cast<unsigned int>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                   g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

static int Joypad_UpperContains(const OvWChar *text, const char *needle)
{
    // Just the text is folded, and just a to z, so the needle must be given in capitals: a product
    // name with "Xbox 360 For Windows" matches "XBOX 360 FOR WINDOWS".
    for (const OvWChar *p = text; *p; ++p)
    {
        int k = 0;
        for (; needle[k]; ++k)
        {
            OvWChar c = p[k];
            if (c >= 'a' && c <= 'z')
                c = static_cast<OvWChar>(c - 'a' + 'A');
            if (c != static_cast<OvWChar>(needle[k]))
                break;
        }
        if (!needle[k])
            return 1;
    }
    return 0;
}

// 1 when the device is an XInput controller seen again through DirectInput.
static int Joypad_IsXInputTwin(const JoypadEntry &pad, const GUID &product)
{
    Log_AddText(OV_T("検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... "));
    int match = Joypad_UpperContains(pad.ProductName, "XBOX 360 FOR WINDOWS");
    if (!match)
    {
        Log_AddText(OV_T("不一致\n"));
        Log_AddText(OV_T("検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... "));
        match = Joypad_UpperContains(pad.ProductName, "XBOX ONE FOR WINDOWS");
    }
    if (!match)
    {
        Log_AddText(OV_T("不一致\n"));
        // The names are tested first because they cost little, while the WMI query walks a whole
        // device list. Before Windows 10 the names decide alone.
        if (System.WindowsVersion < WINDOWS_VERSION_10)
            return 0;
        Log_AddText(OV_T("検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... "));
        match = Joypad_IsXInputDeviceByWmi(product);
    }
    Log_AddText(match ? OV_T("一致\n") : OV_T("不一致\n"));
    return match;
}

static void Joypad_SetAxisProperty(IDirectInputDevice8W *device, REFGUID property, const OvWChar *format, int value, int range)
{
    // Applies one property to the axes in turn. With range nonzero, value is the limit on both
    // sides, so 1000 gives -1000 to 1000; with range zero it is passed on as a single number.
    for (const auto &axis : Joypad_Axes)
    {
        OvWChar line[256];
        FormatWText(line, 256, format, axis.Name);
        Log_AddText(line);
        HRESULT hr;
        if (range)
        {
            DIPROPRANGE prop = {};
            prop.diph.dwSize = sizeof prop;
            prop.diph.dwHeaderSize = sizeof prop.diph;
            prop.diph.dwObj = axis.Offset;
            prop.diph.dwHow = DIPH_BYOFFSET;
            prop.lMin = -value;
            prop.lMax = value;
            hr = device->SetProperty(property, &prop.diph);
        }
        else
        {
            DIPROPDWORD prop = {};
            prop.diph.dwSize = sizeof prop;
            prop.diph.dwHeaderSize = sizeof prop.diph;
            prop.diph.dwObj = axis.Offset;
            prop.diph.dwHow = DIPH_BYOFFSET;
            prop.dwData = static_cast<DWORD>(value);
            hr = device->SetProperty(property, &prop.diph);
        }
        // An axis the device lacks refuses; the others keep their setting.
        if (SUCCEEDED(hr))
            Log_AddText(OV_T("成功\n"));
        else
            Log_Printf(OV_T("失敗 Error Code :0x%08x"), static_cast<unsigned int>(hr));
    }
}

static IDirectInputEffect *Joypad_CreateEffect(IDirectInputDevice8W *device, int which)
{
    // Builds effect 0 as a sine wave with an envelope, or effect 1 as a constant force. Both last
    // until they are stopped and start out at full strength, which Joypad_RefreshEffect later
    // replaces. Returns null when the device refuses the effect.
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};
    // DirectInput counts these times in microseconds: the wave swells from nothing over half a
    // second, and its period below is 1.5 seconds.
    DIENVELOPE envelope = {sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
    DIPERIODIC periodic = {10000, 0, 0, 1500000};
    DICONSTANTFORCE constant = {10000};
    DIEFFECT effect = {};
    effect.dwSize = sizeof effect;
    effect.dwDuration = INFINITE;
    effect.dwGain = 10000;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = 2;
    effect.rgdwAxes = axes;
    effect.rglDirection = direction;
    if (which == 0)
    {
        effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
        effect.lpEnvelope = &envelope;
        effect.cbTypeSpecificParams = sizeof periodic;
        effect.lpvTypeSpecificParams = &periodic;
    }
    else
    {
        effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
        effect.cbTypeSpecificParams = sizeof constant;
        effect.lpvTypeSpecificParams = &constant;
    }
    Log_AddText(which == 0 ? OV_T("DirectInputDevice の DirectInputEffect No.0 を作成... ")
                           : OV_T("DirectInputDevice の DirectInputEffect No.1 を作成... "));
    IDirectInputEffect *created = nullptr;
    HRESULT hr = device->CreateEffect(which == 0 ? GUID_Sine : GUID_ConstantForce, &effect, &created, nullptr);
    if (FAILED(hr))
    {
        Log_Printf(OV_T("失敗 Error Code :0x%08x"), static_cast<unsigned int>(hr));
        return nullptr;
    }
    Log_AddText(OV_T("成功\n"));
    return created;
}

// Aborts the set-up of one enumerated device after a failed step.
static BOOL Joypad_AbortDevice(IDirectInputDevice8W *device, HANDLE event)
{
    // Closes the log level opened for the device and lets the enumeration go on, so one failing
    // controller does not hide the rest. Effects are not passed in, so a caller that has created
    // them releases them beforehand.
    Log_TabOut();
    Log_Printf(OV_T("検出した DirectInput 対応入力装置の初期化を中断します"));
    if (device)
        device->Release();
    if (event)
        CloseHandle(event);
    return DIENUM_CONTINUE;
}

static BOOL Joypad_Failed(HRESULT hr, IDirectInputDevice8W *device, HANDLE event)
{
    Log_Printf(OV_T("失敗 Error Code :0x%08x"), static_cast<unsigned int>(hr));
    return Joypad_AbortDevice(device, event);
}

// The order of the steps matters: the data format comes before the properties, which are addressed
// by offset, and format, access level, properties and event all come before Acquire, because
// DirectInput wants the device unacquired for them.
static BOOL CALLBACK Joypad_SetupDevice(LPCDIDEVICEINSTANCEW instance, LPVOID)
{
    if (Joypad.Count >= INPUT_PAD_MAX)
        return DIENUM_STOP;
    HWND window = static_cast<HWND>(Window_GetMainWindow());
    Log_Printf(OV_T("DirectInput 対応入力装置を検出しました"));
    Log_TabIn();
    Log_TabIn();
    Joypad_LogGuid(OV_T("Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x"), instance->guidProduct);
    Joypad_LogGuid(OV_T("Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x"), instance->guidInstance);
    Log_TabOut();

    Log_AddText(OV_T("DirectInputDevice8 の作成... "));
    IDirectInputDevice8W *device = nullptr;
    HRESULT hr = InputWin.DirectInput->CreateDevice(instance->guidInstance, &device, nullptr);
    if (FAILED(hr) || !device)
        return Joypad_Failed(hr, nullptr, nullptr);
    Log_AddText(OV_T("成功\n"));

    // Filled in here and copied into the table at the end, so a device that fails half-way leaves
    // no entry in Joypad.
    JoypadEntry pad;
    std::memset(&pad, 0, sizeof pad);
    std::memcpy(pad.InstanceGuid, &instance->guidInstance, 16);
    std::memcpy(pad.ProductGuid, &instance->guidProduct, 16);

    Log_AddText(OV_T("DirectInputDevice の情報を取得します... "));
    DIDEVICEINSTANCEW info = {};
    info.dwSize = sizeof info;
    hr = device->GetDeviceInfo(&info);
    if (FAILED(hr))
    {
        Log_Printf(OV_T("失敗 ErrorCode :%08x"), static_cast<unsigned int>(hr));
        return Joypad_AbortDevice(device, nullptr);
    }
    Log_AddText(OV_T("成功\n"));
    Joypad_CopyName(pad.InstanceName, info.tszInstanceName);
    Joypad_CopyName(pad.ProductName, info.tszProductName);
    Log_TabIn();
    Log_PrintfWide(OV_T("Device Product Name  : %s"), pad.ProductName);
    Log_PrintfWide(OV_T("Device Instance Name : %s"), pad.InstanceName);
    Log_TabOut();

    // A twin is dropped only when an XInput pad has been registered. Without one, for example with
    // XInput disabled, the controller stays and works through DirectInput.
    if (!Input.Set.KeepXInputTwins && Joypad_IsXInputTwin(pad, instance->guidProduct) && Joypad_HasXInputPad())
        return Joypad_AbortDevice(device, nullptr);

    Log_AddText(OV_T("DirectInputDevice のデータ形式に JOYSTICK 形式を設定... "));
    hr = device->SetDataFormat(&c_dfDIJoystick);
    if (FAILED(hr))
        return Joypad_Failed(hr, device, nullptr);
    Log_AddText(OV_T("成功\n"));

    // Starting from failure leads to the shared level below both when exclusive access is not
    // wanted and when it is refused.
    hr = E_FAIL;
    if (!Input.Set.NonExclusivePads)
    {
        Log_AddText(OV_T("DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... "));
        hr = device->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_EXCLUSIVE);
        Log_AddText(SUCCEEDED(hr) ? OV_T("成功\n") : OV_T("失敗\n"));
    }
    if (FAILED(hr))
    {
        Log_AddText(OV_T("DirectInputDevice の協調レベルに DISCL_BACKGROUND | DISCL_NONEXCLUSIVE を設定... "));
        Log_AddText(SUCCEEDED(Joypad_SetBackgroundLevel(device)) ? OV_T("成功\n") : OV_T("失敗\n"));
    }

    Joypad_SetAxisProperty(device, DIPROP_RANGE, OV_T("DirectInputDevice から取得する %s の値の範囲を設定... "), 1000, 1);

    Input_EnsureDefaultDeadZone();
    pad.DeadZone16 = Input.DeadZone16;
    pad.DeadZone = Input.DeadZone;
    Log_AddText(OV_T("DirectInputDevice のボタンの数を取得... "));
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof caps;
    hr = device->GetCapabilities(&caps);
    if (FAILED(hr))
        return Joypad_Failed(hr, device, nullptr);
    pad.ButtonNum = static_cast<int>(caps.dwButtons);
    Log_Printf(OV_T("成功　ボタンの数は %d 個です"), pad.ButtonNum);
    // DirectInput counts the dead zone in ten-thousandths, the library in 65536ths: 16384 becomes
    // 2500, a quarter in both.
    Joypad_SetAxisProperty(device, DIPROP_DEADZONE, OV_T("DirectInputDevice の %s のデッドゾーンを設定... "),
                           pad.DeadZone16 * 10000 / 65536, 0);

    IDirectInputEffect *effects[2] = {};
    // Force feedback needs exclusive access, so no effects are created for shared pads.
    if (!Input.Set.NonExclusivePads)
        for (int which = 0; which < 2; ++which)
            effects[which] = Joypad_CreateEffect(device, which);

    Log_AddText(OV_T("DirectInputDevice の通知処理用の Event を作成... "));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
    {
        for (IDirectInputEffect *effect : effects)
            if (effect)
                effect->Release();
        return Joypad_Failed(HRESULT_FROM_WIN32(GetLastError()), device, nullptr);
    }
    Log_AddText(OV_T("成功\n"));
    Log_AddText(OV_T("DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... "));
    hr = device->SetEventNotification(event);
    if (hr != DI_OK && hr != DI_POLLEDDEVICE)
    {
        for (IDirectInputEffect *effect : effects)
            if (effect)
                effect->Release();
        return Joypad_Failed(hr, device, event);
    }
    Log_AddText(OV_T("成功\n"));

    Log_AddText(OV_T("DirectInputDevice のアクセス権を取得... "));
    // Exclusive foreground access is refused while the window is not in front, so a second try
    // uses shared access. If that fails too, the pad is registered all the same, since
    // Joypad_ReadDirectInput tries Acquire again.
    hr = device->Acquire();
    if (FAILED(hr))
    {
        Log_AddText(OV_T("DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... "));
        Joypad_SetBackgroundLevel(device);
        Log_AddText(OV_T("DirectInputDevice のアクセス権を取得... "));
        hr = device->Acquire();
    }
    Log_AddText(SUCCEEDED(hr) ? OV_T("成功\n") : OV_T("失敗\n"));

    int index = Joypad_AddEntry(JOYPAD_KIND_DIRECTINPUT);
    JoypadEntry &entry = Joypad.Pad[index];
    // The assignment below overwrites whatever Joypad_AddEntry put into the entry, so the kind has
    // to be set here again. The two ids do not apply to this kind and are set to -1.
    pad.Kind = JOYPAD_KIND_DIRECTINPUT;
    pad.XInputIndex = -1;
    pad.MultimediaID = -1;
    pad.CanVibrate = effects[0] != nullptr || effects[1] != nullptr;
    for (JoypadVibration &slot : pad.Vibration)
        slot.Power = JOYPAD_POWER_MAX;
    entry = pad;
    // From here on the table owns the device, the event and the effects, and Joypad_ReleaseAll
    // gives them back.
    JoypadWin[index].Device = device;
    JoypadWin[index].Event = event;
    JoypadWin[index].Effect[0] = effects[0];
    JoypadWin[index].Effect[1] = effects[1];
    Log_Printf(OV_T("検出した DirectInput 対応入力装置を入力ナンバー %d で登録します"), index);
    Log_TabOut();
    Log_AddText(OV_T("検出した DirectInput 対応入力装置の初期化は正常に終了しました\n"));
    return Joypad.Count < INPUT_PAD_MAX ? DIENUM_CONTINUE : DIENUM_STOP;
}

// Returns -1 and leaves the present pads alone when DirectInput is wanted but there is no object
// to enumerate with. Otherwise the tables are rebuilt from nothing, so a pad may get another
// number and what Joypad held is cleared.
int Joypad_Setup()
{
    if (!Input.Set.DirectInputDisabled && (!InputWin.DirectInput || InputWin.MultimediaMode))
        return -1;
    Joypad_ReleaseAll();
    Log_AddText(OV_T("ジョイパッドの初期化... \n"));
    Log_TabIn();
    // XInput pads are registered first because the twin test during the enumeration asks whether
    // there is one.
    Joypad_FindXInputPads();
    if (Input.Set.DirectInputDisabled)
    {
        Log_TabOut();
        return 0;
    }
    Log_Printf(OV_T("DirectInput 対応ジョイパッドの列挙を開始します"));
    Log_TabIn();
    InputWin.DirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, Joypad_SetupDevice, nullptr, DIEDFL_ATTACHEDONLY);
    Log_TabOut();
    Log_Printf(OV_T("DirectInput 対応ジョイパッドの列挙終了"));
    Log_TabOut();
    return 0;
}

int Joypad_Reset()
{
    if (!Input.Run.Started || Joypad_Setup() != 0)
        return -1;
    // The set-up starts from an empty table: without DirectInput the multimedia joysticks
    // would otherwise be lost with every device change.
    if (InputWin.MultimediaMode)
        Joypad_AddMultimediaJoysticks();
    Log_AddText(OV_T("ジョイパッドの初期化は正常に終了しました\n"));
    return 0;
}

int Joypad_AddMultimediaJoysticks()
{
    if (!WINAPI_HAS(joyGetDevCapsW))
        return 0;
    // The multimedia joystick functions are built on DirectInput's joystick stack. Where
    // dinput8.dll cannot be loaded at all they do not fail but end the process (Wine aborts
    // on the missing import), so they are asked only while the library can be loaded.
    HMODULE directInput = WinAPI_LoadSystemLibrary("dinput8.dll");
    if (!directInput)
        return 0;
    for (UINT id = 0; id < INPUT_PAD_MAX; ++id)
    {
        JOYCAPSW caps;
        if (WINAPI_PROC(joyGetDevCapsW)(id, &caps, sizeof caps) != JOYERR_NOERROR)
            break;
        int index = Joypad_AddEntry(JOYPAD_KIND_MULTIMEDIA);
        if (index < 0)
            break;
        // The id is kept because it can differ from the pad number: with two XInput pads ahead,
        // joystick 0 becomes pad 2.
        Joypad.Pad[index].MultimediaID = static_cast<int>(id);
        Joypad.Pad[index].CapsFlags = caps.wCaps;
        Joypad.Pad[index].ButtonNum = static_cast<int>(caps.wNumButtons);
    }
    // Released after the last capability call, so the library stays loaded while those run.
    FreeLibrary(directInput);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Motors and effects

static void Joypad_RefreshXInput(JoypadEntry &pad, int active, int now)
{
    // Power is stretched to XInput's 16-bit scale: the maximum gives 65535 and half of it 32767,
    // the fraction being cut off. A slot that is off, or active being 0, gives 0.
    WORD speed[2];
    for (int motor = 0; motor < 2; ++motor)
    {
        const JoypadVibration &slot = pad.Vibration[motor];
        speed[motor] = active && slot.On ? static_cast<WORD>(slot.Power * 65535 / JOYPAD_POWER_MAX) : 0;
    }
    JoypadVibration &left = pad.Vibration[0], &right = pad.Vibration[1];
    // A motor told once may miss it (a controller plugged in again): the state is resent
    // at least once a second.
    if (speed[0] == left.LastPower && speed[1] == right.LastPower && now - left.LastSendTime <= JOYPAD_RESEND_MS)
        return;
    XINPUT_VIBRATION vibration = {speed[0], speed[1]};
    InputWin.XInputSetState(static_cast<DWORD>(pad.XInputIndex), &vibration);
    // For XInput pads LastPower is on the 0 to 65535 scale; for the effects below it is on the
    // scale of Power.
    left.LastPower = speed[0];
    right.LastPower = speed[1];
    left.LastSendTime = right.LastSendTime = now;
}

static void Joypad_RefreshEffect(IDirectInputEffect *effect, JoypadVibration &slot, int which, int active, int now)
{
    int power = active && slot.On ? slot.Power : 0;
    int running = power > 0;
    // Stops a running effect once when the window loses activation. LastState is then 0, so when
    // the window is active again a slot still on differs from it and the effect is started without
    // waiting for the resend.
    if (!active)
    {
        if (slot.LastState)
            effect->Stop();
        slot.LastState = 0;
        return;
    }
    if (power == slot.LastPower && running == slot.LastState && now - slot.LastSendTime <= JOYPAD_RESEND_MS)
        return;
    // Setting the type-specific parameters replaces the whole structure, so the period is given
    // again as at creation.
    DIPERIODIC periodic = {static_cast<DWORD>(power > 0 ? power : 0), 0, 0, 1500000};
    DICONSTANTFORCE constant = {power > 0 ? power : 0};
    DIEFFECT params = {};
    params.dwSize = sizeof params;
    params.cbTypeSpecificParams = which == 0 ? sizeof periodic : sizeof constant;
    params.lpvTypeSpecificParams = which == 0 ? static_cast<void *>(&periodic) : static_cast<void *>(&constant);
    // At zero strength the effect is stopped. One already running takes the new strength and is
    // restarted by DIEP_START, and a stopped one gets its strength before it is started.
    if (!running)
    {
        effect->Stop();
        effect->SetParameters(&params, DIEP_TYPESPECIFICPARAMS);
    }
    else if (slot.LastState)
        effect->SetParameters(&params, DIEP_TYPESPECIFICPARAMS | DIEP_START);
    else
    {
        effect->SetParameters(&params, DIEP_TYPESPECIFICPARAMS);
        effect->Start(INFINITE, 0);
    }
    slot.LastPower = power;
    slot.LastState = running;
    slot.LastSendTime = now;
}

int Joypad_RefreshEffects()
{
    // With DirectInput disabled the loop still has to run, because XInput pads need their motors
    // served in multimedia mode too.
    if (!Input.Set.DirectInputDisabled && !InputWin.DirectInput)
        return 0;
    int active = Window_IsActive();
    int now = Time_MilliCount();
    for (int i = 0; i < Joypad.Count; ++i)
    {
        JoypadEntry &pad = Joypad.Pad[i];
        if (pad.Kind == JOYPAD_KIND_XINPUT)
        {
            // XInput motors may go on in an inactive window if the program runs then; the
            // DirectInput effects below follow the activation alone.
            if (InputWin.XInputSetState)
                Joypad_RefreshXInput(pad, active || Window_RunsWhenInactive(), now);
            continue;
        }
        for (int which = 0; which < 2; ++which)
            if (JoypadWin[i].Effect[which])
                Joypad_RefreshEffect(JoypadWin[i].Effect[which], pad.Vibration[which], which, active, now);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Reading a pad

static const struct
{
    // A bit of XInput's wButtons and, beside it, the library bit it sets. The triggers are not
    // listed, because XInput reports them as amounts and Joypad_ReadXInput passes them on as such.
    WORD Bit;
    unsigned int Pad;
} Joypad_XInputButtons[] = {
    {XINPUT_GAMEPAD_DPAD_DOWN, PAD_DOWN}, {XINPUT_GAMEPAD_DPAD_LEFT, PAD_LEFT},
    {XINPUT_GAMEPAD_DPAD_RIGHT, PAD_RIGHT}, {XINPUT_GAMEPAD_DPAD_UP, PAD_UP},
    {XINPUT_GAMEPAD_A, PAD_BUTTON(0)}, {XINPUT_GAMEPAD_B, PAD_BUTTON(1)},
    {XINPUT_GAMEPAD_X, PAD_BUTTON(2)}, {XINPUT_GAMEPAD_Y, PAD_BUTTON(3)},
    {XINPUT_GAMEPAD_LEFT_SHOULDER, PAD_BUTTON(4)}, {XINPUT_GAMEPAD_RIGHT_SHOULDER, PAD_BUTTON(5)},
    {XINPUT_GAMEPAD_BACK, PAD_BUTTON(6)}, {XINPUT_GAMEPAD_START, PAD_BUTTON(7)},
    {XINPUT_GAMEPAD_LEFT_THUMB, PAD_BUTTON(8)}, {XINPUT_GAMEPAD_RIGHT_THUMB, PAD_BUTTON(9)},
};

// A point-of-view hat (hundredths of a degree clockwise from up, or centred) as directions.
static unsigned int Joypad_PovDirections(DWORD pov)
{
    // The lower half alone is tested because some drivers report the centre as 65535 instead of
    // with all 32 bits set.
    if (LOWORD(pov) == 0xFFFF)
        return 0;
    unsigned int bits = 0;
    // The strict comparisons give one direction on the four main angles and two in between: 0 is
    // up alone, 9000 right alone, 4500 up and right, 31500 up and left.
    if (pov > 27000 || pov < 9000) bits |= PAD_UP;
    if (pov > 0 && pov < 18000) bits |= PAD_RIGHT;
    if (pov > 9000 && pov < 27000) bits |= PAD_DOWN;
    if (pov > 18000) bits |= PAD_LEFT;
    return bits;
}

static int Joypad_ReadXInput(const JoypadEntry &pad, JoypadRawState *raw)
{
    XINPUT_STATE state;
    if (!InputWin.XInputGetState || InputWin.XInputGetState(static_cast<DWORD>(pad.XInputIndex), &state) != ERROR_SUCCESS)
        return -1;
    const XINPUT_GAMEPAD &g = state.Gamepad;
    // Bits are added to raw->Buttons, so the caller has to hand it in cleared.
    for (const auto &b : Joypad_XInputButtons)
        if (g.wButtons & b.Bit)
            raw->Buttons |= b.Pad;
    // XInput counts Y upwards; the library's Y grows downwards, as on the screen.
    raw->Axis[0] = g.sThumbLX;
    // Subtracting from -1 maps the range onto itself: -32768 becomes 32767 and 32767 becomes
    // -32768. A plain minus would turn -32768 into 32768, one above AxisMax.
    raw->Axis[1] = -1 - g.sThumbLY;
    raw->Axis[2] = g.sThumbRX;
    raw->Axis[3] = -1 - g.sThumbRY;
    raw->AxisMin = -32768;
    raw->AxisMax = 32767;
    raw->Trigger[0] = g.bLeftTrigger;
    raw->Trigger[1] = g.bRightTrigger;
    return 0;
}

static int Joypad_ReadDirectInput(int index, JoypadRawState *raw)
{
    IDirectInputDevice8W *device = JoypadWin[index].Device;
    if (!device)
        return -1;
    DIJOYSTATE state;
    // Some devices deliver new data only when polled. The result is not needed, because a lost
    // device shows in the read below, which is tried again after one Acquire.
    device->Poll();
    if (FAILED(device->GetDeviceState(sizeof state, &state)))
    {
        device->Acquire();
        if (FAILED(device->GetDeviceState(sizeof state, &state)))
            return -1;
    }
    raw->Axis[0] = state.lX;
    raw->Axis[1] = state.lY;
    raw->Axis[2] = state.lRx;
    raw->Axis[3] = state.lRy;
    // Joypad_SetupDevice set the dead zone on the device itself, so the values arrive with it
    // already worked in.
    raw->DeadZoneApplied = 1;
    raw->Buttons = Joypad_PovDirections(state.rgdwPOV[0]);
    // With the four directions, 28 buttons make 32 bits; buttons beyond them are not reported,
    // though ButtonNum may count them.
    for (int b = 0; b < 28; ++b)
        if (state.rgbButtons[b] & 0x80)
            raw->Buttons |= PAD_BUTTON(b);
    return 0;
}

static int Joypad_ReadMultimedia(const JoypadEntry &pad, JoypadRawState *raw)
{
    JOYCAPSW caps;
    JOYINFOEX info = {};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    UINT id = static_cast<UINT>(pad.MultimediaID);
    if (!WINAPI_HAS(joyGetPosEx) || WINAPI_PROC(joyGetDevCapsW)(id, &caps, sizeof caps) != JOYERR_NOERROR ||
        WINAPI_PROC(joyGetPosEx)(id, &info) != JOYERR_NOERROR)
        return -1;
    // Each axis has its own range: bring them all to 0..65535 first.
    const DWORD value[4] = {info.dwXpos, info.dwYpos, info.dwUpos, info.dwRpos};
    const UINT lo[4] = {caps.wXmin, caps.wYmin, caps.wUmin, caps.wRmin}, hi[4] = {caps.wXmax, caps.wYmax, caps.wUmax, caps.wRmax};
    // On an axis from 1000 to 3000, the value 2000 gives 1000 * 65535 / 2000, cut to 32767.
    // Working in double keeps the product from overflowing, and a value below the lower limit
    // comes out negative instead of wrapping round. An axis without any width is reported at the
    // centre, 32767.
    for (int i = 0; i < 4; ++i)
        raw->Axis[i] = hi[i] > lo[i] ? static_cast<int>((static_cast<double>(value[i]) - lo[i]) * 65535 / (hi[i] - lo[i])) : 32767;
    raw->AxisMin = 0;
    raw->AxisMax = 65535;
    // Without a hat, raw->Buttons keeps what the caller put there, so here too it has to arrive
    // cleared.
    if (caps.wCaps & JOYCAPS_HASPOV)
        raw->Buttons = Joypad_PovDirections(info.dwPOV);
    for (int b = 0; b < 28; ++b)
        if (info.dwButtons & (1u << b))
            raw->Buttons |= PAD_BUTTON(b);
    return 0;
}

int JoypadPlatform_ReadState(int index, JoypadRawState *raw)
{
    // The index is not checked and must belong to a registered pad. The readers return 0 with raw
    // filled in, or -1 when the pad could not be read.
    const JoypadEntry &pad = Joypad.Pad[index];
    switch (pad.Kind)
    {
    case JOYPAD_KIND_XINPUT: return Joypad_ReadXInput(pad, raw);
    case JOYPAD_KIND_DIRECTINPUT: return Joypad_ReadDirectInput(index, raw);
    default: return Joypad_ReadMultimedia(pad, raw);
    }
}
