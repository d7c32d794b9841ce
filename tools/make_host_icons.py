#!/usr/bin/env python3
"""Writes the host's icon set from the application mark drawn by make_icon.py.

    python3 tools/make_host_icons.py host/icons

Writes 32x32.png, 128x128.png, 128x128@2x.png, icon.ico (PNG entries of 16 to 256 pixels), icon.icns and
32x32.rgba (the raw 32 x 32 RGBA pixels the host compiles in as its default window icon).
"""
import os
import struct
import sys

import make_icon


def render(size):
    """The mark at `size` pixels: the 512-pixel drawing averaged over square blocks (premultiplied)."""
    big = make_icon.SIZE
    step = big // size
    full = [[make_icon.pixel(x, y) for x in range(big)] for y in range(big)]
    out = bytearray()
    for by in range(size):
        for bx in range(size):
            acc = [0, 0, 0, 0]
            for y in range(by * step, (by + 1) * step):
                for x in range(bx * step, (bx + 1) * step):
                    r, g, b, a = full[y][x]
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = step * step
            alpha = acc[3]
            if alpha == 0:
                out += b"\0\0\0\0"
            else:
                out += bytes(round(c / alpha) for c in acc[:3]) + bytes([round(alpha / n)])
    return bytes(out)


def png(size, rgba):
    rows = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + make_icon.chunk(b"IHDR", header)
            + make_icon.chunk(b"IDAT", make_icon.zlib.compress(rows, 9)) + make_icon.chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


def icns(images):
    kinds = {32: b"ic11", 64: b"ic12", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(kinds[size] + struct.pack(">I", 8 + len(image)) + image for size, image in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    sizes = [16, 32, 64, 128, 256]
    rgba = {size: render(size) for size in sizes}
    pngs = {size: png(size, rgba[size]) for size in sizes}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico([(s, pngs[s]) for s in sizes]),
        "icon.icns": icns([(s, pngs[s]) for s in (32, 64, 128, 256)]),
        "32x32.rgba": rgba[32],
    }
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_host_icons.py OUT_DIR")
    main(sys.argv[1])
