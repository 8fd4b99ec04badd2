// A real Direct3D 11 device for back-end tests, put where the back end looks for it (the
// device record), and taken away again. Used by the shader and state-cache tests.
#pragma once

#include "OvGraphicsD3D11.h"
#include "OvWinAPI.h"

// Creates a hardware device (BGRA support, single-threaded) and installs it; 0 or -1.
inline int TestD3D11_CreateDevice()
{
    WinAPI_EnsureLoaded();
    static HMODULE module = WinAPI_LoadSystemLibrary("d3d11.dll");
    if (!module)
        return -1;
    auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(reinterpret_cast<void *>(GetProcAddress(module, "D3D11CreateDevice")));
    if (!create)
        return -1;
    const D3D_FEATURE_LEVEL levels[] = { D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0 };
    D3D11DeviceRecord &d = GraphicsD3D11.D;
    HRESULT result = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                            D3D11_CREATE_DEVICE_SINGLETHREADED | D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 2,
                            D3D11_SDK_VERSION, &d.Device, &d.FeatureLevel, &d.Context);
    if (result != S_OK)
        return -1;
    GraphicsD3D11.Caps.VertexColorBGRA = d.FeatureLevel >= D3D_FEATURE_LEVEL_10_0;
    return 0;
}

inline void TestD3D11_ReleaseDevice()
{
    D3D11DeviceRecord &d = GraphicsD3D11.D;
    if (d.Context)
    {
        d.Context->ClearState();
        d.Context->Flush();
        d.Context->Release();
    }
    if (d.Device)
        d.Device->Release();
    d.Context = nullptr;
    d.Device = nullptr;
}

// A render-target texture with its view, made outside the counted layer (the test owns it).
struct TestD3D11Target
{
    ID3D11Texture2D *Texture = nullptr;
    ID3D11RenderTargetView *View = nullptr;
    ID3D11DepthStencilView *DepthView = nullptr;
};

inline int TestD3D11_CreateTarget(TestD3D11Target *target, UINT width, UINT height, int depth)
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = depth ? DXGI_FORMAT_D16_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = depth ? D3D11_BIND_DEPTH_STENCIL : D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Device *device = GraphicsD3D11.D.Device;
    if (device->CreateTexture2D(&desc, nullptr, &target->Texture) != S_OK)
        return -1;
    HRESULT result = depth ? device->CreateDepthStencilView(target->Texture, nullptr, &target->DepthView)
                           : device->CreateRenderTargetView(target->Texture, nullptr, &target->View);
    return result == S_OK ? 0 : -1;
}

inline void TestD3D11_ReleaseTarget(TestD3D11Target *target)
{
    if (target->View)
        target->View->Release();
    if (target->DepthView)
        target->DepthView->Release();
    if (target->Texture)
        target->Texture->Release();
    *target = TestD3D11Target();
}
