#!/usr/bin/env bash
# Keyboard, text and mouse as a person would use them: the input probe shows its window,
# xdotool holds and releases keys, types text, moves, clicks and turns the wheel, and the
# probe's report of the public input functions follows. Run twice: with DirectInput 8, and
# with dinput8.dll unavailable, where start-up falls back to the multimedia joysticks and
# keys still work. Both runs end by Alt+F4 with exit code 0 and a clean log.
source "$(dirname "$0")/../e2e/e2e-lib.sh"

# Starts the probe in folder $1 with the DLL overrides $2; sets app_pid, app_dir and out.
start_probe() {
  app_dir=$1
  out=$app_dir/report.txt
  mkdir -p "$app_dir"
  (cd "$app_dir" && WINEDLLOVERRIDES="$2" exec wine "$build/input_probe.exe" keys report.txt </dev/null >/dev/null 2>&1) &
  app_pid=$!
  e2e_pids+=("$app_pid")
}

mark_now() { mark=$(wc -l <"$out"); }
# Waits up to 5 s for a report line after the mark that matches the regular expression.
expect_line() {
  local re=$1 what=$2 i
  for ((i = 0; i < 50; i++)); do
    tail -n +"$((mark + 1))" "$out" | tr -d '\r' | grep -qE -- "$re" && return 0
    sleep 0.1
  done
  fail "$what: no report line matching '$re' (report: $(tail -n 5 "$out" | tr '\n' '/'))"
}
# The text typed since the mark, from the probe's "char XXXX" lines (UTF-16 units).
typed_since_mark() {
  tail -n +"$((mark + 1))" "$out" | python3 -c '
import sys
units = bytes().join(int(l.split()[1], 16).to_bytes(2, "little") for l in sys.stdin if l.startswith("char "))
print(units.decode("utf-16-le", "replace"), end="")'
}
wheel_since_mark() { tail -n +"$((mark + 1))" "$out" | awk '/^wheel / {s += $2} END {print s + 0}'; }

run_round() {
  local round=$1 overrides=$2 dir=$scratch/$1
  start_probe "$dir" "$overrides"
  wait_window "$app_pid" "$dir"
  wine "$build/closewindow.exe" --front </dev/null >/dev/null 2>&1 || true
  xdotool windowfocus "$window_id" 2>/dev/null || true
  sleep 0.5

  # Held keys, alone and together, appear while held and go when released.
  mark_now; xdotool keydown a; expect_line '^keys 30 \|' "$round: A held"
  xdotool keydown space; expect_line '^keys 30 57 \|' "$round: A and Space held"
  xdotool keyup a; expect_line '^keys 57 \|' "$round: A released, Space held"
  xdotool keyup space; expect_line '^keys \|' "$round: all released"
  pass "$round: held keys in IsKeyDown and QueryKeyboard"

  # Typed text comes out in order. The delay keeps each key apart from the last, as a
  # person's typing is (the library drops a repeat of one character within 40 ms). Keys that
  # xdotool remaps to non-Latin symbols never reach Wine's keyboard on a bare X server, so
  # Japanese text (WM_CHAR of any UTF-16 unit) is covered by the unit tests instead.
  sleep 0.5; mark_now
  xdotool type --delay 90 'Orvex, ok!'
  for ((i = 0; i < 50; i++)); do [ "$(typed_since_mark)" = 'Orvex, ok!' ] && break; sleep 0.1; done
  [ "$(typed_since_mark)" = 'Orvex, ok!' ] || fail "$round: typed 'Orvex, ok!', TakeTypedChar gave '$(typed_since_mark)'"
  pass "$round: typed text in TakeTypedChar"

  # The mouse: position in draw-screen pixels (the window is not scaled), each button.
  mark_now; xdotool mousemove --window "$window_id" 100 80
  expect_line '\| mouse 100 80 \| buttons 0$' "$round: mouse moved to 100,80"
  mark_now; xdotool mousemove --window "$window_id" 613 451
  expect_line '\| mouse 613 451 \| buttons 0$' "$round: mouse moved to 613,451"
  local button bit
  for button in 1:1 3:2 2:4; do
    bit=${button#*:}
    mark_now; xdotool mousedown "${button%:*}"; expect_line "\| buttons $bit\$" "$round: X button ${button%:*} down"
    xdotool mouseup "${button%:*}"; expect_line '\| buttons 0$' "$round: X button ${button%:*} up"
  done
  pass "$round: mouse position and buttons"

  mark_now; xdotool click 4 click 4 click 4
  for ((i = 0; i < 50; i++)); do [ "$(wheel_since_mark)" = 3 ] && break; sleep 0.1; done
  [ "$(wheel_since_mark)" = 3 ] || fail "$round: three notches up read as $(wheel_since_mark)"
  mark_now; xdotool click 5
  for ((i = 0; i < 50; i++)); do [ "$(wheel_since_mark)" = -1 ] && break; sleep 0.1; done
  [ "$(wheel_since_mark)" = -1 ] || fail "$round: one notch down read as $(wheel_since_mark)"
  pass "$round: wheel notches in TakeMouseWheel"

  close_by_alt_f4 "$window_id"
  wait_exit "$app_pid" 300
  [ "$app_rc" -eq 0 ] || fail "$round: exit code $app_rc"
  check_clean_log "$dir/Log.txt" "$round"
}

run_round dinput "mscoree,mshtml="
log_in_order "$scratch/dinput/Log.txt" "dinput" "XInput DLL の読み込み中... 成功" "DirectInput8 の取得を試みます...成功" \
  "XInput 対応コントローラー No.0 をチェック" "XInput 対応コントローラー No.3 の接続は確認できませんでした" \
  "マウスデバイスの初期化... 初期化成功" "キーボードデバイスの初期化... 初期化成功" \
  "DirectInput 関連の初期化は正常に終了しました" "DirectInput 関連の終了処理... 完了"
pass "dinput: the input block of the log"

run_round nodinput "mscoree,mshtml=;dinput8="
log_in_order "$scratch/nodinput/Log.txt" "nodinput" "XInput DLL の読み込み中... 成功" \
  "DirectInput8 の取得を試みます...取得に失敗。DirectInput を使用しません。" "XInput 対応コントローラーのチェック完了" \
  "パッドの数は 0 個です" "入力関連の初期化をしました" "入力関連の終了処理... 完了"
pass "nodinput: the fallback of the log"
