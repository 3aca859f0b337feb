#!/usr/bin/python3
"""The benchmark's job done with LibreOffice through UNO: one headless soffice for the whole run
loads each workbook, writes the stamps into the header and footer of every worksheet's page
style, and stores it as "MS Excel 97" under its own name in the output folder.

usage: libreoffice_stamp.py JOB.json OUTPUT_DIR WORKBOOK...

JOB.json as for openpyxl_stamp.py. A stamp's leading font and size codes become the inserted
text's font and size; &P, &N, &A, &F, &D and &T become LibreOffice's fields, which it writes back
as those codes. Needs Debian's python3-uno.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

SECTIONS = {"L": "LeftText", "C": "CenterText", "R": "RightText"}
HEADER_FOOTER = {"oddHeader": ("HeaderIsOn", "RightPageHeaderContent"), "oddFooter": ("FooterIsOn", "RightPageFooterContent")}
FIELDS = {"P": "PageNumber", "N": "PageCount", "A": "SheetName", "F": "FileName", "D": "Date", "T": "Time"}
STAMP = re.compile(r'^(?:&"([^"]*)")?(?:&(\d+))?(.*)$', re.S)


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def start_office(profile):
    """One soffice for the run, listening on a pipe of its own; returns the process and the desktop."""
    pipe = "qm_bench_%d" % os.getpid()
    office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
                               "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
                               "--accept=pipe,name=%s;urp;" % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + 60
    while True:
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except NoConnectException:
            if office.poll() is not None or time.monotonic() > deadline:
                stop(office)
                raise RuntimeError("soffice did not start listening on its pipe within 60 seconds")
            time.sleep(0.05)
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    return office, desktop


def stop(office):
    """Ends the office's whole process group: soffice is a launcher, the office its child."""
    try:
        os.killpg(office.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    office.wait()


def insert_stamp(doc, text, stamp):
    m = STAMP.match(stamp)
    font, size, body = m.group(1), m.group(2), m.group(3)
    # A cursor of the header text's own kind: the text takes fields only at such a cursor.
    cursor = text.createTextCursor()
    cursor.gotoEnd(False)
    if font:
        cursor.CharFontName = font.split(",")[0]
    if size:
        cursor.CharHeight = float(size)
    for piece in re.split(r"(&[PNAFDT&])", body):
        if not piece:
            continue
        if len(piece) == 2 and piece[0] == "&" and piece[1] in FIELDS:
            text.insertTextContent(cursor, doc.createInstance("com.sun.star.text.TextField." + FIELDS[piece[1]]), False)
        else:
            text.insertString(cursor, "&" if piece == "&&" else piece, False)


def stamp_document(doc, slots):
    styles = doc.StyleFamilies.getByName("PageStyles")
    done = set()
    sheets = doc.Sheets
    for i in range(sheets.Count):
        name = sheets.getByIndex(i).PageStyle
        # Sheets that share a page style share its header: stamp it once.
        if name in done:
            continue
        done.add(name)
        style = styles.getByName(name)
        for part, (switch, key) in HEADER_FOOTER.items():
            mine = [s for s in slots if s["part"] == part]
            if not mine:
                continue
            setattr(style, switch, True)
            content = getattr(style, key)
            for slot in mine:
                text = getattr(content, SECTIONS[slot["section"]])
                if not slot["append"]:
                    text.setString("")
                insert_stamp(doc, text, slot["stamp"])
            # The content is a copy: it takes effect when given back.
            setattr(style, key, content)


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        slots = json.load(f)["slots"]
    out_dir = os.path.abspath(argv[2])
    profile = tempfile.mkdtemp(prefix="qm-bench-lo-")
    office = None
    finished = False
    # A run stopped from outside (bench/run's time limit) takes its office down with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        office, desktop = start_office(profile)
        load = (prop("Hidden", True), prop("ReadOnly", True))
        store = (prop("FilterName", "MS Excel 97"), prop("Overwrite", True))
        for path in argv[3:]:
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0, load)
            if doc is None:
                raise RuntimeError("LibreOffice could not open %s" % path)
            try:
                stamp_document(doc, slots)
                doc.storeToURL(uno.systemPathToFileUrl(os.path.join(out_dir, os.path.basename(path))), store)
            finally:
                doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass  # the bridge goes down with the office, sometimes before the call returns
        finished = True
    finally:
        if office is not None:
            try:
                office.wait(timeout=30 if finished else 0.1)
            except subprocess.TimeoutExpired:
                stop(office)
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
