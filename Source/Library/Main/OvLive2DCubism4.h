// The Live2D bridge: the "Live2DModel" handle type, the Cubism framework's static state, the
// outside core library Live2DCubismCore.dll with its 36 entry points, and the Live2D shader
// package for the Direct3D 11 back end. Started and ended by the library's start-up and
// shutdown; what it needs from the system is at the bottom (Windows/OvLive2DCubism4Win.cpp).
#pragma once

#include "OvArchiveFileSystem.h"
#include "OvCompiler.h"
#include "OvHandle.h"

#define LIVE2D_CORE_ENTRY_NUM 36
#define LIVE2D_CORE_PATH_UNITS 1024
#define LIVE2D_MODEL_RECORD_SIZE 120

// A "Live2DModel" handle record.
struct Live2DModelRecord
{
    HandleHeader Header;
    void *Model;        // the framework's model object, null when none
    float ScaleX, ScaleY, Rotation;
    int TextureGraph;   // -1: none
};

// The Cubism framework's process-wide pieces this system starts and releases.
struct Live2DFrameworkState
{
    void *JsonConstants; // the JSON constant values (null, error, true, false)
    void *IdManager;
    int RendererStarted;
};

struct Live2DState
{
    // Process lifetime: the stored shader text is converted in place once.
    int PackageConverted;
    std::int64_t PackageStreamBytes;
    int PackageConvertCount; // conversions made, for the tests: stays at 1

    // Run-time state.
    int Initialised;
    int HandleTypeRegistered;
    void *CoreModule;
    OvWChar CorePath[LIVE2D_CORE_PATH_UNITS]; // no setter: stays empty
    void *Entry[LIVE2D_CORE_ENTRY_NUM];          // by plain name
    void *DecoratedEntry[LIVE2D_CORE_ENTRY_NUM]; // by 32-bit decorated name
    int UsesD3D11;
    ArchiveObject ShaderArchive;
    void *ShaderPackage;
    std::uint64_t ShaderPackageBytes;
    Live2DFrameworkState Framework;
};
extern Live2DState Live2D;

// Plain and decorated name of core entry `index` (0-35).
const char *Live2D_CoreEntryName(int index, int decorated);

int Live2D_StartUp();   // 0, or -1 with everything undone
int Live2D_ShutDown();  // 0, or -1 when unloading the core library failed
int Live2D_DeleteAllModels();

// ---- What the bridge needs from the system ----
// Loads the core library: the given full path when not empty, else the default name from the
// executable's own folder. Null when it cannot be loaded.
void *Live2DPlatform_LoadCore(const OvWChar *corePath);
void *Live2DPlatform_GetEntry(void *module, const char *name);
int Live2DPlatform_FreeCore(void *module); // 0, or -1 when the system refuses
int Live2DPlatform_UsesD3D11();            // 1 when the graphics back end is Direct3D 11
