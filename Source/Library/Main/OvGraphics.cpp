// The graphics core: start-up and shutdown inside the library's, the draw target, clear and
// present flow, the software screens, and the camera and transforms. Called by the library's
// start-up and shutdown, by the application's frame, and by the window (repaint, timer).
#include "OvGraphics.h"
#include "OvApiCheck.h"
#include "OvFrame.h"
#include "OvText.h"
#include "OvDisplay.h"
#include "OvGraph.h"
#include "OvHandle.h"
#include "OvLog.h"
#include "OvMask.h"
#include "OvMemory.h"
#include <cstring>

// Holds the one global Graphics state and carries it from start-up through target changes, clears
// and presents to shutdown, on Direct3D 11 or on software MEMIMG screens. Graphics_StartUp picks
// the back end and falls back to software when the device fails. Selecting a target also resets
// the clip rectangle and the camera, so camera calls belong after it. Matrix and camera setters
// flush pending vertices, store their value and rebuild the derived matrices in
// Graphics_UpdateTransforms. Light setters merely mark changes, which Graphics_Light_Update later
// hands to the back end's slots.
GraphicsState Graphics;

// Records of the graphics handle types. Graph records are extended by the Graph module; the
// buffer and shader types belong to the back end's shader support.
struct GraphicsHandleRecord
{
    HandleHeader Header;
    void *Object;
};

static const double GRAPHICS_DEFAULT_FOV = 1.0471975803375244; // 60 degrees
// Tangent of half the default 60-degree view; Graphics_ResetCamera divides half the target height
// by it to get the camera distance.
static const float GRAPHICS_TAN30 = 0.57735026f;

// ---- Settings and queries ----

int Graphics_SetMainScreenSize(int width, int height)
{
    Graphics.MainWidth = width;
    Graphics.MainHeight = height;
    // Main keeps the request as given, with 0 meaning not set, while Query holds a usable size
    // that the software screens are created from. Each side falls back by itself: (800, 0) stores
    // a query size of 800 x 480.
    Graphics.QueryWidth = width ? width : 640;
    Graphics.QueryHeight = height ? height : 480;
    return 0;
}

int Graphics_SetColorBitDepth(int bits)
{
    // 0 is accepted as "not set"; Graphics_StartUp turns it into 16. A refused depth leaves the
    // old one in place.
    if (bits != 0 && bits != 16 && bits != 32) return -1;
    Graphics.ColorBitDepth = bits;
    return 0;
}

int QueryScreenSize(int *width, int *height)
{
    // Reports the size a screen will have even before one was chosen, whereas QueryScreenSettings
    // passes the stored zeros through.
    if (width) *width = Graphics.MainWidth ? Graphics.MainWidth : 640;
    if (height) *height = Graphics.MainHeight ? Graphics.MainHeight : 480;
    return 0;
}

int QueryScreenSettings(int *width, int *height, int *depth)
{
    if (width) *width = Graphics.MainWidth;
    if (height) *height = Graphics.MainHeight;
    if (depth) *depth = Graphics.ColorBitDepth;
    return 0;
}

int QueryColorDepth() { return Graphics.ColorBitDepth ? Graphics.ColorBitDepth : 16; }

int Graphics_GetTargetScreen() { return Graphics.TargetScreen[0].Target; }

int Graphics_SetNoVSyncWait(int flag)
{
    int previous = Graphics.NoVSyncWait;
    // Only a repaint during start-up may switch the wait off; afterwards the setting stays.
    if (GraphicsPlatform_IsLibraryInitialized()) return previous;
    Graphics.NoVSyncWait = flag ? 1 : 0;
    return previous;
}

int Graphics_IsStartingOrPresenting() { return Graphics.StartingUp || Graphics.PresentInProgress; }
int Graphics_HasRestoreFunction() { return Graphics.RestoreFunction != nullptr; }

int Graphics_SetDefaultRestoreFunction()
{
    Graphics.RestoreFunction = nullptr;
    return 0;
}

int Graphics_SetCaps(const GraphicsCaps *caps)
{
    Graphics.Caps = *caps;
    return 0;
}

static void Graphics_CopyText(OvWChar *dest, int units, const OvWChar *source)
{
    int i = 0;
    // Stops one unit short of the buffer so that the terminator fits: a 128-unit buffer keeps at
    // most 127 units of text. A null source gives an empty string.
    for (; i < units - 1 && source && source[i]; ++i) dest[i] = source[i];
    dest[i] = 0;
}
int Graphics_SetDeviceName(const OvWChar *name) { Graphics_CopyText(Graphics.DeviceName, 128, name); return 0; }
int Graphics_SetApiName(const OvWChar *name) { Graphics_CopyText(Graphics.ApiName, 32, name); return 0; }

int GetTargetScreenSize(int target, int *width, int *height)
{
    // Front and back share the main screen's size. Other values are looked up as Graph handles,
    // and on failure the outputs stay unwritten, so callers must test the result before using
    // them.
    if (target == GRAPHICS_SCREEN_FRONT || target == GRAPHICS_SCREEN_BACK)
    {
        QueryScreenSize(width, height);
        return 0;
    }
    GraphRecord *graph = target >= 0 ? Graph_Get(target) : nullptr;
    if (!graph) return -1;
    if (width) *width = graph->Width;
    if (height) *height = graph->Height;
    return 0;
}

std::uint32_t MakeColorValue(int r, int g, int b)
{
    // Direct3D colours are 8 bits a channel with alpha forced to 255: (255, 128, 0) becomes
    // 0xFFFF8000. Channels are masked, not clamped, so 256 wraps to 0. The software path packs in
    // the screen's own format, so a value made under one back end must not be reused under
    // another.
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11)
        return 0xFF000000u | (static_cast<std::uint32_t>(r & 0xff) << 16) | (static_cast<std::uint32_t>(g & 0xff) << 8) | static_cast<std::uint32_t>(b & 0xff);
    return ColorFormat_Pack(MemImg_GetColorFormat(Graphics.ColorBitDepth == 16 ? 0 : 1, 0, 0), r, g, b, 0);
}

int SplitColorValue(std::uint32_t value, int *r, int *g, int *b)
{
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11)
    {
        if (r) *r = static_cast<int>((value >> 16) & 0xff);
        if (g) *g = static_cast<int>((value >> 8) & 0xff);
        if (b) *b = static_cast<int>(value & 0xff);
        return 0;
    }
    // The same colour type choice as in MakeColorValue; the two must stay in step or a colour
    // would not come back as it was packed.
    ColorFormat_Unpack(MemImg_GetColorFormat(Graphics.ColorBitDepth == 16 ? 0 : 1, 0, 0), value, r, g, b, nullptr);
    return 0;
}

// ---- Start-up and shutdown ----

// Settings stored before start-up that no screen can have fall back like a screen mode change.
int Graphics_Initialize() { return Display_StartUpGraphics(); }

