#!/usr/bin/env bash
# Orvex inside a game's own tree: a game project that adds this source tree with
# add_subdirectory (as FetchContent does) gets Orvex::Orvex and orvex_add_archive, and builds
# examples/minimal with its data.ova. Only the library and the packer are built, no test.
# Usage: bash build.test.sh BUILD_DIR (the Windows build, for its scratch folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$build/testrun/subproject
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/game"

cat > "$work/game/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(SubdirectoryGame CXX)
add_subdirectory("$root" orvex)
add_executable(minimal WIN32 "$root/examples/minimal/main.cpp")
target_link_libraries(minimal PRIVATE Orvex::Orvex)
orvex_add_archive(TARGET minimal FOLDER "$root/examples/minimal/data")
CMAKE
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$work/game" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" > "$work/configure.txt" 2>&1 || { cat "$work/configure.txt"; fail "configuring"; }
# The game's build has none of Orvex's tests, benchmarks or test application.
grep -q "test_heap\|bench_\|Orvex.exe" "$work/build/Makefile" "$work/build/orvex/Makefile" && fail "the game's build holds Orvex's own tests or programs"
cmake --build "$work/build" -j 2 --target minimal > "$work/build.txt" 2>&1 || { tail -40 "$work/build.txt"; fail "building"; }
[ -f "$work/build/minimal.exe" ] && [ -f "$work/build/data.ova" ] || fail "no minimal.exe with data.ova beside it"
echo "build.test.sh: the example builds with Orvex added as a subdirectory"
