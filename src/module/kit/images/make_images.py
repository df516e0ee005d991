#!/usr/bin/env python3
"""Draws the dialog frame pictures (plain 24-bit RGB PNGs) into this folder."""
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


def glyph(kind):
    def draw(x, y):
        grey = x >= 18
        lx, ly = x % 18, y
        if kind == "ok":
            on = (3 <= lx <= 6 and ly == lx + 6) or (6 <= lx <= 14 and ly == 18 - lx)
        else:
            on = 3 <= lx <= 14 and (ly == lx or ly == 17 - lx) and 3 <= ly <= 14
        if on:
            return (128, 128, 128) if grey else ((0, 128, 0) if kind == "ok" else (192, 0, 0))
        return (0, 128, 128)  # background, transparent
    return draw


write_png("MAP_TOOLS.png", 48, 47, tools)
write_png("MAP_TOOLBG.png", 537, 130, toolbg)
write_png("BTN_OK.png", 36, 18, glyph("ok"))
write_png("BTN_CANCEL.png", 36, 18, glyph("cancel"))
