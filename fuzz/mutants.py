#!/usr/bin/env python3
"""Damaged copies of real workbooks through quillmarch-batch: each must be stamped faithfully or
refused whole.

Every mutant is a real workbook with one change: inside a part (a byte replaced, the part cut
short, a DOCTYPE or an entity put in, a sheet entry repeated or pointed nowhere, the worksheet
stored as UTF-16), the package re-zipped with correct CRCs; or in the zip file itself (bytes
flipped, the file cut short). Each goes through the command with a six-section job, and:

  - the command ends within the time limit, and no sanitizer reports anything;
  - either an output is written, every entry of which equals the mutant's except the worksheets'
    <headerFooter> elements, and the worksheets carry the stamp; any report then is a text over
    Excel's 255 characters;
  - or no output is written and the workbook gets exactly one report line.

    fuzz/mutants.py --batch build-asan/bin/quillmarch-batch --corpus ../shared/corpus --count 1000

The mutants are drawn from a seeded generator, so a run can be repeated; a failing mutant is
kept in the work folder and named in the summary.
"""
import argparse
import io
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from zlib import error as zlib_error

STAMP = "QMSTAMP"
JOB = """[Quillmarch]
Text1=L{s}
Text2=C{s} &P of &N
Text3=R{s}
Text4=&D {s}
Text5=&F
Text6=&A
Option1=True
Option3=False
Option4=True
Option5=True
Option7=False
Option8=True
Option9=True
Option11=True
""".format(s=STAMP)

SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer")
HEADER_FOOTER = re.compile(rb"<(?:\w+:)?headerFooter\b(?:[^>]*/>|.*?</(?:\w+:)?headerFooter>)", re.S)


def read_package(path):
    with zipfile.ZipFile(path) as z:
        return [(info, z.read(info.filename)) for info in z.infolist()]


