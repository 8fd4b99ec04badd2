// The shader package (an archive of HLSL sources stored in the program as embedded-data text),
// the compiler calls, the start-up shaders, the variants compiled on first use, the shared
// constant buffers, the input layouts and the dynamic vertex buffers. Called by the Direct3D 11
// back end's start-up and shutdown, the state cache, the 2D batch and the simple transfer.
#include "OvGraphicsD3D11Shader.h"
#include "OvGraphicsD3D11State.h"
#include "OvArchive_.h"
#include "OvLog.h"
#include "OvMemory.h"
#include "OvThread.h"
#include "OvWinAPI.h"
#include <climits>
#include <cstring>
#include <new>

// The package, made at build time from the Shaders folder (cmake/data/shaders.cmake). Writable:
// the text is decoded in place once per process.
extern char Graphics_D3D11_ShaderPackageText[];
// Passed as both the input length and the room for the output, because the text is decoded over
// itself.
extern const unsigned int Graphics_D3D11_ShaderPackageText_TextLength;

// Shader model 4 profiles, which Direct3D feature level 10_0 and above accept.
static const char *const D3D11Shader_VSProfile = "vs_4_0";
static const char *const D3D11Shader_PSProfile = "ps_4_0";

// Static storage starts zeroed, so a null pointer or a zero flag here means "not made yet". The
// release functions put entries back to that state, which lets start-up run again in the same
// process.
static struct
{
    // Process lifetime: the in-place decoding of the stored text happens once.
    int TextDecoded;
    // Kept after the package is closed, since a later set-up skips the text decoding and unpacks
    // this stream again.
    std::int64_t StreamBytes; // LZ stream left in the text's place
    int ComboTablesBuilt;

    // The package: opened at the first start-up, closed by the back end's shutdown.
    int PackageSetup;
    std::uint8_t *PackageImage; // decompressed archive image (tracked block)
    std::uint64_t PackageImageBytes;
    // Opened on memory inside PackageImage, so it has to be closed before that block is freed.
    ArchiveView Package;
    // Handed to the compiler with each compile so that #include lines are answered from the
    // package. It lives and dies with the package.
    Orvex::Graphics_D3D11_ShaderCompilerIncludeClass *Include;

    // Constant-buffer list; records are linked and unlinked under the lock, which may be taken
    // from an asynchronous-load thread.
    LockRecord ConstantBufferLock;
    int LockInitialized;
    // Doubly linked, newest first. It holds the shared buffers and also those that other code made
    // through Graphics_D3D11_ConstantBuffer_Create.
    D3D11ConstantBuffer *ConstantBufferList;
    int ConstantBufferCount;
    D3D11ConstantBuffer *Shared[D3D11_CB_SHARED_NUM];

    // Device objects.
    ID3D11VertexShader *BaseVS[D3D11_VERTEX_FORMAT_NUM];
    // Byte code kept beside its shader, because creating an input layout needs the input signature
    // of a matching vertex shader.
    ID3DBlob *BaseVSCode[D3D11_VERTEX_FORMAT_NUM];
    ID3D11VertexShader *TransferVS[2];
    ID3DBlob *TransferVSCode[2];
    ID3D11PixelShader *TransferPS;
    ID3D11PixelShader *MaskPS[2];
    // First index is the mask channel in the order A, R, G, B, second is 1 for the reversed
    // effect.
    ID3D11PixelShader *MaskGraphPS[4][2];
    // Index is (entry x 28 + kind x 4 + ignore colour x 2 + ignore texture alpha) x 2 + test.
    // PS2DNoTest uses the same number without the last step.
    ID3D11PixelShader *PS2D[D3D11_PS2D_NUM];
    ID3D11PixelShader *PSNoTex[D3D11_PSNOTEX_NUM];
    ID3D11PixelShader *PS2DNoTest[D3D11_PS2D_NOTEST_NUM];
    ID3D11PixelShader *PSNoTexNoTest[D3D11_PSNOTEX_NOTEST_NUM];
    // Variants with an alpha test the compiler refused: not tried again until the next
    // start-up, so that a compiler without discard costs one log entry, not one per frame.
    unsigned char PS2DRefused[D3D11_PS2D_NUM];
    unsigned char PSNoTexRefused[D3D11_PSNOTEX_NUM];
    ID3D11VertexShader *VertexLightingVS[D3D11_VL_VS_NUM];
    ID3D11PixelShader *VertexLightingPS[D3D11_VL_PS_NUM];
    ID3D11VertexShader *PixelLightingVS[D3D11_PL_VS_NUM];
    ID3D11PixelShader *PixelLightingPS[D3D11_PL_PS_NUM];
    ID3D11VertexShader *ShadowMapDrawVS;
    ID3D11PixelShader *ShadowMapDrawPS[D3D11_ALPHATEST_KIND_NUM];
    ID3D11InputLayout *InputLayout[D3D11_INPUT_LAYOUT_NUM];
    ID3D11Buffer *CommonVertexBuffer;
    int CommonVertexBufferSize;
} D3D11Shader;

// Light-combination tables (process lifetime, static storage): the kinds of each variant and,
// for each tuple of kinds, its variant number (-1 for tuples that are not sorted).
static signed char D3D11Shader_Combo3[D3D11_VL_LIGHT_COMBO_NUM][3];
static signed char D3D11Shader_Combo3Class[D3D11_VL_PS_LIGHT_COMBO_NUM][3];
static signed char D3D11Shader_Combo6[D3D11_PL_LIGHT_COMBO_NUM][6];
// One entry for each base-4 code of three kinds, 64 in all, of which the 20 sorted tuples hold a
// variant number.
static short D3D11Shader_ComboIndex3[4 * 4 * 4];
static short D3D11Shader_ComboIndex3Class[3 * 3 * 3];
static short D3D11Shader_ComboIndex6[4 * 4 * 4 * 4 * 4 * 4];

// ---- Light-combination tables -------------------------------------------------------------------

