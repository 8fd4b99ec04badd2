#!/usr/bin/env bash
# Every shader variant the package can produce (the start-up set, all 224 2D pixel-shader keys and their 112 forms without an alpha test,
# the 14 + 7 untextured ones, the 3D families, the mask and transfer shaders) compiles with a second
# HLSL front end, glslang, which takes what Wine's compiler cannot (discard, intrinsics, helper
# functions). The list comes from the library itself (test_shaders.exe --list-variants).
# Called by CTest as: bash variants.test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
shaders=$(cd "$here/../../Source/Library/Main/Windows/Direct3D11/Shaders" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v glslangValidator >/dev/null || { echo "glslangValidator is missing (Debian: glslang-tools)"; exit 1; }
wine "$build/test_shaders.exe" --list-variants </dev/null | tr -d '\r' > "$work/list"
count=$(wc -l < "$work/list")
echo "variants listed: $count"
[ "$count" -eq 3180 ] || { echo "expected 3180 variants"; exit 1; }

# glslang starts slowly (about 0.1 s a run on an idle machine, 3061 runs): a run that passed
# is remembered by a hash of everything it compiled (the list, every source, the glslang
# version), and the same inputs are not compiled again.
stamp="$build/shader-variants.passed"
key=$( { cat "$work/list"; cat "$shaders"/*.hlsl "$shaders"/*.hlsli; glslangValidator --version; } | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  echo "all $count variants compiled with these very sources before (stamp $stamp)"
  exit 0
fi
rm -f "$stamp"

# One line: FILE TAB ENTRY TAB PROFILE TAB MACROS (space-separated names).
check() {
  local file entry profile macros stage out
  IFS=$'\t' read -r file entry profile macros <<< "$1"
  case $profile in vs_*) stage=vert ;; *) stage=frag ;; esac
  local defines=()
  for m in $macros; do defines+=("-D$m"); done
  if ! out=$(glslangValidator -D -e "$entry" -S "$stage" -V -o /dev/null -I"$shaders" "${defines[@]}" "$shaders/$file" 2>&1); then
    printf 'FAILED: %s %s %s\n%s\n' "$file" "$entry" "$macros" "$out"
  fi
}

# Two workers (the machine is shared), each over half of the list.
split -n l/2 "$work/list" "$work/part."
for part in "$work"/part.*; do
  ( while IFS= read -r line; do check "$line"; done < "$part" > "$part.out" ) &
done
wait
cat "$work"/part.*.out > "$work/failures"
failed=$(grep -c '^FAILED:' "$work/failures" || true)
if [ "$failed" -ne 0 ]; then
  head -c 20000 "$work/failures"
  echo "$failed of $count variants do not compile"
  exit 1
fi
echo "all $count variants compile"
echo "$key" > "$stamp"
