"""Whole runs of the programs built with the test maker's key (HX_KITKEY_BIN): a kit signed with
packaging/sign-kit.py updates a simulated logger; a kit whose signature is missing, damaged, of
another key or control file, or whose control file lacks "#H#", gets message 1020, the trace says
why, and no logger is asked anything."""

import hashlib
import importlib.util
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import console  # noqa: E402
import simulator  # noqa: E402
import strings  # noqa: E402
from harness import Sandbox, sample_image  # noqa: E402

PACKAGING = os.path.join(HERE, "..", "..", "packaging")
KITKEY_BIN = os.environ.get("HX_KITKEY_BIN", "")
KEYS = os.environ.get("HX_TEST_KIT_KEYS", "")
spec = importlib.util.spec_from_file_location("sign_kit", os.path.join(PACKAGING, "sign-kit.py"))
sign_kit = importlib.util.module_from_spec(spec)
spec.loader.exec_module(sign_kit)

from cryptography.hazmat.primitives import serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec  # noqa: E402

VALUES = ["--version", "1.02", "--x", "8000", "--y", "1234", "--e", "5A5A", "--c", "77"]
SIMPLE = "#V# 1.02\n#X# 8000\n#Y# 1234\n#E# 5A5A\n#C# 77\n"
IMAGE = sample_image(5 * 128 + 17)
IDS_GUIDE = strings.IDS_GUIDE
CONFIRM_ERASE_FIRST = strings.first_line("IDS_CONFIRM_ERASE")
KIT_NOT_SIGNED_FIRST = strings.first_line("IDS_KIT_NOT_SIGNED")


def test_key():
    with open(os.path.join(KEYS, "kit-key.pem"), "rb") as f:
        return serialization.load_pem_private_key(f.read(), password=None)


class SignedKit:
    """A kit folder with the image, the packaging script's control file and its signature."""

    def __init__(self, box, program):
        self.box = box
        self.dir = box.kit
        self.control = os.path.join(self.dir, "UpDateMng.txt")
        self.sig = os.path.join(self.dir, "UpDateMng.sig")
        shutil.copy2(os.path.join(KITKEY_BIN, program), self.dir)
        shutil.copy2(os.path.join(os.environ["HX_BIN_DIR"], "libHxLinkKit.so"), self.dir)
        with open(os.path.join(self.dir, "GM-3hx_Firm.bin"), "wb") as f:
            f.write(IMAGE)
        self.run(os.path.join(PACKAGING, "make-control-file.py"), *VALUES, "--image",
                 os.path.join(self.dir, "GM-3hx_Firm.bin"))
        done = self.run(os.path.join(PACKAGING, "sign-kit.py"), "--key",
                        os.path.join(KEYS, "kit-key.pem"), self.dir)
        self.key_id = done.stdout.split()[4].rstrip(";")

    @staticmethod
    def run(*argv):
        done = subprocess.run([sys.executable, "-B", *argv], capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"{argv[0]}: {done.stderr}")
        return done

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def write(self, path, data):
        with open(path, "wb") as f:
            f.write(data)

    def each_spoiled(self, test):
        """Spoils the kit in each bad way in turn, inside a subtest of test; yields the trace's
        word for it and puts the kit back afterwards."""
        control, sig = self.read(self.control), self.read(self.sig)
        for name, spoil, word in self.bad_cases():
            with test.subTest(name):
                spoil()
                try:
                    yield word
                finally:
                    self.write(self.control, control)
                    self.write(self.sig, sig)

    def bad_cases(self):
        """(name, what to do to the kit, the trace's word) for every kit that must be refused."""
        other = ec.generate_private_key(ec.SECP256R1())
        no_hash = b"".join(l for l in self.read(self.control).splitlines(True)
                           if not l.startswith(b"#H#"))
        return [
            ("missing", lambda: os.remove(self.sig), "Missing"),
            ("empty", lambda: self.write(self.sig, b""), "Malformed"),
            ("cut off", lambda: self.write(self.sig, self.read(self.sig)[:100]), "Malformed"),
            ("crlf changed to lf",
             lambda: self.write(self.control, self.read(self.control).replace(b"\r\n", b"\n")),
             "Mismatch"),
            ("another key",
             lambda: self.write(self.sig, sign_kit.signature_line(
                 other, self.read(self.control)).encode()), "UnknownKey"),
            ("no image hash", lambda: (self.write(self.control, no_hash), self.write(
                self.sig, sign_kit.signature_line(test_key(), no_hash).encode())),
             "NoImageHash"),
        ]


class SignedKitUpdateTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.raw = os.path.join(self.box.root, "trace.bin")
        self.sim = simulator.start(self.box, ["name=kp63" + simulator.expectations(SIMPLE, IMAGE)])
        self.viewer = self.box.start_tracescope("--raw", self.raw)
        self.kit = SignedKit(self.box, "KPKN63Update")
        shutil.copy2(os.path.join(os.environ["HX_BIN_DIR"], "TraceScope"), self.kit.dir)

    def trace(self):
        return self.box.updater_messages(self.viewer, self.raw)

    def test_signed_kit_updates_the_logger(self):
        upd = self.box.start_updater()
        console.wait_status(upd, IDS_GUIDE)
        upd.send("u")
        at = console.wait_box(upd, CONFIRM_ERASE_FIRST)
        upd.send("y")
        console.wait_box(upd, strings.IDS_UPDATE_SUCCEEDED, at)
        upd.send("")
        upd.send("c")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())
        got = simulator.received(self.sim)
        self.assertEqual(got.image, IMAGE, self.box.transcripts())
        self.assertIn(f"Kit Signature Verified(key={self.kit.key_id})", self.trace())

    def test_kits_not_signed_by_the_maker_are_refused_before_any_logger_is_asked(self):
        words = []
        for word in self.kit.each_spoiled(self):
            words.append(word)
            upd = self.box.start_updater()
            at = console.wait_box(upd, KIT_NOT_SIGNED_FIRST)
            self.assertTrue(console.box_is(upd.lines[at], "Warning", "OK"), upd.lines[at])
            upd.close_stdin()
            self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())
        # One line each, in the order of the runs.
        trace = [m for m in self.trace() if m.startswith("Kit Signature ")]
        self.assertEqual([m.split()[2].split("(")[0] for m in trace], words, trace)
        got = simulator.received(self.sim)
        self.assertEqual((got.probes, got.transfers), (0, 0), self.box.transcripts())


class SignedKitStationTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.sim = simulator.start(self.box, ["name=a" + simulator.expectations(SIMPLE, IMAGE)])
        self.kit = SignedKit(self.box, "KPKN63Station")

    def station(self):
        p = subprocess.run([os.path.join(self.kit.dir, "KPKN63Station"), "--yes"], input=b"\n",
                           capture_output=True, env=self.box.env, cwd=self.box.root, timeout=120)
        return p.returncode, p.stdout.decode() + p.stderr.decode()

    def test_station_refuses_unsigned_kits_and_updates_with_the_signed_one(self):
        for _ in self.kit.each_spoiled(self):
            status, out = self.station()
            self.assertEqual(status, 2, out)
            self.assertIn(strings.IDS_KIT_NOT_SIGNED, out)
        status, out = self.station()
        self.assertEqual(status, 0, out)
        got = simulator.received(self.sim, "a")
        self.assertEqual(got.image, IMAGE, out)
        self.assertEqual(got.transfers, 1, out)


if __name__ == "__main__":
    unittest.main()
