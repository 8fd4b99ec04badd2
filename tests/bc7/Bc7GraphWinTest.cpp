// BC7 pictures as Graphs: on a device that takes BC7 the texture keeps the file's blocks (read
// back and drawn, both as the outside encoder decodes them), the sRGB twin too; without BC7 on
// the device and in software mode the picture is decoded on the way in; a lost device brings
// the blocks back.
#include <gtest/gtest.h>
#include "Bc7Fixtures.h"
#include "../draw/DrawTestKit.h"
#include "OvGraph.h"
#include "OvGraphicsD3D11Texture.h"
#include <cstring>

namespace
{
std::vector<std::uint8_t> GraphRgba(int handle)
{
    std::vector<std::uint8_t> rgba;
    BaseImage image = {};
    if (Graph_ReadPixels(handle, &image) < 0) return rgba;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
        {
            const std::uint8_t *p = static_cast<const std::uint8_t *>(image.Pixels) + y * image.Pitch + x * 4;
            rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    BaseImage_Release(&image);
    return rgba;
}

DXGI_FORMAT TextureFormat(int handle)
{
    GraphRecord *graph = Graph_Get(handle);
    ID3D11Texture2D *texture = graph ? Graphics_D3D11_Graph_GetTexture(graph, 0) : nullptr;
    if (!texture) return DXGI_FORMAT_UNKNOWN;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    return desc.Format;
}

template <class T> class Bc7Graph : public LibraryFixture<T>
{
protected:
    void SetUp() override
    {
        LibraryFixture<T>::SetUp();
        std::string folder = Bc7_FixtureFolder();
        if (folder.empty()) GTEST_SKIP() << "no BC7 fixtures: tests/bc7/fixtures.test.sh makes them";
        ASSERT_TRUE(Bc7_LoadFixture(folder, 1, &Fixture));
    }
    int FromMemory(const std::string &dds) { return CreateGraphFromMemory(dds.data(), dds.size()); }
    Bc7Fixture Fixture;
};
using BackEnds = ::testing::Types<Direct3D11, SoftwareMode>;
TYPED_TEST_SUITE(Bc7Graph, BackEnds);

TYPED_TEST(Bc7Graph, PixelsAreTheEncodersDecoding)
{
    // The sRGB twin differs only in the DXGI format of the header (98 -> 99); its values stay.
    std::string srgb = this->Fixture.Dds;
    ASSERT_EQ(98, static_cast<unsigned char>(srgb[128]));
    srgb[128] = 99;
    for (const std::string *dds : {&this->Fixture.Dds, &srgb})
    {
        int graph = this->FromMemory(*dds);
        ASSERT_GE(graph, 0);
        EXPECT_TRUE(this->Fixture.Rgba == GraphRgba(graph));
        if (!TypeParam::IsSoftware && GraphicsD3D11.Formats.Texture[17] == DXGI_FORMAT_BC7_UNORM)
        {
            EXPECT_EQ(dds == &srgb ? DXGI_FORMAT_BC7_UNORM_SRGB : DXGI_FORMAT_BC7_UNORM, TextureFormat(graph));
        }
        ReleaseGraph(graph);
    }
}

// What the device's sampler makes of the blocks: drawn unscaled on black, every texel is its
// colour times its alpha.
TYPED_TEST(Bc7Graph, DrawnPictureShowsTheDecodedTexels)
{
    int graph = this->FromMemory(this->Fixture.Dds);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(0, PutGraph(graph, 0, 0));
    TargetPixels target = ReadTarget();
    int wrong = 0;
    for (int y = 0; y < this->Fixture.Height; ++y)
        for (int x = 0; x < this->Fixture.Width; ++x)
        {
            const std::uint8_t *e = &this->Fixture.Rgba[(static_cast<std::size_t>(y) * this->Fixture.Width + x) * 4];
            std::uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) rgb = (rgb << 8) | static_cast<std::uint32_t>((e[c] * e[3] + 127) / 255);
            // Software mode draws into a 32-bit screen too; both blend through 8-bit steps.
            if (!RgbNear(target, x, y, rgb, 3) && ++wrong <= 5) ADD_FAILURE() << RgbNear(target, x, y, rgb, 3).message();
        }
    EXPECT_EQ(0, wrong);
    ReleaseGraph(graph);
}

// A device without BC7 gets the picture decoded, like software mode.
TEST(Bc7GraphDevice, WithoutBc7OnTheDeviceThePictureIsDecoded)
{
    std::string folder = Bc7_FixtureFolder();
    if (folder.empty()) GTEST_SKIP() << "no BC7 fixtures: tests/bc7/fixtures.test.sh makes them";
    Bc7Fixture f;
    ASSERT_TRUE(Bc7_LoadFixture(folder, 2, &f));
    Window_SetTitle(L"OrvexBc7Test");
    Graphics_SetColorBitDepth(32);
    ASSERT_EQ(0, Orvex_Startup());
    ASSERT_EQ(GRAPHICS_BACKEND_D3D11, Graphics.BackEndKind);
    DXGI_FORMAT kept = GraphicsD3D11.Formats.Texture[17];
    GraphicsD3D11.Formats.Texture[17] = DXGI_FORMAT_UNKNOWN;
    int decoded = CreateGraphFromMemory(f.Dds.data(), f.Dds.size());
    GraphicsD3D11.Formats.Texture[17] = kept;
    int kept7 = CreateGraphFromMemory(f.Dds.data(), f.Dds.size());
    ASSERT_GE(decoded, 0);
    ASSERT_GE(kept7, 0);
    EXPECT_NE(DXGI_FORMAT_BC7_UNORM, TextureFormat(decoded));
    EXPECT_TRUE(f.Rgba == GraphRgba(decoded));

    // A lost device: both come back, the kept blocks as blocks.
    D3D11Call_TestHook_RemoveAtNextPresent();
    ASSERT_EQ(0, PresentScreen());
    EXPECT_EQ(kept == DXGI_FORMAT_BC7_UNORM ? DXGI_FORMAT_BC7_UNORM : TextureFormat(decoded), TextureFormat(kept7));
    EXPECT_TRUE(f.Rgba == GraphRgba(decoded));
    EXPECT_TRUE(f.Rgba == GraphRgba(kept7));
    ReleaseGraph(decoded);
    ReleaseGraph(kept7);
    Orvex_Shutdown();
}
} // namespace
