"""KPKN63Station when its results file fails it: every logger written has a whole record in the
file or on standard error, the exit status says when one is not in the file, the file keeps only
whole lines, and a file that no record can be kept in is refused before any logger is touched.
Also the station under the system's limits: a message, never an abort."""

import contextlib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import STEP_TIMEOUT, Sandbox, sample_control, sample_image
import simulator
import strings
from test_station import Station, port, text_prefix

MIB = 1 << 20
PAGE = 4096


def is_sanitized(path):
    with open(path, "rb") as f:
        program = f.read()
    return any(s in program for s in (b"__asan_init", b"__tsan_init", b"__ubsan_handle"))


@contextlib.contextmanager
def small_file_system(kib, options=""):
    """A tmpfs of kib KiB, or a skip where the machine does not let the test mount one."""
    where = tempfile.mkdtemp(prefix="hx-e2e-fs-")
    try:
        p = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={kib}k,mode=0755{options}",
                            "tmpfs", where], capture_output=True)
        if p.returncode != 0:
            raise unittest.SkipTest("cannot mount a small tmpfs here: "
                                    + p.stderr.decode(errors="replace").strip())
        try:
            yield where
        finally:
            subprocess.run(["umount", where], check=True)
    finally:
        os.rmdir(where)


def fill(path):
    """Writes zeros to path until the file system it lies on is full."""
    with open(path, "wb", buffering=0) as f:
        with contextlib.suppress(OSError):
            while True:
                f.write(b"\0" * 512)


def whole_lines(path):
    """The file's lines as JSON objects; fails the test on any line that is not one."""
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\n"):
        raise AssertionError(f"{path} ends in a torn line: {data[-80:]!r}")
    return [json.loads(line) for line in data.decode("utf-8").splitlines()]


class RecordsCase(unittest.TestCase):
    IMAGE = sample_image(128 + 40)  # 2 blocks

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.station = Station(self.box, self.IMAGE)
        self.exp = simulator.expectations(sample_control(), self.IMAGE)
        self.program = os.path.join(self.box.kit, "KPKN63Station")

    def serve(self, names):
        self.sim = simulator.start(self.box, [f"name={n}" + self.exp for n in names])
        return self.sim

    def run_station(self, args, prefix=(), stdin="\n"):
        p = subprocess.run([*prefix, self.program, *args], input=stdin.encode(),
                           capture_output=True, env=self.box.env, cwd=self.box.root,
                           timeout=STEP_TIMEOUT)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def record_length(self, name):
        """The length of a successful record's line for logger name, as the station writes it
        (its ms may differ in the last digits; not in their number)."""
        r = {"start": "2027-01-01T00:00:00Z", "end": "2027-01-01T00:00:00Z",
             "device": port(self.box, name), "flavour": 1, "model": 26, "code": 0,
             "key": "updated", "message": strings.IDS_UPDATE_SUCCEEDED, "blocks": 2, "total": 2,
             "ms": 2600, "sha256": "0" * 64, "version": "1.02", "trace": None}
        return len(json.dumps(r, ensure_ascii=False, separators=(",", ":")).encode()) + 1


