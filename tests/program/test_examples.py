"""End-to-end tests of the melody program: the bundled examples render to the
notes and lengths they name."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import EXAMPLES, sample_count, read_entries, read_wav, run, dominant_frequency, ProgramTest  # noqa: E402


SEMITONES = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}


class ExamplesRender(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def render(self, example, *options):
        output = os.path.join(self.dir.name, example + ".wav")
        result = run(os.path.join(EXAMPLES, example + ".txt"), output, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return output, result

    def test_every_example_is_a_mono_16_bit_wav_of_the_right_length(self):
        for example in ("c_major_scale", "ode_to_joy", "accidentals"):
            with self.subTest(example=example):
                output, _ = self.render(example)
                params, frames = read_wav(output)
                self.assertEqual(params, (1, 2, 44100))
                entries = read_entries(os.path.join(EXAMPLES, example + ".txt"))
                expected = sum(sample_count(d, 0.25) for _, _, d in entries)
                self.assertEqual(len(frames), expected)

    def test_every_bundled_example_renders_in_one_batch(self):
        examples = sorted(os.path.join(EXAMPLES, name) for name in os.listdir(EXAMPLES)
                          if name.endswith((".txt", ".mid")))
        out = os.path.join(self.dir.name, "out")
        result = run("--quiet", "--out-dir", out, *examples)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(len(os.listdir(out)), len(examples))

    def test_unit_and_harmonics_options_change_the_render(self):
        output, _ = self.render("accidentals", "--unit", "0.1", "--harmonics", "1")
        _, frames = read_wav(output)
        entries = read_entries(os.path.join(EXAMPLES, "accidentals.txt"))
        self.assertEqual(len(frames), sum(sample_count(d, 0.1) for _, _, d in entries))

    def test_every_number_of_jobs_writes_the_same_file(self):
        outputs = []
        for jobs in ("1", "3", "8"):
            output = os.path.join(self.dir.name, f"jobs{jobs}.wav")
            result = run(os.path.join(EXAMPLES, "ode_to_joy.txt"), output, "--jobs", jobs)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(output, "rb") as wav:
                outputs.append(wav.read())
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], outputs[2])

    def test_both_ends_of_each_option_range_are_accepted(self):
        entries = read_entries(os.path.join(EXAMPLES, "c_major_scale.txt"))
        cases = [
            (("--harmonics", "1"), 0.25), (("--harmonics", "512"), 0.25),
            (("--jobs", "1"), 0.25), (("--jobs", "1024"), 0.25),
            (("--unit", "5e-324"), 5e-324),  # the smallest positive: notes of no samples
            (("--unit", "4"), 4.0),
        ]
        for option, unit in cases:
            with self.subTest(option=option):
                output, _ = self.render("c_major_scale", *option)
                _, frames = read_wav(output)
                self.assertEqual(len(frames), sum(sample_count(d, unit) for _, _, d in entries))

    def test_scale_notes_have_their_pitch(self):
        output, _ = self.render("c_major_scale", "--harmonics", "1")
        _, frames = read_wav(output)
        start = 0
        for name, height, duration in read_entries(os.path.join(EXAMPLES, "c_major_scale.txt")):
            count = sample_count(duration, 0.25)
            note = frames[start:start + count - 220]  # leave out the fade
            start += count
            expected = 440.0 * 2 ** ((SEMITONES[name] + 12 * (height - 4)) / 12)
            with self.subTest(note=name, height=height):
                self.assertAlmostEqual(dominant_frequency(note) / expected, 1.0, delta=0.01)


if __name__ == "__main__":
    unittest.main()
