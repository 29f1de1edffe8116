"""End-to-end tests of the melody program: memory running out is a message and
a failure, never a crash."""
import os
import resource
import itertools
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import (PROGRAM, SCALE, run, read_bytes, ProgramTest, copies_of,  # noqa: E402
                            midi_file)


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
        # 1200 notes at once, each a little longer than the one before and
        # so its own rendering, each short enough to be held whole while it
        # sounds: 4.2 GB together. (The output's length alone costs no
        # memory: it is written as it is rendered, and a note longer than
        # a window is made again as it is mixed rather than held.)
        self.huge = os.path.join(self.dir.name, "huge.mid")
        notes = [(channel, key) for channel in (*range(9), 10, 11, 12) for key in range(12, 112)]
        starts = [(0, bytes([0x90 | channel, key, 100])) for channel, key in notes]
        # 20 s and one tick more for each note, at 960 ticks a second.
        ends = [(19200 if index == 0 else 1, bytes([0x80 | channel, key, 0]))
                for index, (channel, key) in enumerate(notes)]
        with open(self.huge, "wb") as music:
            music.write(midi_file([starts + ends], file_format=0))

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
                self.assertRegex(result.stderr, r"^melody: (.*: )?out of memory \(rendering 1200 notes "
                                                r"into 21\.2 s of sound\)\n\Z")
                self.assertEqual(read_bytes(output), b"previous output")
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["huge.mid", "out.wav"])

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

    def test_memory_running_out_before_the_first_render_says_what_was_being_read(self):
        # A list of a million inputs, whose last would be written where its
        # first is: with room, melody refuses the clash; with less, it says
        # at what memory ran out, never the bare name of the exception.
        listed = os.path.join(self.dir.name, "list.txt")
        with open(listed, "w", encoding="ascii") as out:
            out.writelines(f"/missing/folder/of/inputs/score-{i:07}.txt\n" for i in range(1_000_000))
            out.write("/another/folder/score-0000000.txt\n")
        out_dir = os.path.join(self.dir.name, "out")
        said = (rf'^melody: (out of memory \(reading the input list "{listed}"\)|'
                r"out of memory \(checking the outputs of 1000001 inputs before rendering\)|"
                r"inputs .* would both be written to .*"
                r"(\nmelody: --keep-folders writes them apart, each at its input's folder under .*)?)"
                r"\n\Z")
        for megabytes in (30, 45, 60, 75, 90):
            with self.subTest(megabytes=megabytes):
                result = run("--quiet", "--inputs-from", listed, "--out-dir", out_dir,
                             preexec_fn=limit_address_space(megabytes << 20))
                self.assertNotEqual(result.returncode, 0)
                self.assertRegex(result.stderr, said)
                if megabytes == 30:
                    self.assertIn("reading the input list", result.stderr)

    def test_a_line_of_any_length_is_read_in_bounded_memory(self):
        # Lines far longer than the 100 MB that melody may map, and one
        # that never ends: each is refused as soon as what it holds shows
        # it can be nothing valid, or its comment and whatever a whole note
        # line holds after its fields are skipped as they are read, or its
        # white space and leading zeros are held as one byte a run.
        megabyte = 1 << 20
        start = 'Line 2: longer than 4096 bytes before its comment: "'
        cases = [
            ("a line of 1 GB", [b"C 4 1\n"], b"H", 1024, [b" 4 1\n"], 1,
             "melody: standard input: " + start + "H" * (200 - len(start)) +
             '..." (cut from 4149 bytes)\n'),
            ("an endless line", [b"C 4 1\n"], b"a", None, [], 1,
             "melody: standard input: " + start + "a" * (200 - len(start)) +
             '..." (cut from 4149 bytes)\n'),
            ("a comment of 150 MB", [b"C 4 1\n#"], b"c", 150, [b"\nD 4 1\n"], 0,
             None),
            ("a note line with 150 MB after its fields", [b"C 4 1 "], b"x", 150, [b"\nD 4 1\n"],
             0, None),
            ("a note line with 150 MB of white space in it", [b"C 4 1\nD"], b" \t", 75,
             [b"4 1\n"], 0, None),
            ("a duration with 150 MB of leading zeros", [b"C 4 1\nD 4 +"], b"0", 150,
             [b"1 \n"], 0, None),
        ]
        for name, head, fill, megabytes, tail, status, message in cases:
            with self.subTest(name):
                output = os.path.join(self.dir.name, "out.wav")
                melody = self.start(["--jobs", "1", "-", output], stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    preexec_fn=limit_address_space(100 * megabyte))
                writer = threading.Thread(target=feed, args=(
                    melody.stdin, itertools.chain(head, fill_pieces(fill * megabyte, megabytes),
                                                  tail)))
                writer.start()
                stderr = melody.stderr.read().decode()
                # A hang guard only: melody stops reading within the first
                # block of the line, or skips it at the speed of a pipe.
                self.assertEqual(melody.wait(timeout=300), status, stderr)
                writer.join()
                if message is not None:
                    self.assertEqual(stderr, message)
                else:
                    self.assertIn("2 notes, 0.500 s\n", stderr)


def fill_pieces(piece, count):
    """`piece` `count` times, or for ever when `count` is None."""
    return itertools.repeat(piece) if count is None else itertools.repeat(piece, count)


def feed(stream, pieces):
    """Writes the pieces to `stream` and closes it, or stops where the reader
    has closed its end."""
    try:
        for piece in pieces:
            stream.write(piece)
        stream.close()
    except BrokenPipeError:
        pass  # melody stopped reading: its message says why

if __name__ == "__main__":
    unittest.main()
