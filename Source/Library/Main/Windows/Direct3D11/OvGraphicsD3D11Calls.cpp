// The counted call layer over the Direct3D 11 device, its immediate context and the DXGI
// objects, with the hand-over forms that asynchronous-load threads use. Called by every part
// of the Direct3D 11 back end; nothing here checks arguments or results.
#include "OvGraphicsD3D11.h"
#include "OvASyncLoad.h"
#include "OvLog.h"

// Forwards Direct3D 11 and DXGI calls to the device, context and factories in the global
// GraphicsD3D11, and keeps its bookkeeping in the static record declared here. Device object
// creations pass through D3D11Call_Counted, which raises a per-type counter and lets
// D3D11Call_Watch latch the first device loss; the counted releases lower the same counter. Most
// state and draw calls raise a per-kind count, then forward. The _ASync forms pack their arguments
// into a D3D11CallRequest and run it at once or through RequestMainThread. The counters are plain
// integers, so calls that change them must not overlap on two threads.
static struct
{
    // Raised in D3D11Call_Counted and lowered in D3D11Call_ReleaseCounted, nowhere else. Signed,
    // so a release without a counted creation shows as -1 and not as a huge number.
    int Objects[D3D11_OBJ_TYPE_NUM];      // live objects by type; never reset
    // Calls since the last D3D11Call_ResetCallCounts, one per wrapper call whatever its arguments.
    // Unsigned, so an overflow wraps to 0.
    unsigned int Calls[D3D11_CALL_KIND_NUM];
    HRESULT LostResult;                   // first removal or reset a call reported; 0 while none
    // Read and cleared by D3D11Call_SwapChain_Present: one arming gives one simulated removal, and
    // arming twice before a present still gives one.
    int RemoveAtNextPresent;              // test hook: the next present reports a removal
} D3D11Call;

// Expanded at each use, so a wrapper reads the current pointer every time and follows a device
// that was made again. A wrapper that kept the pointer in a static would go on calling the old
// one.
#define D3D11CALL_DEVICE (GraphicsD3D11.D.Device)
#define D3D11CALL_CONTEXT (GraphicsD3D11.D.Context)
#define D3D11CALL_COUNT(kind) (++D3D11Call.Calls[kind])

// The type is an unchecked index: D3D11_OBJ_TYPE_NUM itself would read one past the last counter.
int D3D11Call_GetObjectCount(D3D11ObjectType type) { return D3D11Call.Objects[type]; }
unsigned int D3D11Call_GetCallCount(D3D11CallKind kind) { return D3D11Call.Calls[kind]; }
void D3D11Call_ResetCallCounts()
{
    // The reference is needed to write into the array; with a copy the counts would stay as they
    // were. Live-object counts and the lost result are left alone.
    for (unsigned int &count : D3D11Call.Calls) count = 0;
}

// A removed or reset device answers every later call with an error: the first such answer is
// kept for the present, which makes the device again (OvGraphicsD3D11DeviceLost.cpp).
static HRESULT D3D11Call_Watch(HRESULT result)
{
    // The test for 0 keeps the oldest report: a Map that answers DXGI_ERROR_DEVICE_REMOVED,
    // followed by a Present that answers DXGI_ERROR_DEVICE_RESET, leaves DXGI_ERROR_DEVICE_REMOVED
    // stored. Zero can mean "none" because it is S_OK and the four codes are failures. Other
    // failures, such as E_OUTOFMEMORY, are passed on without being stored.
    if ((result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET || result == DXGI_ERROR_DEVICE_HUNG ||
         result == DXGI_ERROR_DRIVER_INTERNAL_ERROR) && D3D11Call.LostResult == 0)
        D3D11Call.LostResult = result;
    return result;
}
HRESULT D3D11Call_GetLostResult() { return D3D11Call.LostResult; }
void D3D11Call_ClearLostResult() { D3D11Call.LostResult = 0; }
void D3D11Call_TestHook_RemoveAtNextPresent() { D3D11Call.RemoveAtNextPresent = 1; }

// Only an exact S_OK counts as a creation: S_FALSE means "would have succeeded" and hands out
// no object.
static HRESULT D3D11Call_Counted(HRESULT result, D3D11ObjectType type)
{
    // A failed creation leaves the counter alone, so the caller must not follow it with a counted
    // release.
    if (result == S_OK) ++D3D11Call.Objects[type];
    return D3D11Call_Watch(result);
}

