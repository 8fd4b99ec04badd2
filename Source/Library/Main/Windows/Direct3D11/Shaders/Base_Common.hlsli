// Declarations shared by every shader of the package: the constant buffers at their fixed
// slots, the textures and samplers, and the interpolated record of the base shaders.
// The float indices in the comments are those of the constant buffers' CPU copies
// (OvGraphicsD3D11Shader.h), which must stay in step with this file.
// Nothing here may need more than the start-up shaders can use: no helper functions.
#ifndef OV_BASE_COMMON_HLSLI
#define OV_BASE_COMMON_HLSLI

// One light of the common buffer: 28 floats, seven float4.
struct OV_LIGHT
{
    int4   Type;             // x: 0 none, 1 point, 2 spot, 3 directional
    float4 PositionRange;    // xyz position in view space, w range squared
    float4 DirectionFalloff; // xyz direction in view space, w falloff
    float4 DiffuseSpotCos;   // rgb diffuse, w cos(phi / 2)
    float4 SpecularSpotDiv;  // rgb specular, w 1 / (cos(theta / 2) - cos(phi / 2))
    float4 Ambient;          // light ambient x material ambient
    float4 Attenuation;      // xyz attenuation 0, 1, 2
};

// Common buffer (768 bytes): vertex-shader slot 0 and pixel-shader slot 0.
cbuffer OV_COMMON : register(b0)
{
    OV_LIGHT g_Light[6];               // floats 0-167
    float4 g_MaterialDiffuse;          // 168-171
    float4 g_MaterialSpecular;         // 172-175
    float4 g_MaterialAmbientEmissive;  // 176-179: global ambient x material ambient + emissive
    float4 g_MaterialPower;            // 180: power (at least 1e-11), 181-183 reserved
    float4 g_Fog;                      // 184 end / (end - start), 185 -1 / (end - start), 186 density, 187 e
    float4 g_FogColor;                 // 188-190 colour, 191 1.0
};

// What the 2D and simple 3D vertex shaders hand to the base pixel shaders. Every variant
// writes every member, so that any vertex shader of the set links with any pixel shader.
struct VS_OUTPUT
{
    float4 Position   : SV_POSITION;
    float4 Diffuse    : COLOR0;
    float4 Specular   : COLOR1;
    float2 TexCoords0 : TEXCOORD0;
    float2 TexCoords1 : TEXCOORD1;
};

// What the simple-transfer vertex shaders hand to the transfer and mask pixel shaders.
struct STRETCHRECT_VS_OUTPUT
{
    float4 Position   : SV_POSITION;
    float2 TexCoords0 : TEXCOORD0;
    float2 TexCoords1 : TEXCOORD1;
};

#endif
