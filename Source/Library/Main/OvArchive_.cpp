// The archive format: header and table checks, the LZ and Huffman decoders, the cipher, key
// derivation and the embedded-data text form. The archive file system, the shader package
// loaders and ovarc call in here; nothing read from an archive is trusted before it is checked.
#include "OvArchive_.h"
#include "OvLog.h"
#include "OvMemory.h"
#include <cstdint>
#include <cstring>

// Process-wide settings; they survive a shutdown and a new start-up.
static struct
{
    // Holds a terminated string at all times: the setter refuses text over ARCHIVE_KEY_STRING_MAX
    // characters, and the extra byte is for the terminator. DeriveArchiveKey and Archive_View_Open
    // rely on that when they call strlen on it.
    char DefaultKeyString[ARCHIVE_KEY_STRING_MAX + 1];
} Archive = {"QMZRTWPK"};

// Says that the header is damaged. Logged when offsets or sizes in the header do not fit the
// archive, before any of the header block is decoded.
static const OvWChar *const ARCHIVE_TEXT_HEADER_DAMAGED = OV_T("アーカイブのヘッダーが壊れています\n");
// Says that expanding the header block failed: the block's bytes did not decode to the size the
// header gives.
static const OvWChar *const ARCHIVE_TEXT_BLOCK_DAMAGED = OV_T("アーカイブのヘッダーブロックの展開に失敗しました\n");
// Says that the file information is damaged. Logged when the block decoded but the walk over its
// directory tree at open did not get through.
static const OvWChar *const ARCHIVE_TEXT_TABLES_DAMAGED = OV_T("アーカイブのファイル情報が壊れています\n");
// Says that expanding one file failed; the archive itself stays open.
static const OvWChar *const ARCHIVE_TEXT_FILE_DAMAGED = OV_T("アーカイブ内のファイルの展開に失敗しました\n");
static const OvWChar *const ARCHIVE_TEXT_NO_MEMORY = OV_T("アーカイブの展開用メモリの確保に失敗しました\n");
// Says that a file cannot be used in place, because it is compressed or its position does not fit
// in 32 bits. Logged by Archive_View_LocateFile.
static const OvWChar *const ARCHIVE_TEXT_NOT_IN_PLACE = OV_T("アーカイブ内のファイルが圧縮されているか位置が 32 ビットに収まらないため直接参照できません\n");

// ---------------------------------------------------------------------------------------------
// Little helpers
// ---------------------------------------------------------------------------------------------

static OV_FORCEINLINE std::uint16_t Archive_Read16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The format is little-endian, and reading byte by byte works at any alignment.
static OV_FORCEINLINE std::uint32_t Archive_Read32(const std::uint8_t *p)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
static OV_FORCEINLINE std::uint64_t Archive_Read64(const std::uint8_t *p)
{
    return static_cast<std::uint64_t>(Archive_Read32(p)) | (static_cast<std::uint64_t>(Archive_Read32(p + 4)) << 32);
}
// Unaligned native loads for the hot loops (all targets are little-endian).
static OV_FORCEINLINE std::uint64_t Archive_Load64(const void *p) { std::uint64_t v; std::memcpy(&v, p, 8); return v; }
// memcpy makes the store legal at any alignment and for any object type; a cast pointer would
// promise both to the compiler.
static OV_FORCEINLINE void Archive_Store64(void *p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// a + b <= limit, without overflow.
static OV_FORCEINLINE bool Archive_FitsIn(std::uint64_t a, std::uint64_t b, std::uint64_t limit) { return a <= limit && b <= limit - a; }

// ---------------------------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------------------------

int Archive_SetDefaultKeyString(const char *keyString)
{
    // Null brings back the built-in default, so a caller can undo an earlier setting.
    if (!keyString) keyString = "QMZRTWPK";
    std::size_t length = std::strlen(keyString);
    // Checked before the copy, so a refused string leaves the previous one in force.
    if (length > ARCHIVE_KEY_STRING_MAX) return -1;
    std::memcpy(Archive.DefaultKeyString, keyString, length + 1);
    return 0;
}

// Returns the live buffer, not a copy: the next successful Archive_SetDefaultKeyString changes the
// text behind this pointer.
const char *Archive_GetDefaultKeyString() { return Archive.DefaultKeyString; }

// ---------------------------------------------------------------------------------------------
// CRC-32, keys and the cipher
// ---------------------------------------------------------------------------------------------

struct ArchiveCrcTable
{
    // Value[i] is the effect of the byte i on the CRC register after its eight shifts, so the
    // loops below handle a byte with one look-up.
    std::uint32_t Value[256];
    // constexpr lets the table be filled at compile time, so there is no start-up order to mind.
    constexpr ArchiveCrcTable() : Value()
    {
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            std::uint32_t c = i;
            // The CRC-32 polynomial in reflected form, low bit first. For i = 128 seven plain
            // shifts bring the bit down to 1, and the eighth shifts it out and leaves 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            Value[i] = c;
        }
    }
};
static constexpr ArchiveCrcTable Archive_CrcTable;