// Enumerates the sorted tuples of `lights` values below `kinds` (first light outermost, smaller
// kinds first), filling the variant table and the tuple-to-variant index.
static int D3D11Shader_BuildCombos(int lights, int kinds, signed char *combos, short *index)
{
    int tupleNum = 1;
    for (int i = 0; i < lights; ++i)
        tupleNum *= kinds;
    // Marks all codes as unsorted first; the loop below then overwrites the sorted ones.
    for (int i = 0; i < tupleNum; ++i)
        index[i] = -1;
    // Six is the largest light count passed in. A larger one needs a longer array here.
    int tuple[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    for (;;)
    {
        int code = 0;
        for (int i = 0; i < lights; ++i)
        {
            // The caller's table must have room for the full count of sorted tuples; nothing here
            // checks its size.
            combos[count * lights + i] = static_cast<signed char>(tuple[i]);
            code = code * kinds + tuple[i];
        }
        // Variant numbers follow the order of discovery. With 3 lights and 4 kinds (0,0,0) is 0,
        // (1,0,0) is 1, (1,1,0) is 2, (1,1,1) is 3, (2,0,0) is 4 and (2,1,0) is 5; the last has
        // the code 2 x 16 + 1 x 4 + 0 = 36, so index[36] = 5.
        index[code] = static_cast<short>(count++);
        // Next tuple: the innermost light that can still grow (it may not pass the light before it).
        int i = lights - 1;
        // Skips lights already at their limit, which is the value of the light before them, or
        // kinds - 1 for the first. From (1,1,1) lights 2 and 1 are both at their limit, so light 0
        // grows and the tuple becomes (2,0,0).
        while (i >= 0 && tuple[i] == (i == 0 ? kinds - 1 : tuple[i - 1]))
            --i;
        if (i < 0)
            break;
        ++tuple[i];
        // Lights behind the one that grew start again from 0, or tuples such as (2,1,0) would be
        // missed.
        for (int j = i + 1; j < lights; ++j)
            tuple[j] = 0;
    }
    return count;
}

static void D3D11Shader_BuildComboTables()
{
    if (D3D11Shader.ComboTablesBuilt)
        return;
    // These calls give 20, 10 and 84 tuples. The table dimensions and the index formulas of the
    // variants depend on those counts, so a new light kind changes all of them.
    D3D11Shader_BuildCombos(3, 4, &D3D11Shader_Combo3[0][0], D3D11Shader_ComboIndex3);
    D3D11Shader_BuildCombos(3, 3, &D3D11Shader_Combo3Class[0][0], D3D11Shader_ComboIndex3Class);
    D3D11Shader_BuildCombos(6, 4, &D3D11Shader_Combo6[0][0], D3D11Shader_ComboIndex6);
    D3D11Shader.ComboTablesBuilt = 1;
}

// Gives the variant number of a tuple, or -1 when a value is out of range or the tuple is not
// sorted from large to small: (2,1,0) is found, (0,1,2) is not. The tables are built on the first
// call if needed.
static int D3D11Shader_ComboLookup(const int *values, int lights, int kinds, const short *index)
{
    D3D11Shader_BuildComboTables();
    int code = 0;
    for (int i = 0; i < lights; ++i)
    {
        // Checked before the code is formed, as an out-of-range value would read outside the index
        // or match another tuple.
        if (values[i] < 0 || values[i] >= kinds)
            return -1;
        code = code * kinds + values[i];
    }
    return index[code];
}

int Graphics_D3D11_Shader_LightComboIndex3(const int kinds[3])
{
    return D3D11Shader_ComboLookup(kinds, 3, D3D11_LIGHT_KIND_NUM, D3D11Shader_ComboIndex3);
}

// Classes are 0 for no light, 1 for a point or spot light and 2 for a directional one, as
// Graphics_D3D11_Shader_Normal3DDraw_Setup forms them.
int Graphics_D3D11_Shader_LightComboIndex3Class(const int classes[3])
{
    return D3D11Shader_ComboLookup(classes, 3, 3, D3D11Shader_ComboIndex3Class);
}

int Graphics_D3D11_Shader_LightComboIndex6(const int kinds[6])
{
    return D3D11Shader_ComboLookup(kinds, 6, D3D11_LIGHT_KIND_NUM, D3D11Shader_ComboIndex6);
}

// ---- Variants: file, entry and macros of every shader by its dense index --------------------------

enum { D3D11SHADER_MACRO_MAX = 24 };
// A recipe for one compile. It owns nothing: the functions below fill it with pointers to string
// literals, so it can live on the stack and be filled again.
struct D3D11ShaderVariant
{
    const char *File;
    const char *Entry;
    const char *Profile;
    // Kept ended by a null Name and Definition pair at all times, as the compiler finds the end of
    // the list that way. That leaves room for 23 macros.
    D3D_SHADER_MACRO Macros[D3D11SHADER_MACRO_MAX];
    int MacroNum;
};

static void D3D11Shader_VariantInit(D3D11ShaderVariant *v, const char *file, const char *entry, const char *profile)
{
    v->File = file;
    v->Entry = entry;
    v->Profile = profile;
    v->MacroNum = 0;
    v->Macros[0].Name = nullptr;
    v->Macros[0].Definition = nullptr;
}

// Appends one macro and moves the end mark behind it. A null name is ignored, which lets the macro
// tables use nullptr for "this choice needs no macro".
static void D3D11Shader_AddMacro(D3D11ShaderVariant *v, const char *name, const char *value = "1")
{
    // A full list drops the macro without a word. The longest list built here is the six-light
    // pixel shader with 18 macros: shadow map, specular, lights in use, 6 x 2 for the lights, 2
    // for blending and 1 for the test.
    if (!name || v->MacroNum >= D3D11SHADER_MACRO_MAX - 1)
        return;
    v->Macros[v->MacroNum].Name = name;
    v->Macros[v->MacroNum].Definition = value;
    ++v->MacroNum;
    v->Macros[v->MacroNum].Name = nullptr;
    v->Macros[v->MacroNum].Definition = nullptr;
}

// Blend kinds 0-6: the kind's own macro and whether the texture is premultiplied.
static const char *const D3D11Shader_BlendKindMacro[D3D11_BLEND_SHADER_KIND_NUM] = {
    nullptr, "MUL_BLEND", "INVERSE_COLOR", "MUL_X_4", nullptr, "INVERSE_COLOR", "MUL_X_4",
};
static const char *const D3D11Shader_AlphaTestMacro[D3D11_ALPHATEST_KIND_NUM] = { "ALPHATEST_GREATER", "ALPHATEST_MIX" };
// Indexed by the fog mode, with 0 for no fog. The order is part of the vertex shader index, so it
// must match the values the state cache holds.
static const char *const D3D11Shader_FogMacro[D3D11_FOG_MODE_NUM] = { nullptr, "FOG_EXP", "FOG_EXP2", "FOG_LINEAR" };
static const char *const D3D11Shader_2DEntry[D3D11_PS2D_ENTRY_NUM] = { "ps_normal", "ps_blend_normal", "ps_blend_wipe", "ps_blend_alpha" };
static const char *const D3D11Shader_LightUseMacro[6] = { "LG0_USE", "LG1_USE", "LG2_USE", "LG3_USE", "LG4_USE", "LG5_USE" };
// Second index is the light kind: 0 none, 1 point, 2 spot, 3 directional. The order check in
// D3D11Shader_LightKinds builds on these numbers.
static const char *const D3D11Shader_LightKindMacro[6][D3D11_LIGHT_KIND_NUM] = {
    { nullptr, "LG0_POINT", "LG0_SPOT", "LG0_DIR" }, { nullptr, "LG1_POINT", "LG1_SPOT", "LG1_DIR" },
    { nullptr, "LG2_POINT", "LG2_SPOT", "LG2_DIR" }, { nullptr, "LG3_POINT", "LG3_SPOT", "LG3_DIR" },
    { nullptr, "LG4_POINT", "LG4_SPOT", "LG4_DIR" }, { nullptr, "LG5_POINT", "LG5_SPOT", "LG5_DIR" },
};
static const char *const D3D11Shader_MaskChannelMacro[4] = { "MASK_CH_A", "MASK_CH_R", "MASK_CH_G", "MASK_CH_B" };

// The blend-kind macros of the 2D shaders carry an empty value; those of the 3D shaders "1".
static void D3D11Shader_AddBlendKind(D3D11ShaderVariant *v, int kind, const char *value)
{
    D3D11Shader_AddMacro(v, D3D11Shader_BlendKindMacro[kind], value);
    // Kinds 4 to 6 repeat kinds 0, 2 and 3 for a premultiplied texture: kind 5 gets INVERSE_COLOR
    // and PRE_MUL_ALPHA, kind 4 just PRE_MUL_ALPHA.
    if (kind >= 4)
        D3D11Shader_AddMacro(v, "PRE_MUL_ALPHA");
}

// Test kind D3D11_ALPHATEST_KIND_NONE adds no alpha-test macro: that variant has no discard.
static void D3D11Shader_Variant2DKey(int entry, int kind, int ignoreColor, int ignoreAlpha, int test, D3D11ShaderVariant *v)
{
    D3D11Shader_VariantInit(v, "Base_PS.hlsl", D3D11Shader_2DEntry[entry], D3D11Shader_PSProfile);
    D3D11Shader_AddBlendKind(v, kind, "");
    if (ignoreColor)
        D3D11Shader_AddMacro(v, "IGNORE_COLOR");
    if (ignoreAlpha)
        D3D11Shader_AddMacro(v, "IGNORE_TEXALPHA");
    if (test != D3D11_ALPHATEST_KIND_NONE)
        D3D11Shader_AddMacro(v, D3D11Shader_AlphaTestMacro[test]);
}

static void D3D11Shader_Variant2D(int slot, D3D11ShaderVariant *v)
{
    // Takes the slot number of Graphics_D3D11_Shader_Get2DPixelShader apart again. Slot 77 gives
    // entry 77 / 56 = 1, kind 9 % 7 = 2, ignore colour 19 % 2 = 1, ignore alpha 38 % 2 = 0 and
    // test 1. Both sides must change together, or a slot would cache the wrong shader.
    D3D11Shader_Variant2DKey(slot / 56, slot / 8 % 7, slot / 4 % 2, slot / 2 % 2, slot % 2, v);
}

static void D3D11Shader_Variant2DNoTest(int slot, D3D11ShaderVariant *v)
{
    // The same split without the test digit: key 38 gives entry 1, kind 2, ignore colour 1 and
    // ignore alpha 0.
    D3D11Shader_Variant2DKey(slot / 28, slot / 4 % 7, slot / 2 % 2, slot % 2, D3D11_ALPHATEST_KIND_NONE, v);
}

static void D3D11Shader_VariantNoTexKey(int kind, int test, D3D11ShaderVariant *v)
{
    D3D11Shader_VariantInit(v, "Base_PS.hlsl", "ps_notex_normal", D3D11Shader_PSProfile);
    D3D11Shader_AddBlendKind(v, kind, "");
    if (test != D3D11_ALPHATEST_KIND_NONE)
        D3D11Shader_AddMacro(v, D3D11Shader_AlphaTestMacro[test]);
}

static void D3D11Shader_VariantNoTex(int slot, D3D11ShaderVariant *v)
{
    D3D11Shader_VariantNoTexKey(slot / 2, slot % 2, v);
}

static void D3D11Shader_AddLights(D3D11ShaderVariant *v, const signed char *kinds, int lights)
{
    // A light of kind 0 adds nothing. One in use adds two macros, for example LG0_USE and LG0_DIR
    // for a directional light in slot 0.
    for (int n = 0; n < lights; ++n)
        if (kinds[n] > 0)
        {
            D3D11Shader_AddMacro(v, D3D11Shader_LightUseMacro[n]);
            D3D11Shader_AddMacro(v, D3D11Shader_LightKindMacro[n][kinds[n]]);
        }
}

// Vertex lighting, vertex shader: (shadow map x 4 + fog mode) x 20 + light combination.
static void D3D11Shader_VariantVertexLightingVS(int index, D3D11ShaderVariant *v)
{
    D3D11Shader_BuildComboTables();
    // Index 125 gives combination 125 % 20 = 5, fog 6 % 4 = 2 and shadow 125 / 80 = 1, the reverse
    // of (1 x 4 + 2) x 20 + 5.
    int combo = index % D3D11_VL_LIGHT_COMBO_NUM, fog = index / D3D11_VL_LIGHT_COMBO_NUM % 4, shadow = index / (4 * D3D11_VL_LIGHT_COMBO_NUM);
    D3D11Shader_VariantInit(v, "Base_3D_VertexLighting_VS.hlsl", "VS3D_Normal", D3D11Shader_VSProfile);
    if (shadow)
        D3D11Shader_AddMacro(v, "SHADOWMAP");
    D3D11Shader_AddMacro(v, "PHONG");
    D3D11Shader_AddMacro(v, D3D11Shader_FogMacro[fog]);
    D3D11Shader_AddMacro(v, "USE_SPE");
    if (combo > 0)
        D3D11Shader_AddMacro(v, "LG_USE");
    D3D11Shader_AddLights(v, D3D11Shader_Combo3[combo], 3);
}

// Vertex lighting, pixel shader: ((shadow map x 10 + light classes) x 7 + blend kind) x 2 + test.
static void D3D11Shader_VariantVertexLightingPS(int index, D3D11ShaderVariant *v)
{
    D3D11Shader_BuildComboTables();
    // Index 203 gives test 1, blend kind 101 % 7 = 3, light classes 14 % 10 = 4 and shadow 203 /
    // 140 = 1, the reverse of ((1 x 10 + 4) x 7 + 3) x 2 + 1.
    int test = index % 2, kind = index / 2 % 7, combo = index / 14 % D3D11_VL_PS_LIGHT_COMBO_NUM, shadow = index / (14 * D3D11_VL_PS_LIGHT_COMBO_NUM);
    D3D11Shader_VariantInit(v, "Base_3D_VertexLighting_PS.hlsl", "PS3D_Normal", D3D11Shader_PSProfile);
    if (shadow)
        D3D11Shader_AddMacro(v, "SHADOWMAP");
    D3D11Shader_AddMacro(v, "PHONG");
    D3D11Shader_AddMacro(v, "USE_SPE");
    if (combo > 0)
        D3D11Shader_AddMacro(v, "LG_USE");
    static const char *const directional[3] = { "LG0_DIR", "LG1_DIR", "LG2_DIR" };
    for (int n = 0; n < 3; ++n)
    {
        // Class 1 sets just the use macro, so point and spot lights share one pixel shader; class
        // 2 adds the directional macro as well.
        int lightClass = D3D11Shader_Combo3Class[combo][n];
        if (lightClass > 0)
            D3D11Shader_AddMacro(v, D3D11Shader_LightUseMacro[n]);
        if (lightClass == 2)
            D3D11Shader_AddMacro(v, directional[n]);
    }
    D3D11Shader_AddBlendKind(v, kind, "1");
    D3D11Shader_AddMacro(v, D3D11Shader_AlphaTestMacro[test]);
}

// Pixel lighting, vertex shader: shadow map x 4 + fog mode.
static void D3D11Shader_VariantPixelLightingVS(int index, D3D11ShaderVariant *v)
{
    D3D11Shader_VariantInit(v, "Base_3D_PixelLighting_VS.hlsl", "VS3D_Normal", D3D11Shader_VSProfile);
    if (index / 4)
        D3D11Shader_AddMacro(v, "SHADOWMAP");
    D3D11Shader_AddMacro(v, D3D11Shader_FogMacro[index % 4]);
}

// Pixel lighting, pixel shader: ((shadow map x 84 + light combination) x 7 + blend kind) x 2 + test.
static void D3D11Shader_VariantPixelLightingPS(int index, D3D11ShaderVariant *v)
{
    D3D11Shader_BuildComboTables();
    // Index 1250 gives test 0, blend kind 625 % 7 = 2, combination 89 % 84 = 5 and shadow 1250 /
    // 1176 = 1.
    int test = index % 2, kind = index / 2 % 7, combo = index / 14 % D3D11_PL_LIGHT_COMBO_NUM, shadow = index / (14 * D3D11_PL_LIGHT_COMBO_NUM);
    D3D11Shader_VariantInit(v, "Base_3D_PixelLighting_PS.hlsl", "main", D3D11Shader_PSProfile);
    if (shadow)
        D3D11Shader_AddMacro(v, "SHADOWMAP");
    D3D11Shader_AddMacro(v, "USE_SPE");
    if (combo > 0)
        D3D11Shader_AddMacro(v, "LG_USE");
    D3D11Shader_AddLights(v, D3D11Shader_Combo6[combo], 6);
    D3D11Shader_AddBlendKind(v, kind, "1");
    D3D11Shader_AddMacro(v, D3D11Shader_AlphaTestMacro[test]);
}

static void D3D11Shader_VariantShadowMapDrawVS(D3D11ShaderVariant *v)
{
    // Same file and entry as the vertex-lighting shader; SHADOWMAP_DRAW is what selects the
    // depth-drawing form. No fog or light macro is added, so one shader serves all scenes.
    D3D11Shader_VariantInit(v, "Base_3D_VertexLighting_VS.hlsl", "VS3D_Normal", D3D11Shader_VSProfile);
    D3D11Shader_AddMacro(v, "SHADOWMAP_DRAW");
    D3D11Shader_AddMacro(v, "PHONG");
}

static void D3D11Shader_VariantShadowMapDrawPS(int test, D3D11ShaderVariant *v)
{
    D3D11Shader_VariantInit(v, "Base_3D_VertexLighting_PS.hlsl", "PS3D_Normal", D3D11Shader_PSProfile);
    D3D11Shader_AddMacro(v, "SHADOWMAP_DRAW");
    D3D11Shader_AddMacro(v, D3D11Shader_AlphaTestMacro[test]);
}

// Start-up set: the base vertex shaders of formats 0-6.
static void D3D11Shader_VariantBaseVS(int format, D3D11ShaderVariant *v)
{
    // Formats 0-2 use the 2D source and grow step by step: 0 has colour only, 1 adds a texture
    // coordinate, 2 adds specular colour and a second coordinate. Formats 3-6 use the simple 3D
    // source.
    if (format < 3)
    {
        D3D11Shader_VariantInit(v, "Base_2D_VS.hlsl", "VS2D_Normal", D3D11Shader_VSProfile);
        D3D11Shader_AddMacro(v, "USE_DIFFUSE", "");
        if (format >= 1)
            D3D11Shader_AddMacro(v, "USE_TEXCOORD0", "");
        if (format == 2)
        {
            D3D11Shader_AddMacro(v, "USE_SPECULAR", "");
            D3D11Shader_AddMacro(v, "USE_TEXCOORD1", "");
        }
        return;
    }
    // Format 3 takes the null entry and is compiled without macros; 4, 5 and 6 get one macro each.
    static const char *const simpleMacro[4] = { nullptr, "USE_TEXCOORD0", "USE_VERTEX3D", "USE_VERTEX3DSHADER" };
    D3D11Shader_VariantInit(v, "Base_3D_Simple_VS.hlsl", "VS3D_Normal", D3D11Shader_VSProfile);
    D3D11Shader_AddMacro(v, simpleMacro[format - 3]);
}

// Start-up set: mask pixel shaders, plain (channel -1) or on a graph's channel 0-3.
static void D3D11Shader_VariantMaskPS(int channel, int reverse, D3D11ShaderVariant *v)
{
    static const char *const plain[2] = { "MaskBlend_PS", "MaskBlend_ReverseEffect_PS" };
    static const char *const graph[2] = { "MaskBlend_UseGraphHandle_PS", "MaskBlend_UseGraphHandle_ReverseEffect_PS" };
    D3D11Shader_VariantInit(v, "Base_PS.hlsl", channel < 0 ? plain[reverse] : graph[reverse], D3D11Shader_PSProfile);
    if (channel >= 0)
        D3D11Shader_AddMacro(v, D3D11Shader_MaskChannelMacro[channel], "");
}

// Calls back once for each shader this module can compile and returns how many there were. It
// needs neither a device nor the package. The strings are literals, but the macro array lies in
// the local v and is overwritten for the next shader, so a callback that keeps it must copy it.
int Graphics_D3D11_Shader_EnumerateVariants(D3D11ShaderVariantCallback callback, void *userData)
{
    D3D11ShaderVariant v;
    int count = 0;
    int startUp = 1;
#define OV_EMIT() (callback(v.File, v.Entry, v.Profile, v.Macros, startUp, userData), ++count)
    for (int format = 0; format < D3D11_VERTEX_FORMAT_NUM; ++format)
    {
        D3D11Shader_VariantBaseVS(format, &v);
        OV_EMIT();
    }
    for (int reverse = 0; reverse < 2; ++reverse)
    {
        D3D11Shader_VariantMaskPS(-1, reverse, &v);
        OV_EMIT();
    }
    for (int channel = 0; channel < 4; ++channel)
        for (int reverse = 0; reverse < 2; ++reverse)
        {
            D3D11Shader_VariantMaskPS(channel, reverse, &v);
            OV_EMIT();
        }
    D3D11Shader_VariantInit(&v, "Base_2D_VS.hlsl", "StretchRect_VS", D3D11Shader_VSProfile);
    OV_EMIT();
    D3D11Shader_VariantInit(&v, "Base_2D_VS.hlsl", "StretchRect_Tex8_VS", D3D11Shader_VSProfile);
    OV_EMIT();
    D3D11Shader_VariantInit(&v, "Base_PS.hlsl", "StretchRect_PS", D3D11Shader_PSProfile);
    OV_EMIT();
    // The shaders up to here are the ones Graphics_D3D11_Shader_Setup compiles; those that follow
    // are compiled on first use and are reported with startUp 0. A shader added to the set-up
    // belongs above this line.
    startUp = 0;
    for (int i = 0; i < D3D11_PS2D_NUM; ++i)
    {
        D3D11Shader_Variant2D(i, &v);
        OV_EMIT();
    }
    for (int i = 0; i < D3D11_PSNOTEX_NUM; ++i)
    {
        D3D11Shader_VariantNoTex(i, &v);
        OV_EMIT();
    }
    for (int i = 0; i < D3D11_PS2D_NOTEST_NUM; ++i)
    {
        D3D11Shader_Variant2DNoTest(i, &v);
        OV_EMIT();
    }
    for (int kind = 0; kind < D3D11_PSNOTEX_NOTEST_NUM; ++kind)
    {
        D3D11Shader_VariantNoTexKey(kind, D3D11_ALPHATEST_KIND_NONE, &v);
        OV_EMIT();
    }
    for (int i = 0; i < D3D11_VL_VS_NUM; ++i)
    {
        D3D11Shader_VariantVertexLightingVS(i, &v);
        OV_EMIT();
    }
    for (int i = 0; i < D3D11_VL_PS_NUM; ++i)
    {
        D3D11Shader_VariantVertexLightingPS(i, &v);
        OV_EMIT();
    }
    for (int i = 0; i < D3D11_PL_VS_NUM; ++i)
    {
        D3D11Shader_VariantPixelLightingVS(i, &v);
        OV_EMIT();
    }
    for (int i = 0; i < D3D11_PL_PS_NUM; ++i)
    {
        D3D11Shader_VariantPixelLightingPS(i, &v);
        OV_EMIT();
    }
    D3D11Shader_VariantShadowMapDrawVS(&v);
    OV_EMIT();
    for (int test = 0; test < D3D11_ALPHATEST_KIND_NUM; ++test)
    {
        D3D11Shader_VariantShadowMapDrawPS(test, &v);
        OV_EMIT();
    }
#undef OV_EMIT
    return count;
}

// ---- Package ---------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Orvex::Graphics_D3D11_ShaderCompilerIncludeClass::Open(D3D_INCLUDE_TYPE, const char *fileName,
                                                                               const void *, const void **data, UINT *bytes)
{
    // Answers the compiler's #include from the package by file name. The data points straight into
    // the unpacked image, so nothing is allocated.
    unsigned int size = 0;
    if (Graphics_D3D11_ShaderPackage_FindFile(fileName, data, &size) < 0)
        return E_FAIL;
    *bytes = size;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Orvex::Graphics_D3D11_ShaderCompilerIncludeClass::Close(const void *)
{
    // Nothing to free, as Open lent out memory that belongs to the package.
    return S_OK;
}

// Finds a file of the package and gives a pointer into the unpacked image. The pointer stays good
// until the package is closed and must not be freed. Returns -1 before set-up, for a null argument
// and for an unknown name.
int Graphics_D3D11_ShaderPackage_FindFile(const char *name, const void **data, unsigned int *size)
{
    if (!D3D11Shader.PackageSetup || !name || !data || !size)
        return -1;
    // Only the last component counts: the package is flat, and includes may carry directories.
    const char *base = name;
    // Both kinds of slash count, so "inc/Common.h" and "inc\\Common.h" are both looked up as
    // "Common.h". A name that ends in a slash leaves an empty string to look up.
    for (const char *p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    std::uint32_t offset = 0, bytes = 0;
    if (Archive_View_LocateFile(&D3D11Shader.Package, base, std::strlen(base), &offset, &bytes) < 0)
        return -1;
    // Added in 64 bits, so a large offset plus size cannot wrap round in 32 bits and slip under
    // the limit.
    if (static_cast<std::uint64_t>(offset) + bytes > D3D11Shader.PackageImageBytes)
        return -1;
    *data = D3D11Shader.PackageImage + offset;
    *size = bytes;
    return 0;
}

// Also the clean-up path of a set-up that failed half-way, so each part is tested before it is
// freed. The decoded text and StreamBytes are left alone for the next set-up.
static void D3D11Shader_ClosePackage()
{
    Archive_View_Close(&D3D11Shader.Package);
    if (D3D11Shader.PackageImage)
        OV_FREE(D3D11Shader.PackageImage);
    D3D11Shader.PackageImage = nullptr;
    D3D11Shader.PackageImageBytes = 0;
    if (D3D11Shader.Include)
        OV_FREE(D3D11Shader.Include);
    D3D11Shader.Include = nullptr;
    D3D11Shader.PackageSetup = 0;
}

// Returns 1 on success or when the package is already open and 0 on failure, unlike the 0 and -1
// of the functions around it. It turns the stored text into an LZ stream, unpacks that into a
// tracked block and opens the archive view on it.
int Graphics_D3D11_ShaderPackage_Setup()
{
    if (D3D11Shader.PackageSetup)
        return 1;
    D3D11Shader_BuildComboTables();

    void *includeMemory = OV_ALLOC(sizeof(Orvex::Graphics_D3D11_ShaderCompilerIncludeClass));
    if (!includeMemory)
        return 0;
    // Built in place in a tracked block, which is why it is given back with OV_FREE and not with
    // delete.
    D3D11Shader.Include = new (includeMemory) Orvex::Graphics_D3D11_ShaderCompilerIncludeClass();

    if (!D3D11Shader.TextDecoded)
    {
        // Source and target are the same array, so the text is gone afterwards. TextDecoded guards
        // against a second run, which would read the LZ stream as if it were text.
        std::int64_t streamBytes = EmbeddedTextDecode(Graphics_D3D11_ShaderPackageText, Graphics_D3D11_ShaderPackageText_TextLength,
                                                      Graphics_D3D11_ShaderPackageText, Graphics_D3D11_ShaderPackageText_TextLength);
        if (streamBytes < 0)
        {
            D3D11Shader_ClosePackage();
            return 0;
        }
        D3D11Shader.StreamBytes = streamBytes;
        D3D11Shader.TextDecoded = 1;
    }

    // Without an output buffer the call gives just the unpacked size, which is needed for the
    // allocation. The second call below does the unpacking and must report the same size.
    std::int64_t imageBytes = LzDecode(Graphics_D3D11_ShaderPackageText, static_cast<std::uint64_t>(D3D11Shader.StreamBytes), nullptr, 0);
    if (imageBytes <= 0 || (D3D11Shader.PackageImage = static_cast<std::uint8_t *>(OV_ALLOC(static_cast<std::uint64_t>(imageBytes)))) == nullptr)
    {
        D3D11Shader_ClosePackage();
        return 0;
    }
    D3D11Shader.PackageImageBytes = static_cast<std::uint64_t>(imageBytes);
    ArchiveHeader header;
    std::uint64_t blockOffset = 0, blockLength = 0;
    Archive_View_Init(&D3D11Shader.Package);
    // The steps depend on each other from left to right: the header is read from the unpacked
    // image, the block position comes from the header, and the view is opened at that position.
    // The first failure stops the chain and closes everything.
    if (LzDecode(Graphics_D3D11_ShaderPackageText, static_cast<std::uint64_t>(D3D11Shader.StreamBytes), D3D11Shader.PackageImage,
                 D3D11Shader.PackageImageBytes) != imageBytes ||
        Archive_Header_Read(D3D11Shader.PackageImage, D3D11Shader.PackageImageBytes, &header) < 0 ||
        Archive_Header_StoredBlock(&header, D3D11Shader.PackageImageBytes, &blockOffset, &blockLength) < 0 ||
        Archive_View_Open(&D3D11Shader.Package, &header, D3D11Shader.PackageImage + blockOffset, blockLength,
                          D3D11Shader.PackageImageBytes, nullptr, 932) < 0)
    {
        D3D11Shader_ClosePackage();
        return 0;
    }
    // Set last, because Graphics_D3D11_ShaderPackage_FindFile takes it as proof that image and
    // view are ready.
    D3D11Shader.PackageSetup = 1;
    return 1;
}

void Graphics_D3D11_ShaderPackage_Terminate()
{
    D3D11Shader_ClosePackage();
    // The lock is kept while constant buffers are still listed, since their release has to enter
    // it. Release the buffers first if the lock is to go as well.
    if (D3D11Shader.LockInitialized && !D3D11Shader.ConstantBufferList)
    {
        Lock_Delete(&D3D11Shader.ConstantBufferLock);
        D3D11Shader.LockInitialized = 0;
    }
}

// ---- Compiling -------------------------------------------------------------------------------

int Graphics_D3D11_Shader_Compile(const char *fileName, const char *entry, const char *profile,
                                  const D3D_SHADER_MACRO *macros, ID3DBlob **code)
{
    *code = nullptr;
    const void *source = nullptr;
    unsigned int sourceBytes = 0;
    // The package must be set up, or no source is found. This failure and a missing compiler
    // return -1 without a log entry; only a refused source is logged.
    if (Graphics_D3D11_ShaderPackage_FindFile(fileName, &source, &sourceBytes) < 0)
        return -1;
    // Null until WinAPI_LoadShaderCompiler has found the compiler, so the address is read anew for
    // each compile.
    pD3DCompile compile = reinterpret_cast<pD3DCompile>(WinAPI.D3DCompile);
    if (!compile)
        return -1;

    ID3DBlob *errors = nullptr;
    // The include object is passed here so that nested files come from the package too. The macros
    // must end with a null pair, which D3D11Shader_AddMacro keeps up.
    HRESULT result = compile(source, sourceBytes, nullptr, macros, D3D11Shader.Include, entry, profile, 0, 0, code, &errors);
    if (result == S_OK && *code)
    {
        // A successful compile may still hand back a blob with warnings; it is dropped unread but
        // has to be released.
        if (errors)
            errors->Release();
        return 0;
    }

    Log_AddText(OV_T("Direct3D 11 ShaderCode Compile Error\n"));
    if (errors && errors->GetBufferSize() > 0)
    {
        // The compiler's text need not end in a terminator.
        std::size_t length = errors->GetBufferSize();
        char *text = static_cast<char *>(OV_ALLOC(length + 1));
        // If this allocation fails the compiler's text is left out of the log, and the clean-up
        // below still runs.
        if (text)
        {
            std::memcpy(text, errors->GetBufferPointer(), length);
            text[length] = 0;
            Log_AddTextDefault(text);
            OV_FREE(text);
        }
    }
    Log_AddText(OV_T("\n"));
    if (errors)
        errors->Release();
    // A failed compile ends with *code null, so the caller has nothing to release.
    if (*code)
        (*code)->Release();
    *code = nullptr;
    return -1;
}

static int D3D11Shader_CompileVariant(const D3D11ShaderVariant *v, ID3DBlob **code)
{
    return Graphics_D3D11_Shader_Compile(v->File, v->Entry, v->Profile, v->Macros, code);
}

// Compiles a variant into a vertex shader; keeps the byte code when asked (input layouts).
static int D3D11Shader_MakeVertexShader(const D3D11ShaderVariant *v, ID3D11VertexShader **shader, ID3DBlob **keepCode)
{
    ID3DBlob *code = nullptr;
    if (D3D11Shader_CompileVariant(v, &code) < 0)
        return -1;
    HRESULT result = D3D11Call_CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, shader);
    if (result != S_OK)
        *shader = nullptr;
    // The caller takes over the byte code only when the shader was made. In the other cases it is
    // released here, so a failure leaves neither a shader nor a blob behind.
    if (keepCode && result == S_OK)
        *keepCode = code;
    else
        code->Release();
    return result == S_OK ? 0 : -1;
}

static int D3D11Shader_MakePixelShader(const D3D11ShaderVariant *v, ID3D11PixelShader **shader)
{
    ID3DBlob *code = nullptr;
    if (D3D11Shader_CompileVariant(v, &code) < 0)
        return -1;
    HRESULT result = D3D11Call_CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, shader);
    // Direct3D keeps its own copy of the byte code, so the blob can go whether or not the shader
    // was made.
    code->Release();
    if (result != S_OK)
        *shader = nullptr;
    return result == S_OK ? 0 : -1;
}

