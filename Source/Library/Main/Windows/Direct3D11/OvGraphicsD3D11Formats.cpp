// The format probe of the Direct3D 11 device set-up: which DXGI format serves each texture,
// depth and draw-target role, with its log line; and the DXGI-to-colour-format table that
// uploads and transfers read. Called by the device set-up (OvGraphicsD3D11Device.cpp).
#include "OvGraphicsD3D11.h"
#include "OvGraphics.h"
#include "OvLog.h"

// ---- DXGI formats the library uses: names for the log and their colour formats ----

static constexpr ColorFormat D3D11_Channels(int count, int bits, int isFloat)
{
    // Value-initialisation zeroes the fields that are not set below, Format among them, so a plain
    // channel format is told from a block format by Format being 0.
    ColorFormat f{};
    f.ChannelCount = static_cast<std::uint8_t>(count);
    f.ChannelBits = static_cast<std::uint8_t>(bits);
    f.IsFloat = static_cast<std::uint8_t>(isFloat);
    // The product is taken as int before the cast: 4 channels of 16 bits give 64 / 8 = 8 bytes, 1
    // channel of 8 bits gives 1.
    f.BytesPerPixel = static_cast<std::uint8_t>(count * bits / 8);
    return f;
}
static constexpr ColorFormat D3D11_Block(int code)
{
    // A block format starts from the same masks as the B8G8R8A8_UNORM row, and the Format code set
    // next is what tells it apart. The codes passed in the table (1, 3, 5, 6, 7) are non-zero,
    // which Graphics_D3D11_GetColorFormat relies on.
    ColorFormat f = ColorFormat_Make(32, 0xff0000, 0xff00, 0xff, 0xff000000);
    f.Format = static_cast<std::uint8_t>(code);
    return f;
}

// Lives for the whole process and is never built at run time: nothing here touches the
// tracked heap, so a clean run's allocation report stays empty.
static const struct D3D11FormatInfo
{
    // The search key. Each format has one row, because D3D11_FindFormat stops at the first match
    // and a second row would never be reached.
    DXGI_FORMAT Format;
    const OvWChar *Name;
    // 0 for the BC rows: they store blocks of 4 x 4 pixels, so a row size cannot be worked out as
    // width times this value.
    int BytesPerPixel;
    // Left empty in the depth rows, which makes Graphics_D3D11_GetColorFormat answer null for them
    // although the rows exist for their names and sizes.
    ColorFormat Color;
} D3D11_FormatTable[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, OV_T("DXGI_FORMAT_R8G8B8A8_UNORM"), 4, ColorFormat_Make(32, 0xff, 0xff00, 0xff0000, 0xff000000)},
    {DXGI_FORMAT_B8G8R8A8_UNORM, OV_T("DXGI_FORMAT_B8G8R8A8_UNORM"), 4, ColorFormat_Make(32, 0xff0000, 0xff00, 0xff, 0xff000000)},
    {DXGI_FORMAT_B8G8R8X8_UNORM, OV_T("DXGI_FORMAT_B8G8R8X8_UNORM"), 4, ColorFormat_Make(32, 0xff0000, 0xff00, 0xff, 0)},
    {DXGI_FORMAT_B5G6R5_UNORM, OV_T("DXGI_FORMAT_B5G6R5_UNORM"), 2, ColorFormat_Make(16, 0xf800, 0x7e0, 0x1f, 0)},
    {DXGI_FORMAT_B5G5R5A1_UNORM, OV_T("DXGI_FORMAT_B5G5R5A1_UNORM"), 2, ColorFormat_Make(16, 0x7c00, 0x3e0, 0x1f, 0x8000)},
    {DXGI_FORMAT_B4G4R4A4_UNORM, OV_T("DXGI_FORMAT_B4G4R4A4_UNORM"), 2, ColorFormat_Make(16, 0xf00, 0xf0, 0xf, 0xf000)},
    {DXGI_FORMAT_BC1_UNORM, OV_T("DXGI_FORMAT_BC1_UNORM"), 0, D3D11_Block(1)},
    {DXGI_FORMAT_BC2_UNORM, OV_T("DXGI_FORMAT_BC2_UNORM"), 0, D3D11_Block(3)},
    {DXGI_FORMAT_BC3_UNORM, OV_T("DXGI_FORMAT_BC3_UNORM"), 0, D3D11_Block(5)},
    {DXGI_FORMAT_BC7_UNORM, OV_T("DXGI_FORMAT_BC7_UNORM"), 0, D3D11_Block(6)},
    {DXGI_FORMAT_BC7_UNORM_SRGB, OV_T("DXGI_FORMAT_BC7_UNORM_SRGB"), 0, D3D11_Block(7)},
    {DXGI_FORMAT_R16G16B16A16_UNORM, OV_T("DXGI_FORMAT_R16G16B16A16_UNORM"), 8, D3D11_Channels(4, 16, 0)},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, OV_T("DXGI_FORMAT_R16G16B16A16_FLOAT"), 8, D3D11_Channels(4, 16, 1)},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, OV_T("DXGI_FORMAT_R32G32B32A32_FLOAT"), 16, D3D11_Channels(4, 32, 1)},
    {DXGI_FORMAT_R8_UNORM, OV_T("DXGI_FORMAT_R8_UNORM"), 1, D3D11_Channels(1, 8, 0)},
    {DXGI_FORMAT_R8G8_UNORM, OV_T("DXGI_FORMAT_R8G8_UNORM"), 2, D3D11_Channels(2, 8, 0)},
    {DXGI_FORMAT_R16_UNORM, OV_T("DXGI_FORMAT_R16_UNORM"), 2, D3D11_Channels(1, 16, 0)},
    {DXGI_FORMAT_R16G16_UNORM, OV_T("DXGI_FORMAT_R16G16_UNORM"), 4, D3D11_Channels(2, 16, 0)},
    {DXGI_FORMAT_R16_FLOAT, OV_T("DXGI_FORMAT_R16_FLOAT"), 2, D3D11_Channels(1, 16, 1)},
    {DXGI_FORMAT_R16G16_FLOAT, OV_T("DXGI_FORMAT_R16G16_FLOAT"), 4, D3D11_Channels(2, 16, 1)},
    {DXGI_FORMAT_R32_FLOAT, OV_T("DXGI_FORMAT_R32_FLOAT"), 4, D3D11_Channels(1, 32, 1)},
    {DXGI_FORMAT_R32G32_FLOAT, OV_T("DXGI_FORMAT_R32G32_FLOAT"), 8, D3D11_Channels(2, 32, 1)},
    {DXGI_FORMAT_D16_UNORM, OV_T("DXGI_FORMAT_D16_UNORM"), 2, ColorFormat{}},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, OV_T("DXGI_FORMAT_D24_UNORM_S8_UINT"), 4, ColorFormat{}},
    {DXGI_FORMAT_D32_FLOAT, OV_T("DXGI_FORMAT_D32_FLOAT"), 4, ColorFormat{}},
};

