// Paths between the library's UTF-16 text and the build machine's UTF-8 file names, shared by
// the host files only. Backslashes become slashes on the way out and slashes come back as
// backslashes, so that the portable path code sees the separators it sees on Windows.
#pragma once

#include "OvCompiler.h"

// UTF-16 path to a UTF-8 host path in `out` (outBytes including the terminating zero).
// -1 when it does not fit or `path` is null.
int HostPath_ToNative(const OvWChar *path, char *out, std::size_t outBytes);
// UTF-8 host text to UTF-16 (slashes turned into backslashes when `separators` is set).
// -1 when it does not fit outUnits, the terminating zero included.
int HostPath_FromNative(const char *text, OvWChar *out, std::size_t outUnits, int separators);
