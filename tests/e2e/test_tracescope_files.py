"""TraceScope reading saved traces: recordings of real updates shown decoded and summarised, the
plain view as live, every record kept in the raw file while the screen stalls, and bad input named
with its reason."""

import os
import re
import resource
import signal
import socket
import stat
import subprocess
import time
import unittest

from harness import (RECORD_SIZE, START_TIMEOUT, STEP_TIMEOUT, Sandbox, binary,
                     built_with_sanitizer, decode_records, make_record, sample_control,
                     sample_image)
import console
import simulator
from strings import IDS_UPDATE_SUCCEEDED, failed
from test_station import Station



def tracescope(box, *args, timeout=STEP_TIMEOUT):
    """Runs TraceScope to its end: (exit status, stdout lines, stderr)."""
    p = subprocess.run([binary("TraceScope"), "--utc", *args], env=box.env, capture_output=True,
                       timeout=timeout)
    return p.returncode, p.stdout.decode().splitlines(), p.stderr.decode()


def summary(lines, n=1):
    """The lines of the n-th summary."""
    out, seen = [], 0
    for line in lines:
        if line.startswith("== summary"):
            seen += 1
        if seen == n and not line.startswith(" "):
            out.append(line)
        if seen > n:
            break
    return out


class Recorder:
    """Whole updates against simulated loggers, recorded by TraceScope --raw."""

    def __init__(self, box):
        self.box = box

    def update(self, result):
        """Runs an update that ends with the box result (any failure when None): its text."""
        return console.run_update(self.box, result or failed(12345).split("12345")[0])

    def record(self, description, result, image, path):
        """The plain lines the live viewer showed and the result box; the recording is in
        path."""
        sim = simulator.start(self.box, [description])
        viewer = self.box.start_tracescope("--raw", path)
        self.box.make_kit(control=sample_control(), image=image, tracescope=True)
        box = self.update(result)
        viewer.wait_line(lambda l: l.endswith(" USB Close") or "(i=" in l and "Write" not in l)
        viewer.stop()
        sim.stop()
        self.box.procs.clear()
        return viewer.lines[1:], box


