// The counted call layer: every Direct3D 11 and DXGI call of the back end goes through one of
// these. Creations and releases of device objects are counted per type so that a leak shows in
// the log at shutdown. Included through OvGraphicsD3D11.h.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_6.h>

// Live-object counters, by counted type. Never reset: a second start-up continues from them.
enum D3D11ObjectType
{
    // The values run from 0 without gaps, since they index the counter array directly.
    D3D11_OBJ_BUFFER,
    D3D11_OBJ_TEXTURE1D,
    // Includes back buffers taken with D3D11Call_SwapChain_GetBuffer, so one that was not given
    // back shows up as a texture.
    D3D11_OBJ_TEXTURE2D,
    D3D11_OBJ_TEXTURE3D,
    D3D11_OBJ_SHADERRESOURCEVIEW,
    D3D11_OBJ_RENDERTARGETVIEW,
    D3D11_OBJ_DEPTHSTENCILVIEW,
    D3D11_OBJ_INPUTLAYOUT,
    D3D11_OBJ_VERTEXSHADER,
    D3D11_OBJ_GEOMETRYSHADER,
    D3D11_OBJ_PIXELSHADER,
    D3D11_OBJ_BLENDSTATE,
    D3D11_OBJ_DEPTHSTENCILSTATE,
    D3D11_OBJ_RASTERIZERSTATE,
    D3D11_OBJ_SAMPLERSTATE,
    // The length of the counter array, not a type. A new type goes above it and needs a creation
    // and a release that name the same value; the dump prints only types listed in its own table.
    D3D11_OBJ_TYPE_NUM
};
// Compare the value before and after a piece of work instead of expecting 0: 2 before and 2 after
// is balanced.
int D3D11Call_GetObjectCount(D3D11ObjectType type);
// Only reads the counters, so it can also be used midway to list what is alive at that moment.
void Graphics_D3D11_Object_Dump();

// Per-method call counts for tests and benchmarks: how many calls reached the device or context.
enum D3D11CallKind
{
    // Calls without a kind, among them the creations, the releases, CopyResource and
    // ResolveSubresource, cannot be seen through these counts.
    D3D11_CALL_VSSETSHADER, D3D11_CALL_PSSETSHADER, D3D11_CALL_GSSETSHADER,
    D3D11_CALL_VSSETCONSTANTBUFFERS, D3D11_CALL_PSSETCONSTANTBUFFERS,
    D3D11_CALL_PSSETSHADERRESOURCES, D3D11_CALL_PSSETSAMPLERS,
    D3D11_CALL_IASETINPUTLAYOUT, D3D11_CALL_IASETVERTEXBUFFERS, D3D11_CALL_IASETINDEXBUFFER,
    D3D11_CALL_IASETPRIMITIVETOPOLOGY, D3D11_CALL_RSSETSTATE, D3D11_CALL_RSSETVIEWPORTS,
    D3D11_CALL_OMSETBLENDSTATE, D3D11_CALL_OMSETDEPTHSTENCILSTATE, D3D11_CALL_OMSETRENDERTARGETS,
    D3D11_CALL_DRAW, D3D11_CALL_MAP, D3D11_CALL_UNMAP, D3D11_CALL_UPDATESUBRESOURCE,
    D3D11_CALL_CLEARRENDERTARGETVIEW, D3D11_CALL_CLEARDEPTHSTENCILVIEW, D3D11_CALL_PRESENT,
    // The length of the count array; new kinds go above it.
    D3D11_CALL_KIND_NUM
};
// To measure one frame, call D3D11Call_ResetCallCounts, draw the frame and read the kind of
// interest.
unsigned int D3D11Call_GetCallCount(D3D11CallKind kind);

// Device loss: the first DXGI_ERROR_DEVICE_REMOVED, _RESET, _HUNG or _DRIVER_INTERNAL_ERROR that
// a creation, Map, ResizeBuffers or Present reported (0 while none), and its reset after the
// device was made again. The test hook makes the next Present report a removal without presenting.
HRESULT D3D11Call_GetLostResult();
// Belongs after the new device is in place. Cleared sooner, the next watched call on the dead
// device would latch a loss again; not cleared at all, a later loss would go unrecorded behind the
// old one.
void D3D11Call_ClearLostResult();
// The real device stays intact, so the recovery path can be exercised on a machine where nothing
// is wrong.
void D3D11Call_TestHook_RemoveAtNextPresent();
void D3D11Call_ResetCallCounts();

