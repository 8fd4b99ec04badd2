// Pixel-shader half of the lit 3D shaders: the shadow maps and the steps from lit colours to
// the output that vertex-lighting and pixel-lighting pixel shaders share.
#ifndef OV_BASE_3D_PS_COMMON_HLSLI
#define OV_BASE_3D_PS_COMMON_HLSLI

#include "Base_PS_Common.hlsli"
#include "Base_3D_Common.hlsli"

Texture2D    g_ShadowMap0        : register(t8);
SamplerState g_ShadowMap0Sampler : register(s8);
Texture2D    g_ShadowMap1        : register(t9);
SamplerState g_ShadowMap1Sampler : register(s9);
Texture2D    g_ShadowMap2        : register(t10);
SamplerState g_ShadowMap2Sampler : register(s10);

// How far a point lies in the shadow of one shadow map (0 lit, 1 shadowed). The map holds the
// nearest depth; the adjustment keeps surfaces from shadowing themselves, the gradation range
// softens the edge (0 = hard).
float OvShadowMap_Amount(Texture2D map, SamplerState mapSampler, float4 position, float4 param)
{
    float2 uv = position.xy / position.w * float2(0.5, -0.5) + 0.5;
    float depth = position.z / position.w;
    float nearest = map.Sample(mapSampler, uv).r;
    return saturate((depth - param.x - nearest) / max(param.y, 1e-6));
}

// Shadow factors of lights 0-2 (1 = unshadowed) at the pixel.
float3 OvShadowMap_LightFactors(VS3D_LIGHTING_OUTPUT In)
{
#if defined(SHADOWMAP)
    float amount0 = OvShadowMap_Amount(g_ShadowMap0, g_ShadowMap0Sampler, In.ShadowMap0, g_ShadowMapParam[0]);
    float amount1 = OvShadowMap_Amount(g_ShadowMap1, g_ShadowMap1Sampler, In.ShadowMap1, g_ShadowMapParam[2]);
    float amount2 = OvShadowMap_Amount(g_ShadowMap2, g_ShadowMap2Sampler, In.ShadowMap2, g_ShadowMapParam[4]);
    float3 enable0 = float3(g_ShadowMapParam[0].zw, g_ShadowMapParam[1].x);
    float3 enable1 = float3(g_ShadowMapParam[2].zw, g_ShadowMapParam[3].x);
    float3 enable2 = float3(g_ShadowMapParam[4].zw, g_ShadowMapParam[5].x);
    return (1.0 - amount0 * enable0) * (1.0 - amount1 * enable1) * (1.0 - amount2 * enable2);
#else
    return float3(1.0, 1.0, 1.0);
#endif
}

// From the lit colours to the output: texel, specular, blend kind, fog, alpha test. Needs
// `In`, `texel`, `litDiffuse` and `litSpecular` in scope and declares `color` and `fog`.
#if defined(PRE_MUL_ALPHA)
#define OV_3D_FINISH \
    float4 color = texel * litDiffuse; \
    color.rgb = (color.rgb * litDiffuse.a + litSpecular.rgb * color.a); \
    float fog = In.FogAtten.x; \
    OV_BLEND_KIND \
    OV_FOG \
    OV_ALPHA_TEST
#else
#define OV_3D_FINISH \
    float4 color = texel * litDiffuse; \
    color.rgb = color.rgb + litSpecular.rgb; \
    float fog = In.FogAtten.x; \
    OV_BLEND_KIND \
    OV_FOG \
    OV_ALPHA_TEST
#endif

#endif
