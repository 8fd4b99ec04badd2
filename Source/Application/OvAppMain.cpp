// The test application: asks the library for a 640 x 480 window on a Direct3D 11 device with
// BGRA support, and every frame clears, draws its line of text and presents, until the
// window is closed.
#include <windows.h>
#include <Orvex.h>
#include "OvAppOverlay.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Both settings are taken only before the library starts.
    ChangeWindowMode(1);
    SetD3D11BgraSupport(1);
    if (Orvex_Startup() == -1)
        return -1;

    Overlay_Setup();
    SelectTargetScreen(SCREEN_ID_BACK);

    // The test comes before each frame, so a frame that was under way when the window
    // closed is finished before the loop ends.
    while (PumpMessages() == 0)
    {
        ClearTargetScreen(nullptr);
        Overlay_Frame();
        PresentScreen();
    }

    // Direct2D lets go of the library's device and back buffer before the library ends.
    Overlay_Release();
    Orvex_Shutdown();
    return 0;
}
