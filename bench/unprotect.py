#!/usr/bin/python3
"""Opens the workbooks a tool wrote on bench/run's protected workloads, with msoffcrypto-tool
(Debian package python3-msoffcrypto-tool) rather than the engine being timed, so that
check_stamps.py can read them: each must still be protected, with Agile encryption as its source
was, open with the run's password, and pass its data integrity check (the HMAC over the whole
encrypted package). Writes the decrypted packages, under the same names, into SCRATCH_DIR.

usage: unprotect.py PASSWORD_FILE SCRATCH_DIR WORKBOOK...
Prints nothing and exits 0 when all is well; otherwise prints the first problems and exits 1.
"""
import os
import sys

import msoffcrypto
from msoffcrypto import exceptions


def unprotect(path, password, into):
    """The reason the workbook at `path` cannot be opened as it should, or None."""
    with open(path, "rb") as f:
        try:
            book = msoffcrypto.OfficeFile(f)
        except Exception as e:  # neither a compound file nor a package, or a damaged one
            return "not a protected workbook (%s)" % e
        if not book.is_encrypted():
            return "not protected"
        kind = getattr(book, "type", None)
        if kind != "agile":
            return "protected with %s encryption, not Agile" % (kind or "another")
        try:
            book.load_key(password=password, verify_password=True)
        except exceptions.InvalidKeyError:
            return "the run's password does not open it"
        with open(os.path.join(into, os.path.basename(path)), "wb") as out:
            try:
                book.decrypt(out, verify_integrity=True)
            except exceptions.InvalidKeyError as e:
                return "its data integrity check fails (%s)" % e
            except exceptions.DecryptionError as e:
                return "it does not decrypt (%s)" % e
    return None


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        password = f.readline().rstrip("\r\n")
    into = argv[2]
    os.makedirs(into, exist_ok=True)
    problems = []
    for path in argv[3:]:
        if not os.path.exists(path):
            problems.append("%s: missing" % os.path.basename(path))
            continue
        why = unprotect(path, password, into)
        if why:
            problems.append("%s: %s" % (os.path.basename(path), why))
        if len(problems) >= 10:
            break
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
