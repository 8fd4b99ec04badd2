// The Direct3D 11 side of Graph images: piece textures, transfers with conversion and mip
// levels, draw-target read-back, copies between draw targets and Graphs, shadow maps, and the
// Graph module's dispatch functions. Called through OvGraphPlatform.h and by the drawing
// code's accessors.
#include "OvGraphicsD3D11Texture.h"
#include "OvGraphicsD3D11State.h"
#include "OvGraphPlatform.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include "OvMemory.h"
#include <cstring>

// Gives each Graph image its Direct3D 11 objects and moves pixels between those objects, main
// memory and draw targets. A record hangs off GraphImage's BackEnd pointer and holds one entry per
// image piece. It is built on the first creation call, filled by the create functions and freed by
// the release functions. Uploads clip the source against each piece, convert it in a staging
// buffer and send it with UpdateSubresource. Read-backs go the other way, through a CPU-readable
// staging texture that is mapped. The struct below is the state shared between calls: the main
// thread's buffer and the single open draw-target lock, which must be closed before another can
// open. The GraphPlatform functions at the end mostly check that this back end is running and then
// forward the call.
static struct
{
    void *CommonBuffer;              // grow-only staging memory of the main thread's transfers
    // Zero whenever CommonBuffer is null, so the size test alone decides whether the buffer can be
    // reused.
    std::size_t CommonBufferSize;
    ID3D11Texture2D *LockTexture;    // the staging texture of the open draw-target lock
    // The index that was mapped in LockTexture and has to be passed to Unmap again; it means
    // something only while LockTexture is not null.
    UINT LockSubresource;
} D3D11Tex;

// Both conditions are needed: the back end may be selected while its device does not exist, and
// creating or transferring textures needs the device.
static int D3D11Tex_Active() { return Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11 && GraphicsD3D11.D.Device != nullptr; }

// Returns null for a null image as well as for an image without a record, so callers need a single
// test for both.
static D3D11GraphTexture *D3D11Tex_Of(const GraphImage *image)
{
    return image ? static_cast<D3D11GraphTexture *>(image->BackEnd) : nullptr;
}

// ---- Accessors ----

static D3D11GraphPiece *D3D11Graph_Piece(const GraphRecord *graph, int pieceIndex)
{
    // The bounds come from the back end's record and not from the image, so a Graph whose textures
    // were not created gives null here instead of an index into a missing array.
    D3D11GraphTexture *texture = graph ? D3D11Tex_Of(graph->Image) : nullptr;
    if (!texture || pieceIndex < 0 || pieceIndex >= texture->PieceNum) return nullptr;
    return &texture->Pieces[pieceIndex];
}

ID3D11ShaderResourceView *Graphics_D3D11_Graph_GetShaderView(const GraphRecord *graph, int pieceIndex)
{
    D3D11GraphPiece *piece = D3D11Graph_Piece(graph, pieceIndex);
    return piece ? piece->ShaderView : nullptr;
}

ID3D11Texture2D *Graphics_D3D11_Graph_GetTexture(const GraphRecord *graph, int pieceIndex)
{
    D3D11GraphPiece *piece = D3D11Graph_Piece(graph, pieceIndex);
    return piece ? piece->Texture : nullptr;
}

// Render views exist for piece 0 only as far as this accessor is concerned. They are stored face
// by face, each face with its full run of mip levels, as D3D11Tex_CreateRenderViews lays them out.
// With 3 levels, surface 2 and mip 1 give index 2 * 3 + 1 = 7.
ID3D11RenderTargetView *Graphics_D3D11_Graph_GetRenderView(const GraphRecord *graph, int surface, int mip)
{
    D3D11GraphPiece *piece = D3D11Graph_Piece(graph, 0);
    if (!piece || !piece->RenderViews) return nullptr;
    int mips = D3D11Tex_Of(graph->Image)->MipCount;
    int index = surface * mips + mip;
    // mip is tested against the level count separately, because a mip that is too large could
    // still give an index inside the array and return a view of the next face.
    if (surface < 0 || mip < 0 || mip >= mips || index >= piece->RenderViewNum) return nullptr;
    return piece->RenderViews[index];
}

// Takes no surface argument because the depth texture has a single array slice: the faces of a
// cube map share one depth view per level.
ID3D11DepthStencilView *Graphics_D3D11_Graph_GetDepthView(const GraphRecord *graph, int mip)
{
    D3D11GraphPiece *piece = D3D11Graph_Piece(graph, 0);
    if (!piece || !piece->DepthViews || mip < 0 || mip >= piece->DepthViewNum) return nullptr;
    return piece->DepthViews[mip];
}

// ---- Creation and release ----

static void D3D11Tex_ReleaseDepth(D3D11GraphPiece *p, int handOver)
{
    if (p->DepthViews)
    {
        for (int i = 0; i < p->DepthViewNum; ++i)
            if (p->DepthViews[i]) D3D11Call_ReleaseDepthStencilView_ASync(p->DepthViews[i], handOver);
        OV_FREE(p->DepthViews);
        p->DepthViews = nullptr;
        p->DepthViewNum = 0;
    }
    if (p->DepthShaderView) D3D11Call_ReleaseShaderResourceView(p->DepthShaderView);
    p->DepthShaderView = nullptr;
    if (p->DepthTexture) D3D11Call_ReleaseTexture2D_ASync(p->DepthTexture, handOver);
    p->DepthTexture = nullptr;
}

// The state cache compares views by address: a released view left in it could make a later
// view at the same address look bound already.
static void D3D11Tex_Unbind(ID3D11ShaderResourceView *view)
{
    // The state call takes an array of views, so a variable holding null is needed whose address
    // can be passed as an array of one.
    static ID3D11ShaderResourceView *const None = nullptr;
    // A null view ends the loop at once. Otherwise every slot is searched, since one view can be
    // bound to several slots at the same time.
    for (int slot = 0; view && slot < D3D11STATE_SHADER_VIEW_NUM; ++slot)
        if (D3D11StateCache.ShaderView[slot] == view) Graphics_D3D11_DeviceState_SetPSShaderResources(slot, 1, &None);
}

// Clears the piece's shader views from the state cache while their addresses still belong to them,
// then releases the views and after them the textures they look at. The pointers are set to null,
// so a second call finds nothing to release.
static void D3D11Tex_ReleasePiece(D3D11GraphPiece *p)
{
    D3D11Tex_Unbind(p->ShaderView);
    D3D11Tex_Unbind(p->DepthShaderView);
    D3D11Tex_ReleaseDepth(p, 0);
    if (p->RenderViews)
    {
        for (int i = 0; i < p->RenderViewNum; ++i)
            if (p->RenderViews[i]) D3D11Call_ReleaseRenderTargetView(p->RenderViews[i]);
        OV_FREE(p->RenderViews);
        p->RenderViews = nullptr;
        p->RenderViewNum = 0;
    }
    if (p->ShaderView) D3D11Call_ReleaseShaderResourceView(p->ShaderView);
    if (p->Texture) D3D11Call_ReleaseTexture2D(p->Texture);
    if (p->MultiSampleTexture) D3D11Call_ReleaseTexture2D(p->MultiSampleTexture);
    p->ShaderView = nullptr;
    p->Texture = p->MultiSampleTexture = nullptr;
}

// Frees the pieces' device objects, then the piece array, then the record, and clears BackEnd so
// that D3D11Tex_Of reports no record. An image without a record returns early, which makes
// repeated calls harmless. A later creation call builds a new record from the image's description.
void Graphics_D3D11_Texture_Release(GraphImage *image)
{
    D3D11GraphTexture *t = D3D11Tex_Of(image);
    if (!t) return;
    // A texture still bound for drawing or sampling must not be released under the context.
    if (GraphicsD3D11.D.Context) Graphics_FlushBatch();
    for (int i = 0; i < t->PieceNum; ++i) D3D11Tex_ReleasePiece(&t->Pieces[i]);
    if (t->Pieces) OV_FREE(t->Pieces);
    OV_FREE(t);
    image->BackEnd = nullptr;
}

