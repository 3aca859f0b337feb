#!/usr/bin/env python3
"""quillmarch-batch --list and --dry-run over the workbooks of the shared corpus: the listing read
against openpyxl (.xlsx, .xlsm) and Apache POI (.xls, .xlsb), a dry run against the real run that
follows it, and a run with Every Page against one without.

    QM_BATCH=<quillmarch-batch> QM_SHARED_DIR=<the shared folder> listing_readers_test.py
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "oracles"))
import xls_readers  # noqa: E402

CORPUS = Path(os.environ.get("QM_SHARED_DIR", HERE.parents[3] / "shared")) / "corpus"
BATCH = os.environ.get("QM_BATCH", "quillmarch-batch")
TEXTS = ("odd_header", "odd_footer", "even_header", "even_footer", "first_header", "first_footer")
FLAGS = ("differentOddEven", "differentFirst", "scaleWithDoc", "alignWithMargins")
SIDES = ("left", "center", "right")
PROPERTIES = ("LeftHeader", "CenterHeader", "RightHeader", "LeftFooter", "CenterFooter", "RightFooter")


def corpus_files(*suffixes):
    return sorted(str(p) for p in CORPUS.rglob("*") if p.is_file() and p.suffix.lower() in suffixes)


def copy_corpus(folder):
    """Every workbook of the corpus copied into `folder` under a name of its own (its path in the
    corpus), so that no output is refused for a name taken twice; returns the copies."""
    sources = []
    for p in corpus_files(".xlsx", ".xlsm", ".xlsb", ".xls", ".xlt"):
        target = folder / Path(p).relative_to(CORPUS).as_posix().replace("/", "__")
        shutil.copyfile(p, target)
        sources.append(str(target))
    return sources


def run(*args):
    return subprocess.run([BATCH, *args], capture_output=True, text=True, encoding="utf-8")


def listing(paths):
    """(rows by file, the files refused): the JSON listing and the report lines on stderr."""
    r = run("--list", "--format", "json", *paths)
    if r.returncode not in (0, 1):
        raise AssertionError(f"--list ended with {r.returncode}: {r.stderr}")
    rows = {}
    for row in json.loads(r.stdout):
        rows.setdefault(row["file"], []).append(row)
    refused = {line.split(": ", 2)[1] for line in r.stderr.splitlines()}
    if r.returncode == 0:
        assert not refused
    return rows, refused


def unprotected(path):
    """An output's bytes, decrypted where the workbook is protected. Each save of a protected
    workbook encrypts it with fresh salts, so only what it holds can be the same; this run has
    no password but Excel's default one, which opens such a workbook without being given."""
    import io
    import msoffcrypto
    data = Path(path).read_bytes()
    try:
        office = msoffcrypto.OfficeFile(io.BytesIO(data))
        if not office.is_encrypted():
            return data
        office.load_key(password="VelvetSweatshop")
        plain = io.BytesIO()
        office.decrypt(plain)
        return plain.getvalue()
    except Exception:  # not an Office file msoffcrypto-tool reads: compared as it is
        return data


def part(p):
    """openpyxl's reading of one section: its leading font, size and colour, and its text."""
    return (p.font, p.size, p.color, p.text or "") if p is not None else (None, None, None, "")


