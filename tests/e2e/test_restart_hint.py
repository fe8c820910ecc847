"""A restart command that cannot reach the logger after a complete transfer: the console
updater tells the user to power the logger off and on, in the status line and in the box, and
never shows plain success."""

import unittest

from harness import Sandbox, sample_control, sample_image
import console
import simulator
import strings

CONFIRM_ERASE_FIRST = strings.first_line("IDS_CONFIRM_ERASE")
# The restart hint as the console writes it: the line feed escaped.
RESTART_NOT_SENT_CONSOLE = strings.console("IDS_RESTART_NOT_SENT")


class RestartHintTest(unittest.TestCase):
    def test_logger_gone_after_its_last_block_gets_the_hint_not_plain_success(self):
        with Sandbox() as box:
            image = sample_image(3 * 128)
            # Gone right after acknowledging block 2, the last: the restart cannot open it.
            sim = simulator.start(box, ["name=kp63,fault=unplug@2"])
            box.make_kit(control=sample_control(), image=image)
            upd = box.start_updater()
            upd.send("u")
            console.wait_box(upd, CONFIRM_ERASE_FIRST)
            upd.send("y")
            at = console.wait_status(upd, RESTART_NOT_SENT_CONSOLE)
            shown = console.wait_box(upd, strings.IDS_UPDATE_SUCCEEDED, at)
            self.assertEqual(upd.lines[shown], "[box Warning OK] " + RESTART_NOT_SENT_CONSOLE,
                             upd.transcript())
            upd.send("")
            upd.send("c")
            upd.close_stdin()
            self.assertEqual(upd.wait_exit(), 0, box.transcripts())
            self.assertNotIn("[box Information OK] " + strings.IDS_UPDATE_SUCCEEDED, upd.lines)
            got = simulator.received(sim)
            self.assertEqual(got.image, image)
            self.assertEqual(got.restarts, 0)


if __name__ == "__main__":
    unittest.main()
