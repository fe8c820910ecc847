"""The Linux kit as it is handed out, unpacked into an empty folder: the files its Readme names,
laid out as bin/, lib/, include/ and share/, the binaries stripped, the program finding its
library in ../lib; each program answers --help and --version; a whole update runs from bin/ with
the kit's sample control file against the kit's own simulator, traced to the kit's own viewer;
and the header and the sample caller serve a C89, C++ or CMake caller as the Readme says."""

import glob
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import console  # noqa: E402

MAKE_CONTROL_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                 "packaging", "make-control-file.py")
import harness  # noqa: E402
import simulator  # noqa: E402

KITS_DIR = os.environ.get("HX_KITS_DIR", "")
VERSION = os.environ.get("HX_VERSION", "")
PROGRAMS = ["KPKN63Update", "KPKN63Station", "TraceScope", "kplogger-sim"]
BINARIES = [f"bin/{p}" for p in PROGRAMS] + ["lib/libHxLinkKit.so"]
README = "share/doc/KPKN63Update/Readme.txt"
SAMPLE = "share/KPKN63Update/sample"
FILES = BINARIES + [
    "include/HxLinkKit.h",
    "lib/cmake/HxLinkKit/HxLinkKitConfig.cmake",
    "lib/cmake/HxLinkKit/HxLinkKitConfigVersion.cmake",
    "lib/cmake/HxLinkKit/HxLinkKitTargets.cmake",
    "lib/cmake/HxLinkKit/HxLinkKitTargets-relwithdebinfo.cmake",
    "share/KPKN63Update/UpDateMng.txt",
    f"{SAMPLE}/CMakeLists.txt",
    f"{SAMPLE}/hxlink_sample.c",
    README,
]
IDLE = "KP/KN-63を１台だけUSB接続し、[アップデート]ボタンを押して下さい。"
SUCCESS = "アップデート成功"


def run(*argv, **kw):
    return subprocess.run(list(argv), check=True, capture_output=True, text=True, **kw).stdout


