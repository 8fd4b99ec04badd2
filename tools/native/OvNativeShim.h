// A stand-in for the library's log, for programs built from the portable modules alone (ovarc
// on the build machine and on Windows): log lines kept for the caller instead of a log file.
#pragma once

// The last line the archive code logged (UTF-8, without its line break), "" when none.
const char *NativeShim_LastLog();
void NativeShim_ClearLog();
// Echo every logged line to stderr as well (off by default).
void NativeShim_SetEcho(int echo);
