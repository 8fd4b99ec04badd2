// The constant data of the device state cache: alpha test, fog, lights, material, transforms,
// shadow maps and blend-graph values, written into the CPU copies of the shared constant
// buffers and uploaded by the apply-pending step. Called by the graphics core's Windows side
// and the 2D batch, like the rest of the state cache.
#include "OvGraphicsD3D11StateInternal.h"
#include <cmath>

// Turns render settings into the numbers the shaders read. A setter first asks
// D3D11State_BeginChange whether the value differs from what is held, which also flushes the
// queued 2D batch, and only then stores it and raises SettingsChanged. Fog, light and material
// data is recomputed from the cached fields by the Write helpers, while matrices, shadow-map slots
// and blend-graph values have no cached field and are compared with the buffer copy itself. The
// enable flags for fog and lighting, the fog mode and the 3D shader mode touch no buffer. At a
// reset the cached values must be set before the default buffer contents are computed from them.
const float D3D11State_Identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

int Graphics_D3D11_DeviceState_SetAlphaTest(int func, int reference)
{
    if (D3D11State_NoDevice())
        return -1;
    if (func != 0 && !D3D11State_IsComparison(func))
        return -1;
    // The reference is clamped before the comparison, so a call with 300 after one with 255 counts
    // as unchanged.
    if (reference < 0)
        reference = 0;
    if (reference > 255)
        reference = 255;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(s.AlphaTestFunc == func && s.AlphaTestRef == reference))
        return 0;
    s.AlphaTestFunc = func;
    s.AlphaTestRef = reference;
    float *data = D3D11State_ConstantData(D3D11_CB_PIXEL_BASE);
    if (data)
    {
        // A test that is off passes everything in both shader variants: "greater than -1" and
        // the function ALWAYS.
        data[D3D11CB_PB_ALPHATEST_REF] = func ? reference / 255.0f : -1.0f;
        // The function number is stored as integer bits inside the float array, so 8 stays the
        // integer 8 and does not become 8.0f.
        D3D11State_StoreInt(data, D3D11CB_PB_ALPHATEST_FUNC, func ? func : D3D11_COMPARISON_ALWAYS);
        D3D11State_MarkConstantDirty(D3D11_CB_PIXEL_BASE);
    }
    s.SettingsChanged = 1;
    return 0;
}

// Recomputes the whole fog block from the cached fields, so a setter has to update its field
// before calling this. Without a buffer it does nothing, and the cached fields still hold the
// values.
static void D3D11State_WriteFog()
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    float *data = D3D11State_ConstantData(D3D11_CB_COMMON);
    if (!data)
        return;
    // A start equal to the end would divide by zero: the fog then switches over at once.
    float range = s.FogEnd - s.FogStart;
    // The sign of a tiny range is kept, so a start slightly above the end still gives a fog that
    // runs the other way.
    if (std::fabs(range) < 1e-6f)
        range = range < 0.0f ? -1e-6f : 1e-6f;
    // The two terms split (end - distance) / range into a sum and a product: add + distance * div.
    // With start 10 and end 50 the range is 40, add is 1.25 and div is -0.025, which gives 1 at
    // distance 10 and 0 at distance 50.
    data[D3D11CB_COMMON_FOG_LINEAR_ADD] = s.FogEnd / range;
    data[D3D11CB_COMMON_FOG_LINEAR_DIV] = -1.0f / range;
    data[D3D11CB_COMMON_FOG_DENSITY] = s.FogDensity;
    data[D3D11CB_COMMON_FOG_E] = 2.71828175f;
    data[D3D11CB_COMMON_FOG_COLOR + 0] = s.FogColor[0];
    data[D3D11CB_COMMON_FOG_COLOR + 1] = s.FogColor[1];
    data[D3D11CB_COMMON_FOG_COLOR + 2] = s.FogColor[2];
    data[D3D11CB_COMMON_FOG_COLOR + 3] = 1.0f;
    D3D11State_MarkConstantDirty(D3D11_CB_COMMON);
}

