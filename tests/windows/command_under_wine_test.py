#!/usr/bin/env python3
"""quillmarch-batch.exe under Wine, held to the Linux command built from the same sources: every
workbook of the shared corpus stamped by both must come out byte for byte the same, or be refused
by both; a password-protected one, protected again with fresh salts at every save, must read
the same. Then what only Windows has: names beyond the ANSI code page and paths past 260
characters, given as arguments and in lists; the system's own long form of a path; an output
another program holds open; a save in place, of a workbook read into memory and of one read from
its file; and a save killed half-way.

Environment: QM_WINE_RUN (scripts/wine-run), QM_BATCH_EXE, QM_HOLD_FILE_EXE (tests/windows),
QM_LINUX_BATCH (the Linux command; the comparisons need it), QM_SHARED_DIR, QM_RESULTS (where the
corpus comparison's counts are written)."""
import os
import pathlib
import random
import signal
import subprocess
import tempfile
import time
import unittest

from wine_workbooks import windows, write_one_sheet_workbook

WINE_RUN = os.environ["QM_WINE_RUN"]
BATCH_EXE = os.environ["QM_BATCH_EXE"]
HOLD_EXE = os.environ["QM_HOLD_FILE_EXE"]
LINUX_BATCH = os.environ.get("QM_LINUX_BATCH") or None
CORPUS = pathlib.Path(os.environ["QM_SHARED_DIR"]) / "corpus"
RESULTS = os.environ.get("QM_RESULTS")

# The passwords of the corpus's protected workbooks, with one that opens none of them first.
PASSWORDS = "not one of them\npassword\n123\n1234\n"

# The job: every slot, letters beyond Latin-1 in the texts, and a size for each font.
JOB = ("[Quillmarch]\nText1=Left &P\nText2=Mitte \u2013 \u8868\nText3=R&&D\nText4=&F\nText5=&D &T\n"
       "Text6=Page &P of &N\n")


def wine(*args, **kw):
    return subprocess.run([WINE_RUN, BATCH_EXE, *args], capture_output=True, **kw)


def linux(*args):
    return subprocess.run([LINUX_BATCH, *args], capture_output=True)


def make_workbook(path, large=False):
    """A one-sheet .xlsx written here; `large` adds incompressible bytes past the size the engine
    reads into memory (8 MB), so that the workbook is read and saved through its file."""
    sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' +
             "".join(f'<row r="{r}"><c r="A{r}"><v>{r * 7}</v></c></row>' for r in range(1, 200)) +
             "</sheetData><headerFooter><oddHeader>&amp;LOld</oddHeader></headerFooter></worksheet>")
    extra = []
    if large:
        size, rng = 12 << 20 if large is True else large, random.Random(7)
        extra.append(("xl/media/noise.bin", b"".join(rng.randbytes(1 << 20) for _ in range(size >> 20))))
    write_one_sheet_workbook(path, sheet, extra)


def temporary_files(folder):
    return sorted(p.name for p in pathlib.Path(folder).iterdir() if ".~qm" in p.name)


class Folder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="qm-wine-")
        self.dir = pathlib.Path(self.tmp.name)
        self.job = self.dir / "job.ini"
        self.job.write_text(JOB, encoding="utf-8")

    def tearDown(self):
        self.tmp.cleanup()

    def folder(self, *names):
        path = self.dir.joinpath(*names)
        path.mkdir(parents=True, exist_ok=True)
        return path

    def assert_like_linux(self, sources, win_out, lin_out):
        """Each source's output from Windows is the Linux command's output of the same file."""
        if not LINUX_BATCH:
            self.skipTest("no Linux command to hold the outputs to (QM_LINUX_BATCH)")
        copies = self.folder("linux-in")
        for source in sources:
            (copies / source.name).write_bytes(source.read_bytes())
        run = linux("--settings", str(self.job), "--output", str(lin_out), "--",
                    *[str(copies / s.name) for s in sources])
        self.assertEqual(run.returncode, 0, run.stderr)
        for source in sources:
            with self.subTest(source.name):
                self.assertEqual((win_out / source.name).read_bytes(), (lin_out / source.name).read_bytes())


