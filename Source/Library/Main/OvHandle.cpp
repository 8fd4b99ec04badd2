// Handle manager: slot tables per handle type, check values, record lifetimes and the waits
// for pending asynchronous loads. Owners register their types at start-up; every module that
// hands out handles creates, looks up and deletes them here.
#include "OvHandle.h"
#include "OvASyncLoad.h"
#include "OvChar.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvThread.h"
#include <cstring>

struct HandleType
{
    int Initialized;
    HandleHeader **Records;
    HandleListNode ListHead, ListTail;
    int TypeMask;
    int RecordSize;
    int MaxCount;
    int Count;
    int AreaMin, AreaMax;
    int CheckCounter; // survives the end of the type, so old handles stay invalid
    LockRecord Lock;
    HandleCreateCallback CreateCallback;
    HandleDeleteCallback DeleteCallback;
    OvWChar TypeName[HANDLE_TYPENAME_UNITS];
};

static struct
{
    HandleType Types[HANDLE_TYPE_NUM];
} Handle;

// The type entry a handle claims, or null when the value cannot belong to a live type.
static HandleType *Handle_TypeOf(int handle)
{
    if (handle < 0) return nullptr;
    HandleType *type = &Handle.Types[HANDLE_GET_TYPE(handle)];
    return type->Initialized ? type : nullptr;
}

static HandleHeader *Handle_Lookup(const HandleType *type, int handle)
{
    int slot = HANDLE_GET_SLOT(handle);
    if (slot >= type->MaxCount) return nullptr;
    HandleHeader *record = type->Records[slot];
    if (!record || (record->CheckValue << HANDLE_CHECK_SHIFT) != (handle & HANDLE_CHECK_MASK)) return nullptr;
    return record;
}

static void Handle_Link(HandleListNode *after, HandleListNode *node)
{
    node->Prev = after;
    node->Next = after->Next;
    after->Next->Prev = node;
    after->Next = node;
}

static void Handle_Unlink(HandleListNode *node)
{
    node->Prev->Next = node->Next;
    node->Next->Prev = node->Prev;
}

static void Handle_ClearType(HandleType *type)
{
    int checkCounter = type->CheckCounter;
    memset(type, 0, sizeof *type);
    type->CheckCounter = checkCounter;
}

int InitHandleType(int typeId, int recordSize, int maxCount, HandleCreateCallback createCallback,
                   HandleDeleteCallback deleteCallback, const OvWChar *typeName)
{
    if (typeId < 0 || typeId >= HANDLE_TYPE_NUM) return -1;
    // A record shorter than the header would be written past its end by every operation.
    if (recordSize < (int)sizeof(HandleHeader) || maxCount <= 0 || maxCount > HANDLE_SLOT_LIMIT) return -1;
    HandleType *type = &Handle.Types[typeId];
    if (type->Initialized) return -1;
    Handle_ClearType(type);

    type->CreateCallback = createCallback;
    type->DeleteCallback = deleteCallback;
    type->TypeMask = typeId << HANDLE_TYPE_SHIFT;
    type->RecordSize = recordSize;
    type->MaxCount = maxCount;
    if (typeName)
    {
        int format = WCharCodeFormat ? WCharCodeFormat : CHARCODEFORMAT_UTF16LE;
        ConvertString(typeName, -1, format, type->TypeName, sizeof type->TypeName, CHARCODEFORMAT_UTF16LE);
        type->TypeName[HANDLE_TYPENAME_UNITS - 1] = 0;
    }

    type->Records = static_cast<HandleHeader **>(OV_CALLOC(sizeof(HandleHeader *) * (std::size_t)maxCount));
    if (!type->Records) return -1;

    type->ListHead.Handle = type->ListTail.Handle = -1;
    type->ListHead.Next = &type->ListTail;
    type->ListTail.Prev = &type->ListHead;
    Lock_Initialize(&type->Lock);
    type->Initialized = 1;
    return 0;
}

