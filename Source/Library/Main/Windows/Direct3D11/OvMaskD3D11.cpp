// The Direct3D 11 mask screen: the mask image mirrored in an 8-bit texture, the off-screen
// mask screen that drawing goes to while the mask is on, and its composition back onto the
// real draw target through the mask pixel shaders. Called by the screen mask (OvMask.cpp)
// through OvMaskPlatform.h, and by the back end's draw-target selection.
#include "OvMaskD3D11.h"
#include "OvGraph.h"
#include "OvGraphics.h"
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11Shader.h"
#include "OvGraphicsD3D11State.h"
#include "OvGraphicsD3D11Texture.h"
#include "OvLog.h"
#include "OvMask.h"

// The real draw target of one masked draw, remembered at its start.
struct D3D11MaskTarget
{
    ID3D11Texture2D *Texture;      // what its render view draws into (multisampled or not)
    ID3D11Texture2D *MultiSample;  // the multisampled texture to resolve before reading, or null
    ID3D11Texture2D *Resolved;     // the single-sampled texture behind ShaderView
    ID3D11ShaderResourceView *ShaderView;
    ID3D11RenderTargetView *RenderView;
    int HasAlpha;                  // its alpha channel is kept (a Graph with alpha)
};

static struct
{
    ID3D11Texture2D *ImageTexture;
    ID3D11ShaderResourceView *ImageView;
    ID3D11Texture2D *ScreenTexture;
    ID3D11ShaderResourceView *ScreenShaderView;
    ID3D11RenderTargetView *ScreenRenderView;
    int ScreenWidth, ScreenHeight;
    // The mask screen before a growth, kept between its two halves.
    ID3D11Texture2D *OldTexture;
    ID3D11ShaderResourceView *OldShaderView;
    ID3D11RenderTargetView *OldRenderView;
    D3D11MaskTarget Target;
    // The alpha step for targets with an alpha channel, made on first use.
    ID3D11PixelShader *AlphaShader[2]; // normal, reverse
    ID3D11BlendState *AlphaBlend;
    int AlphaRefused;                  // the compiler or device refused them: not tried again
} D3D11Mask;

template <class T> static void D3D11Mask_Release(T *&object, void (*release)(T *))
{
    if (!object) return;
    release(object);
    object = nullptr;
}

static int D3D11Mask_Fail(const OvWChar *text)
{
    Log_AddText(text);
    return -1;
}

static RECT D3D11Mask_Rect(const int r[4])
{
    RECT rect = {r[0], r[1], r[2], r[3]};
    return rect;
}

// ---- Mask image texture ----

static void D3D11Mask_Upload(const int r[4], const MaskImageView *image)
{
    if (!D3D11Mask.ImageTexture || !image || !image->Pixels) return;
    D3D11_BOX box = {static_cast<UINT>(r[0]), static_cast<UINT>(r[1]), 0, static_cast<UINT>(r[2]), static_cast<UINT>(r[3]), 1};
    const std::uint8_t *first = image->Pixels + static_cast<std::int64_t>(r[1]) * image->Pitch + r[0];
    D3D11Call_UpdateSubresource(D3D11Mask.ImageTexture, 0, &box, first, static_cast<UINT>(image->Pitch), 0);
}

// A single-level 2D texture of default usage and its shader view; -1 with the failing step's
// log line (what was made stays in the slots for the release).
static int D3D11Mask_MakeTexture(int width, int height, DXGI_FORMAT format, UINT bind, ID3D11Texture2D **texture,
                                 ID3D11ShaderResourceView **view, const OvWChar *textureFailure, const OvWChar *viewFailure)
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    if (D3D11Call_CreateTexture2D(&desc, nullptr, texture) != S_OK)
    {
        *texture = nullptr;
        return D3D11Mask_Fail(textureFailure);
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
    viewDesc.Format = format;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D.MipLevels = 1;
    if (D3D11Call_CreateShaderResourceView(*texture, &viewDesc, view) != S_OK)
    {
        *view = nullptr;
        return D3D11Mask_Fail(viewFailure);
    }
    return 0;
}

