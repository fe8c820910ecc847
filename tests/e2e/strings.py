"""The program's texts, read from its one string table res/strings.inc instead of copied: the tests
expect exactly what the program shows."""

import os
import re

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "strings.inc")
ENTRY = re.compile(r'^HX_STRING\((\d+), "((?:[^"\\]|\\.)*)"\)\s*$')
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}


def _load():
    texts = {}
    with open(TABLE, encoding="utf-8") as f:
        for line in f:
            m = ENTRY.match(line)
            if m:
                texts[int(m[1])] = re.sub(r"\\(.)", lambda e: ESCAPES[e[1]], m[2])
    return texts


_TEXTS = _load()
# T<id> for every entry as the program holds it, e.g. T1004: import the ones a test needs.
globals().update({f"T{ident}": value for ident, value in _TEXTS.items()})


def text(ident):
    """Entry ident as the program holds it (line feeds as line feeds)."""
    return _TEXTS[ident]


def first_line(ident):
    return text(ident).split("\n", 1)[0]


def console(ident):
    """Entry ident as the console front end writes it: line feeds escaped."""
    return text(ident).replace("\n", "\\n")


def failed(code):
    """Message 1003 for a result code."""
    return text(1003).replace("%d", str(code))
