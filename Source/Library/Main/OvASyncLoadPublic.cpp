// The public doors of background loading: SetAsyncLoading, QueryPendingLoads and
// IsHandleReady, the setting the loading functions ask before they queue their work, and the
// queueing of a file's load that they share.
#include "OvASyncLoad.h"
#include "OvApiCheck.h"
#include "OvHandle.h"
#include "OvMemory.h"
#include "../Include/Orvex.h"

// Settings: kept over a shutdown and the next start-up.
static struct
{
    int Queueing;
} AsyncLoadSettings;

int AsyncLoad_SetQueueing(int on)
{
    AsyncLoadSettings.Queueing = on ? 1 : 0;
    return 0;
}

int AsyncLoad_ShouldQueue()
{
    return AsyncLoadSettings.Queueing && GetAsyncLoadRunLimit() > 0 && !IsAsyncLoadThread();
}

// The parameters of a file's load: the handle, the value, then the path with its terminating zero.
static int AsyncLoad_PackFile(AsyncLoadData *item, int handle, int value, const OvWChar *path, int pathBytes)
{
    int offset = 0;
    AddAsyncLoadParamInt(item, &offset, handle);
    AddAsyncLoadParamInt(item, &offset, value);
    if (AddAsyncLoadParamStruct(item, &offset, path, pathBytes) < 0) return -1;
    return offset;
}

int AsyncLoad_QueueFile(const OvWChar *path, int handle, int value, AsyncLoadFunction function)
{
    int units = 0;
    while (path[units]) ++units;
    const int pathBytes = (units + 1) * static_cast<int>(sizeof(OvWChar));
    int bytes = AsyncLoad_PackFile(nullptr, handle, value, path, pathBytes);
    AsyncLoadData *item = bytes < 0 ? nullptr : AllocAsyncLoadData(bytes);
    if (!item) return -1;
    AsyncLoad_PackFile(item, handle, value, path, pathBytes);
    item->Function = function;
    int queued = AddAsyncLoadData(item);
    if (queued < 0) OV_FREE(item);
    return queued;
}

int AsyncLoad_QueueFileForHandle(int typeId, const OvWChar *path, int value, AsyncLoadFunction function)
{
    int handle = CreateHandle(typeId, 1, -1);
    if (handle < 0) return -1;
    int queued = AsyncLoad_QueueFile(path, handle, value, function);
    if (queued < 0)
    {
        FinishPendingLoad(handle);
        DeleteHandle(handle);
        return -1;
    }
    SetHandleLoadQueueNumber(handle, queued);
    return handle;
}

void AsyncLoad_GetFileParams(const AsyncLoadData *item, int *handle, int *value, const OvWChar **path)
{
    int offset = 0;
    *handle = GetAsyncLoadParamInt(item->Data, &offset);
    *value = GetAsyncLoadParamInt(item->Data, &offset);
    *path = static_cast<const OvWChar *>(GetAsyncLoadParamStruct(item->Data, &offset));
}

int SetAsyncLoading(int on)
{
    if (on != 0 && on != 1) return Api_RefuseArgument(OV_T("SetAsyncLoading"), OV_T("on"), OV_T("%d"), on);
    return AsyncLoad_SetQueueing(on);
}

int QueryPendingLoads(void)
{
    return GetAsyncLoadNum();
}

int IsHandleReady(int handle)
{
    // A lookup without waiting: the point is to ask while the load still runs.
    const HandleHeader *record = GetHandleRecord(handle);
    if (!record) return Api_RefuseHandle(OV_T("IsHandleReady"), OV_T(""), handle);
    return record->PendingLoadCount == 0 ? 1 : 0;
}
