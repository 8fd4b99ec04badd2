// The public image functions of Orvex.h: thin doors onto the Graph module. Each checks its
// arguments, logs why it refused, and never touches a handle that is not a live Graph.
#include "OvGraph.h"
#include "OvApiCheck.h"
#include "OvASyncLoad.h"
#include "OvGraphPlatform.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include "../Include/Orvex.h"

// Turns the exported image calls into work on Graph records: loading, blank screens, tiles and
// views, size queries, copying the draw target and saving it. File and memory loads meet in
// Graph_CreateFromSource, which decodes into a BaseImage, builds a Graph from it with a restore
// source, then lets both go; a file load may be queued instead. The check helpers issue the
// refusal themselves, so their callers just return -1. SaveTargetImage depends on the shared
// Graphics state: it reads target slot 0 and branches on the running back end.
static int Graph_RefuseHandle(const OvWChar *function, int graph) { return Api_RefuseHandle(function, OV_T("グラフィック"), graph); }

// 0 for a path a file can have; otherwise -1 with the line that says what was passed.
static int Graph_CheckPath(const OvWChar *function, const wchar_t *path)
{
    if (!path) return Api_RefuseNull(function, OV_T("path"));
    if (!path[0]) return Api_RefuseArgument(function, OV_T("path"), OV_T("\"\" (空の文字列)"));
    return 0;
}

// The first of the named sizes that is not positive, as a line; 0 when all are.
static int Graph_CheckPositive(const OvWChar *function, const int *values, const OvWChar *const *names, int num)
{
    // Stops at the first bad size, so one call is refused with one line: sizes {4, 0, -1, 8}
    // report the second name with 0 and do not reach the third. values and names run in parallel
    // and both need num entries.
    for (int i = 0; i < num; ++i)
        if (values[i] <= 0) return Api_RefuseArgument(function, names[i], OV_T("%d"), values[i]);
    return 0;
}

// A picture decoded from a file or from memory becomes a Graph that remembers where it came
// from, so that a lost device can give it back its pixels.
static int Graph_CreateFromSource(const OvWChar *function, const OvWChar *path, const void *data, std::size_t size)
{
    if (!Graphics.Started) return Api_RefuseNotStarted(function);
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
    // A null source skips creation and gives -1, yet still passes through the two releases below.
    // An early return between decoding and those releases would leave the decoded picture or the
    // source behind.
    int handle = source ? Graph_CreateFromBaseImage(&image, nullptr, &params, source) : -1;
    Graph_RestoreSource_Release(source);
    BaseImage_Release(&image);
    if (handle < 0) return Api_Refuse(function, OV_T("グラフィックの作成に失敗しました"));
    return handle;
}

int CreateGraphFromFile(const wchar_t *path)
{
    if (Graph_CheckPath(OV_T("CreateGraphFromFile"), path) < 0) return -1;
    // Started is part of the test so that a call made before start-up falls through to
    // Graph_CreateFromSource, which refuses it with the not-started line.
    if (Graphics.Started && AsyncLoad_ShouldQueue())
    {
        int handle = Graph_LoadFileAsync(reinterpret_cast<const OvWChar *>(path));
        return handle < 0 ? Api_Refuse(OV_T("CreateGraphFromFile"), OV_T("非同期読み込みの登録に失敗しました")) : handle;
    }
    return Graph_CreateFromSource(OV_T("CreateGraphFromFile"), reinterpret_cast<const OvWChar *>(path), nullptr, 0);
}

int CreateGraphFromMemory(const void *data, size_t size)
{
    if (!data) return Api_RefuseNull(OV_T("CreateGraphFromMemory"), OV_T("data"));
    // A size of 0 is refused here because the shared loader tells memory from file by the null
    // path and does not look at the size itself.
    if (size == 0) return Api_RefuseArgument(OV_T("CreateGraphFromMemory"), OV_T("size"), OV_T("0"));
    return Graph_CreateFromSource(OV_T("CreateGraphFromMemory"), nullptr, data, size);
}

