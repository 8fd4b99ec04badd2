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
};
extern GraphicsState Graphics;

// Library start-up and shutdown hooks.
int Graphics_Initialize();
int Graphics_Terminate();
int Graphics_SetDefaultRestoreFunction();

int Graphics_StartUp();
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
VectorD WorldToScreen(VectorD world);

// ---- What the graphics core needs from the platform (Windows/OvGraphicsWin.cpp) ----
int GraphicsPlatform_D3D11_StartUp();
int GraphicsPlatform_D3D11_StartUp_Final();
int GraphicsPlatform_D3D11_ShutDown();
int GraphicsPlatform_D3D11_ResetDeviceState();
int GraphicsPlatform_D3D11_Clear();
int GraphicsPlatform_D3D11_Present();
int GraphicsPlatform_D3D11_SetDrawScreen(int target, int oldSurface, int oldMip);
int GraphicsPlatform_D3D11_FlushBatch();
int GraphicsPlatform_D3D11_SetViewport(int left, int top, int right, int bottom);
int GraphicsPlatform_D3D11_TransformsChanged();
// 2D drawing on the back end (pixels of the current draw target, colours 0xAARRGGBB).
int GraphicsPlatform_D3D11_DrawSettingsChanged();
int GraphicsPlatform_D3D11_DrawFillRect(int x1, int y1, int x2, int y2, std::uint32_t argb);
int GraphicsPlatform_D3D11_DrawTriangles(const float *xy, int vertexNum, std::uint32_t argb);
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
