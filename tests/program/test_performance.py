"""End-to-end tests of the melody program's MIDI as it was played: the
switch, the channels, the labels beside each output and in a manifest."""
import hashlib
import json
import math
import shutil
import struct
import subprocess
import os
import sys
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import ScratchProgramTest, EXAMPLES, SCALE, midi_file, read_bytes, read_wav, run  # noqa: E402

LABELS_HEADER = "onset,release,end,sound_end,key,velocity,gain,channel,track,program\n"


def note(channel, key, velocity):
    return bytes([0x90 | channel, key, velocity])


def off(channel, key):
    return bytes([0x80 | channel, key, 0])


# Three notes apart, at 480 ticks a beat and 120 beats a minute: a beat is
# 22050 samples at 44100. The second is on channel 3 under program 5.
APART = midi_file([[
    (0, note(0, 60, 100)), (480, off(0, 60)),
    (480, b"\xc2\x05"), (0, note(2, 67, 64)), (240, off(2, 67)),
    (720, note(0, 72, 127)), (960, off(0, 72)),
]])


def pan_gains(cc10):
    """The left and right gains of the pan law for a controller 10 value,
    in float as the renderer takes them."""
    def f32(x):
        return struct.unpack("<f", struct.pack("<f", x))[0]
    half_pi = f32(math.pi / 2)
    q = min(max(cc10, 1), 127) - 1
    return (f32(math.sin(f32(f32((126 - q) * half_pi) / 126))),
            f32(math.sin(f32(f32(q * half_pi) / 126))))


def energies(frames):
    """The sums of squares of the left and right samples."""
    return (sum(v * v for v in frames[0::2]), sum(v * v for v in frames[1::2]))


def sox_rms(path, channel):
    """The RMS amplitude that sox measures of one channel of a WAV file."""
    result = subprocess.run(["sox", path, "-n", "remix", str(channel), "stat"],
                            capture_output=True, text=True, check=True)
    line = next(line for line in result.stderr.splitlines() if line.startswith("RMS     amplitude"))
    return float(line.split()[-1])


def labels_of(path):
    with open(path, encoding="ascii") as text:
        lines = text.read().splitlines()
    return lines[0], [dict(zip(lines[0].split(","), line.split(","))) for line in lines[1:]]