// The back end's record of the image, made from the image's description on first use.
static D3D11GraphTexture *D3D11Tex_Record(GraphImage *image)
{
    D3D11GraphTexture *t = D3D11Tex_Of(image);
    if (t) return t;
    t = static_cast<D3D11GraphTexture *>(OV_CALLOC(sizeof(D3D11GraphTexture)));
    if (!t) return nullptr;
    // Zeroed memory matters here: the create functions take a null pointer to mean that an object
    // still has to be made, and the release functions take it to mean that there is nothing to
    // release.
    t->Pieces = static_cast<D3D11GraphPiece *>(OV_CALLOC(sizeof(D3D11GraphPiece) * static_cast<std::size_t>(image->PieceNum)));
    if (!t->Pieces)
    {
        OV_FREE(t);
        return nullptr;
    }
    const GraphImageFormat &f = image->Format;
    t->PieceNum = image->PieceNum;
    t->RenderTarget = f.IsScreen;
    t->CubeMap = f.CubeMap;
    t->TextureOn = 1;
    t->OwnDepth = f.OwnDepth;
    t->DepthFormatNumber = f.DepthIndex;
    // Counts below 2 are stored as 1, so later code can multiply by MipCount and compare sample
    // counts without handling zero.
    t->SampleCount = f.SampleCount > 1 ? f.SampleCount : 1;
    t->SampleQuality = f.SampleQuality;
    t->MipCount = f.MipCount > 1 ? f.MipCount : 1;
    // FormatNumber is an index into GraphicsD3D11.Formats.Texture, not a DXGI format. Draw targets
    // choose between 37 and 36 by alpha, kept block formats between 17 and 18, and ordinary images
    // between 9 and 7. Whether the device offers the chosen entry is tested later, in
    // Graphics_D3D11_Texture_Create.
    if (f.IsScreen) t->FormatNumber = f.HasAlpha ? 37 : 36;
    else if (f.BlockFormat == 6 || f.BlockFormat == 7) t->FormatNumber = f.BlockFormat == 6 ? 17 : 18; // BC7 kept as it is
    else t->FormatNumber = f.HasAlpha ? 9 : 7;
    for (int i = 0; i < t->PieceNum; ++i)
    {
        // The texture's size is copied, which can be larger than the part of the picture the piece
        // shows; the transfer code compares the two to decide where edges need repeating.
        t->Pieces[i].Width = image->Pieces[i].TexWidth;
        t->Pieces[i].Height = image->Pieces[i].TexHeight;
    }
    // The record is attached only once it is complete, so a failed allocation above leaves the
    // image without one and a later call can try again.
    image->BackEnd = t;
    return t;
}

// Describes the single-sampled texture. D3D11Tex_CreatePiece copies this description and changes
// only the sample fields for the multisampled one, so both agree in size, format, levels and bind
// flags.
static void D3D11Tex_TextureDesc(D3D11_TEXTURE2D_DESC *desc, const D3D11GraphTexture *t, const D3D11GraphPiece *p, DXGI_FORMAT format)
{
    std::memset(desc, 0, sizeof *desc);
    desc->Width = static_cast<UINT>(p->Width);
    desc->Height = static_cast<UINT>(p->Height);
    desc->MipLevels = static_cast<UINT>(t->MipCount);
    // Direct3D 11 treats a cube map as an array of six 2D slices, and the cube flag in MiscFlags
    // is what allows a cube shader view on it.
    desc->ArraySize = t->CubeMap ? 6 : 1;
    desc->Format = format;
    desc->SampleDesc.Count = 1;
    desc->Usage = D3D11_USAGE_DEFAULT;
    desc->BindFlags = D3D11_BIND_SHADER_RESOURCE | (t->RenderTarget ? D3D11_BIND_RENDER_TARGET : 0);
    desc->MiscFlags = t->CubeMap ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
}

// Makes one render view for each face and level, stored at face * MipCount + mip, the order
// Graphics_D3D11_Graph_GetRenderView relies on. A cube map with 4 levels gets 6 * 4 = 24 views.
static int D3D11Tex_CreateRenderViews(const D3D11GraphTexture *t, D3D11GraphPiece *p, DXGI_FORMAT format, int handOver)
{
    int faces = t->CubeMap ? 6 : 1;
    p->RenderViews = static_cast<ID3D11RenderTargetView **>(OV_CALLOC(sizeof(ID3D11RenderTargetView *) * static_cast<std::size_t>(faces * t->MipCount)));
    if (!p->RenderViews)
    {
        Log_AddText(OV_T("テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n"));
        return -1;
    }
    p->RenderViewNum = faces * t->MipCount;
    // When a multisampled texture exists, drawing goes into it and not into the plain texture,
    // which is why read-back and copies also prefer it.
    ID3D11Texture2D *target = p->MultiSampleTexture ? p->MultiSampleTexture : p->Texture;
    for (int face = 0; face < faces; ++face)
        for (int mip = 0; mip < t->MipCount; ++mip)
        {
            D3D11_RENDER_TARGET_VIEW_DESC desc = {};
            desc.Format = format;
            if (t->CubeMap)
            {
                // A cube face is addressed as a one-slice window into the texture array, since a
                // render view has no cube dimension for a single face.
                desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                desc.Texture2DArray.MipSlice = static_cast<UINT>(mip);
                desc.Texture2DArray.FirstArraySlice = static_cast<UINT>(face);
                desc.Texture2DArray.ArraySize = 1;
            }
            else if (p->MultiSampleTexture)
                desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
            else
            {
                desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
                desc.Texture2D.MipSlice = static_cast<UINT>(mip);
            }
            if (D3D11Call_CreateRenderTargetView_ASync(target, &desc, &p->RenderViews[face * t->MipCount + mip], handOver) != S_OK)
            {
                Log_Printf(OV_T("テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d "), static_cast<int>(format), p->Width, p->Height);
                return -1;
            }
        }
    return 0;
}

// Builds the depth texture, one depth view per level and, where the format and the device permit,
// a shader view of the depth. Size and sample settings follow the colour target, because Direct3D
// 11 requires a render view and a depth view bound together to match in sample count and quality.
static int D3D11Tex_CreateDepth(const D3D11GraphTexture *t, D3D11GraphPiece *p, int handOver)
{
    D3D11Tex_ReleaseDepth(p, handOver);
    const D3D11Formats &formats = GraphicsD3D11.Formats;
    // A depth number outside 0 to 2 falls back to entry 0, which keeps the three lookups by this
    // index inside their tables.
    int depth = t->DepthFormatNumber >= 0 && t->DepthFormatNumber < 3 ? t->DepthFormatNumber : 0;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(p->Width);
    desc.Height = static_cast<UINT>(p->Height);
    desc.MipLevels = static_cast<UINT>(t->MipCount);
    desc.ArraySize = 1;
    desc.Format = formats.DepthTexture[depth];
    desc.SampleDesc.Count = static_cast<UINT>(t->UsedSampleCount);
    desc.SampleDesc.Quality = static_cast<UINT>(t->UsedSampleQuality);
    desc.Usage = D3D11_USAGE_DEFAULT;
    // D16_UNORM is a typed depth format that cannot be bound as a shader resource together with
    // depth, so shader reading is requested only for the other formats.
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL | (desc.Format == DXGI_FORMAT_D16_UNORM ? 0 : D3D11_BIND_SHADER_RESOURCE);
    if (D3D11Call_CreateTexture2D_ASync(&desc, nullptr, &p->DepthTexture, handOver) != S_OK)
    {
        // The second attempt gives up reading the depth in shaders but keeps the depth buffer
        // itself. BindFlags then no longer holds the shader flag, and the test near the end of the
        // function uses that to skip the shader view.
        p->DepthTexture = nullptr;
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (D3D11Call_CreateTexture2D_ASync(&desc, nullptr, &p->DepthTexture, handOver) != S_OK)
        {
            p->DepthTexture = nullptr;
            Log_AddText(OV_T("書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n"));
            return -1;
        }
    }
    p->DepthViews = static_cast<ID3D11DepthStencilView **>(OV_CALLOC(sizeof(ID3D11DepthStencilView *) * static_cast<std::size_t>(t->MipCount)));
    if (!p->DepthViews)
    {
        Log_AddText(OV_T("深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n"));
        return -1;
    }
    p->DepthViewNum = t->MipCount;
    for (int mip = 0; mip < t->MipCount; ++mip)
    {
        D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
        view.Format = formats.DepthView[depth];
        // UsedSampleCount is what the device really got, not what was requested. A multisampled
        // view has a dimension of its own without a level field, so MipSlice is set only in the
        // single-sampled case.
        if (t->UsedSampleCount < 2)
        {
            view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
            view.Texture2D.MipSlice = static_cast<UINT>(mip);
        }
        else
            view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
        if (D3D11Call_CreateDepthStencilView_ASync(p->DepthTexture, &view, &p->DepthViews[mip], handOver) != S_OK)
        {
            p->DepthViews[mip] = nullptr;
            Log_AddText(OV_T("深度バッファ用深度ステンシルビューの作成に失敗しました\n"));
            return -1;
        }
    }
    if (desc.Format != DXGI_FORMAT_D16_UNORM && (desc.BindFlags & D3D11_BIND_SHADER_RESOURCE))
    {
        D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = formats.DepthShaderView[depth];
        view.ViewDimension = t->UsedSampleCount < 2 ? D3D11_SRV_DIMENSION_TEXTURE2D : D3D11_SRV_DIMENSION_TEXTURE2DMS;
        view.Texture2D.MipLevels = static_cast<UINT>(t->MipCount);
        // Only shaders that read the depth use this view; without it drawing works the same.
        if (D3D11Call_CreateShaderResourceView_ASync(p->DepthTexture, &view, &p->DepthShaderView, handOver) != S_OK) p->DepthShaderView = nullptr;
    }
    return 0;
}

