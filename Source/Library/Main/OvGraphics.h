// The graphics core: the main screen's settings, the draw target, clear and present flow, the
// software screens, and the camera and transforms. Portable: what it needs from Windows and
// from the Direct3D 11 back end goes through the GraphicsPlatform_ functions at the bottom,
// implemented in Windows/OvGraphicsWin.cpp. Started and ended by the library's start-up.
#pragma once

#include "OvCompiler.h"
#include "OvMath.h"
#include "OvMemImg.h"
#include "../Include/Orvex.h"

#define GRAPHICS_TARGET_SLOT_NUM 8
#define GRAPHICS_SCREEN_FRONT (-4)
#define GRAPHICS_SCREEN_BACK (-2)
#define GRAPHICS_SCREEN_ALIAS1 (-3)
#define GRAPHICS_SCREEN_ALIAS2 (-16)

// Handle type numbers the graphics core registers.
#define GRAPHICS_HANDLE_GRAPH 1
#define GRAPHICS_HANDLE_SHADER 12
#define GRAPHICS_HANDLE_VERTEXBUFFER 15
#define GRAPHICS_HANDLE_INDEXBUFFER 16
#define GRAPHICS_HANDLE_SHADOWMAP 18
#define GRAPHICS_HANDLE_SHADERCONSTANTBUFFER 19

enum { GRAPHICS_BACKEND_NONE = 0, GRAPHICS_BACKEND_D3D11 = 2 };

// Device limits reported by the back end at device set-up.
struct GraphicsCaps
{
    int MaxTextureWidth, MaxTextureHeight, MaxTextureSize;
    int RenderTargetNum;
    int MaxPrimitiveCount;
    int VertexColorBGRA;
    int NonPow2Texture;
};

struct GraphicsTargetSlot
{
    int Target;
    int Surface;
    int Mip;
};

// The transforms of the current draw target, double precision with single copies.
struct GraphicsTransforms
{
    MatrixD World, View, Projection, Viewport;
    MatrixD DrawAreaViewport, DrawAreaViewportInverse;
    MatrixD WorldView, ViewProjectionViewport, Full, FullInverse;
    MatrixD ViewRotationTransposed;
    MatrixF WorldF, ViewF, ProjectionF, ViewportF, DrawAreaViewportF, DrawAreaViewportInverseF;
    MatrixF WorldViewF, ViewProjectionViewportF, FullF;
    double ClipPlane[6][4];     // left, top, right, bottom, near, far: (a, b, c, d) with ax+by+cz+d
    VectorD ClipCorner[8];      // draw-area corners at depth 0 (0-3) and 1 (4-7)
    int Valid;                  // the combined transforms are up to date
    int FullInverseValid;
};

struct GraphicsCamera
{
    int ProjectionMode;         // 0 perspective, 1 orthographic, 2 caller's matrix
    double Fov;
    double OrthoHeight;
    double Near, Far;
    double DotAspect;
    double ScreenCenterX, ScreenCenterY;
    double ScreenScale;
    VectorD Position, Target, Up;
};

struct GraphicsMaterial
{
    float Diffuse[4], Specular[4], Ambient[4], Emissive[4];
    float Power;
};

// Per-draw settings the back end's state cache mirrors; cleared by the draw settings reset.
struct GraphicsDrawSettings
{
    int DrawBright[3];
    int BlendMode, BlendParam;
    int DrawMode;
    int FillMode;
    int CullMode;
    int ZEnable2D, ZWrite2D, ZFunc2D;
    float DrawZ;
    int AlphaTestMode, AlphaTestRef;
    int Lighting;
    int FogEnable;
    int TexAddress[16][3];
    GraphicsMaterial Material;
    // Blend graph of textured drawing: kind 0 none, 1 cross-fade, 2 wipe, 3 alpha blend graph.
    int BlendGraphKind;
    int BlendGraph;                    // its Graph handle
    int BlendGraphRatio;               // cross-fade ratio 0-255
    int BlendGraphBorder, BlendGraphRange; // wipe border position 0-255 and border range
};

