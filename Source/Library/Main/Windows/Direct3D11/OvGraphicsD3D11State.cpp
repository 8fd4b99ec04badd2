// The Direct3D 11 device state cache: setters that reach the context only on a real change,
// lazily built state objects with their keyed caches, and the constant data behind the shared
// constant buffers. Called by the graphics core's Windows side, the swap chain, the 2D batch
// and the shader module; every call goes through the counted call layer.
#include "OvGraphicsD3D11StateInternal.h"
#include "OvLog.h"
#include <cfloat>

// Keeps a copy of the wanted device state in one global record and brings the context into line
// with it. Setters for blend, rasterizer, depth-stencil and samplers only store values and raise
// dirty flags; Graphics_D3D11_DeviceState_ApplyPending later turns them into state objects, so it
// has to run before a draw that relies on them. Targets, viewport, shaders, views and buffers go
// to the context inside their setters. Graphics_D3D11_DeviceState_Reset fills the record with
// defaults and sends it all, and Graphics_D3D11_DeviceState_Rebind compares it with what the
// context really holds. Graphics_D3D11_DeviceState_Clear releases the state objects before it
// zeroes the record.
D3D11DeviceStateCache D3D11StateCache;

// ---- Tables ------------------------------------------------------------------------------------

#define OV_BLEND_ROW(kind, enable, src, dest, op, srcA, destA, opA, flag)                          \
    {                                                                                            \
        kind,                                                                                    \
            {enable, D3D11_BLEND_##src, D3D11_BLEND_##dest, D3D11_BLEND_OP_##op, D3D11_BLEND_##srcA, \
             D3D11_BLEND_##destA, D3D11_BLEND_OP_##opA, D3D11_COLOR_WRITE_ENABLE_ALL},           \
            flag                                                                                 \
    }

// The row number is the blend mode, so rows must not be reordered. Example for mode 2: a source of
// 0.8 with alpha 0.5 over a destination of 0.3 gives 0.8 x 0.5 + 0.3 x 1 = 0.7. Mode 16 has the
// same factors with REV_SUBTRACT, which takes the source from the destination: 0.3 - 0.4, which a
// normalised target clamps to 0.
static const D3D11BlendModeRow D3D11State_BlendModes[D3D11STATE_BLEND_MODE_NUM] = {
    OV_BLEND_ROW(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),                                  // 0
    OV_BLEND_ROW(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),    // 1
    OV_BLEND_ROW(0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),                        // 2
    OV_BLEND_ROW(0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 1),            // 3
    OV_BLEND_ROW(0, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 0),                      // 4
    OV_BLEND_ROW(0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),                        // 5
    OV_BLEND_ROW(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),                                  // 6
    OV_BLEND_ROW(0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),                                  // 7
    OV_BLEND_ROW(0, 1, ZERO, ONE, ADD, ZERO, ONE, ADD, 0),                                  // 8
    OV_BLEND_ROW(0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 0),            // 9
    OV_BLEND_ROW(2, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),    // 10
    OV_BLEND_ROW(1, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 1),                      // 11
    OV_BLEND_ROW(3, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),    // 12
    OV_BLEND_ROW(3, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),                        // 13
    OV_BLEND_ROW(0, 1, ONE, ZERO, ADD, ONE, ZERO, ADD, 0),                                  // 14
    OV_BLEND_ROW(0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),                // 15
    OV_BLEND_ROW(0, 1, SRC_ALPHA, ONE, REV_SUBTRACT, SRC_ALPHA, ONE, REV_SUBTRACT, 1),      // 16
    OV_BLEND_ROW(4, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),                // 17
    OV_BLEND_ROW(4, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1),                                    // 18
    OV_BLEND_ROW(4, 1, ONE, ONE, REV_SUBTRACT, ONE, ONE, REV_SUBTRACT, 1),                  // 19
    OV_BLEND_ROW(5, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),                // 20
    OV_BLEND_ROW(6, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),                // 21
    OV_BLEND_ROW(6, 1, ONE, ONE, ADD, ONE, ONE, ADD, 1),                                    // 22
    OV_BLEND_ROW(0, 1, ZERO, ZERO, ADD, ZERO, ZERO, ADD, 0),                                // 23
    OV_BLEND_ROW(0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),                // 24
    OV_BLEND_ROW(0, 1, ONE, ONE, ADD, ZERO, ONE, ADD, 0),                                   // 25
    OV_BLEND_ROW(0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, ZERO, ONE, ADD, 0),                  // 26
    OV_BLEND_ROW(0, 1, ZERO, INV_SRC_COLOR, ADD, ZERO, INV_SRC_ALPHA, ADD, 0),              // 27
    OV_BLEND_ROW(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),          // 28
    OV_BLEND_ROW(0, 1, SRC_ALPHA, ONE, ADD, ONE, ONE, ADD, 0),                              // 29
    OV_BLEND_ROW(0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, INV_SRC_ALPHA, INV_SRC_ALPHA, ADD, 0), // 30
    OV_BLEND_ROW(0, 1, ONE, INV_SRC_COLOR, ADD, INV_SRC_COLOR, INV_SRC_COLOR, ADD, 0),      // 31
    OV_BLEND_ROW(0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),    // 32
};
#undef OV_BLEND_ROW

// Indexed by the factor numbers of a user blend, for example 4 for SRC_ALPHA and 5 for
// INV_SRC_ALPHA. Graphics_D3D11_DeviceState_SetBlendMode checks the numbers before it stores them,
// and D3D11State_ApplyBlend relies on that when it reads this table.
static const D3D11_BLEND D3D11State_UserBlendFactors[D3D11USERBLEND_FACTOR_NUM] = {
    D3D11_BLEND_ZERO,      D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,  D3D11_BLEND_INV_SRC_COLOR,
    D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR,
    D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT,
};
// Indexed by the operation numbers of a user blend, for colour and alpha alike. The order is the
// same as in D3D11_BLEND_OP, but the numbers here start at 0 where the Direct3D values start at 1,
// so a cast could not replace the table.
static const D3D11_BLEND_OP D3D11State_UserBlendOps[D3D11USERBLEND_OP_NUM] = {
    D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX,
};

// The 18 filters a cached sampler can have, in the order of their cache class.
static const D3D11_FILTER D3D11State_FilterClasses[18] = {
    D3D11_FILTER_MIN_MAG_MIP_POINT,
    D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR,
    D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
    D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR,
    D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT,
    D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR,
    D3D11_FILTER_ANISOTROPIC,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
    D3D11_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR,
    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT,
    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR,
    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT,
    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
    D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR,
    D3D11_FILTER_COMPARISON_ANISOTROPIC,
};

// Filters of the draw-mode kinds 0 nearest, 1 bilinear, 2 anisotropic.
static const D3D11_FILTER D3D11State_DrawModeFilters[3] = {
    D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_FILTER_ANISOTROPIC,
};

// Cull setting 0 none, 1 back, 2 front.
static const D3D11_CULL_MODE D3D11State_CullModes[3] = { D3D11_CULL_NONE, D3D11_CULL_BACK, D3D11_CULL_FRONT };

// The buffer bound to each of the first four vertex- and pixel-shader slots by apply-all.
static const int D3D11State_FixedVSBuffers[4] = { D3D11_CB_COMMON, D3D11_CB_VERTEX_BASE, D3D11_CB_VERTEX_OTHER, D3D11_CB_VERTEX_MATRICES };
// Slot 0 is the common buffer in both stages, so a single upload of it serves vertex and pixel
// shaders. The array position is the slot number and must agree with the register the shaders
// read.
static const int D3D11State_FixedPSBuffers[4] = { D3D11_CB_COMMON, D3D11_CB_PIXEL_BASE, D3D11_CB_PIXEL_OTHER, D3D11_CB_PIXEL_SHADOW };

// ---- Cache indices -----------------------------------------------------------------------------
// Every key part is checked against its range before it indexes a table, so that a value that
// no setter should have stored (a boolean of 2, an unknown fill mode) can never reach past one.

int Graphics_D3D11_BlendCacheIndex(int mode, int keepDestAlpha)
{
    // The user mode and those above it have no key, and neither has a negative mode: their
    // description does not follow from the mode number alone, so they cannot share a cached
    // object.
    if (mode < 0 || mode >= D3D11STATE_BLEND_MODE_USER)
        return -1;
    // Two neighbouring entries per mode, the second with the destination alpha kept. Mode 2 gives
    // 4 without the flag and 5 with it.
    return mode * 2 + D3D11State_Bool(keepDestAlpha);
}

// Turns the four fields that vary in ordinary use into one number. The other fields are not part
// of the key, so the caller must first make sure with D3D11State_RasterizerIsPlain that they have
// their usual values; otherwise two different descriptions would share an object.
int Graphics_D3D11_RasterizerCacheIndex(const D3D11_RASTERIZER_DESC *desc)
{
    if (desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK)
        return -1;
    if (desc->FillMode < D3D11_FILL_WIREFRAME || desc->FillMode > D3D11_FILL_SOLID)
        return -1;
    // The Direct3D values go in as they are: cull 1-3, fill 2-3. Solid, no culling, depth clip and
    // multisampling give 16 + 12 + 2 + 1 = 31, and the highest key is 48 + 12 + 2 + 1 = 63. Keys
    // below 24 never occur, so part of the table stays empty.
    return desc->CullMode * 16 + desc->FillMode * 4 + D3D11State_Bool(desc->DepthClipEnable) * 2 +
           D3D11State_Bool(desc->MultisampleEnable);
}

// Key of a description without stencil use, made from depth test, depth write and comparison. As
// with the rasterizer, the stencil fields are left out and have to be checked by the caller.
int Graphics_D3D11_DepthStencilCacheIndex(const D3D11_DEPTH_STENCIL_DESC *desc)
{
    if (!D3D11State_IsComparison(desc->DepthFunc))
        return -1;
    // Comparison functions run from 1 to 8, so nine places per combination are enough. Depth off,
    // write off and LESS_EQUAL (4) give 4; depth on, write on and ALWAYS (8) give 18 + 9 + 8 = 35,
    // the highest key.
    return D3D11State_Bool(desc->DepthEnable) * 18 + (desc->DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL) * 9 +
           desc->DepthFunc;
}

// Key made from filter, three address modes and anisotropy. It returns -1 for a value that has no
// class, and the caller then gives the slot a sampler of its own instead of failing.
int Graphics_D3D11_SamplerCacheIndex(const D3D11_SAMPLER_DESC *desc)
{
    int filterClass = -1;
    for (int i = 0; i < 18; ++i)
        if (D3D11State_FilterClasses[i] == desc->Filter)
            filterClass = i;
    if (filterClass < 0)
        return -1;
    if (!D3D11State_IsAddressMode(desc->AddressU) || !D3D11State_IsAddressMode(desc->AddressV) ||
        !D3D11State_IsAddressMode(desc->AddressW))
        return -1;
    int anisotropyClass;
    // Just the values 1, 2 and 16 have a class. A setting such as 4 or 8 is valid for Direct3D but
    // ends here with -1, which leads to an uncached sampler.
    switch (desc->MaxAnisotropy)
    {
    case 1: anisotropyClass = 0; break;
    case 2: anisotropyClass = 1; break;
    case 16: anisotropyClass = 2; break;
    default: return -1;
    }
    // A mixed-radix number: address modes are 1-5 and take six places each. Point filter (class
    // 0), clamp (3) on all axes and anisotropy 16 (class 2) go 3, 21, 129 and then 129 x 3 + 2 =
    // 389. The highest key is 11663, from class 17, mode 5 three times and anisotropy class 2.
    return 3 * (6 * (6 * (6 * filterClass + desc->AddressU) + desc->AddressV) + desc->AddressW) + anisotropyClass;
}

const D3D11BlendModeRow *Graphics_D3D11_BlendModeRow(int mode)
{
    if (mode < 0 || mode >= D3D11STATE_BLEND_MODE_NUM)
        return nullptr;
    return &D3D11State_BlendModes[mode];
}

// Tells which pixel-shader variant family the current blend mode needs, for example 4 for mode 17.
// A mode without a row and the user mode both answer 0, the plain family, since user factors are
// applied by the blend state alone.
int Graphics_D3D11_DeviceState_GetBlendShaderKind()
{
    const D3D11BlendModeRow *row = Graphics_D3D11_BlendModeRow(D3D11StateCache.BlendMode);
    if (!row || D3D11StateCache.BlendMode == D3D11STATE_BLEND_MODE_USER)
        return 0;
    return row->ShaderKind;
}

// Reads the flag and clears it in the same call, so one change is reported once. With two callers
// the second would get 0 and miss the change.
int Graphics_D3D11_DeviceState_TakeSettingsChanged()
{
    int changed = D3D11StateCache.SettingsChanged;
    D3D11StateCache.SettingsChanged = 0;
    return changed;
}

// ---- Building the state objects (apply-pending) -------------------------------------------------

static void D3D11State_ReleaseBlendObject()
{
    // Only an object made for this one use is released here. A cached one is still held by
    // BlendCache and comes back when its mode is set again, so releasing it here would leave a
    // dangling pointer in the table.
    if (D3D11StateCache.BlendOwned && D3D11StateCache.BlendObject)
        D3D11Call_ReleaseBlendState(D3D11StateCache.BlendObject);
    D3D11StateCache.BlendObject = nullptr;
    D3D11StateCache.BlendOwned = 0;
}

// Chooses between three sources: the raw description, the user factors or a row of the mode table.
// The first two can hold arbitrary values and get an object owned by BlendObject; table modes take
// theirs from BlendCache, built on first use.
static int D3D11State_ApplyBlend()
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    D3D11State_ReleaseBlendObject();

    ID3D11BlendState *object = nullptr;
    if (s.BlendMode == D3D11STATE_BLEND_MODE_RAW)
    {
        if (D3D11Call_CreateBlendState(&s.RawBlend, &object) != S_OK)
        {
            Log_AddText(OV_T("ID3D11BlendState の作成に失敗しました　箇所１\n"));
            return -1;
        }
        s.BlendOwned = 1;
    }
    else if (s.BlendMode == D3D11STATE_BLEND_MODE_USER)
    {
        // Zeroing leaves alpha-to-coverage and independent blending off. With independent blending
        // off, Direct3D applies the first target's settings to every target; the loop below fills
        // all eight entries the same way regardless.
        D3D11_BLEND_DESC desc = {};
        D3D11_RENDER_TARGET_BLEND_DESC target;
        target.BlendEnable = D3D11State_Bool(s.UserBlend[D3D11USERBLEND_ENABLE]);
        // The stored numbers index the factor and operation tables without another check. Anything
        // new that writes UserBlend has to keep the ranges that
        // Graphics_D3D11_DeviceState_SetBlendMode enforces.
        target.SrcBlend = D3D11State_UserBlendFactors[s.UserBlend[D3D11USERBLEND_SRC]];
        target.DestBlend = D3D11State_UserBlendFactors[s.UserBlend[D3D11USERBLEND_DEST]];
        target.BlendOp = D3D11State_UserBlendOps[s.UserBlend[D3D11USERBLEND_OP]];
        target.SrcBlendAlpha = D3D11State_UserBlendFactors[s.UserBlend[D3D11USERBLEND_SRC_ALPHA]];
        target.DestBlendAlpha = D3D11State_UserBlendFactors[s.UserBlend[D3D11USERBLEND_DEST_ALPHA]];
        target.BlendOpAlpha = D3D11State_UserBlendOps[s.UserBlend[D3D11USERBLEND_OP_ALPHA]];
        target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
        for (D3D11_RENDER_TARGET_BLEND_DESC &each : desc.RenderTarget)
            each = target;
        if (D3D11Call_CreateBlendState(&desc, &object) != S_OK)
        {
            Log_AddText(OV_T("ID3D11BlendState の作成に失敗しました　箇所３\n"));
            return -1;
        }
        s.BlendOwned = 1;
    }
    else
    {
        int index = Graphics_D3D11_BlendCacheIndex(s.BlendMode, s.KeepDestAlpha);
        if (index < 0)
            return -1;
        if (!s.BlendCache[index])
        {
            D3D11_BLEND_DESC desc = {};
            D3D11_RENDER_TARGET_BLEND_DESC target = D3D11State_BlendModes[s.BlendMode].Target;
            // Replaces the row's alpha part by source x 0 + destination x 1. Example for mode 1
            // with source alpha 0.5 over destination alpha 1.0: the row alone would write 0.25 +
            // 0.5 = 0.75, with the flag the target keeps 1.0. The colour part is not touched.
            if (s.KeepDestAlpha)
            {
                target.SrcBlendAlpha = D3D11_BLEND_ZERO;
                target.DestBlendAlpha = D3D11_BLEND_ONE;
                target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
            }
            for (D3D11_RENDER_TARGET_BLEND_DESC &each : desc.RenderTarget)
                each = target;
            if (D3D11Call_CreateBlendState(&desc, &s.BlendCache[index]) != S_OK)
            {
                // The entry must stay null after a failure, because a null entry is what makes a
                // later call try the creation again.
                s.BlendCache[index] = nullptr;
                Log_AddText(OV_T("ID3D11BlendState の作成に失敗しました　箇所２\n"));
                return -1;
            }
        }
        object = s.BlendCache[index];
        s.BlendOwned = 0;
    }
    s.BlendObject = object;
    // The blend factor is an argument of this call and not part of the state object, so it has to
    // be sent along with every bind. The mask of all ones lets every sample be written.
    D3D11Call_OMSetBlendState(object, s.BlendFactor, 0xFFFFFFFF);
    return 0;
}

