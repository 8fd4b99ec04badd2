// The Direct3D 11 side of the glyph atlases: one texture per page (A8 for plain glyphs, whose
// texels the pixel shader takes as white with that alpha; B8G8R8A8 for colour glyphs), its
// updates, and the glyph quads handed to the 2D batch. Called by the text module's atlases and
// drawing through OvTextPlatform.h.
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11Calls.h"
#include "OvGraphicsD3D11State.h"
#include "OvGraphics.h"
#include "OvMemory.h"
#include "OvTextPlatform.h"

struct D3D11TextPage
{
    ID3D11Texture2D *Texture;
    ID3D11ShaderResourceView *View;
    int BytesPerPixel;
};

static int TextD3D11_Active() { return Graphics.BackEndKind == GRAPHICS_BACKEND_D3D11 && GraphicsD3D11.D.Device != nullptr; }

int TextPlatform_D3D11_HasA8()
{
    if (!TextD3D11_Active()) return 0;
    UINT support = 0;
    if (D3D11Call_CheckFormatSupport(DXGI_FORMAT_A8_UNORM, &support) != S_OK) return 0;
    return (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) && (support & D3D11_FORMAT_SUPPORT_SHADER_SAMPLE) ? 1 : 0;
}

void *TextPlatform_D3D11_CreatePage(int width, int height, int kind)
{
    if (!TextD3D11_Active()) return nullptr;
    D3D11TextPage *page = static_cast<D3D11TextPage *>(OV_CALLOC(sizeof(D3D11TextPage)));
    if (!page) return nullptr;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = kind == TEXT_PAGE_A8 ? DXGI_FORMAT_A8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    page->BytesPerPixel = kind == TEXT_PAGE_A8 ? 1 : 4;
    if (D3D11Call_CreateTexture2D(&desc, nullptr, &page->Texture) != S_OK ||
        D3D11Call_CreateShaderResourceView(page->Texture, nullptr, &page->View) != S_OK)
    {
        TextPlatform_D3D11_ReleasePage(page);
        return nullptr;
    }
    return page;
}

void TextPlatform_D3D11_ReleasePage(void *handle)
{
    D3D11TextPage *page = static_cast<D3D11TextPage *>(handle);
    if (!page) return;
    // A view still bound to a pixel-shader slot must not outlive its page in the state cache.
    if (page->View && GraphicsD3D11.D.Device)
    {
        Graphics_D3D11_Batch_Flush(-1, 0);
        ID3D11ShaderResourceView *none = nullptr;
        Graphics_D3D11_DeviceState_SetPSShaderResources(0, 1, &none);
    }
    if (page->View) D3D11Call_ReleaseShaderResourceView(page->View);
    if (page->Texture) D3D11Call_ReleaseTexture2D(page->Texture);
    OV_FREE(page);
}

int TextPlatform_D3D11_UpdatePage(void *handle, const std::uint8_t *pixels, int pitch, const int *rect)
{
    D3D11TextPage *page = static_cast<D3D11TextPage *>(handle);
    if (!page || !page->Texture || !TextD3D11_Active()) return -1;
    D3D11_BOX box = {static_cast<UINT>(rect[0]), static_cast<UINT>(rect[1]), 0, static_cast<UINT>(rect[2]), static_cast<UINT>(rect[3]), 1};
    const std::uint8_t *first = pixels + static_cast<std::size_t>(rect[1]) * pitch + static_cast<std::size_t>(rect[0]) * page->BytesPerPixel;
    D3D11Call_UpdateSubresource(page->Texture, 0, &box, first, static_cast<UINT>(pitch), 0);
    return 0;
}

void TextPlatform_D3D11_SetBeforeDraw(void (*upload)()) { Graphics_D3D11_Batch_SetBeforeDraw(upload); }

int TextPlatform_D3D11_DrawQuads(void *handle, int oneChannel, const TextQuad *quads, int num)
{
    D3D11TextPage *page = static_cast<D3D11TextPage *>(handle);
    if (!page || !TextD3D11_Active()) return -1;
    static_assert(sizeof(TextQuad) == sizeof(D3D11ColoredRect), "glyph quads go to the batch as they are");
    // Four-byte pages of plain glyphs are white already; one-channel texels are alpha only.
    int flags = D3D11DRAW_TEXALPHA | (oneChannel && page->BytesPerPixel == 1 ? D3D11DRAW_IGNORE_COLOR : 0);
    return Graphics_D3D11_DrawColoredRects(page->View, flags, reinterpret_cast<const D3D11ColoredRect *>(quads), num);
}
