// Graph handles: creation from base images, drawable screens, views and tiles of a shared
// image, the piece split, deletion, the dump and the restore after a lost device. Called by
// the public image functions (OvGraphPublic.cpp), the graphics core and the window's paused
// screen.
#include "OvGraph.h"
#include "OvText.h"
#include "OvGraphPlatform.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include "OvMemory.h"
#include <cstring>

// Larger images would overflow the 32-bit sizes of rows and pieces somewhere on the way.
static const std::int64_t GRAPH_PIXEL_LIMIT = 0x10000000; // 16384 x 16384

// ---- Lookup ----

GraphRecord *Graph_Get(int handle)
{
    if (handle < 0 || HANDLE_GET_TYPE(handle) != HANDLETYPE_GRAPH) return nullptr;
    if (!GetHandleRecordOfType(handle, HANDLETYPE_GRAPH)) return nullptr;
    // The record may move or die while its load finishes, so it is looked up again afterwards.
    if (WaitHandleLoad(handle) < 0) return nullptr;
    return reinterpret_cast<GraphRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_GRAPH));
}

int Graph_RecordSize() { return static_cast<int>(sizeof(GraphRecord)); }

void Graph_DefaultCreateParams(GraphCreateParams *params)
{
    std::memset(params, 0, sizeof *params);
}

// ---- Piece split ----

int Graph_SplitAxis(int size, int maxSize, int blockAlign, int *sizes, int maxPieces)
{
    if (size <= 0 || maxSize <= 0 || maxPieces <= 0) return -1;
    int minimum = blockAlign > 1 ? 4 : 1;
    if (size <= maxSize)
    {
        sizes[0] = minimum > 1 ? (size + 3) & ~3 : size;
        return 1;
    }
    int count = 0, piece = maxSize, left = size;
    for (;;)
    {
        if (count >= maxPieces) return -1;
        sizes[count++] = piece;
        left -= piece;
        if (left <= 0) break;
        // A remainder close to the piece just cut is covered by doubling that piece.
        if (left > piece * 3 / 4 && piece < maxSize)
        {
            sizes[count - 1] = piece * 2;
            break;
        }
        while (piece > left && piece / 2 >= minimum) piece /= 2;
    }
    if (count >= 2 && sizes[count - 1] == sizes[count - 2] && sizes[count - 1] * 2 <= maxSize)
    {
        sizes[count - 2] *= 2;
        --count;
    }
    return count;
}

// ---- GraphImage ----

static void Graph_Image_Release(GraphImage *image)
{
    if (!image || --image->RefCount > 0) return;
    GraphPlatform_ReleaseTextures(image);
    if (MemImg_IsValid(&image->Soft)) MemImg_Release(&image->Soft);
    if (image->Pieces) OV_FREE(image->Pieces);
    OV_FREE(image);
}

static int Graph_PowerOfTwo(int size, int maxSize)
{
    int p = 1;
    while (p < size && p < maxSize / 2 + 1) p *= 2;
    return p < size ? size : p;
}