// Slot for a new record, in order of preference: the wanted one, just above the occupied area,
// just below it, then the first gap. The caller has checked that a free slot exists.
static int Handle_ChooseSlot(const HandleType *type, int wanted, int *usedWanted)
{
    *usedWanted = 0;
    if (wanted >= 0)
    {
        int slot = HANDLE_GET_SLOT(wanted);
        if (slot < type->MaxCount && !type->Records[slot]) { *usedWanted = 1; return slot; }
    }
    if (type->Count == 0) return 0;
    if (type->AreaMax + 1 < type->MaxCount) return type->AreaMax + 1;
    // Slot 0 is never taken as "just below": with the area starting at 1 it is the first gap.
    if (type->AreaMin - 1 > 0) return type->AreaMin - 1;
    for (int slot = 0; slot < type->MaxCount; ++slot)
        if (!type->Records[slot]) return slot;
    return -1;
}

int CreateHandle(int typeId, int loadPending, int wanted)
{
    if (typeId < 0 || typeId >= HANDLE_TYPE_NUM) return -1;
    HandleType *type = &Handle.Types[typeId];
    if (!type->Initialized) return -1;
    LOCK_ENTER(&type->Lock);

    if (type->Count >= type->MaxCount)
    {
        Lock_Leave(&type->Lock);
        Log_PrintfError(-1, OV_T("%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません"), type->TypeName, type->MaxCount);
        return -1;
    }
    int usedWanted;
    int slot = Handle_ChooseSlot(type, wanted, &usedWanted);
    HandleHeader *record = static_cast<HandleHeader *>(OV_CALLOC((std::size_t)type->RecordSize));
    if (slot < 0 || !record)
    {
        Lock_Leave(&type->Lock);
        if (record) OV_FREE(record);
        Log_PrintfError(-1, OV_T("%sハンドルのデータを格納するメモリ領域の確保に失敗しました"), type->TypeName);
        return -1;
    }

    int check;
    if (usedWanted)
        check = HANDLE_GET_CHECK(wanted);
    else
    {
        check = type->CheckCounter + 1;
        if (check >= HANDLE_CHECK_LIMIT) check = 0;
        type->CheckCounter = check;
    }
    record->CheckValue = check;
    record->AllocSize = type->RecordSize;
    record->LoadQueueNumber = -1;
    if (loadPending) record->PendingLoadCount = 1;
    record->Handle = (check << HANDLE_CHECK_SHIFT) | type->TypeMask | slot;

    type->Records[slot] = record;
    if (++type->Count == 1)
        type->AreaMin = type->AreaMax = slot;
    else
    {
        if (slot < type->AreaMin) type->AreaMin = slot;
        if (slot > type->AreaMax) type->AreaMax = slot;
    }
    record->ListNode.Handle = record->Handle;
    record->ListNode.Record = record;
    Handle_Link(&type->ListHead, &record->ListNode);

    if (type->CreateCallback) type->CreateCallback(record);
    int handle = record->Handle;
    Lock_Leave(&type->Lock);
    return handle;
}

// Waits, with the type's lock released, until the record's pending loads are finished.
// The main thread serves the loaders' requests meanwhile, so a load that needs it can end.
// Returns with the lock held and the record looked up again (null if it went away).
static HandleHeader *Handle_WaitPending(HandleType *type, int handle, HandleHeader *record, int sleepMs)
{
    while (record && record->PendingLoadCount != 0)
    {
        Lock_Leave(&type->Lock);
        ProcessAsyncMainRequests();
        Thread_SleepMs(sleepMs);
        LOCK_ENTER(&type->Lock);
        record = Handle_Lookup(type, handle);
    }
    return record;
}

