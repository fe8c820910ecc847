"""KPKN63Station end to end: real kplogger-sim processes serve the loggers, the station runs in a
kit folder of its own, and the results file, the trace files, the simulators' summaries and the
exit status are checked."""

import datetime
import hashlib
import json
import os
import signal
import unittest

from harness import START_TIMEOUT, Sandbox, binary, sample_control, sample_image
import simulator
import strings
from station_kit import KEYS, SECONDARY, Station, fill, port, text_prefix


def iso(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")


class StationRoundTest(unittest.TestCase):
    IMAGE = sample_image(7 * 128 + 33)  # 8 blocks, the last one partly filled

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.station = Station(self.box, self.IMAGE)

    def check_record(self, r, name, label, code, key, message, blocks, trace=True):
        self.assertEqual(list(r), KEYS)
        self.assertEqual(r["device"], port(self.box, name))
        self.assertEqual(r["port"], label)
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
        lines = out.splitlines()
        # Each port gets its label in the order first seen; its path is shown once, with it.
        for label, name in (("P1", "a"), ("P2", "b"), ("P3", "c"), ("P4", "d"), ("P5", "e")):
            self.assertIn(fill("IDS_STATION_ATTACHED", f"{label} {port(self.box, name)}"), lines)
            self.assertEqual(1, out.count(port(self.box, name)), out)
        # The other model is named by its label, and gets no record.
        self.assertIn(fill("IDS_STATION_OTHER_MODEL", 30, "P2"), lines)

        records = {os.path.basename(r["device"]): r for r in self.station.records()}
        self.assertEqual(sorted(records), ["a", "c", "d", "e"], out + err)
        self.check_record(records["a"], "a", "P1", 0, "updated", strings.IDS_UPDATE_SUCCEEDED, 8)
        self.check_record(records["e"], "e", "P5", 0, "updated", strings.IDS_UPDATE_SUCCEEDED, 8)
        self.check_record(records["c"], "c", "P3", -104, "recording", strings.IDS_ERR_RECORDING, 3)
        # Gone after answering block 2: blocks 0 to 2 were acknowledged.
        self.check_record(records["d"], "d", "P4", records["d"]["code"], "removed",
                          strings.IDS_STATION_REMOVED, 3)
        self.assertLess(records["d"]["code"], 0)
        # In a pipe every event is a line: the states of each logger written, by its label.
        for label in ("P1", "P3", "P4", "P5"):
            self.assertIn(f"{label} {strings.IDS_STATION_WRITING} ", out)
        self.assertIn(f"P1 {strings.IDS_STATION_DONE} 8/8 ", out)
        self.assertIn(f"P3 {strings.IDS_STATION_FAILED} 3/8 ", out)

        # The round's summary and the run's: each logger once, the failed ports with their codes
        # and messages.
        failed = [fill("IDS_STATION_FAILED_PORT", "P3", -104, strings.IDS_ERR_RECORDING,
                       "recording"),
                  fill("IDS_STATION_FAILED_PORT", "P4", records["d"]["code"],
                       strings.IDS_STATION_REMOVED, "removed")]
        at = lines.index(fill("IDS_STATION_SUMMARY", 2, 2, 1))
        self.assertEqual(lines[at + 1:at + 3], failed)
        at = lines.index(fill("IDS_STATION_BYE", 2, 2, 1))
        self.assertEqual(lines[at + 1:at + 3], failed)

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
        self.assertEqual((r["code"], r["key"], r["blocks"], r["port"]), (-104, "recording", 3, "P1"))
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
        status, out, err = self.station.run(["--yes"], "\n\n")
        self.assertEqual(status, 0, out + err)
        lines = out.splitlines()
        # The library serves the first flavour for the whole run; the other is named as such,
        # once, and never as taken off: it is still there.
        self.assertIn(fill("IDS_STATION_ATTACHED", "P2 " + port(self.box, "z", SECONDARY)), lines)
        self.assertEqual([l for l in lines if "P2" in l],
                         [fill("IDS_STATION_ATTACHED", "P2 " + port(self.box, "z", SECONDARY)),
                          fill("IDS_STATION_OTHER_FLAVOUR", "P2")])
        self.assertEqual([os.path.basename(r["device"]) for r in self.station.records(
            self.station.default_results)], ["a"])
        self.assertIn(fill("IDS_STATION_SUMMARY", 1, 0, 1), lines)
        self.assertIn(fill("IDS_STATION_BYE", 1, 0, 1), lines)
        self.assertEqual(simulator.received(sim, "z").probes, 0)

    def test_ctrl_c_finishes_the_logger_being_written_and_starts_no_other(self):
        exp = simulator.expectations(sample_control(), self.IMAGE)
        sim = simulator.start(self.box, ["name=a" + exp, "name=b" + exp])
        st = self.station.start("--yes", "--jobs", "1", "--results", self.station.results)
        st.send("")
        st.wait_text("P1 " + strings.IDS_STATION_WRITING)
        st.signal(signal.SIGINT)
        st.wait_text(text_prefix("IDS_STATION_STOPPING"))
        st.signal(signal.SIGINT)  # a second request while a logger is written is refused
        st.wait_text(strings.IDS_CANNOT_CLOSE_NOW)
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
            # p1 is the first port seen (P1), and so on; the first line names its path too.
            text = fill(number, "P" + n[1:])
            last = max(last, self.st.wait_line(
                lambda l, t=text: l == t or l.startswith(t + " "), start, what=repr(text)))
        return last

    def test_restarted_loggers_are_not_written_again_and_refilled_ports_are(self):
        first = self.serve(["p1", "p2"])
        self.st = self.station.start("--yes", "--auto", "--results", self.station.results)
        at = self.st.wait_text(text_prefix("IDS_STATION_SUMMARY"))  # the first round's summary
        self.assertEqual(sorted(os.path.basename(r["device"]) for r in self.station.records()),
                         ["p1", "p2"])
        for n in ("p1", "p2"):
            self.assertEqual(simulator.received(first, n).transfers, 1)  # stops the simulator
        at = self.seen("IDS_STATION_TAKEN_OFF", ["p1", "p2"], at)

        # The restarted loggers come back at their ports, beside a new one at p3: only p3 is
        # written, the two are named once.
        second = self.serve(["p1", "p2", "p3"])
        at = self.st.wait_text(text_prefix("IDS_STATION_SUMMARY"), at + 1)
        for n in ("p1", "p2"):
            self.st.wait_text(fill("IDS_STATION_NOT_AGAIN", "P" + n[1:]))
        self.assertEqual(len(self.station.records()), 3)
        for n, transfers in (("p1", 0), ("p2", 0), ("p3", 1)):
            self.assertEqual(simulator.received(second, n).transfers, transfers, n)
        at = self.seen("IDS_STATION_TAKEN_OFF", ["p1", "p2", "p3"], at)

        # Emptied, the ports take new loggers: a round of their own writes them.
        third = self.serve(["p1", "p2"])
        self.st.wait_text(text_prefix("IDS_STATION_SUMMARY"), at + 1)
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
            # (name, prepare, args, stdin, status, text, error word with --json)
            ("usage", None, ["--jobs", "0"], "\n", 2, text_prefix("IDS_STATION_USAGE_ERROR"),
             "usage"),
            ("unknown option", None, ["--fast"], "\n", 2, text_prefix("IDS_STATION_USAGE_ERROR"),
             "usage"),
            ("no control file", lambda: os.remove(os.path.join(kit, "UpDateMng.txt")),
             ["--yes"], "\n", 2, strings.IDS_BAD_CONTROL_FILE, "control-file"),
            ("empty image", lambda: open(os.path.join(kit, "GM-3hx_Firm.bin"), "wb").close(),
             ["--yes"], "\n", 2, strings.IDS_FIRMWARE_UNREADABLE, "image-unreadable"),
            # A text's line break is a line break, in a pipe too.
            ("damaged image", lambda: self.append_hash_of(b"another image"), ["--yes"], "\n", 2,
             strings.IDS_IMAGE_DAMAGED, "image-damaged"),
            ("malformed hash line", lambda: self.append_hash_of(None), ["--yes"], "\n", 2,
             strings.IDS_BAD_CONTROL_FILE, "control-file"),
            ("results file unwritable", None, ["--yes", "--results", self.box.root], "\n", 2,
             text_prefix("IDS_STATION_RESULTS_UNWRITABLE"), "results-unwritable"),
            ("trace folder unwritable", None,
             ["--yes", "--traces", os.path.join(not_a_dir, "t")], "\n", 2,
             text_prefix("IDS_STATION_TRACES_UNWRITABLE"),
             "traces-unwritable"),
            ("consent refused", None, [], "n\n\n", 3, strings.IDS_STATION_DECLINED, None),
            ("no consent: end of input", None, [], "", 3, strings.IDS_STATION_DECLINED, None),
            ("ended before any round", None, ["--yes"], "", 3, text_prefix("IDS_STATION_BYE"),
             None),
        ]
        for name, prepare, args, stdin, status, text, error in cases:
            for json_out in (False, True):
                with self.subTest(name, json=json_out):
                    saved = {}
                    for n in ("UpDateMng.txt", "GM-3hx_Firm.bin"):
                        with open(os.path.join(kit, n), "rb") as f:
                            saved[n] = f.read()
                    if prepare:
                        prepare()
                    try:
                        got, out, err = self.station.run(args + ["--json"] * json_out, stdin)
                    finally:
                        for n, data in saved.items():
                            with open(os.path.join(kit, n), "wb") as f:
                                f.write(data)
                    self.assertEqual(got, status, out + err)
                    self.assertIn(text, err if json_out else out + err)
                    # No literal "\n" for people (JSON has its own escapes).
                    self.assertNotIn("\\n", err if json_out else out + err)
                    if not json_out:
                        continue
                    if error is None:
                        self.assertEqual(out, "")
                        continue
                    # With --json a script reads the error on standard output: one object.
                    (line,) = out.splitlines()
                    got_error = json.loads(line)
                    self.assertEqual(list(got_error), ["error", "message"])
                    self.assertEqual(got_error["error"], error)
                    self.assertIn(text, got_error["message"])
                    self.assertIn(got_error["message"], err)
        received = simulator.received(self.sim, "a")
        self.assertEqual((received.probes, received.transfers), (0, 0))

    def test_help_is_read_as_it_was_written(self):
        for args in (["--help"], ["-h"]):
            with self.subTest(args[0]):
                status, out, err = self.station.run(args)
                self.assertEqual((status, err), (0, ""))
                # Into a pipe: real line breaks, as the string table has them.
                self.assertEqual(out, strings.IDS_STATION_HELP + "\n")
                self.assertIn("--list", out)
        # "/?" is the help on Windows only; here it could be a path.
        status, out, err = self.station.run(["/?"])
        self.assertEqual(status, 2, out + err)

    def test_a_second_station_and_the_dialog_are_refused_meanwhile(self):
        first = self.station.start("--yes")
        first.wait_text(text_prefix("IDS_STATION_PROMPT"))
        status, out, err = self.station.run(["--yes"], "\n")
        self.assertEqual(status, 3, out + err)
        self.assertIn(strings.IDS_STATION_BUSY, err)
        # A list probes: it waits for the lock like a round, and a script reads why on standard
        # output with --json.
        status, out, err = self.station.run(["--list"])
        self.assertEqual((status, out), (3, ""), err)
        self.assertIn(strings.IDS_STATION_BUSY, err)
        status, out, err = self.station.run(["--list", "--json"])
        self.assertEqual(status, 3, out + err)
        self.assertEqual(json.loads(out), {"error": "busy", "message": strings.IDS_STATION_BUSY})
        # The dialog program is refused as well, and touches no logger.
        self.box.make_kit(control=sample_control(), image=self.IMAGE)
        upd = self.box.start_updater()
        upd.send("u")
        upd.wait_text(strings.first_line("IDS_LOGGER_BUSY"))
        upd.send("")
        upd.send("c")
        upd.close_stdin()
        upd.wait_exit()
        first.send("q")
        self.assertEqual(first.wait_exit(), 3, first.transcript())
        self.assertEqual(simulator.received(self.sim, "a").probes, 0)


