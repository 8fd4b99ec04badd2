// Vertex-shader side of the shared declarations: the vertex base and vertex other buffers.
// Matrices are stored transposed, so that mul(row vector, matrix) applies the graphics
// core's row-vector transforms unchanged.
#ifndef OV_BASE_VS_COMMON_HLSLI
#define OV_BASE_VS_COMMON_HLSLI

#include "Base_Common.hlsli"

// Vertex base buffer (256 bytes): vertex-shader slot 1.
cbuffer OV_VERTEX_BASE : register(b1)
{
    float4x4 g_AntiViewportMatrix; // floats 0-15: draw-area pixels to clip space (2D)
    float4x4 g_ProjectionMatrix;   // 16-31: view space to clip space
    float4   g_ViewMatrix[3];      // 32-43: columns 0-2 of world to view
    float4   g_WorldMatrix[3];     // 44-55: columns 0-2 of local to world
    float4   g_VertexBaseReserved; // 56-59
    float4   g_VertexSwitch;       // 60-63: z (62) 1.0 = vertex colours stand in for the material
};

// Vertex other buffer (288 bytes): vertex-shader slot 2.
cbuffer OV_VERTEX_OTHER : register(b2)
{
    float4x4 g_ShadowMapViewProjection[3]; // floats 0-47: world to each shadow map's clip space
    float4   g_TextureMatrix[2];           // 48-55: columns 0-1 of the texture-coordinate transform
    float4   g_VertexOtherReserved[4];     // 56-71
};

// Position through world, view and projection; the matrices are applied one by one so that
// the view-space position stays at hand for lighting and fog.
#define OV_LOCAL_TO_WORLD(p) float4(dot((p), g_WorldMatrix[0]), dot((p), g_WorldMatrix[1]), dot((p), g_WorldMatrix[2]), 1.0)
#define OV_WORLD_TO_VIEW(p)  float4(dot((p), g_ViewMatrix[0]), dot((p), g_ViewMatrix[1]), dot((p), g_ViewMatrix[2]), 1.0)
#define OV_LOCAL_TO_WORLD_DIR(n) float3(dot((n), g_WorldMatrix[0].xyz), dot((n), g_WorldMatrix[1].xyz), dot((n), g_WorldMatrix[2].xyz))
#define OV_WORLD_TO_VIEW_DIR(n)  float3(dot((n), g_ViewMatrix[0].xyz), dot((n), g_ViewMatrix[1].xyz), dot((n), g_ViewMatrix[2].xyz))
#define OV_TEXTURE_TRANSFORM(uv) float2(dot(float4((uv), 0.0, 1.0), g_TextureMatrix[0]), dot(float4((uv), 0.0, 1.0), g_TextureMatrix[1]))

#endif
