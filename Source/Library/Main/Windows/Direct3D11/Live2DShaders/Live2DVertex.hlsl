// Vertex shaders of Live2D drawables: the mask set-up pass (into the mask texture) and the
// normal and masked passes (onto the draw target).
#include "Live2DCommon.hlsli"

Live2DVertexOutput VertSetupMask(Live2DVertexInput input)
{
    Live2DVertexOutput output;
    float4 position = float4(input.Position, 0.0f, 1.0f);
    output.Position = mul(position, ProjectMatrix);
    output.ClipPosition = mul(position, ProjectMatrix);
    output.Uv = float2(input.Uv.x, 1.0f - input.Uv.y);
    return output;
}

Live2DVertexOutput VertNormal(Live2DVertexInput input)
{
    Live2DVertexOutput output;
    float4 position = float4(input.Position, 0.0f, 1.0f);
    output.Position = mul(position, ProjectMatrix);
    output.ClipPosition = position;
    output.Uv = float2(input.Uv.x, 1.0f - input.Uv.y);
    return output;
}

Live2DVertexOutput VertMasked(Live2DVertexInput input)
{
    Live2DVertexOutput output;
    float4 position = float4(input.Position, 0.0f, 1.0f);
    output.Position = mul(position, ProjectMatrix);
    output.ClipPosition = mul(position, ClipMatrix);
    output.Uv = float2(input.Uv.x, 1.0f - input.Uv.y);
    return output;
}
