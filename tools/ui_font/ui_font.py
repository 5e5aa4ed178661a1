#!/usr/bin/python3
"""Writes one static TrueType face of the program's UI font from Debian's variable Inter.

usage: ui_font.py <Inter-roman.var.ttf> <weight> <family> <output.ttf>

Debian's static Inter has PostScript (CFF) outlines. Qt's FreeType engine darkens their
stems and blends them gamma-corrected, pixel by pixel, which made each line of UI text
several times dearer to draw than the same line in a TrueType font. The variable font has
TrueType outlines of the same design; fixing its weight gives the same glyphs and metrics.

The face gets a family name of its own, so that an Inter installed on the machine can never
stand in for it (Qt matches installed and bundled faces of one family in no fixed order).
"""

import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer


def main():
    source, weight, family, output = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
    font = instancer.instantiateVariableFont(TTFont(source), {"wght": weight}, updateFontNames=True)
    names = font["name"]
    style = names.getDebugName(17) or names.getDebugName(2)
    postscript = family.replace(" ", "") + "-" + style.replace(" ", "")
    # Named as Debian's static faces are, with the family replaced.
    fresh = {
        1: family if style in ("Regular", "Bold") else f"{family} {style}",
        3: postscript,
        4: f"{family} {style}",
        6: postscript,
        16: family,
    }
    for record in names.names:
        if record.nameID in fresh and (record.nameID != 16 or names.getDebugName(16)):
            record.string = fresh[record.nameID]
    # The same bytes on every build.
    font.recalcTimestamp = False
    font.save(output)


if __name__ == "__main__":
    main()
