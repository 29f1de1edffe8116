"""Writes examples/ode_to_joy_band.mid from examples/ode_to_joy.txt.

Track 0 holds the tempo (120 quarter notes a minute, so one step of the
music file, an eighth note, lasts 0.25 s as in `melody`'s default) and a
ritardando over the last bar; track 1 the melody on channel 1; track 2 a bass
line of whole notes on channel 2. Needs mido (Debian python3-mido).

    python3 tools/write_example_midi.py [OUTPUT]
"""
import pathlib
import sys

import mido

ROOT = pathlib.Path(__file__).resolve().parent.parent
TICKS_PER_QUARTER = 480
TICKS_PER_STEP = TICKS_PER_QUARTER // 2
BAR = 8 * TICKS_PER_STEP
NOTE_KEYS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
# One bass root a bar, 16 bars: C at height 3 and G at height 2.
C3, G2 = 48, 43
BASS = [C3, G2, C3, G2, C3, G2, C3, C3, G2, C3, G2, G2, C3, G2, C3, C3]


def melody_steps(path):
    """(key, steps) for every note line of a music file of plain note names."""
    for line in path.read_text().splitlines():
        fields = line.split("#", 1)[0].split()
        if fields:
            name, height, steps = fields
            yield 12 * (int(height) + 1) + NOTE_KEYS[name], int(steps)


def note_track(name, channel, velocity, notes):
    """A track of `notes`, (key, ticks) one after another."""
    track = mido.MidiTrack([mido.MetaMessage("track_name", name=name, time=0)])
    for key, ticks in notes:
        track.append(mido.Message("note_on", channel=channel, note=key, velocity=velocity, time=0))
        track.append(mido.Message("note_on", channel=channel, note=key, velocity=0, time=ticks))
    return track


def main():
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "examples/ode_to_joy_band.mid"
    melody = [(key, steps * TICKS_PER_STEP)
              for key, steps in melody_steps(ROOT / "examples/ode_to_joy.txt")]
    if sum(ticks for _, ticks in melody) != len(BASS) * BAR:
        sys.exit("the melody does not fill the bass line's bars")
    conductor = mido.MidiTrack([
        mido.MetaMessage("track_name", name="Ode to Joy", time=0),
        mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0),
        mido.MetaMessage("set_tempo", tempo=500000, time=0),
        mido.MetaMessage("set_tempo", tempo=750000, time=(len(BASS) - 1) * BAR),
    ])
    song = mido.MidiFile(type=1, ticks_per_beat=TICKS_PER_QUARTER)
    song.tracks.append(conductor)
    song.tracks.append(note_track("Melody", 0, 96, melody))
    song.tracks.append(note_track("Bass", 1, 64, [(key, BAR) for key in BASS]))
    song.save(output)


if __name__ == "__main__":
    main()
