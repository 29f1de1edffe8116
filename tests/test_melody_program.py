"""End-to-end tests of the melody program: music file in, WAV file out."""
import array
import os
import struct
import subprocess
import tempfile
import unittest
import wave

PROGRAM = os.environ["MELODY_PROGRAM"]
EXAMPLES = os.environ["MELODY_EXAMPLES"]


def f32(x):
    """Rounds a Python float to single precision."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def sample_count(duration, unit):
    # Product of two floats is exact in double, so rounding it once gives
    # the single-precision product.
    return int(f32(f32(duration * unit) * 44100.0))


def read_entries(path):
    """Note lines of a well-formed music file, with the sharp rule."""
    entries = []
    with open(path, encoding="ascii") as music:
        for line in music:
            start = len(line) - len(line.lstrip())
            sharp = len(line) > start + 1 and line[start] != "#" and line[start + 1] == "#"
            cut = line.find("#", start + 2 if sharp else 0)
            fields = (line if cut < 0 else line[:cut]).split()
            if fields:
                entries.append((fields[0], int(fields[1]), int(fields[2])))
    return entries


def read_wav(path):
    with wave.open(path, "rb") as wav:
        params = (wav.getnchannels(), wav.getsampwidth(), wav.getframerate())
        frames = array.array("h", wav.readframes(wav.getnframes()))
    return params, frames


def run(*arguments):
    return subprocess.run([PROGRAM, *arguments], capture_output=True, text=True, check=False)


def dominant_frequency(samples):
    """Frequency of a pure tone from its first and last upward zero crossings."""
    crossings = [i + s0 / (s0 - s1) for i, (s0, s1) in enumerate(zip(samples, samples[1:]))
                 if s0 < 0 <= s1]
    return (len(crossings) - 1) * 44100.0 / (crossings[-1] - crossings[0])


SEMITONES = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}


class ExamplesRender(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def render(self, example, *options):
        output = os.path.join(self.dir.name, example + ".wav")
        result = run(os.path.join(EXAMPLES, example + ".txt"), output, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return output, result.stdout

    def test_every_example_is_a_mono_16_bit_wav_of_the_right_length(self):
        for example in ("c_major_scale", "ode_to_joy", "accidentals"):
            with self.subTest(example=example):
                output, stdout = self.render(example)
                params, frames = read_wav(output)
                self.assertEqual(params, (1, 2, 44100))
                entries = read_entries(os.path.join(EXAMPLES, example + ".txt"))
                expected = sum(sample_count(d, 0.25) for _, _, d in entries)
                self.assertEqual(len(frames), expected)
                self.assertIn(f"{len(entries)} notes", stdout)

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


class BadInputIsRefused(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.output = os.path.join(self.dir.name, "out.wav")
        self.scale = os.path.join(EXAMPLES, "c_major_scale.txt")

    def music(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w", encoding="ascii") as music:
            music.write(text)
        return path

    def expect_failure(self, arguments, status, message, existing=None):
        if existing is not None:
            with open(self.output, "wb") as out:
                out.write(existing)
        result = run(*arguments)
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertIn(message, result.stderr)
        if existing is None:
            self.assertFalse(os.path.exists(self.output))
        else:
            with open(self.output, "rb") as out:
                self.assertEqual(out.read(), existing)

    def test_usage_errors_exit_with_status_2(self):
        cases = [
            ([self.scale, self.output, "--bogus"], 'unknown option "--bogus"'),
            ([self.scale], "missing INPUT or OUTPUT"),
            ([self.scale, self.output, "--unit"], "--unit needs a value"),
            ([self.scale, self.output, "--unit", "abc"], "--unit needs a positive"),
            ([self.scale, self.output, "--unit", "0"], "--unit needs a positive"),
            ([self.scale, self.output, "--unit", "-0.5"], "--unit needs a positive"),
            ([self.scale, self.output, "--unit", "inf"], "--unit needs a positive"),
            ([self.scale, self.output, "--harmonics", "0"], "--harmonics needs a whole"),
            ([self.scale, self.output, "--harmonics", "513"], "--harmonics needs a whole"),
            ([self.scale, self.output, "--harmonics", "2.5"], "--harmonics needs a whole"),
            ([self.scale, self.output, "--harmonics", "x"], "--harmonics needs a whole"),
            ([self.scale, self.output, "--jobs", "0"], "--jobs needs a whole"),
            ([self.scale, self.output, "--jobs", "1025"], "--jobs needs a whole"),
            ([self.scale, self.output, "--jobs", "two"], "--jobs needs a whole"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                self.expect_failure(arguments, 2, message)

    def test_library_errors_exit_with_status_1_and_keep_an_existing_output(self):
        cases = [
            ([self.music("two_fields.txt", "C 4 1\nG 3\n"), self.output],
             'melody: Line 2: expected "<note> <height> <duration>", got: "G 3"'),
            ([self.music("unknown.txt", "H 4 1\n"), self.output], 'melody: Line 1: unknown note "H"'),
            ([os.path.join(self.dir.name, "missing.txt"), self.output],
             "melody: parse_music_file: cannot open"),
            ([self.music("long.txt", "C 4 100\n"), self.output, "--unit", "1e6"],
             "melody: the melody is too long for a WAV file"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                self.expect_failure(arguments, 1, message, existing=b"previous output")

    def test_unwritable_output_names_the_path(self):
        missing_dir = os.path.join(self.dir.name, "no", "out.wav")
        result = run(self.scale, missing_dir)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f'melody: save_audio: failed to write "{missing_dir}"\n')

    def test_help_prints_usage(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("usage: melody INPUT OUTPUT.wav"))


if __name__ == "__main__":
    unittest.main()
