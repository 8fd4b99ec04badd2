// Swap chains of the output windows, the back buffer and its views, the depth buffer, the sub
// back buffer the library draws into, the clear, the draw-target binding and the present with
// its scaling. Called by the graphics core (through OvGraphicsWin.cpp) and the device set-up.
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11Shader.h"
#include "OvGraphicsD3D11State.h"
#include "OvDisplay.h"
#include "OvGraphics.h"
#include "OvGraph.h"
#include "OvGraphicsD3D11Texture.h"
#include "OvMaskD3D11.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvWinAPI.h"
#include "OvWindow.h"
#include <cstring>

// Each output window has a slot in a fixed table, holding its swap chain and the views of buffer
// 0. Screen drawing goes to the main slot's buffer until a sub back buffer exists; after that it
// goes there, and the flip resolves it when multisampled, scales it onto the swap chain's buffer
// and presents. Bindings made through the state cache come back on a rebind, so resizing or
// rebuilding a swap chain first empties the target slot that holds its buffer. The quad transfer
// at the end sets the context directly, leaves the cache as it was and finishes with a rebind;
// apart from whole copies, it needs Transfer_Create to have run.
static const OvWChar *const D3D11_OK = OV_T("成功\n");

// The pointer is taken by reference and nulled, so a second release does nothing and later null
// tests see the object as gone.
template <class T> static void D3D11_ReleaseUncounted(T *&object)
{
    if (!object) return;
    D3D11Call_Release(object);
    object = nullptr;
}
// The caller passes the release function that fits the object's type. Null pointers are skipped,
// so a half-built set can be taken down with the same calls as a complete one.
template <class T> static void D3D11_ReleaseCounted(T *&object, void (*release)(T *))
{
    if (!object) return;
    release(object);
    object = nullptr;
}

// Only the index is checked, not Used: creation and release also work on slots that are not marked
// as used yet.
static SwapChainSlot *D3D11_Slot(int index)
{
    return index >= 0 && index < D3D11_SWAPCHAIN_MAX ? &GraphicsD3D11.SwapChains[index] : nullptr;
}

// Used does not promise that the pointers are set. After a failed Recreate the slot is still Used
// but has no swap chain or buffer, so a caller that needs one of them must test it.
static SwapChainSlot *D3D11_MainSlot()
{
    SwapChainSlot *slot = D3D11_Slot(GraphicsD3D11.MainSwapChain);
    return slot && slot->Used ? slot : nullptr;
}

// ---- Swap chains ----

int Graphics_D3D11_SwapChain_ReleaseBuffer(int index)
{
    // DXGI refuses to resize the buffers while a reference to one is held, so both views and the
    // texture have to go. An empty slot is no error; only an index out of range gives -1.
    SwapChainSlot *slot = D3D11_Slot(index);
    if (!slot) return -1;
    D3D11_ReleaseCounted(slot->BufferShaderView, D3D11Call_ReleaseShaderResourceView);
    D3D11_ReleaseCounted(slot->BufferRenderView, D3D11Call_ReleaseRenderTargetView);
    D3D11_ReleaseCounted(slot->BufferTexture, D3D11Call_ReleaseTexture2D);
    return 0;
}

// Used, Window and MainTarget are left alone, which lets Recreate build again from the same slot.
// It does not leave full-screen state; Recreate and ReleaseAll do that before they call it.
static void D3D11_SwapChain_ReleaseRecord(SwapChainSlot *slot, int index)
{
    Graphics_D3D11_SwapChain_ReleaseBuffer(index);
    D3D11_ReleaseUncounted(slot->Output1);
    D3D11_ReleaseUncounted(slot->Output);
    D3D11_ReleaseUncounted(slot->SwapChain);
}

// Window and MainTarget must be in the slot before the call. It fills in the swap chain, its
// description and its outputs, and leaves the buffer and views to SetupBuffer. On failure the
// slot's objects are released again.
int Graphics_D3D11_SwapChain_Create(int index)
{
    SwapChainSlot *slot = D3D11_Slot(index);
    if (!slot || !GraphicsD3D11.D.Device) return -1;
    HWND window = slot->Window;
    // Kept in the slot because Recreate and ReleaseAll read it later to know whether full-screen
    // state must be left first. With FullScreenKind 0 a main window that is not windowed still
    // gets a windowed swap chain, through the second branch below.
    slot->Exclusive = slot->MainTarget && !Window_IsWindowed() && Graphics.FullScreenKind != 0;
    int width, height;
    BOOL windowed = TRUE;
    if (slot->MainTarget && slot->Exclusive)
    {
        QueryScreenSize(&width, &height);
        windowed = FALSE;
        GraphicsD3D11.FullscreenState = 1;
        Log_Printf(OV_T("[フルスクリーンモード %dx%d]"), width, height);
    }
    else if (slot->MainTarget)
    {
        // The main buffer starts at the screen size, not the window's; ScreenFlip brings it to the
        // client area later if the two differ.
        QueryScreenSize(&width, &height);
        GraphicsD3D11.FullscreenState = 0;
        // The window rectangle is only logged here and has no effect on the buffer size.
        RECT r = {0, 0, 0, 0};
        if (window) WINAPI_PROC(GetWindowRect)(window, &r);
        Log_Printf(OV_T("[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]"), width, height, static_cast<int>(r.left), static_cast<int>(r.top),
                   static_cast<int>(r.right), static_cast<int>(r.bottom));
    }
    else
    {
        // A window that is not the main target gets a buffer of its client size; the outer
        // rectangle is again only for the log.
        RECT client = {0, 0, 0, 0}, r = {0, 0, 0, 0};
        WINAPI_PROC(GetClientRect)(window, &client);
        WINAPI_PROC(GetWindowRect)(window, &r);
        width = client.right - client.left;
        height = client.bottom - client.top;
        Log_Printf(OV_T("[ウインドウモード %dx%d ( %d, %d )-( %d, %d ) Not Main Target]"), width, height, static_cast<int>(r.left),
                   static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom));
    }

    int samples = 1, quality = 0;
    // The selection may change count and quality, and the result is written back to Graphics.
    // DepthBuffer_Setup reads the values from there, so the depth buffer gets the same sample
    // count as the swap chain, as Direct3D requires of targets bound together.
    if (Graphics.SampleCount >= 2 && GraphicsD3D11.D.FeatureLevel >= D3D_FEATURE_LEVEL_10_0)
    {
        samples = Graphics.SampleCount;
        quality = Graphics.SampleQuality;
        Graphics_D3D11_MultiSample_Select(DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 0);
        Graphics.SampleCount = samples;
        Graphics.SampleQuality = quality;
    }
    // The rate is passed as a fraction over 1, so an unset rate asks for 60/1 Hz.
    UINT refresh = Graphics.RefreshRate ? static_cast<UINT>(Graphics.RefreshRate) : 60;
    // Shader input is needed besides render target: SetupBuffer makes a shader view of the buffer,
    // and SubBackBuffer_Setup reads the picture through it.
    const UINT usage = DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT;

    HRESULT hr;
    const OvWChar *resultText;
    if (GraphicsD3D11.D.Factory2)
    {
        Log_AddText(OV_T("IDXGISwapChain2 を作成します.... "));
        DXGI_SWAP_CHAIN_DESC1 desc = {};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = static_cast<UINT>(samples);
        desc.SampleDesc.Quality = static_cast<UINT>(quality);
        desc.BufferUsage = usage;
        // Resize passes the same count of 2 to ResizeBuffers; change both together.
        desc.BufferCount = 2;
        desc.Scaling = DXGI_SCALING_STRETCH;
        // The discard effect permits a multisampled buffer, which the flip effects do not. In
        // return the buffer's content is undefined after each present, so ScreenFlip has to fill
        // or clear all of it.
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        DXGI_SWAP_CHAIN_FULLSCREEN_DESC full = {};
        full.RefreshRate.Numerator = refresh;
        full.RefreshRate.Denominator = 1;
        full.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
        full.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
        full.Windowed = windowed;
        // The slot stores the pointer as the base interface. The reference passes to the slot, so
        // nothing is released here.
        IDXGISwapChain1 *swapChain = nullptr;
        hr = D3D11Call_CreateSwapChainForHwnd(window, &desc, &full, nullptr, &swapChain);
        slot->SwapChain = swapChain;
        resultText = OV_T("IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x");
    }
    else
    {
        Log_AddText(OV_T("IDXGISwapChain を作成します.... "));
        DXGI_SWAP_CHAIN_DESC desc = {};
        desc.BufferDesc.Width = static_cast<UINT>(width);
        desc.BufferDesc.Height = static_cast<UINT>(height);
        desc.BufferDesc.RefreshRate.Numerator = refresh;
        desc.BufferDesc.RefreshRate.Denominator = 1;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = static_cast<UINT>(samples);
        desc.SampleDesc.Quality = static_cast<UINT>(quality);
        desc.BufferUsage = usage;
        desc.BufferCount = 2;
        desc.OutputWindow = window;
        desc.Windowed = windowed;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        hr = D3D11Call_CreateSwapChain(&desc, &slot->SwapChain);
        resultText = OV_T("IDXGIFactory->CreateSwapChain の戻り値：0x%08x");
    }
    // Any success code counts as created, since DXGI can return a status such as
    // DXGI_STATUS_OCCLUDED together with a valid swap chain.
    if (slot->SwapChain && hr >= 0)
    {
        // Without this DXGI would switch to full screen on Alt+Enter by itself, and
        // FullscreenState would no longer match the real state.
        D3D11Call_MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
        Log_AddText(D3D11_OK);
        Log_Printf(resultText, static_cast<unsigned int>(hr));
        D3D11Call_SwapChain_GetDesc(slot->SwapChain, &slot->SwapChainDesc);
        Log_AddText(OV_T("IDXGIOutput を取得します.... "));
        hr = D3D11Call_SwapChain_GetContainingOutput(slot->SwapChain, &slot->Output);
        if (hr == S_OK && slot->Output)
        {
            void *output1 = nullptr;
            // Output1 is optional: if the interface is not available the pointer stays null and
            // creation still succeeds. A missing Output, by contrast, makes the whole creation
            // fail.
            if (slot->Output->QueryInterface(IID_IDXGIOutput1, &output1) == S_OK) slot->Output1 = static_cast<IDXGIOutput1 *>(output1);
            Log_AddText(D3D11_OK);
            return 0;
        }
    }
    Log_Printf(OV_T("失敗 エラーコード：0x%08x"), static_cast<unsigned int>(hr));
    // Also reached when the swap chain was made but its output could not be obtained, so the swap
    // chain itself may need releasing.
    D3D11_SwapChain_ReleaseRecord(slot, index);
    return -1;
}

