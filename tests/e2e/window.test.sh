#!/usr/bin/env bash
# The test application shows its 640 x 480 window titled "Orvex", keeps running until the
# window is closed as a person would (WM_CLOSE to the window, then Alt+F4 on a second run),
# exits with 0, and leaves a log with the window lines in order and no live allocation.
source "$(dirname "$0")/e2e-lib.sh"

for way in message alt_f4; do
  dir="$scratch/$way"
  start_app "$dir"
  wait_window "$app_pid" "$dir"
  [[ "$window_geometry" == 640x480+* ]] || fail "$way: client area is $window_geometry, not 640x480"
  xdotool search --name '^Orvex$' >/dev/null || fail "$way: no window with the exact title Orvex"
  sleep 1
  kill -0 "$app_pid" 2>/dev/null || fail "$way: the application ended while its window was open"
  if [ "$way" = message ]; then close_by_message; else close_by_alt_f4 "$window_id"; fi
  wait_exit "$app_pid" 300
  [ "$app_rc" -eq 0 ] || fail "$way: exit code $app_rc"
  check_clean_log "$dir/Log.txt" "$way"
  pass "closed by $way: exit 0, log in order"
done
