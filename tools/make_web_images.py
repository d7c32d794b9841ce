#!/usr/bin/env python3
"""Draws the web interface's raster images into web/static/.

    python3 tools/make_web_images.py web/static

Writes:
- loading.png (311 x 447): an orange sun setting behind a dark line drawing of mountains above still water, with a
  bird in the sky, on a transparent ground. Shown by the splash and the loading view.
- image.png (26 x 26): a dark downward chevron, the arrow of the drop-down selects.
- icons/icon.ico: the application mark of make_icon.py at 32, 16, 24, 48, 64 and 256 pixels, in that order (the
  small ones as 32-bit bitmaps, the 256 one as PNG), for status-bar icons.

Only the standard library is used. Shapes are drawn by their distance to each pixel's centre, which gives smooth
edges without sampling each pixel many times.
"""
import math
import os
import struct
import sys
import zlib

import make_icon

DARK = (0x20, 0x15, 0x15)
ORANGE = (0xFF, 0x6D, 0x2F)


# --- geometry ---------------------------------------------------------------------------------------------------


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def quadratic(p0, p1, p2, steps=24):
    """Points along a quadratic Bézier curve, for drawing it as a polyline."""
    return [
        tuple((1 - t) ** 2 * a + 2 * (1 - t) * t * b + t**2 * c for a, b, c in zip(p0, p1, p2))
        for t in (i / steps for i in range(steps + 1))
    ]


class Stroke:
    """A polyline of the given width with round ends and joins."""

    def __init__(self, points, width, colour):
        self.segments = list(zip(points, points[1:]))
        self.half = width / 2
        self.colour = colour
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        self.box = (min(xs) - self.half - 1, min(ys) - self.half - 1, max(xs) + self.half + 1, max(ys) + self.half + 1)

    def coverage(self, x, y):
        d = min(segment_distance(x, y, *a, *b) for a, b in self.segments)
        return max(0.0, min(1.0, self.half + 0.5 - d))


class Disc:
    """A filled circle, optionally kept only above a line (the horizon it sets behind)."""

    def __init__(self, cx, cy, r, colour, above=None):
        self.cx, self.cy, self.r, self.colour, self.above = cx, cy, r, colour, above
        self.box = (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1)

    def coverage(self, x, y):
        inside = max(0.0, min(1.0, self.r + 0.5 - math.hypot(x - self.cx, y - self.cy)))
        if inside and self.above:
            inside *= max(0.0, min(1.0, self.above(x) - y + 0.5))
        return inside


def polyline_y(points):
    """The height of a polyline, as a function of x (points ordered by x)."""

    def at(x):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            if ax <= x <= bx:
                return ay + (by - ay) * (x - ax) / (bx - ax)
        return points[0][1] if x < points[0][0] else points[-1][1]

    return at


def render(width, height, shapes):
    """Straight-alpha RGBA bytes of the shapes painted in order over a transparent ground."""
    out = bytearray(width * height * 4)
    for py in range(height):
        for px in range(width):
            x, y = px + 0.5, py + 0.5
            r = g = b = a = 0.0  # premultiplied
            for shape in shapes:
                x0, y0, x1, y1 = shape.box
                if not (x0 <= x <= x1 and y0 <= y <= y1):
                    continue
                c = shape.coverage(x, y)
                if c <= 0:
                    continue
                sr, sg, sb = (v / 255 for v in shape.colour)
                r, g, b, a = sr * c + r * (1 - c), sg * c + g * (1 - c), sb * c + b * (1 - c), c + a * (1 - c)
            if a > 0:
                i = (py * width + px) * 4
                out[i : i + 4] = bytes((round(255 * r / a), round(255 * g / a), round(255 * b / a), round(255 * a)))
    return bytes(out)


# --- file formats -----------------------------------------------------------------------------------------------


def png(width, height, rgba):
    rows = b"".join(b"\0" + rgba[y * width * 4 : (y + 1) * width * 4] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + make_icon.chunk(b"IHDR", header)
        + make_icon.chunk(b"IDAT", zlib.compress(rows, 9))
        + make_icon.chunk(b"IEND", b"")
    )


def dib(size, rgba):
    """An icon directory entry's image as a 32-bit bitmap: BGRA rows bottom-up, then the (unused) 1-bit mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4 : (y * size + x) * 4 + 4]
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def ico(images):
    """An ICO file of (size, image bytes) entries, in the given order."""
    offset = 6 + 16 * len(images)
    head, body = struct.pack("<HHH", 0, 1, len(images)), b""
    for size, data in images:
        side = 0 if size >= 256 else size
        head += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return head + body


# --- the images -------------------------------------------------------------------------------------------------


def loading():
    width, height = 311, 447
    ridge = [(24, 262), (92, 178), (128, 216), (176, 150), (220, 202), (246, 182), (287, 262)]
    water = [((40, 296), (271, 296)), ((72, 326), (239, 326)), ((104, 356), (207, 356)), ((134, 386), (177, 386))]
    bird = quadratic((220, 66), (234, 54), (246, 72)) + quadratic((246, 72), (258, 54), (272, 66))[1:]
    shapes = [Disc(155.5, 142, 90, ORANGE, above=polyline_y(ridge))]
    shapes += [Stroke(ridge + [(24, 262)], 8, DARK)]
    shapes += [Stroke(list(line), 8, DARK) for line in water]
    shapes += [Stroke(bird, 6, DARK)]
    return png(width, height, render(width, height, shapes))


def chevron():
    size = 26
    return png(size, size, render(size, size, [Stroke([(7, 10), (13, 16), (19, 10)], 3, DARK)]))


def mark(size, samples=4):
    """The application mark at `size` pixels, sampled from make_icon's 512-pixel geometry."""
    scale = make_icon.SIZE / size
    out = bytearray()
    for py in range(size):
        for px in range(size):
            disc = lit = 0
            for sy in range(samples):
                for sx in range(samples):
                    x, y = (px + (sx + 0.5) / samples) * scale, (py + (sy + 0.5) / samples) * scale
                    if make_icon.in_disc(x, y):
                        disc += 1
                        lit += make_icon.in_mark(x, y)
            if disc == 0:
                out += b"\0\0\0\0"
                continue
            t = lit / disc
            out += bytes(round(g + (m - g) * t) for g, m in zip(make_icon.GROUND, make_icon.MARK))
            out += bytes([round(255 * disc / samples**2)])
    return bytes(out)


def icon_ico():
    images = []
    for size in (32, 16, 24, 48, 64, 256):
        rgba = mark(size)
        images.append((size, png(size, size, rgba) if size >= 256 else dib(size, rgba)))
    return ico(images)


def main(args):
    if len(args) != 1:
        sys.exit("usage: make_web_images.py STATIC_DIR")
    static = args[0]
    os.makedirs(os.path.join(static, "icons"), exist_ok=True)
    for name, draw in (("loading.png", loading), ("image.png", chevron), ("icons/icon.ico", icon_ico)):
        with open(os.path.join(static, name), "wb") as out:
            out.write(draw())


if __name__ == "__main__":
    main(sys.argv[1:])
