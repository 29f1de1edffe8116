"""End-to-end tests of the melody program's output formats: FLAC through
libFLAC and 24-bit and float WAV decode to exactly the samples of the 16-bit
WAV file's rule, from a file, a pipe and a batch; the default stays WAV."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import (EXAMPLES, SCALE, ProgramTest, missing_dependency,  # noqa: E402
                            read_bytes, run)

ODE_MIDI = os.path.join(EXAMPLES, "ode_to_joy_band.mid")


def wav_samples(path):
    """The format, rate and samples of a WAV file melody writes, any format."""
    data = read_bytes(path)
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    at, fmt, samples = 12, None, None
    while at < len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE:
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif tag == b"data":
            samples = body
        at += 8 + size + size % 2  # chunks are padded to an even size
    tag, channels, rate, _, align, bits = fmt
    if tag == 3:
        values = list(struct.unpack(f"<{len(samples) // 4}f", samples))
    elif bits == 24:
        values = [int.from_bytes(samples[i:i + 3], "little", signed=True)
                  for i in range(0, len(samples), 3)]
    else:
        values = list(struct.unpack(f"<{len(samples) // 2}h", samples))
    return (tag, channels, rate, bits), values


def flac_decoded(test, path, directory, md5=True):
    """The WAV file that `flac -d` decodes from `path`, its MD5 checked
    (a stream to a pipe has none, which cannot go back to write it)."""
    if shutil.which("flac") is None:
        missing_dependency(test, "flac not found (Debian: flac)")
    out = os.path.join(directory, "decoded.wav")
    if os.path.exists(out):
        os.unlink(out)
    done = subprocess.run(["flac", "-d", "-s", "-f", "-o", out, path], capture_output=True,
                          text=True, check=False)
    test.assertEqual(done.returncode, 0, done.stderr)
    test.assertEqual("MD5" in done.stderr, not md5, done.stderr)
    return wav_samples(out)


# Reads files with libsndfile through Python's soundfile, printing for each
# its rate, its subtype and its samples (24-bit as integers, float as they
# are) as JSON.
SOUNDFILE_READER = """
import json, sys
import soundfile
found = {}
for path in sys.argv[1:]:
    info = soundfile.info(path)
    floats = info.subtype == "FLOAT"
    samples, rate = soundfile.read(path, dtype="float32" if floats else "int32")
    found[path] = [rate, info.subtype,
                   [float(x) for x in samples] if floats else [int(x) >> 8 for x in samples]]
print(json.dumps(found))
"""


def soundfile_read(test, paths):
    """What libsndfile reads from `paths`, through the first of this Python
    and Debian's own that has soundfile (Debian installs it for its own
    python3 only; a pyenv one lacks it)."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run(
                [python, "-c", "import soundfile"], capture_output=True, check=False).returncode == 0:
            done = subprocess.run([python, "-c", SOUNDFILE_READER, *paths], capture_output=True,
                                  text=True, check=False)
            test.assertEqual(done.returncode, 0, done.stderr)
            return json.loads(done.stdout)
    missing_dependency(test, "soundfile not found (Debian: python3-soundfile)")
    return None



