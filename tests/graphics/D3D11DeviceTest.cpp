// The Direct3D 11 device set-up and the counted call layer on a real device (no window):
// adapter choice, device limits, the format probe, object counting, hand-over refusal and the
// 2D batch's behaviour when its buffer cannot be mapped.
#include <gtest/gtest.h>
#include "OvGraphicsD3D11.h"
#include "OvGraphics.h"
#include "OvWinAPI.h"
#include <cstring>

namespace {

class D3D11DeviceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WinAPI_EnsureLoaded();
        Graphics.ColorBitDepth = 32;
        ASSERT_EQ(0, Graphics_D3D11_Library_Load());
        ASSERT_EQ(0, Graphics_DXGI_Library_Load(1));
        ASSERT_EQ(0, Graphics_DXGI_Factory_Create(1));
        ASSERT_EQ(0, Graphics_DXGI_Adapter_Enumerate());
        ASSERT_EQ(0, Graphics_D3D11_Device_Create());
    }
    static void TearDownTestSuite()
    {
        Graphics_D3D11_Device_Release();
        Graphics_D3D11_Library_Free();
        Graphics_DXGI_Library_Free(1);
    }
};

TEST_F(D3D11DeviceTest, DeviceComesUpWithImmediateContext)
{
    EXPECT_NE(nullptr, GraphicsD3D11.D.Device);
    EXPECT_NE(nullptr, GraphicsD3D11.D.Context);
    EXPECT_GE(GraphicsD3D11.D.FeatureLevel, D3D_FEATURE_LEVEL_9_1);
    EXPECT_GE(GraphicsD3D11.AdapterNum, 1);
}

TEST_F(D3D11DeviceTest, FormatProbe_FillsFixedAndProbedSlots)
{
    ASSERT_EQ(0, Graphics_D3D11_Format_Probe());
    const D3D11Formats &f = GraphicsD3D11.Formats;
    EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, f.BackBuffer);
    for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, f.Texture[slot]);
    for (int slot = 19; slot <= 23; ++slot) EXPECT_EQ(DXGI_FORMAT_UNKNOWN, f.Texture[slot]);
    EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, f.Texture[9]);
    EXPECT_EQ(DXGI_FORMAT_R8_UNORM, f.Texture[D3D11_TEXFORMAT_MASK]);
    EXPECT_EQ(f.Texture[36], f.Texture[D3D11_TEXFORMAT_SCREEN]); // 32-bit screen
    EXPECT_NE(DXGI_FORMAT_UNKNOWN, f.Texture[37]);
    EXPECT_EQ(DXGI_FORMAT_D16_UNORM, f.DepthView[0]);
    EXPECT_NE(DXGI_FORMAT_UNKNOWN, f.DepthView[2]);
    // Every format the probe can pick has a colour format in the static table.
    EXPECT_NE(nullptr, Graphics_D3D11_GetColorFormat(f.Texture[6]));
    EXPECT_EQ(4, Graphics_D3D11_GetColorFormat(DXGI_FORMAT_R8G8B8A8_UNORM)->BytesPerPixel);
}

TEST_F(D3D11DeviceTest, CountedLayer_CountsOnlyExactSuccess)
{
    int before = D3D11Call_GetObjectCount(D3D11_OBJ_BUFFER);
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = 256;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    ID3D11Buffer *buffer = nullptr;
    ASSERT_EQ(S_OK, D3D11Call_CreateBuffer(&desc, nullptr, &buffer));
    EXPECT_EQ(before + 1, D3D11Call_GetObjectCount(D3D11_OBJ_BUFFER));
    // A refused description creates nothing and leaves the count.
    D3D11_BUFFER_DESC bad = desc;
    bad.ByteWidth = 0;
    ID3D11Buffer *none = nullptr;
    EXPECT_NE(S_OK, D3D11Call_CreateBuffer(&bad, nullptr, &none));
    EXPECT_EQ(before + 1, D3D11Call_GetObjectCount(D3D11_OBJ_BUFFER));
    D3D11Call_ReleaseBuffer(buffer);
    EXPECT_EQ(before, D3D11Call_GetObjectCount(D3D11_OBJ_BUFFER));
}