class SavedTracesTest(unittest.TestCase):
    UPDATES = {
        "recording": ("name=kp63,fault=status9@3", failed(-104), 8),
        "silent": ("name=kp63,fault=noanswer@100", failed(-3), 300),
        # Whether the updater sees the logger go at the command, the block or the answer
        # depends on the timing: the code it showed is the one to find.
        "unplugged": ("name=kp63,fault=unplug@2", None, 8),
    }

    @classmethod
    def setUpClass(cls):
        cls.box = Sandbox()
        cls.traces = {}

    @classmethod
    def tearDownClass(cls):
        cls.box.close()

    def trace(self, name):
        """(path, live plain lines, result box) of a failed update, recorded when first asked
        for."""
        if name not in self.traces:
            description, result, blocks = self.UPDATES[name]
            path = os.path.join(self.box.root, name + ".bin")
            live, box = Recorder(self.box).record(description, result,
                                                  sample_image(blocks * 128 - 5), path)
            self.traces[name] = (path, live, box)
        return self.traces[name]

    def test_a_failed_update_is_decoded_and_summarised_with_its_code_and_block(self):
        cases = [
            ("recording", "記録中(i=3)  => code -104 (the logger is recording), status 9 "
             "(recording), at block 3",
             ["blocks acknowledged: 3 of an unknown total", "result: code -104 (記録中:",
              "stopped: at block 3, status 9 (recording)"]),
            ("silent", "受信エラー(i=100)  => code -3 (no answer could be read), no answer, "
             "at block 100",
             ["blocks acknowledged: 100 of an unknown total", "result: code -3 (受信エラー:",
              "stopped: at block 100, no answer", "slowest block 100 "]),
        ]
        _, _, box = self.trace("unplugged")
        code = int(re.search(r"code=(-\d+)", box)[1])
        self.assertIn(code, (-1, -2, -3), box)
        what = {-1: "the command frame was not written", -2: "the data block was not written",
                -3: "no answer"}[code]
        cases.append(("unplugged", f"  => code {code} (", [
            "blocks acknowledged: 3 of an unknown total", f"result: code {code} (",
            f"stopped: at block 3, {what}"]))
        for name, failure, says in cases:
            with self.subTest(name):
                path, _, _ = self.trace(name)
                rc, lines, err = tracescope(self.box, path)
                self.assertEqual(rc, 0, err)
                self.assertTrue(any(failure in l for l in lines), "\n".join(lines))
                # No dump is shown: one line per exchange.
                self.assertFalse(any(re.search(r"(?:[0-9a-f]{2} ){4}", l) for l in lines))
                s = summary(lines)
                for text in says:
                    self.assertTrue(any(text in l for l in s), f"{text}\n" + "\n".join(s))
                # Arrival times were kept beside the recording: exchanges in ms.
                self.assertTrue(any(re.match(r"exchange times: first (19|20|21)\d\d ms", l)
                                    for l in s), "\n".join(s))

    def test_the_plain_view_of_a_file_is_what_the_live_viewer_showed(self):
        path, live, _ = self.trace("recording")
        rc, lines, err = tracescope(self.box, "--plain", path)
        self.assertEqual(rc, 0, err)
        self.assertEqual(lines, live)

    def test_cut_off_traces_are_named_and_still_shown(self):
        path, _, _ = self.trace("recording")
        with open(path, "rb") as f:
            data = f.read()
        records = decode_records(data)
        block1 = next(i for i, (_, _, m, _) in enumerate(records)
                      if m.startswith("d7 00 00 00 02 00 65 00 "))
        probe = next(i for i, (_, _, m, _) in enumerate(records) if m.startswith("58 00 00 00"))
        cases = [
            ("mid-record", data[:len(data) - 100], "cut off 196 bytes into record"),
            ("mid-block", data[:(block1 + 5 + 4) * RECORD_SIZE],
             f"the dump that began at record {block1 + 6} breaks off at the end"),
            ("mid-probe", data[:(probe + 2) * RECORD_SIZE],
             f"the dump that began at record {probe + 1} breaks off at the end"),
        ]
        for name, cut, says in cases:
            with self.subTest(name):
                p = os.path.join(self.box.root, "cut.bin")
                with open(p, "wb") as f:
                    f.write(cut)
                rc, lines, err = tracescope(self.box, p)
                self.assertEqual(rc, 1, err)
                self.assertIn(says, err)
                self.assertTrue(any(says in l for l in lines), "\n".join(lines))
                self.assertTrue(summary(lines), "\n".join(lines))
        rc, lines, _ = tracescope(self.box, os.path.join(self.box.root, "cut.bin"))
        self.assertIn("probe: logger 0 opened, no answer traced (0 KP/KN-63 found)",
                      summary(lines))

    def test_two_updates_in_one_trace_and_records_of_another_program(self):
        path, _, _ = self.trace("recording")
        with open(path, "rb") as f:
            first = f.read()
        second, _, box = self.trace("unplugged")
        code = re.search(r"code=(-\d+)", box)[1]
        with open(second, "rb") as f:
            later = f.read()
        both = os.path.join(self.box.root, "both.bin")
        with open(both, "wb") as f:
            f.write(first + later)
        rc, lines, err = tracescope(self.box, both)
        self.assertEqual(rc, 0, err)
        self.assertTrue(any("code -104" in l for l in summary(lines, 1)))
        self.assertTrue(any(f"result: code {code} " in l for l in summary(lines, 2)),
                        "\n".join(lines))

        foreign = make_record(decode_records(first)[0][0], "SomethingElse", "hello")
        mixed = os.path.join(self.box.root, "mixed.bin")
        with open(mixed, "wb") as f:
            f.write(first[:RECORD_SIZE * 3] + foreign + first[RECORD_SIZE * 3:])
        rc, lines, err = tracescope(self.box, mixed)
        self.assertEqual(rc, 1)
        self.assertIn('record 4 was sent by "SomethingElse", not by KPKN-63Update', err)
        self.assertIn("[record 4 from SomethingElse] hello", "\n".join(lines))
        self.assertTrue(any("code -104" in l for l in summary(lines)))


class LiveDecodedTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def test_the_summary_comes_as_the_update_ends_with_times_from_the_viewers_clock(self):
        simulator.start(self.box, ["name=kp63,fault=status9@3"])
        page = os.path.join(self.box.root, "live.html")
        viewer = self.box.start("TraceScope", [binary("TraceScope"), "--utc", "--report", page])
        viewer.wait_line(lambda l: l.startswith("ready "), timeout=START_TIMEOUT, what="ready")
        self.box.make_kit(control=sample_control(), image=sample_image(8 * 128), tracescope=True)
        console.run_update(self.box, failed(-104))
        # While the viewer still runs: the update's end brought its summary.
        at = viewer.wait_text("result: code -104 (記録中: the logger is recording)")
        lines = viewer.snapshot()[1:at]
        self.assertIn("stopped: at block 3, status 9 (recording)", viewer.snapshot()[at + 1])

        def ms(line):
            return int(line.split()[0])
        command = next(i for i, l in enumerate(lines) if "-> write-block block 0 " in l)
        answer = next(i for i, l in enumerate(lines) if "<- write-block no=100 " in l)
        # The protocol waits 2 s before block 0's answer is read: the viewer's own ms show it.
        self.assertGreaterEqual(ms(lines[answer]) - ms(lines[command]), 2000,
                                "\n".join(lines))
        viewer.signal(signal.SIGTERM)
        self.assertEqual(viewer.wait_exit(), 0, viewer.transcript())
        # The page is written as the viewer ends, with what it saw.
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertIn("result: code -104 (記録中: the logger is recording)", html)
        self.assertIn('id="failed-block"', html)


class BadInputTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def write(self, name, data):
        path = os.path.join(self.box.root, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_what_is_no_trace_is_named_at_once(self):
        fifo = os.path.join(self.box.root, "fifo")
        os.mkfifo(fifo)  # no writer: an open that waited for one would never return
        cases = [
            ("empty", self.write("empty.bin", b""), "the file holds no trace records"),
            ("a control file", self.write("UpDateMng.txt", sample_control().encode() * 30),
             "not whole 296-byte trace records"),
            ("whole records of text", self.write("text.bin", b"x" * RECORD_SIZE * 3),
             "no record in it was sent by KPKN-63Update"),
            ("a FIFO", fifo, "it is a FIFO, not a regular file"),
            ("a directory", self.box.root, "it is a directory, not a regular file"),
            ("missing", os.path.join(self.box.root, "none.bin"), "No such file or directory"),
        ]
        for name, path, says in cases:
            with self.subTest(name):
                rc, _, err = tracescope(self.box, path, timeout=START_TIMEOUT)
                self.assertEqual(rc, 1, err)
                self.assertIn(says, err)

    def test_invalid_text_in_a_record_is_shown_escaped(self):
        rec = bytearray(make_record(100, "KPKN-63Update", "USB Open(0)"))
        rec[136 + 22:136 + 24] = b"\x00\xd8"  # a lone high surrogate after the text
        rec[136 + 24:136 + 26] = b"\x1b\x00"  # and an escape
        rc, lines, err = tracescope(self.box, self.write("odd.bin", bytes(rec)))
        self.assertEqual(rc, 0, err)
        self.assertIn("USB Open(0)\ufffd\\x1b  [record 1: text that is not valid UTF-16]",
                      "\n".join(lines))
        self.assertIn("note: record 1 holds text that is not valid UTF-16", lines)

    def test_a_million_records_are_summarised_in_bounded_memory(self):
        if built_with_sanitizer("TraceScope"):
            self.skipTest("a sanitizer's shadow memory is no measure of the viewer's")
        path = os.path.join(self.box.root, "huge.bin")
        probe = [make_record(100, "KPKN-63Update", "USB Open(0)")]
        cmd = bytearray(64)
        cmd[0], cmd[4], cmd[6], cmd[8] = 0xD7, 2, 100, 180
        cmd[16] = 128
        rsp = bytearray(64)
        rsp[0], rsp[2], rsp[6] = 0xD7, 6, 100

        def dump(b):
            lines = [b[i:i + 16] for i in range(0, len(b), 16)] + [b""]
            return [make_record(101, "KPKN-63Update", "".join(f"{x:02x} " for x in l))
                    for l in lines]
        block = dump(cmd) + dump(bytes(128)) + dump(rsp)
        per_block = len(block) + 1
        blocks = (1_000_000 - 1) // per_block
        with open(path, "wb") as f:
            f.write(probe[0])
            for i in range(blocks):
                no = f"{(100 + i) & 0xff:02x} {(100 + i) >> 8 & 0xff:02x} "
                head = f"d7 00 00 00 02 00 {no}b4 00 00 00 00 00 00 00 "
                f.write(make_record(101, "KPKN-63Update", head) + b"".join(block[1:5]))
                f.write(b"".join(block[5:14]))
                f.write(make_record(101, "KPKN-63Update",
                                    f"d7 00 06 00 00 00 {no}00 00 00 00 00 00 00 00 "))
                f.write(b"".join(block[15:]))
                f.write(make_record(101, "KPKN-63Update", f"Write Complete(i={i})"))
        records = 1 + blocks * per_block
        self.assertGreater(records, 999_000)
        proc = subprocess.Popen([binary("TraceScope"), "--utc", path], env=self.box.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        tail = []
        for raw in proc.stdout:
            tail.append(raw.decode())
            del tail[:-12]
        err = proc.stderr.read().decode()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = 0
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, err)
        self.assertIn(f"blocks acknowledged: {blocks} of an unknown total (the last block was "
                      "not sent)\n", tail)
        # A file of almost 300 MB, read in a few hundred kilobytes at a time.
        self.assertGreater(os.path.getsize(path), 280 * 1024 * 1024)
        self.assertLess(usage.ru_maxrss, 64 * 1024, "kilobytes at most in memory")


class RawRecordingTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def test_the_raw_file_gets_every_record_while_the_screen_stalls(self):
        raw = os.path.join(self.box.root, "trace.bin")
        proc, r = self.box.start_tracescope_on_pipe("--raw", raw, stderr=subprocess.PIPE)
        self.addCleanup(os.close, r)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        # Nobody reads the screen from here on: far more records than it can hold for it.
        client = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(client.close)
        client.connect(self.box.mailslot_path())
        count = 70000
        for i in range(count):
            client.send(make_record(i, "KPKN-63Update", f"record {i}"))
        deadline = time.monotonic() + STEP_TIMEOUT
        while os.path.getsize(raw) < count * RECORD_SIZE and time.monotonic() < deadline:
            time.sleep(0.05)
        proc.send_signal(signal.SIGTERM)
        try:
            status = proc.wait(START_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("TraceScope did not end on SIGTERM")
        err = proc.stderr.read().decode()
        self.assertEqual(status, 1, err)  # not every record could be shown
        self.assertIn("records not shown while the output was stalled (the raw file has them)",
                      err)
        with open(raw, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), count * RECORD_SIZE)
        self.assertEqual(data[-RECORD_SIZE:], make_record(count - 1, "KPKN-63Update",
                                                          f"record {count - 1}"))
        self.assertEqual(os.path.getsize(raw + ".times"), count * 8)

    def test_a_fifo_as_raw_file_never_holds_off_a_stop(self):
        fifo = os.path.join(self.box.root, "fifo")
        os.mkfifo(fifo)
        # Nobody reads it: refused at once.
        rc, _, err = tracescope(self.box, "--raw", fifo, timeout=START_TIMEOUT)
        self.assertEqual(rc, 1)
        self.assertIn("it is a FIFO that nobody reads", err)
        # A reader that never reads: the FIFO fills, and SIGTERM still ends the viewer.
        fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, fd)
        viewer = self.box.start("TraceScope", [binary("TraceScope"), "--utc", "--raw", fifo])
        viewer.wait_line(lambda l: l.startswith("ready "), timeout=START_TIMEOUT, what="ready")
        client = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(client.close)
        client.connect(self.box.mailslot_path())
        client.setblocking(False)
        refused = 0
        for i in range(2000):  # more than the FIFO holds: the viewer stops taking them
            try:
                client.send(make_record(i, "KPKN-63Update", f"record {i}"))
            except BlockingIOError:
                refused += 1
                if refused == 20:
                    break
                time.sleep(0.05)
        self.assertEqual(refused, 20)
        viewer.signal(signal.SIGTERM)
        self.assertEqual(viewer.wait_exit(START_TIMEOUT), 1, viewer.transcript())
        self.assertTrue(any("cannot write to" in l for l in viewer.err_lines),
                        viewer.transcript())

    def test_limits_give_a_message_and_an_exit_code_not_an_abort(self):
        if built_with_sanitizer("TraceScope"):
            self.skipTest("a sanitizer's runtime under the program's limits")
        trace = os.path.join(self.box.root, "t.bin")
        with open(trace, "wb") as f:
            f.write(make_record(1, "KPKN-63Update", "USB Open(0)"))
        raw = os.path.join(self.box.root, "raw.bin")
        cases = [("live", "--as=8388608", []), ("a file", "--as=8388608", [trace]),
                 ("help", "--as=8388608", ["--help"])]
        # Few descriptors: the stop pipe, the raw file or its times file cannot be opened.
        cases += [(f"{n} descriptors", f"--nofile={n}", ["--raw", raw]) for n in (4, 5, 6)]
        for name, limit, args in cases:
            with self.subTest(name):
                p = self.box.start("TraceScope", ["prlimit", limit,
                                                  binary("TraceScope"), "--utc", *args])
                deadline = time.monotonic() + START_TIMEOUT
                while (p.proc.poll() is None and not p.lines and
                       time.monotonic() < deadline):
                    time.sleep(0.05)
                if p.lines and p.lines[0].startswith("ready "):
                    p.signal(signal.SIGTERM)  # it managed to start: it ends as asked
                rc = p.wait_exit(START_TIMEOUT)
                self.assertIn(rc, (0, 1), p.transcript())  # never a signal
                if rc == 1:
                    self.assertTrue(p.err_lines and p.err_lines[0].startswith("TraceScope: "),
                                    p.transcript())

    def test_help_answers_to_both_spellings(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag):
                rc, lines, _ = tracescope(self.box, flag, timeout=START_TIMEOUT)
                self.assertEqual(rc, 0)
                self.assertTrue(lines[0].startswith("Usage: TraceScope"), lines)


class StationRoundTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def test_each_loggers_trace_file_of_a_round_gets_its_summary(self):
        image = sample_image(4 * 128)
        station = Station(self.box, image)
        sim = simulator.start(self.box, ["name=a", "name=b,fault=status9@1"])
        rc, out, err = station.run(["--yes", "--traces", station.traces], stdin="\n")
        sim.stop()
        self.assertEqual(rc, 1, out + err)
        files = sorted(os.path.join(station.traces, n) for n in os.listdir(station.traces))
        self.assertEqual(len(files), 2, files)
        rc, lines, err = tracescope(self.box, *files)
        self.assertEqual(rc, 0, err)
        self.assertEqual([l for l in lines if l.startswith("== /")], [f"== {f}" for f in files])
        results = sorted(l for l in lines if l.startswith("result: "))
        self.assertEqual(results, ["result: code -104 (記録中: the logger is recording)",
                                   "result: code 0 (success)"])


if __name__ == "__main__":
    unittest.main()
