// Image files the tests write themselves: BMP of every depth and compression, DDS headers and
// blocks, the raw "BGRA" and "DBIM" formats and a GIF, each built from a small reference picture
// so that the expected pixels are known.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixtures {

// Builds small picture files in memory, byte by byte, so that tests can compare a decoder's output
// with colours they can compute themselves. Index maps a pixel to a slot and Colour turns the slot
// into 0xRRGGBB; a test calls the same two functions for its expected value, so builder and test
// must agree on the level count. MakeBmp hands compressed rows to EncodeRle, while MakeDdsHeader
// returns a header to which the caller appends blocks or pixels. Multi-byte fields are stored low
// byte first. The builders keep no state between calls and expect positive sizes.
typedef std::vector<std::uint8_t> Bytes;

// The colour table: extremes first (so 16-bit layouts hold them exactly), then arbitrary ones.
inline std::uint32_t Colour(int i) // 0xRRGGBB
{
    // The order matters: slots 0 to 7 hold only channels of 0 or 255, which survive 4-, 5- and
    // 6-bit storage unchanged, so layouts with narrow channels stay within 8 levels.
    static const std::uint32_t Table[16] = {0x000000, 0xffffff, 0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff,
                                            0x123456, 0x9abcde, 0x808080, 0x406080, 0xc0a020, 0x10f0e0, 0x7f7f00, 0x203040};
    return Table[i & 15];
}
// The reference picture: a colour index per pixel (with runs, for RLE), `levels` colours.
inline int Index(int x, int y, int levels) { return ((x / 2) * 3 + y * 5) % levels; }

// Put16 and Put32 overwrite bytes that must already exist; Add32 is the one that grows the vector.
inline void Put16(Bytes &b, std::size_t at, std::uint32_t v) { b[at] = std::uint8_t(v); b[at + 1] = std::uint8_t(v >> 8); }
inline void Put32(Bytes &b, std::size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i)); }
inline void Add32(Bytes &b, std::uint32_t v) { b.resize(b.size() + 4); Put32(b, b.size() - 4, v); }

// RLE8 / RLE4 rows, bottom row first: runs of equal indices, literals otherwise.
inline Bytes EncodeRle(int width, int height, int levels, bool nibbles)
{
    Bytes out;
    for (int fy = 0; fy < height; ++fy)
    {
        int y = height - 1 - fy, x = 0;
        while (x < width)
        {
            // The count is stored in one byte, so a run stops at 255 and a longer one continues as
            // a new pair.
            int run = 1;
            while (x + run < width && run < 255 && Index(x + run, y, levels) == Index(x, y, levels)) ++run;
            int literal = 0;
            if (run == 1)
                while (x + literal < width && literal < 255 &&
                       (x + literal + 1 >= width || Index(x + literal + 1, y, levels) != Index(x + literal, y, levels)))
                    ++literal;
            // After a zero byte the values 0, 1 and 2 mean end of row, end of image and delta, so
            // a literal stretch needs at least 3 pixels; shorter ones are written as runs.
            if (literal >= 3)
            {
                out.push_back(0);
                out.push_back(std::uint8_t(literal));
                std::size_t bytes = nibbles ? (literal + 1) / 2 : literal;
                for (std::size_t i = 0; i < bytes; ++i)
                {
                    int a = Index(x + int(nibbles ? 2 * i : i), y, levels);
                    // With an odd literal count in RLE4 the last low nibble has no pixel and is
                    // filled with 0.
                    int b = nibbles && x + int(2 * i) + 1 < x + literal ? Index(x + int(2 * i) + 1, y, levels) : 0;
                    out.push_back(std::uint8_t(nibbles ? (a << 4) | b : a));
                }
                // Literal data is padded to an even number of bytes; without the pad the decoder
                // would take its next pair from the wrong position.
                if (bytes & 1) out.push_back(0);
                x += literal;
                continue;
            }
            int v = Index(x, y, levels);
            // A run is a count and a value. In RLE4 the value holds two pixels that alternate, so
            // the index is repeated in both nibbles: two pixels of index 4 give 02 44, in RLE8 02
            // 04.
            out.push_back(std::uint8_t(run));
            out.push_back(std::uint8_t(nibbles ? (v << 4) | v : v));
            x += run;
        }
        out.push_back(0);
        out.push_back(0); // end of row
    }
    out.push_back(0);
    out.push_back(1); // end of image
    return out;
}

