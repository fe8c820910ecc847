"""The console KPKN63Update in hostile surroundings, with real processes: nobody at the keys
never agrees to erase a logger, no terminal key cuts a transfer, the terminal is put back on
every way out, its own standard streams and outside text cannot be turned against it."""

import fcntl
import os
import select
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time
import unittest

from harness import STEP_TIMEOUT, Sandbox, sample_control, sample_image
import console
import simulator
import strings
from strings import (IDS_BAD_CONTROL_FILE, IDS_CANNOT_CLOSE_NOW, IDS_GUIDE, IDS_UPDATE_SUCCEEDED,
                     IDS_UPDATING)

CONFIRM_ERASE_FIRST = strings.first_line("IDS_CONFIRM_ERASE")
RESET_HELP1_FIRST = strings.first_line("IDS_RESET_HELP1")

# Runs the updater with its standard streams rearranged, then execs it (same pid):
#   close N       closes descriptor N
#   stdin PATH    opens PATH as standard input
#   stdout PATH   opens PATH (a FIFO) as standard output
#   tty PATH      a new session whose controlling terminal PATH is every standard stream
#   group -       a process group of its own in this session (job control can stop it)
LAUNCHER = r"""
import fcntl, os, sys, termios
args = sys.argv[1:]
while args[0] != "--":
    op, value, args = args[0], args[1], args[2:]
    if op == "close":
        os.close(int(value))
    elif op == "stdin":
        os.dup2(os.open(value, os.O_RDONLY), 0)
    elif op == "stdout":
        os.dup2(os.open(value, os.O_WRONLY), 1)
    elif op == "tty":
        os.setsid()
        fd = os.open(value, os.O_RDWR)
        fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
        for std in (0, 1, 2):
            os.dup2(fd, std)
        os.close(fd)
    elif op == "group":
        os.setpgid(0, 0)
os.closerange(3, 256)
os.execv(args[1], args[1:])
"""


def launch(box, *ops):
    """The kit's updater, its streams arranged by ops; stdin a pipe unless ops replace it."""
    argv = [sys.executable, "-c", LAUNCHER, *ops, "--", os.path.join(box.kit, "KPKN63Update")]
    return box.start("KPKN63Update", argv, stdin=True, cwd=box.root)


