#!/usr/bin/env bash
# A window closed the moment it appears, before the application's first frame, ends the loop
# at once: the application shuts the library down and exits with 0.
source "$(dirname "$0")/e2e-lib.sh"

dir="$scratch/run"
mkdir -p "$dir"
# closewindow looks every millisecond, so the close is queued while start-up still runs.
wine "$build/closewindow.exe" --wait 60000 </dev/null >/dev/null 2>&1 &
closer=$!
e2e_pids+=("$closer")
start_app "$dir"
wait_exit "$closer" 600
[ "$app_rc" -eq 0 ] || fail "closewindow did not find the window"
wait_exit "$app_pid" 300
[ "$app_rc" -eq 0 ] || fail "exit code $app_rc"
# The close may be handled while start-up still runs (a system component that pumps messages
# during input start-up, under Wine DirectInput's): the window lines come first, then the close
# and shutdown lines, and start-up still finishes and reports its end.
log="$dir/Log.txt"
[ -f "$log" ] || fail "early close: no $log"
log_in_order "$log" "early close" "${startup_lines[@]:0:6}" "${shutdown_lines[@]}" "Alloc num:0"
grep -q -F "ＯＶライブラリの初期化処理終了" "$log" || fail "early close: start-up did not finish"
grep -F "Alloc num:" "$log" | tail -n 1 | grep -q -F "Alloc num:0" || fail "early close: live blocks at the end"
pass "closed before the first frame: exit 0"
