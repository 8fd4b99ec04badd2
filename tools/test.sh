#!/usr/bin/env bash
# Builds Orvex and runs every test: installs what is missing, builds, prepares the Wine prefix
# and a display, and runs CTest: the Windows build under Wine, then the native build of the
# portable modules (unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, and about
# 20 s of every fuzz target on its seed corpus). Everything it starts is stopped again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEX_BUILD:-$root/build}
bash "$root/tools/setup-packages.sh"
ORVEX_BUILD=$build bash "$root/tools/build.sh"
source "$root/tools/wine-env.sh"
trap orvex_env_stop EXIT
orvex_env_start
cd "$build"
status=0
ctest --output-on-failure -j 2 "$@" || status=$?
if [ -d "$build-native-check" ]; then
  ctest --test-dir "$build-native-check" --output-on-failure -j 2 "$@" || status=$?
fi
exit $status
