"""MIDI as it was played and two channels through the package: the
program's bytes and labels, the shapes, and every way of writing them."""
import contextlib
import csv
import io
import os
import wave

import numpy as np
import pytest
import soundfile

import melody
from support import program_wav, run_program

PLAYED = os.path.join(os.environ["MELODY_SOURCE_DIR"], "tests", "data", "played.mid")
BAND = os.path.join(os.environ["MELODY_EXAMPLES"], "ode_to_joy_band.mid")


# The recorded file drops a percussion note; the bundled one drops none.
def expected_warnings(source):
    return pytest.warns(melody.MelodyWarning) if source == PLAYED else contextlib.nullcontext()


def quietly(function, *arguments, **keywords):
    with pytest.warns(melody.MelodyWarning):  # the recorded file drops a percussion note
        return function(*arguments, **keywords)


@pytest.mark.parametrize("source", [PLAYED, BAND], ids=["played", "band"])
@pytest.mark.parametrize("rate", [22050, 44100])
@pytest.mark.parametrize("performance, channels", [(False, 1), (True, 1), (False, 2), (True, 2)])
def test_render_and_every_file_writer_give_the_programs_bytes(source, rate, performance,
                                                              channels, tmp_path):
    options = ["--rate", rate, "--channels", channels] + (["--performance"] if performance else [])
    expected = program_wav(source, tmp_path / "program.wav", "--quiet", *options)
    with expected_warnings(source):
        samples = melody.render(source, rate=rate, channels=channels, performance=performance)
    assert samples.shape == ((len(expected) - 44) // (2 * channels),) + ((2,) if channels == 2
                                                                          else ())
    assert melody.wav_bytes(samples) == expected
    melody.write_wav(tmp_path / "package.wav", samples)
    assert (tmp_path / "package.wav").read_bytes() == expected
    # A stream in blocks of frames, and written whole as its blocks come.
    with expected_warnings(source):
        blocks = melody.stream(source, rate=rate, channels=channels, performance=performance,
                               block=10_000)
    assert blocks.channels == channels and blocks.length == len(samples)
    melody.write_wav(tmp_path / "stream.wav", blocks)
    assert (tmp_path / "stream.wav").read_bytes() == expected
    # The notes of read_midi render to the same samples.
    with expected_warnings(source):
        score = melody.read_midi(source, rate=rate, performance=performance)
    assert np.array_equal(melody.render_notes(score, channels=channels), samples)


def test_stereo_reads_back_with_two_channels_as_wave_and_soundfile_see_them(tmp_path):
    samples = quietly(melody.render, PLAYED, channels=2, performance=True)
    data = melody.wav_bytes(samples)
    with wave.open(io.BytesIO(data)) as wav:
        assert (wav.getnchannels(), wav.getsampwidth(), wav.getnframes()) == (2, 2, len(samples))
        frames = np.frombuffer(wav.readframes(wav.getnframes()), dtype="<i2").reshape(-1, 2)
    assert np.array_equal(frames, np.trunc(samples * np.float32(32767)).astype(np.int16))
    melody.write_flac(tmp_path / "played.flac", samples)
    decoded, rate = soundfile.read(tmp_path / "played.flac", dtype="int16")
    assert rate == 44100 and decoded.shape == samples.shape
    assert np.array_equal(decoded, frames)
    # int16 pairs are written as they are.
    assert melody.wav_bytes(frames, rate=44100) == data
    # The recorded file's strings are right alone, its piano left of centre.
    left, right = (float(np.sum(samples[:44100, side].astype(np.float64) ** 2)) for side in (0, 1))
    assert left > right > 0


