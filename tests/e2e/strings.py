"""The program's texts, read from its one string table res/strings.inc instead of copied: the tests
expect exactly what the program shows."""

import os
import re

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "strings.inc")
ENTRY = re.compile(r'^HX_STRING\((IDS_\w+), (\d+), "((?:[^"\\]|\\.)*)"\)\s*$')
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}


def _load():
    texts = {}
    with open(TABLE, encoding="utf-8") as f:
        for line in f:
            m = ENTRY.match(line)
            if m:
                texts[m[1]] = re.sub(r"\\(.)", lambda e: ESCAPES[e[1]], m[3])
    return texts


_TEXTS = _load()
# Every entry by its name, as the program holds it, e.g. IDS_UPDATE_SUCCEEDED: import the ones a
# test needs.
globals().update(_TEXTS)


def text(name):
    """Entry name ("IDS_..."), as the program holds it (line feeds as line feeds)."""
    return _TEXTS[name]


def first_line(name):
    return text(name).split("\n", 1)[0]


def console(name):
    """Entry name as the console front end writes it: line feeds escaped."""
    return text(name).replace("\n", "\\n")


def failed(code):
    """The failure message for a result code."""
    return text("IDS_UPDATE_FAILED").replace("%d", str(code))


def filled(name, *values):
    """Entry name with its %d and %s filled in, in order."""
    out = text(name)
    for v in values:
        out = re.sub(r"%[sd]", lambda _: str(v), out, count=1)
    return out


if __name__ == "__main__":
    # For the shell tests: `strings.py NAME [VALUE...]` prints the entry filled in, its line feeds
    # written as \n, as the Windows tests' automation expects them.
    import sys

    print(filled(*sys.argv[1:]).replace("\n", "\\n"))