// Deletes under the type's lock. kept receives 1 when the delete callback kept the record.
static int Handle_Delete(int handle, int *kept)
{
    *kept = 0;
    HandleType *type = Handle_TypeOf(handle);
    if (!type) return -1;
    LOCK_ENTER(&type->Lock);
    HandleHeader *record = Handle_Lookup(type, handle);
    if (!record)
    {
        Lock_Leave(&type->Lock);
        return -1;
    }

    // A load still queued is simply dropped; one already running has to be waited for.
    if (record->PendingLoadCount != 0)
    {
        int mustWait = 1;
        if (record->LoadQueueNumber >= 0)
            mustWait = CancelAsyncLoad(record->LoadQueueNumber, 1) == -2;
        if (mustWait)
        {
            record = Handle_WaitPending(type, handle, record, 0);
            if (!record)
            {
                // Someone else deleted it while we waited: what the caller asked for is done.
                Lock_Leave(&type->Lock);
                return 0;
            }
        }
    }

    if (type->DeleteCallback && type->DeleteCallback(record) == 1)
    {
        *kept = 1;
        Lock_Leave(&type->Lock);
        return 0;
    }

    int slot = HANDLE_GET_SLOT(handle);
    if (record->DeleteFlagTarget) *record->DeleteFlagTarget = -1;
    Handle_Unlink(&record->ListNode);
    OV_FREE(record);
    type->Records[slot] = nullptr;
    if (--type->Count == 0)
        type->AreaMin = type->AreaMax = 0;
    else if (slot == type->AreaMax)
    {
        int s = slot - 1;
        while (!type->Records[s]) --s;
        type->AreaMax = s;
    }
    else if (slot == type->AreaMin)
    {
        int s = slot + 1;
        while (!type->Records[s]) ++s;
        type->AreaMin = s;
    }
    Lock_Leave(&type->Lock);
    return 0;
}

int DeleteHandle(int handle)
{
    int kept;
    return Handle_Delete(handle, &kept);
}

int DeleteAllHandles(int typeId, HandleDeleteFilter filter)
{
    if (typeId < 0 || typeId >= HANDLE_TYPE_NUM) return -1;
    HandleType *type = &Handle.Types[typeId];
    if (!type->Initialized) return -1;
    // Records the delete callback keeps are stepped over, so the scan cannot find them forever.
    int skipBelow = 0;
    for (;;)
    {
        LOCK_ENTER(&type->Lock);
        int handle = -1;
        int slot = type->AreaMin > skipBelow ? type->AreaMin : skipBelow;
        for (; type->Count > 0 && slot <= type->AreaMax; ++slot)
        {
            HandleHeader *record = type->Records[slot];
            if (record && (!filter || filter(record) == 0))
            {
                handle = record->Handle;
                break;
            }
        }
        Lock_Leave(&type->Lock);
        if (handle == -1) return 0;
        int kept;
        Handle_Delete(handle, &kept);
        if (kept) skipBelow = slot + 1;
    }
}

int TermHandleType(int typeId)
{
    if (typeId < 0 || typeId >= HANDLE_TYPE_NUM) return -1;
    HandleType *type = &Handle.Types[typeId];
    if (!type->Initialized) return -1;
    DeleteAllHandles(typeId, nullptr);
    // Records a delete callback insisted on keeping cannot outlive their table.
    for (int slot = 0; type->Count > 0 && slot < type->MaxCount; ++slot)
        if (type->Records[slot]) { OV_FREE(type->Records[slot]); --type->Count; }
    OV_FREE(type->Records);
    Lock_Delete(&type->Lock);
    Handle_ClearType(type);
    return 0;
}

OV_HOT_PATH HandleHeader *GetHandleRecord(int handle)
{
    const HandleType *type = Handle_TypeOf(handle);
    return type ? Handle_Lookup(type, handle) : nullptr;
}

OV_HOT_PATH HandleHeader *GetHandleRecordOfType(int handle, int typeId)
{
    if (handle < 0 || HANDLE_GET_TYPE(handle) != typeId) return nullptr;
    return GetHandleRecord(handle);
}

