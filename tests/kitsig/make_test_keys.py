#!/usr/bin/env python3
"""Makes the throw-away keys of the kit signature tests and what the unit tests check with them.

    make_test_keys.py OUTDIR

OUTDIR/kit-key.pem       the test maker's private key (P-256), for sign-kit.py in the tests
OUTDIR/kit-key.pub.pem   its public key: the key the test programs are built with
OUTDIR/vectors.cpp       control files and signature lines, good and bad, for the unit tests
Each build tree makes its own; nothing of it is kept in the repository."""
import hashlib
import importlib.util
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "sign_kit", os.path.join(HERE, "..", "..", "packaging", "sign-kit.py"))
sign_kit = importlib.util.module_from_spec(spec)
spec.loader.exec_module(sign_kit)

IMAGE = bytes(range(256)) * 4


def control(version, image_hash=True):
    lines = [f"#V# {version}", "#X# 00008000", "#Y# 0001F000", "#E# 00000010", "#C# 42"]
    if image_hash:
        lines.append("#H# " + hashlib.sha256(IMAGE).hexdigest())
    return ("\r\n".join(lines) + "\r\n").encode()


def point(key):
    return key.public_key().public_bytes(serialization.Encoding.X962,
                                         serialization.PublicFormat.UncompressedPoint)


def raw(der):
    r, s = decode_dss_signature(der)
    size = 48 if r.bit_length() > 256 or s.bit_length() > 256 else 32
    return r.to_bytes(size, "big") + s.to_bytes(size, "big")


def literal(data):
    return '"' + "".join(f"\\x{b:02x}" for b in data) + '"'


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    key = ec.generate_private_key(ec.SECP256R1())
    other = ec.generate_private_key(ec.SECP256R1())
    p384 = ec.generate_private_key(ec.SECP384R1())
    signed, other_control, no_hash = control("1.02"), control("1.03"), control("1.02", False)
    kid = sign_kit.key_id(key.public_key())
    der = key.sign(signed, ec.ECDSA(hashes.SHA256()))
    sha512 = raw(key.sign(signed, ec.ECDSA(hashes.SHA512())))
    p384_raw = raw(p384.sign(signed, ec.ECDSA(hashes.SHA384())))
    p384_id = hashlib.sha256(point(p384)).hexdigest()[:16]
    vectors = {
        "image": IMAGE,
        "key": point(key),
        "otherKey": point(other),
        "keyId": kid.encode(),
        "control": signed,
        "otherControl": other_control,
        "noHashControl": no_hash,
        "signature": sign_kit.signature_line(key, signed).encode(),
        "signatureOfOther": sign_kit.signature_line(key, other_control).encode(),
        "signatureByOtherKey": sign_kit.signature_line(other, signed).encode(),
        "signatureOfNoHash": sign_kit.signature_line(key, no_hash).encode(),
        "derSignature": f"ecdsa-p256-sha256 {kid} {der.hex()}\n".encode(),
        "sha512Signature": f"ecdsa-p256-sha256 {kid} {sha512.hex()}\n".encode(),
        "p384Signature": f"ecdsa-p384-sha384 {p384_id} {p384_raw.hex()}\n".encode(),
    }
    with open(os.path.join(out, "vectors.cpp"), "w") as f:
        f.write("// Made by tests/kitsig/make_test_keys.py for this build tree.\n"
                '#include "tests/kitsig/kit_signature_vectors.h"\n\n'
                "const KitSignatureVectors& TestKitSignatureVectors() {\n"
                "    static const KitSignatureVectors v{\n")
        for name, data in vectors.items():
            f.write(f"        std::string({literal(data)}, {len(data)}),  // {name}\n")
        f.write("    };\n    return v;\n}\n")
    with open(os.path.join(out, "kit-key.pub.pem"), "wb") as f:
        f.write(key.public_key().public_bytes(serialization.Encoding.PEM,
                                              serialization.PublicFormat.SubjectPublicKeyInfo))
    fd = os.open(os.path.join(out, "kit-key.pem"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


if __name__ == "__main__":
    main()
