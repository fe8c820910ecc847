"""The program's texts, read from its one string table res/strings.inc instead of copied: the tests
expect exactly what the program shows."""

import os
import re

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "strings.inc")
ENTRY = re.compile(r'^HX_STRING\((IDS_\w+), (\d+), "((?:[^"\\]|\\.)*)"\)\s*$')
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}


def _load():
    texts, numbers = {}, {}
    with open(TABLE, encoding="utf-8") as f:
        for line in f:
            m = ENTRY.match(line)
            if m:
                numbers[m[1]] = int(m[2])
                texts[int(m[2])] = re.sub(r"\\(.)", lambda e: ESCAPES[e[1]], m[3])
    return texts, numbers


_TEXTS, _NUMBERS = _load()
# T<id> for every entry as the program holds it, e.g. T1004: import the ones a test needs.
globals().update({f"T{ident}": value for ident, value in _TEXTS.items()})


def text(ident):
    """Entry ident (its number or its name, "IDS_..."), as the program holds it (line feeds as
    line feeds)."""
    return _TEXTS[_NUMBERS.get(ident, ident)]


def first_line(ident):
    return text(ident).split("\n", 1)[0]


def console(ident):
    """Entry ident as the console front end writes it: line feeds escaped."""
    return text(ident).replace("\n", "\\n")


def failed(code):
    """Message 1003 for a result code."""
    return text(1003).replace("%d", str(code))
