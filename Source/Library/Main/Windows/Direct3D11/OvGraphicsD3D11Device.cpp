// Direct3D 11 device creation: loading d3d11.dll and dxgi.dll, the DXGI factory, adapters and
// outputs, the device over the feature-level list, the format probe and the device limits, and
// the back end's start-up and shutdown. Called by the graphics core (OvGraphics through
// OvGraphicsWin.cpp) and, for the public device getters, by the application.
#include "OvDrawRuleD3D11.h"
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11Shader.h"
#include "OvGraphicsD3D11State.h"
#include "OvApiCheck.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include "OvSystem.h"
#include "OvWinAPI.h"
#include "OvWindow.h"
#include <cstring>

// Takes the back end from nothing to a working device and back again, with all steps sharing the
// one global record. Start-up loads the two libraries, then device set-up makes the factory, the
// adapter list, the device and the limits in that order, since each step reads what an earlier one
// stored. Steps answer 0 or -1, and a failed start-up goes through the full release, which copes
// with a half-built state because the pointer releases here skip null and clear their slots.
// Adapter enumeration can also run before start-up; it then borrows the library and factory and
// gives them back.
GraphicsD3D11State GraphicsD3D11;

static const OvWChar *const D3D11_OK = OV_T("成功\n");
static const OvWChar *const D3D11_NG = OV_T("失敗\n");

// Appends the outcome word of a progress line and passes the result on.
static int D3D11_Outcome(int ok)
{
    // Finishes the line that the caller began with its own Log_AddText, so call this only while
    // such a line is open.
    Log_AddText(ok ? D3D11_OK : D3D11_NG);
    return ok ? 0 : -1;
}

// Takes the pointer by reference so that the slot itself becomes null. A second release of the
// same slot then does nothing, which lets the failure paths and the full release overlap.
template <class T> static void D3D11_ReleaseUncounted(T *&object)
{
    if (!object) return;
    D3D11Call_Release(object);
    object = nullptr;
}

// ---- Public ----

int SetD3D11BgraSupport(int enable)
{
    // The flag is read just once per device, when the creation flags are put together, so a change
    // after start-up would not reach the existing device.
    if (System.Initialized) return Api_Refuse(OV_T("SetD3D11BgraSupport"), OV_T("Orvex_Startup の後には変えられません"));
    GraphicsD3D11.BgraSupport = enable ? 1 : 0;
    return 0;
}

const void *GetD3D11DeviceObject()
{
    // The record is read only when Direct3D 11 is the chosen back end. The result is still null
    // until device creation has succeeded. No reference is added for the caller here.
    if (Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11) return nullptr;
    return GraphicsD3D11.D.Device;
}

const void *GetD3D11BackBufferTexture()
{
    if (Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11) return nullptr;
    // The caller draws into the texture itself: what the library queued must be there first.
    Graphics_D3D11_Batch_Flush(-1, 0);
    return Graphics_D3D11_GetScreenTexture();
}

int Graphics_D3D11_IsFactory() { return GraphicsD3D11.D.Factory != nullptr; }
int Graphics_D3D11_IsFactory6() { return GraphicsD3D11.D.Factory6 != nullptr; }
int Graphics_D3D11_IsDevice() { return GraphicsD3D11.D.Device != nullptr; }
ID3D11Device *Graphics_D3D11_GetDevice() { return GraphicsD3D11.D.Device; }

// ---- Libraries ----

int Graphics_D3D11_Library_Load()
{
    Log_AddText(OV_T("d3d11.dll の読み込み.... "));
    // A module that is already loaded is kept, so repeated calls do not raise the system's load
    // count and a single FreeLibrary is enough.
    if (!GraphicsD3D11.D.D3D11Module) GraphicsD3D11.D.D3D11Module = WinAPI_LoadSystemLibrary("d3d11.dll");
    return D3D11_Outcome(GraphicsD3D11.D.D3D11Module != nullptr);
}

// With log 0 this works silently, for the enumeration that may run before start-up.
int Graphics_DXGI_Library_Load(int log)
{
    if (log) Log_AddText(OV_T("dxgi.dll の読み込み.... "));
    if (!GraphicsD3D11.D.DXGIModule) GraphicsD3D11.D.DXGIModule = WinAPI_LoadSystemLibrary("dxgi.dll");
    if (GraphicsD3D11.D.DXGIModule)
    {
        if (log) Log_AddText(D3D11_OK);
        return 0;
    }
    // The back end needs both libraries, so when dxgi.dll fails the d3d11.dll loaded before it is
    // let go too, and neither handle remains set.
    if (GraphicsD3D11.D.D3D11Module)
    {
        FreeLibrary(GraphicsD3D11.D.D3D11Module);
        GraphicsD3D11.D.D3D11Module = nullptr;
    }
    if (log) Log_AddText(D3D11_NG);
    return -1;
}