static void D3D11Shader_ReleaseVS(ID3D11VertexShader **shaders, int num)
{
    for (int i = 0; i < num; ++i)
        if (shaders[i])
        {
            D3D11Call_ReleaseVertexShader(shaders[i]);
            shaders[i] = nullptr;
        }
}

static void D3D11Shader_ReleasePS(ID3D11PixelShader **shaders, int num)
{
    for (int i = 0; i < num; ++i)
        if (shaders[i])
        {
            D3D11Call_ReleasePixelShader(shaders[i]);
            shaders[i] = nullptr;
        }
}

static void D3D11Shader_ReleaseBlobs(ID3DBlob **blobs, int num)
{
    for (int i = 0; i < num; ++i)
        if (blobs[i])
        {
            blobs[i]->Release();
            blobs[i] = nullptr;
        }
}

// Releases the shaders and kept byte code and empties their slots, so it may be called twice or on
// a half-finished set-up. The package stays open, and input layouts and buffers have release
// functions of their own.
void Graphics_D3D11_Shader_Release()
{
    D3D11Shader_ReleaseVS(D3D11Shader.BaseVS, D3D11_VERTEX_FORMAT_NUM);
    D3D11Shader_ReleaseBlobs(D3D11Shader.BaseVSCode, D3D11_VERTEX_FORMAT_NUM);
    D3D11Shader_ReleaseVS(D3D11Shader.TransferVS, 2);
    D3D11Shader_ReleaseBlobs(D3D11Shader.TransferVSCode, 2);
    D3D11Shader_ReleasePS(&D3D11Shader.TransferPS, 1);
    D3D11Shader_ReleasePS(D3D11Shader.MaskPS, 2);
    // The 4 x 2 array is contiguous and is walked as one run of 8.
    D3D11Shader_ReleasePS(&D3D11Shader.MaskGraphPS[0][0], 8);
    D3D11Shader_ReleasePS(D3D11Shader.PS2D, D3D11_PS2D_NUM);
    D3D11Shader_ReleasePS(D3D11Shader.PSNoTex, D3D11_PSNOTEX_NUM);
    D3D11Shader_ReleasePS(D3D11Shader.PS2DNoTest, D3D11_PS2D_NOTEST_NUM);
    D3D11Shader_ReleasePS(D3D11Shader.PSNoTexNoTest, D3D11_PSNOTEX_NOTEST_NUM);
    // Clearing the marks gives refused variants one new try after the next start-up, perhaps with
    // another compiler or device.
    std::memset(D3D11Shader.PS2DRefused, 0, sizeof D3D11Shader.PS2DRefused);
    std::memset(D3D11Shader.PSNoTexRefused, 0, sizeof D3D11Shader.PSNoTexRefused);
    D3D11Shader_ReleaseVS(D3D11Shader.VertexLightingVS, D3D11_VL_VS_NUM);
    D3D11Shader_ReleasePS(D3D11Shader.VertexLightingPS, D3D11_VL_PS_NUM);
    D3D11Shader_ReleaseVS(D3D11Shader.PixelLightingVS, D3D11_PL_VS_NUM);
    D3D11Shader_ReleasePS(D3D11Shader.PixelLightingPS, D3D11_PL_PS_NUM);
    D3D11Shader_ReleaseVS(&D3D11Shader.ShadowMapDrawVS, 1);
    D3D11Shader_ReleasePS(D3D11Shader.ShadowMapDrawPS, D3D11_ALPHATEST_KIND_NUM);
}

