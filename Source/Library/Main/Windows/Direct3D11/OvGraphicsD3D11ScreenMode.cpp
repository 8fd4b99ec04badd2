// The Direct3D 11 back end's part of a screen mode change with the device kept: the screen's
// depth buffer and sub back buffer are made again for the new size, and the main swap chain
// is resized, or rebuilt when the window mode changes. Graph textures, shaders and states
// stay as they are. Called only by the display module's screen mode change.
#include "OvDisplayPlatform.h"
#include "OvGraphics.h"
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11State.h"
#include "OvWindow.h"

int DisplayPlatform_D3D11_ChangeScreenMode(int width, int height, int, int, int windowModeChange)
{
    if (!GraphicsD3D11.Started || !GraphicsD3D11.D.Device) return -1;
    int index = GraphicsD3D11.MainSwapChain;
    if (index < 0 || index >= D3D11_SWAPCHAIN_MAX || !GraphicsD3D11.SwapChains[index].Used) return -1;
    Graphics_D3D11_Batch_Flush(-1, 0);

    // Nothing may stay bound to buffers that are about to go.
    Graphics_D3D11_DeviceState_SetRenderTarget(0, nullptr, nullptr);
    int hadSubBackBuffer = GraphicsD3D11.SubBackBuffer.Texture != nullptr;
    Graphics_D3D11_SubBackBuffer_Release();
    if (Graphics_D3D11_DepthBuffer_Setup() < 0) return -1;

    // An exclusive swap chain, or one whose window changes between framed and full-screen,
    // is made again; a plain size change only resizes its buffers.
    int rebuild = windowModeChange || !Window_IsWindowed();
    if (GraphicsD3D11.FullscreenState) Graphics_D3D11_SetFullscreenState(0);
    int result = rebuild ? Graphics_D3D11_SwapChain_Recreate(index)
                         : Graphics_D3D11_SwapChain_Resize(index, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    if (result < 0) return -1;

    const SwapChainSlot &slot = GraphicsD3D11.SwapChains[index];
    if (slot.Exclusive) Graphics_D3D11_SetFullscreenState(1);
    if ((hadSubBackBuffer || Window_IsWindowed() || Graphics.FullScreenKind != 2) && Graphics_D3D11_SubBackBuffer_Setup() < 0)
        return -1;
    if (!GraphicsD3D11.SubBackBuffer.RenderView)
        Graphics_D3D11_DeviceState_SetRenderTarget(0, slot.BufferTexture, slot.BufferRenderView);
    Graphics_D3D11_DeviceState_ApplyAll();
    Graphics_D3D11_ClearDrawScreen(nullptr);
    return 0;
}
