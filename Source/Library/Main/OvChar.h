// Character code formats and conversion between them. Every text inside the library is
// UTF-16 (WCharCodeFormat); narrow texts are in CharCodeFormat. Used by the formatter, the
// log, the Windows API wrappers, the file and archive layers and library start-up.
#pragma once

#include "OvCompiler.h"

// Format ids; most are Windows code page numbers.
enum
{
    CodeFormatShiftJIS = 932,
    CodeFormatGBK = 936,
    CodeFormatUHC = 949,
    CodeFormatBig5 = 950,
    CodeFormatUTF16LE = 1200,
    CodeFormatUTF16BE = 1201,
    CodeFormatWindows1252 = 1252,
    CodeFormatLatin9 = 32764,
    CodeFormatLatin1 = 32765, // byte value = code point 0-255
    CodeFormatUTF32LE = 32766,
    CodeFormatUTF32BE = 32767,
    CodeFormatUTF8 = 65001,
};

// Older spellings of the same ids.
enum
{
    CHARCODEFORMAT_SHIFTJIS = CodeFormatShiftJIS,
    CHARCODEFORMAT_GB2312 = CodeFormatGBK,
    CHARCODEFORMAT_UHC = CodeFormatUHC,
    CHARCODEFORMAT_BIG5 = CodeFormatBig5,
    CHARCODEFORMAT_UTF16LE = CodeFormatUTF16LE,
    CHARCODEFORMAT_UTF16BE = CodeFormatUTF16BE,
    CHARCODEFORMAT_WINDOWS_1252 = CodeFormatWindows1252,
    CHARCODEFORMAT_ISO_IEC_8859_15 = CodeFormatLatin9,
    CHARCODEFORMAT_ASCII = CodeFormatLatin1,
    CHARCODEFORMAT_UTF32LE = CodeFormatUTF32LE,
    CHARCODEFORMAT_UTF32BE = CodeFormatUTF32BE,
    CHARCODEFORMAT_UTF8 = CodeFormatUTF8,
};

// Current formats. Charset 0 means they have not been chosen yet (ChooseDefaultCodeFormats).
extern int Charset;
extern int CharCodeFormat;
extern int WCharCodeFormat;

int InitializeCharCodeTables();
int SetCharset(int charset);
int SetCharCodeFormat(int format);
int SetWCharCodeFormat(int format);
int ChooseDefaultCodeFormats();
// Chooses the defaults when either current format is still unset; cheap enough for every call.
inline void EnsureCharCodeFormats()
{
    if (OV_UNLIKELY(Charset == 0 || WCharCodeFormat == 0))
        ChooseDefaultCodeFormats();
}

// 1, 2 or 4 bytes; -1 for an id that is not a format.
int CodeFormatUnitSize(int format);
// Bytes of the character at ptr judged from its first unit, or -1.
int GetCharBytes(const void *ptr, int format);
// Code of the character at ptr (0 at the terminator, for an invalid first unit, and for a
// character cut by the terminator). byteCount receives its bytes (the unit size at the
// terminator, 0 when invalid or cut); unitCounter grows by the units consumed. Both may be null.
std::uint32_t DecodeChar(const void *ptr, int format, int *byteCount, int *unitCounter);
// Bytes written (0 when the code cannot be written or does not fit); a null buffer measures.
int EncodeChar(std::uint32_t code, int format, void *buffer, std::size_t bufferBytes);
int EncodeCharUnbounded(std::uint32_t code, int format, void *buffer);
// Code in the target format, 0 when it has none. The Init form builds both formats' tables first.
std::uint32_t ConvertCharCode(std::uint32_t code, int fromFormat, int toFormat);
std::uint32_t ConvertCharCodeInit(std::uint32_t code, int fromFormat, int toFormat);
// Pointer past the first n characters, or null when the text ends (or turns invalid) before.
const void *SkipChars(const void *string, int format, int n);
int CountChars(const void *string, int format);
// Bytes needed for the code array (4 per character plus 4 for the final 0); fills it when given.
int DecodeString(const void *string, int format, std::uint32_t *codes);
// Bytes written including the terminator; with a null destination, the bytes needed.
// A negative source count converts up to the terminator; otherwise it counts source units.
int ConvertString(const void *src, int srcCount, int srcFormat, void *dest, std::size_t destBytes, int destFormat);

// For the string functions and the formatter: the units of the character at ptr and its code,
// reading at most leftUnits units; 0 where the text ends (terminator, end of the count, a
// character cut by either, an invalid first unit, or an id that is not a format).
int Char_Decode(const void *ptr, int format, std::size_t leftUnits, std::uint32_t *code);
