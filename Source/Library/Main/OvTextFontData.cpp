// The check a font file passes before DirectWrite sees it: an sfnt file (TrueType or CFF
// outlines) or a TrueType collection whose table directories and tables lie inside the data.
// DirectWrite parses the tables themselves; this only keeps truncated or foreign files out
// with a clear answer. Called by LoadFontData (OvText.cpp) and the font-data fuzz target.
#include "OvText.h"

enum
{
    FONTDATA_TAG_TRUETYPE = 0x00010000,
    FONTDATA_TAG_OTTO = 0x4F54544F,    // 'OTTO'
    FONTDATA_TAG_TRUE = 0x74727565,    // 'true'
    FONTDATA_TAG_TTCF = 0x74746366,    // 'ttcf'
    FONTDATA_TABLE_MAX = 1024,         // more tables than any real font has
    FONTDATA_FACE_MAX = 4096,
};

static std::uint32_t FontData_U32(const std::uint8_t *p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
static std::uint32_t FontData_U16(const std::uint8_t *p) { return (static_cast<std::uint32_t>(p[0]) << 8) | p[1]; }

// One sfnt table directory at offset: 1 when it and every table it names lie inside the data.
static int FontData_CheckFace(const std::uint8_t *data, std::size_t size, std::uint64_t offset)
{
    if (offset > size || size - offset < 12) return 0;
    const std::uint8_t *face = data + offset;
    std::uint32_t tag = FontData_U32(face);
    if (tag != FONTDATA_TAG_TRUETYPE && tag != FONTDATA_TAG_OTTO && tag != FONTDATA_TAG_TRUE) return 0;
    std::uint32_t tables = FontData_U16(face + 4);
    if (tables == 0 || tables > FONTDATA_TABLE_MAX) return 0;
    if ((size - offset - 12) / 16 < tables) return 0;
    for (std::uint32_t i = 0; i < tables; ++i)
    {
        const std::uint8_t *record = face + 12 + i * 16;
        std::uint64_t start = FontData_U32(record + 8), length = FontData_U32(record + 12);
        if (start > size || length > size - start) return 0;
    }
    return 1;
}

int Text_CheckFontData(const void *data, std::size_t size)
{
    const std::uint8_t *bytes = static_cast<const std::uint8_t *>(data);
    if (!bytes || size < 12) return -1;
    if (FontData_U32(bytes) != FONTDATA_TAG_TTCF) return FontData_CheckFace(bytes, size, 0) ? 1 : -1;
    std::uint32_t faces = FontData_U32(bytes + 8);
    if (faces == 0 || faces > FONTDATA_FACE_MAX || (size - 12) / 4 < faces) return -1;
    for (std::uint32_t i = 0; i < faces; ++i)
        if (!FontData_CheckFace(bytes, size, FontData_U32(bytes + 12 + i * 4))) return -1;
    return static_cast<int>(faces);
}
