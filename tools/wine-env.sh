#!/usr/bin/env bash
# Sourced by the run and test commands: the project's own Wine prefix (Windows 10, no Mono
# or Gecko prompts, a stand-in for the "メイリオ" font), a display, and a persistent
# wineserver. Everything started here is stopped by orvex_env_stop, by process id.
# Expects $build (the build folder) to be set.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
ORVEX_XVFB_PID=""

orvex_env_prefix() {
  local tools; tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  if [ ! -f "$WINEPREFIX/.orvex-ready" ]; then
    echo "Creating the Wine prefix in $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    bash "$tools/wine-font.sh" "$build"
    wineserver -w
    touch "$WINEPREFIX/.orvex-ready"
  fi
  # A crashing program ends at once with its exception code: Wine's debugger, started by
  # default, can wait on the display until a test's time-out.
  if [ ! -f "$WINEPREFIX/.orvex-nodebugger" ]; then
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.orvex-nodebugger"
  fi
}

# A virtual 1024 x 768 display of the given colour depth (24 unless told) on a free number:
# sets DISPLAY and ORVEX_XVFB_PID.
orvex_xvfb_start() {
  local n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "1024x768x${1:-24}" -nolisten tcp >/dev/null 2>&1 &
  ORVEX_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "The virtual display did not start" >&2; return 1
}

orvex_env_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  orvex_xvfb_start 24
}

orvex_env_start() {
  orvex_env_display
  orvex_env_prefix
  # A server already running for this prefix (another run of ours) answers with an error: keep it.
  wineserver -p || true
  # Wine's service processes start with the first program and keep its output pipes open;
  # started here on /dev/null, they no longer hold up CTest waiting for a test's output.
  wine wineboot </dev/null >/dev/null 2>&1 || true
}

orvex_env_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$ORVEX_XVFB_PID" ]; then kill "$ORVEX_XVFB_PID" 2>/dev/null || true; wait "$ORVEX_XVFB_PID" 2>/dev/null || true; fi
}
