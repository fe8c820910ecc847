"""The Linux kit as it is handed out: unpacked into an empty folder it holds the program, its
library, the viewer and the simulator, stripped, the program finding its library beside itself;
and a whole update runs from that folder against the kit's own simulator, traced to the kit's own
viewer."""

import glob
import os
import subprocess
import sys
import tarfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import console  # noqa: E402
import harness  # noqa: E402
import simulator  # noqa: E402

KITS_DIR = os.environ.get("HX_KITS_DIR", "")
FILES = ["KPKN63Update", "TraceScope", "kplogger-sim", "libHxLinkKit.so"]
IDLE = "KP/KN-63を１台だけUSB接続し、[アップデート]ボタンを押して下さい。"
SUCCESS = "アップデート成功"


def readelf(*args):
    return subprocess.run(["readelf", *args], check=True, capture_output=True, text=True).stdout


class LinuxKitTest(unittest.TestCase):
    def setUp(self):
        self.box = harness.Sandbox()
        self.addCleanup(self.box.close)
        # Nothing from the build tree: the kit alone.
        self.box.env.pop("LD_LIBRARY_PATH", None)
        self.addCleanup(setattr, harness, "BIN_DIR", harness.BIN_DIR)

    def unpack(self):
        kits = glob.glob(os.path.join(KITS_DIR, "*.tar.gz"))
        self.assertEqual(len(kits), 1, f"one tar.gz expected in {KITS_DIR!r}: {kits}")
        dest = os.path.join(self.box.root, "unpacked")
        os.mkdir(dest)
        with tarfile.open(kits[0]) as t:
            t.extractall(dest, filter="data")
        top = os.listdir(dest)
        self.assertEqual(len(top), 1, top)
        return os.path.join(dest, top[0])

    def test_kit_holds_stripped_programs_that_find_their_library_beside_them(self):
        kit = self.unpack()
        self.assertEqual(sorted(os.listdir(kit)), sorted(FILES))
        for name in FILES:
            sections = readelf("-S", "--wide", os.path.join(kit, name))
            self.assertNotIn(".debug_info", sections, name)
            self.assertNotIn(".symtab", sections, name)
        dynamic = readelf("-d", os.path.join(kit, "KPKN63Update"))
        paths = [l for l in dynamic.splitlines() if "(RUNPATH)" in l or "(RPATH)" in l]
        self.assertEqual(len(paths), 1, dynamic)
        self.assertTrue(paths[0].endswith("[$ORIGIN]"), paths[0])
        self.assertIn("[libHxLinkKit.so]", dynamic)

    def test_whole_update_runs_from_the_unpacked_folder(self):
        kit = self.unpack()
        harness.BIN_DIR = kit  # the simulator and the viewer come from the kit too
        image = harness.sample_image(20 * 128 + 5)
        with open(os.path.join(kit, "UpDateMng.txt"), "w", newline="") as f:
            f.write(harness.sample_control())
        with open(os.path.join(kit, "GM-3hx_Firm.bin"), "wb") as f:
            f.write(image)
        sim = simulator.start(self.box, ["name=kp63,model=26"])
        viewer = self.box.start_tracescope()
        upd = self.box.start("KPKN63Update", [os.path.join(kit, "KPKN63Update")], stdin=True,
                             cwd=self.box.root)
        console.wait_status(upd, IDLE)
        upd.send("u")
        at = upd.wait_line(lambda l: console.box_is(l, "Information", "YesNo"), what="question")
        upd.send("y")
        console.wait_box(upd, SUCCESS, at)
        upd.send("")
        upd.send("c")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())
        got = simulator.received(sim)
        self.assertEqual(got.image, image)
        self.assertTrue(got.restart_after_last, self.box.transcripts())
        self.box.drain_viewer(viewer)
        shown = viewer.snapshot()
        self.assertTrue(any(l.endswith(" Write Complete(i=20)") for l in shown),
                        viewer.transcript())


if __name__ == "__main__":
    unittest.main()