// The buffer pointers of the slot must be empty on entry, because they are overwritten without a
// release. On failure, what was made so far stays in the slot for the caller to release.
int Graphics_D3D11_SwapChain_SetupBuffer(int index)
{
    SwapChainSlot *slot = D3D11_Slot(index);
    if (!slot || !slot->SwapChain) return -1;
    // Under the discard effect only buffer 0 can be accessed, and it stands for the current back
    // buffer after every present. GetBuffer adds a reference, which ReleaseBuffer gives back.
    if (D3D11Call_SwapChain_GetBuffer(slot->SwapChain, 0, IID_ID3D11Texture2D, reinterpret_cast<void **>(&slot->BufferTexture)) != S_OK)
    {
        slot->BufferTexture = nullptr;
        Log_AddText(OV_T("スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n"));
        return -1;
    }
    // Holds the size the buffer really has; ScreenFlip compares it with the client area to decide
    // on a resize.
    slot->BufferTexture->GetDesc(&slot->BufferDesc);
    // A null description makes the view cover the whole texture in its own format, so a
    // multisampled buffer needs no separate case.
    if (D3D11Call_CreateShaderResourceView(slot->BufferTexture, nullptr, &slot->BufferShaderView) != S_OK)
    {
        slot->BufferShaderView = nullptr;
        Log_AddText(OV_T("スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n"));
        return -1;
    }
    if (D3D11Call_CreateRenderTargetView(slot->BufferTexture, nullptr, &slot->BufferRenderView) != S_OK)
    {
        slot->BufferRenderView = nullptr;
        Log_AddText(OV_T("スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n"));
        return -1;
    }
    return 0;
}

// Returns the slot index, or -1. A window that already has a slot gets that index back, and
// mainTarget is then ignored.
int Graphics_D3D11_OutputWindow_Setup(HWND window, int mainTarget)
{
    int seen = 0, freeIndex = -1;
    // The search stops once it has met as many used slots as are counted, so it may end without
    // having seen a free one. With only slot 0 in use it stops after slot 0 and freeIndex is still
    // -1.
    for (int i = 0; i < D3D11_SWAPCHAIN_MAX && seen < GraphicsD3D11.SwapChainNum; ++i)
    {
        SwapChainSlot &slot = GraphicsD3D11.SwapChains[i];
        if (!slot.Used) { freeIndex = i; continue; }
        ++seen;
        if (slot.Window == window) return i;
    }
    if (GraphicsD3D11.SwapChainNum >= D3D11_SWAPCHAIN_MAX) return -1;
    // Finds the first free slot when the used ones were packed at the front and the loop above met
    // no gap.
    if (freeIndex < 0)
        for (int i = 0; i < D3D11_SWAPCHAIN_MAX; ++i)
            if (!GraphicsD3D11.SwapChains[i].Used) { freeIndex = i; break; }
    if (freeIndex < 0) return -1;
    SwapChainSlot &slot = GraphicsD3D11.SwapChains[freeIndex];
    // Clears what an earlier attempt left, such as Exclusive or the descriptions. The object
    // pointers must already be released, since zeroing would lose them.
    std::memset(&slot, 0, sizeof slot);
    slot.Window = window;
    slot.MainTarget = mainTarget;
    if (Graphics_D3D11_SwapChain_Create(freeIndex) < 0 || Graphics_D3D11_SwapChain_SetupBuffer(freeIndex) < 0)
    {
        D3D11_SwapChain_ReleaseRecord(&slot, freeIndex);
        return -1;
    }
    // Set only after both steps succeeded, so D3D11_MainSlot cannot return a slot whose first
    // set-up failed.
    slot.Used = 1;
    ++GraphicsD3D11.SwapChainNum;
    return freeIndex;
}

// The draw-target slot that holds the record's buffer, or -1; so a resize can rebind it.
static int D3D11_BoundSlotOf(const SwapChainSlot *slot)
{
    // Without this test a null view would match the first empty target slot in the cache and be
    // reported as bound.
    if (!slot->BufferRenderView) return -1;
    // Direct3D 11 allows eight render targets at once.
    for (int i = 0; i < 8; ++i)
        if (D3D11StateCache.TargetView[i] == slot->BufferRenderView) return i;
    return -1;
}

