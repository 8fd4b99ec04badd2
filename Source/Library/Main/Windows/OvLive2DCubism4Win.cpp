// The Live2D bridge's Windows side: loading Live2DCubismCore.dll and looking up its entry
// points. The library is taken by full path from the executable's own folder only: a copy in
// the current folder or anywhere on the search path is never loaded. Called only by
// OvLive2DCubism4.cpp.
#include "OvLive2DCubism4.h"
#include "OvGraphics.h"
#include "OvWinAPI.h"

static const WCHAR Live2DWin_CoreName[] = L"Live2DCubismCore.dll";

// "<folder of the executable>\Live2DCubismCore.dll", or false when the path does not fit.
static bool Live2DWin_CorePathBesideExecutable(WCHAR *path, DWORD units)
{
    DWORD length = GetModuleFileNameW(nullptr, path, units);
    if (length == 0 || length >= units) return false;
    DWORD folderEnd = 0;
    for (DWORD i = 0; i < length; ++i)
        if (path[i] == L'\\' || path[i] == L'/') folderEnd = i + 1;
    if (folderEnd == 0) return false;
    const DWORD nameUnits = sizeof Live2DWin_CoreName / sizeof Live2DWin_CoreName[0];
    if (folderEnd + nameUnits > units) return false;
    for (DWORD i = 0; i < nameUnits; ++i) path[folderEnd + i] = Live2DWin_CoreName[i];
    return true;
}

void *Live2DPlatform_LoadCore(const OvWChar *corePath)
{
    WCHAR path[LIVE2D_CORE_PATH_UNITS];
    if (corePath && corePath[0])
    {
        int i = 0;
        for (; i < LIVE2D_CORE_PATH_UNITS - 1 && corePath[i]; ++i) path[i] = static_cast<WCHAR>(corePath[i]);
        path[i] = 0;
    }
    else if (!Live2DWin_CorePathBesideExecutable(path, LIVE2D_CORE_PATH_UNITS))
        return nullptr;
    // A full path, and its own dependencies looked up beside it rather than in the current folder.
    // Missing files must not bring up a system error box.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(oldMode);
    return module;
}

void *Live2DPlatform_GetEntry(void *module, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

int Live2DPlatform_FreeCore(void *module) { return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : -1; }

int Live2DPlatform_UsesD3D11() { return Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11; }