static int D3D11Mask_CreateImageTexture(const MaskImageView *image)
{
    if (D3D11Mask_MakeTexture(image->Width, image->Height, GraphicsD3D11.Formats.Texture[D3D11_TEXFORMAT_MASK], D3D11_BIND_SHADER_RESOURCE,
                              &D3D11Mask.ImageTexture, &D3D11Mask.ImageView, OV_T("マスクイメージ用テクスチャの作成に失敗しました\n"),
                              OV_T("マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました\n")) < 0)
        return -1;
    const int whole[4] = {0, 0, image->Width, image->Height};
    D3D11Mask_Upload(whole, image);
    return 0;
}

// ---- Mask screen ----

static int D3D11Mask_CreateScreen(int width, int height)
{
    if (D3D11Mask_MakeTexture(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                              &D3D11Mask.ScreenTexture, &D3D11Mask.ScreenShaderView, OV_T("マスク用スクリーンテクスチャの作成に失敗しました\n"),
                              OV_T("マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました\n")) < 0)
        return -1;
    D3D11_RENDER_TARGET_VIEW_DESC target = {};
    target.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (D3D11Call_CreateRenderTargetView(D3D11Mask.ScreenTexture, &target, &D3D11Mask.ScreenRenderView) != S_OK)
    {
        D3D11Mask.ScreenRenderView = nullptr;
        return D3D11Mask_Fail(OV_T("マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました\n"));
    }
    D3D11Mask.ScreenWidth = width;
    D3D11Mask.ScreenHeight = height;
    return 0;
}

int Graphics_D3D11_MaskScreen_Create(const MaskImageView *image)
{
    if (!GraphicsD3D11.D.Device) return 0;
    if (!image || !image->Pixels || image->Width <= 0 || image->Height <= 0) return -1;
    const D3D11Formats &formats = GraphicsD3D11.Formats;
    if (!formats.Texture[D3D11_TEXFORMAT_SCREEN])
        return D3D11Mask_Fail(OV_T("マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n"));
    if (!formats.Texture[D3D11_TEXFORMAT_MASK])
        return D3D11Mask_Fail(OV_T("マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした\n"));
    if (!D3D11Mask.ImageTexture && D3D11Mask_CreateImageTexture(image) < 0) return -1;
    if (!D3D11Mask.ScreenTexture && D3D11Mask_CreateScreen(image->Width, image->Height) < 0) return -1;
    return 0;
}

static void D3D11Mask_ReleaseImage()
{
    D3D11Mask_Release(D3D11Mask.ImageView, D3D11Call_ReleaseShaderResourceView);
    D3D11Mask_Release(D3D11Mask.ImageTexture, D3D11Call_ReleaseTexture2D);
}

static void D3D11Mask_ReleaseOld()
{
    D3D11Mask_Release(D3D11Mask.OldRenderView, D3D11Call_ReleaseRenderTargetView);
    D3D11Mask_Release(D3D11Mask.OldShaderView, D3D11Call_ReleaseShaderResourceView);
    D3D11Mask_Release(D3D11Mask.OldTexture, D3D11Call_ReleaseTexture2D);
}

// Render-target slots of the state cache that hold `texture` get `view` on `replacement`
// (null: emptied), so that nothing released stays bound. Returns whether slot 0 held it.
static int D3D11Mask_Rebind(ID3D11Texture2D *texture, ID3D11Texture2D *replacement, ID3D11RenderTargetView *view)
{
    int slot0 = 0;
    for (int i = 0; i < D3D11STATE_TARGET_NUM; ++i)
        if (texture && D3D11StateCache.TargetTexture[i] == texture)
        {
            Graphics_D3D11_DeviceState_SetRenderTarget(i, replacement, view);
            slot0 |= i == 0;
        }
    return slot0;
}