class Listing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not CORPUS.is_dir():
            raise unittest.SkipTest(f"the shared corpus is not at {CORPUS}")

    def test_ooxml_listing_agrees_with_openpyxl(self):
        import openpyxl
        from xml.etree.ElementTree import Element

        from openpyxl.worksheet.header_footer import HeaderFooterItem

        def item(text):
            # openpyxl takes a string apart into font, size, colour and text per section; the
            # listing's string goes through the same, so both are compared on the same terms.
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                node = Element("oddHeader")
                node.text = text
                parsed = HeaderFooterItem.from_tree(node) if text else None
                if parsed is None:
                    return [part(None)] * 3
            return [part(getattr(parsed, side)) for side in SIDES]

        paths = corpus_files(".xlsx", ".xlsm")
        rows, refused = listing(paths)
        compared = 0
        for path in paths:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                try:
                    wb = openpyxl.load_workbook(path, read_only=False)
                except Exception:
                    continue  # what openpyxl cannot read, it cannot check
            if path in refused:
                continue
            sheets = rows.get(path, [])
            worksheets = [ws for ws in wb.worksheets if type(ws).__name__ == "Worksheet"]
            if not wb.sheetnames:
                continue  # a strict workbook, whose sheets openpyxl does not find
            self.assertEqual([r["name"] for r in sheets], [ws.title for ws in worksheets], path)
            for row, ws in zip(sheets, worksheets):
                hf = ws.HeaderFooter
                where = f"{path} sheet {row['sheet']}"
                for key in TEXTS:
                    theirs = getattr(hf, key.replace("_h", "H").replace("_f", "F"))
                    theirs_sides = [part(getattr(theirs, side, None)) for side in SIDES] if theirs else item("")
                    self.assertEqual(item(row[key]), theirs_sides, f"{where} {key}")
                for flag, key in zip(FLAGS, ("different_odd_even", "different_first", "scale_with_doc",
                                             "align_with_margins")):
                    self.assertEqual(row[key], getattr(hf, flag), f"{where} {key}")
                compared += 1
        self.assertGreater(compared, 150)
        print(f"openpyxl agrees on {compared} worksheets", file=sys.stderr)

    def test_legacy_and_binary_listing_agrees_with_poi(self):
        paths = corpus_files(".xls", ".xlt", ".xlsb")
        rows, refused = listing(paths)
        with xls_readers.Readers() as readers:
            poi = readers.poi(paths)
        compared = 0
        for path in paths:
            theirs = poi[path]
            if isinstance(theirs, dict) or path in refused:
                continue  # a workbook one of the two refuses has nothing to compare
            worksheets = [s for s in theirs if s["worksheet"]]
            ours = rows.get(path, [])
            self.assertEqual([r["name"] for r in ours], [s["name"] for s in worksheets], path)
            for row, sheet in zip(ours, worksheets):
                where = f"{path} sheet {row['sheet']}"
                for key in ("header", "footer"):
                    self.assertEqual(row[f"odd_{key}"] or "", sheet[key]["raw"] or "", f"{where} odd {key}")
                compared += 1
        self.assertGreater(compared, 100)
        print(f"POI agrees on {compared} worksheets", file=sys.stderr)


class DryRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not CORPUS.is_dir():
            raise unittest.SkipTest(f"the shared corpus is not at {CORPUS}")

    def test_a_dry_run_writes_nothing_and_foretells_the_real_run(self):
        with tempfile.TemporaryDirectory(prefix="dry-run-") as work:
            work = Path(work)
            # Both runs save into one folder, so that their reports name the same files.
            src, out = work / "src", work / "out"
            for d in (src, out):
                d.mkdir()
            # Every workbook of the corpus under a name of its own, so that no output is refused
            # for a name taken twice; two with the same name, so that one is.
            sources = copy_corpus(src)
            (src / "again").mkdir()
            shutil.copyfile(sources[0], src / "again" / Path(sources[0]).name)
            sources.append(str(src / "again" / Path(sources[0]).name))
            settings = work / "job.ini"
            settings.write_text("[Quillmarch]\nText1=Ctr & Co &Q\nOption1=False\nText2=" + "x" * 250 +
                                "\nText5=&D &P\nText6=&Rnot a section\n", encoding="utf-8")
            before = {p: (os.stat(p).st_size, os.stat(p).st_mtime_ns) for p in sources}
            settings_bytes = settings.read_bytes()
            common = ["--settings", str(settings), "--sheets", "1 3 40"]

            d = run("--dry-run", *common, "--output", str(out), *sources)
            self.assertEqual(list(out.iterdir()), [], "the dry run wrote into the output folder")
            self.assertEqual(sorted(str(p) for p in src.rglob("*") if p.is_file()), sorted(sources),
                             "a file appeared beside the sources")
            self.assertEqual({p: (os.stat(p).st_size, os.stat(p).st_mtime_ns) for p in sources}, before)
            self.assertEqual(settings.read_bytes(), settings_bytes)

            r = run(*common, "--output", str(out), *sources)
            self.assertEqual(d.returncode, r.returncode)
            self.assertEqual(d.stderr.splitlines(), r.stderr.splitlines())
            self.assertIn("Excel allows at most 255 characters", r.stderr)  # the 250 x's, with the stamp's font
            self.assertEqual(d.stdout.splitlines()[-1], r.stdout.strip().replace("Saved", "Would save"))

            # The dry run's after-sections, against the real outputs read back by the engine.
            predicted = {}  # output -> [(sheet, part, after)]
            output = None
            for line in d.stdout.splitlines():
                if line.endswith('"') and " would be saved as " in line:
                    output = json.loads(line.split(" would be saved as ", 1)[1])
                    predicted[output] = []
                elif line.startswith("  worksheet "):
                    sheet = int(line.split()[1])
                elif line.startswith("    ") and not line.startswith("      "):
                    part, rest = line.strip().split(": ", 1)
                    after = json.loads(rest[: -len(" (unchanged)")] if rest.endswith(" (unchanged)")
                                       else rest.split(" -> ", 1)[1] if rest.startswith("(") else
                                       rest[json_end(rest) + len(" -> "):])
                    predicted[output].append((sheet, part, after))
            self.assertEqual(sorted(predicted), sorted(str(p) for p in out.iterdir()))
            rows, refused = listing(sorted(predicted))
            self.assertFalse(refused)
            for out, sections in predicted.items():
                got = {(row["sheet"], part): row[f"odd_{'header' if 'Header' in part else 'footer'}_"
                                                 f"{part.replace('Header', '').replace('Footer', '').lower()}"]
                       for row in rows[out] for part in PROPERTIES}
                for sheet, part, after in sections:
                    self.assertEqual(after, got[(sheet, part)], f"{out} sheet {sheet} {part}")
            self.assertIn("will not print as typed", d.stdout)
            print(f"the dry run foretold {len(predicted)} outputs and {len(r.stderr.splitlines())} reports",
                  file=sys.stderr)


