#!/usr/bin/env bash
# Refreshes the README's tour: the pictures in docs/ and the links to the groups of Orvex.h.
# The pictures are the screenshots of two end-to-end tests, run with ORVEX_SCREENSHOT_DIR:
#   docs/sprites.png                    tests/examples/sprites.test.sh
#   docs/game.png, docs/game-title.png  tests/examples/game.test.sh, which plays the game
# and each "Orvex.h#L<line>" link of the tour is set to the line of its "// ---- Group ----".
# Builds what the tests run into build/ (or $ORVEX_BUILD); stops everything it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVEX_BUILD:-$root/build}
docs=$root/docs

bash "$root/tools/setup-packages.sh"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target sprites game closewindow

source "$root/tools/wine-env.sh"
trap orvex_env_stop EXIT
orvex_env_start
mkdir -p "$docs"
ORVEX_SCREENSHOT_DIR=$docs bash "$root/tests/examples/sprites.test.sh" "$build"
ORVEX_SCREENSHOT_DIR=$docs bash "$root/tests/examples/game.test.sh" "$build"

python3 - "$root/README.md" "$root/Source/Library/Include/Orvex.h" <<'PY'
import re, sys
readme, header = sys.argv[1], sys.argv[2]
lines = {}
for n, line in enumerate(open(header, encoding="utf-8"), 1):
    m = re.match(r"// ---- (.+?) ----", line)
    if m:
        lines.setdefault(m.group(1), n)
text = open(readme, encoding="utf-8").read()
def link(m):
    name = m.group(1)
    return "[%s](Source/Library/Include/Orvex.h#L%d)" % (name, lines[name]) if name in lines else m.group(0)
open(readme, "w", encoding="utf-8").write(re.sub(r"\[([^\]]+)\]\(Source/Library/Include/Orvex\.h#L\d+\)", link, text))
PY
echo "Refreshed: $docs/sprites.png, $docs/game.png, $docs/game-title.png and the README's links to Orvex.h"