// Creates whatever the piece still lacks, testing each pointer first, so objects that already
// exist are kept. The order follows the dependencies: textures first, then the views made on them,
// then the clear that goes through those views.
static int D3D11Tex_CreatePiece(D3D11GraphTexture *t, D3D11GraphPiece *p, DXGI_FORMAT format, int screenSamples, int handOver)
{
    D3D11_TEXTURE2D_DESC desc;
    D3D11Tex_TextureDesc(&desc, t, p, format);
    if (t->UsedSampleCount > 1 && !p->MultiSampleTexture)
    {
        D3D11_TEXTURE2D_DESC ms = desc;
        ms.SampleDesc.Count = static_cast<UINT>(t->UsedSampleCount);
        ms.SampleDesc.Quality = static_cast<UINT>(t->UsedSampleQuality);
        if (D3D11Call_CreateTexture2D_ASync(&ms, nullptr, &p->MultiSampleTexture, handOver) != S_OK)
        {
            p->MultiSampleTexture = nullptr;
            Log_AddText(OV_T("マルチサンプルテクスチャの作成に失敗しました\n"));
            return -1;
        }
    }
    if (!p->Texture && D3D11Call_CreateTexture2D_ASync(&desc, nullptr, &p->Texture, handOver) != S_OK)
    {
        p->Texture = nullptr;
        Log_AddText(OV_T("テクスチャの作成に失敗しました\n"));
        return -1;
    }
    if (t->RenderTarget)
    {
        if (!p->RenderViews && D3D11Tex_CreateRenderViews(t, p, format, handOver) < 0) return -1;
        // A depth buffer of the screen's sample count cannot serve a target of another count.
        int mismatch = (t->UsedSampleCount > 1) != (screenSamples > 1);
        // A target has its own depth when the image asks for it or when only one of target and
        // screen is multisampled. A target with 1 sample beside a screen with 4 gives (0) != (1),
        // a mismatch, so depth is created. Otherwise any depth left on the piece is released.
        if (t->OwnDepth || mismatch)
        {
            if (!p->DepthTexture && D3D11Tex_CreateDepth(t, p, handOver) < 0) return -1;
        }
        else
            D3D11Tex_ReleaseDepth(p, handOver);
    }
    if (!p->ShaderView)
    {
        D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = format;
        if (t->CubeMap)
        {
            view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
            view.TextureCube.MipLevels = static_cast<UINT>(t->MipCount);
        }
        else
        {
            view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            view.Texture2D.MipLevels = static_cast<UINT>(t->MipCount);
        }
        // The shader view is made on the plain texture even when a multisampled one exists, so
        // shaders sample it as an ordinary 2D or cube texture.
        if (D3D11Call_CreateShaderResourceView_ASync(p->Texture, &view, &p->ShaderView, handOver) != S_OK)
        {
            p->ShaderView = nullptr;
            Log_Printf(OV_T("テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d "), static_cast<int>(format), p->Width, p->Height);
            return -1;
        }
    }
    // New textures have undefined contents, so a draw target starts as transparent black with its
    // depth at 1.0, the far end of the range. Only the depth part is cleared, and a piece without
    // depth views has a count of zero and skips that loop.
    if (t->RenderTarget)
    {
        static const FLOAT Clear[4] = {0, 0, 0, 0};
        for (int i = 0; i < p->RenderViewNum; ++i) D3D11Call_ClearRenderTargetView_ASync(p->RenderViews[i], Clear, handOver);
        for (int i = 0; i < p->DepthViewNum; ++i) D3D11Call_ClearDepthStencilView_ASync(p->DepthViews[i], D3D11_CLEAR_DEPTH, 1.0f, 0, handOver);
    }
    return 0;
}

// Makes the image's record if there is none, settles the sample count for the whole image and then
// creates the pieces one by one. A failure returns -1 at once and leaves the objects made so far
// in the record, where Graphics_D3D11_Texture_Release finds them.
int Graphics_D3D11_Texture_Create(GraphImage *image, int handOver)
{
    if (!GraphicsD3D11.D.Device) return -1;
    D3D11GraphTexture *t = D3D11Tex_Record(image);
    if (!t)
    {
        Log_AddText(OV_T("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n"));
        return -1;
    }
    if (!t->TextureOn) return 0;
    DXGI_FORMAT format = GraphicsD3D11.Formats.Texture[t->FormatNumber];
    // The format table marks an entry without a usable format as UNKNOWN, so this has to be tested
    // before the format reaches a create call.
    if (format == DXGI_FORMAT_UNKNOWN)
    {
        Log_AddText(OV_T("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n"));
        return -1;
    }
    t->UsedSampleCount = 1;
    t->UsedSampleQuality = 0;
    // Requested and used sample settings are kept apart. The used pair starts at 1 and 0 and takes
    // the request only for a texture that is not a cube map, on feature level 10.0 or higher. The
    // selection call gets pointers to both values, so it can change them to suit the format.
    if (t->SampleCount > 1 && !t->CubeMap && GraphicsD3D11.D.FeatureLevel >= D3D_FEATURE_LEVEL_10_0)
    {
        t->UsedSampleCount = t->SampleCount;
        t->UsedSampleQuality = t->SampleQuality;
        Graphics_D3D11_MultiSample_Select_ASync(format, &t->UsedSampleCount, &t->UsedSampleQuality, 0, handOver);
    }
    int screenSamples = Graphics.SampleCount > 1 ? Graphics.SampleCount : 1;
    for (int i = 0; i < t->PieceNum; ++i)
        if (D3D11Tex_CreatePiece(t, &t->Pieces[i], format, screenSamples, handOver) < 0) return -1;
    return 0;
}

// ---- Transfer ----

int Graphics_D3D11_Texture_SetupCommonBuffer(std::size_t bytes)
{
    // A buffer that is large enough is reused with its old contents still in it, so users must
    // write every byte they send. Growing it frees the old block, which makes pointers from an
    // earlier call invalid.
    if (D3D11Tex.CommonBufferSize >= bytes) return 0;
    if (D3D11Tex.CommonBuffer) OV_FREE(D3D11Tex.CommonBuffer);
    // Size is set to zero before the allocation, so a failure leaves a null pointer with size 0
    // and the next call tries again instead of taking the buffer for usable.
    D3D11Tex.CommonBufferSize = 0;
    D3D11Tex.CommonBuffer = OV_ALLOC(bytes);
    if (!D3D11Tex.CommonBuffer)
    {
        Log_AddText(OV_T("テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n"));
        return -1;
    }
    D3D11Tex.CommonBufferSize = bytes;
    return 0;
}

