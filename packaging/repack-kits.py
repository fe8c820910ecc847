#!/usr/bin/env python3
"""Rewrites kit archives (zip, tar.gz) so that the same files always give the same bytes: entries
in byte order of their names, every time the given SOURCE_DATE_EPOCH, no owner (uid and gid 0, no
names), modes 0755 for folders and executable files and 0644 for the rest (whatever the umask of
the build), and a gzip header without a name or a time.

    repack-kits.py EPOCH ARCHIVE...

The files' contents are taken as they are."""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def mode_of(executable, folder=False):
    return 0o755 if folder or executable else 0o644


def repack_zip(path, epoch):
    # Zip times are local calendar fields, two-second steps, from 1980 on.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path) as z:
        entries = [(i, z.read(i)) for i in z.infolist()]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for info, data in sorted(entries, key=lambda e: e[0].filename.encode()):
            folder = info.filename.endswith("/")
            executable = bool((info.external_attr >> 16) & 0o111)
            new = zipfile.ZipInfo(info.filename, date_time=stamp)
            new.create_system = 3  # Unix: the modes below are read
            new.external_attr = ((0o040000 if folder else 0o100000)
                                 | mode_of(executable, folder)) << 16
            if folder:
                new.external_attr |= 0x10
            new.compress_type = zipfile.ZIP_STORED if folder else zipfile.ZIP_DEFLATED
            z.writestr(new, data, compresslevel=9)
    return out.getvalue()


def repack_tgz(path, epoch):
    with tarfile.open(path, "r:gz") as t:
        members = [(m, t.extractfile(m).read() if m.isfile() else None) for m in t.getmembers()]
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as t:
        for member, data in sorted(members, key=lambda e: e[0].name.encode()):
            member.mtime = epoch
            member.uid = member.gid = 0
            member.uname = member.gname = ""
            member.mode = mode_of(bool(member.mode & 0o111), member.isdir())
            t.addfile(member, io.BytesIO(data) if data is not None else None)
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as g:
        g.write(raw.getvalue())
    return out.getvalue()


def main():
    epoch = int(sys.argv[1])
    for path in sys.argv[2:]:
        if path.endswith(".zip"):
            data = repack_zip(path, epoch)
        elif path.endswith((".tar.gz", ".tgz")):
            data = repack_tgz(path, epoch)
        else:
            print(f"repack-kits: {path}: neither zip nor tar.gz", file=sys.stderr)
            return 1
        tmp = path + ".repack"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
        os.utime(path, (epoch, epoch))
    return 0


if __name__ == "__main__":
    sys.exit(main())
