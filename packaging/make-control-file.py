#!/usr/bin/env python3
"""Writes a complete update control file UpDateMng.txt for a firmware image: its version text,
the load address (X), the three values the logger is handed (Y, E, C) and the image's SHA-256 on
a "#H#" line, with which the updater refuses a damaged or cut-off copy of the image.

    make-control-file.py --version 1.02 --x 8000 --y 1234 --e 5A5A --c 77 \\
        --image kit/GM-3hx_Firm.bin [--output kit/UpDateMng.txt]

X, Y and E are hexadecimal (an optional 0x), C decimal; none may be 0. The output defaults to
UpDateMng.txt beside the image. A value the updater would not take as it is given (zero, beyond
32 bits, a Y or E the updater would cut to 7FFFFFFF) is refused, and nothing is written."""

import argparse
import hashlib
import os
import re
import sys
import tempfile

INT32_MAX = 0x7FFFFFFF
CHUNK = 1 << 20


def hex_value(name, text, limit):
    m = re.fullmatch(r"(?:0[xX])?([0-9a-fA-F]+)", text.strip())
    if not m:
        raise ValueError(f"{name} must be hexadecimal: {text!r}")
    value = int(m[1], 16)
    if value == 0 or value > limit:
        raise ValueError(f"{name} must lie between 1 and {limit:X}: {text!r}")
    return value


def decimal_value(name, text):
    if not re.fullmatch(r"[+-]?[0-9]+", text.strip()):
        raise ValueError(f"{name} must be a decimal number: {text!r}")
    value = int(text)
    if value == 0 or not -INT32_MAX - 1 <= value <= INT32_MAX:
        raise ValueError(f"{name} must be a non-zero signed 32-bit number: {text!r}")
    return value


def version_text(text):
    # The file is single-byte text read line by line; the updater shows the text verbatim.
    if not text or "\r" in text or "\n" in text:
        raise ValueError(f"the version must be one non-empty line: {text!r}")
    try:
        text.encode("latin-1")
    except UnicodeEncodeError:
        raise ValueError(f"the version must be single-byte text: {text!r}") from None
    return text


def image_sha256(path):
    """SHA-256 and length of the image; the updater refuses an empty or unreadable one."""
    digest = hashlib.sha256()
    length = 0
    with open(path, "rb") as f:
        while chunk := f.read(CHUNK):
            digest.update(chunk)
            length += len(chunk)
    if length == 0:
        raise ValueError(f"the image {path} is empty")
    if length > INT32_MAX:
        raise ValueError(f"the image {path} is larger than the updater takes")
    return digest.hexdigest(), length


def control_text(version, x, y, e, c, sha256):
    lines = [f"#V# {version}", f"#X# {x:08X}", f"#Y# {y:08X}", f"#E# {e:08X}", f"#C# {c}",
             f"#H# {sha256}"]
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def write_whole(path, data):
    """All or nothing: a failed run leaves any earlier file as it was."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(prefix=".UpDateMng.", dir=folder)
    try:
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temp, 0o666 & ~umask)  # as an ordinary file, not mkstemp's owner-only mode
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--version", required=True, help="version text, e.g. 1.02")
    p.add_argument("--x", required=True, help="load address of block 0, hexadecimal")
    p.add_argument("--y", required=True, help="#Y# value, hexadecimal")
    p.add_argument("--e", required=True, help="#E# value, hexadecimal")
    p.add_argument("--c", required=True, help="#C# value, decimal")
    p.add_argument("--image", required=True, help="the firmware image (GM-3hx_Firm.bin)")
    p.add_argument("--output", help="the control file (default: UpDateMng.txt beside the image)")
    a = p.parse_args(argv)
    try:
        version = version_text(a.version)
        x = hex_value("X", a.x, 0xFFFFFFFF)
        y = hex_value("Y", a.y, INT32_MAX)
        e = hex_value("E", a.e, INT32_MAX)
        c = decimal_value("C", a.c)
        sha256, length = image_sha256(a.image)
    except (ValueError, OSError) as err:
        print(f"make-control-file: {err}", file=sys.stderr)
        return 1
    output = a.output or os.path.join(os.path.dirname(os.path.abspath(a.image)), "UpDateMng.txt")
    try:
        write_whole(output, control_text(version, x, y, e, c, sha256))
    except OSError as err:
        print(f"make-control-file: {output}: {err}", file=sys.stderr)
        return 1
    print(f"{output}: version {version}, image {length} bytes, SHA-256 {sha256}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
