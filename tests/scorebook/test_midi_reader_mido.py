"""The MIDI reader against mido (Debian python3-mido).

mido writes the files and reads them back. From mido's ticks and tempos the
notes are placed here exactly, with fractions; those times are checked
against mido's own times in seconds, and the placed notes against what the
shared library reads (printed by dump_midi_notes).

Also real files written by other tools, as Debian's game music packages
ship them (openttd-openmsx, planetblupi-music-midi).

Environment: MIDI_DUMP, the path of dump_midi_notes; MELODY_REAL_MIDI_DIRS,
the folders of real files (separated by ':'); with CI set, a folder that
is missing fails the test instead of skipping it.
"""
import bisect
import collections
import math
import os
import pathlib
import random
import struct
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

import mido

DUMP = os.environ["MIDI_DUMP"]
ROOT = pathlib.Path(__file__).resolve().parents[2]
RATE = 44100
MAX_WAV_SAMPLES = 2147483629
DEFAULT_TEMPO = 500000
PERCUSSION = 9
REAL_MIDI_DIRS = [pathlib.Path(d) for d in os.environ.get("MELODY_REAL_MIDI_DIRS", "").split(":")
                  if d]


def smpte_division(frames_per_second, ticks_per_frame):
    """mido's ticks_per_beat for an SMPTE division: the header word, signed."""
    return ((256 - frames_per_second) << 8 | ticks_per_frame) - 0x10000


class Timeline:
    """Exact times of a file's ticks, from mido's ticks and tempos."""

    def __init__(self, midi):
        division = midi.ticks_per_beat
        self.smpte = division < 0
        if self.smpte:
            word = division & 0xFFFF
            frames = 256 - (word >> 8)
            fps = Fraction(30000, 1001) if frames == 29 else Fraction(frames)
            self.seconds_per_tick = 1 / (fps * (word & 0xFF))
            return
        self.division = division
        changes = []  # (tick, track, position, tempo): later in the list wins a tie
        for track_index, track in enumerate(midi.tracks):
            tick = 0
            for position, message in enumerate(track):
                tick += message.time
                if message.type == "set_tempo":
                    changes.append((tick, track_index, position, message.tempo))
        changes.sort()
        self.points = [(0, Fraction(0), DEFAULT_TEMPO)]  # tick, microseconds, tempo
        for tick, _, _, tempo in changes:
            self.points.append((tick, self.microseconds(tick), tempo))
        self.ticks = [point[0] for point in self.points]

    def microseconds(self, tick):
        start, time, tempo = [p for p in self.points if p[0] <= tick][-1]
        return time + Fraction((tick - start) * tempo, self.division)

    def seconds(self, tick):
        if self.smpte:
            return tick * self.seconds_per_tick
        return self.microseconds(tick) / 1000000

    def sample(self, tick, rate=RATE):
        if self.smpte:
            return math.floor(self.seconds(tick) * rate)
        # In whole units of 1 / division microseconds, as integers: the
        # same floor as from the fraction, without its cost on large files.
        index = bisect.bisect_right(self.ticks, tick) - 1
        start, time, tempo = self.points[index]
        units = (time * self.division).numerator + (tick - start) * tempo
        return units * rate // (self.division * 1000000)


def gain_bits(velocity):
    """The bits of float(v) / 127.0F. The double quotient rounds to the same
    float: v / 127 repeats a 7-bit pattern, so it never lies near a midpoint
    between floats."""
    return struct.unpack("<I", struct.pack("<f", velocity / 127))[0]