// Call this only after the device and its contexts are released: their code lives in the DLL, and
// a Release after FreeLibrary would jump into unmapped memory.
void Graphics_D3D11_Library_Free()
{
    if (!GraphicsD3D11.D.D3D11Module) return;
    Log_AddText(OV_T("d3d11.dll の解放 1\n"));
    FreeLibrary(GraphicsD3D11.D.D3D11Module);
    GraphicsD3D11.D.D3D11Module = nullptr;
}

void Graphics_DXGI_Library_Free(int log)
{
    if (!GraphicsD3D11.D.DXGIModule) return;
    if (log) Log_AddText(OV_T("dxgi.dll の解放 1\n"));
    FreeLibrary(GraphicsD3D11.D.DXGIModule);
    GraphicsD3D11.D.DXGIModule = nullptr;
}

// ---- Factory ----

void Graphics_DXGI_Factory_Release()
{
    // Factory6 came from QueryInterface and so holds a reference of its own, which is why it is
    // released separately from the slot below.
    D3D11_ReleaseUncounted(GraphicsD3D11.D.Factory6);
    // One object under up to three interfaces: released once, every slot cleared.
    D3D11_ReleaseUncounted(GraphicsD3D11.D.Factory);
    GraphicsD3D11.D.Factory1 = nullptr;
    GraphicsD3D11.D.Factory2 = nullptr;
}

// CreateDXGIFactory2 takes a flags argument in front of the interface id. The two older entry
// points share the second signature.
typedef HRESULT(WINAPI *D3D11_CreateFactory2Proc)(UINT, REFIID, void **);
typedef HRESULT(WINAPI *D3D11_CreateFactoryProc)(REFIID, void **);

static FARPROC D3D11_GetDXGIProc(const char *name, const OvWChar *logText, int log)
{
    if (log) Log_AddText(logText);
    // The lookup is done at run time because older systems lack the newer entry points. A null
    // module gives a null address, which the caller treats like a missing function.
    FARPROC proc = GraphicsD3D11.D.DXGIModule ? GetProcAddress(GraphicsD3D11.D.DXGIModule, name) : nullptr;
    if (log) Log_AddText(proc ? D3D11_OK : D3D11_NG);
    return proc;
}

// Tries the newest entry point first and falls back step by step; a function that is missing and
// one that fails are handled alike. Afterwards Factory is the slot that is set on any success,
// while Factory1, Factory2 and Factory6 may be null and must be tested before use.
int Graphics_DXGI_Factory_Create(int log)
{
    D3D11DeviceRecord &d = GraphicsD3D11.D;
    Graphics_DXGI_Factory_Release();

    FARPROC proc = D3D11_GetDXGIProc("CreateDXGIFactory2", OV_T("API CreateDXGIFactory2 のアドレスを取得します.... "), log);
    if (proc)
    {
        if (log) Log_AddText(OV_T("IDXGIFactory2 を作成します.... "));
        void *factory = nullptr;
        HRESULT hr = reinterpret_cast<D3D11_CreateFactory2Proc>(reinterpret_cast<void *>(proc))(0, IID_IDXGIFactory2, &factory);
        if (log) Log_AddText(hr == S_OK && factory ? D3D11_OK : D3D11_NG);
        if (hr == S_OK && factory)
        {
            // The interfaces derive from one another, so one pointer fills three slots with a
            // single reference. Releasing more than one of these slots would drop the object too
            // often.
            d.Factory2 = static_cast<IDXGIFactory2 *>(factory);
            d.Factory1 = d.Factory2;
            d.Factory = d.Factory2;
        }
    }
    if (!d.Factory)
    {
        proc = D3D11_GetDXGIProc("CreateDXGIFactory1", OV_T("API CreateDXGIFactory1 のアドレスを取得します.... "), log);
        if (proc)
        {
            if (log) Log_AddText(OV_T("IDXGIFactory1 を作成します.... "));
            void *factory = nullptr;
            HRESULT hr = reinterpret_cast<D3D11_CreateFactoryProc>(reinterpret_cast<void *>(proc))(IID_IDXGIFactory1, &factory);
            if (log) Log_AddText(hr == S_OK && factory ? D3D11_OK : D3D11_NG);
            if (hr == S_OK && factory)
            {
                // Factory2 stays null on this path, which tells later code that only the older
                // interface was obtained.
                d.Factory1 = static_cast<IDXGIFactory1 *>(factory);
                d.Factory = d.Factory1;
            }
        }
    }
    if (!d.Factory)
    {
        proc = D3D11_GetDXGIProc("CreateDXGIFactory", OV_T("API CreateDXGIFactory のアドレスを取得します.... "), log);
        if (!proc) return -1;
        if (log) Log_AddText(OV_T("IDXGIFactory を作成します.... "));
        void *factory = nullptr;
        HRESULT hr = reinterpret_cast<D3D11_CreateFactoryProc>(reinterpret_cast<void *>(proc))(IID_IDXGIFactory, &factory);
        if (hr != S_OK || !factory)
        {
            if (log) Log_AddText(D3D11_NG);
            return -1;
        }
        if (log) Log_AddText(D3D11_OK);
        d.Factory = static_cast<IDXGIFactory *>(factory);
    }
    if (log) Log_AddText(OV_T("API CreateDXGIFactory6 のアドレスを取得します.... "));
    void *factory6 = nullptr;
    // Asks the existing object for the newer interface. A refusal is no error: the function still
    // returns 0, and adapters are then listed in the plain order.
    HRESULT hr = d.Factory->QueryInterface(IID_IDXGIFactory6, &factory6);
    d.Factory6 = hr == S_OK ? static_cast<IDXGIFactory6 *>(factory6) : nullptr;
    if (log) Log_AddText(d.Factory6 ? D3D11_OK : D3D11_NG);
    return 0;
}

