"""Random bytes and random arguments: a result or a Python exception, never
a crash of the interpreter. Each case runs in the test's own process, so a
crash fails the whole run."""
import math
import os

import numpy as np

import melody
from support import EXAMPLES, random_midi, random_score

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
    for name in sorted(os.listdir(EXAMPLES)):
        with open(os.path.join(EXAMPLES, name), "rb") as file:
            files.append(file.read())
    files += [random_score(generator, 10).encode() for _ in range(4)]
    files += [random_midi(generator) for _ in range(4)]
    return files


def read_and_maybe_render(data, unit):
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
    None, True, False, 0, 1, 3, -1, 11, 12, 255, 256, 512, 513, 1024, 2**31, 2**63, -2**70,
    0.0, -0.0, 0.5, 1.5, 2.0, math.nan, math.inf, -math.inf, 1e300, 5e-324,
    "", "A", "C#", "Cb", "H", "R", "C+E", "x" * 300, "\x00", "/", "/nonexistent/file",
    b"", b"A 4 1", b"MThd", bytearray(b"C 4 1"), memoryview(b"R 1"),
    [], [0.5, 1.0], {}, (), Opaque(), object(), np.float32(0.5), np.int64(5), np.uint8(3),
    np.array([0.5, -0.5]), np.zeros((2, 2)), np.array(["a"]), np.zeros(0),
    np.zeros(1, dtype=melody.NOTE_DTYPE), np.array([(0, 100, 9, 4, 1.0)], dtype=melody.NOTE_DTYPE),
    np.array([(0, 100, 99, 4, 1.0)], dtype=melody.NOTE_DTYPE),
]

FUNCTIONS = {  # name: (function, positional count, keywords it takes)
    "render": (melody.render, 1, ["unit", "harmonics", "jobs"]),
    "render_text": (melody.render_text, 1, ["unit", "harmonics", "jobs"]),
    "note": (melody.note, 3, ["harmonics"]),
    "read_score": (melody.read_score, 1, ["unit"]),
    "read_midi": (melody.read_midi, 1, []),
    "render_notes": (melody.render_notes, 2, ["harmonics", "jobs"]),
    "wav_bytes": (melody.wav_bytes, 1, []),
}

# A note of at most this many seconds: larger durations come only as values
# that are refused.
LONGEST_NOTE = 3.0


def plausible(name, arguments):
    """Leaves out calls that would succeed with a long render: not faults, just slow."""
    if name == "note" and isinstance(arguments[2], (int, float, np.floating)):
        seconds = float(arguments[2])
        return not LONGEST_NOTE < seconds < 1e10
    if name == "render_notes" and isinstance(arguments[1], (int, np.integer)):
        return int(arguments[1]) <= RENDER_LIMIT
    return True


def test_random_arguments_give_a_result_or_a_python_exception(rng, tmp_path):
    os.chdir(tmp_path)  # a relative path among the values names nothing here
    for _ in range(4000):
        name = rng.choice(list(FUNCTIONS))
        function, count, keywords = FUNCTIONS[name]
        arguments = [rng.choice(ARGUMENT_VALUES) for _ in range(rng.choice([count, count, 0, 4]))]
        options = {keyword: rng.choice(ARGUMENT_VALUES) for keyword in keywords
                   if rng.random() < 0.5}
        if rng.random() < 0.05:
            options["surprise"] = 1
        if not plausible(name, arguments + [None] * 3):
            continue
        try:
            function(*arguments, **options)
        except (TypeError, ValueError, OSError, MemoryError):
            pass