int Graphics_D3D11_Shader_Setup()
{
    // Empties what an earlier set-up left, so that the slots below are not overwritten while they
    // still hold shaders.
    Graphics_D3D11_Shader_Release();
    // Must come before the first compile, which takes the compiler's address from WinAPI.
    WinAPI_LoadShaderCompiler();
    Log_AddText(OV_T("シェーダーコード関係の初期化.... "));
    if (!Graphics_D3D11_ShaderPackage_Setup())
    {
        Log_AddText(OV_T("シェーダーコードを展開するメモリ領域の確保に失敗しました\n"));
        return -1;
    }

    D3D11ShaderVariant v;
    for (int format = 0; format < D3D11_VERTEX_FORMAT_NUM; ++format)
    {
        D3D11Shader_VariantBaseVS(format, &v);
        // A failure here ends the set-up with -1 and leaves the shaders made so far in their
        // slots; Graphics_D3D11_Shader_Release frees them. The byte code is kept for the input
        // layouts made later in the start-up.
        if (D3D11Shader_MakeVertexShader(&v, &D3D11Shader.BaseVS[format], &D3D11Shader.BaseVSCode[format]) < 0)
        {
            Log_AddText(OV_T("２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n"));
            return -1;
        }
    }

    for (int reverse = 0; reverse < 2; ++reverse)
    {
        D3D11Shader_VariantMaskPS(-1, reverse, &v);
        if (D3D11Shader_MakePixelShader(&v, &D3D11Shader.MaskPS[reverse]) < 0)
        {
            Log_AddText(OV_T("マスク処理用シェーダーオブジェクトの作成に失敗しました\n"));
            return -1;
        }
    }
    for (int channel = 0; channel < 4; ++channel)
        for (int reverse = 0; reverse < 2; ++reverse)
        {
            D3D11Shader_VariantMaskPS(channel, reverse, &v);
            if (D3D11Shader_MakePixelShader(&v, &D3D11Shader.MaskGraphPS[channel][reverse]) < 0)
            {
                Log_AddText(OV_T("マスク処理用シェーダーオブジェクトの作成に失敗しました\n"));
                return -1;
            }
        }

    D3D11Shader_VariantInit(&v, "Base_2D_VS.hlsl", "StretchRect_VS", D3D11Shader_VSProfile);
    if (D3D11Shader_MakeVertexShader(&v, &D3D11Shader.TransferVS[0], &D3D11Shader.TransferVSCode[0]) < 0)
    {
        Log_AddText(OV_T("単純転送用頂点シェーダーオブジェクトの作成に失敗しました\n"));
        return -1;
    }
    D3D11Shader_VariantInit(&v, "Base_2D_VS.hlsl", "StretchRect_Tex8_VS", D3D11Shader_VSProfile);
    if (D3D11Shader_MakeVertexShader(&v, &D3D11Shader.TransferVS[1], &D3D11Shader.TransferVSCode[1]) < 0)
    {
        Log_AddText(OV_T("単純転送(テクスチャ座標8個)用頂点シェーダーオブジェクトの作成に失敗しました\n"));
        return -1;
    }
    D3D11Shader_VariantInit(&v, "Base_PS.hlsl", "StretchRect_PS", D3D11Shader_PSProfile);
    if (D3D11Shader_MakePixelShader(&v, &D3D11Shader.TransferPS) < 0)
    {
        Log_AddText(OV_T("単純転送用ピクセルシェーダーオブジェクトの作成に失敗しました\n"));
        return -1;
    }

    Log_AddText(OV_T("成功\n"));
    return 0;
}

