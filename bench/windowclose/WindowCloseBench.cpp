// How long closing the library's window takes, from WM_CLOSE ("ウインドウを閉じようとしています")
// until DestroyWindow has sent WM_DESTROY ("ウインドウが破棄されようとしています"), beside a bare
// Win32 window of the same style and size closed the same way in the same process.
// Under Wine on an X server with no window manager both take about 2 s: hiding a window that
// Wine hands to a window manager waits for the manager to answer (its WM_STATE), up to 2 s,
// and on a bare X server nobody answers. The library adds nothing of its own to that wait.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <vector>
#include "Orvex.h"
#include "OvThread.h"
#include "OvWindow.h"

namespace {

const int Rounds = 3;

double CounterMs()
{
    return static_cast<double>(Time_PerfCount()) * 1000.0 / static_cast<double>(Time_PerfFrequency());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Lets the window settle on the display, as it has by the time a player closes it.
void Settle(HWND window)
{
    double end = CounterMs() + 500.0;
    MSG message;
    while (CounterMs() < end)
    {
        while (PeekMessageW(&message, window, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// ---- The reference: a bare window whose WM_CLOSE destroys it, as the library's does ----

LRESULT CALLBACK BareProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
    {
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

double Bare_CloseOnce()
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BareProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = L"WindowCloseBenchBare";
    RegisterClassExW(&wc);
    RECT rect = {0, 0, 640, 480};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return -1.0;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    Settle(window);
    double start = CounterMs();
    SendMessageW(window, WM_CLOSE, 0, 0); // returns once DestroyWindow has run
    return CounterMs() - start;
}

// ---- The library's window ----

double Orvex_CloseOnce()
{
    ChangeWindowMode(1);
    if (Orvex_Startup() != 0) return -1.0;
    HWND window = static_cast<HWND>(Window_GetMainWindow());
    for (int i = 0; i < 3; ++i)
    {
        PumpMessages();
        SelectTargetScreen(SCREEN_ID_BACK);
        ClearTargetScreen(nullptr);
        PresentScreen();
    }
    Settle(window);
    double start = CounterMs();
    SendMessageW(window, WM_CLOSE, 0, 0);
    double took = CounterMs() - start;
    Orvex_Shutdown();
    return took;
}

} // namespace

int main()
{
    std::vector<double> bare, ours;
    for (int i = 0; i < Rounds; ++i)
    {
        ours.push_back(Orvex_CloseOnce());
        bare.push_back(Bare_CloseOnce());
    }
    double o = Median(ours), b = Median(bare);
    std::printf("window close (WM_CLOSE until the window is destroyed), median of %d rounds\n", Rounds);
    std::printf("  the library's window       %8.1f ms\n", o);
    std::printf("  a bare Win32 window        %8.1f ms   (reference, same process)\n", b);
    if (b > 0.0) std::printf("summary: windowclose: the library's window %.0f ms, a bare window %.0f ms: ratio %.2f\n", o, b, o / b);
    return o < 0.0 || b < 0.0 ? 1 : 0;
}
