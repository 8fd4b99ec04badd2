// Pixel shaders of 2D drawing, of the simple transfer and of the screen mask.
// 2D entries (compiled on first use): ps_normal, ps_blend_normal, ps_blend_wipe, ps_blend_alpha
// and ps_notex_normal, shaped by the blend-kind macros (MUL_BLEND, INVERSE_COLOR, MUL_X_4,
// PRE_MUL_ALPHA), IGNORE_COLOR, IGNORE_TEXALPHA and ALPHATEST_GREATER / ALPHATEST_MIX.
// Start-up entries: StretchRect_PS and the MaskBlend_ family, which must stay within the
// simplest compilers (no helper functions, no discard outside the alpha-test macros).

#include "Base_PS_Common.hlsli"

// The blend graph's texel, its colour replaced by the fixed blend-graph colour when asked.
#define OV_BLEND_TEXEL \
    float4 blendTexel = g_BlendTexture.Sample(g_BlendTextureSampler, In.TexCoords1); \
    blendTexel.rgb = lerp(blendTexel.rgb, g_BlendGraphColor.rgb, g_PixelSwitch.w);

// From the prepared texel to the output: ignore choices, vertex colour, blend kind, test.
#define OV_2D_FINISH \
    OV_TEXEL_IGNORE_COLOR \
    OV_TEXEL_IGNORE_ALPHA \
    float4 color; \
    OV_MODULATE \
    OV_BLEND_KIND \
    OV_ALPHA_TEST

float4 ps_normal(VS_OUTPUT In) : SV_TARGET0
{
    float4 texel = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    OV_2D_FINISH
    return color;
}

// Cross-fade: the drawn graph fades into the blend graph by the ratio in w.
float4 ps_blend_normal(VS_OUTPUT In) : SV_TARGET0
{
    float4 texel = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    OV_BLEND_TEXEL
    texel = lerp(texel, blendTexel, g_BlendGraphParam.w);
    OV_2D_FINISH
    return color;
}

// Wipe: the blend graph's brightness, scaled by z and moved by w, decides the opacity.
float4 ps_blend_wipe(VS_OUTPUT In) : SV_TARGET0
{
    float4 texel = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    OV_BLEND_TEXEL
    texel.a = texel.a * saturate(blendTexel.r * g_BlendGraphParam.z + g_BlendGraphParam.w);
    OV_2D_FINISH
    return color;
}

// Alpha blend graph: the blend graph's brightness is the drawn graph's opacity.
float4 ps_blend_alpha(VS_OUTPUT In) : SV_TARGET0
{
    float4 texel = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    OV_BLEND_TEXEL
    texel.a = texel.a * blendTexel.r;
    OV_2D_FINISH
    return color;
}

// Untextured drawing: the vertex colour alone.
float4 ps_notex_normal(VS_OUTPUT In) : SV_TARGET0
{
    float4 color = In.Diffuse;
    OV_PREMULTIPLY
    OV_BLEND_KIND
    OV_ALPHA_TEST
    return color;
}

// Simple transfer: the source texel unchanged.
float4 StretchRect_PS(STRETCHRECT_VS_OUTPUT In) : SV_TARGET0
{
    return g_Texture.Sample(g_TextureSampler, In.TexCoords0);
}

// Screen mask: texture 0 is the mask screen, texture 1 the mask. The output alpha says how
// much of the mask screen lands on the target (1 where drawing may change the screen), so
// the transfer must blend by source alpha. Drawing lands where the mask is zero; the reverse
// effect lands where it is not.
float4 MaskBlend_PS(STRETCHRECT_VS_OUTPUT In) : SV_TARGET0
{
    float4 color = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    float mask = g_BlendTexture.Sample(g_BlendTextureSampler, In.TexCoords1).r;
    color.a = (float)(mask < OV_HALF_STEP);
    return color;
}

float4 MaskBlend_ReverseEffect_PS(STRETCHRECT_VS_OUTPUT In) : SV_TARGET0
{
    float4 color = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    float mask = g_BlendTexture.Sample(g_BlendTextureSampler, In.TexCoords1).r;
    color.a = (float)(mask >= OV_HALF_STEP);
    return color;
}

// A graph as the mask: one channel (MASK_CH_A, _R, _G, _B) gives a graded mask.
#if defined(MASK_CH_R)
#define OV_MASK_CHANNEL r
#elif defined(MASK_CH_G)
#define OV_MASK_CHANNEL g
#elif defined(MASK_CH_B)
#define OV_MASK_CHANNEL b
#else
#define OV_MASK_CHANNEL a
#endif

float4 MaskBlend_UseGraphHandle_PS(STRETCHRECT_VS_OUTPUT In) : SV_TARGET0
{
    float4 color = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    float mask = g_BlendTexture.Sample(g_BlendTextureSampler, In.TexCoords1).OV_MASK_CHANNEL;
    color.a = 1.0 - mask;
    return color;
}

float4 MaskBlend_UseGraphHandle_ReverseEffect_PS(STRETCHRECT_VS_OUTPUT In) : SV_TARGET0
{
    float4 color = g_Texture.Sample(g_TextureSampler, In.TexCoords0);
    float mask = g_BlendTexture.Sample(g_BlendTextureSampler, In.TexCoords1).OV_MASK_CHANNEL;
    color.a = mask;
    return color;
}
