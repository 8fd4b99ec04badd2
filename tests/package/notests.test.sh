#!/usr/bin/env bash
# The package build: configured with -DORVEX_BUILD_TESTS=OFF, as the README's install does, the
# build holds the library and ovarc and nothing else (no test application, no window-closing
# tool, no tests, examples or benchmarks). Only configured: the targets are read from the
# generated build system, nothing is compiled.
# Usage: bash notests.test.sh BUILD_DIR (the Windows build; its testrun/ holds the scratch folder).
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$build/testrun/package-notests
rm -rf "$work"
mkdir -p "$work"
cmake -S "$root" -B "$work" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DORVEX_BUILD_TESTS=OFF > "$work/../package-notests-configure.txt" 2>&1 \
  || { cat "$work/../package-notests-configure.txt"; echo "FAIL: configuring the package build" >&2; exit 1; }
# The targets "all" builds: the help target lists every target, phony ones included.
targets=$(cmake --build "$work" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | sort)
status=0
for want in orvex_lib ovarc; do
  grep -qx "$want" <<<"$targets" || { echo "FAIL: the package build has no $want" >&2; status=1; }
done
for unwanted in Orvex closewindow gtest; do
  grep -qx "$unwanted" <<<"$targets" && { echo "FAIL: the package build builds $unwanted" >&2; status=1; }
done
extra=$(grep -E '^(test_|bench_)' <<<"$targets" || true)
[ -z "$extra" ] || { echo "FAIL: the package build builds $(echo $extra)" >&2; status=1; }
examples=$(comm -12 <(ls "$root/examples" | sort) <(echo "$targets"))
[ -z "$examples" ] || { echo "FAIL: the package build builds the examples $(echo $examples)" >&2; status=1; }
rm -rf "$work" "$work/../package-notests-configure.txt"
[ "$status" -eq 0 ] && echo "package build: library and ovarc only"
exit $status
