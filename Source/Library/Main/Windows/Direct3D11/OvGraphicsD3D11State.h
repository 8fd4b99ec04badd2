// The Direct3D 11 device state cache: a copy of every piece of pipeline state the renderer
// uses, passed to the immediate context only when it really changes, and the blend,
// depth-stencil, rasterizer and sampler objects built lazily before each draw. Called by the
// graphics core's Windows side, the swap chain, the 2D batch and the shader module.
#pragma once

#include "OvGraphicsD3D11.h"

enum
{
    D3D11STATE_SAMPLER_NUM = 16,
    D3D11STATE_TARGET_NUM = 8,
    D3D11STATE_SHADER_VIEW_NUM = 128,
    D3D11STATE_CONSTANT_BUFFER_NUM = 14,
    D3D11STATE_LIGHT_NUM = 6,
    D3D11STATE_SHADOWMAP_NUM = 3,

    D3D11STATE_BLEND_MODE_NUM = 33,       // preset rows 0-32; 32 is the user blend
    D3D11STATE_BLEND_MODE_RAW = -1,       // built from the raw description
    D3D11STATE_BLEND_MODE_USER = 32,
    D3D11STATE_BLEND_CACHE_NUM = 66,      // mode x 2 + keep-destination-alpha
    D3D11STATE_RASTERIZER_CACHE_NUM = 64, // CullMode x 16 + FillMode x 4 + DepthClip x 2 + Multisample
    D3D11STATE_DEPTHSTENCIL_CACHE_NUM = 36, // DepthEnable x 18 + write-all x 9 + DepthFunc
    D3D11STATE_SAMPLER_CACHE_NUM = 11664, // 18 filters x 6 x 6 x 6 address modes x 3 anisotropy classes
};

// The seven user-blend parameters, in this order.
enum
{
    D3D11USERBLEND_ENABLE,
    D3D11USERBLEND_SRC,
    D3D11USERBLEND_DEST,
    D3D11USERBLEND_OP,
    D3D11USERBLEND_SRC_ALPHA,
    D3D11USERBLEND_DEST_ALPHA,
    D3D11USERBLEND_OP_ALPHA,
    D3D11USERBLEND_PARAM_NUM
};
enum { D3D11USERBLEND_FACTOR_NUM = 11, D3D11USERBLEND_OP_NUM = 5 };

// One preset blend mode.
struct D3D11BlendModeRow
{
    int ShaderKind; // 0-6: picks the pixel-shader variant
    D3D11_RENDER_TARGET_BLEND_DESC Target;
    int OwnAlphaHandling; // 1: the 2D path must handle the texture's alpha itself
};

// A light as the graphics core hands it over (positions and directions in view space).
struct D3D11LightParam
{
    int Type; // 1 point, 2 spot, 3 directional
    float Position[3];
    float Direction[3];
    float Diffuse[4];
    float Specular[4];
    float Ambient[4];
    float Range;
    float Falloff;
    float Attenuation[3];
    float Theta; // inner cone angle, radians
    float Phi;   // outer cone angle, radians
};

struct D3D11MaterialParam
{
    float Diffuse[4];
    float Specular[4];
    float Ambient[4];
    float Emissive[4];
    float Power;
};

// The cache. Fields are read by the 2D batch and by tests; only the functions below write them.
struct D3D11DeviceStateCache
{
    int Force;           // every setter passes its value on, every object is rebuilt
    int SettingsChanged; // something the 2D batch draws with changed (the batch clears it)
    int SamplerDirty, RasterizerDirty, DepthStencilDirty, BlendDirty;
    int SamplerSlotDirty[D3D11STATE_SAMPLER_NUM];

    D3D11_RASTERIZER_DESC Rasterizer;
    D3D11_DEPTH_STENCIL_DESC DepthStencil;
    int BlendMode;
    int UserBlend[D3D11USERBLEND_PARAM_NUM];
    int KeepDestAlpha;
    D3D11_BLEND_DESC RawBlend;
    FLOAT BlendFactor[4];
    D3D11_SAMPLER_DESC Sampler[D3D11STATE_SAMPLER_NUM];
    int DrawMode; // 0 nearest, 1 bilinear, 2 anisotropic, -1 none of these

    // Bound state objects; an owned one was made outside the caches and is released when replaced.
    ID3D11BlendState *BlendObject;
    int BlendOwned;
    ID3D11DepthStencilState *DepthStencilObject;
    int DepthStencilOwned;
    ID3D11RasterizerState *RasterizerObject;
    int RasterizerOwned;
    ID3D11SamplerState *SamplerObject[D3D11STATE_SAMPLER_NUM];
    int SamplerOwned[D3D11STATE_SAMPLER_NUM];