// Device.
HRESULT D3D11Call_CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initialData, ID3D11Buffer **buffer);
// As with the other counted creations, an object exists only on S_OK; test for that before using
// *texture or releasing it.
HRESULT D3D11Call_CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initialData, ID3D11Texture2D **texture);
HRESULT D3D11Call_CreateShaderResourceView(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc, ID3D11ShaderResourceView **view);
HRESULT D3D11Call_CreateRenderTargetView(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc, ID3D11RenderTargetView **view);
HRESULT D3D11Call_CreateDepthStencilView(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc, ID3D11DepthStencilView **view);
HRESULT D3D11Call_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, UINT elementNum, const void *byteCode, SIZE_T byteCodeLength, ID3D11InputLayout **layout);
HRESULT D3D11Call_CreateVertexShader(const void *byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage *linkage, ID3D11VertexShader **shader);
HRESULT D3D11Call_CreateGeometryShader(const void *byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage *linkage, ID3D11GeometryShader **shader);
HRESULT D3D11Call_CreatePixelShader(const void *byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage *linkage, ID3D11PixelShader **shader);
HRESULT D3D11Call_CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **state);
HRESULT D3D11Call_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc, ID3D11DepthStencilState **state);
HRESULT D3D11Call_CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **state);
HRESULT D3D11Call_CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **state);
// On success, support receives a set of D3D11_FORMAT_SUPPORT bits, to be tested with & and not
// compared as a whole.
HRESULT D3D11Call_CheckFormatSupport(DXGI_FORMAT format, UINT *support);
// A level count of 0 means the format cannot be used with that sample count. Otherwise valid
// qualities run from 0 to levels - 1, so 1 level allows quality 0 only.
HRESULT D3D11Call_CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT *levels);

// Counted releases: lower the counter, then Release whatever the reference count.
void D3D11Call_ReleaseBuffer(ID3D11Buffer *object);
// Give one call for each successful creation or D3D11Call_SwapChain_GetBuffer, and do not use the
// pointer afterwards: the object may be gone.
void D3D11Call_ReleaseTexture2D(ID3D11Texture2D *object);
void D3D11Call_ReleaseShaderResourceView(ID3D11ShaderResourceView *object);
void D3D11Call_ReleaseRenderTargetView(ID3D11RenderTargetView *object);
void D3D11Call_ReleaseDepthStencilView(ID3D11DepthStencilView *object);
void D3D11Call_ReleaseInputLayout(ID3D11InputLayout *object);
void D3D11Call_ReleaseVertexShader(ID3D11VertexShader *object);
void D3D11Call_ReleaseGeometryShader(ID3D11GeometryShader *object);
void D3D11Call_ReleasePixelShader(ID3D11PixelShader *object);
void D3D11Call_ReleaseBlendState(ID3D11BlendState *object);
void D3D11Call_ReleaseDepthStencilState(ID3D11DepthStencilState *object);
void D3D11Call_ReleaseRasterizerState(ID3D11RasterizerState *object);
void D3D11Call_ReleaseSamplerState(ID3D11SamplerState *object);
// Objects that are not counted (outputs, swap chains, adapters, factories, device, contexts).
void D3D11Call_Release(IUnknown *object);

// Immediate context.
void D3D11Call_VSSetShader(ID3D11VertexShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum);
void D3D11Call_PSSetShader(ID3D11PixelShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum);
void D3D11Call_GSSetShader(ID3D11GeometryShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum);
void D3D11Call_HSSetShader(ID3D11HullShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum);
void D3D11Call_DSSetShader(ID3D11DomainShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum);
void D3D11Call_CSSetShader(ID3D11ComputeShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum);
void D3D11Call_VSSetConstantBuffers(UINT startSlot, UINT bufferNum, ID3D11Buffer *const *buffers);
void D3D11Call_PSSetConstantBuffers(UINT startSlot, UINT bufferNum, ID3D11Buffer *const *buffers);
void D3D11Call_PSSetShaderResources(UINT startSlot, UINT viewNum, ID3D11ShaderResourceView *const *views);
void D3D11Call_PSSetSamplers(UINT startSlot, UINT samplerNum, ID3D11SamplerState *const *samplers);
void D3D11Call_IASetInputLayout(ID3D11InputLayout *layout);
void D3D11Call_IASetVertexBuffers(UINT startSlot, UINT bufferNum, ID3D11Buffer *const *buffers, const UINT *strides, const UINT *offsets);
void D3D11Call_IASetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format, UINT offset);
void D3D11Call_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
void D3D11Call_RSSetState(ID3D11RasterizerState *state);
void D3D11Call_RSSetViewports(UINT viewportNum, const D3D11_VIEWPORT *viewports);
void D3D11Call_OMSetBlendState(ID3D11BlendState *state, const FLOAT blendFactor[4], UINT sampleMask);
void D3D11Call_OMSetDepthStencilState(ID3D11DepthStencilState *state, UINT stencilRef);
void D3D11Call_OMSetRenderTargets(UINT viewNum, ID3D11RenderTargetView *const *views, ID3D11DepthStencilView *depthView);
void D3D11Call_Draw(UINT vertexCount, UINT startVertex);
// On success the pointer is good until D3D11Call_Unmap. Texture rows must be stepped by
// mapped->RowPitch, which may exceed the pixel data: a row of 100 pixels at 4 bytes takes 400
// bytes, yet the pitch may be 512.
HRESULT D3D11Call_Map(ID3D11Resource *resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags, D3D11_MAPPED_SUBRESOURCE *mapped);
void D3D11Call_Unmap(ID3D11Resource *resource, UINT subresource);
void D3D11Call_UpdateSubresource(ID3D11Resource *dest, UINT destSubresource, const D3D11_BOX *destBox, const void *source, UINT sourceRowPitch, UINT sourceDepthPitch);
// Direct3D copies only between different resources of the same type and size with compatible
// formats.
void D3D11Call_CopyResource(ID3D11Resource *dest, ID3D11Resource *source);