// ---- Shader getters ----------------------------------------------------------------------------

ID3D11VertexShader *Graphics_D3D11_Shader_GetBaseVertexShader(int format)
{
    return format >= 0 && format < D3D11_VERTEX_FORMAT_NUM ? D3D11Shader.BaseVS[format] : nullptr;
}

ID3D11InputLayout *Graphics_D3D11_Shader_GetInputLayout(int layout)
{
    return layout >= 0 && layout < D3D11_INPUT_LAYOUT_NUM ? D3D11Shader.InputLayout[layout] : nullptr;
}

ID3D11VertexShader *Graphics_D3D11_Shader_GetTransferVertexShader(int tex8)
{
    // Index 1 is the shader with eight texture coordinates; any non-zero argument selects it.
    return D3D11Shader.TransferVS[tex8 ? 1 : 0];
}

ID3D11PixelShader *Graphics_D3D11_Shader_GetTransferPixelShader()
{
    return D3D11Shader.TransferPS;
}

ID3D11PixelShader *Graphics_D3D11_Shader_GetMaskPixelShader(int channel, int reverse)
{
    reverse = reverse ? 1 : 0;
    // A negative channel means the plain mask shader; 0 to 3 pick A, R, G, B of a graph, and
    // larger numbers give null.
    if (channel < 0)
        return D3D11Shader.MaskPS[reverse];
    return channel < 4 ? D3D11Shader.MaskGraphPS[channel][reverse] : nullptr;
}

// A cached variant, compiled on first use. A failed compile leaves the slot empty, so the next
// selection that needs it tries again.
static ID3D11PixelShader *D3D11Shader_CachedPS(ID3D11PixelShader **slot, const D3D11ShaderVariant *v)
{
    // Without a device nothing is compiled and an empty slot gives null, so callers have to accept
    // null.
    if (!*slot && GraphicsD3D11.D.Device)
        D3D11Shader_MakePixelShader(v, slot);
    return *slot;
}

static ID3D11VertexShader *D3D11Shader_CachedVS(ID3D11VertexShader **slot, const D3D11ShaderVariant *v)
{
    if (!*slot && GraphicsD3D11.D.Device)
        D3D11Shader_MakeVertexShader(v, slot, nullptr);
    return *slot;
}

// A variant with an alpha test, unless the compiler refused it before.
static ID3D11PixelShader *D3D11Shader_CachedTestPS(ID3D11PixelShader **slot, unsigned char *refused, const D3D11ShaderVariant *v)
{
    if (*slot || *refused)
        return *slot;
    // The mark is set only when a device was there. A request made before the device exists would
    // otherwise block the variant until the next start-up.
    if (!D3D11Shader_CachedPS(slot, v) && GraphicsD3D11.D.Device)
        *refused = 1;
    return *slot;
}

ID3D11PixelShader *Graphics_D3D11_Shader_Get2DPixelShader(int entry, int kind, int ignoreColor, int ignoreTexAlpha,
                                                          int alphaTestKind)
{
    // D3D11_ALPHATEST_KIND_NONE is itself allowed here and selects the table without a test, hence
    // > and not >= in the last check.
    if (entry < 0 || entry >= D3D11_PS2D_ENTRY_NUM || kind < 0 || kind >= D3D11_BLEND_SHADER_KIND_NUM ||
        alphaTestKind < 0 || alphaTestKind > D3D11_ALPHATEST_KIND_NONE)
        return nullptr;
    D3D11ShaderVariant v;
    // Any non-zero flag becomes one digit. Entry 1, kind 2 with ignore colour gives 28 + 8 + 2 =
    // 38; with test 1 the slot below is 38 x 2 + 1 = 77.
    int key = entry * 28 + kind * 4 + (ignoreColor ? 2 : 0) + (ignoreTexAlpha ? 1 : 0);
    if (alphaTestKind == D3D11_ALPHATEST_KIND_NONE)
    {
        // A cached shader is returned before the variant is built, which keeps the common case of
        // a draw free of macro work.
        if (D3D11Shader.PS2DNoTest[key])
            return D3D11Shader.PS2DNoTest[key];
        D3D11Shader_Variant2DNoTest(key, &v);
        return D3D11Shader_CachedPS(&D3D11Shader.PS2DNoTest[key], &v);
    }
    int slot = key * 2 + alphaTestKind;
    if (D3D11Shader.PS2D[slot])
        return D3D11Shader.PS2D[slot];
    D3D11Shader_Variant2D(slot, &v);
    return D3D11Shader_CachedTestPS(&D3D11Shader.PS2D[slot], &D3D11Shader.PS2DRefused[slot], &v);
}

