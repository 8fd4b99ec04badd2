#!/usr/bin/env bash
# Builds Orvex and runs a program once, as a person would: installs what is missing, builds
# only the program and the window-closing tool (with what they need; tools/test.sh builds the
# rest: tests, benchmarks, the native builds),
# prepares the Wine prefix and a display, starts the program in out/, takes a screenshot of
# its window's client area, closes the window and waits for the exit. Leaves
# out/screenshot.png and out/Log.txt; stops everything it started, by process id.
# Usage: bash tools/run.sh [PROGRAM]: the test application (build/Orvex.exe) by default, or an
# example by its name (bash tools/run.sh sprites: build/examples/sprites/sprites.exe), whose
# packed data (*.ova beside it) is copied into out/ first, where the program looks for it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEX_BUILD:-$root/build}
out=${ORVEX_OUT:-$root/out}
program=${1:-Orvex}
case "$program" in
  Orvex) exe=$build/Orvex.exe target=Orvex ;;
  */* | .* | *.exe) echo "Usage: bash tools/run.sh [Orvex | EXAMPLE]  (an example is a folder of examples/)" >&2; exit 2 ;;
  *)
    if [ ! -d "$root/examples/$program" ]; then
      echo "No program named $program: the test application is Orvex, the examples are: $(ls "$root/examples" | tr "\n" " ")" >&2
      exit 2
    fi
    exe=$build/examples/$program/$program.exe target=$program ;;
esac
# The window's title: "Orvex" unless the example names its window with SetWindowTitle.
title=""
if [ -f "$root/examples/$program/main.cpp" ]; then
  title=$(sed -n 's/.*SetWindowTitle(L"\([^"]*\)").*/\1/p' "$root/examples/$program/main.cpp" | head -n 1)
fi
title=${title:-Orvex}

bash "$root/tools/setup-packages.sh"
if [ "$program" = Orvex ]; then
  ORVEX_BUILD=$build bash "$root/tools/build.sh" closewindow Orvex
else
  # An example's target exists once the library has what it calls (its folder is added then).
  ORVEX_BUILD=$build bash "$root/tools/build.sh" closewindow
  [ ! -d "$build/examples/$program" ] || ORVEX_BUILD=$build bash "$root/tools/build.sh" "$target"
fi
source "$root/tools/wine-env.sh"

app_pid=""
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  orvex_env_stop
}
trap cleanup EXIT
orvex_env_start

if [ ! -f "$exe" ]; then
  echo "$exe was not built (an example joins the build once the library has what it calls)" >&2
  exit 1
fi
mkdir -p "$out"
rm -f "$out/Log.txt" "$out/screenshot.png"
for archive in "$(dirname "$exe")"/*.ova; do
  [ "$program" = Orvex ] || [ ! -f "$archive" ] || cp "$archive" "$out/"
done
echo "Starting $(basename "$exe") in $out"
(cd "$out" && exec wine "$exe" </dev/null >/dev/null 2>&1) &
app_pid=$!

# The window is up once start-up has ended (Wine settles the X window of a new top-level
# window only after a moment, so its size is read then) and X knows a window of that title.
geometry=""
for _ in $(seq 1200); do
  if ! kill -0 "$app_pid" 2>/dev/null; then break; fi
  if grep -q -F "ＯＶライブラリの初期化処理終了" "$out/Log.txt" 2>/dev/null && xwininfo -name "$title" >/dev/null 2>&1; then
    sleep 1
    geometry=$(xwininfo -name "$title" 2>/dev/null | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {if (w) print w "x" h "+" x "+" y}')
    break
  fi
  sleep 0.1
done
if [ -z "$geometry" ]; then
  rc=0
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "The window did not appear within 120 s" >&2
    kill "$app_pid" 2>/dev/null || true
  fi
  wait "$app_pid" 2>/dev/null || rc=$?
  app_pid=""
  echo "$(basename "$exe") ended without showing its window (exit code $rc); log: $out/Log.txt" >&2
  exit 1
fi
import -window root -crop "$geometry" +repage "$out/screenshot.png"
echo "Window client area $geometry"

# Close it as the close button would, then wait for the process to end.
wine "$build/closewindow.exe" --wait 5000 </dev/null >/dev/null 2>&1 || echo "closewindow found no window" >&2
rc=0
for _ in $(seq 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "$(basename "$exe") did not exit within 30 s of the close; stopping it" >&2
  kill "$app_pid" 2>/dev/null || true
fi
wait "$app_pid" || rc=$?
app_pid=""

echo "Screenshot: $out/screenshot.png"
echo "Log:        $out/Log.txt"
echo "Exit code:  $rc"
[ "$rc" -eq 0 ]
