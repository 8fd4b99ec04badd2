// Typed 32-bit handles: per-type slot tables, check values, record allocation and the ties
// between a record and its pending asynchronous loads. Called by every module whose objects
// the application names by number (graphics, masks, files, Live2D) and by the loader.
#pragma once

#include "OvCompiler.h"

// Handle layout: bit 31 error, bits 26-30 type id, bits 18-25 check value, bits 0-17 slot.
#define HANDLE_TYPE_SHIFT 26
#define HANDLE_TYPE_MASK 0x7C000000
#define HANDLE_CHECK_SHIFT 18
#define HANDLE_CHECK_MASK 0x03FC0000
#define HANDLE_SLOT_MASK 0x0003FFFF
#define HANDLE_TYPE_NUM 32
#define HANDLE_SLOT_LIMIT (HANDLE_SLOT_MASK + 1)
#define HANDLE_CHECK_LIMIT 255 // check values run 0-254
#define HANDLE_TYPENAME_UNITS 64

#define HANDLE_GET_TYPE(h) (((h) & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT)
#define HANDLE_GET_CHECK(h) (((h) & HANDLE_CHECK_MASK) >> HANDLE_CHECK_SHIFT)
#define HANDLE_GET_SLOT(h) ((h) & HANDLE_SLOT_MASK)

// The handle types of the library and their slot counts.
enum
{
    HANDLETYPE_GRAPH = 1,
    HANDLETYPE_MASK = 7,
    HANDLETYPE_SHADER = 12,
    HANDLETYPE_VERTEX_BUFFER = 15,
    HANDLETYPE_INDEX_BUFFER = 16,
    HANDLETYPE_FILE = 17,
    HANDLETYPE_SHADOWMAP = 18,
    HANDLETYPE_SHADER_CONSTANT_BUFFER = 19,
    HANDLETYPE_LIVE2D_MODEL = 20,
    HANDLETYPE_FONT = 21,
    HANDLETYPE_SOUND = 22,
};
enum
{
    HANDLEMAX_GRAPH = 0x40000,
    HANDLEMAX_MASK = 0x8000,
    HANDLEMAX_SHADER = 0x1000,
    HANDLEMAX_VERTEX_BUFFER = 0x4000,
    HANDLEMAX_INDEX_BUFFER = 0x4000,
    HANDLEMAX_FILE = 0x8000,
    HANDLEMAX_SHADOWMAP = 0x2000,
    HANDLEMAX_SHADER_CONSTANT_BUFFER = 0x8000,
    HANDLEMAX_LIVE2D_MODEL = 0x8000,
    HANDLEMAX_FONT = 0x1000,
    HANDLEMAX_SOUND = 0x8000,
};

struct HandleHeader;

// A record's place in its type's list of live records (the two sentinels carry handle -1).
struct HandleListNode
{
    int Handle;
    HandleHeader *Record;
    HandleListNode *Prev;
    HandleListNode *Next;
};

typedef void (*HandleLoadFinishCallback)(int handle, void *data);

// Every handle record begins with this header; the owner's fields follow.
struct HandleHeader
{
    int CheckValue;
    int Handle;
    int AllocSize;
    int *DeleteFlagTarget;        // set to -1 when the record is deleted
    int PendingLoadCount;         // asynchronous loads still to finish
    int LoadQueueNumber;          // its entry in the load queue, -1 when none
    int DeleteWhenLoaded;         // 1: delete when the pending count drops to 0
    HandleLoadFinishCallback LoadFinishCallback;
    void *LoadFinishCallbackData;
    HandleListNode ListNode;
};

typedef void (*HandleCreateCallback)(HandleHeader *record);
typedef int (*HandleDeleteCallback)(HandleHeader *record); // 1 keeps the record
typedef int (*HandleDeleteFilter)(HandleHeader *record);   // 0 selects the record

int InitHandleType(int typeId, int recordSize, int maxCount, HandleCreateCallback createCallback,
                   HandleDeleteCallback deleteCallback, const OvWChar *typeName);
int TermHandleType(int typeId);
// wanted: -1 for any slot, else a handle issued earlier whose slot and check value to reuse.
int CreateHandle(int typeId, int loadPending, int wanted);
int DeleteHandle(int handle);
int DeleteAllHandles(int typeId, HandleDeleteFilter filter);
// Lock-free lookups: the record, or null when the handle is not valid (for that type).
HandleHeader *GetHandleRecord(int handle);
HandleHeader *GetHandleRecordOfType(int handle, int typeId);
int ResizeHandleRecord(int handle, int newSize);
int AddPendingLoad(int handle, int queueNumber);
// Ties a pending record to the queue entry that fills it, once that entry's number is known:
// mark the load pending first (CreateHandle with loadPending, or AddPendingLoad(handle, -1)),
// queue the item, then record the number here. Nothing is recorded when the load has already
// finished, since the entry may by then belong to another item.
int SetHandleLoadQueueNumber(int handle, int queueNumber);
int FinishPendingLoad(int handle);
int WaitHandleLoad(int handle);

// Read-only view of a type's bookkeeping, for owners that walk their records and for tests.
struct HandleTypeInfo
{
    int Initialized;
    int MaxCount;
    int Count;
    int AreaMin;
    int AreaMax;
    int CheckCounter;
    int RecordSize;
    const HandleListNode *ListHead; // first live record is ListHead->Next (until the tail)
    const HandleListNode *ListTail;
    const OvWChar *TypeName;
};
int GetHandleTypeInfo(int typeId, HandleTypeInfo *info);