def test_read_midi_as_it_was_played_gives_the_programs_labels(tmp_path):
    result = run_program("--quiet", "--performance", "--labels", "--rate", 22050, PLAYED,
                         tmp_path / "played.wav")
    assert result.returncode == 0, result.stderr
    with open(tmp_path / "played.notes.csv", newline="") as text:
        labels = list(csv.DictReader(text))
    score = quietly(melody.read_midi, PLAYED, rate=22050, performance=True)
    assert len(labels) == len(score.notes) == len(score.origins)
    for label, note, origin in zip(labels, score.notes, score.origins):
        assert int(label["onset"]) == note["start"]
        assert int(label["end"]) == note["start"] + note["length"]
        assert int(label["release"]) == origin["release"] <= int(label["end"])
        assert (int(label["key"]), int(label["velocity"])) == (origin["key"], origin["velocity"])
        assert np.float32(label["gain"]) == note["gain"]
        assert int(label["channel"]) == origin["channel"] + 1
        assert (int(label["track"]), int(label["program"])) == (origin["track"], origin["program"])
    # The pedal held some notes past their release; without the switch none.
    assert any(origin["release"] < note["start"] + note["length"]
               for note, origin in zip(score.notes, score.origins))
    plain = quietly(melody.read_midi, PLAYED, rate=22050)
    assert np.array_equal(plain.origins["release"], plain.notes["start"] + plain.notes["length"])
    assert not plain.notes["bend"].any() and not plain.notes["pan"].any()
    assert score.notes["bend"].any() and score.notes["pan"].any()
    assert score.dropped_above_nyquist > 0 and plain.dropped_above_nyquist == 0


@pytest.mark.parametrize("source", [PLAYED, BAND], ids=["played", "band"])
@pytest.mark.parametrize("channels", [1, 2])
def test_instruments_give_the_programs_bytes_in_render_and_stream(source, channels, tmp_path):
    expected = program_wav(source, tmp_path / "program.wav", "--quiet", "--instruments",
                           "--channels", channels)
    # The recorded file's drum sounds now, so what changes while it does
    # is warned of.
    with expected_warnings(source):
        samples = melody.render(source, channels=channels, instruments=True)
    assert melody.wav_bytes(samples) == expected
    with expected_warnings(source):
        as_played = melody.render(source, channels=channels, performance=True)
    assert not np.array_equal(samples, as_played)
    with expected_warnings(source):
        blocks = melody.stream(source, channels=channels, instruments=True, block=10_000)
    melody.write_wav(tmp_path / "stream.wav", blocks)
    assert (tmp_path / "stream.wav").read_bytes() == expected
    # It reads as played, keeping channel 10's notes.
    with expected_warnings(source):
        played = melody.read_midi(source, instruments=True)
    assert played.dropped_percussion == 0
    assert (played.origins["channel"] == 9).any() == (source == PLAYED)
    # Its notes carry their timbres: rendered, they are the file's bytes,
    # and without the field every note is in the one timbre.
    drums = played.origins["channel"] == 9
    assert np.array_equal(played.notes["timbre"] == 17, drums)  # the drum kit's
    assert (played.notes["timbre"][~drums] > 0).all()
    assert melody.wav_bytes(melody.render_notes(played, channels=channels)) == expected
    # Where each sound ends, as the program's labels say.
    program_wav(source, tmp_path / "labelled.wav", "--quiet", "--instruments", "--labels")
    with open(tmp_path / "labelled.notes.csv", encoding="ascii") as labels:
        recorded = [int(row["sound_end"]) for row in csv.DictReader(labels)]
    ends = played.sound_ends()
    assert ends.tolist() == recorded
    assert (ends[~drums] > (played.notes["start"] + played.notes["length"])[~drums]).any()
    fields = [field for field in melody.NOTE_DTYPE.names if field != "timbre"]
    plain = melody.render_notes(played.notes[fields], played.length, rate=played.rate,
                                channels=channels)
    assert not np.array_equal(plain, samples)


@pytest.mark.parametrize("call, message", [
    (lambda: melody.render(BAND, instruments=1), "instruments must be True or False, not int"),
    (lambda: melody.read_midi(BAND, instruments=None),
     "instruments must be True or False, not NoneType"),
    (lambda: melody.render(BAND, channels=3), "channels needs a whole number from 1 to 2, got 3"),
    (lambda: melody.render_text("C 4 1", channels=0),
     "channels needs a whole number from 1 to 2, got 0"),
    (lambda: melody.stream(BAND, performance=1), "performance must be True or False, not int"),
    (lambda: melody.read_midi(BAND, performance="yes"),
     "performance must be True or False, not str"),
])
def test_settings_out_of_their_range_are_refused_by_name(call, message):
    with pytest.raises((TypeError, ValueError), match=f"^{message}$"):
        call()