// True when the fields that the cache key leaves out have their default values. A depth bias of 5,
// for example, makes the description not plain, so it gets an owned object. A new rasterizer field
// in use must be added either here or to the key.
static int D3D11State_RasterizerIsPlain(const D3D11_RASTERIZER_DESC *d)
{
    return !d->FrontCounterClockwise && d->DepthBias == 0 && d->DepthBiasClamp == 0.0f &&
           d->SlopeScaledDepthBias == 0.0f && !d->ScissorEnable && !d->AntialiasedLineEnable;
}

// Drops the previous object, then takes the new one from the cache or builds an owned one. When
// the creation fails, nothing is sent, so the context goes on with the rasterizer state it already
// had.
static int D3D11State_ApplyRasterizer()
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (s.RasterizerOwned && s.RasterizerObject)
        D3D11Call_ReleaseRasterizerState(s.RasterizerObject);
    s.RasterizerObject = nullptr;
    s.RasterizerOwned = 0;

    ID3D11RasterizerState *object = nullptr;
    int index = D3D11State_RasterizerIsPlain(&s.Rasterizer) ? Graphics_D3D11_RasterizerCacheIndex(&s.Rasterizer) : -1;
    if (index >= 0)
    {
        // The order of the two conditions matters: an entry that is already filled ends the test
        // at once, and the creation runs only for an empty one.
        if (!s.RasterizerCache[index] && D3D11Call_CreateRasterizerState(&s.Rasterizer, &s.RasterizerCache[index]) != S_OK)
        {
            s.RasterizerCache[index] = nullptr;
            Log_AddText(OV_T("ID3D11RasterizerState の作成に失敗しました　箇所２\n"));
            return -1;
        }
        object = s.RasterizerCache[index];
    }
    else
    {
        if (D3D11Call_CreateRasterizerState(&s.Rasterizer, &object) != S_OK)
        {
            Log_AddText(OV_T("ID3D11RasterizerState の作成に失敗しました　箇所１\n"));
            return -1;
        }
        s.RasterizerOwned = 1;
    }
    s.RasterizerObject = object;
    D3D11Call_RSSetState(object);
    return 0;
}