class OutputFormats(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def render(self, *arguments):
        result = run(*arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_flac_decodes_to_the_wav_files_samples_at_several_rates(self):
        for source, rates in ((SCALE, ("8000", "22050", "96000")), (ODE_MIDI, ("44100",))):
            for rate in rates:
                for depth in ("s16", "s24"):
                    with self.subTest(source=source, rate=rate, depth=depth):
                        wav, flac = self.path("x.wav"), self.path("x.flac")
                        self.render("--rate", rate, "--sample-format", depth, source, wav)
                        result = self.render("--rate", rate, "--sample-format", depth, source,
                                             flac)
                        self.assertNotIn("melody:", result.stderr)  # no warning of its name
                        self.assertEqual(read_bytes(flac)[:4], b"fLaC")
                        self.assertEqual(flac_decoded(self, flac, self.dir.name),
                                         wav_samples(wav))

    def test_flac_to_a_pipe_and_by_format_is_the_same_stream_of_samples(self):
        wav = self.path("x.wav")
        self.render(SCALE, wav)
        piped = subprocess.run([os.environ["MELODY_PROGRAM"], "--format", "flac", SCALE, "-"],
                               capture_output=True, check=False)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        named = self.path("piped.flac")
        with open(named, "wb") as out:
            out.write(piped.stdout)
        self.assertEqual(flac_decoded(self, named, self.dir.name, md5=False), wav_samples(wav))
        # --format flac needs no name; --format wav keeps a .flac name WAV, with the warning.
        self.render("--format", "flac", SCALE, self.path("song.audio"))
        self.assertEqual(read_bytes(self.path("song.audio"))[:4], b"fLaC")
        result = self.render("--format", "wav", SCALE, self.path("song.flac"))
        self.assertIn("the output is WAV audio, whatever its name (.flac) says", result.stderr)
        self.assertEqual(read_bytes(self.path("song.flac")), read_bytes(wav))

    def test_a_flac_reader_that_goes_away_ends_melody_as_for_wav(self):
        # The Ode's FLAC stream is many times a pipe's buffer.
        melody = subprocess.Popen([os.environ["MELODY_PROGRAM"], "--format", "flac",
                                   os.path.join(EXAMPLES, "ode_to_joy.txt"), "-"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(melody.stdout.read(100)[:4], b"fLaC")
        melody.stdout.close()
        stderr = melody.stderr.read()
        melody.stderr.close()
        self.assertEqual(melody.wait(), 1)
        self.assertEqual(stderr, b"melody: cannot write standard output (Broken pipe)\n")

    def test_wide_wav_files_follow_the_sixteen_bit_rule(self):
        plain, s16 = self.path("plain.wav"), self.path("s16.wav")
        self.render(ODE_MIDI, plain)
        self.render("--sample-format", "s16", ODE_MIDI, s16)
        self.assertEqual(read_bytes(s16), read_bytes(plain))  # the default's bytes
        s24, f32 = self.path("s24.wav"), self.path("f32.wav")
        self.render("--sample-format", "s24", ODE_MIDI, s24)
        self.render("--sample-format", "f32", ODE_MIDI, f32)
        (_, _, _, _), sixteen = wav_samples(plain)
        (tag24, _, rate24, bits24), twenty_four = wav_samples(s24)
        (tag32, _, _, bits32), floats = wav_samples(f32)
        self.assertEqual((tag24, rate24, bits24, tag32, bits32), (1, 44100, 24, 3, 32))
        # The float samples are the render's: both integer files follow from them.
        as_float = [struct.unpack("<f", struct.pack("<f", x))[0] for x in floats]
        self.assertTrue(all(-1.0 <= x <= 1.0 for x in as_float))

        def scaled(x, scale):
            return int(struct.unpack("<f", struct.pack("<f", x * scale))[0])
        self.assertEqual(sixteen, [scaled(x, 32767.0) for x in as_float])
        self.assertEqual(twenty_four, [scaled(x, 8388607.0) for x in as_float])
        flac = self.path("s24.flac")
        self.render("--sample-format", "s24", ODE_MIDI, flac)
        read = soundfile_read(self, [s24, f32, flac])
        self.assertEqual(read[s24], [44100, "PCM_24", twenty_four])
        self.assertEqual(read[f32], [44100, "FLOAT", as_float])
        self.assertEqual(read[flac], [44100, "PCM_24", twenty_four])

    def test_bad_formats_and_combinations_are_refused_with_a_message(self):
        cases = [
            (["--format", "ogg"], 'melody: --format needs wav or flac, got "ogg"'),
            (["--sample-format", "s32"], 'melody: --sample-format needs s16, s24 or f32, got "s32"'),
            (["--format", "flac", "--sample-format", "f32"],
             "melody: --sample-format f32: FLAC holds integer samples; write f32 as WAV, or s16 "
             "or s24 as FLAC"),
            (["--sample-format", "f32"], None),  # to a .flac name below
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                output = self.path("out.flac")
                result = run(*arguments, SCALE, output)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr.startswith(
                    message or "melody: --sample-format f32: FLAC holds integer samples"),
                    result.stderr)
                self.assertFalse(os.path.exists(output))

    def test_a_batch_writes_flac_named_flac_and_skips_only_whole_ones(self):
        inputs = [SCALE, ODE_MIDI]
        out = self.path("out")
        manifest = self.path("manifest.jsonl")
        self.render("--format", "flac", "--out-dir", out, "--manifest", manifest, *inputs)
        names = sorted(os.listdir(out))
        self.assertEqual(names, ["c_major_scale.flac", "ode_to_joy_band.flac"])
        for name, source in zip(names, inputs):
            wav = self.path("single.wav")
            self.render(source, wav)
            self.assertEqual(flac_decoded(self, os.path.join(out, name), self.dir.name),
                             wav_samples(wav))
        # A cut FLAC file is rendered again, a whole one skipped.
        cut = os.path.join(out, names[0])
        whole = read_bytes(cut)
        with open(cut, "r+b") as file:
            file.truncate(len(whole) // 2)
        result = self.render("--format", "flac", "--out-dir", out, "--skip-existing", *inputs)
        self.assertIn("1 skipped", result.stderr)
        self.assertEqual(read_bytes(cut), whole)


if __name__ == "__main__":
    unittest.main()
