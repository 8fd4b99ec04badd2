// String functions and the formatter. Provisional: the C runtime's wide formatter.
#include "OvString.h"
#include <cwchar>
#include <cstdio>

int FormatWTextV(OvWChar *dest, std::size_t destUnits, const OvWChar *format, va_list args)
{
    int n = vswprintf(reinterpret_cast<wchar_t *>(dest), destUnits, reinterpret_cast<const wchar_t *>(format), args);
    return n < 0 ? 0 : n;
}
int FormatWText(OvWChar *dest, std::size_t destUnits, const OvWChar *format, ...)
{
    va_list a; va_start(a, format); int n = FormatWTextV(dest, destUnits, format, a); va_end(a); return n;
}
int FormatNTextV(int, char *dest, std::size_t destBytes, const char *format, va_list args)
{
    int n = vsnprintf(dest, destBytes, format, args); return n < 0 ? 0 : n;
}
int FormatNText(int f, char *dest, std::size_t destBytes, const char *format, ...)
{
    va_list a; va_start(a, format); int n = FormatNTextV(f, dest, destBytes, format, a); va_end(a); return n;
}
