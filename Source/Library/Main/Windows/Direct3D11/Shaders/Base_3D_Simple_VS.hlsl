// Vertex shader of unlit 3D drawing for vertex formats 3 to 6 (no macro: position and colour;
// USE_TEXCOORD0; USE_VERTEX3D; USE_VERTEX3DSHADER). Part of the start-up set: its byte code
// also defines the input layouts of those formats.

#include "Base_VS_Common.hlsli"

#if defined(USE_VERTEX3D) || defined(USE_VERTEX3DSHADER)
#define OV_HAS_FULL_VERTEX
#endif

struct VS3D_INPUT
{
    float3 Position : POSITION0;
#if defined(USE_VERTEX3DSHADER)
    float4 SubPosition : POSITION1;
#endif
#if defined(OV_HAS_FULL_VERTEX)
    float3 Normal : NORMAL0;
#endif
#if defined(USE_VERTEX3DSHADER)
    float3 Tangent  : TANGENT0;
    float3 Binormal : BINORMAL0;
#endif
    float4 Diffuse : COLOR0;
#if defined(OV_HAS_FULL_VERTEX)
    float4 Specular : COLOR1;
#endif
#if defined(USE_TEXCOORD0) || defined(OV_HAS_FULL_VERTEX)
    float2 TexCoords0 : TEXCOORD0;
#endif
#if defined(OV_HAS_FULL_VERTEX)
    float2 TexCoords1 : TEXCOORD1;
#endif
};

VS_OUTPUT VS3D_Normal(VS3D_INPUT In)
{
    VS_OUTPUT Out;

    float4 localPosition = float4(In.Position, 1.0);
    float4 worldPosition = OV_LOCAL_TO_WORLD(localPosition);
    float4 viewPosition = OV_WORLD_TO_VIEW(worldPosition);
    Out.Position = mul(viewPosition, g_ProjectionMatrix);

    Out.Diffuse = In.Diffuse;
#if defined(OV_HAS_FULL_VERTEX)
    Out.Specular = In.Specular;
    Out.TexCoords1 = In.TexCoords1;
#else
    Out.Specular = float4(0.0, 0.0, 0.0, 0.0);
    Out.TexCoords1 = float2(0.0, 0.0);
#endif
#if defined(USE_TEXCOORD0) || defined(OV_HAS_FULL_VERTEX)
    Out.TexCoords0 = OV_TEXTURE_TRANSFORM(In.TexCoords0);
#else
    Out.TexCoords0 = float2(0.0, 0.0);
#endif
    return Out;
}