int CreateScreenGraph(int width, int height, int useAlpha)
{
    const OvWChar *function = OV_T("CreateScreenGraph");
    if (!Graphics.Started) return Api_RefuseNotStarted(function);
    const int sizes[2] = {width, height};
    static const OvWChar *const names[2] = {OV_T("width"), OV_T("height")};
    if (Graph_CheckPositive(function, sizes, names, 2) < 0) return -1;
    int handle = Graph_CreateScreen(width, height, useAlpha, nullptr);
    return handle < 0 ? Api_Refuse(function, OV_T("グラフィックの作成に失敗しました")) : handle;
}

int CreateGraphTiles(int graph, int columns, int rows, int tileWidth, int tileHeight, int *outHandles)
{
    const OvWChar *function = OV_T("CreateGraphTiles");
    GraphRecord *record = Graph_Get(graph);
    if (!record) return Graph_RefuseHandle(function, graph);
    if (!outHandles) return Api_RefuseNull(function, OV_T("outHandles"));
    const int sizes[4] = {columns, rows, tileWidth, tileHeight};
    static const OvWChar *const names[4] = {OV_T("columns"), OV_T("rows"), OV_T("tileWidth"), OV_T("tileHeight")};
    if (Graph_CheckPositive(function, sizes, names, 4) < 0) return -1;
    // The product is formed in 64 bits because 70000 columns of 70000 pixels is 4,900,000,000, too
    // large for int. Tiles must fit but need not fill the Graph: 3 columns of 100 on a width of
    // 320 pass and leave 20 pixels over.
    if (static_cast<long long>(columns) * tileWidth > record->Width)
        return Api_RefuseArgument(function, OV_T("tileWidth"), OV_T("%d (columns %d 列ではグラフィックの幅 %d を超えます)"), tileWidth, columns, record->Width);
    if (static_cast<long long>(rows) * tileHeight > record->Height)
        return Api_RefuseArgument(function, OV_T("tileHeight"), OV_T("%d (rows %d 行ではグラフィックの高さ %d を超えます)"), tileHeight, rows, record->Height);
    if (Graph_CreateDivided(graph, columns, rows, tileWidth, tileHeight, outHandles) < 0)
        return Api_Refuse(function, OV_T("分割グラフィックの作成に失敗しました"));
    return 0;
}

int CreateGraphView(int graph, int x, int y, int width, int height)
{
    const OvWChar *function = OV_T("CreateGraphView");
    GraphRecord *record = Graph_Get(graph);
    if (!record) return Graph_RefuseHandle(function, graph);
    if (x < 0) return Api_RefuseArgument(function, OV_T("x"), OV_T("%d"), x);
    if (y < 0) return Api_RefuseArgument(function, OV_T("y"), OV_T("%d"), y);
    const int sizes[2] = {width, height};
    static const OvWChar *const names[2] = {OV_T("width"), OV_T("height")};
    if (Graph_CheckPositive(function, sizes, names, 2) < 0) return -1;
    // Written as a subtraction because x + width could overflow int. x is known to be at least 0
    // and width at least 1 by now. On a Graph 256 wide, a width of 64 allows x up to 192.
    if (x > record->Width - width)
        return Api_RefuseArgument(function, OV_T("width"), OV_T("%d (x %d からではグラフィックの幅 %d を超えます)"), width, x, record->Width);
    if (y > record->Height - height)
        return Api_RefuseArgument(function, OV_T("height"), OV_T("%d (y %d からではグラフィックの高さ %d を超えます)"), height, y, record->Height);
    int handle = Graph_CreateView(graph, x, y, width, height);
    return handle < 0 ? Api_Refuse(function, OV_T("グラフィックの作成に失敗しました")) : handle;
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
    // Either pointer may be null when the caller wants one size. After a refused handle neither
    // output has been written.
    if (width) *width = record->Width;
    if (height) *height = record->Height;
    return 0;
}

