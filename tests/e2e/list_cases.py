"""Prints the end-to-end test cases of every test_*.py module in a folder, one unittest name
(module.Class.method) a line, so that each case becomes a test of its own. A module that cannot be
loaded is printed as "!module": it is still registered, and its run shows why it fails."""

import glob
import importlib
import os
import sys
import unittest

from run_cases import cases


def main(folder):
    sys.path.insert(0, folder)
    for path in sorted(glob.glob(os.path.join(folder, "test_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        loader = unittest.TestLoader()
        try:
            suite = loader.loadTestsFromModule(importlib.import_module(name))
        except Exception:  # a syntax or import error: its own run reports it
            print("!" + name)
            continue
        ids = [test.id() for test in cases(suite)]
        if loader.errors or not ids or any(not i.startswith(name + ".") for i in ids):
            print("!" + name)
            continue
        for i in ids:
            print(i)


if __name__ == "__main__":
    main(sys.argv[1])
