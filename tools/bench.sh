#!/usr/bin/env bash
# Builds Orvex and runs every benchmark program (or those named: bash tools/bench.sh memory charcode).
# Each prints its own figures beside a reference measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEX_BUILD:-$root/build}
bash "$root/tools/setup-packages.sh"
ORVEX_BUILD=$build bash "$root/tools/build.sh" >/dev/null
source "$root/tools/wine-env.sh"
trap orvex_env_stop EXIT
orvex_env_start
mkdir -p "$build/benchrun"
cd "$build/benchrun"
names=("$@")
[ ${#names[@]} -eq 0 ] && names=($(cd "$build" && ls bench_*.exe 2>/dev/null | sed 's/^bench_//; s/\.exe$//'))
# Each run's output is kept, so that the end can list one line per benchmark with its ratio:
# the lines a benchmark marks "summary: ", else its last line that gives a ratio.
summary=$(mktemp)
for n in "${names[@]}"; do
  echo "== $n"
  out="$build/benchrun/bench_$n.txt"
  wine "$build/bench_$n.exe" </dev/null | tee "$out" || echo "bench_$n failed" >>"$out"
  if grep -q '^summary: ' "$out"; then
    grep '^summary: ' "$out" | sed 's/^summary: //' >>"$summary"
  else
    line=$(grep -iE 'ratio|[0-9]x' "$out" | tail -n 1 | sed 's/^ *//' || true)
    echo "$n: ${line:-no ratio printed}" >>"$summary"
  fi
done
echo "== summary"
cat "$summary"
rm -f "$summary"
