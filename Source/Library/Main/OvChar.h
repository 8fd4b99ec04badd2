// Character code formats and conversion between them. Every text inside the library is
// UTF-16 (WCharCodeFormat); narrow texts are in CharCodeFormat.
#pragma once

#include "OvCompiler.h"

enum
{
    CHARCODEFORMAT_SHIFTJIS = 932,
    CHARCODEFORMAT_GB2312 = 936,
    CHARCODEFORMAT_UHC = 949,
    CHARCODEFORMAT_BIG5 = 950,
    CHARCODEFORMAT_UTF16LE = 1200,
    CHARCODEFORMAT_UTF16BE = 1201,
    CHARCODEFORMAT_WINDOWS_1252 = 1252,
    CHARCODEFORMAT_ISO_IEC_8859_15 = 32764,
    CHARCODEFORMAT_ASCII = 32765,
    CHARCODEFORMAT_UTF32LE = 32766,
    CHARCODEFORMAT_UTF32BE = 32767,
    CHARCODEFORMAT_UTF8 = 65001,
};

extern int Charset;
extern int CharCodeFormat;
extern int WCharCodeFormat;

int InitializeCharCodeTables();
int SetCharset(int charset);
int SetCharCodeFormat(int format);
int SetWCharCodeFormat(int format);
int ChooseDefaultCodeFormats();
int CodeFormatUnitSize(int format);
int GetCharBytes(const void *ptr, int format);
std::uint32_t DecodeChar(const void *ptr, int format, int *byteCount, int *unitCounter);
int EncodeChar(std::uint32_t code, int format, void *buffer, std::size_t bufferBytes);
int EncodeCharUnbounded(std::uint32_t code, int format, void *buffer);
std::uint32_t ConvertCharCode(std::uint32_t code, int fromFormat, int toFormat);
std::uint32_t ConvertCharCodeInit(std::uint32_t code, int fromFormat, int toFormat);
const void *SkipChars(const void *string, int format, int n);
int CountChars(const void *string, int format);
int DecodeString(const void *string, int format, std::uint32_t *codes);
// Bytes written including the terminator; with a null destination, the bytes needed.
// A negative source count converts up to the terminator; otherwise it counts source units.
int ConvertString(const void *src, int srcCount, int srcFormat, void *dest, std::size_t destBytes, int destFormat);
