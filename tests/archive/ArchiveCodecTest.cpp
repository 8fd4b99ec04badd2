// The archive codecs on their own: LZ and Huffman streams (hand-made and from the encoders),
// the code tree rule, key derivation, the cipher's key phase and the embedded-data text form.
#include "ArchiveTestKit.h"
#include <gtest/gtest.h>

static Bytes LzStream(std::uint32_t decoded, std::uint8_t escape, const Bytes &tokens)
{
    const std::uint32_t size = static_cast<std::uint32_t>(9 + tokens.size());
    Bytes s(size);
    for (int i = 0; i < 4; ++i) { s[i] = static_cast<std::uint8_t>(decoded >> (8 * i)); s[4 + i] = static_cast<std::uint8_t>(size >> (8 * i)); }
    s[8] = escape;
    for (std::size_t i = 0; i < tokens.size(); ++i) s[9 + i] = tokens[i];
    return s;
}

TEST(Lz, EscapeTwiceIsOneLiteralAndDistanceOneRepeatsLastByte)
{
    // E E -> literal E; 'A'; match code 48 = length (48 >> 3) + 4 = 10, one distance byte 0 -> distance 1.
    Bytes stream = LzStream(12, 0xFF, {0xFF, 0xFF, 'A', 0xFF, 48, 0x00});
    Bytes out(12);
    ASSERT_EQ(12, LzDecode(stream.data(), stream.size(), out.data(), out.size()));
    Bytes expected = {0xFF, 'A'};
    expected.insert(expected.end(), 10, 'A');
    EXPECT_EQ(expected, out);
}

TEST(Lz, DamagedStreamsFail)
{
    struct Case { const char *Name; Bytes Stream; std::uint64_t Dest; };
    const Case cases[] = {
        {"distance before the output start", LzStream(12, 0xFF, {'A', 0xFF, 48, 0x05}), 12},
        {"match longer than the output", LzStream(5, 0xFF, {'A', 0xFF, 48, 0x00}), 5},
        {"literals past the declared size", LzStream(2, 0xFF, {'A', 'B', 'C'}), 2},
        {"too few bytes produced", LzStream(4, 0xFF, {'A', 'B'}), 4},
        {"escape at the end", LzStream(1, 0xFF, {'A', 0xFF}), 1},
        {"distance field cut off", LzStream(12, 0xFF, {'A', 'B', 0xFF, 49, 0x00}), 12},
        {"distance size 3 does not exist", LzStream(12, 0x00, {'A', 'B', 0x00, 4, 0, 0, 0, 0}), 12},
        {"destination of another size", LzStream(12, 0xFF, {0xFF, 0xFF, 'A', 0xFF, 48, 0x00}), 13},
    };
    for (const Case &c : cases)
    {
        Bytes out(static_cast<std::size_t>(c.Dest) + 1);
        EXPECT_EQ(-1, LzDecode(c.Stream.data(), c.Stream.size(), out.data(), c.Dest)) << c.Name;
    }
    // A stream whose size field disagrees with its length, or that claims more than its
    // tokens can make, is refused before anything is allocated for it.
    Bytes s = LzStream(12, 0xFF, {0xFF, 0xFF, 'A', 0xFF, 48, 0x00});
    EXPECT_EQ(-1, LzDecode(s.data(), s.size() - 1, nullptr, 0));
    Bytes huge = LzStream(0xFFFFFFFFu, 0xFF, {0xFF, 0xFF});
    EXPECT_EQ(-1, LzDecode(huge.data(), huge.size(), nullptr, 0));
}

TEST(Huffman, EqualFrequenciesJoinNodesZeroAndOneFirst)
{
    std::uint16_t frequency[256];
    for (std::uint16_t &f : frequency) f = 7;
    ArchiveHuffmanTree tree;
    Archive_Huffman_BuildTree(frequency, &tree);
    EXPECT_EQ(0, tree.Child[0][0]);
    EXPECT_EQ(1, tree.Child[0][1]);
    EXPECT_EQ(0xFFFF, tree.Parent[510]);
    // Weight 1 for byte 9, 0 elsewhere: the zero-weight leaves pair up first, in order.
    for (std::uint16_t &f : frequency) f = 0;
    frequency[9] = 1;
    Archive_Huffman_BuildTree(frequency, &tree);
    EXPECT_EQ(0, tree.Child[0][0]);
    EXPECT_EQ(1, tree.Child[0][1]);
    EXPECT_EQ(8, tree.Child[4][0]); // 9 weighs more than the others and waits
    EXPECT_EQ(10, tree.Child[4][1]);
}

TEST(Codecs, EncodersRoundTripEveryKindAndSize)
{
    TestRng rng = {42};
    for (int kind = 0; kind < 5; ++kind)
        for (std::size_t size : TestSizes)
        {
            Bytes data = MakeData(rng, size, kind);
            Bytes lz(static_cast<std::size_t>(LzEncodeBound(size)));
            std::int64_t lzLength = LzEncode(data.data(), size, lz.data(), lz.size());
            ASSERT_GE(lzLength, 9);
            Bytes back(size + 1);
            ASSERT_EQ(static_cast<std::int64_t>(size), LzDecode(lz.data(), static_cast<std::uint64_t>(lzLength), back.data(), size)) << kind << " " << size;
            back.resize(size);
            EXPECT_EQ(data, back);

            std::uint64_t huffmanLength = 0;
            std::uint8_t *huffman = HuffmanEncode(data.data(), size, &huffmanLength);
            ASSERT_NE(nullptr, huffman);
            Bytes decoded(size + 1);
            EXPECT_EQ(static_cast<std::int64_t>(size), HuffmanDecode(huffman, huffmanLength, decoded.data(), size)) << kind << " " << size;
            decoded.resize(size);
            EXPECT_EQ(data, decoded);
            OV_FREE(huffman);
        }
}

