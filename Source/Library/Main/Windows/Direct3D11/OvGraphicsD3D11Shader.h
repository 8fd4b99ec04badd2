// Shaders, constant buffers, input layouts and the two dynamic vertex buffers of the Direct3D 11
// back end: the embedded shader package, the start-up set, the variants compiled on first use.
// Called by the back end's start-up and shutdown, the state cache, the 2D batch and the
// simple transfer.
#pragma once

#include "OvGraphicsD3D11.h"
#include <d3dcompiler.h>

// ---- Start-up and shutdown (called by the back end, in this order) ----------------------------
// After the device set-up: the 2D batch buffer, the start-up shaders, the seven constant
// buffers and the input layouts, each with its log lines. 0 or -1 (the start-up then fails).
int Graphics_D3D11_Shader_StartUp();
// Releases every device object of this module: common vertex buffer, input layouts, shaders
// and variants, constant buffers, the 2D batch buffer. Part of the back end's release of all.
void Graphics_D3D11_Shader_ReleaseAll();
// At the back end's shutdown, after the release of all: closes the package.
void Graphics_D3D11_ShaderPackage_Terminate();

// ---- Package and compiler ----------------------------------------------------------------------
// 1 when the package is open (also when it already was), 0 on failure.
int Graphics_D3D11_ShaderPackage_Setup();
// A file of the package by name (directory parts ignored): 0 with its bytes, or -1.
int Graphics_D3D11_ShaderPackage_FindFile(const char *name, const void **data, unsigned int *size);
// Compiles one entry point of a package file; 0 with the byte code, or -1 (error logged).
int Graphics_D3D11_Shader_Compile(const char *fileName, const char *entry, const char *profile,
                                  const D3D_SHADER_MACRO *macros, ID3DBlob **code);
int Graphics_D3D11_Shader_Setup();
void Graphics_D3D11_Shader_Release();

// ---- Shaders --------------------------------------------------------------------------------
enum
{
    D3D11_VERTEX_FORMAT_NUM = 7,     // base vertex formats 0-6
    D3D11_INPUT_LAYOUT_NUM = 9,      // formats 0-6, simple transfer (7), with eight coordinates (8)
    D3D11_INPUT_LAYOUT_TRANSFER = 7,
    D3D11_INPUT_LAYOUT_TRANSFER_TEX8 = 8,

    D3D11_PS2D_ENTRY_NUM = 4,        // ps_normal, ps_blend_normal, ps_blend_wipe, ps_blend_alpha
    D3D11_BLEND_SHADER_KIND_NUM = 7,
    D3D11_ALPHATEST_KIND_NUM = 2,    // 0 greater, 1 any function
    D3D11_ALPHATEST_KIND_NONE = 2,   // no alpha test at all (no discard): the default 2D draw
    D3D11_PS2D_NUM = 224,            // entry x 56 + kind x 8 + ignore colour x 4 + ignore alpha x 2 + test
    D3D11_PSNOTEX_NUM = 14,          // kind x 2 + test
    D3D11_PS2D_NOTEST_NUM = 112,     // the same keys without the test: entry x 28 + kind x 4 + ignores
    D3D11_PSNOTEX_NOTEST_NUM = 7,    // kind

    D3D11_LIGHT_KIND_NUM = 4,        // 0 none, 1 point, 2 spot, 3 directional
    D3D11_FOG_MODE_NUM = 4,
    D3D11_VL_LIGHT_COMBO_NUM = 20,   // three lights over four kinds, sorted
    D3D11_VL_PS_LIGHT_COMBO_NUM = 10,// three lights over none, point-or-spot, directional
    D3D11_PL_LIGHT_COMBO_NUM = 84,   // six lights over four kinds, sorted
    D3D11_VL_VS_NUM = 2 * D3D11_FOG_MODE_NUM * D3D11_VL_LIGHT_COMBO_NUM,
    D3D11_VL_PS_NUM = 2 * D3D11_VL_PS_LIGHT_COMBO_NUM * D3D11_BLEND_SHADER_KIND_NUM * D3D11_ALPHATEST_KIND_NUM,
    D3D11_PL_VS_NUM = 2 * D3D11_FOG_MODE_NUM,
    D3D11_PL_PS_NUM = 2 * D3D11_PL_LIGHT_COMBO_NUM * D3D11_BLEND_SHADER_KIND_NUM * D3D11_ALPHATEST_KIND_NUM,
};