// The switch lives only in the cache, so no buffer is marked dirty; SettingsChanged alone tells
// the batch about it. The value is reduced to 0 or 1 first, so 1 and 5 compare as equal.
int Graphics_D3D11_DeviceState_SetFogEnable(int enable)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    enable = D3D11State_Bool(enable);
    if (!D3D11State_BeginChange(s.FogEnable == enable))
        return 0;
    s.FogEnable = enable;
    s.SettingsChanged = 1;
    return 0;
}

// Like the enable switch, the mode stays out of the constant buffer. The linear and density terms
// are both kept there whatever the mode, so changing it needs no recomputation.
int Graphics_D3D11_DeviceState_SetFogMode(int mode)
{
    if (D3D11State_NoDevice() || mode < 0 || mode > 3)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(s.FogMode == mode))
        return 0;
    s.FogMode = mode;
    s.SettingsChanged = 1;
    return 0;
}

// Components are scaled so that 255 becomes 1.0. They are not clamped: 510 is stored as 2.0.
int Graphics_D3D11_DeviceState_SetFogColor(int red, int green, int blue)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    const float color[3] = { red / 255.0f, green / 255.0f, blue / 255.0f };
    if (!D3D11State_BeginChange(std::memcmp(s.FogColor, color, sizeof(color)) == 0))
        return 0;
    std::memcpy(s.FogColor, color, sizeof(color));
    D3D11State_WriteFog();
    s.SettingsChanged = 1;
    return 0;
}

// Both ends are taken together because the linear terms depend on their difference; start may be
// greater than end.
int Graphics_D3D11_DeviceState_SetFogStartEnd(float start, float end)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(s.FogStart == start && s.FogEnd == end))
        return 0;
    s.FogStart = start;
    s.FogEnd = end;
    D3D11State_WriteFog();
    s.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetFogDensity(float density)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(s.FogDensity == density))
        return 0;
    s.FogDensity = density;
    D3D11State_WriteFog();
    s.SettingsChanged = 1;
    return 0;
}

// One light record of the common buffer; the ambient share depends on the material too.
static void D3D11State_WriteLight(int index)
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    float *data = D3D11State_ConstantData(D3D11_CB_COMMON);
    if (!data)
        return;
    // Records lie one after the other at a fixed stride counted in floats, so the index must
    // already be in range here.
    float *light = data + D3D11CB_COMMON_LIGHT + index * D3D11CB_COMMON_LIGHT_STRIDE;
    const D3D11LightParam &p = s.Light[index];
    int enabled = s.LightEnable[index];
    // A disabled light gets type 0, which SetLight never accepts as a type. Its other parameters
    // are still written from the cache, so enabling it later only needs this record to be
    // rewritten.
    D3D11State_StoreInt(light, D3D11CB_LIGHT_TYPE, enabled ? p.Type : 0);
    for (int i = 0; i < 3; ++i)
    {
        light[D3D11CB_LIGHT_POSITION + i] = p.Position[i];
        light[D3D11CB_LIGHT_DIRECTION + i] = p.Direction[i];
        light[D3D11CB_LIGHT_DIFFUSE + i] = p.Diffuse[i];
        light[D3D11CB_LIGHT_SPECULAR + i] = p.Specular[i];
        light[D3D11CB_LIGHT_ATTENUATION + i] = p.Attenuation[i];
    }
    // The range is squared here, so it can be compared with a squared distance without a square
    // root; a range of 20 is stored as 400.
    light[D3D11CB_LIGHT_RANGE_SQ] = p.Range * p.Range;
    light[D3D11CB_LIGHT_FALLOFF] = p.Falloff;
    // Theta and Phi are full cone angles, while the angle from the axis to the cone's edge is half
    // of that, hence the 0.5.
    float cosPhi = std::cos(p.Phi * 0.5f);
    float cosTheta = std::cos(p.Theta * 0.5f);
    light[D3D11CB_LIGHT_SPOT_COS] = cosPhi;
    float difference = cosTheta - cosPhi;
    // This is the scale that maps the cosine between the outer and inner cone to 0 to 1. With
    // Theta 60 and Phi 90 degrees the cosines are about 0.866 and 0.707, so the factor is about
    // 6.3. Equal cones would divide by zero and get 1e5 instead, a nearly hard edge; the zeroed
    // default lights take this path.
    light[D3D11CB_LIGHT_SPOT_FACTOR] = std::fabs(difference) < 1e-7f ? 1e5f : 1.0f / difference;
    // Light and material ambient are multiplied in advance, so this value goes stale when the
    // material changes. A disabled light contributes zero.
    for (int i = 0; i < 4; ++i)
        light[D3D11CB_LIGHT_AMBIENT + i] = enabled ? p.Ambient[i] * s.Material.Ambient[i] : 0.0f;
    D3D11State_MarkConstantDirty(D3D11_CB_COMMON);
}

