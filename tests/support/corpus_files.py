"""A corpus of generated music files, scores and Standard MIDI Files, the same
for a seed on every machine: for the corpus tests and the scale bench."""
import os
import random
import struct

NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]


def score_text(generator, lines):
    """Notes, with a rest or a chord now and then."""
    text = []
    for _ in range(lines):
        kind = generator.random()
        steps = generator.randint(1, 3)
        if kind < 0.1:
            text.append(f"R {steps}")
        elif kind < 0.25:
            chord = "+".join(generator.sample(NAMES, 3))
            text.append(f"{chord} {generator.randint(3, 5)} {steps}")
        else:
            text.append(f"{generator.choice(NAMES)} {generator.randint(3, 5)} {steps}")
    return "\n".join(text) + "\n"


def midi_bytes(generator, notes):
    """A format 0 file at 96 ticks a quarter note: notes one after another,
    some overlapping the next, velocities varied."""
    events = bytearray()
    for _ in range(notes):
        key = generator.randint(36, 96)
        length = generator.choice([24, 48, 96])
        events += bytes([0x00, 0x90, key, generator.randint(40, 127)])
        events += bytes([length, 0x80, key, 0])
    track = bytes(events) + b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) +
            b"MTrk" + struct.pack(">I", len(track)) + track)


def write_corpus(directory, count, seed=23, midi_share=0.3, lines=(4, 12), nested=False):
    """`count` music files under `directory`, in a few subfolders, each with a
    name of its own (their outputs never clash); a share of them MIDI. With
    `nested`, a tree as real corpora are, two levels deep, where eight
    folders hold each name (their outputs clash unless the folders are
    kept). The paths, in the order written."""
    generator = random.Random(seed)
    paths = []
    for i in range(count):
        folder = os.path.join(directory, f"part{i % 4}")
        number = i
        if nested:
            folder = os.path.join(folder, f"set{i // 4 % 2}")
            number = i // 8
        os.makedirs(folder, exist_ok=True)
        if generator.random() < midi_share:
            path = os.path.join(folder, f"tune{number:05d}.mid")
            with open(path, "wb") as midi:
                midi.write(midi_bytes(generator, generator.randint(*lines)))
        else:
            path = os.path.join(folder, f"tune{number:05d}.txt")
            with open(path, "w", encoding="ascii") as score:
                score.write(score_text(generator, generator.randint(*lines)))
        paths.append(path)
    return paths


def fnv1a_64(data):
    """The hash --shard takes of an input's path."""
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) % 2**64
    return value
