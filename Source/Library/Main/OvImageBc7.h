// BC7 (BPTC) block decoding for pictures the device cannot take as they are: software mode and
// devices without BC7 textures. Portable; used by the base image's block decompression.
#pragma once

#include <cstdint>

// The mode (0-7) of a 16-byte BC7 block: the position of the lowest set bit of its first byte;
// -1 for the reserved block whose first byte is 0.
int Bc7_BlockMode(const std::uint8_t *block);
// Decodes one 16-byte block into 16 texels, row by row, each as R, G, B, A bytes. A reserved
// block decodes to transparent black, as the hardware does.
void Bc7_DecodeBlock(const std::uint8_t *block, std::uint8_t rgba[64]);

// The partition tables (for tests): subset of each texel for 2 and 3 subsets, and the anchor
// texels whose index has one bit less.
extern const std::uint8_t Bc7_Partition2[64][16];
extern const std::uint8_t Bc7_Partition3[64][16];
extern const std::uint8_t Bc7_Anchor2[64];
extern const std::uint8_t Bc7_Anchor3Second[64];
extern const std::uint8_t Bc7_Anchor3Third[64];
