"""End-to-end tests of the melody program: memory running out is a message and
a failure, never a crash."""
import os
import resource
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import PROGRAM, SCALE, run, read_bytes, ProgramTest, copies_of  # noqa: E402


def limit_address_space(limit):
    """A preexec_fn: the child may map at most `limit` bytes."""
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


@unittest.skipIf(os.environ.get("MELODY_SANITIZED") == "1",
                 "sanitizer runtimes need more address space than the limit")
class MemoryRunsOut(ProgramTest):
    """Inputs that need more memory than an address-space limit allows are
    ordinary failures: a message, status 1, old outputs kept, no temporary
    file, and a batch goes on."""

    LIMIT = 1 << 30

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        # Every pitch at once for 88 s: 108 notes, each held whole while it
        # sounds, 1.7 GB together. (The output's length alone costs no
        # memory: it is written as it is rendered.)
        self.huge = os.path.join(self.dir.name, "huge.txt")
        names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
        with open(self.huge, "w", encoding="ascii") as music:
            music.write("+".join(f"{name}{height}" for height in range(9) for name in names)
                        + " 4 353\n")

    def run_limited(self, *arguments):
        return run(*arguments, preexec_fn=limit_address_space(self.LIMIT))

    def test_a_render_that_needs_more_memory_fails_and_keeps_the_old_output(self):
        output = os.path.join(self.dir.name, "out.wav")
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                with open(output, "wb") as previous:
                    previous.write(b"previous output")
                result = self.run_limited(self.huge, output, "--jobs", jobs)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr, r"^melody: (.*: )?out of memory \(rendering 108 notes "
                                                r"into 88\.2 s of sound\)\n\Z")
                self.assertEqual(read_bytes(output), b"previous output")
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["huge.txt", "out.wav"])

    def test_an_output_larger_than_the_limit_is_written_as_it_is_rendered(self):
        # Two hours of one note: 1.27 GB of samples as floats and 635 MB
        # of WAV, through a pipe that the test reads and counts.
        long_note = os.path.join(self.dir.name, "long.txt")
        with open(long_note, "w", encoding="ascii") as music:
            music.write("C 4 28800\n")
        samples = 28800 * 11025
        with subprocess.Popen([PROGRAM, long_note, "-", "--jobs", "4", "--harmonics", "1", "--quiet"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              preexec_fn=limit_address_space(self.LIMIT)) as child:
            header = child.stdout.read(44)
            size = len(header)
            while chunk := child.stdout.read(1 << 20):
                size += len(chunk)
            errors = child.stderr.read()
        self.assertEqual(child.returncode, 0, errors)
        self.assertEqual(size, 44 + 2 * samples)
        self.assertEqual(header[:4], b"RIFF")
        self.assertEqual(int.from_bytes(header[40:44], "little"), 2 * samples)

    def test_a_batch_goes_on_after_an_input_that_needs_more_memory(self):
        inputs = [*copies_of(SCALE, self.dir.name, ["a.txt"]), self.huge,
                  *copies_of(SCALE, self.dir.name, ["z.txt"])]
        expected = os.path.join(self.dir.name, "alone.wav")
        self.assertEqual(run(SCALE, expected).returncode, 0)
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                out = os.path.join(self.dir.name, "out" + jobs)
                os.mkdir(out)
                result = self.run_limited("--out-dir", out, "--jobs", jobs, *inputs)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"melody: {self.huge}: out of memory (", result.stderr)
                self.assertIn("2 files written, 1 failed", result.stderr)
                self.assertEqual(sorted(os.listdir(out)), ["a.wav", "z.wav"])
                for name in ("a.wav", "z.wav"):
                    self.assertEqual(read_bytes(os.path.join(out, name)), read_bytes(expected))

    def test_a_bad_line_far_longer_than_its_message_is_not_copied_to_be_cut(self):
        # A line of 300 MB: held once to be read and once in the reader's
        # message, it fits the limit; copied twice more, as it once was, it
        # does not.
        megabytes = 300
        melody = self.start(["--jobs", "1", "-", os.path.join(self.dir.name, "out.wav")],
                            stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=limit_address_space(self.LIMIT))
        piece = b"H" * (1 << 20)
        try:
            melody.stdin.write(b"C 4 1\n")
            for _ in range(megabytes):
                melody.stdin.write(piece)
            melody.stdin.write(b" 4 1\n")
            melody.stdin.close()
        except BrokenPipeError:
            pass  # melody stopped reading: its message says why
        stderr = melody.stderr.read().decode()
        self.assertEqual(melody.wait(), 1, stderr)
        size = len('Line 2: unknown note ""') + megabytes * len(piece)
        self.assertEqual(stderr, 'melody: standard input: Line 2: unknown note "' + "H" * 178 +
                         f'..." (cut from {size} bytes)\n')


if __name__ == "__main__":
    unittest.main()
