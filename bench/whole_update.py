#!/usr/bin/env python3
"""Whole updates in real time: KPKN63Update against kplogger-sim on the POSIX stand-in.

For each image size, driver flavour and trace setting it runs one update and reports, from the
logger's side (the simulator's event lines, stamped as they arrive), the time from block 0 to the
restart frame against the protocol's fixed pauses in that span (the probe and the user's answer
lie before it); and, from the
updater's side, its processor time, its peak resident memory and its start-up time to the first
prompt. It reports only: a run that does not end in a complete update is marked failed.

usage: whole_update.py BIN_DIR [--blocks 64,512,2048] [--flavours 1,2] [--trace off,on]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

STEP_TIMEOUT = 120.0

# Fixed pauses between block 0 and the restart frame: 2000 ms after block 0, 20 ms after every
# other block, and the restart's 500 ms before its frame.
FIRST_BLOCK_PAUSE_MS = 2000
BLOCK_PAUSE_MS = 20
RESTART_PAUSE_MS = 500


def floor_ms(blocks):
    return FIRST_BLOCK_PAUSE_MS + BLOCK_PAUSE_MS * (blocks - 1) \
        + RESTART_PAUSE_MS


class Lines:
    """A stream's lines, each with the monotonic time it was read."""

    def __init__(self, stream):
        self.items = []
        self.cond = threading.Condition()
        self.ended = False
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            stamp = time.monotonic()
            with self.cond:
                self.items.append((stamp, raw.decode("utf-8", "replace").rstrip("\r\n")))
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def wait(self, predicate, start=0, timeout=STEP_TIMEOUT):
        """(index, stamp, line) of the first line from start on that satisfies predicate."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.items)):
                    if predicate(self.items[i][1]):
                        return i, self.items[i][0], self.items[i][1]
                left = deadline - time.monotonic()
                if self.ended or left <= 0:
                    return None
                self.cond.wait(min(left, 0.5))


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)


class PeakMemory:
    """The process's own peak resident set (VmHWM), sampled until it ends. rusage's maxrss of a
    child would also count the memory of this Python process that forked it."""

    def __init__(self, pid):
        self.path = f"/proc/{pid}/status"
        self.kib = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while not self.done.is_set():
            try:
                with open(self.path) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            self.kib = max(self.kib, int(line.split()[1]))
            except (OSError, ValueError):
                return
            self.done.wait(0.02)

    def stop(self):
        self.done.set()
        self.thread.join(5)
        return self.kib


def make_image(length):
    out = bytearray(length)
    v = 7
    for i in range(length):
        v = (v * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (v >> 16) & 0xFF
    return bytes(out)


def sandbox(root):
    """The environment of one run: a private device root and runtime folder under root."""
    env = dict(os.environ)
    env["HXLINKKIT_DEVICE_ROOT"] = os.path.join(root, "dev")
    env["XDG_RUNTIME_DIR"] = os.path.join(root, "run")
    env["LC_ALL"] = "C.UTF-8"
    env.pop("TERM", None)
    os.mkdir(env["HXLINKKIT_DEVICE_ROOT"], 0o755)
    os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
    return env


def start_sim(bin_dir, descriptions, env, procs):
    """kplogger-sim serving the loggers of descriptions, added to procs, and its lines; None when
    it did not come up."""
    sim = subprocess.Popen([os.path.join(bin_dir, "kplogger-sim")] + descriptions, env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
    procs.append(sim)
    lines = Lines(sim.stdout)
    if lines.wait(lambda l: l.startswith("ready"), timeout=30) is None:
        return None
    return sim, lines


def make_kit(bin_dir, kit, trace):
    """The program, its library, a control file (and the viewer when tracing) in folder kit."""
    os.mkdir(kit)
    for name in ["KPKN63Update", "libHxLinkKit.so"] + (["TraceScope"] if trace else []):
        shutil.copy2(os.path.join(bin_dir, name), kit)
    with open(os.path.join(kit, "UpDateMng.txt"), "w") as f:
        f.write("#V# 1.02\r\n#X# 8000\r\n#Y# 1234\r\n#E# 5A5A\r\n#C# 77\r\n")


def run_once(bin_dir, blocks, flavour, trace):
    root = tempfile.mkdtemp(prefix="hx-bench-")
    procs = []
    try:
        env = sandbox(root)
        kit = os.path.join(root, "kit")
        make_kit(bin_dir, kit, trace)
        image = make_image(blocks * 128 - 51)
        with open(os.path.join(kit, "GM-3hx_Firm.bin"), "wb") as f:
            f.write(image)

        started_sim = start_sim(bin_dir, [f"name=kp63,flavour={flavour},model=26"], env, procs)
        if started_sim is None:
            return {"error": "kplogger-sim did not start"}
        sim, sim_lines = started_sim
        if trace:
            viewer = subprocess.Popen([os.path.join(bin_dir, "TraceScope")], env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            procs.append(viewer)
            viewer_lines = Lines(viewer.stdout)
            if viewer_lines.wait(lambda l: l.startswith("ready"), timeout=30) is None:
                return {"error": "TraceScope did not start"}

        started = time.monotonic()
        upd = subprocess.Popen([os.path.join(kit, "KPKN63Update")], env=env, cwd=root,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        procs.append(upd)
        peak = PeakMemory(upd.pid)
        out = Lines(upd.stdout)

        def send(text):
            upd.stdin.write((text + "\n").encode())
            upd.stdin.flush()

        first = out.wait(lambda l: l.startswith("link:"))
        if first is None:
            return {"error": "no first prompt"}
        startup_ms = (first[1] - started) * 1000.0
        send("u")
        pos = first[0] + 1
        result = None
        while True:
            hit = out.wait(lambda l: l.startswith("[box ") or l.startswith("exit:"), pos)
            if hit is None:
                return {"error": "the updater stopped answering"}
            pos = hit[0] + 1
            line = hit[2]
            if line.startswith("exit:"):
                break
            if line.startswith("[box Information YesNo]"):
                send("y")
            else:
                result = line
                send("")
                send("c")
        # Reap it ourselves for its processor time.
        _, status, usage = os.wait4(upd.pid, 0)
        peak_kib = peak.stop()
        upd.returncode = os.waitstatus_to_exitcode(status)
        ended = time.monotonic()
        stop(sim)
        sim_lines.thread.join(10)

        events = [(t, l) for t, l in sim_lines.items if l.startswith("[kp63] ")]
        firsts = [t for t, l in events if l.startswith("[kp63] block 0 ")]
        restarts = [t for t, l in events if l == "[kp63] restart"]
        summary = next((l for _, l in sim_lines.items if l.startswith("summary kp63:")), "")
        if not firsts or not restarts or "complete=yes" not in summary:
            return {"error": f"no complete update ({summary or result})"}
        wall = (restarts[-1] - firsts[-1]) * 1000.0
        floor = floor_ms(blocks)
        cpu = usage.ru_utime + usage.ru_stime
        return {
            "wall_ms": wall,
            "floor_ms": floor,
            "ratio": wall / floor,
            "cpu_pct": 100.0 * cpu / (ended - started),
            "rss_mib": peak_kib / 1024.0,
            "image_mib": len(image) / (1024.0 * 1024.0),
            "startup_ms": startup_ms,
        }
    finally:
        for p in reversed(procs):
            stop(p)
        shutil.rmtree(root, ignore_errors=True)


def startup_ms(bin_dir, runs=9):
    """Median time from the console front end's start to its first prompt, with no logger."""
    times = []
    root = tempfile.mkdtemp(prefix="hx-bench-")
    try:
        env = sandbox(root)
        make_kit(bin_dir, os.path.join(root, "kit"), False)
        for _ in range(runs):
            started = time.monotonic()
            upd = subprocess.Popen([os.path.join(root, "kit", "KPKN63Update")], env=env, cwd=root,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
            try:
                for raw in iter(upd.stdout.readline, b""):
                    if raw.startswith(b"link:"):
                        times.append((time.monotonic() - started) * 1000.0)
                        break
                upd.stdin.write(b"c\n")
                upd.stdin.close()
                upd.wait(30)
            finally:
                stop(upd)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    times.sort()
    return times[len(times) // 2] if times else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("bin_dir")
    ap.add_argument("--blocks", default="64,512,2048")
    ap.add_argument("--flavours", default="1,2")
    ap.add_argument("--trace", default="off,on")
    args = ap.parse_args()
    header = (f"{'blocks':>6} {'flav':>4} {'trace':>5} {'wall ms':>9} {'floor ms':>9} "
              f"{'wall/floor':>10} {'cpu %':>6} {'peak MiB':>8} {'image MiB':>9} {'start ms':>8}")
    print(header)
    print("-" * len(header))
    failed = 0
    for blocks in [int(b) for b in args.blocks.split(",")]:
        for flavour in [int(f) for f in args.flavours.split(",")]:
            for trace in [t == "on" for t in args.trace.split(",")]:
                r = run_once(args.bin_dir, blocks, flavour, trace)
                label = f"{blocks:>6} {flavour:>4} {'on' if trace else 'off':>5}"
                if "error" in r:
                    failed += 1
                    print(f"{label} failed: {r['error']}")
                else:
                    print(f"{label} {r['wall_ms']:>9.1f} {r['floor_ms']:>9.0f} "
                          f"{r['ratio']:>10.4f} {r['cpu_pct']:>6.2f} {r['rss_mib']:>8.1f} "
                          f"{r['image_mib']:>9.2f} {r['startup_ms']:>8.1f}")
                sys.stdout.flush()
    start = startup_ms(args.bin_dir)
    print(f"console start to first prompt: {start:.1f} ms (median of 9)" if start is not None
          else "console start to first prompt: no prompt")
    print("wall: block 0 to the restart frame, as the simulated logger saw them; floor: the"
          " fixed pauses in that span; cpu %: the updater's processor time over its lifetime;"
          " start ms: program start to its first prompt in that run.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
