"""Helpers of the Python package's tests: the melody program, the
examples, and generated scores and MIDI files.

ctest sets MELODY_PROGRAM (the built program), MELODY_EXAMPLES and
MELODY_SOURCE_DIR, and puts the built package on PYTHONPATH.
"""
import os
import stat
import subprocess
import sys
import tempfile
import wave

import numpy as np

# The helpers of the project's other tests written in Python.
sys.path.insert(0, os.path.join(os.environ["MELODY_SOURCE_DIR"], "tests", "support"))
from melody_testing import midi_file  # noqa: E402,F401

PROGRAM = os.environ["MELODY_PROGRAM"]
EXAMPLES = os.environ["MELODY_EXAMPLES"]

# The fields every placed note is given by; the others (bend, pan, timbre
# and whatever comes) are 0 unless named.
NOTE_FIELDS = ("start", "length", "note", "height", "gain")


def placed_notes(rows, **columns):
    """A NOTE_DTYPE array of rows of (start, length, note, height, gain),
    each other field 0 or the column given by its name."""
    import melody
    notes = np.zeros(len(rows), dtype=melody.NOTE_DTYPE)
    for index, field in enumerate(NOTE_FIELDS):
        notes[field] = [row[index] for row in rows]
    for field, values in columns.items():
        notes[field] = values
    return notes


NAMES = ["C", "C#", "Db", "D", "D#", "Eb", "E", "Fb", "F", "F#", "Gb", "G", "G#", "Ab", "A",
         "A#", "Bb", "B", "Cb"]


def example_paths():
    """The bundled music files (examples/corpus/ holds scripts, not music)."""
    paths = (os.path.join(EXAMPLES, name) for name in os.listdir(EXAMPLES))
    return sorted(path for path in paths if os.path.isfile(path))


def run_program(*arguments):
    return subprocess.run([PROGRAM, *map(str, arguments)], capture_output=True, check=False)


def program_wav(source, output, *options):
    """The bytes of the WAV file that the program writes for `source`."""
    result = run_program(source, output, *options)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    with open(output, "rb") as file:
        return file.read()


def failed_run(source, *options):
    """The program run on `source` with an output in a folder of its own,
    never a system file, since the run is to fail."""
    with tempfile.TemporaryDirectory() as scratch:
        return run_program(source, os.path.join(scratch, "out.wav"), "--quiet", *options)


def null_device(directory):
    """A device that swallows what is written, made in `directory` with
    /dev/null's numbers so that no test writes to the system's own; a
    regular file there where no device node can be made."""
    path = os.path.join(directory, "null")
    try:
        os.mknod(path, 0o666 | stat.S_IFCHR, os.stat(os.devnull).st_rdev)
    except PermissionError:
        pass
    return path


def program_error(source, *options):
    """The library's message that the program fails with, which it gives as
    "melody: <source>: <message>"."""
    result = failed_run(source, *options)
    assert result.returncode == 1
    message = result.stderr.decode().strip()
    prefix = f"melody: {source}: "
    assert message.startswith(prefix), message
    return message[len(prefix):]


def program_message(source, *options):
    """The program's one message for `source`, which names the input first,
    as a host with a name for the input gives it."""
    result = failed_run(source, *options)
    assert result.returncode == 1
    message = result.stderr.decode().strip()
    assert message.startswith("melody: ") and "\n" not in message, message
    return message[len("melody: "):]


def program_notices(stderr, option="--unit", name="unit"):
    """What the program warned of on standard error (its "melody: " lines),
    with its option's name as the package spells the argument."""
    return [line[len("melody: "):].replace(option, name, 1)
            for line in stderr.decode().splitlines() if line.startswith("melody: ")]


def wav_frames(path):
    """The 16-bit samples of a WAV file, read with Python's wave module."""
    with wave.open(str(path), "rb") as wav:
        assert (wav.getnchannels(), wav.getsampwidth(), wav.getframerate()) == (1, 2, 44100)
        return np.frombuffer(wav.readframes(wav.getnframes()), dtype="<i2")


def pcm16(samples):
    """The encoder's rule: clamp to [-1, 1], times 32767 in float32, NaN as 0, truncated."""
    scaled = np.clip(samples, np.float32(-1.0), np.float32(1.0)) * np.float32(32767.0)
    return np.trunc(np.nan_to_num(scaled, nan=0.0)).astype("<i2")


def bits(samples):
    return np.asarray(samples, dtype=np.float32).view(np.uint32)


def random_score(generator, lines):
    """A score of notes, sharps and flats, rests, chords, comments and blank lines."""
    text = []
    for _ in range(lines):
        kind = generator.random()
        height = generator.randint(0, 8)
        duration = generator.randint(1, 4)
        if kind < 0.55:
            text.append(f"{generator.choice(NAMES)} {height} {duration}")
        elif kind < 0.7:
            text.append(f"R {duration}  # rest")
        elif kind < 0.9:
            members = "+".join(generator.choice(NAMES) + generator.choice(["", str(height)])
                               for _ in range(generator.randint(2, 4)))
            text.append(f"{members} {height} {duration}")
        else:
            text.append(generator.choice(["", "# comment", "   ", "\t"]))
    return "\n".join(text) + generator.choice(["\n", "", "\r\n"])


def random_midi(generator):
    """1 to 3 tracks of notes on every channel (10 among them) over every key, with
    tempo changes and running status."""
    tracks = []
    for track in range(generator.randint(1, 3)):
        events = []
        if track == 0:
            events.append((0, b"\xff\x51\x03" + generator.randint(200000, 900000).to_bytes(3, "big")))
        open_keys = []
        status = None
        for _ in range(generator.randint(3, 25)):
            delta = generator.randint(0, 400)
            if open_keys and generator.random() < 0.5:
                channel, key = open_keys.pop(generator.randrange(len(open_keys)))
                event = bytes([0x90 | channel, key, 0])  # note-on of velocity 0 ends it
            else:
                channel = generator.choice([0, 1, 2, 9, 15])
                key = generator.randint(0, 127)
                open_keys.append((channel, key))
                event = bytes([0x90 | channel, key, generator.randint(1, 127)])
            if event[0] == status:
                event = event[1:]  # running status
            status = event[0] if len(event) == 3 else status
            events.append((delta, event))
            if track == 0 and generator.random() < 0.1:
                events.append((0, b"\xff\x51\x03" + generator.randint(200000, 900000).to_bytes(3, "big")))
                status = None
        for channel, key in open_keys:
            events.append((generator.randint(0, 200), bytes([0x80 | channel, key, 64])))
            status = None
        tracks.append(events)
    return midi_file(tracks, division=generator.choice([96, 480, 960]))
