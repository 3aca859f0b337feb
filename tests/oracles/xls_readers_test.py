#!/usr/bin/env python3
"""The two readers of legacy and binary workbooks (xls_readers.py) on real workbooks of the shared
corpus, unstamped: POI finds their sheets and sections, LibreOffice prints the words POI finds,
and the cell comparison tells a re-saved workbook from another one.

    QM_SHARED_DIR=<the shared folder> xls_readers_test.py
"""

import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import xls_readers  # noqa: E402

CORPUS = Path(os.environ.get("QM_SHARED_DIR", Path(__file__).resolve().parents[3] / "shared")) / "corpus"


def corpus(name):
    return str(CORPUS / name)


class XlsReaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not CORPUS.is_dir():
            raise unittest.SkipTest(f"the shared corpus is not at {CORPUS}")
        cls.readers = xls_readers.Readers()

    @classmethod
    def tearDownClass(cls):
        cls.readers.close()

    def test_poi_lists_every_sheet_with_its_kind_and_goes_on_after_a_refusal(self):
        # file -> (name, kind, hidden) of every sheet, in workbook order; None: POI refuses the file.
        cases = {
            "calamine/legacy/any_sheets.xls": [("Visible", "worksheet", False), ("Hidden", "worksheet", True),
                                               ("VeryHidden", "worksheet", True), ("Chart", "chart", False)],
            "legacy-more/sheetjs/BlankSheetTypes.xls": [("Sheet1", "worksheet", False), ("Chart1", "chart", False),
                                                        ("Macro1", "macro", False), ("Dialog1", "dialog", False)],
            # A BIFF5 workbook between two others: POI refuses it and reads the next one.
            "legacy-more/sheetjs/biff5__write.xls": None,
            "calamine/legacy/any_sheets.xlsb": [("Visible", "worksheet", None), ("Hidden", "worksheet", None),
                                                ("VeryHidden", "worksheet", None), ("Chart", "chart", None)],
            "legacy-more/sheetjs/BlankSheetTypes.xlsb": [("Sheet1", "worksheet", None), ("Chart1", "chart", None),
                                                         ("Macro1", "macro", None), ("Dialog1", "dialog", None)],
        }
        seen = self.readers.poi([corpus(f) for f in cases])
        for name, expected in cases.items():
            with self.subTest(name):
                got = seen[corpus(name)]
                if expected is None:
                    self.assertIsInstance(got, dict)
                    self.assertIn("BIFF5", got["error"])
                    continue
                self.assertEqual([(s["name"], s["kind"], s["hidden"]) for s in got], expected)
                self.assertEqual([s["worksheet"] for s in got], [k == "worksheet" for _, k, _ in expected])

    def test_poi_splits_the_sections_of_the_raw_strings(self):
        # Workbooks whose headers and footers use one, two or three sections, in .xls and .xlsb.
        names = ["calamine/legacy/optional_records.xls", "calamine/legacy/OOM_alloc.xls",
                 "legacy-more/xlrd/samples__profiles.xls", "calamine/legacy/issue127.xlsb"]
        seen = self.readers.poi([corpus(n) for n in names])
        sections = 0
        for name in names:
            for s in seen[corpus(name)]:
                for part in ("header", "footer"):
                    hf = s[part]
                    with self.subTest(name=name, sheet=s["name"], part=part):
                        for side, code in (("left", "&L"), ("center", "&C"), ("right", "&R")):
                            if hf[side]:
                                sections += 1
                                # The section is the raw text after its code, or the whole raw text
                                # when it has no code (HSSF reads that as the center).
                                self.assertTrue(code + hf[side] in hf["raw"] or (side == "center" and hf[side] == hf["raw"]),
                                                f"{side} {hf[side]!r} is not in {hf['raw']!r}")
                        if hf["raw"]:
                            self.assertTrue(hf["left"] or hf["center"] or hf["right"])
        # optional_records's footer holds a left and a right section; OOM_alloc's header a left and a center.
        footer = seen[corpus("calamine/legacy/optional_records.xls")][0]["footer"]
        self.assertEqual((bool(footer["left"]), footer["center"], bool(footer["right"])), (True, "", True))
        header = seen[corpus("calamine/legacy/OOM_alloc.xls")][0]["header"]
        self.assertIn("Global Risk Management Operations", header["left"])
        self.assertIn("Weekly Report", header["center"])
        self.assertGreater(sections, 20)

    def test_libreoffice_prints_the_words_of_poi_sections(self):
        names = ["calamine/legacy/OOM_alloc.xls", "calamine/legacy/optional_records.xls",
                 "legacy-more/xlrd/samples__profiles.xls", "legacy-more/xlrd/samples__ragged.xls"]
        report = self.readers.headers([corpus(n) for n in names])
        for name in names:
            compared = 0
            for s in report[corpus(name)]:
                if not s["printed"]:
                    continue
                for part in ("header", "footer"):
                    for side in ("left", "center", "right"):
                        words = s[part][side + "_words"]
                        compared += len(words)
                        missing = [w for w, found in words.items() if not found]
                        self.assertEqual(missing, [], f"{name}, sheet {s['name']}, {side} {part}: "
                                                      f"LibreOffice's PDF lacks these words of POI's section")
            # Every sample has printed sheets with words in their headers or footers.
            self.assertGreater(compared, 0, name)
        # A hidden sheet is not looked for in the PDF (LibreOffice does not print it).
        self.assertEqual([s["printed"] for s in report[corpus("calamine/legacy/OOM_alloc.xls")]][:2], [True, False])

    def test_cells_agree_for_a_copy_and_a_resave_and_differ_for_another_workbook(self):
        source = corpus("legacy-more/xlrd/samples__ragged.xls")
        work = Path(tempfile.mkdtemp(prefix="xls-cells-"))
        try:
            copy = work / "copy" / "samples__ragged.xls"
            copy.parent.mkdir()
            shutil.copy(source, copy)
            # LibreOffice writes the same cells into a workbook of its own making.
            resaved = work / "resaved"
            self.readers.convert([source], "xls:MS Excel 97", resaved)
            other = corpus("legacy-more/xlrd/samples__formula_test_names.xls")
            self.assertEqual(self.readers.cell_differences(source, copy), [])
            self.assertEqual(self.readers.cell_differences(source, resaved / "samples__ragged.xls"), [])
            differences = self.readers.cell_differences(source, other)
            self.assertTrue(any("other cells on sheet \"Sheet1\"" in d for d in differences), differences)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
