#!/usr/bin/env python3
"""The Windows program's capture run under wine on Xvfb draws what the Linux
program draws: both `--fresh --screenshot` pictures are the same size and at
most 1 % of their pixels differ by more than a little (texts that differ by
system, such as the FFmpeg status, are allowed for).

Runs on the Linux side: the Linux program under xvfb-run, the Windows one
through scripts/wine-run-gui (wine on Xvfb, in a prefix of its own).

Usage: screenshot_matches_linux.py VESPERINE_EXE LINUX_PROGRAM WORK_DIR
Exit 77 (skipped) when the Linux program has not been built.
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24"]
ALLOWED_SHARE = 0.01   # of all pixels
SMALL_DIFFERENCE = 40  # per channel, out of 255


def read_png(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA or RGB PNG without interlacing."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB(A) pictures are read here")
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if bpp == 3:
            line = bytearray(b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        rows.append(bytes(line))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def run(command, env, log, timeout=300):
    with open(log, "wb") as out:
        return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                              timeout=timeout).returncode


def linux_shot(program, work):
    home = os.path.join(work, "linux-home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
    out = os.path.join(work, "linux.png")
    code = run(XVFB + [program, "--fresh", "--screenshot", out], env, os.path.join(work, "linux.log"))
    if code != 0:
        sys.exit(f"the Linux program failed ({code}): see {work}/linux.log")
    return out


def windows_shot(exe, work):
    out = os.path.join(work, "windows.png")
    code = run([os.path.join(ROOT, "scripts", "wine-run-gui"), exe, "--fresh", "--screenshot", out], dict(os.environ),
               os.path.join(work, "windows.log"))
    if code != 0:
        sys.exit(f"vesperine.exe failed ({code}): see {work}/windows.log")
    return out


def main(exe, linux_program, work):
    if not os.access(linux_program, os.X_OK):
        print(f"no Linux program at {linux_program}: build it first (build/)")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    a = read_png(linux_shot(linux_program, work))
    b = read_png(windows_shot(exe, work))
    if a[:2] != b[:2]:
        sys.exit(f"the pictures differ in size: Linux {a[0]}x{a[1]}, Windows {b[0]}x{b[1]}")
    width, height = a[:2]
    differing, diff_rows = 0, []
    for ra, rb in zip(a[2], b[2]):
        row = bytearray(width * 4)
        for x in range(width):
            i = x * 4
            d = max(abs(ra[i] - rb[i]), abs(ra[i + 1] - rb[i + 1]), abs(ra[i + 2] - rb[i + 2]))
            if d > SMALL_DIFFERENCE:
                differing += 1
                row[i:i + 4] = b"\xff\x30\x30\xff"
            else:
                row[i:i + 4] = bytes((ra[i] // 3, ra[i + 1] // 3, ra[i + 2] // 3, 255))
        diff_rows.append(bytes(row))
    write_png(os.path.join(work, "difference.png"), width, height, diff_rows)
    share = differing / (width * height)
    print(f"{differing} of {width * height} pixels differ ({share:.3%}); pictures in {work}")
    if share > ALLOWED_SHARE:
        sys.exit(f"more than {ALLOWED_SHARE:.0%} of the pixels differ: see {work}/difference.png")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
