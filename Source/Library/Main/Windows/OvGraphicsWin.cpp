// The graphics core's Windows side: hands the portable core's decisions to the Direct3D 11
// back end, the software present, the window and the library's lifecycle state. Called only
// by OvGraphics.cpp.
#include "OvGraphics.h"
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11State.h"
#include "OvGraphicsD3D11Texture.h"
#include "OvSystem.h"
#include "OvWindow.h"

// These are defined in OvGraphicsSoftware.cpp and declared by hand here, so a changed signature
// there has to be changed here as well.
int Graphics_DirectDraw_Setup();
int Graphics_DirectDraw_MeasureVSync();
int Graphics_DirectDraw_WaitVSync();
int Graphics_DirectDraw_Release();
int Graphics_Software_GdiPresent(const MEMIMG *screen);

int GraphicsPlatform_D3D11_StartUp() { return Graphics_D3D11_StartUp(); }
int GraphicsPlatform_D3D11_StartUp_Final() { return Graphics_D3D11_StartUp_Final(); }
int GraphicsPlatform_D3D11_ShutDown() { return Graphics_D3D11_ShutDown(); }
int GraphicsPlatform_D3D11_ResetDeviceState() { return Graphics_D3D11_DeviceState_Reset(); }
int GraphicsPlatform_D3D11_Clear() { return Graphics_D3D11_ClearDrawScreen(nullptr); }
int GraphicsPlatform_D3D11_Present() { return Graphics_D3D11_ScreenFlip(); }
int GraphicsPlatform_D3D11_SetDrawScreen(int target, int oldSurface, int oldMip) { return Graphics_D3D11_SetDrawScreen(target, oldSurface, oldMip); }
int GraphicsPlatform_D3D11_SetTargetSlot(int slot, int target, int surface, int mip) { return Graphics_D3D11_SetTargetSlot(slot, target, surface, mip); }
// The -1 keeps the batch's current kind, and the 0 draws on the calling thread instead of handing
// the flush to the main thread.
int GraphicsPlatform_D3D11_FlushBatch() { return Graphics_D3D11_Batch_Flush(-1, 0); }

int GraphicsPlatform_D3D11_SetViewport(int left, int top, int right, int bottom)
{
    // The edges are passed as left, top, right and bottom, not as a width and height.
    Graphics_D3D11_DeviceState_SetViewportEx(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right), static_cast<float>(bottom));
    // 2D positions are pixels of the draw area: the vertex shaders map them back through it.
    Graphics_D3D11_DeviceState_SetAntiViewportMatrix(&Graphics.Transform.DrawAreaViewportInverseF.m[0][0]);
    return 0;
}

int GraphicsPlatform_D3D11_TransformsChanged()
{
    // With another back end running there is no Direct3D state to update, and that counts as
    // success.
    if (Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11) return 0;
    const GraphicsTransforms &t = Graphics.Transform;
    // The same matrix that GraphicsPlatform_D3D11_SetViewport passes on. Sending it here too keeps
    // 2D positions right when the draw area's transform changes without a new viewport.
    Graphics_D3D11_DeviceState_SetAntiViewportMatrix(&t.DrawAreaViewportInverseF.m[0][0]);
    Graphics_D3D11_DeviceState_SetWorldMatrix(&t.WorldF.m[0][0]);
    Graphics_D3D11_DeviceState_SetViewMatrix(&t.ViewF.m[0][0]);
    Graphics_D3D11_DeviceState_SetProjectionMatrix(&t.ProjectionF.m[0][0]);
    return 0;
}

