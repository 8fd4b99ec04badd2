// The Direct3D 11 back end's part of a lost device: the present (or the next present after any
// call that reported the loss, see D3D11Call_GetLostResult) hands over to the graphics core's
// restore sequence (OvGraphicsDeviceLost.cpp), which calls back here for the restart itself.
#include "OvGraphics.h"
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11State.h"
#include "OvLog.h"

int Graphics_D3D11_DeviceLost_Check()
{
    HRESULT lost = D3D11Call_GetLostResult();
    if (lost == 0) return 0;
    // The frame drawn on the lost device is gone; the next one shows on the new device.
    return Graphics_RestoreLostDevice(static_cast<unsigned int>(lost)) < 0 ? -1 : 1;
}

int GraphicsPlatform_D3D11_RestartDevice()
{
    // The sub back buffer is made again when the screen had one (a window of another size).
    int hadSubBackBuffer = GraphicsD3D11.SubBackBuffer.Texture != nullptr;
    Graphics_D3D11_ReleaseAll();
    D3D11Call_ClearLostResult();
    if (Graphics_D3D11_StartUp() < 0) return -1;
    Graphics_D3D11_DeviceState_Reset();
    if (hadSubBackBuffer && !GraphicsD3D11.SubBackBuffer.Texture && Graphics_D3D11_SubBackBuffer_Setup() < 0)
    {
        Graphics_D3D11_ReleaseAll();
        return -1;
    }
    Graphics_D3D11_DeviceState_ApplyAll();
    Graphics_D3D11_ClearDrawScreen(nullptr);
    return 0;
}
