"""KPKN63Station as the end-to-end tests run it: a kit folder of its own in a sandbox, its results
and traces beside, and what its texts look like."""

import json
import os
import re
import shutil
import subprocess

from harness import STEP_TIMEOUT, binary, sample_control
import strings

PRIMARY = "{483828F9-87D8-4176-86A1-897A4A532105}"
SECONDARY = "{89E44822-D3AD-4713-BFFB-18F70ECF2924}"
KEYS = ["start", "end", "port", "device", "flavour", "model", "code", "key", "message", "blocks",
        "total", "ms", "sha256", "version", "trace"]
# The states a row shows while a logger is in the round (probing, waiting, writing, restarting).
ROW_STATES = [strings.IDS_STATION_PROBING, strings.IDS_STATION_WAITING, strings.IDS_STATION_WRITING,
              strings.IDS_STATION_RESTARTING]
ROW = re.compile(r"^P\d+ (" + "|".join(ROW_STATES) + r")( |$)")


def text_prefix(name):
    """The part of a text before its first placeholder."""
    return re.split(r"%[sd]", strings.text(name))[0]


def fill(name, *values):
    """Entry name with its %s and %d filled in, in order."""
    return strings.filled(name, *values)


def port(box, name, flavour_dir=PRIMARY):
    return os.path.join(box.device_root, flavour_dir, name)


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
        self.default_results = os.path.join(box.kit, "KPKN63Station-results.jsonl")

    @property
    def exe(self):
        return os.path.join(self.box.kit, "KPKN63Station")

    def start(self, *args):
        return self.box.start("KPKN63Station", [self.exe, *args], stdin=True, cwd=self.box.root)

    def run(self, args, stdin="", timeout=STEP_TIMEOUT):
        """Runs it to its end with the given input; (exit status, stdout, stderr)."""
        p = subprocess.run([self.exe, *args], input=stdin.encode(), capture_output=True,
                           env=self.box.env, cwd=self.box.root, timeout=timeout)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def records(self, path=None):
        path = path or self.results
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]
