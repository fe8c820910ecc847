"""Real processes for the end-to-end tests: kplogger-sim, TraceScope and KPKN63Update, each in a
sandbox of its own (device root, XDG_RUNTIME_DIR, kit folder), all stopped and removed afterwards."""

import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

BIN_DIR = os.environ.get("HX_BIN_DIR", "")
# Generous: the machine is shared, and a transfer pauses 2 s after its first block.
START_TIMEOUT = 20.0
STEP_TIMEOUT = 60.0

RECORD_SIZE = 296
DRAIN_SOURCE = "hx-e2e-drain"


def binary(name):
    path = os.path.join(BIN_DIR, name)
    if not os.path.isfile(path):
        raise FileNotFoundError(f"{path} is missing (is HX_BIN_DIR the build's bin folder?)")
    return path


def built_with_sanitizer(name):
    """Whether the program carries a sanitizer's runtime (which needs address space of its own)."""
    with open(binary(name), "rb") as f:
        program = f.read()
    return any(s in program for s in (b"__asan_init", b"__tsan_init", b"__ubsan_handle"))


class Proc:
    """A child process whose output lines are collected by a reader thread."""

    def __init__(self, name, argv, env, cwd=None, stdin=False, own_session=False):
        self.name = name
        self.argv = argv
        self.lines = []  # stdout lines, without line ends
        self.err_lines = []
        self._cond = threading.Condition()
        self._eof = False
        self.proc = subprocess.Popen(
            argv, env=env, cwd=cwd,
            stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=own_session)
        self._readers = [
            threading.Thread(target=self._read, args=(self.proc.stdout, self.lines, True),
                             daemon=True),
            threading.Thread(target=self._read, args=(self.proc.stderr, self.err_lines, False),
                             daemon=True),
        ]
        for t in self._readers:
            t.start()

    def _read(self, stream, sink, is_stdout):
        for raw in iter(stream.readline, b""):
            text = raw.decode("utf-8", errors="replace").rstrip("\r\n")
            with self._cond:
                sink.append(text)
                self._cond.notify_all()
        with self._cond:
            if is_stdout:
                self._eof = True
            self._cond.notify_all()

    def wait_line(self, predicate, start=0, timeout=STEP_TIMEOUT, what=None):
        """Index of the first stdout line from index start on that satisfies predicate."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for i in range(start, len(self.lines)):
                    if predicate(self.lines[i]):
                        return i
                if self._eof:
                    break
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._cond.wait(min(left, 0.5))
        raise AssertionError(
            f"{self.name}: no line {what or predicate} after line {start} within {timeout} s"
            f" (ended: {self._eof}, exit: {self.proc.poll()})\n" + self.transcript())

    def wait_text(self, text, start=0, timeout=STEP_TIMEOUT):
        return self.wait_line(lambda line: text in line, start, timeout, repr(text))

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode("utf-8"))
        self.proc.stdin.flush()

    def close_stdin(self):
        if self.proc.stdin and not self.proc.stdin.closed:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass  # the program has ended; what it left unread does not matter

    def wait_exit(self, timeout=STEP_TIMEOUT):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} did not end within {timeout} s\n"
                                 + self.transcript()) from None
        for t in self._readers:
            t.join(5)
        return rc

    def signal(self, signum):
        if self.proc.poll() is None:
            self.proc.send_signal(signum)

    def stop(self):
        """SIGTERM, then SIGKILL if it does not go."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.close_stdin()
        for t in self._readers:
            t.join(5)
        for s in (self.proc.stdout, self.proc.stderr):
            if s:
                s.close()

    def snapshot(self):
        with self._cond:
            return list(self.lines)

    def transcript(self):
        with self._cond:
            out = "\n".join(f"  | {line}" for line in self.lines)
            err = "\n".join(f"  ! {line}" for line in self.err_lines)
        return f"--- {self.name} {' '.join(self.argv)}\n{out}\n{err}"


