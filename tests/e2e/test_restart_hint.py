"""A restart command that cannot reach the logger after a complete transfer: the console
updater tells the user to power the logger off and on, in the status line and in the box, and
never shows plain success."""

import unittest

from harness import Sandbox, sample_control, sample_image
import console
import simulator
import strings

T1008_FIRST = strings.first_line(1008)
# Text 1015 as the console writes it: the line feed escaped.
T1015 = strings.console(1015)


class RestartHintTest(unittest.TestCase):
    def test_logger_gone_after_its_last_block_gets_the_hint_not_plain_success(self):
        with Sandbox() as box:
            image = sample_image(3 * 128)
            # Gone right after acknowledging block 2, the last: the restart cannot open it.
            sim = simulator.start(box, ["name=kp63,fault=unplug@2"])
            box.make_kit(control=sample_control(), image=image)
            upd = box.start_updater()
            upd.send("u")
            console.wait_box(upd, T1008_FIRST)
            upd.send("y")
            at = console.wait_status(upd, T1015)
            shown = console.wait_box(upd, strings.text(1004), at)
            self.assertEqual(upd.lines[shown], "[box Warning OK] " + T1015, upd.transcript())
            upd.send("")
            upd.send("c")
            upd.close_stdin()
            self.assertEqual(upd.wait_exit(), 0, box.transcripts())
            self.assertNotIn("[box Information OK] " + strings.text(1004), upd.lines)
            got = simulator.received(sim)
            self.assertEqual(got.image, image)
            self.assertEqual(got.restarts, 0)


if __name__ == "__main__":
    unittest.main()