// Lights: the graphics core's own table (not the handle manager's), type number 11.
enum
{
    GRAPHICS_LIGHT_MAX = 4096,
    GRAPHICS_HANDLE_LIGHT = 11,
    GRAPHICS_LIGHT_SLOT_TRACKED = 256, // back-end slots whose use is remembered
    GRAPHICS_LIGHT_POINT = 1,
    GRAPHICS_LIGHT_SPOT = 2,
    GRAPHICS_LIGHT_DIRECTIONAL = 3,
};
struct GraphicsLightParam
{
    int Type; // 1 point, 2 spot, 3 directional
    float Position[3];  // world space here; view space when handed to the back end
    float Direction[3];
    float Diffuse[4], Specular[4], Ambient[4];
    float Range, Falloff;
    float Attenuation[3];
    float Theta, Phi;   // inner and outer cone angles, radians
};
struct GraphicsLight
{
    int Used;
    int Check;          // 0-254, part of the handle
    GraphicsLightParam Param;
    int Enabled;
    int BackEndSlot;    // -1: not sent
    int Changed;
};
struct GraphicsLights
{
    GraphicsLight Table[GRAPHICS_LIGHT_MAX];
    int NextCheck;
    int DefaultLight;   // handle, -1 when none
    int Disabled;       // lighting switched off as a whole
    int AnyChanged;
    int SlotUsed[GRAPHICS_LIGHT_SLOT_TRACKED]; // back-end slots enabled by the last update
};

struct GraphicsState
{
    // Settings: kept over a shutdown and the next start-up.
    int MainWidth, MainHeight;         // 0 = not set
    int QueryWidth, QueryHeight;       // the same with 640 x 480 for unset values
    int ColorBitDepth;                 // 0, 16 or 32
    int RefreshRate;
    int BackgroundColor[4];            // red, green, blue, alpha 0-255
    int NoVSyncWait;
    int NotUseHardware;
    int SampleCount, SampleQuality;
    int FullScreenKind;
    void *RestoreFunction;             // null: the library's default restoration

    // Run-time state: rebuilt by every start-up.
    int Started, ShuttingDown, StartingUp, PresentInProgress;
    int RestoringDevice;   // a lost device is being made again (OvGraphicsDeviceLost.cpp)
    int HardwareActive;
    int BackEndKind;
    GraphicsCaps Caps;
    OvWChar DeviceName[128];
    OvWChar ApiName[32];
    GraphicsTargetSlot TargetScreen[GRAPHICS_TARGET_SLOT_NUM];
    int CurrentTargetWidth, CurrentTargetHeight;
    int RequestedDrawArea[4];
    int DrawArea[4];                   // left, top, right, bottom (right and bottom outside)
    float DrawAreaF[4];
    int DrawAreaEmpty;
    MEMIMG MainScreen, SubScreen, AuxScreen[2];
    MEMIMG *CurrentDrawImage;
    GraphicsDrawSettings Draw;
    GraphicsCamera Camera;
    GraphicsTransforms Transform;
    unsigned int DrawCallCount;
    int HandleTypesRegistered;
    GraphicsLights Light;
};
extern GraphicsState Graphics;

// Library start-up and shutdown hooks.
int Graphics_Initialize();
int Graphics_Terminate();
int Graphics_SetDefaultRestoreFunction();

int Graphics_StartUp();
// The largest screen width and height the graphics core can make now.
enum { GRAPHICS_SCREEN_SIDE_MAX = 16384 };
void Graphics_LargestScreen(int *width, int *height);
int Graphics_ShutDown();
int Graphics_SetMainScreenSize(int width, int height);
int Graphics_SetColorBitDepth(int bits);
int Graphics_Present();
int Graphics_Platform_Present();
int Graphics_ResetDrawSettings();
int Graphics_Software_CreateScreens();
void Graphics_Software_ReleaseScreens();
int Graphics_Software_Clear(const int *rect);
int Graphics_FlushBatch(); // draws the back end's pending vertices
int Graphics_SetCaps(const GraphicsCaps *caps);
int Graphics_SetDeviceName(const OvWChar *name);
int Graphics_SetApiName(const OvWChar *name);

// Queries for other modules (the window, the back end).
int QueryScreenSize(int *width, int *height);
int QueryScreenSettings(int *width, int *height, int *depth);
int QueryColorDepth();
int GetTargetScreenSize(int target, int *width, int *height);
int Graphics_GetTargetScreen();
int Graphics_SetNoVSyncWait(int flag); // returns the previous setting; refused once started
int Graphics_IsStartingOrPresenting();
int Graphics_HasRestoreFunction();
int Graphics_FrontScreenTimerTick();  // 1 while the front screen is still the target
std::uint32_t MakeColorValue(int r, int g, int b);
int SplitColorValue(std::uint32_t value, int *r, int *g, int *b);

// Drawing flow beside the public SelectTargetScreen, ClearTargetScreen and PresentScreen.
int SelectRenderTarget(int slot, int target, int surface, int mip);
int RepaintScreen();
int SetTargetClipRect(int x1, int y1, int x2, int y2);