class StationSummaryTest(unittest.TestCase):
    """What the run says at its end: every logger once, by its latest result; and --quiet says
    the results and the summaries, nothing else."""
    IMAGE = sample_image(5 * 128)

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.station = Station(self.box, self.IMAGE)
        self.exp = simulator.expectations(sample_control(), self.IMAGE)

    def test_two_rounds_count_each_logger_once(self):
        # a is updated in the first round and named in the second; c fails in both.
        sim = simulator.start(self.box, ["name=a" + self.exp, "name=c,fault=status9@3" + self.exp])
        status, out, err = self.station.run(["--yes", "--results", self.station.results],
                                            "\n\n")
        self.assertEqual(status, 1, out + err)
        lines = out.splitlines()
        failed = fill("IDS_STATION_FAILED_PORT", "P2", -104, strings.IDS_ERR_RECORDING, "recording")
        first = lines.index(fill("IDS_STATION_SUMMARY", 1, 1, 0))
        self.assertEqual(lines[first + 1], failed)
        second = lines.index(fill("IDS_STATION_SUMMARY", 0, 1, 1), first + 1)
        self.assertEqual(lines[second + 1], failed)
        self.assertIn(fill("IDS_STATION_NOT_AGAIN", "P1"), lines[first:second])
        end = lines.index(fill("IDS_STATION_BYE", 1, 1, 0), second + 1)
        self.assertEqual(lines[end + 1:], [failed])
        self.assertEqual([r["key"] for r in self.station.records()],
                         ["recording", "updated", "recording"]
                         if self.station.records()[0]["port"] == "P2" else
                         ["updated", "recording", "recording"])
        self.assertEqual(simulator.received(sim, "a").transfers, 1)
        self.assertEqual(simulator.received(sim, "c").transfers, 2)

    def test_quiet_shows_the_results_and_the_summaries(self):
        sim = simulator.start(self.box, ["name=a" + self.exp, "name=b,model=30",
                                         "name=c,fault=status9@3" + self.exp])
        status, out, err = self.station.run(["--yes", "--quiet"], "\n")
        self.assertEqual((status, err), (1, ""), out)
        lines = out.splitlines()
        failed = fill("IDS_STATION_FAILED_PORT", "P3", -104, strings.IDS_ERR_RECORDING, "recording")
        self.assertEqual(len(lines), 6, out)
        self.assertEqual(sorted(lines[:2]), sorted(lines[:2], key=lambda l: l[:2]))
        self.assertTrue(lines[0].startswith(("P1 " + strings.IDS_STATION_DONE + " 5/5 ",
                                             "P3 " + strings.IDS_STATION_FAILED + " 3/5 ")), out)
        self.assertEqual({l.split(" ", 2)[1] for l in lines[:2]},
                         {strings.IDS_STATION_DONE, strings.IDS_STATION_FAILED})
        self.assertEqual(lines[2:], [fill("IDS_STATION_SUMMARY", 1, 1, 1), failed,
                                     fill("IDS_STATION_BYE", 1, 1, 1), failed])
        self.assertEqual(simulator.received(sim, "a").transfers, 1)

    def test_quiet_json_puts_out_the_records_alone(self):
        simulator.start(self.box, ["name=a" + self.exp, "name=b,model=30"])
        status, out, err = self.station.run(["--yes", "--quiet", "--json"], "\n")
        self.assertEqual((status, err), (0, ""), out)
        (line,) = out.splitlines()
        self.assertEqual(json.loads(line)["port"], "P1")


if __name__ == "__main__":
    unittest.main()