// ---- Adapters ----

static HRESULT D3D11_GetAdapter(UINT index, IDXGIAdapter **adapter)
{
    *adapter = nullptr;
    // The order of adapters depends on which branch runs, so an index has meaning only within the
    // same order. The enumeration and the device creation both come through here, which keeps a
    // stored index pointing at the same adapter. The caller owns the adapter it receives.
    if (GraphicsD3D11.D.Factory6)
        return D3D11Call_EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_IDXGIAdapter, reinterpret_cast<void **>(adapter));
    return D3D11Call_EnumAdapters(index, adapter);
}

int Graphics_DXGI_Adapter_Enumerate()
{
    // A finished list is reused for as long as the flag is set, so the calls after the first cost
    // nothing.
    if (GraphicsD3D11.AdapterEnumerated) return 0;
    int ownFactory = 0, ownLibrary = 0;
    if (!GraphicsD3D11.D.Factory)
    {
        // Only what was missing is borrowed. If the library is loaded but no factory exists,
        // ownLibrary is 0 and ownFactory becomes 1, so the factory is released at the end and the
        // library stays.
        ownLibrary = !GraphicsD3D11.D.DXGIModule;
        if (ownLibrary && Graphics_DXGI_Library_Load(0) < 0) return -1;
        if (Graphics_DXGI_Factory_Create(0) < 0)
        {
            if (ownLibrary) Graphics_DXGI_Library_Free(0);
            return -1;
        }
        ownFactory = 1;
    }
    Log_AddText(OV_T("IDXGIAdapter を列挙\n"));
    GraphicsD3D11.AdapterNum = 0;
    for (UINT index = 0; index < D3D11_ADAPTER_MAX; ++index)
    {
        IDXGIAdapter *adapter;
        // The first index without an adapter ends the list. AdapterNum is raised only after an
        // entry is complete, so it counts filled entries only.
        if (D3D11_GetAdapter(index, &adapter) != S_OK || !adapter) break;
        AdapterInfo &info = GraphicsD3D11.Adapters[index];
        std::memset(&info, 0, sizeof info);
        D3D11Call_Adapter_GetDesc(adapter, &info.Desc);
        // Description holds 128 characters. The last is forced to zero because the text is printed
        // with %s and later used as the device name.
        info.Desc.Description[127] = 0;
        Log_Printf(OV_T("\tAdapter No.%d Desc:%s  VRAM:%dMB"), static_cast<int>(index), reinterpret_cast<const OvWChar *>(info.Desc.Description),
                   static_cast<int>(info.Desc.DedicatedVideoMemory >> 20));
        for (UINT o = 0; o < D3D11_OUTPUT_MAX; ++o)
        {
            IDXGIOutput *output = nullptr;
            if (D3D11Call_Adapter_EnumOutputs(adapter, o, &output) != S_OK || !output) break;
            DXGI_OUTPUT_DESC &od = info.OutputDesc[o];
            D3D11Call_Output_GetDesc(output, &od);
            od.DeviceName[31] = 0;
            Log_Printf(OV_T("\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )"), static_cast<int>(o), reinterpret_cast<const OvWChar *>(od.DeviceName),
                       static_cast<int>(od.DesktopCoordinates.left), static_cast<int>(od.DesktopCoordinates.top),
                       static_cast<int>(od.DesktopCoordinates.right), static_cast<int>(od.DesktopCoordinates.bottom));
            // The count grows with each output read, so it is right whether the loop ends at a
            // missing output or at D3D11_OUTPUT_MAX.
            info.OutputNum = static_cast<int>(o) + 1;
            D3D11Call_Release(output);
        }
        D3D11Call_Release(adapter);
        GraphicsD3D11.AdapterNum = static_cast<int>(index) + 1;
    }
    // The entries are plain copies of the descriptions and hold no interface pointers, so they
    // stay usable after the borrowed factory and library are gone.
    GraphicsD3D11.AdapterEnumerated = 1;
    if (ownFactory) Graphics_DXGI_Factory_Release();
    if (ownLibrary) Graphics_DXGI_Library_Free(0);
    return 0;
}

