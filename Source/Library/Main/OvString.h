// String functions for every character code format, and the library's own formatter.
#pragma once

#include "OvCompiler.h"
#include <cstdarg>

// Units written, terminator excluded. A destination size of 0x7FFFFFFF means unbounded.
int FormatText(int outFormat, int wideFlag, int narrowFormat, int wideFormat, void *dest,
               std::size_t destUnits, const void *format, va_list args);
// UTF-16 shorthands (WCharCodeFormat output).
int FormatWText(OvWChar *dest, std::size_t destUnits, const OvWChar *format, ...);
int FormatWTextV(OvWChar *dest, std::size_t destUnits, const OvWChar *format, va_list args);
// Narrow shorthand (the given narrow format).
int FormatNText(int narrowFormat, char *dest, std::size_t destBytes, const char *format, ...);
int FormatNTextV(int narrowFormat, char *dest, std::size_t destBytes, const char *format, va_list args);

int TextLength(int format, const void *string);
int TextCopy(int format, void *dest, const void *src);
int TextCopyS(int format, void *dest, std::size_t destBytes, const void *src);
int TextCopyN(int format, void *dest, const void *src, std::size_t n);
int TextCopyNS(int format, void *dest, std::size_t destBytes, const void *src, std::size_t n);
int TextCat(int format, void *dest, const void *src);
int TextCatS(int format, void *dest, std::size_t destBytes, const void *src);
int TextCompare(int format, const void *a, const void *b);
int TextCompareAscii(int format, const void *a, const char *b);
int TextCompareI(int format, const void *a, const void *b);
const void *TextFindChar(int format, const void *string, std::uint32_t code);
const void *TextFindText(int format, const void *string, const void *text);
const void *TextFindLastText(int format, const void *string, const void *text);
void *TextUpper(int format, void *string);
void *IntToText(int format, int value, void *buffer, int radix);
OvWChar *IntToWText(int value, OvWChar *buffer, int radix);
int ScanText(int textFormat, int wideFlag, int narrowFormat, int wideFormat, const void *input,
             const void *format, va_list args);

// Convenience for UTF-16 text of the library.
inline int WTextLength(const OvWChar *s) { int n = 0; while (s[n]) ++n; return n; }