class RefusedResultsFile(RecordsCase):
    def test_a_file_that_keeps_no_record_is_refused_before_any_logger(self):
        self.serve(["a"])
        fifo = os.path.join(self.box.root, "fifo")
        os.mkfifo(fifo)
        big = os.path.join(self.box.root, "big.jsonl")
        with open(big, "w") as f:
            f.write('{"x":1}\n' * 8)
        cases = [
            # (name, results file, command prefix, exit status, text)
            ("a FIFO nobody reads", fifo, (), 2, text_prefix("IDS_STATION_RESULTS_UNWRITABLE")),
            ("a device that takes nothing", "/dev/full", (), 2, strings.IDS_STATION_NOT_A_FILE),
            ("a device that takes all", "/dev/null", (), 2, strings.IDS_STATION_NOT_A_FILE),
            ("a file of the kernel", "/proc/self/comm", (), 2, strings.IDS_STATION_NOT_A_FILE),
            ("a folder", self.box.root, (), 2, strings.IDS_STATION_NOT_A_FILE),
            ("in no folder", os.path.join(self.box.root, "none", "r.jsonl"), (), 2,
             strings.IDS_LOCK_MISSING),
            ("standard output, a pipe here", "/dev/stdout", (), 2, strings.IDS_STATION_NOT_A_FILE),
            ("no room under the size limit", big, ("prlimit", "--fsize=64", "--"), 2,
             strings.IDS_STATION_SIZE_LIMIT),
            ("no descriptor for it", os.path.join(self.box.root, "r.jsonl"),
             ("prlimit", "--nofile=3", "--"), None, strings.IDS_TOO_MANY_FILES),
        ]
        for name, results, prefix, status, text in cases:
            with self.subTest(name):
                got, out, err = self.run_station(["--yes", "--results", results], prefix)
                if got == 127 and "error while loading shared libraries" in err:
                    continue  # the loader itself found no descriptor: the station never ran
                self.assertEqual(got, status if status is not None else 3, out + err)
                self.assertIn(text, err)
        with open(big) as f:
            self.assertEqual(f.read(), '{"x":1}\n' * 8)
        self.assertFalse(os.path.exists(os.path.join(self.box.root, "r.jsonl")))
        self.assertEqual(simulator.received(self.sim, "a").probes, 0)

    def test_a_fifo_with_a_reader_is_refused_too(self):
        self.serve(["a"])
        fifo = os.path.join(self.box.root, "fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        got, out, err = self.run_station(["--yes", "--results", fifo])
        self.assertEqual(got, 2, out + err)
        self.assertIn(strings.IDS_STATION_NOT_A_FILE, err)
        self.assertEqual(os.read(reader, 1), b"")  # nothing was written into it
        self.assertEqual(simulator.received(self.sim, "a").probes, 0)


class RecordsThatCannotBeKept(RecordsCase):
    """The file fills after its first record. Each logger written has its record in the file or
    on standard error; with one job at a time, no logger is started after the failure."""

    def check(self, results, before, prefix, jobs, as_json):
        names = ["a", "b", "c"]
        self.serve(names)
        args = ["--yes", "--results", results] + (["--jobs", "1"] if jobs == 1 else [])
        status, out, err = self.run_station(args + (["--json"] if as_json else []), prefix)
        self.assertEqual(status, 1, out + err)
        if as_json:
            # Standard output: every record, and the error object said at once.
            objects = [json.loads(l) for l in out.splitlines()]
            errors = [o for o in objects if "error" in o]
            self.assertEqual([list(o) for o in errors], [["error", "message"]], out)
            self.assertEqual(errors[0]["error"], "results-not-written")
            self.assertIn(text_prefix("IDS_STATION_RECORD_LOST"), errors[0]["message"])
        lines = whole_lines(results)
        self.assertEqual(lines[:len(before)], before)
        kept = lines[len(before):]
        lost = [json.loads(l) for l in err.splitlines() if l.startswith("{")]
        self.assertEqual(len(kept), 1, err)
        self.assertEqual(err.count(text_prefix("IDS_STATION_RECORD_LOST")), 1, err)
        written = [n for n in names if simulator.received(self.sim, n).transfers > 0]
        self.assertEqual(sorted(os.path.basename(r["device"]) for r in kept + lost), written,
                         err)
        self.assertTrue(all(r["key"] == "updated" for r in kept + lost), err)
        self.assertEqual(len(written), 2 if jobs == 1 else 3, err)
        if as_json:
            self.assertEqual([o for o in objects if "error" not in o], kept + lost, out)

    def test_every_logger_written_has_its_record_in_the_file_or_on_stderr(self):
        length = self.record_length("a")
        # Whole lines up to where one record, and half of the next, still fit.
        filler = '{"x":"' + "a" * 60 + '"}\n'
        cases = [
            # (name, where the room ends: "fsize" by the size limit, "fs" by a full tmpfs, jobs,
            #  --json)
            ("size limit, one at a time", "fsize", 1, False),
            ("size limit, all at once", "fsize", 0, False),
            ("size limit, all at once, --json", "fsize", 0, True),
            ("full file system, one at a time", "fs", 1, False),
            ("full file system, all at once", "fs", 0, False),
        ]
        for name, how, jobs, as_json in cases:
            with self.subTest(name):
                self.box.close()
                self.setUp()
                before_text = filler * ((PAGE - length - length // 2) // len(filler))
                before = [json.loads(l) for l in before_text.splitlines()]
                with contextlib.ExitStack() as stack:
                    if how == "fsize":
                        results = os.path.join(self.box.root, "r.jsonl")
                        limit = len(before_text) + length + length // 2
                        prefix = ("prlimit", f"--fsize={limit}", "--")
                    else:
                        # Two pages: one holds the results file, the other is taken.
                        where = stack.enter_context(small_file_system(2 * PAGE // 1024))
                        results = os.path.join(where, "r.jsonl")
                        prefix = ()
                    with open(results, "w") as f:
                        f.write(before_text)
                    if how == "fs":
                        fill(os.path.join(where, "filler"))
                    self.check(results, before, prefix, jobs, as_json)


class TornResultsFile(RecordsCase):
    def test_records_after_a_torn_line_start_on_lines_of_their_own(self):
        self.serve(["a", "b"])
        results = os.path.join(self.box.root, "r.jsonl")
        with open(results, "w") as f:
            f.write('{"x":1}\n{"start":"2027-01-01T0')
        status, out, err = self.run_station(["--yes", "--results", results])
        self.assertEqual(status, 0, out + err)
        with open(results) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[:2], ['{"x":1}', '{"start":"2027-01-01T0'])
        self.assertEqual(sorted(os.path.basename(json.loads(l)["device"]) for l in lines[2:]),
                         ["a", "b"])
        self.assertEqual(err.count(text_prefix("IDS_STATION_TORN_FOUND")), 1, err)

    def test_a_station_killed_leaves_whole_lines_and_the_next_run_a_line_of_its_own(self):
        self.serve(["a", "b", "c"])
        results = os.path.join(self.box.root, "r.jsonl")
        st = self.box.start("KPKN63Station", [self.program, "--yes", "--results", results],
                            stdin=True, cwd=self.box.root)
        st.send("")
        # Killed as the records come: none may be torn but the last line.
        st.wait_text(strings.IDS_STATION_DONE)
        st.signal(signal.SIGKILL)
        st.wait_exit()
        with open(results, "rb") as f:
            data = f.read()
        lines = data.split(b"\n")
        for line in lines[:-1]:
            json.loads(line)
        torn = lines[-1] != b""
        self.box.procs.clear()
        self.sim.stop()
        self.serve(["d"])
        status, out, err = self.run_station(["--yes", "--results", results])
        self.assertEqual(status, 0, out + err)
        with open(results, "rb") as f:
            after = f.read()
        self.assertTrue(after.startswith(data))
        self.assertEqual(json.loads(after[len(data):].strip())["key"], "updated")
        self.assertEqual(err.count(text_prefix("IDS_STATION_TORN_FOUND")), 1 if torn else 0, err)

    def test_two_stations_on_one_file_leave_whole_lines(self):
        # Two benches, two device roots, one results file.
        other = Sandbox()
        self.addCleanup(other.close)
        Station(other, self.IMAGE)  # its kit
        self.serve(["a", "b"])
        sim2 = simulator.start(other, [f"name={n}" + self.exp for n in ("c", "d")])
        results = os.path.join(self.box.root, "r.jsonl")
        procs = [subprocess.Popen([os.path.join(box.kit, "KPKN63Station"), "--yes",
                                   "--results", results], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=box.env,
                                  cwd=box.root) for box in (self.box, other)]
        outcomes = [p.communicate(b"\n", timeout=STEP_TIMEOUT) for p in procs]
        for p, (out, err) in zip(procs, outcomes):
            self.assertEqual(p.returncode, 0, (out + err).decode())
        self.assertEqual(sorted(os.path.basename(r["device"]) for r in whole_lines(results)),
                         ["a", "b", "c", "d"])
        self.assertEqual(simulator.received(sim2, "c").transfers, 1)


class TracesThatCannotBeWritten(RecordsCase):
    def test_a_trace_not_written_whole_is_named_and_its_record_written(self):
        cases = [
            # (name, tmpfs options, KiB left free, what at least one trace must be)
            ("full from the start", "", 0, " (incomplete)"),
            ("filling up during the round", "", 4, " (incomplete)"),
            # The start-up's test file takes the last inode, the first trace after it.
            ("no file left to make", ",nr_inodes=3", 4, " (not written)"),
        ]
        for name, options, free, kind in cases:
            with self.subTest(name):
                self.box.close()
                self.setUp()
                self.serve(["a", "b"])
                results = os.path.join(self.box.root, "r.jsonl")
                with small_file_system(8, options) as traces:
                    filler = os.path.join(traces, "filler")
                    fill(filler)
                    os.truncate(filler, 8192 - free * 1024)
                    status, out, err = self.run_station(
                        ["--yes", "--results", results, "--traces", traces])
                    self.assertEqual(status, 0, out + err)
                    records = whole_lines(results)
                    self.assertEqual(sorted(os.path.basename(r["device"]) for r in records),
                                     ["a", "b"])
                    self.assertTrue(any(r["trace"].endswith(kind) for r in records), records)
                    for r in records:
                        file = r["trace"].removesuffix(" (incomplete)")
                        file = file.removesuffix(" (not written)")
                        told = strings.IDS_STATION_TRACE_CUT.replace("%s", r["device"], 1).replace(
                            "%s", file, 1)
                        # Named on the console exactly when the record says it is not whole.
                        self.assertEqual(told in out, file != r["trace"], out)
                        self.assertEqual(os.path.isfile(os.path.join(traces, file)),
                                         not r["trace"].endswith(" (not written)"), r["trace"])
                    for n in ("a", "b"):
                        self.assertEqual(simulator.received(self.sim, n).transfers, 1)


class StationUnderLimits(RecordsCase):
    def setUp(self):
        super().setUp()
        if is_sanitized(self.program):
            self.skipTest("a sanitizer's runtime under the program's limits")

    def test_few_descriptors_are_named_never_as_another_updater(self):
        self.serve(["a"])
        results = os.path.join(self.box.root, "r.jsonl")
        # 4: the lock's folders do not open; 8 and 12: an update's descriptors are short.
        for limit, header in ((4, strings.first_line("IDS_LOCK_FAULT")),
                              (8, strings.first_line("IDS_CANNOT_START")),
                              (12, strings.first_line("IDS_CANNOT_START"))):
            with self.subTest(limit=limit):
                got, out, err = self.run_station(["--yes", "--results", results],
                                                 ("prlimit", f"--nofile={limit}", "--"))
                self.assertEqual(got, 3, out + err)
                self.assertIn(header, err)
                self.assertIn(strings.IDS_TOO_MANY_FILES, err)
                self.assertNotIn(strings.IDS_STATION_BUSY, err)
        self.assertEqual(simulator.received(self.sim, "a").probes, 0)

    def test_a_process_limit_is_named(self):
        # The limit counts every process of the user, and binds no root: run as nobody.
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to run the station as another user")
        self.serve(["a"])
        for path in (self.box.root, self.box.kit):
            os.chmod(path, 0o755)
        results_dir = os.path.join(self.box.root, "results")
        os.mkdir(results_dir)
        os.chmod(results_dir, 0o777)
        for limit in (1, 3):
            with self.subTest(limit=limit):
                got, out, err = self.run_station(
                    ["--yes", "--results", os.path.join(results_dir, "r.jsonl")],
                    ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "prlimit",
                     f"--nproc={limit}", "--"))
                self.assertEqual(got, 3, out + err)
                self.assertIn(strings.first_line("IDS_CANNOT_START"), err)
                self.assertIn(strings.IDS_NO_THREAD, err)
        self.assertEqual(simulator.received(self.sim, "a").probes, 0)

    def test_no_address_space_ends_in_an_abort(self):
        # From too small to start at all to large enough for a round: each run ends with a
        # message naming what is short, or with its loggers updated; never with a signal.
        self.serve(["a", "b"])
        results = os.path.join(self.box.root, "r.jsonl")
        named = updated = 0
        for mib in range(8, 72, 8):
            with self.subTest(mib=mib):
                got, out, err = self.run_station(["--yes", "--results", results],
                                                 ("prlimit", f"--as={mib * MIB}", "--"))
                if got == 127 and "error while loading shared libraries" in err:
                    continue  # the loader could not map the program: it never ran
                self.assertGreaterEqual(got, 0, out + err)
                self.assertIn(got, (0, 1, 3), out + err)
                if got == 3:
                    self.assertIn(strings.first_line("IDS_CANNOT_START"), err)
                    named += 1
                else:
                    updated += 1
        self.assertGreater(named, 0, "no limit was small enough to show the message")
        self.assertGreater(updated, 0, "no limit was large enough for a round")
        # Every logger written has its record.
        records = [r for r in whole_lines(results) if r["key"] != "worker-not-started"]
        for n in ("a", "b"):
            self.assertEqual(sum(os.path.basename(r["device"]) == n for r in records),
                             simulator.received(self.sim, n).transfers, n)


if __name__ == "__main__":
    unittest.main()