static int D3D11_RectInside(const RECT &inner, const RECT &outer)
{
    // Shared edges count as inside. A window of (0,0)-(1920,1080) fits an output of the same size,
    // but one whose right edge is 1921 does not.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

static int D3D11_AdapterHoldsWindow(int index, const RECT &window)
{
    const AdapterInfo &info = GraphicsD3D11.Adapters[index];
    for (int o = 0; o < info.OutputNum; ++o)
        if (D3D11_RectInside(window, info.OutputDesc[o].DesktopCoordinates)) return 1;
    return 0;
}

// The adapter whose output holds the window; else the one that shows most of it.
int Graphics_D3D11_SelectAdapter(const RECT &window)
{
    int current = GraphicsD3D11.AdapterIndex;
    int count = GraphicsD3D11.AdapterNum;
    // The current adapter is asked first, so a window that still fits on it does not cause a
    // switch to another adapter with a lower index.
    if (current >= 0 && current < count && D3D11_AdapterHoldsWindow(current, window)) return current;
    for (int i = 0; i < count; ++i)
        if (D3D11_AdapterHoldsWindow(i, window)) return i;
    long long bestArea = 0;
    int best = current;
    for (int i = 0; i < count; ++i)
    {
        const AdapterInfo &info = GraphicsD3D11.Adapters[i];
        RECT desktop = {0, 0, 0, 0};
        for (int o = 0; o < info.OutputNum; ++o)
            if (info.OutputDesc[o].AttachedToDesktop) desktop = info.OutputDesc[o].DesktopCoordinates;
        // The overlap is the larger of the left and top edges and the smaller of the right and
        // bottom ones. A window (1800,100)-(2200,400) covers 120 x 300 = 36000 of a desktop
        // spanning 0 to 1920, and 280 x 300 = 84000 of its right-hand neighbour, so the neighbour
        // wins.
        long long l = window.left > desktop.left ? window.left : desktop.left;
        long long r = window.right < desktop.right ? window.right : desktop.right;
        long long t = window.top > desktop.top ? window.top : desktop.top;
        long long b = window.bottom < desktop.bottom ? window.bottom : desktop.bottom;
        // The products are 64-bit because two large sides can exceed a 32-bit integer. The test
        // for r > l and b > t keeps two negative differences from multiplying into a positive
        // area.
        long long area = (r > l && b > t) ? (r - l) * (b - t) : 0;
        // Only a strictly larger area replaces the best, so a tie goes to the lower index, and
        // with no overlap at all the current index is returned unchanged.
        if (area > bestArea) { bestArea = area; best = i; }
    }
    return best;
}

// ---- Device ----

typedef HRESULT(WINAPI *D3D11_CreateDeviceProc)(IDXGIAdapter *, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL *, UINT, UINT,
                                                 ID3D11Device **, D3D_FEATURE_LEVEL *, ID3D11DeviceContext **);

static void D3D11_ReleaseContext(ID3D11DeviceContext *&context)
{
    if (!context) return;
    // Clearing the state drops the context's references to bound views, buffers and shaders. The
    // flush then lets Direct3D carry out destruction it had put off, so the objects are really
    // gone before the device goes.
    context->ClearState();
    context->Flush();
    D3D11_ReleaseUncounted(context);
}

// Contexts go before the device, and the factory goes last. Null slots are skipped, so this may
// run before anything was created, as it does at the start of device set-up.
void Graphics_D3D11_Device_Release()
{
    D3D11DeviceRecord &d = GraphicsD3D11.D;
    D3D11_ReleaseContext(d.DeferredContext);
    D3D11_ReleaseContext(d.Context);
    D3D11_ReleaseUncounted(d.DXGIDevice1);
    D3D11_ReleaseUncounted(d.Device);
    D3D11_ReleaseUncounted(d.Adapter);
    D3D11_ReleaseUncounted(d.Adapter1);
    D3D11_ReleaseUncounted(d.Adapter2);
    D3D11_ReleaseUncounted(d.Adapter3);
    D3D11_ReleaseUncounted(d.Adapter4);
    Graphics_DXGI_Factory_Release();
}

// Ends the open progress line with the failure word, so each caller must have logged its step
// first. Unlike the normal release it leaves the factory in place.
static void D3D11_DeviceCreateFailed()
{
    D3D11DeviceRecord &d = GraphicsD3D11.D;
    Log_AddText(D3D11_NG);
    D3D11_ReleaseContext(d.DeferredContext);
    D3D11_ReleaseContext(d.Context);
    D3D11_ReleaseUncounted(d.Device);
    D3D11_ReleaseUncounted(d.Adapter);
    D3D11_ReleaseUncounted(d.Adapter1);
    D3D11_ReleaseUncounted(d.Adapter2);
    D3D11_ReleaseUncounted(d.Adapter3);
    D3D11_ReleaseUncounted(d.Adapter4);
    D3D11_ReleaseUncounted(d.DXGIDevice1);
}

int Graphics_D3D11_Device_Create()
{
    D3D11DeviceRecord &d = GraphicsD3D11.D;
    // Without a main window the rectangle stays at zero, which lies inside any output whose
    // desktop area includes the origin, so the adapter showing that point is chosen.
    RECT window = {0, 0, 0, 0};
    HWND mainWindow = static_cast<HWND>(Window_GetMainWindow());
    if (mainWindow) WINAPI_PROC(GetWindowRect)(mainWindow, &window);
    if (Window_IsWindowed() || Graphics.FullScreenKind == 0) WinAPI_SetDesktopComposition(1);
    GraphicsD3D11.AdapterIndex = Graphics_D3D11_SelectAdapter(window);

    if (!GraphicsD3D11.UseWarp)
    {
        Log_AddText(OV_T("IDXGIAdapter を取得します.... "));
        // The software device needs no adapter, so d.Adapter stays null in that case and the loop
        // over the newer adapter interfaces is skipped as well.
        if (D3D11_GetAdapter(static_cast<UINT>(GraphicsD3D11.AdapterIndex), &d.Adapter) != S_OK || !d.Adapter)
        {
            D3D11_DeviceCreateFailed();
            return -1;
        }
        Log_AddText(D3D11_OK);
    }

    Log_AddText(OV_T("API D3D11CreateDevice のアドレスを取得します.... "));
    FARPROC proc = d.D3D11Module ? GetProcAddress(d.D3D11Module, "D3D11CreateDevice") : nullptr;
    if (!proc)
    {
        D3D11_DeviceCreateFailed();
        return -1;
    }
    Log_AddText(D3D11_OK);

    // Newer adapter interfaces, each only when the one before answered.
    static const struct { const IID *Iid; const OvWChar *Text; } AdapterQueries[4] = {
        {&IID_IDXGIAdapter1, OV_T("IDXGIAdapter1 を取得します.... ")},
        {&IID_IDXGIAdapter2, OV_T("IDXGIAdapter2 を取得します.... ")},
        {&IID_IDXGIAdapter3, OV_T("IDXGIAdapter3 を取得します.... ")},
        {&IID_IDXGIAdapter4, OV_T("IDXGIAdapter4 を取得します.... ")},
    };
    void **adapterSlots[4] = {reinterpret_cast<void **>(&d.Adapter1), reinterpret_cast<void **>(&d.Adapter2),
                              reinterpret_cast<void **>(&d.Adapter3), reinterpret_cast<void **>(&d.Adapter4)};
    for (int i = 0; i < 4 && d.Adapter; ++i)
    {
        Log_AddText(AdapterQueries[i].Text);
        int ok = d.Adapter->QueryInterface(*AdapterQueries[i].Iid, adapterSlots[i]) == S_OK;
        // A failed query must leave null, since the release code treats any other value as an
        // owned reference.
        if (!ok) *adapterSlots[i] = nullptr;
        Log_AddText(ok ? D3D11_OK : D3D11_NG);
        if (!ok) break;
    }

    Log_AddText(OV_T("全ての Direct3D 11 FeatureLevel を対象とします\n"));
    // Direct3D takes the first level in this list that the hardware supports, so the order runs
    // from highest to lowest. The level obtained is stored in d.FeatureLevel and decides the
    // limits later.
    static const D3D_FEATURE_LEVEL Levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                               D3D_FEATURE_LEVEL_9_3, D3D_FEATURE_LEVEL_9_2, D3D_FEATURE_LEVEL_9_1};
    Log_AddText(OV_T("ID3D11Device オブジェクトを取得します.... "));
    int multiThread = 0; // no setter in this system
    // The single-threaded flag switches off the device's own locking, so calls into it must not
    // overlap between threads.
    UINT flags = (multiThread ? 0u : static_cast<UINT>(D3D11_CREATE_DEVICE_SINGLETHREADED)) |
                 (GraphicsD3D11.BgraSupport ? static_cast<UINT>(D3D11_CREATE_DEVICE_BGRA_SUPPORT) : 0u);
    // An explicit adapter must go with the UNKNOWN driver type, as Direct3D rejects any other type
    // beside it. WARP is the opposite case and gets a null adapter.
    HRESULT hr = reinterpret_cast<D3D11_CreateDeviceProc>(reinterpret_cast<void *>(proc))(
        GraphicsD3D11.UseWarp ? nullptr : d.Adapter, GraphicsD3D11.UseWarp ? D3D_DRIVER_TYPE_WARP : D3D_DRIVER_TYPE_UNKNOWN, nullptr, flags,
        Levels, sizeof Levels / sizeof Levels[0], D3D11_SDK_VERSION, &d.Device, &d.FeatureLevel, &d.Context);
    if (hr != S_OK || !d.Device || !d.Context)
    {
        D3D11_DeviceCreateFailed();
        return -1;
    }
    Log_AddText(D3D11_OK);
    if (multiThread)
    {
        Log_AddText(OV_T("ID3D11DeviceContext( DeferredContext ) オブジェクトを取得します.... "));
        if (d.Device->CreateDeferredContext(0, &d.DeferredContext) != S_OK)
        {
            D3D11_DeviceCreateFailed();
            return -1;
        }
        Log_AddText(D3D11_OK);
    }
    Log_AddText(OV_T("IDXGIDevice1 を取得します.... "));
    void *dxgiDevice = nullptr;
    int ok = d.Device->QueryInterface(IID_IDXGIDevice1, &dxgiDevice) == S_OK && dxgiDevice;
    Log_AddText(ok ? D3D11_OK : D3D11_NG);
    // This interface is optional. Without it the device is still accepted, just with the default
    // frame queue.
    if (ok)
    {
        d.DXGIDevice1 = static_cast<IDXGIDevice1 *>(dxgiDevice);
        // At most one frame may wait for the GPU, which shortens the delay between input and
        // picture.
        d.DXGIDevice1->SetMaximumFrameLatency(1);
        Log_AddText(OV_T("IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n"));
    }
    return 0;
}

