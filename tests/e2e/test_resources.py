"""The console KPKN63Update where the system gives it little: a small address space or few file
descriptors. It always ends with a message naming what it could not have, never with an abort,
and touches no logger then."""

import os
import subprocess
import unittest

from harness import Sandbox, sample_control, sample_image
import console
import simulator

import strings
from strings import (IDS_CANNOT_START, IDS_GUIDE, IDS_LOCK_FAULT, IDS_NO_THREAD, IDS_TOO_MANY_FILES,
                     IDS_UPDATE_SUCCEEDED)

CONFIRM_ERASE_FIRST = strings.first_line("IDS_CONFIRM_ERASE")
MIB = 1 << 20


class LimitCase(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.box.make_kit(control=sample_control(), image=sample_image(5 * 128))
        self.sim = simulator.start(self.box, ["name=kp63"])
        with open(os.path.join(self.box.kit, "KPKN63Update"), "rb") as f:
            program = f.read()
            if any(s in program for s in (b"__asan_init", b"__tsan_init", b"__ubsan_handle")):
                # Its checks need address space and descriptors of their own.
                self.skipTest("a sanitizer's runtime under the program's limits")

    def limited(self, *limits):
        """The kit's updater under prlimit's limits."""
        argv = ["prlimit", *limits, "--", os.path.join(self.box.kit, "KPKN63Update")]
        return self.box.start("KPKN63Update", argv, stdin=True, cwd=self.box.root)

    @staticmethod
    def send(upd, line):
        """Sends a line unless the program has already ended (it may end before it reads, with
        the message naming the threads, or when the loader cannot map it: the exit says which)."""
        try:
            upd.send(line)
        except BrokenPipeError:
            pass

    def assert_no_logger_touched(self):
        got = simulator.received(self.sim)
        self.assertEqual((got.probes, got.transfers, got.restarts), (0, 0, 0),
                         self.box.transcripts())


class SmallAddressSpace(LimitCase):
    def test_threads_that_cannot_be_had_are_named_and_no_logger_is_touched(self):
        # The thread stacks (8 MiB each) do not fit; the program itself does.
        upd = self.limited(f"--as={16 * MIB}", f"--stack={8 * MIB}")
        self.send(upd, "u")
        self.send(upd, "y")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 1, upd.transcript())
        self.assertIn(f"KPKN63Update: {IDS_NO_THREAD}", upd.err_lines, upd.transcript())
        self.assert_no_logger_touched()

    def test_no_limit_ends_in_an_abort(self):
        # From too small to start at all to large enough for everything: each run ends with
        # "exit: 0" or with the message naming the threads, never with a signal.
        named = 0
        for mib in range(8, 44, 4):
            with self.subTest(mib=mib):
                upd = self.limited(f"--as={mib * MIB}", f"--stack={8 * MIB}")
                self.send(upd, "c")
                upd.close_stdin()
                code = upd.wait_exit()
                if code == 127 and any("error while loading shared libraries" in l
                                       for l in upd.err_lines):
                    continue  # the loader could not map the program: it never ran
                if code == 1:
                    self.assertIn(f"KPKN63Update: {IDS_NO_THREAD}", upd.err_lines, upd.transcript())
                    named += 1
                else:
                    self.assertEqual(code, 0, upd.transcript())
                    self.assertEqual(upd.lines[-1], "exit: 0", upd.transcript())
        self.assertGreater(named, 0, "no limit was small enough to show the message")
        self.assert_no_logger_touched()


