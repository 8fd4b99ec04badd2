// The image readers' bounds as files: for every length, index, pitch, count, size and offset
// that guards a read or a write, a file exactly at its limit and the same file one step past
// it, with the pixels the first decodes to and the log text that refuses the second (none
// where the reader clips). Used by tests/image/ImageBoundsTest.cpp and, as seeds that reach
// the readers' edges, by the fuzz targets (tools/fuzz/seeds/FuzzSeeds.cpp).
#pragma once

#include "ImageFixtures.h"
#include <initializer_list>
#include <string>

namespace fixtures {

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes Counting(std::size_t n, int from = 1)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(from + i);
    return out;
}

// ---- Generators ----

// A BMP with a 40-byte header: `colours` palette entries (colours used, 0: none), the data
// right after them unless dataOffset says otherwise.
inline Bytes Bmp(int bits, int compression, int width, int height, int colours, const Bytes &data, long dataOffset = -1)
{
    const std::size_t offset = dataOffset >= 0 ? std::size_t(dataOffset) : 54 + 4 * std::size_t(colours);
    Bytes b(54 + 4 * std::size_t(colours), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, std::uint32_t(offset));
    Put32(b, 14, 40);
    Put32(b, 18, std::uint32_t(width));
    Put32(b, 22, std::uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, std::uint32_t(bits));
    Put32(b, 30, std::uint32_t(compression));
    Put32(b, 34, std::uint32_t(data.size()));
    Put32(b, 46, std::uint32_t(colours));
    for (int i = 0; i < colours; ++i) Put32(b, 54 + 4 * std::size_t(i), Colour(i));
    b.resize(offset > b.size() ? offset : b.size(), 0);
    b.insert(b.begin() + long(offset), data.begin(), data.end());
    Put32(b, 2, std::uint32_t(b.size()));
    return b;
}
inline Bytes Rle8(int width, int height, const Bytes &data) { return Bmp(8, 1, width, height, 3, data); }
inline Bytes Rle4(int width, int height, const Bytes &data) { return Bmp(4, 2, width, height, 3, data); }

// The index image a palette BMP decodes to: rows top first, one digit per pixel, rows padded
// to 4 bytes with zeros (which only RLE writes: uncompressed cases have widths of 4).
inline Bytes Indices(std::initializer_list<const char *> rows)
{
    Bytes out;
    for (const char *row : rows)
    {
        std::size_t n = std::strlen(row), pitch = (n + 3) & ~std::size_t(3);
        for (std::size_t i = 0; i < pitch; ++i) out.push_back(std::uint8_t(i < n ? row[i] - '0' : 0));
    }
    return out;
}

// An uncompressed DDS: 32-bit masks, or a DX10 or four-character-code layout.
inline Bytes Dds(int width, int height, const Bytes &data, std::uint32_t pitch = 0, std::uint32_t mips = 0, std::uint32_t caps2 = 0)
{
    DdsSpec s = {width, height, (pitch ? 0x8u : 0u) | (mips ? 0x20000u : 0u), 0x41, 0, 32, {0xff0000, 0xff00, 0xff, 0xff000000},
                 pitch, mips, mips ? 0x400008u : 0u, caps2, 0, 0};
    return Join({MakeDdsHeader(s), data});
}
inline Bytes DdsDxt1(int width, int height, const Bytes &data)
{
    DdsSpec s = {width, height, 0, 4, FourCC("DXT1"), 0, {}, 0, 0, 0, 0, 0, 0};
    return Join({MakeDdsHeader(s), data});
}
inline Bytes DdsDx10(int width, int height, std::uint32_t arraySize, const Bytes &data)
{
    DdsSpec s = {width, height, 0, 4, FourCC("DX10"), 0, {}, 0, 0, 0, 0, 87, 0};
    Bytes b = MakeDdsHeader(s);
    Put32(b, 140, arraySize);
    return Join({b, data});
}