// The levels of a mip chain down to one texel for a texture of that size, at most wished.
static int Graph_MipLevels(int width, int height, int wished)
{
    int levels = 1;
    while ((width > 1 || height > 1) && levels < wished)
    {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

// The piece grid of the image by the device's texture limit (one piece in software mode).
static int Graph_Image_SetupPieces(GraphImage *image)
{
    int maxSize = image->Format.Hardware && Graphics.Caps.MaxTextureSize > 0 ? Graphics.Caps.MaxTextureSize : 0x7fffffff;
    int align = image->Format.BlockFormat ? 4 : 1;
    int sizesX[GRAPH_AXIS_PIECE_MAX], sizesY[GRAPH_AXIS_PIECE_MAX];
    int nx = Graph_SplitAxis(image->Width, maxSize, align, sizesX, GRAPH_AXIS_PIECE_MAX);
    int ny = Graph_SplitAxis(image->Height, maxSize, align, sizesY, GRAPH_AXIS_PIECE_MAX);
    if (nx <= 0 || ny <= 0) return -1;
    // Mip levels halve the texture down to one texel: its sides are powers of two.
    for (int i = 0; image->Format.MipCount > 1 && i < nx; ++i) sizesX[i] = Graph_PowerOfTwo(sizesX[i], maxSize);
    for (int j = 0; image->Format.MipCount > 1 && j < ny; ++j) sizesY[j] = Graph_PowerOfTwo(sizesY[j], maxSize);
    image->Pieces = static_cast<GraphImagePiece *>(OV_CALLOC(sizeof(GraphImagePiece) * static_cast<std::size_t>(nx * ny)));
    if (!image->Pieces) return -1;
    if (image->Format.MipCount > 1)
    {
        // Every piece has the same number of levels: the smallest one decides.
        int minX = sizesX[0], minY = sizesY[0];
        for (int i = 1; i < nx; ++i) minX = sizesX[i] < minX ? sizesX[i] : minX;
        for (int j = 1; j < ny; ++j) minY = sizesY[j] < minY ? sizesY[j] : minY;
        image->Format.MipCount = Graph_MipLevels(minX, minY, image->Format.MipCount);
    }
    image->PieceNumX = nx;
    image->PieceNumY = ny;
    image->PieceNum = nx * ny;
    int y = 0;
    for (int j = 0; j < ny; ++j)
    {
        int x = 0;
        for (int i = 0; i < nx; ++i)
        {
            GraphImagePiece &p = image->Pieces[j * nx + i];
            p.X = x;
            p.Y = y;
            p.TexWidth = sizesX[i];
            p.TexHeight = sizesY[j];
            p.Width = image->Width - x < sizesX[i] ? image->Width - x : sizesX[i];
            p.Height = image->Height - y < sizesY[j] ? image->Height - y : sizesY[j];
            x += sizesX[i];
        }
        y += sizesY[j];
    }
    return 0;
}

// A new image with its pieces and its empty pixel store (textures or software image).
static GraphImage *Graph_Image_Create(const GraphImageFormat *format, int width, int height)
{
    GraphImage *image = static_cast<GraphImage *>(OV_CALLOC(sizeof(GraphImage)));
    if (!image)
    {
        Log_AddText(OV_T("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n"));
        return nullptr;
    }
    image->RefCount = 1;
    image->Format = *format;
    image->Width = width;
    image->Height = height;
    image->HasAlpha = format->HasAlpha;
    image->IsScreen = format->IsScreen;
    if (Graph_Image_SetupPieces(image) < 0)
    {
        Log_AddText(OV_T("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n"));
        Graph_Image_Release(image);
        return nullptr;
    }
    if (format->Hardware)
    {
        if (GraphPlatform_CreateTextures(image) < 0)
        {
            Graph_Image_Release(image);
            return nullptr;
        }
        return image;
    }
    // Software: one 32-bit image; its alpha, when it has one, sits in the pixels themselves.
    if (MemImg_Create(&image->Soft, width, height, -1, 0, 1, 0, format->HasAlpha, 0, nullptr) < 0)
    {
        Log_AddText(OV_T("メモリイメージの作成に失敗しました\n"));
        Graph_Image_Release(image);
        return nullptr;
    }
    MemImg_Fill(&image->Soft, nullptr, 0);
    return image;
}

// ---- The record ----

// The pieces the Graph's rectangle touches, with the part of each it shows.
static int Graph_SetupDrawInfo(int handle)
{
    GraphRecord *graph = reinterpret_cast<GraphRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_GRAPH));
    const GraphImage *image = graph->Image;
    int x1 = graph->UsePosX, y1 = graph->UsePosY, x2 = x1 + graph->Width, y2 = y1 + graph->Height;
    int count = 0;
    for (int i = 0; i < image->PieceNum; ++i)
    {
        const GraphImagePiece &p = image->Pieces[i];
        if (p.X < x2 && p.X + p.Width > x1 && p.Y < y2 && p.Y + p.Height > y1) ++count;
    }
    if (count == 0)
    {
        Log_AddText(OV_T("テクスチャ描画情報の作成に失敗しました\n"));
        return -1;
    }
    if (count > GRAPH_DRAWPIECE_ROOM)
    {
        int size = static_cast<int>(sizeof(GraphRecord) + sizeof(GraphDrawPiece) * static_cast<std::size_t>(count - GRAPH_DRAWPIECE_ROOM));
        if (ResizeHandleRecord(handle, size) < 0)
        {
            Log_AddText(OV_T("画像描画情報格納用メモリの確保に失敗しました\n"));
            return -1;
        }
        graph = reinterpret_cast<GraphRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_GRAPH));
    }
    graph->DrawPieces = graph->DrawPieceRoom;
    graph->DrawPieceNum = count;
    int n = 0;
    for (int i = 0; i < image->PieceNum; ++i)
    {
        const GraphImagePiece &p = image->Pieces[i];
        if (!(p.X < x2 && p.X + p.Width > x1 && p.Y < y2 && p.Y + p.Height > y1)) continue;
        int left = p.X > x1 ? p.X : x1, right = p.X + p.Width < x2 ? p.X + p.Width : x2;
        int top = p.Y > y1 ? p.Y : y1, bottom = p.Y + p.Height < y2 ? p.Y + p.Height : y2;
        GraphDrawPiece &d = graph->DrawPieces[n++];
        d.PieceIndex = i;
        d.X1 = static_cast<float>(left - x1);
        d.Y1 = static_cast<float>(top - y1);
        d.X2 = static_cast<float>(right - x1);
        d.Y2 = static_cast<float>(bottom - y1);
        d.U1 = static_cast<float>(left - p.X) / static_cast<float>(p.TexWidth);
        d.V1 = static_cast<float>(top - p.Y) / static_cast<float>(p.TexHeight);
        d.U2 = static_cast<float>(right - p.X) / static_cast<float>(p.TexWidth);
        d.V2 = static_cast<float>(bottom - p.Y) / static_cast<float>(p.TexHeight);
    }
    return 0;
}

