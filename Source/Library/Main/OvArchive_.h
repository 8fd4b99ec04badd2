// The archive format: header, header block tables, the LZ and Huffman decoders, the cipher
// and its keys, and the embedded-data text form. Used by the archive file system, the shader
// package loaders and the ovarc tool; every size and offset taken from an archive is checked.
#pragma once

#include "OvCompiler.h"

constexpr std::uint64_t ARCHIVE_NONE = 0xFFFFFFFFFFFFFFFFull;    // "all ones" field
constexpr std::uint32_t ARCHIVE_HEADER_SIZE = 64;
constexpr std::uint16_t ARCHIVE_VERSION = 8;
constexpr std::uint32_t ARCHIVE_FLAG_NO_CIPHER = 0x1;
constexpr std::uint32_t ARCHIVE_FLAG_RAW_HEADER = 0x2;
constexpr std::uint64_t ARCHIVE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t ARCHIVE_ENTRY_SIZE = 72;
constexpr std::uint32_t ARCHIVE_DIRECTORY_SIZE = 32;
constexpr std::uint32_t ARCHIVE_KEY_SIZE = 7;
constexpr std::uint32_t ARCHIVE_KEY_STRING_MAX = 63;   // bytes of a key string
constexpr std::uint32_t ARCHIVE_KEY_SOURCE_MAX = 2040; // bytes of a file key's source
constexpr std::uint8_t ARCHIVE_HUFFMAN_WHOLE = 255;    // HuffmanHeadTailKB: the whole file
constexpr std::uint32_t ARCHIVE_LZ_HEADER_SIZE = 9;

// ---- Settings (process-wide, survive shutdown) ----

// The key string used when the application gives none, and appended to key sources shorter
// than 4 bytes. Null restores "QMZRTWPK". Fails for strings longer than 63 bytes.
int Archive_SetDefaultKeyString(const char *keyString);
const char *Archive_GetDefaultKeyString();

// ---- Codecs (silent: the caller logs what a failure means to it) ----

// Decodes an LZ stream held in the first streamBytes bytes of stream. Returns the decoded size
// declared by the stream, or -1 when the stream is damaged. With a destination, destBytes must
// equal that size and the tokens must produce exactly that many bytes.
std::int64_t LzDecode(const void *stream, std::uint64_t streamBytes, void *dest, std::uint64_t destBytes);
// The same for a Huffman stream of exactly streamBytes bytes (header and coded data).
std::int64_t HuffmanDecode(const void *stream, std::uint64_t streamBytes, void *dest, std::uint64_t destBytes);
// The 7-byte key derived from a key source.
void DeriveArchiveKey(const void *source, std::size_t length, std::uint8_t key[ARCHIVE_KEY_SIZE]);
// XORs bytes in place with the key starting at key phase `phase` (enciphers and deciphers).
void ArchiveCipher(void *bytes, std::uint64_t length, std::uint64_t phase, const std::uint8_t key[ARCHIVE_KEY_SIZE]);
// Decodes the embedded-data text form (textLength characters, no terminator needed). Returns
// the decoded size, or -1 for text that is not in the form. With a destination (which may be
// the text itself), destBytes must be at least the decoded size.
std::int64_t EmbeddedTextDecode(const char *text, std::size_t textLength, void *dest, std::uint64_t destBytes);
std::uint32_t Archive_Crc32(const void *bytes, std::size_t length);

// The code tree shared by the Huffman decoder and encoder. Node numbers: 0-255 byte values,
// 256-510 internal nodes, 510 the root. Child[n - 256][bit].
struct ArchiveHuffmanTree
{
    std::uint16_t Child[255][2];
    std::uint16_t Parent[511];
};
void Archive_Huffman_BuildTree(const std::uint16_t frequency[256], ArchiveHuffmanTree *tree);

// ---- Names in an archive's character code format ----

