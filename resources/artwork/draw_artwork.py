#!/usr/bin/env python3
"""Draws the application's artwork as PNG files: "logo" (the product mark on a blue glass tile)
and "MenuBarIcon" (the same mark, plain, for the tray). Standard library only; the shapes are
signed-distance functions sampled 4 x 4 times per pixel for smooth edges.

    draw_artwork.py OUTPUT_DIR
"""
import math
import struct
import sys
import zlib

SAMPLES = 4


def write_png(path, size, pixels):
    """pixels: rows of (r, g, b, a) floats in 0..1, straight alpha."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes(max(0, min(255, round(v * 255))) for v in (r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                  + chunk(b"IEND", b""))


def rounded_square(x, y, half, radius):
    """Signed distance to a square of half side `half` with rounded corners, centred at 0."""
    qx, qy = abs(x) - half + radius, abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(x, y, ax, ay, bx, by):
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t)


def mark(x, y):
    """The product mark in unit coordinates (-1..1): a rounded "V" and a four-point sparkle.
    Returns the coverage-relevant signed distance (negative inside)."""
    stroke = 0.13
    v = min(segment(x, y, -0.52, -0.42, 0.0, 0.50), segment(x, y, 0.52, -0.42, 0.0, 0.50)) - stroke
    # sparkle: an astroid |x|^p + |y|^p = r^p around (0.55, -0.62)
    sx, sy = abs(x - 0.50) / 0.22, abs(y + 0.60) / 0.22
    p = 0.6
    sparkle = ((sx ** p + sy ** p) ** (1 / p) - 1.0) * 0.12
    return min(v, sparkle)


def over(top, bottom):
    """Porter-Duff source-over with straight alpha."""
    tr, tg, tb, ta = top
    br, bg, bb, ba = bottom
    a = ta + ba * (1 - ta)
    if a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda t, b: (t * ta + b * ba * (1 - ta)) / a
    return (mix(tr, br), mix(tg, bg), mix(tb, bb), a)


def render(size, shade):
    pixels = []
    for j in range(size):
        row = []
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = ((i + (si + 0.5) / SAMPLES) / size) * 2 - 1
                    y = ((j + (sj + 0.5) / SAMPLES) / size) * 2 - 1
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            row.append((acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], alpha) if acc[3] else (0, 0, 0, 0))
        pixels.append(row)
    return pixels


def tile_colour(x, y):
    """Diagonal blue-to-violet gradient with a soft light at the top."""
    t = (x + y + 2) / 4
    top = (0.30, 0.56, 1.00)
    bottom = (0.42, 0.30, 0.95)
    base = tuple(a + (b - a) * t for a, b in zip(top, bottom))
    shine = max(0.0, -y) * 0.12
    return tuple(min(1.0, c + shine) for c in base)


def logo(x, y):
    tile = rounded_square(x, y, 0.96, 0.42)
    if tile > 0:
        return (0, 0, 0, 0)
    background = tile_colour(x, y) + (1.0,)
    if mark(x / 0.78, y / 0.78) <= 0:
        return over((1.0, 1.0, 1.0, 0.97), background)
    # a thin lighter rim, the glass edge
    if tile > -0.035:
        return over((1.0, 1.0, 1.0, 0.35), background)
    return background


def menu_bar_icon(x, y):
    tile = rounded_square(x, y, 0.96, 0.36)
    if tile > 0:
        return (0, 0, 0, 0)
    background = tile_colour(x, y) + (1.0,)
    stroke_only = min(segment(x / 0.80, y / 0.80, -0.52, -0.42, 0.0, 0.50),
                      segment(x / 0.80, y / 0.80, 0.52, -0.42, 0.0, 0.50)) - 0.17
    if stroke_only <= 0:
        return over((1.0, 1.0, 1.0, 1.0), background)
    return background


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    write_png(f"{out}/logo.png", 256, render(256, logo))
    write_png(f"{out}/MenuBarIcon.png", 64, render(64, menu_bar_icon))


if __name__ == "__main__":
    main()
