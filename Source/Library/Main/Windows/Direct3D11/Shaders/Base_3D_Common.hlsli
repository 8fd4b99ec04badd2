// Shared by the lit 3D shaders (vertex lighting, pixel lighting, shadow-map drawing): the
// vertex they read, the record their vertex and pixel shaders share, and the light, fog and
// shadow helpers. These shaders are compiled on first use and need a full HLSL compiler.
//
// Light macros: LG_USE when any light is on; LGn_USE for light n, with LGn_POINT, LGn_SPOT or
// LGn_DIR for its kind (the vertex-lighting pixel shader only tells LGn_DIR apart). Lights
// are sorted so that directional lights come first, then spot, then point lights.
#ifndef OV_BASE_3D_COMMON_HLSLI
#define OV_BASE_3D_COMMON_HLSLI

#include "Base_Common.hlsli"

#define OV_LIGHT_POINT 1
#define OV_LIGHT_SPOT  2
#define OV_LIGHT_DIR   3

// The kind of each light slot, from its LGn_POINT / LGn_SPOT macro (directional otherwise).
#if defined(LG0_POINT)
#define OV_LG0_KIND OV_LIGHT_POINT
#elif defined(LG0_SPOT)
#define OV_LG0_KIND OV_LIGHT_SPOT
#else
#define OV_LG0_KIND OV_LIGHT_DIR
#endif
#if defined(LG1_POINT)
#define OV_LG1_KIND OV_LIGHT_POINT
#elif defined(LG1_SPOT)
#define OV_LG1_KIND OV_LIGHT_SPOT
#else
#define OV_LG1_KIND OV_LIGHT_DIR
#endif
#if defined(LG2_POINT)
#define OV_LG2_KIND OV_LIGHT_POINT
#elif defined(LG2_SPOT)
#define OV_LG2_KIND OV_LIGHT_SPOT
#else
#define OV_LG2_KIND OV_LIGHT_DIR
#endif
#if defined(LG3_POINT)
#define OV_LG3_KIND OV_LIGHT_POINT
#elif defined(LG3_SPOT)
#define OV_LG3_KIND OV_LIGHT_SPOT
#else
#define OV_LG3_KIND OV_LIGHT_DIR
#endif
#if defined(LG4_POINT)
#define OV_LG4_KIND OV_LIGHT_POINT
#elif defined(LG4_SPOT)
#define OV_LG4_KIND OV_LIGHT_SPOT
#else
#define OV_LG4_KIND OV_LIGHT_DIR
#endif
#if defined(LG5_POINT)
#define OV_LG5_KIND OV_LIGHT_POINT
#elif defined(LG5_SPOT)
#define OV_LG5_KIND OV_LIGHT_SPOT
#else
#define OV_LG5_KIND OV_LIGHT_DIR
#endif

// Vertex format 5.
struct VS3D_VERTEX3D_INPUT
{
    float3 Position   : POSITION0;
    float3 Normal     : NORMAL0;
    float4 Diffuse    : COLOR0;
    float4 Specular   : COLOR1;
    float2 TexCoords0 : TEXCOORD0;
    float2 TexCoords1 : TEXCOORD1;
};

// Every lit variant writes the whole record, so that any vertex shader of a family links with
// any pixel shader of it.
struct VS3D_LIGHTING_OUTPUT
{
    float4 Position     : SV_POSITION;
    float4 Diffuse      : COLOR0;    // lit diffuse (vertex lighting without PHONG), else the material's
    float4 Specular     : COLOR1;    // lit specular (vertex lighting without PHONG), else the material's
    float2 TexCoords0   : TEXCOORD0;
    float2 TexCoords1   : TEXCOORD1;
    float3 ViewPosition : TEXCOORD2;
    float3 ViewNormal   : TEXCOORD3;
    float4 FogAtten     : TEXCOORD4; // x fog factor (1 = no fog); y, z, w attenuation of lights 0-2 (PHONG)
    float4 ShadowMap0   : TEXCOORD5; // position in each shadow map's clip space (SHADOWMAP);
    float4 ShadowMap1   : TEXCOORD6; // shadow-map drawing keeps its own clip position in ShadowMap0
    float4 ShadowMap2   : TEXCOORD7;
};

// Distance attenuation and spot cone of light n at a view-space position (1 for directional).
float OvLight_Attenuation(int n, int kind, float3 viewPosition)
{
    if (kind == OV_LIGHT_DIR)
        return 1.0;
    float3 toLight = g_Light[n].PositionRange.xyz - viewPosition;
    float distanceSq = dot(toLight, toLight);
    if (distanceSq > g_Light[n].PositionRange.w)
        return 0.0;
    float dist = sqrt(distanceSq);
    float3 att = g_Light[n].Attenuation.xyz;
    float attenuation = 1.0 / max(att.x + att.y * dist + att.z * distanceSq, 1e-6);
    if (kind == OV_LIGHT_SPOT)
    {
        float cosAngle = dot(-toLight / max(dist, 1e-6), g_Light[n].DirectionFalloff.xyz);
        float cone = saturate((cosAngle - g_Light[n].DiffuseSpotCos.w) * g_Light[n].SpecularSpotDiv.w);
        attenuation *= cone > 0.0 ? pow(cone, g_Light[n].DirectionFalloff.w) : 0.0;
    }
    return attenuation;
}

// Adds light n's diffuse, specular and ambient share at a view-space point. The shadow factor
// darkens what the light gives directly, never its ambient share.
void OvLight_Accumulate(int n, bool directional, float3 viewPosition, float3 normal, float attenuation,
                        float shadow, inout float3 diffuse, inout float3 specular, inout float3 ambient)
{
    float3 toLight = directional ? -g_Light[n].DirectionFalloff.xyz
                                 : normalize(g_Light[n].PositionRange.xyz - viewPosition);
    float lambert = saturate(dot(normal, toLight));
    diffuse += g_Light[n].DiffuseSpotCos.rgb * (lambert * attenuation * shadow);
#if defined(USE_SPE)
    float3 halfway = normalize(toLight - normalize(viewPosition));
    float highlight = lambert > 0.0 ? pow(saturate(dot(normal, halfway)), g_MaterialPower.x) : 0.0;
    specular += g_Light[n].SpecularSpotDiv.rgb * (highlight * attenuation * shadow);
#endif
    ambient += g_Light[n].Ambient.rgb * attenuation;
}

// Lit colours from the light sums and the material colours.
float4 OvLight_Diffuse(float3 diffuse, float3 ambient, float4 materialDiffuse)
{
    return float4(diffuse * materialDiffuse.rgb + ambient + g_MaterialAmbientEmissive.rgb, materialDiffuse.a);
}

// Fog factor at a view-space depth: 1 without fog, 0 where only the fog colour remains.
float OvFog_Factor(float viewZ)
{
#if defined(FOG_LINEAR)
    return saturate(viewZ * g_Fog.y + g_Fog.x);
#elif defined(FOG_EXP)
    return saturate(1.0 / pow(g_Fog.w, viewZ * g_Fog.z));
#elif defined(FOG_EXP2)
    float d = viewZ * g_Fog.z;
    return saturate(1.0 / pow(g_Fog.w, d * d));
#else
    return 1.0;
#endif
}

#endif
