"""melody renders what the melody program writes, bit for bit."""
import os
import pathlib
import warnings

import numpy as np
import pytest

import melody
from support import (EXAMPLES, NOTE_FIELDS, bits, example_paths, midi_file, pcm16,
                     program_notices, program_wav, random_midi, random_score, run_program, wav_frames)

OPTIONS = [  # (unit, harmonics) for the program's --unit and --harmonics
    (0.25, 8), (0.1, 1), (0.37, 33),
]


def generated_inputs(directory, generator):
    paths = []
    for i in range(8):
        path = directory / f"score{i}.txt"
        path.write_text(random_score(generator, generator.randint(1, 30)), encoding="ascii",
                        newline="")
        paths.append(path)
    for i in range(8):
        path = directory / f"song{i}.mid"
        path.write_bytes(random_midi(generator))
        paths.append(path)
    return paths


def check_same_as_program(source, output, unit, harmonics):
    """The samples, the bytes and the warnings (a --unit that a MIDI file
    ignores, its dropped notes) are the program's."""
    result = run_program(source, output, "--unit", repr(unit), "--harmonics", harmonics)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    expected = pathlib.Path(output).read_bytes()
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        samples = melody.render(source, unit=unit, harmonics=harmonics)
    assert [str(w.message) for w in warned] == program_notices(result.stderr)
    assert all(w.category is melody.MelodyWarning for w in warned)
    assert samples.dtype == np.float32 and samples.ndim == 1
    assert np.array_equal(pcm16(samples), wav_frames(output))
    assert melody.wav_bytes(samples) == expected


@pytest.mark.parametrize("unit, harmonics", OPTIONS)
@pytest.mark.parametrize("example", example_paths(), ids=os.path.basename)
def test_every_example_renders_to_the_programs_samples_and_bytes(example, unit, harmonics,
                                                                 tmp_path):
    check_same_as_program(example, tmp_path / "out.wav", unit, harmonics)


@pytest.mark.parametrize("unit, harmonics", OPTIONS)
def test_generated_scores_and_midi_files_render_to_the_programs_samples_and_bytes(
        unit, harmonics, rng, tmp_path):
    for source in generated_inputs(tmp_path, rng):
        check_same_as_program(source, tmp_path / "out.wav", unit, harmonics)


def test_bytes_a_path_and_a_path_like_render_alike_and_text_like_bytes():
    path = os.path.join(EXAMPLES, "twinkle_chords.txt")
    with open(path, "rb") as file:
        data = file.read()
    expected = bits(melody.render(path))
    for source in (pathlib.Path(path), os.fsencode(path).decode(), data, bytearray(data),
                   memoryview(data)):
        assert np.array_equal(bits(melody.render(source)), expected), type(source)
    assert np.array_equal(bits(melody.render_text(data.decode("ascii"))), expected)


def test_midi_is_known_by_its_content_whatever_the_name(tmp_path):
    with open(os.path.join(EXAMPLES, "ode_to_joy_band.mid"), "rb") as file:
        data = file.read()
    disguised = tmp_path / "song.txt"
    disguised.write_bytes(data)
    assert np.array_equal(bits(melody.render(disguised)), bits(melody.render(data)))
    # A string is a score, even one that starts like a MIDI file.
    with pytest.raises(ValueError, match='^Line 1: unknown note "MThd"$'):
        melody.render_text("MThd 4 1\n")


def test_a_file_without_rests_and_chords_is_the_chain_of_its_notes():
    unit = 0.25
    with open(os.path.join(EXAMPLES, "c_major_scale.txt"), encoding="ascii") as scale:
        lines = [line.split("#")[0].split() for line in scale]
    notes = [melody.note(name, int(height), np.float32(int(duration) * unit))
             for name, height, duration in (line for line in lines if line)]
    chained = np.concatenate(notes)
    assert np.array_equal(bits(melody.render(os.path.join(EXAMPLES, "c_major_scale.txt"))),
                          bits(chained))


def test_every_number_of_jobs_gives_the_same_samples(rng):
    # Long enough for several rounds of the renderer's tasks.
    text = random_score(rng, 40) * 20
    expected = bits(melody.render_text(text, jobs=1))
    for jobs in (2, 3, 16, None):
        assert np.array_equal(bits(melody.render_text(text, jobs=jobs)), expected), jobs


