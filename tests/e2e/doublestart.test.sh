#!/usr/bin/env bash
# A second instance started while the first runs is refused: it logs the refusal and exits
# with -1 (255 here), both from the first one's folder and from a folder of its own. The
# first keeps running, keeps its log (the refused start only appends) and exits with 0.
source "$(dirname "$0")/e2e-lib.sh"

first_dir="$scratch/first"
start_app "$first_dir"
first=$app_pid
wait_window "$first" "$first_dir"
first_lines=$(head -c 4096 "$first_dir/Log.txt" | head -n 3)

refusal="二重起動されています、ソフトを終了します"
for where in same own; do
  dir=$first_dir; [ "$where" = own ] && dir="$scratch/second"
  start_app "$dir"
  wait_exit "$app_pid" 300
  [ "$app_rc" -eq 255 ] || fail "second instance ($where folder): exit code $app_rc, not 255"
  grep -q -F "$refusal" "$dir/Log.txt" || fail "second instance ($where folder): no refusal in its log"
  kill -0 "$first" 2>/dev/null || fail "the first instance ended when a second one was refused"
  xwininfo -name Orvex >/dev/null 2>&1 || fail "the first instance's window went away"
  pass "second instance refused from the $where folder"
done

# Its own log stops at the refusal: no window is registered or created after it.
own_log="$scratch/second/Log.txt"
after=$(awk -v r="$refusal" 'found {print} index($0, r) {found = 1}' "$own_log")
grep -q -F -e "ウインドウクラスを登録します" -e "ウインドウの作成" <<<"$after" && fail "window lines after the refusal"
# A failed start-up ends the application before its overlay: no Direct2D object is made.
grep -q -F "Direct2D" "$own_log" && fail "the refused instance made Direct2D objects"

[ "$(head -c 4096 "$first_dir/Log.txt" | head -n 3)" = "$first_lines" ] || fail "the first instance's log was rewritten"
close_by_message
wait_exit "$first" 300
[ "$app_rc" -eq 0 ] || fail "first instance: exit code $app_rc"
check_clean_log "$first_dir/Log.txt" "first instance"
pass "first instance kept its log and exited with 0"