def expected_score(midi):
    """(length, dropped percussion, dropped out of range, notes), or None
    when a track ends beyond the longest WAV file."""
    timeline = Timeline(midi)
    placed, length, percussion, out_of_range = [], 0, 0, 0
    for track_index, track in enumerate(midi.tracks):
        tick, sounding, notes = 0, collections.defaultdict(collections.deque), []
        for position, message in enumerate(track):
            tick += message.time
            if message.type not in ("note_on", "note_off"):
                continue
            key = (message.channel, message.note)
            if message.type == "note_on" and message.velocity > 0:
                if message.channel == PERCUSSION:
                    percussion += 1
                elif not 12 <= message.note <= 119:
                    out_of_range += 1
                else:
                    note = [timeline.sample(tick), None, message.note, message.velocity, position]
                    notes.append(note)
                    sounding[key].append(note)
            elif sounding[key]:
                note = sounding[key].popleft()
                note[1] = timeline.sample(tick) - note[0]
        end = timeline.sample(tick)  # mido ends every track with End of Track
        if end > MAX_WAV_SAMPLES:
            return None
        length = max(length, end)
        for start, note_length, key, velocity, position in notes:
            note_length = end - start if note_length is None else note_length
            if note_length > 0:
                placed.append(((start, track_index, position),
                               (start, note_length, key % 12, key // 12 - 1, gain_bits(velocity))))
    notes = [note for _, note in sorted(placed)]
    return length, percussion, out_of_range, notes


PLAYED_RATE = 22050  # keys 125 to 127 lie above half of it
COUNTED_CONTROLLERS = (7, 10, 11, 64, 6, 38, 100, 101)


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


class Channel:
    """A channel's state as General MIDI starts it."""

    def __init__(self):
        self.pedal, self.volume, self.expression, self.pan = False, 100, 127, 64
        self.bend, self.semitones, self.cents, self.parameter = 0, 2, 0, (127, 127)


def merged_events(midi):
    """(tick, track, position, message) of every track, by tick, then
    track, then position; each track's end comes last in it, as None."""
    events = []
    for track_index, track in enumerate(midi.tracks):
        tick = 0
        for position, message in enumerate(track):
            tick += message.time
            if message.type != "end_of_track":
                events.append((tick, track_index, position, message))
        events.append((tick, track_index, len(track), None))
    events.sort(key=lambda event: event[:3])
    return events


class Player:
    """Plays a file's merged events: the rules of reading as it was played,
    written once more, plainly."""

    def __init__(self, midi, rate):
        self.timeline, self.rate = Timeline(midi), rate
        self.channels = [Channel() for _ in range(16)]
        self.notes, self.held = [], collections.defaultdict(collections.deque)
        self.pedal_held = collections.defaultdict(list)  # by channel
        self.counts, self.sounding = collections.Counter(), collections.Counter()
        self.percussion = self.above = self.length = 0

    def end(self, note, sample):
        if note["end"] is None:
            note["end"] = sample
            self.sounding[note["channel"]] -= 1

    def note_on(self, tick, track, message):
        if message.channel == PERCUSSION:
            self.percussion += 1
            return
        if 440 * 2 ** ((message.note - 69) / 12) > self.rate / 2:
            self.above += 1
            return
        sample, state = self.timeline.sample(tick, self.rate), self.channels[message.channel]
        for note in self.pedal_held[message.channel]:
            if note["key"] == message.note:
                self.end(note, sample)
        gain = float32(float32(float32(message.velocity / 127) * float32(state.volume / 127))
                       * float32(state.expression / 127))
        bend = state.bend * (100 * state.semitones + state.cents)
        if message.note < 12:
            bend -= 1200 * 8192
        note = {"start": sample, "end": None, "release": None, "key": message.note,
                "velocity": message.velocity, "channel": message.channel, "track": track,
                "order": len(self.notes), "gain": float_bits(gain), "bend": bend,
                "pan": state.pan - 64}
        self.notes.append(note)
        self.sounding[message.channel] += 1
        self.held[(track, message.channel, message.note)].append(note)

    def note_off(self, tick, track, message):
        queue = self.held[(track, message.channel, message.note)]
        if not queue:
            return
        note, sample = queue.popleft(), self.timeline.sample(tick, self.rate)
        note["release"] = sample
        if self.channels[message.channel].pedal:
            self.pedal_held[message.channel].append(note)
        else:
            self.end(note, sample)

    def control(self, tick, message):
        state, value = self.channels[message.channel], message.value
        if message.control in (7, 10, 11) and self.sounding[message.channel]:
            self.counts[message.control] += 1
        if message.control == 64:
            if state.pedal and value < 64:
                for note in self.pedal_held[message.channel]:
                    self.end(note, self.timeline.sample(tick, self.rate))
                self.pedal_held[message.channel] = []
            state.pedal = value >= 64
        elif message.control in (7, 10, 11):
            setattr(state, {7: "volume", 10: "pan", 11: "expression"}[message.control], value)
        elif message.control == 101:
            state.parameter = (value, state.parameter[1])
        elif message.control == 100:
            state.parameter = (state.parameter[0], value)
        elif message.control in (6, 38) and state.parameter == (0, 0):
            setattr(state, "semitones" if message.control == 6 else "cents", value)

    def end_track(self, tick, track):
        sample = self.timeline.sample(tick, self.rate)
        for note in self.notes:
            if note["track"] == track and note["end"] is None:
                note["release"] = sample if note["release"] is None else note["release"]
                self.end(note, sample)
        self.length = max(self.length, sample)

    def play(self, events):
        for tick, track, _, message in events:
            if message is None:
                if self.timeline.sample(tick, self.rate) > MAX_WAV_SAMPLES:
                    return False
                self.end_track(tick, track)
            elif message.type == "note_on" and message.velocity > 0:
                self.note_on(tick, track, message)
            elif message.type in ("note_on", "note_off"):
                self.note_off(tick, track, message)
            elif message.type == "control_change":
                self.control(tick, message)
            elif message.type == "pitchwheel":
                if self.sounding[message.channel]:
                    self.counts["bend"] += 1
                self.channels[message.channel].bend = message.pitch
        return True


def expected_played_score(midi, rate=PLAYED_RATE):
    """What dump_midi_notes prints for a file read as it was played, in the
    shape read_with_library gives, or None when a track ends beyond the
    longest WAV file."""
    player = Player(midi, rate)
    if not player.play(merged_events(midi)):
        return None
    programs = collections.Counter(m.channel for track in midi.tracks for m in track
                                   if m.type == "program_change")
    ignored = ([player.counts["bend"]] + [player.counts[c] for c in COUNTED_CONTROLLERS]
               + [sum(n - 1 for n in programs.values())])
    notes = []
    for n in sorted(player.notes, key=lambda n: (n["start"], n["track"], n["order"])):
        if n["end"] > n["start"]:
            height = 0 if n["key"] < 12 else n["key"] // 12 - 1
            notes.append((n["start"], n["end"] - n["start"], n["key"] % 12, height, n["gain"],
                          n["bend"], n["pan"], n["track"], n["channel"], n["key"],
                          n["velocity"], n["release"]))
    return (player.length, player.percussion, 0, player.above, ignored, notes)


def read_played_with_library(path, rate=PLAYED_RATE):
    """What dump_midi_notes prints for a file read as it was played, or the
    error message."""
    result = subprocess.run([DUMP, str(path), str(rate), "played"], capture_output=True,
                            text=True, check=False)
    if result.returncode != 0:
        return result.stderr.strip()
    lines = result.stdout.split("\n")
    length, percussion, out_of_range, above = (int(v) for v in lines[0].split())
    ignored = [int(v) for v in lines[1].split()]
    notes = []
    for line in lines[2:]:
        if line:
            fields = line.split()
            notes.append(tuple(int(v, 16) if i == 4 else int(v) for i, v in enumerate(fields)))
    return (length, percussion, out_of_range, above, ignored, notes)


def read_with_library(path):
    """What dump_midi_notes prints, in the shape of expected_score, or the
    error message."""
    result = subprocess.run([DUMP, str(path)], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        return result.stderr.strip()
    lines = result.stdout.split("\n")
    length, percussion, out_of_range = (int(v) for v in lines[0].split())
    notes = []
    for line in lines[1:]:
        if line:
            start, note_length, note, height, gain = line.split()
            notes.append((int(start), int(note_length), int(note), int(height), int(gain, 16)))
    return length, percussion, out_of_range, notes


class MidiReaderAgainstMido(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.count = 0

    def tearDown(self):
        self.directory.cleanup()

    def save(self, midi):
        self.count += 1
        path = pathlib.Path(self.directory.name) / f"{self.count}.mid"
        midi.save(path)
        return path

    def check_times_against_mido(self, midi):
        """Exact times agree with mido's own times in seconds (float sums);
        so do the start samples, wherever a float can tell the floor."""
        timeline = Timeline(midi)
        if timeline.smpte:
            return  # mido times ticks by tempo alone
        tick, seconds = 0, 0.0
        for merged, played in zip(mido.merge_tracks(midi.tracks), midi):
            tick += merged.time
            seconds += played.time
            exact = timeline.seconds(tick)
            self.assertAlmostEqual(seconds, float(exact), delta=1e-9 * max(1.0, seconds))
            position = exact * RATE
            if abs(position - round(position)) > Fraction(1, 100) + position / 10**12:
                self.assertEqual(math.floor(seconds * RATE), math.floor(position))

    def check(self, midi):
        """Saves `midi`, has mido read it back and compares the library's notes."""
        path = self.save(midi)
        reread = mido.MidiFile(path)
        self.check_times_against_mido(reread)
        expected = expected_score(reread)
        actual = read_with_library(path)
        if expected is None:
            self.assertIn("event later than a WAV file lasts", actual)
            self.assertIn("event later than a WAV file lasts", read_played_with_library(path))
            return actual
        self.assertEqual(actual, expected)
        self.assertEqual(read_played_with_library(path), expected_played_score(reread))
        return actual

    def test_format_0_with_running_status_tempo_changes_and_other_messages(self):
        track = mido.MidiTrack([
            mido.MetaMessage("track_name", name="zero", time=0),
            mido.Message("program_change", program=5, time=0),
            mido.Message("note_on", note=60, velocity=100, time=0),
            mido.Message("note_on", note=64, velocity=80, time=0),
            mido.Message("control_change", control=7, value=90, time=7),
            mido.Message("note_on", note=60, velocity=0, time=89),
            mido.MetaMessage("set_tempo", tempo=300000, time=0),
            mido.Message("note_off", note=64, velocity=30, time=48),
            mido.Message("sysex", data=[1, 2, 3], time=5),
            mido.Message("note_on", note=67, velocity=1, time=0),
            mido.Message("pitchwheel", pitch=-200, time=17),
            mido.Message("note_on", channel=3, note=67, velocity=127, time=0),
            mido.MetaMessage("set_tempo", tempo=1234567, time=31),
            mido.Message("aftertouch", value=3, time=0),
            mido.Message("polytouch", note=67, value=3, time=1),
            mido.Message("note_off", note=67, time=200),
            mido.Message("note_off", channel=3, note=67, time=1),
        ])
        midi = mido.MidiFile(type=0, ticks_per_beat=96, tracks=[track])
        path = self.save(midi)
        # mido writes running status: fewer 0x90 bytes than channel-1 note-ons
        self.assertLess(path.read_bytes().count(0x90), 4)
        length, _, _, notes = self.check(midi)
        self.assertEqual(len(notes), 4)
        self.assertGreater(length, notes[-1][0])

    def test_format_1_shares_the_tempo_map_of_every_track(self):
        conductor = mido.MidiTrack([
            mido.MetaMessage("set_tempo", tempo=600000, time=0),
            mido.MetaMessage("set_tempo", tempo=450000, time=480),
            mido.MetaMessage("set_tempo", tempo=800000, time=960),
        ])
        melody = mido.MidiTrack()
        for key in (60, 62, 64, 65, 67, 69, 71, 72):
            melody.append(mido.Message("note_on", note=key, velocity=key, time=0))
            melody.append(mido.Message("note_on", note=key, velocity=0, time=240))
        bass = mido.MidiTrack([
            mido.MetaMessage("set_tempo", tempo=350000, time=720),  # between the others
            mido.Message("note_on", channel=1, note=36, velocity=70, time=0),
            mido.MetaMessage("set_tempo", tempo=900000, time=720),  # the same tick as one
            mido.Message("note_off", channel=1, note=36, time=500),
        ])
        midi = mido.MidiFile(type=1, ticks_per_beat=480, tracks=[conductor, melody, bass])
        _, _, _, notes = self.check(midi)
        self.assertEqual(len(notes), 9)

    def test_overlapping_notes_of_one_key_pair_first_in_first_out(self):
        track = mido.MidiTrack([
            mido.Message("note_on", note=60, velocity=10, time=0),
            mido.Message("note_on", note=60, velocity=20, time=30),
            mido.Message("note_on", note=60, velocity=30, time=30),
            mido.Message("note_on", note=60, velocity=0, time=30),
            mido.Message("note_off", note=60, time=60),
            mido.Message("note_on", channel=5, note=60, velocity=40, time=0),
            mido.Message("note_on", note=48, velocity=50, time=0),  # sounds to the end
            mido.Message("note_on", note=50, velocity=50, time=0),
            mido.Message("note_off", note=50, time=0),  # no samples: left out
        ])
        track.append(mido.MetaMessage("end_of_track", time=100))
        midi = mido.MidiFile(type=0, ticks_per_beat=120, tracks=[track])
        length, _, _, notes = self.check(midi)
        self.assertEqual([note[4] for note in notes], [gain_bits(v) for v in (10, 20, 30, 40, 50)])
        # A tick is 183.75 samples: the first off (tick 90) ends the first
        # note, the second (tick 150) the second; the third sounds to the end.
        ends = [start + note_length for start, note_length, *_ in notes]
        self.assertEqual(ends, [16537, 27562, length, length, length])

    def test_percussion_and_keys_out_of_range_are_counted_and_dropped(self):
        track = mido.MidiTrack()
        for channel, key in ((9, 36), (9, 60), (0, 0), (0, 11), (0, 12), (0, 119), (0, 120),
                             (0, 127), (8, 60), (10, 60)):
            track.append(mido.Message("note_on", channel=channel, note=key, velocity=64, time=0))
            track.append(mido.Message("note_off", channel=channel, note=key, time=10))
        midi = mido.MidiFile(type=1, ticks_per_beat=24, tracks=[track])
        _, percussion, out_of_range, notes = self.check(midi)
        self.assertEqual((percussion, out_of_range, len(notes)), (2, 4, 4))

    def test_smpte_divisions(self):
        for frames, ticks in ((24, 4), (25, 40), (29, 80), (30, 1), (29, 255)):
            track = mido.MidiTrack([
                mido.MetaMessage("set_tempo", tempo=100000, time=0),  # ignored
                mido.Message("note_on", note=69, velocity=99, time=13),
                mido.Message("note_on", note=72, velocity=99, time=487),
                mido.Message("note_off", note=69, time=1001),
                mido.Message("note_off", note=72, time=30000),
            ])
            midi = mido.MidiFile(type=0, ticks_per_beat=smpte_division(frames, ticks),
                                 tracks=[track])
            with self.subTest(frames=frames, ticks=ticks):
                self.assertEqual(len(self.check(midi)[3]), 2)

    def test_random_files(self):
        generator = random.Random(15)
        for _ in range(40):
            midi = random_file(generator)
            with self.subTest(tracks=len(midi.tracks), division=midi.ticks_per_beat):
                self.check(midi)

    def test_random_files_with_what_a_player_reads(self):
        generator = random.Random(49)
        for _ in range(40):
            midi = random_file(generator, played=True)
            with self.subTest(tracks=len(midi.tracks), division=midi.ticks_per_beat):
                self.check(midi)

    def test_the_bundled_example_is_what_its_script_writes(self):
        path = pathlib.Path(self.directory.name) / "ode_to_joy_band.mid"
        subprocess.run([sys.executable, str(ROOT / "tools/write_example_midi.py"), str(path)],
                       check=True)
        bundled = ROOT / "examples/ode_to_joy_band.mid"
        self.assertEqual(path.read_bytes(), bundled.read_bytes())
        midi = mido.MidiFile(bundled)
        self.check_times_against_mido(midi)
        self.assertEqual(read_with_library(bundled), expected_score(midi))

    def test_real_files_written_by_other_tools(self):
        present = [d for d in REAL_MIDI_DIRS if d.is_dir()]
        if len(present) < len(REAL_MIDI_DIRS) or not present:
            missing = [str(d) for d in REAL_MIDI_DIRS if not d.is_dir()]
            if os.environ.get("CI"):
                self.fail(f"real MIDI files missing: {missing}")
            self.skipTest(f"real MIDI files missing: {missing}")
        paths = sorted(p for d in present for p in d.iterdir() if p.suffix.lower() == ".mid")
        self.assertGreater(len(paths), 0)
        for path in paths:
            with self.subTest(path=path.name):
                midi = mido.MidiFile(path)
                self.assertEqual(read_with_library(path), expected_score(midi))
                self.assertEqual(read_played_with_library(path), expected_played_score(midi))


def random_played_message(generator, channel, delta):
    """A pedal, volume, expression, pan or bend range controller, or a bend."""
    if generator.random() < 0.2:
        return mido.Message("pitchwheel", channel=channel, time=delta,
                            pitch=generator.choice((-8192, 8191, generator.randint(-8192, 8191))))
    control = generator.choice((64, 64, 64, 7, 10, 11, 6, 38, 100, 101))
    value = generator.choice((0, 127, generator.randint(0, 127)))
    return mido.Message("control_change", channel=channel, control=control, value=value,
                        time=delta)


def random_file(generator, played=False):
    """A file of random notes, tempos and other messages, now and then with
    deltas or tempos that take it past the longest WAV file; with `played`,
    also the controllers and bends that reading as played uses."""
    huge = generator.random() < 0.15
    if generator.random() < 0.2:
        division = smpte_division(generator.choice((24, 25, 29, 30)), generator.randint(1, 255))
    else:
        division = generator.choice((1, 24, 96, 480, 960, generator.randint(1, 32767)))
    tracks = []
    for _ in range(generator.randint(1, 4)):
        track = mido.MidiTrack()
        for _ in range(generator.randint(0, 60)):
            delta = generator.choice((0, 0, 1, generator.randint(0, 500)))
            if huge and generator.random() < 0.05:
                delta = generator.randint(0, 2**28 - 1)
            kind = generator.random()
            channel = generator.choice((0, 0, 1, 9, generator.randint(0, 15)))
            key = generator.choice((60, 62, generator.randint(0, 127)))
            if kind < 0.4:
                track.append(mido.Message("note_on", channel=channel, note=key,
                                          velocity=generator.randint(0, 127), time=delta))
            elif kind < 0.7:
                track.append(mido.Message("note_off", channel=channel, note=key, time=delta))
            elif kind < 0.8:
                tempo = generator.choice((0, 1, 250000, 500000, generator.randint(1, 2**24 - 1)))
                track.append(mido.MetaMessage("set_tempo", tempo=tempo, time=delta))
            elif played and generator.random() < 0.8:
                track.append(random_played_message(generator, channel, delta))
            else:
                track.append(mido.Message("control_change", channel=channel, control=1,
                                          value=key, time=delta))
        tracks.append(track)
    file_type = 0 if len(tracks) == 1 and generator.random() < 0.5 else 1
    return mido.MidiFile(type=file_type, ticks_per_beat=division, tracks=tracks)


if __name__ == "__main__":
    unittest.main()
