#!/usr/bin/env python3
"""quillmarch-batch's options for scripts, through the real command: --files-from (lines and
NUL-separated, odd names), --report json (its outcomes, a pure standard output, a dry run),
--version and --help, the refusals, and the progress line on a terminal (and only there).

    QM_BATCH=<quillmarch-batch> QM_VERSION=<project version> files_from_and_json_test.py
"""

import json
import os
import pty
import select
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import openpyxl

BATCH = os.environ.get("QM_BATCH", "quillmarch-batch")
VERSION = os.environ.get("QM_VERSION", "0.1.0")


def make_workbook(path, sheets=1):
    wb = openpyxl.Workbook()
    for k in range(1, sheets):
        wb.create_sheet(f"S{k}")
    wb.save(os.fsdecode(path))


def run(args, stdin=b"", cwd=None):
    return subprocess.run([BATCH, *args], input=stdin, capture_output=True, cwd=cwd, timeout=120)


class Folder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = Path(self.tmp.name)
        self.out = self.dir / "out"
        self.out.mkdir()
        self.job = self.dir / "job.ini"
        self.job.write_text(f"[Quillmarch]\nText1=Stamp\nText8={self.out}/\n")

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(os.fsencode(self.dir), name)


class FilesFromAndJsonLines(Folder):
    def test_names_from_a_list_go_through_whatever_bytes_they_hold(self):
        odd = [b"with space.xlsx", b"new\nline.xlsx", b"-dash.xlsx", b"latin\xe9.xlsx", b"cr\r.xlsx"]
        for name in odd + [b"first.xlsx", b"line1.xlsx", b"line2.xlsx"]:
            make_workbook(self.path(name))
        (self.dir / "lines.txt").write_bytes(b"line1.xlsx\r\n\n\nline2.xlsx\n")
        cases = [
            # (arguments, standard input, the names in the order the run takes them)
            (["--files-from", "-", "-0", "first.xlsx"], b"\0".join(odd) + b"\0", [b"first.xlsx"] + odd),
            (["--null", "--files-from=-"], b"\0".join(odd), odd),
            (["--files-from", "lines.txt"], b"", [b"line1.xlsx", b"line2.xlsx"]),
        ]
        for args, stdin, expected in cases:
            with self.subTest(args=args):
                shutil.rmtree(self.out)
                self.out.mkdir()
                done = run(["--settings", str(self.job), "--report", "json", *args], stdin, cwd=self.dir)
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = [json.loads(line) for line in done.stdout.decode("ascii").splitlines()]
                self.assertEqual([os.fsencode(e["file"]) for e in lines], expected)
                self.assertEqual({e["outcome"] for e in lines}, {"saved"})
                self.assertEqual(sorted(os.listdir(os.fsencode(self.out))), sorted(expected))
                self.assertEqual(done.stderr, b"Saved %d of %d workbooks; 0 reports made.\n" % (len(expected), len(expected)))
        # The listing takes the same list.
        done = run(["--list", "--format", "json", "--files-from", "-", "-0"], b"\0".join(odd), cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([os.fsencode(row["file"]) for row in json.loads(done.stdout)], odd)

    def test_each_workbook_gets_one_json_line_with_its_outcome(self):
        make_workbook(self.path(b"good.xlsx"), sheets=3)
        make_workbook(self.path(b"short.xlsx"))
        (self.dir / "notes.xlsx").write_text("not a workbook")
        (self.dir / "other").mkdir()
        make_workbook(self.path(b"other/good.xlsx"), sheets=3)
        names = ["good.xlsx", "notes.xlsx", "missing.xlsx", "short.xlsx", "other/good.xlsx"]
        out = str(self.out)
        expected = {
            False: [("good.xlsx", f"{out}/good.xlsx", "saved", 0),
                    ("notes.xlsx", None, "not-opened", 1),
                    ("missing.xlsx", None, "not-opened", 1),
                    ("short.xlsx", f"{out}/short.xlsx", "saved-with-reports", 6),
                    ("other/good.xlsx", None, "not-saved", 1)],
            True: [("good.xlsx", f"{out}/good.xlsx", "would-save", 0),
                   ("notes.xlsx", None, "not-opened", 1),
                   ("missing.xlsx", None, "not-opened", 1),
                   ("short.xlsx", f"{out}/short.xlsx", "would-save-with-reports", 6),
                   ("other/good.xlsx", None, "would-not-save", 1)],
        }
        for dry in (False, True):
            with self.subTest(dry_run=dry):
                shutil.rmtree(self.out)
                self.out.mkdir()
                # Worksheet 3 is beyond "short.xlsx"'s one: a report for each of the six slots,
                # and the save goes on.
                args = ["--settings", str(self.job), "--sheets", "1 3", "--report", "json", "--files-from", "-"]
                done = run((["--dry-run"] if dry else []) + args, "\n".join(names).encode(), cwd=self.dir)
                self.assertEqual(done.returncode, 1)
                lines = [json.loads(line) for line in done.stdout.decode().splitlines()]
                self.assertEqual([(e["file"], e["output"], e["outcome"], len(e["reports"])) for e in lines],
                                 expected[dry])
                # The same sentences as the human lines on standard error, which end with the summary.
                err = done.stderr.decode().splitlines()
                for e in lines:
                    for sentence in e["reports"]:
                        self.assertIn(f"quillmarch-batch: {e['file']}: {sentence}", err)
                self.assertEqual(err[-1], ("Would save" if dry else "Saved") + " 2 of 5 workbooks; 9 reports made.")
                self.assertEqual(sorted(os.listdir(self.out)), [] if dry else ["good.xlsx", "short.xlsx"])


class VersionHelpAndRefusals(Folder):
    def test_the_table_of_answers(self):
        make_workbook(self.path(b"a.xlsx"))
        usage = "Usage: quillmarch-batch"
        cases = [
            # (arguments, exit status, standard output starts with, standard error starts with)
            (["--version"], 0, f"quillmarch-batch {VERSION}\n", ""),
            (["--help"], 0, usage, ""),
            (["-h"], 0, usage, ""),
            (["--files-from", "nothing.txt", "a.xlsx"], 2, "",
             'quillmarch-batch: The list of workbooks "nothing.txt" cannot be read: No such file or directory.\n'),
            (["--files-from", ".", "a.xlsx"], 2, "", 'quillmarch-batch: The list of workbooks "." cannot be read'),
            (["-0", "a.xlsx"], 2, "", 'quillmarch-batch: The option "-0" says how the list of "--files-from"'),
            (["--report", "xml", "a.xlsx"], 2, "", 'quillmarch-batch: The report format "xml" is not json'),
            (["--list", "--report", "json", "a.xlsx"], 2, "", 'quillmarch-batch: The option "--report" goes with'),
            (["--files-from"], 2, "", 'quillmarch-batch: The option "--files-from" needs a value.'),
            (["--progress", "a.xlsx"], 2, "", 'quillmarch-batch: Unknown option "--progress".\n\n' + usage),
            (["--files-from", "-"], 2, "", "quillmarch-batch: No files added.\n"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                done = run(["--settings", str(self.job), *args] if "--list" not in args else args, cwd=self.dir)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertTrue(done.stdout.decode().startswith(out), done.stdout)
                self.assertTrue(done.stderr.decode().startswith(err), done.stderr)
                if not out:
                    self.assertEqual(done.stdout, b"")
        self.assertEqual(os.listdir(self.out), [])
        # The usage names every option, and the exit statuses.
        text = run(["--help"]).stdout.decode()
        for option in ("--settings", "--sheets", "--output", "--every-page", "--dry-run", "--list", "--format",
                       "--files-from", "-0", "--null", "--report", "--help", "-h", "--version", "Exit status"):
            self.assertIn(option, text)


class ProgressLine(Folder):
    def run_on_terminal(self, args):
        """Runs with standard error on a terminal; returns (status, stdout, what the terminal got)."""
        leader, follower = pty.openpty()
        with subprocess.Popen([BATCH, *args], stdout=subprocess.PIPE, stderr=follower, cwd=self.dir) as process:
            os.close(follower)
            seen = b""
            while True:
                ready, _, _ = select.select([leader], [], [], 60)
                if not ready:
                    break
                try:
                    chunk = os.read(leader, 65536)
                except OSError:  # the command has ended and closed its end
                    break
                if not chunk:
                    break
                seen += chunk
            out = process.stdout.read()
            process.wait(timeout=60)
        os.close(leader)
        return process.returncode, out, seen

    def test_a_terminal_gets_a_line_that_rewrites_itself_and_a_redirect_gets_nothing(self):
        for name in ("a.xlsx", "b.xlsx", "c.xlsx"):
            make_workbook(self.path(name.encode()))
        args = ["--settings", str(self.job), "a.xlsx", "notes.xlsx", "b.xlsx", "c.xlsx"]
        status, out, seen = self.run_on_terminal(args)
        self.assertEqual(status, 1)
        self.assertEqual(out, b"Saved 3 of 4 workbooks; 1 report made.\n")
        clear = b"\r\x1b[K"
        for shown in (b"[1/4] a.xlsx", b"[2/4] notes.xlsx", b"[3/4] b.xlsx", b"[4/4] c.xlsx"):
            self.assertIn(clear + shown, seen)
        # The report is written on a line of its own, and the line is cleared at the end.
        self.assertIn(clear + b"quillmarch-batch: notes.xlsx: ", seen)
        self.assertTrue(seen.endswith(clear), seen)
        # Redirected, standard error holds the report alone.
        done = run(args, cwd=self.dir)
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.startswith(b"quillmarch-batch: notes.xlsx: "), done.stderr)
        self.assertEqual(done.stderr.count(b"\n"), 1)
        self.assertNotIn(b"\r", done.stderr)


if __name__ == "__main__":
    unittest.main()