ID3D11PixelShader *Graphics_D3D11_Shader_GetNoTexPixelShader(int kind, int alphaTestKind)
{
    if (kind < 0 || kind >= D3D11_BLEND_SHADER_KIND_NUM || alphaTestKind < 0 || alphaTestKind > D3D11_ALPHATEST_KIND_NONE)
        return nullptr;
    D3D11ShaderVariant v;
    if (alphaTestKind == D3D11_ALPHATEST_KIND_NONE)
    {
        if (D3D11Shader.PSNoTexNoTest[kind])
            return D3D11Shader.PSNoTexNoTest[kind];
        D3D11Shader_VariantNoTexKey(kind, D3D11_ALPHATEST_KIND_NONE, &v);
        return D3D11Shader_CachedPS(&D3D11Shader.PSNoTexNoTest[kind], &v);
    }
    // Two slots for each kind, one for each alpha test: kind 3 with test 1 is slot 7, which
    // D3D11Shader_VariantNoTex splits again.
    int slot = kind * 2 + alphaTestKind;
    if (D3D11Shader.PSNoTex[slot])
        return D3D11Shader.PSNoTex[slot];
    D3D11Shader_VariantNoTex(slot, &v);
    return D3D11Shader_CachedTestPS(&D3D11Shader.PSNoTex[slot], &D3D11Shader.PSNoTexRefused[slot], &v);
}

// The light kinds of the slots as the shaders see them: the graphics core fills the slots with
// directional lights first, then spot, then point lights; a slot that breaks that order (or a
// gap) ends the list, so that a variant never reads a light it was not built for.
static void D3D11Shader_LightKinds(int kinds[6])
{
    const D3D11DeviceStateCache &s = D3D11StateCache;
    // Starts at the highest kind, so the first slot may hold any light.
    int previous = D3D11_LIGHT_KIND_NUM - 1;
    for (int n = 0; n < 6; ++n)
    {
        int kind = s.LightingEnable && s.LightEnable[n] ? s.Light[n].Type : 0;
        // Kinds must not grow from slot to slot. Directional, point, spot (3, 1, 2) becomes 3, 1,
        // 0, and after a 0 the rest is 0 too. The result is sorted, so the combination lookups
        // cannot give -1 for it.
        if (kind < 0 || kind > previous)
            kind = 0;
        kinds[n] = kind;
        previous = kind;
    }
}

// Picks, and on first use compiles, the shader pair for the current 3D state and sets it through
// the state cache. It reads the state at the time of the call, so it must run after lighting, fog,
// blending and alpha test are set and before the draw. On failure the shaders set before stay in
// place and -1 is returned.
int Graphics_D3D11_Shader_Normal3DDraw_Setup()
{
    const D3D11DeviceStateCache &s = D3D11StateCache;
    // Function 0 shares the GREATER variant; any other comparison uses the ALPHATEST_MIX one. The
    // 3D shaders have no variant without a test.
    int test = s.AlphaTestFunc == 0 || s.AlphaTestFunc == D3D11_COMPARISON_GREATER ? 0 : 1;
    D3D11ShaderVariant v;
    ID3D11VertexShader *vertexShader = nullptr;
    ID3D11PixelShader *pixelShader = nullptr;

    if (s.ShadowMapDraw)
    {
        D3D11Shader_VariantShadowMapDrawVS(&v);
        vertexShader = D3D11Shader_CachedVS(&D3D11Shader.ShadowMapDrawVS, &v);
        // The pixel shader is not tried when the vertex shader is missing, as the pair is useless
        // without both.
        if (vertexShader)
        {
            D3D11Shader_VariantShadowMapDrawPS(test, &v);
            pixelShader = D3D11Shader_CachedPS(&D3D11Shader.ShadowMapDrawPS[test], &v);
        }
    }
    else
    {
        int kinds[6];
        D3D11Shader_LightKinds(kinds);
        // With fog off the mode is forced to 0, whatever mode the cache remembers, so the variant
        // without a fog macro is taken.
        int fog = s.FogEnable ? s.FogMode : 0;
        int shadow = s.ShadowMapUse ? 1 : 0;
        int kind = Graphics_D3D11_DeviceState_GetBlendShaderKind();
        if (s.PixelLighting)
        {
            int vsIndex = shadow * 4 + fog;
            // The mirror of the split in D3D11Shader_VariantPixelLightingPS; the order and sizes
            // of the digits must stay the same in both.
            int psIndex = ((shadow * D3D11_PL_LIGHT_COMBO_NUM + Graphics_D3D11_Shader_LightComboIndex6(kinds)) * 7 + kind) * 2 + test;
            D3D11Shader_VariantPixelLightingVS(vsIndex, &v);
            vertexShader = D3D11Shader_CachedVS(&D3D11Shader.PixelLightingVS[vsIndex], &v);
            if (vertexShader)
            {
                D3D11Shader_VariantPixelLightingPS(psIndex, &v);
                pixelShader = D3D11Shader_CachedPS(&D3D11Shader.PixelLightingPS[psIndex], &v);
            }
        }
        else
        {
            // Per-vertex lighting takes three lights; its pixel shader only tells directional
            // lights from the others.
            int classes[3];
            for (int n = 0; n < 3; ++n)
                classes[n] = kinds[n] == 0 ? 0 : kinds[n] == 3 ? 2 : 1;
            // Reads just the first three of the six kinds; lights in later slots have no effect
            // with per-vertex lighting.
            int vsIndex = (shadow * 4 + fog) * D3D11_VL_LIGHT_COMBO_NUM + Graphics_D3D11_Shader_LightComboIndex3(kinds);
            int psIndex = ((shadow * D3D11_VL_PS_LIGHT_COMBO_NUM + Graphics_D3D11_Shader_LightComboIndex3Class(classes)) * 7 + kind) * 2 + test;
            D3D11Shader_VariantVertexLightingVS(vsIndex, &v);
            vertexShader = D3D11Shader_CachedVS(&D3D11Shader.VertexLightingVS[vsIndex], &v);
            if (vertexShader)
            {
                D3D11Shader_VariantVertexLightingPS(psIndex, &v);
                pixelShader = D3D11Shader_CachedPS(&D3D11Shader.VertexLightingPS[psIndex], &v);
            }
        }
    }

    if (!vertexShader)
    {
        Log_AddText(OV_T("Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n"));
        return -1;
    }
    if (!pixelShader)
    {
        Log_AddText(OV_T("Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n"));
        return -1;
    }
    Graphics_D3D11_DeviceState_SetVertexShader(vertexShader);
    // Clears a geometry shader left by an earlier draw, which would otherwise still run between
    // the two new stages.
    Graphics_D3D11_DeviceState_SetGeometryShader(nullptr);
    Graphics_D3D11_DeviceState_SetPixelShader(pixelShader);
    return 0;
}

// ---- Input layouts -----------------------------------------------------------------------------