int Graphics_D3D11_MaskScreen_ResizeBegin()
{
    if (!GraphicsD3D11.D.Device) return 0;
    D3D11Mask_ReleaseOld();
    D3D11Mask.OldTexture = D3D11Mask.ScreenTexture;
    D3D11Mask.OldShaderView = D3D11Mask.ScreenShaderView;
    D3D11Mask.OldRenderView = D3D11Mask.ScreenRenderView;
    D3D11Mask.ScreenTexture = nullptr;
    D3D11Mask.ScreenShaderView = nullptr;
    D3D11Mask.ScreenRenderView = nullptr;
    D3D11Mask_ReleaseImage();
    return 0;
}

int Graphics_D3D11_MaskScreen_ResizeEnd(int oldWidth, int oldHeight, const MaskImageView *image)
{
    if (!GraphicsD3D11.D.Device) return 0;
    const int whole[4] = {0, 0, image->Width, image->Height};
    D3D11Mask_Upload(whole, image);
    int result = 0;
    // What was drawn into the old mask screen and not yet composed moves over.
    if (D3D11Mask.OldShaderView && D3D11Mask.ScreenTexture)
    {
        RECT area = {0, 0, oldWidth, oldHeight};
        result = Graphics_D3D11_SimpleTransfer(D3D11Mask.OldShaderView, &area, D3D11Mask.ScreenTexture, D3D11Mask.ScreenRenderView, &area, 0, 0);
    }
    D3D11Mask_Rebind(D3D11Mask.OldTexture, D3D11Mask.ScreenTexture, D3D11Mask.ScreenRenderView);
    D3D11Mask_ReleaseOld();
    return result;
}

int Graphics_D3D11_MaskScreen_UpdateImage(const int rect[4], const MaskImageView *image)
{
    if (!GraphicsD3D11.D.Device) return 0;
    if (!D3D11Mask.ImageTexture) return -1;
    D3D11Mask_Upload(rect, image);
    return 0;
}

int Graphics_D3D11_MaskScreen_Release()
{
    if (!GraphicsD3D11.D.Device) return 0;
    ID3D11Texture2D *screen = D3D11Mask.ScreenTexture;
    // The mask screen leaves the draw-target slots before it goes; slot 0 gets the real target.
    D3D11Mask.ScreenTexture = nullptr;
    if (D3D11Mask_Rebind(screen, nullptr, nullptr))
    {
        const GraphicsTargetSlot &slot = Graphics.TargetScreen[0];
        Graphics_D3D11_SetDrawScreen(slot.Target, slot.Surface, slot.Mip);
    }
    D3D11Mask.ScreenTexture = screen;
    D3D11Mask_Release(D3D11Mask.ScreenRenderView, D3D11Call_ReleaseRenderTargetView);
    D3D11Mask_Release(D3D11Mask.ScreenShaderView, D3D11Call_ReleaseShaderResourceView);
    D3D11Mask_Release(D3D11Mask.ScreenTexture, D3D11Call_ReleaseTexture2D);
    D3D11Mask_ReleaseImage();
    D3D11Mask_ReleaseOld();
    for (ID3D11PixelShader *&shader : D3D11Mask.AlphaShader) D3D11Mask_Release(shader, D3D11Call_ReleasePixelShader);
    D3D11Mask_Release(D3D11Mask.AlphaBlend, D3D11Call_ReleaseBlendState);
    D3D11Mask.AlphaRefused = 0;
    D3D11Mask.ScreenWidth = D3D11Mask.ScreenHeight = 0;
    D3D11Mask.Target = D3D11MaskTarget();
    return 0;
}

ID3D11Texture2D *Graphics_D3D11_MaskScreen_GetScreenTexture() { return D3D11Mask.ScreenTexture; }
ID3D11Texture2D *Graphics_D3D11_MaskScreen_GetImageTexture() { return D3D11Mask.ImageTexture; }

// ---- Draw target ----

static int D3D11Mask_IsOn() { return GraphicsD3D11.D.Device && D3D11Mask.ScreenTexture && D3D11Mask.ScreenRenderView && Mask_IsValid(); }

static int D3D11Mask_FindTarget(D3D11MaskTarget *out);

