"""What lies in the device root besides live loggers: a socket file left by a simulator that was
killed is no logger, and a root that others may write to is refused. Real processes throughout."""

import os
import signal
import unittest

from harness import Sandbox, sample_control, sample_image
import console
import simulator
import strings
from strings import IDS_GUIDE, IDS_NOT_CONNECTED, IDS_UPDATE_SUCCEEDED

CONFIRM_ERASE_FIRST = strings.first_line("IDS_CONFIRM_ERASE")

PRIMARY = "{483828F9-87D8-4176-86A1-897A4A532105}"


class DeviceRootCase(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(lambda: self.box.close())

    def leave_stale_logger(self, name):
        """Starts a first-flavour simulator and kills it, so its socket files stay behind."""
        dead = simulator.start(self.box, [f"name={name}"])
        dead.proc.send_signal(signal.SIGKILL)
        dead.proc.wait(10)
        self.box.procs.remove(dead)
        dead.stop()
        device = os.path.join(self.box.device_root, PRIMARY, name)
        self.assertTrue(os.path.exists(device), "the killed simulator left its socket file")

    def update(self, upd, expect):
        console.wait_status(upd, IDS_GUIDE)
        upd.send("u")
        if expect == IDS_UPDATE_SUCCEEDED:
            console.wait_box(upd, CONFIRM_ERASE_FIRST)
            upd.send("y")
        console.wait_box(upd, expect)
        upd.send("")
        console.wait_status(upd, IDS_GUIDE)
        upd.send("c")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())

    def test_stale_socket_does_not_hide_a_live_logger_of_the_other_flavour(self):
        self.leave_stale_logger("kp63")
        image = sample_image(3 * 128 + 5)
        sim = simulator.start(self.box, ["name=live,flavour=2,model=27"])
        self.box.make_kit(control=sample_control(), image=image)
        self.update(self.box.start_updater(), IDS_UPDATE_SUCCEEDED)
        got = simulator.received(sim, "live")
        self.assertEqual(got.image, image)
        self.assertGreaterEqual(got.probes, 1)
        self.assertEqual((got.blocks, got.restarts), (4, 1))

    def test_root_that_others_may_write_to_holds_no_logger(self):
        for mode in (0o1777, 0o775):
            with self.subTest(mode=oct(mode)):
                sim = simulator.start(self.box, ["name=kp63"])
                os.chmod(self.box.device_root, mode)
                self.box.make_kit(control=sample_control(), image=sample_image(128))
                upd = self.box.start_updater()
                self.update(upd, IDS_NOT_CONNECTED)
                err = "\n".join(upd.err_lines)
                self.assertIn(self.box.device_root, err)
                self.assertIn(f"mode {mode:04o}", err)
                self.assertEqual(simulator.received(sim).probes, 0)
                os.chmod(self.box.device_root, 0o755)
                self.box.close()
                self.box = Sandbox()


if __name__ == "__main__":
    unittest.main()
