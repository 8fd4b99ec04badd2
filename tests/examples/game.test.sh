#!/usr/bin/env bash
# The example game played as a person would, from a folder holding game.exe and data.ova:
# the title screen, Space to start, the ship moved right with the arrow key and back with the
# mouse, Space held and then the mouse button held to fire, the first meteor shot down (the
# score goes up), then hands off until the meteors have taken the three lives: the game-over
# screen, the high score written to highscore.txt beside the executable, Space back to the
# title, Escape to quit with exit code 0 and a clean log. A second start reads the high score
# back. Screenshots are checked at each step; the sound, played through Wine's ALSA driver into
# a WAV file, must hold the shot effect and the music, whose intro plays once while its loop
# goes on. First of all, without its data the game names the missing file and ends with -1.
# With ORVEX_SCREENSHOT_DIR set, the title and play screenshots are copied there as
# game-title.png and game.png (tools/screenshots.sh refreshes docs/ so).
source "$(dirname "$0")/../e2e/e2e-lib.sh"

exe=$build/examples/game/game.exe
[ -f "$exe" ] || fail "$exe was not built"
[ -f "$build/examples/game/data.ova" ] || fail "data.ova was not packed beside $exe"

# ALSA's file plugin over its null device: whatever Wine plays lands in $AUDIO_CAPTURE_FILE.
mkdir -p "$scratch/xdg/alsa"
cat >"$scratch/xdg/alsa/asoundrc" <<'EOF'
pcm.!default { type plug; slave { pcm "tofile"; format S16_LE } }
pcm.tofile { type file; slave.pcm "null"; format "wav"
  file { @func getenv vars [ AUDIO_CAPTURE_FILE ] default "/dev/null" } }
EOF

start_game() {
  (cd "$dir" && XDG_CONFIG_HOME="$scratch/xdg" AUDIO_CAPTURE_FILE="$dir/$1" exec wine "$dir/game.exe" </dev/null >/dev/null 2>&1) &
  app_pid=$!
  e2e_pids+=("$app_pid")
}

