#!/usr/bin/env python3
"""Two independent readers of legacy (.xls) and binary (.xlsb) workbooks: Apache POI and LibreOffice.

    xls_readers.py WORKBOOK...              what each reader sees of the headers and footers, as JSON
    xls_readers.py --cells SOURCE OUTPUT    whether LibreOffice shows the same cells in both (exit 1 if not)

POI (tests/oracles/PoiHeaders.java, compiled here with Debian's POI) gives every sheet's odd
header and footer, section by section. LibreOffice prints each workbook to PDF; the words of
POI's sections must appear in that text (a field such as &A becomes the sheet's name). LibreOffice
prints only visible sheets that hold something, so a sheet whose CSV export is empty, or that POI
reports hidden, is not looked for in the PDF. The cell comparison exports every sheet of both
workbooks to CSV and compares them sheet by sheet.

Used by the tests (tests/oracles/xls_readers_test.py) and by bench/check_stamps.py.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
JAVA_DIR = Path("/usr/share/java")
# POI and what its HSSF and binary readers load; all from Debian's libapache-poi-java and its dependencies.
POI_JARS = ["poi.jar", "poi-ooxml.jar", "poi-ooxml-schemas.jar", "xmlbeans.jar", "commons-collections4.jar",
            "commons-compress.jar", "commons-math3.jar", "commons-codec.jar"]
# Every sheet to its own file (the last field, -1), UTF-8, values rather than formulas.
CSV_FILTER = 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1'
# LibreOffice 7.4 quietly stops after some 245 files of one call (and still exits with 0).
PER_CALL = 200


class ReaderError(RuntimeError):
    pass


def poi_classpath():
    missing = [j for j in POI_JARS if not (JAVA_DIR / j).is_file()]
    if missing:
        raise ReaderError(f"POI's jars are missing from {JAVA_DIR}: {', '.join(missing)} "
                          "(Debian package libapache-poi-java; scripts/install-deps test)")
    return ":".join(str(JAVA_DIR / j) for j in POI_JARS)


def compile_java(source, classes):
    """Compiles one Java source against POI into `classes`; returns the classpath to run it with."""
    cp = poi_classpath()
    if shutil.which("javac") is None:
        raise ReaderError("javac is missing (Debian package default-jdk-headless; scripts/install-deps test)")
    classes = Path(classes)
    classes.mkdir(parents=True, exist_ok=True)
    r = subprocess.run(["javac", "-nowarn", "-encoding", "UTF-8", "-d", str(classes), "-cp", cp, str(source)],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise ReaderError(f"javac could not compile {source}:\n{r.stderr}")
    return f"{classes}:{cp}"


class Readers:
    """One scratch folder, one compiled POI reader and one LibreOffice profile for many workbooks."""

    def __init__(self, work=None):
        self._owned = work is None
        self.work = Path(work or tempfile.mkdtemp(prefix="xls-readers-"))
        self.work.mkdir(parents=True, exist_ok=True)
        self._classpath = None
        self._calls = 0

    def close(self):
        if self._owned:
            shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- POI -----------------------------------------------------------------------------------

    def poi(self, paths):
        """path -> list of sheet objects (file, sheet, name, kind, worksheet, hidden, header, footer),
        or a dict with "error" when POI cannot read the workbook."""
        if self._classpath is None:
            self._classpath = compile_java(HERE / "PoiHeaders.java", self.work / "classes")
        result = {str(p): [] for p in paths}
        if not paths:
            return result
        r = subprocess.run(["java", "-cp", self._classpath, "PoiHeaders", *map(str, paths)],
                           capture_output=True, text=True, encoding="utf-8")
        if r.returncode != 0:
            raise ReaderError(f"POI's reader stopped (exit {r.returncode}):\n{r.stderr[-2000:]}")
        for line in r.stdout.splitlines():
            obj = json.loads(line)
            if "error" in obj:
                result[obj["file"]] = obj
            else:
                result[obj["file"]].append(obj)
        return result

    # --- LibreOffice ---------------------------------------------------------------------------

    def convert(self, paths, target, outdir):
        """LibreOffice headless converts the workbooks into `outdir`, in a profile of its own (so that
        a LibreOffice the user runs is neither used nor disturbed)."""
        outdir = Path(outdir)
        outdir.mkdir(parents=True, exist_ok=True)
        profile = (self.work / "lo-profile").as_uri()
        for first in range(0, len(paths), PER_CALL):
            cmd = ["soffice", "--headless", "--norestore", f"-env:UserInstallation={profile}",
                   "--convert-to", target, "--outdir", str(outdir), *map(str, paths[first:first + PER_CALL])]
            r = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
            if r.returncode != 0:
                raise ReaderError(f"LibreOffice could not convert to {target} (exit {r.returncode}):\n{r.stderr[-2000:]}")

    def _fresh(self, name):
        self._calls += 1
        d = self.work / f"{name}-{self._calls}"
        d.mkdir()
        return d

    def sheet_csvs(self, paths):
        """path -> {sheet name: CSV text} as LibreOffice exports every sheet; {} when it cannot open it."""
        out = self._fresh("csv")
        # LibreOffice names each export after its workbook and sheet ("book-Sheet1.csv"), so one
        # workbook's name must not begin another's ("a.xls" and "a-2010.xls"): each is converted
        # through a link of a fixed-width number.
        staged = out / "in"
        staged.mkdir()
        links = []
        for i, p in enumerate(paths):
            link = staged / f"{i:06d}{Path(p).suffix}"
            link.symlink_to(Path(p).resolve())
            links.append(link)
        self.convert(links, CSV_FILTER, out)
        result = {}
        for p, link in zip(paths, links):
            stem = link.stem
            result[str(p)] = {f.name[len(stem) + 1:-4]: f.read_text(encoding="utf-8", errors="replace")
                              for f in out.glob(stem + "-*.csv")}
        return result

    def pdf_texts(self, paths):
        """path -> the text of LibreOffice's PDF of the workbook (pdftotext -layout); None if none came out."""
        out = self._fresh("pdf")
        self.convert(list(paths), "pdf", out)
        result = {}
        for p in paths:
            pdf = out / (Path(p).stem + ".pdf")
            if not pdf.is_file():
                result[str(p)] = None
                continue
            r = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True)
            if r.returncode != 0:
                raise ReaderError(f"pdftotext could not read LibreOffice's PDF of {p}: {r.stderr.strip()}")
            result[str(p)] = r.stdout
        return result

    # --- Together ------------------------------------------------------------------------------

    def headers(self, paths):
        """For every workbook, every sheet as POI reads it, with each section's words and whether
        LibreOffice's PDF shows them ("printed": false when LibreOffice prints no page of the sheet)."""
        paths = [str(p) for p in paths]
        poi = self.poi(paths)
        pdfs = self.pdf_texts(paths)
        csvs = self.sheet_csvs(paths)
        report = {}
        for p in paths:
            sheets = poi[p]
            if isinstance(sheets, dict):
                report[p] = sheets
                continue
            text = pdfs[p] or ""
            flat = " ".join(text.split())
            for s in sheets:
                s["printed"] = bool(pdfs[p]) and not s.get("hidden") and csvs[p].get(s["name"], "").strip() != ""
                for part in ("header", "footer"):
                    for side in ("left", "center", "right"):
                        words = section_words(s[part][side], s["name"], Path(p).name)
                        s[part][side + "_words"] = {w: " ".join(w.split()) in flat for w in words}
            report[p] = sheets
        return report

    def cell_differences(self, source, output):
        """Sentences naming every sheet whose cells LibreOffice shows differently in `output`; [] when
        they agree."""
        csvs = self.sheet_csvs([source, output])
        a, b = csvs[str(source)], csvs[str(output)]
        if not a:
            return [f"LibreOffice could not open the source {source}."]
        if not b:
            return [f"LibreOffice could not open the output {output}."]
        problems = []
        if sorted(a) != sorted(b):
            problems.append(f"LibreOffice shows the sheets {sorted(a)} in {source} but {sorted(b)} in {output}.")
        for name in sorted(set(a) & set(b)):
            if a[name] != b[name]:
                problems.append(f"LibreOffice shows other cells on sheet \"{name}\" of {output} than of {source}.")
        return problems