// Keeps the swap chain and replaces only its buffer and views. Pointers to the old buffer or views
// are invalid afterwards, even when the call fails.
int Graphics_D3D11_SwapChain_Resize(int index, unsigned int width, unsigned int height)
{
    SwapChainSlot *slot = D3D11_Slot(index);
    // Zero must be refused here because ResizeBuffers reads it as a request to use the window's
    // client size.
    if (!slot || !slot->SwapChain || width == 0 || height == 0) return -1;
    int bound = D3D11_BoundSlotOf(slot);
    // Order matters: a buffer that is still bound or referenced makes ResizeBuffers fail, so it is
    // unbound first and released next.
    if (bound >= 0) Graphics_D3D11_DeviceState_SetRenderTarget(bound, nullptr, nullptr);
    Graphics_D3D11_SwapChain_ReleaseBuffer(index);
    if (D3D11Call_SwapChain_ResizeBuffers(slot->SwapChain, 2, width, height, DXGI_FORMAT_R8G8B8A8_UNORM, 0) < 0)
    {
        Log_AddText(OV_T("バックバッファのサイズ変更に失敗しました\n"));
        return -1;
    }
    if (Graphics_D3D11_SwapChain_SetupBuffer(index) < 0) return -1;
    // The same target slot gets the new buffer, so drawing that went straight to the swap chain
    // carries on there.
    if (bound >= 0) Graphics_D3D11_DeviceState_SetRenderTarget(bound, slot->BufferTexture, slot->BufferRenderView);
    return 0;
}

// Create works out Exclusive and the size afresh, so this is how a change between windowed and
// full screen, or of sample count, takes effect. On failure the slot stays Used but holds no
// objects, and a later call can try again.
int Graphics_D3D11_SwapChain_Recreate(int index)
{
    SwapChainSlot *slot = D3D11_Slot(index);
    if (!slot || !slot->Used) return -1;
    int bound = D3D11_BoundSlotOf(slot);
    if (bound >= 0) Graphics_D3D11_DeviceState_SetRenderTarget(bound, nullptr, nullptr);
    // Has to happen before Create, which overwrites Exclusive with the value for the new mode.
    if (slot->Exclusive && slot->SwapChain) D3D11Call_SwapChain_SetFullscreenState(slot->SwapChain, FALSE, nullptr);
    D3D11_SwapChain_ReleaseRecord(slot, index);
    if (Graphics_D3D11_SwapChain_Create(index) < 0 || Graphics_D3D11_SwapChain_SetupBuffer(index) < 0)
    {
        D3D11_SwapChain_ReleaseRecord(slot, index);
        return -1;
    }
    if (bound >= 0) Graphics_D3D11_DeviceState_SetRenderTarget(bound, slot->BufferTexture, slot->BufferRenderView);
    return 0;
}

void Graphics_D3D11_SwapChain_ReleaseAll()
{
    for (int i = 0; i < D3D11_SWAPCHAIN_MAX; ++i)
    {
        SwapChainSlot &slot = GraphicsD3D11.SwapChains[i];
        // A slot that holds a swap chain without being marked Used is taken down as well.
        if (!slot.Used && !slot.SwapChain) continue;
        // A swap chain must leave full-screen state before it is released.
        if (slot.Exclusive && slot.SwapChain) D3D11Call_SwapChain_SetFullscreenState(slot.SwapChain, FALSE, nullptr);
        D3D11_SwapChain_ReleaseRecord(&slot, i);
        std::memset(&slot, 0, sizeof slot);
    }
    GraphicsD3D11.SwapChainNum = 0;
    GraphicsD3D11.FullscreenState = 0;
}

// Acts on the main swap chain only. Having no main swap chain, or being in the wanted state
// already, counts as success.
int Graphics_D3D11_SetFullscreenState(int on)
{
    SwapChainSlot *slot = D3D11_MainSlot();
    if (!slot || !slot->SwapChain || (on ? 1 : 0) == GraphicsD3D11.FullscreenState) return 0;
    // DXGI accepts a target output only when entering full screen; on leaving it must be null.
    D3D11Call_SwapChain_SetFullscreenState(slot->SwapChain, on ? TRUE : FALSE, on ? slot->Output : nullptr);
    GraphicsD3D11.FullscreenState = on ? 1 : 0;
    return 0;
}

// ---- Depth buffer ----

void Graphics_D3D11_DepthBuffer_Release()
{
    // The state cache is not touched here. DepthBuffer_Setup unbinds the view before calling this,
    // and another caller has to see to that too.
    D3D11_ReleaseCounted(GraphicsD3D11.Depth.View, D3D11Call_ReleaseDepthStencilView);
    D3D11_ReleaseCounted(GraphicsD3D11.Depth.Texture, D3D11Call_ReleaseTexture2D);
}

