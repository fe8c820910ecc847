"""KPKN63Station --list end to end: every attached logger probed once, as a round would, and
listed by its port label; nothing written to any logger, no record, no kit and no consent needed."""

import json
import os
import unittest

from harness import Sandbox, sample_image
import simulator
import strings
from station_kit import PRIMARY, SECONDARY, Station, fill, port

# a and b are targets, c another model, d does not open its pipes, e does not answer the probe,
# z is of the other driver flavour: the library serves the first flavour in this run.
LOGGERS = ["name=a", "name=b,model=27", "name=c,model=30", "name=d,fault=nopipe",
           "name=e,fault=noanswer@probe", "name=z,flavour=2"]


class StationListTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.station = Station(self.box, sample_image(128))
        # No kit is needed: the list touches neither the control file nor the image.
        for name in ("UpDateMng.txt", "GM-3hx_Firm.bin"):
            os.remove(os.path.join(self.box.kit, name))
        self.sim = simulator.start(self.box, LOGGERS)

    def check_nothing_written(self):
        self.assertFalse(os.path.exists(self.station.default_results))
        probes = {"a": 1, "b": 1, "c": 1, "d": 0, "e": 1, "z": 0}
        for name, expected in probes.items():
            got = simulator.received(self.sim, name)
            self.assertEqual((got.probes, got.transfers, got.restarts), (expected, 0, 0), name)

    def test_lists_every_logger_by_its_label_and_writes_none(self):
        status, out, err = self.station.run(["--list"])
        self.assertEqual((status, err), (0, ""), out)
        what = {
            "a": fill("IDS_STATION_LIST_TARGET", 26), "b": fill("IDS_STATION_LIST_TARGET", 27),
            "c": fill("IDS_STATION_LIST_OTHER_MODEL", 30), "d": strings.IDS_STATION_LIST_NO_PIPES,
            "e": strings.IDS_STATION_LIST_NO_ANSWER, "z": strings.IDS_STATION_LIST_OTHER_FLAVOUR,
        }
        expected = []
        for i, name in enumerate("abcdez"):
            flavour = 2 if name == "z" else 1
            path = port(self.box, name, SECONDARY if flavour == 2 else PRIMARY)
            expected.append(fill("IDS_STATION_LIST_LINE", f"P{i + 1}", path, flavour, what[name]))
        expected.append(fill("IDS_STATION_LIST_COUNT", 6, 2))
        self.assertEqual(out.splitlines(), expected)
        self.check_nothing_written()

    def test_json_gives_one_object_per_logger_that_opened(self):
        status, out, err = self.station.run(["--list", "--json"])
        self.assertEqual(status, 0, out + err)
        objects = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(objects, [
            {"port": "P1", "device": port(self.box, "a"), "flavour": 1, "model": 26,
             "target": True},
            {"port": "P2", "device": port(self.box, "b"), "flavour": 1, "model": 27,
             "target": True},
            {"port": "P3", "device": port(self.box, "c"), "flavour": 1, "model": 30,
             "target": False},
            {"port": "P5", "device": port(self.box, "e"), "flavour": 1, "model": None,
             "target": False},
        ])
        self.assertEqual([list(o) for o in objects][0],
                         ["port", "device", "flavour", "model", "target"])
        # The ones that did not open are named for people, on the error stream.
        self.assertIn(fill("IDS_STATION_LIST_LINE", "P4", port(self.box, "d"), 1,
                           strings.IDS_STATION_LIST_NO_PIPES), err)
        self.assertIn(fill("IDS_STATION_LIST_LINE", "P6", port(self.box, "z", SECONDARY), 2,
                           strings.IDS_STATION_LIST_OTHER_FLAVOUR), err)
        self.check_nothing_written()

    def test_quiet_json_lists_the_objects_alone(self):
        status, out, err = self.station.run(["--list", "--json", "--quiet"])
        self.assertEqual((status, err), (0, ""), out)
        self.assertEqual([json.loads(line)["port"] for line in out.splitlines()],
                         ["P1", "P2", "P3", "P5"])
        self.check_nothing_written()


class StationListWithoutRootTest(unittest.TestCase):
    def test_no_device_root_is_no_logger_attached(self):
        box = Sandbox()
        self.addCleanup(box.close)
        station = Station(box, sample_image(128))
        box.env["HXLINKKIT_DEVICE_ROOT"] = os.path.join(box.root, "no-such-root")
        status, out, err = station.run(["--list"])
        self.assertEqual((status, err, out.splitlines()),
                         (0, "", [fill("IDS_STATION_LIST_COUNT", 0, 0)]))
        status, out, err = station.run(["--list", "--json"])
        self.assertEqual((status, out), (0, ""), err)


if __name__ == "__main__":
    unittest.main()