// Takes a new handle showing (x, y, width, height) of the image; the image and the source get
// one more reference each. -1 with nothing left behind on failure.
// Fills a record made by CreateHandle (a placeholder whose load is pending among them) with a
// view of the image: 0, or -1 with the record holding what it got (its delete releases it).
static int Graph_FillRecord(int handle, GraphImage *image, GraphRestoreSource *source, int x, int y, int width, int height, int keep)
{
    GraphRecord *graph = reinterpret_cast<GraphRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_GRAPH));
    if (!graph) return -1;
    ++image->RefCount;
    graph->Image = image;
    if (source)
    {
        ++source->RefCount;
        graph->RestoreSource = source;
    }
    graph->UsePosX = x;
    graph->UsePosY = y;
    graph->UsePosXF = static_cast<float>(x);
    graph->UsePosYF = static_cast<float>(y);
    graph->Width = width;
    graph->Height = height;
    graph->WidthF = static_cast<float>(width);
    graph->HeightF = static_cast<float>(height);
    graph->KeepFlag = keep;
    graph->DrawPieces = graph->DrawPieceRoom;
    if (MemImg_IsValid(&image->Soft) && MemImg_SubView(&graph->SoftView, &image->Soft, x, y, width, height) < 0)
    {
        Log_AddText(OV_T("メモリイメージの作成に失敗しました\n"));
        return -1;
    }
    return Graph_SetupDrawInfo(handle);
}

