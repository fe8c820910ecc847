"""Runs unittest cases (names as for `python3 -m unittest`, from the current folder) as one CTest
test, and ends with 77, the tests' SKIP_RETURN_CODE, when every case was skipped as a whole: CTest
then shows the test as skipped instead of passed. A case skipped in part counts as run."""

import os
import sys
import unittest

SKIPPED = 77


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def main(names):
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    ids = {test.id() for test in cases(suite)}
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    # A subtest's skip is listed under its own id, never the case's.
    whole = {test.id() for test, _ in result.skipped}
    return SKIPPED if ids and ids <= whole else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
