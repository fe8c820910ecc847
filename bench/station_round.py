#!/usr/bin/env python3
"""One station round in real time: KPKN63Station against kplogger-sim on the POSIX stand-in.

It runs a round of N loggers of B blocks and a round of one logger alone, and reports, from the
loggers' side (the simulator's event lines, stamped as they arrive), the span from the first block
0 to the last restart frame, the ratio of the two spans, and the station's processor time over its
wall time, per logger. It reports only: a round in which a logger is not updated whole is marked
failed.

usage: station_round.py BIN_DIR [--loggers 8] [--blocks 512]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache folder beside the sources
from whole_update import make_image, sandbox, start_sim, stop  # noqa: E402


def make_kit(bin_dir, kit, blocks):
    os.mkdir(kit)
    shutil.copy2(os.path.join(bin_dir, "KPKN63Station"), kit)
    with open(os.path.join(kit, "UpDateMng.txt"), "w") as f:
        f.write("#V# 1.02\r\n#X# 8000\r\n#Y# 1234\r\n#E# 5A5A\r\n#C# 77\r\n")
    with open(os.path.join(kit, "GM-3hx_Firm.bin"), "wb") as f:
        f.write(make_image(blocks * 128 - 51))


def run_round(bin_dir, loggers, blocks):
    root = tempfile.mkdtemp(prefix="hx-bench-")
    procs = []
    try:
        env = sandbox(root)
        kit = os.path.join(root, "kit")
        make_kit(bin_dir, kit, blocks)
        names = [chr(ord("a") + i) for i in range(loggers)]
        started_sim = start_sim(bin_dir, [f"name={n},flavour=1,model=26" for n in names], env,
                                procs)
        if started_sim is None:
            return {"error": "kplogger-sim did not start"}
        sim, sim_lines = started_sim

        started = time.monotonic()
        station = subprocess.Popen([os.path.join(kit, "KPKN63Station"), "--yes", "--quiet"],
                                   env=env, cwd=root, stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(station)
        # Enter starts the round; the end of input ends the run once every logger is written.
        station.stdin.write(b"\n")
        station.stdin.close()
        _, status, usage = os.wait4(station.pid, 0)
        ended = time.monotonic()
        station.returncode = os.waitstatus_to_exitcode(status)
        stop(sim)
        sim_lines.thread.join(10)

        items = sim_lines.items
        firsts = [t for t, l in items if any(l.startswith(f"[{n}] block 0 ") for n in names)]
        restarts = [t for t, l in items if any(l == f"[{n}] restart" for n in names)]
        complete = sum(1 for _, l in items
                       if l.startswith("summary ") and "complete=yes" in l)
        if station.returncode != 0 or complete != loggers or len(restarts) != loggers:
            return {"error": f"exit {station.returncode}, {complete} of {loggers} complete"}
        cpu = usage.ru_utime + usage.ru_stime
        return {
            "span_ms": (max(restarts) - min(firsts)) * 1000.0,
            "cpu_pct_per_logger": 100.0 * cpu / (ended - started) / loggers,
        }
    finally:
        for p in reversed(procs):
            stop(p)
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("bin_dir")
    ap.add_argument("--loggers", type=int, default=8)
    ap.add_argument("--blocks", type=int, default=512)
    args = ap.parse_args()
    header = (f"{'loggers':>7} {'blocks':>6} {'round ms':>9} {'alone ms':>9} {'round/alone':>11} "
              f"{'cpu %/logger':>12}")
    print(header)
    print("-" * len(header))
    alone = run_round(args.bin_dir, 1, args.blocks)
    many = run_round(args.bin_dir, args.loggers, args.blocks)
    label = f"{args.loggers:>7} {args.blocks:>6}"
    failed = [r["error"] for r in (alone, many) if "error" in r]
    if failed:
        print(f"{label} failed: {'; '.join(failed)}")
    else:
        print(f"{label} {many['span_ms']:>9.1f} {alone['span_ms']:>9.1f} "
              f"{many['span_ms'] / alone['span_ms']:>11.4f} {many['cpu_pct_per_logger']:>12.3f}")
    print("round: the first block 0 to the last restart frame of the round, as the simulated loggers"
          " saw them; alone: the same for one logger in a round of its own; cpu %/logger: the"
          " station's processor time over its wall time, divided by the loggers of the round.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
