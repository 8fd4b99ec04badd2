# Reads ImageMagick's txt: dump of the client area and counts, in the band where the line of
# text stands (top 100 rows, left 360 columns: 44-pixel text, with room for the DPI), light grey text pixels and the emoji's yellow;
# everywhere else, pixels that are not black.
/^#/ { next }
{
  split($1, xy, /[,:]/); x = xy[1] + 0; y = xy[2] + 0
  gsub(/[()]/, "", $2); split($2, c, ","); r = c[1] + 0; g = c[2] + 0; b = c[3] + 0
  if (y < 100 && x < 360) {
    if (r >= 200 && g >= 200 && b >= 200 && r - b < 24 && b - r < 24) grey++
    if (r >= 200 && g >= 150 && b <= 110 && r - b >= 120) yellow++
  } else if (r > 16 || g > 16 || b > 16) {
    stray++
  }
}
END { printf "grey=%d yellow=%d stray=%d\n", grey, yellow, stray }