inline Bytes Bgra(int width, int height, bool wide, std::size_t dataBytes)
{
    Bytes b(16, 0);
    std::memcpy(&b[0], "BGRA", 4);
    Put32(b, 4, wide ? 0x10101010u : 0x08080808u);
    Put32(b, 8, std::uint32_t(width));
    Put32(b, 12, std::uint32_t(height));
    return Join({b, Counting(dataBytes)});
}
inline Bytes HighBytes(const Bytes &wide)
{
    Bytes out;
    for (std::size_t i = 1; i < wide.size(); i += 2) out.push_back(wide[i]);
    return out;
}

// "DBIM" of 8-bit BGRA channels (or block format `format`), with fields to move afterwards.
inline Bytes Dbim(int width, int height, int pitch, int mips, int faces, const Bytes &data, int format = 0)
{
    DbimSpec s = {width, height, pitch, mips, faces, format, format ? 0 : 4, format ? 0 : 8, 0, format ? 0 : 4, 0, {}};
    return MakeDbim(s, data);
}
inline Bytes DbimPalette(std::uint32_t maxIndex, const Bytes &data)
{
    DbimSpec s = {4, 1, 4, 1, 1, 0, 0, 0, 0, 1, 8, {0xff0000, 0xff00, 0xff, 0}};
    Bytes b = MakeDbim(s, data);
    Put32(b, 72, maxIndex);
    return b;
}
inline Bytes Set32At(Bytes b, std::size_t at, std::uint32_t v) { Put32(b, at, v); return b; }

// ---- The bounds ----

struct Bound
{
    std::string Name;
    Bytes AtLimit, Past;
    Bytes Pixels;        // the start of AtLimit's pixel block (Past's too, when it is clipped)
    const char *PastLog; // the log text that refuses Past; null: Past is clipped to AtLimit's pixels
};

constexpr const char *BMP_RLE = u8"ＢＭＰファイルのランレングスデータが行または画像の範囲を超えています";
constexpr const char *BMP_RLE_END = u8"ＢＭＰファイルのランレングスデータが途中で終わっています";
constexpr const char *BMP_INDEX = u8"ＢＭＰファイルにパレットの範囲外の色番号があります";
constexpr const char *BMP_HEADER = u8"ＢＭＰファイルのヘッダーが壊れています";
constexpr const char *BMP_SHORT = u8"ＢＭＰファイルの画像データが足りません";
constexpr const char *DDS_HEADER = u8"ＤＤＳファイルのヘッダーが壊れています";
constexpr const char *DDS_SHORT = u8"ＤＤＳファイルの画像データが足りません";
constexpr const char *DDS_FORMAT = u8"ＤＤＳファイルのピクセルフォーマットには対応していません";
constexpr const char *BGRA_DAMAGED = u8"ＢＧＲＡ形式の画像ファイルが壊れています";
constexpr const char *DBIM_DAMAGED = u8"ＤＢＩＭ形式の画像ファイルが壊れています";
constexpr const char *DBIM_FORMAT = u8"ＤＢＩＭ形式の画像ファイルのフォーマット番号が正しくありません";

