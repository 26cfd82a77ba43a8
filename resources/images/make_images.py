#!/usr/bin/env python3
"""Draws the program's pictures and writes them next to the resource script.

  MAINICON.ico      the program's icon: a white "Q" ring with an amber dot
                    (a service found) on a blue rounded square; PNG entries of
                    16, 24, 32, 48, 64, 128 and 256 pixels.
  icons/hicolor/    the same icon for the desktop's icon theme: each size as
                    <n>x<n>/apps/quorvel.png, and scalable/apps/quorvel.svg
                    drawn from the same shapes.
  DONATEBUTTON.png  the donation button, 167 x 76 pixels, 256 colours: a
                    golden pill with a heart and a stack of coins.

Everything is computed here from simple shapes (anti-aliased by 4 x 4
supersampling), with the standard library only, so the output is the same on
every machine. Run it from anywhere: python3 resources/images/make_images.py
[OUTPUT_FOLDER] (default: the folder of the resource script).
"""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)
SAMPLES = 4


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def hexcolour(text, alpha=1.0):
    return (int(text[1:3], 16) / 255, int(text[3:5], 16) / 255, int(text[5:7], 16) / 255, alpha)


def over(top, bottom):
    """Porter-Duff 'over' of two straight-alpha colours."""
    ta, ba = top[3], bottom[3]
    a = ta + ba * (1 - ta)
    if a <= 0:
        return (0, 0, 0, 0)
    rgb = [(top[i] * ta + bottom[i] * ba * (1 - ta)) / a for i in range(3)]
    return (rgb[0], rgb[1], rgb[2], a)


def rounded_box(x, y, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def segment(x, y, ax, ay, bx, by):
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t)


def render(width, height, shade):
    """shade(x, y) -> RGBA for a point in pixel units; returns rows of RGBA bytes."""
    rows = []
    step = 1 / SAMPLES
    for py in range(height):
        row = bytearray()
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    acc[0] += c[0] * c[3]
                    acc[1] += c[1] * c[3]
                    acc[2] += c[2] * c[3]
                    acc[3] += c[3]
            a = acc[3] / (SAMPLES * SAMPLES)
            if a > 0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes(round(max(0, min(1, v)) * 255) for v in (*rgb, a))
        rows.append(bytes(row))
    return rows


# --- The icon -----------------------------------------------------------------

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
ICON_TOP_TEXT, ICON_BOTTOM_TEXT, ICON_EDGE_TEXT = "#2d9be0", "#174a98", "#0f3470"
WHITE_TEXT, AMBER_TEXT = "#ffffff", "#ffb22e"
ICON_TOP = hexcolour(ICON_TOP_TEXT)
ICON_BOTTOM = hexcolour(ICON_BOTTOM_TEXT)
ICON_EDGE = hexcolour(ICON_EDGE_TEXT)
WHITE = hexcolour(WHITE_TEXT)
AMBER = hexcolour(AMBER_TEXT)

# The shapes, in units of the icon's side: the rounded square with its edge
# band, the ring (inner and outer radius) and its tail, and the dot.
BOX_FROM, BOX_TO, BOX_RADIUS, BOX_EDGE = 0.03, 0.97, 0.2, 0.025
RING_CENTRE, RING_INNER, RING_OUTER = 0.46, 0.185, 0.30
TAIL_FROM, TAIL_TO, TAIL_HALF_WIDTH = 0.6, 0.79, 0.055
DOT_RADIUS = 0.085


def icon_shade(size):
    def shade(x, y):
        u, v = x / size, y / size
        colour = (0, 0, 0, 0)
        box = rounded_box(u, v, BOX_FROM, BOX_FROM, BOX_TO, BOX_TO, BOX_RADIUS)
        if box < 0:
            colour = mix(ICON_TOP, ICON_BOTTOM, v)
            if box > -BOX_EDGE:
                colour = ICON_EDGE
        ring = math.hypot(u - RING_CENTRE, v - RING_CENTRE)
        if (RING_INNER <= ring <= RING_OUTER or
                segment(u, v, TAIL_FROM, TAIL_FROM, TAIL_TO, TAIL_TO) <= TAIL_HALF_WIDTH):
            colour = over(WHITE, colour)
        if ring <= DOT_RADIUS:
            colour = over(AMBER, colour)
        return colour
    return shade