static int Graph_CreateRecord(GraphImage *image, GraphRestoreSource *source, int x, int y, int width, int height, int keep)
{
    int handle = CreateHandle(HANDLETYPE_GRAPH, 0, -1);
    if (handle < 0) return -1;
    if (Graph_FillRecord(handle, image, source, x, y, width, height, keep) < 0)
    {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int Graph_Delete(HandleHeader *record)
{
    GraphRecord *graph = reinterpret_cast<GraphRecord *>(record);
    // A draw target that is about to vanish: drawing must not go on into freed textures.
    if (Graphics.Started)
        for (int slot = 0; slot < GRAPHICS_TARGET_SLOT_NUM; ++slot)
        {
            if (Graphics.TargetScreen[slot].Target != graph->Header.Handle) continue;
            // At shutdown nothing is drawn any more: the slot is only cleared below.
            if (slot == 0 && !Graphics.ShuttingDown) SelectTargetScreen(GRAPHICS_SCREEN_FRONT);
            else if (slot != 0 && !Graphics.ShuttingDown && Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11) SelectRenderTarget(slot, -1, 0, 0);
            // Whatever happened above, the slot must not name the dead handle any more.
            if (Graphics.TargetScreen[slot].Target == graph->Header.Handle) Graphics.TargetScreen[slot].Target = slot == 0 ? GRAPHICS_SCREEN_FRONT : -1;
        }
    Graph_Image_Release(graph->Image);
    graph->Image = nullptr;
    if (MemImg_IsValid(&graph->SoftView)) MemImg_Release(&graph->SoftView);
    graph->DrawPieceNum = 0;
    Graph_RestoreSource_Release(graph->RestoreSource);
    graph->RestoreSource = nullptr;
    return 0;
}

int Graph_Dump(HandleHeader *record)
{
    const GraphRecord *graph = reinterpret_cast<const GraphRecord *>(record);
    const OvWChar *file = graph->RestoreSource && graph->RestoreSource->FileName ? graph->RestoreSource->FileName : OV_T("None");
    Log_Printf(OV_T("Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s"), static_cast<unsigned int>(graph->Header.Handle), graph->Width,
               graph->Height, graph->UsePosX, graph->UsePosY, file);
    return 0;
}

// The live Graphs in slot order (the list runs newest first). The caller frees the array.
static int Graph_Collect(GraphRecord ***out)
{
    *out = nullptr;
    HandleTypeInfo info;
    if (GetHandleTypeInfo(HANDLETYPE_GRAPH, &info) < 0 || !info.Initialized || info.Count == 0) return 0;
    GraphRecord **records = static_cast<GraphRecord **>(OV_ALLOC(sizeof(GraphRecord *) * static_cast<std::size_t>(info.Count)));
    if (!records) return -1;
    int n = 0;
    // A placeholder whose load is still running has no image yet: nothing to dump or restore.
    for (const HandleListNode *node = info.ListHead->Next; node != info.ListTail && n < info.Count; node = node->Next)
        if (reinterpret_cast<GraphRecord *>(node->Record)->Image) records[n++] = reinterpret_cast<GraphRecord *>(node->Record);
    // Insertion sort: the list is nearly in reverse slot order already.
    for (int i = 1; i < n; ++i)
    {
        GraphRecord *r = records[i];
        int slot = HANDLE_GET_SLOT(r->Header.Handle), j = i - 1;
        while (j >= 0 && HANDLE_GET_SLOT(records[j]->Header.Handle) > slot)
        {
            records[j + 1] = records[j];
            --j;
        }
        records[j + 1] = r;
    }
    *out = records;
    return n;
}

int Graph_DumpAll()
{
    GraphRecord **records;
    int n = Graph_Collect(&records);
    for (int i = 0; i < n; ++i) Graph_Dump(&records[i]->Header);
    if (records) OV_FREE(records);
    return n < 0 ? 0 : n;
}

static int Graph_IsKept(HandleHeader *record) { return reinterpret_cast<GraphRecord *>(record)->KeepFlag; }

int Graph_DeleteAllUnkept()
{
    // What is still alive here was never released by the application: list it in the log.
    Graph_DumpAll();
    int result = DeleteAllHandles(HANDLETYPE_GRAPH, Graph_IsKept);
    GraphPlatform_EndTextures();
    return result;
}

// ---- Pixels ----

void Graph_DescribeMemImg(const MEMIMG *view, BaseImage *out)
{
    std::memset(out, 0, sizeof *out);
    out->Format = *view->Buffer->Format;
    out->Width = view->Width;
    out->Height = view->Height;
    out->Pitch = view->Buffer->Pitch;
    out->Pixels = view->Pixels;
}

void Graph_InitConvert(ColorConvertRequest *q, void *dest, int destPitch, const ColorFormat *destFormat, const BaseImage *color,
                       const BaseImage *alpha)
{
    std::memset(q, 0, sizeof *q);
    q->Dest = dest;
    q->DestPitch = destPitch;
    q->DestFormat = destFormat;
    q->Source = color->Pixels;
    q->SourcePitch = color->Pitch;
    q->SourceFormat = &color->Format;
    if (alpha)
    {
        q->AlphaImage = alpha->Pixels;
        q->AlphaPitch = alpha->Pitch;
        q->AlphaFormat = &alpha->Format;
    }
    q->SourceRight = color->Width;
    q->SourceBottom = color->Height;
}

// A B8G8R8A8 copy of the source with the transparent colour turned into alpha 0, and every
// transparent pixel next to an opaque one given that neighbour's colour, so that filtering at
// the picture's edge does not bleed the transparent colour in.
static int Graph_MakeTransparent(const BaseImage *color, const BaseImage *alpha, std::uint32_t transColor, BaseImage *out)
{
    if (BaseImage_CreateB8G8R8A8(color->Width, color->Height, out) < 0)
    {
        Log_AddText(OV_T("標準イメージ用のメモリ確保に失敗しました\n"));
        return -1;
    }
    ColorConvertRequest q;
    Graph_InitConvert(&q, out->Pixels, out->Pitch, &out->Format, color, alpha);
    if (ConvertImageColor(&q) < 0)
    {
        BaseImage_Release(out);
        return -1;
    }
    const int w = out->Width, h = out->Height;
    const int hasAlpha = alpha || color->Format.MaskA || color->Format.ChannelCount == 4;
    transColor &= 0xffffff;
    for (int y = 0; y < h; ++y)
    {
        std::uint32_t *row = reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(out->Pixels) + static_cast<std::int64_t>(y) * out->Pitch);
        for (int x = 0; x < w; ++x)
        {
            if ((row[x] & 0xffffff) == transColor) row[x] &= 0xffffff;
            else if (!hasAlpha) row[x] |= 0xff000000u;
        }
    }
    // Edge colours are taken from the opaque pixels only, so one pass over a snapshot of the
    // alpha values is enough: a pixel coloured in this pass stays transparent.
    std::uint8_t *opaque = static_cast<std::uint8_t *>(OV_ALLOC(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h)));
    if (!opaque)
    {
        Log_AddText(OV_T("標準イメージ用のメモリ確保に失敗しました\n"));
        BaseImage_Release(out);
        return -1;
    }
    auto pixel = [out](int x, int y) -> std::uint32_t & {
        return reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(out->Pixels) + static_cast<std::int64_t>(y) * out->Pitch)[x];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) opaque[static_cast<std::int64_t>(y) * w + x] = (pixel(x, y) & 0xffffff) != transColor;
    static const int Neighbours[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}}; // left, above, right, below
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (opaque[static_cast<std::int64_t>(y) * w + x]) continue;
            for (const auto &n : Neighbours)
            {
                int nx = x + n[0], ny = y + n[1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || !opaque[static_cast<std::int64_t>(ny) * w + nx]) continue;
                pixel(x, y) = pixel(nx, ny) & 0xffffff;
                break;
            }
        }
    OV_FREE(opaque);
    return 0;
}

// Writes the source into the software image at (x, y), clipped to it.
static int Graph_Software_Transfer(GraphImage *image, const BaseImage *color, const BaseImage *alpha, int x, int y)
{
    ColorConvertRequest q;
    Graph_InitConvert(&q, image->Soft.Pixels, image->Soft.Buffer->Pitch, image->Soft.Buffer->Format, color, alpha);
    q.SourceLeft = x < 0 ? -x : 0;
    q.SourceTop = y < 0 ? -y : 0;
    q.SourceRight = color->Width < image->Width - x ? color->Width : image->Width - x;
    q.SourceBottom = color->Height < image->Height - y ? color->Height : image->Height - y;
    q.DestX = x + q.SourceLeft;
    q.DestY = y + q.SourceTop;
    if (q.SourceRight <= q.SourceLeft || q.SourceBottom <= q.SourceTop) return 0;
    return ConvertImageColor(&q);
}

