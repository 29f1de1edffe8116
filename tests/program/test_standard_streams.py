"""End-to-end tests of the melody program: standard input and output as the
input and the output."""
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import missing_dependency, PROGRAM, ODE, run, read_bytes, ProgramTest, read_terminal  # noqa: E402


class StandardStreams(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.reference = os.path.join(self.dir.name, "reference.wav")
        self.assertEqual(run(ODE, self.reference).returncode, 0)

    def test_python_wave_reads_standard_output_as_the_file(self):
        melody = subprocess.Popen([PROGRAM, ODE, "-"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        with wave.open(melody.stdout, "rb") as wav:
            params = (wav.getnchannels(), wav.getsampwidth(), wav.getframerate())
            frames = wav.readframes(wav.getnframes())
        rest = melody.stdout.read()
        melody.stdout.close()
        stderr = melody.stderr.read()
        melody.stderr.close()
        self.assertEqual(melody.wait(), 0, stderr)
        self.assertEqual(stderr, b"standard output: 62 notes, 32.000 s\n")
        self.assertEqual(rest, b"")
        self.assertEqual(params, (1, 2, 44100))
        self.assertEqual(b"RIFF" + frames, read_bytes(self.reference)[:4] + read_bytes(self.reference)[44:])

    def test_sox_reads_standard_output_as_the_file(self):
        if shutil.which("sox") is None:
            missing_dependency(self, "needs sox (Debian: sox)")
        # Without -t wav, sox sniffs the format from its first read of the
        # pipe, which must hold more than the header.
        for input_type in (["-t", "wav"], []):
            with self.subTest(input_type=input_type):
                melody = subprocess.Popen([PROGRAM, ODE, "-"], stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL)
                sox = subprocess.run(["sox", *input_type, "-", "-t", "raw", "-"],
                                     stdin=melody.stdout, capture_output=True, check=False)
                melody.stdout.close()
                self.assertEqual(melody.wait(), 0)
                self.assertEqual((sox.returncode, sox.stderr), (0, b""))
                self.assertEqual(sox.stdout, read_bytes(self.reference)[44:])
        # The header's sample count, as sox reads it from a pipe.
        header = subprocess.run(["sox", "--i", "-s", "-"], capture_output=True, check=False,
                                input=run(ODE, "-", text=False, stdout=subprocess.PIPE).stdout)
        self.assertEqual(header.stdout, b"%d\n" % ((len(read_bytes(self.reference)) - 44) // 2))

    def test_standard_output_bytes_equal_the_file(self):
        result = run(ODE, "-", text=False, stdout=subprocess.PIPE)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, read_bytes(self.reference))

    def test_standard_input_reads_like_the_named_file(self):
        output = os.path.join(self.dir.name, "from_stdin.wav")
        with open(ODE, "rb") as music:
            result = run("-", output, stdin=music)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_bytes(output), read_bytes(self.reference))
        result = run("-", output, input="C 4 1\nC 4 0\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         "melody: standard input: Line 2: duration must be positive, got 0\n")

    def test_a_wav_file_is_not_written_to_a_terminal(self):
        controller, terminal = pty.openpty()
        result = run(ODE, "-", stdout=terminal)
        os.close(terminal)
        self.assertEqual((result.returncode, result.stderr),
                         (2, "melody: the WAV file is not written to a terminal; redirect standard "
                             "output or give an OUTPUT file (see melody --help)\n"))
        self.assertEqual(read_terminal(controller), b"")

    def test_a_closed_stream_named_by_dash_or_by_path_is_an_error_and_keeps_the_output(self):
        keep = os.path.join(self.dir.name, "keep.wav")
        shutil.copy(self.reference, keep)
        link = os.path.join(self.dir.name, "out-link.wav")
        os.symlink("/dev/stdout", link)
        out_dir = os.path.join(self.dir.name, "batch")
        cases = [
            (0, ["-", keep], "cannot read standard input"),
            (0, ["/dev/stdin", keep], "cannot read standard input"),
            (0, ["/proc/self/fd/0", keep], "cannot read standard input"),
            (1, [ODE, "-"], "cannot write standard output"),
            (1, [ODE, "/dev/stdout"], "cannot write standard output"),
            (1, [ODE, "/dev/fd/1"], "cannot write standard output"),
            (1, [ODE, "/proc/self/fd/1"], "cannot write standard output"),
            (1, [ODE, link], "cannot write standard output"),
            (1, ["--out-dir", out_dir, "--manifest", "/dev/stdout", ODE],
             "cannot write standard output"),
        ]
        for stream, arguments, message in cases:
            with self.subTest(closed=stream):
                result = run(*arguments, preexec_fn=lambda: os.close(stream))
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f"melody: {message} (Bad file descriptor)\n"))
                self.assertEqual(read_bytes(keep), read_bytes(self.reference))

    def test_a_file_named_dash_is_given_as_dot_slash_dash(self):
        shutil.copy(ODE, os.path.join(self.dir.name, "-"))
        result = run("./-", "./-.wav", cwd=self.dir.name)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_bytes(os.path.join(self.dir.name, "-.wav")), read_bytes(self.reference))

    def test_a_reader_that_goes_away_ends_melody_with_status_1_and_a_message(self):
        melody = subprocess.Popen([PROGRAM, ODE, "-"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.assertEqual(melody.stdout.read(100)[:4], b"RIFF")
        melody.stdout.close()
        stderr = melody.stderr.read()
        melody.stderr.close()
        self.assertEqual(melody.wait(), 1)
        self.assertEqual(stderr, b"melody: cannot write standard output (Broken pipe)\n")


if __name__ == "__main__":
    unittest.main()
