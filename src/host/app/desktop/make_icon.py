#!/usr/bin/env python3
"""Draws the program icon (64 x 64 RGBA PNG) into this folder: a blue tile with a ledger page
and an arrow from one column to the other."""
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIZE = 64


def inside_rounded(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    if not inside_rounded(px, py, 2, 2, 62, 62, 10):
        return (0, 0, 0, 0)
    # The page.
    if 14 <= px <= 50 and 10 <= py <= 54:
        if 29 <= px <= 35 and 16 <= py <= 48:
            return (200, 210, 225, 255)        # the column rule
        for row in range(18, 50, 6):
            if row <= py <= row + 2 and (17 <= px <= 27 or 37 <= px <= 47):
                return (120, 140, 170, 255)
        return (250, 250, 252, 255)
    shade = int(170 - (py - 2) * 1.2)
    return (30, 90, max(shade, 100), 255)


def arrow(x, y):
    # A red arrow across the page, left column to right column.
    px, py = x + 0.5, y + 0.5
    if 20 <= px <= 40 and 40 <= py <= 44:
        return True
    if 38 <= px <= 48 and abs(py - 42) <= (48 - px) * 0.8:
        return True
    return False


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend((210, 40, 40, 255) if arrow(x, y) else pixel(x, y))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    (HERE / "qyhost.png").write_bytes(png)


if __name__ == "__main__":
    main()
