// The Direct3D 11 back end's shared record: device and DXGI objects, probed formats, device
// limits, the output-window table and the 2D batch. Included by every OvGraphicsD3D11*.cpp
// (device, call layer, swap chain, state cache, shaders, batch) and by the graphics core's
// Windows side.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_6.h>
#include "OvCompiler.h"
#include "OvBaseImage.h"

// DXGI format per role, filled by the format probe at device set-up. 0 = none usable.
enum
{
    D3D11_TEXFORMAT_COUNT = 51,  // texture-format slots indexed by a graph's format number
    D3D11_TEXFORMAT_SCREEN = 49, // the screen draw format
    D3D11_TEXFORMAT_MASK = 50,   // the mask alpha format
};
struct D3D11Formats
{
    DXGI_FORMAT BackBuffer;
    DXGI_FORMAT DepthTexture[3];   // 16, 24 and 32 bits
    DXGI_FORMAT DepthShaderView[3];
    DXGI_FORMAT DepthView[3];
    DXGI_FORMAT Texture[D3D11_TEXFORMAT_COUNT];
};

// Device limits by feature level, handed to the graphics core at device set-up.
struct D3D11Caps
{
    int MaxTextureWidth;
    int MaxTextureHeight;
    int MaxTextureSize;       // the smaller of the two
    int RenderTargetNum;      // simultaneous render targets, at most 8
    int MaxPrimitiveCount;
    int VertexColorBGRA;      // 1: packed vertex colours and layouts use B8G8R8A8
    int NonPow2Texture;
};

// One swap chain per output window (the main window is record 0 after start-up).
enum { D3D11_SWAPCHAIN_MAX = 256 };
struct SwapChainSlot
{
    int Used;
    HWND Window;
    int MainTarget;
    int Exclusive;
    IDXGISwapChain *SwapChain;
    DXGI_SWAP_CHAIN_DESC SwapChainDesc;
    IDXGIOutput *Output;
    IDXGIOutput1 *Output1;
    ID3D11Texture2D *BufferTexture;
    D3D11_TEXTURE2D_DESC BufferDesc;
    ID3D11ShaderResourceView *BufferShaderView;
    ID3D11RenderTargetView *BufferRenderView;
};

// Adapters and their outputs, enumerated once per process.
enum { D3D11_ADAPTER_MAX = 16, D3D11_OUTPUT_MAX = 32 };
struct AdapterInfo
{
    DXGI_ADAPTER_DESC Desc;
    int OutputNum;
    DXGI_OUTPUT_DESC OutputDesc[D3D11_OUTPUT_MAX];
};

// The device record: every pointer starts null and is cleared after its release.
struct D3D11DeviceRecord
{
    HMODULE D3D11Module;
    HMODULE DXGIModule;
    IDXGIFactory *Factory;   // the factory in use, whichever interface it came as
    IDXGIFactory1 *Factory1; // non-null when created as IDXGIFactory1
    IDXGIFactory2 *Factory2; // non-null selects CreateSwapChainForHwnd
    IDXGIFactory6 *Factory6;
    IDXGIAdapter *Adapter;
    IDXGIAdapter1 *Adapter1;
    IDXGIAdapter2 *Adapter2;
    IDXGIAdapter3 *Adapter3;
    IDXGIAdapter4 *Adapter4;
    ID3D11Device *Device;
    ID3D11DeviceContext *Context;         // the immediate context: every draw goes here
    ID3D11DeviceContext *DeferredContext; // only with the multi-thread setting; never drawn on
    IDXGIDevice1 *DXGIDevice1;
    D3D_FEATURE_LEVEL FeatureLevel;
};

// Depth buffer of the screen.
struct D3D11DepthBuffer
{
    ID3D11Texture2D *Texture;
    ID3D11DepthStencilView *View;
    int Width, Height;
    int BitDepth; // 16, 24 or 32 (0 = not chosen, taken as 16)
};

// The buffer the library really draws into when window and screen sizes may differ.
struct D3D11SubBackBuffer
{
    ID3D11Texture2D *Texture;            // single-sampled, present whenever the buffer exists
    ID3D11Texture2D *MultiSampleTexture; // only with multisampling
    ID3D11RenderTargetView *RenderView;  // on the multisampled texture when there is one
    ID3D11ShaderResourceView *ShaderView;
    int Width, Height;
    DXGI_FORMAT Format;
    void *ConvertBuffer; // tracked block, only with a user screen image
};

