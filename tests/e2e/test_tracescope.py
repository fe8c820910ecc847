"""The trace viewer as a process: the mailslot socket it owns, what it prints, its raw file, its
end."""

import fcntl
import os
import signal
import socket
import stat
import subprocess
import termios
import time
import unittest

from harness import (RECORD_SIZE, START_TIMEOUT, TRACE_LINE, Sandbox, binary, make_record)


def send(path, payload):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    try:
        s.connect(path)
        s.send(payload)
    finally:
        s.close()


def wait_stopped(pid):
    """Returns once every thread of the process is stopped by a signal."""
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        states = []
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
        if all(s == "T" for s in states):
            return
        time.sleep(0.01)
    raise AssertionError(f"process {pid} did not stop")


class TraceScopeTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def test_owns_a_private_socket_and_prints_each_record_as_a_line(self):
        viewer = self.box.start_tracescope()
        path = self.box.mailslot_path()
        self.assertEqual(viewer.lines[0], "ready " + path)
        st = os.lstat(path)
        self.assertTrue(stat.S_ISSOCK(st.st_mode))
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        # A datagram socket: a stream client cannot connect.
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        with self.assertRaises(OSError):
            s.connect(path)
        s.close()

        cases = [
            (1797539401, "KPKN-63Update", "USB Open(0)",
             "2026-12-17 20:30:01 KPKN-63Update USB Open(0)"),
            (0, "KPKN-63Update", "", "1970-01-01 00:00:00 KPKN-63Update "),
            (86399, "KPKN-63Update", "受信エラー(i=5)",
             "1970-01-01 23:59:59 KPKN-63Update 受信エラー(i=5)"),
            (-1, "Other Tool", "x" * 80,  # a full message field with no zero unit
             "1969-12-31 23:59:59 Other\\x20Tool " + "x" * 80),
            # Controls from outside never reach the terminal raw: C0, DEL and C1 (U+009B is a
            # one-character ESC [).
            (61, "Tool\x9b", "\x9b2J\x1b[0m\x7f\x85", "1970-01-01 00:01:01 Tool\\x9b "
             "\\x9b2J\\x1b[0m\\x7f\\x85"),
            (60, "", "line\nbreak", "1970-01-01 00:01:00 - line\\nbreak"),
        ]
        for stamp, source, message, _ in cases:
            send(path, make_record(stamp, source, message))
        viewer.wait_line(lambda l: l.startswith("1970-01-01 00:01:00"), start=1)
        self.assertEqual(viewer.snapshot()[1:], [c[3] for c in cases])
        for line in viewer.snapshot()[1:]:
            self.assertRegex(line, TRACE_LINE)

    def test_raw_file_gets_every_record_appended_and_other_sizes_are_skipped(self):
        raw = os.path.join(self.box.root, "trace.bin")
        earlier = make_record(1, "earlier", "run")
        with open(raw, "wb") as f:
            f.write(earlier)
        viewer = self.box.start_tracescope("--raw", raw)
        path = self.box.mailslot_path()
        first = make_record(100, "KPKN-63Update", "one")
        second = make_record(200, "KPKN-63Update", "two")
        send(path, first)
        send(path, b"\x01" * (RECORD_SIZE - 1))
        send(path, b"\x02" * (RECORD_SIZE + 1))
        send(path, second)
        viewer.wait_text("two", start=1)
        self.assertEqual(len(viewer.snapshot()), 3)  # ready and the two records
        with open(raw, "rb") as f:
            self.assertEqual(f.read(), earlier + first + second)
        viewer.signal(signal.SIGTERM)
        self.assertEqual(viewer.wait_exit(), 0)
        skipped = [l for l in viewer.err_lines if "skipped" in l]
        self.assertEqual(len(skipped), 2, viewer.transcript())

    def test_count_ends_it_after_that_many_records(self):
        viewer = self.box.start_tracescope("--count", "2")
        path = self.box.mailslot_path()
        send(path, make_record(1, "a", "first"))
        send(path, make_record(2, "a", "second"))
        self.assertEqual(viewer.wait_exit(), 0)
        self.assertEqual(len(viewer.lines), 3)
        self.assertFalse(os.path.exists(path))

    def test_stop_signals_end_it_cleanly_and_give_the_socket_up(self):
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signum):
                viewer = self.box.start_tracescope()
                path = self.box.mailslot_path()
                self.assertTrue(os.path.exists(path))
                viewer.signal(signum)
                self.assertEqual(viewer.wait_exit(), 0)
                self.assertFalse(os.path.exists(path))
                # Gone for clients too: a record now fails at once instead of queueing.
                with self.assertRaises(OSError):
                    send(path, make_record(1, "a", "b"))

    def test_records_already_queued_when_told_to_stop_are_still_shown(self):
        raw = os.path.join(self.box.root, "trace.bin")
        viewer = self.box.start_tracescope("--raw", raw)
        path = self.box.mailslot_path()
        # Stopped, the viewer takes nothing: the records wait in its socket, the SIGTERM waits too.
        viewer.signal(signal.SIGSTOP)
        wait_stopped(viewer.proc.pid)
        records = [make_record(i, "KPKN-63Update", f"queued {i}") for i in range(5)]
        for record in records:
            send(path, record)
        viewer.signal(signal.SIGTERM)
        viewer.signal(signal.SIGCONT)
        self.assertEqual(viewer.wait_exit(), 0, viewer.transcript())
        self.assertEqual([l.split(" ", 3)[3] for l in viewer.lines[1:]],
                         [f"queued {i}" for i in range(5)])
        with open(raw, "rb") as f:
            self.assertEqual(f.read(), b"".join(records))

    def test_an_output_pipe_nobody_reads_does_not_keep_it_from_ending(self):
        proc, r = self.box.start_tracescope_on_pipe("--plain")
        self.addCleanup(os.close, r)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        # From here on nobody reads: fill the pipe until the viewer cannot print any more.
        capacity = fcntl.fcntl(r, fcntl.F_GETPIPE_SZ)
        client = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(client.close)
        client.connect(self.box.mailslot_path())
        for i in range(capacity // 50 + 100):
            client.send(make_record(i, "KPKN-63Update", f"record {i:06d} " + "x" * 40))

        def waiting():
            return int.from_bytes(fcntl.ioctl(r, termios.FIONREAD, b"\0" * 4), "little")
        deadline = time.monotonic() + START_TIMEOUT
        while waiting() < capacity - 4096 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertGreaterEqual(waiting(), capacity - 4096)
        proc.send_signal(signal.SIGTERM)
        try:
            status = proc.wait(START_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("TraceScope did not end on SIGTERM while its output was full")
        self.assertEqual(status, 1)  # not every record could be shown
        self.assertFalse(os.path.exists(self.box.mailslot_path()))

    def test_a_runtime_folder_with_control_characters_is_shown_escaped(self):
        self.box.env["XDG_RUNTIME_DIR"] = os.path.join(self.box.root, "run\x1b[2J\x9b")
        os.mkdir(self.box.env["XDG_RUNTIME_DIR"], 0o700)
        viewer = self.box.start("TraceScope", [binary("TraceScope")])
        viewer.wait_line(lambda l: l.startswith("ready "), timeout=START_TIMEOUT, what="ready")
        self.assertEqual(viewer.lines[0], "ready " + os.path.join(
            self.box.root, "run\\x1b[2J\\x9b", "mailslot", "TraceScope"))

    def test_a_missing_runtime_folder_is_made_private_and_an_unmakeable_one_named(self):
        made = os.path.join(self.box.root, "no-session")
        self.box.env["XDG_RUNTIME_DIR"] = made
        viewer = self.box.start("TraceScope", [binary("TraceScope")])
        viewer.wait_line(lambda l: l.startswith("ready "), timeout=START_TIMEOUT, what="ready")
        self.assertEqual(viewer.lines[0], "ready " + os.path.join(made, "mailslot", "TraceScope"))
        self.assertEqual(stat.S_IMODE(os.stat(made).st_mode), 0o700)
        viewer.signal(signal.SIGTERM)
        viewer.wait_exit()

        self.box.env["XDG_RUNTIME_DIR"] = os.path.join(self.box.root, "gone", "run")
        failed = self.box.start("TraceScope-2", [binary("TraceScope")])
        self.assertEqual(failed.wait_exit(START_TIMEOUT), 1)
        self.assertTrue(any("cannot create XDG_RUNTIME_DIR " in l and "gone/run" in l
                            for l in failed.err_lines), failed.transcript())

    def test_a_second_viewer_is_refused_and_the_first_keeps_working(self):
        first = self.box.start_tracescope()
        second = self.box.start("TraceScope-2", [binary("TraceScope"), "--utc"])
        self.assertEqual(second.wait_exit(START_TIMEOUT), 1)
        self.assertTrue(any("already owns" in l for l in second.err_lines), second.transcript())
        self.assertEqual(second.lines, [])
        send(self.box.mailslot_path(), make_record(5, "a", "still here"))
        first.wait_text("still here", start=1)

    def test_stale_socket_of_a_killed_viewer_is_taken_over(self):
        viewer = self.box.start_tracescope()
        viewer.signal(signal.SIGKILL)
        viewer.wait_exit()
        path = self.box.mailslot_path()
        self.assertTrue(os.path.exists(path))  # left behind
        again = self.box.start_tracescope()
        send(path, make_record(5, "a", "after restart"))
        again.wait_text("after restart", start=1)

    def test_a_non_socket_in_its_place_is_left_alone(self):
        os.mkdir(os.path.join(self.box.runtime_dir, "mailslot"), 0o700)
        path = self.box.mailslot_path()
        with open(path, "w") as f:
            f.write("not mine")
        viewer = self.box.start("TraceScope", [binary("TraceScope")])
        self.assertEqual(viewer.wait_exit(START_TIMEOUT), 1)
        with open(path) as f:
            self.assertEqual(f.read(), "not mine")

    def test_an_open_directory_is_closed_to_others(self):
        directory = os.path.join(self.box.runtime_dir, "mailslot")
        os.mkdir(directory)
        os.chmod(directory, 0o777)
        self.box.start_tracescope()
        self.assertEqual(stat.S_IMODE(os.stat(directory).st_mode), 0o700)

    def test_bad_arguments_give_usage_and_exit_code_2(self):
        for args in (["--count"], ["--count", "0"], ["--bogus"]):
            with self.subTest(args=args):
                p = self.box.start("TraceScope", [binary("TraceScope"), *args])
                self.assertEqual(p.wait_exit(START_TIMEOUT), 2)
                self.assertTrue(any("Usage" in l for l in p.err_lines), p.transcript())
                self.assertFalse(os.path.exists(self.box.mailslot_path()))


if __name__ == "__main__":
    unittest.main()