void Graphics_D3D11_Texture_ReleaseCommonBuffer()
{
    if (D3D11Tex.CommonBuffer) OV_FREE(D3D11Tex.CommonBuffer);
    D3D11Tex.CommonBuffer = nullptr;
    D3D11Tex.CommonBufferSize = 0;
}

// Tells whether block data of this kind has to be decoded before it can go into the image's
// texture. Kinds outside 1 to 7 return 0, as there is nothing to decode. Kinds 2 and 4 have no
// entry in the table and always return 1, as does an image without a record.
int Graphics_D3D11_MustConvertBlock(const GraphImage *image, int kind)
{
    if (kind < 1 || kind > 7) return 0;
    const D3D11GraphTexture *t = D3D11Tex_Of(image);
    if (!t || kind == 2 || kind == 4) return 1;
    static const DXGI_FORMAT Compressed[8] = {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_BC2_UNORM,
                                              DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM_SRGB};
    // Raw blocks fit only when the texture has exactly the matching format. Kind 6 gives 0 when
    // the image's table entry is BC7_UNORM, but 1 when it is BC7_UNORM_SRGB.
    return GraphicsD3D11.Formats.Texture[t->FormatNumber] != Compressed[kind];
}

static int D3D11Tex_IsSwizzle(const ColorFormat *a, const ColorFormat *b)
{
    // True only for two plain 32-bit formats with green and alpha in the same place and red and
    // blue exchanged. The further test on a's red mask restricts the exchange to the lowest and
    // the third byte, which is all the fast path in D3D11Tex_Convert can swap.
    return a->BytesPerPixel == 4 && b->BytesPerPixel == 4 && !a->ChannelCount && !b->ChannelCount && !a->Format && !b->Format &&
           a->MaskR == b->MaskB && a->MaskB == b->MaskR && a->MaskG == 0xff00 && b->MaskG == 0xff00 &&
           (a->MaskR == 0xff || a->MaskR == 0xff0000) && a->MaskA == 0xff000000u && b->MaskA == 0xff000000u;
}

// Converts w x h pixels at (sx, sy) of the source into dest (texture format, pitch).
static int D3D11Tex_Convert(void *dest, int destPitch, const ColorFormat *destFormat, const BaseImage *color, const BaseImage *alpha,
                            int sx, int sy, int w, int h)
{
    // The usual upload, 32-bit BGRA into RGBA or back, is one byte swap per pixel.
    if (!alpha && D3D11Tex_IsSwizzle(&color->Format, destFormat))
    {
        for (int y = 0; y < h; ++y)
        {
            // The row offset is computed in 64 bits and from Pitch, not from the width, because
            // rows can carry padding and a large image could overflow a 32-bit product.
            const std::uint32_t *s = reinterpret_cast<const std::uint32_t *>(static_cast<const std::uint8_t *>(color->Pixels) + static_cast<std::int64_t>(sy + y) * color->Pitch) + sx;
            std::uint32_t *d = reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(dest) + static_cast<std::int64_t>(y) * destPitch);
            for (int x = 0; x < w; ++x)
            {
                std::uint32_t v = s[x];
                // Green and alpha stay in place while the other two bytes trade positions. For
                // 0x80112233 the parts are 0x80002200, 0x11 and 0x330000, which together give
                // 0x80332211.
                d[x] = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
            }
        }
        return 0;
    }
    ColorConvertRequest q;
    Graph_InitConvert(&q, dest, destPitch, destFormat, color, alpha);
    // The request is set up for the images first and then narrowed to the wanted rectangle; right
    // and bottom are exclusive, hence sx + w and sy + h.
    q.SourceLeft = sx;
    q.SourceTop = sy;
    q.SourceRight = sx + w;
    q.SourceBottom = sy + h;
    return ConvertImageColor(&q);
}

// Repeats the last column and row of the w x h picture up to bw x bh, so that bilinear
// filtering at a piece's edge, and the mip levels, read the picture and not stale texels.
static void D3D11Tex_RepeatEdges(std::uint8_t *buffer, int pitch, int bytes, int w, int h, int bw, int bh)
{
    // Needs w and h of at least 1, since the source is column w - 1 and row h - 1. With w = 100
    // and bw = 128, columns 100 to 127 each become a copy of column 99.
    for (int y = 0; y < h; ++y)
    {
        std::uint8_t *row = buffer + static_cast<std::int64_t>(y) * pitch;
        for (int x = w; x < bw; ++x) std::memcpy(row + x * bytes, row + (w - 1) * bytes, static_cast<std::size_t>(bytes));
    }
    // Runs after the columns are filled and copies full rows of bw pixels, so the corner at the
    // lower right gets the picture's last pixel too.
    for (int y = h; y < bh; ++y)
        std::memcpy(buffer + static_cast<std::int64_t>(y) * pitch, buffer + static_cast<std::int64_t>(h - 1) * pitch, static_cast<std::size_t>(bw) * bytes);
}

static void *D3D11Tex_Staging(std::size_t bytes, int handOver, void **privateBlock, const OvWChar *message)
{
    *privateBlock = nullptr;
    // Without handOver the shared buffer is used and privateBlock stays null. With it, each call
    // gets a block of its own, so such a transfer cannot overwrite the main thread's staging
    // memory. The caller frees only what privateBlock holds.
    if (!handOver) return Graphics_D3D11_Texture_SetupCommonBuffer(bytes) < 0 ? nullptr : D3D11Tex.CommonBuffer;
    *privateBlock = OV_ALLOC(bytes);
    if (!*privateBlock) Log_AddText(message);
    return *privateBlock;
}

// Sends every mip level of the face, halving the level in the buffer's two halves in turn.
static void D3D11Tex_SendMips(const D3D11GraphTexture *t, const D3D11GraphPiece *p, const ColorFormat *texFormat, std::uint8_t *buffer,
                              std::size_t half, int face, int handOver)
{
    int bytes = texFormat->BytesPerPixel;
    BaseImage level = {};
    level.Format = *texFormat;
    level.Width = p->Width;
    level.Height = p->Height;
    level.Pitch = p->Width * bytes;
    level.Pixels = buffer;
    for (int mip = 0; mip < t->MipCount; ++mip)
    {
        // Subresources are numbered level by level within a face, so face 2 of a texture with 5
        // levels starts at 10. The null box replaces the whole level.
        D3D11Call_UpdateSubresource_ASync(p->Texture, static_cast<UINT>(face * t->MipCount + mip), nullptr, level.Pixels, static_cast<UINT>(level.Pitch), 0, handOver);
        if (mip + 1 == t->MipCount || (level.Width == 1 && level.Height == 1)) break;
        // The source and result of a halving must not overlap, so levels alternate: level 0 lies
        // in the first half, level 1 in the second, level 2 in the first again. Each level is no
        // larger than the one before, so a half sized for level 0 holds them all.
        std::uint8_t *next = static_cast<std::uint8_t *>(level.Pixels) == buffer ? buffer + half : buffer;
        // Each side stops at 1 on its own, so a 256 x 2 level is followed by 128 x 1 and then 64 x
        // 1.
        int nw = level.Width > 1 ? level.Width / 2 : 1;
        if (BaseImage_HalveMip(&level, next, nw * bytes) < 0) break;
        // The size and pitch are updated only after the halving, which still reads them as the
        // description of its source.
        level.Width = nw;
        level.Height = level.Height > 1 ? level.Height / 2 : 1;
        level.Pitch = nw * bytes;
        level.Pixels = next;
    }
}

