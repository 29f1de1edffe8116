"""Inputs as data-set code holds them (mido files, open files, bytes),
loudness lines against MIDI velocities, int16 and float samples of any
dtype, and the sample rate of notes and WAV files."""
import io
import os
import re
import struct

import mido
import numpy as np
import pytest

import melody
from support import EXAMPLES, bits, midi_file, program_wav

LOUD_SCORE = (b"velocity 127\nC 4 2\np\nE 4 1\nC+E+G 4 2\nR 1\nff\nG3+B3 4 1\n"
              b"velocity 100\nA 4 3\n")


def loud_midi():
    """The MIDI file of LOUD_SCORE's notes and velocities: 480 ticks a
    quarter at the default tempo, so a 0.25 s step is 240 ticks."""
    events = [  # (tick, on, key, velocity)
        (0, True, 60, 127), (480, False, 60, 0), (480, True, 64, 49), (720, False, 64, 0),
        (720, True, 60, 49), (720, True, 64, 49), (720, True, 67, 49),
        (1200, False, 60, 0), (1200, False, 64, 0), (1200, False, 67, 0),
        (1440, True, 55, 112), (1440, True, 59, 112), (1680, False, 55, 0), (1680, False, 59, 0),
        (1680, True, 69, 100), (2400, False, 69, 0),
    ]
    track = mido.MidiTrack()
    now = 0
    for tick, on, key, velocity in events:
        kind = "note_on" if on else "note_off"
        track.append(mido.Message(kind, note=key, velocity=velocity, time=tick - now))
        now = tick
    file = mido.MidiFile(ticks_per_beat=480)
    file.tracks.append(track)
    return file


def same(a, b):
    return a.shape == b.shape and np.array_equal(bits(a), bits(b))


def same_notes(a, b):
    return a.shape == b.shape and all(np.array_equal(a[name], b[name]) for name in a.dtype.names)


def midi_bytes(file):
    buffer = io.BytesIO()
    file.save(file=buffer)
    return buffer.getvalue()


def test_a_midi_file_object_an_open_file_and_bytes_read_alike(tmp_path):
    file = mido.MidiFile(os.path.join(EXAMPLES, "ode_to_joy_band.mid"))
    data = midi_bytes(file)
    path = tmp_path / "song.mid"
    path.write_bytes(data)
    expected = melody.render(data)
    assert same(melody.render(file), expected)
    assert same(melody.render(io.BytesIO(data)), expected)
    with open(path, "rb") as opened:
        assert same(melody.render(opened), expected)
    for read in (melody.read_score, melody.read_midi):
        wanted = read(data)
        for source in (file, io.BytesIO(data)):
            got = read(source)
            assert got.length == wanted.length
            assert same_notes(got.notes, wanted.notes)


def test_an_open_score_reads_like_its_bytes(tmp_path):
    with open(os.path.join(EXAMPLES, "twinkle_chords.txt"), "rb") as opened:
        data = opened.read()
        opened.seek(0)
        assert same(melody.render(opened), melody.render(data))


def test_a_text_mode_file_is_refused_with_the_reason():
    with pytest.raises(TypeError, match="binary mode"):
        melody.render(io.StringIO("C 4 1\n"))


def test_loudness_lines_render_like_the_midi_file_of_their_velocities(tmp_path):
    score = tmp_path / "loud.txt"
    score.write_bytes(LOUD_SCORE)
    midi = tmp_path / "loud.mid"
    loud_midi().save(str(midi))
    from_score = melody.render(score)
    assert same(from_score, melody.render(loud_midi()))
    placed = melody.read_score(score).notes
    assert same_notes(placed, melody.read_score(midi).notes)
    assert sorted(set(placed["gain"].tolist())) == sorted(
        float(np.float32(v) / np.float32(127)) for v in (49, 100, 112, 127))
    # And the program writes the same file for both.
    assert program_wav(score, tmp_path / "a.wav") == program_wav(midi, tmp_path / "b.wav")


def test_a_key_number_is_the_note_and_height_it_names():
    for key, name, height in ((69, "A", 4), (12, "C", 0), (119, "B", 8), (61, "C#", 4)):
        assert same(melody.note(key, seconds=0.05), melody.note(name, height, 0.05))
    with pytest.raises(TypeError, match="seconds"):
        melody.note(69)


def header_rates(data):
    return struct.unpack_from("<II", data, 24)


