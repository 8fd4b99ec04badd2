// The test application's overlay: Direct2D and DirectWrite on the library's own Direct3D 11
// device and back buffer, drawing one line of Japanese text ending in a colour emoji every
// frame between the library's clear and present. Called by OvAppMain.cpp.
#include "OvAppOverlay.h"
#include "OvD2D1_3.h"
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <dwrite.h>
#include <Orvex.h>

// Every result is checked: under Wine ID2D1Factory3::CreateDevice answers E_NOTIMPL with a
// null device, and in software mode the library has no Direct3D 11 device at all. A missing
// object leaves the overlay off and says why in the log; the program keeps running.
static struct
{
    ID2D1Factory1 *Factory;           // an ID2D1Factory3 where the system has one
    int HasFactory3;
    IDXGIDevice1 *DxgiDevice;
    ID2D1Device *Device;              // ID2D1Device2, or ID2D1Device on the 1.1 path
    ID2D1DeviceContext *Context;      // ID2D1DeviceContext2, or ID2D1DeviceContext on the 1.1 path
    IDXGISurface *Surface;
    ID2D1Bitmap1 *Target;
    ID2D1SolidColorBrush *Brush;
    IDWriteFactory *WriteFactory;
    IDWriteTextFormat *TextFormat;
    int Ready;
    int DrawFailureLogged;
} Overlay;

static const wchar_t Overlay_Text[] = L"絵文字描画😀";
static const wchar_t Overlay_FontFamily[] = L"メイリオ";

static void Overlay_LogHr(const wchar_t *what, HRESULT hr)
{
    wchar_t line[256];
    wsprintfW(line, L"%s (HRESULT 0x%08X)\n", what, static_cast<unsigned>(hr));
    AddLogText(line);
}

template <class T> static void Overlay_SafeRelease(T *&object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

// The Direct2D device and its context: the 1.3 path first, then the 1.1 path of the same
// factory, which has everything the frame calls.
static HRESULT Overlay_CreateDevice()
{
    HRESULT hr = E_NOINTERFACE;
    if (Overlay.HasFactory3)
    {
        ID2D1Device2 *device2 = nullptr;
        hr = static_cast<ID2D1Factory3 *>(Overlay.Factory)->CreateDevice(Overlay.DxgiDevice, &device2);
        if (SUCCEEDED(hr) && device2)
        {
            ID2D1DeviceContext2 *context2 = nullptr;
            hr = device2->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context2);
            if (SUCCEEDED(hr) && context2)
            {
                Overlay.Device = device2;
                Overlay.Context = context2;
                AddLogText(L"Direct2D 1.3 のデバイスでテキストを描画します\n");
                return S_OK;
            }
            device2->Release();
        }
        Overlay_LogHr(L"Direct2D 1.3 のデバイスを作成できなかったため Direct2D 1.1 のデバイスを使用します", hr);
    }
    hr = Overlay.Factory->CreateDevice(Overlay.DxgiDevice, &Overlay.Device);
    if (FAILED(hr) || !Overlay.Device)
        return FAILED(hr) ? hr : E_POINTER;
    hr = Overlay.Device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &Overlay.Context);
    if (FAILED(hr) || !Overlay.Context)
        return FAILED(hr) ? hr : E_POINTER;
    AddLogText(L"Direct2D 1.1 のデバイスでテキストを描画します\n");
    return S_OK;
}

// Lays the line out once: a family the system cannot find lays out to nothing, and then the
// log says so rather than leaving a silently empty screen.
static void Overlay_CheckLayout()
{
    IDWriteTextLayout *layout = nullptr;
    HRESULT hr = Overlay.WriteFactory->CreateTextLayout(Overlay_Text, lstrlenW(Overlay_Text), Overlay.TextFormat, 640.0f, 480.0f, &layout);
    DWRITE_TEXT_METRICS metrics = {};
    if (SUCCEEDED(hr) && layout)
        hr = layout->GetMetrics(&metrics);
    if (FAILED(hr) || metrics.width <= 0.0f)
        Overlay_LogHr(L"フォント「メイリオ」でテキストをレイアウトできないため、テキストを描画できません", FAILED(hr) ? hr : E_FAIL);
    Overlay_SafeRelease(layout);
}

