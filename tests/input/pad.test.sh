#!/usr/bin/env bash
# Joypads without hardware: a stand-in xinput1_4.dll (tests/input/standin) reports one
# connected controller with states the probe sets and records the motor speeds it is sent.
# It is installed into the system folder of a Wine prefix of this test's own, with a native
# override; the library loads XInput from the system folder only. The probe reads the pad
# through the public functions and vibrates it; this test checks the log lines of the found
# controller, QueryPadCount, QueryPadState (buttons, dead zone and scaling) and the motors.
source "$(dirname "$0")/../e2e/e2e-lib.sh"

prefix=$build/testrun/input-padprefix
export WINEPREFIX=$prefix
stop_pad_server() { wineserver -k >/dev/null 2>&1 || true; }
trap 'e2e_stop_all; stop_pad_server' EXIT
plain_prefix
cp "$build/standin/xinput1_4.dll" "$prefix/drive_c/windows/system32/xinput1_4.dll"
wineserver -p

dir=$scratch/pad
mkdir -p "$dir"
(cd "$dir" && WINEDLLOVERRIDES="mscoree,mshtml=;xinput1_4=n" exec wine "$build/input_probe.exe" pad report.txt </dev/null >/dev/null 2>&1) &
app_pid=$!
e2e_pids+=("$app_pid")
wait_exit "$app_pid" 1200
report=$(tr -d '\r' <"$dir/report.txt")
[ "$app_rc" -eq 0 ] || fail "exit code $app_rc (report: $report)"

log_in_order "$dir/Log.txt" "pad" "XInput DLL の読み込み中... 成功" "XInput 対応コントローラーのチェックを開始します" \
  "XInput 対応コントローラー No.0 をチェック" "XInput 対応コントローラー No.0 の接続を確認しました" \
  "XInput 対応コントローラー No.0 を入力ナンバー 0 で登録します" "XInput 対応コントローラー No.1 の接続は確認できませんでした" \
  "XInput 対応コントローラー No.3 の接続は確認できませんでした" "XInput 対応コントローラーのチェック完了" \
  "DirectInput 関連の初期化は正常に終了しました" "DirectInput 関連の終了処理... 完了"
pass "the log shows the controller found and registered as input number 1"

grep -qx "padcount 1" <<<"$report" || fail "QueryPadCount: $(grep padcount <<<"$report")"
# Raw state (buttons, LX LY RX RY, LT RT) -> result, pad bits, X Y Rx Ry, LT RT. XInput's Y
# grows upwards, the library's downwards; 0.35 of each half is the dead zone.
expected=(
  "state 0000 0 0 0 0 0 0 -> 0 0 0 0 0 0 0 0"
  "state 1001 22118 -22119 0 11000 10 200 -> 0 11 500 500 0 0 10 200"
  "state 2008 32767 32767 -32768 -32768 255 0 -> 0 28 1000 -1000 -1000 1000 255 0"
  "state F3F0 -11000 0 0 0 0 0 -> 0 3FF0 0 0 0 0 0 0"
  "bad -1 -1 -1"
  "vibrate 0"
)
for line in "${expected[@]}"; do
  grep -qxF "$line" <<<"$report" || fail "expected \"$line\"; report: $(grep -E '^(state|bad|vibrate)' <<<"$report" | tr '\n' '/')"
done
pass "QueryPadState: buttons, dead zone and scaling"

# SetPadVibration(1, 500, 300): both motors at 500/1000 at once, stopped after 300 ms.
calls=$(grep '^call ' <<<"$report")
first=$(head -n 1 <<<"$calls")
read -r _ left right at <<<"$first"
[ "$left" = 32767 ] && [ "$right" = 32767 ] && [ "$at" -lt 100 ] || fail "first motor call: '$first'"
stop=$(awk '$1 == "call" && $2 == 0 && $3 == 0 {print; exit}' <<<"$calls")
[ -n "$stop" ] || fail "the motors were never stopped: $(tr '\n' '/' <<<"$calls")"
read -r _ _ _ at <<<"$stop"
[ "$at" -ge 290 ] && [ "$at" -le 600 ] || fail "the motors stopped after $at ms, not about 300"
pass "SetPadVibration reaches the controller and stops after its time ($at ms)"

resent=$(awk '$1 == "resent" {print $2}' <<<"$report")
[ "${resent:-0}" -ge 2 ] && [ "$resent" -le 4 ] || fail "in 2.5 s of stopped motors the state was sent ${resent:-0} times, not about once a second"
pass "the stopped state is resent about once a second ($resent times in 2.5 s)"