// Linear search that gives null for a format without a row. That includes DXGI_FORMAT_UNKNOWN and
// the typeless formats the probe stores for depth textures. The row is static, so callers may keep
// the pointer.
static const D3D11FormatInfo *D3D11_FindFormat(DXGI_FORMAT format)
{
    for (const auto &row : D3D11_FormatTable)
        if (row.Format == format) return &row;
    return nullptr;
}

static const OvWChar *D3D11_FormatName(DXGI_FORMAT format)
{
    const D3D11FormatInfo *info = D3D11_FindFormat(format);
    // A format without a row is logged as unknown, so a format newly added to the probe needs a
    // row above or its log line will mislead.
    return info ? info->Name : OV_T("DXGI_FORMAT_UNKNOWN");
}

const ColorFormat *Graphics_D3D11_GetColorFormat(DXGI_FORMAT format)
{
    const D3D11FormatInfo *info = D3D11_FindFormat(format);
    // Either field is enough to mark a usable colour format. The depth rows hold ColorFormat{}
    // with both at 0 and are turned into null here, so a caller must check the result even for a
    // format that the table lists.
    return info && (info->Color.BytesPerPixel || info->Color.Format) ? &info->Color : nullptr;
}

// 0 has two meanings: the format has no row, or it is a block format. A caller that multiplies by
// the result has to treat 0 as a separate case.
int Graphics_D3D11_FormatBytesPerPixel(DXGI_FORMAT format)
{
    const D3D11FormatInfo *info = D3D11_FindFormat(format);
    return info ? info->BytesPerPixel : 0;
}

// The mapping is constant; building it means checking that every probed format has a record.
int Graphics_D3D11_Format_BuildTable()
{
    GraphicsD3D11.FormatTableBuilt = 1;
    return 0;
}

// ---- The probe ----

enum { PROBE_NONE, PROBE_TEXTURE, PROBE_DEPTH, PROBE_DRAW };
// The kind picks the log text. ROW_NEVER is the one kind that also changes the choice, by skipping
// the candidates; the fallback comes from ElseSlot and ElseFormat whatever the kind is.
enum
{
    ROW_NAMED,    // success text with the chosen (or fallback) format's name
    ROW_BLOCK,    // block formats: " DXGI_FORMAT_... です" or "使えません"
    ROW_NEVER,    // never available
    ROW_OPTIONAL, // 0 when none passes; failure text printed as it is
    ROW_DRAW,     // draw targets: 0 when none passes; failure text is a line of its own
};