# Waits up to $2 seconds for the $3-th (default first) log line holding $1.
wait_log() {
  local text=$1 limit=$(($2 * 10)) count=${3:-1} i n
  for ((i = 0; i < limit; i++)); do
    n=$(grep -c -F -- "$text" "$dir/Log.txt" 2>/dev/null || true)
    [ "${n:-0}" -ge "$count" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the game ended while waiting for \"$text\""
    sleep 0.1
  done
  fail "no \"$text\" in the log within $2 s"
}

# The window is titled by the game (SetWindowTitle); sets window_geometry and window_id.
find_window() {
  local info
  for ((i = 0; i < 100; i++)); do
    info=$(xwininfo -name Starfall 2>/dev/null) && break
    sleep 0.1
  done
  [ -n "$info" ] || fail "no window titled Starfall"
  window_geometry=$(awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                         /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w "x" h "+" x "+" y}' <<<"$info")
  window_id=$(awk '/Window id:/ {print $4; exit}' <<<"$info")
  [[ "$window_geometry" == 640x480+* ]] || fail "client area is $window_geometry, not 640x480"
}

shot() { import -window root -crop "$window_geometry" +repage "$dir/$1.png"; }

# Counts pixels of a screenshot: `count NAME X1 Y1 X2 Y2 KIND` with KIND one of
#   white   the cores of white text and of bullets (all channels >= 235)
#   yellow  the title's letters (red and green high, blue low)
#   red     the game-over letters
#   ship    the ship's cyan hull; prints "count centre-x" for it
count() {
  convert "$dir/$1.png" -depth 8 rgb:- | python3 -c '
import sys
x1, y1, x2, y2, kind = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
test = {"white": lambda r, g, b: r >= 235 and g >= 235 and b >= 235,
        "yellow": lambda r, g, b: r >= 200 and g >= 170 and b <= 140,
        "red": lambda r, g, b: r >= 200 and g <= 90 and b <= 90,
        "ship": lambda r, g, b: b >= 200 and g >= 150 and r <= 170}[kind]
data = sys.stdin.buffer.read()
n = sx = 0
for y in range(y1, y2):
    for x in range(x1, x2):
        i = (y * 640 + x) * 3
        if test(data[i], data[i + 1], data[i + 2]):
            n += 1; sx += x
print("%d %d" % (n, sx // n if n else -1) if kind == "ship" else n)
' "$2" "$3" "$4" "$5" "$6"
}

focus() {
  wine "$build/closewindow.exe" --front </dev/null >/dev/null 2>&1 || true
  xdotool windowfocus "$window_id" 2>/dev/null || true
}

# Without data.ova beside it: the first missing file named, exit code -1, clean shutdown.
dir="$scratch/nodata"
mkdir -p "$dir"
cp "$exe" "$dir/"
start_game capture.wav
wait_exit "$app_pid" 600
[ "$app_rc" -eq 255 ] || fail "without data: exit code $app_rc, not 255"
grep -q -F 'game: data\sheet.png could not be loaded' "$dir/Log.txt" || fail "without data: the log does not name the missing picture"
grep -F "Alloc num:" "$dir/Log.txt" | tail -n 1 | grep -q -F "Alloc num:0" || fail "without data: live allocations at the end"
grep -q -F "Direct3D11 のオブジェクト合計数 : 0" "$dir/Log.txt" || fail "without data: Direct3D 11 objects left at shutdown"
pass "without its data: the missing file named, exit -1, clean shutdown"

# The game's folder as it would be shipped: the executable and its data, nothing else.
dir="$scratch/run"
mkdir -p "$dir"
cp "$exe" "$build/examples/game/data.ova" "$dir/"

# ---- Loading, then the title ----
start_game capture.wav
wait_log "game: title" 120
find_window
log_in_order "$dir/Log.txt" "start-up" "ＯＶライブラリの初期化処理終了" "game: high score 0" "game: title"
sleep 1.5
shot title
yellow=$(count title 0 60 640 200 yellow)
echo "title: $yellow yellow title pixels"
[ "$yellow" -ge 400 ] || fail "no STARFALL title on the title screen ($yellow yellow pixels)"
pass "loading, then the title screen"

# The game runs at 60 frames a second when the machine keeps up, slower when it is loaded:
# each step below waits for what it must see (up to a time limit), not for a fixed time.
# `until_seen NAME SECONDS CHECK`: screenshots NAME.png until the function CHECK succeeds.
until_seen() {
  local name=$1 end=$((SECONDS + $2)) check=$3
  while :; do
    shot "$name"
    "$check" "$name" && return 0
    [ "$SECONDS" -lt "$end" ] || return 1
    kill -0 "$app_pid" 2>/dev/null || fail "the game ended"
    sleep 0.2
  done
}
# Sets ship_n and ship_x from screenshot $1 (cyan pixels along the bottom).
read_ship() { read -r ship_n ship_x <<<"$(count "$1" 0 380 640 440 ship)"; }
ship_at_centre() { read_ship "$1"; [ "$ship_n" -ge 80 ] && [ "$ship_x" -ge 310 ] && [ "$ship_x" -le 330 ]; }
ship_moved_right() { read_ship "$1"; [ "$ship_n" -ge 80 ] && [ "$ship_x" -ge 380 ]; }
bullets_seen() { bullets=$(count "$1" 300 40 340 380 white); [ "$bullets" -ge 60 ]; }
score_grew() { score_now=$(count "$1" 0 0 260 40 white); [ "$score_now" -ge $((score_before + 15)) ]; }

# ---- Play: the ship at the bottom centre, the score at the top ----
# The window is brought to the front and given the keyboard once; nothing else takes it.
focus
sleep 0.3
xdotool key space
wait_log "game: play" 30
shot play
read_ship play
score_before=$(count play 0 0 260 40 white)
echo "play: ship $ship_n pixels around x=$ship_x, score area $score_before white pixels"
ship_at_centre play || fail "the ship is not at the bottom centre ($ship_n pixels around x=$ship_x)"
[ "$score_before" -ge 40 ] || fail "no score in the top-left corner ($score_before white pixels)"

# ---- Move: right with the arrow key, back to the centre with the mouse ----
xdotool keydown Right
until_seen moved 10 ship_moved_right
xdotool keyup Right
echo "moved: ship $ship_n pixels around x=$ship_x"
ship_moved_right moved || fail "the ship did not move right with the arrow key (x=$ship_x)"
xdotool mousemove --window "$window_id" 320 300
until_seen back 10 ship_at_centre || fail "the ship did not follow the mouse back to x=320 (x=$ship_x)"
echo "mouse: ship $ship_n pixels around x=$ship_x"
pass "the ship moves with the arrow key and follows the mouse"

# ---- Fire: Space held until the first meteor (slow, straight above) is down, then the mouse button ----
xdotool keydown space
until_seen fire 5 bullets_seen || { xdotool keyup space; fail "no bullets above the ship while Space was held ($bullets white pixels)"; }
echo "fire: $bullets white pixels above the ship"
until_seen scored 20 score_grew || { xdotool keyup space; fail "the score did not grow while firing at the first meteor ($score_before -> $score_now white pixels)"; }
xdotool keyup space
echo "score area: $score_before -> $score_now white pixels"
sleep 1   # the bullets of the key leave the screen
xdotool mousedown 1
until_seen clickfire 5 bullets_seen || { xdotool mouseup 1; fail "no bullets above the ship while the mouse button was held ($bullets white pixels)"; }
xdotool mouseup 1
echo "mouse button held: $bullets white pixels above the ship"
pass "Space and the mouse fire; the first meteor scores"

# ---- Lose: hands off while the meteors take the three lives ----
wait_log "game: game over, score" 180
wait_log "game: game over screen" 30
sleep 1.5
shot gameover
red=$(count gameover 0 110 640 220 red)
echo "game over: $red red pixels in the GAME OVER band"
[ "$red" -ge 400 ] || fail "no GAME OVER on the screen ($red red pixels)"
line=$(grep -F "game: game over, score" "$dir/Log.txt" | tr -d '\r')
score=$(sed -E 's/.*score ([0-9]+), high score ([0-9]+).*/\1/' <<<"$line")
high=$(sed -E 's/.*high score ([0-9]+).*/\1/' <<<"$line")
echo "final: $line"
[ "$score" -ge 10 ] && [ "$high" = "$score" ] || fail "score $score and high score $high after shooting a meteor from a high score of 0"
[ -f "$dir/highscore.txt" ] || fail "no highscore.txt beside game.exe"
[ "$(tr -d '\r\n' <"$dir/highscore.txt")" = "$score" ] || fail "highscore.txt holds '$(cat "$dir/highscore.txt")', not $score"
[ ! -e "$dir/highscore.txt.new" ] || fail "the temporary high-score file was left behind"
pass "three lives lost: the game-over screen, score $score written to highscore.txt"

# ---- Back to the title, and quit with Escape ----
# The game-over screen takes a key only after a pause (so that a held fire key cannot skip it),
# then says so at its bottom: wait for that line, as a person would.
prompt_shown() { prompt=$(count "$1" 0 380 640 430 white); [ "$prompt" -ge 100 ]; }
until_seen prompt 30 prompt_shown || fail "the game-over screen never asked for a key ($prompt white pixels)"
xdotool key space
wait_log "game: title" 30 2
sleep 1.5
xdotool key Escape
wait_exit "$app_pid" 300
[ "$app_rc" -eq 0 ] || fail "exit code $app_rc after Escape on the title"
# Escape ends the game's loop (no window close): start-up, then the library's shutdown.
log_in_order "$dir/Log.txt" "game" "${startup_lines[@]}" "game: title" "Alloc num:0"
grep -F "Alloc num:" "$dir/Log.txt" | tail -n 1 | grep -q -F "Alloc num:0" || fail "live allocations at the end"
grep -q -F "Direct3D11 のオブジェクト合計数 : 0" "$dir/Log.txt" || fail "Direct3D 11 objects left at shutdown"
grep -F "失敗" "$dir/Log.txt" && fail "the library logged a failure"
grep -F "game: " "$dir/Log.txt" | tr -d '\r' | sed -E 's/^[0-9]+://' | grep -v -E '^game: (high score [0-9]+|title|play|game over screen|game over, score [0-9]+, high score [0-9]+)$' &&
  fail "the game logged something unexpected"
pass "back to the title, Escape quits: exit 0, clean log"

# ---- What was heard ----
[ -s "$dir/capture.wav" ] || fail "no sound was captured"
sound=$(/usr/bin/python3 "$here/../examples/game_capture.py" "$dir/capture.wav")
echo "$sound" | tr '\n' ' '; echo
eval "$sound"
[ "$shot_frames" -ge 3 ] || fail "the shot effect is not in the capture ($shot_frames frames)"
[ "$intro_spans" = 1 ] || fail "the music's intro was heard $intro_spans times, not once"
awk -v s="$music_seconds" 'BEGIN { exit !(s > 7) }' || fail "the music stopped after $music_seconds s: it did not loop"
pass "the capture holds the shot effect and the music, looped after its intro"

# ---- A second start reads the high score back ----
mv "$dir/Log.txt" "$dir/Log-first.txt"
start_game capture-2.wav
wait_log "game: title" 120
find_window
grep -q -F "game: high score $score" "$dir/Log.txt" || fail "the second start did not read the high score $score"
sleep 1.5
shot title2
if [ -n "${ORVEX_SCREENSHOT_DIR:-}" ]; then
  mkdir -p "$ORVEX_SCREENSHOT_DIR"
  cp "$dir/title2.png" "$ORVEX_SCREENSHOT_DIR/game-title.png"
  cp "$dir/scored.png" "$ORVEX_SCREENSHOT_DIR/game.png"
fi
close_by_message
wait_exit "$app_pid" 300
[ "$app_rc" -eq 0 ] || fail "second start: exit code $app_rc"
check_clean_log "$dir/Log.txt" "second start"
pass "the high score is read back on the next start"
