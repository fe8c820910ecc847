"""The logger is written only on purpose, by one updater, from the files the kit really holds:
real kplogger-sim processes, the console KPKN63Update driven through its standard input."""

import os
import shutil
import signal
import unittest

from harness import Sandbox, binary, sample_control, sample_image
import console
import simulator
import strings
from strings import (IDS_BAD_CONTROL_FILE, IDS_FIRMWARE_UNREADABLE, IDS_GUIDE, IDS_LOCK_FAULT,
                     IDS_LOCK_MISSING, IDS_LOCK_WRONG_KIND, IDS_LOGGER_BUSY, IDS_MULTI_CONNECTED,
                     IDS_NOT_CONNECTED, IDS_TITLE, IDS_UPDATE_SUCCEEDED, failed)

CONFIRM_ERASE_FIRST = strings.first_line("IDS_CONFIRM_ERASE")


class SafetyCase(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def kit(self, control=sample_control(), image=sample_image(5 * 128 + 3), folder=None):
        """The kit in the sandbox's kit folder, or in folder (made here, parents too)."""
        if folder is not None:
            os.makedirs(folder)
            self.box.kit = folder
        self.box.make_kit(control=control, image=image)
        return image

    def updater(self, name="KPKN63Update"):
        p = self.box.start_updater()
        p.name = name
        return p

    def idle(self, upd):
        return console.wait_status(upd, IDS_GUIDE)

    def finish(self, upd):
        upd.send("c")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())
        self.assertEqual(upd.lines[-1], "exit: 0", upd.transcript())

    def answer_box(self, upd, text, reply, start=0):
        at = console.wait_box(upd, text, start)
        upd.send(reply)
        return at


class LoggersChangeAtTheQuestion(SafetyCase):
    """The question may stay open as long as the user likes: loggers plugged in or pulled out
    meanwhile are seen by a second probe after the answer, and only its one target is written."""

    def test_the_probe_after_the_answer_decides(self):
        # (description of a logger plugged in while the question is open, whether the target is
        # pulled out, the box after the answer, the logger that must receive the image)
        cases = [
            # "a" sorts before "m": the index the first probe found now names the stranger.
            ("name=a,model=40", False, IDS_UPDATE_SUCCEEDED, "m"),
            ("name=a,model=27", False, IDS_MULTI_CONNECTED, None),
            (None, True, IDS_NOT_CONNECTED, None),
            ("name=a,model=27", True, IDS_UPDATE_SUCCEEDED, "a"),
        ]
        for arriving, target_leaves, box, receiver in cases:
            with self.subTest(arriving=arriving, target_leaves=target_leaves):
                self.box.close()
                self.box = Sandbox()
                image = self.kit()
                first = simulator.start(self.box, ["name=m,model=26"])
                upd = self.updater()
                self.idle(upd)
                upd.send("u")
                at = console.wait_box(upd, CONFIRM_ERASE_FIRST)
                second = simulator.start(self.box, [arriving]) if arriving else None
                if target_leaves:
                    got_m = simulator.received(first)  # stops it: its sockets are gone
                upd.send("y")
                console.wait_box(upd, box, at + 1)
                upd.send("")
                self.finish(upd)
                if box != IDS_UPDATE_SUCCEEDED:
                    # As after any probe without a single target: nothing was disabled.
                    self.assertFalse([l for l in upd.lines if l.startswith("enable:")],
                                     upd.transcript())

                if not target_leaves:
                    got_m = simulator.received(first)
                    self.assertEqual(got_m.probes, 2)
                got = {"m": got_m}
                if second is not None:
                    got["a"] = simulator.received(second)
                    self.assertEqual(got["a"].probes, 1)
                for name, r in got.items():
                    if name == receiver:
                        self.assertEqual(r.image, image, name)
                        self.assertTrue(r.restart_after_last, self.box.transcripts())
                    else:
                        self.assertEqual((r.transfers, r.blocks, r.restarts, r.image),
                                         (0, 0, 0, None), name)