// Camera and transforms.
int SetWorldTransform(const MatrixD *m);
int SetViewTransform(const MatrixD *m);
int SetProjectionTransform(const MatrixD *m);
int SetViewportTransform(const MatrixD *m);
int SetCameraPositionTargetUp(VectorD position, VectorD target, VectorD up);
int SetCameraScreenCenter(double x, double y);
int SetCameraNearFar(double zNear, double zFar);
int SetCameraFov(double fov);
int SetCameraOrthoHeight(double height);
int SetCameraDotAspect(double aspect);
int SetCameraProjectionMode(int mode);
int Graphics_UpdateTransforms();      // recomputes the combined transforms when out of date
VectorD ScreenToWorld(VectorD screen);

// Lights. Each returns 0 / a handle, or -1 for a bad handle or value.
int Graphics_Light_Create(int type);          // a new enabled light with the default colours
int Graphics_Light_Delete(int light);
int Graphics_Light_DeleteAll();               // every light, the default light last
int Graphics_Light_SetEnable(int light, int enable);
int Graphics_Light_SetParam(int light, const GraphicsLightParam *param);
int Graphics_Light_GetParam(int light, GraphicsLightParam *param);
int Graphics_Light_SetDirection(int light, VectorD direction);
int Graphics_Light_SetPosition(int light, VectorD position);
int Graphics_SetLightingEnable(int enable);   // lighting as a whole
// Before drawing with lighting: back-end slots for the enabled lights (directional, then spot,
// then point lights, each in table order), changed ones sent again, unused slots switched off.
int Graphics_Light_Update();
VectorD WorldToScreen(VectorD world);

// Makes a lost Direct3D 11 device again and brings back every Graph, the mask and the draw
// targets (reason: the DXGI error that reported the loss, for the log). 0, or -1 when the
// device cannot be made again.
int Graphics_RestoreLostDevice(unsigned int reason);

// ---- What the graphics core needs from the platform (Windows/OvGraphicsWin.cpp) ----
int GraphicsPlatform_D3D11_StartUp();
int GraphicsPlatform_D3D11_StartUp_Final();
int GraphicsPlatform_D3D11_ShutDown();
// A lost device: releases every back-end object and starts the back end again (device, swap
// chain, states, shaders, sub back buffer, device state reset). 0, or -1 with the back end stopped.
int GraphicsPlatform_D3D11_RestartDevice();
int GraphicsPlatform_D3D11_ResetDeviceState();
int GraphicsPlatform_D3D11_Clear();
int GraphicsPlatform_D3D11_Present();
int GraphicsPlatform_D3D11_SetDrawScreen(int target, int oldSurface, int oldMip);
// Draw-target slots 1-7: a drawable Graph's view, or -1 to leave the slot empty.
int GraphicsPlatform_D3D11_SetTargetSlot(int slot, int target, int surface, int mip);
int GraphicsPlatform_D3D11_FlushBatch();
int GraphicsPlatform_D3D11_SetViewport(int left, int top, int right, int bottom);
int GraphicsPlatform_D3D11_TransformsChanged();
// 2D drawing on the back end (pixels of the current draw target, colours 0xAARRGGBB).
int GraphicsPlatform_D3D11_DrawSettingsChanged();
// One back-end light slot (positions and directions in view space); -1 for a slot it lacks.
int GraphicsPlatform_D3D11_SetLight(int slot, const GraphicsLightParam *param);
int GraphicsPlatform_D3D11_SetLightEnable(int slot, int enable);
int GraphicsPlatform_D3D11_SetLightingEnable(int enable);
int GraphicsPlatform_D3D11_DrawFillRect(int x1, int y1, int x2, int y2, std::uint32_t argb);
int GraphicsPlatform_D3D11_DrawTriangles(const float *xy, int vertexNum, std::uint32_t argb);
// One texture piece of a Graph: corners top-left, top-right, bottom-right, bottom-left of the
// piece's part (u1, v1)-(u2, v2); hasAlpha: the texels' alpha is honoured.
struct GraphRecord;
int GraphicsPlatform_D3D11_DrawGraphPiece(const GraphRecord *graph, int pieceIndex, const float x[4], const float y[4],
                                          float u1, float v1, float u2, float v2, int hasAlpha);
int GraphicsPlatform_Software_Present(const MEMIMG *screen);
int GraphicsPlatform_VSync_Setup();
int GraphicsPlatform_VSync_Measure();
int GraphicsPlatform_VSync_Wait();
int GraphicsPlatform_VSync_Release();
int GraphicsPlatform_StartFrontScreenTimer();
int GraphicsPlatform_WaitWhileInactive();
int GraphicsPlatform_IsWindowActive();
int GraphicsPlatform_IsLayeredWindow();
int GraphicsPlatform_IsLibraryInitialized();
int GraphicsPlatform_IsEndRequested();
