#!/usr/bin/env python3
"""Station rounds in real time: KPKN63Station against kplogger-sim on the POSIX stand-in.

For each count of loggers it runs one round of that many loggers of B blocks, and one round of a
logger alone, and reports each round's span as a service technician sees it: from the Enter that
starts the round (written once the station has seen every logger attached and waits at its
prompt) to the last record of the round (read from the station's standard output, --json, stamped
as it arrives); the ratio of the two spans; and the station's processor time within the round
over the round's wall time, per logger. It reports only: a round in which a logger is not updated
whole is marked failed.

usage: station_round.py BIN_DIR [--loggers 1,8,32,64] [--blocks 256] [--repeat 1]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache folder beside the sources
from whole_update import Lines, make_image, sandbox, start_sim, stop  # noqa: E402

STEP_TIMEOUT = 300.0
TICKS = os.sysconf("SC_CLK_TCK")
MAX_LOGGERS = 100


def logger_names(count):
    """Names for any count up to the library's 100: n000, n001, ... (sorted as numbered)."""
    if not 1 <= count <= MAX_LOGGERS:
        raise ValueError(f"1 to {MAX_LOGGERS} loggers, not {count}")
    return [f"n{i:03d}" for i in range(count)]


def make_kit(bin_dir, kit, blocks):
    os.mkdir(kit)
    for name in ("KPKN63Station", "libHxLinkKit.so"):
        shutil.copy2(os.path.join(bin_dir, name), kit)
    with open(os.path.join(kit, "UpDateMng.txt"), "w") as f:
        f.write("#V# 1.02\r\n#X# 8000\r\n#Y# 1234\r\n#E# 5A5A\r\n#C# 77\r\n")
    with open(os.path.join(kit, "GM-3hx_Firm.bin"), "wb") as f:
        f.write(make_image(blocks * 128 - 51))


def cpu_seconds(pid):
    """utime + stime of a live process, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wait_count(lines, predicate, count, timeout=STEP_TIMEOUT):
    """The stamps of the first count lines that satisfy predicate; None when they do not come."""
    deadline = time.monotonic() + timeout
    with lines.cond:
        while True:
            got = [t for t, line in lines.items if predicate(line)]
            if len(got) >= count:
                return got[:count]
            left = deadline - time.monotonic()
            if lines.ended or left <= 0:
                return None
            lines.cond.wait(min(left, 0.5))


def run_round(bin_dir, loggers, blocks):
    root = tempfile.mkdtemp(prefix="hx-bench-")
    procs = []
    try:
        env = sandbox(root)
        kit = os.path.join(root, "kit")
        make_kit(bin_dir, kit, blocks)
        names = logger_names(loggers)
        started_sim = start_sim(bin_dir, [f"name={n},flavour=1,model=26" for n in names], env,
                                procs)
        if started_sim is None:
            return {"error": "kplogger-sim did not start"}
        sim, sim_lines = started_sim

        station = subprocess.Popen([os.path.join(kit, "KPKN63Station"), "--yes", "--json"],
                                   env=env, cwd=root, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        procs.append(station)
        records = Lines(station.stdout)
        messages = Lines(station.stderr)
        # Ready: every logger's attach line has come (the station has looked at the ports and
        # waits for Enter).
        device_dir = "{483828F9-87D8-4176-86A1-897A4A532105}/"
        if wait_count(messages, lambda l: device_dir in l, loggers, timeout=60) is None:
            return {"error": "the station did not see the loggers"}
        time.sleep(0.5)  # past the look that printed them
        cpu0 = cpu_seconds(station.pid)
        started = time.monotonic()
        station.stdin.write(b"\n")
        station.stdin.flush()
        stamps = wait_count(records, lambda l: l.startswith("{"), loggers)
        cpu1 = cpu_seconds(station.pid) if stamps else cpu0
        # The end of input ends the run once every logger is written.
        station.stdin.close()
        station.wait(STEP_TIMEOUT)
        stop(sim)
        sim_lines.thread.join(10)
        if stamps is None:
            return {"error": f"not {loggers} records; exit {station.returncode}"}
        last = max(stamps)

        complete = sum(1 for _, l in sim_lines.items
                       if l.startswith("summary ") and "complete=yes" in l)
        updated = sum(1 for _, l in records.items if '"key":"updated"' in l)
        if station.returncode != 0 or complete != loggers or updated != loggers:
            return {"error": f"exit {station.returncode}, {complete} of {loggers} complete"}
        span = last - started
        return {
            "span_ms": span * 1000.0,
            "cpu_pct_per_logger": 100.0 * (cpu1 - cpu0) / span / loggers,
        }
    finally:
        for p in reversed(procs):
            stop(p)
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("bin_dir")
    ap.add_argument("--loggers", default="1,8,32,64",
                    help="counts of loggers, each a round of its own (1 to 100)")
    ap.add_argument("--blocks", type=int, default=256)
    ap.add_argument("--repeat", type=int, default=1, help="rounds per count; the median is shown")
    args = ap.parse_args()
    counts = [int(c) for c in args.loggers.split(",")]
    for c in counts:
        logger_names(c)
    header = (f"{'loggers':>7} {'blocks':>6} {'round ms':>9} {'alone ms':>9} {'round/alone':>11} "
              f"{'cpu %/logger':>12}")
    print(header)
    print("-" * len(header))
    sys.stdout.flush()
    failed = False
    for count in counts:
        rounds, alones = [], []
        errors = []
        for _ in range(args.repeat):
            alone = run_round(args.bin_dir, 1, args.blocks)
            many = alone if count == 1 else run_round(args.bin_dir, count, args.blocks)
            errors += [r["error"] for r in (alone, many) if "error" in r]
            if "error" not in alone and "error" not in many:
                alones.append(alone)
                rounds.append(many)
        label = f"{count:>7} {args.blocks:>6}"
        if errors or not rounds:
            failed = True
            print(f"{label} failed: {'; '.join(errors)}")
            continue
        ratios = sorted((m["span_ms"] / a["span_ms"], i) for i, (m, a) in
                        enumerate(zip(rounds, alones)))
        _, mid = ratios[len(ratios) // 2]
        many, alone = rounds[mid], alones[mid]
        print(f"{label} {many['span_ms']:>9.1f} {alone['span_ms']:>9.1f} "
              f"{many['span_ms'] / alone['span_ms']:>11.4f} {many['cpu_pct_per_logger']:>12.3f}")
        sys.stdout.flush()
    print("round: from the Enter that starts the round to its last record on the station's"
          " standard output; alone: the same for a round of one logger, run just before;"
          " cpu %/logger: the station's processor time within the round over the round's wall"
          " time, divided by the loggers of the round.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
