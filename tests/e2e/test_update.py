"""Whole updates with real processes: kplogger-sim serving loggers on a temporary device root,
TraceScope owning the mailslot, and the console KPKN63Update driven through its standard input."""

import os
import re
import signal
import subprocess
import time
import unittest

from harness import (Sandbox, binary, decode_records, sample_control, sample_image)
import console
import simulator
import strings
from strings import (IDS_BAD_CONTROL_FILE, IDS_CANNOT_CLOSE_NOW, IDS_FIRMWARE_UNREADABLE, IDS_GUIDE,
                     IDS_MULTI_CONNECTED, IDS_NOT_CONNECTED, IDS_TITLE, IDS_UPDATE_SUCCEEDED,
                     IDS_UPDATING, failed)

CONFIRM_ERASE_FIRST = strings.first_line("IDS_CONFIRM_ERASE")
RESET_HELP1_FIRST = strings.first_line("IDS_RESET_HELP1")
RESET_HELP4_PART = strings.console("IDS_RESET_HELP4")


def hex_lines(data):
    """The dump lines the updater traces for a buffer: 16 bytes a line, then one more line with
    the rest (empty when the count is a multiple of 16)."""
    lines = []
    for off in range(0, len(data) - len(data) % 16, 16):
        lines.append("".join(f"{b:02x} " for b in data[off:off + 16]))
    lines.append("".join(f"{b:02x} " for b in data[len(data) - len(data) % 16:]))
    return lines


DUMP_LINE = re.compile(r"^([0-9a-f]{2} ){0,16}$")


def is_dump(message):
    return bool(DUMP_LINE.match(message))


def assert_subsequence(test, seen, expected):
    """seen is expected with some entries left out; None in expected stands for any dump line."""
    j = 0
    for i, message in enumerate(seen):
        while j < len(expected) and not (
                expected[j] == message or (expected[j] is None and is_dump(message))):
            j += 1
        test.assertLess(j, len(expected), f"record {i} {message!r} out of order or unexpected:\n"
                        + "\n".join(seen))
        j += 1


class UpdateCase(unittest.TestCase):
    """A sandbox with a simulator, a running viewer and a kit; the updater is started by the test."""

    def setUp(self):
        self.box = None
        self.fresh()
        self.addCleanup(lambda: self.box.close())

    def fresh(self):
        """A new sandbox; the previous one's processes are stopped and its files removed."""
        if self.box is not None:
            self.box.close()
        self.box = Sandbox()
        self.raw = os.path.join(self.box.root, "trace.bin")

    def start(self, loggers, control=sample_control(), image=b"\x5a" * 300, tracescope=True):
        expect = simulator.expectations(control, image)
        self.sim = simulator.start(self.box, [s + expect for s in loggers]) if loggers else None
        self.viewer = self.box.start_tracescope("--raw", self.raw)
        self.box.make_kit(control=control, image=image, tracescope=tracescope)
        self.started_at = int(time.time())
        self.upd = self.box.start_updater()
        return self.upd

    def finish(self):
        """Closes the updater from the idle dialog; it must end with exit code 0."""
        self.upd.send("c")
        self.upd.close_stdin()
        self.assertEqual(self.upd.wait_exit(), 0, self.box.transcripts())
        self.assertEqual(self.upd.lines[-1], "exit: 0", self.upd.transcript())

    def trace(self):
        """Messages the viewer received from the updater, which has ended; the viewer is ended
        once it has taken them all. self.shown: the lines it printed for them."""
        marker = self.box.drain_viewer(self.viewer)
        self.viewer.signal(signal.SIGTERM)
        self.assertEqual(self.viewer.wait_exit(), 0, self.viewer.transcript())
        with open(self.raw, "rb") as f:
            records = decode_records(f.read())
        self.assertTrue(records, self.viewer.transcript())
        self.assertEqual(records[-1][1:3], marker)
        records = records[:-1]
        self.shown = self.viewer.snapshot()[1:-1]
        for stamp, source, _, _ in records:
            self.assertEqual(source, "KPKN-63Update")
            self.assertGreaterEqual(stamp, self.started_at - 1)
            self.assertLessEqual(stamp, int(time.time()) + 1)
        return [m for _, _, m, _ in records]

    def idle(self, start=0):
        return console.wait_status(self.upd, IDS_GUIDE, start)