// The device call is an argument of D3D11Call_Counted, so *buffer is already written when the
// counter moves. The type named here has to be the one the matching release names; otherwise one
// counter drifts up and another down.
HRESULT D3D11Call_CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initialData, ID3D11Buffer **buffer)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateBuffer(desc, initialData, buffer), D3D11_OBJ_BUFFER); }
HRESULT D3D11Call_CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initialData, ID3D11Texture2D **texture)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateTexture2D(desc, initialData, texture), D3D11_OBJ_TEXTURE2D); }
// A null desc makes Direct3D view the whole resource in the resource's own format. A texture made
// with a typeless format therefore needs a desc that names a typed one.
HRESULT D3D11Call_CreateShaderResourceView(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc, ID3D11ShaderResourceView **view)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateShaderResourceView(resource, desc, view), D3D11_OBJ_SHADERRESOURCEVIEW); }
HRESULT D3D11Call_CreateRenderTargetView(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc, ID3D11RenderTargetView **view)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateRenderTargetView(resource, desc, view), D3D11_OBJ_RENDERTARGETVIEW); }
HRESULT D3D11Call_CreateDepthStencilView(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc, ID3D11DepthStencilView **view)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateDepthStencilView(resource, desc, view), D3D11_OBJ_DEPTHSTENCILVIEW); }
// The byte code is that of a vertex shader: Direct3D checks the elements against its input
// signature, so a layout can only be made once such a shader is compiled.
HRESULT D3D11Call_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, UINT elementNum, const void *byteCode, SIZE_T byteCodeLength, ID3D11InputLayout **layout)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateInputLayout(elements, elementNum, byteCode, byteCodeLength, layout), D3D11_OBJ_INPUTLAYOUT); }
HRESULT D3D11Call_CreateVertexShader(const void *byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage *linkage, ID3D11VertexShader **shader)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateVertexShader(byteCode, byteCodeLength, linkage, shader), D3D11_OBJ_VERTEXSHADER); }
HRESULT D3D11Call_CreateGeometryShader(const void *byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage *linkage, ID3D11GeometryShader **shader)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateGeometryShader(byteCode, byteCodeLength, linkage, shader), D3D11_OBJ_GEOMETRYSHADER); }
HRESULT D3D11Call_CreatePixelShader(const void *byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage *linkage, ID3D11PixelShader **shader)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreatePixelShader(byteCode, byteCodeLength, linkage, shader), D3D11_OBJ_PIXELSHADER); }
// For equal descriptions Direct3D hands back the same state object with one more reference. Two
// such calls count 2 for one pointer, and two counted releases are due. The same holds for the
// depth-stencil, rasterizer and sampler states below.
HRESULT D3D11Call_CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **state)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateBlendState(desc, state), D3D11_OBJ_BLENDSTATE); }
HRESULT D3D11Call_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc, ID3D11DepthStencilState **state)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateDepthStencilState(desc, state), D3D11_OBJ_DEPTHSTENCILSTATE); }
HRESULT D3D11Call_CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **state)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateRasterizerState(desc, state), D3D11_OBJ_RASTERIZERSTATE); }
HRESULT D3D11Call_CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **state)
{ return D3D11Call_Counted(D3D11CALL_DEVICE->CreateSamplerState(desc, state), D3D11_OBJ_SAMPLERSTATE); }
// The two format queries create nothing and bypass D3D11Call_Watch, so a loss reported here
// reaches the caller alone and is latched only by a later watched call.
HRESULT D3D11Call_CheckFormatSupport(DXGI_FORMAT format, UINT *support)
{ return D3D11CALL_DEVICE->CheckFormatSupport(format, support); }
HRESULT D3D11Call_CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT *levels)
{ return D3D11CALL_DEVICE->CheckMultisampleQualityLevels(format, sampleCount, levels); }

// Lower first, then release: the count follows the library's own bookkeeping, not COM's.
static void D3D11Call_ReleaseCounted(IUnknown *object, D3D11ObjectType type)
{
    // The object is used unchecked, and by then the counter has already dropped, so callers pass
    // non-null pointers only. The count falls by one even when other references remain: a texture
    // that still has a view leaves the count here but stays in memory until the view goes.
    --D3D11Call.Objects[type];
    object->Release();
}
// Each of these names the same type as its creation above. Back buffers from
// D3D11Call_SwapChain_GetBuffer go back through D3D11Call_ReleaseTexture2D, since they were
// counted as textures.
void D3D11Call_ReleaseBuffer(ID3D11Buffer *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_BUFFER); }
void D3D11Call_ReleaseTexture2D(ID3D11Texture2D *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_TEXTURE2D); }
void D3D11Call_ReleaseShaderResourceView(ID3D11ShaderResourceView *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_SHADERRESOURCEVIEW); }
void D3D11Call_ReleaseRenderTargetView(ID3D11RenderTargetView *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_RENDERTARGETVIEW); }
void D3D11Call_ReleaseDepthStencilView(ID3D11DepthStencilView *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_DEPTHSTENCILVIEW); }
void D3D11Call_ReleaseInputLayout(ID3D11InputLayout *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_INPUTLAYOUT); }
void D3D11Call_ReleaseVertexShader(ID3D11VertexShader *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_VERTEXSHADER); }
void D3D11Call_ReleaseGeometryShader(ID3D11GeometryShader *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_GEOMETRYSHADER); }
void D3D11Call_ReleasePixelShader(ID3D11PixelShader *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_PIXELSHADER); }
void D3D11Call_ReleaseBlendState(ID3D11BlendState *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_BLENDSTATE); }
void D3D11Call_ReleaseDepthStencilState(ID3D11DepthStencilState *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_DEPTHSTENCILSTATE); }
void D3D11Call_ReleaseRasterizerState(ID3D11RasterizerState *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_RASTERIZERSTATE); }
void D3D11Call_ReleaseSamplerState(ID3D11SamplerState *object) { D3D11Call_ReleaseCounted(object, D3D11_OBJ_SAMPLERSTATE); }
// Touches no counter. Used on a counted object it would leave that counter one too high, and the
// dump would list an object that is gone.
void D3D11Call_Release(IUnknown *object) { object->Release(); }