TEST_F(D3D11DeviceTest, HandOverForms_RunHereWithoutFlagAndRefuseOffLoaderThreads)
{
    int before = D3D11Call_GetObjectCount(D3D11_OBJ_TEXTURE2D);
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = desc.Height = 4;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D *texture = nullptr;
    ASSERT_EQ(S_OK, D3D11Call_CreateTexture2D_ASync(&desc, nullptr, &texture, 0));
    EXPECT_EQ(before + 1, D3D11Call_GetObjectCount(D3D11_OBJ_TEXTURE2D));
    // The main thread is no loading thread: the request is refused and Direct3D not called.
    ID3D11Texture2D *refused = nullptr;
    EXPECT_EQ(static_cast<HRESULT>(-1), D3D11Call_CreateTexture2D_ASync(&desc, nullptr, &refused, 1));
    EXPECT_EQ(nullptr, refused);
    int count = 8, quality = 3;
    EXPECT_EQ(-1, Graphics_D3D11_MultiSample_Select_ASync(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0, 1));
    EXPECT_EQ(8, count);
    D3D11Call_ReleaseTexture2D_ASync(texture, 0);
    EXPECT_EQ(before, D3D11Call_GetObjectCount(D3D11_OBJ_TEXTURE2D));
}

TEST_F(D3D11DeviceTest, MultiSampleSelect_SingleSampleAndExactRefusal)
{
    int count = 1, quality = 5;
    EXPECT_EQ(0, Graphics_D3D11_MultiSample_Select(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0));
    EXPECT_EQ(1, count);
    EXPECT_EQ(0, quality);
    count = 33; quality = 0; // no device offers 33 samples
    EXPECT_EQ(-1, Graphics_D3D11_MultiSample_Select(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1));
    count = 33; quality = 100;
    EXPECT_EQ(0, Graphics_D3D11_MultiSample_Select(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0));
    EXPECT_GE(count, 1);
    EXPECT_LT(count, 33);
    if (count == 1)
    {
        EXPECT_EQ(0, quality);
    }
}

// A buffer that cannot be mapped leaves the batch without a write pointer: appends must map
// again or drop their draw, never write through a null pointer.
TEST_F(D3D11DeviceTest, Batch_FailedMapDropsTheDraw)
{
    D3D11Batch saved = GraphicsD3D11.Batch;
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = D3D11_BATCH_BUFFER_BYTES;
    desc.Usage = D3D11_USAGE_DEFAULT; // not mappable
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    ID3D11Buffer *unmappable = nullptr;
    ASSERT_EQ(S_OK, D3D11Call_CreateBuffer(&desc, nullptr, &unmappable));
    std::memset(&GraphicsD3D11.Batch, 0, sizeof GraphicsD3D11.Batch);
    GraphicsD3D11.Batch.Buffer = unmappable;
    EXPECT_EQ(-1, Graphics_D3D11_Batch_Open());
    EXPECT_EQ(nullptr, GraphicsD3D11.Batch.Write);
    EXPECT_EQ(nullptr, Graphics_D3D11_Batch_Reserve(6 * 28, 6));
    EXPECT_EQ(0, GraphicsD3D11.Batch.VertexNum);

    // A mappable buffer: the append maps it again and lands at the start.
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Buffer *dynamic = nullptr;
    ASSERT_EQ(S_OK, D3D11Call_CreateBuffer(&desc, nullptr, &dynamic));
    GraphicsD3D11.Batch.Buffer = dynamic;
    unsigned char *first = Graphics_D3D11_Batch_Reserve(6 * 28, 6);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(GraphicsD3D11.Batch.Write, first);
    EXPECT_EQ(first + 6 * 28, Graphics_D3D11_Batch_Reserve(6 * 28, 6));
    EXPECT_EQ(12, GraphicsD3D11.Batch.VertexNum);
    EXPECT_EQ(nullptr, Graphics_D3D11_Batch_Reserve(D3D11_BATCH_BUFFER_BYTES + 1, 1));
    Graphics_D3D11_Batch_Close();
    D3D11Call_ReleaseBuffer(dynamic);
    D3D11Call_ReleaseBuffer(unmappable);
    GraphicsD3D11.Batch = saved;
}