class Sandbox:
    """Temporary device root, XDG_RUNTIME_DIR and kit folder; every process started here is
    stopped and every file removed on exit, whatever happened."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="hx-e2e-")
        self.device_root = os.path.join(self.root, "dev")
        self.runtime_dir = os.path.join(self.root, "run")
        self.kit = os.path.join(self.root, "kit")
        os.mkdir(self.device_root, 0o755)  # writable by its owner only, whatever the umask
        os.mkdir(self.runtime_dir, 0o700)
        os.mkdir(self.kit)
        self.procs = []
        self.env = dict(os.environ)
        self.env["HXLINKKIT_DEVICE_ROOT"] = self.device_root
        self.env["XDG_RUNTIME_DIR"] = self.runtime_dir
        self.env["LC_ALL"] = "C.UTF-8"
        self.env.pop("TERM", None)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        for p in reversed(self.procs):
            p.stop()
        self.procs.clear()
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, name, argv, stdin=False, cwd=None, own_session=False):
        p = Proc(name, argv, self.env, cwd=cwd, stdin=stdin, own_session=own_session)
        self.procs.append(p)
        return p

    def transcripts(self):
        return "\n".join(p.transcript() for p in self.procs)

    # --- the pieces

    def mailslot_path(self):
        return os.path.join(self.runtime_dir, "mailslot", "TraceScope")

    def start_tracescope(self, *extra, own_session=False):
        # The plain view: a line per record, as the tests read them.
        p = self.start("TraceScope", [binary("TraceScope"), "--utc", "--plain", *extra],
                       own_session=own_session)
        p.wait_line(lambda l: l.startswith("ready "), timeout=START_TIMEOUT, what="ready")
        return p

    def start_tracescope_on_pipe(self, *args, stderr=subprocess.DEVNULL):
        """TraceScope with its standard output on a pipe that is read only up to its ready
        line: (process, read end). Nothing reads the pipe afterwards."""
        r, w = os.pipe()
        proc = subprocess.Popen([binary("TraceScope"), "--utc", *args], env=self.env, stdout=w,
                                stderr=stderr)
        os.close(w)
        with os.fdopen(os.dup(r), "rb", buffering=0) as reader:
            ready = b""
            while not ready.endswith(b"\n"):
                chunk = reader.read(1)
                if not chunk:
                    proc.kill()
                    os.close(r)
                    raise AssertionError("TraceScope ended before it was ready")
                ready += chunk
        if not ready.startswith(b"ready "):
            raise AssertionError(f"TraceScope's first line: {ready!r}")
        return proc, r

    def drain_viewer(self, viewer):
        """Sends the viewer a record of the test's own and waits until it shows it. Records that
        processes already ended have sent lie before it in the socket's queue, so the viewer has
        taken them all by then. Returns the record's (source, message)."""
        message = f"end of test {os.getpid()} {time.monotonic_ns()}"
        s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        try:
            s.connect(self.mailslot_path())
            s.send(make_record(int(time.time()), DRAIN_SOURCE, message))
        finally:
            s.close()
        viewer.wait_line(lambda l: l.endswith(f" {DRAIN_SOURCE} {message}"), what="drain record")
        return DRAIN_SOURCE, message

    def updater_messages(self, viewer, raw):
        """Ends a viewer that saves to raw (--raw) once it has taken every record, and returns the
        messages of the updater's records in that file, in order."""
        self.drain_viewer(viewer)
        viewer.signal(signal.SIGTERM)
        if viewer.wait_exit() != 0:
            raise AssertionError(viewer.transcript())
        with open(raw, "rb") as f:
            return [m for _, source, m, _ in decode_records(f.read()) if source == "KPKN-63Update"]

    def make_kit(self, control=None, image=None, tracescope=False):
        """Copies the program and its library into the kit folder (the program finds its folder
        through its own real path, so a symlink would not do), with the given files beside."""
        shutil.copy2(binary("KPKN63Update"), self.kit)
        shutil.copy2(binary("libHxLinkKit.so"), self.kit)
        if tracescope:
            shutil.copy2(binary("TraceScope"), self.kit)
        if control is not None:
            with open(os.path.join(self.kit, "UpDateMng.txt"), "wb") as f:
                f.write(control if isinstance(control, bytes) else control.encode("latin-1"))
        if image is not None:
            with open(os.path.join(self.kit, "GM-3hx_Firm.bin"), "wb") as f:
                f.write(image)

    def start_updater(self):
        return self.start("KPKN63Update", [os.path.join(self.kit, "KPKN63Update")], stdin=True,
                          cwd=self.root)


def sample_control(version="1.02", x="8000", y="1234", e="5A5A", c="77"):
    return f"#V# {version}\r\n#X# {x}\r\n#Y# {y}\r\n#E# {e}\r\n#C# {c}\r\n"


def sample_image(length, seed=7):
    """Deterministic bytes of every value, so that a shifted or repeated block shows."""
    out = bytearray(length)
    v = seed
    for i in range(length):
        v = (v * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (v >> 16) & 0xFF
    return bytes(out)


def decode_records(raw):
    """The records of a --raw file: (time, source, message) each."""
    if len(raw) % RECORD_SIZE:
        raise AssertionError(f"raw trace of {len(raw)} bytes is not whole records")
    out = []
    for off in range(0, len(raw), RECORD_SIZE):
        rec = raw[off:off + RECORD_SIZE]
        (stamp,) = struct.unpack_from("<q", rec, 0)
        source = rec[8:136].decode("utf-16le").split("\0", 1)[0]
        message = rec[136:296].decode("utf-16le").split("\0", 1)[0]
        out.append((stamp, source, message, rec))
    return out


def make_record(stamp, source, message):
    rec = bytearray(RECORD_SIZE)
    struct.pack_into("<q", rec, 0, stamp)
    s = source.encode("utf-16le")[:128]
    rec[8:8 + len(s)] = s
    m = message.encode("utf-16le")[:160]
    rec[136:136 + len(m)] = m
    return bytes(rec)


TRACE_LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (\S+) (.*)$")
