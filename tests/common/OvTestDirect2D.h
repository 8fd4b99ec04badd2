// Direct2D 1.1 on the library's Direct3D 11 device and back screen, as the test application's
// overlay opens it: the reference drawing that the font tests and the text benchmark compare
// the library's text with. Needs a device made with SetD3D11BgraSupport(1); link d2d1 and dwrite.
#pragma once

#include <d2d1_1.h>
#include <dwrite.h>
#include "Orvex.h"
#include "OvGraphics.h"
#include "OvGraphicsD3D11.h"

struct TestDirect2D
{
    ID2D1Factory1 *Factory = nullptr;
    ID2D1Device *Device = nullptr;
    ID2D1DeviceContext *Context = nullptr;
    ID2D1Bitmap1 *Target = nullptr;
    ID2D1SolidColorBrush *Brush = nullptr;
    IDWriteFactory *Write = nullptr;

    // 0, or -1 when any piece could not be made.
    int Start()
    {
        IDXGIDevice *dxgi = nullptr;
        IDXGISurface *surface = nullptr;
        ID3D11Texture2D *back = static_cast<ID3D11Texture2D *>(const_cast<void *>(GetD3D11BackBufferTexture()));
        int ok = back && D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), nullptr, reinterpret_cast<void **>(&Factory)) == S_OK &&
                 GraphicsD3D11.D.Device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void **>(&dxgi)) == S_OK &&
                 Factory->CreateDevice(dxgi, &Device) == S_OK && Device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &Context) == S_OK &&
                 back->QueryInterface(__uuidof(IDXGISurface), reinterpret_cast<void **>(&surface)) == S_OK;
        if (ok)
        {
            D2D1_BITMAP_PROPERTIES1 props = {};
            props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
            props.dpiX = props.dpiY = 96.0f; // one DIP a pixel, as the library draws (0 draws nothing under Wine)
            props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
            ok = Context->CreateBitmapFromDxgiSurface(surface, &props, &Target) == S_OK &&
                 Context->CreateSolidColorBrush(D2D1_COLOR_F{1, 1, 1, 1}, &Brush) == S_OK &&
                 DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), reinterpret_cast<IUnknown **>(&Write)) == S_OK;
        }
        if (surface) surface->Release();
        if (dxgi) dxgi->Release();
        return ok ? 0 : -1;
    }

    // A text format of the family at the height in pixels, or null.
    IDWriteTextFormat *MakeFormat(const wchar_t *family, float height)
    {
        IDWriteTextFormat *format = nullptr;
        if (Write) Write->CreateTextFormat(family, nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, height, L"ja-jp", &format);
        return format;
    }

    // Draws between BeginDraw and EndDraw with colour fonts and greyscale antialiasing, after
    // the library's queued quads; then the library's state cache is brought back in line.
    template <class Draw> int Frame(Draw &&draw)
    {
        Graphics_FlushBatch();
        Context->SetTarget(Target);
        Context->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
        Context->BeginDraw();
        draw();
        const HRESULT hr = Context->EndDraw();
        Context->SetTarget(nullptr);
        GraphicsPlatform_D3D11_ResetDeviceState();
        SelectTargetScreen(SCREEN_ID_BACK);
        return hr == S_OK ? 0 : -1;
    }

    void End()
    {
        for (IUnknown *o : {static_cast<IUnknown *>(Write), static_cast<IUnknown *>(Brush), static_cast<IUnknown *>(Target),
                            static_cast<IUnknown *>(Context), static_cast<IUnknown *>(Device), static_cast<IUnknown *>(Factory)})
            if (o) o->Release();
        *this = TestDirect2D();
    }
};
