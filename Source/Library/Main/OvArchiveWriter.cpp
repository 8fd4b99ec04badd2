// The archive writer and the encoders behind it. It produces exactly the layout OvArchive_
// reads: data area first, then the header block, the header last. Called by ovarc, by the
// build step that embeds data, and by tests and benchmarks.
#include "OvArchiveWriter.h"
#include "OvArchive_.h"
#include "OvMemory.h"
#include <cstring>

// Builds an archive from a tree of nodes held in memory and a stream of calls to an output
// callback. Each added file is placed in the tree, packed by the LZ and Huffman encoders where
// that pays, enciphered and handed to the output at once, so only names and bookkeeping
// accumulate. Finishing turns the tree into the header block and closes the archive. The order is
// create, add files and directories, finish once, delete; adds are refused after finishing. The
// two encoders and the text encoder keep no state between calls and work without a writer.
static OV_FORCEINLINE void Writer_Put16(std::uint8_t *p, std::uint64_t v) { for (int i = 0; i < 2; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i)); }
// Low byte first whatever the machine's order; bits above the field are dropped without notice, so
// callers check the range first. 0x0102 is written as 02 01 00 00.
static OV_FORCEINLINE void Writer_Put32(std::uint8_t *p, std::uint64_t v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i)); }
static OV_FORCEINLINE void Writer_Put64(std::uint8_t *p, std::uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i)); }
static OV_FORCEINLINE std::uint32_t Writer_Load32(const std::uint8_t *p) { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
// Copying through memcpy allows a load at an unaligned address. The match search takes the lowest
// differing bit as the first differing byte, which holds for little-endian loads.
static OV_FORCEINLINE std::uint64_t Writer_Load64(const std::uint8_t *p) { std::uint64_t v; std::memcpy(&v, p, 8); return v; }

// ---------------------------------------------------------------------------------------------
// LZ encoder: hash chains over a 64 KiB window, one step of lazy matching. A wider window
// finds a few more distant matches but makes every chain walk a walk through cache misses.
// ---------------------------------------------------------------------------------------------

// Search effort in the manner of zlib's level 6: a long enough match ends the search, and a
// good one makes the lazy look one byte later cheaper or unneeded.
constexpr unsigned LZ_HASH_BITS = 16;
constexpr unsigned LZ_MAX_CHAIN = 32;     // candidates tried per position
constexpr unsigned LZ_NICE_LENGTH = 64;   // a match this long ends the search
constexpr std::uint64_t LZ_GOOD_LENGTH = 8;  // after a match this long the lazy look tries fewer
constexpr std::uint64_t LZ_MAX_LAZY = 24;    // after a match this long there is no lazy look
// The length minus 4 has 13 bits in a token: 5 in the mark and 8 in the extra byte. 8195 - 4 =
// 8191 = 255 * 32 + 31 is the largest that fits.
constexpr std::uint64_t LZ_MAX_MATCH = 8195;
constexpr std::uint64_t LZ_MAX_WINDOW = 1u << 16;

// Worst case: no match is found and each escape byte is doubled. The escape is the rarest of 256
// values, so it occurs at most size / 256 times; a match is only taken when it is shorter than the
// bytes it replaces.
std::uint64_t LzEncodeBound(std::uint64_t size) { return size + size / 256 + ARCHIVE_LZ_HEADER_SIZE + 16; }

// Reads four bytes at p, so p must lie at least four bytes before the end of the source. The top
// bits of the product pick the chain.
static OV_FORCEINLINE std::uint32_t Lz_Hash(const std::uint8_t *p) { return (Writer_Load32(p) * 2654435761u) >> (32 - LZ_HASH_BITS); }

// Bytes of a match token: escape, code, perhaps a length byte, the distance.
static OV_FORCEINLINE std::uint64_t Lz_MatchCost(std::uint64_t length, std::uint64_t distance)
{
    // The distance is counted from 0, so 256 still fits one byte. The length must be at least 4,
    // or the unsigned subtraction wraps. Length 40 at distance 300 costs 2 + 2 + 1 = 5 bytes.
    std::uint64_t d = distance - 1;
    return 2 + (d < 0x100 ? 1 : d < 0x10000 ? 2 : 3) + (length - 4 > 31 ? 1 : 0);
}

// Hash chains over positions in Src: Head gives the newest position for a hash, Prev leads from a
// position to the next older one with the same hash. Prev is a ring, one slot per position in the
// window.
struct LzMatcher
{
    const std::uint8_t *Src;
    std::uint64_t Size;
    std::int32_t *Head;
    std::uint32_t *Prev;
    // Window size minus one; the window is a power of two, so masking a position gives its Prev
    // slot.
    std::uint64_t WindowMask;
};

static OV_FORCEINLINE void Lz_Insert(LzMatcher *m, std::uint64_t pos)
{
    // The old head must go into Prev before the new position replaces it, or the chain is lost. An
    // empty head of -1 becomes 0xFFFFFFFF there, the end mark the search looks for.
    std::uint32_t h = Lz_Hash(m->Src + pos);
    m->Prev[pos & m->WindowMask] = static_cast<std::uint32_t>(m->Head[h]);
    m->Head[h] = static_cast<std::int32_t>(pos);
}

// The best worthwhile match at pos (length 0 when none); pos must already be inserted.
static std::uint64_t Lz_FindMatch(const LzMatcher *m, std::uint64_t pos, std::uint64_t *distance, unsigned maxChain)
{
    const std::uint8_t *src = m->Src;
    std::uint64_t limit = m->Size - pos;
    if (limit > LZ_MAX_MATCH) limit = LZ_MAX_MATCH;
    std::uint64_t best = 0, bestGain = 0;
    // The search starts from Prev and not from Head, because pos is already the head of its own
    // chain and would match itself.
    std::uint32_t candidate = m->Prev[pos & m->WindowMask];
    for (unsigned chain = 0; chain < maxChain; ++chain)
    {
        if (candidate == 0xFFFFFFFFu || candidate >= pos) break;
        std::uint64_t d = pos - candidate;
        // Beyond the window the candidate's Prev slot has been taken over by a newer position, so
        // the chain cannot be followed further. The largest distance is thus 65535, and two
        // distance bytes are enough for it.
        if (d > m->WindowMask) break;
        const std::uint8_t *a = src + candidate, *b = src + pos;
        // A candidate can beat the best match only if it also agrees at the byte just after it, so
        // one compare skips most of the work. The index stays inside the source because a match
        // that reaches the limit ends the search.
        if (a[best] == b[best] || best == 0)
        {
            std::uint64_t n = 0;
            while (n + 8 <= limit)
            {
                // The XOR is zero where the bytes agree, so the lowest set bit, divided by 8,
                // counts the equal bytes in front of it. With the lowest set bit at 16, two more
                // bytes match.
                std::uint64_t x = Writer_Load64(a + n) ^ Writer_Load64(b + n);
                if (x) { n += static_cast<std::uint64_t>(Ov_LowBit64(x) >> 3); goto counted; }
                n += 8;
            }
            while (n < limit && a[n] == b[n]) ++n;
        counted:
            // A match must be shorter as a token than as plain bytes. Four bytes at distance 256
            // cost 3 and are taken; at distance 257 they cost 4 and are refused.
            if (n >= 4 && n > Lz_MatchCost(n, d))
            {
                // Matches are ranked by bytes saved, not by length. The chain runs from near to
                // far, so on equal gain the nearer one stays.
                std::uint64_t gain = n - Lz_MatchCost(n, d);
                if (gain > bestGain)
                {
                    bestGain = gain;
                    best = n;
                    *distance = d;
                    if (n >= LZ_NICE_LENGTH || n == limit) break;
                }
            }
        }
        candidate = m->Prev[candidate & m->WindowMask];
    }
    return best;
}

// Returns the length of the stream with its header, or -1 when the source is too long, dest is
// smaller than LzEncodeBound, or memory runs out. The bound is demanded up front because nothing
// below checks the space left in dest.
std::int64_t LzEncode(const void *source, std::uint64_t size, void *dest, std::uint64_t destBytes)
{
    if (size > LZ_ENCODE_MAX || destBytes < LzEncodeBound(size)) return -1;
    const std::uint8_t *src = static_cast<const std::uint8_t *>(source);
    std::uint8_t *const outStart = static_cast<std::uint8_t *>(dest);

    // The rarest byte value is the escape: it costs two bytes as a literal.
    std::uint64_t counts[256] = {};
    for (std::uint64_t i = 0; i < size; ++i) ++counts[src[i]];
    unsigned escape = 0;
    // A value that never occurs has count 0 and wins, and then no literal is doubled. Ties go to
    // the lowest value.
    for (unsigned i = 1; i < 256; ++i)
        if (counts[i] < counts[escape]) escape = i;
    const std::uint8_t e = static_cast<std::uint8_t>(escape);

    std::uint8_t *out = outStart + ARCHIVE_LZ_HEADER_SIZE;
    LzMatcher m = {src, size, nullptr, nullptr, 0};
    // The window is the smallest power of two from 64 that covers the source, up to the maximum,
    // so short inputs need only a small Prev table: 1000 bytes give a window of 1024.
    std::uint64_t window = 64;
    while (window < size && window < LZ_MAX_WINDOW) window <<= 1;
    m.WindowMask = window - 1;
    // Shorter sources have matchEnd 0, so the match loop never runs and both tables can stay null.
    if (size >= 8)
    {
        m.Head = static_cast<std::int32_t *>(OV_ALLOC(sizeof(std::int32_t) << LZ_HASH_BITS));
        m.Prev = static_cast<std::uint32_t *>(OV_ALLOC(sizeof(std::uint32_t) * window));
        if (!m.Head || !m.Prev)
        {
            if (m.Head) OV_FREE(m.Head);
            if (m.Prev) OV_FREE(m.Prev);
            return -1;
        }
        // Bytes of 0xFF make every head -1, meaning no position yet. Prev needs no clearing, as a
        // slot is read only after an insert has written it.
        std::memset(m.Head, 0xFF, sizeof(std::int32_t) << LZ_HASH_BITS);
    }
    // A doubled escape stands for the byte itself. It cannot be mistaken for a match, whose second
    // byte is never the escape.
    auto literal = [&](std::uint8_t b) {
        *out++ = b;
        if (b == e) *out++ = b;
    };
    // Matches need 4 bytes to hash and 8 for the word compare; the last bytes go as literals.
    // Every position before `inserted` is in the hash chains; a search at pos needs pos in.
    const std::uint64_t matchEnd = size >= 8 ? size - 8 : 0;
    // Positions enter the chains strictly in order and once each, also those covered by a match:
    // the next insertUpTo catches up on them.
    std::uint64_t pos = 0, inserted = 0;
    auto insertUpTo = [&](std::uint64_t last) {
        for (; inserted <= last && inserted < matchEnd; ++inserted) Lz_Insert(&m, inserted);
    };
    while (pos < matchEnd)
    {
        insertUpTo(pos);
        std::uint64_t distance = 0;
        std::uint64_t length = Lz_FindMatch(&m, pos, &distance, LZ_MAX_CHAIN);
        // Look one byte ahead only when the match found is short enough to be worth improving and
        // the next position may still start a match.
        if (length && length < LZ_MAX_LAZY && pos + 1 < matchEnd)
        {
            // One step of lazy matching: a better match one byte later wins.
            insertUpTo(pos + 1);
            std::uint64_t nextDistance = 0;
            std::uint64_t next = Lz_FindMatch(&m, pos + 1, &nextDistance, length >= LZ_GOOD_LENGTH ? LZ_MAX_CHAIN / 4 : LZ_MAX_CHAIN);
            // The later match must pay for the literal put before it: two or more bytes longer, or
            // one byte longer at no higher cost. Against length 5 at distance 100 (cost 3), length
            // 6 at distance 300 (cost 4) loses and length 7 wins.
            if (next > length + 1 || (next > length && Lz_MatchCost(next, nextDistance) <= Lz_MatchCost(length, distance)))
            {
                literal(src[pos]);
                ++pos;
                length = next;
                distance = nextDistance;
            }
        }
        if (!length)
        {
            literal(src[pos]);
            ++pos;
            continue;
        }
        std::uint64_t code = length - 4, d = distance - 1;
        unsigned distanceBytes = d < 0x100 ? 1 : d < 0x10000 ? 2 : 3;
        // Mark layout: low five bits of the code, then a bit for an extra length byte, then
        // distance bytes minus one. Length 40 at distance 300 gives code 36 and mark 4 * 8 + 4 + 1
        // = 37, followed by 01 and 2B 01. The mark is at most 254, so moving marks from the escape
        // value upwards by one still fits a byte and keeps the escape value free.
        unsigned mark = static_cast<unsigned>((code & 31) << 3 | (code > 31 ? 4 : 0) | (distanceBytes - 1));
        *out++ = e;
        *out++ = static_cast<std::uint8_t>(mark < escape ? mark : mark + 1);
        if (code > 31) *out++ = static_cast<std::uint8_t>(code >> 5);
        for (unsigned i = 0; i < distanceBytes; ++i) *out++ = static_cast<std::uint8_t>(d >> (8 * i));
        pos += length;
    }
    while (pos < size) literal(src[pos++]);
    if (m.Head) OV_FREE(m.Head);
    if (m.Prev) OV_FREE(m.Prev);

    const std::uint64_t streamBytes = static_cast<std::uint64_t>(out - outStart);
    // The header is filled in last because the stream length is known only now: source size,
    // stream length including this header, escape byte.
    Writer_Put32(outStart, size);
    Writer_Put32(outStart + 4, streamBytes);
    outStart[8] = e;
    return static_cast<std::int64_t>(streamBytes);
}

// ---------------------------------------------------------------------------------------------
// Huffman encoder
// ---------------------------------------------------------------------------------------------

struct HuffmanBitWriter // most significant bit first, for the stream header
{
    std::uint8_t *Bytes;
    // Counted in bits from the start of Bytes.
    std::uint64_t Position;
};

// Only one bits are written, by OR, so the buffer must be zero beforehand. The value 5 in 3 bits
// at position 0 makes the first byte 0xA0.
static void Huffman_PutBits(HuffmanBitWriter *w, std::uint64_t value, unsigned bits)
{
    for (unsigned i = bits; i-- > 0; ++w->Position)
        if (value >> i & 1) w->Bytes[w->Position >> 3] |= static_cast<std::uint8_t>(0x80 >> (w->Position & 7));
}

// Zero still takes one bit, so a field is never empty and its length minus one can be stored.
static unsigned Huffman_BitLength(std::uint64_t v)
{
    return v ? static_cast<unsigned>(Ov_HighBit64(v)) + 1 : 1;
}

// Smallest w whose (w + 1) * 2 bits hold the value.
static unsigned Huffman_WidthCode(std::uint32_t value)
{
    // 300 needs 9 bits, so the result is 4, meaning 10 bits. The cap of 7 means 16 bits, enough
    // for any frequency or difference of frequencies.
    unsigned w = 0;
    while (w < 7 && (value >> ((w + 1) * 2))) ++w;
    return w;
}

// Returns a buffer the caller frees with OV_FREE, or null when it cannot be allocated;
// encodedBytes is set only on success. The stream holds sizes, the frequency table and the coded
// bytes. The table holds the adjusted frequencies the final tree was built from, not the true
// counts.
std::uint8_t *HuffmanEncode(const void *source, std::uint64_t size, std::uint64_t *encodedBytes)
{
    const std::uint8_t *src = static_cast<const std::uint8_t *>(source);
    std::uint64_t counts[256] = {};
    for (std::uint64_t i = 0; i < size; ++i) ++counts[src[i]];

    // Frequencies are 16-bit: scale down, keeping every present byte at 1 or more. Codes
    // longer than 57 bits do not fit the bit writer; flatter frequencies shorten them.
    std::uint64_t top = 0;
    for (std::uint64_t c : counts) top = c > top ? c : top;
    std::uint16_t frequency[256];
    // With a top count of 1000000, that byte gets 65535, while a count of 10 scales to 0 and is
    // raised to 1 so that it does not look absent.
    for (int i = 0; i < 256; ++i)
        frequency[i] = static_cast<std::uint16_t>(top <= 0xFFFF ? counts[i] : counts[i] ? (counts[i] * 0xFFFF / top ? counts[i] * 0xFFFF / top : 1) : 0);
    ArchiveHuffmanTree tree;
    std::uint64_t code[256];
    unsigned length[256];
    // Build the tree, read off the codes, and try again with halved frequencies while any code is
    // too long. Halving rounds up, so a byte that is present never falls to 0.
    for (;;)
    {
        Archive_Huffman_BuildTree(frequency, &tree);
        unsigned longest = 0;
        for (int s = 0; s < 256; ++s)
        {
            std::uint64_t bits = 0;
            unsigned n = 0;
            // Climbs from the leaf to the root. The 256 leaves and 255 inner nodes are numbered 0
            // to 510, so 510 is the root and inner nodes start at 256. The bound of 64 keeps the
            // walk within the bits that can be held.
            for (unsigned node = static_cast<unsigned>(s); node != 510 && n < 64; ++n)
            {
                unsigned parent = tree.Parent[node];
                bits = bits << 1 | (tree.Child[parent - 256][1] == node ? 1u : 0u);
                node = parent;
            }
            // Collected leaf upwards, the root's bit lands in bit 0: the order the stream wants.
            code[s] = bits;
            length[s] = n;
            longest = n > longest ? n : longest;
        }
        if (longest <= 57) break;
        for (std::uint16_t &f : frequency) f = static_cast<std::uint16_t>(f ? (f + 1) / 2 : 0);
    }

    std::uint64_t dataBits = 0;
    // This uses the true counts, not the scaled frequencies, since it measures the data really
    // written.
    for (int s = 0; s < 256; ++s) dataBits += counts[s] * length[s];
    // The first frequency is stored whole after a 3-bit width.
    std::uint64_t tableBits = 3 + (Huffman_WidthCode(frequency[0]) + 1) * 2;
    std::uint32_t delta[256];
    for (int s = 1; s < 256; ++s)
    {
        // The others are stored as the distance from the one before, with a sign bit. 300 after
        // 310 is a difference of 10: 3 bits of width, 1 of sign, 4 of value.
        delta[s] = frequency[s] >= frequency[s - 1] ? frequency[s] - frequency[s - 1] : frequency[s - 1] - frequency[s];
        tableBits += 4 + (Huffman_WidthCode(delta[s]) + 1) * 2;
    }
    // The stream size counts the header, whose length depends on the size's own bit count.
    const unsigned sizeBits = Huffman_BitLength(size);
    std::uint64_t headerBytes = 0, total = 0;
    unsigned totalBits = 1;
    // Start from a one-bit size field and repeat with the length just found until the field and
    // the total agree.
    for (int pass = 0; pass < 4; ++pass)
    {
        headerBytes = (6 + sizeBits + 6 + totalBits + tableBits + 7) / 8;
        total = headerBytes + (dataBits + 7) / 8;
        if (Huffman_BitLength(total) == totalBits) break;
        totalBits = Huffman_BitLength(total);
    }
    // The eight spare bytes take the overhang of the 8-byte stores below, and the zero fill is
    // what Huffman_PutBits relies on.
    std::uint8_t *out = static_cast<std::uint8_t *>(OV_CALLOC(total + 8));
    if (!out) return nullptr;
    HuffmanBitWriter w = {out, 0};
    // Lengths are stored minus one, so 1 to 64 fit in six bits.
    Huffman_PutBits(&w, sizeBits - 1, 6);
    Huffman_PutBits(&w, size, sizeBits);
    Huffman_PutBits(&w, totalBits - 1, 6);
    Huffman_PutBits(&w, total, totalBits);
    Huffman_PutBits(&w, Huffman_WidthCode(frequency[0]), 3);
    Huffman_PutBits(&w, frequency[0], (Huffman_WidthCode(frequency[0]) + 1) * 2);
    for (int s = 1; s < 256; ++s)
    {
        unsigned width = Huffman_WidthCode(delta[s]);
        Huffman_PutBits(&w, width, 3);
        Huffman_PutBits(&w, frequency[s] < frequency[s - 1] ? 1 : 0, 1);
        Huffman_PutBits(&w, delta[s], (width + 1) * 2);
    }

    // Coded data: least significant bit first; whole bytes leave the accumulator after each
    // code, so at most 7 + 57 bits are ever held.
    std::uint8_t *p = out + headerBytes;
    std::uint64_t acc = 0;
    unsigned held = 0;
    for (std::uint64_t i = 0; i < size; ++i)
    {
        std::uint8_t s = src[i];
        // The new code goes above the bits still held, so earlier codes sit in the lower bits.
        acc |= code[s] << held;
        held += length[s];
        unsigned bytes = held >> 3;
        // All eight bytes are stored but p moves only past the full ones; the next store
        // overwrites the rest.
        std::memcpy(p, &acc, 8);
        p += bytes;
        // Seven held bits and a 57-bit code fill all 64, and shifting a 64-bit value by 64 is
        // undefined, hence the separate case.
        acc = bytes == 8 ? 0 : acc >> (bytes * 8);
        held &= 7;
    }
    // The last partial byte goes out with zeros in its unused high bits.
    if (held) *p++ = static_cast<std::uint8_t>(acc);
    *encodedBytes = total;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Embedded-data text form
// ---------------------------------------------------------------------------------------------

static const char Writer_Base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six characters carry the 32-bit size, then four for each three bytes, and two or three for a
// rest of one or two, without padding signs. Five bytes give 6 + 4 + 3 = 13. The closing zero is
// not counted.
std::uint64_t EmbeddedTextLength(std::uint64_t size)
{
    static const std::uint8_t TailChars[3] = {0, 2, 3};
    return 6 + size / 3 * 4 + TailChars[size % 3];
}

// Writes the size and then the bytes as one zero-terminated string. Returns -1 when the size
// exceeds 32 bits or dest has no room for the text and its terminator.
int EmbeddedTextEncode(const void *bytes, std::uint64_t size, char *dest, std::uint64_t destBytes)
{
    if (size > 0xFFFFFFFFu || destBytes < EmbeddedTextLength(size) + 1) return -1;
    const std::uint8_t *src = static_cast<const std::uint8_t *>(bytes);
    char *out = dest;
    // Writes the leading characters of a 24-bit value, six bits each from the top. The bytes 4D 61
    // 6E give TWFu; 4D alone, with two characters, gives TQ.
    auto group = [&](std::uint32_t v, int chars) {
        for (int i = 0; i < chars; ++i) *out++ = Writer_Base64[(v >> (18 - 6 * i)) & 63];
    };
    // The size goes in low byte first and is split 3 + 1 over two groups. A size of 5 becomes BQAA
    // and then AA.
    group(static_cast<std::uint32_t>(size & 0xFF) << 16 | static_cast<std::uint32_t>(size >> 8 & 0xFF) << 8 | static_cast<std::uint32_t>(size >> 16 & 0xFF), 4);
    group(static_cast<std::uint32_t>(size >> 24 & 0xFF) << 16, 2);
    std::uint64_t i = 0;
    for (; i + 3 <= size; i += 3) group(static_cast<std::uint32_t>(src[i]) << 16 | src[i + 1] << 8 | src[i + 2], 4);
    if (size - i == 1) group(static_cast<std::uint32_t>(src[i]) << 16, 2);
    if (size - i == 2) group(static_cast<std::uint32_t>(src[i]) << 16 | src[i + 1] << 8, 3);
    *out = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The writer
// ---------------------------------------------------------------------------------------------

struct ArchiveWriterNode
{
    // Links are indices into the writer's Nodes and not pointers, because the array moves when it
    // grows. The root has no parent and holds WRITER_NO_NODE.
    std::uint32_t Parent;
    std::uint32_t FirstChild, LastChild, NextSibling; // children in the order they were added
    std::uint64_t ChildCount;
    std::uint8_t *Name;       // as written
    std::uint8_t *UpperName;  // upper-case copy, zero-padded to NameUnits * 4
    std::uint32_t NameBytes;
    // Length in four-byte units, counting the padding, which is at least one zero byte.
    std::uint32_t NameUnits;
    // Sum of the upper-case name's bytes, modulo 65536.
    std::uint16_t NameByteSum;
    int IsDirectory;
    ArchiveWriterTimes Times;
    std::uint64_t Attributes;
    // DataOffset counts from the start of the data area and DataSize is the unpacked size. LzSize
    // and HuffmanSize are ARCHIVE_NONE for a coding that was not kept.
    std::uint64_t DataOffset, DataSize, LzSize, HuffmanSize;
    // Placed by ArchiveWriter_Finish.
    std::uint64_t NameOffset, EntryOffset, DirectoryOffset, FirstEntryOffset;
};

constexpr std::uint32_t WRITER_NO_NODE = 0xFFFFFFFFu;
constexpr std::size_t WRITER_CHUNK = 256 * 1024;

// Owns the node array, the two name buffers of each node and the chunk; ArchiveWriter_Delete frees
// them. User belongs to the caller and is only passed on to Output.
struct ArchiveWriter
{
    ArchiveWriterOptions Options;
    char KeyString[ARCHIVE_KEY_STRING_MAX + 1];
    std::size_t KeyStringLength;
    // Made from the key string alone and used for the header block; each file gets a key of its
    // own.
    std::uint8_t Key[ARCHIVE_KEY_SIZE];
    ArchiveWriterOutput Output;
    void *User;
    ArchiveWriterNode *Nodes;
    // Node 0 is the root directory, made by ArchiveWriter_Create.
    std::uint32_t NodeCount, NodeCapacity;
    std::uint64_t DataLength; // bytes of the data area written
    std::uint64_t InputLength;
    // Set as soon as finishing starts, so a finish that failed cannot be repeated or followed by
    // more files.
    int Finished;
    std::uint8_t *Chunk;      // enciphering buffer
};

// Zeroed switches leave LZ, Huffman, the cipher and the packed header block on, and a null key
// string selects the default one. 65001 is the Windows code page number of UTF-8.
void ArchiveWriter_DefaultOptions(ArchiveWriterOptions *options)
{
    std::memset(options, 0, sizeof *options);
    options->HuffmanHeadTailKB = ARCHIVE_HUFFMAN_WHOLE;
    options->NameCodeFormat = 65001;
}

// An output callback that collects the archive in a growing buffer. It accepts any offset, since
// the header at offset 0 arrives after everything else.
int ArchiveWriter_BufferOutput(void *user, std::uint64_t offset, const void *bytes, std::size_t length)
{
    ArchiveWriterBuffer *buffer = static_cast<ArchiveWriterBuffer *>(user);
    std::uint64_t end = offset + length;
    if (end > buffer->Capacity)
    {
        // Doubling keeps the number of reallocations low: from empty, an end of 10000 gives 16384.
        // The buffer's fields change only after the reallocation succeeded, so a failure leaves
        // the old contents usable.
        std::uint64_t capacity = buffer->Capacity ? buffer->Capacity : 4096;
        while (capacity < end) capacity *= 2;
        std::uint8_t *grown = static_cast<std::uint8_t *>(OV_REALLOC(buffer->Bytes, capacity));
        if (!grown) return -1;
        buffer->Bytes = grown;
        buffer->Capacity = capacity;
    }
    // A write past the end leaves a gap, which is zeroed. The first file's data makes one, because
    // the space for the header is skipped.
    if (offset > buffer->Length) std::memset(buffer->Bytes + buffer->Length, 0, static_cast<std::size_t>(offset - buffer->Length));
    std::memcpy(buffer->Bytes + offset, bytes, length);
    if (end > buffer->Length) buffer->Length = end;
    return 0;
}

// Adds a node as the last child of parent and returns its index, or WRITER_NO_NODE when the name
// is too long or memory runs out. Growing may move the array, so pointers into Nodes must be taken
// again after a call.
static std::uint32_t ArchiveWriter_NewNode(ArchiveWriter *w, std::uint32_t parent, const std::uint8_t *name, std::size_t nameBytes, int isDirectory)
{
    // Keeps the unit count within 16 bits: 262136 bytes give (262136 + 4) / 4 = 65535 units.
    if (nameBytes > 0xFFFF * 4 - 4) return WRITER_NO_NODE;
    if (w->NodeCount == w->NodeCapacity)
    {
        std::uint32_t capacity = w->NodeCapacity ? w->NodeCapacity * 2 : 64;
        ArchiveWriterNode *grown = static_cast<ArchiveWriterNode *>(OV_REALLOC(w->Nodes, sizeof(ArchiveWriterNode) * capacity));
        if (!grown) return WRITER_NO_NODE;
        w->Nodes = grown;
        w->NodeCapacity = capacity;
    }
    // Rounds up with room for at least one zero byte: five bytes take 2 units, four also take 2,
    // an empty name takes 1.
    const std::uint32_t units = static_cast<std::uint32_t>((nameBytes + 4) / 4);
    std::uint8_t *written = static_cast<std::uint8_t *>(OV_CALLOC(units * 4));
    std::uint8_t *upper = static_cast<std::uint8_t *>(OV_CALLOC(units * 4));
    if (!written || !upper)
    {
        if (written) OV_FREE(written);
        if (upper) OV_FREE(upper);
        return WRITER_NO_NODE;
    }
    if (nameBytes)
    {
        std::memcpy(written, name, nameBytes);
        Archive_Name_Upper(w->Options.NameCodeFormat, name, nameBytes, upper);
    }
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < nameBytes; ++i) sum = static_cast<std::uint16_t>(sum + upper[i]);

    std::uint32_t index = w->NodeCount++;
    ArchiveWriterNode *node = &w->Nodes[index];
    std::memset(node, 0, sizeof *node);
    node->Parent = parent;
    node->FirstChild = node->LastChild = node->NextSibling = WRITER_NO_NODE;
    node->Name = written;
    node->UpperName = upper;
    node->NameBytes = static_cast<std::uint32_t>(nameBytes);
    node->NameUnits = units;
    node->NameByteSum = sum;
    node->IsDirectory = isDirectory;
    node->Attributes = isDirectory ? ARCHIVE_ATTRIBUTE_DIRECTORY : 0;
    node->LzSize = node->HuffmanSize = ARCHIVE_NONE;
    if (parent != WRITER_NO_NODE)
    {
        ArchiveWriterNode *p = &w->Nodes[parent];
        // Appending at the tail keeps children in the order they were added, which is the order of
        // their entries in the archive.
        if (p->LastChild == WRITER_NO_NODE) p->FirstChild = index;
        else w->Nodes[p->LastChild].NextSibling = index;
        p->LastChild = index;
        ++p->ChildCount;
    }
    return index;
}

// Finds a child by its upper-case name, so names that differ only in case count as the same.
static std::uint32_t ArchiveWriter_FindChild(const ArchiveWriter *w, std::uint32_t parent, const std::uint8_t *name, std::size_t nameBytes)
{
    std::uint8_t local[512];
    const std::size_t units = (nameBytes + 4) / 4;
    // Names up to 511 bytes need at most 512 with padding and avoid an allocation.
    std::uint8_t *upper = units * 4 <= sizeof local ? local : static_cast<std::uint8_t *>(OV_CALLOC(units * 4));
    if (!upper) return WRITER_NO_NODE;
    // The padding is compared along with the name, so it has to be zero here as it is in the
    // nodes.
    std::memset(upper, 0, units * 4);
    Archive_Name_Upper(w->Options.NameCodeFormat, name, nameBytes, upper);
    std::uint32_t found = WRITER_NO_NODE;
    for (std::uint32_t c = w->Nodes[parent].FirstChild; c != WRITER_NO_NODE; c = w->Nodes[c].NextSibling)
        if (w->Nodes[c].NameUnits == units && !std::memcmp(w->Nodes[c].UpperName, upper, units * 4))
        {
            found = c;
            break;
        }
    if (upper != local) OV_FREE(upper);
    return found;
}

// Walks a path, making directories that are missing. Gives the directory holding the last
// component and that component; -1 for "." / ".." / empty names or a file on the way.
static int ArchiveWriter_Resolve(ArchiveWriter *w, const std::uint8_t *path, std::size_t pathBytes, std::uint32_t *directory,
                                 const std::uint8_t **last, std::size_t *lastBytes)
{
    std::uint32_t current = 0;
    std::size_t pos = 0, start, length;
    int separated;
    while (Archive_Path_NextComponent(w->Options.NameCodeFormat, path, pathBytes, &pos, &start, &length, &separated))
    {
        const std::uint8_t *name = path + start;
        if (!length || Archive_Name_IsDots(w->Options.NameCodeFormat, name, length)) return -1;
        // A component with no separator after it is the last. It is handed back without a lookup,
        // as the caller decides whether it may exist already.
        if (!separated)
        {
            *directory = current;
            *last = name;
            *lastBytes = length;
            return 0;
        }
        std::uint32_t child = ArchiveWriter_FindChild(w, current, name, length);
        if (child == WRITER_NO_NODE) child = ArchiveWriter_NewNode(w, current, name, length, 1);
        // Also reached when the name belongs to a file, which cannot hold the rest of the path.
        if (child == WRITER_NO_NODE || !w->Nodes[child].IsDirectory) return -1;
        current = child;
    }
    return -1;
}

// Copies the options and the key string, so the caller's need not outlive the call. Returns null
// for a missing output, a key string that is too long, a head and tail size that does not fit the
// header's single byte, or lack of memory.
ArchiveWriter *ArchiveWriter_Create(const ArchiveWriterOptions *options, ArchiveWriterOutput output, void *user)
{
    const char *keyString = options->KeyString ? options->KeyString : Archive_GetDefaultKeyString();
    const std::size_t keyLength = std::strlen(keyString);
    if (!output || keyLength > ARCHIVE_KEY_STRING_MAX || options->HuffmanHeadTailKB < 0 || options->HuffmanHeadTailKB > 255) return nullptr;
    ArchiveWriter *w = static_cast<ArchiveWriter *>(OV_CALLOC(sizeof(ArchiveWriter)));
    if (!w) return nullptr;
    w->Options = *options;
    w->Options.KeyString = nullptr;
    std::memcpy(w->KeyString, keyString, keyLength + 1);
    w->KeyStringLength = keyLength;
    DeriveArchiveKey(w->KeyString, keyLength, w->Key);
    w->Output = output;
    w->User = user;
    w->Chunk = static_cast<std::uint8_t *>(OV_ALLOC(WRITER_CHUNK));
    // The root has an empty name and must be the first node, as path walks start at index 0.
    if (!w->Chunk || ArchiveWriter_NewNode(w, WRITER_NO_NODE, nullptr, 0, 1) == WRITER_NO_NODE)
    {
        ArchiveWriter_Delete(w);
        return nullptr;
    }
    return w;
}

// Accepts null and a half-built writer, whose unset pointers and node count are zero. It does not
// finish the archive.
void ArchiveWriter_Delete(ArchiveWriter *w)
{
    if (!w) return;
    for (std::uint32_t i = 0; i < w->NodeCount; ++i)
    {
        OV_FREE(w->Nodes[i].Name);
        OV_FREE(w->Nodes[i].UpperName);
    }
    if (w->Nodes) OV_FREE(w->Nodes);
    if (w->Chunk) OV_FREE(w->Chunk);
    OV_FREE(w);
}

// Counts the data area only, without the header and the header block.
std::uint64_t ArchiveWriter_StoredBytes(const ArchiveWriter *w) { return w->DataLength; }
std::uint64_t ArchiveWriter_InputBytes(const ArchiveWriter *w) { return w->InputLength; }

// A directory that exists already is accepted and only gets the new times, so one made on the way
// to a file can receive its times later. A file of that name is refused.
int ArchiveWriter_AddDirectory(ArchiveWriter *w, const void *path, std::size_t pathBytes, const ArchiveWriterTimes *times)
{
    std::uint32_t directory;
    const std::uint8_t *name;
    std::size_t nameBytes;
    if (w->Finished || ArchiveWriter_Resolve(w, static_cast<const std::uint8_t *>(path), pathBytes, &directory, &name, &nameBytes) < 0)
        return -1;
    std::uint32_t node = ArchiveWriter_FindChild(w, directory, name, nameBytes);
    if (node == WRITER_NO_NODE) node = ArchiveWriter_NewNode(w, directory, name, nameBytes, 1);
    if (node == WRITER_NO_NODE || !w->Nodes[node].IsDirectory) return -1;
    if (times) w->Nodes[node].Times = *times;
    return 0;
}

// The file key: key string, the file's upper-case name, its directories' names inwards out.
static void ArchiveWriter_FileKey(const ArchiveWriter *w, std::uint32_t node, std::uint8_t key[ARCHIVE_KEY_SIZE])
{
    std::uint8_t source[ARCHIVE_KEY_SOURCE_MAX];
    std::size_t length = w->KeyStringLength;
    std::memcpy(source, w->KeyString, length);
    // For data\img\a.png the source is the key string, then A.PNG, IMG and DATA, with neither
    // separators nor padding. The root adds nothing, and whatever exceeds the buffer is cut off.
    for (std::uint32_t n = node; n != 0 && length < sizeof source; n = w->Nodes[n].Parent)
    {
        std::size_t take = w->Nodes[n].NameBytes;
        if (take > sizeof source - length) take = sizeof source - length;
        std::memcpy(source + length, w->Nodes[n].UpperName, take);
        length += take;
    }
    DeriveArchiveKey(source, length, key);
}

// Appends stored bytes to the data area, enciphered from key phase `phase` on.
static int ArchiveWriter_Append(ArchiveWriter *w, const std::uint8_t *bytes, std::uint64_t length, std::uint64_t phase, const std::uint8_t *key)
{
    while (length)
    {
        std::size_t n = length < WRITER_CHUNK ? static_cast<std::size_t>(length) : WRITER_CHUNK;
        const std::uint8_t *piece = bytes;
        if (key)
        {
            // Enciphering works in place, so it is done on a copy: the bytes may be the caller's
            // own file data.
            std::memcpy(w->Chunk, bytes, n);
            ArchiveCipher(w->Chunk, n, phase, key);
            piece = w->Chunk;
        }
        if (w->Output(w->User, ARCHIVE_HEADER_SIZE + w->DataLength, piece, n) < 0) return -1;
        // Length and phase advance together, so a file cut into chunks is enciphered as one
        // continuous run.
        w->DataLength += n;
        bytes += n;
        length -= n;
        phase += n;
    }
    return 0;
}

int ArchiveWriter_AddFile(ArchiveWriter *w, const void *path, std::size_t pathBytes, const void *data, std::uint64_t size,
                          const ArchiveWriterTimes *times, std::uint64_t attributes)
{
    std::uint32_t directory;
    const std::uint8_t *name;
    std::size_t nameBytes;
    if (w->Finished || ArchiveWriter_Resolve(w, static_cast<const std::uint8_t *>(path), pathBytes, &directory, &name, &nameBytes) < 0 ||
        ArchiveWriter_FindChild(w, directory, name, nameBytes) != WRITER_NO_NODE)
        return -1;
    // The node must exist before the data is written, because the file key is made from the names
    // up the tree.
    const std::uint32_t node = ArchiveWriter_NewNode(w, directory, name, nameBytes, 0);
    if (node == WRITER_NO_NODE) return -1;
    const std::uint8_t *bytes = static_cast<const std::uint8_t *>(data);
    const bool force = w->Options.ForceCoding != 0;

    // LZ when it shrinks the file, then Huffman over the file or its LZ stream when that
    // shrinks it further (only the head and tail of it unless the setting says whole).
    std::uint8_t *lz = nullptr, *huffman = nullptr, *headTail = nullptr;
    const std::uint8_t *coded = bytes;
    std::uint64_t codedLength = size, lzSize = ARCHIVE_NONE, huffmanSize = ARCHIVE_NONE, half = 0;
    int result = 0;
    // A file too long for the LZ encoder is not refused; it goes on to the next step uncompressed.
    if (!w->Options.NoLz && size <= LZ_ENCODE_MAX)
    {
        lz = static_cast<std::uint8_t *>(OV_ALLOC(LzEncodeBound(size)));
        std::int64_t n = lz ? LzEncode(bytes, size, lz, LzEncodeBound(size)) : -1;
        if (n < 0) result = -1;
        else if (force || static_cast<std::uint64_t>(n) < size)
        {
            coded = lz;
            codedLength = lzSize = static_cast<std::uint64_t>(n);
        }
    }
    if (!result && !w->Options.NoHuffman)
    {
        const std::uint64_t kb = static_cast<std::uint64_t>(w->Options.HuffmanHeadTailKB);
        // With a setting of 10, up to 20480 bytes are coded whole; of anything longer only the
        // first and last 10240 bytes are.
        const bool whole = kb == ARCHIVE_HUFFMAN_WHOLE || codedLength <= 2 * kb * 1024;
        const std::uint8_t *input = coded;
        std::uint64_t inputLength = codedLength;
        if (!whole)
        {
            half = kb * 1024;
            headTail = static_cast<std::uint8_t *>(OV_ALLOC(2 * half + 1));
            if (headTail)
            {
                std::memcpy(headTail, coded, static_cast<std::size_t>(half));
                std::memcpy(headTail + half, coded + codedLength - half, static_cast<std::size_t>(half));
            }
            input = headTail;
            inputLength = 2 * half;
        }
        std::uint64_t encoded = 0;
        huffman = whole || headTail ? HuffmanEncode(input, inputLength, &encoded) : nullptr;
        if (!huffman) result = -1;
        else if (force || encoded + (codedLength - inputLength) < codedLength) huffmanSize = encoded;
        // When the Huffman stream is not kept, half returns to 0 and the data is written in one
        // piece. A nonzero half below means there is a raw middle to append.
        if (huffmanSize == ARCHIVE_NONE) half = 0;
    }
    if (!result)
    {
        ArchiveWriterNode *n = &w->Nodes[node];
        // Taken before the append moves DataLength on.
        n->DataOffset = w->DataLength;
        n->DataSize = size;
        n->LzSize = lzSize;
        n->HuffmanSize = huffmanSize;
        // The directory bit is reserved for directory nodes, so one passed in for a file is
        // removed.
        n->Attributes = attributes & ~ARCHIVE_ATTRIBUTE_DIRECTORY;
        if (times) n->Times = *times;
        std::uint8_t fileKey[ARCHIVE_KEY_SIZE];
        ArchiveWriter_FileKey(w, node, fileKey);
        const std::uint8_t *key = w->Options.NoCipher ? nullptr : fileKey;
        // Huffman stream, then the raw middle of a head and tail coding; the key phase runs on
        // from DataSize across both.
        if (huffmanSize != ARCHIVE_NONE)
        {
            // For a file of 1000 bytes with a Huffman stream of 300, the stream starts at phase
            // 1000 and the raw middle at 1300.
            result = ArchiveWriter_Append(w, huffman, huffmanSize, size, key);
            if (!result && half) result = ArchiveWriter_Append(w, coded + half, codedLength - 2 * half, size + huffmanSize, key);
        }
        else
            result = ArchiveWriter_Append(w, coded, codedLength, size, key);
        w->InputLength += size;
    }
    if (lz) OV_FREE(lz);
    if (huffman) OV_FREE(huffman);
    if (headTail) OV_FREE(headTail);
    return result;
}

// Works in three steps: give every node its offsets, fill the block from them, then store the
// block and the header. Offsets come first because entries and directory records refer to each
// other.
int ArchiveWriter_Finish(ArchiveWriter *w)
{
    if (w->Finished) return -1;
    w->Finished = 1;
    // Breadth first: each directory's entries are one consecutive run, the root's own entry
    // and record first.
    std::uint32_t *queue = static_cast<std::uint32_t *>(OV_ALLOC(sizeof(std::uint32_t) * w->NodeCount));
    if (!queue) return -1;
    // Both cursors start after the root's own entry and record.
    std::uint64_t nameBytes = 0, entryCursor = ARCHIVE_ENTRY_SIZE, directoryCursor = ARCHIVE_DIRECTORY_SIZE;
    std::uint32_t head = 0, tail = 0;
    queue[tail++] = 0;
    w->Nodes[0].EntryOffset = 0;
    w->Nodes[0].DirectoryOffset = 0;
    while (head < tail)
    {
        ArchiveWriterNode *d = &w->Nodes[queue[head++]];
        // With three children in the root, their entries are numbers 1 to 3, and the children of
        // its first subdirectory start at number 4. An empty directory also gets an offset, but
        // its child count is 0.
        d->FirstEntryOffset = entryCursor;
        for (std::uint32_t c = d->FirstChild; c != WRITER_NO_NODE; c = w->Nodes[c].NextSibling)
        {
            ArchiveWriterNode *child = &w->Nodes[c];
            child->EntryOffset = entryCursor;
            entryCursor += ARCHIVE_ENTRY_SIZE;
            if (child->IsDirectory)
            {
                child->DirectoryOffset = directoryCursor;
                directoryCursor += ARCHIVE_DIRECTORY_SIZE;
                queue[tail++] = c;
            }
        }
    }
    for (std::uint32_t i = 0; i < w->NodeCount; ++i)
    {
        w->Nodes[i].NameOffset = nameBytes;
        // Four bytes of unit count and byte sum, then the upper-case and the written name, both
        // padded. A five-byte name takes 4 + 2 * 8 = 20 bytes.
        nameBytes += 4 + 2 * static_cast<std::uint64_t>(w->Nodes[i].NameUnits) * 4;
    }
    const std::uint64_t blockSize = nameBytes + entryCursor + directoryCursor;
    // The header stores the block's size in 32 bits.
    int result = blockSize <= 0xFFFFFFFFu ? 0 : -1;
    std::uint8_t *block = result ? nullptr : static_cast<std::uint8_t *>(OV_CALLOC(blockSize));
    if (!block) result = -1;
    for (std::uint32_t i = 0; !result && i < w->NodeCount; ++i)
    {
        const ArchiveWriterNode *n = &w->Nodes[i];
        std::uint8_t *name = block + n->NameOffset;
        Writer_Put16(name, n->NameUnits);
        Writer_Put16(name + 2, n->NameByteSum);
        std::memcpy(name + 4, n->UpperName, n->NameUnits * 4);
        std::memcpy(name + 4 + n->NameUnits * 4, n->Name, n->NameUnits * 4);

        std::uint8_t *e = block + nameBytes + n->EntryOffset;
        Writer_Put64(e, n->NameOffset);
        Writer_Put64(e + 8, n->Attributes);
        Writer_Put64(e + 16, n->Times.CreationTime);
        Writer_Put64(e + 24, n->Times.LastAccessTime);
        Writer_Put64(e + 32, n->Times.LastWriteTime);
        // One field serves both kinds: a directory's record within the directory table, or a
        // file's data within the data area.
        Writer_Put64(e + 40, n->IsDirectory ? n->DirectoryOffset : n->DataOffset);
        Writer_Put64(e + 48, n->IsDirectory ? 0 : n->DataSize);
        Writer_Put64(e + 56, n->IsDirectory ? ARCHIVE_NONE : n->LzSize);
        Writer_Put64(e + 64, n->IsDirectory ? ARCHIVE_NONE : n->HuffmanSize);
        if (!n->IsDirectory) continue;
        // The block holds names, then entries, then directory records, each addressed from the
        // start of its own table.
        std::uint8_t *d = block + nameBytes + entryCursor + n->DirectoryOffset;
        Writer_Put64(d, n->EntryOffset);
        // The root has no parent, so it gets ARCHIVE_NONE instead of an offset.
        Writer_Put64(d + 8, i == 0 ? ARCHIVE_NONE : w->Nodes[n->Parent].DirectoryOffset);
        Writer_Put64(d + 16, n->ChildCount);
        Writer_Put64(d + 24, n->FirstEntryOffset);
    }
    OV_FREE(queue);

    // Stored header block: as it is, or LZ then Huffman; enciphered from phase 0.
    std::uint8_t *stored = block, *lz = nullptr, *huffman = nullptr;
    std::uint64_t storedLength = blockSize;
    if (!result && !w->Options.RawHeader)
    {
        lz = static_cast<std::uint8_t *>(OV_ALLOC(LzEncodeBound(blockSize)));
        std::int64_t lzLength = lz ? LzEncode(block, blockSize, lz, LzEncodeBound(blockSize)) : -1;
        // The packed form is used even if it is no smaller, because the header flag only tells raw
        // from packed. HuffmanEncode replaces storedLength with the packed length.
        huffman = lzLength >= 0 ? HuffmanEncode(lz, static_cast<std::uint64_t>(lzLength), &storedLength) : nullptr;
        stored = huffman;
        if (!huffman) result = -1;
    }
    // Works in place; the stored buffer is not read again after it is written out.
    if (!result && !w->Options.NoCipher) ArchiveCipher(stored, storedLength, 0, w->Key);
    const std::uint64_t blockOffset = ARCHIVE_HEADER_SIZE + w->DataLength;
    if (!result && w->Output(w->User, blockOffset, stored, static_cast<std::size_t>(storedLength)) < 0) result = -1;
    if (!result)
    {
        // The header itself is not enciphered, and its bytes not set here stay zero.
        std::uint8_t header[ARCHIVE_HEADER_SIZE] = {'O', 'V'};
        Writer_Put16(header + 2, ARCHIVE_VERSION);
        Writer_Put32(header + 4, blockSize);
        Writer_Put64(header + 8, ARCHIVE_HEADER_SIZE);
        Writer_Put64(header + 16, blockOffset);
        // Where entries and directory records start, counted from the start of the unpacked block.
        Writer_Put64(header + 24, nameBytes);
        Writer_Put64(header + 32, nameBytes + entryCursor);
        Writer_Put32(header + 40, static_cast<std::uint32_t>(w->Options.NameCodeFormat));
        Writer_Put32(header + 44, (w->Options.NoCipher ? ARCHIVE_FLAG_NO_CIPHER : 0) | (w->Options.RawHeader ? ARCHIVE_FLAG_RAW_HEADER : 0));
        header[48] = static_cast<std::uint8_t>(w->Options.HuffmanHeadTailKB);
        if (w->Output(w->User, 0, header, sizeof header) < 0) result = -1;
    }
    // stored is only another name for block or huffman, so it is not freed separately.
    if (block) OV_FREE(block);
    if (lz) OV_FREE(lz);
    if (huffman) OV_FREE(huffman);
    return result;
}
