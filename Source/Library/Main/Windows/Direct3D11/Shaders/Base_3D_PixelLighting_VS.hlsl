// Vertex shader of lit 3D drawing with lighting per pixel (entry VS3D_Normal, vertex format 5).
// Macros: SHADOWMAP and FOG_EXP / FOG_EXP2 / FOG_LINEAR; the lights are the pixel shader's.

#include "Base_3D_VS_Common.hlsli"

VS3D_LIGHTING_OUTPUT VS3D_Normal(VS3D_VERTEX3D_INPUT In)
{
    VS3D_LIGHTING_OUTPUT Out;
    Ov3D_VertexCommon(In, Out);
    return Out;
}
