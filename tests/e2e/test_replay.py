"""A trace recorded by TraceScope (--raw) replayed by kplogger-sim --replay: the same updater meets
the same logger again, and where it sends other bytes than the recording shows, the replay says
so by frame and byte. Bad recordings are refused with a reason."""

import os
import re
import signal
import struct
import subprocess
import unittest

from harness import (RECORD_SIZE, START_TIMEOUT, Sandbox, binary, decode_records, make_record,
                     sample_control, sample_image)
import console
import simulator
from strings import IDS_UPDATE_SUCCEEDED, failed

REPLAY = re.compile(r"^replay (\S+): commands=(\d+) of (\d+) differences=(\d+)(?: \(first: (.*)\))?$")


class ReplayTest(unittest.TestCase):
    IMAGE = sample_image(4 * 128 + 10)

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.recording = os.path.join(self.box.root, "recording.bin")

    def update(self, result):
        """Runs the updater in the kit: Update, Yes, then the result box `result`; closes it."""
        console.run_update(self.box, result)

    def record(self, description, result):
        """A whole update against a simulated logger, recorded by TraceScope."""
        sim = simulator.start(self.box, [description])
        viewer = self.box.start_tracescope("--raw", self.recording)
        self.box.make_kit(control=sample_control(), image=self.IMAGE, tracescope=True)
        self.update(result)
        # The last record the updater sends on every path is its result line or "USB Close".
        viewer.wait_line(lambda l: l.endswith(" USB Close") or "(i=" in l and "Write" not in l)
        viewer.stop()
        sim.stop()
        self.box.procs.clear()
        with open(self.recording, "rb") as f:
            return f.read()

    def replay(self, recording_bytes, result):
        """Serves the recording and runs today's updater against it; the replay's summary."""
        path = os.path.join(self.box.root, "replayed.bin")
        with open(path, "wb") as f:
            f.write(recording_bytes)
        sim = self.box.start("kplogger-sim", [binary("kplogger-sim"), "--replay", path])
        sim.wait_line(lambda l: l == "ready", timeout=START_TIMEOUT, what="ready")
        self.update(result)
        sim.stop()
        self.assertEqual(sim.proc.returncode, 0, sim.transcript())
        for line in sim.lines:
            m = REPLAY.match(line)
            if m:
                return m, sim
        self.fail("no replay summary\n" + sim.transcript())

    def test_a_failed_update_replays_to_the_same_code(self):
        recording = self.record("name=kp63,fault=status9@2", failed(-104))
        m, sim = self.replay(recording, failed(-104))
        self.assertEqual(m[4], "0", sim.transcript())
        self.assertEqual(m[2], m[3])  # every recorded command was met

    def test_a_successful_update_replays_to_success(self):
        recording = self.record("name=kp63", IDS_UPDATE_SUCCEEDED)
        m, sim = self.replay(recording, IDS_UPDATE_SUCCEEDED)
        self.assertEqual(m[4], "0", sim.transcript())
        self.assertEqual(m[2], m[3])
        commands = sum(1 for _, _, msg, _ in decode_records(recording)
                       if re.match(r"^(58|d7|c2) 00 00 00 ", msg))
        self.assertEqual(int(m[3]), commands)  # probes, five blocks and the restart

    def test_an_edited_command_frame_is_reported_by_frame_and_byte(self):
        recording = self.record("name=kp63", IDS_UPDATE_SUCCEEDED)
        records = decode_records(recording)
        # The first dump line of block 1's command (d7 .. with data management number 101):
        # its paramB (byte 8) recorded as 0 instead of 180.
        at = next(i for i, (_, _, m, _) in enumerate(records)
                  if m.startswith("d7 00 00 00 02 00 65 00 b4 "))
        stamp, source, message, _ = records[at]
        edited = make_record(stamp, source, message.replace("65 00 b4 ", "65 00 00 ", 1))
        recording = recording[:at * RECORD_SIZE] + edited + recording[(at + 1) * RECORD_SIZE:]
        # The logger answers as recorded, so the update still goes through.
        m, sim = self.replay(recording, IDS_UPDATE_SUCCEEDED)
        self.assertEqual(m[4], "1", sim.transcript())
        # The probes, command 0 and block 0 come before command 1.
        probes = sum(1 for _, _, msg, _ in records if msg.startswith("58 00 00 00 00 00 01 00 "))
        self.assertGreaterEqual(probes, 1)
        frame = probes + 3
        self.assertRegex(m[5], rf"^frame {frame} \(command of recorded command {probes + 2}, "
                               r"record \d+\): byte 8 recorded 0x00, sent 0xb4$")
        self.assertTrue(any(l.startswith(f"[kp63] difference: frame {frame} ") for l in sim.lines))

    def test_bad_recordings_are_refused_with_a_reason(self):
        good = self.record("name=kp63", IDS_UPDATE_SUCCEEDED)
        records = decode_records(good)
        foreign = make_record(records[0][0], "SomethingElse", "hello")
        older = make_record(records[-1][0] - 3600, "KPKN-63Update", "USB Open(0)")
        cases = [
            ("truncated", good[:-100], "not whole 296-byte trace records"),
            ("not a recording", b"#V# 1.02\r\n" * 40, "not whole 296-byte trace records"),
            ("empty", b"", "no trace records"),
            ("another program", good[:RECORD_SIZE * 3] + foreign + good[RECORD_SIZE * 3:],
             "not by KPKN-63Update"),
            ("two runs mixed", good + older + good, "mixes two runs"),
            ("a dump cut in two", good[:RECORD_SIZE * 2] + good[RECORD_SIZE * 4:],
             "records are missing"),
        ]
        for name, data, says in cases:
            with self.subTest(name):
                path = os.path.join(self.box.root, "bad.bin")
                with open(path, "wb") as f:
                    f.write(data)
                run = subprocess.run([binary("kplogger-sim"), "--replay", path],
                                     env=self.box.env, capture_output=True, timeout=60)
                self.assertEqual(run.returncode, 1, run)
                self.assertIn(says, run.stderr.decode(), run)
                self.assertNotIn(b"ready", run.stdout)


    def test_what_is_no_regular_file_of_bounded_size_is_refused_at_once(self):
        fifo = os.path.join(self.box.root, "fifo")
        os.mkfifo(fifo)  # no writer: an open that waits for one would never return
        bound = 64 * 1024 * 1024
        big = os.path.join(self.box.root, "big.bin")
        with open(big, "wb") as f:
            f.truncate(bound + 1)  # sparse: one byte over the bound
        cases = [
            ("a directory", self.box.root, "it is a directory, not a regular file"),
            ("a FIFO", fifo, "it is a FIFO, not a regular file"),
            ("an endless device", "/dev/zero", "it is a character device, not a regular file"),
            ("too large", big, f"it has {bound + 1} bytes, more than {bound}"),
            ("missing", os.path.join(self.box.root, "none.bin"), "No such file or directory"),
        ]
        for name, path, says in cases:
            with self.subTest(name):
                run = subprocess.run([binary("kplogger-sim"), "--replay", path],
                                     env=self.box.env, capture_output=True, timeout=60)
                self.assertEqual(run.returncode, 1, run)
                self.assertIn(f"kplogger-sim: cannot replay {path}: {says}\n",
                              run.stderr.decode(), run)
                self.assertNotIn(b"ready", run.stdout)


if __name__ == "__main__":
    unittest.main()
