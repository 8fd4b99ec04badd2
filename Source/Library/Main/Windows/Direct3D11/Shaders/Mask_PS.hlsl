// The screen mask's alpha step, for draw targets with an alpha channel. The composition
// (MaskBlend_PS in Base_PS.hlsl) blends the mask screen onto the target by a value of 0 or 1
// in alpha (whether drawing lands there), which leaves the target's alpha at 1 wherever it
// landed. This second transfer, written to alpha only and blended with MIN, puts the drawn
// alpha there and keeps the target's alpha elsewhere: landing gives the drawn alpha (below the
// 1 left there), not landing gives 1 (above whatever the target held). MASK_REVERSE lets
// drawing land where the mask is set. Compiled on first use; no helper functions, for the
// simplest compilers ("pass", the natural name, is a keyword of the effect syntax).

#include "Base_PS_Common.hlsli"

float4 MaskAlpha_PS(STRETCHRECT_VS_OUTPUT In) : SV_TARGET0
{
    float4 color = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    float mask = g_BlendTexture.Sample(g_BlendTextureSampler, In.TexCoords1).r;
#if defined(MASK_REVERSE)
    float lands = (float)(mask >= OV_HALF_STEP);
#else
    float lands = (float)(mask < OV_HALF_STEP);
#endif
    return float4(0.0, 0.0, 0.0, 1.0 - lands * (1.0 - color.a));
}