// What the immediate context has bound, read back so that the state cache can send only what
// something else changed. Every object in it holds a reference: D3D11Call_ReleaseBound gives
// them back. Sizes as the state cache's (16 samplers, 8 targets, 14 constant buffers).
struct D3D11BoundState
{
    // The number bound on return from D3D11Call_GetBound; when it is 0, Viewport holds nothing of
    // use.
    UINT ViewportNum;
    D3D11_VIEWPORT Viewport;
    // Pixel shader samplers only; null where a slot is empty.
    ID3D11SamplerState *Samplers[16];
    // Null here, in DepthStencil or in Blend means Direct3D's default state is in force, not that
    // the read failed.
    ID3D11RasterizerState *Rasterizer;
    ID3D11DepthStencilState *DepthStencil;
    UINT StencilRef;
    ID3D11BlendState *Blend;
    FLOAT BlendFactor[4];
    UINT SampleMask;
    D3D11_PRIMITIVE_TOPOLOGY Topology;
    ID3D11InputLayout *InputLayout;
    ID3D11VertexShader *VertexShader;
    ID3D11PixelShader *PixelShader;
    ID3D11GeometryShader *GeometryShader;
    ID3D11HullShader *HullShader;
    ID3D11DomainShader *DomainShader;
    ID3D11ComputeShader *ComputeShader;
    ID3D11Buffer *IndexBuffer;
    DXGI_FORMAT IndexFormat;
    UINT IndexOffset;
    // Slot 0 only, with its stride and offset in bytes below.
    ID3D11Buffer *VertexBuffer;
    UINT VertexStride, VertexOffset;
    ID3D11RenderTargetView *Targets[8];
    ID3D11DepthStencilView *DepthView;
    // Indexed by slot. The vertex and pixel arrays must stay equally long, as
    // D3D11Call_ReleaseBound walks both in one loop.
    ID3D11Buffer *VSConstantBuffers[14];
    ID3D11Buffer *PSConstantBuffers[14];
};
// Pair each call with D3D11Call_ReleaseBound. Until then the record keeps the bound objects alive,
// even ones their owner has released, and a bound back buffer view would block a resize.
void D3D11Call_GetBound(D3D11BoundState *out);
void D3D11Call_ReleaseBound(D3D11BoundState *state);
void D3D11Call_ResolveSubresource(ID3D11Resource *dest, UINT destSubresource, ID3D11Resource *source, UINT sourceSubresource, DXGI_FORMAT format);
void D3D11Call_ClearRenderTargetView(ID3D11RenderTargetView *view, const FLOAT color[4]);
void D3D11Call_ClearDepthStencilView(ID3D11DepthStencilView *view, UINT clearFlags, FLOAT depth, UINT8 stencil);