// Count and quality are wishes on entry and the accepted values on return. With exact set, an
// unsupported count gives -1 with count left as it was and quality 0; otherwise the count is
// lowered until it is accepted or reaches 1, which means no multisampling.
int Graphics_D3D11_MultiSample_Select(DXGI_FORMAT format, int *count, int *quality, int exact)
{
    int n = *count;
    if (n <= 1)
    {
        *count = 1;
        *quality = 0;
        return 0;
    }
    UINT levels = 0, depthLevels = 0;
    // The colour format first, then the depth buffer's, which must hold the same count.
    static const DXGI_FORMAT DepthFormat = DXGI_FORMAT_D16_UNORM;
    const DXGI_FORMAT formats[2] = {format, DepthFormat};
    UINT *found[2] = {&levels, &depthLevels};
    for (int f = 0; f < 2 && n > 1; ++f)
    {
        for (;;)
        {
            *found[f] = 0;
            // The call can succeed and still report zero quality levels, which means the count is
            // not supported, so both conditions are tested.
            if (D3D11Call_CheckMultisampleQualityLevels(formats[f], static_cast<UINT>(n), found[f]) == S_OK && *found[f] != 0) break;
            if (exact)
            {
                *quality = 0;
                return -1;
            }
            // If 8 is asked for and the colour format first accepts 4, the loop tries 8, 7, 6 and
            // 5 and stops at 4; the depth format then starts from 4. Reaching 1 ends the outer
            // loop too.
            if (--n <= 1) break;
        }
    }
    if (n > 1)
    {
        // Valid qualities run from 0 to levels - 1. With 3 levels for colour and 2 for depth the
        // highest is 1, so a wish of 5 becomes 1, and a negative wish becomes 0.
        int maxQuality = static_cast<int>((levels < depthLevels ? levels : depthLevels)) - 1;
        *quality = *quality < maxQuality ? *quality : maxQuality;
        if (*quality < 0) *quality = 0;
    }
    else
    {
        n = 1;
        *quality = 0;
    }
    *count = n;
    return 0;
}

