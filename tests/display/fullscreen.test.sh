#!/usr/bin/env bash
# Full screen at run time: a program starts windowed (640 x 480 client), switches to full
# screen, where its window covers the 1024 x 768 display and shows the frame scaled into the
# centred fit (here the whole display: a factor of 1.6), then back to a 640 x 480 client where
# the window stood before.
# Closed as a person would, it exits with 0, with no Direct3D 11 object and no allocation left.
source "$(dirname "$0")/../e2e/e2e-lib.sh"

# The colour of pixel (x, y) of an image as rrggbb.
pixel() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | awk 'NR == 2 {print tolower(substr($3, 2, 6))}'; }
expect_pixel() {
  local got; got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: pixel ($2, $3) is $got, not $4"
}
wait_signal() {
  local i
  for ((i = 0; i < 1200; i++)); do
    [ -f "$scratch/$1" ] && { sleep 1; return 0; }
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before \"$1\""
    sleep 0.1
  done
  fail "no \"$1\" signal within 120 s"
}
geometry() {
  xwininfo -name Orvex | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                              /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w "x" h "+" x "+" y}'
}

(cd "$scratch" && ORVEX_TEST_FULLSCREEN_DIR=$(winepath -w "$scratch" 2>/dev/null) \
  exec wine "$build/test_display.exe" --gtest_filter='FullScreenRun.*' </dev/null >"$scratch/out.txt" 2>&1) &
app_pid=$!
e2e_pids+=("$app_pid")

wait_signal started
started=$(geometry)
touch "$scratch/started.seen"

wait_signal fullscreen
g=$(geometry)
[ "$g" = "1024x768+0+0" ] || fail "full screen: the window is $g, not the whole 1024x768 display"
import -window root "$scratch/fullscreen.png"
expect_pixel "$scratch/fullscreen.png" 100 100 00ff00 "full screen"   # inside the scaled green quarter
expect_pixel "$scratch/fullscreen.png" 500 370 00ff00 "full screen"   # (312, 231) of the screen
expect_pixel "$scratch/fullscreen.png" 530 100 ff0000 "full screen"   # beyond 320 x 1.6 = 512
expect_pixel "$scratch/fullscreen.png" 100 400 ff0000 "full screen"   # below 240 x 1.6 = 384
expect_pixel "$scratch/fullscreen.png" 1020 764 ff0000 "full screen"  # the frame reaches the corner
touch "$scratch/fullscreen.seen"
pass "full screen: the window covers the display and shows the frame scaled by 1.6"

wait_signal windowed
g=$(geometry)
[[ "$g" == 640x480+* ]] || fail "windowed again: the client area is $g, not 640x480"
[ "$g" = "$started" ] || fail "windowed again: the client area is $g, not where it was ($started)"
pos=${g#*+}
import -window root -crop "640x480+${pos}" +repage "$scratch/windowed.png"
expect_pixel "$scratch/windowed.png" 100 100 00ff00 "windowed"
expect_pixel "$scratch/windowed.png" 330 100 ff0000 "windowed"
expect_pixel "$scratch/windowed.png" 100 250 ff0000 "windowed"
touch "$scratch/windowed.seen"
pass "back to windowed: a 640x480 client area showing the frame unscaled"

close_by_message
wait_exit "$app_pid" 300
[ "$app_rc" -eq 0 ] || fail "exit code $app_rc: $(tail -n 20 "$scratch/out.txt")"
log="$scratch/Log.txt"
log_in_order "$log" "full screen run" "ウインドウスタイルをフルスクリーンモード用に変更します... 完了" "画面モード変更処理は正常に終了しました" \
  "ウインドウスタイルをウインドウモード用に変更します... 完了" "画面モード変更処理は正常に終了しました" \
  "Direct3D11 のオブジェクト合計数 : 0" "Alloc num:0"
grep -F "Alloc num:" "$log" | tail -n 1 | grep -q -F "Alloc num:0" || fail "allocations left at shutdown"
pass "closed: exit 0, no Direct3D 11 object or allocation left"
