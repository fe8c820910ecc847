#!/usr/bin/env python3
"""Reads a file of one or more PEM "PUBLIC KEY" blocks, each an ECDSA P-256 key, and prints each
key's uncompressed point as a C++ initializer line (the build makes the programs' built-in keys of
them), or with --ids each key's KEYID (the name UpDateMng.sig gives it).

Usage: kit-keys.py [--ids] KEYFILE
Anything that is not a P-256 public key (a private key, a certificate, another curve, RSA, DER)
is refused with a message and exit status 1: a maker's private key never goes into a program."""
import argparse
import hashlib
import re
import sys

from cryptography.exceptions import UnsupportedAlgorithm
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec

BLOCK = re.compile(rb"-----BEGIN ([A-Z0-9 ]+)-----\r?\n(.*?)-----END \1-----", re.S)


def key_id(point):
    return hashlib.sha256(point).hexdigest()[:16]


def read_points(path):
    """The keys' 65-byte points, in file order; raises ValueError naming what is wrong."""
    with open(path, "rb") as f:
        data = f.read()
    blocks = list(BLOCK.finditer(data))
    if not blocks:
        raise ValueError(f"{path}: no PEM PUBLIC KEY block")
    points = []
    for n, block in enumerate(blocks, 1):
        kind = block.group(1).decode()
        if kind != "PUBLIC KEY":
            raise ValueError(f"{path}: block {n} is a {kind}, not a PUBLIC KEY")
        try:
            key = serialization.load_pem_public_key(block.group(0))
        except (ValueError, UnsupportedAlgorithm) as e:
            raise ValueError(f"{path}: block {n} is not a readable public key ({e})") from None
        if not isinstance(key, ec.EllipticCurvePublicKey) or key.curve.name != "secp256r1":
            what = key.curve.name if isinstance(key, ec.EllipticCurvePublicKey) else type(key).__name__
            raise ValueError(f"{path}: block {n} is not a P-256 key ({what})")
        point = key.public_bytes(serialization.Encoding.X962,
                                 serialization.PublicFormat.UncompressedPoint)
        if any(key_id(p) == key_id(point) for p in points):
            raise ValueError(f"{path}: block {n} repeats the key {key_id(point)}")
        points.append(point)
    return points


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ids", action="store_true", help="print each key's KEYID")
    parser.add_argument("keyfile")
    args = parser.parse_args()
    try:
        points = read_points(args.keyfile)
    except (OSError, ValueError) as e:
        print(f"kit-keys: {e}", file=sys.stderr)
        return 1
    for point in points:
        if args.ids:
            print(key_id(point))
        else:
            print("    P256PublicKey{" + ", ".join(f"0x{b:02x}" for b in point) + "},"
                  f"  // {key_id(point)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
