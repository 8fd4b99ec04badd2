// Pixel shaders of Live2D drawables. The mask set-up pass writes the texture's alpha into
// the channel the drawable was given, limited to the mask's own rectangle; the masked pass
// multiplies the colour by that channel (or by its inverse for inverted masks).
#include "Live2DCommon.hlsli"

float4 PixelSetupMask(Live2DVertexOutput input) : SV_TARGET
{
    float alpha = MainTexture.Sample(MainSampler, input.Uv).a;
    float2 clip = input.ClipPosition.xy / input.ClipPosition.w;
    float inside = step(BaseColor.x, clip.x) * step(BaseColor.y, clip.y) * step(clip.x, BaseColor.z) * step(clip.y, BaseColor.w);
    return ChannelFlag * alpha * inside;
}

float4 PixelNormal(Live2DVertexOutput input) : SV_TARGET
{
    float4 color = MainTexture.Sample(MainSampler, input.Uv) * BaseColor;
    color.rgb *= color.a;
    return color;
}

float4 PixelMasked(Live2DVertexOutput input) : SV_TARGET
{
    float4 color = MainTexture.Sample(MainSampler, input.Uv) * BaseColor;
    color.rgb *= color.a;
    float2 maskUv = input.ClipPosition.xy / input.ClipPosition.w;
    float mask = dot(MaskTexture.Sample(MainSampler, maskUv), ChannelFlag);
    return color * mask;
}

float4 PixelMaskedInverted(Live2DVertexOutput input) : SV_TARGET
{
    float4 color = MainTexture.Sample(MainSampler, input.Uv) * BaseColor;
    color.rgb *= color.a;
    float2 maskUv = input.ClipPosition.xy / input.ClipPosition.w;
    float mask = dot(MaskTexture.Sample(MainSampler, maskUv), ChannelFlag);
    return color * (1.0f - mask);
}
