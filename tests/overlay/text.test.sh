#!/usr/bin/env bash
# The test application draws its line of Japanese text, light grey with the emoji in colour,
# at the top-left of the black client area; the rest stays black. After the close it exits
# with 0, every Direct3D 11 object released and no live allocation. Without the font the
# line is drawn in, the program still runs and its log says the text could not be drawn.
source "$(dirname "$0")/../e2e/e2e-lib.sh"

wait_log_line() {
  local log=$1 line=$2 i
  for ((i = 0; i < 600; i++)); do
    grep -q -F -- "$line" "$log" 2>/dev/null && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the application ended before \"$line\""
    sleep 0.1
  done
  fail "no \"$line\" in $log within 60 s"
}

# Runs the application in folder $1 until its overlay has drawn a few frames, takes a
# screenshot of the client area into $1/screenshot.png, closes the window, checks the exit.
run_and_shoot() {
  local dir=$1
  start_app "$dir"
  wait_window "$app_pid"
  wait_log_line "$dir/Log.txt" "ＯＶライブラリの初期化処理終了"
  wait_log_line "$dir/Log.txt" "テキスト"
  sleep 2
  import -window root -crop "$window_geometry" +repage "$dir/screenshot.png"
  close_by_message
  wait_exit "$app_pid" 300
  [ "$app_rc" -eq 0 ] || fail "exit code $app_rc"
}

pixels() { convert "$1" -depth 8 txt:- | awk -f "$here/../overlay/pixels.awk"; }

dir="$scratch/font"
run_and_shoot "$dir"
counts=$(pixels "$dir/screenshot.png")
echo "with the font stand-in: $counts"
eval "$counts"
[ "$grey" -ge 400 ] || fail "too few light grey text pixels at the top-left ($grey)"
[ "$yellow" -ge 200 ] || fail "too few emoji colour pixels at the top-left ($yellow)"
[ "$stray" -le 20 ] || fail "$stray pixels outside the text band are not black"
check_clean_log "$dir/Log.txt" "with the font"
grep -q -F "Direct3D11 のオブジェクト合計数 : 0" "$dir/Log.txt" || fail "Direct3D 11 objects left at shutdown"
pass "the line of text is drawn, the emoji in colour, the rest black; clean exit"

# A prefix of its own without the stand-in font: nothing is drawn, the log says so, the
# program still runs and ends cleanly.
export WINEPREFIX="$build/wineprefix-nofont"
plain_prefix
dir="$scratch/nofont"
run_and_shoot "$dir"
wineserver -k >/dev/null 2>&1 || true
grep -q -F "テキストを描画できません" "$dir/Log.txt" || fail "the log does not say that the text could not be drawn"
check_clean_log "$dir/Log.txt" "without the font"
pass "without the font: the log says the text could not be drawn; clean exit"