TEST(Huffman, SkewedFrequenciesStillDecode)
{
    // One byte value a million times, a few others once: long codes go past the lookup table.
    Bytes data(1000000, 'x');
    for (int i = 0; i < 256; ++i) data[static_cast<std::size_t>(i) * 3000] = static_cast<std::uint8_t>(i);
    std::uint64_t length = 0;
    std::uint8_t *stream = HuffmanEncode(data.data(), data.size(), &length);
    ASSERT_NE(nullptr, stream);
    Bytes out(data.size());
    EXPECT_EQ(static_cast<std::int64_t>(data.size()), HuffmanDecode(stream, length, out.data(), out.size()));
    EXPECT_EQ(data, out);
    OV_FREE(stream);
}

TEST(Huffman, StreamsClaimingMoreThanTheyHoldFail)
{
    TestRng rng = {7};
    Bytes data = MakeData(rng, 5000, 1);
    std::uint64_t length = 0;
    std::uint8_t *stream = HuffmanEncode(data.data(), data.size(), &length);
    ASSERT_NE(nullptr, stream);
    Bytes s(stream, stream + length);
    OV_FREE(stream);
    Bytes out(data.size());
    // Cut short: the decoded size is still declared, but the bits run out.
    for (std::uint64_t cut : {length - 1, length / 2, std::uint64_t(300)})
        EXPECT_EQ(-1, HuffmanDecode(s.data(), cut, out.data(), out.size())) << cut;
    // Header alone, or nothing at all.
    EXPECT_EQ(-1, HuffmanDecode(s.data(), 3, nullptr, 0));
    EXPECT_EQ(-1, HuffmanDecode(s.data(), 0, nullptr, 0));
    // A declared size of 2^40 from a few hundred bytes is refused at once.
    Bytes big = s;
    big[0] = static_cast<std::uint8_t>((40 - 1) << 2 | 3); // n - 1 in the top six bits, then the size's top bits
    EXPECT_EQ(-1, HuffmanDecode(big.data(), 400, nullptr, 0));
    // The caller's expectation must match the declared size exactly.
    EXPECT_EQ(-1, HuffmanDecode(s.data(), s.size(), out.data(), out.size() - 1));
}

TEST(Keys, DerivedFromCrcOfEvenAndOddBytes)
{
    // Even bytes "123456789" (CRC-32 0xCBF43926), odd bytes "abcdefghi" (0x8DA988AF).
    std::uint8_t key[7];
    DeriveArchiveKey("1a2b3c4d5e6f7g8h9i", 18, key);
    const std::uint8_t expected[7] = {0x26, 0x39, 0xF4, 0xCB, 0xAF, 0x88, 0xA9};
    EXPECT_EQ(0, std::memcmp(expected, key, 7));
    // Sources under four bytes get the default key string appended.
    std::uint8_t shortKey[7], longKey[7];
    DeriveArchiveKey("ab", 2, shortKey);
    DeriveArchiveKey("abQMZRTWPK", 10, longKey);
    EXPECT_EQ(0, std::memcmp(shortKey, longKey, 7));
}

TEST(Cipher, KeyPhaseFollowsThePosition)
{
    const std::uint8_t key[7] = {1, 2, 3, 4, 5, 6, 7};
    TestRng rng = {3};
    Bytes data = MakeData(rng, 1000, 0), whole = data, pieces = data;
    ArchiveCipher(whole.data(), whole.size(), 12345, key);
    for (std::size_t at = 0, step = 1; at < pieces.size(); at += step, step = step * 3 % 97 + 1)
        ArchiveCipher(pieces.data() + at, std::min(step, pieces.size() - at), 12345 + at, key);
    EXPECT_EQ(whole, pieces);
    EXPECT_EQ(data[100] ^ key[(12345 + 100) % 7], whole[100]);
    ArchiveCipher(whole.data(), whole.size(), 12345, key);
    EXPECT_EQ(data, whole);
}

TEST(EmbeddedText, RoundTripsInPlaceAndRejectsOtherText)
{
    TestRng rng = {11};
    for (std::size_t size = 0; size < 40; ++size)
    {
        Bytes data = MakeData(rng, size, 0);
        std::string text(static_cast<std::size_t>(EmbeddedTextLength(size)) + 1, '\0');
        ASSERT_EQ(0, EmbeddedTextEncode(data.data(), size, &text[0], text.size()));
        text.pop_back();
        ASSERT_EQ(static_cast<std::int64_t>(size), EmbeddedTextDecode(text.data(), text.size(), nullptr, 0));
        std::string buffer = text;
        ASSERT_EQ(static_cast<std::int64_t>(size), EmbeddedTextDecode(buffer.data(), buffer.size(), &buffer[0], buffer.size()));
        EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)) == data) << size;
    }
    // "AwAAAA" declares 3 bytes (0x03 is the first of the little-endian size's bytes); "AAAA"
    // gives them.
    std::uint8_t out[8];
    EXPECT_EQ(3, EmbeddedTextDecode("AwAAAAAAAA", 10, out, sizeof out));
    EXPECT_EQ(-1, EmbeddedTextDecode("AwAAAAAAA", 9, out, sizeof out));   // one character short
    EXPECT_EQ(-1, EmbeddedTextDecode("AwAAAAAA=A", 10, out, sizeof out));  // not in the alphabet
    EXPECT_EQ(-1, EmbeddedTextDecode("AwAAAAAAAA", 10, out, 2));           // destination too small
}
