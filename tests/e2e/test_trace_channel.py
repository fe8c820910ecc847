"""The trace channel under a viewer that falls behind: whole updates with real processes, where the
viewer is stopped, never reads, or is killed while the update runs."""

import os
import re
import signal
import socket
import time
import unittest

from harness import Sandbox, decode_records, sample_control, sample_image
import console
import simulator
import strings
from strings import IDS_GUIDE, IDS_UPDATE_SUCCEEDED, IDS_UPDATING

CONFIRM_ERASE_FIRST = strings.first_line("IDS_CONFIRM_ERASE")

BLOCKS = 100  # about 2,000 records: hundreds of times what the socket itself queues
DUMP_LINE = re.compile(r"^([0-9a-f]{2} ){0,16}$")
# Generous: the update may wait for this user's box answers and the machine is shared; the
# program's exit gives a stalled viewer about a second.
EXIT_BOUND = 15.0


def hex_lines(data):
    """The dump lines the updater traces for a buffer: 16 bytes a line, then the rest."""
    cut = len(data) - len(data) % 16
    lines = ["".join(f"{b:02x} " for b in data[off:off + 16]) for off in range(0, cut, 16)]
    return lines + ["".join(f"{b:02x} " for b in data[cut:])]


def frame_dump():
    """A 64-byte frame's dump: four full lines and an empty one; None stands for any line."""
    return [None] * 4 + [""]


def expected_trace(image):
    """Every record a successful update of one logger traces, in order."""
    probe = ["USB Open(0)"] + frame_dump() + frame_dump() + ["USB Close(0)",
                                                             "Detect KP/KN-63 Count=1"]
    out = probe * 2  # before the question and after the answer
    for i in range(len(image) // 128):
        out += frame_dump() + hex_lines(image[i * 128:(i + 1) * 128]) + frame_dump()
        out.append(f"Write Complete(i={i})")
    out += ["CPU Reset Start", "USB Open"] + frame_dump() + ["USB Close"]
    return out


def matches(expected, message):
    if expected is None:
        return bool(DUMP_LINE.match(message)) and message != ""
    return expected == message


class TraceChannelTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.image = sample_image(BLOCKS * 128)
        self.sim = simulator.start(self.box, ["name=kp63,model=27"])
        self.box.make_kit(control=sample_control(), image=self.image, tracescope=True)

    def update_until_running(self):
        """Starts the updater, presses Update and Yes; returns once the transfer runs."""
        upd = self.box.start_updater()
        console.wait_status(upd, IDS_GUIDE)
        upd.send("u")
        console.wait_box(upd, CONFIRM_ERASE_FIRST)
        upd.send("y")
        console.wait_status(upd, IDS_UPDATING)
        return upd

    def close_updater(self, upd):
        """OK at the success box, then Close; the time from its exit line to its end."""
        at = console.wait_box(upd, IDS_UPDATE_SUCCEEDED)
        upd.send("")
        upd.send("c")
        upd.close_stdin()
        upd.wait_text("exit: 0", start=at)
        exit_seen = time.monotonic()
        self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())
        return time.monotonic() - exit_seen

    def assert_complete(self, messages):
        expected = expected_trace(self.image)
        for i, (want, got) in enumerate(zip(expected, messages)):
            self.assertTrue(matches(want, got), f"record {i}: expected {want!r}, got {got!r}")
        self.assertEqual(len(messages), len(expected))

    def test_a_viewer_stopped_during_the_transfer_still_gets_every_record_in_order(self):
        raw = os.path.join(self.box.root, "trace.bin")
        # In a session of its own: the kernel hangs up a stopped process whose process group
        # becomes orphaned, and the test's group is shared with every test that runs beside it.
        viewer = self.box.start_tracescope("--raw", raw, own_session=True)
        upd = self.update_until_running()
        # Stopped for the whole transfer, which itself pauses two seconds after its first block.
        viewer.signal(signal.SIGSTOP)
        try:
            console.wait_box(upd, IDS_UPDATE_SUCCEEDED)
        finally:
            viewer.signal(signal.SIGCONT)
        # Still running at its result box, the program delivers everything; its exit would grant
        # the queue only about a second, which a loaded machine may need for thousands of records.
        viewer.wait_line(lambda l: l.endswith(" KPKN-63Update USB Close"), what="the last record")
        self.close_updater(upd)
        viewer.signal(signal.SIGTERM)
        self.assertEqual(viewer.wait_exit(), 0, viewer.transcript())

        with open(raw, "rb") as f:
            messages = [m for _, _, m, _ in decode_records(f.read())]
        self.assert_complete(messages)
        shown = viewer.snapshot()[1:]
        self.assertEqual(len(shown), len(messages))
        for line, message in zip(shown, messages):
            self.assertTrue(line.endswith(" KPKN-63Update " + message), line)
        self.assertTrue(simulator.received(self.sim).restart_after_last, self.box.transcripts())

    def test_a_viewer_that_never_reads_or_is_killed_leaves_the_update_alone(self):
        for how in ("never reads", "killed"):
            with self.subTest(viewer=how):
                if how == "never reads":
                    # Bound, so every record is accepted, but nothing is ever taken off.
                    folder = os.path.join(self.box.runtime_dir, "mailslot")
                    os.makedirs(folder, 0o700, exist_ok=True)
                    silent = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
                    silent.bind(self.box.mailslot_path())
                    self.addCleanup(silent.close)
                    upd = self.update_until_running()
                else:
                    silent.close()
                    os.unlink(self.box.mailslot_path())
                    viewer = self.box.start_tracescope()
                    upd = self.update_until_running()
                    viewer.signal(signal.SIGKILL)
                    viewer.wait_exit()
                # The update runs to its end as if no viewer were there, and the program's end
                # waits for the queue no longer than it allows.
                self.assertLess(self.close_updater(upd), EXIT_BOUND)
                if how == "never reads":
                    silent.setblocking(False)
                    first = decode_records(silent.recv(4096))[0][2]
                    self.assertEqual(first, "USB Open(0)")


if __name__ == "__main__":
    unittest.main()