static int D3D11State_FaceIsPlain(const D3D11_DEPTH_STENCILOP_DESC *f)
{
    return f->StencilFailOp == D3D11_STENCIL_OP_KEEP && f->StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
           f->StencilPassOp == D3D11_STENCIL_OP_KEEP && f->StencilFunc == D3D11_COMPARISON_ALWAYS;
}

// The cache key knows nothing of stencil, so a description with stencil enabled, other masks or
// other face operations has to be kept out of the cache. The defaults set by
// D3D11State_SetDefaults pass this test.
static int D3D11State_DepthStencilIsPlain(const D3D11_DEPTH_STENCIL_DESC *d)
{
    return !d->StencilEnable && d->StencilReadMask == 0xFF && d->StencilWriteMask == 0xFF &&
           D3D11State_FaceIsPlain(&d->FrontFace) && D3D11State_FaceIsPlain(&d->BackFace);
}

// Works like D3D11State_ApplyRasterizer: release the owned object, look up the key, and build an
// owned object when there is none. The owned flag decides later whether the pointer may be
// released.
static int D3D11State_ApplyDepthStencil()
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (s.DepthStencilOwned && s.DepthStencilObject)
        D3D11Call_ReleaseDepthStencilState(s.DepthStencilObject);
    s.DepthStencilObject = nullptr;
    s.DepthStencilOwned = 0;

    ID3D11DepthStencilState *object = nullptr;
    int index = D3D11State_DepthStencilIsPlain(&s.DepthStencil) ? Graphics_D3D11_DepthStencilCacheIndex(&s.DepthStencil) : -1;
    if (index >= 0)
    {
        if (!s.DepthStencilCache[index] &&
            D3D11Call_CreateDepthStencilState(&s.DepthStencil, &s.DepthStencilCache[index]) != S_OK)
        {
            s.DepthStencilCache[index] = nullptr;
            Log_AddText(OV_T("ID3D11DepthStencilState の作成に失敗しました　箇所２\n"));
            return -1;
        }
        object = s.DepthStencilCache[index];
    }
    else
    {
        if (D3D11Call_CreateDepthStencilState(&s.DepthStencil, &object) != S_OK)
        {
            Log_AddText(OV_T("ID3D11DepthStencilState の作成に失敗しました　箇所１\n"));
            return -1;
        }
        s.DepthStencilOwned = 1;
    }
    s.DepthStencilObject = object;
    // The stencil reference is fixed at 0 here. Graphics_D3D11_DeviceState_Rebind compares the
    // context against the same 0, so a change of one needs a change of the other.
    D3D11Call_OMSetDepthStencilState(object, 0);
    return 0;
}

// Tests the fields that are missing from the sampler key, and lets through just the three
// anisotropy values that have a class. The LOD limits must be exactly -FLT_MAX and FLT_MAX,
// meaning no limit, so a sampler restricted to some mip levels gets an object of its own.
static int D3D11State_SamplerIsPlain(const D3D11_SAMPLER_DESC *d)
{
    return d->MipLODBias == 0.0f && (d->MaxAnisotropy == 1 || d->MaxAnisotropy == 2 || d->MaxAnisotropy == 16) &&
           d->ComparisonFunc == D3D11_COMPARISON_ALWAYS && d->BorderColor[0] == 0.0f && d->BorderColor[1] == 0.0f &&
           d->BorderColor[2] == 0.0f && d->BorderColor[3] == 0.0f && d->MinLOD == -FLT_MAX && d->MaxLOD == FLT_MAX;
}

// Rebuilds one slot's sampler; 0, or -1 when it could not be created (the slot is then empty).
static int D3D11State_BuildSampler(int slot)
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    // An owned sampler belongs to this slot alone and can go. Cached samplers may be in several
    // slots at the same time and stay in SamplerCache until
    // Graphics_D3D11_DeviceState_ReleaseObjects.
    if (s.SamplerOwned[slot] && s.SamplerObject[slot])
        D3D11Call_ReleaseSamplerState(s.SamplerObject[slot]);
    s.SamplerObject[slot] = nullptr;
    s.SamplerOwned[slot] = 0;

    const D3D11_SAMPLER_DESC *desc = &s.Sampler[slot];
    int index = D3D11State_SamplerIsPlain(desc) ? Graphics_D3D11_SamplerCacheIndex(desc) : -1;
    if (index >= 0)
    {
        if (!s.SamplerCache[index] && D3D11Call_CreateSamplerState(desc, &s.SamplerCache[index]) != S_OK)
        {
            s.SamplerCache[index] = nullptr;
            Log_AddText(OV_T("ID3D11SamplerState の作成に失敗しました　箇所２\n"));
            return -1;
        }
        // The owned flag was cleared above and stays 0 here, which marks the pointer as borrowed
        // from the cache.
        s.SamplerObject[slot] = s.SamplerCache[index];
        return 0;
    }
    if (D3D11Call_CreateSamplerState(desc, &s.SamplerObject[slot]) != S_OK)
    {
        s.SamplerObject[slot] = nullptr;
        Log_AddText(OV_T("ID3D11SamplerState の作成に失敗しました　箇所１\n"));
        return -1;
    }
    s.SamplerOwned[slot] = 1;
    return 0;
}

