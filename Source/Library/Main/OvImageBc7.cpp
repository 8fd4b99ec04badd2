// BC7 block decoding. A block is 128 bits read from the least significant bit of its first
// byte: a unary mode number, then the partition, rotation and index-selection fields the mode
// has, the endpoint colours channel by channel (red of every endpoint, then green, blue and
// alpha), their P-bits, and the texel indices (primary, then secondary for modes 4 and 5).
// Endpoints are widened to 8 bits by repeating their top bits; texels mix their subset's two
// endpoints with the format's fixed 6-bit weights.
#include "OvImageBc7.h"

namespace
{
// What each mode holds; counts in bits.
struct Bc7Mode
{
    int Subsets;
    int PartitionBits, RotationBits, IndexSelectionBits;
    int ColorBits, AlphaBits;
    int EndpointPBits, SharedPBits;
    int IndexBits, SecondIndexBits;
};
const Bc7Mode Bc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

const int Bc7Weights2[4] = {0, 21, 43, 64};
const int Bc7Weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const int Bc7Weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
const int *const Bc7WeightsByBits[5] = {nullptr, nullptr, Bc7Weights2, Bc7Weights3, Bc7Weights4};

struct Bc7Bits
{
    const std::uint8_t *Data;
    int Position;

    int Read(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i, ++Position) value |= ((Data[Position >> 3] >> (Position & 7)) & 1) << i;
        return value;
    }
};

int Bc7_Widen(int value, int bits)
{
    value <<= 8 - bits;
    return value | (value >> bits);
}

int Bc7_Mix(int e0, int e1, int weight) { return ((64 - weight) * e0 + weight * e1 + 32) >> 6; }
} // namespace

