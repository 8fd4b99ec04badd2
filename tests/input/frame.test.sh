#!/usr/bin/env bash
# Input that a game polls once a frame is never lost: while the input probe draws at 30 frames
# a second, xdotool taps keys for 5 ms each and clicks for 5 ms each, faster than the frames
# come. CountKeyPresses and CountKeyReleases must add up to every tap, key by key, and
# TakeMouseClick must hand back every click, in order, at the place it was made.
source "$(dirname "$0")/../e2e/e2e-lib.sh"

dir=$scratch/frame
out=$dir/report.txt
mkdir -p "$dir"
(cd "$dir" && exec wine "$build/input_probe.exe" frame report.txt </dev/null >/dev/null 2>&1) &
app_pid=$!
e2e_pids+=("$app_pid")
wait_window "$app_pid" "$dir"
wine "$build/closewindow.exe" --front </dev/null >/dev/null 2>&1 || true
xdotool windowfocus "$window_id" 2>/dev/null || true
sleep 0.5

# 20 taps of 5 ms, 15 ms apart (no delay of xdotool's own after a key): several taps fall
# into one frame of 33 ms. Five keys, among
# them an extended one (Left) and a modifier (Shift), four taps each.
taps=()
for key in a space Left Shift_L Control_R; do
  for i in 1 2 3 4; do taps+=(keydown --delay 0 "$key" sleep 0.005 keyup --delay 0 "$key" sleep 0.015); done
done
xdotool "${taps[@]}"

# 10 clicks of 5 ms at ten places, left and right buttons by turns.
clicks=()
expected_clicks=()
for i in 0 1 2 3 4 5 6 7 8 9; do
  x=$((40 + i * 55)) y=$((30 + i * 40))
  if ((i % 2)); then button=3 bit=2; else button=1 bit=1; fi
  clicks+=(mousemove --window "$window_id" "$x" "$y" sleep 0.01 mousedown "$button" sleep 0.005 mouseup "$button" sleep 0.005)
  expected_clicks+=("click $bit $x $y")
done
xdotool "${clicks[@]}"
sleep 1

close_by_alt_f4 "$window_id"
wait_exit "$app_pid" 300
[ "$app_rc" -eq 0 ] || fail "exit code $app_rc"
check_clean_log "$dir/Log.txt" "frame"
report=$(tr -d '\r' <"$out")

# Per key code: A 30, Space 57, Left 203, left Shift 42, right Control 157.
sum() { awk -v kind="$1" -v code="${2:-}" '$1 == kind && (code == "" || $2 == code) {s += $3} END {print s + 0}' <<<"$report"; }
for code in 30 57 203 42 157; do
  [ "$(sum press $code)" = 4 ] || fail "key $code: 4 taps, CountKeyPresses summed to $(sum press $code)"
  [ "$(sum release $code)" = 4 ] || fail "key $code: 4 taps, CountKeyReleases summed to $(sum release $code)"
done
[ "$(sum press)" = 20 ] || fail "20 taps, CountKeyPresses summed to $(sum press)"
# Without a tap shorter than a frame landing in one frame with another, this test shows nothing.
grep -qE '^press [0-9]+ [2-9]$' <<<"$report" || fail "no frame saw two taps of one key: the taps were not faster than the frames"
pass "20 taps of 5 ms: CountKeyPresses and CountKeyReleases count each"

got_clicks=$(grep '^click ' <<<"$report" || true)
[ "$got_clicks" = "$(printf '%s\n' "${expected_clicks[@]}")" ] ||
  fail "clicks: expected $(printf '%s/' "${expected_clicks[@]}"), TakeMouseClick gave $(tr '\n' '/' <<<"$got_clicks")"
pass "10 clicks of 5 ms: TakeMouseClick returns each, in order, at its place"

# The pace itself is the frame benchmark's to show (bench/frame); here it is only reported.
echo "note: SetFrameRate(30), mean frame time $(awk '/^frames / {print $4}' <<<"$report") ms"
