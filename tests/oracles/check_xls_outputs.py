#!/usr/bin/env python3
"""Checks stamped legacy (.xls) and binary (.xlsb) workbooks with two independent readers.

    check_xls_outputs.py MANIFEST.json

The manifest lists {"source", "output", "sheets": [{"name", "sections": [six strings]}]} (and
"printed": false where LibreOffice is known not to show the workbook's page texts, or not in good time), the
worksheets in order with the left, center and right header and footer sections the output must
hold. Apache POI must read exactly those sections from every worksheet of the output; LibreOffice
must print the words of each section on the pages of every sheet it prints, and show the same
cells in the output as in the source. Every difference is printed; the exit status is 1 when there
was one.
"""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from xls_readers import Readers, section_words  # noqa: E402

SIDES = [("header", "left"), ("header", "center"), ("header", "right"),
         ("footer", "left"), ("footer", "center"), ("footer", "right")]


def check(manifest, readers):
    problems, differing = [], []
    outputs = [m["output"] for m in manifest]
    poi = readers.poi(outputs + [m["source"] for m in manifest])
    # Only what is looked for on the pages is printed: some workbooks take LibreOffice minutes.
    pdfs = readers.pdf_texts([m["output"] for m in manifest if m.get("printed", True)])
    csvs = readers.sheet_csvs(outputs + [m["source"] for m in manifest])
    for m in manifest:
        out, src = m["output"], m["source"]
        sheets = poi[out]
        flat = " ".join((pdfs.get(out) or "").split())
        if isinstance(sheets, dict) and isinstance(poi[src], dict):
            # POI reads no Excel 5.0/95 workbook: LibreOffice alone must print each section's words
            # for every sheet it prints (one that shows cells).
            if m.get("printed", True) and flat:
                for want in m["sheets"]:
                    if csvs[out].get(want["name"], "").strip() == "":
                        continue
                    for (part, side), expected in zip(SIDES, want["sections"]):
                        for word in section_words(expected, want["name"], Path(out).name):
                            if word != want["name"] and " ".join(word.split()) not in flat:
                                problems.append(f"{out}, worksheet \"{want['name']}\", {side} {part}: "
                                                f"LibreOffice's PDF does not show {word!r}.")
        elif isinstance(sheets, dict):
            problems.append(f"POI cannot read {out}: {sheets['error']}")
            continue
        worksheets = [] if isinstance(sheets, dict) else [s for s in sheets if s["worksheet"]]
        names = [s["name"] for s in worksheets]
        if worksheets and names != [w["name"] for w in m["sheets"]]:
            problems.append(f"POI finds the worksheets {names} in {out}, the engine {[w['name'] for w in m['sheets']]}.")
            continue
        for got, want in zip(worksheets, m["sheets"]):
            printed = (m.get("printed", True) and bool(pdfs.get(out)) and not got.get("hidden")
                       and csvs[out].get(got["name"], "").strip() != "")
            for (part, side), expected in zip(SIDES, want["sections"]):
                if got[part][side] != expected:
                    problems.append(f"{out}, worksheet \"{got['name']}\", {side} {part}: POI reads "
                                    f"{got[part][side]!r}, the composers give {expected!r}.")
                if printed:
                    for word in section_words(expected, got["name"], Path(out).name):
                        # The sheet's own name (&A) is not looked for: LibreOffice prints no page
                        # for some sheets that hold cells (only comments, say), and the other
                        # words of a band are the same on every sheet's pages.
                        if word == got["name"]:
                            continue
                        if " ".join(word.split()) not in flat:
                            problems.append(f"{out}, worksheet \"{got['name']}\", {side} {part}: "
                                            f"LibreOffice's PDF does not show {word!r}.")
        a, b = csvs[src], csvs[out]
        if a and b != a:
            changed = sorted(n for n in set(a) | set(b) if a.get(n) != b.get(n))
            differing.append((src, out, changed))
    # Sheets with NOW() or RAND() differ from one export to the next: those that differ between
    # two exports of the source itself are left out.
    again = readers.sheet_csvs(sorted({src for src, _, _ in differing}))
    for src, out, changed in differing:
        steady = [n for n in changed if again[src].get(n) == csvs[src].get(n)]
        if steady:
            problems.append(f"LibreOffice shows other cells in {out} than in {src} (sheets {steady}).")
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    manifest = json.loads(Path(argv[1]).read_text(encoding="utf-8"))
    with Readers() as readers:
        problems = check(manifest, readers)
    for p in problems:
        print(p)
    print(f"{len(manifest)} outputs checked; {len(problems)} differences.")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