// Nothing is compared with what is already bound: setting the same shader twice counts 2 and
// reaches the context twice. Filtering repeats is up to the caller. A null shader switches the
// stage off.
void D3D11Call_VSSetShader(ID3D11VertexShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum)
{ D3D11CALL_COUNT(D3D11_CALL_VSSETSHADER); D3D11CALL_CONTEXT->VSSetShader(shader, instances, instanceNum); }
void D3D11Call_PSSetShader(ID3D11PixelShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum)
{ D3D11CALL_COUNT(D3D11_CALL_PSSETSHADER); D3D11CALL_CONTEXT->PSSetShader(shader, instances, instanceNum); }
void D3D11Call_GSSetShader(ID3D11GeometryShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum)
{ D3D11CALL_COUNT(D3D11_CALL_GSSETSHADER); D3D11CALL_CONTEXT->GSSetShader(shader, instances, instanceNum); }
// The hull, domain and compute stages have no entry in D3D11CallKind, so these three setters leave
// no trace in the call counts.
void D3D11Call_HSSetShader(ID3D11HullShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum)
{ D3D11CALL_CONTEXT->HSSetShader(shader, instances, instanceNum); }
void D3D11Call_DSSetShader(ID3D11DomainShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum)
{ D3D11CALL_CONTEXT->DSSetShader(shader, instances, instanceNum); }
void D3D11Call_CSSetShader(ID3D11ComputeShader *shader, ID3D11ClassInstance *const *instances, UINT instanceNum)
{ D3D11CALL_CONTEXT->CSSetShader(shader, instances, instanceNum); }
// One call counts once however many slots it sets: slots 0 to 3 in a single call add 1, while four
// single-slot calls add 4. The array must hold bufferNum entries; a null entry empties its slot.
void D3D11Call_VSSetConstantBuffers(UINT startSlot, UINT bufferNum, ID3D11Buffer *const *buffers)
{ D3D11CALL_COUNT(D3D11_CALL_VSSETCONSTANTBUFFERS); D3D11CALL_CONTEXT->VSSetConstantBuffers(startSlot, bufferNum, buffers); }
void D3D11Call_PSSetConstantBuffers(UINT startSlot, UINT bufferNum, ID3D11Buffer *const *buffers)
{ D3D11CALL_COUNT(D3D11_CALL_PSSETCONSTANTBUFFERS); D3D11CALL_CONTEXT->PSSetConstantBuffers(startSlot, bufferNum, buffers); }
// Direct3D binds null in place of a view whose resource is still bound for output, so a render
// target has to leave the output slots before it can be read through here.
void D3D11Call_PSSetShaderResources(UINT startSlot, UINT viewNum, ID3D11ShaderResourceView *const *views)
{ D3D11CALL_COUNT(D3D11_CALL_PSSETSHADERRESOURCES); D3D11CALL_CONTEXT->PSSetShaderResources(startSlot, viewNum, views); }
void D3D11Call_PSSetSamplers(UINT startSlot, UINT samplerNum, ID3D11SamplerState *const *samplers)
{ D3D11CALL_COUNT(D3D11_CALL_PSSETSAMPLERS); D3D11CALL_CONTEXT->PSSetSamplers(startSlot, samplerNum, samplers); }
void D3D11Call_IASetInputLayout(ID3D11InputLayout *layout)
{ D3D11CALL_COUNT(D3D11_CALL_IASETINPUTLAYOUT); D3D11CALL_CONTEXT->IASetInputLayout(layout); }
// The three arrays run in parallel: entry i of strides and offsets, both in bytes, belongs to
// buffer i and goes to slot startSlot + i.
void D3D11Call_IASetVertexBuffers(UINT startSlot, UINT bufferNum, ID3D11Buffer *const *buffers, const UINT *strides, const UINT *offsets)
{ D3D11CALL_COUNT(D3D11_CALL_IASETVERTEXBUFFERS); D3D11CALL_CONTEXT->IASetVertexBuffers(startSlot, bufferNum, buffers, strides, offsets); }
void D3D11Call_IASetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format, UINT offset)
{ D3D11CALL_COUNT(D3D11_CALL_IASETINDEXBUFFER); D3D11CALL_CONTEXT->IASetIndexBuffer(buffer, format, offset); }
void D3D11Call_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology)
{ D3D11CALL_COUNT(D3D11_CALL_IASETPRIMITIVETOPOLOGY); D3D11CALL_CONTEXT->IASetPrimitiveTopology(topology); }
void D3D11Call_RSSetState(ID3D11RasterizerState *state)
{ D3D11CALL_COUNT(D3D11_CALL_RSSETSTATE); D3D11CALL_CONTEXT->RSSetState(state); }
void D3D11Call_RSSetViewports(UINT viewportNum, const D3D11_VIEWPORT *viewports)
{ D3D11CALL_COUNT(D3D11_CALL_RSSETVIEWPORTS); D3D11CALL_CONTEXT->RSSetViewports(viewportNum, viewports); }
// A null state selects Direct3D's default blending, and a null blendFactor stands for 1, 1, 1, 1.
void D3D11Call_OMSetBlendState(ID3D11BlendState *state, const FLOAT blendFactor[4], UINT sampleMask)
{ D3D11CALL_COUNT(D3D11_CALL_OMSETBLENDSTATE); D3D11CALL_CONTEXT->OMSetBlendState(state, blendFactor, sampleMask); }
void D3D11Call_OMSetDepthStencilState(ID3D11DepthStencilState *state, UINT stencilRef)
{ D3D11CALL_COUNT(D3D11_CALL_OMSETDEPTHSTENCILSTATE); D3D11CALL_CONTEXT->OMSetDepthStencilState(state, stencilRef); }
// Replaces the whole output binding: target slots from viewNum upward are emptied, and a null
// depthView takes the depth buffer away even if only the colour target was meant to change.
void D3D11Call_OMSetRenderTargets(UINT viewNum, ID3D11RenderTargetView *const *views, ID3D11DepthStencilView *depthView)
{ D3D11CALL_COUNT(D3D11_CALL_OMSETRENDERTARGETS); D3D11CALL_CONTEXT->OMSetRenderTargets(viewNum, views, depthView); }
void D3D11Call_Draw(UINT vertexCount, UINT startVertex)
{ D3D11CALL_COUNT(D3D11_CALL_DRAW); D3D11CALL_CONTEXT->Draw(vertexCount, startVertex); }
// Map is the only context call here that returns a result, hence the only one that can latch a
// loss; a Draw on a removed device passes without notice. The call is counted even when it fails.
HRESULT D3D11Call_Map(ID3D11Resource *resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags, D3D11_MAPPED_SUBRESOURCE *mapped)
{ D3D11CALL_COUNT(D3D11_CALL_MAP); return D3D11Call_Watch(D3D11CALL_CONTEXT->Map(resource, subresource, mapType, mapFlags, mapped)); }
void D3D11Call_Unmap(ID3D11Resource *resource, UINT subresource)
{ D3D11CALL_COUNT(D3D11_CALL_UNMAP); D3D11CALL_CONTEXT->Unmap(resource, subresource); }
// A null destBox updates the whole subresource. For a texture, sourceRowPitch is the byte step
// from one row to the next: 256 tightly packed pixels of 4 bytes give 1024.
void D3D11Call_UpdateSubresource(ID3D11Resource *dest, UINT destSubresource, const D3D11_BOX *destBox, const void *source, UINT sourceRowPitch, UINT sourceDepthPitch)
{ D3D11CALL_COUNT(D3D11_CALL_UPDATESUBRESOURCE); D3D11CALL_CONTEXT->UpdateSubresource(dest, destSubresource, destBox, source, sourceRowPitch, sourceDepthPitch); }
// Not in the call counts, and neither is D3D11Call_ResolveSubresource.
void D3D11Call_CopyResource(ID3D11Resource *dest, ID3D11Resource *source)
{ D3D11CALL_CONTEXT->CopyResource(dest, source); }