static HRESULT Overlay_CreateAll()
{
    D2D1_FACTORY_OPTIONS options = {D2D1_DEBUG_LEVEL_NONE};
    HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, OV_IID_ID2D1Factory3, &options, reinterpret_cast<void **>(&Overlay.Factory));
    Overlay.HasFactory3 = SUCCEEDED(hr) && Overlay.Factory;
    if (!Overlay.HasFactory3)
    {
        Overlay.Factory = nullptr;
        hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), &options, reinterpret_cast<void **>(&Overlay.Factory));
        if (FAILED(hr) || !Overlay.Factory)
            return Overlay_LogHr(L"Direct2D のファクトリを作成できませんでした", hr), hr;
    }

    ID3D11Device *device = static_cast<ID3D11Device *>(const_cast<void *>(GetD3D11DeviceObject()));
    if (!device)
        return AddLogText(L"Direct3D 11 のデバイスが無いため、テキストの描画を行いません\n"), E_POINTER;
    hr = device->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void **>(&Overlay.DxgiDevice));
    if (FAILED(hr))
        return Overlay_LogHr(L"IDXGIDevice1 を取得できませんでした", hr), hr;

    hr = Overlay_CreateDevice();
    if (FAILED(hr))
        return Overlay_LogHr(L"Direct2D のデバイスを作成できませんでした", hr), hr;

    ID3D11Texture2D *backBuffer = static_cast<ID3D11Texture2D *>(const_cast<void *>(GetD3D11BackBufferTexture()));
    if (!backBuffer)
        return AddLogText(L"バックバッファが無いため、テキストの描画を行いません\n"), E_POINTER;
    hr = backBuffer->QueryInterface(__uuidof(IDXGISurface), reinterpret_cast<void **>(&Overlay.Surface));
    if (FAILED(hr))
        return Overlay_LogHr(L"バックバッファの IDXGISurface を取得できませんでした", hr), hr;

    D2D1_BITMAP_PROPERTIES1 properties = {};
    properties.pixelFormat.format = DXGI_FORMAT_UNKNOWN;
    properties.pixelFormat.alphaMode = D2D1_ALPHA_MODE_PREMULTIPLIED;
    Overlay.Factory->GetDesktopDpi(&properties.dpiX, &properties.dpiY);
    properties.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    hr = Overlay.Context->CreateBitmapFromDxgiSurface(Overlay.Surface, &properties, &Overlay.Target);
    if (FAILED(hr) || !Overlay.Target)
        return Overlay_LogHr(L"バックバッファから Direct2D のビットマップを作成できませんでした", hr), FAILED(hr) ? hr : E_POINTER;

    const D2D1_COLOR_F grey = {245.0f / 255.0f, 245.0f / 255.0f, 245.0f / 255.0f, 1.0f};
    hr = Overlay.Context->CreateSolidColorBrush(&grey, nullptr, &Overlay.Brush);
    if (FAILED(hr))
        return Overlay_LogHr(L"ブラシを作成できませんでした", hr), hr;

    hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), reinterpret_cast<IUnknown **>(&Overlay.WriteFactory));
    if (FAILED(hr) || !Overlay.WriteFactory)
        return Overlay_LogHr(L"DirectWrite のファクトリを作成できませんでした", hr), FAILED(hr) ? hr : E_POINTER;
    hr = Overlay.WriteFactory->CreateTextFormat(Overlay_FontFamily, nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                                DWRITE_FONT_STRETCH_NORMAL, 44.0f, L"ja-JP", &Overlay.TextFormat);
    if (FAILED(hr) || !Overlay.TextFormat)
        return Overlay_LogHr(L"テキストフォーマットを作成できませんでした", hr), FAILED(hr) ? hr : E_POINTER;
    Overlay_CheckLayout();
    return S_OK;
}

void Overlay_Setup()
{
    Overlay.Ready = SUCCEEDED(Overlay_CreateAll());
    if (!Overlay.Ready)
        AddLogText(L"テキストの描画を行わずに実行を続けます\n");
}

void Overlay_Frame()
{
    if (!Overlay.Ready)
        return;
    Overlay.Context->BeginDraw();
    Overlay.Context->SetTarget(Overlay.Target);
    const D2D1_RECT_F layout = {0.0f, 0.0f, 640.0f, 480.0f};
    Overlay.Context->DrawText(Overlay_Text, lstrlenW(Overlay_Text), Overlay.TextFormat, &layout, Overlay.Brush,
                              D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT, DWRITE_MEASURING_MODE_NATURAL);
    HRESULT hr = Overlay.Context->EndDraw(nullptr, nullptr);
    if (FAILED(hr) && !Overlay.DrawFailureLogged)
    {
        Overlay.DrawFailureLogged = 1;
        Overlay_LogHr(L"テキストを描画できませんでした", hr);
    }
}

void Overlay_Release()
{
    // The order keeps every object alive while something made from it still exists; all of
    // it goes before the library destroys its device and back buffer.
    Overlay_SafeRelease(Overlay.Context);
    Overlay_SafeRelease(Overlay.Brush);
    Overlay_SafeRelease(Overlay.Target);
    Overlay_SafeRelease(Overlay.Surface);
    Overlay_SafeRelease(Overlay.Device);
    Overlay_SafeRelease(Overlay.Factory);
    Overlay_SafeRelease(Overlay.DxgiDevice);
    Overlay_SafeRelease(Overlay.TextFormat);
    Overlay_SafeRelease(Overlay.WriteFactory);
    Overlay.Ready = 0;
}
