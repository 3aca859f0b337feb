#!/usr/bin/env python3
"""The installation as a user gets it: `cmake --install` into a staging folder lays out exactly the
program folder, the links, the desktop files and the manual pages; the program and the command,
started through their links in bin/, run from the real folder and find their side files there.

    QM_BUILD_DIR=<build folder> installed_program_test.py
"""

import csv
import gzip
import io
import os
import shutil
import stat
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ["QM_BUILD_DIR"])
APP_ID = "org.varnhold.Quillmarch"
PROGRAM_DIR = "usr/lib/quillmarch"
SAMPLES = ("Invoice.xlsx", "Price List.xlsx", "Quarterly Report.xlsx", "Wide Table.xlsx")
ICON_SIZES = (16, 32, 48, 64, 128, 256)
# The side files the program asks its folder for: the pointers, the skin, the samples.
SIDE_FILES = ("HAND-M.CUR", "drag.ico", "x/o.cjs", *("Samples/" + name for name in SAMPLES))
EXECUTABLES = (PROGRAM_DIR + "/quillmarch", PROGRAM_DIR + "/quillmarch-batch")
LINKS = {"usr/bin/quillmarch": "../lib/quillmarch/quillmarch",
         "usr/bin/quillmarch-batch": "../lib/quillmarch/quillmarch-batch"}
EXPECTED = {
    *EXECUTABLES, *LINKS, *(PROGRAM_DIR + "/" + side for side in SIDE_FILES),
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    *(f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES),
    "usr/share/man/man1/quillmarch.1.gz", "usr/share/man/man1/quillmarch-batch.1.gz",
    "usr/share/doc/quillmarch/copyright", "usr/share/doc/quillmarch/changelog.gz",
}


def unscramble(stored, key="lanterns"):
    """The sample list back from its stored form: each character's code less the running key
    byte, 255 added to a result below 1."""
    codes = [ord(c) for c in stored]
    out = bytearray()
    for i, c in enumerate(codes):
        v = c - ord(key[i % len(key)])
        out.append(v + 255 if v < 1 else v)
    return out.decode("utf-8")


def ini_value(text, section, key):
    """One value of a Qt INI file, with Qt's escapes undone (\\xhh, \\\\, \\", and quotes)."""
    current = None
    # Line feeds only: splitlines() would also split at U+0085 and the like, which a scrambled
    # value holds.
    for line in text.split("\n"):
        if line.startswith("["):
            current = line.strip()[1:-1]
            continue
        name, sep, value = line.partition("=")
        if current != section or not sep or name != key:
            continue
        out, i = [], 0
        while i < len(value):
            ch = value[i]
            if ch == '"':
                i += 1
            elif ch == "\\" and value[i + 1] == "x":
                j = i + 2
                while j < len(value) and value[j] in "0123456789abcdefABCDEF":
                    j += 1
                out.append(chr(int(value[i + 2:j], 16)))
                i = j
            elif ch == "\\":
                simple = {"a": "\a", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v",
                          "0": "\0", "\\": "\\", '"': '"', ";": ";", ",": ","}
                out.append(simple[value[i + 1]])
                i += 2
            else:
                out.append(ch)
                i += 1
        return "".join(out)
    return None


class InstalledProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = Path(cls.tmp.name)
        cls.stage = cls.root / "stage"
        done = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(cls.stage / "usr")],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def installed(self):
        return {str(p.relative_to(self.stage)) for p in self.stage.rglob("*") if p.is_symlink() or p.is_file()}

    def test_the_installation_lays_out_exactly_its_files_with_their_modes(self):
        # Nothing of the tests, fixtures, fuzz targets or benchmarks comes along.
        self.assertEqual(self.installed(), EXPECTED)
        for link, target in LINKS.items():
            self.assertEqual(os.readlink(self.stage / link), target, link)
        for path in [self.stage, *self.stage.rglob("*")]:
            if path.is_symlink():
                continue
            mode = stat.S_IMODE(path.stat().st_mode)
            relative = str(path.relative_to(self.stage))
            wanted = 0o755 if path.is_dir() or relative in EXECUTABLES else 0o644
            self.assertEqual(oct(mode), oct(wanted), relative)

    def test_icons_have_their_sizes_and_manual_pages_carry_no_name_or_time(self):
        for n in ICON_SIZES:
            png = (self.stage / f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png").read_bytes()
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", png[16:24]), (n, n))
        for name in ("man/man1/quillmarch.1.gz", "man/man1/quillmarch-batch.1.gz", "doc/quillmarch/changelog.gz"):
            data = (self.stage / "usr/share" / name).read_bytes()
            flags, mtime = data[3], struct.unpack("<I", data[4:8])[0]
            self.assertEqual((flags & 0x08, mtime), (0, 0), name + ": gzip -n keeps neither name nor time")
            self.assertTrue(gzip.decompress(data).startswith(b".\\\"") or name.endswith("changelog.gz"))

    def test_the_command_through_its_link_stamps_an_installed_sample(self):
        batch = self.stage / "usr/bin/quillmarch-batch"
        work = self.root / "batch"
        out = work / "out"
        out.mkdir(parents=True)
        settings = work / "job.ini"
        settings.write_text("[Quillmarch]\nText1=Installed stamp\nText8=%s/\n" % out)
        source = self.stage / PROGRAM_DIR / "Samples" / "Invoice.xlsx"
        env = dict(os.environ, HOME=str(work), XDG_CONFIG_HOME=str(work / ".config"))
        done = subprocess.run([str(batch), "--settings", str(settings), str(source)],
                              capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Saved 1 of 1 workbook; 0 reports made.", done.stdout)
        listed = subprocess.run([str(batch), "--list", "--format", "csv", str(out / "Invoice.xlsx")],
                                capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        rows = list(csv.DictReader(io.StringIO(listed.stdout)))
        self.assertTrue(rows)
        for row in rows:
            self.assertIn("Installed stamp", row["odd_header_left"], row["sheet"])

    def test_the_window_through_its_link_starts_and_records_the_installed_samples(self):
        program = self.stage / "usr/bin/quillmarch"
        home = self.root / "home"
        (home / ".config").mkdir(parents=True)
        (home / "run").mkdir(mode=0o700)
        shot = self.root / "shot.png"
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=str(home / "run"))
        done = subprocess.run([str(program), "--screenshot", str(shot)], capture_output=True, text=True,
                              env=env, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(shot.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        # At its first start the window records the sample workbooks it finds beside itself: the
        # list names the real program folder's samples, though it was started through bin/.
        stored = ini_value((home / ".config" / "Varnhold.ini").read_text(encoding="utf-8"), "Quillmarch", "Snapshot")
        self.assertIsNotNone(stored, "the window recorded no sample list")
        folder = (self.stage / PROGRAM_DIR).resolve() / "Samples"
        self.assertEqual(unscramble(stored).split("|"), [str(folder / name) for name in SAMPLES])


if __name__ == "__main__":
    unittest.main()