inline std::vector<Bound> Bounds()
{
    std::vector<Bound> list;
    // RLE pictures of 4 x 2 (rows of exactly 4 bytes, so a pixel past the top row lands on
    // the first pixel of the bottom one), palette of 3. File rows go bottom first.
    const Bytes eol = {0, 0}, eoi = {0, 1}, bottom1 = {4, 1, 0, 0}, top2 = {4, 2, 0, 0};
    const Bytes rle4Row2 = {4, 0x22, 0, 0}; // RLE4 runs alternate two nibbles
    const Bytes at1 = {0, 2, 1, 0}; // delta to x = 1
    list.push_back({"RLE8 run to the row's end / one past, clipped",
                    Rle8(4, 2, Join({bottom1, at1, {3, 2}, eol, eoi})), Rle8(4, 2, Join({bottom1, at1, {4, 2}, eol, eoi})),
                    Indices({"0222", "1111"}), nullptr});
    list.push_back({"RLE8 literal to the row's end / one past, clipped",
                    Rle8(4, 2, Join({bottom1, at1, {0, 3, 2, 1, 2, 0}, eol, eoi})), Rle8(4, 2, Join({bottom1, at1, {0, 4, 2, 1, 2, 2}, eol, eoi})),
                    Indices({"0212", "1111"}), nullptr});
    list.push_back({"RLE4 run to the row's end / one past, clipped",
                    Rle4(4, 2, Join({rle4Row2, at1, {3, 0x21}, eol, eoi})), Rle4(4, 2, Join({rle4Row2, at1, {4, 0x21}, eol, eoi})),
                    Indices({"0212", "2222"}), nullptr});
    list.push_back({"RLE4 literal to the row's end / one past, clipped",
                    Rle4(4, 2, Join({rle4Row2, at1, {0, 3, 0x21, 0x20}, eol, eoi})), Rle4(4, 2, Join({rle4Row2, at1, {0, 4, 0x21, 0x21}, eol, eoi})),
                    Indices({"0212", "2222"}), nullptr});
    // The same at the end of the bottom row, the last in memory: a pixel past it is past the
    // pixel block (only a sanitizer or the heap's checks see that).
    list.push_back({"RLE8 run to the bottom row's end / one past, clipped", Rle8(4, 2, Join({{4, 1}, eol, top2, eoi})),
                    Rle8(4, 2, Join({{5, 1}, eol, top2, eoi})), Indices({"2222", "1111"}), nullptr});
    list.push_back({"RLE8 literal to the bottom row's end / one past, clipped", Rle8(4, 2, Join({{0, 4, 1, 2, 1, 2}, eol, top2, eoi})),
                    Rle8(4, 2, Join({{0, 5, 1, 2, 1, 2, 2, 0}, eol, top2, eoi})), Indices({"2222", "1212"}), nullptr});
    list.push_back({"RLE4 literal to the bottom row's end / one past, clipped", Rle4(4, 2, Join({{0, 4, 0x12, 0x12}, eol, rle4Row2, eoi})),
                    Rle4(4, 2, Join({{0, 5, 0x12, 0x12, 0x20, 0}, eol, rle4Row2, eoi})), Indices({"2222", "1212"}), nullptr});
    list.push_back({"RLE8 run in the last row / past it", Rle8(4, 2, Join({bottom1, top2, eoi})), Rle8(4, 2, Join({bottom1, top2, {1, 1}, eoi})),
                    Indices({"2222", "1111"}), BMP_RLE});
    list.push_back({"RLE8 literal in the last row / past it", Rle8(4, 2, Join({bottom1, top2, eoi})),
                    Rle8(4, 2, Join({bottom1, top2, {0, 3, 1, 1, 1, 0}, eoi})), Indices({"2222", "1111"}), BMP_RLE});
    list.push_back({"RLE8 delta to x = width / one more", Rle8(4, 2, Join({{1, 1, 0, 2, 3, 0}, eol, top2, eoi})),
                    Rle8(4, 2, Join({{1, 1, 0, 2, 4, 0}, eol, top2, eoi})), Indices({"2222", "1000"}), BMP_RLE});
    list.push_back({"RLE8 delta to y = height / one more", Rle8(4, 2, Join({bottom1, {0, 2, 0, 1}, eoi})),
                    Rle8(4, 2, Join({bottom1, {0, 2, 0, 2}, eoi})), Indices({"0000", "1111"}), BMP_RLE});
    list.push_back({"RLE8 run index = last colour / the palette's size", Rle8(4, 2, Join({{4, 2}, eol, top2, eoi})),
                    Rle8(4, 2, Join({{4, 3}, eol, top2, eoi})), Indices({"2222", "2222"}), BMP_INDEX});
    list.push_back({"RLE8 literal index = last colour / the palette's size", Rle8(4, 2, Join({{0, 4, 0, 1, 2, 2}, eol, top2, eoi})),
                    Rle8(4, 2, Join({{0, 4, 0, 1, 2, 3}, eol, top2, eoi})), Indices({"2222", "0122"}), BMP_INDEX});
    list.push_back({"RLE4 run's second index = last colour / the palette's size", Rle4(4, 2, Join({{2, 0x12}, eol, rle4Row2, eoi})),
                    Rle4(4, 2, Join({{2, 0x13}, eol, rle4Row2, eoi})), Indices({"2222", "1200"}), BMP_INDEX});
    list.push_back({"RLE4 literal index = last colour / the palette's size", Rle4(4, 2, Join({{0, 4, 0x01, 0x22}, eol, rle4Row2, eoi})),
                    Rle4(4, 2, Join({{0, 4, 0x01, 0x23}, eol, rle4Row2, eoi})), Indices({"2222", "0122"}), BMP_INDEX});
    list.push_back({"RLE8 literal's padding at the file's end / cut",
                    Rle8(4, 2, Join({bottom1, {0, 3, 2, 1, 2, 0}, eol})), Rle8(4, 2, Join({bottom1, {0, 3, 2, 1, 2}})),
                    Indices({"2120", "1111"}), BMP_RLE_END});
    // Uncompressed palette rows: indices against the colours used.
    list.push_back({"8-bit index = last colour / the palette's size", Bmp(8, 0, 4, 1, 3, {0, 1, 2, 2}), Bmp(8, 0, 4, 1, 3, {0, 1, 2, 3}),
                    Indices({"0122"}), BMP_INDEX});
    list.push_back({"4-bit index = last colour / the palette's size", Bmp(4, 0, 4, 1, 3, {0x12, 0x20, 0, 0}),
                    Bmp(4, 0, 4, 1, 3, {0x12, 0x30, 0, 0}), Indices({"1220"}), BMP_INDEX});
    list.push_back({"1-bit index = last colour / the palette's size", Bmp(1, 0, 4, 1, 2, {0x40, 0, 0, 0}),
                    Bmp(1, 0, 4, 1, 1, {0x40, 0, 0, 0}), Indices({"0100"}), BMP_INDEX});
    list.push_back({"8-bit colours used = 256 / 257", Bmp(8, 0, 4, 1, 256, {0, 1, 255, 2}), Set32At(Bmp(8, 0, 4, 1, 256, {0, 1, 255, 2}), 46, 257),
                    Bytes{0, 1, 255, 2}, BMP_HEADER});
    list.push_back({"4-bit colours used = 16 / 17", Bmp(4, 0, 4, 1, 16, {0xf1, 0x02, 0, 0}), Set32At(Bmp(4, 0, 4, 1, 16, {0xf1, 0x02, 0, 0}), 46, 17),
                    Indices({"?102"}), BMP_HEADER}); // '0' + 15 is '?
    list.push_back({"data offset at the palette's end / inside it", Bmp(8, 0, 4, 1, 3, {2, 1, 0, 2}, 54 + 12),
                    Set32At(Bmp(8, 0, 4, 1, 3, {2, 1, 0, 2}, 54 + 12), 10, 54 + 11), Indices({"2102"}), BMP_HEADER});
    list.push_back({"24-bit data offset at the header's end / inside it", Bmp(24, 0, 1, 1, 0, {1, 2, 3, 0}),
                    Set32At(Join({Bmp(24, 0, 1, 1, 0, {1, 2, 3, 0}), {0}}), 10, 53), Bytes{1, 2, 3, 0}, BMP_HEADER});
    list.push_back({"24-bit rows all in the file / one byte short", Bmp(24, 0, 2, 2, 0, Counting(16)), Bmp(24, 0, 2, 2, 0, Counting(15)),
                    Join({Counting(8, 9), Counting(8, 1)}), BMP_SHORT});

    // DDS: data sizes from real level sizes, whole blocks, faces and pitches.
    list.push_back({"DDS data exactly the image / one byte short", Dds(2, 2, Counting(16)), Dds(2, 2, Counting(15)), Counting(16), DDS_SHORT});
    list.push_back({"DDS mip levels = halvings + 1 / one more", Dds(4, 2, Counting(48), 0, 3), Dds(4, 2, Counting(48), 0, 4), Counting(44),
                    DDS_HEADER});
    list.push_back({"DDS mip chain's last level whole / one byte short", Dds(4, 2, Counting(44), 0, 3), Dds(4, 2, Counting(43), 0, 3),
                    Counting(44), DDS_SHORT});
    list.push_back({"DDS pitch = a row / one byte less", Dds(2, 2, Counting(16), 8), Dds(2, 2, Counting(16), 7), Counting(16), DDS_HEADER});
    list.push_back({"DDS wide pitch's data whole / one byte short", Dds(2, 2, Counting(24), 12), Dds(2, 2, Counting(23), 12), Counting(24),
                    DDS_SHORT});
    list.push_back({"DDS DXT1 partial blocks counted whole / one byte short", DdsDxt1(5, 5, Counting(32)), DdsDxt1(5, 5, Counting(31)),
                    Counting(32), DDS_SHORT});
    list.push_back({"DDS cube map's six faces whole / one byte short", Dds(1, 1, Counting(24), 0, 0, 0xfe00),
                    Dds(1, 1, Counting(23), 0, 0, 0xfe00), Counting(24), DDS_SHORT});
    list.push_back({"DDS DX10 array size 1 / 2", DdsDx10(2, 1, 1, Counting(16)), DdsDx10(2, 1, 2, Counting(16)), Counting(8), DDS_FORMAT});
    {
        Bytes header = DdsDx10(2, 1, 1, Bytes());
        list.push_back({"DDS DX10 header whole / one byte short", DdsDx10(2, 1, 1, Counting(8)), Bytes(header.begin(), header.end() - 1),
                        Counting(8), DDS_HEADER});
    }

    // "BGRA": the data against width x height x channels.
    list.push_back({"BGRA 8-bit data whole / one byte short", Bgra(2, 2, false, 16), Bgra(2, 2, false, 15), Counting(16), BGRA_DAMAGED});
    list.push_back({"BGRA 16-bit data whole / one byte short", Bgra(2, 2, true, 32), Bgra(2, 2, true, 31), HighBytes(Counting(32)),
                    BGRA_DAMAGED});

    // "DBIM": levels, faces, pitch, offset and sizes, layout fields.
    list.push_back({"DBIM mip levels = halvings + 1 / one more", Dbim(4, 2, 16, 3, 1, Counting(48)), Dbim(4, 2, 16, 4, 1, Counting(48)),
                    Counting(44), DBIM_DAMAGED});
    list.push_back({"DBIM faces 6 / 7", Dbim(1, 1, 4, 1, 6, Counting(28)), Dbim(1, 1, 4, 1, 7, Counting(28)), Counting(24), DBIM_DAMAGED});
    list.push_back({"DBIM pitch = a row / one byte less", Dbim(2, 2, 8, 1, 1, Counting(16)), Dbim(2, 2, 7, 1, 1, Counting(16)), Counting(16),
                    DBIM_DAMAGED});
    list.push_back({"DBIM block pitch = a block row / one byte more", Dbim(5, 4, 16, 1, 1, Counting(32), 1),
                    Dbim(5, 4, 17, 1, 1, Counting(40), 1), Counting(16), DBIM_DAMAGED});
    {
        const Bytes good = Dbim(2, 2, 8, 1, 1, Counting(16));
        list.push_back({"DBIM data offset at the header's end / one byte before", good, Set32At(good, 24, 40), Counting(16), DBIM_DAMAGED});
        list.push_back({"DBIM data size = the image / one byte less", Join({Set32At(good, 28, 16)}), Set32At(good, 28, 15), Counting(16),
                        DBIM_DAMAGED});
        const Bytes roomy = Dbim(2, 2, 8, 1, 1, Counting(20));
        list.push_back({"DBIM data size = what the file holds / one byte more", roomy, Set32At(roomy, 28, 21), Counting(16), DBIM_DAMAGED});
    }
    list.push_back({"DBIM palette's largest index 255 / 256", DbimPalette(255, {3, 2, 1, 0}), DbimPalette(256, {3, 2, 1, 0}), Bytes{3, 2, 1, 0},
                    DBIM_DAMAGED});
    {
        Bytes four = Dbim(1, 1, 4, 1, 1, Counting(5)), five = four;
        five[37] = 5;
        five[40] = 5;
        Put32(five, 12, 5);
        Put32(five, 28, 5);
        list.push_back({"DBIM channels 4 / 5", four, five, Counting(4), DBIM_FORMAT});
    }
    list.push_back({"DBIM format code 7 / 8", Dbim(4, 4, 16, 1, 1, Counting(16), 7), Dbim(4, 4, 16, 1, 1, Counting(16), 8), Counting(16),
                    DBIM_FORMAT});
    return list;
}

} // namespace fixtures