@pytest.mark.parametrize("rate", [8000, 16000, 22050, 44100, 48000, 96000])
def test_notes_and_wav_files_at_a_rate(rate):
    samples = melody.note("A", 4, 0.25, rate=rate)
    assert samples.shape == (rate // 4,)
    data = melody.wav_bytes(samples, rate=rate)
    assert header_rates(data) == (rate, 2 * rate)
    assert len(data) == 44 + 2 * samples.size
    if rate == melody.SAMPLE_RATE:
        assert data == melody.wav_bytes(melody.note("A", 4, 0.25))


def test_int16_samples_are_written_as_they_are(tmp_path):
    values = np.array([0, 1, -1, 1000, -1000, 16383, 32767, -32767, 12345, -32768],
                      dtype=np.int16)
    data = melody.wav_bytes(values, rate=16000)
    assert data[44:] == values.astype("<i2").tobytes()
    assert data[:44] == melody.wav_bytes(np.zeros(values.size), rate=16000)[:44]
    every = np.arange(-32767, 32768, dtype=np.int16)
    path = tmp_path / "every.wav"
    melody.write_wav(path, every, rate=8000)
    assert path.read_bytes() == melody.wav_bytes(every, rate=8000)
    with pytest.raises(ValueError, match="-32768"):
        melody.write_wav(tmp_path / "low.wav", values, rate=44100)


@pytest.mark.parametrize("dtype", [np.float16, np.float32, np.float64, np.longdouble])
def test_float_samples_of_every_real_dtype_encode_as_float32(dtype):
    samples = np.array([0.5, -1.0, 2.0, -0.25, 0.1], dtype=dtype)
    assert melody.wav_bytes(samples, rate=44100) == melody.wav_bytes(samples.astype(np.float32),
                                                                     rate=44100)


def test_samples_neither_mono_nor_in_pairs_are_refused():
    # (n, 2) is stereo; every other shape of more than one dimension is not.
    for samples in (np.zeros((100, 3)), np.zeros((2, 100), dtype=np.int16), np.zeros((2, 2, 2))):
        with pytest.raises(ValueError, match=re.escape("mono sound or of shape (n, 2) for stereo, "
                                                       f"got shape {samples.shape}")):
            melody.wav_bytes(samples, rate=44100)


# Two tracks: a piano line on channel 1 that changes program halfway, and
# a bass on channel 3; notes of every track come out by start.
ORIGINS_MIDI = midi_file([
    [(0, bytes([0xC0, 0])), (0, bytes([0x90, 60, 100])), (480, bytes([0x80, 60, 0])),
     (0, bytes([0xC0, 40])), (0, bytes([0x90, 64, 100])), (480, bytes([0x80, 64, 0]))],
    [(0, bytes([0xC2, 33])), (240, bytes([0x92, 36, 90])), (960, bytes([0x82, 36, 0]))],
])


def test_notes_read_from_midi_know_their_track_channel_and_program():
    with pytest.warns(melody.MelodyWarning, match="ignored 1 program change after a channel's"):
        score = melody.read_midi(ORIGINS_MIDI)
    assert score.origins.dtype == melody.ORIGIN_DTYPE and len(score.origins) == len(score.notes)
    rows = [(int(note["note"]), int(note["height"]), *map(int, origin))
            for note, origin in zip(score.notes, score.origins)]
    # note, height, then track, channel, program, key, velocity and release.
    assert rows == [(0, 4, 0, 0, 0, 60, 100, 22050), (0, 2, 1, 2, 33, 36, 90, 55125),
                    (4, 4, 0, 0, 40, 64, 100, 44100)]
    # Rendering ignores them: a stem is the notes of one track.
    bass = score.origins["track"] == 1
    stem = melody.render_notes(score.notes[bass], score.length, rate=score.rate)
    assert np.abs(stem).max() > 0 and len(stem) == score.length
    assert melody.read_score(b"C 4 1\n").origins is None


@pytest.mark.parametrize("data, words", [
    (b"", "no notes; the result is empty"),
    (b"# nothing here\n", "no notes; the result is empty"),
    (midi_file([[(960, bytes([0xB0, 7, 100]))]]),
     "no notes; the result is silent"),
])
def test_an_input_without_notes_is_warned_of(data, words, tmp_path):
    path = tmp_path / "empty.mid"
    path.write_bytes(data)
    for read in (melody.render, melody.read_score):
        with pytest.warns(melody.MelodyWarning) as warned:
            read(path)
        assert str(warned[-1].message) == f"{path}: {words}"
        assert warned[-1].filename == __file__