def write_package(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for info, data in entries:
            copy = zipfile.ZipInfo(info.filename, date_time=info.date_time)
            copy.compress_type = zipfile.ZIP_DEFLATED
            copy.external_attr = info.external_attr
            z.writestr(copy, data)
    return out.getvalue()


def is_worksheet(name):
    # Some producers write the entry names with backslashes.
    return re.fullmatch(r"xl/worksheets/[^/]+\.xml", name.replace("\\", "/")) is not None


def pick_part(rng, entries, want=None):
    names = [i for i, (info, _) in enumerate(entries) if info.filename.endswith((".xml", ".rels"))]
    if want:
        chosen = [i for i in names if want(entries[i][0].filename)]
        names = chosen or names
    return rng.choice(names) if names else None


def mutate(rng, source):
    """Returns (kind, bytes of the mutant)."""
    raw = open(source, "rb").read()
    kind = rng.choice(["byte", "byte", "cut-part", "doctype", "entity", "sheet-twice", "sheet-nowhere",
                       "utf16", "drop-part", "raw-flip", "raw-cut"])
    if kind == "raw-flip":
        data = bytearray(raw)
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        return kind, bytes(data)
    if kind == "raw-cut":
        return kind, raw[:rng.randrange(1, len(raw))]
    entries = read_package(source)
    if kind in ("byte", "cut-part"):
        k = pick_part(rng, entries)
        info, data = entries[k]
        if not data:
            return kind, raw
        if kind == "byte":
            data = bytearray(data)
            for _ in range(rng.randint(1, 4)):
                data[rng.randrange(len(data))] = ord(rng.choice('<>"&/=\0 x\x80\xff'))
            data = bytes(data)
        else:
            data = data[:rng.randrange(len(data))]
        entries[k] = (info, data)
    elif kind in ("doctype", "entity", "utf16"):
        k = pick_part(rng, entries, is_worksheet)
        info, data = entries[k]
        body = re.sub(rb"^<\?xml[^>]*\?>\s*", b"", data)
        if kind == "doctype":
            data = b'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE worksheet [<!ENTITY e "x">]>' + body
        elif kind == "entity":
            laughs = "".join('<!ENTITY l%d "&l%d;&l%d;&l%d;&l%d;">' % (n, n - 1, n - 1, n - 1, n - 1) for n in range(1, 12))
            data = ('<?xml version="1.0"?><!DOCTYPE w [<!ENTITY l0 "ha">' + laughs + "]>").encode() + body
        else:
            text = b'<?xml version="1.0" encoding="UTF-16"?>' + body
            data = b"\xff\xfe" + text.decode("utf-8", "replace").encode("utf-16-le")
        entries[k] = (info, data)
    elif kind in ("sheet-twice", "sheet-nowhere"):
        k = pick_part(rng, entries, lambda n: n == "xl/workbook.xml")
        info, data = entries[k]
        sheets = list(re.finditer(rb"<(?:\w+:)?sheet\b[^>]*/>", data))
        if not sheets:
            return kind, raw
        sheet = rng.choice(sheets)
        if kind == "sheet-twice":
            copy = re.sub(rb'name="[^"]*"', b'name="Again"', sheet.group(0))
            copy = re.sub(rb'sheetId="\d+"', b'sheetId="9999"', copy)
            data = data[:sheet.end()] + copy + data[sheet.end():]
        else:
            changed = re.sub(rb'(r:id|\w+:id)="[^"]*"', b'\\1="rIdNowhere"', sheet.group(0))
            data = data[:sheet.start()] + changed + data[sheet.end():]
        entries[k] = (info, data)
    elif kind == "drop-part":
        k = pick_part(rng, entries, is_worksheet)
        del entries[k]
    return kind, write_package(entries)


def raw_entries(path):
    """Each entry's name, CRC field and stored (compressed) bytes, as the file holds them."""
    out = []
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        for info in z.infolist():
            f.seek(info.header_offset)
            header = f.read(30)
            name_length = int.from_bytes(header[26:28], "little")
            extra_length = int.from_bytes(header[28:30], "little")
            f.seek(info.header_offset + 30 + name_length + extra_length)
            out.append((info.filename, info.CRC, f.read(info.compress_size)))
    return out


def faithful(mutant, output):
    """A sentence saying how the output differs from the mutant beyond its headers and footers.

    Entries the stamp does not touch must be the mutant's stored bytes (a damaged one stays as
    damaged as it was: nothing but the headers and footers is the program's business); the
    worksheets must equal the mutant's outside their <headerFooter> elements."""
    try:
        before = raw_entries(mutant)
        after = raw_entries(output)
    except (zipfile.BadZipFile, OSError) as e:
        return "the output is not a zip package: %s" % e
    if [name for name, _, _ in before] != [name for name, _, _ in after]:
        return "the output's entries differ from the workbook's"
    stamped = False
    with zipfile.ZipFile(mutant) as old_zip, zipfile.ZipFile(output) as new_zip:
        for (name, old_crc, old_raw), (_, new_crc, new_raw) in zip(before, after):
            if old_crc == new_crc and old_raw == new_raw:
                continue
            if not is_worksheet(name):
                return "%s differs" % name
            try:
                old, new = old_zip.read(name), new_zip.read(name)
            except (zipfile.BadZipFile, OSError, EOFError, zlib_error) as e:
                return "%s was changed, and cannot be read: %s" % (name, e)
            if HEADER_FOOTER.sub(b"", old) != HEADER_FOOTER.sub(b"", new):
                return "%s differs outside <headerFooter>" % name
            stamped = stamped or STAMP.encode() in new
    if not stamped and any(is_worksheet(name) for name, _, _ in before):
        return "no worksheet carries the stamp"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--batch", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--work", default=None, help="folder for the mutants (default: a temporary one)")
    args = parser.parse_args()

    sources = sorted(os.path.join(d, f) for d, _, fs in os.walk(args.corpus) for f in fs
                     if f.lower().endswith((".xlsx", ".xlsm")) and os.path.getsize(os.path.join(d, f)) < (4 << 20))
    readable = []
    for s in sources:
        try:
            read_package(s)
            readable.append(s)
        except (zipfile.BadZipFile, OSError, NotImplementedError, ValueError):
            pass
    if not readable:
        sys.exit("fuzz/mutants.py: no readable .xlsx or .xlsm under %s" % args.corpus)

    work = args.work or tempfile.mkdtemp(prefix="qm-mutants-")
    os.makedirs(work, exist_ok=True)
    settings = os.path.join(work, "job.ini")
    with open(settings, "w") as f:
        f.write(JOB)
    rng = random.Random(args.seed)
    failures = []
    outcomes = {"stamped": 0, "refused": 0}
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1", UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1")
    for n in range(args.count):
        source = rng.choice(readable)
        kind, data = mutate(rng, source)
        folder = os.path.join(work, "m%04d" % n)
        os.makedirs(os.path.join(folder, "out"))
        mutant = os.path.join(folder, "book" + os.path.splitext(source)[1].lower())
        with open(mutant, "wb") as f:
            f.write(data)
        output = os.path.join(folder, "out", os.path.basename(mutant))
        what = "%s (%s of %s)" % (mutant, kind, os.path.relpath(source, args.corpus))
        try:
            r = subprocess.run([args.batch, "--settings", settings, "--output", os.path.join(folder, "out"), mutant],
                               capture_output=True, text=True, errors="replace", timeout=args.timeout, env=env)
        except subprocess.TimeoutExpired:
            failures.append(what + ": no end within %g s" % args.timeout)
            continue
        problem = None
        reports = [line for line in r.stderr.splitlines() if line.startswith("quillmarch-batch: ")]
        if any(mark in r.stderr for mark in SANITIZER_MARKS):
            problem = "a sanitizer report:\n" + r.stderr[-3000:]
        elif r.returncode not in (0, 1):
            problem = "exit status %d:\n%s" % (r.returncode, r.stderr[-2000:])
        elif os.path.exists(output):
            problem = faithful(mutant, output)
            if not problem and any("255 characters" not in line for line in reports):
                problem = "written after a report: " + "; ".join(reports)
            outcomes["stamped"] += problem is None
        else:
            if r.returncode != 1 or len(reports) != 1:
                problem = "no output, and %d report lines (exit %d): %s" % (len(reports), r.returncode, r.stderr[-2000:])
            outcomes["refused"] += problem is None
        if problem:
            failures.append(what + ": " + problem)
        else:
            shutil.rmtree(folder)

    print("%d mutants of %d workbooks: %d stamped faithfully, %d refused whole, %d failed"
          % (args.count, len(readable), outcomes["stamped"], outcomes["refused"], len(failures)))
    for f in failures[:50]:
        print("FAILED " + f)
    if not failures and not args.work:
        shutil.rmtree(work)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
