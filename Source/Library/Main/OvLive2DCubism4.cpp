// The Live2D bridge's start-up and shutdown: the "Live2DModel" handle type, the framework's
// static state, the core library and its entry points, and the shader package. Called by the
// library's start-up and shutdown (through Live2D_Initialize and Live2D_Terminate).
#include "OvLive2DCubism4.h"
#include "OvArchive_.h"
#include "OvLog.h"
#include "OvMemory.h"
#include <cstring>

// Brings up what Live2D models need, in a fixed order: the handle type, two small framework
// blocks, the core library with its table of entry points, and a shader archive unpacked into
// memory. The pieces live in the one global Live2D, whose flags and null pointers tell each step
// whether its work is already done. Live2D_StartUp sets Initialised last; a failure after the
// handle type is registered goes through Live2D_ShutDown, which releases whatever exists by then.
// Only the converted shader text outlasts a shutdown, so a later start unpacks from it again.
Live2DState Live2D;

// The package, made at build time from the Live2D shader folder (cmake/data/live2d.cmake).
// Writable: the text is converted in place once per process.
extern char Live2D_D3D11_ShaderPackageText[];
extern const unsigned int Live2D_D3D11_ShaderPackageText_TextLength;

// The handle type is registered with LIVE2D_MODEL_RECORD_SIZE bytes per record while the callbacks
// below use the full struct, so a struct grown past 120 bytes has to stop the build.
static_assert(sizeof(Live2DModelRecord) <= LIVE2D_MODEL_RECORD_SIZE, "the handle record holds the model settings");

// The core's entry points in table order; the decorated names are those of a 32-bit build.
static const struct
{
    const char *Plain;
    // The __stdcall form: an underscore, the name, then @ and the argument bytes. Four 4-byte
    // arguments give csmReadCanvasInfo its @16.
    const char *Decorated;
} Live2D_CoreEntries[LIVE2D_CORE_ENTRY_NUM] = {
    {"csmGetVersion", "_csmGetVersion@0"},
    {"csmGetLatestMocVersion", "_csmGetLatestMocVersion@0"},
    {"csmGetMocVersion", "_csmGetMocVersion@8"},
    {"csmGetLogFunction", "_csmGetLogFunction@0"},
    {"csmSetLogFunction", "_csmSetLogFunction@4"},
    {"csmReviveMocInPlace", "_csmReviveMocInPlace@8"},
    {"csmGetSizeofModel", "_csmGetSizeofModel@4"},
    {"csmInitializeModelInPlace", "_csmInitializeModelInPlace@12"},
    {"csmUpdateModel", "_csmUpdateModel@4"},
    {"csmReadCanvasInfo", "_csmReadCanvasInfo@16"},
    {"csmGetParameterCount", "_csmGetParameterCount@4"},
    {"csmGetParameterIds", "_csmGetParameterIds@4"},
    {"csmGetParameterMinimumValues", "_csmGetParameterMinimumValues@4"},
    {"csmGetParameterMaximumValues", "_csmGetParameterMaximumValues@4"},
    {"csmGetParameterDefaultValues", "_csmGetParameterDefaultValues@4"},
    {"csmGetParameterValues", "_csmGetParameterValues@4"},
    {"csmGetPartCount", "_csmGetPartCount@4"},
    {"csmGetPartIds", "_csmGetPartIds@4"},
    {"csmGetPartOpacities", "_csmGetPartOpacities@4"},
    {"csmGetPartParentPartIndices", "_csmGetPartParentPartIndices@4"},
    {"csmGetDrawableCount", "_csmGetDrawableCount@4"},
    {"csmGetDrawableIds", "_csmGetDrawableIds@4"},
    {"csmGetDrawableConstantFlags", "_csmGetDrawableConstantFlags@4"},
    {"csmGetDrawableDynamicFlags", "_csmGetDrawableDynamicFlags@4"},
    {"csmGetDrawableTextureIndices", "_csmGetDrawableTextureIndices@4"},
    {"csmGetDrawableDrawOrders", "_csmGetDrawableDrawOrders@4"},
    {"csmGetDrawableRenderOrders", "_csmGetDrawableRenderOrders@4"},
    {"csmGetDrawableOpacities", "_csmGetDrawableOpacities@4"},
    {"csmGetDrawableMaskCounts", "_csmGetDrawableMaskCounts@4"},
    {"csmGetDrawableMasks", "_csmGetDrawableMasks@4"},
    {"csmGetDrawableVertexCounts", "_csmGetDrawableVertexCounts@4"},
    {"csmGetDrawableVertexPositions", "_csmGetDrawableVertexPositions@4"},
    {"csmGetDrawableVertexUvs", "_csmGetDrawableVertexUvs@4"},
    {"csmGetDrawableIndexCounts", "_csmGetDrawableIndexCounts@4"},
    {"csmGetDrawableIndices", "_csmGetDrawableIndices@4"},
    {"csmResetDrawableDynamicFlags", "_csmResetDrawableDynamicFlags@4"},
};

