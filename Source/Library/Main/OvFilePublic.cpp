// The public file function of Orvex.h: a door onto "File" handles and the stream table, so a
// game reads data\a.txt the same way whether it lies in a folder or in data.ova.
#include "OvFile.h"
#include "OvApiCheck.h"
#include "OvHandle.h"
#include "OvLog.h"
#include "../Include/Orvex.h"
#include <cstdio>

static const OvWChar *const File_PublicName = OV_T("ReadFileToBuffer");

// The path the call named, and what became of it.
static long long File_Refuse(const wchar_t *path, const OvWChar *what)
{
    return Api_RefuseArgument(File_PublicName, OV_T("path"), OV_T("%s (%s)"), reinterpret_cast<const OvWChar *>(path), what);
}

long long ReadFileToBuffer(const wchar_t *path, void *buffer, size_t bufferSize)
{
    if (!path) return Api_RefuseNull(File_PublicName, OV_T("path"));
    if (!path[0]) return Api_RefuseArgument(File_PublicName, OV_T("path"), OV_T("\"\" (空の文字列)"));
    if (!buffer && bufferSize)
        return Api_RefuseArgument(File_PublicName, OV_T("bufferSize"), OV_T("%u (buffer が null)"), static_cast<unsigned int>(bufferSize > 0xffffffffu ? 0xffffffffu : bufferSize));
    // The handle, not a bare stream, so that a call before start-up or after shutdown is refused.
    int handle = FileHandle_Open(reinterpret_cast<const OvWChar *>(path), 0, 0);
    if (handle < 0) return File_Refuse(path, OV_T("ファイルを開けませんでした"));
    StreamData stream = {};
    std::int64_t size = -1;
    if (FileHandle_GetStreamData(handle, &stream) == 0 && stream.Functions->Seek(0, SEEK_END, stream.Data) == 0)
        size = stream.Functions->Tell(stream.Data);
    bool read = size >= 0 && stream.Functions->Seek(0, SEEK_SET, stream.Data) == 0;
    if (read && buffer)
    {
        std::size_t wanted = static_cast<std::uint64_t>(size) < bufferSize ? static_cast<std::size_t>(size) : bufferSize;
        read = stream.Functions->Read(buffer, 1, wanted, stream.Data) == wanted;
    }
    DeleteHandle(handle);
    return read ? static_cast<long long>(size) : File_Refuse(path, OV_T("ファイルを読み込めませんでした"));
}