    D3D11_VIEWPORT Viewport;
    ID3D11Texture2D *TargetTexture[D3D11STATE_TARGET_NUM];
    ID3D11RenderTargetView *TargetView[D3D11STATE_TARGET_NUM];
    D3D11_TEXTURE2D_DESC TargetDesc[D3D11STATE_TARGET_NUM];
    ID3D11Texture2D *DepthTexture;
    ID3D11DepthStencilView *DepthView;
    D3D11_TEXTURE2D_DESC DepthDesc;
    ID3D11ShaderResourceView *ShaderView[D3D11STATE_SHADER_VIEW_NUM];
    ID3D11Buffer *VSConstantBuffer[D3D11STATE_CONSTANT_BUFFER_NUM];
    ID3D11Buffer *PSConstantBuffer[D3D11STATE_CONSTANT_BUFFER_NUM];
    ID3D11InputLayout *InputLayout;
    ID3D11Buffer *VertexBuffer;
    UINT VertexStride;
    ID3D11Buffer *IndexBuffer;
    DXGI_FORMAT IndexFormat;
    D3D11_PRIMITIVE_TOPOLOGY Topology;
    ID3D11VertexShader *VertexShader;
    ID3D11PixelShader *PixelShader;
    ID3D11GeometryShader *GeometryShader;

    // Values behind the constant buffers, kept to skip unchanged writes and to pick 3D shaders.
    int AlphaTestFunc; // D3D11_COMPARISON_ numbering; 0 = test off
    int AlphaTestRef;  // 0-255
    int FogEnable;
    int FogMode;       // 0 none, 1 exp, 2 exp2, 3 linear
    float FogColor[3];
    float FogStart, FogEnd, FogDensity;
    int LightingEnable;
    int LightEnable[D3D11STATE_LIGHT_NUM];
    D3D11LightParam Light[D3D11STATE_LIGHT_NUM];
    D3D11MaterialParam Material;
    float GlobalAmbient[4];
    int PixelLighting; // 3D lit drawing per pixel instead of per vertex
    int ShadowMapUse;  // 3D drawing reads the shadow maps
    int ShadowMapDraw; // 3D drawing goes into a shadow map

    // Caches of immutable objects, filled on first use, one object per combination.
    ID3D11BlendState *BlendCache[D3D11STATE_BLEND_CACHE_NUM];
    ID3D11RasterizerState *RasterizerCache[D3D11STATE_RASTERIZER_CACHE_NUM];
    ID3D11DepthStencilState *DepthStencilCache[D3D11STATE_DEPTHSTENCIL_CACHE_NUM];
    ID3D11SamplerState *SamplerCache[D3D11STATE_SAMPLER_CACHE_NUM];
};
extern D3D11DeviceStateCache D3D11StateCache;

// Life cycle (called by the back end's start-up and shutdown).
// Reset: every default, the main swap chain's buffer as target 0, apply-all, batch opened.
int Graphics_D3D11_DeviceState_Reset();
// Sends the whole cached state to the context again, every constant buffer uploaded whole (after
// start-up, a restart of the device, a mode change).
int Graphics_D3D11_DeviceState_ApplyAll();
// Puts the cached bindings and state objects back where the context no longer holds them (after
// the simple transfer, a present, drawing by others on the device): only what differs is sent,
// nothing is rebuilt, and no constant buffer is uploaded again (dirty ones wait for the draw).
int Graphics_D3D11_DeviceState_Rebind();
// Before each draw: builds and binds the dirty state objects, uploads dirty constant buffers.
int Graphics_D3D11_DeviceState_ApplyPending();
// Releases every cached and owned state object (part of the back end's release of everything).
void Graphics_D3D11_DeviceState_ReleaseObjects();
// Forgets every cached value and binding, so that the next start-up begins empty.
void Graphics_D3D11_DeviceState_Clear();

// Cache indices, -1 when the description does not fit a cache (tests and the apply step).
int Graphics_D3D11_BlendCacheIndex(int mode, int keepDestAlpha);
int Graphics_D3D11_RasterizerCacheIndex(const D3D11_RASTERIZER_DESC *desc);
int Graphics_D3D11_DepthStencilCacheIndex(const D3D11_DEPTH_STENCIL_DESC *desc);
int Graphics_D3D11_SamplerCacheIndex(const D3D11_SAMPLER_DESC *desc);
// A preset blend mode's row, null outside 0-32.
const D3D11BlendModeRow *Graphics_D3D11_BlendModeRow(int mode);
// The pixel-shader kind of the current blend mode (0 for the raw and user blends).
int Graphics_D3D11_DeviceState_GetBlendShaderKind();
// Returns the settings-changed flag and clears it.
int Graphics_D3D11_DeviceState_TakeSettingsChanged();