// Base vertex shader of a vertex format (0-6) and the input layout (0-8); null when absent.
ID3D11VertexShader *Graphics_D3D11_Shader_GetBaseVertexShader(int format);
ID3D11InputLayout *Graphics_D3D11_Shader_GetInputLayout(int layout);
// Simple transfer: vertex shader for three (0) or nine (1) elements, the plain pixel shader.
ID3D11VertexShader *Graphics_D3D11_Shader_GetTransferVertexShader(int tex8);
ID3D11PixelShader *Graphics_D3D11_Shader_GetTransferPixelShader();
// Mask: plain (channel -1) or graph-handle mask on channel 0 A, 1 R, 2 G, 3 B; reverse effect.
ID3D11PixelShader *Graphics_D3D11_Shader_GetMaskPixelShader(int channel, int reverse);
// 2D pixel shaders, compiled on first use; null when the compile failed (tried again next time).
// Alpha-test kind 0 greater, 1 any function, D3D11_ALPHATEST_KIND_NONE without a test.
ID3D11PixelShader *Graphics_D3D11_Shader_Get2DPixelShader(int entry, int kind, int ignoreColor,
                                                          int ignoreTexAlpha, int alphaTestKind);
ID3D11PixelShader *Graphics_D3D11_Shader_GetNoTexPixelShader(int kind, int alphaTestKind);
// Picks (compiling on first use) and binds the 3D shaders for the current 3D draw settings of
// the state cache; 0 or -1.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();

// The elements of an input layout (0-8) as created with RGBA or BGRA vertex colours; the
// element count, or -1. `elements` has room for nine.
int Graphics_D3D11_Shader_LayoutElements(int layout, int bgra, D3D11_INPUT_ELEMENT_DESC *elements);

// Light-combination variant numbers: kinds per light, sorted so that they do not increase;
// -1 when the kinds are not sorted or out of range.
int Graphics_D3D11_Shader_LightComboIndex3(const int kinds[3]);
int Graphics_D3D11_Shader_LightComboIndex3Class(const int classes[3]); // 0 none, 1 point or spot, 2 directional
int Graphics_D3D11_Shader_LightComboIndex6(const int kinds[6]);

// Every shader the package can produce, one call per variant, the start-up set first (tests
// check them all with another compiler). Macro lists end with a null pair. Returns the number
// of variants.
typedef void (*D3D11ShaderVariantCallback)(const char *fileName, const char *entry, const char *profile,
                                          const D3D_SHADER_MACRO *macros, int startUp, void *userData);
int Graphics_D3D11_Shader_EnumerateVariants(D3D11ShaderVariantCallback callback, void *userData);

// ---- Constant buffers -------------------------------------------------------------------------
// A record: the buffer, then its CPU copy directly behind the header.
struct D3D11ConstantBuffer
{
    D3D11ConstantBuffer *Prev;
    D3D11ConstantBuffer *Next;
    ID3D11Buffer *Buffer;
    int Size;  // bytes, a multiple of 16
    int Dirty; // the CPU copy differs from the buffer
};
inline float *Graphics_D3D11_ConstantBuffer_Data(D3D11ConstantBuffer *buffer)
{
    return reinterpret_cast<float *>(buffer + 1);
}

// handOver: the creation runs on the main thread (caller on an asynchronous-load thread).
D3D11ConstantBuffer *Graphics_D3D11_ConstantBuffer_Create(int size, int handOver);
void Graphics_D3D11_ConstantBuffer_Release(D3D11ConstantBuffer *buffer);
// Uploads every buffer whose CPU copy is dirty (apply-pending step of the state cache).
void Graphics_D3D11_ConstantBuffer_UploadDirty();
// Binds a run of records to vertex- or pixel-shader slots through the state cache (at most 14).
int Graphics_D3D11_ConstantBuffer_SetVS(int startSlot, int num, D3D11ConstantBuffer *const *buffers);
int Graphics_D3D11_ConstantBuffer_SetPS(int startSlot, int num, D3D11ConstantBuffer *const *buffers);
int Graphics_D3D11_ConstantBuffer_Count();

// The seven shared buffers, created at start-up in this order.
enum
{
    D3D11_CB_COMMON,          // 768 bytes: vertex slot 0 and pixel slot 0
    D3D11_CB_VERTEX_BASE,     // 256: vertex slot 1
    D3D11_CB_VERTEX_OTHER,    // 288: vertex slot 2
    D3D11_CB_VERTEX_MATRICES, // 2592: vertex slot 3
    D3D11_CB_PIXEL_BASE,      // 80: pixel slot 1
    D3D11_CB_PIXEL_OTHER,     // 96: pixel slot 2
    D3D11_CB_PIXEL_SHADOW,    // 1280: pixel slot 3
    D3D11_CB_SHARED_NUM
};
D3D11ConstantBuffer *Graphics_D3D11_ConstantBuffer_GetShared(int which);