int IsGraphValid(int graph) { return Graph_Get(graph) ? 1 : 0; }

int CopyTargetToGraph(int x1, int y1, int x2, int y2, int graph)
{
    GraphRecord *record = Graph_Get(graph);
    if (!record) return Graph_RefuseHandle(OV_T("CopyTargetToGraph"), graph);
    // The rectangle must match the Graph exactly, with x2 and y2 exclusive: a 640 x 480 Graph
    // takes (0, 0)-(640, 480). Swapped corners give a negative difference and are refused. The
    // 64-bit subtraction keeps far-apart coordinates from overflowing.
    if (static_cast<long long>(x2) - x1 != record->Width || static_cast<long long>(y2) - y1 != record->Height)
        return Api_RefuseArgument(OV_T("CopyTargetToGraph"), OV_T("x1, y1, x2, y2"), OV_T("(%d, %d)-(%d, %d) (グラフィックは %d x %d)"), x1, y1, x2, y2,
                                  record->Width, record->Height);
    if (Graph_CopyFromTarget(x1, y1, x2, y2, graph) < 0) return Api_Refuse(OV_T("CopyTargetToGraph"), OV_T("描画対象からのコピーに失敗しました"));
    return 0;
}

// A screen is opaque: whatever blending left in the back buffer's alpha is no part of the
// picture, so a saved screen (or a Graph made without alpha) says alpha 255 everywhere. The
// alpha bits become spare bits, which the writers fill as opaque.
static void Graph_SaveAsOpaque(BaseImage *image)
{
    ColorFormat &f = image->Format;
    // Formats with a nonzero Format or ChannelCount, or without alpha bits, are left alone. The
    // change touches the description, not the pixels: an alpha mask of 0xFF000000 with shift 24
    // and 8 bits moves whole into the spare fields.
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
    if (Graph_CheckPath(OV_T("SaveTargetImage"), path) < 0) return -1;
    if (!Graphics.Started) return Api_RefuseNotStarted(OV_T("SaveTargetImage"));
    const GraphicsTargetSlot &slot = Graphics.TargetScreen[0];
    // A negative target is not a Graph handle, so target stays null and the rest of the function
    // takes that to mean the screen itself. A handle that no longer resolves is refused on the
    // next line.
    GraphRecord *target = slot.Target >= 0 ? Graph_Get(slot.Target) : nullptr;
    if (slot.Target >= 0 && !target) return Graph_RefuseHandle(OV_T("SaveTargetImage"), slot.Target);
    BaseImage image = {};
    int result;
    const int opaque = !target || !target->Image || !target->Image->HasAlpha;
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11)
    {
        if (GraphPlatform_LockTarget(nullptr, &image, target, slot.Surface, slot.Mip) < 0)
            return Api_Refuse(OV_T("SaveTargetImage"), OV_T("描画対象の読み取りに失敗しました"));
        if (opaque) Graph_SaveAsOpaque(&image);
        // The save has to finish before the unlock, since image describes the locked target. Its
        // result is held back so that a failed save still unlocks.
        result = Graph_SaveImage(reinterpret_cast<const OvWChar *>(path), &image);
        GraphPlatform_UnlockTarget();
    }
    else
    {
        // Software mode: the draw target's MEMIMG is described in place, nothing is copied.
        const MEMIMG *screen = target ? &target->SoftView : Graphics.CurrentDrawImage;
        if (!MemImg_IsValid(screen)) return Api_Refuse(OV_T("SaveTargetImage"), OV_T("描画対象がありません"));
        Graph_DescribeMemImg(screen, &image);
        if (opaque) Graph_SaveAsOpaque(&image);
        result = Graph_SaveImage(reinterpret_cast<const OvWChar *>(path), &image);
    }
    return result < 0 ? Api_Refuse(OV_T("SaveTargetImage"), OV_T("画像の保存に失敗しました")) : 0;
}
