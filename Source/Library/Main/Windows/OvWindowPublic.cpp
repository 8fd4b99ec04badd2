// The window's public doors: its title, whether it is active, the run-when-inactive setting
// of the window procedure, and the folder of the executable. Settings may be given before
// Orvex_Startup; they are kept in the window module's settings record.
#include "OvWindowState.h"
#include "OvApiCheck.h"
#include "OvSystem.h"
#include "../../Include/Orvex.h"

int SetWindowTitle(const wchar_t *title)
{
    if (!title) return Api_RefuseNull(OV_T("SetWindowTitle"), OV_T("title"));
    // A title given before start-up would also name the window class, which is the marker other
    // programs (and a second start of this one) find the window by; the class keeps its name.
    if (!Window.Set.ClassName[0])
    {
        const OvWChar *name = WINDOW_DEFAULT_CLASS_NAME;
        int i = 0;
        for (; name[i]; ++i) Window.Set.ClassName[i] = name[i];
        Window.Set.ClassName[i] = 0;
    }
    Window_SetTitle(reinterpret_cast<const OvWChar *>(title));
    if (Window.MainWindow) WINAPI_PROC(SetWindowTextW)(Window.MainWindow, Window.Set.Title);
    return 0;
}

int IsWindowActive(void)
{
    if (!Window.MainWindow) return Api_RefuseNotStarted(OV_T("IsWindowActive"));
    return Window_IsActive();
}

int SetRunWhenInactive(int on)
{
    if (on != 0 && on != 1) return Api_RefuseArgument(OV_T("SetRunWhenInactive"), OV_T("on"), OV_T("%d"), on);
    Window.Set.RunWhenInactive = on;
    return 0;
}

int QueryApplicationFolder(wchar_t *buffer, int units)
{
    if (buffer && units <= 0)
        return Api_RefuseArgument(OV_T("QueryApplicationFolder"), OV_T("units"), OV_T("%d"), units);
    wchar_t path[32768];
    DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    if (length == 0 || length >= sizeof path / sizeof path[0])
        return Api_Refuse(OV_T("QueryApplicationFolder"), OV_T("実行ファイルのパスの取得に失敗しました"));
    int folder = static_cast<int>(length);
    while (folder > 0 && path[folder - 1] != L'\\' && path[folder - 1] != L'/') --folder;
    if (!buffer) return folder + 1; // with the terminating zero
    if (units < folder + 1)
        return Api_RefuseArgument(OV_T("QueryApplicationFolder"), OV_T("units"), OV_T("%d"), units);
    for (int i = 0; i < folder; ++i) buffer[i] = path[i];
    buffer[folder] = 0;
    return folder;
}
