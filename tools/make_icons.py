#!/usr/bin/env python3
"""Draws the Brintle icon and writes every packaged icon file from it.

    python3 tools/make_icons.py            write the files into the source tree
    python3 tools/make_icons.py --check    fail if any committed file differs

The outputs are committed so that the build never runs this script; --check
keeps them honest. Standard library only, so it runs wherever Python does.
"""

import math
import pathlib
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The design lives in a 32-unit square; every size scales it.
UNITS = 32.0
MARGIN = 3.0
CORNER_RADIUS = 6.5
TOP_COLOUR = (80, 54, 200)
BOTTOM_COLOUR = (58, 36, 167)

# The emblem: a rounded "B" drawn as one stroke of round-capped lines and
# right-hand half circles.
STROKE = 2.9
B_TOP, B_MID, B_BOTTOM = 9.6, 16.0, 22.4
UPPER_REACH, LOWER_REACH = 3.6, 4.4  # straight part of each bowl beyond the stem
UPPER_RADIUS = (B_MID - B_TOP) / 2
LOWER_RADIUS = (B_BOTTOM - B_MID) / 2
# Centre the glyph's ink horizontally.
B_STEM = UNITS / 2 - (LOWER_REACH + LOWER_RADIUS) / 2

SUBSAMPLES = 8  # per axis, for pixels that an edge crosses


