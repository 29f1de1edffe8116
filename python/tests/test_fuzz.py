"""Random bytes and random arguments: a result or a Python exception, never
a crash of the interpreter. Each case runs in the test's own process, so a
crash fails the whole run."""
import collections
import math
import os
import random
import warnings

import numpy as np

import melody
from support import EXAMPLES, example_paths, placed_notes, random_midi, random_score

# Samples up to which a fuzzed input is also rendered.
RENDER_LIMIT = 2_000_000


def mutated(generator, data):
    """`data` with a few bytes changed, inserted or cut."""
    data = bytearray(data)
    for _ in range(generator.randint(1, 8)):
        position = generator.randrange(len(data) + 1)
        choice = generator.random()
        if choice < 0.5 and position < len(data):
            data[position] = generator.randrange(256)
        elif choice < 0.8:
            data[position:position] = bytes(generator.randrange(256)
                                            for _ in range(generator.randint(1, 4)))
        else:
            del data[position:position + generator.randint(1, 16)]
    return bytes(data)


def seeds(generator):
    files = []
    for path in example_paths():
        with open(path, "rb") as file:
            files.append(file.read())
    files += [random_score(generator, 10).encode() for _ in range(4)]
    files += [random_midi(generator) for _ in range(4)]
    return files


def read_and_maybe_render(data, unit):
    warnings.simplefilter("ignore", melody.MelodyWarning)  # unit= for a MIDI file
    try:
        score = melody.read_score(data, unit=unit)
    except ValueError:
        return
    assert score.notes.dtype == melody.NOTE_DTYPE
    if score.length <= RENDER_LIMIT and all(score.notes["length"] <= RENDER_LIMIT):
        samples = melody.render(data, unit=unit, harmonics=2, jobs=2)
        assert samples.shape == (score.length,)


def test_random_and_mutated_files_read_or_raise_value_error(rng):
    files = seeds(rng)
    for _ in range(3000):
        choice = rng.random()
        if choice < 0.2:
            data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 64)))
            data = (b"MThd" + data) if rng.random() < 0.5 else data
        else:
            data = mutated(rng, rng.choice(files))
        read_and_maybe_render(data, rng.choice([0.25, 1e-3, 5e-324]))


class Opaque:
    """An object of no type that melody knows."""


ARGUMENT_VALUES = [
    None, True, False, 0, 1, 3, -1, 11, 12, 255, 256, 512, 513, 1024, 2**31, 2**63, -2**70, 10**400,
    0.0, -0.0, 0.5, 1.5, 2.0, math.nan, math.inf, -math.inf, 1e300, 5e-324,
    "", "A", "C#", "Cb", "H", "R", "C+E", "x" * 300, "\x00", "/", "/nonexistent/file",
    b"", b"A 4 1", b"MThd", bytearray(b"C 4 1"), memoryview(b"R 1"),
    [], [0.5, 1.0], {}, (), Opaque(), object(), np.float32(0.5), np.int64(5), np.uint8(3),
    np.array([0.5, -0.5]), np.zeros((2, 2)), np.array(["a"]), np.zeros(0),
    np.zeros(1, dtype=melody.NOTE_DTYPE), placed_notes([(0, 100, 9, 4, 1.0)]),
    placed_notes([(0, 100, 99, 4, 1.0)]),
]

MIDI = random_midi(random.Random(7))

