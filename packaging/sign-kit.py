#!/usr/bin/env python3
"""Signs an update kit with the maker's private key: writes UpDateMng.sig beside UpDateMng.txt,
one line "ecdsa-p256-sha256 KEYID SIG" (KEYID: the first 16 hex digits of the SHA-256 of the
public key's uncompressed point; SIG: the ECDSA P-256 signature of the SHA-256 of the control
file's exact bytes, r then s, 32 bytes each, in hex). An updater built with the matching public
key (HX_KIT_KEYS) uses the kit only when this signature verifies.

    sign-kit.py --key maker-key.pem [--password-file FILE] KIT_FOLDER

The control file must carry the image's "#H#" line (make-control-file.py writes it), and when
the image lies in the folder its hash must match: the signature then covers the image too. The
signature covers the bytes as they are: a tool that changes the control file's line ends (CR LF
to LF, say, an archiver in text mode) breaks it, so pack kits as binary files. The key file is
read here only, never by the programs; the password file's first line is the key's password."""

import argparse
import hashlib
import os
import re
import sys
import tempfile

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature

CONTROL = "UpDateMng.txt"
SIGNATURE = "UpDateMng.sig"
IMAGE = "GM-3hx_Firm.bin"
ALGORITHM = "ecdsa-p256-sha256"
HASH_LINE = re.compile(rb"^#H#.([0-9A-Fa-f]{64})\r?$", re.M)


def key_id(public_key):
    point = public_key.public_bytes(serialization.Encoding.X962,
                                    serialization.PublicFormat.UncompressedPoint)
    return hashlib.sha256(point).hexdigest()[:16]


def load_key(path, password_file):
    password = None
    if password_file is not None:
        with open(password_file, "rb") as f:
            password = f.readline().rstrip(b"\r\n")
    with open(path, "rb") as f:
        data = f.read()
    try:
        key = serialization.load_pem_private_key(data, password=password)
    except (TypeError, ValueError):
        # The library's message may quote the file; name the file and the likely cause only.
        raise ValueError(f"{path}: not a PEM private key, or the password is missing or wrong")
    if not isinstance(key, ec.EllipticCurvePrivateKey) or key.curve.name != "secp256r1":
        raise ValueError(f"{path}: not an ECDSA P-256 private key")
    return key


def signature_line(key, control):
    """The line for control's bytes, checked against the public key before it is handed out."""
    der = key.sign(control, ec.ECDSA(hashes.SHA256()))
    r, s = decode_dss_signature(der)
    try:
        key.public_key().verify(der, control, ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        raise ValueError("the signature just made does not verify")
    return f"{ALGORITHM} {key_id(key.public_key())} {r:064x}{s:064x}\n"


def check_kit(folder, control):
    """Refuses a kit an updater would refuse, or whose image the hash line does not name."""
    lines = HASH_LINE.findall(control)
    if not lines:
        raise ValueError(f"{CONTROL} has no #H# line: the image would not be covered "
                         "(make-control-file.py writes one)")
    image = os.path.join(folder, IMAGE)
    if os.path.exists(image):
        with open(image, "rb") as f:
            actual = hashlib.sha256(f.read()).hexdigest()
        if actual != lines[-1].decode().lower():
            raise ValueError(f"the #H# line of {CONTROL} does not name {IMAGE} of this folder")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--key", required=True, help="the maker's private key (PEM, P-256)")
    parser.add_argument("--password-file", help="file whose first line is the key's password")
    parser.add_argument("folder", help="the kit folder holding UpDateMng.txt")
    args = parser.parse_args()
    try:
        with open(os.path.join(args.folder, CONTROL), "rb") as f:
            control = f.read()
        check_kit(args.folder, control)
        key = load_key(args.key, args.password_file)
        line = signature_line(key, control)
        fd, tmp = tempfile.mkstemp(dir=args.folder, prefix=".sig-")
        try:
            with os.fdopen(fd, "w", newline="\n", encoding="ascii") as f:
                f.write(line)
            os.chmod(tmp, 0o644)
            os.replace(tmp, os.path.join(args.folder, SIGNATURE))
        except OSError:
            os.unlink(tmp)
            raise
    except (OSError, ValueError) as e:
        print(f"sign-kit: {e}", file=sys.stderr)
        return 1
    print(f"signed {CONTROL} with key {line.split()[1]}; ship {SIGNATURE} beside it and pack "
          "both as binary files (changed line ends break the signature)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