#define OV_ELEMENT(name, index, format, offset) \
    { name, index, DXGI_FORMAT_##format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0 }

// The tables give byte offsets into the vertex structures. For formats 0-2 the position has four
// floats, so the colour starts at 16; a changed vertex structure needs new offsets here.
static const D3D11_INPUT_ELEMENT_DESC D3D11Shader_Layout0[] = {
    OV_ELEMENT("POSITION", 0, R32G32B32A32_FLOAT, 0), OV_ELEMENT("COLOR", 0, R8G8B8A8_UNORM, 16),
};
static const D3D11_INPUT_ELEMENT_DESC D3D11Shader_Layout1[] = {
    OV_ELEMENT("POSITION", 0, R32G32B32A32_FLOAT, 0), OV_ELEMENT("COLOR", 0, R8G8B8A8_UNORM, 16),
    OV_ELEMENT("TEXCOORD", 0, R32G32_FLOAT, 20),
};
static const D3D11_INPUT_ELEMENT_DESC D3D11Shader_Layout2[] = {
    OV_ELEMENT("POSITION", 0, R32G32B32A32_FLOAT, 0), OV_ELEMENT("COLOR", 0, R8G8B8A8_UNORM, 16),
    OV_ELEMENT("COLOR", 1, R8G8B8A8_UNORM, 20),        OV_ELEMENT("TEXCOORD", 0, R32G32_FLOAT, 24),
    OV_ELEMENT("TEXCOORD", 1, R32G32_FLOAT, 32),
};
// Formats 3 and up have a position of three floats, so the colour follows at 12 and not at 16.
static const D3D11_INPUT_ELEMENT_DESC D3D11Shader_Layout3[] = {
    OV_ELEMENT("POSITION", 0, R32G32B32_FLOAT, 0), OV_ELEMENT("COLOR", 0, R8G8B8A8_UNORM, 12),
};
static const D3D11_INPUT_ELEMENT_DESC D3D11Shader_Layout4[] = {
    OV_ELEMENT("POSITION", 0, R32G32B32_FLOAT, 0), OV_ELEMENT("COLOR", 0, R8G8B8A8_UNORM, 12),
    OV_ELEMENT("TEXCOORD", 0, R32G32_FLOAT, 16),
};
static const D3D11_INPUT_ELEMENT_DESC D3D11Shader_Layout5[] = {
    OV_ELEMENT("POSITION", 0, R32G32B32_FLOAT, 0), OV_ELEMENT("NORMAL", 0, R32G32B32_FLOAT, 12),
    OV_ELEMENT("COLOR", 0, R8G8B8A8_UNORM, 24),     OV_ELEMENT("COLOR", 1, R8G8B8A8_UNORM, 28),
    OV_ELEMENT("TEXCOORD", 0, R32G32_FLOAT, 32),    OV_ELEMENT("TEXCOORD", 1, R32G32_FLOAT, 40),
};
// The second POSITION at offset 12 has four floats and pushes the normal to 28. With tangent and
// binormal the last coordinate starts at 80 and the vertex data end at 88 bytes.
static const D3D11_INPUT_ELEMENT_DESC D3D11Shader_Layout6[] = {
    OV_ELEMENT("POSITION", 0, R32G32B32_FLOAT, 0),     OV_ELEMENT("POSITION", 1, R32G32B32A32_FLOAT, 12),
    OV_ELEMENT("NORMAL", 0, R32G32B32_FLOAT, 28),      OV_ELEMENT("TANGENT", 0, R32G32B32_FLOAT, 40),
    OV_ELEMENT("BINORMAL", 0, R32G32B32_FLOAT, 52),    OV_ELEMENT("COLOR", 0, R8G8B8A8_UNORM, 64),
    OV_ELEMENT("COLOR", 1, R8G8B8A8_UNORM, 68),        OV_ELEMENT("TEXCOORD", 0, R32G32_FLOAT, 72),
    OV_ELEMENT("TEXCOORD", 1, R32G32_FLOAT, 80),
};
// Transfer vertices carry no colour, so the BGRA swap does not concern them.
static const D3D11_INPUT_ELEMENT_DESC D3D11Shader_Layout7[] = {
    OV_ELEMENT("POSITION", 0, R32G32_FLOAT, 0), OV_ELEMENT("TEXCOORD", 0, R32G32_FLOAT, 8),
    OV_ELEMENT("TEXCOORD", 1, R32G32_FLOAT, 16),
};
static const D3D11_INPUT_ELEMENT_DESC D3D11Shader_Layout8[] = {
    OV_ELEMENT("POSITION", 0, R32G32_FLOAT, 0),  OV_ELEMENT("TEXCOORD", 0, R32G32_FLOAT, 8),
    OV_ELEMENT("TEXCOORD", 1, R32G32_FLOAT, 16), OV_ELEMENT("TEXCOORD", 2, R32G32_FLOAT, 24),
    OV_ELEMENT("TEXCOORD", 3, R32G32_FLOAT, 32), OV_ELEMENT("TEXCOORD", 4, R32G32_FLOAT, 40),
    OV_ELEMENT("TEXCOORD", 5, R32G32_FLOAT, 48), OV_ELEMENT("TEXCOORD", 6, R32G32_FLOAT, 56),
    OV_ELEMENT("TEXCOORD", 7, R32G32_FLOAT, 64),
};
#undef OV_ELEMENT

// The index is the layout number, and for formats 0-6 also the vertex format, so the order of the
// entries must not change.
static const struct
{
    const D3D11_INPUT_ELEMENT_DESC *Elements;
    int ElementNum;
} D3D11Shader_Layouts[D3D11_INPUT_LAYOUT_NUM] = {
#define OV_LAYOUT(table) { table, static_cast<int>(sizeof(table) / sizeof(table[0])) }
    OV_LAYOUT(D3D11Shader_Layout0), OV_LAYOUT(D3D11Shader_Layout1), OV_LAYOUT(D3D11Shader_Layout2),
    OV_LAYOUT(D3D11Shader_Layout3), OV_LAYOUT(D3D11Shader_Layout4), OV_LAYOUT(D3D11Shader_Layout5),
    OV_LAYOUT(D3D11Shader_Layout6), OV_LAYOUT(D3D11Shader_Layout7), OV_LAYOUT(D3D11Shader_Layout8),
#undef OV_LAYOUT
};
// Size of the copy in D3D11Shader_CreateInputLayouts. Layouts 6 and 8 fill it completely; a longer
// table needs a larger value.
enum { D3D11SHADER_LAYOUT_ELEMENT_MAX = 9 };

// The elements of a layout as created on this device: with BGRA vertex colours the packed
// colours of formats 0-6 are B8G8R8A8. Filled into a copy, so that the tables stay right for a
// later device that takes RGBA again. Returns the element count, or -1.
int Graphics_D3D11_Shader_LayoutElements(int layout, int bgra, D3D11_INPUT_ELEMENT_DESC *elements)
{
    if (layout < 0 || layout >= D3D11_INPUT_LAYOUT_NUM)
        return -1;
    int num = D3D11Shader_Layouts[layout].ElementNum;
    for (int i = 0; i < num; ++i)
    {
        // The caller's array must hold the elements of the layout asked for, up to nine; its size
        // is not passed in.
        elements[i] = D3D11Shader_Layouts[layout].Elements[i];
        // Only the packed colours have this format, so positions and coordinates are left as they
        // are.
        if (bgra && layout < D3D11_VERTEX_FORMAT_NUM && elements[i].Format == DXGI_FORMAT_R8G8B8A8_UNORM)
            elements[i].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    }
    return num;
}

static void D3D11Shader_ReleaseInputLayouts()
{
    for (ID3D11InputLayout *&layout : D3D11Shader.InputLayout)
        if (layout)
        {
            D3D11Call_ReleaseInputLayout(layout);
            layout = nullptr;
        }
}

static int D3D11Shader_CreateInputLayouts()
{
    D3D11Shader_ReleaseInputLayouts();
    Log_AddText(OV_T("各種 ID3D11InputLayout の作成.... "));
    for (int layout = 0; layout < D3D11_INPUT_LAYOUT_NUM; ++layout)
    {
        // The two transfer layouts follow the vertex formats, so the subtraction turns them into 0
        // and 1 for the two transfer shaders. The shaders must have been set up before, since
        // their byte code is needed here.
        ID3DBlob *code = layout < D3D11_VERTEX_FORMAT_NUM ? D3D11Shader.BaseVSCode[layout]
                                                          : D3D11Shader.TransferVSCode[layout - D3D11_INPUT_LAYOUT_TRANSFER];
        D3D11_INPUT_ELEMENT_DESC elements[D3D11SHADER_LAYOUT_ELEMENT_MAX];
        int num = Graphics_D3D11_Shader_LayoutElements(layout, GraphicsD3D11.Caps.VertexColorBGRA, elements);
        // Missing byte code is treated like a refused layout. The layouts made before the failing
        // one stay until D3D11Shader_ReleaseInputLayouts runs.
        if (!code || D3D11Call_CreateInputLayout(elements, num, code->GetBufferPointer(), code->GetBufferSize(),
                                                 &D3D11Shader.InputLayout[layout]) != S_OK)
        {
            D3D11Shader.InputLayout[layout] = nullptr;
            if (layout < D3D11_VERTEX_FORMAT_NUM)
                Log_AddText(OV_T("標準描画用の ID3D11InputLayout の作成に失敗\n"));
            else if (layout == D3D11_INPUT_LAYOUT_TRANSFER)
                Log_AddText(OV_T("単純転送用の ID3D11InputLayout の作成に失敗\n"));
            else
                Log_AddText(OV_T("テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n"));
            return -1;
        }
    }
    Log_AddText(OV_T("成功\n"));
    return 0;
}

// ---- Constant buffers --------------------------------------------------------------------------

static_assert(sizeof(D3D11ConstantBuffer) % 16 == 0, "the CPU copy behind the record stays 16-byte aligned");

static void D3D11Shader_EnsureLock()
{
    if (!D3D11Shader.LockInitialized)
    {
        Lock_Initialize(&D3D11Shader.ConstantBufferLock);
        D3D11Shader.LockInitialized = 1;
    }
}

// Makes a buffer together with a zeroed CPU copy in one block and puts it in the list. Callers
// change the copy and set Dirty; Graphics_D3D11_ConstantBuffer_UploadDirty sends it. A non-zero
// handOver is passed on for calls from a loading thread. Returns null on failure.
D3D11ConstantBuffer *Graphics_D3D11_ConstantBuffer_Create(int size, int handOver)
{
    // Direct3D asks for constant buffer sizes in multiples of 16 bytes: 80 is accepted, 72 is
    // refused.
    if (size <= 0 || size % 16 != 0)
    {
        Log_AddText(OV_T("定数バッファのサイズは１６の倍数である必要があります\n"));
        return nullptr;
    }
    // One allocation holds the record and the CPU copy behind it, so a single OV_FREE ends both.
    // Zeroing also sets the links and Dirty to 0.
    D3D11ConstantBuffer *record = static_cast<D3D11ConstantBuffer *>(OV_CALLOC(sizeof(D3D11ConstantBuffer) + static_cast<std::uint64_t>(size)));
    if (!record)
    {
        Log_AddText(OV_T("定数バッファ情報を格納するメモリ領域の確保に失敗しました\n"));
        return nullptr;
    }
    record->Size = size;

    // The buffer is made outside the lock: a hand-over waits for the main thread, which may
    // itself be waiting for the lock to upload.
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = static_cast<UINT>(size);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    if (D3D11Call_CreateBuffer_ASync(&desc, nullptr, &record->Buffer, handOver) != S_OK)
    {
        Log_AddText(OV_T("定数バッファ用の ID3D11Buffer の作成に失敗しました\n"));
        // The record has not been linked yet, so freeing it is enough.
        OV_FREE(record);
        return nullptr;
    }

    D3D11Shader_EnsureLock();
    LOCK_ENTER(&D3D11Shader.ConstantBufferLock);
    // Put in at the head; the old head gets its back link before the head is moved.
    record->Next = D3D11Shader.ConstantBufferList;
    if (record->Next)
        record->Next->Prev = record;
    D3D11Shader.ConstantBufferList = record;
    ++D3D11Shader.ConstantBufferCount;
    Lock_Leave(&D3D11Shader.ConstantBufferLock);
    return record;
}

void Graphics_D3D11_ConstantBuffer_Release(D3D11ConstantBuffer *buffer)
{
    if (!buffer)
        return;
    D3D11Shader_EnsureLock();
    LOCK_ENTER(&D3D11Shader.ConstantBufferLock);
    // The state cache must not keep a binding of a buffer that is gone.
    for (int slot = 0; slot < D3D11STATE_CONSTANT_BUFFER_NUM; ++slot)
    {
        // A buffer made later could get the same address and would then match a stale entry, so
        // the entry is cleared while the buffer still exists.
        if (D3D11StateCache.VSConstantBuffer[slot] == buffer->Buffer)
            D3D11StateCache.VSConstantBuffer[slot] = nullptr;
        if (D3D11StateCache.PSConstantBuffer[slot] == buffer->Buffer)
            D3D11StateCache.PSConstantBuffer[slot] = nullptr;
    }
    if (buffer->Buffer)
        D3D11Call_ReleaseBuffer(buffer->Buffer);
    // No previous record means this one is the head, so the head moves on.
    if (buffer->Prev)
        buffer->Prev->Next = buffer->Next;
    else
        D3D11Shader.ConstantBufferList = buffer->Next;
    if (buffer->Next)
        buffer->Next->Prev = buffer->Prev;
    --D3D11Shader.ConstantBufferCount;
    Lock_Leave(&D3D11Shader.ConstantBufferLock);
    // Freed after leaving the lock; the record is out of the list by then, so an upload can no
    // longer reach it.
    OV_FREE(buffer);
}

// Sends the CPU copies marked Dirty to the device and clears the marks. Changes to constants do
// not reach a draw until this has run.
void Graphics_D3D11_ConstantBuffer_UploadDirty()
{
    // No lock means that no buffer was made yet, so there is nothing to send.
    if (!D3D11Shader.LockInitialized)
        return;
    LOCK_ENTER(&D3D11Shader.ConstantBufferLock);
    for (D3D11ConstantBuffer *buffer = D3D11Shader.ConstantBufferList; buffer; buffer = buffer->Next)
        if (buffer->Dirty)
        {
            // The null box updates the whole buffer, not just the changed part.
            D3D11Call_UpdateSubresource(buffer->Buffer, 0, nullptr, Graphics_D3D11_ConstantBuffer_Data(buffer), 0, 0);
            buffer->Dirty = 0;
        }
    Lock_Leave(&D3D11Shader.ConstantBufferLock);
}

static int D3D11Shader_BindConstantBuffers(int startSlot, int num, D3D11ConstantBuffer *const *buffers,
                                           int (*set)(int, int, ID3D11Buffer *const *))
{
    // Checked before the fixed array below is filled. The sum is the limit: a start slot near the
    // end leaves room for fewer buffers.
    if (startSlot < 0 || num < 0 || startSlot + num > D3D11STATE_CONSTANT_BUFFER_NUM || !buffers)
        return -1;
    ID3D11Buffer *objects[D3D11STATE_CONSTANT_BUFFER_NUM];
    // A null record unbinds its slot.
    for (int i = 0; i < num; ++i)
        objects[i] = buffers[i] ? buffers[i]->Buffer : nullptr;
    return set(startSlot, num, objects);
}

int Graphics_D3D11_ConstantBuffer_SetVS(int startSlot, int num, D3D11ConstantBuffer *const *buffers)
{
    return D3D11Shader_BindConstantBuffers(startSlot, num, buffers, Graphics_D3D11_DeviceState_SetVSConstantBuffers);
}

int Graphics_D3D11_ConstantBuffer_SetPS(int startSlot, int num, D3D11ConstantBuffer *const *buffers)
{
    return D3D11Shader_BindConstantBuffers(startSlot, num, buffers, Graphics_D3D11_DeviceState_SetPSConstantBuffers);
}

int Graphics_D3D11_ConstantBuffer_Count()
{
    return D3D11Shader.ConstantBufferCount;
}

D3D11ConstantBuffer *Graphics_D3D11_ConstantBuffer_GetShared(int which)
{
    return which >= 0 && which < D3D11_CB_SHARED_NUM ? D3D11Shader.Shared[which] : nullptr;
}

// Bytes of each shared buffer, in the order of the D3D11_CB_SHARED numbers. Each is a multiple of
// 16 and has to match the constant block its shaders declare.
static const int D3D11Shader_SharedSizes[D3D11_CB_SHARED_NUM] = { 768, 256, 288, 2592, 80, 96, 1280 };

static void D3D11Shader_ReleaseSharedBuffers()
{
    for (D3D11ConstantBuffer *&buffer : D3D11Shader.Shared)
    {
        // Release accepts null, so a partly filled array can be passed through here.
        Graphics_D3D11_ConstantBuffer_Release(buffer);
        buffer = nullptr;
    }
}

static int D3D11Shader_CreateSharedBuffers()
{
    Log_AddText(OV_T("各種シェーダー用定数バッファの作成.... "));
    for (int which = 0; which < D3D11_CB_SHARED_NUM; ++which)
    {
        D3D11Shader.Shared[which] = Graphics_D3D11_ConstantBuffer_Create(D3D11Shader_SharedSizes[which], 0);
        if (!D3D11Shader.Shared[which])
        {
            Log_AddText(OV_T("失敗\n"));
            D3D11Shader_ReleaseSharedBuffers();
            return -1;
        }
        // The device buffer is created without contents, so the zeroed copy is marked for the
        // first upload; the shaders would otherwise read undefined values.
        D3D11Shader.Shared[which]->Dirty = 1;
    }
    Log_AddText(OV_T("成功\n"));
    return 0;
}

// ---- Dynamic vertex buffers ----------------------------------------------------------------------

static HRESULT D3D11Shader_CreateDynamicVertexBuffer(UINT bytes, ID3D11Buffer **buffer)
{
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = bytes;
    // Dynamic with CPU write access, as the vertices are written by mapping the buffer and not by
    // a copy.
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    HRESULT result = D3D11Call_CreateBuffer(&desc, nullptr, buffer);
    if (result != S_OK)
        *buffer = nullptr;
    return result;
}

static void D3D11Shader_ReleaseCommonVertexBuffer()
{
    if (!D3D11Shader.CommonVertexBuffer)
        return;
    // Clears the cached binding before the release, so that a new buffer at the same address is
    // not taken for the one already bound.
    if (D3D11StateCache.VertexBuffer == D3D11Shader.CommonVertexBuffer)
        D3D11StateCache.VertexBuffer = nullptr;
    D3D11Call_ReleaseBuffer(D3D11Shader.CommonVertexBuffer);
    D3D11Shader.CommonVertexBuffer = nullptr;
    D3D11Shader.CommonVertexBufferSize = 0;
}

// Makes sure the common vertex buffer holds at least this many bytes, growing it if needed.
// Growing replaces the buffer and its contents are lost, so reserve before writing and fetch the
// pointer again afterwards. A failure leaves no buffer at all.
int Graphics_D3D11_CommonVertexBuffer_Reserve(int bytes)
{
    // The rounded size must stay an int: larger requests (and negative ones) are refused.
    if (bytes < 0 || bytes > INT_MAX - 16384 - 15)
        return -1;
    if (D3D11Shader.CommonVertexBuffer && bytes <= D3D11Shader.CommonVertexBufferSize)
        return 0;
    // Adds 16384 bytes of headroom so that slowly growing requests do not make a new buffer each
    // time, then rounds to a multiple of 16: a request of 100 gives 16499 / 16 = 1031, times 16 =
    // 16496.
    int size = (bytes + 16384 + 15) / 16 * 16;
    D3D11Shader_ReleaseCommonVertexBuffer();
    if (!GraphicsD3D11.D.Device || D3D11Shader_CreateDynamicVertexBuffer(static_cast<UINT>(size), &D3D11Shader.CommonVertexBuffer) != S_OK)
    {
        Log_Printf(OV_T("汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )"), size);
        return -1;
    }
    D3D11Shader.CommonVertexBufferSize = size;
    return 0;
}

ID3D11Buffer *Graphics_D3D11_CommonVertexBuffer_Get()
{
    return D3D11Shader.CommonVertexBuffer;
}

int Graphics_D3D11_CommonVertexBuffer_GetSize()
{
    return D3D11Shader.CommonVertexBufferSize;
}

static void D3D11Shader_ReleaseBatchBuffer()
{
    D3D11Batch &batch = GraphicsD3D11.Batch;
    if (!batch.Buffer)
        return;
    // Write is non-null while the buffer is mapped, and it has to be unmapped before the release.
    // Vertices that were written but not yet drawn are lost.
    if (batch.Write)
        D3D11Call_Unmap(batch.Buffer, 0);
    batch.Write = nullptr;
    if (D3D11StateCache.VertexBuffer == batch.Buffer)
        D3D11StateCache.VertexBuffer = nullptr;
    D3D11Call_ReleaseBuffer(batch.Buffer);
    batch.Buffer = nullptr;
}

// ---- Start-up and release of everything -----------------------------------------------------------

int Graphics_D3D11_Shader_StartUp()
{
    // Done first and on the start-up thread, so the lock exists before other threads can make
    // constant buffers.
    D3D11Shader_EnsureLock();

    Log_AddText(OV_T("標準描画用の頂点バッファの作成.... "));
    // Start-up may run again on a new device, so the old batch buffer goes before its pointer is
    // overwritten.
    D3D11Shader_ReleaseBatchBuffer();
    if (D3D11Shader_CreateDynamicVertexBuffer(D3D11_BATCH_BUFFER_BYTES, &GraphicsD3D11.Batch.Buffer) != S_OK)
    {
        Log_AddText(OV_T("失敗\n"));
        return -1;
    }
    Log_AddText(OV_T("成功\n"));

    // Has to come before the input layouts, which are checked against the byte code of these
    // vertex shaders. A failure in any step returns -1 without undoing the earlier ones;
    // Graphics_D3D11_Shader_ReleaseAll does that.
    if (Graphics_D3D11_Shader_Setup() < 0)
        return -1;
    D3D11Shader_ReleaseSharedBuffers();
    if (D3D11Shader_CreateSharedBuffers() < 0)
        return -1;
    if (D3D11Shader_CreateInputLayouts() < 0)
        return -1;
    return 0;
}

// Gives back the device objects of this module and may be called after a partial start-up. The
// package and the lock stay, because releasing the shared buffers enters the lock;
// Graphics_D3D11_ShaderPackage_Terminate comes after this. Constant buffers made by other code
// remain with their owners.
void Graphics_D3D11_Shader_ReleaseAll()
{
    D3D11Shader_ReleaseCommonVertexBuffer();
    D3D11Shader_ReleaseInputLayouts();
    Graphics_D3D11_Shader_Release();
    D3D11Shader_ReleaseSharedBuffers();
    D3D11Shader_ReleaseBatchBuffer();
}
