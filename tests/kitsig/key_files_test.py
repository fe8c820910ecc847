"""The HX_KIT_KEYS file through the very CMake code a configure runs (cmake/HxKitKeys.cmake as a
script): P-256 public keys become the built-in keys; anything else stops it with a message that
names the block, and no source is written."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
import datetime

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import NameOID

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CMAKE = os.environ.get("HX_CMAKE", "cmake")
PUBLIC = serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo


def public_pem(key):
    return key.public_key().public_bytes(*PUBLIC)


def certificate(key):
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "test")])
    now = datetime.datetime(2026, 1, 1)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(1).not_valid_before(now)
            .not_valid_after(now + datetime.timedelta(days=1)).sign(key, hashes.SHA256()))
    return cert.public_bytes(serialization.Encoding.PEM)


class KeyFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p256 = ec.generate_private_key(ec.SECP256R1())
        cls.p256b = ec.generate_private_key(ec.SECP256R1())

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=os.environ.get("HX_SCRATCH"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.out = os.path.join(self.dir, "kit_keys.cpp")

    def configure(self, data):
        path = os.path.join(self.dir, "keys.pem")
        with open(path, "wb") as f:
            f.write(data)
        return subprocess.run([CMAKE, f"-DHX_KIT_KEYS={path}", f"-DOUTPUT={self.out}", "-P",
                               os.path.join(ROOT, "cmake", "HxKitKeys.cmake")],
                              capture_output=True, text=True)

    def test_p256_public_keys_are_built_in_in_file_order(self):
        done = self.configure(b"maker's keys\n" + public_pem(self.p256) + public_pem(self.p256b))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.out) as f:
            source = f.read()
        self.assertIn("std::array<P256PublicKey, 2>", source)
        points = [k.public_key().public_bytes(serialization.Encoding.X962,
                                              serialization.PublicFormat.UncompressedPoint)
                  for k in (self.p256, self.p256b)]
        found = [bytes(int(b, 16) for b in re.findall(r"0x([0-9a-f]{2})", line))
                 for line in source.splitlines() if "P256PublicKey{" in line]
        self.assertEqual(found, points)

    def test_anything_but_p256_public_keys_stops_the_configure(self):
        p384 = ec.generate_private_key(ec.SECP384R1())
        rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        der = self.p256.public_key().public_bytes(serialization.Encoding.DER,
                                                  serialization.PublicFormat.SubjectPublicKeyInfo)
        private = self.p256.private_bytes(serialization.Encoding.PEM,
                                          serialization.PrivateFormat.PKCS8,
                                          serialization.NoEncryption())
        cases = {
            "private key": (private, "is a PRIVATE KEY"),
            "P-384 key": (public_pem(p384), "not a P-256 key (secp384r1)"),
            "RSA key": (public_pem(rsa_key), "not a P-256 key"),
            "certificate": (certificate(self.p256), "is a CERTIFICATE"),
            "DER instead of PEM": (der, "no PEM PUBLIC KEY block"),
            "empty file": (b"", "no PEM PUBLIC KEY block"),
            "damaged block": (public_pem(self.p256).replace(b"A", b"B", 3), "block 1"),
            "good key then a P-384 one": (public_pem(self.p256) + public_pem(p384),
                                          "block 2 is not a P-256 key"),
            "the same key twice": (public_pem(self.p256) * 2, "block 2 repeats the key"),
        }
        for name, (data, why) in cases.items():
            with self.subTest(name):
                done = self.configure(data)
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertIn("HX_KIT_KEYS", done.stderr)
                self.assertIn(why, " ".join(done.stderr.split()))
                self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
