"""End-to-end tests of the melody program's MIDI as it was played: the
switch, the channels, the labels beside each output and in a manifest."""
import hashlib
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import EXAMPLES, SCALE, ProgramTest, midi_file, read_bytes, read_wav, run  # noqa: E402

LABELS_HEADER = "onset,release,end,key,velocity,gain,channel,track,program\n"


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


def labels_of(path):
    with open(path, encoding="ascii") as text:
        lines = text.read().splitlines()
    return lines[0], [dict(zip(lines[0].split(","), line.split(","))) for line in lines[1:]]


class Performance(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)
        return self.path(name)

    def test_refuses_what_the_new_options_cannot_do(self):
        cases = [
            (("--channels", "3", SCALE, "out.wav"), '--channels needs 1 or 2, got "3"'),
            (("--channels", "0", SCALE, "out.wav"), '--channels needs 1 or 2, got "0"'),
            (("--channels=stereo", SCALE, "out.wav"), '--channels needs 1 or 2, got "stereo"'),
            (("--channels", "02", SCALE, "out.wav"), '--channels needs 1 or 2, got "02"'),
            (("--performance=1", SCALE, "out.wav"), "--performance takes no value"),
            (("--labels", SCALE, "-"), "--labels needs an OUTPUT file"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments, cwd=self.dir.name)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
                self.assertEqual(os.listdir(self.dir.name), [])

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
            {"onset": "0", "release": "22050", "end": "22050", "key": "60", "velocity": "100",
             "gain": "0.78740156", "channel": "1", "track": "0", "program": "0"},
            {"onset": "44100", "release": "55125", "end": "55125", "key": "67",
             "velocity": "64", "gain": "0.503937", "channel": "3", "track": "0",
             "program": "5"},
            {"onset": "88200", "release": "132300", "end": "132300", "key": "72",
             "velocity": "127", "gain": "1", "channel": "1", "track": "0", "program": "0"},
        ])
        # A score's notes: the key of their pitch, and no MIDI origin.
        score = self.write("two.txt", b"C 4 2\nA 4 1\n")
        self.assertEqual(run("--labels", score, self.path("two")).returncode, 0)
        with open(self.path("two.notes.csv"), encoding="ascii") as text:
            self.assertEqual(text.read(), LABELS_HEADER + "0,22050,22050,60,0,1,,,\n"
                                                          "22050,33075,33075,69,0,1,,,\n")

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


if __name__ == "__main__":
    unittest.main()
