// closewindow: posts WM_CLOSE to the top-level window of a class ("O123987V", the test
// application's, by default), as the close button would. Run under Wine by tools/run.sh and
// the end-to-end tests.
//   closewindow [--wait MS] [--class NAME] [--front]
// --wait keeps looking for the window for up to MS milliseconds (checking every millisecond),
// so that a window can be closed the moment it appears. --front brings the window to the
// foreground instead of closing it, so that keys pressed next (Alt+F4) reach it even while
// another program's window has the keyboard. Exit code 0 when done, 1 when no such window
// was found, 2 for a bad command line.
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <cstdlib>

int main(int argc, char **argv)
{
    wchar_t className[256] = L"O123987V";
    long waitMs = 0;
    int front = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc)
            waitMs = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--front") == 0)
            front = 1;
        else if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc &&
                 MultiByteToWideChar(CP_UTF8, 0, argv[i + 1], -1, className, 256) > 0)
            ++i;
        else
        {
            std::fprintf(stderr, "usage: closewindow [--wait MS] [--class NAME] [--front]\n");
            return 2;
        }
    }
    DWORD start = GetTickCount();
    for (;;)
    {
        HWND window = FindWindowW(className, nullptr);
        if (window && front && SetForegroundWindow(window)) return 0;
        if (window && !front && PostMessageW(window, WM_CLOSE, 0, 0)) return 0;
        if (static_cast<long>(GetTickCount() - start) >= waitMs) break;
        Sleep(1);
    }
    std::fprintf(stderr, "closewindow: no window of that class\n");
    return 1;
}
