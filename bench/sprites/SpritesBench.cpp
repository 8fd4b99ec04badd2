// 2D drawing speed: 10,000 textured 32 x 32 quads per frame, and 10,000 filled rectangles,
// into a 640 x 480 back screen through the library, beside a hand-written Direct3D 11 loop
// that draws the same quads from one dynamic vertex buffer with one Draw. Vertical sync off on
// both sides. Prints frames per second of each side, their ratio, and the library's CPU time
// per sprite (the draw calls alone, without the present).
#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>
#include "Orvex.h"
#include "OvGraph.h"
#include "OvGraphics.h"

namespace {

const int SpriteNum = 10000;
const int WarmFrames = 5;
const int Frames = 40;
const int Width = 640, Height = 480, Size = 32;

double NowMs()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The same pseudo-random positions for every side and every frame.
struct Positions
{
    std::vector<float> X, Y;
    Positions()
    {
        std::uint32_t seed = 12345;
        for (int i = 0; i < SpriteNum; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            X.push_back(static_cast<float>((seed >> 8) % (Width - Size)));
            seed = seed * 1664525u + 1013904223u;
            Y.push_back(static_cast<float>((seed >> 8) % (Height - Size)));
        }
    }
};

struct Figures
{
    double Fps;
    double CpuUsPerSprite;
};

// 32 x 32 checker texels with a transparent border, as 0xAARRGGBB.
std::vector<std::uint32_t> SpriteTexels()
{
    std::vector<std::uint32_t> texels(Size * Size);
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            texels[y * Size + x] = (x == 0 || y == 0) ? 0x00000000u : ((x / 4 + y / 4) & 1) ? 0xFFFF8040u : 0xFF4080FFu;
    return texels;
}

// ---- The library ----

int MakeSpriteGraph()
{
    std::vector<std::uint32_t> texels = SpriteTexels();
    BaseImage image;
    if (BaseImage_CreateB8G8R8A8(Size, Size, &image) < 0) return -1;
    for (int y = 0; y < Size; ++y)
        std::memcpy(static_cast<std::uint8_t *>(image.Pixels) + y * image.Pitch, &texels[y * Size], Size * 4);
    int graph = Graph_CreateFromBaseImage(&image, nullptr, nullptr, nullptr);
    BaseImage_Release(&image);
    return graph;
}

Figures RunLibrary(int sprites, const Positions &p)
{
    Figures f = {0, 0};
    if (Orvex_Startup() < 0) return f;
    Graphics.NoVSyncWait = 1; // as the hand-written loop: present without waiting
    SelectTargetScreen(SCREEN_ID_BACK);
    int graph = sprites ? MakeSpriteGraph() : -1;
    if (sprites && graph < 0)
    {
        Orvex_Shutdown();
        return f;
    }
    if (sprites) SetBlendKind(BLEND_KIND_ALPHA, 255);
    double drawMs = 0, start = 0;
    for (int frame = 0; frame < WarmFrames + Frames; ++frame)
    {
        if (frame == WarmFrames)
        {
            start = NowMs();
            drawMs = 0;
        }
        PumpMessages();
        ClearTargetScreen(nullptr);
        double t0 = NowMs();
        for (int i = 0; i < SpriteNum; ++i)
        {
            if (sprites) PutGraph(graph, p.X[i], p.Y[i]);
            else FillRectangle(static_cast<int>(p.X[i]), static_cast<int>(p.Y[i]), static_cast<int>(p.X[i]) + Size,
                               static_cast<int>(p.Y[i]) + Size, 0xFF000000u | static_cast<unsigned>(i * 2654435761u >> 8));
        }
        drawMs += NowMs() - t0;
        PresentScreen();
    }
    double total = NowMs() - start;
    f.Fps = Frames * 1000.0 / total;
    f.CpuUsPerSprite = drawMs * 1000.0 / (static_cast<double>(Frames) * SpriteNum);
    Orvex_Shutdown();
    return f;
}

// ---- The hand-written loop ----

const char ReferenceShader[] =
    "Texture2D t : register(t0); SamplerState s : register(s0);\n"
    "struct V { float2 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };\n"
    "struct P { float4 p : SV_POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };\n"
    "P vs(V v) { P o; o.p = float4(v.p.x / 320.0 - 1.0, 1.0 - v.p.y / 240.0, 0.0, 1.0); o.uv = v.uv; o.c = v.c; return o; }\n"
    "float4 ps_tex(P i) : SV_TARGET { return t.Sample(s, i.uv) * i.c; }\n"
    "float4 ps_fill(P i) : SV_TARGET { return i.c; }\n";

struct RefVertex
{
    float X, Y, U, V;
    std::uint32_t Color;
};

LRESULT CALLBACK RefProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

ID3DBlob *Compile(pD3DCompile compile, const char *entry, const char *profile)
{
    ID3DBlob *code = nullptr, *errors = nullptr;
    compile(ReferenceShader, sizeof ReferenceShader - 1, nullptr, nullptr, nullptr, entry, profile, 0, 0, &code, &errors);
    if (errors) errors->Release();
    return code;
}

Figures RunReference(int sprites, const Positions &p)
{
    Figures f = {0, 0};
    HMODULE d3d11 = LoadLibraryW(L"d3d11.dll"), compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    if (!d3d11 || !compiler) return f;
    auto createDevice = reinterpret_cast<PFN_D3D11_CREATE_DEVICE_AND_SWAP_CHAIN>(reinterpret_cast<void *>(GetProcAddress(d3d11, "D3D11CreateDeviceAndSwapChain")));
    auto compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void *>(GetProcAddress(compiler, "D3DCompile")));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RefProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvexSpritesReference";
    RegisterClassW(&wc);
    RECT r = {0, 0, Width, Height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowW(wc.lpszClassName, L"reference", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    DXGI_SWAP_CHAIN_DESC sd = {};
    sd.BufferDesc.Width = Width;
    sd.BufferDesc.Height = Height;
    sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sd.SampleDesc.Count = 1;
    sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    sd.BufferCount = 2;
    sd.OutputWindow = window;
    sd.Windowed = TRUE;
    IDXGISwapChain *swap = nullptr;
    ID3D11Device *device = nullptr;
    ID3D11DeviceContext *context = nullptr;
    if (!createDevice || !compile ||
        createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION, &sd,
                     &swap, &device, nullptr, &context) != S_OK)
        return f;
    ID3D11Texture2D *back = nullptr;
    swap->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void **>(&back));
    ID3D11RenderTargetView *rtv = nullptr;
    device->CreateRenderTargetView(back, nullptr, &rtv);
    ID3DBlob *vsCode = Compile(compile, "vs", "vs_4_0"), *psCode = Compile(compile, sprites ? "ps_tex" : "ps_fill", "ps_4_0");
    ID3D11VertexShader *vs = nullptr;
    ID3D11PixelShader *ps = nullptr;
    device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr, &vs);
    device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, &ps);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout *layout = nullptr;
    device->CreateInputLayout(elements, 3, vsCode->GetBufferPointer(), vsCode->GetBufferSize(), &layout);
    D3D11_BUFFER_DESC bd = {};
    bd.ByteWidth = sizeof(RefVertex) * 6 * SpriteNum;
    bd.Usage = D3D11_USAGE_DYNAMIC;
    bd.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    bd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Buffer *vb = nullptr;
    device->CreateBuffer(&bd, nullptr, &vb);
    std::vector<std::uint32_t> texels = SpriteTexels();
    D3D11_TEXTURE2D_DESC td = {};
    td.Width = td.Height = Size;
    td.MipLevels = td.ArraySize = 1;
    td.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA init = {texels.data(), Size * 4, 0};
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *srv = nullptr;
    device->CreateTexture2D(&td, &init, &texture);
    device->CreateShaderResourceView(texture, nullptr, &srv);
    D3D11_SAMPLER_DESC smp = {};
    smp.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    smp.AddressU = smp.AddressV = smp.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    smp.MaxLOD = D3D11_FLOAT32_MAX;
    ID3D11SamplerState *sampler = nullptr;
    device->CreateSamplerState(&smp, &sampler);
    D3D11_BLEND_DESC blend = {};
    blend.RenderTarget[0].BlendEnable = sprites ? TRUE : FALSE;
    blend.RenderTarget[0].SrcBlend = blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
    blend.RenderTarget[0].DestBlend = blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOp = blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    ID3D11BlendState *blendState = nullptr;
    device->CreateBlendState(&blend, &blendState);

    D3D11_VIEWPORT viewport = {0, 0, Width, Height, 0, 1};
    UINT stride = sizeof(RefVertex), offset = 0;
    double start = 0;
    for (int frame = 0; frame < WarmFrames + Frames; ++frame)
    {
        if (frame == WarmFrames) start = NowMs();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        const FLOAT black[4] = {0, 0, 0, 0};
        context->ClearRenderTargetView(rtv, black);
        D3D11_MAPPED_SUBRESOURCE mapped;
        context->Map(vb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
        RefVertex *v = static_cast<RefVertex *>(mapped.pData);
        for (int i = 0; i < SpriteNum; ++i, v += 6)
        {
            float x1 = p.X[i], y1 = p.Y[i], x2 = x1 + Size, y2 = y1 + Size;
            std::uint32_t c = sprites ? 0xFFFFFFFFu : 0xFF000000u | static_cast<unsigned>(i * 2654435761u >> 8);
            v[0] = {x1, y1, 0, 0, c};
            v[1] = {x2, y1, 1, 0, c};
            v[2] = {x1, y2, 0, 1, c};
            v[3] = v[2];
            v[4] = v[1];
            v[5] = {x2, y2, 1, 1, c};
        }
        context->Unmap(vb, 0);
        context->OMSetRenderTargets(1, &rtv, nullptr);
        context->RSSetViewports(1, &viewport);
        context->IASetInputLayout(layout);
        context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vs, nullptr, 0);
        context->PSSetShader(ps, nullptr, 0);
        context->PSSetShaderResources(0, 1, &srv);
        context->PSSetSamplers(0, 1, &sampler);
        context->OMSetBlendState(blendState, nullptr, 0xFFFFFFFF);
        context->Draw(6 * SpriteNum, 0);
        swap->Present(0, 0);
    }
    f.Fps = Frames * 1000.0 / (NowMs() - start);
    IUnknown *objects[] = {blendState, sampler, srv, texture, vb, layout, ps, vs, psCode, vsCode, rtv, back, context, swap, device};
    for (IUnknown *o : objects)
        if (o) o->Release();
    DestroyWindow(window);
    return f;
}

} // namespace

int main()
{
    Positions p;
    for (int sprites = 1; sprites >= 0; --sprites)
    {
        Figures lib = RunLibrary(sprites, p);
        Figures ref = RunReference(sprites, p);
        std::printf("%s: %d %s of 32x32 per frame into 640x480, vertical sync off\n", sprites ? "sprites" : "shapes", SpriteNum,
                    sprites ? "textured quads (PutGraph, alpha-blended)" : "filled rectangles (FillRectangle)");
        std::printf("  library          %8.1f frames/s   %.3f us CPU per %s in the draw calls\n", lib.Fps, lib.CpuUsPerSprite,
                    sprites ? "sprite" : "rectangle");
        std::printf("  hand-written D3D11 (one buffer, one Draw) %8.1f frames/s\n", ref.Fps);
        const double ratio = ref.Fps > 0 ? lib.Fps / ref.Fps : 0.0;
        std::printf("  ratio            %8.2f x (goal >= 0.8)\n", ratio);
        std::printf("summary: %s: %.1f vs %.1f frames/s, %.2f x the hand-written loop (goal >= 0.8)\n", sprites ? "sprites" : "shapes",
                    lib.Fps, ref.Fps, ratio);
    }
    return 0;
}