// The largest screen the core can make: the running device's largest texture, otherwise (the
// software screens, or before a device exists) the largest any Direct3D 11 device makes.
void Graphics_LargestScreen(int *width, int *height)
{
    // Graphics_StartUp asks before Started is set, so its check uses the fixed limit, not the caps
    // of a device. The caps count afterwards, and a cap of 0 falls back to the fixed limit as
    // well.
    const int hardware = Graphics.Started && Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11;
    *width = hardware && Graphics.Caps.MaxTextureWidth > 0 ? Graphics.Caps.MaxTextureWidth : GRAPHICS_SCREEN_SIDE_MAX;
    *height = hardware && Graphics.Caps.MaxTextureHeight > 0 ? Graphics.Caps.MaxTextureHeight : GRAPHICS_SCREEN_SIDE_MAX;
}
int Graphics_Terminate() { return Graphics_ShutDown(); }

// One row for each handle type this module registers. A null Delete means no callback is given for
// that type; Graph rows use Graph_Delete and a larger record of their own.
static const struct
{
    int Type, MaxCount;
    int RecordSize;
    HandleDeleteCallback Delete;
    const OvWChar *Name;
} Graphics_HandleTypes[] = {
    {HANDLETYPE_GRAPH, HANDLEMAX_GRAPH, sizeof(GraphRecord), Graph_Delete, OV_T("Graph")},
    {HANDLETYPE_SHADER, HANDLEMAX_SHADER, sizeof(GraphicsHandleRecord), nullptr, OV_T("Shader")},
    {HANDLETYPE_SHADER_CONSTANT_BUFFER, HANDLEMAX_SHADER_CONSTANT_BUFFER, sizeof(GraphicsHandleRecord), nullptr, OV_T("ShaderConstantBuffer")},
    {HANDLETYPE_VERTEX_BUFFER, HANDLEMAX_VERTEX_BUFFER, sizeof(GraphicsHandleRecord), nullptr, OV_T("VertexBuffer")},
    {HANDLETYPE_INDEX_BUFFER, HANDLEMAX_INDEX_BUFFER, sizeof(GraphicsHandleRecord), nullptr, OV_T("IndexBuffer")},
    {HANDLETYPE_SHADOWMAP, HANDLEMAX_SHADOWMAP, sizeof(GraphicsHandleRecord), nullptr, OV_T("ShadowMap")},
};
// Deleted in this order at shutdown, and unregistered in this order afterwards.
static const int Graphics_HandleDeleteOrder[] = {
    HANDLETYPE_GRAPH, HANDLETYPE_SHADOWMAP, HANDLETYPE_VERTEX_BUFFER, HANDLETYPE_INDEX_BUFFER,
    HANDLETYPE_SHADER_CONSTANT_BUFFER, HANDLETYPE_SHADER};
// Unlike the delete order, this one takes the Graph type last. It must name the same types as the
// table, since each registered type has to be ended before a later start-up registers it again.
static const int Graphics_HandleTermOrder[] = {
    HANDLETYPE_SHADOWMAP, HANDLETYPE_VERTEX_BUFFER, HANDLETYPE_INDEX_BUFFER, HANDLETYPE_SHADER,
    HANDLETYPE_SHADER_CONSTANT_BUFFER, HANDLETYPE_GRAPH};

static void Graphics_RegisterHandleTypes()
{
    if (Graphics.HandleTypesRegistered) return;
    for (const auto &type : Graphics_HandleTypes)
        InitHandleType(type.Type, type.RecordSize, type.MaxCount, nullptr, type.Delete, type.Name);
    Graphics.HandleTypesRegistered = 1;
}

static void Graphics_UnregisterHandleTypes()
{
    // Makes a repeated call harmless. Deleting runs over every type before the first one is
    // unregistered, so a delete callback still finds the other types registered.
    if (!Graphics.HandleTypesRegistered) return;
    // Graphs that asked to be kept survive; the others go with the back end's objects.
    for (int type : Graphics_HandleDeleteOrder)
        if (type == HANDLETYPE_GRAPH) Graph_DeleteAllUnkept();
        else DeleteAllHandles(type, nullptr);
    for (int type : Graphics_HandleTermOrder) TermHandleType(type);
    Graphics.HandleTypesRegistered = 0;
}

int Graphics_StartUp()
{
    // A second start is a success that changes nothing; the settings stored since then are not
    // applied here.
    if (Graphics.Started) return 0;
    Graphics.StartingUp = 1;
    // One missing side replaces both, so that a half-set size does not produce an odd screen:
    // (800, 0) starts as 640 x 480.
    if (Graphics.MainWidth == 0 || Graphics.MainHeight == 0) Graphics_SetMainScreenSize(640, 480);
    if (Graphics.ColorBitDepth == 0)
    {
        Graphics.ColorBitDepth = 16;
        MemImg_SetDefaultColorType(0);
    }
    Graphics_RegisterHandleTypes();
    int maxWidth, maxHeight;
    Graphics_LargestScreen(&maxWidth, &maxHeight);
    if (Graphics.MainWidth > maxWidth || Graphics.MainHeight > maxHeight)
    {
        // Refused before any device or heap work: no surface could hold such a screen.
        Log_Printf(OV_T("画面の大きさ %d x %d は作れる大きさ %d x %d を超えています"), Graphics.MainWidth, Graphics.MainHeight, maxWidth, maxHeight);
        Graphics.StartingUp = 0;
        return -1;
    }

    // The kind is set to D3D11 before the device start so that code called from there already sees
    // the hardware path. A failed start puts it back to NONE, and the block below then prepares
    // software mode; the same block serves when hardware is switched off.
    Graphics.BackEndKind = GRAPHICS_BACKEND_NONE;
    if (!Graphics.NotUseHardware)
    {
        Graphics.BackEndKind = GRAPHICS_BACKEND_D3D11;
        if (GraphicsPlatform_D3D11_StartUp() < 0) Graphics.BackEndKind = GRAPHICS_BACKEND_NONE;
    }
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_NONE)
    {
        // Software mode: its present waits for the vertical blank through DirectDraw.
        GraphicsPlatform_VSync_Setup();
        GraphicsPlatform_VSync_Measure();
        GraphicsCaps caps = {};
        // Software drawing has one target, so SelectRenderTarget accepts slot 0 alone; the
        // remaining caps stay zero.
        caps.RenderTargetNum = 1;
        Graphics.Caps = caps;
    }

    // Must be set before the steps below: SelectTargetScreen, reached through
    // Graphics_ResetDrawSettings, and ClearTargetScreen both refuse while it is 0. It also makes
    // Graphics_ShutDown do its full work when a later step fails.
    Graphics.Started = 1;
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11) GraphicsPlatform_D3D11_ResetDeviceState();
    else if (Graphics_Software_CreateScreens() < 0)
    {
        // Without its screens nothing can be drawn: a start that cannot draw is a failure.
        Graphics.StartingUp = 0;
        // Started is already 1, so this releases the handle types and whatever else was set up,
        // not just the mask.
        Graphics_ShutDown();
        return -1;
    }

    Graphics_ResetDrawSettings();
    MemImg_InitTables();
    // A mask kept over a screen-mode change is already initialised; its restore follows the change.
    Mask_Initialize();

    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11 && GraphicsPlatform_D3D11_StartUp_Final() < 0)
    {
        Graphics.StartingUp = 0;
        Graphics_ShutDown();
        return -1;
    }
    // Several frames, so that whatever the window showed before is replaced in every buffer.
    for (int i = 0; i < 6; ++i)
    {
        ClearTargetScreen(nullptr);
        // Calls the platform present directly because Graphics_Present refuses until the library
        // counts as initialised. The flag is therefore raised and lowered here by hand.
        Graphics.PresentInProgress = 1;
        Graphics_Platform_Present();
        Graphics.PresentInProgress = 0;
    }
    Graphics.StartingUp = 0;
    return 0;
}

