// Sounds loaded in the background (CreateSoundFromFile while SetAsyncLoading is on): the caller
// gets a load-pending Sound handle at once; a loader thread reads the file, opens it (an effect
// is decoded whole there) and puts the sound into that handle. None of it needs the main
// thread. A file that cannot be opened ends the handle, with the usual log line.
#include "OvASyncLoad.h"
#include "OvHandle.h"
#include "OvLog.h"
#include "OvSound.h"

// On a loader thread: the sound opened into its waiting handle, or the handle's end.
static void SoundAsync_Load(AsyncLoadData *item)
{
    int handle, stream;
    const OvWChar *path;
    AsyncLoad_GetFileParams(item, &handle, &stream, &path);
    const OvWChar *problem = OV_T("");
    std::uint8_t *data = nullptr;
    std::size_t size = 0;
    SoundBody *body = Sound_ReadFile(path, &data, &size, &problem) == 0 ? Sound_OpenBody(data, size, stream, &problem) : nullptr;
    // A delete waits for the load to end, so the handle is still there.
    if (body && Sound_AttachBody(handle, body) < 0)
    {
        Sound_CloseBody(body);
        body = nullptr;
    }
    if (!body)
    {
        Log_Printf(OV_T("CreateSoundFromFile : %s : %s"), path, problem);
        // Deleted as the load ends, so that no use of the handle meets an empty sound.
        HandleHeader *record = GetHandleRecord(handle);
        if (record) record->DeleteWhenLoaded = 1;
    }
    FinishPendingLoad(handle);
}

int Sound_LoadFileAsync(const OvWChar *path, int stream)
{
    return AsyncLoad_QueueFileForHandle(HANDLETYPE_SOUND, path, stream, SoundAsync_Load);
}