int ResizeHandleRecord(int handle, int newSize)
{
    HandleType *type = Handle_TypeOf(handle);
    if (!type || newSize < (int)sizeof(HandleHeader)) return -1;
    // Validated under the lock: a delete on another thread must not free the record between
    // the check and the reallocation.
    LOCK_ENTER(&type->Lock);
    HandleHeader *record = Handle_Lookup(type, handle);
    if (!record)
    {
        Lock_Leave(&type->Lock);
        return -1;
    }
    if (record->AllocSize == newSize)
    {
        Lock_Leave(&type->Lock);
        return 0;
    }
    HandleHeader *moved = static_cast<HandleHeader *>(OV_REALLOC(record, (std::size_t)newSize));
    if (!moved)
    {
        Lock_Leave(&type->Lock);
        return -1;
    }
    if (moved != record)
    {
        type->Records[HANDLE_GET_SLOT(handle)] = moved;
        moved->ListNode.Record = moved;
        moved->ListNode.Prev->Next = &moved->ListNode;
        moved->ListNode.Next->Prev = &moved->ListNode;
    }
    moved->AllocSize = newSize;
    Lock_Leave(&type->Lock);
    return 0;
}

int AddPendingLoad(int handle, int queueNumber)
{
    HandleType *type = Handle_TypeOf(handle);
    if (!type) return -1;
    LOCK_ENTER(&type->Lock);
    HandleHeader *record = Handle_Lookup(type, handle);
    if (record)
    {
        ++record->PendingLoadCount;
        record->LoadQueueNumber = queueNumber;
    }
    Lock_Leave(&type->Lock);
    return record ? 0 : -1;
}

int SetHandleLoadQueueNumber(int handle, int queueNumber)
{
    HandleType *type = Handle_TypeOf(handle);
    if (!type) return -1;
    LOCK_ENTER(&type->Lock);
    HandleHeader *record = Handle_Lookup(type, handle);
    if (record && record->PendingLoadCount > 0) record->LoadQueueNumber = queueNumber;
    Lock_Leave(&type->Lock);
    return record ? 0 : -1;
}

int FinishPendingLoad(int handle)
{
    HandleType *type = Handle_TypeOf(handle);
    if (!type) return -1;
    LOCK_ENTER(&type->Lock);
    HandleHeader *record = Handle_Lookup(type, handle);
    if (!record)
    {
        Lock_Leave(&type->Lock);
        return -1;
    }
    // An extra finish must not push the count below zero, where no wait would ever end.
    if (record->PendingLoadCount > 0 && --record->PendingLoadCount == 0)
    {
        // The queue slot may soon hold someone else's item; a later delete must not cancel it.
        record->LoadQueueNumber = -1;
        if (record->DeleteWhenLoaded)
            DeleteHandle(handle);
        else if (record->LoadFinishCallback)
            record->LoadFinishCallback(handle, record->LoadFinishCallbackData);
    }
    Lock_Leave(&type->Lock);
    return 0;
}

OV_HOT_PATH int WaitHandleLoad(int handle)
{
    HandleType *type = Handle_TypeOf(handle);
    if (!type) return -1;
    // Nearly every call finds nothing pending, and that answer needs no lock: the count is set
    // before the handle is handed out and falls to 0 only once the load has ended.
    const HandleHeader *seen = Handle_Lookup(type, handle);
    if (seen && *static_cast<const volatile int *>(&seen->PendingLoadCount) == 0) return 0;
    LOCK_ENTER(&type->Lock);
    HandleHeader *record = Handle_WaitPending(type, handle, Handle_Lookup(type, handle), 1);
    Lock_Leave(&type->Lock);
    return record ? 0 : -1;
}

int GetHandleTypeInfo(int typeId, HandleTypeInfo *info)
{
    if (typeId < 0 || typeId >= HANDLE_TYPE_NUM || !info) return -1;
    const HandleType *type = &Handle.Types[typeId];
    info->Initialized = type->Initialized;
    info->MaxCount = type->MaxCount;
    info->Count = type->Count;
    info->AreaMin = type->AreaMin;
    info->AreaMax = type->AreaMax;
    info->CheckCounter = type->CheckCounter;
    info->RecordSize = type->RecordSize;
    info->ListHead = &type->ListHead;
    info->ListTail = &type->ListTail;
    info->TypeName = type->TypeName;
    return 0;
}