class OneUpdaterAtATime(SafetyCase):
    """Two copies of the program on one machine: while one talks to a logger, the other says so
    and touches no logger."""

    def both_idle(self):
        a = self.updater("KPKN63Update A")
        b = self.updater("KPKN63Update B")
        self.idle(a)
        self.idle(b)
        return a, b

    def test_second_copy_waits_for_the_first(self):
        image = self.kit()
        sim = simulator.start(self.box, ["name=kp63"])
        a, b = self.both_idle()
        a.send("u")
        at_a = console.wait_box(a, CONFIRM_ERASE_FIRST)
        # A holds the logger while its question is open: B's Update finds it taken.
        b.send("u")
        at_b = console.wait_box(b, IDS_LOGGER_BUSY)
        self.assertTrue(console.box_is(b.lines[at_b], "Information", "OK"), b.lines[at_b])
        self.assertEqual([l for l in b.lines if l.startswith("enable:")], [])
        b.send("")
        a.send("y")
        console.wait_box(a, IDS_UPDATE_SUCCEEDED, at_a + 1)
        a.send("")
        # A is done with the logger (its result box may still be open): B may go on.
        b.send("u")
        console.wait_box(b, CONFIRM_ERASE_FIRST, at_b + 1)
        b.send("n")
        self.finish(a)
        self.finish(b)
        got = simulator.received(sim)
        self.assertEqual(got.probes, 3)  # A before and after its question, B once at the end
        self.assertEqual((got.transfers, got.restarts), (1, 1))
        self.assertEqual(got.image, image)
        self.assertTrue(got.restart_after_last)

    def test_copies_pressing_update_together(self):
        image = self.kit()
        sim = simulator.start(self.box, ["name=kp63"])
        a, b = self.both_idle()
        a.send("u")
        b.send("u")
        first = {}
        for p in (a, b):
            i = p.wait_line(lambda l: l.startswith("[box "), what="a box")
            first[p.name] = p.lines[i]
        asked = [p for p in (a, b) if CONFIRM_ERASE_FIRST in first[p.name]]
        refused = [p for p in (a, b) if IDS_LOGGER_BUSY in first[p.name]]
        self.assertEqual((len(asked), len(refused)), (1, 1), first)
        refused[0].send("")
        asked[0].send("y")
        console.wait_box(asked[0], IDS_UPDATE_SUCCEEDED)
        asked[0].send("")
        self.finish(a)
        self.finish(b)
        got = simulator.received(sim)
        self.assertEqual((got.probes, got.transfers, got.restarts), (2, 1, 1))
        self.assertEqual(got.image, image)

    def test_a_second_root_linking_to_the_same_loggers_meets_the_same_lock(self):
        self.kit()
        sim = simulator.start(self.box, ["name=kp63"])
        second = os.path.join(self.box.root, "second")
        os.mkdir(second, 0o755)
        for name in os.listdir(self.box.device_root):
            os.symlink(os.path.join(self.box.device_root, name), os.path.join(second, name))
        a = self.updater("KPKN63Update A")
        self.box.env["HXLINKKIT_DEVICE_ROOT"] = second
        b = self.updater("KPKN63Update B")
        self.idle(a)
        self.idle(b)
        a.send("u")
        at_a = console.wait_box(a, CONFIRM_ERASE_FIRST)
        b.send("u")
        at_b = console.wait_box(b, IDS_LOGGER_BUSY)
        b.send("")
        a.send("n")
        a.wait_line(lambda l: l == "answer: No", at_a)
        # Through the second root B reaches the same logger once A has let it go. A lets go just
        # after its answer is shown, so only A's end is a point B can be sure of.
        self.finish(a)
        b.send("u")
        self.answer_box(b, CONFIRM_ERASE_FIRST, "n", at_b + 1)
        self.finish(b)
        got = simulator.received(sim)
        self.assertEqual((got.probes, got.transfers), (2, 0))

    def test_a_lock_that_cannot_be_had_is_named_not_taken_for_another_updater(self):
        self.kit()
        for kind, detail in (("fifo", IDS_LOCK_WRONG_KIND), ("file", IDS_LOCK_WRONG_KIND)):
            with self.subTest(kind=kind):
                root = os.path.join(self.box.root, kind)
                if kind == "fifo":
                    os.mkfifo(root)
                else:
                    open(root, "wb").close()
                self.box.env["HXLINKKIT_DEVICE_ROOT"] = root
                upd = self.updater()
                self.idle(upd)
                upd.send("u")
                at = console.wait_box(upd, IDS_LOCK_FAULT)
                self.assertTrue(console.box_is(upd.lines[at], "Warning", "OK"), upd.lines[at])
                self.assertTrue(upd.lines[at].endswith(f"\\n{detail}: {root}"), upd.lines[at])
                upd.send("")
                self.finish(upd)

    def test_a_killed_holder_leaves_the_logger_free(self):
        image = self.kit()
        sim = simulator.start(self.box, ["name=kp63"])
        a, b = self.both_idle()
        a.send("u")
        console.wait_box(a, CONFIRM_ERASE_FIRST)
        a.signal(signal.SIGKILL)
        a.wait_exit()
        b.send("u")
        console.wait_box(b, CONFIRM_ERASE_FIRST)
        b.send("y")
        console.wait_box(b, IDS_UPDATE_SUCCEEDED)
        b.send("")
        self.finish(b)
        got = simulator.received(sim)
        self.assertEqual(got.image, image)
        self.assertTrue(got.restart_after_last)