int Graph_TransferBaseImage(GraphRecord *graph, const BaseImage *color, const BaseImage *alpha, int destX, int destY,
                            int useTransColor, std::uint32_t transColor)
{
    if (!graph || !graph->Image || !color || !color->Pixels || color->Width <= 0 || color->Height <= 0) return -1;
    BaseImage decoded = {}, transparent = {};
    GraphImage *target = graph->Image;
    if (target->Format.BlockFormat)
    {
        // Textures kept compressed take the whole picture's blocks and nothing else.
        if (color->Format.Format != target->Format.BlockFormat || destX != 0 || destY != 0 || graph->UsePosX != 0 || graph->UsePosY != 0 ||
            color->Width != target->Width || color->Height != target->Height)
        {
            Log_AddText(OV_T("ブロック圧縮されたグラフィックには同じ形式の画像全体しか転送できません\n"));
            return -1;
        }
        return GraphPlatform_TransferBlocks(target, color);
    }
    // Block-compressed pictures are decoded here; the textures of a Graph hold plain pixels.
    if (color->Format.Format != 0)
    {
        // Every face of a cube map follows the previous one: the copy takes them all.
        std::int64_t bytes = BaseImage_DataSize(color) * (color->FaceCount == 6 ? 6 : 1);
        decoded = *color;
        decoded.Pixels = bytes > 0 ? OV_ALLOC(static_cast<std::uint64_t>(bytes)) : nullptr;
        if (!decoded.Pixels)
        {
            Log_AddText(OV_T("標準イメージ用のメモリ確保に失敗しました\n"));
            return -1;
        }
        std::memcpy(decoded.Pixels, color->Pixels, static_cast<std::size_t>(bytes));
        if (BaseImage_Decompress(&decoded) < 0)
        {
            BaseImage_Release(&decoded);
            return -1;
        }
        color = &decoded;
    }
    if (useTransColor)
    {
        if (Graph_MakeTransparent(color, alpha, transColor, &transparent) < 0)
        {
            if (decoded.Pixels) BaseImage_Release(&decoded);
            return -1;
        }
        color = &transparent;
        alpha = nullptr;
    }
    int x = graph->UsePosX + destX, y = graph->UsePosY + destY;
    int result;
    GraphImage *image = graph->Image;
    if (image->Format.Hardware)
    {
        // Only the Graph's own rectangle is written, never its neighbours in a shared image.
        int rect[4] = {destX < 0 ? -destX : 0, destY < 0 ? -destY : 0, color->Width, color->Height};
        if (rect[2] > graph->Width - destX) rect[2] = graph->Width - destX;
        if (rect[3] > graph->Height - destY) rect[3] = graph->Height - destY;
        result = rect[2] > rect[0] && rect[3] > rect[1] ? GraphPlatform_Transfer(image, color, alpha, rect, x + rect[0], y + rect[1]) : 0;
    }
    else
        result = Graph_Software_Transfer(image, color, alpha, x, y);
    if (transparent.Pixels) BaseImage_Release(&transparent);
    if (decoded.Pixels) BaseImage_Release(&decoded);
    return result;
}

static int Graph_ImageHasAlpha(const BaseImage *color, const BaseImage *alpha)
{
    return alpha || color->Format.MaskA || color->Format.ChannelCount == 4 || (color->Format.Format != 0 && color->Format.Format != 1);
}

static int Graph_CheckSize(int width, int height)
{
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > GRAPH_PIXEL_LIMIT)
    {
        Log_Printf(OV_T("グラフィックのサイズが不正です( %d x %d )"), width, height);
        return -1;
    }
    return 0;
}

