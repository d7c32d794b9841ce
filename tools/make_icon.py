#!/usr/bin/env python3
"""Draws the application mark and writes it as a 512 x 512 RGBA PNG.

The mark is an orange disc (the interface's accent) holding a white ring broken by two gaps (two arcs chasing each
other, the "sync" of the name) around a small dot; outside the disc the image is transparent. Edges are smoothed by
sampling each pixel on a 4 x 4 grid.

    python3 tools/make_icon.py web/static/favicon.png web/static/icons/icon.png
"""
import math
import struct
import sys
import zlib

SIZE = 512
SAMPLES = 4
GROUND = (0xFF, 0x6D, 0x2F)
MARK = (0xFF, 0xFF, 0xFF)


def in_disc(x, y):
    margin = 16
    return (x - SIZE / 2) ** 2 + (y - SIZE / 2) ** 2 <= (SIZE / 2 - margin) ** 2


def in_mark(x, y):
    dx, dy = x - SIZE / 2, y - SIZE / 2
    r = math.hypot(dx, dy)
    if r <= 36:
        return True
    if not 128 <= r <= 176:
        return False
    # Two gaps of 40 degrees, at the upper right and the lower left.
    angle = math.degrees(math.atan2(-dy, dx)) % 180
    return not 25 <= angle <= 65


def pixel(px, py):
    disc = mark = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x, y = px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES
            if in_disc(x, y):
                disc += 1
                mark += in_mark(x, y)
    if disc == 0:
        return b"\0\0\0\0"
    t = mark / disc
    rgb = bytes(round(g + (m - g) * t) for g, m in zip(GROUND, MARK))
    return rgb + bytes([round(255 * disc / SAMPLES**2)])


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png():
    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(rows, 9))
        + chunk(b"IEND", b"")
    )


def main(paths):
    if not paths:
        sys.exit("usage: make_icon.py OUTPUT.png...")
    data = png()
    for path in paths:
        with open(path, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
