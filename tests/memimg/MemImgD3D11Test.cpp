// Software drawing against Direct3D 11: the same fills, triangles and textured quads drawn by a
// real device (blend states of the graphics core's modes, point or bilinear clamp sampling,
// vertex colour = brightness and blend parameter) and by the MEMIMG functions, compared pixel
// by pixel within 2 per channel.
#include <gtest/gtest.h>
#include "MemImgTestUtil.h"
#include "OvTestD3D11Device.h"
#include <d3dcompiler.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Target size in pixels, shared by the shader constant, the viewport, the target, the upload
// buffer and the software image. The cases' coordinates are written for 48 x 40, so a smaller
// target would cut off shapes that now lie inside.
const int W = 48, H = 40;

// The vertex shader takes positions in pixels with y downwards and maps them to clip space: x = 0
// gives -1 and x = 48 gives 1, while y = 10 of 40 gives 1 - 0.5 = 0.5. With w fixed at 1, texture
// coordinates run linearly across a triangle. ps_tex_noalpha drops the texel's alpha but keeps the
// vertex alpha, so the blend parameter still takes effect when the sprite's own alpha is ignored.
const char *ShaderSource =
    "cbuffer Target : register(b0) { float4 Size; };\n"
    "Texture2D Tex : register(t0); SamplerState Samp : register(s0);\n"
    "struct V { float4 Pos : SV_POSITION; float2 UV : TEXCOORD0; float4 Col : COLOR0; };\n"
    "V vs(float2 pos : POSITION, float2 uv : TEXCOORD0, float4 col : COLOR0) {\n"
    "  V o; o.Pos = float4(pos.x / Size.x * 2 - 1, 1 - pos.y / Size.y * 2, 0, 1); o.UV = uv; o.Col = col; return o; }\n"
    "float4 ps_color(V i) : SV_TARGET { return i.Col; }\n"
    "float4 ps_tex(V i) : SV_TARGET { return Tex.Sample(Samp, i.UV) * i.Col; }\n"
    "float4 ps_tex_noalpha(V i) : SV_TARGET { float4 t = Tex.Sample(Samp, i.UV); return float4(t.rgb * i.Col.rgb, i.Col.a); }\n";

// Uploaded as raw bytes, so the order and sizes must agree with the input layout in Open: position
// at byte 0, texture coordinate at 8, colour at 16, 32 bytes in total.
struct Vertex { float X, Y, U, V; float Color[4]; };

struct Device
{
    // D and C are copied from GraphicsD3D11 without taking a reference, so Close does not release
    // them itself but leaves that to TestD3D11_ReleaseDevice.
    ID3D11Device *D = nullptr;
    ID3D11DeviceContext *C = nullptr;
    ID3D11VertexShader *VS = nullptr;
    // Indexed by kind of draw: 0 plain colour, 1 texture with its alpha, 2 texture without it.
    // Open fills the array in this order and Draw relies on it.
    ID3D11PixelShader *PS[3] = {};
    ID3D11InputLayout *Layout = nullptr;
    ID3D11Buffer *Constants = nullptr;
    TestD3D11Target Target;
    // Copy of the target that the CPU can map, since a default-usage render target cannot be read
    // directly.
    ID3D11Texture2D *Staging = nullptr;
    std::vector<IUnknown *> Owned;

    // Takes over the reference that creation returned, without adding one, and hands the pointer
    // back so that a call can be wrapped in place. The object lives until Close.
    template <class T> T *Keep(T *object) { Owned.push_back(object); return object; }

    // Returns null when the source does not compile; otherwise the caller releases the blob. The
    // message blob is released separately because warnings can produce one even when compilation
    // succeeds.
    ID3DBlob *Compile(const char *entry, const char *profile)
    {
        ID3DBlob *code = nullptr, *errors = nullptr;
        auto compile = reinterpret_cast<pD3DCompile>(WinAPI.D3DCompile);
        compile(ShaderSource, std::strlen(ShaderSource), "memimg", nullptr, nullptr, entry, profile, 0, 0, &code, &errors);
        if (errors) errors->Release();
        return code;
    }

