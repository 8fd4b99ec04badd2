#!/usr/bin/env bash
# Test machine set-up, not part of the program: Wine has no "メイリオ", so the prefix maps
# that family to a COLR emoji font ("Twemoji Mozilla"), with which Direct2D draws the
# Japanese text by fallback and the emoji in colour, as Windows would.
set -euo pipefail
build=$1
npmdir="$build/npm"
ttf="$build/twemoji.ttf"
if [ ! -f "$ttf" ]; then
  mkdir -p "$npmdir"
  npm install --prefix "$npmdir" --no-audit --no-fund --silent twemoji-colr-font >/dev/null
  woff2=$(find "$npmdir/node_modules/twemoji-colr-font" -name 'twemoji.woff2' | head -n 1)
  /usr/bin/python3 - "$woff2" "$ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1]); f.flavor = None; f.save(sys.argv[2])
PY
fi
cp "$ttf" "$WINEPREFIX/drive_c/windows/Fonts/twemoji.ttf"
reg="$build/font-standin.reg"
/usr/bin/python3 - "$reg" <<'PY'
import sys
text = """REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]
"Twemoji Mozilla (TrueType)"="twemoji.ttf"

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"メイリオ"="Twemoji Mozilla"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]
"メイリオ"="Twemoji Mozilla"
"""
open(sys.argv[1], "wb").write(b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le"))
PY
wine regedit "$reg" >/dev/null 2>&1
wineserver -w
