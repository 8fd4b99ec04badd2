// The cost of switching the library to full screen at run time and back, each including the
// first present in the new mode, beside a fresh Direct3D 11 device and swap chain made in the
// same process (the cost a switch that rebuilt the device would at least have).
// Goal: a switch costs at most twice the fresh device and swap chain.
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "Orvex.h"
#include "OvThread.h"

namespace {

const int Rounds = 7;

// Milliseconds on the library's own performance clock.
double CounterMs()
{
    return static_cast<double>(Time_PerfCount()) * 1000.0 / static_cast<double>(Time_PerfFrequency());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void Frame()
{
    PumpMessages();
    SelectTargetScreen(SCREEN_ID_BACK);
    ClearTargetScreen(nullptr);
    PresentScreen();
}

// ---- The reference: a device and a swap chain on a window of the same size ----

LRESULT CALLBACK ReferenceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

struct Reference
{
    HMODULE D3D11 = nullptr, DXGI = nullptr;
    PFN_D3D11_CREATE_DEVICE CreateDevice = nullptr;
    HRESULT(WINAPI *CreateFactory)(UINT, REFIID, void **) = nullptr;
    HWND Window = nullptr;
};

bool Reference_Setup(Reference &r)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    r.D3D11 = LoadLibraryW((std::wstring(system) + L"\\d3d11.dll").c_str());
    r.DXGI = LoadLibraryW((std::wstring(system) + L"\\dxgi.dll").c_str());
    if (!r.D3D11 || !r.DXGI) return false;
    r.CreateDevice = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(reinterpret_cast<void *>(GetProcAddress(r.D3D11, "D3D11CreateDevice")));
    r.CreateFactory = reinterpret_cast<HRESULT(WINAPI *)(UINT, REFIID, void **)>(reinterpret_cast<void *>(GetProcAddress(r.DXGI, "CreateDXGIFactory2")));
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ReferenceProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ScreenModeBenchReference";
    RegisterClassExW(&wc);
    r.Window = CreateWindowExW(0, wc.lpszClassName, L"Reference", WS_OVERLAPPEDWINDOW, 0, 0, 656, 519, nullptr, nullptr,
                               wc.hInstance, nullptr);
    return r.CreateDevice && r.CreateFactory && r.Window;
}

// Device, swap chain, its buffer and a render view, one clear and present; all released.
double Reference_Run(Reference &r)
{
    double start = CounterMs();
    ID3D11Device *device = nullptr;
    ID3D11DeviceContext *context = nullptr;
    if (r.CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_SINGLETHREADED,
                       nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context) != S_OK)
        return -1.0;
    IDXGIFactory2 *factory = nullptr;
    r.CreateFactory(0, IID_IDXGIFactory2, reinterpret_cast<void **>(&factory));
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.Width = 640;
    desc.Height = 480;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    IDXGISwapChain1 *swapChain = nullptr;
    double result = -1.0;
    if (factory && factory->CreateSwapChainForHwnd(device, r.Window, &desc, nullptr, nullptr, &swapChain) == S_OK)
    {
        ID3D11Texture2D *buffer = nullptr;
        ID3D11RenderTargetView *view = nullptr;
        swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void **>(&buffer));
        if (buffer) device->CreateRenderTargetView(buffer, nullptr, &view);
        if (view)
        {
            const FLOAT black[4] = {0, 0, 0, 1};
            context->ClearRenderTargetView(view, black);
            swapChain->Present(0, 0);
            view->Release();
            result = CounterMs() - start;
        }
        if (buffer) buffer->Release();
        swapChain->Release();
    }
    if (factory) factory->Release();
    context->Release();
    device->Release();
    return result;
}

} // namespace

int main()
{
    ChangeWindowMode(1);
    if (Orvex_Startup() != 0)
    {
        std::printf("the library did not start\n");
        return 1;
    }
    for (int i = 0; i < 3; ++i) Frame();
    // One round first: the first switch also builds the display list and the window's styles.
    ChangeWindowMode(0);
    Frame();
    ChangeWindowMode(1);
    Frame();

    std::vector<double> toFull, toWindowed;
    int failures = 0;
    for (int i = 0; i < Rounds; ++i)
    {
        double t0 = CounterMs();
        failures += ChangeWindowMode(0) != 0;
        Frame();
        double t1 = CounterMs();
        failures += ChangeWindowMode(1) != 0;
        Frame();
        double t2 = CounterMs();
        toFull.push_back(t1 - t0);
        toWindowed.push_back(t2 - t1);
    }
    Orvex_Shutdown();

    Reference reference;
    std::vector<double> fresh;
    if (Reference_Setup(reference))
        for (int i = 0; i < Rounds; ++i) fresh.push_back(Reference_Run(reference));
    if (reference.Window) DestroyWindow(reference.Window);

    double full = Median(toFull), windowed = Median(toWindowed), made = Median(fresh);
    std::printf("screen mode switch, median of %d rounds (each with its first present)%s\n", Rounds,
                failures ? "  SOME SWITCHES FAILED" : "");
    std::printf("  to full screen            %8.2f ms\n", full);
    std::printf("  back to windowed          %8.2f ms\n", windowed);
    std::printf("  fresh device + swap chain %8.2f ms   (reference, same process)\n", made);
    if (made > 0.0)
        std::printf("  ratio to the reference    %8.2f and %.2f   (goal: at most 2)\n", full / made, windowed / made);
    return failures ? 1 : 0;
}