PARAMETERS = {  # values near each parameter's domain, good and bad
    "source": [b"A 4 1\n", b"C+E3 4 2\nR 1\n", MIDI, MIDI[:40], b"MThd", b"", "nonexistent",
               os.path.join(EXAMPLES, "twinkle_chords.txt"),
               os.path.join(EXAMPLES, "ode_to_joy_band.mid")],
    "text": ["A 4 1", "C 4 0", "", "R 1\nB 8 2", "C+E+G 4 1 # chord", "\x00"],
    "name": ["A", "C#", "Cb", "H", "", 0, 11, 12, -1],
    "height": [0, 4, 8, 9, 255, 256, -1],
    "seconds": [0.0, 0.01, 0.5, -1.0, math.nan, math.inf, 1e300, 2.0**31],
    "notes": [np.zeros(0, dtype=melody.NOTE_DTYPE),
              placed_notes([(0, 100, 9, 4, 1.0), (50, 4410, 0, 0, 0.5)]),
              placed_notes([(0, 100, 12, 4, 1.0)]),
              placed_notes([(-5, 100, 1, 4, np.nan)]),
              placed_notes([(0, 2**40, 1, 4, 1.0)]),
              np.array([(0, 10, 1, 4, 1.0)], dtype=[("start", "u8"), ("length", "i1"),
                                                    ("note", "i8"), ("height", "i2"),
                                                    ("gain", "f8")])],
    "length": [0, 100, 44100, -1, 2**40],
    "samples": [np.zeros(0), np.array([0.5, np.nan, -np.inf]), [1.0, 2.0], np.zeros(3, "f2"),
                np.zeros((1, 1))],
    "unit": [0.25, 1e-3, 5e-324, 0.0, -1.0, math.nan, 1e300, 2**63],
    "harmonics": [1, 8, 512, 0, 513, -1],
    "jobs": [None, 1, 2, 1024, 0, 1025],
    "rate": [None, 8000, 44100, 192000, 7999, 0],
}

FUNCTIONS = [  # each function, its positional parameters and its keyword parameters
    (melody.render, ["source"], ["unit", "harmonics", "jobs"]),
    (melody.render_text, ["text"], ["unit", "harmonics", "jobs"]),
    (melody.note, ["name", "height", "seconds"], ["harmonics"]),
    (melody.read_score, ["source"], ["unit"]),
    (melody.read_midi, ["source"], []),
    (melody.render_notes, ["notes", "length"], ["harmonics", "jobs", "rate"]),
    (melody.wav_bytes, ["samples"], ["rate"]),
]


def value_for(generator, parameter):
    """Mostly a value near the parameter's domain, else one of any type."""
    if generator.random() < 0.7:
        return generator.choice(PARAMETERS[parameter])
    return generator.choice(ARGUMENT_VALUES)


def quick(parameter, value):
    """False for values that make a long render: not faults, just slow."""
    if isinstance(value, bool) or not isinstance(value, (int, float, np.number)):
        return True
    if parameter in ("seconds", "unit"):
        return not 3.0 < value < 1e10
    if parameter == "length":
        return not RENDER_LIMIT < value < 2**64
    return True


def test_random_arguments_give_a_result_or_a_python_exception(rng, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # a relative path among the values names nothing here
    warnings.simplefilter("ignore", melody.MelodyWarning)  # a warning comes with a result
    warnings.simplefilter("ignore", FutureWarning)  # as does one of an array without a rate
    outcomes = collections.Counter()
    for _ in range(4000):
        function, positional, keywords = rng.choice(FUNCTIONS)
        if rng.random() < 0.05:  # too few or too many
            positional = positional[:-1] + ["samples"] * rng.randint(0, 2)
        arguments = [(parameter, value_for(rng, parameter)) for parameter in positional]
        options = {keyword: value_for(rng, keyword) for keyword in keywords if rng.random() < 0.5}
        if rng.random() < 0.05:
            options["surprise"] = 1
        if not all(quick(*pair) for pair in arguments + list(options.items())):
            continue
        try:
            function(*(value for _, value in arguments), **options)
            outcomes["result"] += 1
        except (TypeError, ValueError, OSError, MemoryError) as failure:
            outcomes[type(failure).__name__] += 1
    # Every kind of outcome came up, results among them.
    assert outcomes.keys() >= {"result", "TypeError", "ValueError", "FileNotFoundError"}, outcomes
    assert outcomes["result"] > 500, outcomes
