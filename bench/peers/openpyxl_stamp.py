#!/usr/bin/python3
"""The benchmark's job done with openpyxl: load each workbook, write the stamps into the odd-page
header and footer of every worksheet, save it under its own name into the output folder.

usage: openpyxl_stamp.py JOB.json OUTPUT_DIR WORKBOOK...

JOB.json holds {"slots": [{"part": "oddHeader"|"oddFooter", "section": "L"|"C"|"R",
"stamp": TEXT, "append": BOOL}, ...]}; a stamp is appended to the section's text or replaces it.
"""
import json
import os
import sys

import openpyxl

SECTIONS = {"L": "left", "C": "center", "R": "right"}


def stamp_sheet(ws, slots):
    for slot in slots:
        item = getattr(ws, slot["part"])
        section = getattr(item, SECTIONS[slot["section"]])
        if slot["append"]:
            # openpyxl keeps the section's leading font, size and colour codes apart and writes
            # them first; the stamp goes after the section's text, codes and all.
            section.text = (section.text or "") + slot["stamp"]
        else:
            section.font = section.size = section.color = None
            section.text = slot["stamp"]


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        slots = json.load(f)["slots"]
    out_dir = argv[2]
    for path in argv[3:]:
        # keep_vba: .xlsm workbooks keep their macros, as they would in a stamping tool.
        book = openpyxl.load_workbook(path, keep_vba=path.lower().endswith((".xlsm", ".xltm")))
        for ws in book.worksheets:
            stamp_sheet(ws, slots)
        book.save(os.path.join(out_dir, os.path.basename(path)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
