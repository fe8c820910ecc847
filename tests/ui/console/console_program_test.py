"""KPKN63Update driven through pipes: the exact lines it writes, what input does at each point,
and close requests by signal while a transfer runs (against kplogger-sim)."""
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ["HX_KPKN63UPDATE"]
LIBRARY = os.environ["HX_LIBHXLINKKIT"]
SIMULATOR = os.environ.get("HX_KPLOGGER_SIM", "")

CONTROL = "#V# 1.02\n#X# 00010000\n#Y# 1234\n#E# ABCD\n#C# 42\n"
TITLE = "title: KP/KN-63ファームウェアアップデート(1.02)"
GUIDE = "status: KP/KN-63を１台だけUSB接続し、[アップデート]ボタンを押して下さい。"
LINK = "link: アップデートが失敗したとき"
NONE = "[box Information OK] KP/KN-63がパソコンに接続されていません。"
SEVERAL = "[box Information OK] 複数のKP/KN-63がパソコンに接続されています。"
CONFIRM = "[box Information YesNo] KP/KN-63に保存されている記録データはすべて消去されます。\\nよろしいですか?"
UPDATING = "status: アップデート中"
REFUSED = "status: アップデート中は終了できません。終了するまでお待ちください。"
SUCCESS = "[box Information OK] アップデート成功"
HELP_START = "[box Warning OK] KP/KN-63を下記の手順でリセットし、"
OPENING = ["app: KPKN63Update", TITLE, "range: 0 100", GUIDE, LINK]
TIMEOUT = 60