// The 2D batch: one dynamic vertex buffer (created by the shader start-up), mapped almost all the
// time, drawn with one Draw when a state change, a target change or a present forces it.
enum { D3D11_BATCH_BUFFER_BYTES = 65536 };
struct D3D11Batch
{
    ID3D11Buffer *Buffer;
    unsigned char *Write;    // mapped write pointer; null while the buffer is not mapped
    unsigned int WriteBytes; // current write position
    int VertexNum;
    int Kind;                // 0 2D vertices, 1 3D vertices
    int TextureMode;         // 0 untextured, 1 textured, 2 two textures blended
    int Format;              // vertex format number of the input layouts
    D3D11_PRIMITIVE_TOPOLOGY Topology;
    int PixelShaderReady;    // the last pixel-shader selection succeeded
    int SuppressDraw;        // a wipe at its end shows nothing: the Draw is left out
    int LastFlags;           // per-draw flag set last applied
    int CoreSettingsChanged; // the graphics core's draw settings changed since then
    int TargetHasAlpha;      // the current draw target keeps an alpha channel
    std::uint32_t DrawBright;// 0x00RRGGBB draw brightness of the following draws
    std::uint32_t DrawAlpha; // vertex alpha: the blend parameter with a blend mode, else 255
    int AlphaTestFallbackLogged;
};

// Per-draw flags of Graphics_D3D11_ApplyDrawSettings.
enum
{
    D3D11DRAW_TEXTURED = 0x1,
    D3D11DRAW_TEXALPHA = 0x2,         // the texture's alpha is honoured (a Graph with alpha)
    D3D11DRAW_FOG = 0x80,
    D3D11DRAW_KEEP_BLEND = 0x100,     // blend, alpha test and pixel shader are left as they are
    D3D11DRAW_LIGHTING = 0x200,
    D3D11DRAW_VERTEX_COLOR = 0x400,
    D3D11DRAW_3D_Z = 0x800,
    D3D11DRAW_USER_ADDRESS = 0x1000,
    D3D11DRAW_CULL = 0x4000,
    D3D11DRAW_TRANSPARENT2 = 0x20000, // the Graph's second transparency flag
    D3D11DRAW_IGNORE_COLOR = 0x40000, // the texel's colour counts as white (one-channel glyphs)
};
// Blend-graph kinds of the graphics core's draw settings.
enum { D3D11_BLENDGRAPH_NONE, D3D11_BLENDGRAPH_CROSSFADE, D3D11_BLENDGRAPH_WIPE, D3D11_BLENDGRAPH_ALPHA };

// Simple-transfer objects (full-screen copy from one view into a render target).
struct D3D11TransferObjects
{
    ID3D11BlendState *Blend;
    ID3D11BlendState *BlendAlpha;
    ID3D11SamplerState *Sampler[3]; // point, bilinear, point with wrap
    ID3D11RasterizerState *Rasterizer;
    ID3D11DepthStencilState *DepthStencil;
};

// The DirectDraw vertical-blank waiter used while Direct3D 11 is not running.
struct D3D11VBlankWaiter
{
    IUnknown *DirectDraw;      // IDirectDraw7
    std::int64_t Period;       // counter ticks; -1 unknown
    std::int64_t LastVBlank;
};

// The back end's process-wide record.
struct GraphicsD3D11State
{
    // Survive a shutdown and the next start-up.
    int BgraSupport;
    int UseWarp;
    int AdapterIndex;
    int AdapterEnumerated;
    int AdapterNum;
    AdapterInfo Adapters[D3D11_ADAPTER_MAX];
    int FormatTableBuilt;

    // Reset by each shutdown.
    D3D11DeviceRecord D;
    D3D11Formats Formats;
    D3D11Caps Caps;
    SwapChainSlot SwapChains[D3D11_SWAPCHAIN_MAX];
    int SwapChainNum;
    int MainSwapChain;
    int FullscreenState;
    D3D11DepthBuffer Depth;
    D3D11SubBackBuffer SubBackBuffer;
    D3D11TransferObjects Transfer;
    D3D11Batch Batch;
    int Started; // the device set-up finished and the back end draws
};
extern GraphicsD3D11State GraphicsD3D11;

