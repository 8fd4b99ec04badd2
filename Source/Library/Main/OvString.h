// String functions for text of every character code format, the library's own formatter and
// scanner, and their narrow and wide shorthands. Used by the log, the heap dump, the Windows
// API wrappers, the file and archive layers and the joypad detection.
#pragma once

#include "OvCompiler.h"
#include <cstdarg>

// The formatter reads a format string in outFormat and writes in outFormat. %s and %c take
// text of narrowFormat (wideFlag 0) or wideFormat (wideFlag 1); %S and %C the other one.
// Returns the units written, terminator excluded; 0 when the destination cannot hold the
// terminator. Output stops at the first character that does not fit with the terminator.
// A destination size of 0x7FFFFFFF means unbounded. Never allocates.
int FormatText(int outFormat, int wideFlag, int narrowFormat, int wideFormat, void *dest,
               std::size_t destUnits, const void *format, va_list args);
int FormatTextF(int outFormat, int wideFlag, int narrowFormat, int wideFormat, void *dest,
                std::size_t destUnits, const void *format, ...);
// UTF-16 shorthands (WCharCodeFormat output, wide flag 1: %s takes library UTF-16 text, %S
// narrow text in CharCodeFormat).
int FormatWText(OvWChar *dest, std::size_t destUnits, const OvWChar *format, ...);
int FormatWTextV(OvWChar *dest, std::size_t destUnits, const OvWChar *format, va_list args);
// Narrow shorthands: output, format and %s text in narrowFormat; %S takes library UTF-16 text.
int FormatNText(int narrowFormat, char *dest, std::size_t destBytes, const char *format, ...);
int FormatNTextV(int narrowFormat, char *dest, std::size_t destBytes, const char *format, va_list args);

// Formatted input: input and format in textFormat. Returns the number of values stored.
// %s, %S and %[ must carry a width when they store: the destination holds width units plus
// the terminator.
int ScanText(int textFormat, int wideFlag, int narrowFormat, int wideFormat, const void *input,
             const void *format, va_list args);
int ScanTextF(int textFormat, int wideFlag, int narrowFormat, int wideFormat, const void *input,
              const void *format, ...);
// UTF-16 shorthand (WCharCodeFormat text, wide flag 1).
int ScanWText(const OvWChar *input, const OvWChar *format, ...);

// Format first; sizes in bytes unless the name says units.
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
// Writes the value in the radix (2-36, digits then lower-case letters) with its terminator.
void *IntToText(int format, int value, void *buffer, int radix);
OvWChar *IntToWText(int value, OvWChar *buffer, int radix);

// Convenience for UTF-16 text of the library.
inline int WTextLength(const OvWChar *s) { int n = 0; while (s[n]) ++n; return n; }
