// What the character code module needs from the system: the OEM code page and the system's
// own reading of one character of a code page. Implemented in Windows/OvCharWin.cpp; only
// OvChar.cpp calls it, when it picks the default formats and builds a translation table.
#pragma once

#include "OvCompiler.h"

// The OEM code page of the running system (932 when it cannot be asked).
int Char_System_OEMCodePage();

// Reads the NUL-terminated bytes of one character of the code page strictly (invalid bytes
// are an error) into at most outUnits UTF-16 units. Returns the units written, the
// terminating zero included, or 0 when the system rejects the bytes.
int Char_System_DecodeCodePage(int codePage, const char *bytes, OvWChar *out, int outUnits);