class Program:
    """One run of the program in a kit folder, its lines read on a thread."""

    def __init__(self, kit, env):
        self.proc = subprocess.Popen([os.path.join(kit, "KPKN63Update")], cwd=kit, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.lines = []
        self._queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self._queue.put(raw.decode("utf-8").rstrip("\n"))
        self._queue.put(None)

    def send(self, text):
        self.proc.stdin.write(text.encode("utf-8"))
        self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()

    def expect(self, wanted, prefix=False):
        """Reads lines until one equals wanted (or starts with it)."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line {wanted!r}; got {self.lines!r}")
            try:
                line = self._queue.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError(f"output ended before {wanted!r}; got {self.lines!r}")
            self.lines.append(line)
            if line == wanted or (prefix and line.startswith(wanted)):
                return line

    def finish(self):
        """Waits for the end; returns the exit status and every line."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        code = self.proc.wait(timeout=TIMEOUT)
        while True:
            line = self._queue.get(timeout=TIMEOUT)
            if line is None:
                break
            self.lines.append(line)
        return code, self.lines


class ConsoleProgramTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="hx-console-")
        self.kit = os.path.join(self.tmp, "kit")
        self.root = os.path.join(self.tmp, "root")
        os.makedirs(self.kit)
        os.makedirs(self.root, mode=0o755)  # others may not write to a device root
        os.makedirs(os.path.join(self.tmp, "run"), mode=0o700)
        shutil.copy(PROGRAM, self.kit)
        shutil.copy(LIBRARY, self.kit)
        with open(os.path.join(self.kit, "UpDateMng.txt"), "w", encoding="ascii") as f:
            f.write(CONTROL)
        self.image = bytes((i * 7 + 3) & 0xFF for i in range(5 * 128 + 17))
        with open(os.path.join(self.kit, "GM-3hx_Firm.bin"), "wb") as f:
            f.write(self.image)
        self.env = dict(os.environ, HXLINKKIT_DEVICE_ROOT=self.root,
                        XDG_RUNTIME_DIR=os.path.join(self.tmp, "run"))
        self.sim = None
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            if p.proc.poll() is None:
                p.proc.kill()
                p.proc.wait()
        if self.sim and self.sim.poll() is None:
            self.sim.kill()
            self.sim.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self):
        p = Program(self.kit, self.env)
        self.programs.append(p)
        return p

    def run_with(self, text):
        p = self.start()
        p.send(text)
        return p.finish()

    def serve(self, *descriptions):
        if not SIMULATOR:
            self.skipTest("kplogger-sim is not built")
        args = [SIMULATOR, "--root", self.root, "-q", "--save",
                os.path.join(self.tmp, "saved.bin")]
        for description in descriptions:
            args += ["--logger", description]
        self.sim = subprocess.Popen(args, env=self.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT)
        for raw in self.sim.stdout:
            if raw.decode("utf-8").strip() == "ready":
                return
        self.fail("kplogger-sim did not get ready")

    def stop_sim(self):
        self.sim.send_signal(signal.SIGINT)
        out = self.sim.communicate(timeout=TIMEOUT)[0].decode("utf-8")
        return out

    def test_no_logger_then_help_then_close(self):
        code, lines = self.run_with("u\n\nx\nh\n\nc\n")
        self.assertEqual(code, 0)
        self.assertEqual(lines[:5], OPENING)
        self.assertEqual(lines[5:8], ["progress: 0", NONE, "answer: OK"])
        self.assertTrue(lines[8].startswith(HELP_START), lines[8])
        self.assertTrue(lines[8].endswith("すべてのボタンを離します。\\n"), lines[8])
        self.assertEqual(lines[9:], ["answer: OK", "exit: 0"])

    def test_missing_control_file_shows_1002_and_exits_0(self):
        os.remove(os.path.join(self.kit, "UpDateMng.txt"))
        code, lines = self.run_with("")
        self.assertEqual(code, 0)
        self.assertEqual(lines, ["app: KPKN63Update", "[box Information OK] 制御ファイルが異常です。",
                                 "answer: OK", "exit: 0"])

    def test_box_ignores_other_input_and_end_of_input_closes(self):
        code, lines = self.run_with("U\nq q\ny\nu\nn\nyes\nok\n")
        self.assertEqual(code, 0)
        # Only "u" acted; at the box "n" and "yes" were ignored, "ok" answered it; then the end
        # of input closed the dialog.
        self.assertEqual(lines, OPENING + ["progress: 0", NONE, "answer: OK", "exit: 0"])

    def test_signal_while_idle_ends_the_program(self):
        p = self.start()
        p.expect(LINK)
        p.proc.send_signal(signal.SIGTERM)
        code = p.proc.wait(timeout=TIMEOUT)
        self.assertEqual(code, 0)
        self.assertEqual(p.finish()[1][-1], "exit: 0")

    def test_two_loggers_and_declining(self):
        self.serve("name=a", "name=b,model=27")
        code, lines = self.run_with("u\n\n")
        self.assertEqual(code, 0)
        self.assertEqual(lines, OPENING + ["progress: 0", SEVERAL, "answer: OK", "exit: 0"])
        self.stop_sim()

        self.serve("name=a")
        code, lines = self.run_with("u\nn\nc\n")
        self.assertEqual(code, 0)
        self.assertEqual(lines, OPENING + ["progress: 0", CONFIRM, "answer: No", "exit: 0"])
        summary = self.stop_sim()
        self.assertIn("probes=1 transfers=0", summary)

    def test_close_requests_during_the_transfer_are_refused(self):
        # Late answers stretch the transfer over several seconds.
        self.serve("name=a,fault=late:1200@1+late:1200@2+late:1200@3")
        p = self.start()
        p.expect(LINK)
        p.send("u\n")
        p.expect(CONFIRM)
        p.send("y\n")
        p.expect(UPDATING)
        p.proc.send_signal(signal.SIGINT)
        p.expect(REFUSED)
        p.send("c\nq\n")  # the dialog takes no keys now: discarded
        p.proc.send_signal(signal.SIGTERM)
        p.send("h\n")  # the link still works
        p.expect(HELP_START, prefix=True)
        p.send("\n")
        p.expect(SUCCESS)
        self.assertEqual(p.proc.poll(), None)
        p.send("\n")
        p.expect("answer: OK")
        p.send("c\n")
        code, lines = p.finish()
        self.assertEqual(code, 0)
        self.assertEqual(lines[-1], "exit: 0")
        self.assertIn("enable: update off", lines)
        after = lines[lines.index(UPDATING):]
        self.assertGreaterEqual(after.count(REFUSED), 1)
        self.assertIn("progress: 100", after)
        self.assertIn("status: アップデート成功", after)
        summary = self.stop_sim()
        self.assertIn("complete=yes", summary)
        with open(os.path.join(self.tmp, "saved.bin"), "rb") as f:
            self.assertEqual(f.read(), self.image)

    def test_piped_yes_runs_a_whole_update(self):
        self.serve("name=a")
        code, lines = self.run_with("u\ny\n")
        self.assertEqual(code, 0)
        self.assertEqual(lines[:8], OPENING + ["progress: 0", CONFIRM, "answer: Yes"])
        tail = lines[lines.index("enable: update on"):]
        self.assertEqual(tail, ["enable: update on", "enable: close on", "progress: 100",
                                "status: アップデート成功", SUCCESS, "answer: OK", "exit: 0"])
        self.assertIn("complete=yes", self.stop_sim())


if __name__ == "__main__":
    unittest.main()
