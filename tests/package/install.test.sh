#!/usr/bin/env bash
# Orvex as a game sees it: cmake --install into a fresh prefix, then examples/minimal, copied
# out of the source tree, configured with nothing but that prefix, built (its data folder
# packed by orvex_add_archive) and run under Wine for a few frames: exit code 0, the line it
# read from data.ova and a clean shutdown in Log.txt. Then the package's bad-input answers:
# a missing data folder stops the configure naming it, and ovarc's argument errors print the
# usage with a non-zero exit.
# Usage: bash install.test.sh BUILD_DIR (the Windows build, already built).
source "$(dirname "$0")/../e2e/e2e-lib.sh"
root=$(cd "$here/../.." && pwd)
work=$build/testrun/package
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

echo "== install"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
[ "$(ls "$prefix/include")" = "Orvex.h" ] || fail "include/ holds more than Orvex.h: $(ls "$prefix/include")"
for f in lib/liborvex.a bin/ovarc bin/ovarc.exe lib/cmake/Orvex/OrvexConfig.cmake lib/cmake/Orvex/OrvexConfigVersion.cmake \
         lib/cmake/Orvex/OrvexArchive.cmake lib/cmake/Orvex/toolchain-mingw64.cmake; do
  [ -e "$prefix/$f" ] || fail "the install has no $f"
done

# The example's own project, with no path into this tree: only the prefix.
configure() { # source folder, build folder
  cmake -S "$1" -B "$2" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Orvex/toolchain-mingw64.cmake" \
        -DCMAKE_BUILD_TYPE=Release
}
echo "== the example against the install"
cp -r "$root/examples/minimal" "$work/minimal"
game=$work/minimal/build
configure "$work/minimal" "$game" > "$work/configure.txt" 2>&1 || { cat "$work/configure.txt"; fail "configuring the example"; }
# (The scratch folders live in the build folder, itself possibly inside the tree.)
grep -rhF "$root/" "$game/CMakeCache.txt" "$prefix/lib/cmake" | grep -vqF "$build/" && fail "the example's configuration names the source tree"
cmake --build "$game" > "$work/build.txt" 2>&1 || { cat "$work/build.txt"; fail "building the example"; }
[ -f "$game/minimal.exe" ] && [ -f "$game/data.ova" ] || fail "no minimal.exe with data.ova beside it"
[ -e "$game/data" ] && fail "a data folder beside the executable would hide the archive"

echo "== a changed data file is packed again"
cp "$game/data.ova" "$work/before.ova"
printf 'Hello again from the packed data folder\n' > "$work/minimal/data/greeting.txt"
touch -d '+2 seconds' "$work/minimal/data/greeting.txt"
cmake --build "$game" > "$work/build2.txt" 2>&1 || { cat "$work/build2.txt"; fail "rebuilding the example"; }
cmp -s "$work/before.ova" "$game/data.ova" && fail "data.ova beside the executable was not packed again after a data change"

echo "== the example under Wine"
(cd "$game" && exec wine ./minimal.exe </dev/null >/dev/null 2>&1) &
app_pid=$!
e2e_pids+=("$app_pid")
wait_window "$app_pid" "$game"
sleep 1 # frames go by
kill -0 "$app_pid" 2>/dev/null || fail "the example ended while its window was open"
# On the screen: the picture's red and white quarters at (64, 64) and the blue rectangle.
import -window root -crop "$window_geometry" +repage "$work/screenshot.png"
pixel() { convert "$work/screenshot.png" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}'; }
for probe in "80 80 #FF2020" "112 112 #FFFFFF" "264 96 #3080F0" "400 300 #000000"; do
  read -r x y want <<<"$probe"
  got=$(pixel "$x" "$y")
  [ "$got" = "$want" ] || fail "pixel ($x, $y) is $got, not $want"
done
close_by_message
wait_exit "$app_pid" 300
[ "$app_rc" -eq 0 ] || fail "the example exited with $app_rc"
check_clean_log "$game/Log.txt" "example"
grep -qF "greeting: Hello again from the packed data folder" "$game/Log.txt" || fail "the example did not log the line of data\\greeting.txt"
grep -qF "picture: loaded" "$game/Log.txt" || fail "the example did not load data\\picture.bmp"
pass "the example ran from the install: exit 0, its changed line read from data.ova"

echo "== bad input"
mkdir -p "$work/nodata"
cp "$root/examples/minimal/main.cpp" "$work/nodata/"
sed 's/FOLDER data/FOLDER missing-data/' "$root/examples/minimal/CMakeLists.txt" > "$work/nodata/CMakeLists.txt"
configure "$work/nodata" "$work/nodata/build" > "$work/nodata.txt" 2>&1 && fail "a missing data folder was accepted"
# CMake wraps long messages: compare with the line breaks taken out.
tr -s ' \n' '  ' < "$work/nodata.txt" | grep -qF "the data folder $work/nodata/missing-data does not exist" || { cat "$work/nodata.txt"; fail "no message naming the missing folder"; }
for args in "" "pack" "pack only-archive" "pack a.ova folder --bogus" "frobnicate x" "list"; do
  set +e
  # shellcheck disable=SC2086
  "$prefix/bin/ovarc" $args > /dev/null 2> "$work/ovarc.txt"; rc=$?
  set -e
  [ $rc -ne 0 ] || fail "ovarc $args exited with 0"
  grep -q "usage: ovarc pack ARCHIVE FOLDER" "$work/ovarc.txt" || { cat "$work/ovarc.txt"; fail "ovarc $args printed no usage"; }
done
pass "a missing data folder and ovarc's argument errors are refused with a clear message"