int Graphics_D3D11_MaskScreen_BindIfOn()
{
    // A target the mask cannot read back (a deeper surface or level) is drawn unmasked rather
    // than into a mask screen that would never be composed onto it.
    D3D11MaskTarget target;
    if (!D3D11Mask_IsOn() || D3D11Mask_FindTarget(&target) < 0) return 0;
    Graphics_D3D11_DeviceState_SetRenderTarget(0, D3D11Mask.ScreenTexture, D3D11Mask.ScreenRenderView);
    // A depth buffer of another size cannot go with the mask screen; 2D drawing does without.
    const D3D11_TEXTURE2D_DESC &depth = D3D11StateCache.DepthDesc;
    if (D3D11StateCache.DepthView &&
        (depth.Width != static_cast<UINT>(D3D11Mask.ScreenWidth) || depth.Height != static_cast<UINT>(D3D11Mask.ScreenHeight)))
        Graphics_D3D11_DeviceState_SetDepthTarget(nullptr, nullptr);
    return 0;
}

int Graphics_D3D11_MaskScreen_SetDrawTarget()
{
    if (!GraphicsD3D11.D.Device) return 0;
    Graphics_D3D11_Batch_Flush(-1, 0);
    // The selection binds the real target and hands over to the mask screen when it is on.
    const GraphicsTargetSlot &slot = Graphics.TargetScreen[0];
    return Graphics_D3D11_SetDrawScreen(slot.Target, slot.Surface, slot.Mip);
}

// The real draw target's objects: a drawable Graph's first surface, else the screen's buffer.
static int D3D11Mask_FindTarget(D3D11MaskTarget *out)
{
    *out = D3D11MaskTarget();
    const GraphicsTargetSlot &slot = Graphics.TargetScreen[0];
    if (slot.Target >= 0)
    {
        // Only the top surface and level match the mask screen's pixels one to one.
        GraphRecord *graph = slot.Surface == 0 && slot.Mip == 0 ? Graph_Get(slot.Target) : nullptr;
        const D3D11GraphTexture *record = graph && graph->Image ? static_cast<const D3D11GraphTexture *>(graph->Image->BackEnd) : nullptr;
        if (!record || !record->Pieces) return -1;
        out->Resolved = Graphics_D3D11_Graph_GetTexture(graph, 0);
        out->MultiSample = record->Pieces[0].MultiSampleTexture;
        out->ShaderView = Graphics_D3D11_Graph_GetShaderView(graph, 0);
        out->RenderView = Graphics_D3D11_Graph_GetRenderView(graph, 0, 0);
        out->HasAlpha = graph->Image->HasAlpha;
    }
    else if (GraphicsD3D11.SubBackBuffer.Texture)
    {
        const D3D11SubBackBuffer &sub = GraphicsD3D11.SubBackBuffer;
        out->Resolved = sub.Texture;
        out->MultiSample = sub.MultiSampleTexture;
        out->ShaderView = sub.ShaderView;
        out->RenderView = sub.RenderView;
    }
    else
    {
        int index = GraphicsD3D11.MainSwapChain;
        if (index < 0 || index >= D3D11_SWAPCHAIN_MAX || !GraphicsD3D11.SwapChains[index].Used) return -1;
        const SwapChainSlot &main = GraphicsD3D11.SwapChains[index];
        out->Resolved = main.BufferTexture;
        out->ShaderView = main.BufferShaderView;
        out->RenderView = main.BufferRenderView;
    }
    out->Texture = out->MultiSample ? out->MultiSample : out->Resolved;
    return out->Texture && out->ShaderView && out->RenderView ? 0 : -1;
}

int Graphics_D3D11_MaskScreen_DrawBegin(const int rect[4])
{
    if (!D3D11Mask_IsOn()) return 0;
    if (D3D11Mask_FindTarget(&D3D11Mask.Target) < 0) return -1;
    D3D11MaskTarget &t = D3D11Mask.Target;
    // Whatever is queued belongs to the previous draw and must land before the target is read.
    Graphics_D3D11_Batch_Flush(-1, 0);
    if (t.MultiSample)
    {
        D3D11_TEXTURE2D_DESC desc;
        t.Resolved->GetDesc(&desc);
        D3D11Call_ResolveSubresource(t.Resolved, 0, t.MultiSample, 0, desc.Format);
    }
    RECT r = D3D11Mask_Rect(rect);
    return Graphics_D3D11_SimpleTransfer(t.ShaderView, &r, D3D11Mask.ScreenTexture, D3D11Mask.ScreenRenderView, &r, 0, 0);
}

