#!/usr/bin/env python3
"""Makes the game's data: pictures as PNG, effects as WAV, the music as Ogg Vorbis.

    python3 make_data.py OUTPUT_FOLDER

The build runs it (examples/game/CMakeLists.txt) and packs the folder into data.ova. Nothing
is downloaded or drawn by hand: every picture and sound comes from the functions below, with
the standard library alone, and oggenc (Debian's vorbis-tools) encodes the music.

  sheet.png       6 x 2 tiles of 32 x 32: ship (two engine frames), bullet, two meteors, glow;
                  then six explosion frames
  background.png  640 x 480: deep space and the planet's rim that the player defends
  rule.png        640 x 480 grey: the order in which a screen transition uncovers pixels
  shot.wav        a short falling chirp (1.7-2.6 kHz), hurt.wav a low fall, boom.wav a rumble
  music.ogg       a two-second intro, then a four-second loop marked by LOOPSTART/LOOPLENGTH
"""
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

TILE = 32
COLUMNS, ROWS = 6, 2
WIDTH, HEIGHT = 640, 480
RATE = 44100


# ---- pictures ----

def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), each 0-255."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def clamp(v):
    return max(0, min(255, int(round(v))))


def smooth(edge):
    """Coverage of a pixel whose centre is `edge` pixels inside a shape's border."""
    return max(0.0, min(1.0, edge + 0.5))


def inside_triangle(px, py, a, b, c):
    """The distance to the nearest edge: positive inside, negative outside, either winding."""
    winding = 1 if (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) > 0 else -1
    best = 1e9
    for (x1, y1), (x2, y2) in ((a, b), (b, c), (c, a)):
        ex, ey = x2 - x1, y2 - y1
        best = min(best, winding * (ex * (py - y1) - ey * (px - x1)) / math.hypot(ex, ey))
    return best


def ship(x, y, frame):
    px, py = x + 0.5, y + 0.5
    r = g = b = a = 0.0
    # Engine flame under the hull, longer on the second frame.
    flame = 7 if frame == 0 else 10
    if 12 <= px <= 20 and 24 <= py <= 24 + flame:
        t = (py - 24) / flame
        w = 4 * (1 - t)
        cover = smooth(w - abs(px - 16))
        r, g, b, a = 255, 200 - 150 * t, 60, 255 * cover * (1 - t * 0.6)
    # Hull: an arrow head, cyan, lighter along its spine.
    edge = inside_triangle(px, py, (16, 2), (29, 27), (3, 27))
    notch = inside_triangle(px, py, (16, 20), (24, 28), (8, 28))
    cover = smooth(edge) * (1 - smooth(notch))
    if cover > 0:
        spine = max(0.0, 1 - abs(px - 16) / 9)
        hr, hg, hb = 40 + 120 * spine, 170 + 70 * spine, 230 + 25 * spine
        r, g, b = r * (1 - cover) + hr * cover, g * (1 - cover) + hg * cover, b * (1 - cover) + hb * cover
        a = max(a, 255 * cover)
    # Cockpit.
    d = math.hypot((px - 16) / 2.2, (py - 14) / 3.5)
    cover = smooth((1 - d) * 2.5)
    if cover > 0:
        r, g, b = r + (250 - r) * cover, g + (255 - g) * cover, b + (255 - b) * cover
    return (clamp(r), clamp(g), clamp(b), clamp(a))


def bullet(x, y):
    px, py = x + 0.5, y + 0.5
    d = math.hypot((px - 16) / 2.5, max(0.0, abs(py - 16) - 6) / 2.5)
    glow = max(0.0, 1 - d / 2.2)
    core = smooth((1 - d) * 2)
    return (255, clamp(220 + 35 * core), clamp(70 + 185 * core), clamp(255 * max(core, glow * 0.7)))


