"""KPKN63Station on a terminal: a pseudo-terminal is its controlling terminal and standard
streams, and what it draws is played on a small terminal screen (screen.py) as it comes. The rows
of the loggers being written must fit the terminal's width (read again when it changes), stay one
block below the lines, never leave a stale row behind, and be gone when the round ends."""

import codecs
import fcntl
import os
import select
import struct
import sys
import termios
import threading
import time
import unittest

from harness import STEP_TIMEOUT, Sandbox, sample_control, sample_image
import screen
import simulator
import strings
from station_kit import ROW, Station, fill

# A new session whose controlling terminal is the pseudo-terminal PATH on every standard stream.
LAUNCHER = r"""
import fcntl, os, sys, termios
os.setsid()
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
for std in (0, 1, 2):
    os.dup2(fd, std)
os.closerange(3, 256)
os.execv(sys.argv[2], sys.argv[2:])
"""


def set_size(fd, cols, lines):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", lines, cols, 0, 0))


class PtyStation:
    """The station on a pseudo-terminal of cols x lines, its output played on a Screen; after
    every piece of output the screen is judged and what is wrong is kept in faults."""

    def __init__(self, box, station, cols, lines, *args):
        self.master, self.slave = os.openpty()
        set_size(self.slave, cols, lines)
        self.screen = screen.Screen(cols, lines)
        self.output = ""  # everything drawn, as text
        self.cond = threading.Condition()
        self.faults = []
        self.strict = True  # rows must leave the last column free (off until a resize is seen)
        self.closed = False
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.proc = box.start("KPKN63Station", [sys.executable, "-c", LAUNCHER,
                                                os.ttyname(self.slave), station.exe, *args],
                              cwd=box.root)
        self.stopping = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        # Polls, so that finish() can end it whatever the station left behind.
        while not self.stopping:
            if not select.select([self.master], [], [], 0.2)[0]:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:  # EIO: the station and every other holder have closed the terminal
                data = b""
            with self.cond:
                self._take(data)
                self.cond.notify_all()
                if self.closed:
                    return

    def _take(self, data):
        if not data:
            self.closed = True
            return
        if self.slave is not None:
            # The station has the terminal open now: when it ends, the master's output ends.
            os.close(self.slave)
            self.slave = None
        text = self.decoder.decode(data)
        self.output += text
        self.screen.feed(text)
        # Judged between redraws: a redraw is one write, which the terminal may pass on in
        # pieces that follow each other closely.
        if not select.select([self.master], [], [], 0.02)[0]:
            self._judge()

    def _judge(self):
        s = self.screen
        text = s.text()
        rows = [i for i, line in enumerate(text) if ROW.match(line)]
        limit = s.cols - 1 if self.strict else s.cols
        for i in rows:
            if screen.columns(text[i]) > limit:
                self.faults.append(f"row wider than {limit} columns: {text[i]!r}")
        labels = [text[i].split(" ", 1)[0] for i in rows]
        if len(set(labels)) != len(labels):
            self.faults.append(f"a row shown twice: {labels}")
        # The rows are one block under every line; a row above a line is one left behind.
        if rows:
            below = [i for i, line in enumerate(text[rows[0]:], rows[0])
                     if line and not ROW.match(line)]
            more = fill("IDS_STATION_MORE_ROWS", "")[:2]
            if any(not text[i].startswith(more) or i != below[-1] for i in below):
                self.faults.append("a row above a line:\n" + "\n".join(text))
        for line in s.wrapped + s.scrolled:
            if ROW.match(line):
                self.faults.append(f"a row wrapped or scrolled away: {line!r}")
        s.wrapped.clear()
        s.scrolled.clear()

    def type(self, keys):
        os.write(self.master, keys)

    def resize(self, cols, lines):
        """The terminal changes its size: the screen first, then the kernel tells the station."""
        with self.cond:
            self.strict = False
            self.screen.resize(cols, lines)
        set_size(self.master, cols, lines)

    def wait(self, predicate, what, timeout=STEP_TIMEOUT):
        """Until predicate(screen lines) holds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while not predicate(self.screen.text()):
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(f"the terminal never showed {what}:\n"
                                         + "\n".join(self.screen.text()))
                self.cond.wait(min(left, 0.5))

    def wait_output(self, text, timeout=STEP_TIMEOUT):
        """Until text has been drawn (it may have scrolled away since)."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while text not in self.output:
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(f"the terminal never showed {text!r}:\n"
                                         + "\n".join(self.screen.text()))
                self.cond.wait(min(left, 0.5))

    def finish(self):
        status = self.proc.wait_exit()
        with self.cond:
            while not self.closed:
                self.cond.wait(5)
        self.stopping = True
        self.reader.join(STEP_TIMEOUT)
        os.close(self.master)
        return status


class StationTerminalTest(unittest.TestCase):
    IMAGE = sample_image(63 * 128 + 17)  # 64 blocks: about 3.4 s of transfer

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.station = Station(self.box, self.IMAGE)
        exp = simulator.expectations(sample_control(), self.IMAGE)
        # Long device paths, and one logger that fails, one of another model.
        self.names = [f"logger-with-a-long-name-{i:02d}" for i in range(24)]
        self.sim = simulator.start(self.box, [f"name={n}" + exp for n in self.names[:-2]] + [
            f"name={self.names[-2]},fault=status9@20" + exp, f"name={self.names[-1]},model=30"])

    def run_round(self, term, during=None):
        term.wait_output(strings.IDS_STATION_PROMPT)
        term.wait_output(fill("IDS_STATION_ATTACHED", "P24 "))
        term.type(b"\r")
        term.wait(lambda t: any(ROW.match(l) and strings.IDS_STATION_WRITING in l for l in t),
                  "a row")
        if during:
            during()
        term.wait_output(fill("IDS_STATION_SUMMARY", 22, 1, 1))
        term.type(b"q\r")
        self.assertEqual(term.finish(), 1, self.box.transcripts())
        lines = term.screen.text()
        self.assertEqual([l for l in lines if ROW.match(l)], [], "\n".join(lines))
        self.assertEqual(term.faults[:1], [], "\n".join(term.faults[:1]))
        self.assertEqual(term.screen.unknown, [])
        self.assertIn(fill("IDS_STATION_BYE", 22, 1, 1), lines)
        self.assertEqual(len(self.station.records(self.station.default_results)), 23)

    def test_forty_columns(self):
        # More loggers than the terminal has lines: the last row counts the others.
        term = PtyStation(self.box, self.station, 40, 16, "--yes")
        self.run_round(term, lambda: term.wait(
            lambda t: any(l.startswith(fill("IDS_STATION_MORE_ROWS", "")[:2]) for l in t),
            "the count of the rest"))

    def test_two_hundred_columns_narrowed_to_forty_mid_round(self):
        term = PtyStation(self.box, self.station, 200, 40, "--yes")

        def narrow():
            # A wide row first: the bar takes what the width leaves.
            term.wait(lambda t: any(ROW.match(l) and screen.columns(l) > 40 for l in t),
                      "a wide row")
            term.resize(40, 40)
            # Read again at once: every row is redrawn for 40 columns.
            term.wait(lambda t: any(ROW.match(l) for l in t) and all(
                screen.columns(l) <= 39 for l in t if ROW.match(l)), "the rows redrawn")
            with term.cond:
                term.strict = True
        self.run_round(term, narrow)


if __name__ == "__main__":
    unittest.main()