// CRC-32 over every second byte, beginning at start. For five bytes, start 0 takes numbers 0, 2
// and 4 and start 1 takes 1 and 3. When start is not below length no byte is taken and the result
// is 0.
static std::uint32_t Archive_Crc32Stride(const std::uint8_t *bytes, std::size_t length, std::size_t start)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = start; i < length; i += 2) crc = Archive_CrcTable.Value[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The usual CRC-32, with the register preset to all ones and inverted at the end; an empty input
// gives 0.
std::uint32_t Archive_Crc32(const void *bytes, std::size_t length)
{
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) crc = Archive_CrcTable.Value[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void DeriveArchiveKey(const void *source, std::size_t length, std::uint8_t key[ARCHIVE_KEY_SIZE])
{
    // A short source is lengthened with the default key string so that even and odd halves
    // both carry a few bytes.
    std::uint8_t padded[4 + ARCHIVE_KEY_STRING_MAX];
    // Points at the caller's bytes unless the source is short. The padded buffer has room for the
    // at most three source bytes plus the longest default key string.
    const std::uint8_t *bytes = static_cast<const std::uint8_t *>(source);
    if (length < 4)
    {
        std::size_t defaultLength = std::strlen(Archive.DefaultKeyString);
        // Skipped for an empty source, where the pointer may be null; memcpy does not allow null
        // even for zero bytes.
        if (length) std::memcpy(padded, source, length);
        std::memcpy(padded + length, Archive.DefaultKeyString, defaultLength);
        bytes = padded;
        // Updated last, since the old length is the place where the default string was put. Two
        // source bytes and a default of eight characters give ten bytes, five for each half.
        length += defaultLength;
    }
    // The key depends on byte positions: even places feed the first four key bytes and odd places
    // the last three, so inserting one byte changes both halves.
    std::uint32_t even = Archive_Crc32Stride(bytes, length, 0);
    std::uint32_t odd = Archive_Crc32Stride(bytes, length, 1);
    for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint8_t>(even >> (8 * i));
    // Only the low three bytes of the odd CRC are used; its top byte is dropped, which makes seven
    // key bytes in all.
    for (int i = 0; i < 3; ++i) key[4 + i] = static_cast<std::uint8_t>(odd >> (8 * i));
}

void ArchiveCipher(void *bytes, std::uint64_t length, std::uint64_t phase, const std::uint8_t key[ARCHIVE_KEY_SIZE])
{
    // 56 bytes are a whole number of key periods, so one 56-byte pattern serves every block.
    std::uint8_t pattern[56];
    // phase is the position of the first byte in the key stream, so data can be handled in pieces.
    // With a seven-byte key, a piece that begins at position 100 starts with key[2], as 100 % 7 =
    // 2. The cipher is a plain XOR, so the same call enciphers and deciphers.
    unsigned start = static_cast<unsigned>(phase % ARCHIVE_KEY_SIZE);
    for (unsigned i = 0; i < 56; ++i) pattern[i] = key[(start + i) % ARCHIVE_KEY_SIZE];
    std::uint8_t *p = static_cast<std::uint8_t *>(bytes);
    // Whole blocks leave the key position unchanged, which is why the tail below can start at
    // pattern[0] again.
    while (length >= 56)
    {
        for (int w = 0; w < 56; w += 8) Archive_Store64(p + w, Archive_Load64(p + w) ^ Archive_Load64(pattern + w));
        p += 56;
        length -= 56;
    }
    // Fewer than 56 bytes are left here, so the index stays inside the pattern.
    for (std::uint64_t i = 0; i < length; ++i) p[i] ^= pattern[i];
}

// ---------------------------------------------------------------------------------------------
// LZ decoder
// ---------------------------------------------------------------------------------------------

std::int64_t LzDecode(const void *stream, std::uint64_t streamBytes, void *dest, std::uint64_t destBytes)
{
    // The fixed header must be there before the two sizes and the escape byte are read from it.
    if (!stream || streamBytes < ARCHIVE_LZ_HEADER_SIZE) return -1;
    const std::uint8_t *in = static_cast<const std::uint8_t *>(stream);
    // The first field is the size after decoding, the second the size of the whole stream with its
    // header. Both are 32-bit.
    std::uint64_t decoded = Archive_Read32(in);
    std::uint64_t size = Archive_Read32(in + 4);
    const std::uint8_t escape = in[8];
    // The stream must fill the given range exactly; trailing bytes are refused as well as missing
    // ones.
    if (size != streamBytes) return -1;
    // The longest match (8195 bytes) costs three token bytes: a larger claim cannot be true.
    if (decoded > (size - ARCHIVE_LZ_HEADER_SIZE) * 2732) return -1;
    // A null dest asks for the size. It comes after the checks above, so the answer is bounded by
    // the stream length and a caller may allocate from it; the tokens themselves have not been
    // looked at yet.
    if (!dest) return static_cast<std::int64_t>(decoded);
    // dest must have exactly the decoded size, not just enough room.
    if (destBytes != decoded) return -1;

    // Taken before in moves past the header, because size counts the header too.
    const std::uint8_t *inEnd = in + size;
    in += ARCHIVE_LZ_HEADER_SIZE;
    std::uint8_t *const outStart = static_cast<std::uint8_t *>(dest);
    std::uint8_t *out = outStart;
    std::uint8_t *const outEnd = outStart + decoded;
    // The multiplication puts the escape byte into all eight bytes of the word, for the comparison
    // below.
    const std::uint64_t escapes = 0x0101010101010101ull * escape;

    while (in < inEnd)
    {
        // Runs of literals eight at a time while no escape byte is among them.
        if (inEnd - in >= 8 && outEnd - out >= 8)
        {
            std::uint64_t word = Archive_Load64(in);
            // A byte of x is zero exactly where the input byte equals the escape byte.
            std::uint64_t x = word ^ escapes;
            // Sets the top bit of each zero byte of x. A borrow can also mark bytes above the
            // first zero one, but nothing below it, so just the lowest mark may be used.
            std::uint64_t hit = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
            if (!hit)
            {
                // No escape among the eight: all of them are literals and go out in one store.
                Archive_Store64(out, word);
                in += 8;
                out += 8;
                continue;
            }
            // The lowest mark is bit 7 of its byte, so the shift gives the number of bytes before
            // it. With the escape in the third byte the mark is bit 23, and 23 >> 3 = 2 literals.
            int literals = Ov_LowBit64(hit) >> 3;
            // Writes eight bytes although only the first ones count. The check for eight free
            // bytes keeps this inside dest, and what follows overwrites the rest.
            Archive_Store64(out, word);
            in += literals;
            out += literals;
        }
        // After the block above, in stands on an escape byte. Plain literals get here when fewer
        // than eight bytes are left in the input or in the output.
        std::uint8_t b = *in++;
        if (b != escape)
        {
            // A literal beyond the declared size means a damaged stream; without the test it would
            // be written past dest.
            if (out == outEnd) return -1;
            *out++ = b;
            continue;
        }
        // An escape byte needs at least one byte after it.
        if (in == inEnd) return -1;
        std::uint8_t c = *in++;
        // A doubled escape stands for one literal byte of that value.
        if (c == escape)
        {
            if (out == outEnd) return -1;
            *out++ = c;
            continue;
        }
        // The value equal to the escape is taken by the doubled form, so codes above it are stored
        // one higher. With escape 0x10, a stored 0x11 means 0x10 and a stored 0x0F stays 0x0F.
        unsigned m = c > escape ? c - 1u : c;
        // Bits 3-7 of the code are the low length bits, bit 2 announces another length byte and
        // bits 0-1 give the number of distance bytes less one. Code 0x1D with a length byte of 2
        // gives 3 + 64 = 67, plus 4 makes a match of 71 with two distance bytes.
        std::uint64_t length = m >> 3;
        if (m & 4)
        {
            if (in == inEnd) return -1;
            length |= static_cast<std::uint64_t>(*in++) << 5;
        }
        // The length is stored less 4, the shortest match. The longest is 31 + 255 * 32 + 4 = 8195
        // bytes.
        length += 4;
        unsigned distanceBytes = (m & 3) + 1;
        // A distance takes one to three bytes, so the fourth code is refused. The rest of the test
        // makes sure the bytes read next are in the stream.
        if (distanceBytes == 4 || static_cast<std::uint64_t>(inEnd - in) < distanceBytes) return -1;
        std::uint64_t distance = in[0];
        if (distanceBytes > 1) distance |= static_cast<std::uint64_t>(in[1]) << 8;
        if (distanceBytes > 2) distance |= static_cast<std::uint64_t>(in[2]) << 16;
        // Stored less one, so distance 0 cannot occur. The bytes 0x34 0x12 give 0x1234 + 1 =
        // 0x1235.
        distance += 1;
        in += distanceBytes;
        // The source must begin inside what has been written and the match must end inside dest.
        // All three copy loops below rely on this and check no further.
        if (distance > static_cast<std::uint64_t>(out - outStart) || length > static_cast<std::uint64_t>(outEnd - out)) return -1;

        const std::uint8_t *from = out - distance;
        // The wide copy works in steps of eight and may write up to seven bytes past the match,
        // hence the extra room. Length 9 writes 16 bytes, of which 9 count.
        if (distance >= 8 && static_cast<std::uint64_t>(outEnd - out) >= length + 7)
        {
            // Each 8-byte step reads only bytes already written, so overlap is harmless.
            std::uint8_t *to = out;
            std::uint8_t *stop = out + length;
            do
            {
                Archive_Store64(to, Archive_Load64(from));
                to += 8;
                from += 8;
            } while (to < stop);
            // Set to the true end of the match, not to where the copying stopped; later tokens
            // write over the surplus.
            out = stop;
        }
        else if (distance == 1)
        {
            // Distance 1 repeats the last byte written, so the whole match is a fill.
            std::memset(out, out[-1], static_cast<std::size_t>(length));
            out += length;
        }
        else
        {
            // Must run forwards a byte at a time: in a match longer than its distance, the first
            // copied bytes are the source of the later ones. After "ab", distance 2 and length 5
            // give "ababa"; memmove would not repeat the pair.
            for (std::uint64_t i = 0; i < length; ++i) out[i] = from[i];
            out += length;
        }
    }
    // A stream that ends early has left part of dest unwritten, so it fails even though every
    // token was well formed.
    return out == outEnd ? static_cast<std::int64_t>(decoded) : -1;
}

// ---------------------------------------------------------------------------------------------
// Huffman decoder
// ---------------------------------------------------------------------------------------------

void Archive_Huffman_BuildTree(const std::uint16_t frequency[256], ArchiveHuffmanTree *tree)
{
    // The rule "two smallest weights, lower node number first on ties" is the same as taking
    // nodes in (weight, number) order. Leaves sorted stably by weight form one queue; merged
    // nodes come out in non-decreasing weight and increasing number, so they form another.
    std::uint16_t order[256], scratch[256];
    // Work space for a radix sort of the 256 leaves by their 16-bit frequency: first the number of
    // leaves per digit, then the next free place for each digit.
    std::uint32_t count[256];
    // The low byte is sorted first, then the high byte. Each pass keeps the order of equal digits,
    // so leaves of equal weight end up in increasing number, as the tie rule needs.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Null stands for the natural order 0 to 255 in the first pass, where there is no earlier
        // result to read.
        const std::uint16_t *src = pass == 0 ? nullptr : scratch;
        std::uint16_t *dst = pass == 0 ? scratch : order;
        int shift = pass * 8;
        std::memset(count, 0, sizeof count);
        for (int i = 0; i < 256; ++i) ++count[(frequency[src ? src[i] : i] >> shift) & 0xFF];
        std::uint32_t sum = 0;
        // Turns the counts into start positions: counts of 3, 2 and 4 become 0, 3 and 5.
        for (int i = 0; i < 256; ++i) { std::uint32_t c = count[i]; count[i] = sum; sum += c; }
        for (int i = 0; i < 256; ++i)
        {
            std::uint16_t node = src ? src[i] : static_cast<std::uint16_t>(i);
            dst[count[(frequency[node] >> shift) & 0xFF]++] = node;
        }
    }
    // 256 leaves and 255 merged nodes. The weights need 32 bits, since 256 frequencies of up to
    // 65535 add up to as much as 16776960.
    std::uint32_t weight[511];
    for (int i = 0; i < 256; ++i) weight[i] = frequency[i];
    // leaf is the next place in the sorted leaf queue, merged the next merged node not yet used as
    // a child.
    int leaf = 0, merged = 256;
    // Every byte value gets a leaf, even with frequency 0, so there are exactly 255 merges and the
    // root is node 510 for any input.
    for (int k = 0; k < 255; ++k)
    {
        int node = 256 + k;
        std::uint16_t pick[2];
        for (int j = 0; j < 2; ++j)
        {
            // merged == node means that no merged node is waiting, so a leaf must be taken. On
            // equal weight the leaf wins, as its number is lower. With all frequencies 1, nodes
            // 256 to 383 each pair two leaves, and node 384 then joins 256 and 257. A different
            // choice here would give other codes than the encoder used.
            if (leaf < 256 && (merged == node || weight[order[leaf]] <= weight[merged])) pick[j] = order[leaf++];
            else pick[j] = static_cast<std::uint16_t>(merged++);
        }
        weight[node] = weight[pick[0]] + weight[pick[1]];
        // The first pick becomes the branch for bit 0 and the second the one for bit 1, so the
        // order of the two picks is part of the format.
        tree->Child[k][0] = pick[0];
        tree->Child[k][1] = pick[1];
        tree->Parent[pick[0]] = tree->Parent[pick[1]] = static_cast<std::uint16_t>(node);
    }
    // Marks the root, which has no parent; a walk from a leaf upwards can stop on it.
    tree->Parent[510] = 0xFFFF;
}

// MSB-first reader for the stream header.
struct ArchiveHeaderBits
{
    // Borrowed from the caller; HuffmanDecode reads its coded data through the same pointer after
    // the header.
    const std::uint8_t *Bytes;
    std::uint64_t Length;
    std::uint64_t Position; // in bits
    // Set by a read that goes past the end and not cleared by the reader, so one test after a row
    // of reads covers them all.
    bool Overrun;
};

static std::uint64_t Archive_HeaderBits_Read(ArchiveHeaderBits *r, unsigned bits)
{
    // Caps the bit count where Length * 8 would overflow.
    const std::uint64_t total = r->Length > (ARCHIVE_NONE >> 3) ? ARCHIVE_NONE : r->Length * 8;
    // Position does not go beyond total, so the subtraction cannot wrap.
    if (total - r->Position < bits)
    {
        // A refused read consumes nothing and returns 0. A shorter read after it may succeed
        // again, so callers must look at the flag, not at the values.
        r->Overrun = true;
        return 0;
    }
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bits; ++i, ++r->Position)
        v = (v << 1) | ((r->Bytes[r->Position >> 3] >> (7 - (r->Position & 7))) & 1);
    // The first bit read is the highest of the result: the bits 1, 0, 1 give 5.
    return v;
}

// Tied to the fast path of HuffmanDecode: five look-ups of 11 bits take 55 of the 56 bits held
// after a refill. With 12 they could take 60. The four-bit length fields of the table entries also
// have to hold this value.
constexpr unsigned ARCHIVE_HUFFMAN_TABLE_BITS = 11;
// Bit 31 lies above all fields of both table forms, so one test tells the two kinds of entry
// apart.
constexpr std::uint32_t ARCHIVE_HUFFMAN_LONG = 0x80000000u; // the code goes on past the table

