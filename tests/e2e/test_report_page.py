"""TraceScope --report: one self-contained HTML page with the summary and a timeline of the update,
rendered by a real headless browser (Debian's chromium), its screenshot kept under
build/<preset>/artifacts/."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from harness import BIN_DIR, START_TIMEOUT, STEP_TIMEOUT, Sandbox, make_record, sample_image
from strings import failed
from test_tracescope_files import Recorder, tracescope

FAILED_MARK = (0xD4, 0x00, 0x00)  # the failing block's colour on the page


def chromium(args, timeout=STEP_TIMEOUT):
    """Runs headless chromium with a fresh profile; its standard output."""
    exe = shutil.which("chromium")
    if exe is None:
        raise AssertionError("chromium is missing: bash scripts/install-deps.sh native")
    with tempfile.TemporaryDirectory(prefix="hx-chromium-") as profile:
        argv = [exe, "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={profile}", "--hide-scrollbars", *args]
        if os.geteuid() == 0:
            argv.insert(1, "--no-sandbox")  # chromium's sandbox refuses to run as root
        p = subprocess.run(argv, capture_output=True, timeout=timeout,
                           env=dict(os.environ, HOME=profile))
        if p.returncode != 0:
            raise AssertionError(f"chromium failed ({p.returncode}): {p.stderr.decode()[-2000:]}")
        return p.stdout.decode()


def png_pixels(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return width, height, rows


class ReportPageTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.artifacts = os.path.join(os.path.dirname(BIN_DIR), "artifacts")
        os.makedirs(self.artifacts, exist_ok=True)

    def test_the_page_renders_with_the_failing_block_marked(self):
        recording = os.path.join(self.box.root, "recording.bin")
        Recorder(self.box).record("name=kp63,fault=status9@5+late:400@3", failed(-104),
                                  sample_image(12 * 128), recording)
        page = os.path.join(self.box.root, "report.html")
        rc, lines, err = tracescope(self.box, "--report", page, recording)
        self.assertEqual(rc, 0, err)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        # Self-contained: nothing is fetched from anywhere.
        self.assertNotRegex(html, r"<script|<link|@import|url\(|src=")
        self.assertIn("result: code -104 (記録中: the logger is recording)", html)
        dom = chromium(["--dump-dom", "file://" + page])
        self.assertIn('id="failed-block"', dom)
        self.assertIn("failed: block 5", dom)
        self.assertEqual(len(re.findall(r"<rect[^>]*><title>block \d+", dom)), 6)  # blocks 0-5
        shot = os.path.join(self.artifacts, "tracescope-report.png")
        if os.path.exists(shot):
            os.unlink(shot)
        chromium([f"--screenshot={shot}", "--window-size=1100,700", "file://" + page])
        width, height, rows = png_pixels(shot)
        self.assertEqual((width, height), (1100, 700))
        # Below the legend (its swatch has the colour too) only the failing block's mark is red:
        # at least two whole columns of its 30 pixels (a 3-pixel mark at a fractional x).
        red = sum(1 for row in rows[100:] for px in row if px == FAILED_MARK)
        self.assertGreaterEqual(red, 2 * 25, "the failing block's mark is not on the screenshot")

    def test_a_report_that_cannot_be_written_is_named(self):
        trace = os.path.join(self.box.root, "t.bin")
        with open(trace, "wb") as f:
            f.write(make_record(1, "KPKN-63Update", "USB Open(0)"))
        missing = os.path.join(self.box.root, "no-folder", "report.html")
        rc, _, err = tracescope(self.box, "--report", missing, trace)
        self.assertEqual(rc, 1)
        self.assertIn(f"cannot write the report {missing}: No such file or directory", err)
        # Live: told before the mailslot is taken.
        p = subprocess.run([os.path.join(BIN_DIR, "TraceScope"), "--report", missing],
                           env=self.box.env, capture_output=True, timeout=START_TIMEOUT)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"cannot write the report", p.stderr)
        self.assertNotIn(b"ready", p.stdout)


if __name__ == "__main__":
    unittest.main()
