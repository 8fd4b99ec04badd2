// The public image functions of Orvex.h: thin doors onto the Graph module. Each checks its
// arguments, logs why it refused, and never touches a handle that is not a live Graph.
#include "OvGraph.h"
#include "OvGraphPlatform.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include "../Include/Orvex.h"

static int Graph_Refuse(const OvWChar *function, const OvWChar *reason)
{
    Log_Printf(OV_T("%s : %s"), function, reason);
    return -1;
}

static int Graph_RefuseHandle(const OvWChar *function, int graph)
{
    Log_Printf(OV_T("%s : グラフィックハンドル 0x%08x は無効です"), function, static_cast<unsigned int>(graph));
    return -1;
}

static const OvWChar *const Graph_BadArgument = OV_T("引数が不正です");

// A picture decoded from a file or from memory becomes a Graph that remembers where it came
// from, so that a lost device can give it back its pixels.
static int Graph_CreateFromSource(const OvWChar *function, const OvWChar *path, const void *data, std::size_t size)
{
    if (!Graphics.Started) return Graph_Refuse(function, OV_T("グラフィックスが初期化されていません"));
    GraphCreateParams params;
    Graph_DefaultCreateParams(&params);
    BaseImage image = {};
    if (Graph_DecodeImage(path, data, size, &image) < 0)
    {
        if (path) Log_Printf(OV_T("Image File Load Error : %s"), path);
        else Log_Printf(OV_T("メモリからの画像データのローができませんでした"));
        return -1;
    }
    GraphRestoreSource *source = path ? Graph_RestoreSource_FromFile(path, &params) : Graph_RestoreSource_FromMemory(data, size, &params);
    int handle = source ? Graph_CreateFromBaseImage(&image, nullptr, &params, source) : -1;
    Graph_RestoreSource_Release(source);
    BaseImage_Release(&image);
    if (handle < 0) return Graph_Refuse(function, OV_T("グラフィックの作成に失敗しました"));
    return handle;
}

int CreateGraphFromFile(const wchar_t *path)
{
    if (!path || !path[0]) return Graph_Refuse(OV_T("CreateGraphFromFile"), Graph_BadArgument);
    return Graph_CreateFromSource(OV_T("CreateGraphFromFile"), reinterpret_cast<const OvWChar *>(path), nullptr, 0);
}

int CreateGraphFromMemory(const void *data, size_t size)
{
    if (!data || size == 0) return Graph_Refuse(OV_T("CreateGraphFromMemory"), Graph_BadArgument);
    return Graph_CreateFromSource(OV_T("CreateGraphFromMemory"), nullptr, data, size);
}

int CreateScreenGraph(int width, int height, int useAlpha)
{
    if (width <= 0 || height <= 0) return Graph_Refuse(OV_T("CreateScreenGraph"), Graph_BadArgument);
    int handle = Graph_CreateScreen(width, height, useAlpha, nullptr);
    return handle < 0 ? Graph_Refuse(OV_T("CreateScreenGraph"), OV_T("グラフィックの作成に失敗しました")) : handle;
}

int CreateGraphTiles(int graph, int columns, int rows, int tileWidth, int tileHeight, int *outHandles)
{
    GraphRecord *record = Graph_Get(graph);
    if (!record) return Graph_RefuseHandle(OV_T("CreateGraphTiles"), graph);
    if (!outHandles || columns <= 0 || rows <= 0 || tileWidth <= 0 || tileHeight <= 0 ||
        static_cast<long long>(columns) * tileWidth > record->Width || static_cast<long long>(rows) * tileHeight > record->Height)
        return Graph_Refuse(OV_T("CreateGraphTiles"), Graph_BadArgument);
    if (Graph_CreateDivided(graph, columns, rows, tileWidth, tileHeight, outHandles) < 0)
        return Graph_Refuse(OV_T("CreateGraphTiles"), OV_T("分割グラフィックの作成に失敗しました"));
    return 0;
}

