// Shared by the Live2D model shaders: the per-draw constants and the vertex layouts.
cbuffer Live2DConstants : register(b0)
{
    row_major float4x4 ProjectMatrix;   // model space to clip space
    row_major float4x4 ClipMatrix;      // model space to the mask texture's space
    float4 BaseColor;                   // premultiplied tint and opacity
    float4 ChannelFlag;                 // which channel of the mask texture this drawable uses
};

Texture2D MainTexture : register(t0);
Texture2D MaskTexture : register(t1);
SamplerState MainSampler : register(s0);

struct Live2DVertexInput
{
    float2 Position : POSITION0;
    float2 Uv : TEXCOORD0;
};

struct Live2DVertexOutput
{
    float4 Position : SV_POSITION;
    float2 Uv : TEXCOORD0;
    float4 ClipPosition : TEXCOORD1;
};