def icon_svg():
    """The same shapes as icon_shade, as a scalable picture 256 units wide."""
    side = 256

    def n(value):
        return f"{value * side:g}"

    inner_from, inner_to = BOX_FROM + BOX_EDGE, BOX_TO - BOX_EDGE
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{side}" height="{side}" viewBox="0 0 {side} {side}">
  <defs>
    <linearGradient id="face" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="{side}">
      <stop offset="0" stop-color="{ICON_TOP_TEXT}"/>
      <stop offset="1" stop-color="{ICON_BOTTOM_TEXT}"/>
    </linearGradient>
  </defs>
  <rect x="{n(BOX_FROM)}" y="{n(BOX_FROM)}" width="{n(BOX_TO - BOX_FROM)}" height="{n(BOX_TO - BOX_FROM)}" rx="{n(BOX_RADIUS)}" fill="{ICON_EDGE_TEXT}"/>
  <rect x="{n(inner_from)}" y="{n(inner_from)}" width="{n(inner_to - inner_from)}" height="{n(inner_to - inner_from)}" rx="{n(BOX_RADIUS - BOX_EDGE)}" fill="url(#face)"/>
  <circle cx="{n(RING_CENTRE)}" cy="{n(RING_CENTRE)}" r="{n((RING_INNER + RING_OUTER) / 2)}" fill="none" stroke="{WHITE_TEXT}" stroke-width="{n(RING_OUTER - RING_INNER)}"/>
  <line x1="{n(TAIL_FROM)}" y1="{n(TAIL_FROM)}" x2="{n(TAIL_TO)}" y2="{n(TAIL_TO)}" stroke="{WHITE_TEXT}" stroke-width="{n(2 * TAIL_HALF_WIDTH)}" stroke-linecap="round"/>
  <circle cx="{n(RING_CENTRE)}" cy="{n(RING_CENTRE)}" r="{n(DOT_RADIUS)}" fill="{AMBER_TEXT}"/>
</svg>
"""


# --- The donation button ----------------------------------------------------------

GOLD_TOP = hexcolour("#ffe07a")
GOLD_BOTTOM = hexcolour("#f2a516")
GOLD_EDGE = hexcolour("#b87400")
HEART = hexcolour("#d8283c")
HEART_EDGE = hexcolour("#8e1020")
COIN = hexcolour("#f7c948")
COIN_EDGE = hexcolour("#9a6a00")


def heart(u, v):
    """Inside test of the classic heart curve, centred, about 2.4 units wide."""
    v = -v
    return (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0


def donate_shade(x, y):
    colour = (0, 0, 0, 0)
    pill = rounded_box(x, y, 3, 9, 164, 67, 29)
    if pill < 0:
        colour = GOLD_EDGE if pill > -2 else mix(GOLD_TOP, GOLD_BOTTOM, (y - 9) / 58)
    # Heart on the left half.
    hu, hv = (x - 58) / 15, (y - 36) / 15
    if heart(hu, hv):
        colour = HEART_EDGE if not heart(hu * 1.12, (hv + 0.05) * 1.12) else HEART
    # Three coins stacked on the right, each an ellipse with a rim.
    for i, cy in enumerate((50, 42, 34)):
        cx = 108 + i * 3
        d = math.hypot((x - cx) / 17, (y - cy) / 7)
        if d <= 1:
            colour = COIN_EDGE if d > 0.78 else COIN
    return colour


# --- Files ----------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_rgba(width, height, rows):
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def median_cut(pixels, count):
    """Up to `count` RGBA colours that stand for the pixels."""
    boxes = [sorted(set(pixels))]
    while len(boxes) < count:
        splittable = [b for b in boxes if len(b) > 1]
        if not splittable:
            break
        box = max(splittable, key=lambda b: max(max(p[i] for p in b) - min(p[i] for p in b) for i in range(4)))
        channel = max(range(4), key=lambda i: max(p[i] for p in box) - min(p[i] for p in box))
        box.sort(key=lambda p: p[channel])
        half = len(box) // 2
        boxes.remove(box)
        boxes += [box[:half], box[half:]]
    return [tuple(round(sum(p[i] for p in b) / len(b)) for i in range(4)) for b in boxes]


def png_indexed(width, height, rows):
    pixels = [tuple(r[i:i + 4]) for r in rows for i in range(0, len(r), 4)]
    palette = median_cut(pixels, 256)
    nearest = {}
    for p in set(pixels):
        nearest[p] = min(range(len(palette)), key=lambda k: sum((a - b) ** 2 for a, b in zip(p, palette[k])))
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += bytes(nearest[pixels[y * width + x]] for x in range(width))
    plte = b"".join(bytes(c[:3]) for c in palette)
    trns = bytes(c[3] for c in palette)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
            png_chunk(b"PLTE", plte) + png_chunk(b"tRNS", trns) + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            png_chunk(b"IEND", b""))


def ico(images):
    """images: list of (size, png bytes)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, png in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    images = [(size, png_rgba(size, size, render(size, size, icon_shade(size)))) for size in ICON_SIZES]
    write(os.path.join(out, "MAINICON.ico"), ico(images))
    hicolor = os.path.join(out, "icons", "hicolor")
    for size, png in images:
        write(os.path.join(hicolor, f"{size}x{size}", "apps", "quorvel.png"), png)
    write(os.path.join(hicolor, "scalable", "apps", "quorvel.svg"), icon_svg().encode("ascii"))
    write(os.path.join(out, "DONATEBUTTON.png"), png_indexed(167, 76, render(167, 76, donate_shade)))


if __name__ == "__main__":
    main()
