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


# The rate goes with what was made at it: a Score, its notes array, the
# samples of a render and a stream's blocks.
def read_at(rate):
    return melody.read_score(os.path.join(EXAMPLES, INPUTS[0]), rate=rate)


def test_notes_read_at_a_rate_render_at_it_by_score_or_by_array():
    score = read_at(16000)
    assert score.rate == 16000
    expected = melody.render(os.path.join(EXAMPLES, INPUTS[0]), rate=16000)
    for samples in (melody.render_notes(score), melody.render_notes(score.notes, score.length),
                    melody.render_notes(score, rate=16000),
                    np.concatenate(list(melody.stream_notes(score, block=5000))),
                    np.concatenate(list(melody.stream_notes(score.notes, score.length)))):
        assert np.array_equal(samples, expected)
    midi = melody.read_midi(os.path.join(EXAMPLES, INPUTS[1]), rate=8000)
    assert midi.rate == 8000
    assert np.array_equal(melody.render_notes(midi),
                          melody.render(os.path.join(EXAMPLES, INPUTS[1]), rate=8000))


def test_notes_changed_in_place_keep_their_rate():
    score = read_at(22050)
    score.notes["height"] += 1
    assert np.array_equal(melody.render_notes(score.notes, score.length),
                          melody.render_notes(score.notes, score.length, rate=22050))


@pytest.mark.parametrize("call", [
    lambda score: melody.render_notes(score, rate=44100),
    lambda score: melody.render_notes(score.notes, score.length, rate=44100),
    lambda score: melody.stream_notes(score, rate=8000),
    lambda score: melody.stream_notes(score.notes, score.length, rate=44100),
], ids=["render_notes(score)", "render_notes(notes)", "stream_notes(score)",
        "stream_notes(notes)"])
def test_a_rate_that_contradicts_the_notes_rate_is_refused_naming_both(call):
    with pytest.raises(ValueError) as raised:
        call(read_at(16000))
    given = "8000" if "8000" in str(raised.value) else "44100"
    assert str(raised.value) in (f"rate {given} is not the score's rate, 16000",
                                 f"rate {given} is not the notes' rate, 16000")


def test_the_wav_of_a_render_has_the_renders_rate_without_being_told(tmp_path):
    samples = melody.render(os.path.join(EXAMPLES, INPUTS[1]), rate=16000)
    expected = melody.wav_bytes(samples, rate=16000)
    assert melody.wav_bytes(samples) == expected
    melody.write_wav(tmp_path / "a.wav", samples)
    assert (tmp_path / "a.wav").read_bytes() == expected
    for made, rate in ((melody.render_text("C 4 1\n", rate=8000), 8000),
                       (melody.note("A", 4, 0.1, rate=96000), 96000),
                       (next(melody.stream_text("C 4 1\n", rate=22050)), 22050)):
        assert melody.wav_bytes(made)[24:28] == rate.to_bytes(4, "little")
        with pytest.raises(ValueError, match=f"rate 44100 is not the samples' rate, {rate}"):
            melody.wav_bytes(made, rate=44100)
        with pytest.raises(ValueError, match=f"rate 44100 is not the samples' rate, {rate}"):
            melody.write_wav(tmp_path / "b.wav", made, rate=44100)
    assert not (tmp_path / "b.wav").exists()


@pytest.mark.parametrize("call", [
    lambda samples, path: melody.wav_bytes(samples[1:]),
    lambda samples, path: melody.write_wav(path, samples * 0.5),
    lambda samples, path: melody.wav_bytes(np.concatenate([samples, samples])),
    lambda samples, path: melody.render_notes(read_at(16000).notes.copy(), 100),
    lambda samples, path: melody.stream_notes(np.zeros(1, melody.NOTE_DTYPE), 100),
], ids=["a view", "a product", "a concatenation", "copied notes", "notes of the caller"])
def test_what_carries_no_rate_is_taken_at_44100_with_a_future_warning(call, tmp_path):
    samples = melody.render_text("C 4 1\n", rate=16000)
    with pytest.warns(FutureWarning, match="carry no rate .* 44100 is taken; pass rate=") as warned:
        call(samples, tmp_path / "a.wav")
    assert len(warned) == 1 and warned[0].filename == __file__  # the caller's line


def test_notes_that_are_no_score_need_their_length():
    with pytest.raises(TypeError, match=r"render_notes\(\) needs the length .* "
                                        r"render_notes\(notes, length\)"):
        melody.render_notes(read_at(16000).notes)
