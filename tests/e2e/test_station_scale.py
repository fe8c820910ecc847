"""KPKN63Station with a bench full of loggers: 64 in one round, the library's table of 100 and
beyond it, a probe that stalls while the others are written, loggers attached and taken off while
a round probes, and fewer jobs than loggers."""

import os
import unittest

from harness import Sandbox, sample_control, sample_image
import simulator
import strings
from station_kit import Station, fill, port


def names(count, prefix="n"):
    return [f"{prefix}{i:03d}" for i in range(count)]


class StationScaleTest(unittest.TestCase):
    IMAGE = sample_image(2 * 128 + 5)  # three blocks: a round takes about 2.2 s

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.station = Station(self.box, self.IMAGE)
        self.exp = simulator.expectations(sample_control(), self.IMAGE)

    def serve(self, loggers):
        return simulator.start(self.box, [f"name={n}" + self.exp if "," not in n else n
                                          for n in loggers])

    def check_updated(self, sim, loggers, records, probes=1):
        """Each of loggers probed (once a round), written once, whole, and restarted."""
        updated = {os.path.basename(r["device"]) for r in records if r["key"] == "updated"}
        self.assertEqual(updated, set(loggers))
        for n in loggers:
            got = simulator.received(sim, n)
            self.assertEqual((got.probes, got.transfers, got.restart_after_last),
                             (probes, 1, True), n)
            self.assertEqual(got.image, self.IMAGE, n)

    def test_sixty_four_loggers_in_one_round(self):
        loggers = names(64)
        sim = self.serve(loggers)
        status, out, err = self.station.run(["--yes", "--results", self.station.results], "\n")
        self.assertEqual(status, 0, out + err)
        records = self.station.records()
        self.assertEqual(len(records), 64)
        # Labelled in the library's order, each port once.
        self.assertEqual(sorted(r["port"] for r in records),
                         sorted(f"P{i + 1}" for i in range(64)))
        for r in records:
            self.assertEqual(r["port"], "P" + str(int(os.path.basename(r["device"])[1:]) + 1))
        self.assertIn(fill("IDS_STATION_SUMMARY", 64, 0, 0), out.splitlines())
        self.check_updated(sim, loggers, records)

    def test_beyond_the_table_loggers_are_named_and_counted(self):
        loggers = names(120)
        sim = self.serve(loggers)
        status, out, err = self.station.run(["--yes", "--results", self.station.results], "\n",
                                            timeout=120)
        self.assertEqual(status, 0, out + err)
        lines = out.splitlines()
        # Their paths were shown when they were first seen.
        beyond = " ".join(f"P{i + 1}" for i in range(100, 120))
        self.assertIn(fill("IDS_STATION_BEYOND_TABLE", 20, beyond), lines)
        self.assertIn(fill("IDS_STATION_SUMMARY", 100, 0, 20), lines)
        self.assertIn(fill("IDS_STATION_BYE", 100, 0, 20), lines)
        self.check_updated(sim, loggers[:100], self.station.records())
        for n in loggers[100:]:
            self.assertEqual(simulator.received(sim, n).probes, 0, n)

    def test_a_stalled_probe_does_not_hold_up_the_others(self):
        # n000 answers no probe: the probe waits its whole receive bound (2 s) while the 63
        # others are probed and written.
        loggers = names(64)
        sim = self.serve(["name=n000,fault=noanswer@probe"] + loggers[1:])
        status, out, err = self.station.run(["--yes", "--results", self.station.results], "\n")
        self.assertEqual(status, 0, out + err)
        lines = out.splitlines()
        stalled = lines.index(fill("IDS_STATION_PROBE_NO_ANSWER", "P1"))
        writing = [i for i, l in enumerate(lines) if l.startswith("P") and
                   l.split(" ")[1:2] == [strings.IDS_STATION_WRITING]]
        self.assertEqual(len(writing), 63, out)
        # Every other logger was being written before the stalled probe gave up.
        self.assertLess(max(writing), stalled, out)
        self.assertIn(fill("IDS_STATION_SUMMARY", 63, 0, 1), lines)
        self.check_updated(sim, loggers[1:], self.station.records())
        got = simulator.received(sim, "n000")
        self.assertEqual((got.probes, got.transfers), (1, 0))

    def test_loggers_attached_and_taken_off_while_a_round_probes(self):
        first = self.serve(["a1", "a2", "a3", "a4"])
        # b1 and b2 answer their probes only after 1.5 s: they are taken off meanwhile.
        leaving = self.serve([f"name=b{i},fault=late:1500@probe" + self.exp for i in (1, 2)])
        st = self.station.start("--yes", "--results", self.station.results)
        st.wait_text(fill("IDS_STATION_ATTACHED", "P6 " + port(self.box, "b2")))
        st.send("")
        st.wait_text("P1 " + strings.IDS_STATION_WRITING)
        for n in ("b1", "b2"):
            self.assertEqual(simulator.received(leaving, n).transfers, 0)  # stops them
        # c1 comes while the round runs: it is seen, and left for the next round.
        joining = self.serve(["c1"])
        st.wait_text(fill("IDS_STATION_ATTACHED", "P7 " + port(self.box, "c1")))
        at = st.wait_text(fill("IDS_STATION_SUMMARY", 4, 0, 2))
        lines = st.snapshot()
        for label in ("P5", "P6"):
            self.assertIn(fill("IDS_STATION_PROBE_REMOVED", label), lines)
        st.send("")
        st.wait_text(fill("IDS_STATION_SUMMARY", 1, 0, 4), at + 1)
        st.send("q")
        self.assertEqual(st.wait_exit(), 0, st.transcript())
        records = self.station.records()
        self.assertEqual(sorted(r["port"] for r in records), ["P1", "P2", "P3", "P4", "P7"])
        # a1 to a4 are probed in both rounds, written in the first only.
        self.check_updated(first, ["a1", "a2", "a3", "a4"],
                           [r for r in records if r["port"] != "P7"], probes=2)
        self.check_updated(joining, ["c1"], [r for r in records if r["port"] == "P7"])

    def test_fewer_jobs_than_loggers(self):
        loggers = names(6)
        sim = self.serve(loggers)
        status, out, err = self.station.run(["--yes", "--jobs", "2", "--results",
                                             self.station.results], "\n")
        self.assertEqual(status, 0, out + err)
        records = self.station.records()
        # Written two at a time in port order: the records come in pairs of the ports' order.
        self.assertEqual(sorted(r["port"] for r in records[:2]), ["P1", "P2"])
        self.assertIn(fill("IDS_STATION_SUMMARY", 6, 0, 0), out.splitlines())
        self.check_updated(sim, loggers, records)


if __name__ == "__main__":
    unittest.main()
