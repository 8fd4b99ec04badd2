// Shared pieces of the drawing tests: starting the library on either back end, reading the
// current draw target's pixels back (Direct3D 11 texture or software MEMIMG) and comparing
// colours within the tolerance both back ends must meet.
#pragma once

#include <gtest/gtest.h>
#include "Orvex.h"
#include "OvGraphics.h"
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11State.h"
#include "OvWindow.h"
#include <cstdint>
#include <vector>

// Gives the drawing tests one way to look at the result of a draw, whichever back end produced it.
// ReadTarget draws what is queued and converts the current target into TargetPixels, and RgbNear
// compares single pixels of that copy. If the target cannot be read, the copy stays 0 x 0 and
// RgbNear reports each probe as outside the target, so the test fails instead of reading bad
// memory. LibraryFixture starts the library once per suite on the back end named by its type
// argument, and puts the drawing settings and the target back to a known state before each test.
struct TargetPixels
{
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Argb; // 0xAARRGGBB, row by row

    // There is no range check here; RgbNear makes one before it calls this. With Width 640, pixel
    // (5, 2) is element 2 * 640 + 5 = 1285.
    std::uint32_t At(int x, int y) const { return Argb[static_cast<std::size_t>(y) * Width + x]; }
};

// The current draw target after the queued vertices have been drawn.
inline TargetPixels ReadTarget()
{
    TargetPixels out;
    // Must come before either read, or shapes still waiting in the batch would be absent from the
    // copy.
    Graphics_FlushBatch();
    if (Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11)
    {
        const MEMIMG *image = Graphics.CurrentDrawImage;
        if (!image || !MemImg_IsValid(image)) return out;
        out.Width = image->Width;
        out.Height = image->Height;
        out.Argb.resize(static_cast<std::size_t>(out.Width) * out.Height);
        const ColorFormat *format = image->Buffer->Format;
        for (int y = 0; y < out.Height; ++y)
            for (int x = 0; x < out.Width; ++x)
            {
                // Rows are Pitch bytes apart, which may be more than Width times the pixel size. A
                // pixel that is not 4 bytes wide is read as 16 bits.
                const std::uint8_t *p = image->Pixels + y * image->Buffer->Pitch + x * format->BytesPerPixel;
                std::uint32_t value = format->BytesPerPixel == 4 ? *reinterpret_cast<const std::uint32_t *>(p)
                                                                : *reinterpret_cast<const std::uint16_t *>(p);
                int r, g, b, a;
                ColorFormat_Unpack(format, value, &r, &g, &b, &a);
                out.Argb[static_cast<std::size_t>(y) * out.Width + x] =
                    (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
            }
        return out;
    }
    ID3D11Texture2D *texture = D3D11StateCache.TargetTexture[0];
    if (!texture) return out;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    // The CPU cannot map an ordinary render target for reading, so the pixels go through a staging
    // texture, which may have no bind flags. CopyResource wants both textures alike in size and
    // mip count, so the target must have a single mip level.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    desc.MipLevels = 1;
    ID3D11Texture2D *staging = nullptr;
    if (GraphicsD3D11.D.Device->CreateTexture2D(&desc, nullptr, &staging) != S_OK) return out;
    ID3D11DeviceContext *context = GraphicsD3D11.D.Context;
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Map without flags waits until the GPU has finished the copy. The size is set only once this
    // succeeds, so a failure returns an empty result.
    if (context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK)
    {
        out.Width = static_cast<int>(desc.Width);
        out.Height = static_cast<int>(desc.Height);
        out.Argb.resize(static_cast<std::size_t>(out.Width) * out.Height);
        // These formats store blue in the first byte; any other format is read as red first. Both
        // branches take 4 bytes per pixel.
        int bgra = desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM || desc.Format == DXGI_FORMAT_B8G8R8X8_UNORM ||
                   desc.Format == DXGI_FORMAT_B8G8R8A8_TYPELESS || desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
                   desc.Format == DXGI_FORMAT_B8G8R8X8_TYPELESS || desc.Format == DXGI_FORMAT_B8G8R8X8_UNORM_SRGB;
        for (int y = 0; y < out.Height; ++y)
        {
            // The driver chooses RowPitch and may pad rows beyond Width * 4 bytes.
            const std::uint8_t *row = static_cast<const std::uint8_t *>(mapped.pData) + y * mapped.RowPitch;
            for (int x = 0; x < out.Width; ++x)
            {
                const std::uint8_t *p = row + x * 4;
                std::uint32_t r = bgra ? p[2] : p[0], g = p[1], b = bgra ? p[0] : p[2], a = p[3];
                out.Argb[static_cast<std::size_t>(y) * out.Width + x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        context->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

// Red, green and blue of a pixel each within `tolerance` of the expected 0xRRGGBB.
inline ::testing::AssertionResult RgbNear(const TargetPixels &pixels, int x, int y, std::uint32_t rgb, int tolerance = 2)
{
    if (x < 0 || y < 0 || x >= pixels.Width || y >= pixels.Height)
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is outside the target";
    std::uint32_t got = pixels.At(x, y);
    // Shifts 0, 8 and 16 visit blue, green and red; alpha is not compared. With an expected 0x40
    // and tolerance 2, values from 0x3E to 0x42 pass.
    for (int shift = 0; shift <= 16; shift += 8)
    {
        int a = static_cast<int>((got >> shift) & 0xff), e = static_cast<int>((rgb >> shift) & 0xff);
        if (a - e > tolerance || e - a > tolerance)
            return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is 0x" << std::hex << (got & 0xffffff)
                                                 << ", expected 0x" << std::hex << rgb;
    }
    return ::testing::AssertionSuccess();
}

// The library started on one back end (software: Direct3D 11 is not used) with a 32-bit
// screen, the back screen selected, and every test starting from the default settings on a
// cleared (black) target.
template <int Software> struct BackEnd
{
    static constexpr int IsSoftware = Software;
};
using Direct3D11 = BackEnd<0>;
using SoftwareMode = BackEnd<1>;

template <class T> class LibraryFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Window_SetTitle(L"OrvexDrawTest");
        Graphics_SetColorBitDepth(32);
        // Has to be set before Orvex_Startup, since the back end checked below is the outcome of
        // that start.
        Graphics.NotUseHardware = T::IsSoftware;
        ASSERT_EQ(0, Orvex_Startup());
        ASSERT_EQ(T::IsSoftware ? GRAPHICS_BACKEND_NONE : GRAPHICS_BACKEND_D3D11, Graphics.BackEndKind);
    }
    static void TearDownTestSuite()
    {
        Orvex_Shutdown();
        // Reset so that a later suite in the same process does not inherit the software setting.
        Graphics.NotUseHardware = 0;
    }
    void SetUp() override
    {
        // Comes first because selecting the target also drops a clip rectangle left by the
        // previous test, and because the clear below acts on the selected target.
        ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
        SetBlendKind(BLEND_KIND_NONE, 255);
        SetTint(255, 255, 255);
        SetFilterKind(FILTER_KIND_NEAREST);
        ClearTargetScreen(nullptr);
    }
};
