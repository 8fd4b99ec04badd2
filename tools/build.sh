#!/usr/bin/env bash
# Configures and builds Orvex for Windows into build/ (or $ORVEX_BUILD), the native
# build-machine tools into build-native/, and (with clang) the sanitized native unit tests and
# fuzz targets of the portable modules into build-native-check/.
# Usage: bash tools/build.sh [TARGET...]: with targets (Orvex closewindow, say), only those
# and what they need are built in the Windows build, and the native builds are skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEX_BUILD:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
# A compiler cache, when the machine has one, makes builds in fresh folders cheap.
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target "$@"
  exit 0
fi
cmake --build "$build" -j "$jobs"
if [ -f "$root/tools/native/CMakeLists.txt" ]; then
  cmake -S "$root/tools/native" -B "$build-native" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build-native" -j "$jobs"
fi
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$root/tools/native" -B "$build-native-check" -DORVEX_NATIVE_CHECKS=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  cmake --build "$build-native-check" -j "$jobs"
fi
