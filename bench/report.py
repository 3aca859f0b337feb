#!/usr/bin/python3
"""Turns bench/run's measurements into the markdown report: the machine, one table of medians
per workload and tool, and the goals with PASS or FAIL.

usage: report.py MACHINE.tsv RESULTS.tsv
MACHINE.tsv: key <tab> value lines. RESULTS.tsv: workload, tool, run, workbooks, wall seconds,
peak KB, user seconds, system seconds, status (one line per run).
Exits 0 when every goal passes, 1 otherwise.
"""
import statistics
import sys

WORKLOADS = ("small", "medium", "large")
TOOLS = ("quillmarch", "window", "page", "openpyxl", "exceljs", "inflate", "isal", "unzip")
# The legacy workloads: their own peers, and a plain copy as the floor.
XLS_WORKLOADS = ("xls-small", "xls-large")
XLS_TOOLS = ("quillmarch", "libreoffice", "poi", "cp")
# The binary workbooks: no peer writes them, the floors are those of the .xlsx workloads.
XLSB_WORKLOADS = ("xlsb-small", "xlsb-medium", "xlsb-large")
XLSB_TOOLS = ("quillmarch", "inflate", "isal", "unzip")
# The protected workbooks (Agile): quillmarch-batch against its run on the unprotected twin, and a
# plain copy as the floor.
PROTECTED_WORKLOADS = ("protected-small", "protected-large")
PROTECTED_TOOLS = ("quillmarch", "cp")
TWIN = {"protected-small": "small", "protected-large": "large"}
NAMES = {
    "quillmarch": "quillmarch-batch",
    "window": "Quillmarch window",
    "page": "the page (Chromium)",
    "openpyxl": "openpyxl",
    "exceljs": "ExcelJS",
    "inflate": "zlib inflate (floor)",
    "isal": "isa-l inflate (floor)",
    "unzip": "unzip -p (floor)",
    "libreoffice": "LibreOffice",
    "poi": "Apache POI",
    "cp": "cp (floor)",
    "xls-small": "small .xls",
    "xls-large": "large .xls",
    "xlsb-small": "small .xlsb",
    "xlsb-medium": "medium .xlsb",
    "xlsb-large": "large .xlsb",
    "protected-small": "small, protected",
    "protected-large": "large, protected",
}
GOAL_KB = 64 * 1024
GOAL_LARGE_KB = 32 * 1024
GOAL_PAGE_TAB_KB = 300 * 1024
# The large protected workbook is read and written a window of segments at a time, never whole:
# its peak is the unprotected large one's bound (32 MB) plus what the encryption adds, a 256 KB
# window of decrypted segments on the read side, 32 cached 4 KB segments and 1 MB pieces for
# the integrity check's pass on the write side, and the compound file's sector tables (about
# 0.5 MB for 68 MB). That is under 2 MB; 8 MB over the unprotected bound leaves room for the
# allocator's arenas, and a package held whole at the full size (68 MB) fails it. Measured: 13.7 MB unprotected against 15.6 MB protected at 256 MB of XML, and
# 28.5 MB against 27.3 MB at --quick's 36 MB.
GOAL_PROTECTED_LARGE_KB = 40 * 1024
# A protected small workbook's time is its unprotected twin's plus the password's hashing, twice
# (to open it and to protect it again), each 100,000 SHA-512 rounds for Agile; AES and the HMAC
# over a package of about 11 kB are next to nothing. The run measures what that hashing costs on this
# machine: a PBKDF2-HMAC-SHA512 iteration is two SHA-512 rounds, so OpenSSL's PBKDF2 of 100,000
# iterations (the "kdf" line, median of 5) hashes as often as the two derivations do. The
# engine's rounds cost about 1.6 times PBKDF2's (it restarts an EVP digest every round; measured
# 0.048 s of CPU a derivation against 0.030 s for PBKDF2's 100,000 rounds), so two derivations
# come to about 1.6 × kdf. The goal allows 2 × kdf: a quarter more, for the rest of the work
# and the noise of a shared machine. A third derivation a workbook (2.4 × kdf), or rounds half
# as slow again, fails it. It fails today for that reason: the engine tries Excel's default
# password (the one a workbook protected against changes only is encrypted with) before the
# user's, so a workbook that the user's password opens costs three derivations, not two.
GOAL_PROTECTED_SMALL_KDF = 2.0


