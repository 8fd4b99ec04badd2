// Vertex-shader half of the lit 3D shaders: transforms, material colours and shadow-map
// positions that both vertex-lighting and pixel-lighting vertex shaders produce alike.
#ifndef OV_BASE_3D_VS_COMMON_HLSLI
#define OV_BASE_3D_VS_COMMON_HLSLI

#include "Base_VS_Common.hlsli"
#include "Base_3D_Common.hlsli"

// Fills everything of the record but the lit colours and the light attenuations.
void Ov3D_VertexCommon(VS3D_VERTEX3D_INPUT In, out VS3D_LIGHTING_OUTPUT Out)
{
    float4 worldPosition = OV_LOCAL_TO_WORLD(float4(In.Position, 1.0));
    float4 viewPosition = OV_WORLD_TO_VIEW(worldPosition);
    Out.Position = mul(viewPosition, g_ProjectionMatrix);
    Out.ViewPosition = viewPosition.xyz;
    Out.ViewNormal = normalize(OV_WORLD_TO_VIEW_DIR(OV_LOCAL_TO_WORLD_DIR(In.Normal)));

    // The vertex-colour switch makes the vertex colours stand in for the material.
    Out.Diffuse = lerp(g_MaterialDiffuse, In.Diffuse, g_VertexSwitch.z);
    Out.Specular = lerp(g_MaterialSpecular, In.Specular, g_VertexSwitch.z);

    Out.TexCoords0 = OV_TEXTURE_TRANSFORM(In.TexCoords0);
    Out.TexCoords1 = In.TexCoords1;
    Out.FogAtten = float4(OvFog_Factor(viewPosition.z), 1.0, 1.0, 1.0);

#if defined(SHADOWMAP)
    Out.ShadowMap0 = mul(worldPosition, g_ShadowMapViewProjection[0]);
    Out.ShadowMap1 = mul(worldPosition, g_ShadowMapViewProjection[1]);
    Out.ShadowMap2 = mul(worldPosition, g_ShadowMapViewProjection[2]);
#elif defined(SHADOWMAP_DRAW)
    Out.ShadowMap0 = Out.Position;
    Out.ShadowMap1 = float4(0.0, 0.0, 0.0, 1.0);
    Out.ShadowMap2 = float4(0.0, 0.0, 0.0, 1.0);
#else
    Out.ShadowMap0 = float4(0.0, 0.0, 0.0, 1.0);
    Out.ShadowMap1 = float4(0.0, 0.0, 0.0, 1.0);
    Out.ShadowMap2 = float4(0.0, 0.0, 0.0, 1.0);
#endif
}

#endif