class Performance(ScratchProgramTest):
    def test_instruments_play_drums_and_each_channels_family(self):
        drums = self.write("drums.mid", midi_file([[
            (0, note(9, 36, 100)), (0, off(9, 36)), (240, note(9, 38, 100)), (240, off(9, 38)),
            (240, note(9, 42, 90)), (960, off(9, 42)),
        ]]))
        plain = self.path("plain.wav")
        result = run(drums, plain)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("dropped 3 percussion notes (channel 10)", result.stderr)
        self.assertEqual(max(abs(v) for v in read_wav(plain)[1]), 0)
        played = self.path("played.wav")
        result = run("--instruments", drums, played)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("percussion", result.stderr)
        params, frames = read_wav(played)
        self.assertEqual((params, len(frames)), (read_wav(plain)[0], len(read_wav(plain)[1])))
        self.assertGreater(max(abs(v) for v in frames), 10000)
        # It implies --performance, and gives each program's family its own
        # sound where --performance alone gives every note one.
        midi = self.write("apart.mid", APART)
        outputs = {}
        for options in (("--instruments",), ("--instruments", "--performance"),
                        ("--performance",)):
            outputs[options] = self.path("-".join(options).strip("-") + ".wav")
            result = run(*options, "--channels", "2", midi, outputs[options])
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_bytes(outputs[("--instruments",)]),
                         read_bytes(outputs[("--instruments", "--performance")]))
        self.assertNotEqual(read_bytes(outputs[("--instruments",)]),
                            read_bytes(outputs[("--performance",)]))

    def test_refuses_what_the_new_options_cannot_do(self):
        cases = [
            (("--channels", "3", SCALE, "out.wav"), '--channels needs 1 or 2, got "3"'),
            (("--channels", "0", SCALE, "out.wav"), '--channels needs 1 or 2, got "0"'),
            (("--channels=stereo", SCALE, "out.wav"), '--channels needs 1 or 2, got "stereo"'),
            (("--channels", "02", SCALE, "out.wav"), '--channels needs 1 or 2, got "02"'),
            (("--performance=1", SCALE, "out.wav"), "--performance takes no value"),
            (("--instruments=yes", SCALE, "out.wav"), "--instruments takes no value"),
            (("--labels", SCALE, "-"), "--labels needs an OUTPUT file"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments, cwd=self.dir.name)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
                self.assertEqual(os.listdir(self.dir.name), [])

    def test_labels_that_would_replace_the_input_are_refused_before_anything_is_written(self):
        score = self.write("song.notes.csv", b"C 4 1\n")
        result = run("--labels", score, self.path("song.wav"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("are the same file", result.stderr)
        self.assertEqual(read_bytes(score), b"C 4 1\n")
        self.assertEqual(os.listdir(self.dir.name), ["song.notes.csv"])

    def test_without_the_new_options_and_with_their_defaults_the_bytes_are_todays(self):
        midi = self.write("apart.mid", APART)
        band = os.path.join(EXAMPLES, "ode_to_joy_band.mid")
        for source in (midi, band, SCALE):
            with self.subTest(source=source):
                plain = self.path("plain.wav")
                self.assertEqual(run(source, plain).returncode, 0)
                mono = self.path("mono.wav")
                self.assertEqual(run("--channels", "1", "--labels", source, mono).returncode, 0)
                self.assertEqual(read_bytes(mono), read_bytes(plain))
                self.assertEqual(read_wav(mono)[0], (1, 2, 44100))

    def test_labels_give_each_notes_samples_key_and_origin(self):
        midi = self.write("apart.mid", APART)
        output = self.path("apart.wav")
        result = run("--labels", midi, output)
        self.assertEqual(result.returncode, 0, result.stderr)
        header, labels = labels_of(self.path("apart.notes.csv"))
        self.assertEqual(header + "\n", LABELS_HEADER)
        self.assertEqual(labels, [
            {"onset": "0", "release": "22050", "end": "22050", "sound_end": "22050",
             "key": "60", "velocity": "100", "gain": "0.78740156", "channel": "1", "track": "0",
             "program": "0"},
            {"onset": "44100", "release": "55125", "end": "55125", "sound_end": "55125",
             "key": "67", "velocity": "64", "gain": "0.503937", "channel": "3", "track": "0",
             "program": "5"},
            {"onset": "88200", "release": "132300", "end": "132300", "sound_end": "132300",
             "key": "72", "velocity": "127", "gain": "1", "channel": "1", "track": "0",
             "program": "0"},
        ])
        # A score's notes: the key of their pitch, and no MIDI origin.
        score = self.write("two.txt", b"C 4 2\nA 4 1\n")
        self.assertEqual(run("--labels", score, self.path("two")).returncode, 0)
        with open(self.path("two.notes.csv"), encoding="ascii") as text:
            self.assertEqual(text.read(), LABELS_HEADER + "0,22050,22050,22050,60,0,1,,,\n"
                                                          "22050,33075,33075,33075,69,0,1,,,\n")

    def test_a_manifest_line_gives_the_labels_path_and_digest_only_when_asked(self):
        midi = self.write("apart.mid", APART)
        for labels in (False, True):
            with self.subTest(labels=labels):
                out = self.path(f"out{int(labels)}")
                manifest = self.path(f"manifest{int(labels)}.jsonl")
                arguments = ["--labels"] if labels else []
                result = run(*arguments, "--out-dir", out, "--manifest", manifest, midi, SCALE)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(manifest, encoding="utf-8") as lines:
                    records = sorted((json.loads(line) for line in lines),
                                     key=lambda record: record["input"])
                self.assertEqual(len(records), 2)
                for record in records:
                    name = os.path.splitext(os.path.basename(record["input"]))[0]
                    if not labels:
                        self.assertNotIn("labels", record)
                        self.assertNotIn("labels_sha256", record)
                        self.assertEqual(sorted(os.listdir(out)), ["apart.wav", "c_major_scale.wav"])
                        continue
                    self.assertEqual(record["labels"], os.path.join(out, name + ".notes.csv"))
                    self.assertEqual(record["labels_sha256"],
                                     hashlib.sha256(read_bytes(record["labels"])).hexdigest())
                    self.assertEqual(list(record)[list(record).index("sha256") + 1], "labels")

    def test_skip_existing_renders_again_an_input_whose_labels_are_missing(self):
        midi = self.write("apart.mid", APART)
        out = self.path("out")
        first = run("--labels", "--out-dir", out, midi, SCALE)
        self.assertEqual(first.returncode, 0, first.stderr)
        labels = os.path.join(out, "apart.notes.csv")
        kept = read_bytes(labels)
        os.remove(labels)
        again = run("--labels", "--skip-existing", "--out-dir", out, midi, SCALE)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("1 file written, 1 skipped, 0 failed", again.stderr)
        self.assertEqual(read_bytes(labels), kept)
        # Without --labels the output alone is what is asked for.
        os.remove(labels)
        plain = run("--skip-existing", "--out-dir", out, midi, SCALE)
        self.assertIn("0 files written, 2 skipped, 0 failed", plain.stderr)

    def test_two_channels_without_the_switch_hold_each_note_in_the_centre(self):
        midi = self.write("apart.mid", APART)
        mono, stereo = self.path("mono.wav"), self.path("stereo.wav")
        self.assertEqual(run(midi, mono).returncode, 0)
        result = run("--channels", "2", midi, stereo)
        self.assertEqual(result.returncode, 0, result.stderr)
        with wave.open(stereo, "rb") as wav:
            self.assertEqual((wav.getnchannels(), wav.getsampwidth(), wav.getframerate()),
                             (2, 2, 44100))
            self.assertEqual(wav.getnframes(), len(read_wav(mono)[1]))
        frames = read_wav(stereo)[1]
        self.assertEqual(frames[0::2], frames[1::2])

    def test_a_stereo_file_places_each_channel_by_its_pan_for_wave_and_sox(self):
        # One note a channel, alone in time: its energy ratio is the law's.
        for cc10 in (0, 20, 64, 100, 127):
            with self.subTest(pan=cc10):
                midi = self.write(f"pan{cc10}.mid", midi_file([[
                    (0, bytes([0xB3, 10, cc10])), (0, note(3, 69, 100)), (960, off(3, 69))]]))
                output = self.path(f"pan{cc10}.wav")
                result = run("--performance", "--channels", "2", "--harmonics", "1", midi, output)
                self.assertEqual(result.returncode, 0, result.stderr)
                with wave.open(output, "rb") as wav:
                    self.assertEqual((wav.getnchannels(), wav.getsampwidth()), (2, 2))
                    self.assertEqual(wav.getnframes(), 44100)
                left, right = pan_gains(cc10)
                left_energy, right_energy = energies(read_wav(output)[1])
                total = left_energy + right_energy
                # Each channel is the same tone times its gain, both divided
                # by one peak; 16-bit rounding moves a share by far less.
                self.assertAlmostEqual(left_energy / total, left * left / (left * left + right * right),
                                       places=3)
                if shutil.which("sox"):
                    sox_left, sox_right = sox_rms(output, 1), sox_rms(output, 2)
                    self.assertAlmostEqual(sox_left / max(sox_left, sox_right),
                                           left / max(left, right), places=3)
                    self.assertAlmostEqual(sox_right / max(sox_left, sox_right),
                                           right / max(left, right), places=3)

    def test_each_labels_onset_and_sound_end_are_where_its_notes_energy_starts_and_stops(self):
        # Notes apart in time, on channels of their own: the first and the
        # third held by the pedal past their release, the second not; a
        # snare on channel 10 last, dropped but with instruments. With
        # instruments each note's release, and the drum, sound past its end.
        pedal = [(0, bytes([0xB0, 64, 127])), (0, note(0, 60, 100)), (240, off(0, 60)),
                 (480, bytes([0xB0, 64, 0])),
                 (960, note(1, 67, 90)), (240, off(1, 67)),
                 (1440, bytes([0xB2, 64, 100])), (0, note(2, 72, 80)), (120, off(2, 72)),
                 (360, bytes([0xB2, 64, 0])),
                 (1440, note(9, 38, 100)), (10, off(9, 38)), (1920, bytes([0xB0, 7, 100]))]
        for switch in ([], ["--performance"], ["--instruments"]):
            with self.subTest(switch=switch):
                midi = self.write("apart.mid", midi_file([pedal]))
                output = self.path("apart.wav")
                result = run(*switch, "--quiet", "--labels", "--harmonics", "1", midi, output)
                self.assertEqual(result.returncode, 0, result.stderr)
                samples = read_wav(output)[1]
                labels = labels_of(self.path("apart.notes.csv"))[1]
                self.assertEqual(len(labels), 4 if "--instruments" in switch else 3)
                bounds = [0] + [edge for label in labels
                                for edge in (int(label["onset"]), int(label["sound_end"]))]
                bounds.append(len(samples))
                self.assertEqual(bounds, sorted(bounds))
                # Silence between the notes, sound from each onset to its
                # sound's end.
                for gap_start, gap_end in zip(bounds[0::2], bounds[1::2]):
                    self.assertEqual(max(map(abs, samples[gap_start:gap_end]), default=0), 0)
                for label in labels:
                    onset, release, end, sound_end = (
                        int(label[k]) for k in ("onset", "release", "end", "sound_end"))
                    self.assertNotEqual(max(map(abs, samples[onset:onset + 20])), 0)
                    self.assertGreater(max(map(abs, samples[sound_end - 200:sound_end])), 0)
                    if end > release:
                        # Released under the pedal, it sounds on to the end.
                        self.assertGreater(max(map(abs, samples[release:release + 20])), 0)
                    self.assertEqual(sound_end > end, "--instruments" in switch)
                held = [int(label["end"]) > int(label["release"]) for label in labels]
                self.assertEqual(held[:3], [True, False, True] if switch else [False] * 3)

if __name__ == "__main__":
    unittest.main()
