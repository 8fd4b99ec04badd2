// The test application: a 640 x 480 window on a Direct3D 11 device with BGRA support, cleared
// and presented by the library every frame until the window is closed.
#include <windows.h>
#include <Orvex.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    ChangeWindowMode(1);
    SetD3D11BgraSupport(1);
    if (Orvex_Startup() == -1)
        return -1;
    SelectTargetScreen(SCREEN_ID_BACK);
    while (PumpMessages() == 0)
    {
        ClearTargetScreen(nullptr);
        PresentScreen();
    }
    Orvex_Shutdown();
    return 0;
}
