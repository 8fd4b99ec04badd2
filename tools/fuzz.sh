#!/usr/bin/env bash
# Runs the fuzz targets of tools/fuzz/targets: tools/fuzz.sh [TARGET|all] [SECONDS]
# (default: all, 60 s each). Each target starts from the corpus it grew in earlier runs
# (<build>/fuzz-corpus/TARGET, where new inputs go), the checked-in corpus tools/fuzz/corpus/TARGET
# (a few inputs that reach the deep paths, so that a fresh build, CI's too, starts there and not
# from the seeds alone) and its seed corpus (written by fuzz_seeds). A finding is saved as
# <build>/fuzz-findings/TARGET-crash-... and ends the script with 1. One summary line per
# target: runs, executions per second, coverage (edges) and features.
# tools/fuzz.sh merge [TARGET|all]: keeps in tools/fuzz/corpus/TARGET the inputs of the grown and
# the checked-in corpus that reach what the seeds do not (libFuzzer's set-cover merge: few inputs), to commit.
# ORVEX_FUZZ_BUILD: the native check build (default build-native-check beside the sources,
# configured and built with clang when missing); ORVEX_FUZZ_JOBS: targets run at once (1);
# ORVEX_FUZZ_FRESH=1: leave the grown corpus out (the checked-in one and the seeds only);
# ORVEX_FUZZ_NO_BUILD=1 / ORVEX_FUZZ_NO_SEEDS=1: use the targets and seeds as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEX_FUZZ_BUILD:-$root/build-native-check}
merge=
if [ "${1:-}" = merge ]; then merge=1; shift; fi
which=${1:-all}
seconds=${2:-60}
jobs=${ORVEX_FUZZ_JOBS:-1}

if [ ! -f "$build/fuzz-targets.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root/tools/native" -B "$build" -DORVEX_NATIVE_CHECKS=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
mapfile -t all < "$build/fuzz-targets.txt"
if [ "$which" = all ]; then targets=("${all[@]}"); else targets=("$which"); fi
for t in "${targets[@]}"; do
  printf '%s\n' "${all[@]}" | grep -qx "$t" || { echo "unknown fuzz target: $t (have: ${all[*]})" >&2; exit 2; }
done
if [ -z "${ORVEX_FUZZ_NO_BUILD:-}" ]; then
  cmake --build "$build" -j 2 --target fuzz_seeds "${targets[@]/#/fuzz_}" >/dev/null
fi
[ -n "${ORVEX_FUZZ_NO_SEEDS:-}" ] || (cd "$build" && ./fuzz_seeds "$build/fuzz-seeds")
mkdir -p "$build/fuzz-findings" "$build/fuzz-logs"

# The checked-in corpus anew: the seeds first, then whatever adds coverage to them; the
# seeds' own files are taken out again (every run reads them from the seed corpus).
merge_one() {
  local t=$1 checked=$root/tools/fuzz/corpus/$1 seeds=$build/fuzz-seeds/$1 work
  work=$(mktemp -d)
  mkdir -p "$work/out" "$checked" "$build/fuzz-corpus/$t"
  cp "$seeds"/* "$work/out/" 2>/dev/null || true
  "$build/fuzz_$t" -set_cover_merge=1 -max_len=65536 -timeout=30 -rss_limit_mb=3072 "$work/out" "$checked" "$build/fuzz-corpus/$t" \
      >"$build/fuzz-logs/$t-merge.txt" 2>&1
  for f in "$seeds"/*; do rm -f "$work/out/$(basename "$f")"; done
  rm -rf "$checked"
  mv "$work/out" "$checked"
  rm -rf "$work"
  echo "$t: $(ls "$checked" | wc -l) files, $(du -sk "$checked" | cut -f1) KiB in tools/fuzz/corpus/$t"
}
if [ -n "$merge" ]; then
  for t in "${targets[@]}"; do merge_one "$t"; done
  exit 0
fi

run_one() {
  local t=$1 corpus=$build/fuzz-corpus/$1 seeds=$build/fuzz-seeds/$1 log=$build/fuzz-logs/$1.txt
  local checked=$root/tools/fuzz/corpus/$1
  if [ -n "${ORVEX_FUZZ_FRESH:-}" ]; then corpus=$(mktemp -d); fi
  mkdir -p "$corpus" "$seeds"
  # New inputs go into the first folder: the build's own, never the checked-in one.
  local dirs=("$corpus" "$seeds")
  if [ -d "$checked" ]; then dirs+=("$checked"); fi
  local rc=0
  # Inputs stay small: the parsers' paths are reached with a few KiB, and small inputs run fast.
  "$build/fuzz_$t" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=3072 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$t-" "${dirs[@]}" >"$log" 2>&1 || rc=$?
  local done_line runs speed
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  local cov ft files
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  files=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$done_line")
  local extra; extra=$(grep -E '^heap operations:' "$log" | tail -1 || true)
  if [ $rc -ne 0 ]; then
    echo "$t: FINDING (exit $rc) after ${runs:-?} runs; see $log and $build/fuzz-findings/"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -5
  else
    echo "$t: ${seconds}s, ${runs:-?} runs, ${speed:-?} exec/s, cov ${cov:-?}, ft ${ft:-?}, corpus ${files:-?}${extra:+; $extra}"
  fi
  if [ -n "${ORVEX_FUZZ_FRESH:-}" ]; then rm -rf "$corpus"; fi
  return $rc
}

failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$jobs" -le 1 ]; then
    run_one "$t" || failed=1
  else
    run_one "$t" &
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then wait -n || failed=1; running=$((running - 1)); fi
  fi
done
while [ $running -gt 0 ]; do wait -n || failed=1; running=$((running - 1)); done
exit $failed
