"""KPKN63Station end to end: real kplogger-sim processes serve the loggers, the station runs in a
kit folder of its own, and the results file, the trace files, the simulators' summaries and the
exit status are checked."""

import datetime
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import unittest

from harness import START_TIMEOUT, STEP_TIMEOUT, Sandbox, binary, sample_control, sample_image
import simulator
import strings

PRIMARY = "{483828F9-87D8-4176-86A1-897A4A532105}"
SECONDARY = "{89E44822-D3AD-4713-BFFB-18F70ECF2924}"
KEYS = ["start", "end", "device", "flavour", "model", "code", "key", "message", "blocks", "total",
        "ms", "sha256", "version", "trace"]


def text_prefix(number):
    """The part of a text before its first placeholder."""
    return re.split(r"%[sd]", strings.text(number))[0]


class Station:
    """The station in the sandbox's kit folder."""

    def __init__(self, box, image, control=None):
        self.box = box
        self.image = image
        shutil.copy2(binary("KPKN63Station"), box.kit)
        shutil.copy2(binary("libHxLinkKit.so"), box.kit)
        with open(os.path.join(box.kit, "UpDateMng.txt"), "w", encoding="latin-1") as f:
            f.write(sample_control() if control is None else control)
        with open(os.path.join(box.kit, "GM-3hx_Firm.bin"), "wb") as f:
            f.write(image)
        self.results = os.path.join(box.root, "results.jsonl")
        self.traces = os.path.join(box.root, "traces")

    def start(self, *args):
        return self.box.start("KPKN63Station",
                              [os.path.join(self.box.kit, "KPKN63Station"), *args], stdin=True,
                              cwd=self.box.root)

    def run(self, args, stdin=""):
        """Runs it to its end with the given input; (exit status, stdout, stderr)."""
        p = subprocess.run([os.path.join(self.box.kit, "KPKN63Station"), *args],
                           input=stdin.encode(), capture_output=True, env=self.box.env,
                           cwd=self.box.root, timeout=STEP_TIMEOUT)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def records(self, path=None):
        path = path or self.results
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]


def port(box, name, flavour_dir=PRIMARY):
    return os.path.join(box.device_root, flavour_dir, name)