class LimitTable(LimitCase):
    """A whole attempt (Update, Yes, OK, Close) under each limit: the program never ends by a
    signal or an abort, and what it cannot have is named before the question, with no logger
    touched; where everything can be had, the update goes through."""

    CASES = [
        # (limits, trace viewer beside the program)
        *[([f"--as={mib * MIB}"], trace) for mib in range(36, 52, 4) for trace in (False, True)],
        (["--data=1000000"], False),
        (["--nofile=7"], True),
        (["--fsize=0"], False),
        (["--nproc=1"], False),
    ]

    def test_no_limit_ends_in_an_abort_and_a_want_is_named_before_the_question(self):
        updated = 0
        for limits, trace in self.CASES:
            with self.subTest(limits=limits, trace=trace):
                self.box.close()
                self.box = Sandbox()
                self.box.make_kit(control=sample_control(), image=sample_image(5 * 128),
                                  tracescope=trace)
                if trace:
                    self.box.start_tracescope()
                self.sim = simulator.start(self.box, ["name=kp63"])
                upd = self.limited(*limits)
                for line in ("u", "y", "", "c"):
                    self.send(upd, line)
                upd.close_stdin()
                code = upd.wait_exit()
                text = "\n".join(upd.lines + upd.err_lines)
                self.assertGreaterEqual(code, 0, upd.transcript())  # not ended by a signal
                self.assertNotIn("terminate called", text)
                self.assertNotIn("Aborted", text)
                got = simulator.received(self.sim)
                if IDS_UPDATE_SUCCEEDED in text:
                    self.assertTrue(got.restart_after_last, self.box.transcripts())
                    updated += 1
                    continue
                # Named before the question: at start (exit 1) or at the press of Update.
                self.assertTrue(f"KPKN63Update: {IDS_NO_THREAD}" in upd.err_lines
                                or IDS_CANNOT_START in text
                                or IDS_LOCK_FAULT in text, upd.transcript())
                self.assertNotIn(CONFIRM_ERASE_FIRST, text)
                self.assertEqual((got.probes, got.transfers, got.restarts), (0, 0, 0),
                                 self.box.transcripts())
        self.assertGreater(updated, 0, "no limit was large enough for an update")


class OutputFileSizeLimit(LimitCase):
    def test_output_that_hits_the_file_size_limit_is_told_and_ends_no_program(self):
        # Standard output to a file the limit does not let grow; standard error still reaches
        # a reader.
        out_path = os.path.join(self.box.root, "out.txt")
        with open(out_path, "wb") as out:
            proc = subprocess.run(
                ["prlimit", "--fsize=0", "--", os.path.join(self.box.kit, "KPKN63Update")],
                input=b"u\ny\n\nc\n", stdout=out, stderr=subprocess.PIPE, env=self.box.env,
                cwd=self.box.root, timeout=120)
        err = proc.stderr.decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 0, err)
        self.assertIn("KPKN63Update: cannot write its output: File too large", err)

    def test_simulator_under_the_limits_says_why_it_cannot_serve(self):
        for limits, says in (([f"--as={8 * MIB}"], "cannot start a thread"),
                             (["--nofile=5"], "Too many open files")):
            with self.subTest(limits=limits):
                proc = subprocess.run(
                    ["prlimit", *limits, "--", simulator.binary("kplogger-sim"), "--root",
                     self.box.device_root, "name=other"],
                    stdin=subprocess.DEVNULL, capture_output=True, env=self.box.env, timeout=60)
                err = proc.stderr.decode("utf-8", "replace")
                self.assertEqual(proc.returncode, 1, err)
                self.assertIn(says, err)
                self.assertNotIn("terminate called", err)


class FewFileDescriptors(LimitCase):
    def test_descriptors_that_cannot_be_had_are_named_before_the_question(self):
        # Three standard streams; the lock opens the device root and the one class folder there,
        # and an update then wants eight more at once. 4: not even the lock's folders open.
        for limit, header in ((4, IDS_LOCK_FAULT), (6, IDS_CANNOT_START), (12, IDS_CANNOT_START)):
            with self.subTest(limit=limit):
                upd = self.limited(f"--nofile={limit}")
                console.wait_status(upd, IDS_GUIDE)
                upd.send("u")
                at = console.wait_box(upd, header)
                self.assertTrue(console.box_is(upd.lines[at], "Warning", "OK"), upd.lines[at])
                self.assertIn(f"\\n{IDS_TOO_MANY_FILES}", upd.lines[at])
                upd.send("")
                upd.send("c")
                upd.close_stdin()
                self.assertEqual(upd.wait_exit(), 0, upd.transcript())
                self.assertNotIn(CONFIRM_ERASE_FIRST, "\n".join(upd.lines))
        self.assert_no_logger_touched()


if __name__ == "__main__":
    unittest.main()