// Rebuilds the dirty slots (all with the force flag) and binds each run of consecutive rebuilt
// slots with one call; a clean or failed slot ends a run.
static int D3D11State_ApplySamplers()
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    int result = 0;
    int runStart = -1;
    // Runs one step past the last slot. In that extra step nothing is rebuilt, which closes a run
    // that reaches the last slot; without it such a run would never be bound. With slots 0, 1 and
    // 4 dirty, the calls are (0, 2 slots) and (4, 1 slot).
    for (int slot = 0; slot <= D3D11STATE_SAMPLER_NUM; ++slot)
    {
        int rebuilt = 0;
        if (slot < D3D11STATE_SAMPLER_NUM && (s.Force || s.SamplerSlotDirty[slot]))
        {
            // Cleared before the build, so a description that cannot be created is not tried again
            // at each draw, but when the slot changes next or everything is forced.
            s.SamplerSlotDirty[slot] = 0;
            if (D3D11State_BuildSampler(slot) == 0)
                rebuilt = 1;
            else
                result = -1;
        }
        if (rebuilt && runStart < 0)
            runStart = slot;
        if (!rebuilt && runStart >= 0)
        {
            // Binds straight from the cache array, which works because the slots of a run lie next
            // to each other in it.
            D3D11Call_PSSetSamplers(runStart, slot - runStart, &s.SamplerObject[runStart]);
            runStart = -1;
        }
    }
    return result;
}

// Turns the stored settings into bound state; to be called when a draw is about to happen. Several
// setter calls between two draws thus cost one object lookup per group. The result is -1 without a
// device or when at least one group failed.
int Graphics_D3D11_DeviceState_ApplyPending()
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    int result = 0;
    // Every group is tried even when one fails: the draw still runs with what the context has.
    if (s.Force || s.SamplerDirty)
    {
        s.SamplerDirty = 0;
        if (D3D11State_ApplySamplers() < 0)
            result = -1;
    }
    if (s.Force || s.RasterizerDirty)
    {
        s.RasterizerDirty = 0;
        if (D3D11State_ApplyRasterizer() < 0)
            result = -1;
    }
    if (s.Force || s.DepthStencilDirty)
    {
        s.DepthStencilDirty = 0;
        if (D3D11State_ApplyDepthStencil() < 0)
            result = -1;
    }
    if (s.Force || s.BlendDirty)
    {
        s.BlendDirty = 0;
        if (D3D11State_ApplyBlend() < 0)
            result = -1;
    }
    // The upload runs whatever the groups above returned, since the constants do not depend on the
    // state objects.
    Graphics_D3D11_ConstantBuffer_UploadDirty();
    return result;
}

// ---- Targets -----------------------------------------------------------------------------------

// OMSetRenderTargets only for a consistent set: every bound target as large as the
// lowest-numbered one, and the depth texture too. Anything else keeps the previous binding.
static void D3D11State_BindTargets()
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    // The lowest bound slot gives the size that the others have to match. It stays -1 when no
    // colour target is set; the size tests are then skipped and the depth view is bound alone, or
    // nothing at all.
    int first = -1;
    for (int i = 0; i < D3D11STATE_TARGET_NUM && first < 0; ++i)
        if (s.TargetView[i])
            first = i;
    if (first >= 0)
    {
        UINT width = s.TargetDesc[first].Width;
        UINT height = s.TargetDesc[first].Height;
        for (int i = first + 1; i < D3D11STATE_TARGET_NUM; ++i)
            if (s.TargetView[i] && (s.TargetDesc[i].Width != width || s.TargetDesc[i].Height != height))
                return;
        // This is what allows a size change in two calls. Going from 640 x 480 to 1024 x 768, the
        // new colour target does not match the old depth texture, so nothing is bound yet; when
        // the new depth target arrives, the set is consistent and both are bound together.
        if (s.DepthView && (s.DepthDesc.Width != width || s.DepthDesc.Height != height))
            return;
    }
    // Passes the full set of slots, so that a slot emptied in the cache is also unbound on the
    // context.
    D3D11Call_OMSetRenderTargets(D3D11STATE_TARGET_NUM, s.TargetView, s.DepthView);
}

// A render view on a smaller mip level of slot 0 draws into that level only: the viewport
// follows it. A full-size level leaves the viewport to the graphics core.
static void D3D11State_FitViewportToMip()
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!s.TargetView[0])
        return;
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc;
    s.TargetView[0]->GetDesc(&viewDesc);
    UINT mip;
    if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D)
        mip = viewDesc.Texture2D.MipSlice;
    else if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY)
        mip = viewDesc.Texture2DArray.MipSlice;
    else
        return;
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the upper limit.
    if (mip == 0 || mip >= 32)
        return;
    // TargetDesc holds the size of the texture's top level. For a 256 x 64 texture and level 7 the
    // shifts give 2 and 0; the 0 is raised to 1 below, as the smallest mip level is one texel in
    // each direction.
    UINT width = s.TargetDesc[0].Width >> mip;
    UINT height = s.TargetDesc[0].Height >> mip;
    D3D11_VIEWPORT viewport;
    viewport.TopLeftX = 0.0f;
    viewport.TopLeftY = 0.0f;
    viewport.Width = static_cast<float>(width ? width : 1);
    viewport.Height = static_cast<float>(height ? height : 1);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    // Stored as well as sent, so that a later comparison in the viewport setter or in the rebind
    // works with the viewport that is really in force.
    s.Viewport = viewport;
    D3D11Call_RSSetViewports(1, &s.Viewport);
}

// Sets one colour target. The cache keeps plain pointers and takes no reference in this function,
// so the texture and the view must outlive their time in the slot; pass null for both to empty it.
int Graphics_D3D11_DeviceState_SetRenderTarget(int slot, ID3D11Texture2D *texture, ID3D11RenderTargetView *view)
{
    if (D3D11State_NoDevice() || slot < 0 || slot >= D3D11STATE_TARGET_NUM)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // Texture and view are compared together, because another view of the same texture, for
    // example of a different mip level, is a real change.
    if (!D3D11State_BeginChange(s.TargetTexture[slot] == texture && s.TargetView[slot] == view))
        return 0;
    s.TargetTexture[slot] = texture;
    s.TargetView[slot] = view;
    // The size is read once here, so that D3D11State_BindTargets can compare targets without
    // asking each texture again. An emptied slot gets a zeroed description.
    if (texture)
        texture->GetDesc(&s.TargetDesc[slot]);
    else
        std::memset(&s.TargetDesc[slot], 0, sizeof(s.TargetDesc[slot]));
    s.SettingsChanged = 1;
    D3D11State_BindTargets();
    if (slot == 0)
        D3D11State_FitViewportToMip();
    return 0;
}

// Sets the depth target and then tries the whole target set again. That second attempt matters: it
// may bind colour targets that an earlier call had stored but could not bind because of the old
// depth size.
int Graphics_D3D11_DeviceState_SetDepthTarget(ID3D11Texture2D *texture, ID3D11DepthStencilView *view)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(s.DepthTexture == texture && s.DepthView == view))
        return 0;
    s.DepthTexture = texture;
    s.DepthView = view;
    if (texture)
        texture->GetDesc(&s.DepthDesc);
    else
        std::memset(&s.DepthDesc, 0, sizeof(s.DepthDesc));
    s.SettingsChanged = 1;
    D3D11State_BindTargets();
    return 0;
}

int Graphics_D3D11_DeviceState_SetViewport(const D3D11_VIEWPORT *viewport)
{
    if (D3D11State_NoDevice() || !viewport)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // The comparison covers the whole structure byte by byte, including the depth range, so a
    // viewport with the same rectangle but another depth range counts as a change.
    if (!D3D11State_BeginChange(std::memcmp(&s.Viewport, viewport, sizeof(*viewport)) == 0))
        return 0;
    s.Viewport = *viewport;
    s.SettingsChanged = 1;
    D3D11Call_RSSetViewports(1, &s.Viewport);
    return 0;
}

// Takes edges instead of a size and fixes the depth range at 0 to 1. The edges 10, 20, 110, 70
// become a viewport at (10, 20) of 100 x 50.
int Graphics_D3D11_DeviceState_SetViewportEx(float left, float top, float right, float bottom)
{
    D3D11_VIEWPORT viewport;
    viewport.TopLeftX = left;
    viewport.TopLeftY = top;
    viewport.Width = right - left;
    viewport.Height = bottom - top;
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    return Graphics_D3D11_DeviceState_SetViewport(&viewport);
}