    // Returns 0 when everything needed is there, else -1. A failure may leave some objects already
    // created, so the caller has to run Close in both cases.
    int Open()
    {
        WinAPI_LoadShaderCompiler();
        if (!WinAPI.D3DCompile || TestD3D11_CreateDevice() < 0) return -1;
        D = GraphicsD3D11.D.Device;
        C = GraphicsD3D11.D.Context;
        ID3DBlob *vs = Compile("vs", "vs_4_0");
        if (!vs) return -1;
        D->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, &VS);
        // The semantic names must match the parameters of the vertex shader, and the offsets 0, 8
        // and 16 the fields of Vertex.
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
        D->CreateInputLayout(elements, 3, vs->GetBufferPointer(), vs->GetBufferSize(), &Layout);
        // Released only here because CreateInputLayout checks the elements against the input
        // signature stored in the compiled vertex shader.
        vs->Release();
        const char *entries[3] = {"ps_color", "ps_tex", "ps_tex_noalpha"};
        for (int i = 0; i < 3; ++i)
        {
            ID3DBlob *ps = Compile(entries[i], "ps_4_0");
            if (!ps) return -1;
            D->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, &PS[i]);
            ps->Release();
        }
        // The shader reads just the first two values; the zeros pad the buffer to 16 bytes, as
        // constant buffer sizes must be multiples of 16.
        const float size[4] = {W, H, 0, 0};
        D3D11_BUFFER_DESC cb = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA init = {size, 0, 0};
        D->CreateBuffer(&cb, &init, &Constants);
        if (TestD3D11_CreateTarget(&Target, W, H, 0) < 0) return -1;
        // Starting from the target's own description keeps size and format equal, which
        // CopyResource requires. A staging texture may have no bind flags, so they are cleared.
        D3D11_TEXTURE2D_DESC desc;
        Target.Texture->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        D->CreateTexture2D(&desc, nullptr, &Staging);
        // The results of the create calls are not looked at one by one; a pointer still null here
        // stands for a failed call.
        return VS && Layout && PS[0] && PS[1] && PS[2] && Constants && Staging ? 0 : -1;
    }

    // Works after a partly failed Open and also twice in a row: when SetUp skips the test, it has
    // closed the device already and TearDown closes it again. Clearing the list and the pointers
    // prevents a second Release. The device goes last, after the objects made from it.
    void Close()
    {
        for (IUnknown *o : Owned) o->Release();
        Owned.clear();
        IUnknown *objects[] = {VS, PS[0], PS[1], PS[2], Layout, Constants, Staging};
        for (IUnknown *o : objects)
            if (o) o->Release();
        VS = nullptr; PS[0] = PS[1] = PS[2] = nullptr; Layout = nullptr; Constants = nullptr; Staging = nullptr;
        TestD3D11_ReleaseTarget(&Target);
        TestD3D11_ReleaseDevice();
    }

    // The graphics core's blend states: mode 3 is the reverse subtract row, mode 0 no blending.
    ID3D11BlendState *Blend(int mode)
    {
        // The tables are indexed by mode, 0 to 4. Mode 3 computes target - source * source alpha,
        // and mode 4 target * source colour.
        static const D3D11_BLEND Src[5] = {D3D11_BLEND_ONE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ZERO};
        static const D3D11_BLEND Dst[5] = {D3D11_BLEND_ZERO, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_SRC_COLOR};
        // Alpha needs its own target factors because Direct3D 11 does not accept colour factors
        // such as SRC_COLOR in the alpha equation. Mode 4 therefore scales the target's alpha by
        // the source's alpha.
        static const D3D11_BLEND DstA[5] = {D3D11_BLEND_ZERO, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_SRC_ALPHA};
        static const D3D11_BLEND_OP Op[5] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_OP_ADD};
        D3D11_BLEND_DESC desc = {};
        D3D11_RENDER_TARGET_BLEND_DESC &t = desc.RenderTarget[0];
        t.BlendEnable = mode != 0;
        t.SrcBlend = Src[mode]; t.DestBlend = Dst[mode]; t.BlendOp = Op[mode];
        t.SrcBlendAlpha = mode == 4 ? D3D11_BLEND_ZERO : Src[mode]; t.DestBlendAlpha = DstA[mode]; t.BlendOpAlpha = Op[mode];
        // Enables writing of red, green, blue and alpha; the zeroed description would write no
        // channel at all.
        t.RenderTargetWriteMask = 0x0f;
        ID3D11BlendState *state = nullptr;
        D->CreateBlendState(&desc, &state);
        return Keep(state);
    }

    // Replaces the whole target with the image, which must be W x H. Pixels come as 0xAARRGGBB and
    // go out with red and blue exchanged, to suit a target with red in the lowest byte: 0x80112233
    // becomes 0x80332211.
    void Upload(const MEMIMG &image)
    {
        std::vector<std::uint32_t> rgba(W * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                std::uint32_t v = TestMemImg_Get(&image, x, y);
                rgba[y * W + x] = (v & 0xff00ff00u) | (v >> 16 & 0xff) | (v & 0xff) << 16;
            }
        C->UpdateSubresource(Target.Texture, 0, nullptr, rgba.data(), W * 4, 0);
    }

    // Reads a pixel of the mapped staging texture back as 0xAARRGGBB, undoing the exchange made by
    // Upload. Rows are found through RowPitch, since the driver may pad them beyond W * 4 bytes.
    std::uint32_t Pixel(const D3D11_MAPPED_SUBRESOURCE &m, int x, int y)
    {
        std::uint32_t v;
        std::memcpy(&v, static_cast<const std::uint8_t *>(m.pData) + y * m.RowPitch + x * 4, 4);
        return (v & 0xff00ff00u) | (v >> 16 & 0xff) | (v & 0xff) << 16;
    }

    // Draws a triangle list into the target on top of what Upload put there. The state the draw
    // depends on is set again on each call, so nothing carries over from the previous case.
    void Draw(const std::vector<Vertex> &vertices, const MEMIMG *texture, int linear, int useAlpha, int mode)
    {
        D3D11_BUFFER_DESC bd = {static_cast<UINT>(vertices.size() * sizeof(Vertex)), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA data = {vertices.data(), 0, 0};
        ID3D11Buffer *buffer = nullptr;
        D->CreateBuffer(&bd, &data, &buffer);
        Keep(buffer);
        UINT stride = sizeof(Vertex), offset = 0;
        C->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
        C->IASetInputLayout(Layout);
        C->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        C->VSSetShader(VS, nullptr, 0);
        C->VSSetConstantBuffers(0, 1, &Constants);
        C->PSSetShader(PS[texture ? (useAlpha ? 1 : 2) : 0], nullptr, 0);
        if (texture)
        {
            // The texture uses BGRA order, unlike the target as Upload treats it, so 0xAARRGGBB
            // values are copied in without exchanging red and blue.
            D3D11_TEXTURE2D_DESC td = {static_cast<UINT>(texture->Width), static_cast<UINT>(texture->Height), 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
            std::vector<std::uint32_t> texels(texture->Width * texture->Height);
            for (int y = 0; y < texture->Height; ++y)
                for (int x = 0; x < texture->Width; ++x) texels[y * texture->Width + x] = TestMemImg_Get(texture, x, y);
            D3D11_SUBRESOURCE_DATA td0 = {texels.data(), static_cast<UINT>(texture->Width * 4), 0};
            ID3D11Texture2D *tex = nullptr;
            ID3D11ShaderResourceView *view = nullptr;
            D->CreateTexture2D(&td, &td0, &tex);
            D->CreateShaderResourceView(Keep(tex), nullptr, &view);
            C->PSSetShaderResources(0, 1, &view);
            Keep(view);
            // Clamping makes bilinear samples near the border repeat the edge texel instead of
            // wrapping to the opposite side. The texture has a single level, so the mip part of
            // the filter has no effect.
            D3D11_SAMPLER_DESC sd = {};
            sd.Filter = linear ? D3D11_FILTER_MIN_MAG_MIP_LINEAR : D3D11_FILTER_MIN_MAG_MIP_POINT;
            sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
            sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
            sd.MaxLOD = D3D11_FLOAT32_MAX;
            ID3D11SamplerState *sampler = nullptr;
            D->CreateSamplerState(&sd, &sampler);
            C->PSSetSamplers(0, 1, &sampler);
            Keep(sampler);
        }
        D3D11_RASTERIZER_DESC rd = {};
        rd.FillMode = D3D11_FILL_SOLID;
        // Mirrored quads reverse the winding, and with culling on they would vanish.
        rd.CullMode = D3D11_CULL_NONE;
        rd.DepthClipEnable = TRUE;
        ID3D11RasterizerState *raster = nullptr;
        D->CreateRasterizerState(&rd, &raster);
        C->RSSetState(Keep(raster));
        // Covers the target exactly, so that after the vertex shader's mapping one unit of a
        // vertex position is one pixel.
        D3D11_VIEWPORT viewport = {0, 0, W, H, 0, 1};
        C->RSSetViewports(1, &viewport);
        C->OMSetRenderTargets(1, &Target.View, nullptr);
        C->OMSetBlendState(Blend(mode), nullptr, 0xffffffffu);
        C->Draw(static_cast<UINT>(vertices.size()), 0);
    }
};

// One draw of the table, described once and given to both sides.
struct DrawCase
{
    const char *Name;
    int Shape;            // 0 rectangle, 1 triangle, 2 textured quad
    // A triangle uses the first three entries. A quad uses four, in the order of the sprite's top
    // left, top right, bottom right and bottom left corners.
    float X[4], Y[4];     // rectangle: x1, y1, x2, y2 in X[0..1], Y[0..1]
    int Mode, Param, Bright[3];
    std::uint32_t Color;  // untextured colour
    int Linear, UseAlpha;
};

class MemImgAgainstD3D11 : public ::testing::Test
{
protected:
    Device Dev;
    // Zeroed because TearDown releases it even when SetUp skipped before creating it.
    MEMIMG Source = {};

    void SetUp() override
    {
        if (Dev.Open() < 0)
        {
            Dev.Close();
            GTEST_SKIP() << "no Direct3D 11 device or shader compiler";
        }
        // A sprite with every kind of texel: opaque, clear, half transparent, strong edges.
        MemImg_Create(&Source, 7, 5, -1, 0, 1, 0, 1, 0, nullptr);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
            {
                // Alpha follows a fixed pattern: texel (0,0) gets 0, (0,1) gets 0x80 and (1,0)
                // gets 0xff. Clear texels keep a colour, which shows up in draws that ignore the
                // sprite's alpha.
                std::uint32_t a = (x + y) % 4 == 0 ? 0 : (x * 3 + y) % 5 == 1 ? 0x80 : 0xff;
                TestMemImg_Set(&Source, x, y, a << 24 | static_cast<std::uint32_t>(x * 37 % 256) << 16 | static_cast<std::uint32_t>(y * 61 % 256) << 8 | static_cast<std::uint32_t>((x ^ y) * 29 % 256));
            }
    }
    // Runs after a skipped SetUp too. The settings are reset because Mismatches leaves its last
    // blend mode and brightness in force.
    void TearDown() override
    {
        MemImg_Release(&Source);
        Dev.Close();
        TestMemImg_ResetSettings();
    }

    // Draws the case on both sides over the same background and returns the pixels that differ
    // by more than 2 in a channel.
    int Mismatches(const DrawCase &c, std::string *report)
    {
        MEMIMG dest = {};
        MemImg_Create(&dest, W, H, -1, 0, 1, 0, 1, 0, nullptr);
        // The background varies with position: alpha runs from 128 to 167 down the image, red from
        // 0 to 235 across and green from 0 to 234 down. Blending that reads the wrong target pixel
        // or channel thus tends to show.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) TestMemImg_Set(&dest, x, y, static_cast<std::uint32_t>(0x80 + y) << 24 | static_cast<std::uint32_t>(x * 5) << 16 | static_cast<std::uint32_t>(y * 6) << 8 | 0x60);
        // Must come before the software draw, which changes dest; both sides then start from the
        // same pixels.
        Dev.Upload(dest);

        MemImg_SetBlendMode(c.Mode, c.Param);
        MemImg_SetDrawBright(c.Bright[0], c.Bright[1], c.Bright[2]);
        // The vertex colour the graphics core sends: brightness, and the blend parameter as
        // alpha in modes 1-4; an untextured draw's own colour multiplied in.
        float col[4] = {c.Bright[0] / 255.0f, c.Bright[1] / 255.0f, c.Bright[2] / 255.0f, c.Mode ? c.Param / 255.0f : 1.0f};
        // A separate copy for the hardware side, because the sprite branch below may change it
        // while the software keeps c.Mode.
        int mode = c.Mode;
        std::vector<Vertex> v;
        // col is captured by reference and copied when a vertex is added, so the colour
        // multiplication below has to happen before the first add.
        auto add = [&](float x, float y, float u, float t) { v.push_back({x, y, u, t, {col[0], col[1], col[2], col[3]}}); };
        if (c.Shape < 2)
        {
            // Shifts 16, 8 and 0 pick red, green and blue. In the first case green is 200/255 *
            // 64/255, about 0.197, which is stored as roughly 50.
            for (int i = 0; i < 3; ++i) col[i] *= ((c.Color >> (16 - 8 * i)) & 255) / 255.0f;
            col[3] *= (c.Color >> 24) / 255.0f;
        }
        if (c.Shape == 0)
        {
            MemImg_DrawFillRect(&dest, static_cast<int>(c.X[0]), static_cast<int>(c.Y[0]), static_cast<int>(c.X[1]), static_cast<int>(c.Y[1]), c.Color);
            // Two triangles that share a diagonal. The top-left fill rule gives pixels on it to
            // just one of them, otherwise the blended modes would apply twice there.
            add(c.X[0], c.Y[0], 0, 0); add(c.X[1], c.Y[0], 0, 0); add(c.X[1], c.Y[1], 0, 0);
            add(c.X[0], c.Y[0], 0, 0); add(c.X[1], c.Y[1], 0, 0); add(c.X[0], c.Y[1], 0, 0);
        }
        else if (c.Shape == 1)
        {
            MemImg_DrawFillTriangle(&dest, c.X, c.Y, c.Color);
            for (int i = 0; i < 3; ++i) add(c.X[i], c.Y[i], 0, 0);
        }
        else
        {
            MemImg_DrawImageQuad(&dest, &Source, c.X, c.Y, c.Linear, c.UseAlpha);
            // col was computed from c.Mode, so its alpha stays 1 here and Param plays no part.
            if (mode == 0 && c.UseAlpha) mode = 1; // the sprite has alpha: blended at full strength
            const float u[4] = {0, 1, 1, 0}, t[4] = {0, 0, 1, 1};
            // The split along corners 0 and 2 matters for the trapezoid: texture coordinates are
            // linear within each triangle, so the other diagonal would give a different picture.
            for (int k : {0, 1, 2, 0, 2, 3}) add(c.X[k], c.Y[k], u[k], t[k]);
        }
        Dev.Draw(v, c.Shape == 2 ? &Source : nullptr, c.Linear, c.UseAlpha, mode);
        // The copy is only queued; mapping the staging texture for reading waits until the draw
        // and the copy are done.
        Dev.C->CopyResource(Dev.Staging, Dev.Target.Texture);
        D3D11_MAPPED_SUBRESOURCE mapped;
        int bad = 0;
        if (Dev.C->Map(Dev.Staging, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) return -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                std::uint32_t hw = Dev.Pixel(mapped, x, y), sw = TestMemImg_Get(&dest, x, y);
                for (int shift = 0; shift < 32; shift += 8)
                    if (std::abs(static_cast<int>((hw >> shift) & 255) - static_cast<int>((sw >> shift) & 255)) > 2)
                    {
                        // Only the first four differing pixels are written out, but counting goes
                        // on.
                        if (bad++ < 4)
                        {
                            char line[96];
                            std::snprintf(line, sizeof line, " (%d,%d) hw %08x sw %08x;", x, y, hw, sw);
                            *report += line;
                        }
                        // One channel out of tolerance is enough, so a pixel counts once however
                        // many of its channels differ.
                        break;
                    }
            }
        Dev.C->Unmap(Dev.Staging, 0);
        MemImg_Release(&dest);
        return bad;
    }
};

// Corners of the 7 x 5 sprite turned by `angle` and scaled about (cx, cy).
DrawCase Turned(const char *name, float cx, float cy, float scale, float angle, int linear, int useAlpha, int mode)
{
    // Full parameter and brightness; the colour of 0 is not used for a textured quad.
    DrawCase c = {name, 2, {}, {}, mode, 255, {255, 255, 255}, 0, linear, useAlpha};
    // Half the size of the 7 x 5 sprite; these must change together with the size in SetUp.
    const float hx[4] = {-3.5f, 3.5f, 3.5f, -3.5f}, hy[4] = {-2.5f, -2.5f, 2.5f, 2.5f};
    for (int i = 0; i < 4; ++i)
    {
        // With y pointing down, a positive angle turns clockwise. In the quarter turn the top left
        // corner (-3.5, -2.5) goes to x = 24.5 + 3 * 2.5 = 32, y = 20.5 - 3 * 3.5 = 10, the top
        // right of the turned sprite.
        c.X[i] = cx + scale * (hx[i] * std::cos(angle) - hy[i] * std::sin(angle));
        c.Y[i] = cy + scale * (hx[i] * std::sin(angle) + hy[i] * std::cos(angle));
    }
    return c;
}

TEST_F(MemImgAgainstD3D11, SameDrawsGiveTheSamePixels)
{
    // The rectangles go through modes 0 to 4 and use whole coordinates, since the software call
    // takes integers while the device gets the floats. The second one starts at y = -3 to exercise
    // clipping.
    std::vector<DrawCase> cases = {
        {"opaque rectangle, tinted", 0, {3, 30}, {4, 21}, 0, 255, {255, 200, 100}, 0x80c04020u, 0, 0},
        {"alpha rectangle", 0, {10, 47}, {-3, 12}, 1, 200, {255, 255, 255}, 0xa0ff8040u, 0, 0},
        {"add rectangle", 0, {0, 20}, {5, 40}, 2, 160, {128, 255, 64}, 0xc0808080u, 0, 0},
        {"subtract rectangle", 0, {5, 25}, {5, 25}, 3, 255, {255, 255, 255}, 0x80ff2040u, 0, 0},
        {"multiply rectangle", 0, {5, 25}, {5, 25}, 4, 128, {255, 255, 255}, 0x40a0c0e0u, 0, 0},
        {"triangle on pixel centres", 1, {3.5f, 40.5f, 12.5f}, {2.5f, 10.5f, 36.5f}, 0, 255, {255, 255, 255}, 0xff20e040u, 0, 0},
        {"triangle, fractional, alpha", 1, {44.3f, 1.7f, 30.1f}, {3.9f, 20.2f, 38.6f}, 1, 180, {200, 255, 255}, 0xff4080ffu, 0, 0},
        {"sliver triangle", 1, {2, 46, 2}, {10, 11.2f, 10.6f}, 0, 255, {255, 255, 255}, 0xffffffffu, 0, 0},
        {"unscaled sprite, nearest", 2, {5, 12, 12, 5}, {7, 7, 12, 12}, 0, 255, {255, 255, 255}, 0, 0, 0},
        {"unscaled sprite, bilinear, alpha", 2, {5, 12, 12, 5}, {7, 7, 12, 12}, 0, 255, {255, 255, 255}, 0, 1, 1},
        // Pixel centres fall between texels, never on a texel edge (where the hardware's choice
        // follows its interpolation's last bit).
        {"doubled sprite, nearest, alpha", 2, {3.25f, 17.25f, 17.25f, 3.25f}, {4.25f, 4.25f, 14.25f, 14.25f}, 0, 255, {255, 255, 255}, 0, 0, 1},
        {"doubled sprite, bilinear", 2, {3.25f, 17.25f, 17.25f, 3.25f}, {4.5f, 4.5f, 14.5f, 14.5f}, 0, 255, {255, 255, 255}, 0, 1, 0},
        {"stretched sprite, bilinear, add, tinted", 2, {1, 46, 46, 1}, {2, 2, 37, 37}, 2, 200, {255, 128, 200}, 0, 1, 1},
        {"mirrored sprite, bilinear, alpha", 2, {40.5f, 20.5f, 20.5f, 40.5f}, {3, 3, 19, 19}, 1, 255, {255, 255, 255}, 0, 1, 1},
        Turned("quarter turn, nearest", 24.5f, 20.5f, 3, 3.14159265f / 2, 0, 1, 0),
        Turned("turned 30 degrees, bilinear, alpha", 24, 20, 4, 0.5236f, 1, 1, 0),
        Turned("turned 200 degrees, bilinear, subtract", 22, 19, 3.3f, 3.49f, 1, 1, 3),
        {"trapezoid, bilinear, multiply", 2, {10, 38, 44, 2}, {4, 4, 36, 36}, 4, 255, {255, 255, 255}, 0, 1, 1},
    };
    for (const DrawCase &c : cases)
    {
        std::string report;
        // A failing case does not stop the loop, so the remaining draws are still compared. The
        // message is built after the comparison, when the report has been filled.
        EXPECT_EQ(0, Mismatches(c, &report)) << c.Name << ":" << report;
    }
}

} // namespace
