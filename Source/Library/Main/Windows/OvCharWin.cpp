// The system side of the character code module: the OEM code page and the code-page reader
// that the translation tables are built from. Called only by OvChar.cpp.
#include "OvCharPlatform.h"
#include "OvWinAPI.h"

int Char_System_OEMCodePage()
{
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(GetOEMCP))
        return 932;
    return static_cast<int>(WINAPI_PROC(GetOEMCP)());
}

int Char_System_DecodeCodePage(int codePage, const char *bytes, OvWChar *out, int outUnits)
{
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(MultiByteToWideChar))
        return 0;
    return WINAPI_PROC(MultiByteToWideChar)(static_cast<UINT>(codePage), MB_ERR_INVALID_CHARS, bytes, -1, out,
                                            outUnits);
}
