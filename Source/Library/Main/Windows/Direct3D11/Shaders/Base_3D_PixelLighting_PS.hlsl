// Pixel shader of lit 3D drawing with lighting per pixel (entry main).
// Macros: SHADOWMAP, USE_SPE, LG_USE, LGn_USE for lights 0-5 with LGn_POINT, LGn_SPOT or
// LGn_DIR, PRE_MUL_ALPHA, the blend-kind macro and the alpha-test macro. Shadow maps darken
// lights 0-2.

#include "Base_3D_PS_Common.hlsli"

#define OV_PIXEL_LIGHT(n, kind, shadowFactor) \
    OvLight_Accumulate(n, (kind) == OV_LIGHT_DIR, position, normal, \
                       OvLight_Attenuation(n, kind, position), shadowFactor, diffuse, specular, ambient);

float4 main(VS3D_LIGHTING_OUTPUT In) : SV_TARGET0
{
    float4 texel = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    float4 litDiffuse = In.Diffuse;
#if defined(USE_SPE)
    float4 litSpecular = In.Specular;
#else
    float4 litSpecular = float4(0.0, 0.0, 0.0, 0.0);
#endif

#if defined(LG_USE)
    float3 shadow = OvShadowMap_LightFactors(In);
    float3 position = In.ViewPosition;
    float3 normal = normalize(In.ViewNormal);
    float3 diffuse = float3(0.0, 0.0, 0.0);
    float3 specular = float3(0.0, 0.0, 0.0);
    float3 ambient = float3(0.0, 0.0, 0.0);
#if defined(LG0_USE)
    OV_PIXEL_LIGHT(0, OV_LG0_KIND, shadow.x)
#endif
#if defined(LG1_USE)
    OV_PIXEL_LIGHT(1, OV_LG1_KIND, shadow.y)
#endif
#if defined(LG2_USE)
    OV_PIXEL_LIGHT(2, OV_LG2_KIND, shadow.z)
#endif
#if defined(LG3_USE)
    OV_PIXEL_LIGHT(3, OV_LG3_KIND, 1.0)
#endif
#if defined(LG4_USE)
    OV_PIXEL_LIGHT(4, OV_LG4_KIND, 1.0)
#endif
#if defined(LG5_USE)
    OV_PIXEL_LIGHT(5, OV_LG5_KIND, 1.0)
#endif
    litDiffuse = OvLight_Diffuse(diffuse, ambient, In.Diffuse);
    litSpecular = float4(specular * litSpecular.rgb, 0.0);
#endif

    OV_3D_FINISH
    return color;
}
