// Pixel-shader side of the shared declarations: the pixel base and pixel other buffers, the
// texture slots, and the colour steps that every drawing pixel shader shares, written as
// macros so that the shaders of the start-up set stay within the simplest compilers.
#ifndef OV_BASE_PS_COMMON_HLSLI
#define OV_BASE_PS_COMMON_HLSLI

#include "Base_Common.hlsli"

// Pixel base buffer (80 bytes): pixel-shader slot 1.
cbuffer OV_PIXEL_BASE : register(b1)
{
    float4 g_BlendGraphParam; // floats 0-3: cross-fade (1, 1, 1, ratio), wipe (0, 0, scale, offset)
    float4 g_AlphaTestRef;    // 4-7: y (5) reference / 255
    int4   g_AlphaTestFunc;   // 8-11: x (8) comparison function, D3D11_COMPARISON_ numbering
    float4 g_PixelSwitch;     // 12-15: w (15) 1.0 = the blend graph's colour is g_BlendGraphColor
    float4 g_BlendGraphColor; // 16-19
};

// Pixel other buffer (96 bytes): pixel-shader slot 2. Per shadow-map slot i, [2i] holds the
// depth adjustment, the gradation range and the enables of lights 0 and 1, [2i + 1].x the
// enable of light 2. A slot without a shadow map has adjustment 1.0, which shadows nothing.
cbuffer OV_PIXEL_OTHER : register(b2)
{
    float4 g_ShadowMapParam[6]; // floats 0-23
};

Texture2D    g_Texture             : register(t0);
SamplerState g_TextureSampler      : register(s0);
Texture2D    g_BlendTexture        : register(t1);
SamplerState g_BlendTextureSampler : register(s1);

// Half of one 8-bit step: comparisons of a texel's alpha with a reference of value / 255 are
// made on the byte grid, so that float rounding cannot flip an equal pair.
#define OV_HALF_STEP (0.5 / 255.0)

// The colour steps below are object-like macros over fixed local names, because the
// simplest compilers' preprocessors do not pass a macro's parameters on to a macro it calls:
// `texel` is the sampled texel, `color` the colour being built (straight vertex colour in
// `In.Diffuse`), `fog` the fog factor (1 without fog, 0 where only the fog colour remains).

// The texel as the ignore choices want it (2D drawing).
#if defined(IGNORE_COLOR) && defined(PRE_MUL_ALPHA)
#define OV_TEXEL_IGNORE_COLOR texel.rgb = float3(texel.a, texel.a, texel.a);
#elif defined(IGNORE_COLOR)
#define OV_TEXEL_IGNORE_COLOR texel.rgb = float3(1.0, 1.0, 1.0);
#else
#define OV_TEXEL_IGNORE_COLOR
#endif
#if defined(IGNORE_TEXALPHA)
#define OV_TEXEL_IGNORE_ALPHA texel.a = 1.0;
#else
#define OV_TEXEL_IGNORE_ALPHA
#endif

// Modulation of the texel by the straight vertex colour; premultiplied texels need the
// colour's alpha on their colour too.
#if defined(PRE_MUL_ALPHA)
#define OV_MODULATE color = texel * In.Diffuse; color.rgb = color.rgb * In.Diffuse.a;
#define OV_PREMULTIPLY color.rgb = color.rgb * color.a;
#else
#define OV_MODULATE color = texel * In.Diffuse;
#define OV_PREMULTIPLY
#endif

// What the blend state alone cannot do for the blend kinds: multiply needs the colour pulled
// towards white where it is transparent, inverse inverts, the x4 kinds brighten.
#if defined(MUL_BLEND)
#define OV_BLEND_KIND color.rgb = lerp(float3(1.0, 1.0, 1.0), color.rgb, color.a);
#elif defined(INVERSE_COLOR) && defined(PRE_MUL_ALPHA)
#define OV_BLEND_KIND color.rgb = float3(color.a, color.a, color.a) - color.rgb;
#elif defined(INVERSE_COLOR)
#define OV_BLEND_KIND color.rgb = float3(1.0, 1.0, 1.0) - color.rgb;
#elif defined(MUL_X_4)
#define OV_BLEND_KIND color.rgb = color.rgb * 4.0;
#else
#define OV_BLEND_KIND
#endif

// Fog towards the fog colour.
#if defined(PRE_MUL_ALPHA)
#define OV_FOG color.rgb = lerp(g_FogColor.rgb * color.a, color.rgb, fog);
#else
#define OV_FOG color.rgb = lerp(g_FogColor.rgb, color.rgb, fog);
#endif

// Alpha test of color.a. A test that is switched off keeps the greater variant with a
// reference below 0.
#if defined(ALPHATEST_GREATER)
#define OV_ALPHA_TEST if (color.a <= g_AlphaTestRef.y + OV_HALF_STEP) { discard; }
#elif defined(ALPHATEST_MIX)
#define OV_ALPHA_TEST \
    { \
        float alphaDiff = color.a - g_AlphaTestRef.y; \
        int alphaFunc = g_AlphaTestFunc.x; \
        bool alphaPass = true; \
        if (alphaFunc == 1) { alphaPass = false; } \
        if (alphaFunc == 2) { alphaPass = alphaDiff < -OV_HALF_STEP; } \
        if (alphaFunc == 3) { alphaPass = abs(alphaDiff) <= OV_HALF_STEP; } \
        if (alphaFunc == 4) { alphaPass = alphaDiff <= OV_HALF_STEP; } \
        if (alphaFunc == 5) { alphaPass = alphaDiff > OV_HALF_STEP; } \
        if (alphaFunc == 6) { alphaPass = abs(alphaDiff) > OV_HALF_STEP; } \
        if (alphaFunc == 7) { alphaPass = alphaDiff >= -OV_HALF_STEP; } \
        if (!alphaPass) { discard; } \
    }
#else
#define OV_ALPHA_TEST
#endif

#endif