// Table entry for every ARCHIVE_HUFFMAN_TABLE_BITS-bit prefix (first bit in bit 0): a byte
// value and its code length, or the internal node reached after the prefix.
static void Archive_Huffman_FillTable(const ArchiveHuffmanTree *tree, std::uint32_t *table)
{
    // A depth-first walk replaces one node by its two children, so the stack grows by one per
    // level and this size is ample, whatever the shape of the tree.
    struct Item { std::uint16_t Node, Depth; std::uint32_t Prefix; } stack[2 * ARCHIVE_HUFFMAN_TABLE_BITS + 2];
    int top = 0;
    // Starts at the root, which is node 510 in any tree that Archive_Huffman_BuildTree makes.
    stack[top++] = {510, 0, 0};
    while (top)
    {
        Item it = stack[--top];
        if (it.Node < 256)
        {
            // The byte value in the low bits and the code length from bit 16. The length is at
            // least 1, because the root is no leaf.
            std::uint32_t entry = it.Node | (static_cast<std::uint32_t>(it.Depth) << 16);
            // A code shorter than the prefix owns all entries that begin with it. A code of 3 bits
            // fills 2^8 = 256 entries, 8 apart, as the first bits of the code are the low bits of
            // the index.
            for (std::uint32_t j = 0; j < (1u << (ARCHIVE_HUFFMAN_TABLE_BITS - it.Depth)); ++j) table[it.Prefix | (j << it.Depth)] = entry;
        }
        else if (it.Depth == ARCHIVE_HUFFMAN_TABLE_BITS)
            table[it.Prefix] = it.Node | ARCHIVE_HUFFMAN_LONG;
        else
            for (std::uint32_t b = 0; b < 2; ++b)
                stack[top++] = {tree->Child[it.Node - 256][b], static_cast<std::uint16_t>(it.Depth + 1), it.Prefix | (b << it.Depth)};
    }
}

// The pair table: per prefix the first code's byte (bits 0-7) and length (16-19), and when the
// next code also ends inside the prefix its byte too (8-15); bits 20-23 hold the bits both
// take and 24-25 the number of bytes. Most text codes are short, so one look-up gives two bytes.
static void Archive_Huffman_FillPairs(const std::uint32_t *single, std::uint32_t *pairs)
{
    for (std::uint32_t p = 0; p < (1u << ARCHIVE_HUFFMAN_TABLE_BITS); ++p)
    {
        const std::uint32_t first = single[p];
        if (first & ARCHIVE_HUFFMAN_LONG)
        {
            // Long codes keep their entry, flag and node number included; the decoder finishes
            // them bit by bit.
            pairs[p] = first;
            continue;
        }
        // The flag is known to be clear, so the shift leaves just the length.
        const std::uint32_t length = first >> 16;
        // The bits above the known ones are zero here, so the second code counts only when it
        // ends within the known bits.
        const std::uint32_t second = single[p >> length];
        // With a first code of 3 bits, 8 known bits remain: a second code of 5 bits fits and the
        // entry takes 8 bits for two bytes, while one of 9 bits makes 12 and is left for the next
        // look-up.
        const std::uint32_t secondLength = second >> 16;
        if (!(second & ARCHIVE_HUFFMAN_LONG) && length + secondLength <= ARCHIVE_HUFFMAN_TABLE_BITS)
            pairs[p] = (first & 0xFF) | (second & 0xFF) << 8 | length << 16 | (length + secondLength) << 20 | 2u << 24;
        else
            pairs[p] = (first & 0xFF) | length << 16 | length << 20 | 1u << 24;
    }
}

std::int64_t HuffmanDecode(const void *stream, std::uint64_t streamBytes, void *dest, std::uint64_t destBytes)
{
    // Reads a bit-packed header (sizes and the 256 byte frequencies), rebuilds the code tree from
    // it and decodes the data that follows. The header is read from the high bit of each byte, the
    // coded data from the low bit.
    if (!stream) return -1;
    ArchiveHeaderBits r = {static_cast<const std::uint8_t *>(stream), streamBytes, 0, false};
    // Six bits give the width of the size field less one, so 1 to 64 bits.
    unsigned n = static_cast<unsigned>(Archive_HeaderBits_Read(&r, 6)) + 1;
    // A field wider than 32 bits is read in two parts, the high one first: a width of 40 is read
    // as 8 bits and then 32.
    std::uint64_t decoded = Archive_HeaderBits_Read(&r, n > 32 ? n - 32 : n);
    if (n > 32) decoded = decoded << 32 | Archive_HeaderBits_Read(&r, 32);
    unsigned m = static_cast<unsigned>(Archive_HeaderBits_Read(&r, 6)) + 1;
    Archive_HeaderBits_Read(&r, m > 32 ? m - 32 : 0); // the stream size: not needed
    Archive_HeaderBits_Read(&r, m > 32 ? 32 : m);
    std::uint16_t frequency[256];
    // The first frequency is stored as it is. The inner read runs first and gives the width in
    // pairs of bits, 2 to 16.
    frequency[0] = static_cast<std::uint16_t>(Archive_HeaderBits_Read(&r, (static_cast<unsigned>(Archive_HeaderBits_Read(&r, 3)) + 1) * 2));
    for (int i = 1; i < 256; ++i)
    {
        // The other frequencies are stored as differences from the one before: a width code, a
        // sign bit and the magnitude. After 100, a width code of 2 (six bits), a set sign and
        // magnitude 37 give 63.
        unsigned w = static_cast<unsigned>(Archive_HeaderBits_Read(&r, 3));
        std::uint64_t minus = Archive_HeaderBits_Read(&r, 1);
        std::uint16_t magnitude = static_cast<std::uint16_t>(Archive_HeaderBits_Read(&r, (w + 1) * 2));
        // The cast wraps at 16 bits, so any stored difference yields a valid frequency and the
        // tree builder needs no checks.
        frequency[i] = static_cast<std::uint16_t>(minus ? frequency[i - 1] - magnitude : frequency[i - 1] + magnitude);
    }
    // One test for all header reads above. It has to come before dataStart is used, since the
    // values are meaningless after an overrun.
    if (r.Overrun) return -1;
    // The coded data starts on the next whole byte: after 1001 header bits it is byte 126.
    std::uint64_t dataStart = (r.Position + 7) >> 3;
    // Every decoded byte takes at least one bit of coded data.
    if (decoded > (streamBytes - dataStart) * 8) return -1;
    // With a null dest only the size is returned. It has passed the bound above, so callers can
    // allocate from it before a second call does the decoding.
    if (!dest) return static_cast<std::int64_t>(decoded);
    if (destBytes != decoded) return -1;
    // Nothing to decode, so the tree and tables are not built.
    if (!decoded) return 0;

    ArchiveHuffmanTree tree;
    Archive_Huffman_BuildTree(frequency, &tree);
    // single is just a step on the way to table, the pair form that both decoding paths read. Each
    // has 2048 entries of four bytes and lives on the stack.
    std::uint32_t single[1u << ARCHIVE_HUFFMAN_TABLE_BITS], table[1u << ARCHIVE_HUFFMAN_TABLE_BITS];
    Archive_Huffman_FillTable(&tree, single);
    Archive_Huffman_FillPairs(single, table);

    const std::uint8_t *in = r.Bytes + dataStart;
    const std::uint8_t *const inEnd = r.Bytes + streamBytes;
    std::uint8_t *out = static_cast<std::uint8_t *>(dest);
    std::uint8_t *const outEnd = out + decoded;
    // The unread bits, with the next one in bit 0. count tells how many are accounted for; the
    // bits above it may already hold stream data but must not be used up.
    std::uint64_t bits = 0;
    unsigned count = 0;
    const std::uint64_t mask = (1u << ARCHIVE_HUFFMAN_TABLE_BITS) - 1;

    // Refill: eight bytes at once while they are there (the bits past `count` are the
    // stream's own next bits, so loading them again later changes nothing), else byte by byte.
#define ARCHIVE_HUFFMAN_REFILL()                                                    \
    do                                                                              \
    {                                                                               \
        if (inEnd - in >= 8)                                                        \
        {                                                                           \
            bits |= Archive_Load64(in) << count;                                    \
            in += (63 - count) >> 3;                                                \
            count |= 56;                                                            \
        }                                                                           \
        else                                                                        \
            while (count <= 56 && in < inEnd)                                       \
            {                                                                       \
                bits |= static_cast<std::uint64_t>(*in++) << count;                 \
                count += 8;                                                         \
            }                                                                       \
    } while (0)

    for (;;)
    {
        // Fast path: after an 8-byte refill at least 56 bits are held, enough for five look-ups
        // that end inside the table (11 bits at most each), each writing two bytes of which
        // one or both count.
        if (outEnd - out >= 10 && inEnd - in >= 8)
        {
            // Fills up to at least 56 bits without a loop. With count 13, in moves (63 - 13) >> 3
            // = 6 bytes and count becomes 13 | 56 = 61, which is 13 + 48. This holds while count
            // is at most 63.
            bits |= Archive_Load64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
            int k = 0;
            for (; k < 5; ++k)
            {
                std::uint32_t entry = table[bits & mask];
                // Leaves the entry untouched for the careful step below; the look-ups already done
                // in this round stay valid.
                if (entry & ARCHIVE_HUFFMAN_LONG) break;
                // The length of both codes together, where the careful path takes that of the
                // first alone.
                unsigned length = (entry >> 20) & 15;
                out[0] = static_cast<std::uint8_t>(entry);
                // Written even when the entry holds one byte; the next output then overwrites it.
                // Five rounds write at most ten bytes, which the test for room allows for.
                out[1] = static_cast<std::uint8_t>(entry >> 8);
                // The flag bit is clear here, so the top bits are just the number of bytes, 1 or
                // 2.
                out += entry >> 24;
                bits >>= length;
                count -= length;
            }
            if (k == 5) continue;
        }
        // The end is known from the output size, not from the input; padding bits after the last
        // code are ignored.
        if (out == outEnd) break;
        // One code the careful way: near the end of either buffer, or longer than the table.
        if (count < ARCHIVE_HUFFMAN_TABLE_BITS) ARCHIVE_HUFFMAN_REFILL();
        // Near the end of the stream fewer than 11 bits may be held. The look-up still works,
        // because the length test below tells whether the code found is really covered.
        std::uint32_t entry = table[bits & mask];
        if (!(entry & ARCHIVE_HUFFMAN_LONG))
        {
            // Takes just the first code of a pair, so one byte is written at a time and out cannot
            // step over outEnd.
            unsigned length = (entry >> 16) & 15;
            // The code needs bits that the stream no longer has.
            if (length > count) return -1;
            *out++ = static_cast<std::uint8_t>(entry);
            bits >>= length;
            count -= length;
            continue;
        }
        // A long code has used the whole prefix, so all of its 11 bits must be real ones.
        if (count < ARCHIVE_HUFFMAN_TABLE_BITS) return -1;
        bits >>= ARCHIVE_HUFFMAN_TABLE_BITS;
        count -= ARCHIVE_HUFFMAN_TABLE_BITS;
        // The low nine bits hold the inner node reached after the prefix, 256 to 510.
        unsigned node = entry & 0x1FF;
        // Follows the tree one bit at a time until a leaf, that is a number below 256, is reached.
        while (node >= 256)
        {
            if (!count)
            {
                ARCHIVE_HUFFMAN_REFILL();
                // Still empty after a refill means that the stream ended in the middle of a code.
                if (!count) return -1;
            }
            node = tree.Child[node - 256][bits & 1];
            bits >>= 1;
            --count;
        }
        *out++ = static_cast<std::uint8_t>(node);
    }
#undef ARCHIVE_HUFFMAN_REFILL
    return static_cast<std::int64_t>(decoded);
}