def meteor(x, y, kind):
    px, py = x + 0.5 - 16, y + 0.5 - 16
    angle = math.atan2(py, px)
    radius = 12.5 + 1.3 * math.sin(3 * angle + kind) + 0.8 * math.sin(7 * angle + 2 * kind)
    d = math.hypot(px, py)
    cover = smooth(radius - d)
    if cover <= 0:
        return (0, 0, 0, 0)
    light = 0.55 + 0.45 * max(-1.0, min(1.0, (-px - py) / (radius * 1.2)))
    base = (150, 105, 75) if kind == 0 else (125, 115, 110)
    shade = 1.0
    for cx, cy, cr in ((-4, -3, 3.5), (5, 4, 2.5), (-2, 6, 2.0), (6, -5, 1.8)):
        e = math.hypot(px - cx, py - cy)
        if e < cr:
            shade = min(shade, 0.62 + 0.3 * (e / cr))
    return tuple(clamp(c * light * shade) for c in base) + (clamp(255 * cover),)


def glow(x, y):
    d = math.hypot(x + 0.5 - 16, y + 0.5 - 16) / 15
    v = max(0.0, 1 - d) ** 2
    return (255, 255, 255, clamp(255 * v))


def explosion(x, y, frame):
    """Six frames: a white flash that grows into an orange fireball and thins into smoke."""
    t = frame / 5
    d = math.hypot(x + 0.5 - 16, y + 0.5 - 16)
    radius = 5 + 10 * t
    wobble = 1.5 * math.sin(5 * math.atan2(y - 16, x - 16) + frame)
    cover = smooth(radius + wobble - d)
    if cover <= 0:
        return (0, 0, 0, 0)
    heat = max(0.0, 1 - d / (radius + 0.01)) * (1 - t) + 0.25 * (1 - t)
    r = 255 * min(1.0, 0.5 + heat * 1.5) * (1 - 0.55 * t)
    g = 255 * min(1.0, heat * 1.3) * (1 - 0.5 * t) + 40 * t
    b = 255 * max(0.0, heat - 0.6) * 2 + 40 * t
    return (clamp(r), clamp(g), clamp(b), clamp(255 * cover * (1 - 0.75 * t)))


def sheet(x, y):
    column, row = x // TILE, y // TILE
    tx, ty = x % TILE, y % TILE
    if row == 1:
        return explosion(tx, ty, column)
    if column <= 1:
        return ship(tx, ty, column)
    if column == 2:
        return bullet(tx, ty)
    if column <= 4:
        return meteor(tx, ty, column - 3)
    return glow(tx, ty)


PLANET_CX, PLANET_CY, PLANET_R = 320, 1460, 1010  # the rim crosses y = 450 at the centre


def background(x, y):
    t = y / HEIGHT
    r, g, b = 10 + 18 * t, 8 + 6 * t, 30 + 30 * t
    # Two faint nebulae.
    for cx, cy, s, (nr, ng, nb) in ((150, 130, 120, (60, 20, 80)), (500, 220, 150, (20, 40, 90))):
        k = math.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * s * s))
        r, g, b = r + nr * k, g + ng * k, b + nb * k
    # The planet: a dark green-blue disc with a bright atmosphere at its rim.
    d = math.hypot(x - PLANET_CX, y - PLANET_CY) - PLANET_R
    if d < 0:
        k = min(1.0, -d / 30)
        r, g, b = 10 + 10 * (1 - k), 40 + 40 * (1 - k), 50 + 80 * (1 - k)
    else:
        haze = math.exp(-d / 9)
        r, g, b = r + 30 * haze, g + 110 * haze, b + 160 * haze
    return (clamp(r), clamp(g), clamp(b), 255)


def rule(x, y):
    """An iris opening from the centre with five soft petals. The game draws the screen it
    leaves only where the rule is darker than a threshold that falls from 255 to 0, so the
    bright centre shows the new screen first and the dark corners last."""
    dx, dy = x - WIDTH / 2, y - HEIGHT / 2
    d = math.hypot(dx, dy) / math.hypot(WIDTH / 2, HEIGHT / 2)
    petals = 0.5 + 0.5 * math.sin(5 * math.atan2(dy, dx))
    v = 255 * (1 - min(1.0, 0.82 * d + 0.18 * petals))
    return (clamp(v), clamp(v), clamp(v), 255)


# ---- sounds ----