class CorpusAsOnLinux(Folder):
    def listing(self, path, passwords):
        """The Linux command's listing of a workbook, opened with the passwords (None: unreadable)."""
        run = subprocess.run([LINUX_BATCH, "--list", "--format", "json", "--password-file", str(passwords), path.name],
                             cwd=path.parent, capture_output=True)
        return run.stdout if run.returncode == 0 else None

    def test_every_corpus_workbook_comes_out_as_the_linux_commands(self):
        if not LINUX_BATCH:
            self.skipTest("no Linux command to hold the outputs to (QM_LINUX_BATCH)")
        passwords = self.dir / "passwords"
        passwords.write_text(PASSWORDS)
        counts = {"identical": 0, "protected": 0, "different": 0, "refused": 0}
        differing = []
        for group in sorted(p for p in CORPUS.iterdir() if p.is_dir()):
            sources = sorted(p for p in group.rglob("*") if p.is_file() and ".xl" in p.suffix.lower())
            lin_out, win_out = self.folder("linux", group.name), self.folder("windows", group.name)
            again = self.folder("linux-again", group.name)
            lin, _ = (linux("--settings", str(self.job), "--output", str(out), "--password-file", str(passwords), "--",
                            *map(str, sources)) for out in (lin_out, again))
            listed = self.dir / (group.name + ".list")
            listed.write_bytes(b"".join(windows(s).encode() + b"\0" for s in sources))
            win = wine("--settings", windows(self.job), "--output", windows(win_out), "--files-from", windows(listed),
                       "-0", "--password-file", windows(passwords))
            self.assertEqual(win.returncode, lin.returncode, win.stderr)
            # The same workbooks are reported, each with as many lines.
            self.assertEqual(win.stderr.count(b"\n"), lin.stderr.count(b"\n"), win.stderr)
            self.assertEqual(win.stdout, lin.stdout)
            for source in sources:
                a, b = lin_out / source.name, win_out / source.name
                if not a.exists() and not b.exists():
                    counts["refused"] += 1
                elif a.exists() and b.exists() and a.read_bytes() == b.read_bytes():
                    counts["identical"] += 1
                elif (a.exists() and b.exists() and a.read_bytes() != (again / source.name).read_bytes() and
                      self.listing(a, passwords) is not None and
                      self.listing(a, passwords) == self.listing(b, passwords)):
                    # Saved protected: two saves on Linux differ too, and each reads as the other.
                    counts["protected"] += 1
                else:
                    counts["different"] += 1
                    differing.append(str(source.relative_to(CORPUS)))
        line = "corpus through quillmarch-batch.exe under Wine against Linux: {identical} identical, " \
               "{protected} protected again and read alike, {different} different, {refused} refused by both\n" \
            .format(**counts)
        print(line, end="")
        if RESULTS:
            pathlib.Path(RESULTS).write_text(line)
        self.assertEqual(differing, [])
        self.assertGreater(counts["identical"], 0)
        self.assertGreater(counts["protected"], 0)


class WindowsNamesAndPaths(Folder):
    def test_names_beyond_the_code_page_blanks_and_a_leading_dash(self):
        names = ["\u8868.xlsx", "B\u00fccher.xlsx", "two words.xlsx", "-leading dash.xlsx", "\u0416\u0443\u0440.xlsm"]
        source, out = self.folder("in"), self.folder("out")
        for name in names:
            make_workbook(source / name)
        sources = [source / n for n in names]
        run = wine("--settings", windows(self.job), "--output", windows(out), "--", *map(windows, sources))
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertEqual(run.stdout, b"Saved 5 of 5 workbooks; 0 reports made.\n")
        self.assertEqual(sorted(p.name for p in out.iterdir()), sorted(names))
        # From a list too, named in UTF-8 whatever the code page.
        again = self.folder("again")
        listed = self.dir / "list.txt"
        listed.write_bytes("".join(windows(s) + "\r\n" for s in sources).encode())
        run = wine("--settings", windows(self.job), "--output", windows(again), "--files-from", windows(listed))
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        for name in names:
            self.assertEqual((again / name).read_bytes(), (out / name).read_bytes())
        self.assert_like_linux(sources, out, self.folder("linux-out"))

    def test_paths_past_260_characters(self):
        deep = self.dir
        while len(str(deep)) < 320:
            deep = deep / "a folder whose name is long"
        deep.mkdir(parents=True)
        out = deep / "out"
        out.mkdir()
        make_workbook(deep / "book.xlsx")
        make_workbook(deep / "large.xlsx", large=True)
        sources = [deep / "book.xlsx", deep / "large.xlsx"]
        self.assertGreater(len(windows(out / "large.xlsx")), 260)
        run = wine("--settings", windows(self.job), "--output", windows(out), *map(windows, sources))
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertEqual(sorted(p.name for p in out.iterdir()), ["book.xlsx", "large.xlsx"])
        self.assert_like_linux(sources, out, self.folder("linux-out"))

    def test_the_systems_own_long_form_of_a_path(self):
        source, out = self.folder("in"), self.folder("out")
        make_workbook(source / "book.xlsx")
        run = wine("--settings", windows(self.job), "--output", "\\\\?\\" + windows(out),
                   "\\\\?\\" + windows(source / "book.xlsx"))
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assert_like_linux([source / "book.xlsx"], out, self.folder("linux-out"))

    def test_names_windows_cannot_hold_are_reported(self):
        source, out = self.folder("in"), self.folder("out")
        make_workbook(source / "book.xlsx")
        for name, why in [("a:b.xlsx", 'Windows does not allow ":" in a file name'),
                          ("trailing.", "Windows does not allow a file name that ends with a dot")]:
            with self.subTest(name):
                run = wine("--settings", windows(self.job), "--output", windows(out), windows(source) + "\\" + name)
                self.assertEqual(run.returncode, 1, run.stderr.decode())
                self.assertIn(why, run.stderr.decode())
                self.assertEqual(run.stdout, b"Saved 0 of 1 workbook; 1 report made.\n")
        self.assertEqual(list(out.iterdir()), [])


