"""Judges what console_run.exe kept of a console: every snapshot's rows fit the console's width
(one column free), stand as one block under the lines and show each logger once; the last snapshot
holds no row. Prints the first fault and exits 1, else prints what it saw and exits 0.

usage: console_judge.py SNAPSHOTS [--narrowed COLS]"""

import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import screen  # noqa: E402
from station_kit import ROW  # noqa: E402


def snapshots(path):
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().splitlines():
            if line.startswith("=== "):
                out.append((int(line[4:]), []))
            elif out:
                out[-1][1].append(line)
    return out


def fault(cols, lines, resized):
    rows = [i for i, line in enumerate(lines) if ROW.match(line)]
    for i in rows:
        # The station cuts a row to one column less than the width, counting a wide character
        # as two; wine's console holds one in a cell of its own. Just after the console was
        # narrowed, a row drawn before may fill its cells to the edge.
        if resized and len(lines[i]) > cols:
            return f"row past the console's {cols} cells: {lines[i]!r}"
        if not resized and screen.columns(lines[i]) > cols - 1:
            return f"row wider than {cols - 1} columns: {lines[i]!r}"
    labels = [lines[i].split(" ", 1)[0] for i in rows]
    if len(set(labels)) != len(labels):
        return f"a row shown twice: {labels}"
    if rows and any(line and not ROW.match(line) for line in lines[rows[0]:]):
        return "a row above a line"
    return None


def main():
    shots = snapshots(sys.argv[1])
    narrowed = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--narrowed" else 0
    if not shots:
        print("no snapshot")
        return 1
    resized = False
    for n, (cols, lines) in enumerate(shots):
        # Just after the console was made narrower, rows drawn before are cut at its edge until
        # the station has drawn them again.
        resized = resized or (n > 0 and cols != shots[n - 1][0])
        rows = [line for line in lines if ROW.match(line)]
        if resized and rows and all(screen.columns(line) <= cols - 1 for line in rows):
            resized = False
        why = fault(cols, lines, resized)
        if why:
            print(f"snapshot {n} of {len(shots)} ({cols} columns): {why}")
            print("\n".join(lines))
            return 1
    cols, lines = shots[-1]
    if any(ROW.match(line) for line in lines):
        print("rows left at the end:\n" + "\n".join(lines))
        return 1
    # Widths the rows were drawn for by the station itself, not only cut by the console: a row
    # of a logger being written shows its blocks at the end ("12/64 ...") only when it was laid
    # out for the width.
    widths = {c for c, ls in shots
              if any(ROW.match(line) and re.search(r" \d+/\d+ ", line) for line in ls) and
              all(screen.columns(line) <= c - 1 for line in ls if ROW.match(line))}
    if narrowed and narrowed not in widths:
        print(f"no row drawn for {narrowed} columns; rows drawn for {sorted(widths)}")
        return 1
    print(f"{len(shots)} snapshots, rows at {sorted(widths)} columns; the last:")
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
