#!/usr/bin/env python3
"""Draws the dialog frame pictures (plain 24-bit RGB PNGs) into this folder.

The button glyphs are vector art kept beside them (BTN_OK.svg, BTN_CANCEL.svg)."""
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent


def write_png(name, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    (HERE / name).write_bytes(png)


MAGENTA = (255, 0, 255)  # the transparent colour, as in the bottom-left pixel


def tools(x, y):
    # A blue toolbox with a handle on a transparent ground.
    if 8 <= x <= 39 and 18 <= y <= 40:
        if y in (18, 40) or x in (8, 39):
            return (20, 60, 120)
        if 27 <= y <= 29:
            return (230, 190, 60)
        shade = 200 - (y - 18) * 3
        return (40, 90, shade)
    if 17 <= x <= 30 and 10 <= y <= 17 and (y == 10 or x in (17, 30)):
        return (20, 60, 120)
    return MAGENTA


def toolbg(x, y):
    # A soft blue-to-white sweep for a head band.
    t = x / 536.0
    return (int(214 + 41 * t), int(228 + 27 * t), 255)


write_png("MAP_TOOLS.png", 48, 47, tools)
write_png("MAP_TOOLBG.png", 537, 130, toolbg)
