#!/usr/bin/python3
"""Checks that a tool did the benchmark's job: for every source workbook, the output folder has
a workbook of the same name whose every worksheet carries the source's odd-page header and
footer with the job's stamps applied (appended to or replacing each section). Reads the parts
of .xlsx workbooks with the standard library only, independent of the tools being timed. Legacy
.xls and binary .xlsb workbooks, sources and outputs, are read by Apache POI
(tests/oracles/xls_readers.py); on .xls each writer puts its own font and size codes around the
texts (LibreOffice leaves out those that match its defaults), so there the sections are compared
on their text and fields, codes of fonts, sizes and styles left aside.

usage: check_stamps.py JOB.json OUTPUT_DIR WORKBOOK...
Prints nothing and exits 0 when all is well; otherwise prints the first problems and exits 1.
"""
import html
import json
import os
import re
import sys
import zipfile
from pathlib import Path

# The formats whose parts this script does not read itself: POI reads them.
BY_POI = (".xls", ".xlt", ".xlsb")

TAIL_BYTES = 1 << 16
ELEMENT = {part: re.compile(r"<%s(?:\s[^>]*)?(?:/>|>(.*?)</%s>)" % (part, part), re.S)
           for part in ("oddHeader", "oddFooter")}


def split_sections(text):
    sections = {"L": "", "C": "", "R": ""}
    current, i = "C", 0
    while i < len(text):
        c = text[i]
        if c == "&" and i + 1 < len(text):
            code = text[i + 1]
            if code in "LCR":
                current = code
            else:
                sections[current] += c + code
            i += 2
            continue
        sections[current] += c
        i += 1
    return sections


def worksheet_parts(book):
    names = [n for n in book.namelist()
             if n.startswith("xl/worksheets/") and n.endswith(".xml") and "/" not in n[len("xl/worksheets/"):]]
    key = lambda n: [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", n)]
    return sorted(names, key=key)


def header_footer(book, name):
    """The odd header and footer of a worksheet part, split into sections."""
    tail = b""
    with book.open(name) as part:
        while True:
            chunk = part.read(1 << 20)
            if not chunk:
                break
            tail = (tail + chunk)[-TAIL_BYTES:]
    text = tail.decode("utf-8", "replace")
    found = {}
    for part, pattern in ELEMENT.items():
        m = None
        for m in pattern.finditer(text):
            pass
        found[part] = split_sections(html.unescape(m.group(1) or "")) if m else split_sections("")
    return found


def check(slots, out_dir, source):
    out = os.path.join(out_dir, os.path.basename(source))
    if not os.path.isfile(out):
        return ["%s: no output workbook" % out]
    problems = []
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(out) as dst:
        src_parts, dst_parts = worksheet_parts(src), worksheet_parts(dst)
        if len(src_parts) != len(dst_parts):
            return ["%s: %d worksheets, the source has %d" % (out, len(dst_parts), len(src_parts))]
        for s, d in zip(src_parts, dst_parts):
            want = header_footer(src, s)
            for slot in slots:
                sections = want[slot["part"]]
                sections[slot["section"]] = (sections[slot["section"]] if slot["append"] else "") + slot["stamp"]
            got = header_footer(dst, d)
            for part in want:
                if want[part] != got[part]:
                    problems.append("%s %s %s: %r, expected %r" % (out, d, part, got[part], want[part]))
    return problems


# Codes that change how a section looks, not what it says: fonts, sizes, colours, styles.
FORMAT_CODE = re.compile(r'&"[^"]*"|&\d+|&K[0-9A-Fa-f]{6}|&K\d\d[+-]\d\d\d|&[BIUESXYbiuesxy]')
SIDES = {"L": "left", "C": "center", "R": "right"}
HEADER_FOOTER = {"oddHeader": "header", "oddFooter": "footer"}


def plain(section):
    return FORMAT_CODE.sub("", section)


def check_legacy(slots, out_dir, sources):
    """The .xls and .xlsb sources and their outputs, all read by one run of POI."""
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "oracles"))
    import xls_readers

    outputs = [os.path.join(out_dir, os.path.basename(s)) for s in sources]
    missing = [o for o in outputs if not os.path.isfile(o)]
    if missing:
        return ["%s: no output workbook" % o for o in missing]
    with xls_readers.Readers() as readers:
        seen = readers.poi(list(sources) + outputs)
    problems = []
    for source, out in zip(sources, outputs):
        src, dst = seen[source], seen[out]
        if isinstance(src, dict):
            problems.append("%s: POI cannot read the source: %s" % (source, src["error"]))
            continue
        if isinstance(dst, dict):
            problems.append("%s: POI cannot read the output: %s" % (out, dst["error"]))
            continue
        if [(s["name"], s["kind"]) for s in src] != [(s["name"], s["kind"]) for s in dst]:
            problems.append("%s: sheets %r, the source has %r" % (out, [s["name"] for s in dst], [s["name"] for s in src]))
            continue
        for s, d in zip(src, dst):
            if not s["worksheet"]:
                continue
            for part, key in HEADER_FOOTER.items():
                for code, side in SIDES.items():
                    want = plain(s[key][side])
                    for slot in slots:
                        if slot["part"] == part and slot["section"] == code:
                            want = (want if slot["append"] else "") + plain(slot["stamp"])
                    got = plain(d[key][side])
                    if got != want:
                        problems.append("%s sheet %s %s %s: %r, expected %r" % (out, d["name"], part, side, got, want))
        if len(problems) >= 5:
            break
    return problems


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        slots = json.load(f)["slots"]
    problems = []
    legacy = [s for s in argv[3:] if s.lower().endswith(BY_POI)]
    if legacy:
        problems += check_legacy(slots, argv[2], legacy)
    for source in argv[3:]:
        if len(problems) >= 5:
            break
        if source not in legacy:
            problems += check(slots, argv[2], source)
    for p in problems[:5]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
