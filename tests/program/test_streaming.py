"""End-to-end tests of the melody program: an output written as it is
rendered has the same bytes through a file and a pipe, on any number of
jobs, whether or not the mix is divided by its peak."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import EXAMPLES, PROGRAM, midi_file, run, read_bytes, ProgramTest  # noqa: E402


def overlapping_midi():
    """Two tracks of loud notes that overlap, come out of order and repeat:
    the mix exceeds 1.0 and is divided by its peak."""
    first = [(0, b"\x90\x45\x7f"), (960, b"\x90\x49\x7f"), (480, b"\x80\x45\x00"),
             (960, b"\x80\x49\x00"), (0, b"\x90\x45\x7f"), (4800, b"\x80\x45\x00")]
    second = [(240, b"\x90\x40\x7f"), (19200, b"\x80\x40\x00"), (0, b"\x90\x30\x10"),
              (10, b"\x80\x30\x00")]
    return midi_file([first, second])


SCORES = {
    # Chords of three, a rest and a repeated motif: no division.
    "chords.txt": "C+E+G 4 2\nR 1\nC+E+G 4 2\nA 3 1\nC+E+G 4 2\n" * 20,
    # One note longer than a round of the output and several windows.
    "long.txt": "C 4 400\nE 4 1\n",
    # Notes far shorter than a sample at this unit, between real ones.
    "tiny.txt": "C 4 1\nD 4 1\nE 4 1\n",
}


class StreamedOutputs(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.inputs = []
        for name, text in SCORES.items():
            path = os.path.join(self.dir.name, name)
            with open(path, "w", encoding="ascii") as score:
                score.write(text)
            self.inputs.append((path, []))
        self.inputs[-1] = (self.inputs[-1][0], ["--unit", "0.00001"])
        midi = os.path.join(self.dir.name, "loud.mid")
        with open(midi, "wb") as out:
            out.write(overlapping_midi())
        self.inputs.append((midi, []))
        self.inputs.append((os.path.join(EXAMPLES, "ode_to_joy_band.mid"), []))

    def test_a_file_and_a_pipe_get_the_same_bytes_on_every_number_of_jobs(self):
        for path, options in self.inputs:
            reference = os.path.join(self.dir.name, "reference.wav")
            self.assertEqual(run(path, reference, "--jobs", "1", *options).returncode, 0)
            expected = read_bytes(reference)
            for jobs in ("2", "7", "15"):
                with self.subTest(input=os.path.basename(path), jobs=jobs):
                    output = os.path.join(self.dir.name, "out.wav")
                    with open(output, "wb") as previous:
                        previous.write(b"previous output")
                    result = run(path, output, "--jobs", jobs, *options)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(read_bytes(output), expected)
                    piped = subprocess.run([PROGRAM, path, "-", "--jobs", jobs, *options],
                                           capture_output=True, check=False)
                    self.assertEqual(piped.returncode, 0, piped.stderr)
                    self.assertEqual(piped.stdout, expected)


if __name__ == "__main__":
    unittest.main()
