#!/usr/bin/env python3
"""Writes Kaveli's icon: a drive with a folder tab, drawn in code at 16, 32 and 48 pixels."""
import struct
import sys


def pixel(x, y, n):
    """RGBA of one pixel of an n x n picture (y from the top)."""
    u, v = x / n, y / n
    # Folder tab on the top left.
    if 0.12 <= u <= 0.45 and 0.18 <= v < 0.30:
        return (0xE8, 0xB0, 0x30, 255)
    # Folder body.
    if 0.08 <= u <= 0.92 and 0.28 <= v <= 0.62:
        edge = u < 0.12 or u > 0.88 or v < 0.32 or v > 0.58
        return (0xC8, 0x8A, 0x18, 255) if edge else (0xF5, 0xC8, 0x4C, 255)
    # Drive case below.
    if 0.06 <= u <= 0.94 and 0.64 <= v <= 0.88:
        if 0.74 <= u <= 0.84 and 0.72 <= v <= 0.80:
            return (0x40, 0xE0, 0x40, 255)  # activity light
        edge = u < 0.10 or u > 0.90 or v < 0.68 or v > 0.84
        return (0x50, 0x58, 0x68, 255) if edge else (0x90, 0x98, 0xA8, 255)
    return (0, 0, 0, 0)


def image(n):
    rows = []
    for y in range(n - 1, -1, -1):  # bottom-up
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            rows.append(struct.pack("<BBBB", b, g, r, a))
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    and_mask = b"\0" * (mask_row * n)
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def main(path):
    sizes = [16, 32, 48]
    images = [image(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
