"""A small terminal screen for the tests: it takes what a program wrote to a pseudo-terminal and
keeps the character cells as an xterm would, with what is needed to judge a display that redraws
rows in place: which lines wrapped (and what they held), what scrolled off the top, and what is
on the screen now.

It knows the sequences the station writes and the ones a terminal would take for them: printable
text (East Asian wide characters take two cells), CR, LF, BS, CSI n A/B/C/D (cursor moves), CSI J
and K (erase, modes 0 to 2), CSI ?7 h/l (auto-wrap) and SGR (ignored). Anything else is kept in
`unknown` so a test can see it. A resize keeps the lines and cuts them, as xterm does."""

import re
import unicodedata

CSI = re.compile(r"\x1b\[([?]?)([0-9;]*)([A-Za-z@])")


def cells(ch):
    """Cells one character takes: 0 for combining marks, 2 for wide and full-width ones."""
    if unicodedata.combining(ch) or unicodedata.category(ch) in ("Mn", "Me", "Cf"):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def columns(text):
    return sum(cells(c) for c in text)


class Screen:
    def __init__(self, cols, lines):
        self.cols = cols
        self.lines = lines
        self.grid = [self._blank() for _ in range(lines)]
        self.x = 0
        self.y = 0
        self.pending = False  # the cursor stands past the last column (xterm's wrap state)
        self.autowrap = True
        self.wrapped = []   # the text of every line that wrapped, when it wrapped
        self.scrolled = []  # lines that scrolled off the top, oldest first
        self.unknown = []   # sequences this screen does not know
        self._rest = ""

    def _blank(self):
        return [" "] * self.cols

    def resize(self, cols, lines=None):
        lines = lines or self.lines
        for i, row in enumerate(self.grid):
            row = row[:cols] + [" "] * max(0, cols - len(row))
            if row and row[-1] == "":  # half of a wide character at the new edge
                row[-1] = " "
            self.grid[i] = row
        while len(self.grid) > lines:
            self.scrolled.append(self._text(self.grid.pop(0)))
            self.y = max(0, self.y - 1)
        while len(self.grid) < lines:
            self.grid.append([" "] * cols)
        self.cols, self.lines = cols, lines
        self.x = min(self.x, cols - 1)
        self.pending = False

    @staticmethod
    def _text(row):
        return "".join(c for c in row if c != "").rstrip()

    def text(self):
        """The screen's lines, trailing blanks removed."""
        return [self._text(row) for row in self.grid]

    def _linefeed(self):
        if self.y == self.lines - 1:
            self.scrolled.append(self._text(self.grid.pop(0)))
            self.grid.append(self._blank())
        else:
            self.y += 1

    def _put(self, ch):
        w = cells(ch)
        if w == 0:
            return
        if self.pending or (w == 2 and self.x == self.cols - 1):
            if self.autowrap:
                self.wrapped.append(self._text(self.grid[self.y]))
                self.x = 0
                self._linefeed()
            elif w == 2:
                return  # no room at the edge, and nowhere to go
            self.pending = False
        row = self.grid[self.y]
        if row[self.x] == "" and self.x > 0:
            row[self.x - 1] = " "  # overwrites the second half of a wide character
        row[self.x] = ch
        if w == 2:
            row[self.x + 1] = ""
        if self.x + w >= self.cols:
            self.x = self.cols - 1
            self.pending = True
        else:
            self.x += w

    def _erase(self, y, start, end):
        row = self.grid[y]
        for i in range(max(0, start), min(self.cols, end)):
            row[i] = " "

    def _csi(self, private, params, final):
        nums = [int(p) if p else 0 for p in params.split(";")] if params else []
        n = nums[0] if nums else 0
        if private == "?":
            if params == "7" and final in "hl":
                self.autowrap = final == "h"
            else:
                self.unknown.append(f"CSI ?{params}{final}")
            return
        self.pending = False
        if final == "A":
            self.y = max(0, self.y - max(1, n))
        elif final == "B":
            self.y = min(self.lines - 1, self.y + max(1, n))
        elif final == "C":
            self.x = min(self.cols - 1, self.x + max(1, n))
        elif final == "D":
            self.x = max(0, self.x - max(1, n))
        elif final == "K":
            if n == 0:
                self._erase(self.y, self.x, self.cols)
            elif n == 1:
                self._erase(self.y, 0, self.x + 1)
            else:
                self._erase(self.y, 0, self.cols)
        elif final == "J":
            if n == 0:
                self._erase(self.y, self.x, self.cols)
                for y in range(self.y + 1, self.lines):
                    self._erase(y, 0, self.cols)
            elif n == 1:
                for y in range(0, self.y):
                    self._erase(y, 0, self.cols)
                self._erase(self.y, 0, self.x + 1)
            else:
                for y in range(self.lines):
                    self._erase(y, 0, self.cols)
        elif final == "m":
            pass
        else:
            self.unknown.append(f"CSI {params}{final}")

    def feed(self, data):
        """Takes text (str) as the terminal receives it; a sequence cut at the end waits for the
        rest."""
        text = self._rest + data
        self._rest = ""
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                m = CSI.match(text, i)
                if m:
                    self._csi(m.group(1), m.group(2), m.group(3))
                    i = m.end()
                    continue
                if len(text) - i < 16 and re.fullmatch(r"\x1b(\[[?]?[0-9;]*)?", text[i:]):
                    self._rest = text[i:]
                    return
                self.unknown.append(repr(text[i:i + 2]))
                i += 2
                continue
            if ch == "\r":
                self.x = 0
                self.pending = False
            elif ch == "\n":
                self.pending = False
                self._linefeed()
            elif ch == "\b":
                self.x = max(0, self.x - 1)
                self.pending = False
            elif ch >= " ":
                self._put(ch)
            i += 1