int CreateGraphView(int graph, int x, int y, int width, int height)
{
    GraphRecord *record = Graph_Get(graph);
    if (!record) return Graph_RefuseHandle(OV_T("CreateGraphView"), graph);
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > record->Width - width || y > record->Height - height)
        return Graph_Refuse(OV_T("CreateGraphView"), Graph_BadArgument);
    int handle = Graph_CreateView(graph, x, y, width, height);
    return handle < 0 ? Graph_Refuse(OV_T("CreateGraphView"), OV_T("グラフィックの作成に失敗しました")) : handle;
}

int ReleaseGraph(int graph)
{
    if (!Graph_Get(graph)) return Graph_RefuseHandle(OV_T("ReleaseGraph"), graph);
    return DeleteHandle(graph);
}

int QueryGraphSize(int graph, int *width, int *height)
{
    GraphRecord *record = Graph_Get(graph);
    if (!record) return Graph_RefuseHandle(OV_T("QueryGraphSize"), graph);
    if (width) *width = record->Width;
    if (height) *height = record->Height;
    return 0;
}

int IsGraphValid(int graph) { return Graph_Get(graph) ? 1 : 0; }

int CopyTargetToGraph(int x1, int y1, int x2, int y2, int graph)
{
    GraphRecord *record = Graph_Get(graph);
    if (!record) return Graph_RefuseHandle(OV_T("CopyTargetToGraph"), graph);
    if (x2 - x1 != record->Width || y2 - y1 != record->Height)
        return Graph_Refuse(OV_T("CopyTargetToGraph"), OV_T("矩形とグラフィックのサイズが違います"));
    if (Graph_CopyFromTarget(x1, y1, x2, y2, graph) < 0) return Graph_Refuse(OV_T("CopyTargetToGraph"), OV_T("描画対象からのコピーに失敗しました"));
    return 0;
}

// A screen is opaque: whatever blending left in the back buffer's alpha is no part of the
// picture, so a saved screen (or a Graph made without alpha) says alpha 255 everywhere. The
// alpha bits become spare bits, which the writers fill as opaque.
static void Graph_SaveAsOpaque(BaseImage *image)
{
    ColorFormat &f = image->Format;
    if (f.Format != 0 || f.ChannelCount != 0 || f.BitsA == 0) return;
    f.MaskSpare |= f.MaskA;
    f.SpareShift = f.ShiftA;
    f.SpareBits = f.BitsA;
    f.MaskA = 0;
    f.ShiftA = 0;
    f.BitsA = 0;
}

int SaveTargetImage(const wchar_t *path)
{
    if (!path || !path[0]) return Graph_Refuse(OV_T("SaveTargetImage"), Graph_BadArgument);
    if (!Graphics.Started) return Graph_Refuse(OV_T("SaveTargetImage"), OV_T("グラフィックスが初期化されていません"));
    const GraphicsTargetSlot &slot = Graphics.TargetScreen[0];
    GraphRecord *target = slot.Target >= 0 ? Graph_Get(slot.Target) : nullptr;
    if (slot.Target >= 0 && !target) return Graph_RefuseHandle(OV_T("SaveTargetImage"), slot.Target);
    BaseImage image = {};
    int result;
    const int opaque = !target || !target->Image || !target->Image->HasAlpha;
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11)
    {
        if (GraphPlatform_LockTarget(nullptr, &image, target, slot.Surface, slot.Mip) < 0)
            return Graph_Refuse(OV_T("SaveTargetImage"), OV_T("描画対象の読み取りに失敗しました"));
        if (opaque) Graph_SaveAsOpaque(&image);
        result = Graph_SaveImage(reinterpret_cast<const OvWChar *>(path), &image);
        GraphPlatform_UnlockTarget();
    }
    else
    {
        // Software mode: the draw target's MEMIMG is described in place, nothing is copied.
        const MEMIMG *screen = target ? &target->SoftView : Graphics.CurrentDrawImage;
        if (!MemImg_IsValid(screen)) return Graph_Refuse(OV_T("SaveTargetImage"), OV_T("描画対象がありません"));
        Graph_DescribeMemImg(screen, &image);
        if (opaque) Graph_SaveAsOpaque(&image);
        result = Graph_SaveImage(reinterpret_cast<const OvWChar *>(path), &image);
    }
    return result < 0 ? Graph_Refuse(OV_T("SaveTargetImage"), OV_T("画像の保存に失敗しました")) : 0;
}
