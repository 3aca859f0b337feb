#!/usr/bin/env python3
"""quillmarch-batch --every-page over a workbook whose sheets print a first page, even pages, both
or neither, read back with openpyxl: every page a sheet prints carries the stamp, made from its
own text by the slot's mode; the texts of the pages it does not print stay as they were.

    QM_BATCH=<quillmarch-batch> every_page_test.py
"""

import csv
import io
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import openpyxl

BATCH = os.environ.get("QM_BATCH", "quillmarch-batch")

# (sheet, differentFirst, differentOddEven)
SHEETS = (("Both", True, True), ("First", True, False), ("Even", False, True), ("Neither", False, False))


def make_input(path):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for name, first, even in SHEETS:
        ws = wb.create_sheet(name)
        ws["A1"] = name
        ws.HeaderFooter.differentFirst = first
        ws.HeaderFooter.differentOddEven = even
        for page in (ws.oddHeader, ws.evenHeader, ws.firstHeader):
            page.left.text = "Own"
        for page in (ws.oddFooter, ws.evenFooter, ws.firstFooter):
            page.right.text = "Kept"
    wb.save(path)


class EveryPage(unittest.TestCase):
    def run_batch(self, folder, *extra):
        out = folder / "out"
        out.mkdir(exist_ok=True)
        settings = folder / "job.ini"
        # The left header appends, the right footer clears and uses.
        settings.write_text(
            "[Quillmarch]\nText1=Stamp\nText6=Page &P\nOption11=False\nOption12=True\nText8=%s/\n" % out)
        source = folder / "in.xlsx"
        make_input(source)
        done = subprocess.run([BATCH, "--settings", str(settings), *extra, str(source)],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return openpyxl.load_workbook(out / "in.xlsx")

    def test_every_page_stamps_the_pages_each_sheet_prints(self):
        with tempfile.TemporaryDirectory() as tmp:
            wb = self.run_batch(Path(tmp), "--every-page")
        for name, first, even in SHEETS:
            ws = wb[name]
            with self.subTest(sheet=name):
                self.assertEqual(bool(ws.HeaderFooter.differentFirst), first)
                self.assertEqual(bool(ws.HeaderFooter.differentOddEven), even)
                stamped = [ws.oddHeader, ws.oddFooter]
                untouched = []
                (stamped if first else untouched).extend([ws.firstHeader, ws.firstFooter])
                (stamped if even else untouched).extend([ws.evenHeader, ws.evenFooter])
                for header, footer in zip(stamped[0::2], stamped[1::2]):
                    # Appended: the sheet's own text, then the font code and the text.
                    self.assertEqual(header.left.text, "OwnStamp")
                    self.assertEqual((header.left.font, header.left.size), ("Arial", 12))
                    # Cleared and used: the slot's text alone.
                    self.assertEqual(footer.right.text, "Page &P")
                for header, footer in zip(untouched[0::2], untouched[1::2]):
                    self.assertEqual(header.left.text, "Own")
                    self.assertIsNone(header.left.font)
                    self.assertEqual(footer.right.text, "Kept")

    def test_a_dry_run_shows_the_first_and_even_sections_it_would_change(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)
            self.run_batch(folder)  # writes the job and the source
            lines = {}
            for extra in ((), ("--every-page",)):
                done = subprocess.run([BATCH, "--dry-run", "--settings", str(folder / "job.ini"), *extra,
                                       str(folder / "in.xlsx")], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                lines[extra] = [line.strip() for line in done.stdout.splitlines()]
        plain, every = lines[()], lines[("--every-page",)]
        self.assertFalse([line for line in plain if "page" in line.split(":")[0]])
        # Worksheet 1 ("Both") prints both; the lines of every page it prints, the stamp in them.
        self.assertIn('LeftHeader (first page): "Own" -> "Own&\\"Arial\\"&12Stamp"', every)
        self.assertIn('RightFooter (even pages): "Kept" -> "&\\"Arial\\"&12Page &P"', every)
        # Every slot stamps (an empty one its font code): six lines for each of the two sheets
        # with a first page, six for each of the two with even pages, none for the others.
        extra = [line for line in every if line not in plain]
        self.assertEqual(len([l for l in extra if "(first page)" in l]), 2 * 6)
        self.assertEqual(len([l for l in extra if "(even pages)" in l]), 2 * 6)
        # Without the option, each sheet that prints other texts on some pages is flagged, in
        # sheet order; with it, none is.
        notes = [line for line in plain if line.startswith("note:")]
        self.assertEqual([n.split(" on ")[1].split(",")[0] for n in notes],
                         ["its first page and even pages", "its first page", "its even pages"])
        self.assertFalse([line for line in every if line.startswith("note:")])

    def test_the_listing_names_the_pages_an_odd_stamp_misses(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)
            source = folder / "in.xlsx"
            make_input(source)
            done = subprocess.run([BATCH, "--list", "--format", "csv", str(source)], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = list(csv.DictReader(io.StringIO(done.stdout)))
        self.assertEqual({r["name"]: r["odd_stamp_misses"] for r in rows},
                         {"Both": "first even", "First": "first", "Even": "even", "Neither": ""})

    def test_without_the_option_only_the_odd_pages_are_stamped(self):
        with tempfile.TemporaryDirectory() as tmp:
            wb = self.run_batch(Path(tmp))
        for name, _, _ in SHEETS:
            ws = wb[name]
            with self.subTest(sheet=name):
                self.assertEqual(ws.oddHeader.left.text, "OwnStamp")
                for header in (ws.firstHeader, ws.evenHeader):
                    self.assertEqual(header.left.text, "Own")
                for footer in (ws.firstFooter, ws.evenFooter):
                    self.assertEqual(footer.right.text, "Kept")


if __name__ == "__main__":
    unittest.main()
