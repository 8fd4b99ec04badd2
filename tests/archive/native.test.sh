#!/usr/bin/env bash
# Archives across builds: ovarc on the build machine and ovarc.exe under Wine pack and unpack
# the same folders alike with every option, the library's reader (test_archive.exe) reads the
# native archives, and damaged archives end either tool with one line. (The archive tests run
# natively under the sanitizers in the native check build: tools/native/NativeChecks.cmake.)
# Usage: bash native.test.sh BUILD_DIR (the Windows build; the native one is BUILD_DIR-native).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
native=$build-native
work=$build/testrun/archive-native
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$root/tools/native" -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$native" -j 2 --target ovarc >/dev/null
ovarc=$native/ovarc
winovarc=$build/ovarc.exe
[ -x "$ovarc" ] && [ -f "$winovarc" ] && [ -f "$build/test_archive.exe" ] || fail "ovarc, ovarc.exe or test_archive.exe is missing"

rm -rf "$work"
mkdir -p "$work/cross/tree/img/sub" "$work/cross/tree/Mixed Case" "$work/cross/tree/empty dir"
tree=$work/cross/tree
seq 1 2000 | sed 's/$/ line of text, the same words again/' > "$work/lines.txt"
head -c 70000 "$work/lines.txt" > "$tree/text.txt"
head -c 3000 "$tree/text.txt" > "$tree/img/three-thousand.txt"
head -c 2048 "$tree/text.txt" > "$tree/img/sub/two-k.txt"
head -c 2049 /dev/urandom > "$tree/img/sub/noise.bin"
head -c 9000 /dev/zero > "$tree/Mixed Case/Zeros.DAT"
printf 'x' > "$tree/Mixed Case/one"
: > "$tree/empty.txt"
printf 'UTF-8 name' > "$tree/データ.txt"
( cd "$tree" && find . -mindepth 1 -type d | sed 's|^\./||; s|$|/|; s|^|D |' && find . -type f | sed 's|^\./||; s|^|F |' ) > "$work/cross/manifest.txt"

# winepath now and then prints nothing while the wineserver is busy: it is asked again.
toWin() {
  local path
  for _ in 1 2 3 4 5; do
    path=$(winepath -w "$1" 2>/dev/null) && [ -n "$path" ] && { echo "$path"; return 0; }
    sleep 1
  done
  echo "winepath could not map $1" >&2
  return 1
}
option_sets=("" "--no-cipher" "--key k3y" "--raw-header" "--no-lz" "--no-huffman" "--headtail 1 --force-coding"
             "--headtail 4 --force-coding" "--no-lz --headtail 255 --force-coding" "--no-lz --no-huffman --raw-header --no-cipher")
n=0
for opts in "${option_sets[@]}"; do
  n=$((n + 1))
  key=(); name="set$n.ova"
  case "$opts" in *--key*) key=(--key k3y); name="key_k3y.ova" ;; esac
  echo "== ovarc pack $opts"
  # shellcheck disable=SC2086
  "$ovarc" pack "$work/cross/$name" "$tree" $opts >/dev/null || fail "native pack $opts"
  echo "A $name" >> "$work/cross/manifest.txt"
  rm -rf "$work/out"
  "$ovarc" extract "$work/cross/$name" "$work/out" "${key[@]}" || fail "native extract $opts"
  diff -r "$tree" "$work/out" || fail "native round trip $opts"
  rm -rf "$work/out"
  wine "$winovarc" extract "$(toWin "$work/cross/$name")" "$(toWin "$work/out")" "${key[@]}" </dev/null || fail "Windows extract of a native archive $opts"
  diff -r "$tree" "$work/out" || fail "Windows reading of a native archive $opts"
  rm -rf "$work/out"
  # shellcheck disable=SC2086
  wine "$winovarc" pack "$(toWin "$work/win.ova")" "$(toWin "$tree")" $opts </dev/null >/dev/null || fail "Windows pack $opts"
  "$ovarc" extract "$work/win.ova" "$work/out" "${key[@]}" || fail "native extract of a Windows archive $opts"
  diff -r "$tree" "$work/out" || fail "native reading of a Windows archive $opts"
  # Both builds list the same entries, codings and sizes.
  diff <("$ovarc" list "$work/cross/$name" "${key[@]}" | tail -n +2) <("$ovarc" list "$work/win.ova" "${key[@]}" | tail -n +2) || fail "listings differ $opts"
done

echo "== the library's reader on the native archives"
result=$(cd "$work" && ORVEX_ARCHIVE_CROSS=$(toWin "$work/cross") wine "$build/test_archive.exe" --gtest_filter='ArchiveCross.*' </dev/null 2>&1) || { echo "$result"; fail "test_archive.exe on native archives"; }
grep -q '^\[       OK \] ArchiveCross' <<<"$result" || { echo "$result"; fail "the cross test did not run"; }

echo "== damaged archives end both tools with one line"
image=$work/cross/set1.ova
size=$(stat -c %s "$image")
for part in $(seq 0 15); do
  head -c $((size * part / 16)) "$image" > "$work/cut.ova"
  # Every cut for the native tool; a Wine start is slow, so every fourth for the Windows one.
  tools=(native); [ $((part % 4)) -eq 0 ] && tools+=(windows)
  for tool in "${tools[@]}"; do
    set +e
    if [ $tool = native ]; then
      "$ovarc" extract "$work/cut.ova" "$work/cut-out" 2> "$work/err.txt" >/dev/null; rc=$?
    else
      wine "$winovarc" extract "$(toWin "$work/cut.ova")" "$(toWin "$work/cut-out")" </dev/null 2> "$work/err.txt" >/dev/null; rc=$?
    fi
    set -e
    [ $rc -eq 1 ] || fail "$tool ovarc on an archive cut at $part/16 exited with $rc"
    [ "$(grep -c . "$work/err.txt")" -eq 1 ] || { cat "$work/err.txt"; fail "$tool ovarc said more or less than one line"; }
  done
done
set +e
"$ovarc" pack "$work/x.ova" "$work/no such folder" 2> "$work/err.txt"; rc=$?
set -e
[ $rc -ne 0 ] && [ "$(wc -l < "$work/err.txt")" -eq 1 ] || fail "packing a missing folder"
echo "native.test.sh: all checks passed"