int Graph_FillFromBaseImage(int handle, const BaseImage *color, const BaseImage *alpha, const GraphCreateParams *params,
                            GraphRestoreSource *source)
{
    GraphCreateParams defaults;
    if (!params)
    {
        Graph_DefaultCreateParams(&defaults);
        params = &defaults;
    }
    if (!color || !color->Pixels || Graph_CheckSize(color->Width, color->Height) < 0) return -1;
    if (alpha && (!alpha->Pixels || alpha->Width < color->Width || alpha->Height < color->Height)) return -1;
    if (!Graphics.Started) return -1;
    GraphImageFormat format = {};
    format.Hardware = Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11;
    format.ColorBits = 32;
    format.HasAlpha = !params->NotUseAlpha && (params->UseTransColor || Graph_ImageHasAlpha(color, alpha));
    format.MipCount = params->MipCount;
    format.SampleCount = 1;
    // BC7 stays compressed where the device takes it as it is: one level, one face, nothing to
    // change in its pixels. Elsewhere (software mode too) it is decoded on the way in.
    int kind = color->Format.Format;
    if (format.Hardware && (kind == 6 || kind == 7) && !alpha && !params->UseTransColor && !params->NotUseAlpha && params->MipCount <= 1 &&
        color->FaceCount != 6 && GraphPlatform_TakesBlockFormat(kind))
        format.BlockFormat = kind;
    GraphImage *image = Graph_Image_Create(&format, color->Width, color->Height);
    if (!image) return -1;
    int filled = Graph_FillRecord(handle, image, source, 0, 0, color->Width, color->Height, params->KeepFlag);
    Graph_Image_Release(image); // the record holds the image now (or nobody does)
    if (filled < 0) return -1;
    // Looked up without waiting: a placeholder is filled while its load still counts as pending.
    GraphRecord *graph = reinterpret_cast<GraphRecord *>(GetHandleRecordOfType(handle, HANDLETYPE_GRAPH));
    return Graph_TransferBaseImage(graph, color, params->NotUseAlpha ? nullptr : alpha, 0, 0, params->UseTransColor, params->TransColor);
}