// ---- Capabilities and formats ----

static const struct
{
    D3D_FEATURE_LEVEL Level;
    const OvWChar *Name;
    // MaxSize serves for both width and height. Bgra is handed on as the VertexColorBGRA limit.
    int MaxSize, RenderTargets, MaxPrimitives, Bgra;
} D3D11_LevelCaps[] = {
    {D3D_FEATURE_LEVEL_9_1, OV_T("D3D_FEATURE_LEVEL_9_1"), 2048, 1, 0xFFFF, 0},
    {D3D_FEATURE_LEVEL_9_2, OV_T("D3D_FEATURE_LEVEL_9_2"), 2048, 1, 0xFFFFF, 0},
    {D3D_FEATURE_LEVEL_9_3, OV_T("D3D_FEATURE_LEVEL_9_3"), 4096, 4, 0xFFFFF, 0},
    {D3D_FEATURE_LEVEL_10_0, OV_T("D3D_FEATURE_LEVEL_10_0"), 8192, 8, 2147483647, 1},
    {D3D_FEATURE_LEVEL_10_1, OV_T("D3D_FEATURE_LEVEL_10_1"), 8192, 8, 2147483647, 1},
    {D3D_FEATURE_LEVEL_11_0, OV_T("D3D_FEATURE_LEVEL_11_0"), 16384, 8, 2147483647, 1},
    {D3D_FEATURE_LEVEL_11_1, OV_T("D3D_FEATURE_LEVEL_11_1"), 16384, 8, 2147483647, 1},
};