// 932 for a stored value that is not one of the formats archives may use.
int Archive_NameCodeFormat_Validate(std::uint32_t stored);
// Bytes of one code unit (1, 2 or 4) in a format.
int Archive_NameCodeFormat_UnitBytes(int format);
// ASCII a-z to A-Z, character by character (trail bytes of double-byte characters untouched).
void Archive_Name_Upper(int format, const void *src, std::size_t bytes, void *dest);
// 1 for ".", 2 for "..", 0 for any other name.
int Archive_Name_IsDots(int format, const void *name, std::size_t bytes);
// Splits a path at '\' and '/' characters: from *pos, gives the next component's start and
// length and moves *pos past its separator. Returns 1 while components remain, 0 at the end.
// *separated is 1 when the component was followed by a separator.
int Archive_Path_NextComponent(int format, const void *path, std::size_t bytes, std::size_t *pos,
                               std::size_t *start, std::size_t *length, int *separated);

// ---- Header and tables ----

struct ArchiveHeader
{
    std::uint8_t Magic[2];
    std::uint16_t Version;
    std::uint32_t HeaderBlockSize;
    std::uint64_t DataAreaOffset;
    std::uint64_t HeaderBlockOffset;
    std::uint64_t FileTableOffset;
    std::uint64_t DirectoryTableOffset;
    std::uint32_t NameCodeFormat;
    std::uint32_t Flags;
    std::uint8_t HuffmanHeadTailKB;
};

struct ArchiveEntry
{
    std::uint64_t NameOffset;
    std::uint64_t Attributes;
    std::uint64_t CreationTime;
    std::uint64_t LastAccessTime;
    std::uint64_t LastWriteTime;
    std::uint64_t DataOffset;
    std::uint64_t DataSize;
    std::uint64_t LzSize;
    std::uint64_t HuffmanSize;
};

struct ArchiveDirectory
{
    std::uint64_t EntryOffset;
    std::uint64_t ParentOffset;
    std::uint64_t EntryCount;
    std::uint64_t FirstEntryOffset;
};

struct ArchiveName
{
    const std::uint8_t *Upper;   // upper-case copy, NameUnits * 4 bytes
    const std::uint8_t *Written; // written copy, Bytes bytes and a terminator
    std::uint32_t Bytes;         // length of the name without terminator or padding
    std::uint16_t NameUnits;
    std::uint16_t NameByteSum;
};

// An open archive: its header and decoded header block, over an archive of ArchiveSize bytes
// (a file or an image in memory; the view itself never touches the stored file data).
struct ArchiveView
{
    ArchiveHeader Header;
    int NameCodeFormat;  // after validation, or as forced by the caller
    int NoCipher;
    std::uint8_t *Block; // decoded header block, HeaderBlockSize bytes
    std::uint64_t BlockSize;
    std::uint64_t ArchiveSize;
    std::uint8_t Key[ARCHIVE_KEY_SIZE]; // archive key
    char KeyString[ARCHIVE_KEY_STRING_MAX + 1];
    std::uint32_t KeyStringLength;
};

// Reads the 64-byte header. -1 (without a log line: such a file is simply no archive) for a
// short read, another magic or another version.
int Archive_Header_Read(const void *bytes, std::uint64_t bytesAvailable, ArchiveHeader *header);
// Where the stored header block lies in an archive of archiveSize bytes; -1 and a log line
// when the header's offsets and sizes do not fit the archive.
int Archive_Header_StoredBlock(const ArchiveHeader *header, std::uint64_t archiveSize,
                               std::uint64_t *offset, std::uint64_t *length);

void Archive_View_Init(ArchiveView *view);
// Decodes and checks the header block (stored: the bytes Archive_Header_StoredBlock named;
// they are not modified). keyString null: the default key string. nameCodeFormat -1: the
// header's (validated); otherwise names are taken in that format (932 for memory archives).
// The whole directory tree is checked here, so a damaged archive fails now, with a log line.
int Archive_View_Open(ArchiveView *view, const ArchiveHeader *header, const void *stored, std::uint64_t storedLength,
                      std::uint64_t archiveSize, const char *keyString, int nameCodeFormat);