// ---------------------------------------------------------------------------------------------
// Embedded-data text form
// ---------------------------------------------------------------------------------------------

struct ArchiveBase64Table
{
    // Signed, so that -1 can mark characters outside the alphabet.
    std::int8_t Value[256];
    constexpr ArchiveBase64Table() : Value()
    {
        // All entries are marked invalid first; the loops after it then fill in the 64 letters,
        // digits and signs.
        for (int i = 0; i < 256; ++i) Value[i] = -1;
        for (int i = 0; i < 26; ++i) { Value['A' + i] = static_cast<std::int8_t>(i); Value['a' + i] = static_cast<std::int8_t>(26 + i); }
        for (int i = 0; i < 10; ++i) Value['0' + i] = static_cast<std::int8_t>(52 + i);
        Value[static_cast<int>('+')] = 62;
        Value[static_cast<int>('/')] = 63;
    }
};
static constexpr ArchiveBase64Table Archive_Base64;

static OV_FORCEINLINE std::uint32_t Archive_Base64_Value(const char *text, std::size_t i)
{
    // Valid only for characters already found in the alphabet: the -1 of any other would turn into
    // all ones and spoil the neighbouring bits.
    return static_cast<std::uint32_t>(Archive_Base64.Value[static_cast<std::uint8_t>(text[i])]);
}

std::int64_t EmbeddedTextDecode(const char *text, std::size_t textLength, void *dest, std::uint64_t destBytes)
{
    // The text begins with six characters that carry the 32-bit size.
    if (!text || textLength < 6) return -1;
    // The whole text is checked before anything is written. A line break, a '=' or a terminator
    // counted in textLength makes it fail, and the original text is then still intact when it is
    // its own destination.
    for (std::size_t i = 0; i < textLength; ++i)
        if (Archive_Base64.Value[static_cast<std::uint8_t>(text[i])] < 0) return -1;
    // Four characters of six bits each give the first three size bytes.
    std::uint32_t head = Archive_Base64_Value(text, 0) << 18 | Archive_Base64_Value(text, 1) << 12 |
                         Archive_Base64_Value(text, 2) << 6 | Archive_Base64_Value(text, 3);
    // The fourth size byte: six bits of the fifth character and the upper two of the sixth. The
    // low four bits of the sixth are not looked at.
    std::uint32_t top = (Archive_Base64_Value(text, 4) << 2 | Archive_Base64_Value(text, 5) >> 4) & 0xFF;
    // The size is stored with its low byte first. Size 5 is the bytes 05 00 00 00, written as
    // "BQAAAA".
    std::uint64_t size = (head >> 16 & 0xFF) | (head >> 8 & 0xFF) << 8 | (head & 0xFF) << 16 | top << 24;
    // Characters for a rest of 0, 1 or 2 bytes. There is no '=' padding: five bytes take 4 + 3 = 7
    // characters, 13 with the size. The exact length test keeps the loops below inside the text.
    static const std::uint8_t TailChars[3] = {0, 2, 3};
    if (textLength - 6 != size / 3 * 4 + TailChars[size % 3]) return -1;
    if (!dest) return static_cast<std::int64_t>(size);
    // Unlike the LZ and Huffman decoders, this one accepts a destination larger than needed.
    if (destBytes < size) return -1;

    // Three bytes out for four characters in: the output stays behind the input, so the text
    // may be its own destination.
    std::uint8_t *out = static_cast<std::uint8_t *>(dest);
    std::size_t in = 6;
    for (std::uint64_t group = size / 3; group; --group, in += 4)
    {
        // All four characters are read before the three bytes are stored, which decoding in place
        // depends on.
        std::uint32_t v = Archive_Base64_Value(text, in) << 18 | Archive_Base64_Value(text, in + 1) << 12 |
                          Archive_Base64_Value(text, in + 2) << 6 | Archive_Base64_Value(text, in + 3);
        out[0] = static_cast<std::uint8_t>(v >> 16);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v);
        out += 3;
    }
    if (size % 3)
    {
        // A rest of one byte has two characters, of which the second gives its upper two bits.
        std::uint32_t v = Archive_Base64_Value(text, in) << 18 | Archive_Base64_Value(text, in + 1) << 12;
        if (size % 3 == 2) v |= Archive_Base64_Value(text, in + 2) << 6;
        out[0] = static_cast<std::uint8_t>(v >> 16);
        if (size % 3 == 2) out[1] = static_cast<std::uint8_t>(v >> 8);
    }
    return static_cast<std::int64_t>(size);
}

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

// How a format's characters are laid out: code unit size and byte order, and the lead-byte
// ranges of the double-byte formats (a trail byte may look like an ASCII letter or '\').
struct ArchiveCodeFormatInfo
{
    int Format;
    std::uint8_t UnitBytes;
    std::uint8_t BigEndian;
    // Both ends are inclusive. A range with First above Last, such as 0xFF to 0x00, matches no
    // byte and means that the format has no such lead bytes.
    std::uint8_t Lead1First, Lead1Last, Lead2First, Lead2Last;
};
// The first row is also the fallback for unknown formats, so it has to stay first and agree with
// the 932 returned by Archive_NameCodeFormat_Validate.
static const ArchiveCodeFormatInfo Archive_CodeFormats[] = {
    {932, 1, 0, 0x81, 0x9F, 0xE0, 0xFC},
    {936, 1, 0, 0x81, 0xFE, 0xFF, 0x00},
    {949, 1, 0, 0x81, 0xFE, 0xFF, 0x00},
    {950, 1, 0, 0x81, 0xFE, 0xFF, 0x00},
    {1200, 2, 0, 0xFF, 0x00, 0xFF, 0x00},
    {1201, 2, 1, 0xFF, 0x00, 0xFF, 0x00},
    {1252, 1, 0, 0xFF, 0x00, 0xFF, 0x00},
    {32764, 1, 0, 0xFF, 0x00, 0xFF, 0x00},
    {32766, 4, 0, 0xFF, 0x00, 0xFF, 0x00},
    {32767, 4, 1, 0xFF, 0x00, 0xFF, 0x00},
    {65001, 1, 0, 0xFF, 0x00, 0xFF, 0x00},
};

static const ArchiveCodeFormatInfo *Archive_CodeFormat_Find(int format)
{
    for (const ArchiveCodeFormatInfo &info : Archive_CodeFormats)
        if (info.Format == format) return &info;
    // An unknown format is handled as the first row instead of failing, so callers need no null
    // check.
    return &Archive_CodeFormats[0];
}

// Turns the number stored in a header into one of the known formats. The comparison is unsigned,
// so a stored value too large for an int matches nothing and gives 932.
int Archive_NameCodeFormat_Validate(std::uint32_t stored)
{
    for (const ArchiveCodeFormatInfo &info : Archive_CodeFormats)
        if (static_cast<std::uint32_t>(info.Format) == stored) return info.Format;
    return 932;
}

int Archive_NameCodeFormat_UnitBytes(int format) { return Archive_CodeFormat_Find(format)->UnitBytes; }

// One character at p: its bytes (0 when fewer than a code unit remain) and its code unit,
// with double-byte characters given a value no separator or letter has.
static std::size_t Archive_Char_Read(const ArchiveCodeFormatInfo *info, const std::uint8_t *p, std::size_t remain, std::uint32_t *code)
{
    // A cut-off unit at the end of the name is reported as 0 bytes; the loops in the callers must
    // stop on it or they would not advance.
    if (remain < info->UnitBytes) return 0;
    switch (info->UnitBytes)
    {
    case 2: *code = info->BigEndian ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8); return 2;
    case 4: *code = info->BigEndian ? (static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]) : Archive_Read32(p); return 4;
    default: break;
    }
    std::uint8_t b = p[0];
    // In format 932 the bytes 0x83 0x5C are one character, though 0x5C alone is '\'. Read as a
    // pair it gets the code 0x10083, which equals no ASCII letter or separator. A lead byte with
    // nothing after it counts as a single character.
    if (remain >= 2 && ((b >= info->Lead1First && b <= info->Lead1Last) || (b >= info->Lead2First && b <= info->Lead2Last)))
    {
        *code = 0x10000u | b;
        return 2;
    }
    *code = b;
    return 1;
}

void Archive_Name_Upper(int format, const void *src, std::size_t bytes, void *dest)
{
    const ArchiveCodeFormatInfo *info = Archive_CodeFormat_Find(format);
    const std::uint8_t *s = static_cast<const std::uint8_t *>(src);
    std::uint8_t *d = static_cast<std::uint8_t *>(dest);
    // Copies everything first, so the loop has to touch just the letters, and dest may be the
    // source itself. The length in bytes does not change.
    if (d != s && bytes) std::memmove(d, s, bytes);
    std::size_t i = 0;
    while (i < bytes)
    {
        std::uint32_t code;
        std::size_t n = Archive_Char_Read(info, s + i, bytes - i, &code);
        // An incomplete last unit stays as it was copied.
        if (!n) break;
        // Only ASCII letters are folded. Accented and double-byte letters stay as they are, so
        // names that differ in the case of those remain different.
        if (code >= 'a' && code <= 'z')
        {
            // The letter's byte is the last of a big-endian unit and the first of a little one.
            std::size_t at = info->BigEndian ? i + n - 1 : i;
            // Just the byte with the letter changes. In format 1201 'a' is 00 61, so the second
            // byte becomes 41.
            d[at] = static_cast<std::uint8_t>(code - 0x20);
        }
        i += n;
    }
}