struct BmpSpec
{
    int Bits, Compression, Levels;
    bool TopDown;
    std::uint32_t Masks[3];
    int InfoSize; // 40, or 124 for a V5 header
};

// A BMP of the reference picture (width x height) in the given layout.
inline Bytes MakeBmp(const BmpSpec &s, int width, int height)
{
    const bool palette = s.Bits <= 8;
    const int paletteCount = palette ? (1 << s.Bits) : 0;
    // A 40-byte header is followed by the three masks as 12 extra bytes; the 124-byte header has
    // them inside, at the same file position 54, which is why one write further down serves both.
    const std::size_t masksBytes = s.Compression == 3 && s.InfoSize == 40 ? 12 : 0;
    // For 8 bits this is 14 + 40 + 0 + 1024 = 1078, the position the damaged-file tests compute
    // for themselves.
    const std::size_t offset = 14 + s.InfoSize + masksBytes + paletteCount * 4;
    Bytes pixels;
    if (s.Compression == 1 || s.Compression == 2) pixels = EncodeRle(width, height, s.Levels, s.Compression == 2);
    else
    {
        // Rows are rounded up to whole 32-bit words: 13 pixels of 24 bits are 312 bits, (312 + 31)
        // / 32 = 10 words, so 40 bytes with one of padding.
        const std::size_t row = ((std::size_t(s.Bits) * width + 31) / 32) * 4;
        pixels.assign(row * height, 0);
        for (int fy = 0; fy < height; ++fy)
        {
            int y = s.TopDown ? fy : height - 1 - fy;
            std::uint8_t *r = &pixels[row * fy];
            for (int x = 0; x < width; ++x)
            {
                int index = Index(x, y, s.Levels);
                std::uint32_t c = Colour(index);
                std::uint32_t cr = c >> 16, cg = (c >> 8) & 0xff, cb = c & 0xff;
                // The leftmost pixel takes the highest bits. At 4 bits x = 2 goes to byte 1
                // shifted by 4 and x = 3 to the same byte shifted by 0. The OR relies on the rows
                // having been zeroed.
                if (palette) { r[x * s.Bits / 8] |= std::uint8_t(index << (8 - s.Bits - (x * s.Bits) % 8)); continue; }
                std::uint32_t v;
                if (s.Bits == 24) { r[x * 3] = std::uint8_t(cb); r[x * 3 + 1] = std::uint8_t(cg); r[x * 3 + 2] = std::uint8_t(cr); continue; }
                std::uint32_t m[3] = {s.Masks[0], s.Masks[1], s.Masks[2]};
                if (s.Compression == 0) { m[0] = s.Bits == 16 ? 0x7c00 : 0xff0000; m[1] = s.Bits == 16 ? 0x3e0 : 0xff00; m[2] = s.Bits == 16 ? 0x1f : 0xff; }
                const std::uint32_t ch[3] = {cr, cg, cb};
                // Uncompressed 32-bit pixels get 0x80 in their top byte, neither empty nor opaque,
                // so a test can tell whether a reader looked at the alpha.
                v = s.Compression == 0 && s.Bits == 32 ? 0x80000000u : 0;
                for (int k = 0; k < 3; ++k)
                {
                    int shift = 0, bits = 0;
                    while (!((m[k] >> shift) & 1)) ++shift;
                    while ((m[k] >> (shift + bits)) & 1) ++bits;
                    // The 8-bit channel is fitted to the mask's width: 0xff becomes 0x1f in 5 bits
                    // and 0x3fc in 10, where the two added low bits stay 0.
                    std::uint32_t field = bits >= 8 ? ch[k] << (bits - 8) : ch[k] >> (8 - bits);
                    v |= field << shift;
                }
                if (s.Bits == 16) Put16(pixels, row * fy + x * 2, v);
                else Put32(pixels, row * fy + x * 4, v);
            }
        }
    }
    Bytes b(offset + pixels.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, std::uint32_t(b.size()));
    Put32(b, 10, std::uint32_t(offset));
    Put32(b, 14, std::uint32_t(s.InfoSize));
    Put32(b, 18, std::uint32_t(width));
    // A negative height marks the rows as stored from the top down.
    Put32(b, 22, std::uint32_t(s.TopDown ? -height : height));
    Put16(b, 26, 1);
    Put16(b, 28, std::uint32_t(s.Bits));
    Put32(b, 30, std::uint32_t(s.Compression));
    Put32(b, 34, std::uint32_t(pixels.size()));
    if (s.Compression == 3) for (int k = 0; k < 3; ++k) Put32(b, 54 + 4 * k, s.Masks[k]);
    for (int i = 0; i < paletteCount; ++i)
    {
        std::uint32_t c = Colour(i);
        std::size_t at = 14 + s.InfoSize + masksBytes + 4 * i;
        b[at] = std::uint8_t(c);
        b[at + 1] = std::uint8_t(c >> 8);
        b[at + 2] = std::uint8_t(c >> 16);
    }
    std::memcpy(&b[offset], pixels.data(), pixels.size());
    return b;
}