// Setters: 0 (also when nothing changed), -1 without a device or for a value out of range.
// State objects, targets, viewport, constant data, shader views and constant-buffer slots
// flush the 2D batch before a change; the bindings the batch sets itself when it draws (input
// layout, vertex and index buffer, topology, shaders) do not.
int Graphics_D3D11_DeviceState_SetBlendMode(int mode, const int *userBlend, int keepDestAlpha);
int Graphics_D3D11_DeviceState_SetRawBlendDesc(const D3D11_BLEND_DESC *desc);
int Graphics_D3D11_DeviceState_SetBlendFactor(const FLOAT factor[4]);
int Graphics_D3D11_DeviceState_SetCullMode(int cull); // 0 none, 1 back, 2 front
int Graphics_D3D11_DeviceState_SetFillMode(int fillMode); // D3D11_FILL_
int Graphics_D3D11_DeviceState_SetDepthBias(int bias);
int Graphics_D3D11_DeviceState_SetDepthEnable(int enable);
int Graphics_D3D11_DeviceState_SetDepthWriteEnable(int enable);
int Graphics_D3D11_DeviceState_SetDepthFunc(int func); // D3D11_COMPARISON_
int Graphics_D3D11_DeviceState_SetDrawMode(int kind);  // 0 nearest, 1 bilinear, 2 anisotropic
// slot 0-15, or -1 for all slots.
int Graphics_D3D11_DeviceState_SetSamplerFilter(int slot, int filter); // D3D11_FILTER_
// Address modes D3D11_TEXTURE_ADDRESS_ (1-5); 0 leaves that axis as it is.
int Graphics_D3D11_DeviceState_SetTextureAddress(int slot, int addressU, int addressV, int addressW);
int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int slot, int maxAnisotropy); // clamped to 1-16
int Graphics_D3D11_DeviceState_SetViewport(const D3D11_VIEWPORT *viewport);
int Graphics_D3D11_DeviceState_SetViewportEx(float left, float top, float right, float bottom);
int Graphics_D3D11_DeviceState_SetRenderTarget(int slot, ID3D11Texture2D *texture, ID3D11RenderTargetView *view);
int Graphics_D3D11_DeviceState_SetDepthTarget(ID3D11Texture2D *texture, ID3D11DepthStencilView *view);
int Graphics_D3D11_DeviceState_SetPSShaderResources(int startSlot, int num, ID3D11ShaderResourceView *const *views);
int Graphics_D3D11_DeviceState_SetVSConstantBuffers(int startSlot, int num, ID3D11Buffer *const *buffers);
int Graphics_D3D11_DeviceState_SetPSConstantBuffers(int startSlot, int num, ID3D11Buffer *const *buffers);
int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer *buffer, UINT stride);
int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format);
int Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout *layout);
int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader *shader);
int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader *shader);
int Graphics_D3D11_DeviceState_SetGeometryShader(ID3D11GeometryShader *shader);

// Constant data (written into the CPU copies of the shared constant buffers).
// Alpha test: func D3D11_COMPARISON_ (1-8) and reference 0-255; func 0 switches the test off.
int Graphics_D3D11_DeviceState_SetAlphaTest(int func, int reference);
int Graphics_D3D11_DeviceState_SetFogEnable(int enable);
int Graphics_D3D11_DeviceState_SetFogMode(int mode);
int Graphics_D3D11_DeviceState_SetFogColor(int red, int green, int blue);
int Graphics_D3D11_DeviceState_SetFogStartEnd(float start, float end);
int Graphics_D3D11_DeviceState_SetFogDensity(float density);
int Graphics_D3D11_DeviceState_SetLightingEnable(int enable);
int Graphics_D3D11_DeviceState_SetLight(int index, const D3D11LightParam *light);
int Graphics_D3D11_DeviceState_SetLightEnable(int index, int enable);
int Graphics_D3D11_DeviceState_SetMaterial(const D3D11MaterialParam *material);
int Graphics_D3D11_DeviceState_SetGlobalAmbient(const float ambient[4]);
// Row-vector 4 x 4 matrices, rows one after the other; stored transposed for the shaders.
int Graphics_D3D11_DeviceState_SetAntiViewportMatrix(const float matrix[16]);
int Graphics_D3D11_DeviceState_SetProjectionMatrix(const float matrix[16]);
int Graphics_D3D11_DeviceState_SetViewMatrix(const float matrix[16]);
int Graphics_D3D11_DeviceState_SetWorldMatrix(const float matrix[16]);
int Graphics_D3D11_DeviceState_SetTextureTransform(int on, const float matrix[16]);
int Graphics_D3D11_DeviceState_SetVertexColorSwitch(int useVertexColor);
// A shadow-map slot (0-2): its world-to-map matrix, or null for an empty slot; the depth
// adjustment, gradation range and per-light enables of lights 0-2.
int Graphics_D3D11_DeviceState_SetShadowMapSlot(int slot, const float *matrix, float adjust, float gradation,
                                               const int *lightEnable);
// Blend-graph constants of the 2D pixel shaders (floats 0-3 of the pixel base buffer), the
// fixed blend-graph colour and its switch.
int Graphics_D3D11_DeviceState_SetBlendGraphParam(const float param[4]);
int Graphics_D3D11_DeviceState_SetBlendGraphColor(int on, int red, int green, int blue);
// How 3D lit drawing picks its shaders.
int Graphics_D3D11_DeviceState_Set3DShaderMode(int pixelLighting, int shadowMapUse, int shadowMapDraw);
