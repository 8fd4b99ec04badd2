#!/usr/bin/env python3
"""Draws the sprites example's pictures and writes them as PNG files into data/:
sprites.png, a sheet of 4 x 2 frames of 24 x 24 (a glowing orb whose highlight turns once
round it over the eight frames, soft edges in the alpha channel), and background.png, a
640 x 480 night-blue gradient with a faint grid. Run it again after changing the drawing;
the build packs data/ as it is. Only the standard library is used (zlib for the PNG data)."""
import math
import os
import struct
import zlib

FRAME = 24
COLUMNS, ROWS = 4, 2
WIDTH, HEIGHT = 640, 480


def png(path, width, height, rows, alpha):
    """rows: one bytes object per line, RGB or RGBA."""
    kind = 6 if alpha else 2

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, kind, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def clamp(v):
    return max(0, min(255, int(round(v))))


def orb_pixel(frame, x, y):
    """Warm orange orb, radius 10.5, with a highlight that turns with the frame number."""
    cx = cy = FRAME / 2
    dx, dy = x + 0.5 - cx, y + 0.5 - cy
    d = math.hypot(dx, dy)
    coverage = max(0.0, min(1.0, 10.5 - d))  # one-pixel soft edge
    if coverage <= 0:
        return (0, 0, 0, 0)
    angle = frame * 2 * math.pi / (COLUMNS * ROWS)
    hx, hy = cx + 4.5 * math.cos(angle), cy + 4.5 * math.sin(angle)
    glow = max(0.0, 1 - math.hypot(x + 0.5 - hx, y + 0.5 - hy) / 6.5)
    shade = 1 - 0.45 * d / 10.5
    r = 235 * shade + 20 * glow
    g = 120 * shade + 135 * glow
    b = 30 * shade + 180 * glow
    return (clamp(r), clamp(g), clamp(b), clamp(255 * coverage))


def sheet_rows():
    rows = []
    for y in range(FRAME * ROWS):
        row = bytearray()
        for x in range(FRAME * COLUMNS):
            frame = (y // FRAME) * COLUMNS + x // FRAME
            row += bytes(orb_pixel(frame, x % FRAME, y % FRAME))
        rows.append(bytes(row))
    return rows


def background_rows():
    # Blue dominates everywhere and red stays below 40, so a sprite's warm pixels stand out.
    rows = []
    for y in range(HEIGHT):
        t = y / (HEIGHT - 1)
        base = (8 + 24 * t, 16 + 20 * t, 60 + 50 * t)
        row = bytearray()
        for x in range(WIDTH):
            line = 12 if x % 40 == 0 or y % 40 == 0 else 0
            row += bytes((clamp(base[0]), clamp(base[1] + line), clamp(base[2] + line)))
        rows.append(bytes(row))
    return rows


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "sprites.png"), FRAME * COLUMNS, FRAME * ROWS, sheet_rows(), True)
    png(os.path.join(out, "background.png"), WIDTH, HEIGHT, background_rows(), False)


if __name__ == "__main__":
    main()
