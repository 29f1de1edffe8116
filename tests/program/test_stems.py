"""End-to-end tests of the melody program's stems: each group's share of
the mix, written beside it, summing to it, the same for any --jobs, in a
manifest line and refused where it cannot be made."""
import hashlib
import json
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import ScratchProgramTest, SCALE, midi_file, read_bytes, run  # noqa: E402

# The sum of float stems may differ from the mix by the rounding of each
# stem's division and of the order the mix adds its notes in: a few units
# in the last place at full scale (2^-24 each) for the handful of notes
# and groups below. A wrong divisor or a lost note is thousands of times
# this.
SUM_TOLERANCE = 2.0 ** -20


def note(channel, key, velocity):
    return bytes([0x90 | channel, key, velocity])


def off(channel, key):
    return bytes([0x80 | channel, key, 0])


def program(channel, number):
    return bytes([0xC0 | channel, number])


def pan(channel, value):
    return bytes([0xB0 | channel, 10, value])


# Three loud notes that overlap, so the mix passes full scale and is
# divided by its peak; one note sounds at a time in each channel, so a
# channel rendered alone is not. Track 1 holds channel 1, track 2 channels
# 2 (program 41) and 3 (program 1, as channel 1).
LOUD_TRACKS = [
    [(0, note(0, 60, 127)), (480, off(0, 60)), (0, note(0, 62, 127)), (480, off(0, 62))],
    [(0, program(1, 40)), (240, note(1, 64, 127)), (0, note(2, 67, 127)),
     (480, off(1, 64)), (240, off(2, 67))],
]
LOUD = midi_file(LOUD_TRACKS)

# Quiet notes apart in time: the mix is never divided.
QUIET = midi_file([
    [(0, note(0, 60, 40)), (480, off(0, 60))],
    [(0, program(1, 40)), (480, note(1, 64, 40)), (480, off(1, 64))],
])


# Drums on channel 10 over a held note: with --instruments they sound.
DRUMS = midi_file([[
    (0, program(0, 40)), (0, note(0, 55, 100)), (0, note(9, 36, 127)), (240, off(9, 36)),
    (0, note(9, 38, 127)), (240, off(9, 38)), (0, note(9, 42, 90)), (240, off(9, 42)),
    (0, off(0, 55)),
]])


def alone(channel):
    """LOUD with the notes of one channel (0..15) alone, at the same ticks:
    the other notes become meta text events, which sound nothing and keep
    every delta and so the file's length."""
    def kept(event):
        is_note = event[0] & 0xF0 in (0x80, 0x90)
        return event if not is_note or event[0] & 0x0F == channel else b"\xff\x01\x00"
    return midi_file([[(delta, kept(event)) for delta, event in track] for track in LOUD_TRACKS])


# A stereo file: channel 1 hard left, channel 2 hard right, overlapping.
PANNED = midi_file([[
    (0, pan(0, 0)), (0, pan(1, 127)), (0, note(0, 60, 127)), (240, note(1, 67, 127)),
    (240, off(0, 60)), (240, off(1, 67)),
]])


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def wav_floats(path):
    """The channels and samples of a float WAV file melody writes."""
    data = read_bytes(path)
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    at, channels, tag, samples = 12, None, None, None
    while at < len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            tag, channels = struct.unpack("<HH", body[:4])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
        elif chunk == b"data":
            samples = body
        at += 8 + size + size % 2
    assert tag == 3, "not a float WAV file"
    return channels, list(struct.unpack(f"<{len(samples) // 4}f", samples))


