#!/usr/bin/env bash
# Sound as a person would hear it: the sound player plays through XAudio2 and Wine's ALSA driver
# into a WAV file (ALSA's file plugin over its null plugin, configured for this test alone), and
# check_capture.py measures pitch, level, length, pan, the sum of two voices, the loop seams and
# the fade at a stop. The stream comes from data.ova. Then the same program with no audio device
# runs silent and exits 0. Under load Wine's mixer can drop out: such a run is tried again; when
# every try has dropouts and is right apart from them, the test is skipped (exit 77), not passed.
sound_dir=$(cd "$(dirname "$0")" && pwd)
source "$sound_dir/../e2e/e2e-lib.sh"
python=/usr/bin/python3 # Debian's, with numpy
[ -f "$build/sound_player.exe" ] || fail "sound_player.exe is missing"
ovarc=$(ls "$build"/native-tools/ovarc 2>/dev/null | head -n 1)
[ -x "$ovarc" ] || fail "the build machine's ovarc is missing"

# Fixtures: the tone, and the Ogg files oggenc makes; data/ goes into data.ova.
"$python" "$sound_dir/make_fixtures.py" "$scratch/fixtures" || fail "make_fixtures.py failed"
"$ovarc" pack "$scratch/fixtures/data.ova" "$scratch/fixtures/data" >/dev/null || fail "ovarc could not pack data.ova"
rm -rf "$scratch/fixtures/data"

mkdir -p "$scratch/alsa/alsa" "$scratch/noalsa"
cat >"$scratch/alsa/alsa/asoundrc" <<'EOF'
pcm.!default { type plug; slave { pcm "tofile"; format S16_LE } }
pcm.tofile { type file; slave.pcm "null"; format "wav"
  file { @func getenv vars [ AUDIO_CAPTURE_FILE ] default "/dev/null" } }
EOF
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d alsa /f >/dev/null 2>&1 || fail "reg add failed"

# Runs the player in mode $1 in a fresh folder $2 with ALSA's configuration from $3; sets
# app_rc and app_dir.
run_player() {
  local mode=$1 dir=$2 config=$3
  rm -rf "$dir"
  cp -r "$scratch/fixtures" "$dir"
  (cd "$dir" && XDG_CONFIG_HOME="$config" AUDIO_CAPTURE_FILE="$dir/capture.wav" \
     exec wine "$build/sound_player.exe" "$mode" </dev/null >/dev/null 2>&1) &
  app_pid=$!
  app_dir=$dir
  e2e_pids+=("$app_pid")
  wait_exit "$app_pid" 1200
}

skipped=0
for mode in effects music; do
  verdict=""
  for try in 1 2; do
    run_player "$mode" "$scratch/$mode-$try" "$scratch/alsa"
    [ "$app_rc" = 0 ] || fail "$mode: the player exited with $app_rc ($(tr '\n' '/' <"$app_dir/report.txt" 2>/dev/null))"
    grep -q -F "XAudio2 の初期化....成功" "$app_dir/Log.txt" || fail "$mode: XAudio2 did not start (see $app_dir/Log.txt)"
    rc=0
    "$python" "$sound_dir/check_capture.py" "$mode" "$app_dir/capture.wav" >"$app_dir/check.txt" 2>&1 || rc=$?
    cat "$app_dir/check.txt"
    [ "$rc" = 0 ] && { verdict=pass; break; }
    [ "$rc" = 3 ] || fail "$mode: the capture is wrong (see above)"
    echo "$mode: try $try had dropouts of Wine's mixer; right apart from them"
    verdict=dropout
  done
  if [ "$verdict" = pass ]; then pass "$mode: the capture holds"; else skipped=1; fi
  log_in_order "$app_dir/Log.txt" "$mode" "サウンドの初期化開始" "サウンドの初期化終了" "サウンドの終了処理開始" "サウンドの終了処理終了"
done
grep -q -F "解放されていないサウンドハンドル" "$scratch/music-1/Log.txt" || fail "music: the sound left at shutdown was not listed"
pass "the sound left at shutdown is listed and released"

# No audio device: no ALSA configuration at all. Everything still works, positions move by the
# clock, and one line says so.
run_player effects "$scratch/silent" "$scratch/noalsa"
[ "$app_rc" = 0 ] || fail "silent: the player exited with $app_rc"
grep -q -F "サウンドは無音で動作します" "$app_dir/Log.txt" || fail "silent: no line about running silent"
[ "$(grep -c -F "サウンドは無音で動作します" "$app_dir/Log.txt")" = 1 ] || fail "silent: the line comes more than once"
grep -q '^result 0' "$app_dir/report.txt" || fail "silent: the player's calls failed ($(tr '\n' '/' <"$app_dir/report.txt"))"
pass "no device: the player runs silent and exits 0"

if [ "$skipped" = 1 ]; then
  echo "SKIPPED: every try had dropouts of Wine's mixer under load (the sound was right apart from them)"
  exit 77
fi
