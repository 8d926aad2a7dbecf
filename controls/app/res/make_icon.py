#!/usr/bin/env python3
"""Writes a program icon (16, 32, 48 and 64 pixels, 32 bits with alpha) drawn from simple shapes:
a rounded tile in the program's colour with a light emblem (box, disc, page or window).
Usage: make_icon.py OUT.ico STYLE RRGGBB"""
import math
import struct
import sys


def inside_rounded(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def emblem(style, x, y):
    """Is the unit-square point (x, y) part of the emblem?"""
    if style == "box":  # a parcel with a band
        if 0.27 <= x <= 0.73 and 0.30 <= y <= 0.74:
            return not (0.47 <= x <= 0.53) and not (0.44 <= y <= 0.49)
        return False
    if style == "disc":  # an optical disc
        d = math.hypot(x - 0.5, y - 0.5)
        return 0.08 <= d <= 0.27
    if style == "page":  # a page with a folded corner and lines
        if not (0.30 <= x <= 0.70 and 0.24 <= y <= 0.78):
            return False
        if x + (0.78 - y) > 0.70 + 0.54 - 0.14 and y < 0.38:
            return False
        return not any(abs(y - ly) < 0.018 and 0.36 <= x <= 0.64 for ly in (0.48, 0.58, 0.68))
    # a window with a title bar
    if 0.24 <= x <= 0.76 and 0.28 <= y <= 0.72:
        return y <= 0.38 or x <= 0.28 or x >= 0.72 or y >= 0.68
    return False


def pixel(style, rgb, size, px, py):
    n = 4  # supersampling per axis
    tile = light = 0
    for sy in range(n):
        for sx in range(n):
            x = (px + (sx + 0.5) / n) / size
            y = (py + (sy + 0.5) / n) / size
            if inside_rounded(x, y, 0.04, 0.04, 0.96, 0.96, 0.18):
                tile += 1
                if emblem(style, x, y):
                    light += 1
    if tile == 0:
        return (0, 0, 0, 0)
    # a vertical shade on the tile, the emblem near white
    shade = 1.15 - 0.3 * (py / size)
    r, g, b = (min(255, int(c * shade)) for c in rgb)
    w = light / tile
    r, g, b = (int(c * (1 - w) + 250 * w) for c in (r, g, b))
    return (b, g, r, int(255 * tile / (n * n)))


def image(style, rgb, size):
    rows = []
    for py in range(size - 1, -1, -1):  # bottom row first
        rows.append(b"".join(bytes(pixel(style, rgb, size, px, py)) for px in range(size)))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_row * size)


def main():
    out, style, colour = sys.argv[1], sys.argv[2], sys.argv[3]
    rgb = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    sizes = (16, 32, 48, 64)
    images = [image(style, rgb, s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main()