// DXGI. Calls on a DXGI object other than the factory take that object first.
HRESULT D3D11Call_CreateSwapChain(DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **swapChain);
// A null fullscreenDesc makes a windowed swap chain, and a null restrictToOutput ties it to no
// output.
HRESULT D3D11Call_CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1 *desc, const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullscreenDesc, IDXGIOutput *restrictToOutput, IDXGISwapChain1 **swapChain);
HRESULT D3D11Call_EnumAdapters(UINT index, IDXGIAdapter **adapter);
// Index 0 is the best match for the preference, so the order can differ from that of
// D3D11Call_EnumAdapters. The riid must match the interface type behind adapter.
HRESULT D3D11Call_EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID riid, void **adapter);
HRESULT D3D11Call_MakeWindowAssociation(HWND window, UINT flags);
// Ask for ID3D11Texture2D, so that the pointer fits D3D11Call_ReleaseTexture2D, which has to
// balance the count.
HRESULT D3D11Call_SwapChain_GetBuffer(IDXGISwapChain *swapChain, UINT buffer, REFIID riid, void **surface);
HRESULT D3D11Call_SwapChain_GetDesc(IDXGISwapChain *swapChain, DXGI_SWAP_CHAIN_DESC *desc);
HRESULT D3D11Call_SwapChain_GetContainingOutput(IDXGISwapChain *swapChain, IDXGIOutput **output);
// A bufferNum of 0 keeps the present number, DXGI_FORMAT_UNKNOWN keeps the format, and a width or
// height of 0 takes the window's client size.
HRESULT D3D11Call_SwapChain_ResizeBuffers(IDXGISwapChain *swapChain, UINT bufferNum, UINT width, UINT height, DXGI_FORMAT format, UINT flags);
HRESULT D3D11Call_SwapChain_Present(IDXGISwapChain *swapChain, UINT syncInterval, UINT flags);
// A target is for entering full screen; when leaving, DXGI expects null. A swap chain has to be
// back in windowed mode before its final release.
HRESULT D3D11Call_SwapChain_SetFullscreenState(IDXGISwapChain *swapChain, BOOL fullscreen, IDXGIOutput *target);
HRESULT D3D11Call_Output_GetDesc(IDXGIOutput *output, DXGI_OUTPUT_DESC *desc);
HRESULT D3D11Call_Output_WaitForVBlank(IDXGIOutput *output);
HRESULT D3D11Call_Adapter_GetDesc(IDXGIAdapter *adapter, DXGI_ADAPTER_DESC *desc);
HRESULT D3D11Call_Adapter_EnumOutputs(IDXGIAdapter *adapter, UINT index, IDXGIOutput **output);

// Hand-over forms: with handOver non-zero (an asynchronous-load thread) the call runs on the main
// thread; a refused hand-over returns -1 without touching Direct3D.
HRESULT D3D11Call_CreateBuffer_ASync(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initialData, ID3D11Buffer **buffer, int handOver);
// The calling thread waits for the outcome, so desc and initialData may be locals of the caller.
HRESULT D3D11Call_CreateTexture2D_ASync(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initialData, ID3D11Texture2D **texture, int handOver);
HRESULT D3D11Call_CreateShaderResourceView_ASync(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc, ID3D11ShaderResourceView **view, int handOver);
HRESULT D3D11Call_CreateRenderTargetView_ASync(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc, ID3D11RenderTargetView **view, int handOver);
HRESULT D3D11Call_CreateDepthStencilView_ASync(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc, ID3D11DepthStencilView **view, int handOver);
// Returns no result, as do the other void forms, so a refused hand-over looks the same to the
// caller as a call that ran.
void D3D11Call_Map_ASync(ID3D11Resource *resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags, D3D11_MAPPED_SUBRESOURCE *mapped, int handOver);
void D3D11Call_Unmap_ASync(ID3D11Resource *resource, UINT subresource, int handOver);
void D3D11Call_UpdateSubresource_ASync(ID3D11Resource *dest, UINT destSubresource, const D3D11_BOX *destBox, const void *source, UINT sourceRowPitch, UINT sourceDepthPitch, int handOver);
void D3D11Call_ClearRenderTargetView_ASync(ID3D11RenderTargetView *view, const FLOAT color[4], int handOver);
void D3D11Call_ClearDepthStencilView_ASync(ID3D11DepthStencilView *view, UINT clearFlags, FLOAT depth, UINT8 stencil, int handOver);
// With handOver 0 this is a direct call of Graphics_D3D11_MultiSample_Select with the same
// arguments.
int Graphics_D3D11_MultiSample_Select_ASync(DXGI_FORMAT format, int *count, int *quality, int exact, int handOver);
// For a loading thread giving up a texture: both the counter and the reference change on the main
// thread, or neither does if the hand-over is refused.
void D3D11Call_ReleaseTexture2D_ASync(ID3D11Texture2D *object, int handOver);
void D3D11Call_ReleaseDepthStencilView_ASync(ID3D11DepthStencilView *object, int handOver);