// The error lines put "を取得できませんでした" in one column at a tab width of 4, counted
// from the entry's name: column 32 after plain names, 36 after decorated ones.
#define LIVE2D_MESSAGE_COLUMN_PLAIN 32
#define LIVE2D_MESSAGE_COLUMN_DECORATED 36

const char *Live2D_CoreEntryName(int index, int decorated)
{
    // An index outside 0 to 35 gives null, so a caller can walk the names until null comes back.
    if (index < 0 || index >= LIVE2D_CORE_ENTRY_NUM) return nullptr;
    return decorated ? Live2D_CoreEntries[index].Decorated : Live2D_CoreEntries[index].Plain;
}

static void Live2D_LogMissingEntry(const char *name, int column)
{
    OvWChar line[128];
    int n = 0;
    for (const char *p = "Error : Live2D API "; *p; ++p) line[n++] = static_cast<OvWChar>(*p);
    int length = static_cast<int>(std::strlen(name));
    // Stopping the name at unit 80 bounds the line: at most 9 tabs, 12 units of ending and the
    // terminator follow, 102 of the 128 units.
    for (int i = 0; i < length && n < 80; ++i) line[n++] = static_cast<OvWChar>(name[i]);
    // Each tab moves to the next multiple of 4. "csmGetVersion" has 13 letters: 32 / 4 - 13 / 4 =
    // 8 - 3 = 5 tabs, stepping through 16, 20, 24 and 28 to 32.
    for (int tabs = column / 4 - length / 4; tabs > 0; --tabs) line[n++] = '\t';
    for (const OvWChar *p = OV_T("を取得できませんでした\n"); *p; ++p) line[n++] = *p;
    line[n] = 0;
    Log_AddText(line);
}

// ---------------------------------------------------------------------------------------
// The "Live2DModel" handle type

static void Live2D_ModelCreate(HandleHeader *header)
{
    // The cast works because Header is the record's first member. The header's own fields are left
    // alone here.
    Live2DModelRecord *record = reinterpret_cast<Live2DModelRecord *>(header);
    record->Model = nullptr;
    record->ScaleX = 1.0f;
    record->ScaleY = 1.0f;
    record->Rotation = 0.0f;
    record->TextureGraph = -1;
}

static int Live2D_ModelDelete(HandleHeader *header)
{
    Live2DModelRecord *record = reinterpret_cast<Live2DModelRecord *>(header);
    // The model is given back with OV_FREE, so whatever is stored in Model must come from the
    // library's allocator.
    if (record->Model) OV_FREE(record->Model);
    record->Model = nullptr;
    return 0;
}

int Live2D_DeleteAllModels()
{
    // Before a start and after a shutdown the type is not registered; there is nothing to delete
    // and that counts as success.
    if (!Live2D.HandleTypeRegistered) return 0;
    return DeleteAllHandles(HANDLETYPE_LIVE2D_MODEL, nullptr);
}

// ---------------------------------------------------------------------------------------
// The framework's static state

// The JSON reader's shared constant values, made once per start-up.
struct Live2DJsonConstants
{
    int Null, Error, True, False;
};
struct Live2DIdManager
{
    int IdNum;
    // Owned by the manager and freed with it; null while there are no ids.
    void *Ids;
};

// Makes only the blocks that are still null, so a repeated call keeps the existing ones. When the
// second allocation fails the first block stays, and Live2D_ShutDown releases it.
static int Live2D_Framework_Start()
{
    Live2DFrameworkState &f = Live2D.Framework;
    if (!f.JsonConstants)
    {
        Live2DJsonConstants *constants = static_cast<Live2DJsonConstants *>(OV_ALLOC(sizeof(Live2DJsonConstants)));
        if (!constants) return -1;
        *constants = Live2DJsonConstants{0, 1, 2, 3};
        f.JsonConstants = constants;
    }
    if (!f.IdManager)
    {
        Live2DIdManager *ids = static_cast<Live2DIdManager *>(OV_ALLOC(sizeof(Live2DIdManager)));
        if (!ids) return -1;
        *ids = Live2DIdManager{0, nullptr};
        f.IdManager = ids;
    }
    return 0;
}

