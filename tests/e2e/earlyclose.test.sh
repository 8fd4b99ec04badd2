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
check_clean_log "$dir/Log.txt" "early close"
pass "closed before the first frame: exit 0"
