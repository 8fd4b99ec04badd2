// The archive file system: the stream table that start-up installs, which serves paths that
// lead into archive files (data\img\a.png from data.ova) and falls back to plain files, the
// cache of open archives, and archive objects opened over an image in memory (shader packages).
#pragma once

#include "OvArchive_.h"
#include "OvFile.h"

constexpr int ARCHIVE_OPEN_MAX = 4096;
constexpr std::size_t ARCHIVE_EXTENSION_UNITS = 64;

// An open archive, read from a file of the stream table or from an image in memory.
struct ArchiveObject
{
    int IsOpen;
    int IsMemory;
    ArchiveView View;              // header, decoded header block, keys
    std::uintptr_t FileStream;     // a file archive's own stream, open while the archive is
    std::uint8_t *Image;           // a memory archive's bytes: the copy, or the caller's image
    std::uint64_t ImageSize;
    int ImageCopied;
    int DecipheredInPlace;         // the caller's image was deciphered and is enciphered at close
    OvWChar Path[FILE_PATH_UNITS]; // empty when none was given
};

void ArchiveObjectInit(ArchiveObject *object);
// Opens an archive image. With copyFlag the image is copied first; otherwise the caller's
// bytes are used (and, for an enciphered archive without keepEncipheredFlag, deciphered in
// place until ArchiveClose). Names are taken in format 932. keyString and path may be null.
int ArchiveOpenMemory(ArchiveObject *object, void *image, std::uint64_t size, int copyFlag, int keepEncipheredFlag,
                      const char *keyString, const OvWChar *path);
// Opens the archive file at a full path (read through the plain read-only table).
int ArchiveOpenFile(ArchiveObject *object, const OvWChar *path, const char *keyString);
void *ArchiveGetImage(ArchiveObject *object);
// The offset of a stored (uncompressed) file from the start of the archive and its size.
// Refuses compressed files and values that do not fit 32 bits.
int ArchiveFindFile(ArchiveObject *object, int nameFormat, const void *name, std::uint32_t *offset, std::uint32_t *size);
int ArchiveClose(ArchiveObject *object);

// Start-up and shutdown of the archive layer (shutdown closes what is still open).
int InitializeArchive();
int TerminateArchive();
int ArchiveManager_Initialize();
int ArchiveManager_Terminate();

// The archive-aware stream table.
const StreamFunctions *ArchiveFS_StreamFunctions();

// Settings; they survive a shutdown and a new start-up. None is changed by the library itself.
// The key string (null: the default key string), at most 63 bytes.
int ArchiveFS_SetKeyString(const char *keyString);
// The archive extension without its dot (null: "OVA", or "ova" when names keep their case).
int ArchiveFS_SetExtension(const OvWChar *extension);
// On: the archive's own path keeps its case and only the part inside is upper-cased.
int ArchiveFS_SetKeepNameCase(int on);
// On: a plain file is preferred to a file of the same path in an archive.
int ArchiveFS_SetPreferPlainFiles(int on);

// Fewer simultaneous open files than FILE_OPEN_MAX (0 restores it), for tests on systems that
// cannot hold that many file handles.
int ArchiveFS_SetOpenFileLimit(int limit);

// Bookkeeping, for diagnostics and tests.
struct ArchiveFSInfo
{
    int Initialized;
    int ArchiveCount;
    int OpenFileCount;
};
int ArchiveFS_GetInfo(ArchiveFSInfo *info);
// The use count of the cached archive at a full path (ASCII case ignored), -1 when none.
int ArchiveFS_GetArchiveUseCount(const OvWChar *archivePath);
