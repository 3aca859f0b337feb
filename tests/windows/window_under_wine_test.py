#!/usr/bin/env python3
"""The real quillmarch.exe under Wine, on a virtual screen (Xvfb) of 1280 x 800, used from the
keyboard as a person would (xdotool): the window opens whole on the screen, Add Excel File(s)
takes two workbooks (one with a letter beyond ASCII in its name) through Windows' own file dialog,
a left header and the output folder are typed, Start runs the job, and the stamped copies are in
the folder with the typed text, which the settings file in %APPDATA% keeps.

Environment: QM_WINE_RUN (scripts/wine-run), QM_WINDOW_EXE, QM_BATCH_EXE (to read the outputs)."""
import csv
import getpass
import io
import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import unittest

from wine_workbooks import windows, write_one_sheet_workbook

WINE_RUN = os.environ["QM_WINE_RUN"]
WINDOW_EXE = os.environ["QM_WINDOW_EXE"]
BATCH_EXE = os.environ["QM_BATCH_EXE"]
PREFIX = pathlib.Path(os.environ.get("WINEPREFIX") or
                      pathlib.Path(os.environ.get("XDG_CACHE_HOME") or pathlib.Path.home() / ".cache") /
                      "quillmarch" / "wine")
SETTINGS = PREFIX / "drive_c" / "users" / getpass.getuser() / "AppData" / "Roaming" / "Varnhold.ini"
TEXT = "Typed under Wine &P"


def workbook(path, header):
    """A one-sheet .xlsx with `header` as its left header."""
    write_one_sheet_workbook(
        path, '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/>'
        f'<headerFooter><oddHeader>&amp;L{header}</oddHeader></headerFooter></worksheet>')


class WindowUnderWine(unittest.TestCase):
    def setUp(self):
        for tool in ("Xvfb", "xdotool"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed")
        self.tmp = tempfile.TemporaryDirectory(prefix="qm-window-")
        self.dir = pathlib.Path(self.tmp.name)
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten",
                                      "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as displayed:
            self.env = dict(os.environ, DISPLAY=":" + displayed.readline().strip())
        self.program = None

    def tearDown(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        self.xvfb.terminate()
        self.xvfb.wait()
        self.tmp.cleanup()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=120)

    def keys(self, *keys):
        for key in keys:
            self.xdotool("key", key)
            time.sleep(0.15)  # each key handled before the next

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def windows_named(self, name):
        found = self.xdotool("search", "--onlyvisible", "--name", name)
        return found.stdout.split()

    def wait_for(self, what, ready):
        for _ in range(600):
            if ready():
                return
            time.sleep(0.1)
        self.fail(f"{what} did not come")

    def test_a_job_typed_into_the_window_stamps_the_workbooks_it_added(self):
        source, out = self.dir / "in", self.dir / "out"
        source.mkdir()
        out.mkdir()
        names = ["first.xlsx", "Z\u00fcge.xlsx"]
        for name in names:
            workbook(source / name, "Own")
        SETTINGS.unlink(missing_ok=True)  # a first start

        # Windows' own desktop of 1280 x 800, which Wine makes inside the virtual screen.
        self.program = subprocess.Popen([WINE_RUN, "explorer", "/desktop=quillmarch,1280x800", WINDOW_EXE],
                                        env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for("the window", lambda: self.windows_named("^Quillmarch$"))
        window = self.windows_named("^Quillmarch$")[0]
        geometry = self.xdotool("getwindowgeometry", window).stdout
        width, height = map(int, geometry.split("Geometry:")[1].split()[0].split("x"))
        # The whole client area (1064 x 437) and its menu bar, in the frame, with no scroll bar.
        self.assertGreaterEqual(width, 1064, geometry)
        self.assertLessEqual(width, 1280, geometry)
        self.assertLessEqual(height, 800, geometry)

        # The list has the focus; Tab leads to Add Excel File(s).
        self.keys("Tab", "space")
        self.wait_for("the file dialog", lambda: self.windows_named("^Add File"))
        self.type(windows(source))
        self.keys("Return")
        self.type(" ".join(f'"{n}"' for n in names))
        self.keys("Return")
        self.wait_for("the list", lambda: not self.windows_named("^Add File"))
        # Down the column: the other buttons, the page tabs, the page's options, its text.
        self.keys(*["Tab"] * 8)
        self.type(TEXT)
        # The font boxes, the sheet options, the output folder.
        self.keys(*["Tab"] * 6, "ctrl+a")
        self.type(windows(out) + "\\")
        # Past the folder button, Start.
        self.keys("Tab", "Tab", "space")
        self.wait_for("the stamped copies", lambda: sorted(p.name for p in out.iterdir()) == sorted(names))
        self.wait_for("the end of the run", lambda: len(self.windows_named("^Quillmarch$")) >= 2)
        self.keys("Return")

        listing = subprocess.run([WINE_RUN, BATCH_EXE, "--list", "--format", "csv",
                                  *[windows(out / n) for n in names]], capture_output=True, timeout=120)
        self.assertEqual(listing.returncode, 0, listing.stderr.decode())
        rows = list(csv.DictReader(io.StringIO(listing.stdout.decode("utf-8"))))
        self.assertEqual([pathlib.PureWindowsPath(r["file"]).name for r in rows], names)
        for row in rows:
            # Appended to the worksheet's own text, in the font the page had.
            self.assertEqual(row["odd_header_left"], 'Own&"Arial"&12' + TEXT)
        # The job is kept where Qt keeps settings on Windows.
        self.assertIn("Text1=" + TEXT, SETTINGS.read_text(encoding="utf-8"))
        self.assertIn("Text8=" + windows(out).replace("\\", "\\\\") + "\\\\", SETTINGS.read_text(encoding="utf-8"))
        # Closed, the program ends.
        self.xdotool("windowactivate", "--sync", window)
        self.keys("alt+F4")
        self.program.wait(timeout=60)


if __name__ == "__main__":
    unittest.main(verbosity=2)
