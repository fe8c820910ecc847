#!/usr/bin/env python3
"""Checks of brief.py: lines fit 80 columns and nothing of their text is lost."""
import os
import sys
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brief  # noqa: E402


NAME = ("EveryProtectedField/ModelJudgeMutations."
        "OneWrongFieldIsRefusedCountedAndNamed/probe_paramB")
ERASED = "記録データはすべて消去されます。"


def width(text):
    """Columns on a terminal, counted here apart from brief.py's own count."""
    return sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in text)


class ShapeTest(unittest.TestCase):
    def test_result_and_progress_lines(self):
        cases = [
            ("  1/651 Test   #1: Suite.Case ..........   Passed    0.05 sec",
             ["  1/651 Passed 0.05s Suite.Case"]),
            ("12/830 Test #744: e2e.Mod.Case ....***Failed   66.16 sec",
             ["12/830 ***Failed 66.16s e2e.Mod.Case"]),
            ("[3/197] Building CXX object " + "x" * 90,
             ["[3/197] Building CXX object " + "x" * 48 + " ..."]),
            ("short\tline", ["short   line"]),
        ]
        for line, shaped in cases:
            with self.subTest(line=line):
                self.assertEqual(brief.shape(line), shaped)

    def test_long_lines_fold_within_80_columns_and_keep_their_text(self):
        name = NAME
        cases = [
            (f"348/830 Test #348: {name} ...   Passed    0.05 sec", f"348/830 Passed 0.05s {name}"),
            ("        Start 348: " + name, "        Start 348: " + name),
            ("x" * 200, "x" * 200),
            ("error: " + ERASED * 6, "error: " + ERASED * 6),
            ("link -> link/common  (e.g. link/driver_mode.h -> link/common/interface_classes.h)",
             "link -> link/common  (e.g. link/driver_mode.h -> link/common/interface_classes.h)"),
        ]
        for line, whole in cases:
            with self.subTest(line=line[:40]):
                pieces = brief.shape(line)
                self.assertGreater(len(pieces), 1)
                self.assertTrue(all(width(p) <= brief.WIDTH for p in pieces), pieces)
                indent = len(line) - len(line.lstrip(" ")) + 4
                self.assertTrue(all(p.startswith(" " * indent) for p in pieces[1:]), pieces)
                # Folding drops at most the spaces it breaks at.
                joined = pieces[0] + "".join(p.lstrip(" ") for p in pieces[1:])
                self.assertEqual(joined.replace(" ", ""), whole.replace(" ", ""))

    def test_a_test_name_breaks_at_its_separators_a_message_at_its_spaces(self):
        name = NAME
        self.assertEqual(brief.shape("348/830 Passed 0.05s " + name),
                         ["348/830 Passed 0.05s EveryProtectedField/ModelJudgeMutations.",
                          "    OneWrongFieldIsRefusedCountedAndNamed/probe_paramB"])
        self.assertEqual(brief.shape("link -> link/common  (e.g. link/driver_mode.h -> "
                                     "link/common/interface_classes.h)"),
                         ["link -> link/common  (e.g. link/driver_mode.h ->",
                          "    link/common/interface_classes.h)"])


if __name__ == "__main__":
    unittest.main()