static void Live2D_Framework_Release()
{
    Live2DFrameworkState &f = Live2D.Framework;
    if (f.JsonConstants) OV_FREE(f.JsonConstants);
    f.JsonConstants = nullptr;
    Live2DIdManager *ids = static_cast<Live2DIdManager *>(f.IdManager);
    if (ids)
    {
        // The id block goes first, as its only pointer is inside the manager freed next.
        if (ids->Ids) OV_FREE(ids->Ids);
        OV_FREE(ids);
    }
    f.IdManager = nullptr;
    f.RendererStarted = 0;
}

// ---------------------------------------------------------------------------------------
// The core library

// The first entry of [first, LIVE2D_CORE_ENTRY_NUM) missing from the table, or -1.
static int Live2D_FirstMissing(void *const *table, int first)
{
    for (int i = first; i < LIVE2D_CORE_ENTRY_NUM; ++i)
        if (!table[i]) return i;
    return -1;
}

// Returns -1 with CoreModule still set when an entry is missing. The caller must then unload the
// library, or the next call would take the early return and report success with an incomplete
// table.
static int Live2D_LoadCore()
{
    if (Live2D.CoreModule) return 0;
    Live2D.CoreModule = Live2DPlatform_LoadCore(Live2D.CorePath);
    if (!Live2D.CoreModule)
    {
        // With an empty path the failure is not logged; the result is -1 either way.
        if (Live2D.CorePath[0]) Log_AddText(OV_T("Live2DCubismCore.dll の読み込みに失敗しました\n"));
        return -1;
    }
    Log_AddText(OV_T("Live2DCubismCore.dll の読み込みに成功しました\n"));

    for (int i = 0; i < LIVE2D_CORE_ENTRY_NUM; ++i)
        Live2D.Entry[i] = Live2DPlatform_GetEntry(Live2D.CoreModule, Live2D_CoreEntries[i].Plain);
    // The first entry decides the naming. If csmGetVersion resolves by its plain name, the other
    // 35 must do so too, and the decorated names are not tried. Only the first missing name is
    // logged.
    if (Live2D.Entry[0])
    {
        int missing = Live2D_FirstMissing(Live2D.Entry, 1);
        if (missing < 0) return 0;
        Live2D_LogMissingEntry(Live2D_CoreEntries[missing].Plain, LIVE2D_MESSAGE_COLUMN_PLAIN);
        return -1;
    }
    // Entry may hold stray plain matches by now, but Entry[0] is null, which marks DecoratedEntry
    // as the table to use.
    for (int i = 0; i < LIVE2D_CORE_ENTRY_NUM; ++i)
        Live2D.DecoratedEntry[i] = Live2DPlatform_GetEntry(Live2D.CoreModule, Live2D_CoreEntries[i].Decorated);
    int missing = Live2D_FirstMissing(Live2D.DecoratedEntry, 0);
    if (missing < 0) return 0;
    Live2D_LogMissingEntry(Live2D_CoreEntries[missing].Decorated, LIVE2D_MESSAGE_COLUMN_DECORATED);
    return -1;
}

static int Live2D_UnloadCore()
{
    int result = 0;
    // A refused unload is only reported: the module and both tables are cleared regardless, so no
    // entry point can be called through them afterwards.
    if (Live2D.CoreModule && Live2DPlatform_FreeCore(Live2D.CoreModule) < 0) result = -1;
    Live2D.CoreModule = nullptr;
    std::memset(Live2D.Entry, 0, sizeof Live2D.Entry);
    std::memset(Live2D.DecoratedEntry, 0, sizeof Live2D.DecoratedEntry);
    return result;
}

// ---------------------------------------------------------------------------------------
// The shader package

static void Live2D_ClosePackage()
{
    // The archive was opened on the ShaderPackage block, so it is closed before that block is
    // freed. A start that failed early also comes through here, so ArchiveClose has to accept an
    // archive that was never opened.
    ArchiveClose(&Live2D.ShaderArchive);
    if (Live2D.ShaderPackage) OV_FREE(Live2D.ShaderPackage);
    Live2D.ShaderPackage = nullptr;
    Live2D.ShaderPackageBytes = 0;
}