// A screen-mode change rebuilds the graphics: the mask keeps its image and handles and gives
// up only its device objects, which Mask_RestoreScreen makes again after the change.
static void Graphics_EndMask()
{
    // Both branches of Graphics_ShutDown come through here, so a mode change keeps the mask even
    // when the graphics had not started.
    if (Display_IsChangingScreenMode()) Mask_ReleaseScreenObjects();
    else Mask_Terminate();
}

int Graphics_ShutDown()
{
    if (!Graphics.Started)
    {
        // A change whose every fallback failed left the mask waiting for a restore.
        Graphics_EndMask();
        return 0;
    }
    Graphics.ShuttingDown = 1;
    Graphics_EndMask();
    // Handles first: their delete callbacks still need the back end's objects.
    Graphics_UnregisterHandleTypes();
    Graphics_Light_DeleteAll();
    // Runs under both back ends and also clears CurrentDrawImage, so no draw pointer is left to a
    // released screen.
    Graphics_Software_ReleaseScreens();
    Graphics_ReleaseDisplayList();
    Text_DropAtlases(); // the glyph pages' textures go with the device
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11) GraphicsPlatform_D3D11_ShutDown();
    else GraphicsPlatform_VSync_Release();
    // Cleared after the branch above, which needs the kind to choose the matching shutdown.
    // Started falls last of the three, once nothing is left to draw with.
    Graphics.BackEndKind = GRAPHICS_BACKEND_NONE;
    Graphics.HardwareActive = 0;
    Graphics.Started = 0;
    Graphics.ShuttingDown = 0;
    Graphics.CurrentDrawImage = nullptr;
    return 0;
}

// ---- Software screens ----

int Graphics_Software_CreateScreens()
{
    // Releasing first lets the function run again over existing screens, for example after a size
    // change, without losing the old ones.
    Graphics_Software_ReleaseScreens();
    int colorType = Graphics.ColorBitDepth == 16 ? 0 : 1;
    if (MemImg_CreateSimple(&Graphics.MainScreen, Graphics.QueryWidth, Graphics.QueryHeight, colorType) < 0)
    {
        Log_AddText(OV_T("仮画面用の MEMIMG の作成に失敗しました\n"));
        return -1;
    }
    // The sub screen has the same size and colour type as the main one. If it cannot be made, the
    // main screen is released too, so failure does not leave half a pair.
    if (MemImg_CreateSimple(&Graphics.SubScreen, Graphics.QueryWidth, Graphics.QueryHeight, colorType) < 0)
    {
        Log_AddText(OV_T("補助用の MEMIMG の作成に失敗しました\n"));
        MemImg_Release(&Graphics.MainScreen);
        return -1;
    }
    MemImg_CreateSimple(&Graphics.AuxScreen[0], 1, 1, 0);
    MemImg_CreateSimple(&Graphics.AuxScreen[1], 1, 1, 1);
    // Set before the clear, which works on CurrentDrawImage and does nothing when it is not a
    // valid image.
    Graphics.CurrentDrawImage = &Graphics.MainScreen;
    Graphics_Software_Clear(nullptr);
    return 0;
}

void Graphics_Software_ReleaseScreens()
{
    MemImg_Release(&Graphics.MainScreen);
    MemImg_Release(&Graphics.SubScreen);
    MemImg_Release(&Graphics.AuxScreen[0]);
    MemImg_Release(&Graphics.AuxScreen[1]);
    Graphics.CurrentDrawImage = nullptr;
}

int Graphics_Software_Clear(const int *rect)
{
    MEMIMG *image = Graphics.CurrentDrawImage;
    // Having no image to clear counts as success, so callers see no error when the screens are
    // already gone.
    if (!MemImg_IsValid(image)) return 0;
    const int *c = Graphics.BackgroundColor;
    // The colour is packed for the format of the image being cleared, which may be a screen Graph
    // whose format differs from the main screen's.
    MemImg_Fill(image, rect, ColorFormat_Pack(image->Buffer->Format, c[0], c[1], c[2], c[3]));
    return 0;
}

// ---- Draw settings ----

int Graphics_ResetDrawSettings()
{
    std::memset(&Graphics.Draw, 0, sizeof Graphics.Draw);
    GraphicsDrawSettings &d = Graphics.Draw;
    d.DrawBright[0] = d.DrawBright[1] = d.DrawBright[2] = 255;
    d.BlendMode = 0;
    d.BlendParam = 255;
    d.ZFunc2D = 4; // less-or-equal
    for (auto &slot : d.TexAddress) slot[0] = slot[1] = slot[2] = 3; // clamp
    static const GraphicsMaterial DefaultMaterial = {{0.8f, 0.8f, 0.8f, 1.0f}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, {0, 0, 0, 0}, 20.0f};
    d.Material = DefaultMaterial;

    // Written directly as the back screen because SelectTargetScreen presents whenever the old
    // target was the front screen. Without this, resetting the settings while the front screen is
    // selected would show the picture once more.
    Graphics.TargetScreen[0] = GraphicsTargetSlot{GRAPHICS_SCREEN_BACK, 0, 0};
    for (int i = 1; i < GRAPHICS_TARGET_SLOT_NUM; ++i) Graphics.TargetScreen[i] = GraphicsTargetSlot{-1, 0, 0};
    SelectTargetScreen(GRAPHICS_SCREEN_FRONT);

    GraphicsTransforms &t = Graphics.Transform;
    // SelectTargetScreen has just fitted a camera to the screen; these lines then set the matrices
    // back to identity. The pixel-sized view returns when a target is next selected, which runs
    // Graphics_ResetCamera.
    Matrix_Identity(&t.World);
    Matrix_Identity(&t.View);
    Matrix_Identity(&t.Projection);
    Matrix_Identity(&t.Viewport);
    Graphics.Camera.ProjectionMode = 0;
    Graphics.Camera.Near = 10.0;
    Graphics.Camera.Far = 10000.0;
    Graphics.Camera.Fov = GRAPHICS_DEFAULT_FOV;
    Graphics.Camera.DotAspect = 1.0;
    Graphics.Camera.ScreenScale = 1.0;
    // Needed because the rebuild returns at once while Valid is set, and the selection above has
    // left it set.
    t.Valid = 0;
    Graphics_UpdateTransforms();
    GraphicsPlatform_D3D11_TransformsChanged();

    d.Lighting = 1;
    Graphics.Light.Disabled = 0;
    // The old default light is removed before a new one is made, so repeated resets do not use up
    // the light table. -1 means there is none.
    if (Graphics.Light.DefaultLight != -1) Graphics_Light_Delete(Graphics.Light.DefaultLight);
    Graphics.Light.DefaultLight = Graphics_Light_Create(GRAPHICS_LIGHT_DIRECTIONAL);
    // The setter normalises, so the stored direction is about (0.577, -0.577, 0.577).
    Graphics_Light_SetDirection(Graphics.Light.DefaultLight, Vector_Make(1.0, -1.0, 1.0));
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11) GraphicsPlatform_D3D11_DrawSettingsChanged();
    return 0;
}