// One piece's part of the transfer: (sx, sy, w, h) of the source into the texture at (tx, ty).
// A part that ends at the picture's edge inside a larger texture gets one repeated column and
// row; a whole piece of a mip-mapped texture is filled to the texture's size and halved down.
static int D3D11Tex_TransferPiece(const D3D11GraphTexture *t, const D3D11GraphPiece *p, const GraphImagePiece *part, const ColorFormat *texFormat,
                                  const BaseImage *color, const BaseImage *alpha, int sx, int sy, int tx, int ty, int w, int h, int handOver)
{
    int bytes = texFormat->BytesPerPixel;
    // Levels are rebuilt only when the transfer covers the whole piece, because halving needs the
    // complete picture. A smaller transfer takes the other path and writes level 0 alone.
    int mipped = t->MipCount >= 2 && tx == 0 && ty == 0 && w == part->Width && h == part->Height;
    // The extra column is added only if the part reaches the picture's edge and the texture has
    // room behind it. A piece 100 wide in a texture 128 wide, written from 0 to 100, gives bw =
    // 101; if the piece fills all 128, bw stays 128, as a wider box would leave the texture.
    int bw = mipped ? p->Width : w + (tx + w == part->Width && part->Width < p->Width ? 1 : 0);
    int bh = mipped ? p->Height : h + (ty + h == part->Height && part->Height < p->Height ? 1 : 0);
    int pitch = bw * bytes;
    // Size of one full level 0 image. A mip-mapped transfer asks for twice this, one half for each
    // side of the alternation in D3D11Tex_SendMips.
    std::size_t half = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(bh);
    void *privateBlock;
    std::uint8_t *buffer = static_cast<std::uint8_t *>(D3D11Tex_Staging(mipped ? half * 2 : half, handOver, &privateBlock,
        mipped ? OV_T("テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n")
               : OV_T("テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n")));
    if (!buffer) return -1;
    int faces = t->CubeMap ? 6 : 1, result = 0;
    for (int face = 0; face < faces && result == 0; ++face)
    {
        // Faces of a cube source lie one below the other.
        int faceY = color->FaceCount == 6 ? face * color->Height / 6 : 0;
        result = D3D11Tex_Convert(buffer, pitch, texFormat, color, alpha, sx, sy + faceY, w, h);
        if (result < 0) break;
        D3D11Tex_RepeatEdges(buffer, pitch, bytes, w, h, bw, bh);
        if (mipped)
        {
            D3D11Tex_SendMips(t, p, texFormat, buffer, half, face, handOver);
            continue;
        }
        // The box is given in texels with right and bottom exclusive, and includes the repeated
        // column and row. Front 0 and back 1 are the depth range of a 2D texture.
        D3D11_BOX box = {static_cast<UINT>(tx), static_cast<UINT>(ty), 0, static_cast<UINT>(tx + bw), static_cast<UINT>(ty + bh), 1};
        D3D11Call_UpdateSubresource_ASync(p->Texture, static_cast<UINT>(face * t->MipCount), &box, buffer, static_cast<UINT>(pitch), 0, handOver);
    }
    if (privateBlock) OV_FREE(privateBlock);
    return result;
}

// Splits one upload over the pieces of the image. The rectangles are left, top, right, bottom with
// the last two exclusive, and an empty one returns 0. Only the destination is clipped here, so
// sourceRect must already lie inside the source. A failure returns -1 and leaves earlier pieces
// updated.
int Graphics_D3D11_BltBaseImageToGraphImage(GraphImage *image, const BaseImage *color, const BaseImage *alpha, const int *sourceRect,
                                            int destX, int destY, int handOver)
{
    if (sourceRect[2] <= sourceRect[0] || sourceRect[3] <= sourceRect[1]) return 0;
    D3D11GraphTexture *t = D3D11Tex_Of(image);
    if (!t) return -1;
    const ColorFormat *texFormat = Graphics_D3D11_GetColorFormat(GraphicsD3D11.Formats.Texture[t->FormatNumber]);
    // Converting pixel by pixel needs an uncompressed texture format; block-compressed textures
    // are filled by GraphPlatform_TransferBlocks instead.
    if (!texFormat || texFormat->Format != 0) return -1;
    // A compressed source is logged and skipped with 0, so the caller does not see it as an error.
    if (color->Format.Format != 0)
    {
        Log_AddText(OV_T("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n"));
        return 0;
    }
    // Draws still waiting in the batch must reach the device with the old pixels before the
    // texture changes. A transfer with handOver set leaves the batch alone.
    if (!handOver) Graphics_FlushBatch();
    int w = sourceRect[2] - sourceRect[0], h = sourceRect[3] - sourceRect[1];
    for (int i = 0; i < t->PieceNum; ++i)
    {
        const GraphImagePiece &part = image->Pieces[i];
        // Intersects the destination rectangle with the piece, in image coordinates. With destX
        // 200, a width of 100 and pieces starting at 0 and 256, each 256 wide, the first piece
        // gets 200 to 256 and the second 256 to 300.
        int x1 = destX > part.X ? destX : part.X, y1 = destY > part.Y ? destY : part.Y;
        int x2 = destX + w < part.X + part.Width ? destX + w : part.X + part.Width;
        int y2 = destY + h < part.Y + part.Height ? destY + h : part.Y + part.Height;
        if (x2 <= x1 || y2 <= y1) continue;
        // Source positions move along with the clipped edge. In a transfer of 100 columns to destX
        // 200, the piece starting at 256 reads from source column 0 + 256 - 200 = 56 and writes at
        // its own column 0. A negative destX skips source columns in the same way.
        if (D3D11Tex_TransferPiece(t, &t->Pieces[i], &part, texFormat, color, alpha, sourceRect[0] + x1 - destX, sourceRect[1] + y1 - destY,
                                   x1 - part.X, y1 - part.Y, x2 - x1, y2 - y1, handOver) < 0)
            return -1;
    }
    return 0;
}

// ---- Block-compressed images kept as they are ----

int GraphPlatform_TakesBlockFormat(int kind)
{
    if (!D3D11Tex_Active()) return 0;
    // Each kind is tied to one table entry, the same 17 and 18 that D3D11Tex_Record assigns, and
    // is accepted only if the device filled that entry with the exact BC7 format.
    return (kind == 6 && GraphicsD3D11.Formats.Texture[17] == DXGI_FORMAT_BC7_UNORM) ||
           (kind == 7 && GraphicsD3D11.Formats.Texture[18] == DXGI_FORMAT_BC7_UNORM_SRGB);
}

// Each piece's texture gets its blocks of the image (first level, first face); the blocks of a
// texture larger than the image's edge stay zero.
int GraphPlatform_TransferBlocks(GraphImage *image, const BaseImage *blocks)
{
    D3D11GraphTexture *t = D3D11Tex_Of(image);
    // Blocks are copied without conversion, so the data must have the very block format the image
    // was described with.
    if (!D3D11Tex_Active() || !t || blocks->Format.Format != image->Format.BlockFormat) return -1;
    Graphics_FlushBatch();
    // BC7 stores each 4 x 4 pixel block in 16 bytes. Source sizes are rounded up so that a partly
    // covered block at the edge counts: 101 pixels make (101 + 3) / 4 = 26 blocks.
    const int blockBytes = 16, sourceBlocksX = (blocks->Width + 3) / 4, sourceBlocksY = (blocks->Height + 3) / 4;
    for (int i = 0; i < t->PieceNum; ++i)
    {
        const GraphImagePiece &part = image->Pieces[i];
        const int blocksX = part.TexWidth / 4, blocksY = part.TexHeight / 4, pitch = blocksX * blockBytes;
        const int firstX = part.X / 4, firstY = part.Y / 4;
        void *privateBlock;
        std::uint8_t *buffer = static_cast<std::uint8_t *>(D3D11Tex_Staging(static_cast<std::size_t>(pitch) * blocksY, 0, &privateBlock,
            OV_T("ブロック圧縮画像転送用メモリの確保に失敗しました\n")));
        if (!buffer) return -1;
        // The staging buffer may still hold an earlier transfer, and the upload sends all of it,
        // so the blocks beyond the image have to be cleared explicitly.
        std::memset(buffer, 0, static_cast<std::size_t>(pitch) * blocksY);
        // Limits the copy to the blocks the source has left. For an image 100 pixels wide, a piece
        // at 64 in a texture 64 wide has 16 block columns but copies only 25 - 16 = 9. A piece
        // wholly beyond the source gives zero or less, and the loop below then does nothing.
        int copyX = sourceBlocksX - firstX < blocksX ? sourceBlocksX - firstX : blocksX;
        for (int y = 0; y < blocksY && firstY + y < sourceBlocksY && copyX > 0; ++y)
            std::memcpy(buffer + static_cast<std::size_t>(y) * pitch,
                        static_cast<const std::uint8_t *>(blocks->Pixels) + static_cast<std::int64_t>(firstY + y) * blocks->Pitch + firstX * blockBytes,
                        static_cast<std::size_t>(copyX) * blockBytes);
        D3D11Call_UpdateSubresource(t->Pieces[i].Texture, 0, nullptr, buffer, static_cast<UINT>(pitch), 0);
        if (privateBlock) OV_FREE(privateBlock);
    }
    return 0;
}

