// Library UTF-16 text in tests that build for Windows and natively: OV_T("...") literals
// (OvCompiler.h) and strings of OvWChar, which is wchar_t on Windows and char16_t elsewhere.
#pragma once

#include <string>
#include "OvCompiler.h"

typedef std::basic_string<OvWChar> OvWString;
