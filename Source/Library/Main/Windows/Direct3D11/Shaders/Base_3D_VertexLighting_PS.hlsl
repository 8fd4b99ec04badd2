// Pixel shader of lit 3D drawing with lighting per vertex (entry PS3D_Normal).
// Macros: SHADOWMAP, PHONG (light per pixel from the attenuations of the vertex shader),
// USE_SPE, LG_USE, LGn_USE for lights 0-2 with LGn_DIR for directional ones, PRE_MUL_ALPHA,
// the blend-kind macro and the alpha-test macro. With SHADOWMAP_DRAW it writes the depth
// into a shadow map instead.

#include "Base_3D_PS_Common.hlsli"

#if defined(LG0_DIR)
#define OV_LG0_DIRECTIONAL true
#else
#define OV_LG0_DIRECTIONAL false
#endif
#if defined(LG1_DIR)
#define OV_LG1_DIRECTIONAL true
#else
#define OV_LG1_DIRECTIONAL false
#endif
#if defined(LG2_DIR)
#define OV_LG2_DIRECTIONAL true
#else
#define OV_LG2_DIRECTIONAL false
#endif

float4 PS3D_Normal(VS3D_LIGHTING_OUTPUT In) : SV_TARGET0
{
    float4 texel = g_Texture.Sample(g_TextureSampler, In.TexCoords0);

#if defined(SHADOWMAP_DRAW)
    float depth = In.ShadowMap0.z / In.ShadowMap0.w;
    float4 color = float4(depth, depth, depth, texel.a * In.Diffuse.a);
    OV_ALPHA_TEST
    return color;
#else
    float3 shadow = OvShadowMap_LightFactors(In);
    float4 litDiffuse = In.Diffuse;
#if defined(USE_SPE)
    float4 litSpecular = In.Specular;
#else
    float4 litSpecular = float4(0.0, 0.0, 0.0, 0.0);
#endif

#if defined(LG_USE) && defined(PHONG)
    float3 position = In.ViewPosition;
    float3 normal = normalize(In.ViewNormal);
    float3 diffuse = float3(0.0, 0.0, 0.0);
    float3 specular = float3(0.0, 0.0, 0.0);
    float3 ambient = float3(0.0, 0.0, 0.0);
#if defined(LG0_USE)
    OvLight_Accumulate(0, OV_LG0_DIRECTIONAL, position, normal, In.FogAtten.y, shadow.x, diffuse, specular, ambient);
#endif
#if defined(LG1_USE)
    OvLight_Accumulate(1, OV_LG1_DIRECTIONAL, position, normal, In.FogAtten.z, shadow.y, diffuse, specular, ambient);
#endif
#if defined(LG2_USE)
    OvLight_Accumulate(2, OV_LG2_DIRECTIONAL, position, normal, In.FogAtten.w, shadow.z, diffuse, specular, ambient);
#endif
    litDiffuse = OvLight_Diffuse(diffuse, ambient, In.Diffuse);
    litSpecular = float4(specular * litSpecular.rgb, 0.0);
#elif defined(LG_USE)
    // Lit per vertex: the light sums are gone, so the first light's shadow darkens the result.
    litDiffuse.rgb *= shadow.x;
    litSpecular.rgb *= shadow.x;
#endif

    OV_3D_FINISH
    return color;
#endif
}