def rounded_square_distance(x, y):
    half = UNITS / 2 - MARGIN
    qx = abs(x - UNITS / 2) - (half - CORNER_RADIUS)
    qy = abs(y - UNITS / 2) - (half - CORNER_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - CORNER_RADIUS


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def right_half_circle_distance(x, y, cx, cy, r):
    if x >= cx:
        return abs(math.hypot(x - cx, y - cy) - r)
    return min(math.hypot(x - cx, y - (cy - r)), math.hypot(x - cx, y - (cy + r)))


def emblem_distance(x, y):
    upper_end = B_STEM + UPPER_REACH
    lower_end = B_STEM + LOWER_REACH
    d = min(
        segment_distance(x, y, B_STEM, B_TOP, B_STEM, B_BOTTOM),
        segment_distance(x, y, B_STEM, B_TOP, upper_end, B_TOP),
        segment_distance(x, y, B_STEM, B_MID, lower_end, B_MID),
        segment_distance(x, y, B_STEM, B_BOTTOM, lower_end, B_BOTTOM),
        right_half_circle_distance(x, y, upper_end, (B_TOP + B_MID) / 2, UPPER_RADIUS),
        right_half_circle_distance(x, y, lower_end, (B_MID + B_BOTTOM) / 2, LOWER_RADIUS),
    )
    return d - STROKE / 2


def coverage(distance, px, py, scale):
    """Share of pixel (px, py) inside the shape whose signed distance is given."""
    # Distances are exact, so a pixel whose centre lies farther than half its
    # diagonal from the edge is wholly in or out; only edge pixels are sampled.
    centre = distance((px + 0.5) / scale, (py + 0.5) / scale) * scale
    if centre <= -0.75:
        return 1.0
    if centre >= 0.75:
        return 0.0
    inside = 0
    for sy in range(SUBSAMPLES):
        y = (py + (sy + 0.5) / SUBSAMPLES) / scale
        for sx in range(SUBSAMPLES):
            if distance((px + (sx + 0.5) / SUBSAMPLES) / scale, y) < 0.0:
                inside += 1
    return inside / (SUBSAMPLES * SUBSAMPLES)


def to_byte(value):
    return min(255, max(0, int(value * 255.0 + 0.5)))


def draw(size):
    """The icon at size x size: RGBA bytes, top row first, not premultiplied."""
    scale = size / UNITS
    out = bytearray()
    for py in range(size):
        t = ((py + 0.5) / scale - MARGIN) / (UNITS - 2 * MARGIN)
        t = min(max(t, 0.0), 1.0)
        shade = [(a + (b - a) * t) / 255.0 for a, b in zip(TOP_COLOUR, BOTTOM_COLOUR)]
        for px in range(size):
            square = coverage(rounded_square_distance, px, py, scale)
            if square == 0.0:
                out += b"\0\0\0\0"
                continue
            # The emblem lies wholly inside the square, so it only mixes colour.
            white = coverage(emblem_distance, px, py, scale)
            out += bytes(to_byte(c + (1.0 - c) * white) for c in shade)
            out.append(to_byte(square))
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    # Filter type 0 on every row keeps the files trivial to decode.
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_pixels(data):
    """RGBA bytes of a PNG as written by png()."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise ValueError("not 8-bit non-interlaced RGBA")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4
    rows = [raw[y * (stride + 1):(y + 1) * (stride + 1)] for y in range(height)]
    if any(row[0] != 0 for row in rows):
        raise ValueError("rows use a PNG filter")
    return width, height, b"".join(row[1:] for row in rows)


def icns(pngs):
    # PNG-carrying entry types and the pixel size each one holds.
    types = [(b"icp4", 16), (b"icp5", 32), (b"ic11", 32), (b"icp6", 64), (b"ic12", 64),
             (b"ic07", 128), (b"ic08", 256), (b"ic13", 256), (b"ic09", 512), (b"ic14", 512)]
    entries = b"".join(kind + struct.pack(">I", 8 + len(pngs[size])) + pngs[size]
                       for kind, size in types)
    return b"icns" + struct.pack(">I", 8 + len(entries)) + entries


def ico(pngs):
    sizes = [16, 32, 48, 256]
    directory = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    images = b""
    for size in sizes:
        data = pngs[size]
        side = size if size < 256 else 0  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        images += data
    return directory + images


def c_bytes(data):
    lines = []
    for start in range(0, len(data), 16):
        lines.append(", ".join(f"0x{b:02x}" for b in data[start:start + 16]) + ",")
    return ("// Generated by tools/make_icons.py: the 32x32 icon as RGBA bytes, top row first.\n"
            + "\n".join(lines) + "\n")


def outputs():
    pixels = {size: draw(size) for size in (16, 32, 48, 64, 128, 256, 512)}
    pngs = {size: png(size, rgba) for size, rgba in pixels.items()}
    return {
        "icons/32x32.png": pngs[32],
        "icons/128x128.png": pngs[128],
        "icons/128x128@2x.png": pngs[256],
        "icons/icon.icns": icns(pngs),
        "icons/icon.ico": ico(pngs),
        "src/default_icon_pixels.inc": c_bytes(pixels[32]).encode(),
    }


def check(files):
    problems = []
    for name, data in files.items():
        path = ROOT / name
        if not path.exists():
            problems.append(f"{name}: missing")
        elif path.read_bytes() != data:
            problems.append(f"{name}: differs from what the script draws")
    # The window icon compiled into the program must show what the package shows.
    png_path, inc_path = ROOT / "icons/32x32.png", ROOT / "src/default_icon_pixels.inc"
    if png_path.exists() and inc_path.exists():
        width, height, pixels = png_pixels(png_path.read_bytes())
        text = "\n".join(line for line in inc_path.read_text().splitlines()
                         if not line.startswith("//"))
        compiled = bytes(int(v, 16) for v in text.replace("\n", "").split(",") if v.strip())
        if (width, height) != (32, 32) or compiled != pixels:
            problems.append("src/default_icon_pixels.inc: pixels differ from icons/32x32.png")
    return problems


def main(argv):
    if argv not in ([], ["--check"]):
        print(__doc__, file=sys.stderr)
        return 2
    files = outputs()
    if argv == ["--check"]:
        problems = check(files)
        for problem in problems:
            print(problem, file=sys.stderr)
        if problems:
            print("run python3 tools/make_icons.py and commit the result", file=sys.stderr)
        return 1 if problems else 0
    for name, data in files.items():
        path = ROOT / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"wrote {name} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