def glob_escape(s):
    return re.sub(r"([*?\[])", r"[\1]", s)


# Codes of a header section that print nothing themselves: fonts, sizes, colours, toggles.
_FORMAT = re.compile(r'&"[^"]*"|&\d+|&K[0-9A-Fa-f]{6}|&K\d\d[+-]\d\d\d|&[BIUESXYbiuesxy]')


def section_words(section, sheet_name, file_name):
    """The words a printed page must show for this section: its literal text, with &A as the sheet's
    name and &F as the file's name; page numbers, dates, times, paths and pictures are left out,
    since they vary by page and by printer."""
    text = _FORMAT.sub(" ", section)
    text = text.replace("&&", "\0")
    text = text.replace("&A", "\n" + sheet_name + "\n").replace("&F", "\n" + file_name + "\n")
    text = re.sub(r"&[PNDTZGpndtzg]", " ", text)
    text = text.replace("\0", "&")
    words = []
    for chunk in text.split("\n"):
        if chunk in (sheet_name, file_name):
            if chunk.strip():
                words.append(chunk.strip())
            continue
        words += [w for w in re.findall(r"\w{3,}", chunk)]
    return words


def main(argv):
    if len(argv) == 4 and argv[1] == "--cells":
        with Readers() as r:
            problems = r.cell_differences(argv[2], argv[3])
        for p in problems:
            print(p)
        return 1 if problems else 0
    if len(argv) < 2 or argv[1].startswith("-"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with Readers() as r:
        json.dump(r.headers(argv[1:]), sys.stdout, ensure_ascii=False, indent=1)
        print()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except ReaderError as e:
        print(f"xls_readers.py: {e}", file=sys.stderr)
        sys.exit(2)