int Graphics_FlushBatch()
{
    // Software drawing keeps no batch, so callers may flush before any state change without asking
    // which back end runs.
    if (Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11) return 0;
    return GraphicsPlatform_D3D11_FlushBatch();
}

// ---- Draw target ----

// A Graph handle that was created as a drawable screen; none exist until the Graph module
// creates them, so every handle is refused.
static int Graphics_IsDrawableGraph(int target)
{
    GraphRecord *graph = target >= 0 ? Graph_Get(target) : nullptr;
    // A Graph can be a target if it has an image that was made as a screen; a Graph loaded as an
    // ordinary picture is refused. Negative values are turned away above without a lookup.
    if (!graph || !graph->Image || !graph->Image->IsScreen) return 0;
    // Software drawing writes colour and alpha together: a separate alpha plane cannot follow.
    if (Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11 && graph->SoftView.Alpha) return 0;
    return 1;
}

static int Graphics_IsScreenValue(int target)
{
    return target == GRAPHICS_SCREEN_FRONT || target == GRAPHICS_SCREEN_BACK || target == GRAPHICS_SCREEN_ALIAS1 || target == GRAPHICS_SCREEN_ALIAS2;
}

static void Graphics_ResetCamera()
{
    int w = Graphics.CurrentTargetWidth, h = Graphics.CurrentTargetHeight;
    GraphicsCamera &c = Graphics.Camera;
    c.DotAspect = 1.0;
    Matrix_Identity(&Graphics.Transform.World);
    c.ScreenScale = 1.0;
    c.ScreenCenterX = w * 0.5;
    c.ScreenCenterY = h * 0.5;
    Matrix_Viewport(&Graphics.Transform.Viewport, c.ScreenCenterX, c.ScreenCenterY, w * c.ScreenScale, h * c.ScreenScale);
    // The distance at which a 60-degree view shows exactly the target's height, so that world
    // z = 0 maps one unit to one pixel. Kept in single precision like the values the back end sees.
    float d = static_cast<float>(h / 2) / GRAPHICS_TAN30;
    // For a 640 x 480 target d is 240 / 0.57735 = 415.69, which puts the camera at (320, 240,
    // -415.69), looking along +z. Half the height over d is then the tangent of 30 degrees. h / 2
    // is an integer division, so a height of 481 gives the same d.
    c.Position = Vector_Make(w * 0.5f, h * 0.5f, -d);
    c.Target = Vector_Make(w * 0.5f, h * 0.5f, 1.0f - d);
    c.Up = Vector_Make(0.0, 1.0, 0.0);
    Matrix_LookAtLH(&Graphics.Transform.View, c.Position, c.Target, c.Up);
    c.ProjectionMode = 0;
    c.Fov = GRAPHICS_DEFAULT_FOV;
    // Near and far follow the distance: at d = 415.69 they are about 41.57 and 20415.69, so the z
    // = 0 plane lies well inside the range.
    c.Near = d * 0.1f;
    c.Far = d + 20000.0f;
    Graphics.Transform.Valid = 0;
    // Builds the projection from the values just set, so Fov, Near and Far have to be in place
    // before it.
    SetCameraProjectionMode(0);
}

int SelectTargetScreen(int target)
{
    if (!Graphics.Started) return Api_RefuseNotStarted(OV_T("SelectTargetScreen"));
    // Skipped during a present, where waiting for the window to become active would hold up the
    // present itself.
    if (!Graphics.PresentInProgress) GraphicsPlatform_WaitWhileInactive();
    if (!Graphics_IsScreenValue(target) && !Graphics_IsDrawableGraph(target))
        return Api_RefuseArgument(OV_T("SelectTargetScreen"), OV_T("screen"), OV_T("%d (0x%08x)"), target, static_cast<unsigned int>(target));

    // Leaving the front screen, or selecting it again, first shows what was drawn on it. This has
    // to come before slot 0 changes.
    if (Graphics.TargetScreen[0].Target == GRAPHICS_SCREEN_FRONT) Graphics_Present();
    // Pending vertices belong to the old target.
    Graphics_FlushBatch();
    // The old surface and mip are saved before the slot is overwritten, because the back end is
    // told what it is leaving.
    int oldSurface = Graphics.TargetScreen[0].Surface, oldMip = Graphics.TargetScreen[0].Mip;
    Graphics.TargetScreen[0] = GraphicsTargetSlot{target, 0, 0};
    int w, h;
    // When no size can be found for the target, the current size stays as it was instead of taking
    // unset values.
    if (GetTargetScreenSize(target, &w, &h) == 0)
    {
        Graphics.CurrentTargetWidth = w;
        Graphics.CurrentTargetHeight = h;
    }
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11) GraphicsPlatform_D3D11_SetDrawScreen(target, oldSurface, oldMip);
    else
    {
        GraphRecord *graph = Graphics_IsScreenValue(target) ? nullptr : Graph_Get(target);
        // A Graph is drawn into through its own SoftView, so the pointer stays good just as long
        // as that Graph record does.
        Graphics.CurrentDrawImage = graph ? &graph->SoftView : &Graphics.MainScreen;
    }

    if (target == GRAPHICS_SCREEN_ALIAS1 || target == GRAPHICS_SCREEN_ALIAS2) SetTargetClipRect(0, 0, 0, 0);
    else SetTargetClipRect(0, 0, Graphics.CurrentTargetWidth, Graphics.CurrentTargetHeight);
    // Comes after the size update, since the camera is centred on the current target's width and
    // height. Selecting the same target again therefore also undoes camera changes.
    Graphics_ResetCamera();
    Graphics_UpdateTransforms();
    GraphicsPlatform_D3D11_TransformsChanged();

    // While the front screen is the target, the timer's tick repaints the window, so drawing
    // appears without a call to PresentScreen.
    if (target == GRAPHICS_SCREEN_FRONT) GraphicsPlatform_StartFrontScreenTimer();
    return 0;
}

