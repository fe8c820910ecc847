"""kplogger-sim as the tests use it: loggers from spec strings, each saving what it received;
stopping it yields its summary (see kplogger-sim --help for the output format)."""

import os
import re
from dataclasses import dataclass, field

from harness import START_TIMEOUT, binary

SUMMARY = re.compile(
    r"^summary (?P<name>\S+): probes=(?P<probes>\d+) transfers=(?P<transfers>\d+) "
    r"blocks=(?P<blocks>\d+) checksum-errors=(?P<errors>\d+) image-bytes=(?P<bytes>\d+) "
    r"restart=(?P<restart>yes|no) complete=(?P<complete>yes|no)$")


@dataclass
class Received:
    probes: int = 0
    transfers: int = 0
    blocks: int = 0
    checksum_errors: int = 0
    restarts: int = 0  # 1 when at least one restart command came
    restart_after_last: bool = False  # the last block arrived, sums held, then a restart
    controls: list = field(default_factory=list)  # control codes of device I/O controls
    image: bytes = None  # the image the latest transfer left, None when no block arrived


def name_of(spec):
    for item in spec.split(","):
        if item.startswith("name="):
            return item[5:]
    return "kp63"


def start(box, specs):
    argv = [binary("kplogger-sim")]
    names = []
    for spec in specs:
        name = name_of(spec)
        names.append(name)
        argv += ["--logger", spec, "--save", f"{name}={save_path(box, name)}"]
    sim = box.start("kplogger-sim", argv)
    sim.wait_line(lambda l: l == "ready", timeout=START_TIMEOUT, what="ready")
    sim.box = box
    sim.names = names
    sim.results = None
    return sim


def save_path(box, name):
    return os.path.join(box.root, f"received-{name}.bin")


def received(sim, name=None):
    """What logger name (default: the first) received. Stops the simulator the first time."""
    if sim is None:
        return Received()
    if sim.results is None:
        sim.stop()
        if sim.proc.returncode != 0:
            raise AssertionError(f"kplogger-sim ended with {sim.proc.returncode}\n"
                                 + sim.transcript())
        sim.results = {}
        for n in sim.names:
            sim.results[n] = Received()
            path = save_path(sim.box, n)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    sim.results[n].image = f.read()
        for line in sim.lines:
            m = SUMMARY.match(line)
            if m:
                r = sim.results[m["name"]]
                r.probes = int(m["probes"])
                r.transfers = int(m["transfers"])
                r.blocks = int(m["blocks"])
                r.checksum_errors = int(m["errors"])
                r.restarts = 1 if m["restart"] == "yes" else 0
                r.restart_after_last = m["complete"] == "yes"
            m = re.match(r"^\[(\S+)\] control 0x([0-9a-f]+)$", line)
            if m:
                sim.results[m[1]].controls.append(int(m[2], 16))
        missing = [n for n in sim.names if not any(
            l.startswith(f"summary {n}:") for l in sim.lines)]
        if missing:
            raise AssertionError(f"no summary for {missing}\n" + sim.transcript())
    return sim.results[name or sim.names[0]]