// A DDS header (128 bytes), plus the 20-byte DX10 header when dxgi != 0.
struct DdsSpec
{
    int Width, Height;
    std::uint32_t Flags, PfFlags, FourCC, BitCount, Masks[4], Pitch, Mips, Caps, Caps2;
    std::uint32_t Dxgi, Misc;
};
// The caller must set FourCC to "DX10" itself when Dxgi is given; only the header's length and its
// last 20 bytes follow from Dxgi here.
inline Bytes MakeDdsHeader(const DdsSpec &s)
{
    Bytes b(s.Dxgi ? 148 : 128, 0);
    std::memcpy(&b[0], "DDS ", 4);
    Put32(b, 4, 124);
    Put32(b, 8, 0x1007 | s.Flags);
    Put32(b, 12, std::uint32_t(s.Height));
    Put32(b, 16, std::uint32_t(s.Width));
    Put32(b, 20, s.Pitch);
    Put32(b, 28, s.Mips);
    Put32(b, 76, 32);
    Put32(b, 80, s.PfFlags);
    Put32(b, 84, s.FourCC);
    Put32(b, 88, s.BitCount);
    for (int k = 0; k < 4; ++k) Put32(b, 92 + 4 * k, s.Masks[k]);
    Put32(b, 108, 0x1000 | s.Caps);
    Put32(b, 112, s.Caps2);
    if (s.Dxgi)
    {
        Put32(b, 128, s.Dxgi);
        Put32(b, 132, 3);
        Put32(b, 136, s.Misc);
        Put32(b, 140, 1);
    }
    return b;
}
inline std::uint32_t FourCC(const char *s) { return std::uint32_t(s[0]) | (std::uint32_t(s[1]) << 8) | (std::uint32_t(s[2]) << 16) | (std::uint32_t(s[3]) << 24); }

// The 5-6-5 value of a 0xRRGGBB colour with channels 0 or 255.
inline std::uint16_t To565(std::uint32_t c) { return std::uint16_t(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31)); }

// A colour block whose 16 texels are all colour 0 (c0 > c1 keeps four-colour mode).
inline void AddSolidColourBlock(Bytes &b, std::uint32_t rgb)
{
    // The index bytes stay zero, so each texel selects the first endpoint: red gives 00 f8
    // followed by six zero bytes.
    std::uint16_t c0 = To565(rgb), c1 = 0;
    std::size_t at = b.size();
    b.resize(at + 8, 0);
    Put16(b, at, c0);
    Put16(b, at + 2, c1);
}

// "BGRA" with 8- or 16-bit channels.
inline Bytes MakeBgra(int width, int height, bool wide)
{
    Bytes b(16, 0);
    std::memcpy(&b[0], "BGRA", 4);
    Put32(b, 4, wide ? 0x10101010u : 0x08080808u);
    Put32(b, 8, std::uint32_t(width));
    Put32(b, 12, std::uint32_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            std::uint32_t c = Colour(Index(x, y, 16));
            // Alpha is x * 40 + y, different for each pixel of the small sizes used; it fits a
            // byte up to x = 5 for any y below 56.
            std::uint8_t px[4] = {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), std::uint8_t(x * 40 + y)};
            for (std::uint8_t v : px)
            {
                // The filler differs from the real value, so a reader that keeps the wrong half of
                // a 16-bit channel shows 0x5a.
                if (wide) b.push_back(0x5a); // low byte, dropped
                b.push_back(v);
            }
        }
    return b;
}

