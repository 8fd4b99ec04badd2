// Graphs loaded in the background (CreateGraphFromFile while SetAsyncLoading is on): the
// caller gets a load-pending Graph handle at once; a loader thread decodes the file, and the
// main thread, serving the loader's request from its pump, makes the Graph's textures (every
// Direct3D 11 call belongs to the main thread) into that same handle and ends the pending load.
// A file that cannot be read ends as a deleted handle, with the usual log line.
#include "OvASyncLoad.h"
#include "OvGraph.h"
#include "OvHandle.h"
#include "OvLog.h"

struct GraphAsyncRequest
{
    MainThreadRequest Header; // first: the loader hands this record back to the function below
    int Handle;
    const OvWChar *Path;
    BaseImage *Image;
    int Decoded;
};

// On the main thread: the decoded picture into the waiting handle, or the handle's end.
static int GraphAsync_Finish(MainThreadRequest *request)
{
    GraphAsyncRequest *r = reinterpret_cast<GraphAsyncRequest *>(request);
    int filled = 0;
    if (r->Decoded)
    {
        GraphCreateParams params;
        Graph_DefaultCreateParams(&params);
        GraphRestoreSource *source = Graph_RestoreSource_FromFile(r->Path, &params);
        filled = source && Graph_FillFromBaseImage(r->Handle, r->Image, nullptr, &params, source) == 0;
        Graph_RestoreSource_Release(source);
        if (!filled) Log_Printf(OV_T("CreateGraphFromFile : グラフィックの作成に失敗しました"));
    }
    else
        Log_Printf(OV_T("Image File Load Error : %s"), r->Path);
    if (!filled)
    {
        // Deleted as the load ends, so that no use of the handle meets an empty Graph.
        HandleHeader *record = GetHandleRecord(r->Handle);
        if (record) record->DeleteWhenLoaded = 1;
    }
    FinishPendingLoad(r->Handle);
    return 0;
}

// On a loader thread: the file decoded, then handed to the main thread.
static void GraphAsync_Load(AsyncLoadData *item)
{
    GraphAsyncRequest request = {};
    request.Header.Function = GraphAsync_Finish;
    int unused;
    AsyncLoad_GetFileParams(item, &request.Handle, &unused, &request.Path);
    BaseImage image = {};
    request.Image = &image;
    request.Decoded = Graph_DecodeImage(request.Path, nullptr, 0, &image) == 0;
    RequestMainThread(&request.Header);
    if (request.Decoded) BaseImage_Release(&image);
}

int Graph_LoadFileAsync(const OvWChar *path)
{
    return AsyncLoad_QueueFileForHandle(HANDLETYPE_GRAPH, path, 0, GraphAsync_Load);
}
