"""melody renders at other sample rates what the program writes with --rate."""
import os

import numpy as np
import pytest

import melody
from support import EXAMPLES, program_wav

RATES = [8000, 22050, 44100, 48000]
INPUTS = ["twinkle_chords.txt", "ode_to_joy_band.mid"]


@pytest.mark.parametrize("rate", RATES)
@pytest.mark.parametrize("name", INPUTS)
def test_every_render_gives_the_programs_wav_at_the_rate(name, rate, tmp_path):
    source = os.path.join(EXAMPLES, name)
    expected = program_wav(source, tmp_path / "program.wav", "--rate", rate)
    with open(source, "rb") as file:
        data = file.read()
    score = melody.read_midi(source, rate=rate) if name.endswith(".mid") else \
        melody.read_score(source, rate=rate)
    renders = {
        "render": melody.render(source, rate=rate),
        "render of bytes": melody.render(data, rate=rate),
        "render_notes": melody.render_notes(score.notes, score.length, rate=rate),
    }
    if not name.endswith(".mid"):
        renders["render_text"] = melody.render_text(data.decode("ascii"), rate=rate)
    for how, samples in renders.items():
        assert melody.wav_bytes(samples, rate=rate) == expected, how


def test_a_rate_keeps_the_length_in_time():
    source = os.path.join(EXAMPLES, INPUTS[0])
    lengths = {rate: len(melody.render(source, rate=rate)) for rate in (8000, 16000, 44100)}
    assert lengths[44100] == len(melody.render(source))
    assert abs(lengths[8000] / 8000 - lengths[44100] / 44100) < 1e-3
    assert abs(lengths[16000] / 16000 - lengths[44100] / 44100) < 1e-3


@pytest.mark.parametrize("rate", [7999, 192001, 0, -1, 44100.0, "44100", True])
def test_a_rate_outside_the_range_or_not_whole_is_refused(rate):
    source = os.path.join(EXAMPLES, INPUTS[0])
    calls = [
        lambda: melody.render(source, rate=rate),
        lambda: melody.render_text("C 4 2\n", rate=rate),
        lambda: melody.read_score(source, rate=rate),
        lambda: melody.read_midi(os.path.join(EXAMPLES, INPUTS[1]), rate=rate),
        lambda: melody.render_notes(np.zeros(0, dtype=melody.NOTE_DTYPE), 10, rate=rate),
    ]
    for call in calls:
        with pytest.raises((ValueError, TypeError)):
            call()
