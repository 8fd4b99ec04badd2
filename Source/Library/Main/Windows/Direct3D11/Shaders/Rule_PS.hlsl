// Rule transitions, drawn through the simple transfer: texture 0 is the Graph, texture 1 the
// rule picture (Rule_PS) or the other Graph (Blended_PS), both read at the same pixel. The
// numbers come in g_BlendGraphParam: x the edge (or the cross-fade amount), y the steepness of
// the edge, z and w 1 when the first and second textures' alpha counts (0: opaque). The
// software composition (OvMemImgRule.cpp) follows the same formulas. Compiled on first use; no
// helper functions or ternaries, for the simplest compilers.

#include "Base_PS_Common.hlsli"

// Shown where the rule's brightness is below the edge, fading over 1 / steepness.
float4 Rule_PS(STRETCHRECT_VS_OUTPUT In) : SV_TARGET0
{
    float4 color = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    float3 rule = g_BlendTexture.Sample(g_BlendTextureSampler, In.TexCoords1).rgb;
    float brightness = dot(rule, float3(0.299, 0.587, 0.114));
    color.a = lerp(1.0, color.a, g_BlendGraphParam.z) * saturate((g_BlendGraphParam.x - brightness) * g_BlendGraphParam.y);
    return color;
}

// The first Graph fading into the second by the amount in x.
float4 Blended_PS(STRETCHRECT_VS_OUTPUT In) : SV_TARGET0
{
    float4 first = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    float4 second = g_BlendTexture.Sample(g_BlendTextureSampler, In.TexCoords1);
    first.a = lerp(1.0, first.a, g_BlendGraphParam.z);
    second.a = lerp(1.0, second.a, g_BlendGraphParam.w);
    return lerp(first, second, g_BlendGraphParam.x);
}