def iso(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")


class StationRoundTest(unittest.TestCase):
    IMAGE = sample_image(7 * 128 + 33)  # 8 blocks, the last one partly filled

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.station = Station(self.box, self.IMAGE)

    def check_record(self, r, name, code, key, message, blocks, trace=True):
        self.assertEqual(list(r), KEYS)
        self.assertEqual(r["device"], port(self.box, name))
        self.assertEqual(r["flavour"], 1)
        self.assertEqual(r["model"], 26)
        self.assertEqual((r["code"], r["key"], r["message"]), (code, key, message))
        self.assertEqual((r["blocks"], r["total"]), (blocks, 8))
        self.assertLessEqual(iso(r["start"]), iso(r["end"]))
        self.assertGreater(r["ms"], 2000)  # the first block's answer comes after 2 s
        self.assertEqual(r["version"], "1.02")
        self.assertEqual(r["sha256"], hashlib.sha256(self.IMAGE).hexdigest())
        if trace:
            self.assertTrue(os.path.isfile(os.path.join(self.station.traces, r["trace"])))
        else:
            self.assertIsNone(r["trace"])

    def test_a_round_of_five_loggers(self):
        exp = simulator.expectations(sample_control(), self.IMAGE)
        sim = simulator.start(self.box, [
            "name=a" + exp, "name=b,model=30", "name=c,fault=status9@3" + exp,
            "name=d,fault=unplug@2" + exp, "name=e" + exp])
        status, out, err = self.station.run(
            ["--yes", "--results", self.station.results, "--traces", self.station.traces], "\n")
        self.assertEqual(status, 1, out + err)
        # The other model is named, and gets no record.
        other = strings.text(1305).replace("%d", "30").replace("%s", port(self.box, "b"))
        self.assertIn(other, out)

        records = {os.path.basename(r["device"]): r for r in self.station.records()}
        self.assertEqual(sorted(records), ["a", "c", "d", "e"], out + err)
        self.check_record(records["a"], "a", 0, "updated", strings.text(1004), 8)
        self.check_record(records["e"], "e", 0, "updated", strings.text(1004), 8)
        self.check_record(records["c"], "c", -104, "recording", strings.text(1107), 3)
        # Gone after answering block 2: blocks 0 to 2 were acknowledged.
        self.check_record(records["d"], "d", records["d"]["code"], "removed", strings.text(1307), 3)
        self.assertLess(records["d"]["code"], 0)

        for name in "ae":
            got = simulator.received(sim, name)
            self.assertEqual((got.transfers, got.image, got.restart_after_last),
                             (1, self.IMAGE, True), name)
        self.assertEqual(simulator.received(sim, "b").transfers, 0)
        self.assertEqual((simulator.received(sim, "c").transfers,
                          simulator.received(sim, "c").restarts), (1, 0))

        # The failed logger's trace brings it back: replayed, it fails the same way.
        self.box.procs.clear()
        trace = os.path.join(self.station.traces, records["c"]["trace"])
        replay = self.box.start("replay", [binary("kplogger-sim"), "--replay", trace,
                                           "--logger", "name=c"])
        replay.wait_line(lambda l: l == "ready", timeout=START_TIMEOUT, what="ready")
        again = os.path.join(self.box.root, "again.jsonl")
        status, out, err = self.station.run(["--yes", "--results", again], "\n")
        self.assertEqual(status, 1, out + err)
        (r,) = self.station.records(again)
        self.assertEqual((r["code"], r["key"], r["blocks"]), (-104, "recording", 3))
        replay.stop()
        summary = [l for l in replay.lines if l.startswith("replay c:")]
        self.assertTrue(summary and summary[0].endswith("differences=0"), replay.transcript())

    def test_json_puts_only_records_on_standard_output(self):
        exp = simulator.expectations(sample_control(), self.IMAGE)
        simulator.start(self.box, ["name=a" + exp])
        status, out, err = self.station.run(["--yes", "--json"], "\n")
        self.assertEqual(status, 0, out + err)
        lines = out.splitlines()
        self.assertEqual(len(lines), 1, out)
        self.assertEqual(json.loads(lines[0])["key"], "updated")
        self.assertIsNone(json.loads(lines[0])["trace"])
        # Appended beside the kit by default.
        default = os.path.join(self.box.kit, "KPKN63Station-results.jsonl")
        self.assertEqual(self.station.records(default), [json.loads(lines[0])])

    def test_two_flavours_at_once(self):
        exp = simulator.expectations(sample_control(), self.IMAGE)
        sim = simulator.start(self.box, ["name=a" + exp, "name=z,flavour=2" + exp])
        status, out, err = self.station.run(["--yes"], "\n")
        self.assertEqual(status, 0, out + err)
        # The library serves the first flavour for the whole run; the other is named.
        self.assertIn(strings.text(1306).replace("%s", port(self.box, "z", SECONDARY)), out)
        self.assertEqual([os.path.basename(r["device"]) for r in self.station.records(
            os.path.join(self.box.kit, "KPKN63Station-results.jsonl"))], ["a"])
        self.assertEqual(simulator.received(sim, "z").probes, 0)

    def test_ctrl_c_finishes_the_logger_being_written_and_starts_no_other(self):
        exp = simulator.expectations(sample_control(), self.IMAGE)
        sim = simulator.start(self.box, ["name=a" + exp, "name=b" + exp])
        st = self.station.start("--yes", "--jobs", "1", "--results", self.station.results)
        st.send("")
        st.wait_text(port(self.box, "a") + "  " + strings.text(1309))
        st.signal(signal.SIGINT)
        st.wait_text(text_prefix(1319))
        st.signal(signal.SIGINT)  # a second request while a logger is written is refused
        st.wait_text(strings.text(1014))
        self.assertEqual(st.wait_exit(), 0, st.transcript())
        self.assertEqual([r["key"] for r in self.station.records()], ["updated"])
        self.assertEqual(simulator.received(sim, "a").transfers, 1)
        self.assertEqual(simulator.received(sim, "b").transfers, 0)


class StationAutoTest(unittest.TestCase):
    """--auto: a round starts once the attached set has stayed the same for 2 s. Loggers are
    attached and taken off by starting and stopping simulators that serve them at the same
    paths; the station's attach and take-off lines say when it has seen each change."""
    IMAGE = sample_image(3 * 128)

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.station = Station(self.box, self.IMAGE)
        self.exp = simulator.expectations(sample_control(), self.IMAGE)

    def serve(self, names):
        return simulator.start(self.box, [f"name={n}" + self.exp for n in names])

    def seen(self, number, names, start):
        """Waits for the station's attach (1328) or take-off (1329) line of every name."""
        last = start
        for n in names:
            line = strings.text(number).replace("%s", port(self.box, n))
            last = max(last, self.st.wait_text(line, start))
        return last

    def test_restarted_loggers_are_not_written_again_and_refilled_ports_are(self):
        first = self.serve(["p1", "p2"])
        self.st = self.station.start("--yes", "--auto", "--results", self.station.results)
        at = self.st.wait_text(text_prefix(1313))  # the first round's summary
        self.assertEqual(sorted(os.path.basename(r["device"]) for r in self.station.records()),
                         ["p1", "p2"])
        for n in ("p1", "p2"):
            self.assertEqual(simulator.received(first, n).transfers, 1)  # stops the simulator
        at = self.seen(1329, ["p1", "p2"], at)

        # The restarted loggers come back at their ports, beside a new one at p3: only p3 is
        # written, the two are named once.
        second = self.serve(["p1", "p2", "p3"])
        at = self.st.wait_text(text_prefix(1313), at + 1)
        for n in ("p1", "p2"):
            self.st.wait_text(strings.text(1320).replace("%s", port(self.box, n)))
        self.assertEqual(len(self.station.records()), 3)
        for n, transfers in (("p1", 0), ("p2", 0), ("p3", 1)):
            self.assertEqual(simulator.received(second, n).transfers, transfers, n)
        at = self.seen(1329, ["p1", "p2", "p3"], at)

        # Emptied, the ports take new loggers: a round of their own writes them.
        third = self.serve(["p1", "p2"])
        self.st.wait_text(text_prefix(1313), at + 1)
        records = self.station.records()
        self.assertEqual(sorted(os.path.basename(r["device"]) for r in records[3:]), ["p1", "p2"])
        self.assertTrue(all(r["key"] == "updated" for r in records))
        self.st.signal(signal.SIGINT)
        self.assertEqual(self.st.wait_exit(), 0, self.st.transcript())
        for n in ("p1", "p2"):
            self.assertEqual(simulator.received(third, n).transfers, 1)


class StationRefusesTest(unittest.TestCase):
    IMAGE = sample_image(2 * 128)

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.station = Station(self.box, self.IMAGE)
        self.sim = simulator.start(
            self.box, ["name=a" + simulator.expectations(sample_control(), self.IMAGE)])

    def append_hash_of(self, image):
        """Adds a #H# line: the SHA-256 of image, or a value one digit short when image is None."""
        value = "0" * 63 if image is None else hashlib.sha256(image).hexdigest()
        with open(os.path.join(self.box.kit, "UpDateMng.txt"), "a", encoding="latin-1") as f:
            f.write(f"#H# {value}\r\n")

    def test_bad_inputs_touch_no_logger(self):
        kit = self.box.kit
        not_a_dir = os.path.join(self.box.root, "file")
        with open(not_a_dir, "w") as f:
            f.write("x")
        cases = [
            # (name, prepare, args, stdin, status, text)
            ("usage", None, ["--jobs", "0"], "\n", 2, text_prefix(1318)),
            ("no control file", lambda: os.remove(os.path.join(kit, "UpDateMng.txt")),
             ["--yes"], "\n", 2, strings.text(1002)),
            ("empty image", lambda: open(os.path.join(kit, "GM-3hx_Firm.bin"), "wb").close(),
             ["--yes"], "\n", 2, strings.text(1005)),
            # The station's lines are one line each: a line break of a text is shown as \n.
            ("damaged image", lambda: self.append_hash_of(b"another image"), ["--yes"], "\n", 2,
             strings.console(1019)),
            ("malformed hash line", lambda: self.append_hash_of(None), ["--yes"], "\n", 2,
             strings.text(1002)),
            ("results file unwritable", None, ["--yes", "--results", self.box.root], "\n", 2,
             text_prefix(1314)),
            ("trace folder unwritable", None,
             ["--yes", "--traces", os.path.join(not_a_dir, "t")], "\n", 2, text_prefix(1315)),
            ("consent refused", None, [], "n\n\n", 3, strings.text(1325)),
            ("no consent: end of input", None, [], "", 3, strings.text(1325)),
            ("ended before any round", None, ["--yes"], "", 3, text_prefix(1327)),
        ]
        for name, prepare, args, stdin, status, text in cases:
            with self.subTest(name):
                saved = {}
                for n in ("UpDateMng.txt", "GM-3hx_Firm.bin"):
                    with open(os.path.join(kit, n), "rb") as f:
                        saved[n] = f.read()
                if prepare:
                    prepare()
                try:
                    got, out, err = self.station.run(args, stdin)
                finally:
                    for n, data in saved.items():
                        with open(os.path.join(kit, n), "wb") as f:
                            f.write(data)
                self.assertEqual(got, status, out + err)
                self.assertIn(text, out + err)
        received = simulator.received(self.sim, "a")
        self.assertEqual((received.probes, received.transfers), (0, 0))

    def test_a_second_station_and_the_dialog_are_refused_meanwhile(self):
        first = self.station.start("--yes")
        first.wait_text(text_prefix(1303))
        status, out, err = self.station.run(["--yes"], "\n")
        self.assertEqual(status, 3, out + err)
        self.assertIn(strings.text(1316), err)
        # The dialog program is refused as well, and touches no logger.
        self.box.make_kit(control=sample_control(), image=self.IMAGE)
        upd = self.box.start_updater()
        upd.send("u")
        upd.wait_text(strings.first_line(1016))
        upd.send("")
        upd.send("c")
        upd.close_stdin()
        upd.wait_exit()
        first.send("q")
        self.assertEqual(first.wait_exit(), 3, first.transcript())
        self.assertEqual(simulator.received(self.sim, "a").probes, 0)


if __name__ == "__main__":
    unittest.main()