class Stems(ScratchProgramTest):
    def render(self, *arguments):
        result = run(*arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def stems_of(self, folder, name):
        """The stems of output `name` in `folder`, by group."""
        prefix = name + "."
        return {entry[len(prefix):-len(".wav")]: os.path.join(folder, entry)
                for entry in sorted(os.listdir(folder))
                if entry.startswith(prefix) and entry.endswith(".wav")}

    def test_stems_are_named_by_group_and_sum_to_the_mix(self):
        cases = (
            (LOUD, "channel", [], ["channel-1", "channel-2", "channel-3"]),
            (LOUD, "program", [], ["program-1", "program-41"]),
            (LOUD, "track", [], ["track-1", "track-2"]),
            (QUIET, "channel", [], ["channel-1", "channel-2"]),
            (DRUMS, "channel", ["--instruments"], ["channel-1", "channel-10"]),
            # Channel 10's drums are a stem of their own whatever its program.
            (DRUMS, "program", ["--instruments"], ["drums", "program-41"]),
        )
        for number, (midi, by, extra, groups) in enumerate(cases):
            with self.subTest(number=number, by=by, extra=extra):
                source = self.write("in.mid", midi)
                mix_path, folder = self.path("song.wav"), self.path(f"stems{number}")
                self.render("--sample-format", "f32", "--stems", folder, "--stem-by", by,
                            *extra, source, mix_path)
                stems = self.stems_of(folder, "song")
                self.assertEqual(sorted(stems), sorted(groups))
                channels, mix = wav_floats(mix_path)
                self.assertEqual(channels, 1)
                if midi is not DRUMS:  # LOUD's mix is divided by its peak, QUIET's is not
                    self.assertEqual(max(map(abs, mix)) == 1.0, midi is LOUD)
                total = [0.0] * len(mix)
                for group, path in stems.items():
                    stem_channels, samples = wav_floats(path)
                    self.assertEqual((stem_channels, len(samples)), (1, len(mix)), group)
                    self.assertGreater(max(map(abs, samples)), 0.01, group)  # it sounds
                    total = [t + s for t, s in zip(total, samples)]
                worst = max(abs(t - m) for t, m in zip(total, mix))
                self.assertLessEqual(worst, SUM_TOLERANCE)

    def test_each_stem_is_its_notes_alone_divided_by_the_mixs_divisor(self):
        folder = self.path("stems")
        self.render("--sample-format", "f32", "--stems", folder,
                    self.write("loud.mid", LOUD), self.path("loud.wav"))
        divisors = set()
        for channel in range(3):
            _, stem = wav_floats(os.path.join(folder, f"loud.channel-{channel + 1}.wav"))
            by_itself = self.path(f"alone{channel}.wav")
            self.render("--sample-format", "f32",
                        self.write(f"alone{channel}.mid", alone(channel)), by_itself)
            _, undivided = wav_floats(by_itself)
            self.assertLessEqual(len(undivided), len(stem))
            self.assertEqual(set(stem[len(undivided):]), {0.0} if len(undivided) < len(stem)
                             else set())  # the mix's length, silent after its notes
            # The one float divisor that gives every sample: near the ratio
            # at the stem's loudest sample, found among its neighbours.
            at = max(range(len(undivided)), key=lambda i: abs(undivided[i]))
            guess = f32(undivided[at] / stem[at])
            found = None
            for step in range(-8, 9):
                candidate = struct.unpack("<f", struct.pack("<i", struct.unpack(
                    "<i", struct.pack("<f", guess))[0] + step))[0]
                if all(f32(u / candidate) == s for u, s in zip(undivided, stem)):
                    found = candidate
                    break
            self.assertIsNotNone(found, f"channel {channel + 1}: no divisor gives the stem")
            divisors.add(found)
        self.assertEqual(len(divisors), 1, divisors)  # the mix's, the same for all
        self.assertGreater(divisors.pop(), 1.0)

    def test_every_stem_and_its_labels_are_the_same_for_any_jobs(self):
        source = self.write("loud.mid", LOUD)
        written = {}
        for jobs in ("1", "2", "5"):
            folder = self.path(f"stems{jobs}")
            self.render("--jobs", jobs, "--labels", "--stems", folder, source,
                        self.path("out.wav"))
            written[jobs] = {entry: read_bytes(os.path.join(folder, entry))
                             for entry in sorted(os.listdir(folder))}
        self.assertEqual(len(written["1"]), 6)  # three stems and their labels
        self.assertEqual(written["2"], written["1"])
        self.assertEqual(written["5"], written["1"])

    def test_a_stems_labels_are_its_groups_lines_of_the_mixs_labels(self):
        folder = self.path("stems")
        self.render("--labels", "--stems", folder, "--stem-by", "program",
                    self.write("loud.mid", LOUD), self.path("loud.wav"))
        with open(self.path("loud.notes.csv"), encoding="ascii") as text:
            header, *lines = text.read().splitlines()
        programs = header.split(",").index("program")
        for number in (1, 41):
            with open(os.path.join(folder, f"loud.program-{number}.notes.csv"),
                      encoding="ascii") as text:
                stem_header, *stem_lines = text.read().splitlines()
            self.assertEqual(stem_header, header)
            self.assertEqual(stem_lines, [line for line in lines
                                          if int(line.split(",")[programs]) == number - 1])

    def test_a_two_channel_files_stems_are_two_channel_and_sum_to_it(self):
        folder = self.path("stems")
        self.render("--performance", "--channels", "2", "--sample-format", "f32",
                    "--stems", folder, self.write("panned.mid", PANNED), self.path("panned.wav"))
        channels, mix = wav_floats(self.path("panned.wav"))
        self.assertEqual(channels, 2)
        left, right = (wav_floats(os.path.join(folder, f"panned.channel-{n}.wav"))
                       for n in (1, 2))
        self.assertEqual((left[0], right[0]), (2, 2))
        self.assertEqual((len(left[1]), len(right[1])), (len(mix), len(mix)))
        # Hard left and hard right: each stem sounds on its own side only.
        self.assertEqual(max(map(abs, left[1][1::2])), 0.0)
        self.assertEqual(max(map(abs, right[1][0::2])), 0.0)
        worst = max(abs(a + b - m) for a, b, m in zip(left[1], right[1], mix))
        self.assertLessEqual(worst, SUM_TOLERANCE)

    def test_a_manifest_line_gives_each_stems_path_and_digests(self):
        out, folder = self.path("out"), self.path("stems")
        manifest = self.path("manifest.jsonl")
        self.render("--out-dir", out, "--manifest", manifest, "--labels", "--stems", folder,
                    "--stem-by", "track", self.write("loud.mid", LOUD))
        with open(manifest, encoding="utf-8") as lines:
            (record,) = [json.loads(line) for line in lines]
        self.assertEqual([stem["group"] for stem in record["stems"]], ["track-1", "track-2"])
        for stem in record["stems"]:
            self.assertEqual(stem["path"], os.path.join(folder, f"loud.{stem['group']}.wav"))
            self.assertEqual(stem["sha256"], hashlib.sha256(read_bytes(stem["path"])).hexdigest())
            self.assertEqual(stem["labels"], stem["path"][:-len(".wav")] + ".notes.csv")
            self.assertEqual(stem["labels_sha256"],
                             hashlib.sha256(read_bytes(stem["labels"])).hexdigest())
        # Without --stems a line has no "stems" at all.
        self.render("--out-dir", out, "--manifest", manifest, self.write("loud.mid", LOUD))
        with open(manifest, encoding="utf-8") as lines:
            self.assertNotIn("stems", json.loads(lines.readlines()[-1]))

    def test_refuses_stems_it_cannot_make_before_writing_anything(self):
        midi = self.write("loud.mid", LOUD)
        folder = self.path("stems")
        cases = (
            (["--stem-by", "track", midi, self.path("o.wav")], 2,
             "--stem-by needs --stems (see melody --help)"),
            (["--stems", folder, "--stem-by", "instrument", midi, self.path("o.wav")], 2,
             '--stem-by needs channel, program or track, got "instrument" '
             "(see melody --help)"),
            (["--stems", "", midi, self.path("o.wav")], 2,
             "--stems needs a directory (see melody --help)"),
            (["--stems", folder, midi, "-"], 2,
             "--stems needs an OUTPUT file to name the stems after, not - "
             "(see melody --help)"),
            (["--stems", folder, "--out-dir", self.path("out"), "--keep-folders", midi], 2,
             "--keep-folders cannot be given with --stems (see melody --help)"),
            (["--stems", folder, SCALE, self.path("o.wav")], 1,
             "--stems needs a MIDI file: a score has no channels, tracks or programs"),
        )
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stderr.splitlines()[0].startswith("melody: "))
                self.assertTrue(result.stderr.splitlines()[0].endswith(message), result.stderr)
                self.assertFalse(os.path.exists(self.path("o.wav")))
                self.assertFalse(os.path.exists(folder))


if __name__ == "__main__":
    unittest.main()
