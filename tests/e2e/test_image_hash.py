"""The kit's image hash: packaging/make-control-file.py writes a control file with the image's
SHA-256 on a "#H#" line, and the console KPKN63Update sends only the image that line names."""

import hashlib
import os
import subprocess
import sys
import unittest

from harness import Sandbox, sample_image
import console
import simulator
import strings
from strings import IDS_BAD_CONTROL_FILE, IDS_GUIDE, IDS_UPDATE_SUCCEEDED

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                      "make-control-file.py")
VALUES = ["--version", "1.02", "--x", "8000", "--y", "1234", "--e", "5A5A", "--c", "77"]
CONFIRM_ERASE_FIRST = strings.first_line("IDS_CONFIRM_ERASE")
IMAGE_DAMAGED_FIRST = strings.first_line("IDS_IMAGE_DAMAGED")
IMAGE = sample_image(6 * 128 + 40)


def make_control_file(*args):
    return subprocess.run([sys.executable, "-B", SCRIPT, *args], capture_output=True, text=True)


class MakeControlFileTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.image = os.path.join(self.box.kit, "GM-3hx_Firm.bin")
        with open(self.image, "wb") as f:
            f.write(IMAGE)
        self.control = os.path.join(self.box.kit, "UpDateMng.txt")

    def test_writes_the_values_and_the_hash_with_windows_line_ends(self):
        done = make_control_file(*VALUES, "--image", self.image)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.control, "rb") as f:
            text = f.read()
        self.assertEqual(text, (
            "#V# 1.02\r\n#X# 00008000\r\n#Y# 00001234\r\n#E# 00005A5A\r\n#C# 77\r\n"
            f"#H# {hashlib.sha256(IMAGE).hexdigest()}\r\n").encode())

    def test_refuses_what_the_updater_would_not_take_as_given_and_writes_nothing(self):
        cases = {
            "empty version": ["--version", ""],
            "version over two lines": ["--version", "1.02\n#X# 1"],
            "zero address": ["--x", "0"],
            "address beyond 32 bits": ["--x", "100000000"],
            "not hexadecimal": ["--y", "12g"],
            "Y the updater would cut": ["--y", "80000000"],
            "zero E": ["--e", "0x0"],
            "zero C": ["--c", "0"],
            "C beyond 32 bits": ["--c", "2147483648"],
            "hexadecimal C": ["--c", "0x10"],
        }
        for name, change in cases.items():
            with self.subTest(name):
                args = list(VALUES)
                args[args.index(change[0]) + 1] = change[1]
                done = make_control_file(*args, "--image", self.image)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn("make-control-file:", done.stderr)
                self.assertEqual(sorted(os.listdir(self.box.kit)), ["GM-3hx_Firm.bin"])
        with open(self.image, "wb"):
            pass
        done = make_control_file(*VALUES, "--image", self.image)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("empty", done.stderr)
        self.assertFalse(os.path.exists(self.control))


class HashedKitTest(unittest.TestCase):
    """A kit made by the script, its image as shipped or damaged afterwards."""

    def run_kit(self, image, control=None):
        """Starts a simulated logger, the viewer and the updater on the kit. control: the control
        file's bytes instead of the script's."""
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.raw = os.path.join(self.box.root, "trace.bin")
        expect = simulator.expectations(
            "#V# 1.02\n#X# 8000\n#Y# 1234\n#E# 5A5A\n#C# 77\n", IMAGE)
        self.sim = simulator.start(self.box, ["name=kp63" + expect])
        self.viewer = self.box.start_tracescope("--raw", self.raw)
        self.box.make_kit(image=IMAGE, tracescope=True)
        path = os.path.join(self.box.kit, "GM-3hx_Firm.bin")
        if control is None:
            done = make_control_file(*VALUES, "--image", path)
            self.assertEqual(done.returncode, 0, done.stderr)
        else:
            with open(os.path.join(self.box.kit, "UpDateMng.txt"), "wb") as f:
                f.write(control)
        with open(path, "wb") as f:
            f.write(image)
        self.upd = self.box.start_updater()
        return self.upd

    def update(self):
        """Update, then Yes to the question; the index of the question's line."""
        console.wait_status(self.upd, IDS_GUIDE)
        self.upd.send("u")
        at = console.wait_box(self.upd, CONFIRM_ERASE_FIRST)
        self.upd.send("y")
        return at

    def finish(self):
        self.upd.send("c")
        self.upd.close_stdin()
        self.assertEqual(self.upd.wait_exit(), 0, self.box.transcripts())

    def trace(self):
        return self.box.updater_messages(self.viewer, self.raw)

    def test_kit_as_shipped_updates_and_the_trace_shows_the_match(self):
        self.run_kit(IMAGE)
        at = self.update()
        console.wait_box(self.upd, IDS_UPDATE_SUCCEEDED, at)
        self.upd.send("")
        self.finish()
        got = simulator.received(self.sim)
        self.assertEqual(got.image, IMAGE)
        self.assertTrue(got.restart_after_last, self.box.transcripts())
        trace = self.trace()
        # The check's line comes before the first frame of the transfer.
        first_block = next(i for i, m in enumerate(trace) if m.startswith("Write Complete"))
        self.assertIn("Image SHA-256 Match", trace[:first_block])

    def test_damaged_image_is_refused_and_nothing_reaches_the_logger(self):
        flipped = bytearray(IMAGE)
        flipped[200] ^= 0x80
        for name, image in [("flipped byte", bytes(flipped)), ("cut off", IMAGE[:-128]),
                            ("byte appended", IMAGE + b"\0")]:
            with self.subTest(name):
                self.run_kit(image)
                at = self.update()
                at = console.wait_box(self.upd, IMAGE_DAMAGED_FIRST, at)
                self.assertTrue(console.box_is(self.upd.lines[at], "Warning", "OK"),
                                self.upd.lines[at])
                self.upd.send("")
                console.wait_box(self.upd, "アップデート失敗(code=-2)", at + 1)
                self.upd.send("")
                self.finish()
                got = simulator.received(self.sim)
                # Probes only: no write command, no block, no restart.
                self.assertEqual((got.transfers, got.blocks, got.restarts), (0, 0, 0),
                                 self.box.transcripts())
                self.assertIsNone(got.image)
                trace = self.trace()
                self.assertTrue(any(m.startswith("Image SHA-256 Mismatch(image=") for m in trace),
                                trace)
                self.assertFalse(any(m.startswith("Write Complete") for m in trace), trace)
                self.box.close()

    def test_malformed_hash_makes_the_control_file_incomplete(self):
        good = "#V# 1.02\r\n#X# 8000\r\n#Y# 1234\r\n#E# 5A5A\r\n#C# 77\r\n"
        digest = hashlib.sha256(IMAGE).hexdigest()
        for name, line in [("short", "#H# " + digest[:-1]), ("empty", "#H# ")]:
            with self.subTest(name):
                upd = self.run_kit(IMAGE, (good + line + "\r\n").encode())
                console.wait_box(upd, IDS_BAD_CONTROL_FILE)
                upd.close_stdin()
                self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())
                self.assertEqual(simulator.received(self.sim).probes, 0)
                self.box.close()


if __name__ == "__main__":
    unittest.main()
