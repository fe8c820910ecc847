#!/usr/bin/env python3
"""Shapes the test command's output for an 80-column terminal, each line as it comes.

A build's progress lines are cut (its messages are not). CTest's result lines lose the dots that
pad every name to the longest one:
  "  1/651 Test   #1: Suite.Case .......   Passed    0.05 sec"
  -> "  1/651 Passed 0.05s Suite.Case"
Every line still wider than 80 columns is folded, nothing dropped: at a space in the line's right
half, else after one of ". / _ - :" there; the continuation indented four spaces more than the line.
"""
import re
import sys
import unicodedata

WIDTH = 80
PROGRESS = re.compile(r"^\[[0-9]+/[0-9]+\] ")
RESULT = re.compile(
    r"^( *[0-9]+/[0-9]+) Test +#[0-9]+: (.*[^ ]) \.{3,} *([^ ].*[^ ]) +([0-9.]+) sec$")
SEPARATORS = "./_-:"


def columns(ch):
    if unicodedata.combining(ch):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def fold(line):
    """The line in pieces of at most WIDTH columns."""
    indent = " " * min(len(line) - len(line.lstrip(" ")) + 4, WIDTH // 4)
    pieces = []
    while True:
        used, cut, space, separator = 0, len(line), 0, 0
        for i, ch in enumerate(line):
            used += columns(ch)
            if used > WIDTH:
                cut = i
                break
            if used > WIDTH // 2:
                if ch == " ":
                    space = i + 1
                elif ch in SEPARATORS:
                    separator = i + 1
        if cut == len(line):
            pieces.append(line)
            return pieces
        cut = space or separator or cut
        pieces.append(line[:cut].rstrip(" "))
        line = indent + line[cut:].lstrip(" ")


def shape(line):
    line = line.expandtabs()
    if PROGRESS.match(line) and len(line) > WIDTH:
        return [line[: WIDTH - 4] + " ..."]
    m = RESULT.match(line)
    if m:
        line = f"{m.group(1)} {m.group(3)} {m.group(4)}s {m.group(2)}"
    return fold(line)


def main():
    out = sys.stdout
    for raw in sys.stdin.buffer:
        text = raw.decode("utf-8", "replace").rstrip("\n")
        for piece in shape(text):
            out.write(piece + "\n")
        out.flush()


if __name__ == "__main__":
    main()
