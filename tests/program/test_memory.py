"""End-to-end tests of the melody program: memory running out is a message and
a failure, never a crash."""
import os
import resource
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import SCALE, run, read_bytes, ProgramTest, copies_of  # noqa: E402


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
        # An hour and more of three notes at once: an output of 8.4 GB.
        self.huge = os.path.join(self.dir.name, "huge.txt")
        with open(self.huge, "w", encoding="ascii") as music:
            music.write("C+E+G 4 190000\n")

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
                self.assertRegex(result.stderr, r"^melody: (.*: )?out of memory \(rendering 3 notes "
                                                r"into 13\.2 hours of sound\)\n\Z")
                self.assertEqual(read_bytes(output), b"previous output")
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["huge.txt", "out.wav"])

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


if __name__ == "__main__":
    unittest.main()