int Archive_Path_NextComponent(int format, const void *path, std::size_t bytes, std::size_t *pos,
                               std::size_t *start, std::size_t *length, int *separated)
{
    // *pos == bytes + 1 marks the end: a path ending in a separator still has an (empty) last
    // component, and an empty path has one empty component.
    if (*pos > bytes) return 0;
    // Called repeatedly with the same pos, which the caller sets to 0 first. For "A\B" it gives
    // "A" with separated set and pos 2, then "B" with separated clear and pos 4, and then returns
    // 0.
    const ArchiveCodeFormatInfo *info = Archive_CodeFormat_Find(format);
    const std::uint8_t *p = static_cast<const std::uint8_t *>(path);
    std::size_t i = *pos;
    *start = i;
    while (i < bytes)
    {
        std::uint32_t code;
        std::size_t n = Archive_Char_Read(info, p + i, bytes - i, &code);
        // A null character ends the path even if more bytes were given.
        if (!n || code == 0) break;
        if (code == '\\' || code == '/')
        {
            *length = i - *start;
            *pos = i + n;
            *separated = 1;
            return 1;
        }
        i += n;
    }
    *length = i - *start;
    *pos = bytes + 1;
    *separated = 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------------------------

int Archive_Header_Read(const void *bytes, std::uint64_t bytesAvailable, ArchiveHeader *header)
{
    // Copies the fields out and checks just the mark and the version. The offsets are still as
    // read and must go through Archive_Header_StoredBlock before use.
    if (!bytes || bytesAvailable < ARCHIVE_HEADER_SIZE) return -1;
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    // The bytes are compared one by one, so byte order and alignment do not matter; another
    // version is refused, not converted.
    if (p[0] != 'O' || p[1] != 'V' || Archive_Read16(p + 2) != ARCHIVE_VERSION) return -1;
    header->Magic[0] = p[0];
    header->Magic[1] = p[1];
    header->Version = Archive_Read16(p + 2);
    header->HeaderBlockSize = Archive_Read32(p + 4);
    header->DataAreaOffset = Archive_Read64(p + 8);
    header->HeaderBlockOffset = Archive_Read64(p + 16);
    header->FileTableOffset = Archive_Read64(p + 24);
    header->DirectoryTableOffset = Archive_Read64(p + 32);
    header->NameCodeFormat = Archive_Read32(p + 40);
    header->Flags = Archive_Read32(p + 44);
    header->HuffmanHeadTailKB = p[48];
    return 0;
}

int Archive_Header_StoredBlock(const ArchiveHeader *header, std::uint64_t archiveSize, std::uint64_t *offset, std::uint64_t *length)
{
    // The file and directory table offsets are relative to the decoded block, so they are checked
    // against its size and not against the archive. Later subtractions of a table offset from the
    // block size rely on this.
    const std::uint64_t blockSize = header->HeaderBlockSize;
    // The root's record and its own entry must at least be there.
    bool fits = header->HeaderBlockOffset >= ARCHIVE_HEADER_SIZE && header->HeaderBlockOffset < archiveSize &&
                header->DataAreaOffset <= archiveSize &&
                Archive_FitsIn(header->FileTableOffset, ARCHIVE_ENTRY_SIZE, blockSize) &&
                Archive_FitsIn(header->DirectoryTableOffset, ARCHIVE_DIRECTORY_SIZE, blockSize);
    // Without other information the block reaches to the end of the archive, since the header does
    // not hold its compressed size. The subtraction may wrap when the offset is too large, but
    // then fits is already false and the value is not used.
    std::uint64_t stored = archiveSize - header->HeaderBlockOffset;
    if (fits && (header->Flags & ARCHIVE_FLAG_RAW_HEADER))
    {
        // An uncompressed block has a known size, so bytes behind it are allowed and left out of
        // the range.
        fits = blockSize <= stored;
        stored = blockSize;
    }
    if (!fits)
    {
        Log_AddText(ARCHIVE_TEXT_HEADER_DAMAGED);
        return -1;
    }
    *offset = header->HeaderBlockOffset;
    *length = stored;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------------

void Archive_View_Init(ArchiveView *view) { std::memset(view, 0, sizeof *view); }

void Archive_View_Close(ArchiveView *view)
{
    // The view owns its block. Clearing the view afterwards makes a second close harmless and lets
    // the accessors refuse it, as they test Block first.
    if (view->Block) OV_FREE(view->Block);
    Archive_View_Init(view);
}

int Archive_View_GetEntry(const ArchiveView *view, std::uint64_t entryOffset, ArchiveEntry *entry)
{
    // Entry offsets count from the start of the file table and not from the block. The table
    // offset was checked against the block size at open, so the subtraction below does not wrap.
    const std::uint64_t table = view->Header.FileTableOffset;
    if (!view->Block || !Archive_FitsIn(entryOffset, ARCHIVE_ENTRY_SIZE, view->BlockSize - table)) return -1;
    const std::uint8_t *p = view->Block + table + entryOffset;
    // All fields are 64-bit and little-endian, eight bytes apart. They are copied as stored; for a
    // directory, DataOffset is the offset of its record in the directory table.
    entry->NameOffset = Archive_Read64(p);
    entry->Attributes = Archive_Read64(p + 8);
    entry->CreationTime = Archive_Read64(p + 16);
    entry->LastAccessTime = Archive_Read64(p + 24);
    entry->LastWriteTime = Archive_Read64(p + 32);
    entry->DataOffset = Archive_Read64(p + 40);
    entry->DataSize = Archive_Read64(p + 48);
    entry->LzSize = Archive_Read64(p + 56);
    entry->HuffmanSize = Archive_Read64(p + 64);
    return 0;
}

int Archive_View_GetDirectory(const ArchiveView *view, std::uint64_t directoryOffset, ArchiveDirectory *directory)
{
    // Like entries, directory records are addressed from the start of their own table; offset 0 is
    // the root.
    const std::uint64_t table = view->Header.DirectoryTableOffset;
    if (!view->Block || !Archive_FitsIn(directoryOffset, ARCHIVE_DIRECTORY_SIZE, view->BlockSize - table)) return -1;
    const std::uint8_t *p = view->Block + table + directoryOffset;
    directory->EntryOffset = Archive_Read64(p);
    directory->ParentOffset = Archive_Read64(p + 8);
    directory->EntryCount = Archive_Read64(p + 16);
    directory->FirstEntryOffset = Archive_Read64(p + 24);
    // The directory's own entry and its run of entries must lie in the file table.
    const std::uint64_t files = view->BlockSize - view->Header.FileTableOffset;
    if (!Archive_FitsIn(directory->EntryOffset, ARCHIVE_ENTRY_SIZE, files)) return -1;
    // Dividing comes first, so that the multiplication in the next test cannot overflow with a
    // huge count.
    if (directory->EntryCount > files / ARCHIVE_ENTRY_SIZE) return -1;
    // After this, callers may step through the whole run of entries without checking each one.
    if (!Archive_FitsIn(directory->FirstEntryOffset, directory->EntryCount * ARCHIVE_ENTRY_SIZE, files)) return -1;
    return 0;
}

int Archive_View_GetName(const ArchiveView *view, std::uint64_t nameOffset, ArchiveName *name)
{
    // The first four bytes are the length in units of four bytes and the byte sum; both are needed
    // before the rest can be measured.
    if (!view->Block || !Archive_FitsIn(nameOffset, 4, view->BlockSize)) return -1;
    const std::uint8_t *p = view->Block + nameOffset;
    const std::uint64_t units = Archive_Read16(p);
    // A name is stored twice: upper case, padded with zeros to this size, then as written.
    // "ab.txt" in UTF-8 has 6 bytes and a terminator, so 2 units: 8 bytes of upper case, and the
    // written copy 12 bytes after the start of the record.
    const std::uint64_t upperBytes = units * 4;
    if (!units || !Archive_FitsIn(nameOffset + 4, upperBytes, view->BlockSize)) return -1;
    const unsigned unit = static_cast<unsigned>(Archive_NameCodeFormat_UnitBytes(view->NameCodeFormat));
    std::uint64_t length = 0;
    for (;; length += unit)
    {
        if (length + unit > upperBytes) return -1; // no terminator inside the padded copy
        bool zero = true;
        // A terminator is a whole code unit of zeros. Testing single bytes would stop inside 'A'
        // in format 1200, which is 41 00.
        for (unsigned k = 0; k < unit; ++k) zero = zero && p[4 + length + k] == 0;
        if (zero) break;
    }
    // The written copy: the same length, then a terminator.
    const std::uint64_t written = nameOffset + 4 + upperBytes;
    // Both copies have the same length, because upper-casing changes no byte count.
    if (!Archive_FitsIn(written, length + unit, view->BlockSize)) return -1;
    // The written copy must end where the upper one does, so both pointers can be used as
    // terminated strings.
    for (unsigned k = 0; k < unit; ++k)
        if (view->Block[written + length + k]) return -1;
    // Both names point into the block, so they are valid only until the view is closed.
    name->Upper = p + 4;
    name->Written = view->Block + written;
    name->Bytes = static_cast<std::uint32_t>(length);
    name->NameUnits = static_cast<std::uint16_t>(units);
    name->NameByteSum = Archive_Read16(p + 2);
    return 0;
}

int Archive_View_FindEntry(const ArchiveView *view, std::uint64_t directoryOffset, const void *name, std::size_t nameBytes,
                           int kind, std::uint64_t *entryOffset)
{
    ArchiveDirectory directory;
    // This also checks the run of entries, which the loop below reads through a raw pointer.
    if (Archive_View_GetDirectory(view, directoryOffset, &directory) < 0) return -1;
    // The same measure as the stored names: at least one zero byte after the name, rounded up to
    // four. 6 and 7 bytes give 2 units, 8 bytes give 3.
    const std::size_t units = (nameBytes + 4) / 4;
    if (units > 0xFFFF) return -1; // longer than any stored name
    // Names of up to 128 units need no allocation; longer ones get a block that is freed at the
    // end.
    std::uint8_t local[512];
    std::uint8_t *upper = units * 4 <= sizeof local ? local : static_cast<std::uint8_t *>(OV_ALLOC(units * 4));
    if (!upper)
    {
        Log_AddText(ARCHIVE_TEXT_NO_MEMORY);
        return -1;
    }
    Archive_Name_Upper(view->NameCodeFormat, name, nameBytes, upper);
    // The zeros must match the padding of the stored copy, as the comparison covers all units.
    std::memset(upper + nameBytes, 0, units * 4 - nameBytes);
    // The sum runs over the upper-case bytes and wraps at 16 bits, like the stored one: "AB" gives
    // 0x41 + 0x42 = 0x83.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < nameBytes; ++i) sum = static_cast<std::uint16_t>(sum + upper[i]);

    int result = -1;
    const std::uint8_t *first = view->Block + view->Header.FileTableOffset + directory.FirstEntryOffset;
    for (std::uint64_t i = 0; i < directory.EntryCount; ++i)
    {
        const std::uint8_t *p = first + i * ARCHIVE_ENTRY_SIZE;
        bool isDirectory = (Archive_Read64(p + 8) & ARCHIVE_ATTRIBUTE_DIRECTORY) != 0;
        // A file and a directory are told apart by the attribute, so a search for one kind passes
        // over the other; any other value of kind takes both.
        if ((kind == ARCHIVE_FIND_FILE && isDirectory) || (kind == ARCHIVE_FIND_DIRECTORY && !isDirectory)) continue;
        ArchiveName entryName;
        // An entry with an unreadable name is passed over here instead of ending the search.
        if (Archive_View_GetName(view, Archive_Read64(p), &entryName) < 0) continue;
        // A cheap test first: most names differ in length or sum, so the bytes are compared just
        // for likely matches.
        if (entryName.NameUnits != units || entryName.NameByteSum != sum) continue;
        if (std::memcmp(entryName.Upper, upper, units * 4)) continue;
        *entryOffset = directory.FirstEntryOffset + i * ARCHIVE_ENTRY_SIZE;
        result = 0;
        break;
    }
    if (upper != local) OV_FREE(upper);
    return result;
}

int Archive_Name_IsDots(int format, const void *name, std::size_t bytes)
{
    const ArchiveCodeFormatInfo *info = Archive_CodeFormat_Find(format);
    const std::uint8_t *p = static_cast<const std::uint8_t *>(name);
    int dots = 0;
    for (std::size_t i = 0; i < bytes;)
    {
        std::uint32_t code;
        std::size_t n = Archive_Char_Read(info, p + i, bytes - i, &code);
        // Returns 1 for ".", 2 for ".." and 0 for everything else, including an empty name, "..."
        // and a name that merely starts with a dot.
        if (!n || code != '.' || ++dots > 2) return 0;
        i += n;
    }
    return dots;
}

// One step of a directory walk along a path component.
static int Archive_View_Step(const ArchiveView *view, std::uint64_t *directoryOffset, const std::uint8_t *component, std::size_t length)
{
    const int dots = Archive_Name_IsDots(view->NameCodeFormat, component, length);
    // An empty component means the root, record 0. That is how a leading separator makes a path
    // absolute.
    if (length == 0)
    {
        *directoryOffset = 0;
        return 0;
    }
    if (dots == 1) return 0;
    if (dots == 2)
    {
        // The root's parent is ARCHIVE_NONE, so ".." fails there instead of staying at the root.
        ArchiveDirectory directory;
        if (Archive_View_GetDirectory(view, *directoryOffset, &directory) < 0 || directory.ParentOffset == ARCHIVE_NONE) return -1;
        *directoryOffset = directory.ParentOffset;
        return 0;
    }
    // Searching for directories only is what makes the DataOffset of the entry found a record
    // offset; in a file's entry it is a position in the data area.
    std::uint64_t entryOffset;
    ArchiveEntry entry;
    if (Archive_View_FindEntry(view, *directoryOffset, component, length, ARCHIVE_FIND_DIRECTORY, &entryOffset) < 0 ||
        Archive_View_GetEntry(view, entryOffset, &entry) < 0)
        return -1;
    *directoryOffset = entry.DataOffset;
    return 0;
}

int Archive_View_ChangeDirectory(const ArchiveView *view, std::uint64_t *directoryOffset, const void *path, std::size_t pathBytes)
{
    // An empty path stays in the current directory. Without this test its one empty component
    // would lead to the root.
    if (!pathBytes) return 0;
    const std::uint8_t *p = static_cast<const std::uint8_t *>(path);
    // The walk uses its own copy, so a path that fails half-way leaves the caller's directory as
    // it was.
    std::uint64_t current = *directoryOffset;
    std::size_t pos = 0, start, length;
    int separated;
    while (Archive_Path_NextComponent(view->NameCodeFormat, p, pathBytes, &pos, &start, &length, &separated))
    {
        // "A\" names A itself: its empty last component is no step to the root.
        if (!separated && !length && start) break;
        if (Archive_View_Step(view, &current, p + start, length) < 0) return -1;
    }
    *directoryOffset = current;
    return 0;
}

int Archive_View_FindFile(const ArchiveView *view, std::uint64_t directoryOffset, const void *path, std::size_t pathBytes,
                          std::uint64_t *fileDirectoryOffset, std::uint64_t *entryOffset)
{
    const std::uint8_t *p = static_cast<const std::uint8_t *>(path);
    std::uint64_t current = directoryOffset;
    std::size_t pos = 0, start, length;
    int separated;
    while (Archive_Path_NextComponent(view->NameCodeFormat, p, pathBytes, &pos, &start, &length, &separated))
    {
        // The last component is the file, all before it are directories. "A\B\c.txt" steps into A
        // and B and then looks for c.txt among the files of B.
        if (!separated)
        {
            if (Archive_View_FindEntry(view, current, p + start, length, ARCHIVE_FIND_FILE, entryOffset) < 0) return -1;
            *fileDirectoryOffset = current;
            return 0;
        }
        if (Archive_View_Step(view, &current, p + start, length) < 0) return -1;
    }
    return -1;
}

int Archive_View_FileKey(const ArchiveView *view, std::uint64_t directoryOffset, std::uint64_t entryOffset, std::uint8_t key[ARCHIVE_KEY_SIZE])
{
    // The key source is the key string, the upper-case file name and the upper-case names of its
    // directories, joined without separators. For A\B\c.txt that is the key string, "C.TXT", "B"
    // and "A". The upper case makes the key independent of how the path was typed.
    std::uint8_t source[ARCHIVE_KEY_SOURCE_MAX];
    std::size_t length = view->KeyStringLength;
    std::memcpy(source, view->KeyString, length);
    ArchiveEntry entry;
    ArchiveName name;
    if (Archive_View_GetEntry(view, entryOffset, &entry) < 0 || Archive_View_GetName(view, entry.NameOffset, &name) < 0) return -1;
    auto append = [&](const ArchiveName &n) {
        // What does not fit is cut off, so very long paths still get a key, made from the part
        // nearest to the file.
        std::size_t take = n.Bytes < sizeof source - length ? n.Bytes : sizeof source - length;
        std::memcpy(source + length, n.Upper, take);
        length += take;
    };
    append(name);
    // Directory names from the innermost outwards, the root excluded. The tree was checked at
    // open, but the walk is bounded anyway: no chain is longer than the number of records.
    std::uint64_t steps = (view->BlockSize - view->Header.DirectoryTableOffset) / ARCHIVE_DIRECTORY_SIZE + 1;
    std::uint64_t current = directoryOffset;
    for (;;)
    {
        ArchiveDirectory directory;
        // Ends the walk when parents form a cycle: a chain without repeats would have reached the
        // root by then.
        if (!steps-- || Archive_View_GetDirectory(view, current, &directory) < 0) return -1;
        if (directory.ParentOffset == ARCHIVE_NONE) break;
        // Once the source is full, names no longer matter, but the walk goes on to the root, so a
        // broken chain still fails.
        if (length < sizeof source)
        {
            if (Archive_View_GetEntry(view, directory.EntryOffset, &entry) < 0 || Archive_View_GetName(view, entry.NameOffset, &name) < 0) return -1;
            append(name);
        }
        current = directory.ParentOffset;
    }
    DeriveArchiveKey(source, length, key);
    return 0;
}

// The stored length of a file and how its Huffman part is laid out.
struct ArchiveStoredLayout
{
    // This covers the Huffman stream and, when the file is split, the raw middle stored right
    // after it.
    std::uint64_t Length;       // all stored bytes
    // The size before Huffman coding, and so the size of the buffer that Archive_HuffmanStage
    // fills.
    std::uint64_t CodedLength;  // Huffman input: the file or its LZ stream
    // Smaller than CodedLength when only the head and the tail are coded.
    std::uint64_t HuffmanOut;   // bytes the Huffman stream decodes to
    // In bytes, despite the name: the header's KiB value times 1024.
    std::uint64_t HalfKB;       // head and tail size when split, else 0
};

static int Archive_StoredLayout_Get(const ArchiveView *view, const ArchiveEntry *entry, ArchiveStoredLayout *layout)
{
    // ARCHIVE_NONE in a size field means that the coder was not used for this file. With both in
    // use, LZ came first and Huffman coded its stream.
    const bool lz = entry->LzSize != ARCHIVE_NONE, huffman = entry->HuffmanSize != ARCHIVE_NONE;
    // An LZ stream holds its sizes in 32 bits.
    if (lz && (entry->LzSize < ARCHIVE_LZ_HEADER_SIZE || entry->LzSize > 0xFFFFFFFFu || entry->DataSize > 0xFFFFFFFFu)) return -1;
    layout->CodedLength = lz ? entry->LzSize : entry->DataSize;
    layout->HuffmanOut = layout->CodedLength;
    layout->HalfKB = 0;
    layout->Length = layout->CodedLength;
    if (huffman)
    {
        const std::uint64_t n = view->Header.HuffmanHeadTailKB;
        layout->Length = entry->HuffmanSize;
        // Split only when something is left between head and tail. With 64 KiB and 200000 bytes,
        // HalfKB is 65536, HuffmanOut is 131072 and the raw middle has 68928 bytes; a file of
        // 131072 bytes or less is coded whole.
        if (n != ARCHIVE_HUFFMAN_WHOLE && layout->CodedLength > 2 * n * 1024)
        {
            layout->HalfKB = n * 1024;
            layout->HuffmanOut = 2 * n * 1024;
            const std::uint64_t middle = layout->CodedLength - 2 * n * 1024;
            // Keeps the sum of both parts from overflowing and from reaching ARCHIVE_NONE.
            if (!Archive_FitsIn(entry->HuffmanSize, middle, ARCHIVE_NONE - 1)) return -1;
            layout->Length += middle;
        }
        // Sizes the streams cannot produce are refused before anyone allocates for them.
        if (entry->HuffmanSize > (ARCHIVE_NONE >> 3) || layout->HuffmanOut > entry->HuffmanSize * 8) return -1;
    }
    // The same limit as in LzDecode, applied to the entry's own size so that a false DataSize
    // fails before the file is read.
    if (lz && entry->DataSize > (entry->LzSize - ARCHIVE_LZ_HEADER_SIZE) * 2732) return -1;
    return 0;
}

int Archive_View_StoredRange(const ArchiveView *view, const ArchiveEntry *entry, std::uint64_t *offset, std::uint64_t *length)
{
    ArchiveStoredLayout layout;
    if (Archive_StoredLayout_Get(view, entry, &layout) < 0) return -1;
    // Data offsets count from the data area. Adding in two steps, each tested first, keeps the
    // sums from wrapping.
    if (!Archive_FitsIn(view->Header.DataAreaOffset, entry->DataOffset, view->ArchiveSize)) return -1;
    const std::uint64_t start = view->Header.DataAreaOffset + entry->DataOffset;
    // The length comes from the layout, so for coded files it is the stored size and not DataSize.
    if (!Archive_FitsIn(start, layout.Length, view->ArchiveSize)) return -1;
    *offset = start;
    *length = layout.Length;
    return 0;
}

// The Huffman stage: the file (without LZ) or its LZ stream, CodedLength bytes, into coded.
static int Archive_HuffmanStage(const ArchiveStoredLayout *layout, const ArchiveEntry *entry, const std::uint8_t *stored,
                                std::uint8_t *coded)
{
    // With a split file this puts the head and the tail next to each other at the start of coded.
    if (HuffmanDecode(stored, entry->HuffmanSize, coded, layout->HuffmanOut) < 0) return -1;
    if (layout->HalfKB)
    {
        // The decoded tail goes to the end, the raw middle between head and tail.
        const std::uint64_t half = layout->HalfKB;
        // The tail must move before the middle is copied, because the middle is written over its
        // old place. memmove is needed, as both places overlap when the middle is shorter than the
        // tail.
        std::memmove(coded + layout->CodedLength - half, coded + half, static_cast<std::size_t>(half));
        // The raw middle follows directly after the Huffman stream in the stored bytes.
        std::memcpy(coded + half, stored + entry->HuffmanSize, static_cast<std::size_t>(layout->CodedLength - 2 * half));
    }
    return 0;
}

static int Archive_View_DecodeStreams(const ArchiveView *view, const ArchiveEntry *entry, const std::uint8_t *stored,
                                      std::uint64_t storedLength, std::uint8_t *dest)
{
    // stored must already be deciphered and dest must have room for DataSize bytes. The result is
    // -1 for damaged data and -2 for lack of memory, which is logged here.
    ArchiveStoredLayout layout;
    if (Archive_StoredLayout_Get(view, entry, &layout) < 0 || storedLength != layout.Length) return -1;
    const bool lz = entry->LzSize != ARCHIVE_NONE, huffman = entry->HuffmanSize != ARCHIVE_NONE;
    if (!lz && !huffman)
    {
        // An empty file may come with null pointers, which memcpy does not allow.
        if (entry->DataSize) std::memcpy(dest, stored, static_cast<std::size_t>(entry->DataSize));
        return 0;
    }
    const std::uint8_t *lzStream = stored;
    std::uint8_t *coded = nullptr;
    if (huffman)
    {
        // Without LZ the Huffman output is the file itself and goes straight to dest.
        coded = lz ? static_cast<std::uint8_t *>(OV_ALLOC(layout.CodedLength ? layout.CodedLength : 1)) : dest;
        if (lz && !coded)
        {
            Log_AddText(ARCHIVE_TEXT_NO_MEMORY);
            return -2;
        }
        int result = Archive_HuffmanStage(&layout, entry, stored, coded);
        // Done after a failure, or when there is no LZ stage because the file is already in dest.
        // The temporary buffer is freed just when it is one.
        if (result < 0 || !lz)
        {
            if (coded != dest) OV_FREE(coded);
            return result;
        }
        lzStream = coded;
    }
    // stored or the Huffman output, whichever holds the LZ stream. LzDecode demands that its sizes
    // equal those in the entry.
    int result = LzDecode(lzStream, entry->LzSize, dest, entry->DataSize) < 0 ? -1 : 0;
    // coded is null when Huffman was not used, and then there is nothing to free.
    if (coded && coded != dest) OV_FREE(coded);
    return result;
}

int Archive_View_DecodeFile(const ArchiveView *view, const ArchiveEntry *entry, const void *stored, std::uint64_t storedLength, void *dest)
{
    int result = Archive_View_DecodeStreams(view, entry, static_cast<const std::uint8_t *>(stored), storedLength,
                                            static_cast<std::uint8_t *>(dest));
    // -2 has logged its own message, so only damage is reported here; the caller sees -1 for both.
    if (result == -1) Log_AddText(ARCHIVE_TEXT_FILE_DAMAGED);
    return result < 0 ? -1 : 0;
}

int Archive_View_DecodeFileTaking(const ArchiveView *view, const ArchiveEntry *entry, std::uint8_t **stored,
                                  std::uint64_t storedLength, std::uint8_t **dest)
{
    *dest = nullptr;
    ArchiveStoredLayout layout;
    // Fails before anything is taken over, so *stored still belongs to the caller. The last test
    // matters where size_t has 32 bits.
    if (Archive_StoredLayout_Get(view, entry, &layout) < 0 || storedLength != layout.Length || entry->DataSize > SIZE_MAX)
    {
        Log_AddText(ARCHIVE_TEXT_FILE_DAMAGED);
        return -1;
    }
    const bool lz = entry->LzSize != ARCHIVE_NONE, huffman = entry->HuffmanSize != ARCHIVE_NONE;
    std::uint8_t *coded = nullptr;
    // Only files with both coders need an intermediate buffer; the others go straight from the
    // stored bytes to the result.
    if (lz && huffman)
    {
        // The Huffman stage first, into the LZ stream; the stored bytes go before the file's
        // block is taken.
        coded = static_cast<std::uint8_t *>(OV_ALLOC(layout.CodedLength ? layout.CodedLength : 1));
        if (!coded)
        {
            Log_AddText(ARCHIVE_TEXT_NO_MEMORY);
            return -1;
        }
        int result = Archive_HuffmanStage(&layout, entry, *stored, coded);
        // Freed before the output block is allocated, so the stored bytes and the finished file
        // are not in memory together. The pointer is cleared at each such place: after any return,
        // the caller frees *stored if it is not null.
        OV_FREE(*stored);
        *stored = nullptr;
        if (result < 0)
        {
            OV_FREE(coded);
            Log_AddText(ARCHIVE_TEXT_FILE_DAMAGED);
            return -1;
        }
    }
    // At least one byte, so that an empty file also gets a real block and null keeps meaning
    // failure.
    std::uint8_t *out = static_cast<std::uint8_t *>(OV_ALLOC(entry->DataSize ? entry->DataSize : 1));
    if (!out)
    {
        // Without an intermediate buffer the stored bytes have not been taken yet and stay with
        // the caller.
        if (coded) OV_FREE(coded);
        Log_AddText(ARCHIVE_TEXT_NO_MEMORY);
        return -1;
    }
    int result;
    if (coded)
    {
        result = LzDecode(coded, entry->LzSize, out, entry->DataSize) < 0 ? -1 : 0;
        OV_FREE(coded);
        if (result < 0) Log_AddText(ARCHIVE_TEXT_FILE_DAMAGED);
    }
    else
    {
        // Logs its own failures, so no message is added here.
        result = Archive_View_DecodeFile(view, entry, *stored, storedLength, out);
        OV_FREE(*stored);
        *stored = nullptr;
    }
    if (result < 0)
    {
        // A partly decoded block is not handed out; *dest stays null.
        OV_FREE(out);
        return -1;
    }
    *dest = out;
    return 0;
}

int Archive_View_LocateFile(const ArchiveView *view, const void *path, std::size_t pathBytes, std::uint32_t *offset, std::uint32_t *size)
{
    std::uint64_t directoryOffset, entryOffset, start, length;
    ArchiveEntry entry;
    // The path is followed from the root, whatever directory the caller is in.
    if (Archive_View_FindFile(view, 0, path, pathBytes, &directoryOffset, &entryOffset) < 0 ||
        Archive_View_GetEntry(view, entryOffset, &entry) < 0 || Archive_View_StoredRange(view, &entry, &start, &length) < 0)
        return -1;
    // Image + offset is the file only when it is stored as it is; a caller holding 32-bit
    // values must not get a truncated one.
    if (entry.LzSize != ARCHIVE_NONE || entry.HuffmanSize != ARCHIVE_NONE || start > 0xFFFFFFFFu || entry.DataSize > 0xFFFFFFFFu)
    {
        Log_AddText(ARCHIVE_TEXT_NOT_IN_PLACE);
        return -1;
    }
    *offset = static_cast<std::uint32_t>(start);
    *size = static_cast<std::uint32_t>(entry.DataSize);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Directory walk
// ---------------------------------------------------------------------------------------------

int Archive_View_Walk(const ArchiveView *view, ArchiveWalkFunction function, void *user)
{
    // Every directory record is entered at most once and no more entries are visited than the
    // file table holds, so a damaged tree (a cycle, shared or overlapping runs) ends the walk.
    struct Frame { std::uint64_t Offset; ArchiveDirectory Directory; std::uint64_t Next; };
    if (!view->Block) return -1;
    const std::uint64_t directoryBytes = view->BlockSize - view->Header.DirectoryTableOffset;
    // Each visited entry uses up one of these, so overlapping runs cannot make the walk longer
    // than the table.
    std::uint64_t entryBudget = (view->BlockSize - view->Header.FileTableOffset) / ARCHIVE_ENTRY_SIZE;
    // One bit for each byte of the directory table, so a record offset is its own index. Offset 40
    // is bit 0 of byte 5.
    std::uint8_t *visited = static_cast<std::uint8_t *>(OV_CALLOC(directoryBytes / 8 + 1));
    // The stack is on the heap and grows by doubling, so deep trees do not use up the thread's
    // stack as recursion would.
    std::uint64_t capacity = 16;
    Frame *stack = static_cast<Frame *>(OV_ALLOC(capacity * sizeof(Frame)));
    int result = 0;
    if (!visited || !stack)
    {
        Log_AddText(ARCHIVE_TEXT_NO_MEMORY);
        result = -1;
    }
    std::uint64_t depth = 0;
    if (!result)
    {
        // The root must be record 0 and have no parent; the name and key walks end on that mark.
        if (Archive_View_GetDirectory(view, 0, &stack[0].Directory) < 0 || stack[0].Directory.ParentOffset != ARCHIVE_NONE) result = -1;
        stack[0].Offset = 0;
        stack[0].Next = 0;
        visited[0] = 1;
        depth = 1;
    }
    while (!result && depth)
    {
        // Fetched anew in each round, because growing the stack may move it.
        Frame *top = &stack[depth - 1];
        // All entries of this directory are done, so the walk goes on in its parent at the place
        // kept in Next.
        if (top->Next == top->Directory.EntryCount)
        {
            --depth;
            continue;
        }
        ArchiveWalkItem item;
        item.Depth = static_cast<int>(depth - 1);
        item.DirectoryOffset = top->Offset;
        item.EntryOffset = top->Directory.FirstEntryOffset + top->Next * ARCHIVE_ENTRY_SIZE;
        // Advanced before the call and the descent, so that the walk resumes with the following
        // entry when the child is finished.
        ++top->Next;
        // Unlike a search by name, the walk fails on the first unreadable entry or name, which
        // makes it fit for checking the archive at open.
        if (!entryBudget-- || Archive_View_GetEntry(view, item.EntryOffset, &item.Entry) < 0 ||
            Archive_View_GetName(view, item.Entry.NameOffset, &item.Name) < 0)
        {
            result = -1;
            break;
        }
        // Any value but 0 stops the walk and is handed to the caller. A directory is reported
        // before its contents.
        if ((result = function(user, &item)) != 0) break;
        if (!(item.Entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY)) continue;

        const std::uint64_t child = item.Entry.DataOffset;
        ArchiveDirectory directory;
        // The bounds check comes first, so child is a valid index into the bitmap. The record must
        // be new and must point back to this directory and this entry; that is what allows lookups
        // to follow parents later.
        if (Archive_View_GetDirectory(view, child, &directory) < 0 || (visited[child >> 3] >> (child & 7) & 1) ||
            directory.ParentOffset != top->Offset || directory.EntryOffset != item.EntryOffset)
        {
            result = -1;
            break;
        }
        visited[child >> 3] |= static_cast<std::uint8_t>(1u << (child & 7));
        if (depth == capacity)
        {
            // On failure the old stack is still valid and is freed at the end.
            Frame *grown = static_cast<Frame *>(OV_REALLOC(stack, capacity * 2 * sizeof(Frame)));
            if (!grown)
            {
                Log_AddText(ARCHIVE_TEXT_NO_MEMORY);
                result = -1;
                break;
            }
            stack = grown;
            capacity *= 2;
        }
        stack[depth].Offset = child;
        stack[depth].Directory = directory;
        stack[depth].Next = 0;
        ++depth;
    }
    if (visited) OV_FREE(visited);
    if (stack) OV_FREE(stack);
    return result;
}

// Used at open: every file's stored bytes must lie inside the archive.
static int Archive_View_CheckItem(void *user, const ArchiveWalkItem *item)
{
    const ArchiveView *view = static_cast<const ArchiveView *>(user);
    // Directories have no stored bytes; the walk itself checks their records.
    if (item->Entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) return 0;
    std::uint64_t offset, length;
    return Archive_View_StoredRange(view, &item->Entry, &offset, &length) < 0 ? -1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------------------------

// Deciphered stored header block to decoded block; -1 damaged, -2 out of memory (logged).
static int Archive_View_DecodeBlock(ArchiveView *view, const std::uint8_t *stored, std::uint64_t storedLength)
{
    const std::uint64_t blockSize = view->Header.HeaderBlockSize;
    if (view->Header.Flags & ARCHIVE_FLAG_RAW_HEADER)
    {
        // The raw block must match the size in the header exactly, as there is no stream to tell
        // its length.
        if (storedLength != blockSize) return -1;
        // The block belongs to the view from here on. On a later failure it is left in place, and
        // Archive_View_Open frees it by closing the view.
        view->Block = static_cast<std::uint8_t *>(OV_ALLOC(blockSize ? blockSize : 1));
        if (!view->Block) return -2;
        std::memcpy(view->Block, stored, static_cast<std::size_t>(blockSize));
        return 0;
    }
    // Huffman stream of an LZ stream of the block.
    std::int64_t lzSize = HuffmanDecode(stored, storedLength, nullptr, 0);
    // This also catches the -1 of a failed call. The upper limit is that of the 32-bit sizes
    // inside an LZ stream.
    if (lzSize < static_cast<std::int64_t>(ARCHIVE_LZ_HEADER_SIZE) || lzSize > 0xFFFFFFFFll) return -1;
    std::uint8_t *lz = static_cast<std::uint8_t *>(OV_ALLOC(static_cast<std::uint64_t>(lzSize)));
    if (!lz) return -2;
    int result = -1;
    // Both streams have to agree with the header: the second call asks for the LZ stream's decoded
    // size before the block is allocated, and any size but blockSize is damage.
    if (HuffmanDecode(stored, storedLength, lz, static_cast<std::uint64_t>(lzSize)) == lzSize &&
        LzDecode(lz, static_cast<std::uint64_t>(lzSize), nullptr, 0) == static_cast<std::int64_t>(blockSize))
    {
        view->Block = static_cast<std::uint8_t *>(OV_ALLOC(blockSize ? blockSize : 1));
        if (!view->Block) result = -2;
        else if (LzDecode(lz, static_cast<std::uint64_t>(lzSize), view->Block, blockSize) >= 0) result = 0;
    }
    OV_FREE(lz);
    return result;
}

int Archive_View_Open(ArchiveView *view, const ArchiveHeader *header, const void *stored, std::uint64_t storedLength,
                      std::uint64_t archiveSize, const char *keyString, int nameCodeFormat)
{
    // Cleared first, so the view can be closed after any failure. A view that is already open must
    // be closed beforehand, or its block is lost.
    Archive_View_Init(view);
    std::uint64_t expectedOffset, expectedLength;
    if (!stored || Archive_Header_StoredBlock(header, archiveSize, &expectedOffset, &expectedLength) < 0) return -1;
    // The caller must have read exactly the range that Archive_Header_StoredBlock gives.
    if (storedLength != expectedLength)
    {
        Log_AddText(ARCHIVE_TEXT_HEADER_DAMAGED);
        return -1;
    }
    view->Header = *header;
    view->ArchiveSize = archiveSize;
    view->NoCipher = (header->Flags & ARCHIVE_FLAG_NO_CIPHER) != 0;
    // A negative format means the one stored in the header, corrected to a known one; any other
    // value is taken as given.
    view->NameCodeFormat = nameCodeFormat < 0 ? Archive_NameCodeFormat_Validate(header->NameCodeFormat) : nameCodeFormat;
    if (!keyString) keyString = Archive.DefaultKeyString;
    std::size_t keyLength = std::strlen(keyString);
    // A longer string is cut here, while Archive_SetDefaultKeyString refuses it.
    if (keyLength > ARCHIVE_KEY_STRING_MAX) keyLength = ARCHIVE_KEY_STRING_MAX;
    // Copied, because Archive_View_FileKey needs it for each file later and the caller's string or
    // the default may have changed by then.
    std::memcpy(view->KeyString, keyString, keyLength);
    view->KeyString[keyLength] = 0;
    view->KeyStringLength = static_cast<std::uint32_t>(keyLength);
    // The header block is enciphered with a key made from the key string alone. File keys add the
    // names, which are not known until this block is open.
    DeriveArchiveKey(view->KeyString, keyLength, view->Key);

    // The caller's bytes stay as they are: deciphering works on a copy.
    const std::uint8_t *bytes = static_cast<const std::uint8_t *>(stored);
    std::uint8_t *plain = nullptr;
    if (!view->NoCipher)
    {
        plain = static_cast<std::uint8_t *>(OV_ALLOC(storedLength));
        if (!plain)
        {
            Log_AddText(ARCHIVE_TEXT_NO_MEMORY);
            Archive_View_Init(view);
            return -1;
        }
        std::memcpy(plain, stored, static_cast<std::size_t>(storedLength));
        // The block is one stretch that starts at phase 0.
        ArchiveCipher(plain, storedLength, 0, view->Key);
        bytes = plain;
    }
    int result = Archive_View_DecodeBlock(view, bytes, storedLength);
    if (plain) OV_FREE(plain);
    // Has to be set before the walk: the accessors measure all offsets against it.
    view->BlockSize = header->HeaderBlockSize;
    if (result == -1) Log_AddText(ARCHIVE_TEXT_BLOCK_DAMAGED);
    if (result == -2) Log_AddText(ARCHIVE_TEXT_NO_MEMORY);
    // Every entry, name and directory link is checked once here, and every file's range against
    // the archive size, so a damaged tree is refused before any lookup.
    if (!result && Archive_View_Walk(view, Archive_View_CheckItem, view) != 0)
    {
        Log_AddText(ARCHIVE_TEXT_TABLES_DAMAGED);
        result = -1;
    }
    if (result < 0)
    {
        // Frees the block if there is one and clears the copied key, so a failed open leaves an
        // empty view.
        Archive_View_Close(view);
        return -1;
    }
    return 0;
}