class Row:
    def __init__(self, runs):
        ok = [r for r in runs if r["status"] == "ok"]
        self.runs = len(ok)
        self.status = "ok" if ok else (runs[0]["status"] if runs else "not run")
        self.books = int(runs[0]["books"]) if runs else 0
        self.wall = statistics.median(float(r["wall"]) for r in ok) if ok else None
        self.cpu = statistics.median(float(r["user"]) + float(r["sys"]) for r in ok) if ok else None
        self.peak_kb = max(int(r["kb"]) for r in ok) if ok else None
        # A peer's memory at the moment it failed still says something.
        if not ok and runs and runs[0]["kb"]:
            self.peak_kb = int(runs[0]["kb"])

    @property
    def per_book(self):
        return self.wall / self.books if self.wall is not None and self.books else None


def seconds(x):
    if x is None:
        return "–"
    if x >= 10:
        return "%.1f" % x
    if x >= 0.1:
        return "%.2f" % x
    if x >= 0.001:
        return "%.4f" % x
    return "%.6f" % x


def ratio(a, b):
    return a / b if a is not None and b else None


def times(x):
    return "–" if x is None else ("%.2f ×" % x if x < 100 else "%.0f ×" % x)


def mb(kb):
    return "–" if kb is None else "%.1f MB" % (kb / 1024)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    machine = dict(line.rstrip("\n").split("\t", 1) for line in open(argv[1], encoding="utf-8") if "\t" in line)
    keys = ("workload", "tool", "run", "books", "wall", "kb", "user", "sys", "status")
    runs = [dict(zip(keys, line.rstrip("\n").split("\t"))) for line in open(argv[2], encoding="utf-8") if line.strip()]
    rows = {}
    for w in WORKLOADS + XLS_WORKLOADS + XLSB_WORKLOADS + PROTECTED_WORKLOADS:
        for t in TOOLS + XLS_TOOLS:
            mine = [r for r in runs if r["workload"] == w and r["tool"] == t]
            if mine:
                rows[w, t] = Row(mine)

    out = []
    out.append("# Quillmarch benchmark\n")
    out.append("Machine: %s, %s cores, %.1f GB memory; load average %s." % (
        machine.get("cpu", "?"), machine.get("cores", "?"), int(machine.get("memory_kb", "0")) / 1024 / 1024,
        machine.get("load", "?")))
    out.append("Peers: %s." % machine.get("versions", "?"))
    if "page_versions" in machine:
        out.append("The page: %s." % machine["page_versions"])
    if "xls_versions" in machine:
        out.append("Peers on .xls: %s." % machine["xls_versions"])
    if "protected_versions" in machine:
        out.append("Protected workbooks: %s." % machine["protected_versions"])
    out.append("\nWorkloads:")
    for w in WORKLOADS + XLS_WORKLOADS + XLSB_WORKLOADS + PROTECTED_WORKLOADS:
        if w in machine:
            out.append("- %s: %s" % (NAMES.get(w, w), machine[w]))
    out.append("")
    out.append("Seconds per workbook are the median of the runs, of the whole run divided by its number of "
               "workbooks; every tool does all the workbooks of a workload in one process. CPU is user plus "
               "system time. Peak memory is the largest resident set of any run. The window's seconds run from "
               "pressing Start to the run's end (the driver's own clock); its CPU and memory are those of the whole "
               "process, start-up included. The page's seconds are its own clock's, from pressing \"Start Changing "
               "Headers and Footers\" to the run's end, the stamped workbooks in the tab's memory (the zip and its "
               "download after it are not counted); its CPU and memory are those of the tab's process (its worker "
               "included), the page's loading included.\n")
    out.append("| workload | tool | runs | s per workbook | whole run, s | CPU s per workbook | × zlib inflate "
               "| × isa-l inflate | × quillmarch-batch | peak memory |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for w in WORKLOADS:
        floor = rows.get((w, "inflate"))
        isal = rows.get((w, "isal"))
        qm = rows.get((w, "quillmarch"))
        for t in TOOLS:
            r = rows.get((w, t))
            if not r:
                continue
            if r.status != "ok":
                out.append("| %s | %s | 0 | %s | | | | | | %s |" % (w, NAMES[t], r.status, mb(r.peak_kb)))
                continue
            cpu_book = r.cpu / r.books if r.books else None
            out.append("| %s | %s | %d | %s | %s | %s | %s | %s | %s | %s |" % (
                w, NAMES[t], r.runs, seconds(r.per_book), seconds(r.wall), seconds(cpu_book),
                times(ratio(r.per_book, floor and floor.per_book)), times(ratio(r.per_book, isal and isal.per_book)),
                times(ratio(r.per_book, qm and qm.per_book)), mb(r.peak_kb)))

    xls = [w for w in XLS_WORKLOADS if any(k[0] == w for k in rows)]
    if xls:
        out.append("\nThe legacy workbooks (.xls), against a plain copy of the same files as the floor:\n")
        out.append("| workload | tool | runs | s per workbook | whole run, s | CPU s per workbook | × cp "
                   "| × quillmarch-batch | peak memory |")
        out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for w in xls:
        floor = rows.get((w, "cp"))
        qm = rows.get((w, "quillmarch"))
        for t in XLS_TOOLS:
            r = rows.get((w, t))
            if not r:
                continue
            if r.status != "ok":
                out.append("| %s | %s | 0 | %s | | | | | %s |" % (NAMES[w], NAMES[t], r.status, mb(r.peak_kb)))
                continue
            cpu_book = r.cpu / r.books if r.books else None
            out.append("| %s | %s | %d | %s | %s | %s | %s | %s | %s |" % (
                NAMES[w], NAMES[t], r.runs, seconds(r.per_book), seconds(r.wall), seconds(cpu_book),
                times(ratio(r.per_book, floor and floor.per_book)), times(ratio(r.per_book, qm and qm.per_book)),
                mb(r.peak_kb)))

    xlsb = [w for w in XLSB_WORKLOADS if any(k[0] == w for k in rows)]
    if xlsb:
        out.append("\nThe binary workbooks (.xlsb), against the floors of their worksheet parts (no library peer "
                   "writes .xlsb):\n")
        out.append("| workload | tool | runs | s per workbook | whole run, s | CPU s per workbook | × zlib inflate "
                   "| × isa-l inflate | × quillmarch-batch | peak memory |")
        out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for w in xlsb:
        floor = rows.get((w, "inflate"))
        isal = rows.get((w, "isal"))
        qm = rows.get((w, "quillmarch"))
        for t in XLSB_TOOLS:
            r = rows.get((w, t))
            if not r:
                continue
            if r.status != "ok":
                out.append("| %s | %s | 0 | %s | | | | | | %s |" % (NAMES[w], NAMES[t], r.status, mb(r.peak_kb)))
                continue
            cpu_book = r.cpu / r.books if r.books else None
            out.append("| %s | %s | %d | %s | %s | %s | %s | %s | %s | %s |" % (
                NAMES[w], NAMES[t], r.runs, seconds(r.per_book), seconds(r.wall), seconds(cpu_book),
                times(ratio(r.per_book, floor and floor.per_book)), times(ratio(r.per_book, isal and isal.per_book)),
                times(ratio(r.per_book, qm and qm.per_book)), mb(r.peak_kb)))

    protected = [w for w in PROTECTED_WORKLOADS if any(k[0] == w for k in rows)]
    if protected:
        out.append("\nThe protected workbooks (Agile: AES-256, SHA-512, 100,000 spins), against quillmarch-batch on "
                   "the unprotected twin (the same workbooks unprotected, shown first) and a plain copy of the "
                   "protected files as the floor. \"+ s per workbook\" is the time a workbook's protection adds:\n")
        out.append("| workload | tool | runs | s per workbook | whole run, s | CPU s per workbook | × unprotected "
                   "| + s per workbook | × cp | peak memory |")
        out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for w in protected:
        floor = rows.get((w, "cp"))
        twin = rows.get((TWIN[w], "quillmarch"))
        if twin and twin.status == "ok":
            out.append("| %s | quillmarch-batch | %d | %s | %s | %s | 1.00 × | | %s | %s |" % (
                NAMES.get(TWIN[w], TWIN[w]), twin.runs, seconds(twin.per_book), seconds(twin.wall),
                seconds(twin.cpu / twin.books if twin.books else None),
                times(ratio(twin.per_book, floor and floor.per_book)), mb(twin.peak_kb)))
        for t in PROTECTED_TOOLS:
            r = rows.get((w, t))
            if not r:
                continue
            if r.status != "ok":
                out.append("| %s | %s | 0 | %s | | | | | | %s |" % (NAMES[w], NAMES[t], r.status, mb(r.peak_kb)))
                continue
            cpu_book = r.cpu / r.books if r.books else None
            added = r.per_book - twin.per_book if t == "quillmarch" and twin and twin.per_book is not None else None
            out.append("| %s | %s | %d | %s | %s | %s | %s | %s | %s | %s |" % (
                NAMES[w], NAMES[t], r.runs, seconds(r.per_book), seconds(r.wall), seconds(cpu_book),
                times(ratio(r.per_book, twin and twin.per_book)), "–" if added is None else seconds(added),
                times(ratio(r.per_book, floor and floor.per_book)), mb(r.peak_kb)))
    if protected and "kdf" in machine:
        kdf_wall, kdf_cpu, kdf_runs = machine["kdf"].split()
        out.append("\nThe password's hashing on this machine, to open and to protect again (OpenSSL's "
                   "PBKDF2-HMAC-SHA512 of 100,000 iterations: 200,000 SHA-512 rounds, median of %s): %s s, "
                   "%s s of CPU." % (kdf_runs, seconds(float(kdf_wall)), seconds(float(kdf_cpu))))

    goals = []

    def goal(text, measured, passed, cpu="–"):
        goals.append((text, measured, cpu, "PASS" if passed else ("FAIL" if passed is False else "n/a")))

    def per_book(w, t, cpu=False):
        r = rows.get((w, t))
        if not r or r.status != "ok" or not r.books:
            return None
        return (r.cpu if cpu else r.wall) / r.books

    def both(w, t, base):
        return ratio(per_book(w, t), per_book(w, base)), ratio(per_book(w, t, True), per_book(w, base, True))

    x, c = both("large", "quillmarch", "inflate")
    goal("large: quillmarch-batch ≤ 0.5 × zlib inflate of its worksheet part", times(x), None if x is None else x <= 0.5,
         times(c))
    x, c = both("large", "quillmarch", "isal")
    goal("large: quillmarch-batch ≤ 1.3 × ISA-L inflate of its worksheet part", times(x),
         None if x is None else x <= 1.3, times(c))
    r = rows.get(("large", "quillmarch"))
    peak = r.peak_kb if r and r.status == "ok" else None
    goal("large: quillmarch-batch peak memory < 32 MB", mb(peak), None if peak is None else peak < GOAL_LARGE_KB)
    x, c = both("medium", "quillmarch", "inflate")
    goal("medium: quillmarch-batch ≤ 0.7 × zlib inflate of their worksheet parts", times(x),
         None if x is None else x <= 0.7, times(c))
    peers = [p for p in ("openpyxl", "exceljs") if per_book("small", p) is not None]
    x = c = None
    if peers:
        best = min(peers, key=lambda p: per_book("small", p))
        x = ratio(per_book("small", best), per_book("small", "quillmarch"))
        c = ratio(per_book("small", best, True), per_book("small", "quillmarch", True))
    goal("small: quillmarch-batch ≥ 100 × faster per workbook than the faster of openpyxl and ExcelJS",
         "%s faster" % times(x), None if x is None else x >= 100, "%s faster" % times(c))
    x = ratio(per_book("small", "window"), per_book("small", "quillmarch"))
    goal("small: the window's batch run ≤ 1.2 × quillmarch-batch on the same files", times(x),
         None if x is None else x <= 1.2)

    if any(k[1] == "page" for k in rows):
        tool = "page"
        for w, limit in (("small", 2), ("medium", 2), ("large", 3)):
            x, c = both(w, tool, "quillmarch")
            goal("%s: %s ≤ %d × quillmarch-batch" % (w, NAMES[tool], limit), times(x),
                 None if x is None else x <= limit, times(c))
        r = rows.get(("large", tool))
        peak = r.peak_kb if r and r.status == "ok" else None
        goal("large: %s, the tab's peak memory < 300 MB" % NAMES[tool], mb(peak),
             None if peak is None else peak < GOAL_PAGE_TAB_KB)

    if xls:
        peers = [p for p in ("libreoffice", "poi") if per_book("xls-small", p) is not None]
        x = c = None
        if peers:
            best = min(peers, key=lambda p: per_book("xls-small", p))
            x = ratio(per_book("xls-small", best), per_book("xls-small", "quillmarch"))
            c = ratio(per_book("xls-small", best, True), per_book("xls-small", "quillmarch", True))
        goal("small .xls: quillmarch-batch ≥ 100 × faster per workbook than the faster of LibreOffice and POI",
             "%s faster" % times(x), None if x is None else x >= 100, "%s faster" % times(c))
        x, c = both("xls-large", "quillmarch", "cp")
        goal("large .xls: quillmarch-batch ≤ 2 × cp of the same file", times(x), None if x is None else x <= 2,
             times(c))

    if xlsb:
        x, c = both("xlsb-large", "quillmarch", "inflate")
        goal("large .xlsb: quillmarch-batch ≤ 1.3 × zlib inflate of its worksheet part", times(x),
             None if x is None else x <= 1.3, times(c))
        r = rows.get(("xlsb-large", "quillmarch"))
        peak = r.peak_kb if r and r.status == "ok" else None
        goal("large .xlsb: quillmarch-batch peak memory < 64 MB", mb(peak), None if peak is None else peak < GOAL_KB)

    if protected:
        r = rows.get(("protected-large", "quillmarch"))
        peak = r.peak_kb if r and r.status == "ok" else None
        goal("large, protected: quillmarch-batch peak memory < 40 MB", mb(peak),
             None if peak is None else peak < GOAL_PROTECTED_LARGE_KB)
        kdf = [float(x) for x in machine["kdf"].split()[:2]] if "kdf" in machine else None
        x = per_book("protected-small", "quillmarch")
        c = per_book("protected-small", "quillmarch", True)
        base, base_cpu = per_book("small", "quillmarch"), per_book("small", "quillmarch", True)
        limit = limit_cpu = None
        if kdf and base is not None:
            limit = base + GOAL_PROTECTED_SMALL_KDF * kdf[0]
            limit_cpu = base_cpu + GOAL_PROTECTED_SMALL_KDF * kdf[1]
        goal("small, protected: quillmarch-batch per workbook ≤ its unprotected twin + the password's hashing "
             "twice, at most %g × OpenSSL's time for its 200,000 SHA-512 rounds (≤ %s s)"
             % (GOAL_PROTECTED_SMALL_KDF, seconds(limit)),
             "%s s" % seconds(x), None if x is None or limit is None else x <= limit,
             "%s s (≤ %s)" % (seconds(c), seconds(limit_cpu)))

    out.append("\nThe goals are judged on wall time. The same ratios on CPU time (user plus system, all threads) "
               "are shown beside them: they move less when other work shares the machine.\n")
    out.append("| goal | measured | on CPU time | verdict |")
    out.append("|---|---:|---:|---|")
    for text, measured, cpu, verdict in goals:
        out.append("| %s | %s | %s | %s |" % (text, measured, cpu, verdict))
    print("\n".join(out))
    return 0 if all(g[-1] == "PASS" for g in goals) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
