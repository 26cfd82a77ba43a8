#!/usr/bin/env python3
"""The committed pictures are what resources/images/make_images.py draws.

Runs the script into a scratch folder and compares every file it writes with
the committed one: PNG pictures by their decoded pixels (another zlib may pack
the same pixels into other bytes), the icon file entry by entry, text as it is.
A picture edited by hand, or a script changed without its output, fails here.

  images_reproducible_test.py SOURCE_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def png_pixels(data):
    """The header, palette, transparency and raw pixel rows of a PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, chunks, idat = 8, {}, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks[kind] = body
        at += 12 + length
    return chunks.get(b"IHDR"), chunks.get(b"PLTE"), chunks.get(b"tRNS"), zlib.decompress(idat)


def ico_entries(data):
    """(width, height, pixels) of every PNG entry of an icon file."""
    _, _, count = struct.unpack("<HHH", data[:6])
    entries = []
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        entries.append((width, height, png_pixels(data[offset:offset + size])))
    return entries


def same(path_a, path_b):
    with open(path_a, "rb") as a, open(path_b, "rb") as b:
        data_a, data_b = a.read(), b.read()
    if path_a.endswith(".png"):
        return png_pixels(data_a) == png_pixels(data_b)
    if path_a.endswith(".ico"):
        return ico_entries(data_a) == ico_entries(data_b)
    return data_a == data_b


def main():
    source = sys.argv[1]
    resources = os.path.join(source, "resources")
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([sys.executable, os.path.join(resources, "images", "make_images.py"), scratch], check=True)
        drawn = sorted(os.path.relpath(os.path.join(folder, name), scratch)
                       for folder, _, names in os.walk(scratch) for name in names)
        for name in drawn:
            committed = os.path.join(resources, name)
            if not os.path.exists(committed):
                print(f"FAIL: {name} is drawn but not committed")
                failures += 1
            elif not same(os.path.join(scratch, name), committed):
                print(f"FAIL: resources/{name} differs from what the script draws")
                failures += 1
        icons = os.path.join(resources, "icons")
        committed_icons = sorted(os.path.relpath(os.path.join(folder, name), resources)
                                 for folder, _, names in os.walk(icons) for name in names)
        for name in sorted(set(committed_icons) - set(drawn)):
            print(f"FAIL: resources/{name} is committed but not drawn")
            failures += 1
    print(f"{len(drawn)} pictures compared")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
