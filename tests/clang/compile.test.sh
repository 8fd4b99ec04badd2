#!/usr/bin/env bash
# The library under a second compiler: every library source compiled by clang for the MinGW
# target, with MinGW's own C and C++ headers and warnings as errors. Nothing is linked or run.
# Usage: bash compile.test.sh BUILD_DIR (the Windows build, for the generated sources).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$build/testrun/clang
fail() { echo "FAIL: $*" >&2; exit 1; }

clang=$(command -v clang++ || command -v clang++-14 || true)
[ -n "$clang" ] || fail "clang++ is not installed (tools/setup-packages.sh installs it)"
# Clang does not find the C++ headers of Debian's MinGW GCC by itself; take them from the
# GCC the Windows build uses, so both compilers see the same library.
gcc=x86_64-w64-mingw32-g++-posix
gccdir=$(dirname "$("$gcc" -print-libgcc-file-name)")
cxxinc=$gccdir/include/c++
[ -d "$cxxinc/x86_64-w64-mingw32" ] || fail "no MinGW C++ headers in $cxxinc"

flags=(--target=x86_64-w64-mingw32 --sysroot=/usr/x86_64-w64-mingw32 -nostdinc++
       -isystem "$cxxinc" -isystem "$cxxinc/x86_64-w64-mingw32" -isystem "$cxxinc/backward"
       -std=c++17 -Wall -Wextra -Werror -finput-charset=UTF-8 -fexec-charset=UTF-8
       -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX
       -I "$root/Source/Library/Include" -I "$root/Source/Library/Main" -I "$root/Source/Library/Main/Windows"
       -I "$root/Source/Library/Main/Windows/Direct3D11"
       -isystem /usr/include/stb) # the sound module's decoder header (libstb-dev), alone in its folder

rm -rf "$work"
mkdir -p "$work"
sources=("$root"/Source/Library/Main/*.cpp "$root"/Source/Library/Main/Windows/*.cpp "$root"/Source/Library/Main/Windows/Direct3D11/*.cpp)
[ -d "$build/generated" ] && sources+=("$build"/generated/*.cpp)
echo "$("$clang" --version | head -1): ${#sources[@]} sources"
# One object per source, two at a time; every failing source is named, not just the first.
export clang work
printf '%s\0' "${sources[@]}" | xargs -0 -P 2 -I{} sh -c '
  src=$1; shift
  out="$work/$(basename "$src" .cpp).o"
  "$clang" "$@" -c "$src" -o "$out" 2>"$out.log" || { echo "== $src"; cat "$out.log"; echo "$src" >> "$work/failed"; }
' sh {} "${flags[@]}"
[ ! -s "$work/failed" ] || fail "$(wc -l < "$work/failed") source(s) do not compile with clang"
echo "compile.test.sh: every library source compiles with clang"
