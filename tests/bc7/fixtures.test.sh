#!/usr/bin/env bash
# BC7 against an outside encoder: make-fixtures.sh runs bc7enc on pictures made here, then
# test_bc7.exe compares the library's decoder and its BC7 Graphs (Direct3D 11 and software
# mode) with bc7enc's own decoding. Every fixture test must run, none may be skipped.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="$build/testrun/bc7-fixtures"
bash "$here/make-fixtures.sh" "$run/fixtures"
cd "$run"
out=$(ORVEX_BC7_FIXTURES="Z:$run/fixtures" wine "$build/test_bc7.exe" --gtest_brief=1 2>&1) || { echo "$out"; exit 1; }
echo "$out" | tail -5
if grep -q 'SKIPPED' <<<"$out"; then echo "FAIL: fixture tests were skipped" >&2; exit 1; fi
grep -q 'PASSED' <<<"$out" || { echo "FAIL: no test passed" >&2; exit 1; }
