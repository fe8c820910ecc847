"""The console KPKN63Update where the system gives it little: a small address space or few file
descriptors. It always ends with a message naming what it could not have, never with an abort,
and touches no logger then."""

import os
import unittest

from harness import Sandbox, sample_control, sample_image
import console
import simulator

T501 = "KP/KN-63を１台だけUSB接続し、[アップデート]ボタンを押して下さい。"
T1008_FIRST = "KP/KN-63に保存されている記録データはすべて消去されます。"
T1030 = "別のアップデートプログラムとの同時通信を防ぐロックを取得できないため、KP/KN-63には何も送信しません。"
T1034 = "開いているファイルの数が上限に達しています"
T1037 = "スレッドを作成できません"
T1038 = "パソコンのリソースが不足しているため、アップデートを開始できません。KP/KN-63には何も送信しません。"
MIB = 1 << 20


class LimitCase(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        self.box.make_kit(control=sample_control(), image=sample_image(5 * 128))
        self.sim = simulator.start(self.box, ["name=kp63"])
        with open(os.path.join(self.box.kit, "KPKN63Update"), "rb") as f:
            program = f.read()
            if any(s in program for s in (b"__asan_init", b"__tsan_init", b"__ubsan_handle")):
                # Its checks need address space and descriptors of their own.
                self.skipTest("a sanitizer's runtime under the program's limits")

    def limited(self, *limits):
        """The kit's updater under prlimit's limits."""
        argv = ["prlimit", *limits, "--", os.path.join(self.box.kit, "KPKN63Update")]
        return self.box.start("KPKN63Update", argv, stdin=True, cwd=self.box.root)

    @staticmethod
    def send(upd, line):
        """Sends a line unless the program has already ended (it may end before it reads, with
        the message naming the threads, or when the loader cannot map it: the exit says which)."""
        try:
            upd.send(line)
        except BrokenPipeError:
            pass

    def assert_no_logger_touched(self):
        got = simulator.received(self.sim)
        self.assertEqual((got.probes, got.transfers, got.restarts), (0, 0, 0),
                         self.box.transcripts())


class SmallAddressSpace(LimitCase):
    def test_threads_that_cannot_be_had_are_named_and_no_logger_is_touched(self):
        # The thread stacks (8 MiB each) do not fit; the program itself does.
        upd = self.limited(f"--as={16 * MIB}", f"--stack={8 * MIB}")
        self.send(upd, "u")
        self.send(upd, "y")
        upd.close_stdin()
        self.assertEqual(upd.wait_exit(), 1, upd.transcript())
        self.assertIn(f"KPKN63Update: {T1037}", upd.err_lines, upd.transcript())
        self.assert_no_logger_touched()

    def test_no_limit_ends_in_an_abort(self):
        # From too small to start at all to large enough for everything: each run ends with
        # "exit: 0" or with the message naming the threads, never with a signal.
        named = 0
        for mib in range(8, 44, 4):
            with self.subTest(mib=mib):
                upd = self.limited(f"--as={mib * MIB}", f"--stack={8 * MIB}")
                self.send(upd, "c")
                upd.close_stdin()
                code = upd.wait_exit()
                if code == 127 and any("error while loading shared libraries" in l
                                       for l in upd.err_lines):
                    continue  # the loader could not map the program: it never ran
                if code == 1:
                    self.assertIn(f"KPKN63Update: {T1037}", upd.err_lines, upd.transcript())
                    named += 1
                else:
                    self.assertEqual(code, 0, upd.transcript())
                    self.assertEqual(upd.lines[-1], "exit: 0", upd.transcript())
        self.assertGreater(named, 0, "no limit was small enough to show the message")
        self.assert_no_logger_touched()


class FewFileDescriptors(LimitCase):
    def test_descriptors_that_cannot_be_had_are_named_before_the_question(self):
        # Three standard streams; the lock opens the device root and the one class folder there,
        # and an update then wants eight more at once. 4: not even the lock's folders open.
        for limit, header in ((4, T1030), (6, T1038), (12, T1038)):
            with self.subTest(limit=limit):
                upd = self.limited(f"--nofile={limit}")
                console.wait_status(upd, T501)
                upd.send("u")
                at = console.wait_box(upd, header)
                self.assertTrue(console.box_is(upd.lines[at], "Warning", "OK"), upd.lines[at])
                self.assertIn(f"\\n{T1034}", upd.lines[at])
                upd.send("")
                upd.send("c")
                upd.close_stdin()
                self.assertEqual(upd.wait_exit(), 0, upd.transcript())
                self.assertNotIn(T1008_FIRST, "\n".join(upd.lines))
        self.assert_no_logger_touched()


if __name__ == "__main__":
    unittest.main()
