#!/usr/bin/env python3
"""The README's GNU parallel recipe, run as written over 1,000 small workbooks in nested folders,
with the local machine as the only ssh login (`--sshlogin 4/:`, four jobs at a time) and the
built command in place of the installed one. Among the workbooks: two of one name in different
folders, names with a space, a line feed, a leading dash and a byte that is not UTF-8.

Every source must have exactly one output, in its folder's mirror and nowhere else; the outputs
carry the stamp (read back with the command's own listing, and a sample with openpyxl); the
sources are unchanged; the jobs all exit 0; the JSON reports parse and account for every
workbook once.

    QM_BATCH=<quillmarch-batch> QM_README=<README.md> many_machines_test.py
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import openpyxl

BATCH = os.environ.get("QM_BATCH", "quillmarch-batch")
README = Path(os.environ.get("QM_README", Path(__file__).resolve().parents[2] / "README.md"))
COUNT = 1000
STAMP = "Shard-Stamp"

# (sheet names, first cell) of the fixture workbooks the sources are copies of.
FIXTURES = ((("One",), "alpha"), (("First", "Second"), "beta"), (("A", "B", "C"), "gamma"))
# Names that a careless shard script would lose or mangle, put among the ordinary ones.
ODD_NAMES = {
    3: b"00/0/same.xlsx",
    4: b"07/3/same.xlsx",
    5: b"01/2/with space.xlsx",
    6: b"02/4/new\nline.xlsx",
    7: b"03/1/-dash.xlsx",
    8: b"04/0/latin\xe9.xlsx",
}


def recipe():
    """The shell of the code block marked in the README for the GNU parallel recipe."""
    text = README.read_text()
    found = re.search(r"<!-- recipe: gnu-parallel -->\s*```sh\n(.*?)```", text, re.S)
    if not found:
        raise AssertionError("The README has no code block marked <!-- recipe: gnu-parallel -->.")
    return found.group(1)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def files_under(root):
    """Every file below `root`, as paths relative to it, in bytes."""
    root = os.fsencode(root)
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


class ParallelRecipe(unittest.TestCase):
    def test_the_readme_recipe_stamps_every_workbook_once_into_its_folders_mirror(self):
        if not shutil.which("parallel"):
            self.fail("GNU parallel is not installed (scripts/install-deps test installs it).")
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            src, out, reports, home = tmp / "in", tmp / "out", tmp / "reports", tmp / "home"
            for folder in (src, out, reports, home / ".parallel"):
                folder.mkdir(parents=True)
            # The citation notice is answered once per user; this user has answered it.
            (home / ".parallel" / "will-cite").touch()

            fixtures = []
            for k, (sheets, cell) in enumerate(FIXTURES):
                wb = openpyxl.Workbook()
                wb.active.title = sheets[0]
                for name in sheets[1:]:
                    wb.create_sheet(name)
                wb.active["A1"] = cell
                path = tmp / f"fixture{k}.xlsx"
                wb.save(path)
                fixtures.append(path)

            sources = {}  # relative path (bytes) -> fixture index
            for i in range(COUNT):
                rel = ODD_NAMES.get(i, b"%02d/%d/book%04d.xlsx" % (i % 10, (i // 10) % 5, i))
                target = os.path.join(os.fsencode(src), rel)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(fixtures[i % len(fixtures)], target)
                sources[rel] = i % len(fixtures)
            self.assertEqual(len(sources), COUNT)
            before = {rel: digest(os.path.join(os.fsencode(src), rel)) for rel in sources}
            job = tmp / "job.ini"
            job.write_text(f"[Quillmarch]\nText1={STAMP}\nText8={tmp}/nowhere/\n")

            script = recipe()
            substituted = script.replace("--sshlogin host1,host2", "--sshlogin 4/:")
            substituted = re.sub(r"(?<![\w/-])quillmarch-batch ", BATCH + " ", substituted)
            self.assertNotEqual(substituted.count(BATCH), 0, "The recipe no longer runs quillmarch-batch.")
            self.assertIn("--sshlogin 4/:", substituted, "The recipe no longer names its ssh logins.")
            env = dict(os.environ, IN=str(src), OUT=str(out), JOB=str(job), REPORTS=str(reports), HOME=str(home))
            done = subprocess.run(["bash", "-c", substituted], env=env, cwd=tmp, capture_output=True, timeout=600)
            self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))

            # One output for every source, in its folder's mirror, and nothing else written.
            self.assertEqual(files_under(out), set(sources))
            after = {rel: digest(os.path.join(os.fsencode(src), rel)) for rel in sources}
            self.assertEqual(after, before, "A source was changed.")

            # One job per folder, each exited 0.
            log = (reports / "jobs.log").read_text(errors="replace").splitlines()
            header = log[0].split("\t")
            jobs = [dict(zip(header, line.split("\t"))) for line in log[1:] if line.strip()]
            folders = {os.path.dirname(rel) for rel in sources}
            self.assertEqual(len(jobs), len(folders))
            self.assertEqual({j["Exitval"] for j in jobs}, {"0"})

            # The JSON lines parse, and name each workbook once, saved where its mirror is.
            saved = {}
            for report in reports.glob("*.jsonl"):
                for line in report.read_text(errors="surrogateescape").splitlines():
                    entry = json.loads(line)
                    rel = os.path.normpath(os.fsencode(entry["file"]))
                    self.assertNotIn(rel, saved)
                    self.assertEqual(entry["outcome"], "saved", entry)
                    self.assertEqual(entry["reports"], [])
                    saved[rel] = os.path.normpath(os.fsencode(entry["output"]))
            self.assertEqual(set(saved), set(sources))
            for rel, output in saved.items():
                self.assertEqual(output, os.path.join(os.fsencode(out), rel))

            # Each output is its own source, stamped: its worksheets, each with the stamp.
            listing = subprocess.run([BATCH, "--list", "--format", "json", "--files-from", "-", "-0"],
                                     input=b"".join(os.path.join(os.fsencode(out), rel) + b"\0" for rel in sources),
                                     capture_output=True, timeout=300)
            self.assertEqual(listing.returncode, 0, listing.stderr.decode(errors="replace"))
            rows = json.loads(listing.stdout)
            sheets = {}
            for row in rows:
                # The job's default font code, then the text.
                self.assertEqual(row["odd_header_left"], '&"Arial"&12' + STAMP, row)
                sheets.setdefault(os.path.relpath(os.fsencode(row["file"]), os.fsencode(out)), []).append(row["name"])
            self.assertEqual(sheets, {rel: list(FIXTURES[k][0]) for rel, k in sources.items()})

            # A sample read with openpyxl: the stamp, and the cells as they were.
            for i in ODD_NAMES:
                rel = ODD_NAMES[i]
                wb = openpyxl.load_workbook(os.fsdecode(os.path.join(os.fsencode(out), rel)))
                sheet_names, cell = FIXTURES[sources[rel]]
                self.assertEqual(wb.sheetnames, list(sheet_names))
                self.assertEqual(wb[sheet_names[0]]["A1"].value, cell)
                left = wb[sheet_names[0]].oddHeader.left
                self.assertEqual((left.text, left.font, left.size), (STAMP, "Arial", 12))


if __name__ == "__main__":
    unittest.main()
