#!/usr/bin/python3
"""What LibreOffice reads of the page headers and footers of password-protected workbooks.

    libreoffice_protected.py --password-file FILE WORKBOOK... [--password-file FILE WORKBOOK...]

Each workbook is opened with the password on the first line of the password file given before it
(a password never comes on the command line). For every sheet one JSON object is printed on its
own line: the workbook, the sheet's name, whether it is visible, its page style, and the left,
center and right texts of the header and footer of that style (its right-hand pages, the ones
LibreOffice prints on every page unless the style keeps left pages apart), with whether the
header and footer are on.

A workbook LibreOffice does not open with its password, or opens as something other than a
spreadsheet, is named on standard error and the script ends with status 1 once the others are
read; 2 is a usage error or a LibreOffice that cannot be started or reached.

LibreOffice runs headless in a user profile of its own, made for the run and removed after it,
reached through a named pipe; it is ended when the script ends, whatever way it ends. The UNO
bridge is Debian's python3-uno, for Debian's /usr/bin/python3.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

try:
    import uno
    from com.sun.star.beans import PropertyValue
    from com.sun.star.connection import NoConnectException
except ImportError:
    sys.exit("libreoffice_protected.py: the UNO bridge is missing; run it with /usr/bin/python3 "
             "and Debian's python3-uno (scripts/install-deps test)")

# How long LibreOffice may take to answer on its pipe after it is started, and to quit when told.
START_LIMIT = 120.0
QUIT_LIMIT = 30.0


class Usage(Exception):
    pass


def parse(argv):
    """[(workbook, password file)] from the arguments, each workbook with the last file before it."""
    books, password_file = [], None
    args = iter(argv)
    for a in args:
        if a == "--password-file":
            password_file = next(args, None)
            if password_file is None:
                raise Usage("--password-file needs a file")
        elif a.startswith("-"):
            raise Usage(f"unknown option {a}")
        elif password_file is None:
            raise Usage(f"{a}: no --password-file before it")
        else:
            books.append((a, password_file))
    if not books:
        raise Usage("no workbook given")
    return books


def read_password(path):
    try:
        with open(path, encoding="utf-8", newline="") as f:
            line = f.readline()
    except OSError as e:
        raise Usage(f"cannot read the password file {path}: {e.strerror}")
    return line.rstrip("\r\n")


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


class Office:
    """A headless LibreOffice of the script's own, in a fresh profile, reached through a pipe."""

    def __init__(self):
        self.work = Path(tempfile.mkdtemp(prefix="lo-protected-"))
        self.proc = None
        pipe = f"qm_lo_protected_{os.getpid()}"
        self.proc = subprocess.Popen(
            ["soffice", "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
             "--nolockcheck", f"-env:UserInstallation={(self.work / 'profile').as_uri()}",
             f"--accept=pipe,name={pipe};urp;StarOffice.ComponentContext"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)  # its own process group: soffice starts soffice.bin beneath it
        self.desktop = None
        try:
            self.desktop = self._connect(pipe)
        except BaseException:  # a signal or a LibreOffice that never answers: nothing is left behind
            self.close()
            raise

    def _connect(self, pipe):
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + START_LIMIT
        while True:
            try:
                ctx = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
                return ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
            except NoConnectException:
                if self.proc.poll() is not None:
                    raise RuntimeError(f"LibreOffice (soffice) ended at its start with status {self.proc.returncode}")
                if time.monotonic() > deadline:
                    raise RuntimeError(f"LibreOffice did not answer on its pipe within {START_LIMIT:.0f} s")
                time.sleep(0.25)

    def close(self):
        try:
            if self.desktop is not None and self.proc.poll() is None:
                try:
                    self.desktop.terminate()
                except Exception:
                    pass  # the bridge goes down as LibreOffice quits
                try:
                    self.proc.wait(QUIT_LIMIT)
                except subprocess.TimeoutExpired:
                    pass
        finally:
            if self.proc is not None:
                # Whatever of the group is left, soffice.bin included.
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait()
            shutil.rmtree(self.work, ignore_errors=True)

    def open(self, path, password):
        """The spreadsheet document, or None when LibreOffice does not open it as one."""
        url = uno.systemPathToFileUrl(str(Path(path).resolve()))
        try:
            doc = self.desktop.loadComponentFromURL(
                url, "_blank", 0, (prop("Hidden", True), prop("ReadOnly", True), prop("Password", password)))
        except Exception:
            return None
        if doc is None:
            return None
        if not doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
            doc.close(True)
            return None
        return doc


def sections(content):
    return {"left": content.LeftText.String, "center": content.CenterText.String,
            "right": content.RightText.String}


def sheets(doc, path):
    styles = doc.StyleFamilies.getByName("PageStyles")
    for i in range(doc.Sheets.Count):
        sheet = doc.Sheets.getByIndex(i)
        style = styles.getByName(sheet.PageStyle)
        yield {"file": path, "sheet": sheet.Name, "visible": bool(sheet.IsVisible), "page_style": sheet.PageStyle,
               "header_on": bool(style.HeaderIsOn), "footer_on": bool(style.FooterIsOn),
               "header": sections(style.RightPageHeaderContent), "footer": sections(style.RightPageFooterContent)}


def main(argv):
    # Ended by a signal (a test's time limit), the script still ends its LibreOffice on the way out.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda n, _frame: sys.exit(128 + n))
    try:
        books = [(book, read_password(pw)) for book, pw in parse(argv)]
    except Usage as e:
        print(f"libreoffice_protected.py: {e}\n{__doc__.strip().splitlines()[2]}", file=sys.stderr)
        return 2
    try:
        office = Office()
    except Exception as e:
        print(f"libreoffice_protected.py: {e}", file=sys.stderr)
        return 2
    failed = []
    try:
        for path, password in books:
            doc = office.open(path, password)
            if doc is None:
                failed.append(path)
                print(f"libreoffice_protected.py: LibreOffice did not open {path} as a spreadsheet with its password",
                      file=sys.stderr)
                continue
            try:
                for s in sheets(doc, path):
                    print(json.dumps(s, ensure_ascii=False), flush=True)
            finally:
                doc.close(True)
    finally:
        office.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
