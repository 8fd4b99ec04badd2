// Asynchronous loading: a queue of work items run oldest first by a pool of worker threads,
// and the requests those workers hand to the main thread. Started and ended by window
// start-up and shutdown; the message pump and every wait loop serve the main-thread side.
#pragma once

#include "OvCompiler.h"

#define ASYNCLOAD_QUEUE_MAX 32768
#define ASYNCLOAD_WORKER_NUM 32
#define ASYNCLOAD_ONDEMAND_THREAD ASYNCLOAD_WORKER_NUM // the 33rd thread
#define ASYNCLOAD_THREAD_NUM (ASYNCLOAD_WORKER_NUM + 1)
#define ASYNCLOAD_MAIN_REQUEST_MAX 32768 // main-thread requests the queue holds
#define ASYNCLOAD_HEADER_BYTES 40 // room reserved in front of the parameter area

struct AsyncLoadData;
typedef void (*AsyncLoadFunction)(AsyncLoadData *item);

// One queued work item: this header, then the packed parameters.
struct AsyncLoadData
{
    int QueueNumber;
    int Started;
    int *DoneFlag; // set to 1 when the item leaves the queue
    int QueueTime;
    AsyncLoadFunction Function;
    alignas(8) unsigned char Data[8]; // parameter area (as long as the allocation)
};

// A piece of work a loading thread asks the main thread to do. Requesters put this header at
// the start of their own record and read their data back in Function.
struct MainThreadRequest;
typedef int (*MainThreadRequestFunction)(MainThreadRequest *request);
struct MainThreadRequest
{
    MainThreadRequestFunction Function;
    int ThreadNumber;
    int Result;
};

int InitializeAsyncLoad(std::uint32_t mainThreadId);
int StartAsyncLoadThreads(int logicalProcessorCount);
int CloseAsyncLoadThreads();
int TerminateAsyncLoad();

// Parameter packing: with a null block only the offset advances, so the same calls measure
// the size first and then fill the block.
AsyncLoadData *AllocAsyncLoadData(int parameterBytes);
int AddAsyncLoadParamInt(AsyncLoadData *item, int *offset, int value);
// -1 (nothing packed) when the size does not fit the 16-bit length field.
int AddAsyncLoadParamStruct(AsyncLoadData *item, int *offset, const void *data, int size);
int GetAsyncLoadParamInt(const void *area, int *offset);
const void *GetAsyncLoadParamStruct(const void *area, int *offset);

// 0 when queued (QueueNumber filled in); -1 when the queue is full (the caller keeps the block).
int AddAsyncLoadData(AsyncLoadData *item);
// 0 removed, -1 no such item, -2 already started: a running item is never removed, so the
// flag (kept for callers that pass it) changes nothing.
int CancelAsyncLoad(int queueNumber, int notStartedOnly);
int LoadAsyncDataNow(int queueNumber);
int ProcessAsyncMainRequests();
int RequestMainThread(MainThreadRequest *request);
int GetAsyncLoadNum();
// How many workers may run at once (0 before the threads are started).
int GetAsyncLoadRunLimit();
// 1 when the calling thread is one of the loader's threads.
int IsAsyncLoadThread();

// The SetAsyncLoading setting (OvASyncLoadPublic.cpp). While it is on, the library's loading
// functions (Graphs from files, and any loader that asks here) queue their work on this
// loader and hand back a load-pending handle at once; the handle manager makes every use of
// the handle wait for the load. Kept over a shutdown and the next start-up.
int AsyncLoad_SetQueueing(int on);
// 1 when a load asked for now should be queued: the setting is on, the loader runs, and the
// caller is not one of the loader's own threads (whose loads run where they are).
int AsyncLoad_ShouldQueue();
// A file's load queued on the loader with its parameters (a handle, a value of the loader's
// choosing and the path, copied): the queue number, or -1 when it cannot be queued. The
// function reads them back with AsyncLoad_GetFileParams.
int AsyncLoad_QueueFile(const OvWChar *path, int handle, int value, AsyncLoadFunction function);
// The same for a new load-pending handle of the type, tied to its queue entry: the handle, or
// -1 (nothing left behind) when it cannot be queued.
int AsyncLoad_QueueFileForHandle(int typeId, const OvWChar *path, int value, AsyncLoadFunction function);
void AsyncLoad_GetFileParams(const AsyncLoadData *item, int *handle, int *value, const OvWChar **path);
