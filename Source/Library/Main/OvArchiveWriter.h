// The archive writer: packs files and directories into the archive layout that OvArchive_
// reads, with the LZ and Huffman encoders and the embedded-data text encoder. Called by the
// ovarc tool (pack and the build step that embeds data), by tests and by benchmarks.
#pragma once

#include "OvCompiler.h"

struct ArchiveWriterOptions
{
    int NoCipher;          // store everything as it is (header flag bit 0)
    int RawHeader;         // header block without compression (flag bit 1)
    int NoLz;              // no file is LZ-coded
    int NoHuffman;         // no file is Huffman-coded
    int HuffmanHeadTailKB; // 0-254: KiB coded at the head and at the tail; 255: the whole file
    int ForceCoding;       // code every file with each allowed coder even when it does not shrink
    const char *KeyString; // null: the default key string; at most 63 bytes
    int NameCodeFormat;    // the format of the names given (and stored in the header)
};
// Cipher on, header compressed, LZ and Huffman on the whole file, names in UTF-8.
void ArchiveWriter_DefaultOptions(ArchiveWriterOptions *options);

// Windows file times (100 ns units since 1601) of an entry.
struct ArchiveWriterTimes
{
    std::uint64_t CreationTime;
    std::uint64_t LastAccessTime;
    std::uint64_t LastWriteTime;
};

// Where the archive goes: bytes at an offset from the archive start; 0 or -1. The data area
// is written front to back as files are added, the header last.
typedef int (*ArchiveWriterOutput)(void *user, std::uint64_t offset, const void *bytes, std::size_t length);

struct ArchiveWriter;
ArchiveWriter *ArchiveWriter_Create(const ArchiveWriterOptions *options, ArchiveWriterOutput output, void *user);
// Paths use '\' or '/' between names; missing directories on the way are made. A name that
// is already in its directory (ASCII case ignored), ".", ".." or an empty name fails.
int ArchiveWriter_AddDirectory(ArchiveWriter *writer, const void *path, std::size_t pathBytes, const ArchiveWriterTimes *times);
int ArchiveWriter_AddFile(ArchiveWriter *writer, const void *path, std::size_t pathBytes, const void *data, std::uint64_t size,
                          const ArchiveWriterTimes *times, std::uint64_t attributes);
// Writes the header block and the header. Nothing can be added afterwards.
int ArchiveWriter_Finish(ArchiveWriter *writer);
void ArchiveWriter_Delete(ArchiveWriter *writer);
// Bytes of the data area written so far and bytes of the file data added (for reports).
std::uint64_t ArchiveWriter_StoredBytes(const ArchiveWriter *writer);
std::uint64_t ArchiveWriter_InputBytes(const ArchiveWriter *writer);

// A growing buffer as output (user = the buffer). Free Bytes with OV_FREE.
struct ArchiveWriterBuffer
{
    std::uint8_t *Bytes;
    std::uint64_t Length;
    std::uint64_t Capacity;
};
int ArchiveWriter_BufferOutput(void *user, std::uint64_t offset, const void *bytes, std::size_t length);

// Encoders. LzEncode takes at most LZ_ENCODE_MAX bytes; the destination needs LzEncodeBound.
constexpr std::uint64_t LZ_ENCODE_MAX = 0xFF000000u;
std::uint64_t LzEncodeBound(std::uint64_t size);
std::int64_t LzEncode(const void *src, std::uint64_t size, void *dest, std::uint64_t destBytes);
// A Huffman stream of the input in a new block (OV_FREE it); null when out of memory.
std::uint8_t *HuffmanEncode(const void *src, std::uint64_t size, std::uint64_t *encodedBytes);
// The embedded-data text form: characters for size bytes (no terminator), and the encoder,
// which writes the text and a terminator. size is at most 0xFFFFFFFF.
std::uint64_t EmbeddedTextLength(std::uint64_t size);
int EmbeddedTextEncode(const void *bytes, std::uint64_t size, char *dest, std::uint64_t destBytes);
