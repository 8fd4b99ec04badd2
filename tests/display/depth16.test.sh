#!/usr/bin/env bash
# A 16-bit screen: the library starts on it (only a 24-bit screen is refused), and the
# display section of the log and the display list give the screen's 16 bits. Runs the
# display test's start-up log case on an X screen of depth 16 of its own, in a Wine prefix
# of its own (a Wine server keeps to the display it started on).
source "$(dirname "$0")/../e2e/e2e-lib.sh"

source "$here/../../tools/wine-env.sh"
export WINEPREFIX=$build/testrun/display-depth16prefix
stop_depth16() { e2e_stop_all; orvex_env_stop; }
trap stop_depth16 EXIT
orvex_xvfb_start 16
grep -q "depth of root window: *16 planes" <<<"$(xdpyinfo 2>/dev/null)" || fail "the 16-bit X screen did not start"
plain_prefix
wineserver -p

(cd "$scratch" && ORVEX_TEST_SCREEN_BITS=16 exec wine "$build/test_display.exe" --gtest_filter='DisplayRun.StartupLog*' \
  </dev/null >"$scratch/out.txt" 2>&1) &
app_pid=$!
e2e_pids+=("$app_pid")
wait_exit "$app_pid" 1200
[ "$app_rc" -eq 0 ] || { cat "$scratch/out.txt"; fail "the display test failed on the 16-bit screen (exit code $app_rc)"; }
log=$scratch/Log.txt
grep -q "No.0  モニター名：.*　1024x768　16bit　" "$log" || fail "the display line does not give 16 bits"
grep -q "ＯＶライブラリは２４ビットカラーモードに対応していません" "$log" && fail "a 16-bit screen was refused as a 24-bit one"
grep -q "ＯＶライブラリの初期化処理終了" "$log" || fail "start-up did not finish"
pass "a 16-bit screen starts, and its display line and list give 16 bits"