def rchar(pid):
    """Bytes the process has read through read() and its kind so far."""
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise AssertionError("no rchar")


class FilesAreWhatTheyClaim(SafetyCase):
    """Only regular files are the program's files: a FIFO or a device put in the kit never holds
    the program up, and is refused like a file that is not there."""

    def put(self, name, kind):
        path = os.path.join(self.box.kit, name)
        if os.path.exists(path):
            os.remove(path)
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "folder":
            os.mkdir(path)
        else:
            os.symlink(kind, path)

    def test_control_file_that_is_not_a_regular_file(self):
        for kind in ("fifo", "/dev/zero", "/dev/null", "folder"):
            with self.subTest(kind=kind):
                self.box.close()
                self.box = Sandbox()
                self.kit(control=None)
                self.put("UpDateMng.txt", kind)
                sim = simulator.start(self.box, ["name=kp63"])
                upd = self.updater()
                at = console.wait_box(upd, IDS_BAD_CONTROL_FILE)
                self.assertTrue(console.box_is(upd.lines[at], "Information", "OK"))
                upd.send("")
                upd.close_stdin()
                self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())
                self.assertFalse(any(l.startswith("title:") for l in upd.lines))
                self.assertEqual(simulator.received(sim).probes, 0)

    def test_image_that_is_not_a_regular_file(self):
        for kind in ("fifo", "/dev/zero", "/dev/null", "folder"):
            with self.subTest(kind=kind):
                self.box.close()
                self.box = Sandbox()
                self.kit(image=None)
                self.put("GM-3hx_Firm.bin", kind)
                sim = simulator.start(self.box, ["name=kp63"])
                upd = self.updater()
                self.idle(upd)
                upd.send("u")
                # Told before the question: no logger is touched for an image that is none.
                at = console.wait_box(upd, IDS_FIRMWARE_UNREADABLE)
                self.assertTrue(console.box_is(upd.lines[at], "Warning", "OK"))
                # Refused, not read: an endless device gave 2 GB before it was given up.
                self.assertLess(rchar(upd.proc.pid), 64 << 20)
                upd.send("")
                self.finish(upd)
                self.assertNotIn(CONFIRM_ERASE_FIRST, "\n".join(upd.lines))
                got = simulator.received(sim)
                self.assertEqual((got.probes, got.transfers, got.restarts), (0, 0, 0))

    def test_empty_image_is_an_image_that_cannot_be_read(self):
        self.kit(image=b"")
        sim = simulator.start(self.box, ["name=kp63"])
        upd = self.updater()
        self.idle(upd)
        upd.send("u")
        self.answer_box(upd, IDS_FIRMWARE_UNREADABLE, "")
        self.finish(upd)
        text = "\n".join(upd.lines)
        self.assertNotIn(CONFIRM_ERASE_FIRST, text)
        self.assertNotIn(IDS_UPDATE_SUCCEEDED, text)
        got = simulator.received(sim)
        self.assertEqual((got.probes, got.transfers, got.restarts), (0, 0, 0))