void Archive_View_Close(ArchiveView *view);

int Archive_View_GetEntry(const ArchiveView *view, std::uint64_t entryOffset, ArchiveEntry *entry);
int Archive_View_GetDirectory(const ArchiveView *view, std::uint64_t directoryOffset, ArchiveDirectory *directory);
int Archive_View_GetName(const ArchiveView *view, std::uint64_t nameOffset, ArchiveName *name);

// Kinds of entry a name lookup accepts.
enum { ARCHIVE_FIND_FILE = 0, ARCHIVE_FIND_DIRECTORY = 1, ARCHIVE_FIND_ANY = 2 };
// The first entry of a directory whose name matches (ASCII case ignored); -1 when none.
int Archive_View_FindEntry(const ArchiveView *view, std::uint64_t directoryOffset, const void *name,
                           std::size_t nameBytes, int kind, std::uint64_t *entryOffset);
// Follows every component of a path from *directoryOffset: "." stays, ".." goes up (failing at
// the root), an empty component (a leading separator) goes to the root, any other must name a
// directory. *directoryOffset changes only on success.
int Archive_View_ChangeDirectory(const ArchiveView *view, std::uint64_t *directoryOffset, const void *path,
                                 std::size_t pathBytes);
// Looks up a file: every component but the last as above, the last a file (not a directory)
// of the directory reached. Gives that directory and the file's entry.
int Archive_View_FindFile(const ArchiveView *view, std::uint64_t directoryOffset, const void *path,
                          std::size_t pathBytes, std::uint64_t *fileDirectoryOffset, std::uint64_t *entryOffset);

// The file key of an entry of a directory (key string, upper-case name, directory names).
int Archive_View_FileKey(const ArchiveView *view, std::uint64_t directoryOffset, std::uint64_t entryOffset,
                         std::uint8_t key[ARCHIVE_KEY_SIZE]);
// Where a file's stored bytes lie in the archive and how many there are (checked at open).
int Archive_View_StoredRange(const ArchiveView *view, const ArchiveEntry *entry, std::uint64_t *offset,
                             std::uint64_t *length);
// Decodes a file's deciphered stored bytes (exactly its stored length) into dest, DataSize
// bytes. -1 and a log line when the stored streams are damaged.
int Archive_View_DecodeFile(const ArchiveView *view, const ArchiveEntry *entry, const void *stored,
                            std::uint64_t storedLength, void *dest);
// The same for stored bytes in a block of the tracked heap that the decoder takes over: it
// frees *stored (and nulls it) as soon as the bytes are no longer needed, so that the stored
// bytes, the LZ stream and the file are never all held at once. *dest receives a new block of
// DataSize bytes (at least 1) that the caller frees; null on failure (-1, with a log line).
int Archive_View_DecodeFileTaking(const ArchiveView *view, const ArchiveEntry *entry, std::uint8_t **stored,
                                  std::uint64_t storedLength, std::uint8_t **dest);
// For archives in memory whose files are read in place (shader packages): the offset of an
// uncompressed file's bytes from the image start and its size, looked up from the root.
// Refuses compressed files and values that do not fit in 32 bits.
int Archive_View_LocateFile(const ArchiveView *view, const void *path, std::size_t pathBytes,
                            std::uint32_t *offset, std::uint32_t *size);

// Every entry of every directory, depth first, each directory's entries in table order, a
// directory's contents right after its own entry. Depth 0 is the root's entries. The function
// returns non-zero to stop the walk, which then returns that value.
struct ArchiveWalkItem
{
    int Depth;
    std::uint64_t DirectoryOffset; // the directory holding the entry
    std::uint64_t EntryOffset;
    ArchiveEntry Entry;
    ArchiveName Name;
};
typedef int (*ArchiveWalkFunction)(void *user, const ArchiveWalkItem *item);
int Archive_View_Walk(const ArchiveView *view, ArchiveWalkFunction function, void *user);
