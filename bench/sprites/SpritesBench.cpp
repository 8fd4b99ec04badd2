// 2D drawing speed: 10,000 textured 32 x 32 quads per frame, and 10,000 filled rectangles,
// into a 640 x 480 back screen through the library, beside a hand-written Direct3D 11 loop
// that draws the same quads from one dynamic vertex buffer with one Draw. Both show in a
// 640 x 480 window, vertical sync off. Prints frames per second of each side, their ratio, the
// library's CPU time per sprite (the draw calls alone, without the present), and the library's
// sprites in its default mode (a window over the whole desktop, the picture scaled to it).
// "steps" runs the ladder from the hand-written loop to what the library does, "ab" two sides
// in turn, "library" and "step" one side alone (see main).
#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Processor time of the whole process (every thread: the game's, Wine's command stream and the
// software rasterizer's), in milliseconds. On a shared machine it moves less than the frame rate.
double ProcessCpuMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    const auto ms = [](const FILETIME &t) { return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
}

struct Figures
{
    double Fps;
    double CpuUsPerSprite;
    double CpuMsPerFrame; // processor time of every thread per frame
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

// In a 640 x 480 window as the hand-written loop, or in the library's default mode: a window over
// the whole desktop with the picture scaled to it.
Figures RunLibrary(int sprites, const Positions &p, int windowed, int frames = Frames)
{
    Figures f = {0, 0, 0};
    ChangeWindowMode(windowed);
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
    double drawMs = 0, start = 0, cpuStart = 0;
    for (int frame = 0; frame < WarmFrames + frames; ++frame)
    {
        if (frame == WarmFrames)
        {
            start = NowMs();
            cpuStart = ProcessCpuMs();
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
    f.Fps = frames * 1000.0 / total;
    f.CpuMsPerFrame = (ProcessCpuMs() - cpuStart) / frames;
    f.CpuUsPerSprite = drawMs * 1000.0 / (static_cast<double>(frames) * SpriteNum);
    Orvex_Shutdown();
    return f;
}

// ---- The hand-written loop ----

const char ReferenceShader[] =
    "Texture2D t : register(t0); SamplerState s : register(s0);\n"
    "cbuffer VB : register(b0) { row_major float4x4 antiViewport; };\n"
    "cbuffer PB : register(b1) { float4 alphaRef; };\n"
    "struct V { float2 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };\n"
    "struct V4 { float4 p : POSITION; float4 c : COLOR0; float2 uv : TEXCOORD0; };\n"
    "struct P { float4 p : SV_POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };\n"
    "P vs(V v) { P o; o.p = float4(v.p.x / 320.0 - 1.0, 1.0 - v.p.y / 240.0, 0.0, 1.0); o.uv = v.uv; o.c = v.c; return o; }\n"
    "P vs_cb(V v) { P o; o.p = mul(float4(v.p, 0.0, 1.0), antiViewport); o.uv = v.uv; o.c = v.c; return o; }\n"
    "P vs_rhw(V4 v) { P o; o.p = mul(float4(v.p.xyz, 1.0), antiViewport) / v.p.w; o.uv = v.uv; o.c = v.c; return o; }\n"
    "float4 ps_tex(P i) : SV_TARGET { return t.Sample(s, i.uv) * i.c; }\n"
    "float4 ps_test(P i) : SV_TARGET { float4 c = t.Sample(s, i.uv); float4 o = c * i.c; return o; }\n"
    "float4 ps_test_cb(P i) : SV_TARGET { float4 c = t.Sample(s, i.uv); float4 o = c * i.c; o.rgb = lerp(o.rgb, o.rgb, alphaRef.x); return o; }\n"
    "struct P5 { float4 p : SV_POSITION; float4 c : COLOR0; float4 spec : COLOR1; float2 uv : TEXCOORD0; float2 uv1 : TEXCOORD1; };\n"
    "P5 vs_rhw5(V4 v) { P5 o; o.p = mul(float4(v.p.xyz, 1.0), antiViewport) / v.p.w; o.c = v.c; o.spec = float4(0.0, 0.0, 0.0, 0.0); o.uv = v.uv; o.uv1 = float2(0.0, 0.0); return o; }\n"
    "float4 ps_test_cb5(P5 i) : SV_TARGET { float4 c = t.Sample(s, i.uv); float4 o = c * i.c; o.rgb = lerp(o.rgb, o.rgb, alphaRef.x); return o; }\n"
    "float4 ps_copy(P i) : SV_TARGET { return t.Sample(s, i.uv); }\n"
    "float4 ps_fill(P i) : SV_TARGET { return i.c; }\n";

struct RefVertex
{
    float X, Y, U, V;
    std::uint32_t Color;
};
// The library's 2D vertex (format 1): position with z and rhw, colour, texture coordinates.
struct RefVertex28
{
    float X, Y, Z, Rhw;
    std::uint32_t Color;
    float U, V;
};

// The steps from the raw loop towards what the library does, each added to the ones before.
enum
{
    STEP_NONE,
    // Pixel shader: the library's ps_normal. Its alpha test (discard) is refused by the HLSL
    // compiler Wine brings, for the library too, which then draws without it: the same here.
    STEP_ALPHATEST,
    STEP_CONSTANTS,   // constant buffers: the vertex shader's matrix, a pixel constant read
    STEP_BLENDSTATE,  // blend state keeping the target's alpha, as the library's alpha blend
    STEP_TEXFORMAT,   // texture format R8G8B8A8 (the library's 32-bit alpha texture)
    STEP_VERTEX28,    // vertex format: 28 bytes with z and rhw, divided in the shader
    STEP_BATCH64K,    // a 64 KB buffer: Map with discard and Draw every 2334 vertices
    STEP_SUBBUFFER,   // drawing into a sub back buffer, copied to the swap chain's before present
    STEP_DEPTH,       // a 16-bit depth buffer bound and cleared every frame, the test off
    STEP_RASTER,      // the rasterizer state of the library's 2D drawing
    STEP_VSOUTPUT,    // the library's vertex output: a specular colour and a second coordinate set too
    STEP_ANISOTROPY,  // samplers as the library describes them: MaxAnisotropy 16 beside point filtering
    STEP_LATENCY,     // at most one frame queued (SetMaximumFrameLatency(1))
    // All state and the seven shared constant buffers set again after the copy and the present,
    // as the library did until it sent back only the bindings that differ.
    STEP_REAPPLY,
    STEP_COPYRESOURCE, // the sub back buffer copied with CopyResource (as the library in a window)
    // The library in a window ends here; in its default mode it goes on:
    STEP_DESKTOP,     // the library's default screen: a window over the desktop, the picture scaled by a draw
    // The swap chain's buffer cleared before the scaled copy, as the library did until it
    // cleared only the bars a fit to another shape leaves.
    STEP_CLEARSWAP,
    STEP_NUM
};
const char *const StepNames[STEP_NUM] = {
    "raw loop (one buffer, one Draw)", "+ the library's pixel shader (no discard here)", "+ constant buffers (vertex matrix, pixel constant)",
    "+ blend state keeping the target's alpha", "+ texture format R8G8B8A8", "+ 28-byte vertices with z and rhw",
    "+ 64 KB batch: Map and Draw every 2334 vertices", "+ sub back buffer and its copy", "+ depth buffer bound and cleared (test off)",
    "+ rasterizer state of the library (no cull, MSAA on)", "+ vertex output with specular and 2nd coordinates", "+ samplers with MaxAnisotropy 16 (point filter)",
    "+ frame latency 1", "+ state, constant buffers set again twice a frame", "+ the copy by CopyResource (window)",
    "+ desktop-sized window, picture scaled to it",
    "+ swap chain's buffer cleared before the copy",
};

LRESULT CALLBACK RefProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

ID3DBlob *Compile(pD3DCompile compile, const char *entry, const char *profile)
{
    ID3DBlob *code = nullptr, *errors = nullptr;
    compile(ReferenceShader, sizeof ReferenceShader - 1, nullptr, nullptr, nullptr, entry, profile, 0, 0, &code, &errors);
    if (errors)
    {
        std::fprintf(stderr, "%s: %s\n", entry, static_cast<const char *>(errors->GetBufferPointer()));
        errors->Release();
    }
    return code;
}

Figures RunReference(int sprites, const Positions &p, int steps = STEP_NONE, int frames = Frames)
{
    Figures f = {0, 0, 0};
    HMODULE d3d11 = LoadLibraryW(L"d3d11.dll"), compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    if (!d3d11 || !compiler) return f;
    auto createDevice = reinterpret_cast<PFN_D3D11_CREATE_DEVICE_AND_SWAP_CHAIN>(reinterpret_cast<void *>(GetProcAddress(d3d11, "D3D11CreateDeviceAndSwapChain")));
    auto compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void *>(GetProcAddress(compiler, "D3DCompile")));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RefProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvexSpritesReference";
    RegisterClassW(&wc);
    // A 640 x 480 window, or from the desktop step on a borderless one over the whole desktop, as
    // the library makes for its default (not windowed) mode; the swap chain has the client's size.
    RECT r = {0, 0, Width, Height};
    DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    if (steps >= STEP_DESKTOP)
    {
        r = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        style = WS_POPUP | WS_VISIBLE;
    }
    const int swapWidth = r.right, swapHeight = r.bottom;
    AdjustWindowRect(&r, style, FALSE);
    HWND window = CreateWindowW(wc.lpszClassName, L"reference", style, 0, 0, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                wc.hInstance, nullptr);
    DXGI_SWAP_CHAIN_DESC sd = {};
    sd.BufferDesc.Width = swapWidth;
    sd.BufferDesc.Height = swapHeight;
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
    const char *vsName = steps >= STEP_VSOUTPUT ? "vs_rhw5" : steps >= STEP_VERTEX28 ? "vs_rhw" : steps >= STEP_CONSTANTS ? "vs_cb" : "vs";
    const char *psName = !sprites ? "ps_fill" : steps >= STEP_VSOUTPUT ? "ps_test_cb5" : steps >= STEP_CONSTANTS ? "ps_test_cb" : steps >= STEP_ALPHATEST ? "ps_test" : "ps_tex";
    ID3DBlob *vsCode = Compile(compile, vsName, "vs_4_0"), *psCode = Compile(compile, psName, "ps_4_0");
    ID3DBlob *plainVsCode = Compile(compile, "vs", "vs_4_0"), *copyCode = Compile(compile, "ps_copy", "ps_4_0");
    ID3D11VertexShader *vs = nullptr, *plainVs = nullptr;
    ID3D11PixelShader *ps = nullptr, *copyPs = nullptr;
    device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr, &vs);
    device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, &ps);
    device->CreateVertexShader(plainVsCode->GetBufferPointer(), plainVsCode->GetBufferSize(), nullptr, &plainVs);
    device->CreatePixelShader(copyCode->GetBufferPointer(), copyCode->GetBufferSize(), nullptr, &copyPs);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    const D3D11_INPUT_ELEMENT_DESC elements28[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout *layout = nullptr, *plainLayout = nullptr;
    if (steps >= STEP_VERTEX28) device->CreateInputLayout(elements28, 3, vsCode->GetBufferPointer(), vsCode->GetBufferSize(), &layout);
    else device->CreateInputLayout(elements, 3, vsCode->GetBufferPointer(), vsCode->GetBufferSize(), &layout);
    device->CreateInputLayout(elements, 3, plainVsCode->GetBufferPointer(), plainVsCode->GetBufferSize(), &plainLayout);
    // The matrix from draw-target pixels to clip space, and the alpha test's reference.
    const float antiViewport[16] = {2.0f / Width, 0, 0, 0, 0, -2.0f / Height, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    const float alphaRef[4] = {0, 0, 0, 0};
    D3D11_BUFFER_DESC cbd = {};
    cbd.ByteWidth = sizeof antiViewport;
    cbd.Usage = D3D11_USAGE_DEFAULT;
    cbd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    D3D11_SUBRESOURCE_DATA cbInit = {antiViewport, 0, 0};
    ID3D11Buffer *vsConstants = nullptr, *psConstants = nullptr;
    device->CreateBuffer(&cbd, &cbInit, &vsConstants);
    cbd.ByteWidth = sizeof alphaRef;
    cbInit.pSysMem = alphaRef;
    device->CreateBuffer(&cbd, &cbInit, &psConstants);
    const UINT vertexBytes = steps >= STEP_VERTEX28 ? sizeof(RefVertex28) : sizeof(RefVertex);
    // The library's batch holds 65536 bytes and is drawn when six more vertices would not fit.
    const int batchVertices = steps >= STEP_BATCH64K ? static_cast<int>(65536 / vertexBytes) / 6 * 6 - 6 : 6 * SpriteNum;
    D3D11_BUFFER_DESC bd = {};
    bd.ByteWidth = steps >= STEP_BATCH64K ? 65536 : vertexBytes * 6 * SpriteNum;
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
    if (steps >= STEP_TEXFORMAT)
    {
        td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        for (std::uint32_t &t : texels) t = (t & 0xFF00FF00u) | ((t >> 16) & 0xFFu) | ((t & 0xFFu) << 16);
    }
    D3D11_SUBRESOURCE_DATA init = {texels.data(), Size * 4, 0};
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *srv = nullptr;
    device->CreateTexture2D(&td, &init, &texture);
    device->CreateShaderResourceView(texture, nullptr, &srv);
    D3D11_SAMPLER_DESC smp = {};
    smp.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    smp.AddressU = smp.AddressV = smp.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    smp.MaxLOD = D3D11_FLOAT32_MAX;
    if (steps >= STEP_ANISOTROPY)
    {
        // The library's sampler description: 16 is meant for an anisotropic filter only.
        smp.MaxAnisotropy = 16;
        smp.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        smp.MinLOD = -D3D11_FLOAT32_MAX;
    }
    ID3D11SamplerState *sampler = nullptr, *copySampler = nullptr;
    device->CreateSamplerState(&smp, &sampler);
    // The scaled copy filters bilinearly, with the same description otherwise.
    smp.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    device->CreateSamplerState(&smp, &copySampler);
    D3D11_BLEND_DESC blend = {};
    blend.RenderTarget[0].BlendEnable = sprites ? TRUE : FALSE;
    blend.RenderTarget[0].SrcBlend = blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
    blend.RenderTarget[0].DestBlend = blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOp = blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    if (steps >= STEP_BLENDSTATE)
    {
        blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ZERO;
        blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ONE;
    }
    ID3D11BlendState *blendState = nullptr, *copyBlend = nullptr;
    device->CreateBlendState(&blend, &blendState);
    blend.RenderTarget[0].BlendEnable = FALSE;
    device->CreateBlendState(&blend, &copyBlend);

    // The sub back buffer with its views and the depth buffer.
    ID3D11Texture2D *sub = nullptr, *depth = nullptr;
    ID3D11RenderTargetView *subRtv = nullptr;
    ID3D11ShaderResourceView *subSrv = nullptr;
    ID3D11DepthStencilView *dsv = nullptr;
    ID3D11Buffer *copyVb = nullptr;
    if (steps >= STEP_SUBBUFFER)
    {
        D3D11_TEXTURE2D_DESC sd2 = {};
        sd2.Width = Width;
        sd2.Height = Height;
        sd2.MipLevels = sd2.ArraySize = 1;
        sd2.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        sd2.SampleDesc.Count = 1;
        sd2.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        device->CreateTexture2D(&sd2, nullptr, &sub);
        device->CreateRenderTargetView(sub, nullptr, &subRtv);
        device->CreateShaderResourceView(sub, nullptr, &subSrv);
        const RefVertex quad[6] = {{0, 0, 0, 0, ~0u}, {Width, 0, 1, 0, ~0u}, {0, Height, 0, 1, ~0u},
                                   {0, Height, 0, 1, ~0u}, {Width, 0, 1, 0, ~0u}, {Width, Height, 1, 1, ~0u}};
        D3D11_BUFFER_DESC qd = {};
        qd.ByteWidth = sizeof quad;
        qd.Usage = D3D11_USAGE_DEFAULT;
        qd.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        D3D11_SUBRESOURCE_DATA qInit = {quad, 0, 0};
        device->CreateBuffer(&qd, &qInit, &copyVb);
    }
    if (steps >= STEP_DEPTH)
    {
        D3D11_TEXTURE2D_DESC dd = {};
        dd.Width = Width;
        dd.Height = Height;
        dd.MipLevels = dd.ArraySize = 1;
        dd.Format = DXGI_FORMAT_D16_UNORM;
        dd.SampleDesc.Count = 1;
        dd.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        device->CreateTexture2D(&dd, nullptr, &depth);
        device->CreateDepthStencilView(depth, nullptr, &dsv);
    }
    ID3D11RenderTargetView *drawRtv = subRtv ? subRtv : rtv;
    D3D11_VIEWPORT viewport = {0, 0, Width, Height, 0, 1};
    UINT stride = vertexBytes, offset = 0, plainStride = sizeof(RefVertex);

    // The library's 2D depth-stencil state (test off: the default state would test) and
    // rasterizer state (no culling, multisampling on).
    ID3D11RasterizerState *raster = nullptr;
    ID3D11DepthStencilState *depthState = nullptr;
    if (steps >= STEP_RASTER)
    {
        D3D11_RASTERIZER_DESC rd = {};
        rd.FillMode = D3D11_FILL_SOLID;
        rd.CullMode = D3D11_CULL_NONE;
        rd.DepthClipEnable = TRUE;
        rd.MultisampleEnable = TRUE;
        device->CreateRasterizerState(&rd, &raster);
    }
    if (steps >= STEP_DEPTH)
    {
        D3D11_DEPTH_STENCIL_DESC dsd = {};
        dsd.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
        dsd.StencilReadMask = dsd.StencilWriteMask = 0xFF;
        dsd.FrontFace.StencilFailOp = dsd.FrontFace.StencilDepthFailOp = dsd.FrontFace.StencilPassOp = D3D11_STENCIL_OP_KEEP;
        dsd.FrontFace.StencilFunc = D3D11_COMPARISON_ALWAYS;
        dsd.BackFace = dsd.FrontFace;
        device->CreateDepthStencilState(&dsd, &depthState);
    }
    // Where the picture lands in the swap chain's buffer: all of it, or the largest rectangle of
    // the picture's shape in the middle (as the library fits its screen to the desktop).
    D3D11_VIEWPORT copyViewport = {0, 0, Width, Height, 0, 1};
    if (steps >= STEP_DESKTOP)
    {
        int e = swapHeight * Width / Height, h = e < swapWidth ? swapHeight : swapWidth * Height / Width;
        if (e > swapWidth) e = swapWidth;
        copyViewport = D3D11_VIEWPORT{static_cast<float>((swapWidth - e) / 2), static_cast<float>((swapHeight - h) / 2), static_cast<float>(e),
                                      static_cast<float>(h), 0, 1};
    }
    if (steps >= STEP_LATENCY)
    {
        IDXGIDevice1 *dxgiDevice = nullptr;
        if (device->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void **>(&dxgiDevice)) == S_OK)
        {
            dxgiDevice->SetMaximumFrameLatency(1);
            dxgiDevice->Release();
        }
    }
    // The library's shared constant buffers, uploaded whole and bound to slots 0-3 whenever it
    // sets every state again.
    const UINT SharedBytes[7] = {768, 256, 288, 2592, 80, 96, 1280};
    ID3D11Buffer *shared[7] = {};
    std::vector<unsigned char> sharedData(2592);
    if (steps >= STEP_REAPPLY)
        for (int i = 0; i < 7; ++i)
        {
            D3D11_BUFFER_DESC sbd = {};
            sbd.ByteWidth = SharedBytes[i];
            sbd.Usage = D3D11_USAGE_DEFAULT;
            sbd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
            device->CreateBuffer(&sbd, nullptr, &shared[i]);
        }
    const auto setAllAgain = [&]() {
        ID3D11SamplerState *samplers[16];
        for (auto &each : samplers) each = sampler;
        ID3D11RenderTargetView *targets[8] = {drawRtv};
        context->RSSetViewports(1, &viewport);
        context->PSSetSamplers(0, 16, samplers);
        context->RSSetState(raster);
        context->OMSetDepthStencilState(depthState, 0);
        context->OMSetBlendState(blendState, nullptr, 0xFFFFFFFF);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->IASetInputLayout(layout);
        context->VSSetShader(vs, nullptr, 0);
        context->PSSetShader(ps, nullptr, 0);
        context->GSSetShader(nullptr, nullptr, 0);
        context->HSSetShader(nullptr, nullptr, 0);
        context->DSSetShader(nullptr, nullptr, 0);
        context->CSSetShader(nullptr, nullptr, 0);
        context->IASetIndexBuffer(nullptr, DXGI_FORMAT_UNKNOWN, 0);
        context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        context->OMSetRenderTargets(8, targets, dsv);
        for (int i = 0; i < 7; ++i) context->UpdateSubresource(shared[i], 0, nullptr, sharedData.data(), 0, 0);
        ID3D11Buffer *vsShared[4] = {shared[0], shared[1], shared[2], shared[3]}, *psShared[4] = {shared[0], shared[4], shared[5], shared[6]};
        context->VSSetConstantBuffers(0, 4, vsShared);
        context->PSSetConstantBuffers(0, 4, psShared);
    };

    double start = 0, cpuStart = 0;
    std::vector<unsigned char> frameVertices(static_cast<std::size_t>(vertexBytes) * 6 * SpriteNum);
    for (int frame = 0; frame < WarmFrames + frames; ++frame)
    {
        if (frame == WarmFrames)
        {
            start = NowMs();
            cpuStart = ProcessCpuMs();
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        const FLOAT black[4] = {0, 0, 0, 0};
        context->ClearRenderTargetView(drawRtv, black);
        if (dsv) context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
        // The frame's vertices, in the chosen format.
        unsigned char *w = frameVertices.data();
        for (int i = 0; i < SpriteNum; ++i)
        {
            float x1 = p.X[i], y1 = p.Y[i], x2 = x1 + Size, y2 = y1 + Size;
            std::uint32_t c = sprites ? 0xFFFFFFFFu : 0xFF000000u | static_cast<unsigned>(i * 2654435761u >> 8);
            const float corner[6][4] = {{x1, y1, 0, 0}, {x2, y1, 1, 0}, {x1, y2, 0, 1}, {x1, y2, 0, 1}, {x2, y1, 1, 0}, {x2, y2, 1, 1}};
            for (const auto &k : corner)
            {
                if (steps >= STEP_VERTEX28)
                {
                    RefVertex28 v = {k[0], k[1], 0, 1, c, k[2], k[3]};
                    std::memcpy(w, &v, sizeof v);
                }
                else
                {
                    RefVertex v = {k[0], k[1], k[2], k[3], c};
                    std::memcpy(w, &v, sizeof v);
                }
                w += vertexBytes;
            }
        }
        context->OMSetRenderTargets(1, &drawRtv, dsv);
        context->RSSetViewports(1, &viewport);
        context->IASetInputLayout(layout);
        context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vs, nullptr, 0);
        context->PSSetShader(ps, nullptr, 0);
        context->VSSetConstantBuffers(0, 1, &vsConstants);
        context->PSSetConstantBuffers(1, 1, &psConstants);
        context->PSSetShaderResources(0, 1, &srv);
        context->PSSetSamplers(0, 1, &sampler);
        context->OMSetBlendState(blendState, nullptr, 0xFFFFFFFF);
        if (depthState) context->OMSetDepthStencilState(depthState, 0);
        if (raster) context->RSSetState(raster);
        for (int first = 0; first < 6 * SpriteNum; first += batchVertices)
        {
            int count = 6 * SpriteNum - first < batchVertices ? 6 * SpriteNum - first : batchVertices;
            D3D11_MAPPED_SUBRESOURCE mapped;
            context->Map(vb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
            std::memcpy(mapped.pData, frameVertices.data() + static_cast<std::size_t>(first) * vertexBytes, static_cast<std::size_t>(count) * vertexBytes);
            context->Unmap(vb, 0);
            context->Draw(static_cast<UINT>(count), 0);
        }
        if (subRtv && steps == STEP_COPYRESOURCE) context->CopyResource(back, sub);
        else if (subRtv)
        {
            // The sub back buffer onto the swap chain's buffer: one textured quad, no blending.
            ID3D11ShaderResourceView *none = nullptr;
            if (steps >= STEP_CLEARSWAP) context->ClearRenderTargetView(rtv, black);
            context->OMSetRenderTargets(1, &rtv, nullptr);
            context->RSSetViewports(1, &copyViewport);
            if (steps >= STEP_DESKTOP) context->PSSetSamplers(0, 1, &copySampler);
            context->IASetInputLayout(plainLayout);
            context->IASetVertexBuffers(0, 1, &copyVb, &plainStride, &offset);
            context->VSSetShader(plainVs, nullptr, 0);
            context->PSSetShader(copyPs, nullptr, 0);
            context->PSSetShaderResources(0, 1, &subSrv);
            context->OMSetBlendState(copyBlend, nullptr, 0xFFFFFFFF);
            context->Draw(6, 0);
            context->PSSetShaderResources(0, 1, &none);
        }
        if (steps >= STEP_REAPPLY) setAllAgain();
        swap->Present(0, 0);
        if (steps >= STEP_REAPPLY) setAllAgain();
    }
    f.Fps = frames * 1000.0 / (NowMs() - start);
    f.CpuMsPerFrame = (ProcessCpuMs() - cpuStart) / frames;
    IUnknown *objects[] = {shared[0], shared[1], shared[2], shared[3], shared[4], shared[5], shared[6], raster, depthState, copySampler,
                           blendState, copyBlend, sampler, srv, texture, vb, copyVb, vsConstants, psConstants, layout, plainLayout, ps, copyPs,
                           vs, plainVs, psCode, vsCode, plainVsCode, copyCode, dsv, depth, subSrv, subRtv, sub, rtv, back, context, swap, device};
    for (IUnknown *o : objects)
        if (o) o->Release();
    DestroyWindow(window);
    return f;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The ladder from the raw loop to what the library does, one change at a time (each step keeps
// the ones before), beside the library in the same round: frames per second and the ratio of
// the library to each step.
void RunSteps(const Positions &p, int rounds, int frames)
{
    std::vector<std::vector<double>> fps(STEP_NUM);
    std::vector<double> inWindow, onDesktop;
    for (int round = 0; round < rounds; ++round)
    {
        inWindow.push_back(RunLibrary(1, p, 1, frames).Fps);
        onDesktop.push_back(RunLibrary(1, p, 0, frames).Fps);
        for (int step = 0; step < STEP_NUM; ++step) fps[step].push_back(RunReference(1, p, step, frames).Fps);
    }
    const double window = Median(inWindow), desktop = Median(onDesktop), raw = Median(fps[0]);
    std::printf("steps: 10000 alpha-blended 32x32 sprites, median of %d rounds, %d frames each\n", rounds, frames);
    std::printf("  %-52s %8s %10s %14s %14s\n", "step", "frames/s", "step / raw", "window / step", "desktop / step");
    for (int step = 0; step < STEP_NUM; ++step)
    {
        const double f = Median(fps[step]);
        std::printf("  %-52s %8.2f %10.2f %14.2f %14.2f\n", StepNames[step], f, raw > 0 ? f / raw : 0.0, f > 0 ? window / f : 0.0,
                    f > 0 ? desktop / f : 0.0);
    }
    std::printf("  %-52s %8.2f %10.2f\n", "the library in a 640x480 window", window, raw > 0 ? window / raw : 0.0);
    std::printf("  %-52s %8.2f %10.2f\n", "the library in its default mode (desktop)", desktop, raw > 0 ? desktop / raw : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    Positions p;
    if (argc > 1 && std::strcmp(argv[1], "steps") == 0)
    {
        RunSteps(p, argc > 2 ? std::atoi(argv[2]) : 1, argc > 3 ? std::atoi(argv[3]) : 10);
        return 0;
    }
    // Two sides in turn, "ab A B PAIRS F" (A and B: a step number, "window" or "desktop" for the
    // library): the median of B / A over the pairs, each pair run back to back so that the
    // machine's load moves both alike.
    if (argc > 5 && std::strcmp(argv[1], "ab") == 0)
    {
        const auto run = [&](const char *side, int frames) {
            if (std::strcmp(side, "window") == 0 || std::strcmp(side, "desktop") == 0)
                return RunLibrary(1, p, std::strcmp(side, "window") == 0, frames).Fps;
            const int step = std::atoi(side);
            return step >= 0 && step < STEP_NUM ? RunReference(1, p, step, frames).Fps : 0.0;
        };
        std::vector<double> a, b, ratios;
        for (int pair = 0; pair < std::atoi(argv[4]); ++pair)
        {
            a.push_back(run(argv[2], std::atoi(argv[5])));
            b.push_back(run(argv[3], std::atoi(argv[5])));
            ratios.push_back(a.back() > 0 ? b.back() / a.back() : 0.0);
            std::printf("  pair %d: %s %.2f, %s %.2f frames/s, ratio %.3f\n", pair + 1, argv[2], a.back(), argv[3], b.back(), ratios.back());
        }
        std::printf("ab: %s %.2f, %s %.2f frames/s (medians), %s / %s %.3f (median of %d)\n", argv[2], Median(a), argv[3], Median(b), argv[3],
                    argv[2], Median(ratios), static_cast<int>(ratios.size()));
        return 0;
    }
    // One side alone, for a look at what it sends (a Wine trace, a profiler): "library F [window]"
    // or "step N F".
    if (argc > 2 && std::strcmp(argv[1], "library") == 0)
    {
        Figures f = RunLibrary(1, p, argc > 3 && std::strcmp(argv[3], "window") == 0, std::atoi(argv[2]));
        std::printf("library: %.2f frames/s, %.1f ms processor time per frame\n", f.Fps, f.CpuMsPerFrame);
        return 0;
    }
    if (argc > 3 && std::strcmp(argv[1], "step") == 0)
    {
        const int step = std::atoi(argv[2]);
        if (step < 0 || step >= STEP_NUM) return 1;
        Figures f = RunReference(1, p, step, std::atoi(argv[3]));
        std::printf("%s: %.2f frames/s, %.1f ms processor time per frame\n", StepNames[step], f.Fps, f.CpuMsPerFrame);
        return 0;
    }
    // Sprites in five rounds (the machine is shared: the median stands for the run), shapes once.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    for (int sprites = 1; sprites >= 0; --sprites)
    {
        std::vector<double> ratios, libFps, refFps, desktopFps, desktopRatios;
        double cpu = 0;
        for (int round = 0; round < (sprites ? rounds : 1); ++round)
        {
            Figures lib = RunLibrary(sprites, p, 1);
            Figures ref = RunReference(sprites, p);
            libFps.push_back(lib.Fps);
            refFps.push_back(ref.Fps);
            ratios.push_back(ref.Fps > 0 ? lib.Fps / ref.Fps : 0.0);
            cpu = lib.CpuUsPerSprite;
            if (!sprites) continue;
            desktopFps.push_back(RunLibrary(sprites, p, 0).Fps);
            desktopRatios.push_back(ref.Fps > 0 ? desktopFps.back() / ref.Fps : 0.0);
            std::printf("  round %d: library %.2f, hand-written %.2f frames/s, ratio %.2f; library on the desktop %.2f\n", round + 1, lib.Fps,
                        ref.Fps, ratios.back(), desktopFps.back());
        }
        std::printf("%s: %d %s of 32x32 per frame into 640x480, vertical sync off\n", sprites ? "sprites" : "shapes", SpriteNum,
                    sprites ? "textured quads (PutGraph, alpha-blended)" : "filled rectangles (FillRectangle)");
        std::printf("  library          %8.1f frames/s   %.3f us CPU per %s in the draw calls\n", Median(libFps), cpu,
                    sprites ? "sprite" : "rectangle");
        std::printf("  hand-written D3D11 (one buffer, one Draw) %8.1f frames/s\n", Median(refFps));
        const double ratio = Median(ratios);
        std::printf("  ratio (median)   %8.2f x (goal >= 0.9)\n", ratio);
        if (sprites)
            std::printf("  library in its default mode (desktop-sized window, picture scaled to 1024x768 or the screen's size) %8.1f frames/s, "
                        "%.2f x the hand-written loop in its window (median)\n", Median(desktopFps), Median(desktopRatios));
        std::printf("summary: %s: %.1f vs %.1f frames/s, %.2f x the hand-written loop, median of %d (goal >= 0.9)\n", sprites ? "sprites" : "shapes",
                    Median(libFps), Median(refFps), ratio, static_cast<int>(ratios.size()));
    }
    return 0;
}
