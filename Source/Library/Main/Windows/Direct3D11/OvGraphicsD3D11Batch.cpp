// The 2D vertex batch: queued vertices are drawn with one Draw when a state change, a target
// change or a present forces it, and a fresh mapped buffer is opened behind it. Also the
// translation of the graphics core's draw settings into device state and pixel shader, and the
// 2D draw operations (rectangles, triangles, textured quads) that append to the batch. Called
// by the state cache's setters, the swap chain code and the graphics core's Windows side.
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11Shader.h"
#include "OvGraphicsD3D11State.h"
#include "OvASyncLoad.h"
#include "OvGraphics.h"
#include "OvLog.h"

// Bytes per vertex of the input layouts' vertex formats 0 to 6.
static const UINT D3D11_BatchStride[D3D11_VERTEX_FORMAT_NUM] = {20, 28, 40, 16, 24, 48, 88};

// The vertices of 2D drawing: position in pixels of the draw target (z, rhw), colour in the
// device's vertex-colour order, texture coordinates.
struct D3D11Vertex2DNoTex
{
    float X, Y, Z, Rhw;
    std::uint32_t Color;
};
struct D3D11Vertex2D
{
    float X, Y, Z, Rhw;
    std::uint32_t Color;
    float U, V;
};
static_assert(sizeof(D3D11Vertex2DNoTex) == 20 && sizeof(D3D11Vertex2D) == 28, "vertex formats 0 and 1");

int Graphics_D3D11_Batch_Capacity(int format)
{
    if (format < 0 || format >= D3D11_VERTEX_FORMAT_NUM) return 0;
    return static_cast<int>(D3D11_BATCH_BUFFER_BYTES / D3D11_BatchStride[format]);
}