def test_read_score_and_render_notes_render_what_render_does(rng, tmp_path):
    for source in generated_inputs(tmp_path, rng) + example_paths():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", melody.MelodyWarning)  # unit= for a MIDI file
            score = melody.read_score(source, unit=0.1)
            samples = melody.render(source, unit=0.1, harmonics=3)
        assert score.notes.dtype == melody.NOTE_DTYPE
        rendered = melody.render_notes(score.notes, score.length, harmonics=3)
        assert np.array_equal(bits(rendered), bits(samples))


def test_read_score_places_chords_and_rests():
    score = melody.read_score(b"C+E3+G 4 2\nR 1\nA 4 1\n", unit=0.5)
    quarter = 44100 // 2
    assert score.length == 4 * quarter
    assert score.notes[list(NOTE_FIELDS)].tolist() == [
        (0, 2 * quarter, 0, 4, np.float32(1 / 3)),
        (0, 2 * quarter, 4, 3, np.float32(1 / 3)),
        (0, 2 * quarter, 7, 4, np.float32(1 / 3)),
        (3 * quarter, quarter, 9, 4, 1.0),
    ]
    assert not any(score.notes[field].any() for field in ("bend", "pan", "timbre"))
    assert (score.dropped_percussion, score.dropped_out_of_range) == (0, 0)


def test_read_midi_places_notes_and_counts_what_it_dropped():
    # 480 ticks a quarter at 120 beats a minute: a quarter is 22050 samples.
    data = midi_file([[(0, b"\x90\x45\x7f"), (480, b"\x80\x45\x00"),
                       (0, b"\x99\x24\x40"), (480, b"\x89\x24\x00"),   # channel 10
                       (0, b"\x90\x0b\x40"), (480, b"\x80\x0b\x00")]])  # below height 0
    dropped = "dropped 1 percussion note \\(channel 10\\) and 1 note outside heights 0 to 8"
    with pytest.warns(melody.MelodyWarning, match=f"^{dropped}$"):
        score = melody.read_midi(data)
    assert score.notes[list(NOTE_FIELDS)].tolist() == [(0, 22050, 9, 4, 1.0)]
    assert not any(score.notes[field].any() for field in ("bend", "pan", "timbre"))
    assert (score.length, score.dropped_percussion, score.dropped_out_of_range) == (66150, 1, 1)
    with pytest.warns(melody.MelodyWarning, match=f"^{dropped}$"):
        again = melody.read_score(data)  # known by its content
    assert np.array_equal(again.notes, score.notes) and again[1:] == score[1:]


def test_changed_notes_render_as_changed():
    score = melody.read_score(b"A 4 2\n")
    notes = score.notes.copy()
    notes["gain"] = 0.5
    notes["note"] = 0
    expected = melody.note("C", 4, 0.5) * np.float32(0.5)
    assert np.array_equal(bits(melody.render_notes(notes, score.length, rate=score.rate)),
                          bits(expected))
    # Fields in another order and of other integer types are taken by name.
    other = np.array([(np.float32(0.5), 0, 4, score.length, 0)],
                     dtype=[("gain", "f8"), ("note", "u1"), ("height", "i8"), ("length", "i4"),
                            ("start", "u2")])
    assert np.array_equal(bits(melody.render_notes(other, score.length, rate=score.rate)),
                          bits(expected))


