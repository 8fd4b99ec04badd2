// Software mode's rule draws: the Graph's pixels with the opacity the rule gives them, or the
// cross-fade of two Graphs, composed into a 32-bit image with alpha that the ordinary image
// draw then blends onto the target (clip, mask and target format handled there).
#include "OvDrawRule.h"
#include "OvBaseImage.h"
#include <cstring>

void DrawRule_MakeParams(int kind, int thresholdOrAmount, int softness, int firstAlpha, int secondAlpha, DrawRuleParams *out)
{
    out->FirstAlpha = firstAlpha ? 1.0f : 0.0f;
    out->SecondAlpha = secondAlpha ? 1.0f : 0.0f;
    if (kind == DRAWRULE_KIND_CROSSFADE)
    {
        out->Edge = static_cast<float>(thresholdOrAmount) / 255.0f;
        out->Steep = 0.0f;
        return;
    }
    // The edge runs past both ends: at 0 no rule pixel is below it, at 255 every one is, with
    // the soft band wholly outside the rule's range at both ends.
    out->Edge = static_cast<float>(thresholdOrAmount) * static_cast<float>(256 + softness) / (255.0f * 255.0f);
    out->Steep = softness > 0 ? 255.0f / static_cast<float>(softness) : 2550000.0f;
}

float DrawRule_WipeOpacity(const DrawRuleParams *params, int r, int g, int b)
{
    float brightness = (0.299f * static_cast<float>(r) + 0.587f * static_cast<float>(g) + 0.114f * static_cast<float>(b)) / 255.0f;
    float opacity = (params->Edge - brightness) * params->Steep;
    return opacity < 0.0f ? 0.0f : opacity > 1.0f ? 1.0f : opacity;
}

// One pixel of a view as 8-bit red, green, blue and alpha (alpha 255 without an alpha channel).
static void MemImgRule_Read(const MEMIMG *image, int x, int y, int rgba[4])
{
    const ColorFormat *format = image->Buffer->Format;
    const std::uint8_t *p = image->Pixels + static_cast<std::ptrdiff_t>(y) * image->Buffer->Pitch + x * format->BytesPerPixel;
    std::uint32_t value = 0;
    std::memcpy(&value, p, format->BytesPerPixel);
    ColorFormat_Unpack(format, value, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    if (!image->Buffer->UseAlpha) rgba[3] = 255;
}

static int MemImgRule_Round(float v) { return static_cast<int>(v + 0.5f); }

int MemImg_ComposeRule(MEMIMG *out, const MEMIMG *first, const MEMIMG *second, int kind, const DrawRuleParams *params)
{
    if (!MemImg_IsValid(first) || !MemImg_IsValid(second) || first->Width != second->Width || first->Height != second->Height)
        return -1;
    if (first->Buffer->UsePalette || second->Buffer->UsePalette || first->Buffer->ColorType > 1 || second->Buffer->ColorType > 1)
        return -1;
    std::memset(out, 0, sizeof *out);
    if (MemImg_Create(out, first->Width, first->Height, -1, 0, 1, 0, 1, 0, nullptr) < 0) return -1;
    const ColorFormat *format = out->Buffer->Format;
    for (int y = 0; y < first->Height; ++y)
    {
        std::uint8_t *row = out->Pixels + static_cast<std::ptrdiff_t>(y) * out->Buffer->Pitch;
        for (int x = 0; x < first->Width; ++x)
        {
            int a[4], b[4], c[4];
            MemImgRule_Read(first, x, y, a);
            MemImgRule_Read(second, x, y, b);
            if (!params->FirstAlpha) a[3] = 255;
            if (kind == DRAWRULE_KIND_CROSSFADE)
            {
                if (!params->SecondAlpha) b[3] = 255;
                for (int i = 0; i < 4; ++i)
                    c[i] = MemImgRule_Round(static_cast<float>(a[i]) + (static_cast<float>(b[i] - a[i])) * params->Edge);
            }
            else
            {
                std::memcpy(c, a, sizeof c);
                c[3] = MemImgRule_Round(static_cast<float>(a[3]) * DrawRule_WipeOpacity(params, b[0], b[1], b[2]));
            }
            std::uint32_t value = ColorFormat_Pack(format, c[0], c[1], c[2], c[3]);
            std::memcpy(row + x * 4, &value, 4);
        }
    }
    return 0;
}