int Graphics_D3D11_ComputeCaps(D3D_FEATURE_LEVEL level, D3D11Caps *caps)
{
    // A level that is not in the table matches no row and leaves the size, target and primitive
    // values as the caller had them. For level 9_3 the result is 4096 x 4096 with 4 render
    // targets.
    for (const auto &row : D3D11_LevelCaps)
    {
        if (row.Level != level) continue;
        caps->MaxTextureWidth = caps->MaxTextureHeight = row.MaxSize;
        caps->RenderTargetNum = row.RenderTargets;
        caps->MaxPrimitiveCount = row.MaxPrimitives;
        caps->VertexColorBGRA = row.Bgra;
    }
    caps->MaxTextureSize = caps->MaxTextureWidth < caps->MaxTextureHeight ? caps->MaxTextureWidth : caps->MaxTextureHeight;
    if (caps->RenderTargetNum > 8) caps->RenderTargetNum = 8;
    caps->NonPow2Texture = 1;
    return 0;
}

static const OvWChar *D3D11_LevelName(D3D_FEATURE_LEVEL level)
{
    for (const auto &row : D3D11_LevelCaps)
        if (row.Level == level) return row.Name;
    return OV_T("");
}

int Graphics_D3D11_Device_Setup()
{
    // Starting from a full release lets the set-up run again without leaking the earlier device or
    // factory.
    Graphics_D3D11_Device_Release();
    if (Graphics_DXGI_Factory_Create(1) < 0) return -1;
    // The list must be ready before the device is created, because the adapter is picked by
    // comparing the window with the stored output rectangles.
    if (Graphics_DXGI_Adapter_Enumerate() < 0) return -1;
    if (Graphics_D3D11_Device_Create() < 0) return -1;
    HWND mainWindow = static_cast<HWND>(Window_GetMainWindow());
    int index = Graphics_D3D11_OutputWindow_Setup(mainWindow, 1);
    if (index < 0) return -1;
    GraphicsD3D11.MainSwapChain = 0;

    // FeatureLevel is valid only now that the device exists. The limits are then copied field by
    // field for the graphics core, in the order its structure expects.
    Graphics_D3D11_ComputeCaps(GraphicsD3D11.D.FeatureLevel, &GraphicsD3D11.Caps);
    const D3D11Caps &c = GraphicsD3D11.Caps;
    GraphicsCaps caps = {c.MaxTextureWidth, c.MaxTextureHeight, c.MaxTextureSize, c.RenderTargetNum, c.MaxPrimitiveCount, c.VertexColorBGRA, c.NonPow2Texture};
    Graphics_SetCaps(&caps);

    // With no adapter listed the index is not below the count, and the device name becomes an
    // empty text.
    const AdapterInfo *adapter = GraphicsD3D11.AdapterIndex < GraphicsD3D11.AdapterNum ? &GraphicsD3D11.Adapters[GraphicsD3D11.AdapterIndex] : nullptr;
    const OvWChar *name = adapter ? reinterpret_cast<const OvWChar *>(adapter->Desc.Description) : OV_T("");
    Log_Printf(OV_T("Graphics Device:%s"), name);
    Graphics_SetDeviceName(name);

    Graphics_D3D11_Format_Probe();
    Log_Printf(OV_T("使用する機能レベル:%s"), D3D11_LevelName(GraphicsD3D11.D.FeatureLevel));
    Log_Printf(OV_T("同時にレンダリングできるバッファの数:%d"), c.RenderTargetNum);
    Log_Printf(OV_T("最大テクスチャサイズ　幅:%d 高さ:%d"), c.MaxTextureWidth, c.MaxTextureHeight);
    Graphics_D3D11_Format_BuildTable();
    return 0;
}

