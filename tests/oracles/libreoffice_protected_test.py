#!/usr/bin/python3
"""Password-protected workbooks of every scheme, stamped by quillmarch-batch with a password file
and opened by LibreOffice with their password (libreoffice_protected.py): each output LibreOffice
opens shows the stamp in the left footer of every sheet, and the rest of the headers and footers
as LibreOffice reads them in the source; the output opens whenever the source does, and not with
a wrong password.

    QM_BATCH=<quillmarch-batch> [QM_SHARED_DIR=<the shared folder>] [QM_PROTECT=<qm-bench-protect>] \
        libreoffice_protected_test.py

QM_PROTECT (the engine's own encryptor, built with QUILLMARCH_BENCH) adds a workbook protected
with Standard encryption, which the corpus lacks; the command must keep it Standard.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import msoffcrypto

HERE = Path(__file__).resolve().parent
ORACLE = HERE / "libreoffice_protected.py"
CORPUS = Path(os.environ.get("QM_SHARED_DIR", HERE.parents[2] / "shared")) / "corpus"
STAMP = "Checked by LibreOffice"

# (name in the run, source under the corpus, password, scheme, whether LibreOffice 7.4 opens it).
# The scheme of a package is what msoffcrypto-tool names it, held on the output.
CASES = [
    ("pass_protected.xlsx", "calamine/pass_protected.xlsx", "123", "agile", True),
    ("pass_protected.xlsb", "calamine/legacy/pass_protected.xlsb", "1234", "agile", True),
    ("password_2002_40_972000.xls", "legacy-more/sheetjs/password_2002_40_972000.xls", "password", "rc4", True),
] + [
    # RC4 through CryptoAPI as Excel 2002 writes it (header version 2.2). LibreOffice 7.4 reads
    # CryptoAPI only with the versions 3.2 and 4.2 of later Excels, and opens neither the source
    # nor the output: they are held to opening alike.
    (f"password_2002_{p}.xls", f"legacy-more/sheetjs/password_2002_{p}.xls", "password", "rc4 cryptoapi", False)
    for p in ("40_basecrypto", "40_dss", "128_enhanced", "128_strong")
]


def run(cmd, **kw):
    return subprocess.run([str(c) for c in cmd], capture_output=True, text=True, encoding="utf-8", **kw)


class LibreOfficeOpensProtectedOutputs(unittest.TestCase):
    def setUp(self):
        if not CORPUS.is_dir():
            self.skipTest(f"the shared corpus is not at {CORPUS}")
        self.batch = os.environ.get("QM_BATCH")
        self.assertTrue(self.batch, "QM_BATCH names no quillmarch-batch")
        tmp = tempfile.TemporaryDirectory(prefix="lo-protected-test-")
        self.addCleanup(tmp.cleanup)
        self.work = Path(tmp.name)

    def password_file(self, password):
        f = self.work / f"password-{len(list(self.work.glob('password-*')))}"
        f.write_text(password + "\n", encoding="utf-8")
        f.chmod(0o600)
        return f

    def cases(self):
        cases = [(name, CORPUS / src, pw, scheme, opens) for name, src, pw, scheme, opens in CASES]
        protect = os.environ.get("QM_PROTECT")
        if protect:
            source = self.work / "made" / "standard.xlsx"
            source.parent.mkdir()
            made = run([protect, CORPUS / "calamine/richtext-after-plain.xlsx", source,
                        self.password_file("geheim"), "--standard"])
            self.assertEqual(made.returncode, 0, made.stderr)
            # LibreOffice 7.4 opens no package this encryptor protects, Agile or Standard (it
            # opens the command's re-protected outputs of Excel's): held to opening alike.
            cases.append(("standard.xlsx", source, "geheim", "standard", False))
        return cases

    def test_every_output_opens_with_its_password_and_shows_the_stamp(self):
        cases = self.cases()
        out = self.work / "out"
        out.mkdir()
        # One run for all, with a wrong password first.
        passwords = self.password_file("\n".join(["not this one"] + sorted({c[2] for c in cases})))
        stamped = run([self.batch, "--no-settings", "--left-footer", STAMP, "--output", out,
                       "--password-file", passwords, *[c[1] for c in cases]])
        self.assertEqual(stamped.returncode, 0, stamped.stdout + stamped.stderr)

        # LibreOffice starts once: every source and output with its password, and one output
        # with a wrong password, which it must not open.
        wrong = self.work / "wrong" / cases[0][0]
        wrong.parent.mkdir()
        shutil.copy(out / cases[0][0], wrong)
        args, books = [], [wrong]
        for name, source, password, _, _ in cases:
            args += ["--password-file", self.password_file(password), source, out / name]
            books += [source, out / name]
        args += ["--password-file", self.password_file("wrong"), wrong]
        read = run([ORACLE, *args], timeout=900)
        self.assertIn(read.returncode, (0, 1), read.stderr)
        sheets = {}
        for line in read.stdout.splitlines():
            s = json.loads(line)
            sheets.setdefault(s["file"], []).append(s)
        # A file LibreOffice did not open is named in the oracle's message, and has no sheets.
        unopened = {str(b) for b in books if f" {b} " in read.stderr}
        self.assertEqual(read.returncode, 1 if unopened else 0)

        self.assertIn(str(wrong), unopened, "LibreOffice opened a protected output with a wrong password")
        for name, source, _, scheme, opens in cases:
            output = out / name
            with self.subTest(name):
                source_opens, output_opens = str(source) not in unopened, str(output) not in unopened
                self.assertEqual((source_opens, output_opens), (opens, opens), read.stderr)
                self.assertEqual(str(source) in sheets, source_opens)
                if scheme in ("agile", "standard"):
                    with open(output, "rb") as f:
                        self.assertEqual(msoffcrypto.OfficeFile(f).type, scheme)
                if not output_opens:
                    continue
                before, after = sheets[str(source)], sheets[str(output)]
                self.assertEqual([s["sheet"] for s in after], [s["sheet"] for s in before])
                for b, a in zip(before, after):
                    # Appended to the sheet's own left footer, which these sources leave empty.
                    self.assertTrue(a["footer_on"], a["sheet"])
                    self.assertEqual(a["footer"], dict(b["footer"], left=b["footer"]["left"] + STAMP), a["sheet"])
                    self.assertEqual(a["header"], b["header"], a["sheet"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