// Float indices into the shared buffers' CPU copies; the shaders (Base_Common.hlsli and its
// siblings) read the same places.
enum
{
    // Common buffer.
    D3D11CB_COMMON_LIGHT = 0,             // six records of 28 floats
    D3D11CB_COMMON_LIGHT_STRIDE = 28,
    D3D11CB_LIGHT_TYPE = 0,               // int
    D3D11CB_LIGHT_POSITION = 4,           // 4-6, range squared at 7
    D3D11CB_LIGHT_RANGE_SQ = 7,
    D3D11CB_LIGHT_DIRECTION = 8,          // 8-10, falloff at 11
    D3D11CB_LIGHT_FALLOFF = 11,
    D3D11CB_LIGHT_DIFFUSE = 12,           // 12-14, cos(phi / 2) at 15
    D3D11CB_LIGHT_SPOT_COS = 15,
    D3D11CB_LIGHT_SPECULAR = 16,          // 16-18, spot factor at 19
    D3D11CB_LIGHT_SPOT_FACTOR = 19,
    D3D11CB_LIGHT_AMBIENT = 20,           // 20-23
    D3D11CB_LIGHT_ATTENUATION = 24,       // 24-26
    D3D11CB_COMMON_MATERIAL_DIFFUSE = 168,
    D3D11CB_COMMON_MATERIAL_SPECULAR = 172,
    D3D11CB_COMMON_MATERIAL_AMBIENT_EMISSIVE = 176,
    D3D11CB_COMMON_MATERIAL_POWER = 180,
    D3D11CB_COMMON_FOG_LINEAR_ADD = 184,  // end / (end - start)
    D3D11CB_COMMON_FOG_LINEAR_DIV = 185,  // -1 / (end - start)
    D3D11CB_COMMON_FOG_DENSITY = 186,
    D3D11CB_COMMON_FOG_E = 187,
    D3D11CB_COMMON_FOG_COLOR = 188,       // 188-190, 1.0 at 191

    // Vertex base buffer.
    D3D11CB_VB_ANTI_VIEWPORT = 0,         // 4 x 4, transposed
    D3D11CB_VB_PROJECTION = 16,           // 4 x 4, transposed
    D3D11CB_VB_VIEW = 32,                 // columns 0-2 of the 4 x 4 (12 floats)
    D3D11CB_VB_WORLD = 44,                // columns 0-2 of the 4 x 4 (12 floats)
    D3D11CB_VB_VERTEX_COLOR_SWITCH = 62,

    // Vertex other buffer.
    D3D11CB_VO_SHADOWMAP_MATRIX = 0,      // three 4 x 4, transposed
    D3D11CB_VO_TEXTURE_MATRIX = 48,       // columns 0-1 of the 4 x 4 (8 floats)

    // Pixel base buffer.
    D3D11CB_PB_BLEND_GRAPH_PARAM = 0,     // 0-3
    D3D11CB_PB_ALPHATEST_REF = 5,
    D3D11CB_PB_ALPHATEST_FUNC = 8,        // int
    D3D11CB_PB_BLEND_GRAPH_COLOR_SWITCH = 15,
    D3D11CB_PB_BLEND_GRAPH_COLOR = 16,    // 16-19

    // Pixel other buffer.
    D3D11CB_PO_SHADOWMAP = 0,             // eight floats per slot
    D3D11CB_PO_SHADOWMAP_STRIDE = 8,      // adjustment, gradation, light 0-2 enables
};

// ---- Dynamic vertex buffers -------------------------------------------------------------------
// Makes sure the general-purpose buffer holds at least bytes; 0 or -1.
int Graphics_D3D11_CommonVertexBuffer_Reserve(int bytes);
ID3D11Buffer *Graphics_D3D11_CommonVertexBuffer_Get();
int Graphics_D3D11_CommonVertexBuffer_GetSize();

// ---- The compiler's include interface -----------------------------------------------------------
namespace Orvex
{
// Serves #include from the package; has no data. Open hands out a pointer into the package
// image, so Close has nothing to free.
class Graphics_D3D11_ShaderCompilerIncludeClass : public ID3DInclude
{
public:
    HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE includeType, const char *fileName, const void *parentData,
                                   const void **data, UINT *bytes) override;
    HRESULT STDMETHODCALLTYPE Close(const void *data) override;
};
} // namespace Orvex