// ---- Start-up and shutdown ----

int Graphics_D3D11_ReleaseAll()
{
    // Work runs from the users of the device down to the device, and the libraries are freed after
    // it. This also serves as the clean-up for each failed start-up step and for the restart after
    // a lost device.
    Graphics_D3D11_Batch_Close();
    Graphics_D3D11_Transfer_Release();
    Graphics_D3D11_DrawRule_Release();
    Graphics_D3D11_DeviceState_ReleaseObjects();
    Graphics_D3D11_Shader_ReleaseAll();
    // DXGI does not allow a swap chain to be released while it is full screen, so the switch back
    // to windowed comes before the swap chains go.
    if (GraphicsD3D11.FullscreenState) Graphics_D3D11_SetFullscreenState(0);
    Graphics_D3D11_DepthBuffer_Release();
    Graphics_D3D11_SubBackBuffer_Release();
    Graphics_D3D11_SwapChain_ReleaseAll();
    Graphics_D3D11_Device_Release();
    Graphics_DXGI_Factory_Release();
    Graphics_D3D11_Library_Free();
    Graphics_DXGI_Library_Free(1);
    Graphics_D3D11_Object_Dump();
    Graphics_D3D11_DeviceState_Clear();
    // Both flags are cleared here, so after a failed start-up they read 0 as well.
    GraphicsD3D11.Started = 0;
    Graphics.HardwareActive = 0;
    return 0;
}

int Graphics_D3D11_StartUp()
{
    // Noted before any step can touch the texture, so that a screen which had a sub back buffer
    // gets one again.
    int hadSubBackBuffer = GraphicsD3D11.SubBackBuffer.Texture != nullptr;
    // The steps run from left to right and stop at the first failure, so no step runs without the
    // ones it builds on.
    if (Graphics_D3D11_Library_Load() < 0 || Graphics_DXGI_Library_Load(1) < 0 || Graphics_D3D11_Device_Setup() < 0 ||
        Graphics_D3D11_Shader_StartUp() < 0 || Graphics_D3D11_Transfer_Create() < 0)
    {
        Graphics_D3D11_ReleaseAll();
        return -1;
    }
    if (Graphics_D3D11_DepthBuffer_Setup() < 0)
    {
        Graphics_D3D11_ReleaseAll();
        return -1;
    }
    // Exclusive full screen means not windowed and a FullScreenKind other than 0. That case sets
    // up the sub back buffer even if there was none before.
    int exclusive = !Window_IsWindowed() && Graphics.FullScreenKind != 0;
    if ((exclusive || hadSubBackBuffer) && Graphics_D3D11_SubBackBuffer_Setup() < 0)
    {
        Graphics_D3D11_ReleaseAll();
        return -1;
    }
    // Set only after every step has succeeded.
    Graphics.HardwareActive = 1;
    GraphicsD3D11.Started = 1;
    return 0;
}

// Kept apart from the start-up because it sends the stored draw state to the device, which must
// already exist. The restart after a lost device makes the same apply and clear calls itself.
int Graphics_D3D11_StartUp_Final()
{
    Graphics_D3D11_DeviceState_ApplyAll();
    Graphics_D3D11_ClearDrawScreen(nullptr);
    Graphics_SetApiName(OV_T("DirectX 11"));
    return 0;
}

int Graphics_D3D11_ShutDown()
{
    Graphics_D3D11_ReleaseAll();
    // Done here and not in the common release, so a device restart does not terminate the shader
    // package.
    Graphics_D3D11_ShaderPackage_Terminate();
    return 0;
}