// Device start-up and shutdown.
int Graphics_D3D11_StartUp();
int Graphics_D3D11_StartUp_Final();
int Graphics_D3D11_ShutDown();
int Graphics_D3D11_ReleaseAll();
int Graphics_D3D11_Device_Setup();
int Graphics_D3D11_Library_Load();
void Graphics_D3D11_Library_Free();
int Graphics_DXGI_Library_Load(int log);
void Graphics_DXGI_Library_Free(int log);
int Graphics_DXGI_Factory_Create(int log);
void Graphics_DXGI_Factory_Release();
int Graphics_DXGI_Adapter_Enumerate();
int Graphics_D3D11_Device_Create();
void Graphics_D3D11_Device_Release();
int Graphics_D3D11_MultiSample_Select(DXGI_FORMAT format, int *count, int *quality, int exact);
int Graphics_D3D11_IsFactory();
int Graphics_D3D11_IsFactory6();
int Graphics_D3D11_IsDevice();
ID3D11Device *Graphics_D3D11_GetDevice();
int Graphics_D3D11_FormatBytesPerPixel(DXGI_FORMAT format);
int Graphics_D3D11_SelectAdapter(const RECT &window); // index into the adapter table
int Graphics_D3D11_ComputeCaps(D3D_FEATURE_LEVEL level, D3D11Caps *caps);
int Graphics_D3D11_Format_Probe();
int Graphics_D3D11_Format_BuildTable();
// The colour format of a DXGI format the library uses (static table), or null.
const ColorFormat *Graphics_D3D11_GetColorFormat(DXGI_FORMAT format);

// 2D batch: draws what is queued and opens a new batch (newKind -1 keeps the kind).
int Graphics_D3D11_Batch_Flush(int newKind, int handOver);
int Graphics_D3D11_Batch_Open();
void Graphics_D3D11_Batch_Close(); // unmaps without drawing (device release)
// A function the batch calls just before each Draw, so that texture contents its vertices
// sample can be sent once for everything queued (the glyph atlases' new glyphs); null: none.
void Graphics_D3D11_Batch_SetBeforeDraw(void (*beforeDraw)());
// Returns room for vertexBytes more bytes in the open batch, or null (the draw is dropped).
// The batch is drawn first when vertexNum more would reach its format's capacity.
unsigned char *Graphics_D3D11_Batch_Reserve(unsigned int vertexBytes, int vertexNum);
// Vertices of a format (0-6) the batch holds: 65536 / stride.
int Graphics_D3D11_Batch_Capacity(int format);
// The graphics core's draw settings changed: the next append applies them again.
void Graphics_D3D11_Batch_SettingsChanged();
int Graphics_D3D11_Batch_TargetHasAlpha(int hasAlpha);
// Brings the device state in line with the core's draw settings for one kind of draw.
int Graphics_D3D11_ApplyDrawSettings(int flags);
// Blend-graph constants (kind D3D11_BLENDGRAPH_) and the alpha test a hard wipe uses instead.
int Graphics_D3D11_BlendGraphConstants(int kind, int ratio, int border, int range, int textureAlpha,
                                       float param[4], int *testFunc, int *testRef);
// 2D draw operations: positions in pixels of the current draw target, colours 0xAARRGGBB.
// Rectangles are cut to the draw area; 0, or -1 when the batch cannot take the vertices.
int Graphics_D3D11_DrawFillRect(float x1, float y1, float x2, float y2, std::uint32_t argb);
int Graphics_D3D11_DrawTriangles(const float *xy, int vertexNum, std::uint32_t argb);
// One textured quad: corners top-left, top-right, bottom-right, bottom-left of the part
// (u1, v1)-(u2, v2) of the texture; flags D3D11DRAW_ (the textured flag is added).
int Graphics_D3D11_DrawTexturedQuad(ID3D11ShaderResourceView *texture, int flags, const float x[4], const float y[4],
                                    float u1, float v1, float u2, float v2);