// clang-format off
const std::uint8_t Bc7_Partition2[64][16] = {
    {0,0,1,1,0,0,1,1,0,0,1,1,0,0,1,1}, {0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1}, {0,1,1,1,0,1,1,1,0,1,1,1,0,1,1,1}, {0,0,0,1,0,0,1,1,0,0,1,1,0,1,1,1},
    {0,0,0,0,0,0,0,1,0,0,0,1,0,0,1,1}, {0,0,1,1,0,1,1,1,0,1,1,1,1,1,1,1}, {0,0,0,1,0,0,1,1,0,1,1,1,1,1,1,1}, {0,0,0,0,0,0,0,1,0,0,1,1,0,1,1,1},
    {0,0,0,0,0,0,0,0,0,0,0,1,0,0,1,1}, {0,0,1,1,0,1,1,1,1,1,1,1,1,1,1,1}, {0,0,0,0,0,0,0,1,0,1,1,1,1,1,1,1}, {0,0,0,0,0,0,0,0,0,0,0,1,0,1,1,1},
    {0,0,0,1,0,1,1,1,1,1,1,1,1,1,1,1}, {0,0,0,0,0,0,0,0,1,1,1,1,1,1,1,1}, {0,0,0,0,1,1,1,1,1,1,1,1,1,1,1,1}, {0,0,0,0,0,0,0,0,0,0,0,0,1,1,1,1},
    {0,0,0,0,1,0,0,0,1,1,1,0,1,1,1,1}, {0,1,1,1,0,0,0,1,0,0,0,0,0,0,0,0}, {0,0,0,0,0,0,0,0,1,0,0,0,1,1,1,0}, {0,1,1,1,0,0,1,1,0,0,0,1,0,0,0,0},
    {0,0,1,1,0,0,0,1,0,0,0,0,0,0,0,0}, {0,0,0,0,1,0,0,0,1,1,0,0,1,1,1,0}, {0,0,0,0,0,0,0,0,1,0,0,0,1,1,0,0}, {0,1,1,1,0,0,1,1,0,0,1,1,0,0,0,1},
    {0,0,1,1,0,0,0,1,0,0,0,1,0,0,0,0}, {0,0,0,0,1,0,0,0,1,0,0,0,1,1,0,0}, {0,1,1,0,0,1,1,0,0,1,1,0,0,1,1,0}, {0,0,1,1,0,1,1,0,0,1,1,0,1,1,0,0},
    {0,0,0,1,0,1,1,1,1,1,1,0,1,0,0,0}, {0,0,0,0,1,1,1,1,1,1,1,1,0,0,0,0}, {0,1,1,1,0,0,0,1,1,0,0,0,1,1,1,0}, {0,0,1,1,1,0,0,1,1,0,0,1,1,1,0,0},
    {0,1,0,1,0,1,0,1,0,1,0,1,0,1,0,1}, {0,0,0,0,1,1,1,1,0,0,0,0,1,1,1,1}, {0,1,0,1,1,0,1,0,0,1,0,1,1,0,1,0}, {0,0,1,1,0,0,1,1,1,1,0,0,1,1,0,0},
    {0,0,1,1,1,1,0,0,0,0,1,1,1,1,0,0}, {0,1,0,1,0,1,0,1,1,0,1,0,1,0,1,0}, {0,1,1,0,1,0,0,1,0,1,1,0,1,0,0,1}, {0,1,0,1,1,0,1,0,1,0,1,0,0,1,0,1},
    {0,1,1,1,0,0,1,1,1,1,0,0,1,1,1,0}, {0,0,0,1,0,0,1,1,1,1,0,0,1,0,0,0}, {0,0,1,1,0,0,1,0,0,1,0,0,1,1,0,0}, {0,0,1,1,1,0,1,1,1,1,0,1,1,1,0,0},
    {0,1,1,0,1,0,0,1,1,0,0,1,0,1,1,0}, {0,0,1,1,1,1,0,0,1,1,0,0,0,0,1,1}, {0,1,1,0,0,1,1,0,1,0,0,1,1,0,0,1}, {0,0,0,0,0,1,1,0,0,1,1,0,0,0,0,0},
    {0,1,0,0,1,1,1,0,0,1,0,0,0,0,0,0}, {0,0,1,0,0,1,1,1,0,0,1,0,0,0,0,0}, {0,0,0,0,0,0,1,0,0,1,1,1,0,0,1,0}, {0,0,0,0,0,1,0,0,1,1,1,0,0,1,0,0},
    {0,1,1,0,1,1,0,0,1,0,0,1,0,0,1,1}, {0,0,1,1,0,1,1,0,1,1,0,0,1,0,0,1}, {0,1,1,0,0,0,1,1,1,0,0,1,1,1,0,0}, {0,0,1,1,1,0,0,1,1,1,0,0,0,1,1,0},
    {0,1,1,0,1,1,0,0,1,1,0,0,1,0,0,1}, {0,1,1,0,0,0,1,1,0,0,1,1,1,0,0,1}, {0,1,1,1,1,1,1,0,1,0,0,0,0,0,0,1}, {0,0,0,1,1,0,0,0,1,1,1,0,0,1,1,1},
    {0,0,0,0,1,1,1,1,0,0,1,1,0,0,1,1}, {0,0,1,1,0,0,1,1,1,1,1,1,0,0,0,0}, {0,0,1,0,0,0,1,0,1,1,1,0,1,1,1,0}, {0,1,0,0,0,1,0,0,0,1,1,1,0,1,1,1},
};
const std::uint8_t Bc7_Partition3[64][16] = {
    {0,0,1,1,0,0,1,1,0,2,2,1,2,2,2,2}, {0,0,0,1,0,0,1,1,2,2,1,1,2,2,2,1}, {0,0,0,0,2,0,0,1,2,2,1,1,2,2,1,1}, {0,2,2,2,0,0,2,2,0,0,1,1,0,1,1,1},
    {0,0,0,0,0,0,0,0,1,1,2,2,1,1,2,2}, {0,0,1,1,0,0,1,1,0,0,2,2,0,0,2,2}, {0,0,2,2,0,0,2,2,1,1,1,1,1,1,1,1}, {0,0,1,1,0,0,1,1,2,2,1,1,2,2,1,1},
    {0,0,0,0,0,0,0,0,1,1,1,1,2,2,2,2}, {0,0,0,0,1,1,1,1,1,1,1,1,2,2,2,2}, {0,0,0,0,1,1,1,1,2,2,2,2,2,2,2,2}, {0,0,1,2,0,0,1,2,0,0,1,2,0,0,1,2},
    {0,1,1,2,0,1,1,2,0,1,1,2,0,1,1,2}, {0,1,2,2,0,1,2,2,0,1,2,2,0,1,2,2}, {0,0,1,1,0,1,1,2,1,1,2,2,1,2,2,2}, {0,0,1,1,2,0,0,1,2,2,0,0,2,2,2,0},
    {0,0,0,1,0,0,1,1,0,1,1,2,1,1,2,2}, {0,1,1,1,0,0,1,1,2,0,0,1,2,2,0,0}, {0,0,0,0,1,1,2,2,1,1,2,2,1,1,2,2}, {0,0,2,2,0,0,2,2,0,0,2,2,1,1,1,1},
    {0,1,1,1,0,1,1,1,0,2,2,2,0,2,2,2}, {0,0,0,1,0,0,0,1,2,2,2,1,2,2,2,1}, {0,0,0,0,0,0,1,1,0,1,2,2,0,1,2,2}, {0,0,0,0,1,1,0,0,2,2,1,0,2,2,1,0},
    {0,1,2,2,0,1,2,2,0,0,1,1,0,0,0,0}, {0,0,1,2,0,0,1,2,1,1,2,2,2,2,2,2}, {0,1,1,0,1,2,2,1,1,2,2,1,0,1,1,0}, {0,0,0,0,0,1,1,0,1,2,2,1,1,2,2,1},
    {0,0,2,2,1,1,0,2,1,1,0,2,0,0,2,2}, {0,1,1,0,0,1,1,0,2,0,0,2,2,2,2,2}, {0,0,1,1,0,1,2,2,0,1,2,2,0,0,1,1}, {0,0,0,0,2,0,0,0,2,2,1,1,2,2,2,1},
    {0,0,0,0,0,0,0,2,1,1,2,2,1,2,2,2}, {0,2,2,2,0,0,2,2,0,0,1,2,0,0,1,1}, {0,0,1,1,0,0,1,2,0,0,2,2,0,2,2,2}, {0,1,2,0,0,1,2,0,0,1,2,0,0,1,2,0},
    {0,0,0,0,1,1,1,1,2,2,2,2,0,0,0,0}, {0,1,2,0,1,2,0,1,2,0,1,2,0,1,2,0}, {0,1,2,0,2,0,1,2,1,2,0,1,0,1,2,0}, {0,0,1,1,2,2,0,0,1,1,2,2,0,0,1,1},
    {0,0,1,1,1,1,2,2,2,2,0,0,0,0,1,1}, {0,1,0,1,0,1,0,1,2,2,2,2,2,2,2,2}, {0,0,0,0,0,0,0,0,2,1,2,1,2,1,2,1}, {0,0,2,2,1,1,2,2,0,0,2,2,1,1,2,2},
    {0,0,2,2,0,0,1,1,0,0,2,2,0,0,1,1}, {0,2,2,0,1,2,2,1,0,2,2,0,1,2,2,1}, {0,1,0,1,2,2,2,2,2,2,2,2,0,1,0,1}, {0,0,0,0,2,1,2,1,2,1,2,1,2,1,2,1},
    {0,1,0,1,0,1,0,1,0,1,0,1,2,2,2,2}, {0,2,2,2,0,1,1,1,0,2,2,2,0,1,1,1}, {0,0,0,2,1,1,1,2,0,0,0,2,1,1,1,2}, {0,0,0,0,2,1,1,2,2,1,1,2,2,1,1,2},
    {0,2,2,2,0,1,1,1,0,1,1,1,0,2,2,2}, {0,0,0,2,1,1,1,2,1,1,1,2,0,0,0,2}, {0,1,1,0,0,1,1,0,0,1,1,0,2,2,2,2}, {0,0,0,0,0,0,0,0,2,1,1,2,2,1,1,2},
    {0,1,1,0,0,1,1,0,2,2,2,2,2,2,2,2}, {0,0,2,2,0,0,1,1,0,0,1,1,0,0,2,2}, {0,0,2,2,1,1,2,2,1,1,2,2,0,0,2,2}, {0,0,0,0,0,0,0,0,0,0,0,0,2,1,1,2},
    {0,0,0,2,0,0,0,1,0,0,0,2,0,0,0,1}, {0,2,2,2,1,2,2,2,0,2,2,2,1,2,2,2}, {0,1,0,1,2,2,2,2,2,2,2,2,2,2,2,2}, {0,1,1,1,2,0,1,1,2,2,0,1,2,2,2,0},
};
const std::uint8_t Bc7_Anchor2[64] = {
    15,15,15,15,15,15,15,15, 15,15,15,15,15,15,15,15, 15, 2, 8, 2, 2, 8, 8,15, 2, 8, 2, 2, 8, 8, 2, 2,
    15,15, 6, 8, 2, 8,15,15, 2, 8, 2, 2, 2,15,15, 6, 6, 2, 6, 8,15,15, 2, 2, 15,15,15,15,15, 2, 2,15,
};
const std::uint8_t Bc7_Anchor3Second[64] = {
     3, 3,15,15, 8, 3,15,15, 8, 8, 6, 6, 6, 5, 3, 3, 3, 3, 8,15, 3, 3, 6,10, 5, 8, 8, 6, 8, 5,15,15,
     8,15, 3, 5, 6,10, 8,15, 15, 3,15, 5,15,15,15,15, 3,15, 5, 5, 5, 8, 5,10, 5,10, 8,13,15,12, 3, 3,
};
const std::uint8_t Bc7_Anchor3Third[64] = {
    15, 8, 8, 3,15,15, 3, 8, 15,15,15,15,15,15,15, 8, 15, 8,15, 3,15, 8,15, 8, 3,15, 6,10,15,15,10, 8,
    15, 3,15,10,10, 8, 9,10, 6,15, 8,15, 3, 6, 6, 8, 15, 3,15,15,15,15,15,15, 15,15,15,15, 3,15,15, 8,
};
// clang-format on