int SelectRenderTarget(int slot, int target, int surface, int mip)
{
    // Counts at least one target even before the caps are filled in.
    int usable = Graphics.Caps.RenderTargetNum > 0 ? Graphics.Caps.RenderTargetNum : 1;
    if (slot < 0 || slot >= usable) return -1;
    // The plain case goes to SelectTargetScreen, which checks the target and also works in
    // software mode. Other slots, surfaces and mips need Direct3D 11.
    if (slot == 0 && surface == 0 && mip == 0) return SelectTargetScreen(target);
    if (Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11) return -1;
    Graphics_FlushBatch();
    int oldSurface = Graphics.TargetScreen[slot].Surface, oldMip = Graphics.TargetScreen[slot].Mip;
    Graphics.TargetScreen[slot] = GraphicsTargetSlot{target, surface, mip};
    if (slot != 0)
    {
        if (target != -1 && !Graphics_IsDrawableGraph(target)) return -1;
        return GraphicsPlatform_D3D11_SetTargetSlot(slot, target, surface, mip);
    }
    int w, h;
    if (GetTargetScreenSize(target, &w, &h) == 0)
    {
        // Halves once for each mip level and stops at 1: a 640 x 480 target at mip 2 is 160 x 120,
        // and a side of 1 stays 1. The camera and clip rectangle then fit that level.
        for (int i = 0; i < mip; ++i) { w = w > 1 ? w / 2 : 1; h = h > 1 ? h / 2 : 1; }
        Graphics.CurrentTargetWidth = w;
        Graphics.CurrentTargetHeight = h;
    }
    if (GraphicsPlatform_D3D11_SetDrawScreen(target, oldSurface, oldMip) < 0) return -1;
    SetTargetClipRect(0, 0, Graphics.CurrentTargetWidth, Graphics.CurrentTargetHeight);
    Graphics_ResetCamera();
    Graphics_UpdateTransforms();
    GraphicsPlatform_D3D11_TransformsChanged();
    return 0;
}

int Graphics_FrontScreenTimerTick()
{
    // The result says whether the front screen is still the target, not whether anything was
    // painted: an inactive or layered window skips the repaint and still answers 1.
    if (Graphics.TargetScreen[0].Target != GRAPHICS_SCREEN_FRONT || Graphics.TargetScreen[0].Surface != 0) return 0;
    if (!GraphicsPlatform_IsLayeredWindow() && GraphicsPlatform_IsWindowActive()) RepaintScreen();
    return 1;
}

int SetTargetClipRect(int x1, int y1, int x2, int y2)
{
    Graphics_FlushBatch();
    int *requested = Graphics.RequestedDrawArea;
    // Keeps the rectangle as asked for, before ordering and clamping. The clamped one goes to
    // DrawArea.
    requested[0] = x1; requested[1] = y1; requested[2] = x2; requested[3] = y2;
    const GraphicsTargetSlot &slot = Graphics.TargetScreen[0];
    int w, h;
    if (GetTargetScreenSize(slot.Target, &w, &h) < 0) return -1;
    for (int i = 0; i < slot.Mip; ++i) { w = w > 1 ? w / 2 : 1; h = h > 1 ? h / 2 : 1; }
    auto clamp = [](int v, int max) { return v < 0 ? 0 : v > max ? max : v; };
    // Corners may come in either order and may lie outside: on a width of 640, x values 700 and
    // -20 give left 0 and right 640. Right and bottom are exclusive, so the full target ends at
    // its width and height.
    int left = clamp(x1 < x2 ? x1 : x2, w), right = clamp(x1 < x2 ? x2 : x1, w);
    int top = clamp(y1 < y2 ? y1 : y2, h), bottom = clamp(y1 < y2 ? y2 : y1, h);
    int *area = Graphics.DrawArea;
    area[0] = left; area[1] = top; area[2] = right; area[3] = bottom;
    for (int i = 0; i < 4; ++i) Graphics.DrawAreaF[i] = static_cast<float>(area[i]);
    MemImg_SetDrawArea(left, top, right, bottom);
    // An empty area is a valid request. It returns before the viewport matrices are built, because
    // a viewport of zero width could not be inverted; they keep their earlier values and
    // DrawAreaEmpty tells readers so.
    if (left == right || top == bottom)
    {
        Graphics.DrawAreaEmpty = 1;
        return 0;
    }
    Graphics.DrawAreaEmpty = 0;
    GraphicsTransforms &t = Graphics.Transform;
    // Takes the centre and the size: left 100 and right 300 give a centre of 200 and a width of
    // 200.
    Matrix_Viewport(&t.DrawAreaViewport, (right - left) * 0.5 + left, (bottom - top) * 0.5 + top, right - left, bottom - top);
    Matrix_Inverse(&t.DrawAreaViewportInverse, &t.DrawAreaViewport);
    Matrix_ToFloat(&t.DrawAreaViewportF, &t.DrawAreaViewport);
    Matrix_ToFloat(&t.DrawAreaViewportInverseF, &t.DrawAreaViewportInverse);
    // The clip planes are worked out from DrawArea, so the derived values are out of date; the
    // next call that needs them rebuilds them.
    t.Valid = 0;
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11) GraphicsPlatform_D3D11_SetViewport(left, top, right, bottom);
    return 0;
}

// ---- Clear and present ----

int ClearTargetScreen(const OrvexRect *rect)
{
    // Before start-up there is no screen; a game loop must hear so rather than spin.
    if (!Graphics.Started) return Api_RefuseNotStarted(OV_T("ClearTargetScreen"));
    // A negative left or top asks for the whole target, the same as passing null.
    if (rect && (rect->Left < 0 || rect->Top < 0)) rect = nullptr;
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11)
    {
        GraphicsPlatform_D3D11_Clear();
        return 0;
    }
    if (!rect) return Graphics_Software_Clear(nullptr);
    const int r[4] = {static_cast<int>(rect->Left), static_cast<int>(rect->Top), static_cast<int>(rect->Right), static_cast<int>(rect->Bottom)};
    return Graphics_Software_Clear(r);
}

int Graphics_Platform_Present()
{
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11) return GraphicsPlatform_D3D11_Present();
    // Missing software screens make the present a quiet success, which can happen while they are
    // being torn down or remade.
    if (!MemImg_IsValid(&Graphics.MainScreen) || !MemImg_IsValid(&Graphics.SubScreen)) return 0;
    if (!Graphics.NoVSyncWait) GraphicsPlatform_VSync_Wait();
    // Shows the main screen whatever the current target is; drawing into a Graph does not reach
    // the window until it is drawn onto the screen.
    return GraphicsPlatform_Software_Present(&Graphics.MainScreen);
}

int Graphics_Present()
{
    Graphics.PresentInProgress = 1;
    // Refused outside the library's running time and once the end was requested, which lets a loop
    // that tests the result stop. The flag is lowered on both ways out, otherwise
    // SelectTargetScreen would go on skipping its wait.
    if (!GraphicsPlatform_IsLibraryInitialized() || GraphicsPlatform_IsEndRequested())
    {
        Graphics.PresentInProgress = 0;
        return -1;
    }
    int result = Graphics_Platform_Present();
    Graphics.PresentInProgress = 0;
    return result;
}