// Overwrites *out without releasing what it held, so a record that was filled before has to go
// through D3D11Call_ReleaseBound first.
void D3D11Call_GetBound(D3D11BoundState *out)
{
    ID3D11DeviceContext *c = D3D11CALL_CONTEXT;
    *out = D3D11BoundState();
    // In and out: RSGetViewports takes this as the room in the array and writes back the number
    // bound. Left at the 0 from the clearing above, it would leave no room for a viewport.
    out->ViewportNum = 1;
    c->RSGetViewports(&out->ViewportNum, &out->Viewport);
    // The slot numbers passed to the getters must match the array lengths in D3D11BoundState,
    // because Direct3D writes that many pointers, null for empty slots. Each non-null pointer
    // comes with a reference that D3D11Call.Objects does not know about.
    c->PSGetSamplers(0, 16, out->Samplers);
    c->RSGetState(&out->Rasterizer);
    c->OMGetDepthStencilState(&out->DepthStencil, &out->StencilRef);
    c->OMGetBlendState(&out->Blend, out->BlendFactor, &out->SampleMask);
    c->IAGetPrimitiveTopology(&out->Topology);
    c->IAGetInputLayout(&out->InputLayout);
    // The two nulls decline the class instances, so no references to them are taken and none have
    // to be given back.
    c->VSGetShader(&out->VertexShader, nullptr, nullptr);
    c->PSGetShader(&out->PixelShader, nullptr, nullptr);
    c->GSGetShader(&out->GeometryShader, nullptr, nullptr);
    c->HSGetShader(&out->HullShader, nullptr, nullptr);
    c->DSGetShader(&out->DomainShader, nullptr, nullptr);
    c->CSGetShader(&out->ComputeShader, nullptr, nullptr);
    c->IAGetIndexBuffer(&out->IndexBuffer, &out->IndexFormat, &out->IndexOffset);
    // Only slot 0 is read back; buffers in higher vertex slots do not appear in the record.
    c->IAGetVertexBuffers(0, 1, &out->VertexBuffer, &out->VertexStride, &out->VertexOffset);
    c->OMGetRenderTargets(8, out->Targets, &out->DepthView);
    c->VSGetConstantBuffers(0, 14, out->VSConstantBuffers);
    c->PSGetConstantBuffers(0, 14, out->PSConstantBuffers);
}

