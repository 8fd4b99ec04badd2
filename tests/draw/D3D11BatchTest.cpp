// The Direct3D 11 side of drawing on the started library: the batch's capacity per vertex
// format, a skipped Draw that drops its vertices, textured quads (alpha edges, clipping with
// texture coordinates cut in proportion, the alpha-test fallback), the simple-transfer state
// objects and their failure lines, and the transfer leaving no source view bound.
#include "DrawTestKit.h"
#include "OvGraphicsD3D11Shader.h"
#include "OvTestLog.h"
#include <cfloat>
#include <string>

class D3D11Drawing : public LibraryFixture<Direct3D11>
{
protected:
    ID3D11Texture2D *Texture = nullptr;
    ID3D11ShaderResourceView *View = nullptr;

    // A test texture (R8G8B8A8) from 0xAARRGGBB texels, with its shader view.
    void MakeTexture(int width, int height, const std::uint32_t *argb)
    {
        std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < rgba.size(); ++i)
        {
            std::uint32_t c = argb[i];
            rgba[i] = (c & 0xFF00FF00u) | ((c >> 16) & 0xff) | ((c & 0xff) << 16);
        }
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA data = {rgba.data(), static_cast<UINT>(width * 4), 0};
        ASSERT_EQ(S_OK, GraphicsD3D11.D.Device->CreateTexture2D(&desc, &data, &Texture));
        ASSERT_EQ(S_OK, GraphicsD3D11.D.Device->CreateShaderResourceView(Texture, nullptr, &View));
    }

    void TearDown() override
    {
        Graphics_FlushBatch();
        static ID3D11ShaderResourceView *const None[1] = {};
        Graphics_D3D11_DeviceState_SetPSShaderResources(0, 1, None);
        if (View) View->Release();
        if (Texture) Texture->Release();
    }

    static int Rect(float x1, float y1, float x2, float y2, float *xs, float *ys)
    {
        xs[0] = xs[3] = x1;
        xs[1] = xs[2] = x2;
        ys[0] = ys[1] = y1;
        ys[2] = ys[3] = y2;
        return 0;
    }
};

// The batch is drawn when the next quad's six vertices would reach 65536 / stride.
TEST_F(D3D11Drawing, Batch_CapacityPerVertexFormat)
{
    const int capacity[7] = {3276, 2340, 1638, 4096, 2730, 1365, 744};
    for (int format = 0; format < 7; ++format) EXPECT_EQ(capacity[format], Graphics_D3D11_Batch_Capacity(format)) << format;

    const std::uint32_t white = 0xFFFFFFFFu;
    MakeTexture(1, 1, &white);
    struct Case
    {
        int Format, Quads, Draws, Queued;
    };
    const Case cases[] = {{0, 545, 0, 3270}, {0, 546, 1, 6}, {1, 389, 0, 2334}, {1, 400, 1, 66}};
    for (const Case &c : cases)
    {
        Graphics_FlushBatch();
        unsigned int before = Graphics.DrawCallCount;
        for (int i = 0; i < c.Quads; ++i)
        {
            float x = static_cast<float>(i % 600), y = static_cast<float>(i / 600);
            if (c.Format == 0) ASSERT_EQ(0, Graphics_D3D11_DrawFillRect(x, y, x + 1, y + 1, white));
            else
            {
                float xs[4], ys[4];
                Rect(x, y, x + 1, y + 1, xs, ys);
                ASSERT_EQ(0, Graphics_D3D11_DrawTexturedQuad(View, 0, xs, ys, 0, 0, 1, 1));
            }
        }
        EXPECT_EQ(static_cast<unsigned int>(c.Draws), Graphics.DrawCallCount - before) << c.Format << " " << c.Quads;
        EXPECT_EQ(c.Queued, GraphicsD3D11.Batch.VertexNum) << c.Format << " " << c.Quads;
        EXPECT_EQ(c.Format, GraphicsD3D11.Batch.Format);
    }
}

// A Draw left out (no usable pixel shader) drops its vertices: they are not drawn with the next
// batch, and appends keep writing from the buffer start instead of past its end.
TEST_F(D3D11Drawing, Batch_SkippedDrawDropsItsVerticesAndStaysInsideTheBuffer)
{
    ASSERT_EQ(0, FillRectangle(0, 0, 10, 10, 0xFFFF0000u));
    GraphicsD3D11.Batch.PixelShaderReady = 0;
    for (int i = 0; i < 5000; ++i)
    {
        ASSERT_EQ(0, Graphics_D3D11_DrawFillRect(20, 0, 30, 10, 0xFFFF0000u));
        ASSERT_LE(GraphicsD3D11.Batch.WriteBytes, static_cast<unsigned int>(D3D11_BATCH_BUFFER_BYTES));
    }
    Graphics_FlushBatch();
    EXPECT_EQ(0, GraphicsD3D11.Batch.VertexNum);
    EXPECT_EQ(0u, GraphicsD3D11.Batch.WriteBytes);

    // With the shader back, only what is queued now is drawn.
    Graphics_D3D11_Batch_SettingsChanged();
    ASSERT_EQ(0, FillRectangle(40, 0, 50, 10, 0xFF00FF00u));
    TargetPixels p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 5, 5, 0x000000, 0));
    EXPECT_TRUE(RgbNear(p, 25, 5, 0x000000, 0));
    EXPECT_TRUE(RgbNear(p, 45, 5, 0x00FF00, 0));
}