TEST(D3D11Caps, LimitsFollowFeatureLevel)
{
    static const struct { D3D_FEATURE_LEVEL Level; int Size, Targets, Primitives, Bgra; } Cases[] = {
        {D3D_FEATURE_LEVEL_9_1, 2048, 1, 65535, 0},
        {D3D_FEATURE_LEVEL_9_3, 4096, 4, 1048575, 0},
        {D3D_FEATURE_LEVEL_10_0, 8192, 8, 2147483647, 1},
        {D3D_FEATURE_LEVEL_11_1, 16384, 8, 2147483647, 1},
    };
    for (const auto &c : Cases)
    {
        D3D11Caps caps = {};
        Graphics_D3D11_ComputeCaps(c.Level, &caps);
        EXPECT_EQ(c.Size, caps.MaxTextureSize);
        EXPECT_EQ(c.Targets, caps.RenderTargetNum);
        EXPECT_EQ(c.Primitives, caps.MaxPrimitiveCount);
        EXPECT_EQ(c.Bgra, caps.VertexColorBGRA);
        EXPECT_EQ(1, caps.NonPow2Texture);
    }
}

// Two adapters side by side, one output each; the window is placed across them.
TEST(D3D11Adapter, SelectionPrefersHoldingThenLargestOverlap)
{
    int savedNum = GraphicsD3D11.AdapterNum, savedIndex = GraphicsD3D11.AdapterIndex;
    AdapterInfo saved[2];
    std::memcpy(saved, GraphicsD3D11.Adapters, sizeof saved);
    for (int i = 0; i < 2; ++i)
    {
        std::memset(&GraphicsD3D11.Adapters[i], 0, sizeof(AdapterInfo));
        GraphicsD3D11.Adapters[i].OutputNum = 1;
        GraphicsD3D11.Adapters[i].OutputDesc[0].DesktopCoordinates = RECT{i * 1000, 0, i * 1000 + 1000, 800};
        GraphicsD3D11.Adapters[i].OutputDesc[0].AttachedToDesktop = TRUE;
    }
    GraphicsD3D11.AdapterNum = 2;
    static const struct { RECT Window; int Current, Expected; } Cases[] = {
        {{1100, 100, 1500, 400}, 0, 1},  // held by the second adapter
        {{100, 100, 500, 400}, 1, 0},    // held by the first
        {{900, 100, 1300, 400}, 0, 1},   // straddling: 100 vs 300 pixels wide
        {{700, 100, 1100, 400}, 1, 0},   // straddling the other way
        {{800, 100, 1200, 400}, 1, 0},   // equal overlap: the earlier adapter
        {{5000, 0, 5100, 100}, 1, 1},    // on no adapter: the index stays
    };
    for (const auto &c : Cases)
    {
        GraphicsD3D11.AdapterIndex = c.Current;
        EXPECT_EQ(c.Expected, Graphics_D3D11_SelectAdapter(c.Window)) << c.Window.left << "," << c.Window.right;
    }
    std::memcpy(GraphicsD3D11.Adapters, saved, sizeof saved);
    GraphicsD3D11.AdapterNum = savedNum;
    GraphicsD3D11.AdapterIndex = savedIndex;
}

TEST(D3D11Public, BgraSettingAndGettersBeforeStartUp)
{
    EXPECT_EQ(0, SetD3D11BgraSupport(1));
    EXPECT_EQ(1, GraphicsD3D11.BgraSupport);
    EXPECT_EQ(nullptr, GetD3D11DeviceObject());
    EXPECT_EQ(nullptr, GetD3D11BackBufferTexture());
}

} // namespace
