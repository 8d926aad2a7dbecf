#!/usr/bin/env python3
"""Writes the library's own small pictures as PNG files: the ellipsis of the combo edit's button
(16 x 10, 144 pixels per inch, so it shows at 8 x 5) and the chess board behind transparent images
(64 x 64, no resolution, 8 x 8 squares: white at the top left, light grey 222 beside it, opaque)."""
import struct
import sys
import zlib
from pathlib import Path


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, pixel, ppm=None):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    if ppm:
        out += chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1))
    out += chunk(b"IDAT", zlib.compress(rows, 9))
    out += chunk(b"IEND", b"")
    return out


def ellipsis(x, y):
    # three 2 x 2 dots on the lower rows: single pixels with two-pixel gaps at half size
    if 6 <= y <= 7 and any(left <= x <= left + 1 for left in (1, 7, 13)):
        return (0, 0, 0, 255)
    return (0, 0, 0, 0)


def chess(x, y):
    light = ((x // 8) + (y // 8)) % 2 == 0
    return (255, 255, 255, 255) if light else (222, 222, 222, 255)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "combo_edit.png").write_bytes(png(16, 10, ellipsis, ppm=5669))
    (out / "chess_board.png").write_bytes(png(64, 64, chess))


if __name__ == "__main__":
    main()
