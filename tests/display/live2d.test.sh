#!/usr/bin/env bash
# The Live2D bridge with stand-in core libraries built here with MinGW: the test application
# starts normally without one and logs nothing for Live2D; with one beside the executable it
# loads it (all plain names, or decorated names only) or names the first missing entry; one
# in the current folder but not beside the executable is not loaded. Then the bridge's own
# tests run in one process against the same stand-ins (variants, restart).
source "$(dirname "$0")/../e2e/e2e-lib.sh"
src="$here/../display/live2d"
variants="$scratch/variants"
cc=x86_64-w64-mingw32-gcc-posix
command -v "$cc" >/dev/null || cc=x86_64-w64-mingw32-gcc

# build_variant NAME COLUMN [LEFT-OUT NAME]: a stand-in exporting column 1 (plain) or 2
# (decorated) of entries.txt, without the entry given last.
build_variant() {
  local name=$1 column=$2 leave=${3:-} dir="$variants/$1"
  mkdir -p "$dir"
  { echo "LIBRARY Live2DCubismCore"; echo "EXPORTS"
    awk -v c="$column" -v skip="$leave" '$c != skip {print "  " $c " = StandInCore_Entry"}' "$src/entries.txt"; } >"$dir/core.def"
  "$cc" -shared -o "$dir/Live2DCubismCore.dll" "$src/StandInCore.c" "$dir/core.def" || fail "cannot build the $name stand-in"
}
build_variant plain 1
build_variant decorated 2
build_variant missing_update 1 csmUpdateModel
build_variant missing_mocversion 1 csmGetMocVersion
build_variant decorated_missing_version 2 _csmGetVersion@0

# run_case NAME EXE-FOLDER RUN-FOLDER: runs a copy of the application from EXE-FOLDER with
# RUN-FOLDER as the current folder, closes it, and checks the exit code and a clean log.
run_case() {
  local name=$1 exe_dir=$2 run_dir=$3
  mkdir -p "$exe_dir" "$run_dir"
  cp "$build/Orvex.exe" "$exe_dir/"
  (cd "$run_dir" && exec wine "$exe_dir/Orvex.exe" </dev/null >/dev/null 2>&1) &
  app_pid=$!
  e2e_pids+=("$app_pid")
  wait_window "$app_pid" "$run_dir"
  close_by_message
  wait_exit "$app_pid" 300
  [ "$app_rc" -eq 0 ] || fail "$name: exit code $app_rc"
  check_clean_log "$run_dir/Log.txt" "$name"
  log="$run_dir/Log.txt"
}

# The log entry exactly, after its time stamp and indentation.
has_entry() { sed -e 's/\r$//' -e 's/^[0-9]*:\t*//' "$1" | grep -q -x -F -- "$2"; }

run_case none "$scratch/none" "$scratch/none"
grep -q -F "Live2D" "$log" && fail "none: Live2D logged without a core library: $(grep -F Live2D "$log")"
pass "no core library: start-up succeeds and nothing is logged for Live2D"

for variant in plain decorated; do
  mkdir -p "$scratch/$variant"; cp "$variants/$variant/Live2DCubismCore.dll" "$scratch/$variant/"
  run_case "$variant" "$scratch/$variant" "$scratch/$variant"
  has_entry "$log" "Live2DCubismCore.dll の読み込みに成功しました" || fail "$variant: no success line"
  grep -q -F "Error : Live2D API" "$log" && fail "$variant: $(grep -F 'Error : Live2D API' "$log")"
  pass "$variant names beside the executable: loaded and every entry found"
done

mkdir -p "$scratch/missing"
cp "$variants/missing_update/Live2DCubismCore.dll" "$scratch/missing/"
run_case missing "$scratch/missing" "$scratch/missing"
has_entry "$log" $'Error : Live2D API csmUpdateModel\t\t\t\t\tを取得できませんでした' ||
  fail "missing: no exact error line: $(grep -F 'Live2D' "$log")"
[ "$(grep -c -F 'Error : Live2D API' "$log")" -eq 1 ] || fail "missing: more than one error line"
pass "all but csmUpdateModel: exactly the one error line, start-up goes on"

mkdir -p "$scratch/cwd"
cp "$variants/plain/Live2DCubismCore.dll" "$scratch/cwd/"
run_case cwd "$scratch/cwd/bin" "$scratch/cwd"
grep -q -F "Live2D" "$log" && fail "cwd: a core library in the current folder was used: $(grep -F Live2D "$log")"
pass "a core library in the current folder but not beside the executable is not loaded"

mkdir -p "$scratch/gtest"
(cd "$scratch/gtest" && ORVEX_TEST_LIVE2D_DIR=$(winepath -w "$variants" 2>/dev/null) \
  wine "$build/test_display.exe" --gtest_filter='Live2DRun.*' </dev/null >"$scratch/gtest/out.txt" 2>&1) ||
  fail "bridge tests: $(tail -n 30 "$scratch/gtest/out.txt")"
grep -q -F "[  PASSED  ] 2 tests" "$scratch/gtest/out.txt" || fail "bridge tests did not run: $(tail -n 5 "$scratch/gtest/out.txt")"
pass "variants and restart in one process"