class EveryPage(unittest.TestCase):
    """Every Page over the corpus: each worksheet's first-page and even-page texts change exactly
    where the sheet prints them, and a workbook with no such sheet comes out byte for byte as it
    does without the option."""

    @classmethod
    def setUpClass(cls):
        if not CORPUS.is_dir():
            raise unittest.SkipTest(f"the shared corpus is not at {CORPUS}")

    def test_every_page_changes_only_the_pages_a_sheet_prints(self):
        with tempfile.TemporaryDirectory(prefix="every-page-") as work:
            work = Path(work)
            src, plain, every = work / "src", work / "plain", work / "every"
            for d in (src, plain, every):
                d.mkdir()
            sources = copy_corpus(src)
            settings = work / "job.ini"
            settings.write_text("[Quillmarch]\nText1=Mark\nText6=&P of &N\nOption11=False\nOption12=True\n",
                                encoding="utf-8")
            common = ["--settings", str(settings)]
            r_plain = run(*common, "--output", str(plain), *sources)
            r_every = run(*common, "--every-page", "--output", str(every), *sources)
            self.assertEqual(r_plain.returncode, r_every.returncode, r_every.stderr)
            self.assertEqual(sorted(p.name for p in plain.iterdir()), sorted(p.name for p in every.iterdir()))

            outputs = sorted(str(p) for p in every.iterdir())
            source_rows, _ = listing(str(src / Path(o).name) for o in outputs)
            every_rows, refused = listing(outputs)
            self.assertFalse(refused)
            identical = printing = 0
            for out in outputs:
                before = source_rows[str(src / Path(out).name)]
                after = every_rows[out]
                self.assertEqual(len(before), len(after), out)
                misses = [set(row["odd_stamp_misses"].split()) for row in before]
                for row_before, row_after, missed in zip(before, after, misses):
                    for page in ("first", "even"):
                        for key in (f"{page}_header", f"{page}_footer"):
                            where = f"{out} sheet {row_after['sheet']} {key}"
                            if page in missed:
                                self.assertNotEqual(row_after[key], row_before[key], where)
                            else:
                                self.assertEqual(row_after[key], row_before[key], where)
                if not any(misses):
                    self.assertEqual(unprotected(out), unprotected(plain / Path(out).name), out)
                    identical += 1
                else:
                    printing += 1
            print(f"Every Page: {identical} outputs as without the option, {printing} with first or even pages "
                  "stamped", file=sys.stderr)


def json_end(text):
    """Where the JSON string at the start of `text` ends."""
    i = 1
    while text[i] != '"':
        i += 2 if text[i] == "\\" else 1
    return i + 1


if __name__ == "__main__":
    unittest.main(verbosity=2)
