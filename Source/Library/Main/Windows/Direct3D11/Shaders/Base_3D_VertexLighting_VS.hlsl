// Vertex shader of lit 3D drawing with lighting per vertex (entry VS3D_Normal, vertex format 5).
// Macros: SHADOWMAP, PHONG (lighting moves to the pixel shader; this shader then only hands
// over the light attenuations), FOG_EXP / FOG_EXP2 / FOG_LINEAR, USE_SPE, LG_USE, and for
// lights 0-2 LGn_USE with LGn_POINT, LGn_SPOT or LGn_DIR. With SHADOWMAP_DRAW it transforms
// for drawing into a shadow map.

#include "Base_3D_VS_Common.hlsli"

VS3D_LIGHTING_OUTPUT VS3D_Normal(VS3D_VERTEX3D_INPUT In)
{
    VS3D_LIGHTING_OUTPUT Out;
    Ov3D_VertexCommon(In, Out);

#if defined(LG_USE) && !defined(SHADOWMAP_DRAW)
    float3 position = Out.ViewPosition;
    float3 normal = Out.ViewNormal;
    float4 attenuation = float4(1.0, 1.0, 1.0, 1.0);
#if defined(LG0_USE)
    attenuation.x = OvLight_Attenuation(0, OV_LG0_KIND, position);
#endif
#if defined(LG1_USE)
    attenuation.y = OvLight_Attenuation(1, OV_LG1_KIND, position);
#endif
#if defined(LG2_USE)
    attenuation.z = OvLight_Attenuation(2, OV_LG2_KIND, position);
#endif

#if defined(PHONG)
    Out.FogAtten.yzw = attenuation.xyz;
#else
    float3 diffuse = float3(0.0, 0.0, 0.0);
    float3 specular = float3(0.0, 0.0, 0.0);
    float3 ambient = float3(0.0, 0.0, 0.0);
#if defined(LG0_USE)
    OvLight_Accumulate(0, OV_LG0_KIND == OV_LIGHT_DIR, position, normal, attenuation.x, 1.0, diffuse, specular, ambient);
#endif
#if defined(LG1_USE)
    OvLight_Accumulate(1, OV_LG1_KIND == OV_LIGHT_DIR, position, normal, attenuation.y, 1.0, diffuse, specular, ambient);
#endif
#if defined(LG2_USE)
    OvLight_Accumulate(2, OV_LG2_KIND == OV_LIGHT_DIR, position, normal, attenuation.z, 1.0, diffuse, specular, ambient);
#endif
    Out.Diffuse = OvLight_Diffuse(diffuse, ambient, Out.Diffuse);
    Out.Specular = float4(specular * Out.Specular.rgb, 0.0);
#endif
#endif

    return Out;
}
