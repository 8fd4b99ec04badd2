// Graph handles: pictures the graphics core can draw or draw into. A Graph shows a rectangle
// of a shared, reference-counted GraphImage whose pixels live in back-end textures (split into
// pieces the device can hold) or, in software mode, in a MEMIMG. Used by the public image
// functions, the drawing code (sprites, Graph draw targets) and the window's paused screen.
#pragma once

#include "OvBaseImage.h"
#include "OvCompiler.h"
#include "OvHandle.h"
#include "OvMemImg.h"

enum
{
    GRAPH_DRAWPIECE_ROOM = 4,    // draw pieces held in the record itself; it grows for more
    GRAPH_AXIS_PIECE_MAX = 32,   // pieces per axis: a 32-bit size split by the rule needs fewer
};

// One texture piece as a Graph shows it.
struct GraphDrawPiece
{
    int PieceIndex;              // index into the GraphImage's piece table
    float X1, Y1, X2, Y2;        // the part of the Graph it covers, in Graph pixels
    float U1, V1, U2, V2;        // texture coordinates of that part in the piece's texture
};

// One texture of a GraphImage: where its part of the image lies and how big the texture is.
struct GraphImagePiece
{
    int X, Y;                    // position of the part in the image
    int Width, Height;           // size of the part
    int TexWidth, TexHeight;     // size of the texture that holds it (at least the part's)
};

// How a GraphImage keeps its pixels; the back end derives its texture format from it.
struct GraphImageFormat
{
    int Hardware;                // 1: back-end textures; 0: the software image
    int ColorBits;               // 16 or 32
    int HasAlpha;
    int AlphaTest;
    int IsFloat;
    int ChannelNum, ChannelBits; // 0 for the usual colour formats
    int BlockFormat;             // 0, or the block-compressed code of the source (ColorFormat::Format)
    int MipCount;                // 0 and 1: one level; more rounds the textures up to powers of two
    int IsScreen;                // can be a draw target
    int CubeMap;
    int SampleCount, SampleQuality;
    int OwnDepth;                // a draw target with its own depth buffer
    int DepthIndex;              // 0, 1, 2 for 16, 24, 32 bits
};

// Creation settings copied into a new Graph.
struct GraphCreateParams
{
    int UseTransColor;
    std::uint32_t TransColor;    // 0xRRGGBB
    int MipCount;
    int KeepFlag;                // survives the graphics shutdown
    int NotUseAlpha;             // drop the source's alpha channel
    int SampleCount;             // drawable screens: multisampling wished (0 and 1: none)
    int SampleQuality;
    int OwnDepth;                // drawable screens: a depth buffer of their own
};

// What a Graph was loaded from, so that its pixels can be made again after the back end lost
// its textures. Shared by every Graph made from one load.
struct GraphRestoreSource
{
    int RefCount;
    OvWChar *FileName;           // tracked copy, or null for image data in memory
    void *Data;                  // tracked copy of the encoded data, or null
    std::size_t DataSize;
    GraphCreateParams Params;
};

struct GraphImage
{
    int RefCount;
    GraphImageFormat Format;
    int Width, Height;
    int HasAlpha;
    int IsScreen;
    int PieceNum;
    int PieceNumX, PieceNumY;    // the pieces form a grid, row by row
    GraphImagePiece *Pieces;
    void *BackEnd;               // the back end's texture record, owned by the back end
    MEMIMG Soft;                 // software mode: the whole image
    int Restored;                // scratch flag of the restore walk
};

struct GraphRecord
{
    HandleHeader Header;
    GraphRestoreSource *RestoreSource;
    GraphImage *Image;
    int UsePosX, UsePosY;
    float UsePosXF, UsePosYF;
    int Width, Height;
    float WidthF, HeightF;
    int KeepFlag;
    MEMIMG SoftView;             // software mode: the Graph's rectangle of the image
    int DrawPieceNum;
    GraphDrawPiece *DrawPieces;  // DrawPieceRoom, grown with the record when more are needed
    GraphDrawPiece DrawPieceRoom[GRAPH_DRAWPIECE_ROOM]; // stays last
};