// ---- Read-back ----

// A block-compressed texture read back: its blocks decoded, then converted like any other.
static int D3D11Tex_ConvertBlocks(const D3D11_MAPPED_SUBRESOURCE &mapped, const ColorFormat *format, const D3D11_TEXTURE2D_DESC &desc,
                                  ColorConvertRequest *q)
{
    BaseImage blocks = {};
    blocks.Format = *format;
    blocks.Width = static_cast<int>(desc.Width);
    blocks.Height = static_cast<int>(desc.Height);
    // Rows here are rows of blocks, one for every four pixel rows, with 16 bytes for each block. A
    // width of 100 gives 25 * 16 = 400 bytes.
    const int rowBytes = ((blocks.Width + 3) / 4) * 16, rows = (blocks.Height + 3) / 4;
    blocks.Pitch = rowBytes;
    blocks.Pixels = OV_ALLOC(static_cast<std::uint64_t>(rowBytes) * rows);
    if (!blocks.Pixels) return -1;
    // Copied row by row because the driver chooses the mapped row pitch, which can be larger than
    // the packed 400 bytes or so that the decoder's image uses.
    for (int y = 0; y < rows; ++y)
        std::memcpy(static_cast<std::uint8_t *>(blocks.Pixels) + static_cast<std::size_t>(y) * rowBytes,
                    static_cast<const std::uint8_t *>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch, static_cast<std::size_t>(rowBytes));
    int result = BaseImage_Decompress(&blocks);
    if (result == 0)
    {
        // Source, pitch and format are taken from the image after decoding, so the request
        // describes plain pixels. Its rectangle and destination were set by the caller and stay as
        // they are.
        q->Source = blocks.Pixels;
        q->SourcePitch = blocks.Pitch;
        q->SourceFormat = &blocks.Format;
        result = ConvertImageColor(q);
    }
    // Runs whether decoding and conversion worked or not, as the pixel memory belongs to this
    // function.
    BaseImage_Release(&blocks);
    return result;
}

// A CPU-readable copy of one subresource of the source (multisampled sources resolved first).
// The staging texture is the caller's; subresource receives the index to map in it.
static ID3D11Texture2D *D3D11Tex_StageCopy(ID3D11Texture2D *source, int mip, int slice, UINT *subresource, D3D11_TEXTURE2D_DESC *outDesc)
{
    D3D11_TEXTURE2D_DESC desc;
    source->GetDesc(&desc);
    if (mip < 0 || mip >= static_cast<int>(desc.MipLevels) || slice < 0 || slice >= static_cast<int>(desc.ArraySize)) return nullptr;
    // A level's side is halved once per level and never falls below 1: a 256 x 4 texture at level
    // 3 is 32 x 1.
    UINT levelWidth = desc.Width >> mip ? desc.Width >> mip : 1, levelHeight = desc.Height >> mip ? desc.Height >> mip : 1;
    ID3D11Texture2D *from = source, *down = nullptr;
    *subresource = static_cast<UINT>(slice) * desc.MipLevels + static_cast<UINT>(mip);
    // A multisampled texture cannot be copied to a staging texture or mapped, so the wanted level
    // is first resolved into a temporary single-sampled texture. That texture has just this one
    // level, which is why the index to map becomes 0 and desc is replaced by its description.
    if (desc.SampleDesc.Count > 1)
    {
        D3D11_TEXTURE2D_DESC d = desc;
        d.Width = levelWidth;
        d.Height = levelHeight;
        d.MipLevels = d.ArraySize = 1;
        d.SampleDesc.Count = 1;
        d.SampleDesc.Quality = 0;
        d.Usage = D3D11_USAGE_DEFAULT;
        d.BindFlags = 0;
        d.CPUAccessFlags = 0;
        d.MiscFlags = 0;
        if (D3D11Call_CreateTexture2D(&d, nullptr, &down) != S_OK)
        {
            Log_AddText(OV_T("ダウンサンプリング用テクスチャの作成に失敗しました\n"));
            return nullptr;
        }
        D3D11Call_ResolveSubresource(down, 0, source, *subresource, desc.Format);
        from = down;
        desc = d;
        *subresource = 0;
    }
    // Apart from usage and flags the staging texture has the same description as the one copied
    // from, as CopyResource needs matching size, format and levels. For a single-sampled source
    // this means all levels and slices are copied, and subresource picks the wanted one.
    D3D11_TEXTURE2D_DESC s = desc;
    s.Usage = D3D11_USAGE_STAGING;
    s.BindFlags = 0;
    s.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    s.MiscFlags = 0;
    ID3D11Texture2D *staging = nullptr;
    if (D3D11Call_CreateTexture2D(&s, nullptr, &staging) != S_OK)
    {
        staging = nullptr;
        Log_AddText(OV_T("描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n"));
    }
    else
        D3D11Call_CopyResource(staging, from);
    if (down) D3D11Call_ReleaseTexture2D(down);
    *outDesc = desc;
    // The staging texture may hold a whole level chain, but the caller works on one level, so the
    // size reported is that of the level.
    outDesc->Width = levelWidth;
    outDesc->Height = levelHeight;
    return staging;
}

// The texture a draw target's pixels are read from: a Graph's first piece, or the screen.
static ID3D11Texture2D *D3D11Tex_TargetTexture(const GraphRecord *graph, int *slice)
{
    if (graph)
    {
        D3D11GraphPiece *piece = D3D11Graph_Piece(graph, 0);
        if (!piece) return nullptr;
        // The multisampled texture is the one the render views draw into, so it holds the current
        // picture when it exists.
        return piece->MultiSampleTexture ? piece->MultiSampleTexture : piece->Texture;
    }
    *slice = 0;
    return Graphics_D3D11_GetScreenTexture();
}