def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def sweep(seconds, f0, f1, decay, level):
    out, phase = [], 0.0
    n = int(seconds * RATE)
    for i in range(n):
        t = i / n
        phase += 2 * math.pi * (f0 + (f1 - f0) * t) / RATE
        attack = min(1.0, i / 80)
        out.append(level * attack * math.exp(-decay * t) * (math.sin(phase) + 0.25 * math.sin(2 * phase)))
    return out


def rumble(seconds, level):
    rng = random.Random(7)
    out, low = [], 0.0
    n = int(seconds * RATE)
    for i in range(n):
        t = i / n
        low += (rng.uniform(-1, 1) - low) * (0.25 - 0.2 * t)  # darker as it fades
        out.append(level * min(1.0, i / 60) * (1 - t) ** 2 * low * 2.2)
    return out


NOTE = {"A2": 110.0, "C3": 130.81, "D3": 146.83, "E3": 164.81, "F2": 87.31, "G2": 98.0,
        "A3": 220.0, "C4": 261.63, "D4": 293.66, "E4": 329.63, "G4": 392.0, "A4": 440.0,
        "C5": 523.25, "E5": 659.26, "A5": 880.0}
BEAT = 0.5  # seconds, 120 beats a minute
INTRO_BEATS, LOOP_BEATS = 4, 8


def tone(buffer, start, seconds, freq, level):
    """Adds a soft sine note (no overtones, so the effects stay apart in a spectrum)."""
    first, n = int(start * RATE), int(seconds * RATE)
    for i in range(n):
        env = min(1.0, i / 400) * min(1.0, (n - i) / 2000)
        buffer[first + i] += level * env * math.sin(2 * math.pi * freq * i / RATE)


def music():
    """The intro rises once on A4-A5; the loop is a bass line under a pentatonic tune, and
    every note ends inside the loop so that its seam is silent-safe."""
    total = (INTRO_BEATS + LOOP_BEATS) * BEAT
    buf = [0.0] * int(total * RATE)
    for i, name in enumerate(("A4", "C5", "E5", "A5")):
        tone(buf, i * BEAT, BEAT * 0.95, NOTE[name], 0.22)
    tone(buf, 0, INTRO_BEATS * BEAT * 0.98, NOTE["A2"], 0.18)
    loop0 = INTRO_BEATS * BEAT
    for i, name in enumerate(("A2", "A2", "F2", "F2", "C3", "C3", "G2", "G2")):
        tone(buf, loop0 + i * BEAT, BEAT * 0.9, NOTE[name], 0.22)
    tune = ("E4", "G4", "A4", "G4", "E4", "D4", "C4", "D4", "E4", "A3", "C4", "D4", "E4", "G4", "E4", "D4")
    for i, name in enumerate(tune):
        tone(buf, loop0 + i * BEAT / 2, BEAT / 2 * 0.85, NOTE[name], 0.12)
    return buf


def write_music(path, work):
    samples = music()
    source = os.path.join(work, "music.wav")
    write_wav(source, samples)
    loop_start, loop_length = int(INTRO_BEATS * BEAT * RATE), int(LOOP_BEATS * BEAT * RATE)
    oggenc = shutil.which("oggenc")
    if not oggenc:
        sys.exit("make_data.py: oggenc not found (Debian's vorbis-tools package)")
    subprocess.run([oggenc, "-Q", "-q", "4", "-o", path,
                    "-c", "LOOPSTART=%d" % loop_start, "-c", "LOOPLENGTH=%d" % loop_length, source], check=True)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_data.py OUTPUT_FOLDER")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "sheet.png"), TILE * COLUMNS, TILE * ROWS, sheet)
    write_png(os.path.join(out, "background.png"), WIDTH, HEIGHT, background)
    write_png(os.path.join(out, "rule.png"), WIDTH, HEIGHT, rule)
    write_wav(os.path.join(out, "shot.wav"), sweep(0.22, 2600, 1700, 5.0, 0.45))
    write_wav(os.path.join(out, "hurt.wav"), sweep(0.5, 420, 90, 2.0, 0.6))
    write_wav(os.path.join(out, "boom.wav"), rumble(0.7, 0.8))
    with tempfile.TemporaryDirectory() as work:
        write_music(os.path.join(out, "music.ogg"), work)


if __name__ == "__main__":
    main()