// ---- Blend ---------------------------------------------------------------------------------

int Graphics_D3D11_DeviceState_SetBlendMode(int mode, const int *userBlend, int keepDestAlpha)
{
    if (D3D11State_NoDevice())
        return -1;
    if (mode < D3D11STATE_BLEND_MODE_RAW || mode >= D3D11STATE_BLEND_MODE_NUM)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // The new parameters are gathered in a local copy, and the cache is written only after all
    // checks have passed. A call with one bad factor therefore leaves mode, flag and stored
    // factors as they were. A null userBlend keeps the stored factors.
    int user[D3D11USERBLEND_PARAM_NUM];
    std::memcpy(user, s.UserBlend, sizeof(user));
    if (userBlend)
    {
        for (int i = 0; i < D3D11USERBLEND_PARAM_NUM; ++i)
            user[i] = userBlend[i];
        // Reduced to 0 or 1 first, so that two different non-zero values do not look like a change
        // in the comparison below.
        user[D3D11USERBLEND_ENABLE] = D3D11State_Bool(user[D3D11USERBLEND_ENABLE]);
        const int factors[4] = { D3D11USERBLEND_SRC, D3D11USERBLEND_DEST, D3D11USERBLEND_SRC_ALPHA, D3D11USERBLEND_DEST_ALPHA };
        // These ranges are the sizes of the lookup tables used by D3D11State_ApplyBlend, which
        // does not test them again.
        for (int factor : factors)
            if (user[factor] < 0 || user[factor] >= D3D11USERBLEND_FACTOR_NUM)
                return -1;
        if (user[D3D11USERBLEND_OP] < 0 || user[D3D11USERBLEND_OP] >= D3D11USERBLEND_OP_NUM ||
            user[D3D11USERBLEND_OP_ALPHA] < 0 || user[D3D11USERBLEND_OP_ALPHA] >= D3D11USERBLEND_OP_NUM)
            return -1;
    }
    keepDestAlpha = D3D11State_Bool(keepDestAlpha);
    // The user factors count even while a table mode is in force, so passing other factors marks
    // the blend state dirty for any mode.
    int unchanged = s.BlendMode == mode && s.KeepDestAlpha == keepDestAlpha &&
                    std::memcmp(user, s.UserBlend, sizeof(user)) == 0;
    if (!D3D11State_BeginChange(unchanged))
        return 0;
    s.BlendMode = mode;
    s.KeepDestAlpha = keepDestAlpha;
    std::memcpy(s.UserBlend, user, sizeof(user));
    s.BlendDirty = 1;
    s.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetRawBlendDesc(const D3D11_BLEND_DESC *desc)
{
    if (D3D11State_NoDevice() || !desc)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(std::memcmp(&s.RawBlend, desc, sizeof(*desc)) == 0))
        return 0;
    s.RawBlend = *desc;
    // While another mode is active the description is just stored. It takes effect once
    // Graphics_D3D11_DeviceState_SetBlendMode switches to the raw mode, since that change sets the
    // dirty flag itself.
    if (s.BlendMode == D3D11STATE_BLEND_MODE_RAW)
        s.BlendDirty = 1;
    s.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetBlendFactor(const FLOAT factor[4])
{
    if (D3D11State_NoDevice() || !factor)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(std::memcmp(s.BlendFactor, factor, sizeof(s.BlendFactor)) == 0))
        return 0;
    std::memcpy(s.BlendFactor, factor, sizeof(s.BlendFactor));
    // A new factor needs no new blend object, but it can reach the context only through the bind
    // call in D3D11State_ApplyBlend, and the dirty flag is what triggers that.
    s.BlendDirty = 1;
    s.SettingsChanged = 1;
    return 0;
}

// ---- Rasterizer and depth-stencil ---------------------------------------------------------------

int Graphics_D3D11_DeviceState_SetCullMode(int cull)
{
    if (D3D11State_NoDevice() || cull < 0 || cull > 2)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // Compared after the translation, as the cache holds the Direct3D value and not the 0-2
    // setting. Setting 1, for instance, is stored as D3D11_CULL_BACK, which is 3.
    if (!D3D11State_BeginChange(s.Rasterizer.CullMode == D3D11State_CullModes[cull]))
        return 0;
    s.Rasterizer.CullMode = D3D11State_CullModes[cull];
    s.RasterizerDirty = 1;
    s.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetFillMode(int fillMode)
{
    // Expects the Direct3D numbers, 2 for wireframe and 3 for solid; a 0/1 switch would be refused
    // here.
    if (D3D11State_NoDevice() || fillMode < D3D11_FILL_WIREFRAME || fillMode > D3D11_FILL_SOLID)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(s.Rasterizer.FillMode == fillMode))
        return 0;
    s.Rasterizer.FillMode = static_cast<D3D11_FILL_MODE>(fillMode);
    s.RasterizerDirty = 1;
    s.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetDepthBias(int bias)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(s.Rasterizer.DepthBias == bias))
        return 0;
    // Any bias other than 0 takes the description out of the shared cache and gives it an owned
    // object, rebuilt each time the rasterizer is applied. Going back to 0 returns to the cached
    // one.
    s.Rasterizer.DepthBias = bias;
    s.RasterizerDirty = 1;
    s.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetDepthEnable(int enable)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // Brought to 0 or 1 before the comparison, because the stored value is 0 or 1 too and a caller
    // passing 2 twice would otherwise cause a change each time.
    enable = D3D11State_Bool(enable);
    if (!D3D11State_BeginChange(s.DepthStencil.DepthEnable == enable))
        return 0;
    s.DepthStencil.DepthEnable = enable;
    s.DepthStencilDirty = 1;
    s.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetDepthWriteEnable(int enable)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    D3D11_DEPTH_WRITE_MASK mask = enable ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    if (!D3D11State_BeginChange(s.DepthStencil.DepthWriteMask == mask))
        return 0;
    // Independent of the depth test switch in this cache, although Direct3D writes no depth while
    // the test is disabled. To write depth without rejecting pixels, enable the test and use the
    // ALWAYS comparison.
    s.DepthStencil.DepthWriteMask = mask;
    s.DepthStencilDirty = 1;
    s.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetDepthFunc(int func)
{
    if (D3D11State_NoDevice() || !D3D11State_IsComparison(func))
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(s.DepthStencil.DepthFunc == func))
        return 0;
    // The cast relies on the range check at the top of the function; the cache key and the device
    // both take the stored value as it is.
    s.DepthStencil.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(func);
    s.DepthStencilDirty = 1;
    s.SettingsChanged = 1;
    return 0;
}

// ---- Samplers ----------------------------------------------------------------------------------

// Slot range of a sampler setter: one slot, or every slot for -1. 0, or -1 out of range.
static int D3D11State_SamplerRange(int slot, int *first, int *last)
{
    if (slot == -1)
    {
        *first = 0;
        *last = D3D11STATE_SAMPLER_NUM - 1;
        return 0;
    }
    // Besides the special value -1, no negative slot is accepted, so -2 fails instead of meaning
    // all slots.
    if (slot < 0 || slot >= D3D11STATE_SAMPLER_NUM)
        return -1;
    *first = *last = slot;
    return 0;
}

// Stores a changed sampler description in the slots that differ (flushing first).
static void D3D11State_StoreSampler(int first, int last, const D3D11_SAMPLER_DESC *wanted)
{
    // The array is indexed by the absolute slot number and not from first. Callers therefore pass
    // a full copy of all slots even when they change a single one.
    D3D11DeviceStateCache &s = D3D11StateCache;
    int flushed = 0;
    for (int slot = first; slot <= last; ++slot)
    {
        const D3D11_SAMPLER_DESC *desc = &wanted[slot];
        if (!s.Force && std::memcmp(&s.Sampler[slot], desc, sizeof(*desc)) == 0)
            continue;
        // The flush has to come before the first write, so that queued vertices are still drawn
        // with the old samplers. It happens once per call, and not at all when no slot differs.
        if (!flushed)
        {
            D3D11State_FlushBatch();
            flushed = 1;
        }
        s.Sampler[slot] = *desc;
        s.SamplerSlotDirty[slot] = 1;
        // Two levels of flags: this one tells Graphics_D3D11_DeviceState_ApplyPending that there
        // is something to do, and the flag per slot tells D3D11State_ApplySamplers where.
        s.SamplerDirty = 1;
        s.SettingsChanged = 1;
    }
}