// Writes the material block and then every light record, because each record contains a product
// with the material's ambient colour.
static void D3D11State_WriteMaterial()
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    float *data = D3D11State_ConstantData(D3D11_CB_COMMON);
    if (!data)
        return;
    const D3D11MaterialParam &m = s.Material;
    for (int i = 0; i < 4; ++i)
    {
        data[D3D11CB_COMMON_MATERIAL_DIFFUSE + i] = m.Diffuse[i];
        data[D3D11CB_COMMON_MATERIAL_SPECULAR + i] = m.Specular[i];
        // Global ambient and emissive do not depend on any light, so they are folded into one
        // colour. With global ambient 0.5, material ambient 0.4 and emissive 0.1 the result is
        // 0.3.
        data[D3D11CB_COMMON_MATERIAL_AMBIENT_EMISSIVE + i] = s.GlobalAmbient[i] * m.Ambient[i] + m.Emissive[i];
    }
    // Powers below 1e-11, zero and negative ones included, are raised to it so that the exponent
    // stays positive.
    data[D3D11CB_COMMON_MATERIAL_POWER] = m.Power < 1e-11f ? 1e-11f : m.Power;
    for (int i = 0; i < D3D11STATE_LIGHT_NUM; ++i)
        D3D11State_WriteLight(i);
    D3D11State_MarkConstantDirty(D3D11_CB_COMMON);
}

// Switches lighting as a whole in the cache only; the light records and their own enable flags are
// left as they are.
int Graphics_D3D11_DeviceState_SetLightingEnable(int enable)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    enable = D3D11State_Bool(enable);
    if (!D3D11State_BeginChange(s.LightingEnable == enable))
        return 0;
    s.LightingEnable = enable;
    s.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetLight(int index, const D3D11LightParam *light)
{
    if (D3D11State_NoDevice() || index < 0 || index >= D3D11STATE_LIGHT_NUM || !light)
        return -1;
    if (light->Type < 1 || light->Type > 3)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    // The comparison is bytewise over the whole struct, so 0.0 and -0.0 count as different and
    // merely cause a harmless rewrite.
    if (!D3D11State_BeginChange(std::memcmp(&s.Light[index], light, sizeof(*light)) == 0))
        return 0;
    s.Light[index] = *light;
    D3D11State_WriteLight(index);
    s.SettingsChanged = 1;
    return 0;
}

// The parameters come from the last SetLight or from the reset defaults, so a light may be set and
// enabled in either order.
int Graphics_D3D11_DeviceState_SetLightEnable(int index, int enable)
{
    if (D3D11State_NoDevice() || index < 0 || index >= D3D11STATE_LIGHT_NUM)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    enable = D3D11State_Bool(enable);
    if (!D3D11State_BeginChange(s.LightEnable[index] == enable))
        return 0;
    s.LightEnable[index] = enable;
    D3D11State_WriteLight(index);
    s.SettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetMaterial(const D3D11MaterialParam *material)
{
    if (D3D11State_NoDevice() || !material)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(std::memcmp(&s.Material, material, sizeof(*material)) == 0))
        return 0;
    s.Material = *material;
    D3D11State_WriteMaterial();
    s.SettingsChanged = 1;
    return 0;
}

// Global ambient is stored only as part of the combined ambient and emissive colour, so the
// material block has to be rebuilt.
int Graphics_D3D11_DeviceState_SetGlobalAmbient(const float ambient[4])
{
    if (D3D11State_NoDevice() || !ambient)
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    if (!D3D11State_BeginChange(std::memcmp(s.GlobalAmbient, ambient, sizeof(s.GlobalAmbient)) == 0))
        return 0;
    std::memcpy(s.GlobalAmbient, ambient, sizeof(s.GlobalAmbient));
    D3D11State_WriteMaterial();
    s.SettingsChanged = 1;
    return 0;
}