// Ends by clearing the record, so a second call finds only nulls and releases nothing, and the
// record can be filled again.
void D3D11Call_ReleaseBound(D3D11BoundState *state)
{
    // Plain Release and not the counted forms: the getters raised no counter, so a counted release
    // would lower the total for an object its owner still holds and will release itself.
    IUnknown *single[] = {state->Rasterizer, state->DepthStencil, state->Blend, state->InputLayout, state->VertexShader,
                          state->PixelShader, state->GeometryShader, state->HullShader, state->DomainShader,
                          state->ComputeShader, state->IndexBuffer, state->VertexBuffer, state->DepthView};
    for (IUnknown *object : single)
        if (object) object->Release();
    for (ID3D11SamplerState *object : state->Samplers)
        if (object) object->Release();
    for (ID3D11RenderTargetView *object : state->Targets)
        if (object) object->Release();
    // One object may sit in several slots, with a separate reference for each. A buffer bound to
    // vertex slot 0 and pixel slot 2 is released twice here, matching the two getters.
    for (int i = 0; i < 14; ++i)
    {
        if (state->VSConstantBuffers[i]) state->VSConstantBuffers[i]->Release();
        if (state->PSConstantBuffers[i]) state->PSConstantBuffers[i]->Release();
    }
    *state = D3D11BoundState();
}
// Direct3D wants a multisampled source and a single-sampled destination of the same size. The
// format says how to read the samples when the textures are typeless.
void D3D11Call_ResolveSubresource(ID3D11Resource *dest, UINT destSubresource, ID3D11Resource *source, UINT sourceSubresource, DXGI_FORMAT format)
{ D3D11CALL_CONTEXT->ResolveSubresource(dest, destSubresource, source, sourceSubresource, format); }
// Clears the whole view; the viewport does not limit it.
void D3D11Call_ClearRenderTargetView(ID3D11RenderTargetView *view, const FLOAT color[4])
{ D3D11CALL_COUNT(D3D11_CALL_CLEARRENDERTARGETVIEW); D3D11CALL_CONTEXT->ClearRenderTargetView(view, color); }
void D3D11Call_ClearDepthStencilView(ID3D11DepthStencilView *view, UINT clearFlags, FLOAT depth, UINT8 stencil)
{ D3D11CALL_COUNT(D3D11_CALL_CLEARDEPTHSTENCILVIEW); D3D11CALL_CONTEXT->ClearDepthStencilView(view, clearFlags, depth, stencil); }

// Swap chains are not counted, so they go back through D3D11Call_Release. The result is not
// watched either: a failure here is the caller's to handle.
HRESULT D3D11Call_CreateSwapChain(DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **swapChain)
{ return GraphicsD3D11.D.Factory->CreateSwapChain(D3D11CALL_DEVICE, desc, swapChain); }
// Needs Factory2 to be non-null, where D3D11Call_CreateSwapChain gets by with Factory; the caller
// picks the form that fits.
HRESULT D3D11Call_CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1 *desc, const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullscreenDesc, IDXGIOutput *restrictToOutput, IDXGISwapChain1 **swapChain)
{ return GraphicsD3D11.D.Factory2->CreateSwapChainForHwnd(D3D11CALL_DEVICE, window, desc, fullscreenDesc, restrictToOutput, swapChain); }
// Callers raise index from 0 until DXGI_ERROR_NOT_FOUND, which marks the end of the list and is
// not one of the loss codes. Each adapter handed out carries a reference for the caller to
// release.
HRESULT D3D11Call_EnumAdapters(UINT index, IDXGIAdapter **adapter)
{ return GraphicsD3D11.D.Factory->EnumAdapters(index, adapter); }
HRESULT D3D11Call_EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID riid, void **adapter)
{ return GraphicsD3D11.D.Factory6->EnumAdapterByGpuPreference(index, preference, riid, adapter); }
HRESULT D3D11Call_MakeWindowAssociation(HWND window, UINT flags)
{ return GraphicsD3D11.D.Factory->MakeWindowAssociation(window, flags); }
// Adds a reference to the back buffer and counts it as a 2D texture whatever riid asks for.
HRESULT D3D11Call_SwapChain_GetBuffer(IDXGISwapChain *swapChain, UINT buffer, REFIID riid, void **surface)
{ return D3D11Call_Counted(swapChain->GetBuffer(buffer, riid, surface), D3D11_OBJ_TEXTURE2D); }
HRESULT D3D11Call_SwapChain_GetDesc(IDXGISwapChain *swapChain, DXGI_SWAP_CHAIN_DESC *desc)
{ return swapChain->GetDesc(desc); }
HRESULT D3D11Call_SwapChain_GetContainingOutput(IDXGISwapChain *swapChain, IDXGIOutput **output)
{ return swapChain->GetContainingOutput(output); }
// DXGI refuses to resize while references to the back buffers remain, so textures from
// D3D11Call_SwapChain_GetBuffer and the views on them must be released first, then fetched and
// made again.
HRESULT D3D11Call_SwapChain_ResizeBuffers(IDXGISwapChain *swapChain, UINT bufferNum, UINT width, UINT height, DXGI_FORMAT format, UINT flags)
{ return D3D11Call_Watch(swapChain->ResizeBuffers(bufferNum, width, height, format, flags)); }
HRESULT D3D11Call_SwapChain_Present(IDXGISwapChain *swapChain, UINT syncInterval, UINT flags)
{
    // Counted before the hook is looked at, so a simulated removal counts as a present too.
    D3D11CALL_COUNT(D3D11_CALL_PRESENT);
    if (D3D11Call.RemoveAtNextPresent)
    {
        // Disarmed before returning, so that presents after the recovery are real again. The
        // invented code still goes through D3D11Call_Watch, which makes D3D11Call_GetLostResult
        // answer as it would after a true removal.
        D3D11Call.RemoveAtNextPresent = 0;
        return D3D11Call_Watch(DXGI_ERROR_DEVICE_REMOVED);
    }
    // Success codes other than S_OK, such as DXGI_STATUS_OCCLUDED for a hidden window, reach the
    // caller unchanged and are not latched.
    return D3D11Call_Watch(swapChain->Present(syncInterval, flags));
}
HRESULT D3D11Call_SwapChain_SetFullscreenState(IDXGISwapChain *swapChain, BOOL fullscreen, IDXGIOutput *target)
{ return swapChain->SetFullscreenState(fullscreen, target); }
HRESULT D3D11Call_Output_GetDesc(IDXGIOutput *output, DXGI_OUTPUT_DESC *desc) { return output->GetDesc(desc); }
// Blocks the calling thread until the output's next vertical blank.
HRESULT D3D11Call_Output_WaitForVBlank(IDXGIOutput *output) { return output->WaitForVBlank(); }
HRESULT D3D11Call_Adapter_GetDesc(IDXGIAdapter *adapter, DXGI_ADAPTER_DESC *desc) { return adapter->GetDesc(desc); }
HRESULT D3D11Call_Adapter_EnumOutputs(IDXGIAdapter *adapter, UINT index, IDXGIOutput **output) { return adapter->EnumOutputs(index, output); }