// Texels with alpha 0 leave the target as it was, opaque ones replace it, half-transparent ones
// blend; the variant with an alpha test may be refused by the compiler (Wine): the quad is then
// drawn without the test, and that is logged once.
TEST_F(D3D11Drawing, TexturedQuad_HonoursTexelAlphaAndFallsBackWithoutTheAlphaTest)
{
    const std::uint32_t texels[4] = {0xFFFF0000u, 0x00FFFFFFu, 0x8000FF00u, 0xFF0000FFu};
    MakeTexture(2, 2, texels);
    ASSERT_EQ(0, FillRectangle(0, 0, 100, 100, 0xFF404040u));
    std::size_t logBefore = ReadLog().size();
    float xs[4], ys[4];
    Rect(10, 10, 30, 30, xs, ys); // 2x scale: 10 pixels per texel
    ASSERT_EQ(0, Graphics_D3D11_DrawTexturedQuad(View, D3D11DRAW_TEXALPHA, xs, ys, 0, 0, 1, 1));
    SetTint(255, 255, 255);
    Graphics_D3D11_Batch_SettingsChanged();
    Rect(40, 10, 60, 30, xs, ys);
    ASSERT_EQ(0, Graphics_D3D11_DrawTexturedQuad(View, D3D11DRAW_TEXALPHA, xs, ys, 0, 0, 1, 1));
    TargetPixels p = ReadTarget();
    for (int base : {10, 40})
    {
        EXPECT_TRUE(RgbNear(p, base + 2, 12, 0xFF0000, 0));
        EXPECT_TRUE(RgbNear(p, base + 12, 12, 0x404040, 0));
        EXPECT_TRUE(RgbNear(p, base + 2, 22, 0x20A020));  // 0x40 + (0xFF - 0x40) / 2 on green
        EXPECT_TRUE(RgbNear(p, base + 12, 22, 0x0000FF, 0));
    }
    std::string added = ReadLog().substr(logBefore);
    const std::string fallback = "アルファテスト付きのピクセルシェーダーが使用できないため";
    std::size_t first = added.find(fallback);
    if (first != std::string::npos)
    {
        EXPECT_EQ(std::string::npos, added.find(fallback, first + 1));
    }
}

// An upright quad that sticks out of the clip rectangle is cut to it with its texture
// coordinates cut in the same proportion: the visible texels stay where they were.
TEST_F(D3D11Drawing, TexturedQuad_ClippedKeepsTheVisiblePartUndistorted)
{
    std::uint32_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 16) << 16 | static_cast<std::uint32_t>(255 - i * 16);
    MakeTexture(4, 4, texels);
    ASSERT_EQ(0, SetClipRectangle(25, 25, 200, 200));
    float xs[4], ys[4];
    Rect(10, 10, 50, 50, xs, ys); // 10 pixels per texel
    ASSERT_EQ(0, Graphics_D3D11_DrawTexturedQuad(View, 0, xs, ys, 0, 0, 1, 1));
    TargetPixels p = ReadTarget();
    EXPECT_TRUE(RgbNear(p, 24, 35, 0x000000, 0));
    for (auto [x, y] : {std::pair{25, 25}, {29, 29}, {30, 25}, {45, 45}, {35, 40}})
    {
        int texel = (y - 10) / 10 * 4 + (x - 10) / 10;
        EXPECT_TRUE(RgbNear(p, x, y, texels[texel] & 0xFFFFFF, 0)) << x << ", " << y;
    }
}