// Only the application's presents are paced and timed; repaints of the window are not frames.
int PresentScreen()
{
    if (!GraphicsPlatform_IsLibraryInitialized()) return Api_RefuseNotStarted(OV_T("PresentScreen"));
    int result = Graphics_Present();
    // A failed present is not paced, so a loop that is ending is not held back by the frame wait.
    if (result == 0) Frame_AfterPresent();
    return result;
}
int RepaintScreen() { return Graphics_Present(); }

// ---- Camera and transforms ----

static void Graphics_TransformChanged()
{
    // Cleared first because Graphics_UpdateTransforms returns at once while Valid is set. The back
    // end is told last, when the new matrices are ready.
    Graphics.Transform.Valid = 0;
    Graphics_UpdateTransforms();
    GraphicsPlatform_D3D11_TransformsChanged();
}

static int Graphics_SetMatrix(MatrixD *dest, const MatrixD *m)
{
    if (!m) return -1;
    // Vertices already queued were meant for the old matrix and must be drawn before it is
    // overwritten.
    Graphics_FlushBatch();
    *dest = *m;
    Graphics_TransformChanged();
    return 0;
}

int SetWorldTransform(const MatrixD *m) { return Graphics_SetMatrix(&Graphics.Transform.World, m); }
int SetViewTransform(const MatrixD *m) { return Graphics_SetMatrix(&Graphics.Transform.View, m); }
int SetViewportTransform(const MatrixD *m) { return Graphics_SetMatrix(&Graphics.Transform.Viewport, m); }
int SetProjectionTransform(const MatrixD *m)
{
    if (!m) return -1;
    // Mode 2 makes Graphics_ApplyProjection leave the projection alone, so later changes of the
    // field of view or range do not replace this matrix. The null test comes first so that a
    // refused call does not switch the mode.
    Graphics.Camera.ProjectionMode = 2;
    return Graphics_SetMatrix(&Graphics.Transform.Projection, m);
}

int SetCameraPositionTargetUp(VectorD position, VectorD target, VectorD up)
{
    MatrixD view;
    // Built in a local matrix, so a position, target and up that give no view leave the camera as
    // it was.
    if (Matrix_LookAtLH(&view, position, target, up) < 0) return -1;
    Graphics.Camera.Position = position;
    Graphics.Camera.Target = target;
    Graphics.Camera.Up = up;
    return SetViewTransform(&view);
}

int SetCameraScreenCenter(double x, double y)
{
    GraphicsCamera &c = Graphics.Camera;
    c.ScreenCenterX = x;
    c.ScreenCenterY = y;
    MatrixD viewport;
    // Moves the centre without changing the scale, which still comes from the current target's
    // size.
    Matrix_Viewport(&viewport, x, y, Graphics.CurrentTargetWidth * c.ScreenScale, Graphics.CurrentTargetHeight * c.ScreenScale);
    return SetViewportTransform(&viewport);
}

// Rebuilds the projection from the camera settings; -1 (nothing changed) when refused.
static int Graphics_ApplyProjection()
{
    const GraphicsCamera &c = Graphics.Camera;
    // A projection set by hand stays. The camera values are still stored by their setters and take
    // effect when the mode returns to 0 or 1.
    if (c.ProjectionMode == 2) return 0;
    // Aspect is height over width, so 640 x 480 gives 0.75, multiplied by the dot aspect. The -1
    // marks a target without a width, for which the main screen's ratio is used, or 0.75 when that
    // has no size either.
    double aspect = Graphics.CurrentTargetWidth > 0 ? static_cast<double>(Graphics.CurrentTargetHeight) / Graphics.CurrentTargetWidth * c.DotAspect : -1.0;
    if (aspect < 0.0) aspect = Graphics.MainWidth > 0 && Graphics.MainHeight > 0 ? static_cast<double>(Graphics.MainHeight) / Graphics.MainWidth : 0.75;
    MatrixD projection;
    // Mode 1 uses OrthoHeight and mode 0 uses Fov. The result stays local until it is known to be
    // good, which is what lets the setters restore their value after a refusal.
    int result = c.ProjectionMode == 1 ? Matrix_OrthoLH(&projection, c.OrthoHeight, aspect, c.Near, c.Far)
                                       : Matrix_PerspectiveLH(&projection, c.Fov, aspect, c.Near, c.Far);
    if (result < 0) return -1;
    Graphics_FlushBatch();
    Graphics.Transform.Projection = projection;
    Graphics_TransformChanged();
    return 0;
}

// Setters of one camera value: a refused projection leaves both value and projection as they were.
static int Graphics_SetCameraValue(double *field, double value)
{
    double old = *field;
    *field = value;
    // The new value has to be in the camera already, because the projection is computed from the
    // shared fields and not from an argument.
    if (Graphics_ApplyProjection() < 0)
    {
        *field = old;
        return -1;
    }
    return 0;
}

int SetCameraNearFar(double zNear, double zFar)
{
    double oldNear = Graphics.Camera.Near, oldFar = Graphics.Camera.Far;
    Graphics.Camera.Near = zNear;
    Graphics.Camera.Far = zFar;
    // Near and far change together and are tried once, since moving from one range to another in
    // two steps could pass through a pair that is refused.
    if (Graphics_ApplyProjection() < 0)
    {
        Graphics.Camera.Near = oldNear;
        Graphics.Camera.Far = oldFar;
        return -1;
    }
    return 0;
}
int SetCameraFov(double fov) { return Graphics_SetCameraValue(&Graphics.Camera.Fov, fov); }
int SetCameraOrthoHeight(double height) { return Graphics_SetCameraValue(&Graphics.Camera.OrthoHeight, height); }
int SetCameraDotAspect(double aspect) { return Graphics_SetCameraValue(&Graphics.Camera.DotAspect, aspect); }
int SetCameraProjectionMode(int mode)
{
    if (mode < 0 || mode > 2) return -1;
    int old = Graphics.Camera.ProjectionMode;
    // 0 is perspective, 1 orthographic and 2 a matrix set by hand. Choosing 2 here keeps the
    // present projection, while 0 and 1 rebuild it from the camera values.
    Graphics.Camera.ProjectionMode = mode;
    if (Graphics_ApplyProjection() < 0)
    {
        Graphics.Camera.ProjectionMode = old;
        return -1;
    }
    return 0;
}

// A plane through p with normal n, as (a, b, c, d).
static void Graphics_MakePlane(double *plane, VectorD p, VectorD a, VectorD b)
{
    // The order of a and b decides which way the normal points. For the left plane of a view with
    // y up and z forward, a - p runs along +z and b - p along -y, and their cross product is +x,
    // into the view. Swapping the two would turn the plane around.
    VectorD n = Vector_Normalize(Vector_Cross(Vector_Sub(a, p), Vector_Sub(b, p)));
    plane[0] = n.x; plane[1] = n.y; plane[2] = n.z;
    // With this d, n·q + d is 0 for a point q on the plane and otherwise its signed distance: n =
    // (0, 0, 1) through z = 5 gives d = -5, so z = 7 measures 2.
    plane[3] = -Vector_Dot(n, p);
}

