"""End-to-end tests of the melody program: the progress line on a terminal, and
none elsewhere."""
import os
import pty
import sys
import tempfile
import termios
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import ODE, run, ProgramTest, copies_of, SUMMARY, run_on_terminal, read_terminal  # noqa: E402


class Progress(ProgramTest):
    """Two files at 512 partials on two jobs; the tests set the delay before
    the terminal line, so that it shows however fast the machine is."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        out = os.path.join(self.dir.name, "out")
        os.mkdir(out)
        self.work = ["--out-dir", out, "--jobs", "2", "--harmonics", "512",
                     *copies_of(ODE, self.dir.name, ["one.txt", "two.txt"])]

    def test_a_terminal_gets_one_line_updated_in_place_and_cleared_at_the_end(self):
        status, received = run_on_terminal(*self.work, progress_delay_ms=0)
        self.assertEqual(status, 0, received)
        self.assertRegex(received, rb"\r\x1b\[K\d/2 files, \d+\.\d s of sound")
        progress, _, summary = received.rpartition(b"\r\x1b[K")
        self.assertNotIn(b"\n", progress)
        self.assertRegex(summary.decode(), SUMMARY)

    def test_a_non_terminal_gets_no_progress_unless_forced_and_quiet_silences_it(self):
        cases = [
            ((), False, lambda err: self.assertRegex(err, rf"^{SUMMARY.pattern}\Z")),
            (("--quiet",), True, lambda err: self.assertEqual(err, "")),
            # --quiet wins over --progress, in either order.
            (("--progress", "--quiet"), True, lambda err: self.assertEqual(err, "")),
            (("-q", "--progress"), False, lambda err: self.assertEqual(err, "")),
            (("--progress",), False, lambda err: self.assertRegex(
                err, rf"^(progress: [^\r\x1b]*\n)*progress: 2/2 files, 64.0 s of sound\n"
                     rf"{SUMMARY.pattern}\Z")),
            # The seconds of sound are the same at any rate.
            (("--progress", "--rate", "8000"), False, lambda err: self.assertRegex(
                err, rf"^(progress: [^\r\x1b]*\n)*progress: 2/2 files, 64.0 s of sound\n"
                     rf"{SUMMARY.pattern}\Z")),
        ]
        for options, terminal, check in cases:
            with self.subTest(options=options, terminal=terminal):
                if terminal:
                    status, received = run_on_terminal(*options, *self.work, progress_delay_ms=0)
                    stderr = received.decode()
                else:
                    result = run(*options, *self.work)
                    status, stderr = result.returncode, result.stderr
                self.assertEqual(status, 0, stderr)
                check(stderr)


    def test_a_score_typed_at_the_terminal_gets_a_word_on_how_to_end_it_and_no_progress(self):
        typing, typed = pty.openpty()
        controller, terminal = pty.openpty()
        attributes = termios.tcgetattr(terminal)
        attributes[1] &= ~termios.OPOST  # no \n to \r\n translation
        termios.tcsetattr(terminal, termios.TCSANOW, attributes)
        output = os.path.join(self.dir.name, "typed.wav")
        melody = self.start(["-", output], stdin=typed, stderr=terminal,
                            env=dict(os.environ, MELODY_PROGRESS_DELAY_MS="0"))
        os.close(typed)
        os.close(terminal)
        os.write(typing, b"C 4 1\n\x04")  # a line, then Ctrl-D
        received = read_terminal(controller)
        self.assertEqual(melody.wait(), 0, received)
        os.close(typing)
        self.assertEqual(received, b"melody: reading the score from the terminal; end it with "
                                   b"Ctrl-D on a line of its own\n" +
                                   output.encode() + b": 1 note, 0.250 s\n")


if __name__ == "__main__":
    unittest.main()