def test_note_names_are_the_scores_names():
    for number, name in enumerate(["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]):
        assert np.array_equal(bits(melody.note(name, 4, 0.1)), bits(melody.note(number, 4, 0.1)))
        assert np.array_equal(bits(melody.note(name, 4, 0.25)),
                              bits(melody.render_text(f"{name} 4 1")))
    for flat, same in [("Db", "C#"), ("Eb", "D#"), ("Gb", "F#"), ("Ab", "G#"), ("Bb", "A#"),
                       ("Fb", "E"), ("Cb", "B")]:
        assert np.array_equal(bits(melody.note(flat, 3, 0.1)), bits(melody.note(same, 3, 0.1)))


def test_a_note_has_its_duration_in_samples_and_its_pitch():
    samples = melody.note("A", 4, 1.0, harmonics=1)
    assert samples.shape == (melody.SAMPLE_RATE,)
    crossings = np.flatnonzero((samples[:-1] < 0) & (samples[1:] >= 0))
    assert round((len(crossings) - 1) / ((crossings[-1] - crossings[0]) / 44100.0)) == 440
    assert melody.note("A", 4, 0.0).shape == (0,)


def test_wav_bytes_of_any_float_array_is_the_encoders_file():
    samples = np.array([0.0, -0.0, 1e-30, -1e-30, 1.0, -1.0, 1.5, -7.0, np.nan, np.inf, -np.inf,
                        0.5, 1 / 32767], dtype=np.float64)
    data = melody.wav_bytes(samples, rate=44100)
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt " and len(data) == 44 + 2 * len(samples)
    assert np.frombuffer(data[44:], dtype="<i2").tolist() == [
        0, 0, 0, 0, 32767, -32767, 32767, -32767, 0, 32767, -32767, 16383, 1]
    assert melody.wav_bytes(samples.astype(np.float32)[::2], rate=44100) == melody.wav_bytes(
        samples[::2].tolist(), rate=44100)
    assert melody.wav_bytes([], rate=44100) == data[:4] + (36).to_bytes(4, "little") + data[8:40] + bytes(4)


def test_write_wav_writes_the_programs_file(tmp_path):
    source = os.path.join(EXAMPLES, "ode_to_joy.txt")
    expected = program_wav(source, tmp_path / "program.wav")
    melody.write_wav(tmp_path / "python.wav", melody.render(source))
    assert (tmp_path / "python.wav").read_bytes() == expected


def test_write_wav_replaces_a_file_whole_and_keeps_its_mode(tmp_path):
    target = tmp_path / "song.wav"
    target.write_bytes(b"old")
    target.chmod(0o640)
    melody.write_wav(str(target), melody.note("A", 4, 0.1))
    assert target.read_bytes() == melody.wav_bytes(melody.note("A", 4, 0.1))
    assert target.stat().st_mode & 0o777 == 0o640
    assert sorted(os.listdir(tmp_path)) == ["song.wav"]  # no temporary file left


def test_write_wav_refuses_a_path_with_a_nul_byte_as_open_does(tmp_path):
    for path in (str(tmp_path / "victim\0.wav"), os.fsencode(tmp_path / "victim\0.wav")):
        with pytest.raises(ValueError, match="embedded null byte"):
            melody.write_wav(path, [0.5])
    assert os.listdir(tmp_path) == []


def test_write_wav_writes_through_a_symbolic_link_which_stays_one(tmp_path):
    (tmp_path / "target.wav").write_bytes(b"old")
    (tmp_path / "link.wav").symlink_to("target.wav")
    melody.write_wav(tmp_path / "link.wav", [0.25, -0.25], rate=44100)
    assert (tmp_path / "link.wav").is_symlink()
    assert (tmp_path / "target.wav").read_bytes() == melody.wav_bytes([0.25, -0.25], rate=44100)


def test_write_wav_writes_a_view_and_a_copy_alike(tmp_path):
    samples = melody.render(os.path.join(EXAMPLES, "accidentals.txt"))
    for name, part in (("view.wav", samples[1000:5000]), ("strided.wav", samples[::3]),
                       ("float64.wav", samples.astype(np.float64))):
        melody.write_wav(tmp_path / name, part, rate=44100)
        assert (tmp_path / name).read_bytes() == melody.wav_bytes(part, rate=44100), name


def test_a_new_file_gets_the_mode_of_a_plain_create(tmp_path):
    old = os.umask(0o027)
    try:
        melody.write_wav(tmp_path / "new.wav", [0.0], rate=44100)
    finally:
        os.umask(old)
    assert (tmp_path / "new.wav").stat().st_mode & 0o777 == 0o640


def test_version_and_sample_rate():
    with open(os.path.join(os.environ["MELODY_SOURCE_DIR"], "CMakeLists.txt"),
              encoding="utf-8") as cmake:
        assert f"VERSION {melody.__version__}\n" in cmake.read()
    assert melody.__version__.encode() in run_program("--version").stdout
    assert melody.SAMPLE_RATE == 44100


def test_the_python_guides_tour_runs(tmp_path, monkeypatch):
    source = os.environ["MELODY_SOURCE_DIR"]
    with open(os.path.join(source, "docs", "python.md"), encoding="utf-8") as guide:
        text = guide.read()
    example = text.split("\n## A tour\n", 1)[1].split("```python\n", 1)[1].split("```", 1)[0]
    (tmp_path / "examples").symlink_to(EXAMPLES)
    monkeypatch.chdir(tmp_path)
    exec(compile(example, "docs/python.md", "exec"), {})
    assert wav_frames(tmp_path / "both.wav").size > 0
