# Shared by the end-to-end scripts of this folder (sourced, not a test itself): start the test
# application in a scratch folder, find and close its window as a person would, wait for its
# exit, and read its Log.txt. Everything started here is stopped by process id.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch="$build/testrun/e2e/$(basename "$0" .test.sh)"
rm -rf "$scratch"
mkdir -p "$scratch"
e2e_pids=()

e2e_stop_all() {
  local pid
  for pid in "${e2e_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
}
trap e2e_stop_all EXIT

# Windows of the test application share one class and one display: the scripts that start it
# take turns, so that a window of one never meets a window of another.
exec 9>"$build/testrun/e2e-window.lock"
flock 9

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# Starts Orvex.exe in folder $1; sets app_pid and app_dir.
start_app() {
  app_dir=$1
  mkdir -p "$1"
  (cd "$1" && exec wine "$build/Orvex.exe" </dev/null >/dev/null 2>&1) &
  app_pid=$!
  e2e_pids+=("$app_pid")
}

# Waits (up to $2 tenths of a second, default 600) for process $1 to end; sets app_rc.
wait_exit() {
  local pid=$1 limit=${2:-600} i
  for ((i = 0; i < limit; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "process $pid still running after $((limit / 10)) s"
  app_rc=0
  wait "$pid" || app_rc=$?
}

# Waits until application $1 (run in folder $2, by default the last one started) has finished
# start-up and its X window exists (Wine settles a new top-level X window only after a moment,
# so it is measured then); sets window_geometry (WxH+X+Y) and window_id.
wait_window() {
  local pid=$1 dir=${2:-$app_dir} i info
  for ((i = 0; i < 1200; i++)); do
    kill -0 "$pid" 2>/dev/null || fail "the application ended before showing its window"
    if grep -q -F "ＯＶライブラリの初期化処理終了" "$dir/Log.txt" 2>/dev/null && xwininfo -name Orvex >/dev/null 2>&1; then
      sleep 1
      info=$(xwininfo -name Orvex)
      window_geometry=$(awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                             /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w "x" h "+" x "+" y}' <<<"$info")
      window_id=$(awk '/Window id:/ {print $4; exit}' <<<"$info")
      return 0
    fi
    sleep 0.1
  done
  fail "no started window titled Orvex within 120 s"
}

close_by_message() { wine "$build/closewindow.exe" --wait 5000 </dev/null >/dev/null 2>&1 || fail "closewindow found no window"; }
# Keys go to the foreground window, which another program may hold: bring ours to the front
# first. xdotool's warning about the focus that bare Xvfb reports is noise.
close_by_alt_f4() {
  wine "$build/closewindow.exe" --front </dev/null >/dev/null 2>&1 || true
  xdotool key --window "$1" alt+F4 2>/dev/null
}

# Fails unless every pattern occurs in the log, each on a later line than the one before.
log_in_order() {
  local log=$1 what=$2 last=0 pattern n
  shift 2
  for pattern in "$@"; do
    n=$(grep -n -F -- "$pattern" "$log" | awk -F: -v last="$last" '$1 > last {print $1; exit}')
    [ -n "$n" ] || fail "$what: \"$pattern\" missing or out of order in $log"
    last=$n
  done
}

# The window lines of start-up, in the order they must appear.
startup_lines=("メモリ総量:" "タイマーの精度を検査します" "ソフトの二重起動検査... 二重起動はされていませんでした"
  "ウインドウクラスを登録します... 登録に成功しました" "ウインドウの作成に成功しました" "ウインドウを表示します"
  "ＩＭＥを無効にしました" "ＯＶライブラリの初期化処理終了")
# The lines of a close by the user, then of the library's shutdown.
shutdown_lines=("ウインドウを閉じようとしています" "ウインドウが破棄されようとしています" "ソフトを終了する準備が整いました"
  "ウィンドウ関連の終了処理... 完了")

# A whole clean run's log: start-up, close, shutdown, and an allocation report with no live block.
check_clean_log() {
  local log=$1 what=$2
  [ -f "$log" ] || fail "$what: no $log"
  log_in_order "$log" "$what" "${startup_lines[@]}" "${shutdown_lines[@]}" "Alloc num:0"
  grep -F "Alloc num:" "$log" | tail -n 1 | grep -q -F "Alloc num:0" || fail "$what: the last allocation report lists live blocks"
}

# Makes (once) a bare Wine prefix reporting Windows 10 in $WINEPREFIX, for a test that needs
# a system folder or fonts different from the project's prefix.
plain_prefix() {
  if [ ! -f "$WINEPREFIX/.orvex-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    # A crash ends the program at once instead of starting Wine's debugger.
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.orvex-ready"
  fi
}