// Copies the target's level into a staging texture, maps it and describes the clamped rectangle in
// out, whose pixels point straight into the mapped memory. They stay valid until
// Graphics_D3D11_DrawTarget_Unlock, which copies nothing back, so changes to them do not reach the
// target. A second lock while one is open is refused with -1.
int Graphics_D3D11_DrawTarget_Lock(const int *rect, BaseImage *out, const GraphRecord *graph, int surface, int mip)
{
    if (!out || D3D11Tex.LockTexture || !GraphicsD3D11.D.Context) return -1;
    Graphics_FlushBatch();
    // D3D11Tex_TargetTexture sets this to 0 for the screen, which has no faces; for a Graph the
    // requested surface remains.
    int slice = surface;
    ID3D11Texture2D *source = D3D11Tex_TargetTexture(graph, &slice);
    D3D11_TEXTURE2D_DESC desc;
    UINT subresource = 0;
    ID3D11Texture2D *staging = source ? D3D11Tex_StageCopy(source, mip, slice, &subresource, &desc) : nullptr;
    const ColorFormat *format = staging ? Graphics_D3D11_GetColorFormat(desc.Format) : nullptr;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (staging && format && D3D11Call_Map(staging, subresource, D3D11_MAP_READ, 0, &mapped) != S_OK)
    {
        Log_AddText(OV_T("描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n"));
        // Clearing format marks the texture as not mapped, so the failure path below releases it
        // without calling Unmap.
        format = nullptr;
    }
    // The rectangle is clamped to the level: a caller's rectangle must never read past it.
    int w = staging ? static_cast<int>(desc.Width) : 0, h = staging ? static_cast<int>(desc.Height) : 0;
    int r[4] = {0, 0, w, h};
    if (rect)
    {
        r[0] = rect[0] > 0 ? rect[0] : 0;
        r[1] = rect[1] > 0 ? rect[1] : 0;
        r[2] = rect[2] < w ? rect[2] : w;
        r[3] = rect[3] < h ? rect[3] : h;
    }
    // Failed steps and an empty rectangle after clamping all end here. Unmap is called only if
    // mapping worked, and the staging texture is released before returning, so no lock remains
    // open.
    if (!staging || !format || r[2] <= r[0] || r[3] <= r[1])
    {
        if (staging && format) D3D11Call_Unmap(staging, subresource);
        if (staging) D3D11Call_ReleaseTexture2D(staging);
        Log_AddText(OV_T("描画対象バッファのロックに失敗しました\n"));
        return -1;
    }
    std::memset(out, 0, sizeof *out);
    out->Format = *format;
    out->Pitch = static_cast<int>(mapped.RowPitch);
    out->Width = r[2] - r[0];
    out->Height = r[3] - r[1];
    // Steps to the rectangle's first pixel in the mapped level. With a left edge of 10, a top edge
    // of 20, a row pitch of 1024 and 4 bytes per pixel, the offset is 20 * 1024 + 40 = 20520.
    out->Pixels = static_cast<std::uint8_t *>(mapped.pData) + static_cast<std::int64_t>(r[1]) * mapped.RowPitch + r[0] * format->BytesPerPixel;
    D3D11Tex.LockTexture = staging;
    D3D11Tex.LockSubresource = subresource;
    return 0;
}

// Returns 0 with no lock open, so GraphPlatform_EndTextures can call it unconditionally. Clearing
// LockTexture is what permits the next lock.
int Graphics_D3D11_DrawTarget_Unlock()
{
    if (!D3D11Tex.LockTexture) return 0;
    D3D11Call_Unmap(D3D11Tex.LockTexture, D3D11Tex.LockSubresource);
    D3D11Call_ReleaseTexture2D(D3D11Tex.LockTexture);
    D3D11Tex.LockTexture = nullptr;
    return 0;
}

// The whole image into out (B8G8R8A8 of the image's size), piece by piece.
static int D3D11Tex_ReadImage(GraphImage *image, BaseImage *out)
{
    D3D11GraphTexture *t = D3D11Tex_Of(image);
    if (!t) return -1;
    Graphics_FlushBatch();
    for (int i = 0; i < t->PieceNum; ++i)
    {
        const D3D11GraphPiece &p = t->Pieces[i];
        const GraphImagePiece &part = image->Pieces[i];
        D3D11_TEXTURE2D_DESC desc;
        UINT subresource;
        // Reads level 0 of the first slice, so for a cube map only the first face is returned.
        ID3D11Texture2D *staging = D3D11Tex_StageCopy(p.MultiSampleTexture ? p.MultiSampleTexture : p.Texture, 0, 0, &subresource, &desc);
        if (!staging) return -1;
        const ColorFormat *format = Graphics_D3D11_GetColorFormat(desc.Format);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        int result = -1;
        if (format && D3D11Call_Map(staging, subresource, D3D11_MAP_READ, 0, &mapped) == S_OK)
        {
            ColorConvertRequest q = {};
            q.Dest = out->Pixels;
            q.DestPitch = out->Pitch;
            q.DestFormat = &out->Format;
            q.Source = mapped.pData;
            q.SourcePitch = static_cast<int>(mapped.RowPitch);
            q.SourceFormat = format;
            // The piece lands at its own position in the whole image, and only the part it shows
            // is read; the texels beyond Width and Height are padding.
            q.DestX = part.X;
            q.DestY = part.Y;
            q.SourceRight = part.Width;
            q.SourceBottom = part.Height;
            // Block formats carry a non-zero Format value and are decoded first. Both paths use
            // the same request, so position and size are handled alike.
            result = format->Format != 0 ? D3D11Tex_ConvertBlocks(mapped, format, desc, &q) : ConvertImageColor(&q);
            D3D11Call_Unmap(staging, subresource);
        }
        D3D11Call_ReleaseTexture2D(staging);
        if (result < 0) return -1;
    }
    return 0;
}