int Graphics_UpdateTransforms()
{
    GraphicsTransforms &t = Graphics.Transform;
    if (t.Valid) return 0;
    // Points are row vectors, so the first step stands on the left: world, view, projection,
    // viewport. The double matrices are combined first and the float copies made from the finished
    // products, which keeps rounding from building up.
    Matrix_Multiply(&t.WorldView, &t.World, &t.View);
    Matrix_Multiply(&t.ViewProjectionViewport, &t.View, &t.Projection);
    Matrix_Multiply(&t.ViewProjectionViewport, &t.ViewProjectionViewport, &t.Viewport);
    Matrix_Multiply(&t.Full, &t.World, &t.ViewProjectionViewport);
    Matrix_ToFloat(&t.WorldF, &t.World);
    Matrix_ToFloat(&t.ViewF, &t.View);
    Matrix_ToFloat(&t.ProjectionF, &t.Projection);
    Matrix_ToFloat(&t.ViewportF, &t.Viewport);
    Matrix_ToFloat(&t.WorldViewF, &t.WorldView);
    Matrix_ToFloat(&t.ViewProjectionViewportF, &t.ViewProjectionViewport);
    Matrix_ToFloat(&t.FullF, &t.Full);
    Matrix_Identity(&t.ViewRotationTransposed);
    // Transposing the 3 x 3 part undoes the view's rotation as long as it has no scale; the
    // translation is left out.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.ViewRotationTransposed.m[r][c] = t.View.m[c][r];
    t.FullInverseValid = Matrix_Inverse(&t.FullInverse, &t.Full) == 0;
    // Has to be set before the corners are computed below. ScreenToWorld calls this function
    // whenever Valid is 0, so setting it later would recurse without end. FullInverseValid is
    // needed there too and is therefore settled one line earlier.
    t.Valid = 1;

    // With an empty draw area or a transform that has no inverse, the corners and planes keep
    // their last values.
    if (!Graphics.DrawAreaEmpty && t.FullInverseValid)
    {
        const int *a = Graphics.DrawArea;
        const double xs[4] = {static_cast<double>(a[0]), static_cast<double>(a[2]), static_cast<double>(a[2]), static_cast<double>(a[0])};
        const double ys[4] = {static_cast<double>(a[1]), static_cast<double>(a[1]), static_cast<double>(a[3]), static_cast<double>(a[3])};
        // i & 3 picks the corner and i < 4 the depth: i = 5 takes the top-right corner at screen
        // depth 1, the far side.
        for (int i = 0; i < 8; ++i) t.ClipCorner[i] = ScreenToWorld(Vector_Make(xs[i & 3], ys[i & 3], i < 4 ? 0.0 : 1.0));
        const VectorD *c = t.ClipCorner;
        // Corners run top-left, top-right, bottom-right, bottom-left; 0-3 near, 4-7 far.
        Graphics_MakePlane(t.ClipPlane[0], c[0], c[4], c[3]); // left
        Graphics_MakePlane(t.ClipPlane[1], c[0], c[1], c[4]); // top
        Graphics_MakePlane(t.ClipPlane[2], c[1], c[2], c[5]); // right
        Graphics_MakePlane(t.ClipPlane[3], c[3], c[7], c[2]); // bottom
        Graphics_MakePlane(t.ClipPlane[4], c[0], c[3], c[1]); // near
        Graphics_MakePlane(t.ClipPlane[5], c[4], c[5], c[7]); // far
    }
    return 0;
}

VectorD ScreenToWorld(VectorD screen)
{
    GraphicsTransforms &t = Graphics.Transform;
    if (!t.Valid) Graphics_UpdateTransforms();
    // A transform that cannot be inverted gives the origin, which a caller cannot tell from a real
    // answer without looking at FullInverseValid.
    if (!t.FullInverseValid) return Vector_Make(0, 0, 0);
    // Full includes the world matrix, so the result is in the coordinates that go into that
    // matrix. The two spaces agree while World is identity.
    Vector4D v = Matrix_TransformPoint(&t.FullInverse, screen);
    if (v.w == 0.0) return Vector_Make(v.x, v.y, v.z);
    return Vector_Make(v.x / v.w, v.y / v.w, v.z / v.w);
}

VectorD WorldToScreen(VectorD world)
{
    GraphicsTransforms &t = Graphics.Transform;
    if (!t.Valid) Graphics_UpdateTransforms();
    Vector4D v = Matrix_TransformPoint(&t.Full, world);
    // A point with w = 0 has no place on the screen; it comes back undivided instead of dividing
    // by zero.
    if (v.w == 0.0) return Vector_Make(v.x, v.y, v.z);
    return Vector_Make(v.x / v.w, v.y / v.w, v.z / v.w);
}

// ---- Lights ----

static GraphicsLight *Graphics_Light_Get(int handle)
{
    // A handle holds the type in bits 26 to 30, the check in bits 18 to 25 and the table index in
    // bits 0 to 17. Check 3 at index 2 adds 786434 to the type bits. The check differs from that
    // of the slot's earlier light, so an old handle is refused after the slot is used again.
    if (handle < 0 || ((handle >> 26) & 31) != GRAPHICS_HANDLE_LIGHT) return nullptr;
    int index = handle & 0x3FFFF;
    if (index >= GRAPHICS_LIGHT_MAX) return nullptr;
    GraphicsLight &light = Graphics.Light.Table[index];
    if (!light.Used || light.Check != ((handle >> 18) & 0xFF)) return nullptr;
    return &light;
}

static void Graphics_Light_Touch(GraphicsLight *light)
{
    // Changed marks this light for sending; AnyChanged is what lets Graphics_Light_Update run at
    // all. Setting just the first would leave the change waiting.
    light->Changed = 1;
    Graphics.Light.AnyChanged = 1;
}

int Graphics_Light_Create(int type)
{
    if (type < GRAPHICS_LIGHT_POINT || type > GRAPHICS_LIGHT_DIRECTIONAL) return -1;
    GraphicsLights &l = Graphics.Light;
    for (int index = 0; index < GRAPHICS_LIGHT_MAX; ++index)
    {
        GraphicsLight &light = l.Table[index];
        // Takes the lowest free entry, and -1 is returned when the table is full.
        if (light.Used) continue;
        static const GraphicsLightParam Defaults = {
            0, {0, 0, 0}, {0, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.33f, 0.33f, 0.33f, 0.33f}, 2000.0f, 1.0f, {0.1f, 0.0f, 0.0f}, 2.0f, 2.0f};
        light = GraphicsLight();
        light.Used = 1;
        light.Check = l.NextCheck;
        // The counter is shared by the whole table and runs from 0 to 254, so it fits the handle's
        // 8 bits; after 254 it returns to 0.
        l.NextCheck = (l.NextCheck + 1) % 255;
        light.Param = Defaults;
        light.Param.Type = type;
        light.Enabled = 1;
        // No slot yet. The next update sees a different slot number and sends the light.
        light.BackEndSlot = -1;
        Graphics_Light_Touch(&light);
        return (GRAPHICS_HANDLE_LIGHT << 26) | (light.Check << 18) | index;
    }
    return -1;
}

