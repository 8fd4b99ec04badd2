// The public doors of background loading: SetAsyncLoading, QueryPendingLoads and
// IsHandleReady, and the setting the loading functions ask before they queue their work.
#include "OvASyncLoad.h"
#include "OvApiCheck.h"
#include "OvHandle.h"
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
