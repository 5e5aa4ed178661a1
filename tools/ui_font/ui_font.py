#!/usr/bin/python3
"""Writes the program's UI font faces (app/assets/fonts/Inter-*.ttf) from Debian's variable Inter.

usage: tools/ui_font/ui_font.py /usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf app/assets/fonts
needs: apt-get install fonts-inter-variable python3-fonttools

Debian's static Inter has PostScript (CFF) outlines. Qt's FreeType engine darkens their
stems and blends them gamma-corrected, pixel by pixel, which made each line of UI text
several times dearer to draw than the same line in a TrueType font: a month of calendar
chips spent most of its frame there. The variable font has TrueType outlines of the same
design (the same version, advances and vertical metrics); fixing its weight gives the
program's four faces.

The faces get a family name of their own, so that an Inter installed on the machine never
stands in for them: Qt matches the installed and the bundled faces of one family in no fixed
order. The copyright, the licence (SIL Open Font License 1.1) and its address stay in each
face's name table.

The faces are committed, as the welcome screen's pictures are: the build then needs neither
fontTools nor the variable font.
"""

import os
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

FAMILY = "Mivora Inter"
FACES = {400: "Regular", 500: "Medium", 600: "SemiBold", 700: "Bold"}


def write_face(source, weight, output):
    font = instancer.instantiateVariableFont(TTFont(source), {"wght": weight}, updateFontNames=True)
    names = font["name"]
    style = names.getDebugName(17) or names.getDebugName(2)
    postscript = FAMILY.replace(" ", "") + "-" + style.replace(" ", "")
    # Named as Debian's static faces are, with the family replaced.
    fresh = {
        1: FAMILY if style in ("Regular", "Bold") else f"{FAMILY} {style}",
        3: postscript,
        4: f"{FAMILY} {style}",
        6: postscript,
        16: FAMILY,
    }
    for record in names.names:
        if record.nameID in fresh and (record.nameID != 16 or names.getDebugName(16)):
            record.string = fresh[record.nameID]
    # The same bytes on every run.
    font.recalcTimestamp = False
    font.save(output)


def main():
    source, folder = sys.argv[1], sys.argv[2]
    for weight, style in FACES.items():
        write_face(source, weight, os.path.join(folder, f"Inter-{style}.ttf"))


if __name__ == "__main__":
    main()