// ---- Hand-over forms ----
// A request carries the wrapped call's arguments behind the loader's request header; the main
// thread runs it through D3D11Call_RunRequest and stores the result in the header.
struct D3D11CallRequest
{
    // Must stay the first member: D3D11Call_RunRequest turns a pointer to this header back into a
    // pointer to the whole request.
    MainThreadRequest Header;
    // The typed unpacker for this request; it has to read P, U and F in the order the matching
    // _ASync function filled them.
    int (*Run)(D3D11CallRequest *request);
    // Pointer arguments with their type and const dropped; the unpacker casts them back. What they
    // point to is not copied, so it has to live until the call has run.
    void *P[6];
    // Integers, enums and flags, by value. D3D11Call_UpdateSubresource fills all three.
    UINT U[3];
    // Room for one colour, held by value, so it does not depend on the caller's array.
    FLOAT F[4];
};

static int D3D11Call_RunRequest(MainThreadRequest *header)
{
    // Valid because the header lies at offset 0 of a request built in this file.
    D3D11CallRequest *request = reinterpret_cast<D3D11CallRequest *>(header);
    return request->Run(request);
}

// Calls the ordinary wrapper, so counting and loss detection are the same on both routes. The
// HRESULT travels as an int of the same 32 bits.
static int D3D11Call_RunCreateBuffer(D3D11CallRequest *r)
{ return D3D11Call_CreateBuffer((const D3D11_BUFFER_DESC *)r->P[0], (const D3D11_SUBRESOURCE_DATA *)r->P[1], (ID3D11Buffer **)r->P[2]); }
static int D3D11Call_RunCreateTexture2D(D3D11CallRequest *r)
{ return D3D11Call_CreateTexture2D((const D3D11_TEXTURE2D_DESC *)r->P[0], (const D3D11_SUBRESOURCE_DATA *)r->P[1], (ID3D11Texture2D **)r->P[2]); }
static int D3D11Call_RunCreateShaderResourceView(D3D11CallRequest *r)
{ return D3D11Call_CreateShaderResourceView((ID3D11Resource *)r->P[0], (const D3D11_SHADER_RESOURCE_VIEW_DESC *)r->P[1], (ID3D11ShaderResourceView **)r->P[2]); }
static int D3D11Call_RunCreateRenderTargetView(D3D11CallRequest *r)
{ return D3D11Call_CreateRenderTargetView((ID3D11Resource *)r->P[0], (const D3D11_RENDER_TARGET_VIEW_DESC *)r->P[1], (ID3D11RenderTargetView **)r->P[2]); }
static int D3D11Call_RunCreateDepthStencilView(D3D11CallRequest *r)
{ return D3D11Call_CreateDepthStencilView((ID3D11Resource *)r->P[0], (const D3D11_DEPTH_STENCIL_VIEW_DESC *)r->P[1], (ID3D11DepthStencilView **)r->P[2]); }
static int D3D11Call_RunMap(D3D11CallRequest *r)
{ return D3D11Call_Map((ID3D11Resource *)r->P[0], r->U[0], (D3D11_MAP)r->U[1], r->U[2], (D3D11_MAPPED_SUBRESOURCE *)r->P[1]); }
// The wrapped call returns nothing, so 0 is reported, which stays distinct from the -1 of a
// refused hand-over.
static int D3D11Call_RunUnmap(D3D11CallRequest *r)
{ D3D11Call_Unmap((ID3D11Resource *)r->P[0], r->U[0]); return 0; }
static int D3D11Call_RunUpdateSubresource(D3D11CallRequest *r)
{ D3D11Call_UpdateSubresource((ID3D11Resource *)r->P[0], r->U[0], (const D3D11_BOX *)r->P[1], r->P[2], r->U[1], r->U[2]); return 0; }
static int D3D11Call_RunClearRenderTargetView(D3D11CallRequest *r)
{ D3D11Call_ClearRenderTargetView((ID3D11RenderTargetView *)r->P[0], r->F); return 0; }
// U[1] was widened from a UINT8, so narrowing it back loses nothing.
static int D3D11Call_RunClearDepthStencilView(D3D11CallRequest *r)
{ D3D11Call_ClearDepthStencilView((ID3D11DepthStencilView *)r->P[0], r->U[0], r->F[0], (UINT8)r->U[1]); return 0; }
static int D3D11Call_RunMultiSampleSelect(D3D11CallRequest *r)
{ return Graphics_D3D11_MultiSample_Select((DXGI_FORMAT)r->U[0], (int *)r->P[0], (int *)r->P[1], (int)r->U[1]); }
static int D3D11Call_RunReleaseTexture2D(D3D11CallRequest *r)
{ D3D11Call_ReleaseTexture2D((ID3D11Texture2D *)r->P[0]); return 0; }
static int D3D11Call_RunReleaseDepthStencilView(D3D11CallRequest *r)
{ D3D11Call_ReleaseDepthStencilView((ID3D11DepthStencilView *)r->P[0]); return 0; }

