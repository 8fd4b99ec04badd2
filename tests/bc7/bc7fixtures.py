#!/usr/bin/env python3
"""Pictures for the BC7 fixtures and the reading of the encoder's decoded pictures.

  bc7fixtures.py make OUT.png SEED      a 64 x 64 RGBA picture whose 4 x 4 blocks mix flat
                                        areas, gradients, sharp two- and three-colour edges,
                                        noise, and alpha that follows or ignores the colour, so
                                        that an encoder uses every BC7 mode
  bc7fixtures.py raw IN.png OUT.rgba [ALPHA.png]
                                        the pixels of an 8-bit RGB or RGBA PNG as R, G, B, A bytes
                                        after the width and height (32-bit little-endian); the
                                        alpha comes from ALPHA.png's red when given (the encoder
                                        writes its decoded alpha as a picture of its own)
  bc7fixtures.py modes IN.dds           the BC7 modes found in the blocks of a DX10 DDS file
Only the standard library: the PNG chunks are written and read here.
"""
import random
import struct
import sys
import zlib

SIZE = 64


def write_png(path, width, height, rgba):
    rows = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and color in (2, 6) and interlace == 0, "only 8-bit RGB(A) without interlace"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if color == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            out += px if channels == 4 else px + b"\xff"
    return width, height, out


def make(path, seed):
    rng = random.Random(seed)
    rgba = bytearray(SIZE * SIZE * 4)
    for by in range(0, SIZE, 4):
        for bx in range(0, SIZE, 4):
            kind = rng.randrange(8)
            colors = [[rng.randrange(256) for _ in range(4)] for _ in range(3)]
            alpha_kind = rng.randrange(4)  # opaque, flat, gradient of its own, noise
            for y in range(4):
                for x in range(4):
                    t = (x + y) / 6
                    if kind == 0:    # flat
                        c = colors[0][:3]
                    elif kind == 1:  # gradient
                        c = [int(colors[0][i] * (1 - t) + colors[1][i] * t) for i in range(3)]
                    elif kind == 2:  # two colours split by a line
                        c = colors[0][:3] if x + 2 * y < 5 else colors[1][:3]
                    elif kind == 3:  # three colours in bands
                        c = colors[min(x * 3 // 4, 2)][:3]
                    elif kind == 4:  # noise
                        c = [rng.randrange(256) for _ in range(3)]
                    elif kind == 5:  # two gradients side by side
                        c = [int(colors[x // 2][i] * (1 - y / 3) + colors[2][i] * y / 3) for i in range(3)]
                    elif kind == 6:  # grey ramp
                        c = [int(255 * t)] * 3
                    else:            # checker of two colours
                        c = colors[(x + y) & 1][:3]
                    if alpha_kind == 0:
                        a = 255
                    elif alpha_kind == 1:
                        a = colors[0][3]
                    elif alpha_kind == 2:
                        a = int(255 * (3 - y) / 3)
                    else:
                        a = rng.randrange(256)
                    o = ((by + y) * SIZE + bx + x) * 4
                    rgba[o:o + 4] = bytes(c + [a])
    write_png(path, SIZE, SIZE, rgba)


def modes(path):
    data = open(path, "rb").read()
    assert data[:4] == b"DDS " and data[84:88] == b"DX10", "not a DX10 DDS file"
    found = set()
    for pos in range(148, len(data) - 15, 16):
        first = data[pos]
        found.add(next((m for m in range(8) if first & (1 << m)), -1))
    return sorted(found)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "raw":
        w, h, px = read_png(sys.argv[2])
        if len(sys.argv) > 4:
            aw, ah, alpha = read_png(sys.argv[4])
            assert (aw, ah) == (w, h), "the alpha picture has another size"
            px[3::4] = alpha[0::4]
        open(sys.argv[3], "wb").write(struct.pack("<II", w, h) + px)
    elif sys.argv[1] == "modes":
        print(" ".join(str(m) for m in modes(sys.argv[2])))