// Upright textured rectangles of one texture, each with its own 0xAARRGGBB colour (glyphs):
// x1, y1, x2, y2, u1, v1, u2, v2 and the colour per rectangle, cut to the draw area.
struct D3D11ColoredRect
{
    float X1, Y1, X2, Y2, U1, V1, U2, V2;
    std::uint32_t Argb;
};
int Graphics_D3D11_DrawColoredRects(ID3D11ShaderResourceView *texture, int flags, const D3D11ColoredRect *rects, int num);

// Swap chain, clear and present.
int Graphics_D3D11_OutputWindow_Setup(HWND window, int mainTarget);
int Graphics_D3D11_SwapChain_Create(int index);
int Graphics_D3D11_SwapChain_SetupBuffer(int index);
int Graphics_D3D11_SwapChain_ReleaseBuffer(int index);
int Graphics_D3D11_SwapChain_Recreate(int index);
int Graphics_D3D11_SwapChain_Resize(int index, unsigned int width, unsigned int height);
void Graphics_D3D11_SwapChain_ReleaseAll();
int Graphics_D3D11_SetFullscreenState(int on);
int Graphics_D3D11_DepthBuffer_Setup();
void Graphics_D3D11_DepthBuffer_Release();
int Graphics_D3D11_SubBackBuffer_Setup();
void Graphics_D3D11_SubBackBuffer_Release();
int Graphics_D3D11_ClearDrawScreen(const RECT *rect);
int Graphics_D3D11_ScreenFlip();
// After a present: when a call reported the device removed or reset, the device and everything
// on it are made again. 0: no loss; 1: made again; -1: it could not be (the back end stopped).
int Graphics_D3D11_DeviceLost_Check();
int Graphics_D3D11_SetDrawScreen(int target, int oldSurface, int oldMip);
int Graphics_D3D11_SetTargetSlot(int slot, int target, int surface, int mip);
// The descriptions of the simple-transfer state objects (the device may report them back
// normalised, so tests read them here).
struct D3D11TransferDescs
{
    D3D11_BLEND_DESC Blend, BlendAlpha;
    D3D11_SAMPLER_DESC Sampler[3];
    D3D11_RASTERIZER_DESC Rasterizer;
    D3D11_DEPTH_STENCIL_DESC DepthStencil;
};
void Graphics_D3D11_Transfer_Describe(D3D11TransferDescs *out);
int Graphics_D3D11_Transfer_Create();
void Graphics_D3D11_Transfer_Release();
// Test hook: treats the creation of transfer state object `step` (0-6, in creation order) as
// refused; -1 switches it off.
void Graphics_D3D11_Transfer_TestHook_FailAt(int step);
int Graphics_D3D11_SimpleTransfer(ID3D11ShaderResourceView *source, const RECT *sourceRect,
                                  ID3D11Texture2D *destTexture, ID3D11RenderTargetView *destView,
                                  const RECT *destRect, int bilinear, int alphaBlend);
// The simple transfer's optional parts: a pixel shader of the caller's instead of the plain
// one, a second texture (pixel slot 1) read at its own rectangle, and a blend state of the
// caller's instead of the plain or alpha-blend one (the screen mask). Null members: not used.
struct D3D11TransferExtra
{
    ID3D11PixelShader *PixelShader;
    ID3D11ShaderResourceView *SecondView;
    const RECT *SecondRect;
    ID3D11BlendState *Blend;
};
int Graphics_D3D11_SimpleTransferEx(ID3D11ShaderResourceView *source, const RECT *sourceRect,
                                    ID3D11Texture2D *destTexture, ID3D11RenderTargetView *destView,
                                    const RECT *destRect, int bilinear, int alphaBlend,
                                    const D3D11TransferExtra *extra);
// The texture that receives drawing to the screen (no reference added).
ID3D11Texture2D *Graphics_D3D11_GetScreenTexture();
ID3D11RenderTargetView *Graphics_D3D11_GetScreenRenderView();

// The state cache's side is OvGraphicsD3D11State.h, the shaders' OvGraphicsD3D11Shader.h.

// The counted call layer.
#include "OvGraphicsD3D11Calls.h"