// Live Graph (after waiting for its asynchronous load), else null.
GraphRecord *Graph_Get(int handle);
// The "Graph" handle type's delete callback and the per-record dump line.
int Graph_Delete(HandleHeader *record);
int Graph_Dump(HandleHeader *record);
// One dump line per live Graph; the number of Graphs listed.
int Graph_DumpAll();
// Deletes every Graph without the keep flag (graphics shutdown).
int Graph_DeleteAllUnkept();
int Graph_RecordSize();

void Graph_DefaultCreateParams(GraphCreateParams *params);
// Splits one axis into texture sizes by the device limit; the number of pieces, or -1.
int Graph_SplitAxis(int size, int maxSize, int blockAlign, int *sizes, int maxPieces);

// Creation. Each returns the new handle, or -1 with a log line (nothing is left behind).
// source: optional restore source; the new Graph takes its own reference.
int Graph_CreateFromBaseImage(const BaseImage *color, const BaseImage *alpha, const GraphCreateParams *params,
                              GraphRestoreSource *source);
// Graph_CreateFromBaseImage into a record made by CreateHandle (a placeholder of an asynchronous load); on
// failure the caller deletes the record.
int Graph_FillFromBaseImage(int handle, const BaseImage *color, const BaseImage *alpha, const GraphCreateParams *params,
                            GraphRestoreSource *source);
// A Graph from a file, loaded in the background (OvGraphAsync.cpp): the load-pending handle at
// once, or -1 when the load could not be queued.
int Graph_LoadFileAsync(const OvWChar *path);
int Graph_CreateScreen(int width, int height, int useAlpha, const GraphCreateParams *params);
int Graph_CreateView(int graph, int x, int y, int width, int height);
int Graph_CreateDivided(int graph, int columns, int rows, int tileWidth, int tileHeight, int *outHandles);

// A conversion of the whole colour image (alpha image optional: its red becomes alpha) into
// dest; the caller narrows the rectangle and sets the destination point.
void Graph_InitConvert(ColorConvertRequest *q, void *dest, int destPitch, const ColorFormat *destFormat, const BaseImage *color,
                       const BaseImage *alpha);
// A base image describing a MEMIMG view in place (no copy; not to be released).
void Graph_DescribeMemImg(const MEMIMG *view, BaseImage *out);
// Pixels of a live Graph's image, replaced from a base image at (destX, destY) of the Graph.
int Graph_TransferBaseImage(GraphRecord *graph, const BaseImage *color, const BaseImage *alpha, int destX, int destY,
                            int useTransColor, std::uint32_t transColor);
// Copies (x1, y1)-(x2, y2) of the current draw target into the Graph (sizes must match).
int Graph_CopyFromTarget(int x1, int y1, int x2, int y2, int graph);
// Puts the Graph on the current draw target at (x, y) as it is (a copy, not a sprite draw);
// alphaBlend blends by its alpha (Direct3D 11; software mode copies). 0 or -1.
int Graph_PutToTarget(int graph, int x, int y, int alphaBlend);
// Reads the Graph's pixels back into a new B8G8R8A8 base image (the caller releases it).
int Graph_ReadPixels(int graph, BaseImage *out);

// Restore after the back end lost its textures: every Graph with a restore source gets its
// pixels again. The test hook drops every texture's contents first, as a lost device would.
int Graph_RestoreAll();
int Graph_TestHook_LoseTextures();
// A lost device's two halves around the back end's restart: every hardware image gives up its
// textures; then every one gets new, empty textures. The second returns the number of drawable
// screens among them (their pixels have no source and come back cleared), or -1.
int Graph_ReleaseAllTextures();
int Graph_RemakeAllTextures();

// Restore sources (reference counted).
GraphRestoreSource *Graph_RestoreSource_FromFile(const OvWChar *path, const GraphCreateParams *params);
GraphRestoreSource *Graph_RestoreSource_FromMemory(const void *data, std::size_t size, const GraphCreateParams *params);
void Graph_RestoreSource_Release(GraphRestoreSource *source);

// Decodes a picture file (path) or encoded data in memory (path null) into a new base image
// through the library's image readers; the caller releases it. 0 or -1.
int Graph_DecodeImage(const OvWChar *path, const void *data, std::size_t size, BaseImage *out);
// Writes a base image to a PNG or BMP file chosen by the extension through the image writers.
int Graph_SaveImage(const OvWChar *path, const BaseImage *image);
