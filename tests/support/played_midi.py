"""Writes tests/data/played.mid, the MIDI file that the renders of MIDI as
it was played are recorded for: every control that the switch reads, on
three channels and three tracks of a format 1 file.

    python3 tests/support/played_midi.py tests/data/played.mid
"""
import struct
import sys


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track(events):
    """A track chunk of (tick, event bytes), in tick order."""
    body, now = b"", 0
    for tick, event in sorted(events, key=lambda e: e[0]):
        body += vlq(tick - now) + event
        now = tick
    body += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def cc(channel, number, value):
    return bytes([0xB0 | channel, number, value])


def on(channel, key, velocity):
    return bytes([0x90 | channel, key, velocity])


def off(channel, key):
    return bytes([0x80 | channel, key, 0])


def bend(channel, value):
    """A pitch bend of `value` -8192 to 8191."""
    raw = value + 8192
    return bytes([0xE0 | channel, raw & 0x7F, raw >> 7])


Q = 480  # ticks a quarter: at 120 beats a minute, half a second

# The tempo map: 120 beats a minute, then 90 from the fifth beat.
conductor = [(0, b"\xff\x51\x03\x07\xa1\x20"), (4 * Q, b"\xff\x51\x03\x0a\x2c\x2b")]

# Channel 1, a piano to the left: volume and expression, the pedal held
# over a chord released early, a key struck again under the pedal, the
# pedal lifted, and a volume change while a note sounds (counted).
piano = [(0, cc(0, 10, 20)), (0, cc(0, 7, 90)), (0, cc(0, 11, 100)), (0, cc(0, 64, 127))]
for i, key in enumerate((60, 64, 67)):
    piano += [(i * 60, on(0, key, 100 - 10 * i)), (i * 60 + 120, off(0, key))]
piano += [(2 * Q, on(0, 64, 70)), (2 * Q + 60, off(0, 64)),  # struck again under the pedal
          (3 * Q, cc(0, 64, 0)),                               # the pedal lifted
          (3 * Q + 240, on(0, 72, 90)), (3 * Q + 300, cc(0, 7, 60)), (4 * Q, off(0, 72)),
          (4 * Q + 60, on(0, 72, 90)), (5 * Q, off(0, 72))]    # at the new volume

# Channel 2, to the right: a bend range of 12 semitones set through
# registered parameter 0, a bend up a quarter of it, then down the whole,
# and a bend while a note sounds (counted).
strings = [(0, cc(1, 10, 127)), (0, cc(1, 101, 0)), (0, cc(1, 100, 0)), (0, cc(1, 6, 12)),
           (0, cc(1, 38, 0)), (0, cc(1, 101, 127)), (0, cc(1, 100, 127)),
           (0, bend(1, 2048)), (0, on(1, 57, 80)), (Q, off(1, 57)),
           (Q, bend(1, -8192)), (Q, on(1, 57, 80)), (Q + 240, bend(1, 0)), (2 * Q, off(1, 57)),
           (2 * Q, cc(1, 10, 64)), (2 * Q, on(1, 69, 60)), (3 * Q, off(1, 69))]

# Channel 3, the centre: every key 0 to 127, a 32nd note each from beat
# six, and a percussion note on channel 10 (dropped).
keys = [(0, cc(2, 10, 64))]
for key in range(128):
    keys += [(6 * Q + 60 * key, on(2, key, 1 + key % 127)), (6 * Q + 60 * key + 50, off(2, key))]
keys += [(6 * Q, on(9, 36, 100)), (6 * Q + 100, off(9, 36))]


def played_midi():
    tracks = [track(conductor), track(piano + strings), track(keys)]
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), Q) + b"".join(tracks)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(played_midi())