TEST_F(D3D11Drawing, TransferStates_UseValidStencilOpsAndTheDefaultsOfTheStateCache)
{
    D3D11TransferDescs d;
    Graphics_D3D11_Transfer_Describe(&d);
    const D3D11_DEPTH_STENCIL_DESC &depth = d.DepthStencil;
    EXPECT_EQ(FALSE, depth.DepthEnable);
    EXPECT_EQ(D3D11_DEPTH_WRITE_MASK_ZERO, depth.DepthWriteMask);
    EXPECT_EQ(D3D11_COMPARISON_ALWAYS, depth.DepthFunc);
    EXPECT_EQ(0xFF, depth.StencilReadMask);
    EXPECT_EQ(0xFF, depth.StencilWriteMask);
    for (const D3D11_DEPTH_STENCILOP_DESC &face : {depth.FrontFace, depth.BackFace})
    {
        EXPECT_EQ(D3D11_STENCIL_OP_KEEP, face.StencilFailOp);
        EXPECT_EQ(D3D11_STENCIL_OP_KEEP, face.StencilDepthFailOp);
        EXPECT_EQ(D3D11_STENCIL_OP_KEEP, face.StencilPassOp);
        EXPECT_EQ(D3D11_COMPARISON_ALWAYS, face.StencilFunc);
    }
    for (const D3D11_BLEND_DESC *blend : {&d.Blend, &d.BlendAlpha})
        for (const D3D11_RENDER_TARGET_BLEND_DESC &rt : blend->RenderTarget)
            EXPECT_EQ(TRUE, rt.BlendEnable);
    EXPECT_EQ(D3D11_BLEND_ONE, d.Blend.RenderTarget[0].SrcBlend);
    EXPECT_EQ(D3D11_BLEND_ZERO, d.Blend.RenderTarget[0].DestBlend);
    EXPECT_EQ(D3D11_BLEND_SRC_ALPHA, d.BlendAlpha.RenderTarget[0].SrcBlend);
    EXPECT_EQ(D3D11_BLEND_ONE, d.BlendAlpha.RenderTarget[1].SrcBlend);
    for (const D3D11_SAMPLER_DESC &sampler : d.Sampler)
    {
        EXPECT_EQ(16u, sampler.MaxAnisotropy);
        EXPECT_EQ(-FLT_MAX, sampler.MinLOD);
        EXPECT_EQ(FLT_MAX, sampler.MaxLOD);
    }
    // And the device takes every one of them.
    ASSERT_NE(nullptr, GraphicsD3D11.Transfer.DepthStencil);
    ASSERT_NE(nullptr, GraphicsD3D11.Transfer.Sampler[2]);
}

TEST_F(D3D11Drawing, TransferStates_EachFailureLogsItsOwnLine)
{
    static const char *const lines[7] = {
        "単純転送用の ID3D11BlendState の作成に失敗しました",
        "単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました",
        "最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました",
        "バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました",
        "最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました",
        "単純転送用の ID3D11RasterizerState の作成に失敗しました",
        "単純転送用の ID3D11DepthStencilState の作成に失敗しました",
    };
    for (int step = 0; step < 7; ++step)
    {
        Graphics_D3D11_Transfer_Release();
        Graphics_D3D11_Transfer_TestHook_FailAt(step);
        std::size_t before = ReadLog().size();
        EXPECT_EQ(-1, Graphics_D3D11_Transfer_Create()) << step;
        std::string added = ReadLog().substr(before);
        EXPECT_NE(std::string::npos, added.find(lines[step])) << step << ": " << added;
        EXPECT_EQ(std::string::npos, added.find("初期化... 失敗")) << step; // no bare failure word
    }
    Graphics_D3D11_Transfer_TestHook_FailAt(-1);
    Graphics_D3D11_Transfer_Release();
    EXPECT_EQ(0, Graphics_D3D11_Transfer_Create());
}

// The transfer binds its source to pixel slot 0 only for its own Draw.
TEST_F(D3D11Drawing, SimpleTransfer_LeavesNoSourceViewBound)
{
    const std::uint32_t white = 0xFFFFFFFFu;
    MakeTexture(1, 1, &white);
    ID3D11Texture2D *target = D3D11StateCache.TargetTexture[0];
    ID3D11RenderTargetView *targetView = D3D11StateCache.TargetView[0];
    RECT dest = {0, 0, 8, 8};
    ASSERT_EQ(0, Graphics_D3D11_SimpleTransfer(View, nullptr, target, targetView, &dest, 0, 0));
    ID3D11ShaderResourceView *bound = nullptr;
    GraphicsD3D11.D.Context->PSGetShaderResources(0, 1, &bound);
    EXPECT_NE(View, bound);
    EXPECT_EQ(D3D11StateCache.ShaderView[0], bound);
    if (bound) bound->Release();
    EXPECT_TRUE(RgbNear(ReadTarget(), 4, 4, 0xFFFFFF, 0));
}

// Each sub back buffer failure is one log line: the message ends in one line break.
TEST_F(D3D11Drawing, SubBackBuffer_FailureIsOneLine)
{
    int width, height;
    QueryScreenSize(&width, &height);
    Graphics_FlushBatch();
    Graphics_D3D11_SubBackBuffer_Release();
    Graphics_SetMainScreenSize(40000, 16); // wider than any texture
    std::size_t before = ReadLog().size();
    EXPECT_EQ(-1, Graphics_D3D11_SubBackBuffer_Setup());
    Graphics_SetMainScreenSize(width, height);
    ASSERT_EQ(0, Graphics_D3D11_SubBackBuffer_Setup());
    std::string added = ReadLog().substr(before);
    const std::string end = "SizeX:40000  SizeY:16 \r\n";
    std::size_t at = added.find(end);
    ASSERT_NE(std::string::npos, at) << added;
    // The next line, if any, says something: it is not an empty line with only its time stamp.
    std::string next = added.substr(at + end.size());
    next = next.substr(0, next.find("\r\n"));
    if (!next.empty())
    {
        EXPECT_NE(std::string::npos, next.find_first_not_of("0123456789:\t ")) << next;
    }
}