// Runs the request here when no hand-over is asked for, else on the main thread.
// A refused hand-over (queue full, or not a loading thread) calls nothing and reports -1.
static int D3D11Call_Dispatch(D3D11CallRequest *request, int handOver)
{
    if (!handOver) return request->Run(request);
    // The request lives on the caller's stack and Result is read as soon as RequestMainThread
    // returns, so a non-negative return has to mean that the call has already run. Returning
    // earlier would leave the main thread with a dead pointer.
    return RequestMainThread(&request->Header) < 0 ? -1 : request->Header.Result;
}
static HRESULT D3D11Call_DispatchHResult(D3D11CallRequest *request, int handOver)
{
    if (!handOver) return static_cast<HRESULT>(request->Run(request));
    // As an HRESULT, -1 is 0xFFFFFFFF, a negative value, so FAILED is true and callers need no
    // separate check for a refusal.
    return RequestMainThread(&request->Header) < 0 ? static_cast<HRESULT>(-1) : static_cast<HRESULT>(request->Header.Result);
}

HRESULT D3D11Call_CreateBuffer_ASync(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initialData, ID3D11Buffer **buffer, int handOver)
{
    // The pattern for the forms below: the header names the common entry, Run the typed one, and
    // the argument arrays follow. Entries not listed are zero. The casts only drop const so the
    // pointers fit P.
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunCreateBuffer, {(void *)desc, (void *)initialData, buffer}, {}, {}};
    return D3D11Call_DispatchHResult(&r, handOver);
}
HRESULT D3D11Call_CreateTexture2D_ASync(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initialData, ID3D11Texture2D **texture, int handOver)
{
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunCreateTexture2D, {(void *)desc, (void *)initialData, texture}, {}, {}};
    return D3D11Call_DispatchHResult(&r, handOver);
}
HRESULT D3D11Call_CreateShaderResourceView_ASync(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc, ID3D11ShaderResourceView **view, int handOver)
{
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunCreateShaderResourceView, {resource, (void *)desc, view}, {}, {}};
    return D3D11Call_DispatchHResult(&r, handOver);
}
HRESULT D3D11Call_CreateRenderTargetView_ASync(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc, ID3D11RenderTargetView **view, int handOver)
{
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunCreateRenderTargetView, {resource, (void *)desc, view}, {}, {}};
    return D3D11Call_DispatchHResult(&r, handOver);
}
HRESULT D3D11Call_CreateDepthStencilView_ASync(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc, ID3D11DepthStencilView **view, int handOver)
{
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunCreateDepthStencilView, {resource, (void *)desc, view}, {}, {}};
    return D3D11Call_DispatchHResult(&r, handOver);
}
void D3D11Call_Map_ASync(ID3D11Resource *resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags, D3D11_MAPPED_SUBRESOURCE *mapped, int handOver)
{
    // U holds subresource, mapType and mapFlags in that order, and P[1] the output record, which
    // the call fills directly in the caller's memory.
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunMap, {resource, mapped}, {subresource, (UINT)mapType, mapFlags}, {}};
    D3D11Call_Dispatch(&r, handOver);
}
void D3D11Call_Unmap_ASync(ID3D11Resource *resource, UINT subresource, int handOver)
{
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunUnmap, {resource}, {subresource}, {}};
    D3D11Call_Dispatch(&r, handOver);
}
void D3D11Call_UpdateSubresource_ASync(ID3D11Resource *dest, UINT destSubresource, const D3D11_BOX *destBox, const void *source, UINT sourceRowPitch, UINT sourceDepthPitch, int handOver)
{
    // The source data is not copied into the request; the context reads it from the caller's
    // memory when the call runs.
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunUpdateSubresource, {dest, (void *)destBox, (void *)source}, {destSubresource, sourceRowPitch, sourceDepthPitch}, {}};
    D3D11Call_Dispatch(&r, handOver);
}
void D3D11Call_ClearRenderTargetView_ASync(ID3D11RenderTargetView *view, const FLOAT color[4], int handOver)
{
    // The four components are read here on the calling thread, so color must not be null even
    // though it is only forwarded.
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunClearRenderTargetView, {view}, {}, {color[0], color[1], color[2], color[3]}};
    D3D11Call_Dispatch(&r, handOver);
}
void D3D11Call_ClearDepthStencilView_ASync(ID3D11DepthStencilView *view, UINT clearFlags, FLOAT depth, UINT8 stencil, int handOver)
{
    // Depth 1.0 with stencil 0 travels as F = {1.0, 0, 0, 0} and U = {clearFlags, 0, 0}.
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunClearDepthStencilView, {view}, {clearFlags, stencil}, {depth}};
    D3D11Call_Dispatch(&r, handOver);
}
int Graphics_D3D11_MultiSample_Select_ASync(DXGI_FORMAT format, int *count, int *quality, int exact, int handOver)
{
    // The only form here whose result is a plain int from outside this layer. On a refusal it is
    // -1, with *count and *quality as the caller left them.
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunMultiSampleSelect, {count, quality}, {(UINT)format, (UINT)exact}, {}};
    return D3D11Call_Dispatch(&r, handOver);
}
void D3D11Call_ReleaseTexture2D_ASync(ID3D11Texture2D *object, int handOver)
{
    // The counter is lowered when the request runs, not when it is made, which keeps it on the
    // main thread together with the Release.
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunReleaseTexture2D, {object}, {}, {}};
    D3D11Call_Dispatch(&r, handOver);
}
void D3D11Call_ReleaseDepthStencilView_ASync(ID3D11DepthStencilView *object, int handOver)
{
    D3D11CallRequest r = {{D3D11Call_RunRequest, 0, 0}, D3D11Call_RunReleaseDepthStencilView, {object}, {}, {}};
    D3D11Call_Dispatch(&r, handOver);
}