int Graph_CreateFromBaseImage(const BaseImage *color, const BaseImage *alpha, const GraphCreateParams *params, GraphRestoreSource *source)
{
    if (!Graphics.Started) return -1;
    int handle = CreateHandle(HANDLETYPE_GRAPH, 0, -1);
    if (handle < 0) return -1;
    if (Graph_FillFromBaseImage(handle, color, alpha, params, source) < 0)
    {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int Graph_CreateScreen(int width, int height, int useAlpha, const GraphCreateParams *params)
{
    GraphCreateParams defaults;
    if (!params)
    {
        Graph_DefaultCreateParams(&defaults);
        params = &defaults;
    }
    if (Graph_CheckSize(width, height) < 0 || !Graphics.Started) return -1;
    GraphImageFormat format = {};
    format.Hardware = Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11;
    format.ColorBits = 32;
    format.HasAlpha = useAlpha ? 1 : 0;
    format.IsScreen = 1;
    format.MipCount = 1;
    format.SampleCount = params->SampleCount > 1 ? params->SampleCount : 1;
    format.SampleQuality = params->SampleQuality;
    format.OwnDepth = params->OwnDepth;
    format.DepthIndex = 0;
    // A draw target is one texture: drawing cannot be split over several.
    if (format.Hardware && Graphics.Caps.MaxTextureSize > 0 && (width > Graphics.Caps.MaxTextureSize || height > Graphics.Caps.MaxTextureSize))
    {
        Log_Printf(OV_T("描画可能グラフィックのサイズがテクスチャの最大サイズ( %d )を超えています( %d x %d )"), Graphics.Caps.MaxTextureSize, width, height);
        return -1;
    }
    GraphImage *image = Graph_Image_Create(&format, width, height);
    if (!image) return -1;
    int handle = Graph_CreateRecord(image, nullptr, 0, 0, width, height, params->KeepFlag);
    Graph_Image_Release(image);
    return handle;
}

int Graph_CreateView(int graphHandle, int x, int y, int width, int height)
{
    GraphRecord *graph = Graph_Get(graphHandle);
    if (!graph) return -1;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > graph->Width - width || y > graph->Height - height) return -1;
    return Graph_CreateRecord(graph->Image, graph->RestoreSource, graph->UsePosX + x, graph->UsePosY + y, width, height, graph->KeepFlag);
}

int Graph_CreateDivided(int graphHandle, int columns, int rows, int tileWidth, int tileHeight, int *outHandles)
{
    GraphRecord *graph = Graph_Get(graphHandle);
    if (!graph || !outHandles || columns <= 0 || rows <= 0 || tileWidth <= 0 || tileHeight <= 0) return -1;
    if (static_cast<std::int64_t>(columns) * tileWidth > graph->Width || static_cast<std::int64_t>(rows) * tileHeight > graph->Height) return -1;
    // The handles are gathered aside: the caller's array is written only when every tile exists.
    int count = columns * rows;
    std::size_t bytes = sizeof(int) * static_cast<std::size_t>(count);
    int *handles = static_cast<int *>(OV_ALLOC(bytes));
    if (!handles)
    {
        Log_Printf(OV_T("分割画像グラフィックハンドル値指定用配列のメモリ %dbyte の確保に失敗しました"), static_cast<int>(bytes));
        return -1;
    }
    int made = 0;
    for (int r = 0; r < rows && made == r * columns; ++r)
        for (int c = 0; c < columns; ++c)
        {
            int handle = Graph_CreateView(graphHandle, c * tileWidth, r * tileHeight, tileWidth, tileHeight);
            if (handle < 0) break;
            handles[made++] = handle;
        }
    int result = made == count ? 0 : -1;
    if (result == 0) std::memcpy(outHandles, handles, bytes);
    else
        for (int i = 0; i < made; ++i) DeleteHandle(handles[i]);
    OV_FREE(handles);
    return result;
}

// The rectangle (x1, y1, x2, y2) of the current draw target goes into the Graph.
int Graph_CopyFromTarget(int x1, int y1, int x2, int y2, int graphHandle)
{
    GraphRecord *graph = Graph_Get(graphHandle);
    if (!graph || !Graphics.Started) return -1;
    if (x2 - x1 != graph->Width || y2 - y1 != graph->Height) return -1;
    const GraphicsTargetSlot &slot = Graphics.TargetScreen[0];
    int targetWidth = 0, targetHeight = 0;
    GraphRecord *source = nullptr;
    if (slot.Target >= 0)
    {
        source = Graph_Get(slot.Target);
        if (!source) return -1;
        targetWidth = source->Width;
        targetHeight = source->Height;
    }
    else
        QueryScreenSize(&targetWidth, &targetHeight);
    if (x1 < 0 || y1 < 0 || x2 > targetWidth || y2 > targetHeight) return -1;
    if (source == graph) return -1;
    int rect[4] = {x1, y1, x2, y2};
    if (graph->Image->Format.Hardware)
        return GraphPlatform_CopyFromTarget(source, rect, graph, graph->UsePosX, graph->UsePosY);
    const MEMIMG *from = source ? &source->SoftView : Graphics.CurrentDrawImage;
    if (!MemImg_IsValid(from)) return -1;
    return MemImg_Blt(&graph->SoftView, from, rect, 0, 0);
}

int Graph_PutToTarget(int graphHandle, int x, int y, int alphaBlend)
{
    GraphRecord *graph = Graph_Get(graphHandle);
    if (!graph || !Graphics.Started) return -1;
    const GraphicsTargetSlot &slot = Graphics.TargetScreen[0];
    if (slot.Target == graphHandle) return -1;
    if (graph->Image->Format.Hardware) return GraphPlatform_PutToTarget(graph, x, y, alphaBlend);
    GraphRecord *target = slot.Target >= 0 ? Graph_Get(slot.Target) : nullptr;
    MEMIMG *to = target ? &target->SoftView : Graphics.CurrentDrawImage;
    if (!MemImg_IsValid(to)) return -1;
    return MemImg_Blt(to, &graph->SoftView, nullptr, x, y);
}

// ---- Restore sources ----

static GraphRestoreSource *Graph_RestoreSource_New(const GraphCreateParams *params)
{
    GraphRestoreSource *source = static_cast<GraphRestoreSource *>(OV_CALLOC(sizeof(GraphRestoreSource)));
    if (!source) return nullptr;
    source->RefCount = 1;
    if (params) source->Params = *params;
    return source;
}

GraphRestoreSource *Graph_RestoreSource_FromFile(const OvWChar *path, const GraphCreateParams *params)
{
    std::size_t units = 0;
    while (path[units]) ++units;
    GraphRestoreSource *source = Graph_RestoreSource_New(params);
    if (source) source->FileName = static_cast<OvWChar *>(OV_ALLOC((units + 1) * sizeof(OvWChar)));
    if (!source || !source->FileName)
    {
        Log_AddText(OV_T("転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n"));
        Graph_RestoreSource_Release(source);
        return nullptr;
    }
    std::memcpy(source->FileName, path, (units + 1) * sizeof(OvWChar));
    return source;
}

GraphRestoreSource *Graph_RestoreSource_FromMemory(const void *data, std::size_t size, const GraphCreateParams *params)
{
    GraphRestoreSource *source = Graph_RestoreSource_New(params);
    if (source) source->Data = OV_ALLOC(size ? size : 1);
    if (!source || !source->Data)
    {
        Log_AddText(OV_T("転送する画像データを保存するメモリ領域の確保に失敗しました\n"));
        Graph_RestoreSource_Release(source);
        return nullptr;
    }
    std::memcpy(source->Data, data, size);
    source->DataSize = size;
    return source;
}

void Graph_RestoreSource_Release(GraphRestoreSource *source)
{
    if (!source || --source->RefCount > 0) return;
    if (source->FileName) OV_FREE(source->FileName);
    if (source->Data) OV_FREE(source->Data);
    OV_FREE(source);
}

// ---- Read-back ----

int Graph_ReadPixels(int graphHandle, BaseImage *out)
{
    GraphRecord *graph = Graph_Get(graphHandle);
    if (!graph || !out) return -1;
    GraphImage *image = graph->Image;
    BaseImage whole;
    if (BaseImage_CreateB8G8R8A8(image->Width, image->Height, &whole) < 0) return -1;
    int result;
    if (image->Format.Hardware)
        result = GraphPlatform_ReadImage(image, &whole);
    else
    {
        BaseImage soft;
        Graph_DescribeMemImg(&image->Soft, &soft);
        ColorConvertRequest q;
        Graph_InitConvert(&q, whole.Pixels, whole.Pitch, &whole.Format, &soft, nullptr);
        result = ConvertImageColor(&q);
    }
    if (result < 0)
    {
        BaseImage_Release(&whole);
        return -1;
    }
    if (graph->UsePosX == 0 && graph->UsePosY == 0 && graph->Width == image->Width && graph->Height == image->Height)
    {
        *out = whole;
        return 0;
    }
    // A view: only its own rectangle.
    result = BaseImage_CreateB8G8R8A8(graph->Width, graph->Height, out);
    if (result == 0)
        for (int y = 0; y < graph->Height; ++y)
            std::memcpy(static_cast<std::uint8_t *>(out->Pixels) + static_cast<std::int64_t>(y) * out->Pitch,
                        static_cast<std::uint8_t *>(whole.Pixels) + static_cast<std::int64_t>(graph->UsePosY + y) * whole.Pitch + graph->UsePosX * 4,
                        static_cast<std::size_t>(graph->Width) * 4);
    BaseImage_Release(&whole);
    return result;
}

// ---- Restore ----

static int Graph_SameSource(const GraphRestoreSource *a, const GraphRestoreSource *b)
{
    if (!a || !b || !a->FileName || !b->FileName) return 0;
    const OvWChar *x = a->FileName, *y = b->FileName;
    while (*x && *x == *y) { ++x; ++y; }
    return *x == *y && std::memcmp(&a->Params, &b->Params, sizeof a->Params) == 0;
}

int Graph_RestoreAll()
{
    // Glyph pages hold no restore source: they are dropped and drawn again on demand.
    Text_DropAtlases();
    if (Graphics.RestoreFunction)
    {
        reinterpret_cast<void (*)()>(Graphics.RestoreFunction)();
        return 0;
    }
    Log_AddText(OV_T("グラフィックを復帰します\n"));
    GraphRecord **records;
    int n = Graph_Collect(&records);
    for (int i = 0; i < n; ++i) records[i]->Image->Restored = 0;
    BaseImage decoded = {};
    const GraphRestoreSource *decodedFrom = nullptr;
    for (int i = 0; i < n; ++i)
    {
        GraphRecord *graph = records[i];
        GraphRestoreSource *source = graph->RestoreSource;
        GraphImage *image = graph->Image;
        if (!source || image->Restored) continue;
        // Consecutive Graphs of one file share the decoded picture.
        if (!decodedFrom || (decodedFrom != source && !Graph_SameSource(decodedFrom, source)))
        {
            if (decoded.Pixels) BaseImage_Release(&decoded);
            decodedFrom = nullptr;
            if (Graph_DecodeImage(source->FileName, source->Data, source->DataSize, &decoded) < 0)
            {
                if (source->FileName) Log_Printf(OV_T("Image File Load Error : %s"), source->FileName);
                else Log_Printf(OV_T("メモリからの画像データのローができませんでした"));
                continue;
            }
            decodedFrom = source;
        }
        // The decoded picture is the whole image; a view's record points inside it.
        GraphRecord whole = *graph;
        whole.UsePosX = whole.UsePosY = 0;
        whole.Width = image->Width;
        whole.Height = image->Height;
        if (Graph_TransferBaseImage(&whole, &decoded, nullptr, 0, 0, source->Params.UseTransColor, source->Params.TransColor) == 0)
            image->Restored = 1;
    }
    if (decoded.Pixels) BaseImage_Release(&decoded);
    if (records) OV_FREE(records);
    Log_AddText(OV_T("グラフィックの復帰が完了しました\n"));
    return 0;
}

int Graph_ReleaseAllTextures()
{
    GraphRecord **records;
    int n = Graph_Collect(&records);
    for (int i = 0; i < n; ++i)
        if (records[i]->Image->Format.Hardware && records[i]->Image->BackEnd) GraphPlatform_ReleaseTextures(records[i]->Image);
    if (records) OV_FREE(records);
    return n < 0 ? -1 : 0;
}

int Graph_RemakeAllTextures()
{
    GraphRecord **records;
    int n = Graph_Collect(&records);
    int screens = 0;
    for (int i = 0; i < n; ++i)
    {
        GraphImage *image = records[i]->Image;
        // Views share their image: it is made once, when its first Graph comes by.
        if (!image->Format.Hardware || image->BackEnd) continue;
        if (GraphPlatform_CreateTextures(image) < 0) continue;
        // A drawable screen has no source to come back from: it is made cleared.
        screens += image->IsScreen && !records[i]->RestoreSource;
    }
    if (records) OV_FREE(records);
    return n < 0 ? -1 : screens;
}

int Graph_TestHook_LoseTextures()
{
    // As after a lost device: the textures are made again, empty.
    if (Graph_ReleaseAllTextures() < 0 || Graph_RemakeAllTextures() < 0) return -1;
    GraphRecord **records;
    int n = Graph_Collect(&records);
    for (int i = 0; i < n; ++i)
        if (!records[i]->Image->Format.Hardware) MemImg_Fill(&records[i]->Image->Soft, nullptr, 0);
    if (records) OV_FREE(records);
    return n < 0 ? -1 : 0;
}