class StartUpTest(UpdateCase):
    def test_missing_control_file_shows_1002_and_ends_with_0(self):
        upd = self.start(["name=kp63"], control=None)
        at = console.wait_box(upd, IDS_BAD_CONTROL_FILE)
        self.assertTrue(console.box_is(upd.lines[at], "Information", "OK"), upd.lines[at])
        upd.send("")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())
        # The dialog never became usable: no title, no instruction, nothing asked of the logger.
        self.assertFalse(any(IDS_TITLE in l or IDS_GUIDE in l for l in upd.lines), upd.transcript())
        self.assertEqual(simulator.received(self.sim).probes, 0)

    def test_incomplete_control_file_is_treated_alike(self):
        upd = self.start(["name=kp63"], control=sample_control(c="0"))
        console.wait_box(upd, IDS_BAD_CONTROL_FILE)
        upd.close_stdin()  # end of input answers the box with OK
        self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())

    def test_title_carries_the_version_text_verbatim(self):
        upd = self.start(["name=kp63"], control=sample_control(version="1.02  "))
        console.wait_title(upd, f"{IDS_TITLE}(1.02  )")
        self.idle()
        self.finish()


class ArgumentsTest(unittest.TestCase):
    def test_help_in_either_form_and_nothing_else(self):
        program = binary("KPKN63Update")
        for argv, code in ((["-h"], 0), (["--help"], 0), (["-x"], 2), (["-h", "-h"], 2)):
            with self.subTest(argv=argv):
                p = subprocess.run([program, *argv], capture_output=True, text=True,
                                   stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(p.returncode, code, p.stderr)
                usage = p.stdout if code == 0 else p.stderr
                self.assertIn("Usage: KPKN63Update [-h | --help | --version]", usage)


class NoUpdateTest(UpdateCase):
    """Attempts that end before any block is sent."""

    def assert_dialog_untouched(self):
        """Buttons never disabled, the bar at 0, the status line still the instruction."""
        lines = self.upd.lines
        self.assertFalse([l for l in lines if l.startswith("enable:")], self.upd.transcript())
        self.assertEqual({console.progress_of(l) for l in lines} - {None}, {0})
        self.assertEqual({console.status_of(l) for l in lines} - {None}, {IDS_GUIDE})

    def test_no_logger_gives_1000_and_traces_only_connect_num(self):
        # An empty device root, and none at all (the default one is often missing).
        for root_exists in (True, False):
            with self.subTest(root_exists=root_exists):
                self.fresh()
                if not root_exists:
                    os.rmdir(self.box.device_root)
                upd = self.start([])
                self.idle()
                upd.send("u")
                at = console.wait_box(upd, IDS_NOT_CONNECTED)
                self.assertTrue(console.box_is(upd.lines[at], "Information", "OK"), upd.lines[at])
                upd.send("")
                self.finish()
                self.assert_dialog_untouched()
                self.assertEqual(self.trace(), ["connectNum=0"])

    def test_two_loggers_give_1001_and_nothing_but_probes_is_sent(self):
        upd = self.start(["name=a,model=26", "name=b,model=27"])
        self.idle()
        upd.send("u")
        console.wait_box(upd, IDS_MULTI_CONNECTED)
        upd.send("")
        self.finish()
        self.assert_dialog_untouched()
        for name in ("a", "b"):
            got = simulator.received(self.sim, name)
            self.assertEqual(got.probes, 1, name)
            self.assertEqual((got.blocks, got.restarts), (0, 0), name)
        trace = self.trace()
        self.assertIn("Detect KP/KN-63 Count=1", trace)
        self.assertIn("Detect KP/KN-63 Count=2", trace)

    def test_declining_the_question_sends_nothing(self):
        upd = self.start(["name=kp63"])
        self.idle()
        upd.send("u")
        at = console.wait_box(upd, CONFIRM_ERASE_FIRST)
        self.assertTrue(console.box_is(upd.lines[at], "Information", "YesNo"), upd.lines[at])
        upd.send("n")
        self.finish()
        self.assert_dialog_untouched()
        got = simulator.received(self.sim)
        self.assertEqual(got.probes, 1)
        self.assertEqual((got.blocks, got.restarts), (0, 0))

    def test_viewer_absent_from_the_kit_means_no_trace(self):
        upd = self.start([], tracescope=False)
        self.idle()
        upd.send("u")
        console.wait_box(upd, IDS_NOT_CONNECTED)
        upd.send("")
        self.finish()
        self.assertEqual(self.trace(), [])


class SuccessfulUpdateTest(UpdateCase):
    def test_image_arrives_intact_restart_follows_and_every_step_is_traced(self):
        image = sample_image(3 * 128 + 50)  # four blocks, the last one partial
        upd = self.start(["name=kp63,model=27"], image=image)
        console.wait_title(upd, f"{IDS_TITLE}(1.02)")
        self.idle()
        upd.send("u")
        console.wait_box(upd, CONFIRM_ERASE_FIRST)
        upd.send("y")
        console.wait_status(upd, IDS_UPDATING)
        at = console.wait_box(upd, IDS_UPDATE_SUCCEEDED)
        self.assertTrue(console.box_is(upd.lines[at], "Information", "OK"), upd.lines[at])
        self.assertTrue(any(console.progress_of(l) == 100 for l in upd.lines[:at]),
                        upd.transcript())
        upd.send("")
        self.finish()

        got = simulator.received(self.sim)
        self.assertEqual(got.image, image)
        self.assertTrue(got.restart_after_last, self.box.transcripts())
        self.assertEqual((got.blocks, got.restarts, got.checksum_errors), (4, 1, 0))

        frame_probe = bytes([0x58, 0, 0, 0, 0, 0, 1, 0]) + bytes(56)
        frame_restart = bytes([0xC2, 0, 0, 0, 0, 0, 2, 0]) + bytes(56)
        trace = self.trace()
        expected_probe = (["USB Open(0)"] + hex_lines(frame_probe) + [None] * 5
                          + ["USB Close(0)", "Detect KP/KN-63 Count=1"])
        # Probed once before the question and once after the answer.
        expected = expected_probe * 2
        padded = image + b"\x00" * (4 * 128 - len(image))
        for i in range(4):
            block = padded[i * 128:(i + 1) * 128]
            # Dump lines that reach past the image show fill bytes: the program's own choice.
            lines = [line if i * 128 + (k + 1) * 16 <= len(image) else None
                     for k, line in enumerate(hex_lines(block)[:8])] + [""]
            expected += [None] * 5 + lines + [None] * 5 + [f"Write Complete(i={i})"]
        expected += ["CPU Reset Start", "USB Open"] + hex_lines(frame_restart) + ["USB Close"]
        # Every record arrives, in order: as many as expected, each in its place.
        self.assertEqual([m for m in trace if not is_dump(m)],
                         [m for m in expected if m is not None and not is_dump(m)])
        assert_subsequence(self, trace, expected)
        self.assertEqual(len(trace), len(expected), "\n".join(trace))

        # The viewer printed one line for each record, in the same order.
        self.assertEqual(len(self.shown), len(trace))
        for line, message in zip(self.shown, trace):
            self.assertTrue(line.endswith(" KPKN-63Update " + message), line)


    def run_update(self, upd):
        """Update, Yes, and OK at the success box; back at the idle dialog."""
        self.idle()
        upd.send("u")
        console.wait_box(upd, CONFIRM_ERASE_FIRST)
        upd.send("y")
        console.wait_box(upd, IDS_UPDATE_SUCCEEDED)
        upd.send("")

    def test_the_one_target_among_other_loggers_gets_the_image(self):
        # Another model first, the target second, each flavour once: the probe passes over the
        # stranger, and the transfer and the restart address the target's index.
        for loggers, target in [(["name=a,model=40", "name=b,model=26"], "b"),
                                (["name=a,flavour=2,model=27"], "a"),
                                (["name=a,flavour=2,model=41", "name=b,flavour=2,model=26"], "b")]:
            with self.subTest(loggers=loggers):
                self.fresh()
                image = sample_image(5 * 128 + 1, seed=len(loggers))
                upd = self.start(loggers, image=image)
                self.run_update(upd)
                self.finish()
                for description in loggers:
                    name = simulator.name_of(description)
                    got = simulator.received(self.sim, name)
                    self.assertEqual(got.probes, 2, name)  # before and after the question
                    if name == target:
                        self.assertEqual(got.image, image)
                        self.assertTrue(got.restart_after_last, self.box.transcripts())
                    else:
                        self.assertEqual((got.blocks, got.restarts, got.image), (0, 0, None))
                trace = self.trace()
                self.assertIn("Detect KP/KN-63 Count=1", trace)
                self.assertEqual("This is not KP/KN-63" in trace, len(loggers) == 2)

    def test_a_viewer_that_is_not_running_changes_nothing(self):
        # Tracing is on (the viewer's file lies in the kit) but nobody owns the mailslot.
        image = sample_image(3 * 128)
        control = sample_control()
        self.sim = simulator.start(self.box,
                                   ["name=kp63" + simulator.expectations(control, image)])
        self.box.make_kit(control=control, image=image, tracescope=True)
        self.upd = upd = self.box.start_updater()
        self.run_update(upd)
        self.finish()
        got = simulator.received(self.sim)
        self.assertEqual(got.image, image)
        self.assertTrue(got.restart_after_last)

    def test_help_and_close_requests_during_the_transfer_do_not_stop_it(self):
        image = sample_image(150 * 128)
        upd = self.start(["name=kp63"], image=image)
        self.idle()
        upd.send("u")
        console.wait_box(upd, CONFIRM_ERASE_FIRST)
        upd.send("y")
        at = console.wait_status(upd, IDS_UPDATING)
        upd.send("c")  # the Close button is disabled: ignored
        upd.signal(signal.SIGTERM)  # a close request from outside: refused
        console.wait_status(upd, IDS_CANNOT_CLOSE_NOW, at)
        upd.send("h")
        help_at = console.wait_box(upd, RESET_HELP1_FIRST, at)
        # The transfer goes on behind the open help to its last block; its result waits.
        self.viewer.wait_line(lambda l: l.endswith(" Write Complete(i=149)"))
        self.assertFalse([l for l in upd.snapshot()[help_at + 1:] if l.startswith("[box ")],
                         upd.transcript())
        upd.send("")
        answered = upd.wait_line(lambda l: l == "answer: OK", help_at)
        done = console.wait_box(upd, IDS_UPDATE_SUCCEEDED, at)
        self.assertGreater(done, answered)  # the result waits until the help is closed
        upd.send("")
        self.finish()
        got = simulator.received(self.sim)
        self.assertEqual(got.image, image)
        self.assertTrue(got.restart_after_last)


class FailedUpdateTest(UpdateCase):
    # logger fault, result code, trace text of the failure, index of the failing block
    CASES = [
        ("status9@1", -104, "記録中(i=1)", 1),
        ("errcode:7@2", -4, "エラーコードを受信(i=2)", 2),
        ("badnum@1", -101, "データ管理番号エラー(i=1)", 1),
        ("badcode@1", -103, "応答コマンド種別エラー(i=1)", 1),
        ("status15@2", -105, "コマンド受付不可(i=2)", 2),
        ("status:200@1", -106, "応答ステータス不明(i=1)", 1),
        ("noanswer@0", -3, "受信エラー(i=0)", 0),
    ]

    def test_failure_mid_transfer_shows_its_code_then_the_help(self):
        image = sample_image(4 * 128)
        for fault, code, traced, block in self.CASES:
            with self.subTest(fault=fault):
                self.fresh()
                upd = self.start([f"name=kp63,fault={fault}"], image=image)
                self.idle()
                upd.send("u")
                console.wait_box(upd, CONFIRM_ERASE_FIRST)
                upd.send("y")
                at = console.wait_box(upd, failed(code))
                self.assertTrue(console.box_is(upd.lines[at], "Warning", "OK"), upd.lines[at])
                self.assertEqual(console.status_of(upd.lines[at - 1]), failed(code))
                self.assertEqual(console.progress_of(upd.lines[at - 2]), 100, upd.transcript())
                upd.send("")
                upd.send("h")
                at = console.wait_box(upd, RESET_HELP1_FIRST, at + 1)
                self.assertTrue(console.box_is(upd.lines[at], "Warning", "OK"), upd.lines[at])
                upd.wait_text(RESET_HELP4_PART, at)
                upd.send("")
                self.finish()
                got = simulator.received(self.sim)
                self.assertEqual(got.restarts, 0)
                self.assertNotEqual(got.image, image)
                trace = self.trace()
                self.assertEqual(trace[-1], traced)
                done = [m for m in trace if m.startswith("Write Complete")]
                self.assertEqual(done, [f"Write Complete(i={i})" for i in range(block)])
                if fault.startswith("badnum"):
                    self.assertEqual(len(got.controls), 1)  # the vendor request

    def test_missing_image_gives_1005_before_the_question(self):
        upd = self.start(["name=kp63"], image=None)
        self.idle()
        upd.send("u")
        at = console.wait_box(upd, IDS_FIRMWARE_UNREADABLE)
        self.assertTrue(console.box_is(upd.lines[at], "Warning", "OK"), upd.lines[at])
        upd.send("")
        self.finish()
        self.assertNotIn(CONFIRM_ERASE_FIRST, "\n".join(upd.lines))
        got = simulator.received(self.sim)
        self.assertEqual((got.probes, got.blocks, got.restarts), (0, 0, 0))


if __name__ == "__main__":
    unittest.main()