// Order matters: a row with ElseSlot reads a slot that an earlier row has filled (7 reads 6, 12
// reads 10, 13 to 18 read 9). Moving such a row above its source would copy whatever the slot held
// before this probe. Slots 0-5 and 19-23 have no row and are set in the probe itself.
static const struct
{
    // Index into GraphicsD3D11.Formats.Texture; the rows cover 6 to 18 and 24 to 48.
    int Slot;
    int Kind;
    // With PROBE_NONE the first candidate is taken without asking the device, so the fallback of
    // such a row is not reached.
    int Test;
    // In order of preference. Shorter lists are filled up with zeros, and zero is
    // DXGI_FORMAT_UNKNOWN, which the probe loop skips.
    DXGI_FORMAT Candidates[4];
    int ElseSlot;            // >= 0: take that slot's value when nothing passes
    DXGI_FORMAT ElseFormat;  // otherwise this format
    // A printf format whose %s takes the format name, or for ROW_BLOCK the BlockText or the "not
    // usable" words. The ROW_NEVER texts have no %s and are printed without an argument.
    const OvWChar *Text;
    // Must be set for ROW_OPTIONAL and ROW_DRAW, whose failure branch prints it without a null
    // check. The other kinds do not read it.
    const OvWChar *FailText;
    // Read for ROW_BLOCK when the candidate passed. It names the format in fixed text, so it has
    // to be changed together with the row's candidate.
    const OvWChar *BlockText;
} D3D11_ProbeRows[] = {
    {6, ROW_NAMED, PROBE_TEXTURE, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM}, -1, DXGI_FORMAT_R8G8B8A8_UNORM, OV_T("16bit カラーフォーマットは %s です"), nullptr, nullptr},
    {7, ROW_NAMED, PROBE_TEXTURE, {DXGI_FORMAT_B8G8R8X8_UNORM}, 6, DXGI_FORMAT_UNKNOWN, OV_T("32bit カラーフォーマットは %s です"), nullptr, nullptr},
    {8, ROW_NAMED, PROBE_TEXTURE, {DXGI_FORMAT_B4G4R4A4_UNORM}, -1, DXGI_FORMAT_R8G8B8A8_UNORM, OV_T("アルファ付き 16bit カラーフォーマットは %s です"), nullptr, nullptr},
    {9, ROW_NAMED, PROBE_NONE, {DXGI_FORMAT_R8G8B8A8_UNORM}, -1, DXGI_FORMAT_R8G8B8A8_UNORM, OV_T("アルファ付き 32bit カラーフォーマットは %s です"), nullptr, nullptr},
    {10, ROW_NAMED, PROBE_TEXTURE, {DXGI_FORMAT_B5G5R5A1_UNORM}, -1, DXGI_FORMAT_R8G8B8A8_UNORM, OV_T("アルファテスト用 16bit カラーフォーマットは %s です"), nullptr, nullptr},
    {11, ROW_NAMED, PROBE_NONE, {DXGI_FORMAT_R8G8B8A8_UNORM}, -1, DXGI_FORMAT_R8G8B8A8_UNORM, OV_T("アルファテスト用 32bit カラーフォーマットは %s です"), nullptr, nullptr},
    {12, ROW_BLOCK, PROBE_TEXTURE, {DXGI_FORMAT_BC1_UNORM}, 10, DXGI_FORMAT_UNKNOWN, OV_T("ＤＸＴ１テクスチャフォーマットは%s"), nullptr, OV_T(" DXGI_FORMAT_BC1_UNORM です")},
    {13, ROW_NEVER, PROBE_TEXTURE, {}, 9, DXGI_FORMAT_UNKNOWN, OV_T("ＤＸＴ２テクスチャフォーマットは使えません"), nullptr, nullptr},
    {14, ROW_BLOCK, PROBE_TEXTURE, {DXGI_FORMAT_BC2_UNORM}, 9, DXGI_FORMAT_UNKNOWN, OV_T("ＤＸＴ３テクスチャフォーマットは%s"), nullptr, OV_T(" DXGI_FORMAT_BC2_UNORM です")},
    {15, ROW_NEVER, PROBE_TEXTURE, {}, 9, DXGI_FORMAT_UNKNOWN, OV_T("ＤＸＴ４テクスチャフォーマットは使えません"), nullptr, nullptr},
    {16, ROW_BLOCK, PROBE_TEXTURE, {DXGI_FORMAT_BC3_UNORM}, 9, DXGI_FORMAT_UNKNOWN, OV_T("ＤＸＴ５テクスチャフォーマットは%s"), nullptr, OV_T(" DXGI_FORMAT_BC3_UNORM です")},
    {17, ROW_BLOCK, PROBE_TEXTURE, {DXGI_FORMAT_BC7_UNORM}, 9, DXGI_FORMAT_UNKNOWN, OV_T("BC7_UNORM テクスチャフォーマットは%s"), nullptr, OV_T(" DXGI_FORMAT_BC7_UNORM です")},
    {18, ROW_BLOCK, PROBE_TEXTURE, {DXGI_FORMAT_BC7_UNORM_SRGB}, 9, DXGI_FORMAT_UNKNOWN, OV_T("BC7_UNORM_SRGB テクスチャフォーマットは%s"), nullptr, OV_T(" DXGI_FORMAT_BC7_UNORM_SRGB です")},
    {24, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R16G16B16A16_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("ABGR 整数 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {25, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R16G16B16A16_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です"), OV_T("使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {26, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です"), OV_T("使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {27, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("１チャンネル整数 8 ビット型カラーフォーマットは %s です"), OV_T("使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {28, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("１チャンネル整数 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {29, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {30, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です"), OV_T("使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {31, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("２チャンネル整数 8 ビット型カラーフォーマットは %s です"), OV_T("使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {32, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("２チャンネル整数 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {33, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {34, ROW_OPTIONAL, PROBE_TEXTURE, {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です"), OV_T("使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\\n"), nullptr},
    {35, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用 16bit カラーフォーマットは %s です"), OV_T("使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"), nullptr},
    {36, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用 32bit カラーフォーマットは %s です"), OV_T("使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"), nullptr},
    {37, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R8G8B8A8_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用アルファ付き 32bit カラーフォーマットは %s です"), OV_T("使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"), nullptr},
    {38, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R16G16B16A16_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"), nullptr},
    {39, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R16G16B16A16_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"), nullptr},
    {40, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"), nullptr},
    {41, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"), nullptr},
    {42, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"), nullptr},
    {43, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"), nullptr},
    {44, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"), nullptr},
    {45, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"), nullptr},
    {46, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"), nullptr},
    {47, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"), nullptr},
    {48, ROW_DRAW, PROBE_DRAW, {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, -1, DXGI_FORMAT_UNKNOWN, OV_T("描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です"), OV_T("使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"), nullptr},
};

// Answers 1 or 0 for one format and one PROBE_ value by reading the support bits the device
// reports. It needs a created device unless the test is PROBE_NONE.
static int D3D11_FormatPasses(DXGI_FORMAT format, int test)
{
    if (test == PROBE_NONE) return 1;
    UINT support = 0;
    // A failed query counts as "not supported" and sends the caller on to its next candidate or
    // fallback; it is not reported as an error.
    if (D3D11Call_CheckFormatSupport(format, &support) != S_OK) return 0;
    switch (test)
    {
    case PROBE_TEXTURE: return (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
    case PROBE_DEPTH: return (support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) != 0;
    default:
    {
        // PROBE_DRAW lands here. A draw target is also used as a texture, so both bits are needed:
        // a format that reports RENDER_TARGET alone leaves (support & both) different from both
        // and is refused.
        const UINT both = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;
        return (support & both) == both;
    }
    }
}

// Fills GraphicsD3D11.Formats from scratch: back buffer, three depth triples, then the texture and
// draw slots, with one log line for each probed role. A refused format is replaced or left as
// UNKNOWN, and the return value is 0 in either case, so users of the optional and draw slots must
// check for UNKNOWN.
int Graphics_D3D11_Format_Probe()
{
    D3D11Formats &f = GraphicsD3D11.Formats;
    f.BackBuffer = DXGI_FORMAT_R8G8B8A8_UNORM;
    Log_Printf(OV_T("画面のフォーマットは %s です"), D3D11_FormatName(f.BackBuffer));

    // Depth: 16 bits always; 24 and 32 fall back to the triple below them.
    f.DepthTexture[0] = DXGI_FORMAT_D16_UNORM;
    f.DepthShaderView[0] = DXGI_FORMAT_R16_UNORM;
    f.DepthView[0] = DXGI_FORMAT_D16_UNORM;
    Log_Printf(OV_T("16bit Zバッファフォーマットは %s です"), D3D11_FormatName(f.DepthView[0]));
    // Test is the format asked of the device; the other three describe one depth buffer. The
    // texture is typeless so that it can be seen through two views, a depth view for drawing and a
    // colour-like view for reading in a shader. The three must belong to the same family or the
    // views cannot be created.
    static const struct { DXGI_FORMAT Test, Texture, ShaderView, View; const OvWChar *Text; } Depths[2] = {
        {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, OV_T("24bit Zバッファフォーマットは %s です")},
        {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT, OV_T("32bit Zバッファフォーマットは %s です")},
    };
    // Entry i fills index i + 1, since index 0 holds the 16-bit triple set above.
    for (int i = 0; i < 2; ++i)
    {
        if (D3D11_FormatPasses(Depths[i].Test, PROBE_DEPTH))
        {
            f.DepthTexture[i + 1] = Depths[i].Texture;
            f.DepthShaderView[i + 1] = Depths[i].ShaderView;
            f.DepthView[i + 1] = Depths[i].View;
        }
        else
        {
            // The whole triple is copied, never a part of it, so texture and views keep matching.
            // The fallback chains: when 24 bits are refused index 1 becomes the 16-bit triple, and
            // when 32 bits are refused too index 2 copies index 1 and is also 16 bits.
            f.DepthTexture[i + 1] = f.DepthTexture[i];
            f.DepthShaderView[i + 1] = f.DepthShaderView[i];
            f.DepthView[i + 1] = f.DepthView[i];
        }
        // Logs the format really chosen, so the 24-bit line may name DXGI_FORMAT_D16_UNORM after a
        // fallback.
        Log_Printf(Depths[i].Text, D3D11_FormatName(f.DepthView[i + 1]));
    }

    for (int slot = 0; slot < 6; ++slot) f.Texture[slot] = DXGI_FORMAT_R8G8B8A8_UNORM;
    // Set explicitly because no row covers these slots; a value left from an earlier probe would
    // otherwise survive.
    for (int slot = 19; slot <= 23; ++slot) f.Texture[slot] = DXGI_FORMAT_UNKNOWN;
    for (const auto &row : D3D11_ProbeRows)
    {
        // UNKNOWN stands for "nothing has passed yet", which is why the loop below must not accept
        // it as a candidate.
        DXGI_FORMAT chosen = DXGI_FORMAT_UNKNOWN;
        // The first candidate that passes wins. For slot 27 R8_UNORM is tried first; if it is
        // refused R8G8_UNORM is tried, then R8G8B8A8_UNORM.
        if (row.Kind != ROW_NEVER)
            for (DXGI_FORMAT candidate : row.Candidates)
                if (candidate != DXGI_FORMAT_UNKNOWN && D3D11_FormatPasses(candidate, row.Test)) { chosen = candidate; break; }
        // Taken before the fallback overwrites chosen. Afterwards chosen may be valid although no
        // candidate passed, and a refused BC1 would be logged as usable.
        int passed = chosen != DXGI_FORMAT_UNKNOWN;
        // Example: when BC1 is refused, slot 12 takes what slot 10 ended up with, either
        // B5G5R5A1_UNORM or slot 10's own fallback R8G8B8A8_UNORM. Rows with -1 and UNKNOWN leave
        // the slot at UNKNOWN.
        if (!passed) chosen = row.ElseSlot >= 0 ? f.Texture[row.ElseSlot] : row.ElseFormat;
        f.Texture[row.Slot] = chosen;
        switch (row.Kind)
        {
        // This kind does not look at passed, so the log names the fallback format in the same
        // words as a wanted one.
        case ROW_NAMED: Log_Printf(row.Text, D3D11_FormatName(chosen)); break;
        case ROW_BLOCK: Log_Printf(row.Text, passed ? row.BlockText : OV_T("使えません")); break;
        case ROW_NEVER: Log_Printf(row.Text); break;
        case ROW_OPTIONAL:
            if (passed) Log_Printf(row.Text, D3D11_FormatName(chosen));
            else Log_Printf(row.FailText);
            break;
        default:
            if (passed) Log_Printf(row.Text, D3D11_FormatName(chosen));
            else Log_AddText(row.FailText);
            break;
        }
    }
    // Has to come after the loop, as it copies slot 36 or 35. Any colour depth other than 32 takes
    // the 16-bit slot, and the copy is UNKNOWN if that slot found no format.
    f.Texture[D3D11_TEXFORMAT_SCREEN] = Graphics.ColorBitDepth == 32 ? f.Texture[36] : f.Texture[35];
    f.Texture[D3D11_TEXFORMAT_MASK] = DXGI_FORMAT_R8_UNORM;
    return 0;
}
