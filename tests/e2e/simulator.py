"""kplogger-sim as the tests use it: loggers from their descriptions, each saving what it received;
stopping it yields its summary (see kplogger-sim --help for the output format)."""

import os
import re
from dataclasses import dataclass, field

from harness import START_TIMEOUT, binary

SUMMARY = re.compile(
    r"^summary (?P<name>\S+): probes=(?P<probes>\d+) transfers=(?P<transfers>\d+) "
    r"blocks=(?P<blocks>\d+) checksum-errors=(?P<errors>\d+) image-bytes=(?P<bytes>\d+) "
    r"restart=(?P<restart>yes|no) complete=(?P<complete>yes|no) "
    r"violations=(?P<violations>\d+)(?: \(first: (?P<first>.*)\))?$")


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
    violations: int = 0  # frames the logger refused for breaking the protocol
    first_violation: str = ""


def name_of(description):
    for item in description.split(","):
        if item.startswith("name="):
            return item[5:]
    return "kp63"


def expectations(control, image):
    """Logger description items that tell the simulator what the update must carry: the values
    of a control file in the simple form of harness.sample_control (one "#T# value" per line), and
    the image's length. Empty when there is nothing to expect."""
    if control is None or image is None:
        return ""
    text = control.decode("latin-1") if isinstance(control, bytes) else control
    values = {}
    for line in text.splitlines():
        if len(line) > 4 and line[:3] in ("#V#", "#X#", "#Y#", "#E#", "#C#"):
            values[line[1]] = line[4:]
    if set(values) != set("VXYEC"):
        return ""
    major, _, minor = values["V"].strip().partition(".")
    version = (int(major or 0) * 100 + int(minor or 0)) & 0xFFFF
    items = [f"x={int(values['X'], 16) & 0xFFFFFFFF:x}", f"y={int(values['Y'], 16) & 0xFFFFFFFF:x}",
             f"e={int(values['E'], 16) & 0xFFFFFFFF:x}", f"c={int(values['C']) & 0xFFFFFFFF}",
             f"version={version}"]
    if image:
        items.append(f"length={len(image)}")
    return "," + ",".join(items)


def start(box, descriptions, allow_violations=False):
    """allow_violations: the test sends frames that break the protocol on purpose; otherwise
    received() fails the test on any frame the simulated logger refused."""
    argv = [binary("kplogger-sim")]
    names = []
    for description in descriptions:
        name = name_of(description)
        names.append(name)
        argv += ["--logger", description, "--save", f"{name}={save_path(box, name)}"]
    sim = box.start("kplogger-sim", argv)
    sim.wait_line(lambda l: l == "ready", timeout=START_TIMEOUT, what="ready")
    sim.box = box
    sim.names = names
    sim.results = None
    sim.allow_violations = allow_violations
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
                r.violations = int(m["violations"])
                r.first_violation = m["first"] or ""
            m = re.match(r"^\[(\S+)\] control 0x([0-9a-f]+)$", line)
            if m:
                sim.results[m[1]].controls.append(int(m[2], 16))
        missing = [n for n in sim.names if not any(
            l.startswith(f"summary {n}:") for l in sim.lines)]
        if missing:
            raise AssertionError(f"no summary for {missing}\n" + sim.transcript())
        broken = [f"{n}: {r.violations} frame(s), first: {r.first_violation}"
                  for n, r in sim.results.items() if r.violations]
        if broken and not sim.allow_violations:
            raise AssertionError("the simulated logger refused frames that break the protocol:\n"
                                 + "\n".join(broken) + "\n" + sim.transcript())
    return sim.results[name or sim.names[0]]