class ControlFileText(SafetyCase):
    def test_byte_order_mark_and_tags_at_the_start_of_a_line(self):
        bom = b"\xef\xbb\xbf"
        good = sample_control().encode()
        cases = [
            # (control file, title or None for message 1002)
            (bom + good, f"{IDS_TITLE}(1.02)"),
            (b"  #V# 9.99\r\n" + good, f"{IDS_TITLE}(1.02)"),
            (good + b"; old: #V# 9.99\r\n", f"{IDS_TITLE}(1.02)"),
            (good.replace(b"#X#", b" #X#"), None),
        ]
        for control, title in cases:
            with self.subTest(control=control):
                self.box.close()
                self.box = Sandbox()
                self.kit(control=control)
                upd = self.updater()
                if title is None:
                    self.answer_box(upd, IDS_BAD_CONTROL_FILE, "")
                    upd.close_stdin()
                    self.assertEqual(upd.wait_exit(), 0, upd.transcript())
                else:
                    console.wait_title(upd, title)
                    self.idle(upd)
                    self.finish(upd)


class ProgramFolder(SafetyCase):
    def update_from_the_kit(self, image):
        """A whole update (Update, Yes, OK, Close) from the kit: the logger holds image."""
        sim = simulator.start(self.box, ["name=kp63"])
        upd = self.updater()
        console.wait_title(upd, f"{IDS_TITLE}(1.02)")
        self.idle(upd)
        upd.send("u")
        self.answer_box(upd, CONFIRM_ERASE_FIRST, "y")
        self.answer_box(upd, IDS_UPDATE_SUCCEEDED, "")
        self.finish(upd)
        got = simulator.received(sim)
        self.assertEqual(got.image, image)
        self.assertTrue(got.restart_after_last)

    def test_kit_deeper_than_260_characters_updates_the_logger(self):
        # The kit lies far deeper than 260 characters, the viewer beside it, and the folder the
        # path would name if it were cut holds a kit of its own (version 9.99): the deep kit's
        # files are used, whole, and the parent's never.
        parent = os.path.join(self.box.root, "p")
        self.kit(control=sample_control(version="9.99"), image=sample_image(128, seed=3),
                 folder=os.path.join(parent, "d" * 200))
        inner = os.path.join(parent, "d" * 200, *(["e" * 200] * 5))
        image = self.kit(folder=inner)
        shutil.copy2(binary("TraceScope"), inner)
        self.assertGreater(len(os.path.join(inner, "UpDateMng.txt")), 1000)
        viewer = self.box.start_tracescope()
        self.update_from_the_kit(image)
        self.box.drain_viewer(viewer)
        self.assertTrue(any("Write Complete(i=5)" in line for line in viewer.lines),
                        viewer.transcript())

    def test_folder_name_that_is_not_utf8(self):
        # "caf" and the byte E9 (Latin-1 é): Python carries the byte as a lone surrogate.
        folder = os.path.join(self.box.root, "caf\udce9", "kit")
        image = self.kit(folder=folder)
        self.assertTrue(os.path.isdir(os.fsencode(self.box.root) + b"/caf\xe9/kit"))
        self.update_from_the_kit(image)


if __name__ == "__main__":
    unittest.main()