// Writes `count` floats at `index` of a shared buffer when they differ (flushing first).
static int D3D11State_SetConstantFloats(int which, int index, const float *values, int count)
{
    if (D3D11State_NoDevice())
        return -1;
    float *data = D3D11State_ConstantData(which);
    if (!data)
        return -1;
    // This has to come before the copy: the flush draws the queued vertices, which must still see
    // the old values. When Force is set, equal values are written again too.
    if (!D3D11State_BeginChange(std::memcmp(data + index, values, count * sizeof(float)) == 0))
        return 0;
    std::memcpy(data + index, values, count * sizeof(float));
    D3D11State_MarkConstantDirty(which);
    D3D11StateCache.SettingsChanged = 1;
    return 0;
}

// Transposes into a local array first, so that the comparison is made in the buffer's layout. Only
// the first `columns` columns are kept, four floats each: 4 columns write 16 floats, 3 write 12
// and 2 write 8. A translation in matrix[12] lands at index 3, the end of the first stored group.
static int D3D11State_SetMatrix(int which, int index, const float *matrix, int columns)
{
    if (!matrix)
        return -1;
    float transposed[16];
    D3D11State_StoreTransposed(transposed, matrix, columns);
    return D3D11State_SetConstantFloats(which, index, transposed, columns * 4);
}

int Graphics_D3D11_DeviceState_SetAntiViewportMatrix(const float matrix[16])
{
    return D3D11State_SetMatrix(D3D11_CB_VERTEX_BASE, D3D11CB_VB_ANTI_VIEWPORT, matrix, 4);
}

int Graphics_D3D11_DeviceState_SetProjectionMatrix(const float matrix[16])
{
    return D3D11State_SetMatrix(D3D11_CB_VERTEX_BASE, D3D11CB_VB_PROJECTION, matrix, 4);
}

// Three columns are enough for an affine row-vector matrix, whose fourth column is 0, 0, 0, 1. A
// projective matrix passed here would lose that column.
int Graphics_D3D11_DeviceState_SetViewMatrix(const float matrix[16])
{
    return D3D11State_SetMatrix(D3D11_CB_VERTEX_BASE, D3D11CB_VB_VIEW, matrix, 3);
}

int Graphics_D3D11_DeviceState_SetWorldMatrix(const float matrix[16])
{
    return D3D11State_SetMatrix(D3D11_CB_VERTEX_BASE, D3D11CB_VB_WORLD, matrix, 3);
}

// Switching off writes the identity rather than a flag. A null matrix is treated the same way even
// when `on` is set, so it is not an error here. Two columns suffice for the u and v results.
int Graphics_D3D11_DeviceState_SetTextureTransform(int on, const float matrix[16])
{
    return D3D11State_SetMatrix(D3D11_CB_VERTEX_OTHER, D3D11CB_VO_TEXTURE_MATRIX,
                                on && matrix ? matrix : D3D11State_Identity, 2);
}

int Graphics_D3D11_DeviceState_SetVertexColorSwitch(int useVertexColor)
{
    const float value = useVertexColor ? 1.0f : 0.0f;
    return D3D11State_SetConstantFloats(D3D11_CB_VERTEX_BASE, D3D11CB_VB_VERTEX_COLOR_SWITCH, &value, 1);
}

