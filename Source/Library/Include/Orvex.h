// Orvex: the public interface for applications. Every function returns 0 on success and
// -1 on failure unless said otherwise.
#pragma once

#include <stddef.h>

// Draw targets for SelectTargetScreen (a "Graph" handle is also accepted).
#define SCREEN_ID_FRONT (-4)
#define SCREEN_ID_BACK (-2)

// Rectangle in pixels (left and top inside, right and bottom outside), laid out as a RECT.
struct OrvexRect
{
    long Left, Top, Right, Bottom;
};

// Settings, taken only before Orvex_Startup.
int ChangeWindowMode(int windowed);
int SetD3D11BgraSupport(int enable);

// Lifecycle. Orvex_Startup must run on the thread that will own the window.
int Orvex_Startup();
int PumpMessages(); // 0 to go on, -1 once the window has closed
int Orvex_Shutdown();

// Drawing.
int SelectTargetScreen(int screen);
int ClearTargetScreen(const OrvexRect *rect); // null: the whole draw target
int PresentScreen();

// The Direct3D 11 objects of the library (ID3D11Device *, ID3D11Texture2D *), or null when
// Direct3D 11 is not running. No reference is added.
const void *GetD3D11DeviceObject();
const void *GetD3D11BackBufferTexture();

// Appends text (UTF-16, line feeds become CR LF) to the library's Log.txt.
int AddLogText(const wchar_t *text);

// Files. A path is relative to the current folder; data\a.txt is also found inside data.ova
// beside it (orvex_add_archive packs one), by the same plain path.
// Copies up to bufferSize bytes of the file into buffer (the caller's) and returns the file's
// whole size, which may be more: a null buffer with size 0 asks for the size. -1 on failure.
long long ReadFileToBuffer(const wchar_t *path, void *buffer, size_t bufferSize);