static int Live2D_SetupShaderPackage()
{
    if (!Live2D.PackageConverted)
    {
        // Set before the decoding, whatever its outcome: the text is overwritten in place and
        // cannot be decoded a second time. A failed conversion leaves its result in
        // PackageStreamBytes, and later starts fail on it just below.
        Live2D.PackageConverted = 1;
        ++Live2D.PackageConvertCount;
        Live2D.PackageStreamBytes = EmbeddedTextDecode(Live2D_D3D11_ShaderPackageText, Live2D_D3D11_ShaderPackageText_TextLength,
                                                       Live2D_D3D11_ShaderPackageText, Live2D_D3D11_ShaderPackageText_TextLength);
    }
    if (Live2D.PackageStreamBytes <= 0) return -1;
    const std::uint64_t streamBytes = static_cast<std::uint64_t>(Live2D.PackageStreamBytes);
    // With no destination this call only yields the unpacked size, used for the allocation; the
    // second call does the unpacking.
    std::int64_t imageBytes = LzDecode(Live2D_D3D11_ShaderPackageText, streamBytes, nullptr, 0);
    if (imageBytes <= 0) return -1;
    Live2D.ShaderPackage = MemAlloc(static_cast<std::uint64_t>(imageBytes), "..\\..\\..\\..\\..\\Source\\Library\\Main\\OvLive2DCubism4", 154);
    if (!Live2D.ShaderPackage) return -1;
    Live2D.ShaderPackageBytes = static_cast<std::uint64_t>(imageBytes);
    // Done ahead of the unpacking, so that a failure there hands Live2D_ClosePackage an
    // initialised archive.
    ArchiveObjectInit(&Live2D.ShaderArchive);
    // The second pass must yield the size the first one gave; otherwise the archive is not opened
    // on the partly filled block.
    if (LzDecode(Live2D_D3D11_ShaderPackageText, streamBytes, Live2D.ShaderPackage, Live2D.ShaderPackageBytes) != imageBytes ||
        ArchiveOpenMemory(&Live2D.ShaderArchive, Live2D.ShaderPackage, Live2D.ShaderPackageBytes, 0, 0, nullptr, nullptr) < 0)
    {
        Live2D_ClosePackage();
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Start-up and shutdown

int Live2D_StartUp()
{
    if (Live2D.Initialised) return 0;
    if (!Live2D.HandleTypeRegistered)
    {
        // Nothing else has been started yet, so a failure here returns without a shutdown.
        if (InitHandleType(HANDLETYPE_LIVE2D_MODEL, LIVE2D_MODEL_RECORD_SIZE, HANDLEMAX_LIVE2D_MODEL, Live2D_ModelCreate,
                           Live2D_ModelDelete, OV_T("Live2DModel")) < 0)
            return -1;
        Live2D.HandleTypeRegistered = 1;
    }
    if (Live2D_Framework_Start() < 0 || Live2D_LoadCore() < 0)
    {
        Live2D_ShutDown();
        return -1;
    }
    Live2D.UsesD3D11 = Live2DPlatform_UsesD3D11();
    // Any other back end counts as a failed start and the core library is unloaded again, since
    // the package holds Direct3D 11 shaders. The back end must therefore be chosen before this
    // runs.
    if (!Live2D.UsesD3D11 || Live2D_SetupShaderPackage() < 0)
    {
        Live2D_ShutDown();
        return -1;
    }
    Live2D.Framework.RendererStarted = 1;
    Live2D.Initialised = 1;
    return 0;
}

// Can run after a start that stopped at any step, or twice, as each part checks or resets its own
// state.
int Live2D_ShutDown()
{
    if (Live2D.HandleTypeRegistered)
    {
        // Models go while their type is still registered, because deleting them runs
        // Live2D_ModelDelete, and before the core library and the framework blocks are released.
        Live2D_DeleteAllModels();
        TermHandleType(HANDLETYPE_LIVE2D_MODEL);
        Live2D.HandleTypeRegistered = 0;
    }
    // The result is kept to the end, so a refused unload does not hold back the remaining
    // releases.
    int result = Live2D_UnloadCore();
    Live2D_Framework_Release();
    Live2D_ClosePackage();
    Live2D.Initialised = 0;
    return result;
}

// The library's start-up goes on without Live2D: the result only tells whether models can be used.
int Live2D_Initialize()
{
    // The result is dropped; Live2D.Initialised stays 0 after a failed start and is what tells the
    // two cases apart.
    Live2D_StartUp();
    return 0;
}

int Live2D_Terminate() { return Live2D_ShutDown(); }