// Written after the back end released everything: any line other than the header and the
// total is an object that some code path forgot to release.
void Graphics_D3D11_Object_Dump()
{
    // Each text is used as a format string and must hold exactly one %d for the count. The table's
    // order is the order in the log.
    static const struct { D3D11ObjectType Type; const OvWChar *Text; } Lines[] = {
        {D3D11_OBJ_BUFFER, OV_T("ID3D11Buffer : %d")},
        {D3D11_OBJ_TEXTURE1D, OV_T("ID3D11Texture1D : %d")},
        {D3D11_OBJ_TEXTURE2D, OV_T("ID3D11Texture2D : %d")},
        {D3D11_OBJ_TEXTURE3D, OV_T("ID3D11Texture3D : %d")},
        {D3D11_OBJ_SHADERRESOURCEVIEW, OV_T("ID3D11ShaderResourceView : %d")},
        {D3D11_OBJ_RENDERTARGETVIEW, OV_T("ID3D11RenderTargetView : %d")},
        {D3D11_OBJ_DEPTHSTENCILVIEW, OV_T("ID3D11DepthStencilView : %d")},
        {D3D11_OBJ_INPUTLAYOUT, OV_T("ID3D11InputLayout : %d")},
        {D3D11_OBJ_VERTEXSHADER, OV_T("ID3D11VertexShader : %d")},
        {D3D11_OBJ_PIXELSHADER, OV_T("ID3D11PixelShader : %d")},
        {D3D11_OBJ_BLENDSTATE, OV_T("ID3D11BlendState : %d")},
        {D3D11_OBJ_DEPTHSTENCILSTATE, OV_T("ID3D11DepthStencilState : %d")},
        {D3D11_OBJ_RASTERIZERSTATE, OV_T("ID3D11RasterizerState : %d")},
        {D3D11_OBJ_SAMPLERSTATE, OV_T("ID3D11SamplerState : %d")},
    };
    Log_AddText(OV_T("Direct3D11 のオブジェクト数を出力\n"));
    int total = 0;
    for (const auto &line : Lines)
    {
        int count = D3D11Call.Objects[line.Type];
        // Skips types with nothing alive, and negative counts too, so those cannot cancel out
        // others in the total. With 3 buffers, 0 textures and 2 samplers, two lines are written
        // and the total is 5.
        if (count <= 0) continue;
        Log_Printf(line.Text, count);
        total += count;
    }
    // Written even when it is 0, so a log without leaks still shows that the dump ran.
    Log_Printf(OV_T("Direct3D11 のオブジェクト合計数 : %d"), total);
}