// The alpha step's shader and blend state (alpha written alone, MIN of both); 0 or -1.
static int D3D11Mask_PrepareAlphaStep(int reverse)
{
    if (D3D11Mask.AlphaShader[reverse] && D3D11Mask.AlphaBlend) return 0;
    if (D3D11Mask.AlphaRefused) return -1;
    static const D3D_SHADER_MACRO Reverse[2] = {{"MASK_REVERSE", "1"}, {nullptr, nullptr}};
    ID3DBlob *code = nullptr;
    if (!D3D11Mask.AlphaShader[reverse] &&
        (Graphics_D3D11_Shader_Compile("Mask_PS.hlsl", "MaskAlpha_PS", "ps_4_0", reverse ? Reverse : nullptr, &code) < 0 ||
         D3D11Call_CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &D3D11Mask.AlphaShader[reverse]) != S_OK))
        D3D11Mask.AlphaShader[reverse] = nullptr;
    if (code) code->Release();
    if (!D3D11Mask.AlphaBlend)
    {
        D3D11_BLEND_DESC desc = {};
        D3D11_RENDER_TARGET_BLEND_DESC &target = desc.RenderTarget[0];
        target.BlendEnable = TRUE;
        target.SrcBlend = target.DestBlend = target.SrcBlendAlpha = target.DestBlendAlpha = D3D11_BLEND_ONE;
        target.BlendOp = target.BlendOpAlpha = D3D11_BLEND_OP_MIN;
        target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALPHA;
        if (D3D11Call_CreateBlendState(&desc, &D3D11Mask.AlphaBlend) != S_OK) D3D11Mask.AlphaBlend = nullptr;
    }
    if (D3D11Mask.AlphaShader[reverse] && D3D11Mask.AlphaBlend) return 0;
    Log_AddText(OV_T("マスク処理用のアルファ値を保つシェーダーの準備に失敗しました\n"));
    D3D11Mask.AlphaRefused = 1;
    return -1;
}

int Graphics_D3D11_MaskScreen_Apply(const int rect[4], int reverse)
{
    if (!D3D11Mask_IsOn() || !D3D11Mask.ImageView || !D3D11Mask.Target.RenderView) return 0;
    if (rect[0] >= rect[2] || rect[1] >= rect[3]) return 0;
    const D3D11MaskTarget &t = D3D11Mask.Target;
    RECT r = D3D11Mask_Rect(rect);
    // The mask shaders give alpha 1 where drawing may land and 0 elsewhere (the compilers the
    // library must run on have no discard), so the composition blends by that alpha.
    reverse = reverse ? 1 : 0;
    D3D11TransferExtra extra = {Graphics_D3D11_Shader_GetMaskPixelShader(-1, reverse), D3D11Mask.ImageView, &r, nullptr};
    if (!extra.PixelShader) return -1;
    int result = Graphics_D3D11_SimpleTransferEx(D3D11Mask.ScreenShaderView, &r, t.Texture, t.RenderView, &r, 0, 1, &extra);
    // That blend leaves alpha 1 where drawing landed; a target that keeps alpha gets the drawn one.
    if (result == 0 && t.HasAlpha && D3D11Mask_PrepareAlphaStep(reverse) == 0)
    {
        D3D11TransferExtra alpha = {D3D11Mask.AlphaShader[reverse], D3D11Mask.ImageView, &r, D3D11Mask.AlphaBlend};
        result = Graphics_D3D11_SimpleTransferEx(D3D11Mask.ScreenShaderView, &r, t.Texture, t.RenderView, &r, 0, 0, &alpha);
    }
    D3D11Mask.Target = D3D11MaskTarget();
    return result;
}
