"""The program at other sample rates: --rate's header and samples against
the libraries' own render at that rate, today's bytes at the default, and
the limits."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import EXAMPLES, ProgramTest, missing_dependency, read_bytes, read_wav, run  # noqa: E402

REFERENCE = os.environ.get("MELODY_RATE_REFERENCE", "")
INPUTS = ("twinkle_chords.txt", "ode_to_joy_band.mid")


class SampleRates(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def reference(self, source, rate):
        if not REFERENCE or not os.path.exists(REFERENCE):
            missing_dependency(self, "the render_at_rate reference is not built")
        output = self.path(f"reference_{rate}.wav")
        subprocess.run([REFERENCE, source, str(rate), output], check=True)
        return read_bytes(output)

    def test_a_score_and_a_midi_file_render_as_the_libraries_render_at_each_rate(self):
        for name in INPUTS:
            source = os.path.join(EXAMPLES, name)
            for rate in (8000, 22050, 44100, 48000):
                with self.subTest(input=name, rate=rate):
                    output = self.path(f"{rate}.wav")
                    result = run(source, output, "--rate", str(rate))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    (channels, width, header_rate), samples = read_wav(output)
                    self.assertEqual((channels, width, header_rate), (1, 2, rate))
                    self.assertEqual(read_bytes(output), self.reference(source, rate))
                    # The length in time stays: the summary's seconds agree.
                    self.assertIn(f"{len(samples) / rate:.3f} s\n", result.stderr)

    def test_the_default_rate_gives_the_same_bytes_as_no_option(self):
        for name in INPUTS:
            source = os.path.join(EXAMPLES, name)
            with self.subTest(input=name):
                plain, given = self.path("plain.wav"), self.path("given.wav")
                self.assertEqual(run(source, plain).returncode, 0)
                self.assertEqual(run(source, given, "--rate=44100").returncode, 0)
                self.assertEqual(read_bytes(given), read_bytes(plain))
                self.assertEqual(read_bytes(plain), self.reference(source, 44100))

    def test_rates_outside_the_range_or_not_whole_are_usage_errors(self):
        source = os.path.join(EXAMPLES, INPUTS[0])
        for text in ("7999", "192001", "0", "-44100", "44100.0", "48k", "", "99999999999"):
            with self.subTest(rate=text):
                output = self.path("refused.wav")
                result = run(source, output, "--rate", text)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr,
                                 "melody: --rate needs a whole number from 8000 to 192000, "
                                 f"got \"{text}\" (see melody --help)\n")
                self.assertFalse(os.path.exists(output))

    def test_the_too_long_refusal_gives_the_hours_at_the_rate_in_use(self):
        score = self.path("long.txt")
        with open(score, "w", encoding="ascii") as text:
            text.write("R 10\n" * 10)  # 36000 s a line at --unit 3600
        cases = ((None, 2, "13.5"), ("44100", 2, "13.5"), ("8000", 8, "74.6"),
                 ("192000", 1, "3.1"))
        for rate, line, hours in cases:
            with self.subTest(rate=rate):
                output = self.path("long.wav")
                result = run(score, output, "--unit", "3600", *(("--rate", rate) if rate else ()))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr,
                                 f"melody: {score}: Line {line}: the score lasts longer than "
                                 f"the {hours} hours a WAV file holds\n")
                self.assertFalse(os.path.exists(output))

    def test_a_batch_at_a_rate_skips_only_outputs_written_at_that_rate(self):
        source = os.path.join(EXAMPLES, INPUTS[0])
        out = self.path("out")
        self.assertEqual(run("--out-dir", out, "--rate", "16000", source).returncode, 0)
        written = os.path.join(out, "twinkle_chords.wav")
        self.assertEqual(read_wav(written)[0][2], 16000)
        again = run("--out-dir", out, "--rate", "16000", "--skip-existing", source)
        self.assertIn("0 files written, 1 skipped", again.stderr)
        other = run("--out-dir", out, "--rate", "48000", "--skip-existing", source)
        self.assertIn("1 file written, 0 skipped", other.stderr)
        self.assertEqual(read_wav(written)[0][2], 48000)


if __name__ == "__main__":
    unittest.main()