// Can be called again after a change of size, depth or sample count: the old buffer goes first. It
// reads Graphics.SampleCount, so the swap chain, which may adjust that value, should be created
// before it.
int Graphics_D3D11_DepthBuffer_Setup()
{
    D3D11DepthBuffer &depth = GraphicsD3D11.Depth;
    if (depth.View && D3D11StateCache.DepthView == depth.View) Graphics_D3D11_DeviceState_SetDepthTarget(nullptr, nullptr);
    Graphics_D3D11_DepthBuffer_Release();
    Log_AddText(OV_T("深度バッファを作成します.... "));
    QueryScreenSize(&depth.Width, &depth.Height);
    // Any depth other than 24 or 32 becomes 16, and the corrected value is stored.
    if (depth.BitDepth != 24 && depth.BitDepth != 32) depth.BitDepth = 16;
    // Index into the two format tables, which must therefore be ordered 16, 24, 32 bits: 16 gives
    // 0, 24 gives 1, 32 gives 2.
    int triple = depth.BitDepth == 32 ? 2 : depth.BitDepth == 24 ? 1 : 0;
    int samples = Graphics.SampleCount > 1 ? Graphics.SampleCount : 1;

    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(depth.Width);
    desc.Height = static_cast<UINT>(depth.Height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = GraphicsD3D11.Formats.DepthTexture[triple];
    desc.SampleDesc.Count = static_cast<UINT>(samples);
    desc.SampleDesc.Quality = samples > 1 ? static_cast<UINT>(Graphics.SampleQuality) : 0;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11Call_CreateTexture2D(&desc, nullptr, &depth.Texture) != S_OK)
    {
        depth.Texture = nullptr;
        Log_AddText(OV_T("深度バッファ用 Texture2D の作成に失敗しました\n"));
        return -1;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
    view.Format = GraphicsD3D11.Formats.DepthView[triple];
    // The view's dimension has to agree with the texture's sample count, or creating the view
    // fails.
    view.ViewDimension = samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    if (D3D11Call_CreateDepthStencilView(depth.Texture, &view, &depth.View) != S_OK)
    {
        depth.View = nullptr;
        Log_AddText(OV_T("深度バッファ用 DepthStencilView の作成に失敗しました\n"));
        return -1;
    }
    Graphics_D3D11_DeviceState_SetDepthTarget(depth.Texture, depth.View);
    // 1.0 is the far end of the depth range, so the first drawing passes a nearer-than test. The
    // stencil part is not cleared here.
    D3D11Call_ClearDepthStencilView(depth.View, D3D11_CLEAR_DEPTH, 1.0f, 0);
    Log_AddText(D3D11_OK);
    return 0;
}

// ---- Sub back buffer ----

void Graphics_D3D11_SubBackBuffer_Release()
{
    D3D11SubBackBuffer &sub = GraphicsD3D11.SubBackBuffer;
    // Nothing that goes may stay in the state cache, which would hand it to the context again.
    if (sub.RenderView && D3D11StateCache.TargetView[0] == sub.RenderView)
    {
        // If drawing was going to the sub back buffer it falls back to the main swap chain's
        // buffer, or to nothing when there is no main slot.
        SwapChainSlot *main = D3D11_MainSlot();
        Graphics_D3D11_DeviceState_SetRenderTarget(0, main ? main->BufferTexture : nullptr, main ? main->BufferRenderView : nullptr);
    }
    // The test of ShaderView in the condition stops a null pointer from matching every empty
    // texture slot. The loop does not stop at the first match, since the view may be bound in
    // several slots.
    for (int slot = 0; sub.ShaderView && slot < D3D11STATE_SHADER_VIEW_NUM; ++slot)
        if (D3D11StateCache.ShaderView[slot] == sub.ShaderView)
        {
            static ID3D11ShaderResourceView *const None[1] = {};
            Graphics_D3D11_DeviceState_SetPSShaderResources(slot, 1, None);
        }
    D3D11_ReleaseCounted(sub.ShaderView, D3D11Call_ReleaseShaderResourceView);
    D3D11_ReleaseCounted(sub.RenderView, D3D11Call_ReleaseRenderTargetView);
    D3D11_ReleaseCounted(sub.MultiSampleTexture, D3D11Call_ReleaseTexture2D);
    D3D11_ReleaseCounted(sub.Texture, D3D11Call_ReleaseTexture2D);
    if (sub.ConvertBuffer) OV_FREE(sub.ConvertBuffer);
    sub.ConvertBuffer = nullptr;
}

// Releasing everything puts sub.Texture back to null. Setup takes a non-null Texture as complete,
// so a half-built set left behind would never be finished.
static int D3D11_SubBackBufferFailed(const OvWChar *text, DXGI_FORMAT format, int width, int height)
{
    Log_Printf(text, static_cast<int>(format), width, height);
    Graphics_D3D11_SubBackBuffer_Release();
    return -1;
}

// Cheap to call repeatedly: once the texture exists it returns at once. ScreenFlip relies on this
// and calls it without checking.
int Graphics_D3D11_SubBackBuffer_Setup()
{
    D3D11SubBackBuffer &sub = GraphicsD3D11.SubBackBuffer;
    if (sub.Texture) return 0;
    if (!GraphicsD3D11.D.Device) return -1;
    // Queued drawing was meant for the old target and must reach it before its picture is copied
    // over.
    Graphics_D3D11_Batch_Flush(-1, 0);
    QueryScreenSize(&sub.Width, &sub.Height);
    sub.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(sub.Width);
    desc.Height = static_cast<UINT>(sub.Height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = sub.Format;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if (Graphics.SampleCount >= 2 && GraphicsD3D11.D.FeatureLevel >= D3D_FEATURE_LEVEL_10_0)
    {
        int samples = Graphics.SampleCount, quality = Graphics.SampleQuality;
        Graphics_D3D11_MultiSample_Select(sub.Format, &samples, &quality, 0);
        desc.SampleDesc.Count = static_cast<UINT>(samples);
        desc.SampleDesc.Quality = static_cast<UINT>(quality);
        // With multisampling, drawing goes to this extra texture and sub.Texture only receives the
        // resolved picture at the flip. If the selection comes back with one sample, no extra
        // texture is made and drawing goes to sub.Texture directly.
        if (samples > 1 && D3D11Call_CreateTexture2D(&desc, nullptr, &sub.MultiSampleTexture) != S_OK)
        {
            sub.MultiSampleTexture = nullptr;
            return D3D11_SubBackBufferFailed(OV_T("サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d "), sub.Format, sub.Width, sub.Height);
        }
    }
    // The description is reused, so the sample values set for the multisampled texture must be
    // reset.
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    if (D3D11Call_CreateTexture2D(&desc, nullptr, &sub.Texture) != S_OK)
    {
        sub.Texture = nullptr;
        return D3D11_SubBackBufferFailed(OV_T("サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d "), sub.Format, sub.Width, sub.Height);
    }
    D3D11_RENDER_TARGET_VIEW_DESC rtv = {};
    rtv.Format = sub.Format;
    rtv.ViewDimension = sub.MultiSampleTexture ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
    ID3D11Texture2D *drawTexture = sub.MultiSampleTexture ? sub.MultiSampleTexture : sub.Texture;
    if (D3D11Call_CreateRenderTargetView(drawTexture, &rtv, &sub.RenderView) != S_OK)
    {
        sub.RenderView = nullptr;
        return D3D11_SubBackBufferFailed(OV_T("サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d "), sub.Format, sub.Width, sub.Height);
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = sub.Format;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    srv.Texture2D.MostDetailedMip = 0;
    srv.Texture2D.MipLevels = 1;
    // Always made on the single-sample texture, never on the multisampled one, so the flip reads
    // it as an ordinary 2D texture.
    if (D3D11Call_CreateShaderResourceView(sub.Texture, &srv, &sub.ShaderView) != S_OK)
    {
        sub.ShaderView = nullptr;
        return D3D11_SubBackBufferFailed(OV_T("サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d "), sub.Format, sub.Width, sub.Height);
    }
    // What was drawn so far moves over, then the swap chain's buffer starts black.
    SwapChainSlot *main = D3D11_MainSlot();
    if (main && main->BufferTexture)
    {
        // The common part of both sizes, used as source and destination alike so nothing is
        // scaled. A 1280x720 buffer and a 640x480 sub back buffer give an area of 640x480.
        RECT area = {0, 0, static_cast<LONG>(main->BufferDesc.Width), static_cast<LONG>(main->BufferDesc.Height)};
        if (area.right > sub.Width) area.right = sub.Width;
        if (area.bottom > sub.Height) area.bottom = sub.Height;
        Graphics_D3D11_SimpleTransfer(main->BufferShaderView, &area, sub.Texture, sub.RenderView, &area, 0, 0);
        static const FLOAT Black[4] = {0, 0, 0, 0};
        D3D11Call_ClearRenderTargetView(main->BufferRenderView, Black);
    }
    Graphics_D3D11_DeviceState_SetRenderTarget(0, drawTexture, sub.RenderView);
    // A screen mask that is on keeps receiving the drawing.
    return Graphics_D3D11_MaskScreen_BindIfOn();
}

// ---- What receives drawing to the screen ----

ID3D11Texture2D *Graphics_D3D11_GetScreenTexture()
{
    // The order follows where screen drawing lands: the multisampled texture, then the plain sub
    // back buffer, then the main swap chain's buffer. Null when there is none of them.
    const D3D11SubBackBuffer &sub = GraphicsD3D11.SubBackBuffer;
    if (sub.MultiSampleTexture) return sub.MultiSampleTexture;
    if (sub.Texture) return sub.Texture;
    SwapChainSlot *main = D3D11_MainSlot();
    return main ? main->BufferTexture : nullptr;
}

ID3D11RenderTargetView *Graphics_D3D11_GetScreenRenderView()
{
    // This view was made on the multisampled texture if there is one, so it belongs to the texture
    // that GetScreenTexture returns.
    if (GraphicsD3D11.SubBackBuffer.RenderView) return GraphicsD3D11.SubBackBuffer.RenderView;
    SwapChainSlot *main = D3D11_MainSlot();
    return main ? main->BufferRenderView : nullptr;
}

// ---- Clear and draw target ----

static void D3D11_BackgroundColor(FLOAT color[4])
{
    // Maps 0-255 to 0-1 for all four components: 255 becomes 1.0 and 51 becomes 0.2.
    for (int i = 0; i < 4; ++i) color[i] = static_cast<FLOAT>(Graphics.BackgroundColor[i]) / 255.0f;
}

// All four values lead to the same place here, the sub back buffer or, without one, the main swap
// chain's buffer; front and back are not told apart.
static int D3D11_IsScreenTarget(int target)
{
    return target == GRAPHICS_SCREEN_FRONT || target == GRAPHICS_SCREEN_BACK || target == GRAPHICS_SCREEN_ALIAS1 || target == GRAPHICS_SCREEN_ALIAS2;
}

// The render view of a draw-target slot's Graph (null when the slot holds none).
static ID3D11RenderTargetView *D3D11_GraphSlotView(const GraphicsTargetSlot &slot, GraphRecord **graphOut)
{
    // Only targets of 0 and above are looked up as Graphs; a negative one gives a null graph and a
    // null view.
    GraphRecord *graph = slot.Target >= 0 ? Graph_Get(slot.Target) : nullptr;
    if (graphOut) *graphOut = graph;
    return graph ? Graphics_D3D11_Graph_GetRenderView(graph, slot.Surface, slot.Mip) : nullptr;
}

// The rectangle is ignored: each view is cleared whole, whatever area the caller passes.
int Graphics_D3D11_ClearDrawScreen(const RECT *)
{
    if (!GraphicsD3D11.D.Device) return -1;
    FLOAT color[4];
    D3D11_BackgroundColor(color);
    Graphics_D3D11_Batch_Flush(-1, 0);
    // Limits the count to 1-8, so a reported 0 still clears slot 0 and a reported 16 does not read
    // past slot 7.
    int slots = Graphics.Caps.RenderTargetNum < 1 ? 1 : Graphics.Caps.RenderTargetNum > 8 ? 8 : Graphics.Caps.RenderTargetNum;
    for (int i = 0; i < slots; ++i)
    {
        const GraphicsTargetSlot &slot = Graphics.TargetScreen[i];
        ID3D11RenderTargetView *view = nullptr;
        // Target -6 would find no Graph, so whatever view the cache has bound in slot 0 is cleared
        // instead. The other slots can hold only Graphs, and an empty one yields null and is
        // skipped.
        if (i == 0 && slot.Target == -6) view = D3D11StateCache.TargetView[0];
        else if (i == 0 && D3D11_IsScreenTarget(slot.Target)) view = Graphics_D3D11_GetScreenRenderView();
        else view = D3D11_GraphSlotView(slot, nullptr);
        if (view) D3D11Call_ClearRenderTargetView(view, color);
    }
    // With no depth view bound, the screen's depth buffer is cleared instead.
    ID3D11DepthStencilView *depth = D3D11StateCache.DepthView;
    if (!depth) depth = GraphicsD3D11.Depth.View;
    if (depth) D3D11Call_ClearDepthStencilView(depth, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    return 0;
}

// The surface and mip arguments are unused. For a Graph everything is read from
// Graphics.TargetScreen[0], so the caller must have stored the new target there before the call.
int Graphics_D3D11_SetDrawScreen(int target, int, int)
{
    if (!GraphicsD3D11.D.Device) return -1;
    Graphics_D3D11_Batch_Flush(-1, 0);
    // No target may stay bound as a texture while it is drawn into.
    static ID3D11ShaderResourceView *const NoViews[128] = {};
    // Set through the state cache, so a later rebind cannot bring the old textures back. 128 is
    // the number of texture slots a Direct3D 11 shader stage has.
    Graphics_D3D11_DeviceState_SetPSShaderResources(0, 128, NoViews);
    if (!D3D11_IsScreenTarget(target))
    {
        GraphRecord *graph = nullptr;
        ID3D11RenderTargetView *view = D3D11_GraphSlotView(Graphics.TargetScreen[0], &graph);
        ID3D11Texture2D *texture = graph ? Graphics_D3D11_Graph_GetTexture(graph, 0) : nullptr;
        // On this failure the previous render target stays bound, but the textures are already
        // unbound.
        if (!view || !texture) return -1;
        Graphics_D3D11_DeviceState_SetRenderTarget(0, texture, view);
        // Depth: the Graph's own, else the screen's when it has the Graph's size, else none.
        const D3D11GraphTexture *record = static_cast<const D3D11GraphTexture *>(graph->Image->BackEnd);
        ID3D11DepthStencilView *depthView = Graphics_D3D11_Graph_GetDepthView(graph, Graphics.TargetScreen[0].Mip);
        ID3D11Texture2D *depthTexture = depthView && record && record->Pieces ? record->Pieces[0].DepthTexture : nullptr;
        const D3D11DepthBuffer &screenDepth = GraphicsD3D11.Depth;
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        if (!depthView && screenDepth.Texture)
        {
            D3D11_TEXTURE2D_DESC dd;
            screenDepth.Texture->GetDesc(&dd);
            // Direct3D needs the depth buffer to have the size of the render target. With a
            // 640x480 screen, a 640x480 Graph shares the screen's depth, while a 256x256 Graph
            // without its own gets none.
            if (dd.Width == desc.Width && dd.Height == desc.Height)
            {
                depthView = screenDepth.View;
                depthTexture = screenDepth.Texture;
            }
        }
        Graphics_D3D11_DeviceState_SetDepthTarget(depthView ? depthTexture : nullptr, depthView);
        // The batch is told for each new target whether it has alpha; the screen branch below
        // passes 0.
        Graphics_D3D11_Batch_TargetHasAlpha(graph->Image->HasAlpha);
        // While the screen mask is on, drawing goes to its mask screen instead.
        return Graphics_D3D11_MaskScreen_BindIfOn();
    }
    Graphics_D3D11_Batch_TargetHasAlpha(0);
    const D3D11SubBackBuffer &sub = GraphicsD3D11.SubBackBuffer;
    SwapChainSlot *main = D3D11_MainSlot();
    // With neither a sub back buffer nor a main slot, the target slot keeps what it had and only
    // the depth target is set.
    if (sub.RenderView) Graphics_D3D11_DeviceState_SetRenderTarget(0, sub.MultiSampleTexture ? sub.MultiSampleTexture : sub.Texture, sub.RenderView);
    else if (main) Graphics_D3D11_DeviceState_SetRenderTarget(0, main->BufferTexture, main->BufferRenderView);
    Graphics_D3D11_DeviceState_SetDepthTarget(GraphicsD3D11.Depth.Texture, GraphicsD3D11.Depth.View);
    return Graphics_D3D11_MaskScreen_BindIfOn();
}

int Graphics_D3D11_SetTargetSlot(int slot, int target, int surface, int mip)
{
    // Slot 0 is refused because SetDrawScreen handles it, together with the depth target and the
    // mask screen.
    if (!GraphicsD3D11.D.Device || slot < 1 || slot > 7) return -1;
    // -1 empties the slot; other negative targets find no Graph and fail below.
    if (target == -1) return Graphics_D3D11_DeviceState_SetRenderTarget(slot, nullptr, nullptr);
    GraphRecord *graph = nullptr;
    ID3D11RenderTargetView *view = D3D11_GraphSlotView(GraphicsTargetSlot{target, surface, mip}, &graph);
    ID3D11Texture2D *texture = graph ? Graphics_D3D11_Graph_GetTexture(graph, 0) : nullptr;
    if (!view || !texture) return -1;
    return Graphics_D3D11_DeviceState_SetRenderTarget(slot, texture, view);
}

// ---- Present ----

int Graphics_D3D11_ScreenFlip()
{
    if (!GraphicsD3D11.D.Device) return -1;
    SwapChainSlot *main = D3D11_MainSlot();
    if (!main || !main->SwapChain) return -1;
    // In full screen of kind 2 no sub back buffer is made here, so drawing may go straight to the
    // swap chain. In the other modes the first flip moves the picture over and later flips find
    // the buffer ready.
    if (Window_IsWindowed() || Graphics.FullScreenKind != 2) Graphics_D3D11_SubBackBuffer_Setup();
    // Needed even after the set-up above, which returns before its own flush when the buffer
    // already exists.
    Graphics_D3D11_Batch_Flush(-1, 0);
    // If the window has been destroyed there is nothing to present to, and that is reported as
    // success.
    if (!WINAPI_PROC(IsWindow)(main->Window)) return 0;

    RECT client = {0, 0, 0, 0};
    WINAPI_PROC(GetClientRect)(main->Window, &client);
    UINT clientW = static_cast<UINT>(client.right - client.left), clientH = static_cast<UINT>(client.bottom - client.top);
    // A minimised window has no client area: the swap chain keeps its size.
    if (clientW && clientH && (clientW != main->BufferDesc.Width || clientH != main->BufferDesc.Height))
    {
        // Resizing throws away the swap chain buffer's content, so the picture must be in the sub
        // back buffer first. This matters when the call above was skipped.
        Graphics_D3D11_SubBackBuffer_Setup();
        Graphics_D3D11_SwapChain_Resize(GraphicsD3D11.MainSwapChain, clientW, clientH);
        // The resize is judged by whether a buffer is there, as it is released before
        // ResizeBuffers is tried.
        if (!main->BufferTexture) return -1;
    }

    const D3D11SubBackBuffer &sub = GraphicsD3D11.SubBackBuffer;
    if (sub.Texture && main->BufferRenderView)
    {
        int screenW, screenH;
        QueryScreenSize(&screenW, &screenH);
        RECT source = {0, 0, screenW, screenH};
        double sx = 1.0, sy = 1.0;
        Window_GetExtendRate(&sx, &sy);
        if (sx <= 0.0) sx = 1.0;
        if (sy <= 0.0) sy = 1.0;
        // The picture is placed at the window's extend rate: 640x480 at a rate of 1.5 fills
        // 960x720.
        RECT dest = {0, 0, static_cast<LONG>(screenW * sx), static_cast<LONG>(screenH * sy)};
        int fit[4];
        // Full screen of kind 2 ignores the rate and copies one to one. Otherwise a full-screen
        // rectangle from the display code, when it returns 0, replaces the scaled one.
        if (Graphics.FullScreenKind == 2 && !Window_IsWindowed()) dest = RECT{0, 0, screenW, screenH};
        else if (Display_GetFullScreenDestRect(fit) == 0) dest = RECT{fit[0], fit[1], fit[2], fit[3]};
        // A destination beyond the buffer is cut, and the source by the same proportion.
        LONG bufferW = static_cast<LONG>(main->BufferDesc.Width), bufferH = static_cast<LONG>(main->BufferDesc.Height);
        if (dest.right > bufferW)
        {
            // The source must be cut before dest.right changes, since the proportion uses the old
            // value. With a source of 640, a destination of 1280 and a buffer of 960, it loses 640
            // * 320 / 1280 = 160 and becomes 480, so the scale stays 2.
            source.right -= source.right * (dest.right - bufferW) / dest.right;
            dest.right = bufferW;
        }
        if (dest.bottom > bufferH)
        {
            source.bottom -= source.bottom * (dest.bottom - bufferH) / dest.bottom;
            dest.bottom = bufferH;
        }
        // With the discard swap effect the buffer holds nothing known: only where the picture
        // does not cover it (the bars of a fit to another shape) must it be cleared.
        if (dest.left > 0 || dest.top > 0 || dest.right < bufferW || dest.bottom < bufferH)
        {
            FLOAT color[4];
            D3D11_BackgroundColor(color);
            D3D11Call_ClearRenderTargetView(main->BufferRenderView, color);
        }
        // The transfer reads the single-sample texture, so the multisampled drawing has to be
        // resolved into it first.
        if (sub.MultiSampleTexture) D3D11Call_ResolveSubresource(sub.Texture, 0, sub.MultiSampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
        // A copy at the same size samples every texel at its centre: point sampling gives the
        // same pixels as bilinear filtering at a quarter of the texture reads.
        int scaled = dest.right - dest.left != source.right - source.left || dest.bottom - dest.top != source.bottom - source.top;
        Graphics_D3D11_SimpleTransfer(sub.ShaderView, &source, main->BufferTexture, main->BufferRenderView, &dest, scaled, 0);
    }

    // An interval of 0 presents at once, 1 waits for the next vertical blank.
    UINT sync = Graphics.NoVSyncWait ? 0 : 1;
    HRESULT presented = D3D11Call_SwapChain_Present(main->SwapChain, sync, 0);
    // A removal or reset reported here or by any call of the frame: the device is made again.
    int lost = Graphics_D3D11_DeviceLost_Check();
    // Tested before the result of Present, because that result may itself be the loss already
    // dealt with. A negative value means failure; a positive one ends the flip as a success
    // without the rebind below.
    if (lost != 0) return lost < 0 ? -1 : 0;
    if (presented < 0) return -1;
    Graphics_D3D11_DeviceState_Rebind();
    return 0;
}

// ---- Simple transfer ----

void Graphics_D3D11_Transfer_Release()
{
    // Every pointer is nulled, so a later Transfer_Create builds the whole set again.
    D3D11TransferObjects &t = GraphicsD3D11.Transfer;
    D3D11_ReleaseCounted(t.Blend, D3D11Call_ReleaseBlendState);
    D3D11_ReleaseCounted(t.BlendAlpha, D3D11Call_ReleaseBlendState);
    for (auto &sampler : t.Sampler) D3D11_ReleaseCounted(sampler, D3D11Call_ReleaseSamplerState);
    D3D11_ReleaseCounted(t.Rasterizer, D3D11Call_ReleaseRasterizerState);
    D3D11_ReleaseCounted(t.DepthStencil, D3D11Call_ReleaseDepthStencilState);
}

// Test hook: the creation of this step (0-6) is treated as refused.
static int D3D11Transfer_FailStep = -1;
// -1 switches the hook off. A step whose object already exists is skipped before the hook is
// looked at, so Transfer_Release must come first for the refusal to show.
void Graphics_D3D11_Transfer_TestHook_FailAt(int step) { D3D11Transfer_FailStep = step; }

// The simple-transfer state objects, in order, each with the line its failure logs.
static const OvWChar *const D3D11Transfer_Failures[7] = {
    OV_T("単純転送用の ID3D11BlendState の作成に失敗しました\n"),
    OV_T("単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n"),
    OV_T("最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n"),
    OV_T("バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n"),
    OV_T("最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n"),
    OV_T("単純転送用の ID3D11RasterizerState の作成に失敗しました\n"),
    OV_T("単純転送用の ID3D11DepthStencilState の作成に失敗しました\n"),
};

// Only fills in descriptions and needs no device; Transfer_Create makes the objects from them.
void Graphics_D3D11_Transfer_Describe(D3D11TransferDescs *out)
{
    *out = D3D11TransferDescs();
    // Plain transfer blends ONE/ZERO on every target, which writes the source unchanged.
    D3D11_BLEND_DESC &plain = out->Blend;
    for (auto &rt : plain.RenderTarget)
    {
        rt.BlendEnable = TRUE;
        rt.SrcBlend = rt.SrcBlendAlpha = D3D11_BLEND_ONE;
        rt.DestBlend = rt.DestBlendAlpha = D3D11_BLEND_ZERO;
        rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
    D3D11_BLEND_DESC &alpha = out->BlendAlpha;
    alpha = plain;
    // Changing target 0 is enough: IndependentBlendEnable is never set, and Direct3D then applies
    // target 0's blend to all targets. Alpha is blended by the same factors as colour, so a source
    // alpha of 0.5 over 1.0 leaves 0.5 * 0.5 + 1.0 * 0.5 = 0.75.
    alpha.RenderTarget[0].SrcBlend = alpha.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
    alpha.RenderTarget[0].DestBlend = alpha.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    // The order is fixed by use: SimpleTransferEx takes entry 0 for point and entry 1 for bilinear
    // sampling. Clamping keeps the picture's edges from mixing with the opposite side when it is
    // scaled.
    static const struct { D3D11_FILTER Filter; D3D11_TEXTURE_ADDRESS_MODE Address; } Samplers[3] = {
        {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP},
        {D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP},
        {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP},
    };
    for (int i = 0; i < 3; ++i)
    {
        D3D11_SAMPLER_DESC &sampler = out->Sampler[i];
        sampler.Filter = Samplers[i].Filter;
        sampler.AddressU = sampler.AddressV = sampler.AddressW = Samplers[i].Address;
        sampler.MipLODBias = 0.0f;
        sampler.MaxAnisotropy = 16;
        sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        sampler.MinLOD = -D3D11_FLOAT32_MAX;
        sampler.MaxLOD = D3D11_FLOAT32_MAX;
    }
    D3D11_RASTERIZER_DESC &raster = out->Rasterizer;
    raster.FillMode = D3D11_FILL_SOLID;
    // Clockwise triangles count as front faces here, so a quad with its corners in another order
    // would vanish.
    raster.CullMode = D3D11_CULL_BACK;
    raster.DepthClipEnable = TRUE;
    D3D11_DEPTH_STENCIL_DESC &depth = out->DepthStencil;
    // The quad must cover its target whatever the depth buffer holds, and must leave depth and
    // stencil unchanged.
    depth.DepthEnable = FALSE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    depth.StencilEnable = FALSE;
    depth.StencilReadMask = D3D11_DEFAULT_STENCIL_READ_MASK;
    depth.StencilWriteMask = D3D11_DEFAULT_STENCIL_WRITE_MASK;
    depth.FrontFace.StencilFailOp = depth.FrontFace.StencilDepthFailOp = depth.FrontFace.StencilPassOp = D3D11_STENCIL_OP_KEEP;
    depth.FrontFace.StencilFunc = D3D11_COMPARISON_ALWAYS;
    depth.BackFace = depth.FrontFace;
}

// Can be repeated after a failure: objects made before the failing step are kept, and the next
// call goes on with the missing ones.
int Graphics_D3D11_Transfer_Create()
{
    D3D11TransferObjects &t = GraphicsD3D11.Transfer;
    Log_AddText(OV_T("画像の単純転送処理の初期化... "));
    D3D11TransferDescs d;
    Graphics_D3D11_Transfer_Describe(&d);
    // Gives every step's pointer one common type for the null test and the reset. The order must
    // match the failure texts and the creation chain in the loop.
    IUnknown **objects[7] = {reinterpret_cast<IUnknown **>(&t.Blend), reinterpret_cast<IUnknown **>(&t.BlendAlpha),
                             reinterpret_cast<IUnknown **>(&t.Sampler[0]), reinterpret_cast<IUnknown **>(&t.Sampler[1]),
                             reinterpret_cast<IUnknown **>(&t.Sampler[2]), reinterpret_cast<IUnknown **>(&t.Rasterizer),
                             reinterpret_cast<IUnknown **>(&t.DepthStencil)};
    // Steps 2, 3 and 4 are samplers 0, 1 and 2, hence the step - 2 below.
    for (int step = 0; step < 7; ++step)
    {
        if (*objects[step]) continue; // an object that already exists is kept
        HRESULT result = E_FAIL;
        if (step == D3D11Transfer_FailStep) result = E_FAIL;
        else if (step == 0) result = D3D11Call_CreateBlendState(&d.Blend, &t.Blend);
        else if (step == 1) result = D3D11Call_CreateBlendState(&d.BlendAlpha, &t.BlendAlpha);
        else if (step <= 4) result = D3D11Call_CreateSamplerState(&d.Sampler[step - 2], &t.Sampler[step - 2]);
        else if (step == 5) result = D3D11Call_CreateRasterizerState(&d.Rasterizer, &t.Rasterizer);
        else result = D3D11Call_CreateDepthStencilState(&d.DepthStencil, &t.DepthStencil);
        if (result != S_OK)
        {
            *objects[step] = nullptr;
            Log_AddText(D3D11Transfer_Failures[step]);
            return -1;
        }
    }
    Log_AddText(D3D11_OK);
    return 0;
}

// X and Y are clip-space positions, U0 and V0 address the source, U1 and V1 the optional second
// texture. The members must stay in the layout that input layout 7 describes; one vertex is 24
// bytes.
struct D3D11TransferVertex
{
    float X, Y, U0, V0, U1, V1;
};

int Graphics_D3D11_SimpleTransfer(ID3D11ShaderResourceView *source, const RECT *sourceRect, ID3D11Texture2D *destTexture,
                                  ID3D11RenderTargetView *destView, const RECT *destRect, int bilinear, int alphaBlend)
{
    return Graphics_D3D11_SimpleTransferEx(source, sourceRect, destTexture, destView, destRect, bilinear, alphaBlend, nullptr);
}

// The size of the texture behind a view (0 x 0 when it has none).
static void D3D11_ViewSize(ID3D11ShaderResourceView *view, float *width, float *height)
{
    *width = *height = 0.0f;
    // GetResource adds a reference, which is given back once the size has been read. The cast
    // requires the view to be of a 2D texture.
    ID3D11Resource *resource = nullptr;
    view->GetResource(&resource);
    if (!resource) return;
    D3D11_TEXTURE2D_DESC desc;
    static_cast<ID3D11Texture2D *>(resource)->GetDesc(&desc);
    *width = static_cast<float>(desc.Width);
    *height = static_cast<float>(desc.Height);
    resource->Release();
}

// Draws one textured quad over destRect, or copies when that gives the same result. A null
// rectangle means the whole texture. Returns 0 when the copy or draw was issued and -1 when
// nothing was drawn.
int Graphics_D3D11_SimpleTransferEx(ID3D11ShaderResourceView *source, const RECT *sourceRect, ID3D11Texture2D *destTexture,
                                    ID3D11RenderTargetView *destView, const RECT *destRect, int bilinear, int alphaBlend,
                                    const D3D11TransferExtra *extra)
{
    if (!GraphicsD3D11.D.Device || !source || !destTexture || !destView) return -1;
    // The rectangle is dereferenced later whenever a second view is given, so it cannot be left
    // out.
    if (extra && extra->SecondView && !extra->SecondRect) return -1;
    // Drawing queued earlier must reach its target before this quad, or the order on screen would
    // change.
    Graphics_D3D11_Batch_Flush(-1, 0);
    ID3D11Resource *sourceResource = nullptr;
    // This reference has to be released on every way out below, including the failures.
    source->GetResource(&sourceResource);
    if (!sourceResource) return -1;
    D3D11_TEXTURE2D_DESC sd, dd;
    static_cast<ID3D11Texture2D *>(sourceResource)->GetDesc(&sd);
    destTexture->GetDesc(&dd);
    RECT src = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
    RECT dst = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dd.Width), static_cast<LONG>(dd.Height)};

    // A whole texture onto an equal one is a copy: the same pixels as a filtered draw, without
    // touching the pipeline state.
    int whole = src.left == 0 && src.top == 0 && dst.left == 0 && dst.top == 0 && src.right == static_cast<LONG>(sd.Width) &&
                src.bottom == static_cast<LONG>(sd.Height) && dst.right == static_cast<LONG>(dd.Width) && dst.bottom == static_cast<LONG>(dd.Height);
    // CopyResource demands equal size, format and sample count. Blending or an extra needs the
    // shader path, so those never take the copy. An unscaled flip onto a buffer of the same size
    // can end here.
    if (whole && !alphaBlend && !extra && sd.Width == dd.Width && sd.Height == dd.Height && sd.Format == dd.Format && sd.SampleDesc.Count == dd.SampleDesc.Count)
    {
        D3D11Call_CopyResource(destTexture, sourceResource);
        sourceResource->Release();
        return 0;
    }

    ID3D11VertexShader *vs = Graphics_D3D11_Shader_GetTransferVertexShader(0);
    // A pixel shader from the caller replaces the plain one, while the vertex shader and layout
    // stay, so it must accept the same inputs.
    ID3D11PixelShader *ps = extra && extra->PixelShader ? extra->PixelShader : Graphics_D3D11_Shader_GetTransferPixelShader();
    ID3D11InputLayout *layout = Graphics_D3D11_Shader_GetInputLayout(7);
    const D3D11TransferObjects &t = GraphicsD3D11.Transfer;
    // Room for four vertices, 96 bytes, is reserved before the buffer is fetched below.
    if (!vs || !ps || !layout || !t.Blend || Graphics_D3D11_CommonVertexBuffer_Reserve(sizeof(D3D11TransferVertex) * 4) < 0)
    {
        sourceResource->Release();
        return -1;
    }
    ID3D11Buffer *buffer = Graphics_D3D11_CommonVertexBuffer_Get();
    const float dw = static_cast<float>(dd.Width), dh = static_cast<float>(dd.Height);
    const float sw = static_cast<float>(sd.Width), sh = static_cast<float>(sd.Height);
    // Top-left, top-right, bottom-left, bottom-right: the transfer rasterizer culls back faces.
    const LONG xs[4] = {dst.left, dst.right, dst.left, dst.right}, ys[4] = {dst.top, dst.top, dst.bottom, dst.bottom};
    const LONG us[4] = {src.left, src.right, src.left, src.right}, vs4[4] = {src.top, src.top, src.bottom, src.bottom};
    // The second texture is read at its own rectangle, in its own size's coordinates.
    ID3D11ShaderResourceView *second = extra ? extra->SecondView : nullptr;
    float u1[4] = {0, 0, 0, 0}, v1[4] = {0, 0, 0, 0};
    if (second)
    {
        float w2, h2;
        D3D11_ViewSize(second, &w2, &h2);
        // A size of zero would be divided by when the coordinates are worked out.
        if (w2 <= 0.0f || h2 <= 0.0f)
        {
            sourceResource->Release();
            return -1;
        }
        const RECT &r2 = *extra->SecondRect;
        const LONG xs2[4] = {r2.left, r2.right, r2.left, r2.right}, ys2[4] = {r2.top, r2.top, r2.bottom, r2.bottom};
        for (int i = 0; i < 4; ++i)
        {
            u1[i] = xs2[i] / w2;
            v1[i] = ys2[i] / h2;
        }
    }
    // Pixels become clip space, with y negated because clip space points up. On a 640x480
    // destination x = 320 gives 320 / 640 * 2 - 1 = 0, y = 0 gives 1 and y = 480 gives -1. Source
    // coordinates are divided by the texture size, so pixel 160 of 640 gives 0.25.
    D3D11TransferVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = D3D11TransferVertex{xs[i] / dw * 2.0f - 1.0f, -(ys[i] / dh * 2.0f - 1.0f), us[i] / sw, vs4[i] / sh, u1[i], v1[i]};
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Discarding hands out fresh memory, so earlier draws that still read the buffer are not
    // disturbed and the processor need not wait. The old content is lost, so all four vertices are
    // written.
    if (D3D11Call_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK || !mapped.pData)
    {
        sourceResource->Release();
        return -1;
    }
    std::memcpy(mapped.pData, vertices, sizeof vertices);
    D3D11Call_Unmap(buffer, 0);

    // From here on the context is set directly, past the state cache, which keeps the caller's
    // bindings for the rebind at the end. This call also drops the other targets and the depth
    // view.
    D3D11Call_OMSetRenderTargets(1, &destView, nullptr);
    ID3D11ShaderResourceView *views[2] = {source, second};
    D3D11Call_PSSetShaderResources(0, second ? 2 : 1, views);
    // The viewport spans the whole destination texture because the positions were scaled by its
    // size; the destination rectangle acts only through the vertices.
    D3D11_VIEWPORT viewport = {0.0f, 0.0f, dw, dh, 0.0f, 1.0f};
    D3D11Call_RSSetViewports(1, &viewport);
    // All three sampler slots get the same filter, so a caller's pixel shader may sample from any
    // of them.
    ID3D11SamplerState *samplers[3] = {t.Sampler[bilinear ? 1 : 0], t.Sampler[bilinear ? 1 : 0], t.Sampler[bilinear ? 1 : 0]};
    D3D11Call_PSSetSamplers(0, 3, samplers);
    D3D11Call_RSSetState(t.Rasterizer);
    D3D11Call_OMSetDepthStencilState(t.DepthStencil, 0);
    static const FLOAT BlendFactor[4] = {0, 0, 0, 0};
    // A blend state from the caller wins over alphaBlend, which wins over the plain transfer.
    ID3D11BlendState *blend = extra && extra->Blend ? extra->Blend : alphaBlend ? t.BlendAlpha : t.Blend;
    D3D11Call_OMSetBlendState(blend, BlendFactor, 0xFFFFFFFF);
    // The strip forms two triangles, from corners 0-1-2 and 1-2-3, which together cover the
    // rectangle.
    D3D11Call_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    D3D11Call_IASetInputLayout(layout);
    UINT stride = sizeof(D3D11TransferVertex), offset = 0;
    D3D11Call_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    D3D11Call_VSSetShader(vs, nullptr, 0);
    D3D11Call_PSSetShader(ps, nullptr, 0);
    // A geometry shader left from earlier drawing would otherwise process the quad.
    D3D11Call_GSSetShader(nullptr, nullptr, 0);
    D3D11Call_Draw(4, 0);
    // Only real draws are counted; the copy path returns before this.
    ++Graphics.DrawCallCount;
    sourceResource->Release();
    // The source must not stay bound as a texture: a swap chain buffer cannot be resized while
    // a view of it is bound, and a sub back buffer must not be read while it is drawn into.
    D3D11Call_PSSetShaderResources(0, second ? 2 : 1, &D3D11StateCache.ShaderView[0]);
    // Every binding changed above comes back from the state cache.
    Graphics_D3D11_DeviceState_Rebind();
    return 0;
}
