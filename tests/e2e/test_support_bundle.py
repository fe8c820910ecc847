"""The support bundle: made by TraceScope --bundle from a recording and a kit, shown by TraceScope
(its own checksum tells a hand-edited one), and served by kplogger-sim --replay so that today's
updater meets the recorded logger again."""

import base64
import hashlib
import json
import os
import platform
import re
import subprocess
import unittest

from harness import START_TIMEOUT, STEP_TIMEOUT, Sandbox, binary, sample_image
import console
from strings import failed
from test_replay import REPLAY
from test_tracescope_files import Recorder, summary, tracescope


class SupportBundleTest(unittest.TestCase):
    IMAGE = sample_image(8 * 128 - 24)

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.recording = os.path.join(self.box.root, "recording.bin")
        Recorder(self.box).record("name=kp63,fault=status9@3", failed(-104), self.IMAGE,
                                  self.recording)
        self.results = ['{"port":"P1","code":-104,"key":"recording","blocks":3,"total":8}',
                        '{"port":"P2","code":0,"key":"updated","blocks":8,"total":8}']
        with open(os.path.join(self.box.kit, "KPKN63Station-results.jsonl"), "w") as f:
            f.write("\n".join(self.results) + "\n")
        self.bundle = os.path.join(self.box.root, "case-1234.bundle")

    def make(self, bundle=None, kit=None):
        p = subprocess.run([binary("TraceScope"), "--bundle", bundle or self.bundle, "--kit",
                            kit or self.box.kit, self.recording], env=self.box.env,
                           capture_output=True, timeout=STEP_TIMEOUT)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def test_a_bundle_holds_the_trace_and_describes_the_kit_without_the_image(self):
        rc, out, err = self.make()
        self.assertEqual(rc, 0, err)
        self.assertIn("with arrival times", out)
        with open(self.bundle, "rb") as f:
            text = f.read()
        bundle = json.loads(text)
        self.assertEqual(list(bundle)[:2], ["format", "version"])
        self.assertEqual(list(bundle)[-1], "checksum")
        with open(self.recording, "rb") as f:
            recording = f.read()
        self.assertEqual(base64.b64decode(bundle["trace"]["base64"]), recording)
        self.assertEqual(bundle["trace"]["name"], "recording.bin")
        with open(self.recording + ".times", "rb") as f:
            self.assertEqual(base64.b64decode(bundle["trace"]["times"]), f.read())
        image = bundle["kit"]["image"]
        self.assertEqual((image["name"], image["length"], image["sha256"]),
                         ("GM-3hx_Firm.bin", len(self.IMAGE),
                          hashlib.sha256(self.IMAGE).hexdigest()))
        self.assertNotIn(base64.b64encode(self.IMAGE[:60]), text)  # never the image itself
        files = {f["name"]: f for f in bundle["kit"]["files"]}
        for name in ("KPKN63Update", "libHxLinkKit.so", "TraceScope"):
            with open(os.path.join(self.box.kit, name), "rb") as f:
                data = f.read()
            self.assertEqual(files[name]["sha256"], hashlib.sha256(data).hexdigest())
            self.assertEqual(files[name]["length"], len(data))
        self.assertEqual(files["KPKN63Update"]["version"], "1.0")
        with open(os.path.join(self.box.kit, "UpDateMng.txt"), "rb") as f:
            self.assertEqual(base64.b64decode(bundle["kit"]["control"]["base64"]), f.read())
        self.assertEqual([json.dumps(r, separators=(",", ":"))
                          for r in bundle["station"]["records"]], self.results)
        self.assertEqual(bundle["system"], f"{platform.system()} {platform.release()}")
        # Names only: no folder of the customer's machine.
        self.assertNotIn(self.box.root.encode(), text)
        unchecked = dict(bundle)
        del unchecked["checksum"]
        canonical = json.dumps(unchecked, separators=(",", ":"), ensure_ascii=False).encode()
        self.assertEqual(bundle["checksum"], hashlib.sha256(canonical).hexdigest())

    def test_tracescope_shows_a_bundle_with_the_kits_total(self):
        self.assertEqual(self.make()[0], 0)
        rc, lines, err = tracescope(self.box, self.bundle)
        self.assertEqual(rc, 0, err)
        self.assertIn("checksum: intact", lines)
        self.assertIn("station results KPKN63Station-results.jsonl: 2 records", lines)
        self.assertIn("  #V# 1.02", lines)
        s = summary(lines)
        self.assertIn("blocks acknowledged: 3 of 8", s)  # the total from the kit's image
        self.assertIn("stopped: at block 3, status 9 (recording)", s)
        self.assertTrue(any(l.startswith("result: code -104 ") for l in s), s)

    def test_a_hand_edited_or_cut_bundle_is_told(self):
        self.assertEqual(self.make()[0], 0)
        with open(self.bundle, "rb") as f:
            good = f.read()
        edited = good.replace(b'"name":"recording.bin"', b'"name":"recordinh.bin"', 1)
        self.assertNotEqual(edited, good)
        cases = [
            ("edited", edited, "DOES NOT MATCH", "changed after it was made"),
            ("cut off", good[:len(good) // 2], None, "no valid JSON"),
            ("checksum removed", re.sub(rb',"checksum":"[0-9a-f]+"', b"", good),
             "DOES NOT MATCH", "changed after it was made"),
        ]
        for name, data, shows, says in cases:
            with self.subTest(name):
                path = os.path.join(self.box.root, "edited.bundle")
                with open(path, "wb") as f:
                    f.write(data)
                rc, lines, err = tracescope(self.box, path)
                self.assertEqual(rc, 1, err)
                self.assertIn(says, err)
                if shows:
                    self.assertTrue(any(shows in l for l in lines), lines)

    def test_the_logger_is_served_from_a_bundle_and_fails_the_same_way(self):
        self.assertEqual(self.make()[0], 0)
        sim = self.box.start("kplogger-sim", [binary("kplogger-sim"), "--replay", self.bundle])
        sim.wait_line(lambda l: l == "ready", timeout=START_TIMEOUT, what="ready")
        console.run_update(self.box, failed(-104))
        sim.stop()
        self.assertEqual(sim.proc.returncode, 0, sim.transcript())
        m = next((REPLAY.match(l) for l in sim.lines if REPLAY.match(l)), None)
        self.assertIsNotNone(m, sim.transcript())
        self.assertEqual(m[4], "0", sim.transcript())  # no difference
        self.assertEqual(m[2], m[3])

    def test_what_cannot_be_bundled_is_refused_and_nothing_is_left(self):
        empty_kit = os.path.join(self.box.root, "empty-kit")
        os.mkdir(empty_kit)
        cases = [
            ("an unwritable place", os.path.join(self.box.root, "none", "b.bundle"), None,
             "cannot write"),
            ("a folder that is no kit", None, empty_kit, "holds no kit"),
        ]
        for name, bundle, kit, says in cases:
            with self.subTest(name):
                rc, _, err = self.make(bundle=bundle, kit=kit)
                self.assertEqual(rc, 1)
                self.assertIn(says, err)
        self.assertFalse(os.path.exists(os.path.join(self.box.root, "none")))
        self.assertEqual([n for n in os.listdir(self.box.root) if n.endswith(".part")], [])


if __name__ == "__main__":
    unittest.main()