class LinuxKitTest(unittest.TestCase):
    def setUp(self):
        self.box = harness.Sandbox()
        self.addCleanup(self.box.close)
        # Nothing from the build tree: the kit alone.
        self.box.env.pop("LD_LIBRARY_PATH", None)
        self.addCleanup(setattr, harness, "BIN_DIR", harness.BIN_DIR)

    def kit_file(self):
        kits = glob.glob(os.path.join(KITS_DIR, "*.tar.gz"))
        self.assertEqual(len(kits), 1, f"one tar.gz expected in {KITS_DIR!r}: {kits}")
        return kits[0]

    def unpack(self):
        dest = os.path.join(self.box.root, "unpacked")
        os.mkdir(dest)
        with tarfile.open(self.kit_file()) as t:
            t.extractall(dest, filter="data")
        top = os.listdir(dest)
        self.assertEqual(len(top), 1, top)
        return os.path.join(dest, top[0])

    def test_kit_holds_the_files_its_readme_names_laid_out_for_the_platform(self):
        kit = self.unpack()
        found = sorted(os.path.relpath(os.path.join(d, f), kit)
                       for d, _, files in os.walk(kit) for f in files)
        self.assertEqual(found, sorted(FILES))
        with open(os.path.join(kit, README)) as f:
            readme = f.read()
        for name in FILES:
            if name.startswith(SAMPLE):
                name = SAMPLE + "/"
            elif "/cmake/" in name:
                name = "lib/cmake/HxLinkKit/"
            if name != README:
                self.assertIn(name, readme)
        for name in BINARIES:
            sections = run("readelf", "-S", "--wide", os.path.join(kit, name))
            self.assertNotIn(".debug_info", sections, name)
            self.assertNotIn(".symtab", sections, name)
        dynamic = run("readelf", "-d", os.path.join(kit, "bin/KPKN63Update"))
        paths = [l for l in dynamic.splitlines() if "(RUNPATH)" in l or "(RPATH)" in l]
        self.assertEqual(len(paths), 1, dynamic)
        self.assertTrue(paths[0].endswith("[$ORIGIN:$ORIGIN/../lib]"), paths[0])
        self.assertIn("[libHxLinkKit.so]", dynamic)
        # SHA256SUMS beside the kit names it with its hash.
        with open(self.kit_file(), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with open(os.path.join(KITS_DIR, "SHA256SUMS")) as f:
            self.assertEqual(f.read(), f"{digest}  {os.path.basename(self.kit_file())}\n")

    def test_every_program_answers_help_and_version(self):
        kit = self.unpack()
        self.assertTrue(VERSION)
        for program in PROGRAMS:
            path = os.path.join(kit, "bin", program)
            for option, expected in (("--help", "Usage: " + program),
                                     ("--version", f"{program} {VERSION}\n")):
                with self.subTest(program=program, option=option):
                    p = subprocess.run([path, option], capture_output=True, text=True,
                                       env=self.box.env, stdin=subprocess.DEVNULL, timeout=60)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertTrue(p.stdout.startswith(expected), p.stdout)
                    self.assertEqual(p.stderr, "")

    def test_whole_update_runs_from_bin_with_the_sample_control_file(self):
        kit = self.unpack()
        bin_dir = os.path.join(kit, "bin")
        harness.BIN_DIR = bin_dir  # the simulator and the viewer come from the kit too
        image = harness.sample_image(20 * 128 + 5)
        with open(os.path.join(bin_dir, "GM-3hx_Firm.bin"), "wb") as f:
            f.write(image)
        # The sample's values, with the #H# line for this image as the packaging script makes it.
        with open(os.path.join(kit, "share/KPKN63Update/UpDateMng.txt"), encoding="latin-1") as f:
            values = dict(l.strip().split(" ", 1) for l in f if l.startswith("#"))
        subprocess.run([sys.executable, MAKE_CONTROL_FILE, "--version", values["#V#"],
                        "--x", values["#X#"], "--y", values["#Y#"], "--e", values["#E#"],
                        "--c", values["#C#"], "--image", os.path.join(bin_dir, "GM-3hx_Firm.bin")],
                       check=True, timeout=60)
        with open(os.path.join(bin_dir, "UpDateMng.txt"), "rb") as f:
            control = f.read()
        self.assertIn(b"#H# " + hashlib.sha256(image).hexdigest().encode(), control)
        sim = simulator.start(
            self.box, ["name=kp63,model=26" + simulator.expectations(control, image)])
        viewer = self.box.start_tracescope()
        upd = self.box.start("KPKN63Update", [os.path.join(bin_dir, "KPKN63Update")], stdin=True,
                             cwd=self.box.root)
        console.wait_status(upd, IDLE)
        upd.send("u")
        at = upd.wait_line(lambda l: console.box_is(l, "Information", "YesNo"), what="question")
        upd.send("y")
        console.wait_box(upd, SUCCESS, at)
        upd.send("")
        upd.send("c")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 0, self.box.transcripts())
        got = simulator.received(sim)
        self.assertEqual(got.image, image)
        self.assertEqual(got.violations, 0, got.first_violation)
        self.assertTrue(got.restart_after_last, self.box.transcripts())
        self.box.drain_viewer(viewer)
        shown = viewer.snapshot()
        self.assertTrue(any(l.endswith(" Write Complete(i=20)") for l in shown),
                        viewer.transcript())
        self.assertTrue(any(l.endswith(" Image SHA-256 Match") for l in shown), viewer.transcript())

    def test_header_serves_c89_and_cpp_and_the_sample_builds_with_find_package_and_probes(self):
        kit = self.unpack()
        source = os.path.join(self.box.root, "caller.c")
        with open(source, "w") as f:
            f.write('#include "HxLinkKit.h"\n'
                    "int main(void) { return (int)HxLinkKit_GetConnectNum(); }\n")
        strict = ["-Wall", "-Wextra", "-Werror", "-pedantic-errors", "-I" + kit + "/include"]
        for compiler, lang, std in (("cc", "c", "c89"), ("c++", "c++", "c++98"),
                                    ("c++", "c++", "c++20")):
            with self.subTest(std=std):
                out = os.path.join(self.box.root, f"caller-{std}")
                run(compiler, *strict, f"-std={std}", "-x", lang, source, "-x", "none",
                    "-L" + kit + "/lib", "-lHxLinkKit", "-Wl,-rpath," + kit + "/lib", "-o", out)
                p = subprocess.run([out], env=self.box.env, timeout=60)
                self.assertEqual(p.returncode, 0)  # no logger attached: the count is 0

        build = os.path.join(self.box.root, "sample-build")
        run("cmake", "-S", os.path.join(kit, SAMPLE), "-B", build, "-DCMAKE_PREFIX_PATH=" + kit)
        run("cmake", "--build", build)
        harness.BIN_DIR = os.path.join(kit, "bin")
        sim = simulator.start(self.box, ["name=kp63,model=26", "name=other,model=5"])
        p = subprocess.run([os.path.join(build, "hxlink_sample")], capture_output=True, text=True,
                           env=self.box.env, timeout=60)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        lines = p.stdout.splitlines()
        self.assertEqual(lines[0], "loggers: 2")
        self.assertEqual(sorted(l.split(": ", 1)[1] for l in lines[1:]),
                         ["model 26 (KP/KN-63)", "model 5"], p.stdout)
        self.assertEqual(sorted(l.split(":")[0] for l in lines[1:]), ["logger 0", "logger 1"])
        for name in ("kp63", "other"):
            got = simulator.received(sim, name)
            self.assertEqual((got.probes, got.violations), (1, 0), got.first_violation)


if __name__ == "__main__":
    unittest.main()