class SavesOnWindows(Folder):
    def test_an_output_another_program_holds_is_left_and_reported(self):
        source, out = self.folder("in"), self.folder("out")
        make_workbook(source / "book.xlsx")
        make_workbook(out / "book.xlsx")
        before = (out / "book.xlsx").read_bytes()
        holder = subprocess.Popen([WINE_RUN, HOLD_EXE, windows(out / "book.xlsx")], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            run = wine("--settings", windows(self.job), "--output", windows(out), windows(source / "book.xlsx"))
        finally:
            holder.stdin.close()
            holder.wait()
            holder.stdout.close()
        self.assertEqual(run.returncode, 1, run.stderr.decode())
        report = run.stderr.decode()
        self.assertIn(windows(out / "book.xlsx"), report)
        self.assertIn("The file is open in another program", report)
        self.assertEqual((out / "book.xlsx").read_bytes(), before)
        self.assertEqual(temporary_files(out), [])
        # Let go, it is saved.
        run = wine("--settings", windows(self.job), "--output", windows(out), windows(source / "book.xlsx"))
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertNotEqual((out / "book.xlsx").read_bytes(), before)

    def test_a_save_in_place_replaces_the_workbook(self):
        folder = self.folder("books")
        make_workbook(folder / "small.xlsx")
        make_workbook(folder / "large.xlsx", large=True)
        originals = {n: (folder / n).read_bytes() for n in ("small.xlsx", "large.xlsx")}
        kept = self.folder("originals")
        for name, data in originals.items():
            (kept / name).write_bytes(data)
        run = wine("--settings", windows(self.job), "--output", windows(folder), windows(folder / "small.xlsx"),
                   windows(folder / "large.xlsx"))
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["large.xlsx", "small.xlsx"])
        for name, data in originals.items():
            self.assertNotEqual((folder / name).read_bytes(), data)
        self.assert_like_linux([kept / "small.xlsx", kept / "large.xlsx"], folder, self.folder("linux-out"))

    def test_a_save_killed_half_way_leaves_nothing_the_next_run_keeps(self):
        source, out = self.folder("in"), self.folder("out")
        make_workbook(source / "huge.xlsx", large=128 << 20)
        make_workbook(out / "huge.xlsx")
        before = (out / "huge.xlsx").read_bytes()
        run = subprocess.Popen([WINE_RUN, BATCH_EXE, "--settings", windows(self.job), "--output", windows(out),
                                windows(source / "huge.xlsx")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        # Killed as soon as its save has a file of its own in the folder.
        while not temporary_files(out) and run.poll() is None:
            time.sleep(0.01)
        self.assertIsNone(run.poll(), "the save ended before it could be killed")
        os.killpg(run.pid, signal.SIGKILL)
        run.wait()
        self.assertEqual((out / "huge.xlsx").read_bytes(), before)
        # Whatever the killed process left, the next save into the folder leaves nothing of it.
        make_workbook(source / "next.xlsx")
        after = wine("--settings", windows(self.job), "--output", windows(out), windows(source / "next.xlsx"))
        self.assertEqual(after.returncode, 0, after.stderr.decode())
        self.assertEqual(sorted(p.name for p in out.iterdir()), ["huge.xlsx", "next.xlsx"])
        self.assertEqual((out / "huge.xlsx").read_bytes(), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
