"""Loggers that come and go while kplogger-sim runs, as its logger description plans it: the
device socket appears and disappears at the same path, and a logger that restarts after a whole
update is off the bus for a while and then back."""

import os
import socket
import unittest

from harness import Sandbox, sample_control, sample_image
import simulator

CLASS_1 = "{483828F9-87D8-4176-86A1-897A4A532105}"


def device_path(box, name):
    return os.path.join(box.device_root, CLASS_1, name)


def present(path):
    """Whether the library would count the device: a socket file that accepts a connection."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    try:
        s.connect(path)
        return True
    except OSError:
        return False
    finally:
        s.close()


class PresenceTest(unittest.TestCase):
    def test_attached_late_removed_when_idle_and_replaced_once(self):
        with Sandbox() as box:
            sim = simulator.start(box, ["name=p,attach=2000,remove=2500,replug=500"])
            path = device_path(box, "p")
            self.assertFalse(present(path), sim.transcript())
            steps = ["[p] attached", "[p] plugged in", "[p] removed", "[p] unplugged:",
                     "[p] a new logger attached", "[p] plugged in", "[p] removed",
                     "[p] unplugged:"]
            at = 0
            for step in steps:
                at = sim.wait_line(lambda l, s=step: l.startswith(s), at, what=step) + 1
                if step == "[p] plugged in":
                    self.assertTrue(present(path), sim.transcript())
                elif step == "[p] unplugged:":
                    self.assertFalse(os.path.exists(path), sim.transcript())
            got = simulator.received(sim, "p")
            self.assertEqual(got.probes, 0)
            self.assertFalse(any("attached" in l for l in sim.lines[at:]), sim.transcript())

    def test_logger_off_the_bus_after_its_restart_comes_back_at_the_same_path(self):
        with Sandbox() as box:
            image = sample_image(3 * 128)
            control = sample_control()
            sim = simulator.start(box, ["name=r,reboot=2000" + simulator.expectations(
                control, image)])
            path = device_path(box, "r")
            box.make_kit(control=control, image=image)
            upd = box.start_updater()
            upd.send("u")
            consent = upd.wait_line(lambda l: l.startswith("[box "), what="consent box")
            upd.send("y")
            off = sim.wait_text("[r] off the bus for its restart")
            sim.wait_text("[r] unplugged: sockets removed", off)
            result = upd.wait_line(lambda l: l.startswith("[box "), consent + 1, what="result")
            self.assertTrue(upd.lines[result].startswith("[box Information OK] "),
                            upd.transcript())
            back = sim.wait_text("[r] back from its restart", off)
            sim.wait_text("[r] plugged in", back)
            self.assertTrue(present(path), sim.transcript())
            upd.send("")
            upd.send("c")
            upd.close_stdin()
            self.assertEqual(upd.wait_exit(), 0, box.transcripts())
            got = simulator.received(sim, "r")
            self.assertEqual(got.image, image)
            self.assertTrue(got.restart_after_last, sim.transcript())


if __name__ == "__main__":
    unittest.main()