// A slot is spread over two buffers: the matrix goes to the vertex side and the five parameters to
// the pixel side. Each part is compared separately, so changing only the adjustment leaves the
// matrix buffer clean. If the matrix cannot be written, the parameters stay untouched.
int Graphics_D3D11_DeviceState_SetShadowMapSlot(int slot, const float *matrix, float adjust, float gradation,
                                               const int *lightEnable)
{
    if (slot < 0 || slot >= D3D11STATE_SHADOWMAP_NUM)
        return -1;
    // Each matrix takes 16 floats, so slot 2 begins 32 floats after slot 0.
    if (D3D11State_SetMatrix(D3D11_CB_VERTEX_OTHER, D3D11CB_VO_SHADOWMAP_MATRIX + slot * 16,
                             matrix ? matrix : D3D11State_Identity, 4) < 0)
        return -1;
    // An empty slot gets an adjustment of 1.0, which shadows nothing.
    float param[5] = { 1.0f, 0.0f, 1.0f, 1.0f, 1.0f };
    if (matrix)
    {
        param[0] = adjust;
        param[1] = gradation;
        // A null enable array means that all three lights are affected by the map; otherwise it
        // must hold three entries.
        for (int i = 0; i < 3; ++i)
            param[2 + i] = (!lightEnable || lightEnable[i]) ? 1.0f : 0.0f;
    }
    return D3D11State_SetConstantFloats(D3D11_CB_PIXEL_OTHER, D3D11CB_PO_SHADOWMAP + slot * D3D11CB_PO_SHADOWMAP_STRIDE,
                                        param, 5);
}

int Graphics_D3D11_DeviceState_SetBlendGraphParam(const float param[4])
{
    if (!param)
        return -1;
    return D3D11State_SetConstantFloats(D3D11_CB_PIXEL_BASE, D3D11CB_PB_BLEND_GRAPH_PARAM, param, 4);
}

int Graphics_D3D11_DeviceState_SetBlendGraphColor(int on, int red, int green, int blue)
{
    const float color[4] = { red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f };
    const float colorSwitch = on ? 1.0f : 0.0f;
    // The switch and the colour are two separate writes, each with its own comparison. The colour
    // is stored even when the switch is off.
    if (D3D11State_SetConstantFloats(D3D11_CB_PIXEL_BASE, D3D11CB_PB_BLEND_GRAPH_COLOR_SWITCH, &colorSwitch, 1) < 0)
        return -1;
    return D3D11State_SetConstantFloats(D3D11_CB_PIXEL_BASE, D3D11CB_PB_BLEND_GRAPH_COLOR, color, 4);
}

// Picks shaders only, so nothing is uploaded. The three flags are compared as a group after being
// reduced to 0 or 1, and one differing flag stores them all.
int Graphics_D3D11_DeviceState_Set3DShaderMode(int pixelLighting, int shadowMapUse, int shadowMapDraw)
{
    if (D3D11State_NoDevice())
        return -1;
    D3D11DeviceStateCache &s = D3D11StateCache;
    pixelLighting = D3D11State_Bool(pixelLighting);
    shadowMapUse = D3D11State_Bool(shadowMapUse);
    shadowMapDraw = D3D11State_Bool(shadowMapDraw);
    if (!D3D11State_BeginChange(s.PixelLighting == pixelLighting && s.ShadowMapUse == shadowMapUse &&
                                s.ShadowMapDraw == shadowMapDraw))
        return 0;
    s.PixelLighting = pixelLighting;
    s.ShadowMapUse = shadowMapUse;
    s.ShadowMapDraw = shadowMapDraw;
    s.SettingsChanged = 1;
    return 0;
}

// ---- Defaults ------------------------------------------------------------------------------------

// The values behind the constant buffers as the reset leaves them: no alpha test, no fog
// (colour black), lighting off, the default material.
void D3D11State_ResetConstantValues()
{
    // Assigns the fields directly, without a flush or dirty marks; the buffers follow only when
    // D3D11State_WriteDefaultConstants runs.
    D3D11DeviceStateCache &s = D3D11StateCache;
    s.AlphaTestFunc = 0;
    s.AlphaTestRef = 0;
    s.FogEnable = 0;
    s.FogMode = 0;
    s.FogColor[0] = s.FogColor[1] = s.FogColor[2] = 0.0f;
    s.FogStart = 0.0f;
    // Start 0 and end 1 give a valid range, so the linear terms come out as 1 and -1.
    s.FogEnd = 1.0f;
    s.FogDensity = 1.0f;
    s.LightingEnable = 0;
    for (int i = 0; i < D3D11STATE_LIGHT_NUM; ++i)
    {
        s.LightEnable[i] = 0;
        std::memset(&s.Light[i], 0, sizeof(s.Light[i]));
        // Type 3 keeps the cached light within the accepted types 1 to 3. The record in the buffer
        // still gets type 0, because the light is disabled.
        s.Light[i].Type = 3;
    }
    const D3D11MaterialParam material = { { 0.8f, 0.8f, 0.8f, 1.0f }, { 0.8f, 0.8f, 0.8f, 0.0f },
                                          { 0.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 0.0f }, 20.0f };
    s.Material = material;
    s.GlobalAmbient[0] = s.GlobalAmbient[1] = s.GlobalAmbient[2] = s.GlobalAmbient[3] = 0.0f;
    s.PixelLighting = s.ShadowMapUse = s.ShadowMapDraw = 0;
}