def wait_for(predicate, what, timeout=STEP_TIMEOUT):
    """Until predicate() holds; an event seen by looking, with a generous bound."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {timeout} s: {what}")
        time.sleep(0.01)


class Terminal:
    """A pseudo-terminal whose slave is the updater's controlling terminal and standard
    streams; the test types on the master side and reads what the updater drew."""

    def __init__(self, box, name="KPKN63Update"):
        self.master, self.slave = os.openpty()
        self.out = bytearray()
        self.cond = threading.Condition()
        self.closed = False
        argv = [sys.executable, "-c", LAUNCHER, "tty", os.ttyname(self.slave), "--",
                os.path.join(box.kit, "KPKN63Update")]
        self.proc = box.start(name, argv, cwd=box.root)
        # A descriptor closed while a read waits on it stays open until the read returns, so
        # the reader is woken through a pipe before the master side is closed.
        self.wake = os.pipe()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            ready = select.select([self.master, self.wake[0]], [], [])[0]
            data = b""
            if self.master in ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    pass
            with self.cond:
                if not data:
                    self.closed = True
                    self.cond.notify_all()
                    return
                self.out += data
                self.cond.notify_all()

    def type(self, keys):
        os.write(self.master, keys)

    def wait_text(self, text, start=0, timeout=STEP_TIMEOUT):
        """Offset just past the first text (UTF-8) drawn from offset start on."""
        raw = text.encode("utf-8")
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                at = self.out.find(raw, start)
                if at >= 0:
                    return at + len(raw)
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(f"terminal never showed {text!r}:\n" + self.screen())
                self.cond.wait(min(left, 0.5))

    def screen(self):
        with self.cond:
            return bytes(self.out).decode("utf-8", errors="replace")

    def raw(self):
        with self.cond:
            return bytes(self.out)

    def keys_mode(self):
        """True while the terminal is in single-key mode (no echo, no line editing)."""
        lflag = termios.tcgetattr(self.slave)[3]
        return not lflag & (termios.ECHO | termios.ICANON)

    def _stop_reading(self):
        if self.reader.is_alive():
            os.write(self.wake[1], b"x")
            self.reader.join(STEP_TIMEOUT)

    def hang_up(self):
        """Closes the master side: the terminal hangs up, as when its window is closed."""
        self._stop_reading()
        os.close(self.master)
        self.master = -1

    def close(self):
        self._stop_reading()
        for fd in (self.master, self.slave, *self.wake):
            if fd >= 0:
                os.close(fd)
        self.master = self.slave = -1
        self.wake = (-1, -1)


class ConsoleCase(unittest.TestCase):
    def setUp(self):
        self.box = None
        self.terminal = None
        self.fresh()
        self.addCleanup(self.cleanup)

    def cleanup(self):
        self.box.close()
        if self.terminal:
            self.terminal.close()

    def fresh(self, loggers=(), image=None, control=None):
        """A new sandbox with the loggers served and a kit; the previous one removed."""
        if self.box is not None:
            self.cleanup()
        self.box = Sandbox()
        self.terminal = None
        self.sim = simulator.start(self.box, list(loggers)) if loggers else None
        self.image = image if image is not None else sample_image(8 * 128 + 5)
        self.box.make_kit(control=control or sample_control(), image=self.image)

    def on_terminal(self):
        self.terminal = Terminal(self.box)
        return self.terminal

    def assert_nothing_written(self, name="kp63"):
        got = simulator.received(self.sim, name)
        self.assertEqual((got.blocks, got.restarts, got.image), (0, 0, None),
                         self.box.transcripts())

    def assert_whole_update(self, name="kp63"):
        got = simulator.received(self.sim, name)
        self.assertEqual(got.image, self.image, self.box.transcripts())
        self.assertTrue(got.restart_after_last, self.box.transcripts())
        self.assertEqual((got.checksum_errors, got.controls), (0, []), self.box.transcripts())


class NobodyThereTest(ConsoleCase):
    """Consent is given on purpose only: whatever ends the input answers the question No."""

    def test_the_erase_question_without_a_person_is_declined_in_a_pipe(self):
        ways = {
            "end of input": lambda upd: upd.close_stdin(),
            "hang-up": lambda upd: upd.signal(signal.SIGHUP),
            "SIGTERM": lambda upd: upd.signal(signal.SIGTERM),
            "SIGINT": lambda upd: upd.signal(signal.SIGINT),
        }
        for way, act in ways.items():
            with self.subTest(way=way):
                self.fresh(["name=kp63"])
                upd = self.box.start_updater()
                console.wait_status(upd, IDS_GUIDE)
                upd.send("u")
                at = console.wait_box(upd, CONFIRM_ERASE_FIRST)
                act(upd)
                answer = upd.wait_line(lambda l: l.startswith("answer: "), at)
                self.assertEqual(upd.lines[answer], "answer: No", upd.transcript())
                # Nobody is there any more: the dialog closes, as it would at a close request.
                self.assertEqual(upd.wait_exit(), 0, upd.transcript())
                self.assertEqual(upd.lines[-1], "exit: 0", upd.transcript())
                self.assert_nothing_written()

    def test_ctrl_d_or_a_closed_terminal_at_the_question_declines_it(self):
        for way in ("Ctrl-D", "hang-up"):
            with self.subTest(way=way):
                self.fresh(["name=kp63"])
                term = self.on_terminal()
                term.wait_text("keys: u Update")
                term.type(b"u")
                at = term.wait_text("(y / Enter: Yes, n: No)")
                if way == "Ctrl-D":
                    term.type(b"\x04")
                    at = term.wait_text("answer: ", at)
                    self.assertTrue(term.raw()[at:].startswith(b"No"), term.screen())
                    self.assertEqual(term.proc.wait_exit(), 0, term.screen())
                    self.assertFalse(term.keys_mode(), "terminal left without echo")
                else:
                    term.hang_up()
                    self.assertEqual(term.proc.wait_exit(), 0)
                self.assert_nothing_written()

    def test_keys_typed_during_the_probe_do_not_answer_the_question(self):
        # A late probe answer keeps the probe running while the keys are pressed; more keys than
        # the program queues still never keep the question from opening.
        for typed in (b"\r", b"\r" * 1000):
            with self.subTest(keys=len(typed)):
                self.fresh(["name=kp63,fault=late:1500@probe"])
                term = self.on_terminal()
                term.wait_text("keys: u Update")
                term.type(b"u" + typed)
                at = term.wait_text("(y / Enter: Yes, n: No)")
                term.type(b"n")
                at = term.wait_text("answer: ", at)
                self.assertTrue(term.raw()[at:].startswith(b"No"), term.screen())
                term.type(b"c")
                self.assertEqual(term.proc.wait_exit(), 0, term.screen())
                self.assert_nothing_written()

    def test_lines_in_a_pipe_still_answer_in_order(self):
        # Scripts send their answers ahead: in a pipe nothing is thrown away.
        self.fresh(["name=kp63,fault=late:1500@probe"])
        upd = self.box.start_updater()
        upd.send("u")
        upd.send("y")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 0, upd.transcript())
        self.assertIn("answer: Yes", upd.lines)
        self.assert_whole_update()


class KeysDuringTransferTest(ConsoleCase):
    """Every signal a terminal key sends is refused while the transfer runs."""

    def test_quit_and_suspend_signals_are_refused_in_a_pipe(self):
        for sig in (signal.SIGQUIT, signal.SIGTSTP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.fresh(["name=kp63"], image=sample_image(60 * 128 + 9))
                # A process group of its own: job control may stop it, as a shell's job.
                upd = launch(self.box, "group", "-")
                console.wait_status(upd, IDS_GUIDE)
                upd.send("u")
                console.wait_box(upd, CONFIRM_ERASE_FIRST)
                upd.send("y")
                at = console.wait_status(upd, IDS_UPDATING)
                upd.signal(sig)
                console.wait_status(upd, IDS_CANNOT_CLOSE_NOW, at)
                console.wait_box(upd, IDS_UPDATE_SUCCEEDED, at)
                upd.send("")
                upd.send("c")
                self.assertEqual(upd.wait_exit(), 0, upd.transcript())
                self.assert_whole_update()

    def test_ctrl_backslash_ctrl_z_and_ctrl_c_on_the_terminal_do_not_cut_the_transfer(self):
        self.fresh(["name=kp63"], image=sample_image(60 * 128 + 9))
        term = self.on_terminal()
        term.wait_text("keys: u Update")
        term.type(b"u")
        term.wait_text("(y / Enter: Yes, n: No)")
        term.type(b"y")
        at = term.wait_text("status: " + IDS_UPDATING + "\r\n")
        for key in (b"\x1c", b"\x1a", b"\x03"):  # Ctrl-\, Ctrl-Z, Ctrl-C
            term.type(key)
            at = term.wait_text("status: " + IDS_CANNOT_CLOSE_NOW, at)
        self.assertTrue(term.keys_mode())
        at = term.wait_text(IDS_UPDATE_SUCCEEDED + "\r\n  (Enter: OK)", at)
        term.type(b"\r")
        term.wait_text("answer: OK", at)
        term.type(b"c")
        self.assertEqual(term.proc.wait_exit(), 0, term.screen())
        self.assertFalse(term.keys_mode(), "terminal left without echo")
        self.assert_whole_update()

    def test_suspend_while_idle_stops_the_program_and_it_goes_on_when_continued(self):
        upd = launch(self.box, "group", "-")
        console.wait_status(upd, IDS_GUIDE)
        upd.signal(signal.SIGTSTP)

        def state():
            with open(f"/proc/{upd.proc.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]

        wait_for(lambda: state() == "T", "the updater stopped")
        upd.signal(signal.SIGCONT)
        wait_for(lambda: state() != "T", "the updater continued")
        upd.send("u")  # no logger: message 1000
        console.wait_box(upd, strings.IDS_NOT_CONNECTED)
        upd.send("")
        upd.send("c")
        self.assertEqual(upd.wait_exit(), 0, upd.transcript())


class TerminalModeTest(ConsoleCase):
    def test_the_terminal_is_put_back_on_every_way_out(self):
        # way, what ends it, the exit status (negative: the signal that ended it)
        ways = [
            ("the Close key", lambda t: t.type(b"c"), 0),
            ("Ctrl-D", lambda t: t.type(b"\x04"), 0),
            ("Ctrl-\\ while idle", lambda t: t.type(b"\x1c"), 0),
            ("SIGTERM", lambda t: t.proc.signal(signal.SIGTERM), 0),
            ("SIGHUP", lambda t: t.proc.signal(signal.SIGHUP), 0),
            ("SIGUSR1", lambda t: t.proc.signal(signal.SIGUSR1), -signal.SIGUSR1),
            ("SIGABRT", lambda t: t.proc.signal(signal.SIGABRT), -signal.SIGABRT),
        ]
        for way, act, status in ways:
            with self.subTest(way=way):
                self.fresh()
                term = self.on_terminal()
                term.wait_text("keys: u Update")
                self.assertTrue(term.keys_mode())
                act(term)
                self.assertEqual(term.proc.wait_exit(), status, term.screen())
                self.assertFalse(term.keys_mode(), "terminal left without echo")


class OutsideTextTest(ConsoleCase):
    HOSTILE = b"1.02\x1b[2J\x00\x9b\x07"  # clear screen, NUL, CSI (U+009B), bell

    def test_a_hostile_version_text_is_shown_escaped(self):
        control = sample_control(version=self.HOSTILE.decode("latin-1")).encode("latin-1")
        # In a pipe: the exact line.
        self.fresh(control=control)
        upd = self.box.start_updater()
        console.wait_title(upd, strings.IDS_TITLE + "(1.02\\x1b[2J\\x00\\u009b\\x07)")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 0, upd.transcript())
        # On a terminal: none of its control characters reaches the screen.
        self.fresh(control=control)
        term = self.on_terminal()
        term.wait_text("keys: u Update")
        term.type(b"h")  # a box too
        term.wait_text("(Enter: OK)")
        term.type(b"\rc")
        self.assertEqual(term.proc.wait_exit(), 0, term.screen())
        shown = term.raw()
        self.assertIn(b"(1.02\\x1b[2J\\x00\\u009b\\x07)", shown)
        for bad in (b"\x1b", b"\x00", b"\xc2\x9b", b"\x07"):
            self.assertNotIn(bad, shown)


class StandardStreamsTest(ConsoleCase):
    def test_closed_standard_output_does_not_reach_the_logger(self):
        # The transfer pauses after block 0, so the progress is written while the logger's
        # connections are open.
        self.fresh(["name=kp63"], image=sample_image(20 * 128 + 3))
        upd = launch(self.box, "close", "1")
        upd.send("u")
        upd.send("y")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())
        self.assert_whole_update()

    def test_closed_standard_input_leaves_the_control_file_alone(self):
        # The control file would take descriptor 0 and race the input reader for its bytes, so
        # this is tried many times; every run must read it whole and end at the end of input.
        for run in range(60):
            upd = launch(self.box, "close", "0")
            self.assertEqual(upd.wait_exit(), 0, upd.transcript())
            self.assertIn("title: " + strings.IDS_TITLE + "(1.02)", upd.lines,
                          f"run {run}\n" + upd.transcript())
            self.assertNotIn(IDS_BAD_CONTROL_FILE, "\n".join(upd.lines), f"run {run}")
            upd.stop()
            self.box.procs.remove(upd)


class EndlessStreamsTest(ConsoleCase):
    def test_input_without_line_ends_is_not_stored(self):
        upd = launch(self.box, "stdin", "/dev/zero")
        console.wait_status(upd, IDS_GUIDE)

        def field(path, name):
            with open(f"/proc/{upd.proc.pid}/{path}") as f:
                for line in f:
                    if line.startswith(name + ":"):
                        return int(line.split()[1])
            raise AssertionError(f"no {name} in /proc/{upd.proc.pid}/{path}")

        wait_for(lambda: field("io", "rchar") >= 512 << 20, "512 MiB read from /dev/zero")
        peak_kib = field("status", "VmHWM")
        self.assertLess(peak_kib, 160 << 10, "input was stored")
        upd.signal(signal.SIGTERM)
        self.assertEqual(upd.wait_exit(), 0, upd.transcript())

    def test_an_output_pipe_nobody_reads_does_not_keep_the_program_from_ending(self):
        fifo = os.path.join(self.box.root, "out")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # opened, never read
        self.addCleanup(os.close, reader)
        fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
        upd = launch(self.box, "stdout", fifo)
        for _ in range(20):  # help texts, far more than the pipe holds
            upd.send("h")
            upd.send("")
        wait_for(lambda: writing_stdout(upd.proc.pid), "the updater waiting to write its output")
        upd.signal(signal.SIGTERM)
        self.assertEqual(upd.wait_exit(), 0)


class LeakCheckTest(ConsoleCase):
    LEAK = (b"#include <stdlib.h>\n#include <string.h>\n"
            b"__attribute__((constructor)) static void leak(void) {\n"
            b"    for (int i = 0; i < 8; ++i) memset(malloc(4000), i, 4000);\n}\n")

    def test_the_address_sanitizer_build_checks_for_leaks_on_its_way_out(self):
        program = os.path.join(self.box.kit, "KPKN63Update")
        with open(program, "rb") as f:
            if b"__asan_init" not in f.read():
                self.skipTest("not built with the address sanitizer")
        compiler = shutil.which("cc") or shutil.which("gcc")
        if not compiler:
            self.skipTest("no C compiler for the leaking library")
        source = os.path.join(self.box.root, "leak.c")
        library = os.path.join(self.box.root, "libleak.so")
        with open(source, "wb") as f:
            f.write(self.LEAK)
        subprocess.run([compiler, "-shared", "-fPIC", "-O0", "-o", library, source], check=True)

        def run(preload):
            env = dict(self.box.env)
            if preload:
                env["LD_PRELOAD"] = library
                # The runtime is linked first; the preloaded library only allocates.
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
            return subprocess.run([program], env=env, cwd=self.box.root, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=STEP_TIMEOUT)

        clean = run(False)
        self.assertEqual(clean.returncode, 0, clean.stderr.decode(errors="replace"))
        self.assertTrue(clean.stdout.endswith(b"exit: 0\n"), clean.stdout)
        leaking = run(True)
        report = leaking.stderr.decode(errors="replace")
        self.assertIn("LeakSanitizer: detected memory leaks", report)
        self.assertNotEqual(leaking.returncode, 0, report)


def writing_stdout(pid):
    """Some thread of process pid sits in write() to descriptor 1."""
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/syscall") as f:
                if f.read().startswith("1 0x1 "):
                    return True
        except OSError:
            pass
    return False


if __name__ == "__main__":
    unittest.main()