// Copies from a Graph, or from the screen if source is null, into dest. A texture that can be
// rendered to is filled on the GPU through a shader view of the source; one that cannot goes
// through main memory.
int Graphics_D3D11_Graph_CopyFromDrawTarget(const GraphRecord *source, const int *rect, GraphRecord *dest, int destX, int destY)
{
    Graphics_FlushBatch();
    D3D11GraphTexture *t = D3D11Tex_Of(dest->Image);
    if (!t) return -1;
    int w = rect[2] - rect[0], h = rect[3] - rect[1];
    // Without the render-target bind flag there is no render view to draw through, so the pixels
    // are locked, converted and uploaded like any other picture. The unlock follows even when the
    // upload fails, otherwise later locks would be refused.
    if (!t->RenderTarget)
    {
        BaseImage pixels;
        if (Graphics_D3D11_DrawTarget_Lock(rect, &pixels, source, 0, 0) < 0) return -1;
        int whole[4] = {0, 0, pixels.Width, pixels.Height};
        // The locked image already starts at the rectangle's corner, so its source rectangle
        // begins at 0, 0 and uses the clamped size.
        int result = Graphics_D3D11_BltBaseImageToGraphImage(dest->Image, &pixels, nullptr, whole, destX, destY, 0);
        Graphics_D3D11_DrawTarget_Unlock();
        return result;
    }
    ID3D11ShaderResourceView *view = nullptr;
    if (source)
        view = Graphics_D3D11_Graph_GetShaderView(source, 0);
    else
    {
        D3D11SubBackBuffer &sub = GraphicsD3D11.SubBackBuffer;
        if (sub.Texture)
        {
            // The shader view looks at the single-sampled texture, so the multisampled contents
            // have to be resolved into it before it is read.
            if (sub.MultiSampleTexture) D3D11Call_ResolveSubresource(sub.Texture, 0, sub.MultiSampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
            // The sub back buffer is preferred; the swap chain's own shader view is used only when
            // there is none and the main index is within the table.
            view = sub.ShaderView;
        }
        else if (GraphicsD3D11.MainSwapChain >= 0 && GraphicsD3D11.MainSwapChain < D3D11_SWAPCHAIN_MAX)
            view = GraphicsD3D11.SwapChains[GraphicsD3D11.MainSwapChain].BufferShaderView;
    }
    D3D11GraphPiece &p = t->Pieces[0];
    // If there is no view to read from or to draw into, nothing is copied and the call still
    // reports 0.
    if (!view || !p.RenderViews || !p.RenderViews[0]) return 0;
    RECT from = {rect[0], rect[1], rect[2], rect[3]};
    RECT to = {destX, destY, destX + w, destY + h};
    return Graphics_D3D11_SimpleTransfer(view, &from, p.MultiSampleTexture ? p.MultiSampleTexture : p.Texture, p.RenderViews[0], &to, 0, 0);
}

// Each piece the Graph shows goes to its place on the current draw target.
static int D3D11Tex_PutToTarget(const GraphRecord *graph, int x, int y, int alphaBlend)
{
    const GraphicsTargetSlot &slot = Graphics.TargetScreen[0];
    ID3D11Texture2D *texture;
    ID3D11RenderTargetView *view;
    // A target number of 0 or more names a Graph, whose surface and level choose the render view;
    // a negative one means the screen.
    if (slot.Target >= 0)
    {
        const GraphRecord *target = Graph_Get(slot.Target);
        D3D11GraphPiece *piece = D3D11Graph_Piece(target, 0);
        if (!piece) return -1;
        texture = piece->MultiSampleTexture ? piece->MultiSampleTexture : piece->Texture;
        view = Graphics_D3D11_Graph_GetRenderView(target, slot.Surface, slot.Mip);
    }
    else
    {
        texture = Graphics_D3D11_GetScreenTexture();
        view = Graphics_D3D11_GetScreenRenderView();
    }
    const GraphImage *image = graph->Image;
    for (int i = 0; i < graph->DrawPieceNum; ++i)
    {
        const GraphDrawPiece &d = graph->DrawPieces[i];
        const GraphImagePiece &p = image->Pieces[d.PieceIndex];
        // Texture coordinates are fractions of the texture's size, so they are scaled back to
        // texels; adding 0.5 before the cut rounds to the nearest. A U2 of 0.78125 in a texture
        // 256 wide gives 200.5, cut to 200.
        RECT from = {static_cast<LONG>(d.U1 * p.TexWidth + 0.5f), static_cast<LONG>(d.V1 * p.TexHeight + 0.5f),
                     static_cast<LONG>(d.U2 * p.TexWidth + 0.5f), static_cast<LONG>(d.V2 * p.TexHeight + 0.5f)};
        RECT to = {static_cast<LONG>(x + d.X1), static_cast<LONG>(y + d.Y1), static_cast<LONG>(x + d.X2), static_cast<LONG>(y + d.Y2)};
        if (Graphics_D3D11_SimpleTransfer(Graphics_D3D11_Graph_GetShaderView(graph, d.PieceIndex), &from, texture, view, &to, 0, alphaBlend) < 0)
            return -1;
    }
    return 0;
}

// ---- Shadow maps ----

int Graphics_D3D11_ShadowMap_Create(D3D11ShadowMap *map, int handOver)
{
    const D3D11Formats &formats = GraphicsD3D11.Formats;
    // Chooses the colour format that stores the depth values: entry 43 for 16-bit float, 42 for
    // other 16-bit data and 44 for every other size, where IsFloat is not looked at.
    int slot = map->DataBits == 16 ? (map->IsFloat ? 43 : 42) : 44;
    DXGI_FORMAT format = formats.Texture[slot];
    // The depth buffer's precision follows the data: table entry 0 for 16-bit maps, entry 2
    // otherwise.
    int depth = map->DataBits == 16 ? 0 : 2;
    if (format == DXGI_FORMAT_UNKNOWN)
    {
        Log_AddText(OV_T("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n"));
        return -1;
    }
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(map->Width);
    desc.Height = static_cast<UINT>(map->Height);
    desc.MipLevels = desc.ArraySize = 1;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    if (!map->DepthTexture)
    {
        desc.Format = formats.DepthTexture[depth];
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (D3D11Call_CreateTexture2D_ASync(&desc, nullptr, &map->DepthTexture, handOver) != S_OK)
        {
            map->DepthTexture = nullptr;
            Log_AddText(OV_T("シャドウマップ用深度バッファテクスチャの作成に失敗しました\n"));
            return -1;
        }
    }
    if (!map->DepthView)
    {
        D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
        view.Format = formats.DepthView[depth];
        view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        if (D3D11Call_CreateDepthStencilView_ASync(map->DepthTexture, &view, &map->DepthView, handOver) != S_OK)
        {
            map->DepthView = nullptr;
            Log_AddText(OV_T("シャドウマップ用深度ステンシルビューの作成に失敗しました\n"));
            return -1;
        }
    }
    if (!map->Texture)
    {
        // The description is shared with the depth texture above, so format and bind flags must
        // both be set again here. The map is drawn into first and sampled later, hence the two
        // flags.
        desc.Format = format;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        if (D3D11Call_CreateTexture2D_ASync(&desc, nullptr, &map->Texture, handOver) != S_OK)
        {
            map->Texture = nullptr;
            Log_AddText(OV_T("シャドウマップ用テクスチャの作成に失敗しました\n"));
            return -1;
        }
    }
    if (!map->RenderView)
    {
        D3D11_RENDER_TARGET_VIEW_DESC view = {};
        view.Format = format;
        view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        if (D3D11Call_CreateRenderTargetView_ASync(map->Texture, &view, &map->RenderView, handOver) != S_OK)
        {
            map->RenderView = nullptr;
            Log_Printf(OV_T("シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d "), static_cast<int>(format), map->Width, map->Height);
            return -1;
        }
    }
    if (!map->ShaderView)
    {
        D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = format;
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipLevels = 1;
        if (D3D11Call_CreateShaderResourceView_ASync(map->Texture, &view, &map->ShaderView, handOver) != S_OK)
        {
            map->ShaderView = nullptr;
            Log_Printf(OV_T("シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d "), static_cast<int>(format), map->Width, map->Height);
            return -1;
        }
    }
    return 0;
}

// Releases the views before the textures and skips null members, so a map that was only partly
// created can be passed. Clearing the pointers lets the create function start afresh.
void Graphics_D3D11_ShadowMap_Release(D3D11ShadowMap *map)
{
    if (map->ShaderView) D3D11Call_ReleaseShaderResourceView(map->ShaderView);
    if (map->RenderView) D3D11Call_ReleaseRenderTargetView(map->RenderView);
    if (map->Texture) D3D11Call_ReleaseTexture2D(map->Texture);
    if (map->DepthView) D3D11Call_ReleaseDepthStencilView(map->DepthView);
    if (map->DepthTexture) D3D11Call_ReleaseTexture2D(map->DepthTexture);
    map->ShaderView = nullptr;
    map->RenderView = nullptr;
    map->Texture = map->DepthTexture = nullptr;
    map->DepthView = nullptr;
}

// ---- Dispatch from the Graph module ----

int GraphPlatform_CreateTextures(GraphImage *image) { return D3D11Tex_Active() ? Graphics_D3D11_Texture_Create(image, 0) : 0; }

int GraphPlatform_ReleaseTextures(GraphImage *image)
{
    // Released even after the back end stopped: the counted objects must reach zero.
    Graphics_D3D11_Texture_Release(image);
    return 0;
}

// With another back end active or no device there is no texture to update, and 0 tells the caller
// that this is not an error.
int GraphPlatform_Transfer(GraphImage *image, const BaseImage *color, const BaseImage *alpha, const int *sourceRect, int destX, int destY)
{
    return D3D11Tex_Active() ? Graphics_D3D11_BltBaseImageToGraphImage(image, color, alpha, sourceRect, destX, destY, 0) : 0;
}

// Returns -1 and not 0 when inactive, because a caller that saw success would go on to use out,
// which has not been filled.
int GraphPlatform_LockTarget(const int *rect, BaseImage *out, const GraphRecord *graph, int surface, int mip)
{
    return D3D11Tex_Active() ? Graphics_D3D11_DrawTarget_Lock(rect, out, graph, surface, mip) : -1;
}

int GraphPlatform_UnlockTarget() { return D3D11Tex_Active() ? Graphics_D3D11_DrawTarget_Unlock() : 0; }

int GraphPlatform_CopyFromTarget(const GraphRecord *source, const int *rect, GraphRecord *dest, int destX, int destY)
{
    return D3D11Tex_Active() ? Graphics_D3D11_Graph_CopyFromDrawTarget(source, rect, dest, destX, destY) : 0;
}

// Reports -1 when inactive, unlike the copy above, so the caller can tell that nothing was drawn.
int GraphPlatform_PutToTarget(const GraphRecord *graph, int x, int y, int alphaBlend)
{
    return D3D11Tex_Active() ? D3D11Tex_PutToTarget(graph, x, y, alphaBlend) : -1;
}

int GraphPlatform_MustConvertBlock(const GraphImage *image, int kind) { return D3D11Tex_Active() ? Graphics_D3D11_MustConvertBlock(image, kind) : 0; }

int GraphPlatform_ReadImage(GraphImage *image, BaseImage *out) { return D3D11Tex_Active() ? D3D11Tex_ReadImage(image, out) : -1; }

// Closes a lock left open and frees the shared staging buffer. It does not test for an active back
// end, since both calls do nothing when there is nothing to free. The images' textures are not
// touched here; they go through GraphPlatform_ReleaseTextures.
int GraphPlatform_EndTextures()
{
    Graphics_D3D11_DrawTarget_Unlock();
    Graphics_D3D11_Texture_ReleaseCommonBuffer();
    return 0;
}
