// The Direct3D 11 side of Graph images: the textures of each piece (cube maps, render targets,
// multisampling with resolve, an own depth buffer), image transfer with format conversion and
// mip-map generation, draw-target read-back and shadow-map targets. Called through the Graph
// module's dispatch functions (OvGraphPlatform.h) and by the drawing code's accessors below.
#pragma once

#include "OvGraphicsD3D11.h"
#include "OvGraph.h"

// The objects of one piece.
struct D3D11GraphPiece
{
    int Width, Height;
    ID3D11Texture2D *MultiSampleTexture;     // sample count above 1
    ID3D11Texture2D *Texture;
    ID3D11ShaderResourceView *ShaderView;
    int RenderViewNum;                       // faces x mip levels
    ID3D11RenderTargetView **RenderViews;    // render targets: [face * mips + mip]
    ID3D11Texture2D *DepthTexture;           // render targets with their own depth buffer
    int DepthViewNum;
    ID3D11DepthStencilView **DepthViews;     // one per mip level
    ID3D11ShaderResourceView *DepthShaderView;
};

// The back end's record of one GraphImage (GraphImage::BackEnd).
struct D3D11GraphTexture
{
    int FormatNumber;            // slot of D3D11Formats::Texture
    int DepthFormatNumber;       // 0, 1, 2 for 16, 24, 32 bits
    int CubeMap, RenderTarget, TextureOn, OwnDepth;
    int SampleCount, SampleQuality; // wished
    int UsedSampleCount, UsedSampleQuality;
    ID3D11Texture2D *OutsideTexture; // supplied from outside (not released here)
    int MipCount;
    int PieceNum;
    D3D11GraphPiece *Pieces;
};

// A shadow-map target.
struct D3D11ShadowMap
{
    int Width, Height;
    int DataBits;                // 16 or 32
    int IsFloat;
    ID3D11Texture2D *DepthTexture;
    ID3D11DepthStencilView *DepthView;
    ID3D11Texture2D *Texture;
    ID3D11RenderTargetView *RenderView;
    ID3D11ShaderResourceView *ShaderView;
};

// Accessors for the drawing code: the objects of a Graph's piece (no reference added).
ID3D11ShaderResourceView *Graphics_D3D11_Graph_GetShaderView(const GraphRecord *graph, int pieceIndex);
ID3D11Texture2D *Graphics_D3D11_Graph_GetTexture(const GraphRecord *graph, int pieceIndex);
ID3D11RenderTargetView *Graphics_D3D11_Graph_GetRenderView(const GraphRecord *graph, int surface, int mip);
// null: the Graph has no depth buffer of its own, use the screen's.
ID3D11DepthStencilView *Graphics_D3D11_Graph_GetDepthView(const GraphRecord *graph, int mip);

int Graphics_D3D11_Texture_Create(GraphImage *image, int handOver);
void Graphics_D3D11_Texture_Release(GraphImage *image);
int Graphics_D3D11_Texture_SetupCommonBuffer(std::size_t bytes);
void Graphics_D3D11_Texture_ReleaseCommonBuffer();
int Graphics_D3D11_BltBaseImageToGraphImage(GraphImage *image, const BaseImage *color, const BaseImage *alpha,
                                            const int *sourceRect, int destX, int destY, int handOver);
int Graphics_D3D11_MustConvertBlock(const GraphImage *image, int kind);

// Read-back of a draw target (graph null: the screen); one lock at a time. The rectangle is
// clamped to the target.
int Graphics_D3D11_DrawTarget_Lock(const int *rect, BaseImage *out, const GraphRecord *graph, int surface, int mip);
int Graphics_D3D11_DrawTarget_Unlock();
int Graphics_D3D11_Graph_CopyFromDrawTarget(const GraphRecord *source, const int *rect, GraphRecord *dest, int destX, int destY);

int Graphics_D3D11_ShadowMap_Create(D3D11ShadowMap *map, int handOver);
void Graphics_D3D11_ShadowMap_Release(D3D11ShadowMap *map);