int Graphics_D3D11_Batch_Open()
{
    D3D11Batch &b = GraphicsD3D11.Batch;
    if (b.Write) return 0;
    if (!GraphicsD3D11.D.Device || !b.Buffer) return -1;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Discard: every batch starts at the beginning of a buffer the driver can rename.
    if (D3D11Call_Map(b.Buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK || !mapped.pData) return -1;
    b.Write = static_cast<unsigned char *>(mapped.pData);
    b.WriteBytes = 0;
    return 0;
}

void Graphics_D3D11_Batch_Close()
{
    D3D11Batch &b = GraphicsD3D11.Batch;
    if (b.Write && b.Buffer && GraphicsD3D11.D.Context) D3D11Call_Unmap(b.Buffer, 0);
    b.Write = nullptr;
    b.WriteBytes = 0;
    b.VertexNum = 0;
}

// Kept outside the batch's record, which a device release clears: the text module sets it once.
static void (*D3D11Batch_BeforeDraw)() = nullptr;

void Graphics_D3D11_Batch_SetBeforeDraw(void (*beforeDraw)()) { D3D11Batch_BeforeDraw = beforeDraw; }

struct D3D11BatchFlushRequest
{
    MainThreadRequest Header;
    int NewKind;
};

static int D3D11_BatchFlushOnMain(MainThreadRequest *request)
{
    return Graphics_D3D11_Batch_Flush(reinterpret_cast<D3D11BatchFlushRequest *>(request)->NewKind, 0);
}

int Graphics_D3D11_Batch_Flush(int newKind, int handOver)
{
    if (handOver)
    {
        D3D11BatchFlushRequest request = {{D3D11_BatchFlushOnMain, 0, 0}, newKind};
        return RequestMainThread(&request.Header) < 0 ? -1 : request.Header.Result;
    }
    if (!GraphicsD3D11.D.Device) return -1;
    D3D11Batch &b = GraphicsD3D11.Batch;
    int result = 0;
    if (b.VertexNum > 0 && b.PixelShaderReady && !b.SuppressDraw && b.Format >= 0 && b.Format < D3D11_VERTEX_FORMAT_NUM)
    {
        if (b.Write) D3D11Call_Unmap(b.Buffer, 0);
        b.Write = nullptr;
        if (D3D11Batch_BeforeDraw) D3D11Batch_BeforeDraw();
        Graphics_D3D11_DeviceState_SetPrimitiveTopology(b.Topology);
        Graphics_D3D11_DeviceState_SetInputLayout(Graphics_D3D11_Shader_GetInputLayout(b.Format));
        if (b.Format == 5) result = Graphics_D3D11_Shader_Normal3DDraw_Setup();
        else
        {
            Graphics_D3D11_DeviceState_SetVertexShader(Graphics_D3D11_Shader_GetBaseVertexShader(b.Format));
            Graphics_D3D11_DeviceState_SetGeometryShader(nullptr);
        }
        if (result == 0)
        {
            Graphics_D3D11_DeviceState_SetVertexBuffer(b.Buffer, D3D11_BatchStride[b.Format]);
            Graphics_D3D11_DeviceState_ApplyPending();
            D3D11Call_Draw(static_cast<UINT>(b.VertexNum), 0);
            ++Graphics.DrawCallCount;
        }
    }
    // Vertices that were not drawn are dropped as well: the next batch starts at the buffer
    // start again, so nothing stale is drawn later and writes stay inside the buffer.
    b.VertexNum = 0;
    b.WriteBytes = 0;
    if (newKind >= 0) b.Kind = newKind;
    // A failed map leaves no write pointer: appends then map again or drop their draw.
    Graphics_D3D11_Batch_Open();
    return result < 0 ? -1 : 0;
}

unsigned char *Graphics_D3D11_Batch_Reserve(unsigned int vertexBytes, int vertexNum)
{
    D3D11Batch &b = GraphicsD3D11.Batch;
    if (vertexBytes > D3D11_BATCH_BUFFER_BYTES) return nullptr;
    // The batch holds at most 65536 / stride vertices of its format: it is drawn as soon as the
    // next group would reach that count.
    int capacity = Graphics_D3D11_Batch_Capacity(b.Format);
    if (b.VertexNum > 0 && (b.VertexNum + vertexNum >= capacity || b.WriteBytes + vertexBytes > D3D11_BATCH_BUFFER_BYTES))
        Graphics_D3D11_Batch_Flush(-1, 0);
    if (!b.Write && Graphics_D3D11_Batch_Open() < 0) return nullptr;
    unsigned char *out = b.Write + b.WriteBytes;
    b.WriteBytes += vertexBytes;
    b.VertexNum += vertexNum;
    return out;
}

// Room for vertexNum vertices of a 2D format in a triangle-list batch; a batch of another
// kind, format or topology is drawn first. Null when no buffer is mapped (the draw is dropped).
static unsigned char *D3D11Batch_Room2D(int format, int vertexNum)
{
    D3D11Batch &b = GraphicsD3D11.Batch;
    if (b.Kind != 0 || b.Format != format || b.Topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST)
    {
        Graphics_D3D11_Batch_Flush(0, 0);
        b.Format = format;
        b.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    }
    return Graphics_D3D11_Batch_Reserve(static_cast<unsigned int>(vertexNum) * D3D11_BatchStride[format], vertexNum);
}

// ---- Draw settings ----

void Graphics_D3D11_Batch_SettingsChanged()
{
    GraphicsD3D11.Batch.CoreSettingsChanged = 1;
}

int Graphics_D3D11_Batch_TargetHasAlpha(int hasAlpha)
{
    D3D11Batch &b = GraphicsD3D11.Batch;
    if (b.TargetHasAlpha != hasAlpha) b.CoreSettingsChanged = 1;
    b.TargetHasAlpha = hasAlpha;
    return 0;
}

// Blend-graph constants of the pixel shaders (floats 0-3 of the pixel base buffer) and, for a
// wipe with a hard border, the alpha test that replaces them. Integer arithmetic throughout,
// so that the border moves in the same steps as the software wipe.
int Graphics_D3D11_BlendGraphConstants(int kind, int ratio, int border, int range, int textureAlpha,
                                       float param[4], int *testFunc, int *testRef)
{
    *testFunc = 0;
    *testRef = 0;
    if (kind == D3D11_BLENDGRAPH_CROSSFADE)
    {
        param[0] = param[1] = param[2] = 1.0f;
        param[3] = ratio / 255.0f;
        return 0;
    }
    if (kind != D3D11_BLENDGRAPH_WIPE)
    {
        param[0] = param[1] = param[2] = param[3] = 0.0f;
        return 0;
    }
    const int w = border;
    if (range <= 1)
    {
        *testFunc = D3D11_COMPARISON_GREATER_EQUAL;
        *testRef = textureAlpha && w < 1 ? 1 : w;
        param[0] = 0.0f; param[1] = 0.0f; param[2] = 1.0f; param[3] = 0.0f;
        return 0;
    }
    int scale, offset;
    if (range <= 64)
    {
        int v = w * 1280 / 255;
        scale = 4;
        offset = v <= 256 ? (256 - v) * 64 / 256 : -(255 - (1280 - v) * 255 / 1024);
    }
    else if (range <= 128)
    {
        int v = w * 768 / 255;
        scale = 2;
        offset = v <= 256 ? (256 - v) * 128 / 256 : -(255 - (768 - v) * 255 / 512);
    }
    else
    {
        int d = w * 512 / 255, e = 512 - d;
        scale = 1;
        offset = e < 256 ? -(255 - e * 255 / 256) : (e * 255 - 65280) / 256;
    }
    param[0] = 0.0f;
    param[1] = 0.0f;
    param[2] = static_cast<float>(scale);
    param[3] = offset / 255.0f;
    return 0;
}

// The pixel shader for an alpha-test kind; where the compiler refuses a variant with the test
// (Wine's refuses discard), the variant without it draws instead, so sprites still show.
static ID3D11PixelShader *D3D11Batch_PixelShader(int textured, int entry, int kind, int ignoreTexAlpha, int testKind, int ignoreColor = 0)
{
    ID3D11PixelShader *ps = textured ? Graphics_D3D11_Shader_Get2DPixelShader(entry, kind, ignoreColor, ignoreTexAlpha, testKind)
                                     : Graphics_D3D11_Shader_GetNoTexPixelShader(kind, testKind);
    if (ps || testKind == D3D11_ALPHATEST_KIND_NONE) return ps;
    D3D11Batch &b = GraphicsD3D11.Batch;
    if (!b.AlphaTestFallbackLogged)
    {
        Log_AddText(OV_T("アルファテスト付きのピクセルシェーダーが使用できないため、アルファテスト無しで描画します\n"));
        b.AlphaTestFallbackLogged = 1;
    }
    return D3D11Batch_PixelShader(textured, entry, kind, ignoreTexAlpha, D3D11_ALPHATEST_KIND_NONE, ignoreColor);
}

// Effective blend mode, alpha test, pixel shader and blend-graph constants for one kind of draw.
static void D3D11Batch_SelectPixelPipeline(int flags)
{
    const GraphicsDrawSettings &d = Graphics.Draw;
    D3D11Batch &b = GraphicsD3D11.Batch;
    const int textured = (flags & D3D11DRAW_TEXTURED) != 0;
    const int blendGraph = textured ? d.BlendGraphKind : 0;
    const int wipe = blendGraph == D3D11_BLENDGRAPH_WIPE;
    const int honourAlpha = textured && (wipe || (flags & D3D11DRAW_TEXALPHA));

    int mode = d.BlendMode;
    if (mode == 3) mode = 16; // subtract: destination minus source
    else if (mode == 0 && honourAlpha) mode = 1;
    else if (mode == 0 && b.TargetHasAlpha) mode = 14;
    const D3D11BlendModeRow *row = Graphics_D3D11_BlendModeRow(mode);
    if (!row) row = Graphics_D3D11_BlendModeRow(mode = 0);

    float param[4] = {0, 0, 0, 0};
    int func = 0, ref = 0;
    Graphics_D3D11_BlendGraphConstants(blendGraph, d.BlendGraphRatio, d.BlendGraphBorder, d.BlendGraphRange,
                                       (flags & D3D11DRAW_TEXALPHA) != 0, param, &func, &ref);
    b.SuppressDraw = wipe && d.BlendGraphBorder >= 255;
    if (d.AlphaTestMode != 0)
    {
        func = d.AlphaTestMode;
        ref = d.AlphaTestRef;
    }
    else if (textured && !blendGraph && honourAlpha)
    {
        // Fully transparent texels are not drawn at all.
        if (flags & D3D11DRAW_TRANSPARENT2) { func = D3D11_COMPARISON_GREATER; ref = 16; }
        else if (row->Target.BlendEnable && row->OwnAlphaHandling) { func = D3D11_COMPARISON_GREATER; ref = 0; }
    }
    int testKind = func == 0 ? D3D11_ALPHATEST_KIND_NONE : func == D3D11_COMPARISON_GREATER ? 0 : 1;

    static const int Entries[4] = {0, 1, 2, 3}; // none, cross-fade, wipe, alpha blend graph
    ID3D11PixelShader *ps = D3D11Batch_PixelShader(textured, Entries[blendGraph & 3], row->ShaderKind,
                                                   textured && !(flags & D3D11DRAW_TEXALPHA) && !wipe, testKind,
                                                   textured && (flags & D3D11DRAW_IGNORE_COLOR) != 0);
    if (ps != D3D11StateCache.PixelShader) Graphics_D3D11_Batch_Flush(-1, 0);
    if (blendGraph) Graphics_D3D11_DeviceState_SetBlendGraphParam(param);
    Graphics_D3D11_DeviceState_SetAlphaTest(func, ref);
    Graphics_D3D11_DeviceState_SetBlendMode(mode, nullptr, 0);
    Graphics_D3D11_DeviceState_SetPixelShader(ps);
    b.PixelShaderReady = ps != nullptr;
}

int Graphics_D3D11_ApplyDrawSettings(int flags)
{
    if (!GraphicsD3D11.D.Device) return -1;
    const GraphicsDrawSettings &d = Graphics.Draw;
    D3D11Batch &b = GraphicsD3D11.Batch;
    Graphics_D3D11_DeviceState_SetLightingEnable((flags & D3D11DRAW_LIGHTING) ? d.Lighting : 0);
    if (flags & D3D11DRAW_LIGHTING) Graphics_Light_Update();
    Graphics_D3D11_DeviceState_SetVertexColorSwitch((flags & D3D11DRAW_VERTEX_COLOR) != 0);
    // 2D drawing uses the 2D z settings; with z off nothing may be written either.
    int zEnable = d.ZEnable2D;
    Graphics_D3D11_DeviceState_SetDepthEnable(zEnable);
    Graphics_D3D11_DeviceState_SetDepthWriteEnable(zEnable && d.ZWrite2D);
    Graphics_D3D11_DeviceState_SetDepthFunc(d.ZFunc2D >= D3D11_COMPARISON_NEVER && d.ZFunc2D <= D3D11_COMPARISON_ALWAYS ? d.ZFunc2D : D3D11_COMPARISON_LESS_EQUAL);
    Graphics_D3D11_DeviceState_SetFillMode(d.FillMode == D3D11_FILL_WIREFRAME ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID);
    Graphics_D3D11_DeviceState_SetFogEnable((flags & D3D11DRAW_FOG) ? d.FogEnable : 0);
    if (!(flags & D3D11DRAW_KEEP_BLEND)) D3D11Batch_SelectPixelPipeline(flags);
    Graphics_D3D11_DeviceState_SetDrawMode(d.DrawMode >= 0 && d.DrawMode <= 2 ? d.DrawMode : 0);
    Graphics_D3D11_DeviceState_SetCullMode((flags & D3D11DRAW_CULL) ? d.CullMode : 0);
    for (int slot = 0; slot < ((flags & D3D11DRAW_USER_ADDRESS) ? D3D11STATE_SAMPLER_NUM : 4); ++slot)
    {
        const int *address = d.TexAddress[slot];
        if (flags & D3D11DRAW_USER_ADDRESS) Graphics_D3D11_DeviceState_SetTextureAddress(slot, address[0], address[1], address[2]);
        else Graphics_D3D11_DeviceState_SetTextureAddress(slot, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP);
    }
    // Vertex colour of the following draws: brightness, and the blend parameter as alpha.
    b.DrawBright = (static_cast<std::uint32_t>(d.DrawBright[0] & 0xff) << 16) | (static_cast<std::uint32_t>(d.DrawBright[1] & 0xff) << 8) |
                   static_cast<std::uint32_t>(d.DrawBright[2] & 0xff);
    b.DrawAlpha = d.BlendMode != 0 ? (d.BlendParam < 0 ? 0 : d.BlendParam > 255 ? 255 : d.BlendParam) : 255;
    b.LastFlags = flags;
    b.CoreSettingsChanged = 0;
    Graphics_D3D11_DeviceState_TakeSettingsChanged();
    return 0;
}

// Step 1 of every append: the device state in line with the core's settings for this kind of
// draw, and the texture bound (a new texture draws what is queued first).
static int D3D11Batch_Prepare(int flags, ID3D11ShaderResourceView *texture)
{
    D3D11Batch &b = GraphicsD3D11.Batch;
    if (!GraphicsD3D11.D.Device) return -1;
    if (D3D11StateCache.ShaderView[0] != texture && texture)
    {
        Graphics_D3D11_Batch_Flush(-1, 0);
        Graphics_D3D11_DeviceState_SetPSShaderResources(0, 1, &texture);
        b.CoreSettingsChanged = 1;
    }
    if (flags != b.LastFlags || b.CoreSettingsChanged || Graphics_D3D11_DeviceState_TakeSettingsChanged())
        Graphics_D3D11_ApplyDrawSettings(flags);
    return 0;
}

// An 0xAARRGGBB colour scaled by the draw brightness and, with a blend mode, by the blend
// parameter, packed in the device's vertex-colour order.
static std::uint32_t D3D11Batch_Color(std::uint32_t argb, int useAlpha)
{
    const D3D11Batch &b = GraphicsD3D11.Batch;
    std::uint32_t r = ((argb >> 16) & 0xff) * ((b.DrawBright >> 16) & 0xff) / 255;
    std::uint32_t g = ((argb >> 8) & 0xff) * ((b.DrawBright >> 8) & 0xff) / 255;
    std::uint32_t bl = (argb & 0xff) * (b.DrawBright & 0xff) / 255;
    std::uint32_t a = useAlpha ? (argb >> 24) * b.DrawAlpha / 255 : b.DrawAlpha;
    if (GraphicsD3D11.Caps.VertexColorBGRA) return (a << 24) | (r << 16) | (g << 8) | bl;
    return (a << 24) | (bl << 16) | (g << 8) | r;
}

int Graphics_D3D11_DrawFillRect(float x1, float y1, float x2, float y2, std::uint32_t argb)
{
    if (Graphics.DrawAreaEmpty) return 0;
    const float *area = Graphics.DrawAreaF;
    if (x1 < area[0]) x1 = area[0];
    if (y1 < area[1]) y1 = area[1];
    if (x2 > area[2]) x2 = area[2];
    if (y2 > area[3]) y2 = area[3];
    if (x1 >= x2 || y1 >= y2) return 0;
    if (D3D11Batch_Prepare(0, nullptr) < 0) return -1;
    std::uint32_t color = D3D11Batch_Color(argb, 1);
    D3D11Vertex2DNoTex *v = reinterpret_cast<D3D11Vertex2DNoTex *>(D3D11Batch_Room2D(0, 6));
    if (!v) return -1;
    const float z = Graphics.Draw.DrawZ;
    v[0] = {x1, y1, z, 1.0f, color};
    v[1] = {x2, y1, z, 1.0f, color};
    v[2] = {x1, y2, z, 1.0f, color};
    v[3] = v[2];
    v[4] = v[1];
    v[5] = {x2, y2, z, 1.0f, color};
    return 0;
}

int Graphics_D3D11_DrawTriangles(const float *xy, int vertexNum, std::uint32_t argb)
{
    if (Graphics.DrawAreaEmpty || vertexNum < 3) return 0;
    if (D3D11Batch_Prepare(0, nullptr) < 0) return -1;
    std::uint32_t color = D3D11Batch_Color(argb, 1);
    const float z = Graphics.Draw.DrawZ;
    // Whole triangles only, as many as fit before the batch must be drawn.
    for (int i = 0; i + 3 <= vertexNum; i += 3)
    {
        D3D11Vertex2DNoTex *v = reinterpret_cast<D3D11Vertex2DNoTex *>(D3D11Batch_Room2D(0, 3));
        if (!v) return -1;
        for (int k = 0; k < 3; ++k) v[k] = {xy[(i + k) * 2], xy[(i + k) * 2 + 1], z, 1.0f, color};
    }
    return 0;
}

int Graphics_D3D11_DrawTexturedQuad(ID3D11ShaderResourceView *texture, int flags, const float x[4], const float y[4],
                                    float u1, float v1, float u2, float v2)
{
    if (Graphics.DrawAreaEmpty) return 0;
    if (!texture) return -1;
    float xs[4] = {x[0], x[1], x[2], x[3]}, ys[4] = {y[0], y[1], y[2], y[3]};
    // An upright rectangle that sticks out of the draw area is cut to it, its texture
    // coordinates in proportion, so the visible part stays undistorted. Anything else is cut by
    // the viewport, which covers the draw area.
    const float *area = Graphics.DrawAreaF;
    if (ys[0] == ys[1] && ys[2] == ys[3] && xs[0] == xs[3] && xs[1] == xs[2] && xs[0] < xs[1] && ys[0] < ys[3])
    {
        float left = xs[0], right = xs[1], top = ys[0], bottom = ys[3];
        if (left < area[0] || top < area[1] || right > area[2] || bottom > area[3])
        {
            float cl = left < area[0] ? area[0] : left, cr = right > area[2] ? area[2] : right;
            float ct = top < area[1] ? area[1] : top, cb = bottom > area[3] ? area[3] : bottom;
            if (cl >= cr || ct >= cb) return 0;
            float du = (u2 - u1) / (right - left), dv = (v2 - v1) / (bottom - top);
            float nu1 = u1 + (cl - left) * du, nu2 = u1 + (cr - left) * du;
            float nv1 = v1 + (ct - top) * dv, nv2 = v1 + (cb - top) * dv;
            u1 = nu1; u2 = nu2; v1 = nv1; v2 = nv2;
            xs[0] = xs[3] = cl; xs[1] = xs[2] = cr;
            ys[0] = ys[1] = ct; ys[2] = ys[3] = cb;
        }
    }
    if (D3D11Batch_Prepare(flags | D3D11DRAW_TEXTURED, texture) < 0) return -1;
    std::uint32_t color = D3D11Batch_Color(0xFFFFFFFFu, 0);
    D3D11Vertex2D *v = reinterpret_cast<D3D11Vertex2D *>(D3D11Batch_Room2D(1, 6));
    if (!v) return -1;
    const float z = Graphics.Draw.DrawZ;
    // Corners: top-left, top-right, bottom-right, bottom-left of the texture part.
    const D3D11Vertex2D c[4] = {{xs[0], ys[0], z, 1.0f, color, u1, v1},
                                {xs[1], ys[1], z, 1.0f, color, u2, v1},
                                {xs[2], ys[2], z, 1.0f, color, u2, v2},
                                {xs[3], ys[3], z, 1.0f, color, u1, v2}};
    v[0] = c[0];
    v[1] = c[1];
    v[2] = c[3];
    v[3] = c[3];
    v[4] = c[1];
    v[5] = c[2];
    return 0;
}

int Graphics_D3D11_DrawColoredRects(ID3D11ShaderResourceView *texture, int flags, const D3D11ColoredRect *rects, int num)
{
    if (Graphics.DrawAreaEmpty || num <= 0) return 0;
    if (!texture) return -1;
    if (D3D11Batch_Prepare(flags | D3D11DRAW_TEXTURED, texture) < 0) return -1;
    const float *area = Graphics.DrawAreaF;
    const float z = Graphics.Draw.DrawZ;
    for (int i = 0; i < num; ++i)
    {
        D3D11ColoredRect r = rects[i];
        if (r.X1 >= area[2] || r.X2 <= area[0] || r.Y1 >= area[3] || r.Y2 <= area[1]) continue;
        // Cut to the draw area with the texture coordinates in proportion.
        const float du = (r.U2 - r.U1) / (r.X2 - r.X1), dv = (r.V2 - r.V1) / (r.Y2 - r.Y1);
        if (r.X1 < area[0]) { r.U1 += (area[0] - r.X1) * du; r.X1 = area[0]; }
        if (r.X2 > area[2]) { r.U2 -= (r.X2 - area[2]) * du; r.X2 = area[2]; }
        if (r.Y1 < area[1]) { r.V1 += (area[1] - r.Y1) * dv; r.Y1 = area[1]; }
        if (r.Y2 > area[3]) { r.V2 -= (r.Y2 - area[3]) * dv; r.Y2 = area[3]; }
        D3D11Vertex2D *v = reinterpret_cast<D3D11Vertex2D *>(D3D11Batch_Room2D(1, 6));
        if (!v) return -1;
        const std::uint32_t color = D3D11Batch_Color(r.Argb, 1);
        v[0] = {r.X1, r.Y1, z, 1.0f, color, r.U1, r.V1};
        v[1] = {r.X2, r.Y1, z, 1.0f, color, r.U2, r.V1};
        v[2] = {r.X1, r.Y2, z, 1.0f, color, r.U1, r.V2};
        v[3] = v[2];
        v[4] = v[1];
        v[5] = {r.X2, r.Y2, z, 1.0f, color, r.U2, r.V2};
    }
    return 0;
}