int Bc7_BlockMode(const std::uint8_t *block)
{
    for (int mode = 0; mode < 8; ++mode)
        if (block[0] & (1 << mode)) return mode;
    return -1;
}

void Bc7_DecodeBlock(const std::uint8_t *block, std::uint8_t rgba[64])
{
    int modeNumber = Bc7_BlockMode(block);
    if (modeNumber < 0)
    {
        for (int i = 0; i < 64; ++i) rgba[i] = 0;
        return;
    }
    const Bc7Mode &m = Bc7Modes[modeNumber];
    Bc7Bits bits = {block, modeNumber + 1};
    int partition = bits.Read(m.PartitionBits);
    int rotation = bits.Read(m.RotationBits);
    int indexSelection = bits.Read(m.IndexSelectionBits);

    // endpoints[subset * 2 + end][channel], channels R, G, B, A.
    int endpoints[6][4];
    const int endpointNum = m.Subsets * 2;
    for (int channel = 0; channel < 3; ++channel)
        for (int e = 0; e < endpointNum; ++e) endpoints[e][channel] = bits.Read(m.ColorBits);
    for (int e = 0; e < endpointNum; ++e) endpoints[e][3] = m.AlphaBits ? bits.Read(m.AlphaBits) : 255;

    int colorBits = m.ColorBits, alphaBits = m.AlphaBits;
    if (m.EndpointPBits || m.SharedPBits)
    {
        int pBits[6];
        for (int e = 0; e < endpointNum; ++e) pBits[e] = 0;
        if (m.EndpointPBits)
            for (int e = 0; e < endpointNum; ++e) pBits[e] = bits.Read(1);
        else
            for (int s = 0; s < m.Subsets; ++s) pBits[s * 2] = pBits[s * 2 + 1] = bits.Read(1);
        for (int e = 0; e < endpointNum; ++e)
            for (int channel = 0; channel < 4; ++channel)
                if (channel < 3 || alphaBits) endpoints[e][channel] = (endpoints[e][channel] << 1) | pBits[e];
        ++colorBits;
        if (alphaBits) ++alphaBits;
    }
    for (int e = 0; e < endpointNum; ++e)
    {
        for (int channel = 0; channel < 3; ++channel) endpoints[e][channel] = Bc7_Widen(endpoints[e][channel], colorBits);
        if (alphaBits) endpoints[e][3] = Bc7_Widen(endpoints[e][3], alphaBits);
    }

    // Subset of each texel and the anchors: the first texel of subset 0 and one per other subset.
    std::uint8_t subsetOf[16] = {};
    int anchor[3] = {0, -1, -1};
    if (m.Subsets == 2)
    {
        for (int i = 0; i < 16; ++i) subsetOf[i] = Bc7_Partition2[partition][i];
        anchor[1] = Bc7_Anchor2[partition];
    }
    else if (m.Subsets == 3)
    {
        for (int i = 0; i < 16; ++i) subsetOf[i] = Bc7_Partition3[partition][i];
        anchor[1] = Bc7_Anchor3Second[partition];
        anchor[2] = Bc7_Anchor3Third[partition];
    }
    int index[16], secondIndex[16] = {};
    for (int i = 0; i < 16; ++i)
    {
        int isAnchor = i == anchor[0] || i == anchor[1] || i == anchor[2];
        index[i] = bits.Read(m.IndexBits - isAnchor);
    }
    if (m.SecondIndexBits)
        for (int i = 0; i < 16; ++i) secondIndex[i] = bits.Read(m.SecondIndexBits - (i == 0));

    for (int i = 0; i < 16; ++i)
    {
        const int *e0 = endpoints[subsetOf[i] * 2], *e1 = endpoints[subsetOf[i] * 2 + 1];
        // Modes 4 and 5 mix colour and alpha with separate indices; the selection bit swaps them.
        int colorIndex = index[i], alphaIndex = index[i], colorIndexBits = m.IndexBits, alphaIndexBits = m.IndexBits;
        if (m.SecondIndexBits)
        {
            alphaIndex = secondIndex[i];
            alphaIndexBits = m.SecondIndexBits;
            if (indexSelection)
            {
                colorIndex = secondIndex[i];
                alphaIndex = index[i];
                colorIndexBits = m.SecondIndexBits;
                alphaIndexBits = m.IndexBits;
            }
        }
        int texel[4];
        for (int channel = 0; channel < 3; ++channel)
            texel[channel] = Bc7_Mix(e0[channel], e1[channel], Bc7WeightsByBits[colorIndexBits][colorIndex]);
        texel[3] = Bc7_Mix(e0[3], e1[3], Bc7WeightsByBits[alphaIndexBits][alphaIndex]);
        // The rotation swaps alpha with red, green or blue after decoding.
        if (rotation)
        {
            int t = texel[3];
            texel[3] = texel[rotation - 1];
            texel[rotation - 1] = t;
        }
        for (int channel = 0; channel < 4; ++channel) rgba[i * 4 + channel] = static_cast<std::uint8_t>(texel[channel]);
    }
}