int Graphics_D3D11_DeviceState_SetDrawMode(int kind)
{
    if (D3D11State_NoDevice() || kind < 0 || kind > 2)
        return -1;
    // Slots are compared one by one rather than trusting the remembered kind: a filter set
    // for one slot since then must be put right too.
    D3D11DeviceStateCache &s = D3D11StateCache;
    D3D11_SAMPLER_DESC wanted[D3D11STATE_SAMPLER_NUM];
    // Starting from the stored descriptions keeps address modes, anisotropy and LOD settings of
    // each slot; only the filter is replaced.
    std::memcpy(wanted, s.Sampler, sizeof(wanted));
    for (D3D11_SAMPLER_DESC &desc : wanted)
        desc.Filter = D3D11State_DrawModeFilters[kind];
    D3D11State_StoreSampler(0, D3D11STATE_SAMPLER_NUM - 1, wanted);
    s.DrawMode = kind;
    return 0;
}

int Graphics_D3D11_DeviceState_SetSamplerFilter(int slot, int filter)
{
    int first, last;
    if (D3D11State_NoDevice() || D3D11State_SamplerRange(slot, &first, &last) < 0)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    D3D11_SAMPLER_DESC wanted[D3D11STATE_SAMPLER_NUM];
    std::memcpy(wanted, s.Sampler, sizeof(wanted));
    // The filter value is not checked against the known classes here. One that has no class simply
    // gets no cache key, and the slot then receives an owned sampler when the state is applied.
    for (int i = first; i <= last; ++i)
        wanted[i].Filter = static_cast<D3D11_FILTER>(filter);
    D3D11State_StoreSampler(first, last, wanted);
    // A filter set directly means that no draw-mode kind is in force any more.
    s.DrawMode = -1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetTextureAddress(int slot, int addressU, int addressV, int addressW)
{
    int first, last;
    if (D3D11State_NoDevice() || D3D11State_SamplerRange(slot, &first, &last) < 0)
        return -1;
    const int modes[3] = { addressU, addressV, addressW };
    // 0 is no Direct3D address mode and means that this axis stays as it is. With slot 2 and the
    // modes 1, 0, 0, only the U axis of slot 2 becomes wrap. All three values are checked before
    // any is stored.
    for (int mode : modes)
        if (mode != 0 && !D3D11State_IsAddressMode(mode))
            return -1;
    D3D11_SAMPLER_DESC wanted[D3D11STATE_SAMPLER_NUM];
    std::memcpy(wanted, D3D11StateCache.Sampler, sizeof(wanted));
    for (int i = first; i <= last; ++i)
    {
        if (addressU)
            wanted[i].AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(addressU);
        if (addressV)
            wanted[i].AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(addressV);
        if (addressW)
            wanted[i].AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(addressW);
    }
    D3D11State_StoreSampler(first, last, wanted);
    return 0;
}

int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int slot, int maxAnisotropy)
{
    int first, last;
    if (D3D11State_NoDevice() || D3D11State_SamplerRange(slot, &first, &last) < 0)
        return -1;
    // Out-of-range values are pulled into 1-16, the range Direct3D allows, instead of being
    // refused: 0 becomes 1 and 64 becomes 16. Values other than 1, 2 and 16 lead to uncached
    // samplers.
    if (maxAnisotropy < 1)
        maxAnisotropy = 1;
    if (maxAnisotropy > 16)
        maxAnisotropy = 16;
    D3D11_SAMPLER_DESC wanted[D3D11STATE_SAMPLER_NUM];
    std::memcpy(wanted, D3D11StateCache.Sampler, sizeof(wanted));
    for (int i = first; i <= last; ++i)
        wanted[i].MaxAnisotropy = static_cast<UINT>(maxAnisotropy);
    D3D11State_StoreSampler(first, last, wanted);
    return 0;
}

// ---- Plain bindings (set at once) --------------------------------------------------------------
// Input layout, vertex and index buffers, topology and shaders do not flush the batch: the
// batch sets them itself when it draws. Shader views and constant-buffer slots it does not
// set, so a change of those draws the queued vertices first, with what they were queued under.

int Graphics_D3D11_DeviceState_SetPSShaderResources(int startSlot, int num, ID3D11ShaderResourceView *const *views)
{
    // Binds a run of texture views; a null views pointer empties the whole run. Nothing is stored
    // or sent when the run does not fit into the slots.
    if (D3D11State_NoDevice() || startSlot < 0 || num < 0 || startSlot + num > D3D11STATE_SHADER_VIEW_NUM)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    int first = -1, last = -1;
    for (int i = 0; i < num; ++i)
    {
        ID3D11ShaderResourceView *view = views ? views[i] : nullptr;
        if (s.ShaderView[startSlot + i] != view || s.Force)
        {
            // The first difference triggers the flush before the cache is touched, so the queued
            // vertices are drawn with the textures they were queued with. Later differences in the
            // same call need no further flush.
            if (first < 0)
            {
                D3D11State_FlushBatch();
                first = startSlot + i;
            }
            last = startSlot + i;
            s.ShaderView[startSlot + i] = view;
        }
    }
    if (first < 0)
        return 0;
    s.SettingsChanged = 1;
    // One call covers everything from the first to the last changed slot. If slots 1 and 3 of a
    // run 0-4 changed, slots 1 to 3 are sent; slot 2 goes along with its old view, which does no
    // harm and saves a second call.
    D3D11Call_PSSetShaderResources(first, last - first + 1, &s.ShaderView[first]);
    return 0;
}

// A run of constant-buffer slots; the call is skipped when every slot already holds its buffer.
static int D3D11State_SetConstantBuffers(ID3D11Buffer **cache, int startSlot, int num, ID3D11Buffer *const *buffers,
                                         void (*set)(UINT, UINT, ID3D11Buffer *const *), int flush)
{
    if (D3D11State_NoDevice() || startSlot < 0 || num < 0 || startSlot + num > D3D11STATE_CONSTANT_BUFFER_NUM || !buffers)
        return -1;
    // With the force flag the comparison loop does not run at all and the run counts as changed.
    int same = !D3D11StateCache.Force;
    for (int i = 0; i < num && same; ++i)
        if (cache[startSlot + i] != buffers[i])
            same = 0;
    if (same)
        return 0;
    // The flush comes before the cache is overwritten and before the new buffers are bound, while
    // the old bindings are still in place for the queued vertices.
    if (flush)
        D3D11State_FlushBatch();
    for (int i = 0; i < num; ++i)
        cache[startSlot + i] = buffers[i];
    set(startSlot, num, &cache[startSlot]);
    return 0;
}

int Graphics_D3D11_DeviceState_SetVSConstantBuffers(int startSlot, int num, ID3D11Buffer *const *buffers)
{
    // The public setters pass 1 for the flush; apply-all passes 0 because it re-sends the whole
    // state and must not start a draw half way through.
    return D3D11State_SetConstantBuffers(D3D11StateCache.VSConstantBuffer, startSlot, num, buffers, D3D11Call_VSSetConstantBuffers, 1);
}

int Graphics_D3D11_DeviceState_SetPSConstantBuffers(int startSlot, int num, ID3D11Buffer *const *buffers)
{
    return D3D11State_SetConstantBuffers(D3D11StateCache.PSConstantBuffer, startSlot, num, buffers, D3D11Call_PSSetConstantBuffers, 1);
}

int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer *buffer, UINT stride)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // The stride belongs to the comparison, since one buffer can hold vertices of different
    // formats in turn. The binding starts at byte offset 0 each time, so a caller selects its
    // vertices through the start vertex of the draw.
    if (s.VertexBuffer == buffer && s.VertexStride == stride && !s.Force)
        return 0;
    s.VertexBuffer = buffer;
    s.VertexStride = stride;
    UINT offset = 0;
    D3D11Call_IASetVertexBuffers(0, 1, &s.VertexBuffer, &s.VertexStride, &offset);
    return 0;
}

int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // The format is compared too: the same buffer read as 16-bit or 32-bit indices gives different
    // vertices.
    if (s.IndexBuffer == buffer && s.IndexFormat == format && !s.Force)
        return 0;
    s.IndexBuffer = buffer;
    s.IndexFormat = format;
    D3D11Call_IASetIndexBuffer(buffer, format, 0);
    return 0;
}

int Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (s.Topology == topology && !s.Force)
        return 0;
    s.Topology = topology;
    D3D11Call_IASetPrimitiveTopology(topology);
    return 0;
}

int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout *layout)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (s.InputLayout == layout && !s.Force)
        return 0;
    s.InputLayout = layout;
    D3D11Call_IASetInputLayout(layout);
    return 0;
}

int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader *shader)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (s.VertexShader == shader && !s.Force)
        return 0;
    s.VertexShader = shader;
    D3D11Call_VSSetShader(shader, nullptr, 0);
    return 0;
}

int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader *shader)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (s.PixelShader == shader && !s.Force)
        return 0;
    s.PixelShader = shader;
    D3D11Call_PSSetShader(shader, nullptr, 0);
    return 0;
}

int Graphics_D3D11_DeviceState_SetGeometryShader(ID3D11GeometryShader *shader)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // A null shader is an ordinary value here and switches the stage off. Going back from a
    // geometry shader to plain drawing therefore needs a call with null.
    if (s.GeometryShader == shader && !s.Force)
        return 0;
    s.GeometryShader = shader;
    D3D11Call_GSSetShader(shader, nullptr, 0);
    return 0;
}

// ---- Apply-all, reset, release -------------------------------------------------------------------

int Graphics_D3D11_DeviceState_ApplyAll()
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // Makes D3D11State_ApplySamplers rebuild every slot and D3D11State_SetConstantBuffers skip its
    // comparison. It must be cleared again at the end, otherwise later setters would treat each
    // call as a change.
    s.Force = 1;

    D3D11Call_RSSetViewports(1, &s.Viewport);
    D3D11State_ApplySamplers();
    D3D11State_ApplyRasterizer();
    D3D11State_ApplyDepthStencil();
    D3D11State_ApplyBlend();
    // The flags are normally cleared by Graphics_D3D11_DeviceState_ApplyPending. The groups were
    // called directly here, so without this line the next draw would do the same work again.
    s.SamplerDirty = s.RasterizerDirty = s.DepthStencilDirty = s.BlendDirty = 0;

    D3D11Call_IASetPrimitiveTopology(s.Topology);
    D3D11Call_IASetInputLayout(s.InputLayout);
    D3D11Call_VSSetShader(s.VertexShader, nullptr, 0);
    D3D11Call_PSSetShader(s.PixelShader, nullptr, 0);
    D3D11Call_GSSetShader(s.GeometryShader, nullptr, 0);
    // These stages have no field in the cache and are expected to be off. A hull or domain shader
    // left on by other code would take part in the draws.
    D3D11Call_HSSetShader(nullptr, nullptr, 0);
    D3D11Call_DSSetShader(nullptr, nullptr, 0);
    D3D11Call_CSSetShader(nullptr, nullptr, 0);
    D3D11Call_IASetIndexBuffer(s.IndexBuffer, s.IndexFormat, 0);
    UINT offset = 0;
    D3D11Call_IASetVertexBuffers(0, 1, &s.VertexBuffer, &s.VertexStride, &offset);
    D3D11State_BindTargets();

    // Every shared constant buffer is uploaded whole and bound to its fixed slots.
    for (int which = 0; which < D3D11_CB_SHARED_NUM; ++which)
        D3D11State_MarkConstantDirty(which);
    Graphics_D3D11_ConstantBuffer_UploadDirty();
    ID3D11Buffer *vsBuffers[4];
    ID3D11Buffer *psBuffers[4];
    for (int i = 0; i < 4; ++i)
    {
        D3D11ConstantBuffer *vs = Graphics_D3D11_ConstantBuffer_GetShared(D3D11State_FixedVSBuffers[i]);
        D3D11ConstantBuffer *ps = Graphics_D3D11_ConstantBuffer_GetShared(D3D11State_FixedPSBuffers[i]);
        // A shared buffer that does not exist gives an empty slot, so the function can also run
        // before the buffers have been created.
        vsBuffers[i] = vs ? vs->Buffer : nullptr;
        psBuffers[i] = ps ? ps->Buffer : nullptr;
    }
    D3D11State_SetConstantBuffers(s.VSConstantBuffer, 0, 4, vsBuffers, D3D11Call_VSSetConstantBuffers, 0);
    D3D11State_SetConstantBuffers(s.PSConstantBuffer, 0, 4, psBuffers, D3D11Call_PSSetConstantBuffers, 0);

    s.Force = 0;
    return 0;
}

// Whether n bound objects are the cached ones.
template <class T> static int D3D11State_SameObjects(T *const *bound, T *const *cached, int n)
{
    // Compares pointers and not contents, and stops at the first difference.
    for (int i = 0; i < n; ++i)
        if (bound[i] != cached[i])
            return 0;
    return 1;
}

// Repairs the bindings after other code has used the same context. It works with the objects
// already built and leaves pending changes to Graphics_D3D11_DeviceState_ApplyPending.
int Graphics_D3D11_DeviceState_Rebind()
{
    static_assert(D3D11STATE_SAMPLER_NUM == 16 && D3D11STATE_TARGET_NUM == 8 && D3D11STATE_CONSTANT_BUFFER_NUM == 14,
                  "the read-back record has the cache's sizes");
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // Only what differs is sent: sending an unchanged binding is not free (under Wine each one
    // is passed to its command thread and validated again at the next draw, which cost frames).
    D3D11BoundState b;
    // The Direct3D getters add a reference to each object they return, so the record has to be
    // given back with D3D11Call_ReleaseBound on the way out. An early return between the two would
    // leak those references.
    D3D11Call_GetBound(&b);
    if (b.ViewportNum != 1 || std::memcmp(&b.Viewport, &s.Viewport, sizeof(s.Viewport)) != 0)
        D3D11Call_RSSetViewports(1, &s.Viewport);
    if (!D3D11State_SameObjects(b.Samplers, s.SamplerObject, D3D11STATE_SAMPLER_NUM))
        D3D11Call_PSSetSamplers(0, D3D11STATE_SAMPLER_NUM, s.SamplerObject);
    if (b.Rasterizer != s.RasterizerObject)
        D3D11Call_RSSetState(s.RasterizerObject);
    if (b.DepthStencil != s.DepthStencilObject || b.StencilRef != 0)
        D3D11Call_OMSetDepthStencilState(s.DepthStencilObject, 0);
    // State, factor and sample mask are set by one call in Direct3D, so a difference in any of
    // them means sending all three.
    if (b.Blend != s.BlendObject || std::memcmp(b.BlendFactor, s.BlendFactor, sizeof(b.BlendFactor)) != 0 || b.SampleMask != 0xFFFFFFFF)
        D3D11Call_OMSetBlendState(s.BlendObject, s.BlendFactor, 0xFFFFFFFF);
    if (b.Topology != s.Topology)
        D3D11Call_IASetPrimitiveTopology(s.Topology);
    if (b.InputLayout != s.InputLayout)
        D3D11Call_IASetInputLayout(s.InputLayout);
    if (b.VertexShader != s.VertexShader)
        D3D11Call_VSSetShader(s.VertexShader, nullptr, 0);
    if (b.PixelShader != s.PixelShader)
        D3D11Call_PSSetShader(s.PixelShader, nullptr, 0);
    if (b.GeometryShader != s.GeometryShader)
        D3D11Call_GSSetShader(s.GeometryShader, nullptr, 0);
    if (b.HullShader)
        D3D11Call_HSSetShader(nullptr, nullptr, 0);
    if (b.DomainShader)
        D3D11Call_DSSetShader(nullptr, nullptr, 0);
    if (b.ComputeShader)
        D3D11Call_CSSetShader(nullptr, nullptr, 0);
    // Format and offset count only when the cache wants an index buffer. Without one their values
    // have no effect, and comparing them could cause a needless call.
    if (b.IndexBuffer != s.IndexBuffer || (s.IndexBuffer && (b.IndexFormat != s.IndexFormat || b.IndexOffset != 0)))
        D3D11Call_IASetIndexBuffer(s.IndexBuffer, s.IndexFormat, 0);
    if (b.VertexBuffer != s.VertexBuffer || (s.VertexBuffer && (b.VertexStride != s.VertexStride || b.VertexOffset != 0)))
    {
        UINT offset = 0;
        D3D11Call_IASetVertexBuffers(0, 1, &s.VertexBuffer, &s.VertexStride, &offset);
    }
    // Goes through the consistency check again, so a target set whose sizes do not match is not
    // bound here either.
    if (!D3D11State_SameObjects(b.Targets, s.TargetView, D3D11STATE_TARGET_NUM) || b.DepthView != s.DepthView)
        D3D11State_BindTargets();
    if (!D3D11State_SameObjects(b.VSConstantBuffers, s.VSConstantBuffer, D3D11STATE_CONSTANT_BUFFER_NUM))
        D3D11Call_VSSetConstantBuffers(0, D3D11STATE_CONSTANT_BUFFER_NUM, s.VSConstantBuffer);
    if (!D3D11State_SameObjects(b.PSConstantBuffers, s.PSConstantBuffer, D3D11STATE_CONSTANT_BUFFER_NUM))
        D3D11Call_PSSetConstantBuffers(0, D3D11STATE_CONSTANT_BUFFER_NUM, s.PSConstantBuffer);
    D3D11Call_ReleaseBound(&b);
    return 0;
}