// "DBIM" header of a mask layout (bits, masks), a per-channel layout or a block format.
struct DbimSpec
{
    int Width, Height, Pitch, Mips, Faces;
    int Format, ChannelCount, ChannelBits, IsFloat, BytesPerPixel;
    int Bits;
    std::uint32_t Masks[4];
};
inline Bytes MakeDbim(const DbimSpec &s, const Bytes &data, const std::uint32_t *palette = nullptr)
{
    const bool masks = s.Format == 0 && (s.ChannelCount == 0 || s.ChannelBits == 0);
    // An 8-bit mask layout has a header of 76 + 4 * 256 = 1100 bytes, a 16- or 32-bit one 72.
    // Channel and block layouts end after byte 40.
    std::size_t header = masks ? (s.Bits <= 8 ? 76 + 4 * (1u << s.Bits) : 72) : 41;
    Bytes b(header, 0);
    std::memcpy(&b[0], "DBIM", 4);
    Put32(b, 4, std::uint32_t(s.Width));
    Put32(b, 8, std::uint32_t(s.Height));
    Put32(b, 12, std::uint32_t(s.Pitch));
    Put32(b, 16, std::uint32_t(s.Mips));
    Put32(b, 20, std::uint32_t(s.Faces));
    Put32(b, 24, std::uint32_t(header));
    Put32(b, 28, std::uint32_t(data.size()));
    b[36] = std::uint8_t(s.Format);
    b[37] = std::uint8_t(s.ChannelCount);
    b[38] = std::uint8_t(s.ChannelBits);
    b[39] = std::uint8_t(s.IsFloat);
    b[40] = std::uint8_t(s.BytesPerPixel);
    if (masks)
    {
        b[41] = std::uint8_t(s.Bits); // BitsPerPixel; the shifts and widths are derived again
        for (int k = 0; k < 4; ++k) Put32(b, 41 + 11 + 4 * k, s.Masks[k]);
        if (s.Bits <= 8)
        {
            Put32(b, 72, 255);
            // Without a palette the entries stay zero, but their room in the header is kept.
            for (unsigned i = 0; i < (1u << s.Bits) && palette; ++i) Put32(b, 76 + 4 * i, palette[i]);
        }
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A GIF87a of the reference picture with 4 colours, LZW codes kept at 3 bits by a clear code
// after every two pixels.
inline Bytes MakeGif(int width, int height)
{
    Bytes b = {'G', 'I', 'F', '8', '7', 'a'};
    auto add16 = [&b](int v) { b.push_back(std::uint8_t(v)); b.push_back(std::uint8_t(v >> 8)); };
    add16(width);
    add16(height);
    b.push_back(0x81); // global table of 4 entries
    b.push_back(0);
    b.push_back(0);
    for (int i = 0; i < 4; ++i)
    {
        std::uint32_t c = Colour(i);
        b.push_back(std::uint8_t(c >> 16));
        b.push_back(std::uint8_t(c >> 8));
        b.push_back(std::uint8_t(c));
    }
    b.push_back(0x2c);
    add16(0); add16(0); add16(width); add16(height);
    b.push_back(0);
    b.push_back(2); // minimum code size
    Bytes codes;
    std::uint32_t acc = 0;
    int bits = 0;
    auto emit = [&](int code) {
        // Codes are packed from the lowest bit up. The first three, 4, 0 and 0, make 9 bits: byte
        // 04 is written and one bit waits in acc for the next code.
        acc |= std::uint32_t(code) << bits;
        bits += 3;
        while (bits >= 8) { codes.push_back(std::uint8_t(acc)); acc >>= 8; bits -= 8; }
    };
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Code 4 clears the decoder's table. A third pixel code after a clear would fill the
            // last 3-bit entry and widen the codes to 4 bits, so the table is cleared before that.
            // The count runs on across rows.
            if (n % 2 == 0) emit(4);
            emit(Index(x, y, 4));
            ++n;
        }
    // Code 5 ends the data; the bits left over are then flushed as a final byte padded with zeros.
    emit(5);
    if (bits) codes.push_back(std::uint8_t(acc));
    // Sub-blocks carry a one-byte length, so the codes are cut into pieces of at most 255; the
    // zero byte after the loop ends the chain.
    for (std::size_t at = 0; at < codes.size(); at += 255)
    {
        std::size_t len = codes.size() - at < 255 ? codes.size() - at : 255;
        b.push_back(std::uint8_t(len));
        b.insert(b.end(), codes.begin() + long(at), codes.begin() + long(at + len));
    }
    b.push_back(0);
    b.push_back(0x3b);
    return b;
}

} // namespace fixtures
