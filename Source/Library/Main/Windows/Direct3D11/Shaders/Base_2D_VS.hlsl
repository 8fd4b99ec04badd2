// Vertex shaders of 2D drawing (vertex formats 0 to 2) and of the simple transfer (layouts 7
// and 8). Part of the start-up set: only what the simplest compilers take.
// VS2D_Normal: USE_DIFFUSE, USE_SPECULAR, USE_TEXCOORD0, USE_TEXCOORD1 pick the vertex members.

#include "Base_VS_Common.hlsli"

struct VS2D_INPUT
{
    float4 Position : POSITION0; // x, y in draw-area pixels, z, rhw
#if defined(USE_DIFFUSE)
    float4 Diffuse : COLOR0;
#endif
#if defined(USE_SPECULAR)
    float4 Specular : COLOR1;
#endif
#if defined(USE_TEXCOORD0)
    float2 TexCoords0 : TEXCOORD0;
#endif
#if defined(USE_TEXCOORD1)
    float2 TexCoords1 : TEXCOORD1;
#endif
};

VS_OUTPUT VS2D_Normal(VS2D_INPUT In)
{
    VS_OUTPUT Out;

    // Dividing the whole clip position by rhw keeps the picture where it is and gives the
    // rasterizer the w it needs for perspective-correct texture coordinates.
    float4 clipPosition = mul(float4(In.Position.xyz, 1.0), g_AntiViewportMatrix);
    Out.Position = clipPosition / In.Position.w;

#if defined(USE_DIFFUSE)
    Out.Diffuse = In.Diffuse;
#else
    Out.Diffuse = float4(1.0, 1.0, 1.0, 1.0);
#endif
#if defined(USE_SPECULAR)
    Out.Specular = In.Specular;
#else
    Out.Specular = float4(0.0, 0.0, 0.0, 0.0);
#endif
#if defined(USE_TEXCOORD0)
    Out.TexCoords0 = In.TexCoords0;
#else
    Out.TexCoords0 = float2(0.0, 0.0);
#endif
#if defined(USE_TEXCOORD1)
    Out.TexCoords1 = In.TexCoords1;
#else
    Out.TexCoords1 = float2(0.0, 0.0);
#endif
    return Out;
}

// Simple transfer: positions are already in clip space.
struct STRETCHRECT_VS_INPUT
{
    float2 Position   : POSITION0;
    float2 TexCoords0 : TEXCOORD0;
    float2 TexCoords1 : TEXCOORD1;
};

STRETCHRECT_VS_OUTPUT StretchRect_VS(STRETCHRECT_VS_INPUT In)
{
    STRETCHRECT_VS_OUTPUT Out;
    Out.Position = float4(In.Position, 0.0, 1.0);
    Out.TexCoords0 = In.TexCoords0;
    Out.TexCoords1 = In.TexCoords1;
    return Out;
}

// Simple transfer with eight coordinate sets, for pixel shaders given by the caller. The
// first two sets sit where the three-element form has them, so the plain transfer and mask
// pixel shaders link with this one too.
struct STRETCHRECT_TEX8_VS_INPUT
{
    float2 Position   : POSITION0;
    float2 TexCoords0 : TEXCOORD0;
    float2 TexCoords1 : TEXCOORD1;
    float2 TexCoords2 : TEXCOORD2;
    float2 TexCoords3 : TEXCOORD3;
    float2 TexCoords4 : TEXCOORD4;
    float2 TexCoords5 : TEXCOORD5;
    float2 TexCoords6 : TEXCOORD6;
    float2 TexCoords7 : TEXCOORD7;
};

struct STRETCHRECT_TEX8_VS_OUTPUT
{
    float4 Position   : SV_POSITION;
    float2 TexCoords0 : TEXCOORD0;
    float2 TexCoords1 : TEXCOORD1;
    float2 TexCoords2 : TEXCOORD2;
    float2 TexCoords3 : TEXCOORD3;
    float2 TexCoords4 : TEXCOORD4;
    float2 TexCoords5 : TEXCOORD5;
    float2 TexCoords6 : TEXCOORD6;
    float2 TexCoords7 : TEXCOORD7;
};

STRETCHRECT_TEX8_VS_OUTPUT StretchRect_Tex8_VS(STRETCHRECT_TEX8_VS_INPUT In)
{
    STRETCHRECT_TEX8_VS_OUTPUT Out;
    Out.Position = float4(In.Position, 0.0, 1.0);
    Out.TexCoords0 = In.TexCoords0;
    Out.TexCoords1 = In.TexCoords1;
    Out.TexCoords2 = In.TexCoords2;
    Out.TexCoords3 = In.TexCoords3;
    Out.TexCoords4 = In.TexCoords4;
    Out.TexCoords5 = In.TexCoords5;
    Out.TexCoords6 = In.TexCoords6;
    Out.TexCoords7 = In.TexCoords7;
    return Out;
}