// Fills the record without touching the context. The values are chosen within the plain ranges, so
// rasterizer, depth-stencil and samplers all come from the shared caches after a reset; the
// rasterizer, for example, gets key 31.
static void D3D11State_SetDefaults()
{
    D3D11DeviceStateCache &s = D3D11StateCache;

    D3D11_RASTERIZER_DESC &r = s.Rasterizer;
    r.FillMode = D3D11_FILL_SOLID;
    r.CullMode = D3D11_CULL_NONE;
    r.FrontCounterClockwise = FALSE;
    r.DepthBias = 0;
    r.DepthBiasClamp = 0.0f;
    r.SlopeScaledDepthBias = 0.0f;
    r.DepthClipEnable = TRUE;
    r.ScissorEnable = FALSE;
    r.MultisampleEnable = TRUE;
    r.AntialiasedLineEnable = FALSE;

    D3D11_DEPTH_STENCIL_DESC &d = s.DepthStencil;
    d.DepthEnable = FALSE;
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    d.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    d.StencilEnable = FALSE;
    d.StencilReadMask = 0xFF;
    d.StencilWriteMask = 0xFF;
    d.FrontFace.StencilFailOp = D3D11_STENCIL_OP_KEEP;
    d.FrontFace.StencilDepthFailOp = D3D11_STENCIL_OP_KEEP;
    d.FrontFace.StencilPassOp = D3D11_STENCIL_OP_KEEP;
    d.FrontFace.StencilFunc = D3D11_COMPARISON_ALWAYS;
    d.BackFace = d.FrontFace;

    // Also sets alpha-to-coverage and independent blending to off, which the loop below does not
    // cover.
    std::memset(&s.RawBlend, 0, sizeof(s.RawBlend));
    for (D3D11_RENDER_TARGET_BLEND_DESC &target : s.RawBlend.RenderTarget)
    {
        target.BlendEnable = FALSE;
        target.SrcBlend = D3D11_BLEND_ONE;
        target.DestBlend = D3D11_BLEND_ZERO;
        target.BlendOp = D3D11_BLEND_OP_ADD;
        target.SrcBlendAlpha = D3D11_BLEND_ONE;
        target.DestBlendAlpha = D3D11_BLEND_ZERO;
        target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
    s.BlendMode = 0;
    s.KeepDestAlpha = 0;
    const int userBlend[D3D11USERBLEND_PARAM_NUM] = { 0, 1, 0, 0, 1, 0, 0 }; // ONE, ZERO, ADD, blending off
    std::memcpy(s.UserBlend, userBlend, sizeof(userBlend));
    for (FLOAT &factor : s.BlendFactor)
        factor = 1.0f;

    for (D3D11_SAMPLER_DESC &sampler : s.Sampler)
    {
        sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        sampler.MipLODBias = 0.0f;
        // The point filter ignores this value. It is there for a later switch to draw mode 2,
        // whose anisotropic filter then works with 16 at once without another setter call.
        sampler.MaxAnisotropy = 16;
        sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        sampler.BorderColor[0] = sampler.BorderColor[1] = sampler.BorderColor[2] = sampler.BorderColor[3] = 0.0f;
        sampler.MinLOD = -FLT_MAX;
        sampler.MaxLOD = FLT_MAX;
    }
    s.DrawMode = 0;
    s.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    D3D11State_ResetConstantValues();
}

// Brings cache and context to the start state. The order matters: defaults first, then the main
// swap chain's target with its viewport, then apply-all, which sends what the steps before it have
// stored. The batch is opened last, when the context is set up.
int Graphics_D3D11_DeviceState_Reset()
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    D3D11State_SetDefaults();
    D3D11State_WriteDefaultConstants();

    // Target 0 is the main swap chain's buffer; the viewport covers it until the graphics core
    // sets its own.
    const SwapChainSlot &main = GraphicsD3D11.SwapChains[GraphicsD3D11.MainSwapChain];
    s.TargetTexture[0] = main.BufferTexture;
    s.TargetView[0] = main.BufferRenderView;
    if (main.BufferTexture)
        main.BufferTexture->GetDesc(&s.TargetDesc[0]);
    s.Viewport.TopLeftX = 0.0f;
    s.Viewport.TopLeftY = 0.0f;
    // Uses the target description read just above, so the viewport matches the back buffer and not
    // a window size kept elsewhere.
    s.Viewport.Width = static_cast<float>(s.TargetDesc[0].Width);
    s.Viewport.Height = static_cast<float>(s.TargetDesc[0].Height);
    s.Viewport.MinDepth = 0.0f;
    s.Viewport.MaxDepth = 1.0f;

    Graphics_D3D11_DeviceState_ApplyAll();
    // Tells whoever calls Graphics_D3D11_DeviceState_TakeSettingsChanged next that the settings
    // are new, since the defaults were stored without going through the setters.
    s.SettingsChanged = 1;
    Graphics_D3D11_Batch_Open();
    return 0;
}

// Releases the owned objects first and then the caches. A borrowed pointer is only set to null in
// the first part and its object is released once through its table, so nothing is released twice.
// All pointers end up null, which makes a second call harmless.
void Graphics_D3D11_DeviceState_ReleaseObjects()
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    D3D11State_ReleaseBlendObject();
    if (s.RasterizerOwned && s.RasterizerObject)
        D3D11Call_ReleaseRasterizerState(s.RasterizerObject);
    s.RasterizerObject = nullptr;
    s.RasterizerOwned = 0;
    if (s.DepthStencilOwned && s.DepthStencilObject)
        D3D11Call_ReleaseDepthStencilState(s.DepthStencilObject);
    s.DepthStencilObject = nullptr;
    s.DepthStencilOwned = 0;
    for (int slot = 0; slot < D3D11STATE_SAMPLER_NUM; ++slot)
    {
        if (s.SamplerOwned[slot] && s.SamplerObject[slot])
            D3D11Call_ReleaseSamplerState(s.SamplerObject[slot]);
        s.SamplerObject[slot] = nullptr;
        s.SamplerOwned[slot] = 0;
    }
    // The loops take the entries by reference, so that the null is written into the cache and not
    // into a copy.
    for (ID3D11BlendState *&object : s.BlendCache)
        if (object)
        {
            D3D11Call_ReleaseBlendState(object);
            object = nullptr;
        }
    for (ID3D11RasterizerState *&object : s.RasterizerCache)
        if (object)
        {
            D3D11Call_ReleaseRasterizerState(object);
            object = nullptr;
        }
    for (ID3D11DepthStencilState *&object : s.DepthStencilCache)
        if (object)
        {
            D3D11Call_ReleaseDepthStencilState(object);
            object = nullptr;
        }
    for (ID3D11SamplerState *&object : s.SamplerCache)
        if (object)
        {
            D3D11Call_ReleaseSamplerState(object);
            object = nullptr;
        }
}

// Ends the use of the cache. The release has to come before the zeroing, because the record holds
// the pointers needed for it. Target, shader and buffer pointers are just forgotten, since the
// cache does not release those. Afterwards a reset is needed to get usable settings again.
void Graphics_D3D11_DeviceState_Clear()
{
    Graphics_D3D11_DeviceState_ReleaseObjects();
    std::memset(&D3D11StateCache, 0, sizeof(D3D11StateCache));
}
