#!/usr/bin/env bash
# The sprites example as a person sees it: started in a folder holding its data.ova, it shows
# the background with thousands of warm orbs that move from one screenshot to the next and
# the frame-rate counter in the top-left corner, logs the frame rate once a second, and after
# the window is closed exits with 0, every Direct3D 11 object and allocation released.
# Without its data it says which picture is missing and ends with -1, cleanly.
source "$(dirname "$0")/../e2e/e2e-lib.sh"

exe=$build/examples/sprites/sprites.exe
[ -f "$exe" ] || fail "$exe was not built"

start_sprites() {
  mkdir -p "$1"
  (cd "$1" && exec wine "$exe" </dev/null >/dev/null 2>&1) &
  app_pid=$!
  e2e_pids+=("$app_pid")
}

# No data.ova beside it: a log line naming the picture, exit code -1, nothing left behind.
dir="$scratch/nodata"
start_sprites "$dir"
wait_exit "$app_pid" 600
[ "$app_rc" -eq 255 ] || fail "without data: exit code $app_rc, not 255"
grep -q -F 'sprites: data\background.png could not be loaded' "$dir/Log.txt" || fail "without data: the log does not name the missing picture"
grep -F "Alloc num:" "$dir/Log.txt" | tail -n 1 | grep -q -F "Alloc num:0" || fail "without data: live allocations at the end"
grep -q -F "Direct3D11 のオブジェクト合計数 : 0" "$dir/Log.txt" || fail "without data: Direct3D 11 objects left at shutdown"
pass "without its data: the missing picture named, exit -1, clean shutdown"

dir="$scratch/run"
mkdir -p "$dir"
cp "$(dirname "$exe")/data.ova" "$dir/"
start_sprites "$dir"
wait_window "$app_pid" "$dir"
[[ "$window_geometry" == 640x480+* ]] || fail "client area is $window_geometry, not 640x480"

# Two frame-rate lines: the scene has been drawn and animated for over a second.
rate_line="sprites: 3000, frames per second: "
for ((i = 0; i < 900; i++)); do
  [ "$(grep -c -F -- "$rate_line" "$dir/Log.txt")" -ge 2 ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the example ended before logging its frame rate"
  sleep 0.1
done
[ "$(grep -c -F -- "$rate_line" "$dir/Log.txt")" -ge 2 ] || fail "fewer than two frame-rate lines within 90 s"
import -window root -crop "$window_geometry" +repage "$dir/first.png"
sleep 1
import -window root -crop "$window_geometry" +repage "$dir/second.png"
close_by_message
wait_exit "$app_pid" 300
[ "$app_rc" -eq 0 ] || fail "exit code $app_rc"

# What is on the screen: the client area in 4 x 4 cells of 160 x 120. Orbs are warm (red well
# above blue; the background's red stays below 40 and its blue above 60); the counter is the
# only pure white, in the top-left corner.
pixels() {
  convert "$1" -depth 8 rgb:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
width, height = 640, 480
warm = [0] * 16; back = [0] * 16; white = stray = 0
for i in range(0, min(len(data), width * height * 3), 3):
    r, g, b = data[i], data[i + 1], data[i + 2]
    x, y = (i // 3) % width, (i // 3) // width
    cell = x // 160 + 4 * (y // 120)
    if r >= 100 and r >= b + 40: warm[cell] += 1
    if r < 40 and b >= 60: back[cell] += 1
    if r >= 240 and g >= 240 and b >= 240:
        if x < 200 and y < 40: white += 1
        else: stray += 1
print("sprites=%d background=%d white=%d stray=%d" % (sum(n >= 200 for n in warm), sum(n >= 50 for n in back), white, stray))
'
}
counts=$(pixels "$dir/first.png")
echo "cells with orbs and with background, counter pixels: $counts"
eval "$counts"
[ "$sprites" -ge 14 ] || fail "orbs in only $sprites of 16 cells of the screenshot"
[ "$background" -ge 14 ] || fail "the background shows in only $background of 16 cells"
[ "$white" -ge 60 ] || fail "no frame-rate counter in the top-left corner ($white white pixels)"
[ "$stray" -le 20 ] || fail "$stray white pixels outside the counter"
moved=$(compare -metric AE "$dir/first.png" "$dir/second.png" null: 2>&1 || true)
echo "pixels changed in one second: $moved"
[ "${moved%%.*}" -ge 20000 ] 2>/dev/null || fail "the scene did not move between two screenshots ($moved pixels changed)"
pass "background, orbs all over the screen, counter; the orbs move"
# tools/screenshots.sh keeps the first screenshot for the README.
if [ -n "${ORVEX_SCREENSHOT_DIR:-}" ]; then
  mkdir -p "$ORVEX_SCREENSHOT_DIR"
  cp "$dir/first.png" "$ORVEX_SCREENSHOT_DIR/sprites.png"
fi

check_clean_log "$dir/Log.txt" "sprites"
grep -q -F "Direct3D11 のオブジェクト合計数 : 0" "$dir/Log.txt" || fail "Direct3D 11 objects left at shutdown"
grep -F "sprites: " "$dir/Log.txt" | grep -v -F "$rate_line" && fail "the example logged a failure"
grep -F "失敗" "$dir/Log.txt" && fail "the library logged a failure"
awk -v p="$rate_line" 'index($0, p) { v = substr($0, index($0, p) + length(p)) + 0; if (v <= 0) bad = 1 }
                       END { exit bad }' "$dir/Log.txt" || fail "a frame-rate line without a positive rate"
pass "frame rate logged every second, exit 0, nothing left at shutdown"

