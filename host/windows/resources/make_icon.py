#!/usr/bin/env python3
"""Makes the program's icon from its logo: make_icon.py LOGO.svg OUT.ico.

The logo's square mark (its left 56 x 56 units) is drawn at each icon size with
rsvg-convert and stored as 32-bit PNG images in one icon file.
"""
import re
import struct
import subprocess
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)
MARK_VIEW_BOX = "2 4 56 56"


def mark_svg(logo: str, size: int) -> bytes:
    root = re.search(r"<svg\b[^>]*>", logo)
    if not root:
        sys.exit("make_icon: the logo has no <svg> element")
    tag = root.group(0)
    tag = re.sub(r'\s(width|height|viewBox)="[^"]*"', "", tag)
    tag = tag.replace("<svg", f'<svg width="{size}" height="{size}" viewBox="{MARK_VIEW_BOX}"', 1)
    return (logo[: root.start()] + tag + logo[root.end():]).encode()


def render(svg: bytes) -> bytes:
    return subprocess.run(["rsvg-convert", "--format=png"], input=svg, capture_output=True, check=True).stdout


def main() -> None:
    logo_path, out_path = sys.argv[1:3]
    with open(logo_path, encoding="utf-8") as source:
        logo = source.read()
    images = [render(mark_svg(logo, size)) for size in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, png in zip(SIZES, images):
        dimension = 0 if size == 256 else size  # 0 stands for 256 in an icon directory
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    with open(out_path, "wb") as out:
        out.write(header + entries + b"".join(images))


if __name__ == "__main__":
    main()
