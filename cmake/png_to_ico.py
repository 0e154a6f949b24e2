#!/usr/bin/env python3
"""Wraps a 256 x 256 PNG into a Windows .ico: one entry that holds the PNG
itself, which Windows (Vista and later) scales for every size it shows.

Usage: png_to_ico.py IN.png OUT.ico
"""
import struct
import sys


def main(src, dst):
    with open(src, "rb") as f:
        png = f.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        sys.exit(f"{src}: not a PNG")
    width, height = struct.unpack(">II", png[16:24])
    if width > 256 or height > 256:
        sys.exit(f"{src}: {width}x{height} is larger than an icon can be")
    # ICONDIR, then one ICONDIRENTRY; a size of 256 is written as 0.
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
    with open(dst, "wb") as f:
        f.write(header + entry + png)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