// Passes on just the fact of the change; the new values are not arguments, and the result is 0 in
// every case.
int GraphicsPlatform_D3D11_DrawSettingsChanged()
{
    Graphics_D3D11_Batch_SettingsChanged();
    return 0;
}
int GraphicsPlatform_D3D11_DrawFillRect(int x1, int y1, int x2, int y2, std::uint32_t argb)
{
    return Graphics_D3D11_DrawFillRect(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2), argb);
}
// Draws one piece of a graph as a textured quad. The arrays x and y hold its four corners, while
// u1, v1, u2 and v2 bound the part of the texture that is shown.
int GraphicsPlatform_D3D11_DrawGraphPiece(const GraphRecord *graph, int pieceIndex, const float x[4], const float y[4],
                                          float u1, float v1, float u2, float v2, int hasAlpha)
{
    ID3D11ShaderResourceView *view = Graphics_D3D11_Graph_GetShaderView(graph, pieceIndex);
    // The alpha flag picks the variant for textures with an alpha channel; 0 asks for none.
    return Graphics_D3D11_DrawTexturedQuad(view, hasAlpha ? D3D11DRAW_TEXALPHA : 0, x, y, u1, v1, u2, v2);
}
int GraphicsPlatform_D3D11_DrawTriangles(const float *xy, int vertexNum, std::uint32_t argb) { return Graphics_D3D11_DrawTriangles(xy, vertexNum, argb); }

// Copies the core's light into the back end's own structure field by field, so the two types need
// not share a layout. A field added to both must be added here as well, or it reaches the back end
// as zero.
int GraphicsPlatform_D3D11_SetLight(int slot, const GraphicsLightParam *param)
{
    D3D11LightParam light = {};
    light.Type = param->Type;
    // Position, direction and attenuation have three components each, while the colours below have
    // four.
    for (int i = 0; i < 3; ++i)
    {
        light.Position[i] = param->Position[i];
        light.Direction[i] = param->Direction[i];
        light.Attenuation[i] = param->Attenuation[i];
    }
    for (int i = 0; i < 4; ++i)
    {
        light.Diffuse[i] = param->Diffuse[i];
        light.Specular[i] = param->Specular[i];
        light.Ambient[i] = param->Ambient[i];
    }
    light.Range = param->Range;
    light.Falloff = param->Falloff;
    light.Theta = param->Theta;
    light.Phi = param->Phi;
    // The structure lives on this stack frame, so its address is good just for the duration of the
    // call.
    return Graphics_D3D11_DeviceState_SetLight(slot, &light);
}
int GraphicsPlatform_D3D11_SetLightEnable(int slot, int enable) { return Graphics_D3D11_DeviceState_SetLightEnable(slot, enable); }
int GraphicsPlatform_D3D11_SetLightingEnable(int enable) { return Graphics_D3D11_DeviceState_SetLightingEnable(enable); }

int GraphicsPlatform_Software_Present(const MEMIMG *screen) { return Graphics_Software_GdiPresent(screen); }
// The four vertical-blank calls share one DirectDraw object. Setup has to succeed first: without
// the object, measuring and waiting return -1 at once. Measuring is optional, as the wait has a
// fallback for an unknown period.
int GraphicsPlatform_VSync_Setup() { return Graphics_DirectDraw_Setup(); }
int GraphicsPlatform_VSync_Measure() { return Graphics_DirectDraw_MeasureVSync(); }
int GraphicsPlatform_VSync_Wait() { return Graphics_DirectDraw_WaitVSync(); }
int GraphicsPlatform_VSync_Release() { return Graphics_DirectDraw_Release(); }

// Hands the core's tick function to the window code as a callback.
int GraphicsPlatform_StartFrontScreenTimer() { return Window_StartFrontScreenTimer(Graphics_FrontScreenTimerTick); }
int GraphicsPlatform_WaitWhileInactive() { return Window_WaitWhileInactive(); }
int GraphicsPlatform_IsWindowActive() { return Window_IsActive(); }
int GraphicsPlatform_IsLayeredWindow() { return 0; } // no setting of this system makes one
// This and the next function read the library's state directly, so each call gives the value of
// that moment.
int GraphicsPlatform_IsLibraryInitialized() { return System.Initialized; }
int GraphicsPlatform_IsEndRequested() { return System.EndFlag; }