// The constant data that the defaults stand for, written into the shared buffers.
void D3D11State_WriteDefaultConstants()
{
    D3D11DeviceStateCache &s = D3D11StateCache;
    // These two read the cached fields, so D3D11State_ResetConstantValues has to run first. The
    // material call also fills all the light records.
    D3D11State_WriteFog();
    D3D11State_WriteMaterial();
    float *vertexBase = D3D11State_ConstantData(D3D11_CB_VERTEX_BASE);
    float *vertexOther = D3D11State_ConstantData(D3D11_CB_VERTEX_OTHER);
    float *pixelBase = D3D11State_ConstantData(D3D11_CB_PIXEL_BASE);
    float *pixelOther = D3D11State_ConstantData(D3D11_CB_PIXEL_OTHER);
    // Each buffer is handled on its own, so one that is unavailable is skipped and the others
    // still get their defaults.
    if (vertexBase)
    {
        D3D11State_StoreTransposed(vertexBase + D3D11CB_VB_ANTI_VIEWPORT, D3D11State_Identity, 4);
        D3D11State_StoreTransposed(vertexBase + D3D11CB_VB_PROJECTION, D3D11State_Identity, 4);
        // The column counts must match those used by the setters, since they determine how many
        // floats each matrix occupies.
        D3D11State_StoreTransposed(vertexBase + D3D11CB_VB_VIEW, D3D11State_Identity, 3);
        D3D11State_StoreTransposed(vertexBase + D3D11CB_VB_WORLD, D3D11State_Identity, 3);
        vertexBase[D3D11CB_VB_VERTEX_COLOR_SWITCH] = 0.0f;
        D3D11State_MarkConstantDirty(D3D11_CB_VERTEX_BASE);
    }
    if (vertexOther)
    {
        for (int slot = 0; slot < D3D11STATE_SHADOWMAP_NUM; ++slot)
            D3D11State_StoreTransposed(vertexOther + D3D11CB_VO_SHADOWMAP_MATRIX + slot * 16, D3D11State_Identity, 4);
        D3D11State_StoreTransposed(vertexOther + D3D11CB_VO_TEXTURE_MATRIX, D3D11State_Identity, 2);
        D3D11State_MarkConstantDirty(D3D11_CB_VERTEX_OTHER);
    }
    if (pixelBase)
    {
        pixelBase[D3D11CB_PB_ALPHATEST_REF] = s.AlphaTestFunc ? s.AlphaTestRef / 255.0f : -1.0f;
        D3D11State_StoreInt(pixelBase, D3D11CB_PB_ALPHATEST_FUNC, D3D11_COMPARISON_ALWAYS);
        D3D11State_MarkConstantDirty(D3D11_CB_PIXEL_BASE);
    }
    if (pixelOther)
    {
        // These are the same five values that SetShadowMapSlot writes for a null matrix, so
        // emptying a slot after a reset finds nothing to change.
        const float emptySlot[5] = { 1.0f, 0.0f, 1.0f, 1.0f, 1.0f };
        for (int slot = 0; slot < D3D11STATE_SHADOWMAP_NUM; ++slot)
            std::memcpy(pixelOther + D3D11CB_PO_SHADOWMAP + slot * D3D11CB_PO_SHADOWMAP_STRIDE, emptySlot, sizeof(emptySlot));
        D3D11State_MarkConstantDirty(D3D11_CB_PIXEL_OTHER);
    }
}