int Graphics_Light_Delete(int handle)
{
    GraphicsLight *light = Graphics_Light_Get(handle);
    if (!light) return -1;
    light->Used = 0;
    Graphics.Light.AnyChanged = 1; // its slot goes to the next light, or is switched off
    // Forgets the default light when it is the one deleted, so a later settings reset does not try
    // to delete it again.
    if (Graphics.Light.DefaultLight == handle) Graphics.Light.DefaultLight = -1;
    return 0;
}

int Graphics_Light_DeleteAll()
{
    GraphicsLights &l = Graphics.Light;
    for (int index = 0; index < GRAPHICS_LIGHT_MAX; ++index)
    {
        GraphicsLight &light = l.Table[index];
        if (!light.Used) continue;
        int handle = (GRAPHICS_HANDLE_LIGHT << 26) | (light.Check << 18) | index;
        // The default light is left for last, after the loop.
        if (handle != l.DefaultLight) Graphics_Light_Delete(handle);
    }
    if (l.DefaultLight != -1) Graphics_Light_Delete(l.DefaultLight);
    l.DefaultLight = -1;
    // The slot record is emptied as well, so the first update after a new start does not switch
    // off slots of a device that is gone.
    for (int &used : l.SlotUsed) used = 0;
    return 0;
}

int Graphics_Light_SetEnable(int handle, int enable)
{
    GraphicsLight *light = Graphics_Light_Get(handle);
    if (!light) return -1;
    light->Enabled = enable ? 1 : 0;
    Graphics_Light_Touch(light);
    return 0;
}

int Graphics_Light_SetParam(int handle, const GraphicsLightParam *param)
{
    GraphicsLight *light = Graphics_Light_Get(handle);
    // Refuses unknown types, because the update walks by type and would pass such a light over
    // without a sign.
    if (!light || !param || param->Type < GRAPHICS_LIGHT_POINT || param->Type > GRAPHICS_LIGHT_DIRECTIONAL) return -1;
    light->Param = *param;
    Graphics_Light_Touch(light);
    return 0;
}

int Graphics_Light_GetParam(int handle, GraphicsLightParam *param)
{
    GraphicsLight *light = Graphics_Light_Get(handle);
    if (!light || !param) return -1;
    *param = light->Param;
    return 0;
}

int Graphics_Light_SetDirection(int handle, VectorD direction)
{
    GraphicsLight *light = Graphics_Light_Get(handle);
    if (!light) return -1;
    // Stored with unit length, unlike Graphics_Light_SetParam, which stores the direction as the
    // caller gives it.
    VectorD d = Vector_Normalize(direction);
    light->Param.Direction[0] = static_cast<float>(d.x);
    light->Param.Direction[1] = static_cast<float>(d.y);
    light->Param.Direction[2] = static_cast<float>(d.z);
    Graphics_Light_Touch(light);
    return 0;
}

int Graphics_Light_SetPosition(int handle, VectorD position)
{
    GraphicsLight *light = Graphics_Light_Get(handle);
    if (!light) return -1;
    light->Param.Position[0] = static_cast<float>(position.x);
    light->Param.Position[1] = static_cast<float>(position.y);
    light->Param.Position[2] = static_cast<float>(position.z);
    Graphics_Light_Touch(light);
    return 0;
}

int Graphics_SetLightingEnable(int enable)
{
    // Queued vertices were meant for the old lighting setting, so they are drawn before it
    // changes.
    Graphics_FlushBatch();
    Graphics.Draw.Lighting = enable ? 1 : 0;
    Graphics.Light.Disabled = !enable;
    if (Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11) GraphicsPlatform_D3D11_SetLightingEnable(enable);
    return 0;
}

// The light as the shaders want it: position and direction in view space.
static GraphicsLightParam Graphics_Light_InView(const GraphicsLightParam &p)
{
    GraphicsLightParam out = p;
    const MatrixD &v = Graphics.Transform.View;
    for (int c = 0; c < 3; ++c)
    {
        // The position takes the view's translation row and the direction does not. With a view
        // that only moves by 415 along z, a light at the origin goes to z = 415 while its
        // direction stays the same.
        out.Position[c] = static_cast<float>(p.Position[0] * v.m[0][c] + p.Position[1] * v.m[1][c] + p.Position[2] * v.m[2][c] + v.m[3][c]);
        out.Direction[c] = static_cast<float>(p.Direction[0] * v.m[0][c] + p.Direction[1] * v.m[1][c] + p.Direction[2] * v.m[2][c]);
    }
    return out;
}

int Graphics_Light_Update()
{
    GraphicsLights &l = Graphics.Light;
    if (!l.AnyChanged) return 0;
    int used[GRAPHICS_LIGHT_SLOT_TRACKED] = {};
    int slot = 0;
    // Slots are given out densely in this order of types, then by table index. A point light
    // created before a directional one still gets slot 1, and the directional light slot 0.
    static const int Order[3] = {GRAPHICS_LIGHT_DIRECTIONAL, GRAPHICS_LIGHT_SPOT, GRAPHICS_LIGHT_POINT};
    for (int type : Order)
        for (GraphicsLight &light : l.Table)
        {
            if (!light.Used || !light.Enabled || light.Param.Type != type) continue;
            int old = light.BackEndSlot;
            // slot keeps counting past the tracked slots, so the lights beyond them get -1 and are
            // not sent. Directional lights come first and are the last to be squeezed out.
            light.BackEndSlot = slot < GRAPHICS_LIGHT_SLOT_TRACKED ? slot : -1;
            if (light.BackEndSlot >= 0)
            {
                // Sends a light when its values changed or when it moved to another slot, as
                // happens to later lights after an earlier one was deleted. In software mode the
                // slots are assigned but nothing is sent.
                if ((old != slot || light.Changed) && Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11)
                {
                    GraphicsLightParam view = Graphics_Light_InView(light.Param);
                    GraphicsPlatform_D3D11_SetLight(slot, &view);
                    GraphicsPlatform_D3D11_SetLightEnable(slot, 1);
                }
                used[slot] = 1;
            }
            // Can be cleared even for a light without a slot: when one becomes free, its old slot
            // of -1 differs from the new number and causes the send.
            light.Changed = 0;
            ++slot;
        }
    for (GraphicsLight &light : l.Table)
        if (!light.Enabled || !light.Used)
        {
            // A disabled light gives up its slot here. Enabling it again then counts as a move, so
            // its values are sent afresh.
            light.BackEndSlot = -1;
            light.Changed = 0;
        }
    for (int s = 0; s < GRAPHICS_LIGHT_SLOT_TRACKED; ++s)
    {
        // Switches off slots that were lit after the last update and have no light now: going from
        // 3 lights to 2 turns off slot 2. Without it the back end would go on using the old light.
        if (l.SlotUsed[s] && !used[s] && Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11) GraphicsPlatform_D3D11_SetLightEnable(s, 0);
        l.SlotUsed[s] = used[s];
    }
    l.AnyChanged = 0;
    return 0;
}
