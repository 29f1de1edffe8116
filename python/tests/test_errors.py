"""Every failure is a Python exception of its own type, with the libraries'
exact message."""
import errno
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import melody
from support import (NOTE_FIELDS, midi_file, placed_notes, program_error, program_message,
                     run_program)

HEADER = b"MThd\x00\x00\x00\x06"

BAD_INPUTS = [  # the bytes of a file the program refuses, and its options
    (b"C 4 2\nH 4 1\n", ()),
    (b"# comment\n\nC 9 1\n", ()),
    (b"C+X 4 1\n", ()),
    (b"C++E 4 1\n", ()),
    (b"R 4 2\n", ()),
    (b"C+E 4 2 x\n", ()),
    (b"C 4 0\n", ()),
    (b"C 4\n", ()),
    (HEADER, ()),
    (HEADER + b"\x00\x02\x00\x01\x01\xe0", ()),  # format 2
    (HEADER + b"\x00\x01\x00\x02\x01\xe0" + b"MTrk\x00\x00\x00\x04\x00\xff\x2f\x00", ()),
    (HEADER + b"\x00\x00\x00\x01\x00\x00", ()),  # 0 ticks a quarter
    (midi_file([[(0, b"\x45\x40")]]), ()),  # a data byte without running status
    (midi_file([[(0, b"\xff\x51\x02\x07\xa1")]]), ()),  # a short tempo event
    (midi_file([[(0x0FFFFFFF, b"\x90\x45\x40")] * 40]), ()),  # later than a WAV file lasts
]


@pytest.mark.parametrize("data, options", BAD_INPUTS)
def test_bad_scores_and_midi_files_raise_value_error_with_the_programs_message(
        data, options, tmp_path):
    path = tmp_path / "input"
    path.write_bytes(data)
    # A path names the input first, as the program does; bytes have no name.
    named = program_message(path, *options)
    expected = program_error(path, *options)
    for render in (melody.render, melody.read_score):
        with pytest.raises(ValueError) as raised:
            render(path)
        assert str(raised.value) == named
    if data.startswith(b"MThd"):
        with pytest.raises(ValueError) as raised:
            melody.read_midi(path)
        assert str(raised.value) == named
        with pytest.raises(ValueError) as raised:
            melody.render(data)
        assert str(raised.value) == expected.replace(f'"{path}"', '"<bytes>"')
    else:
        with pytest.raises(ValueError) as raised:
            melody.render_text(data.decode("ascii"))
        assert str(raised.value) == expected


def test_a_score_longer_than_a_wav_file_is_refused_at_its_line_as_the_program_refuses_it():
    # Placed as it is read, the score is refused at the line that passes the limit.
    for render in (melody.render, melody.read_score):
        with pytest.raises(ValueError, match="^Line 2: the score lasts longer than the 13.5 hours "
                                             "a WAV file holds$"):
            render(b"C 4 1\nC 4 2147483647\n")


def test_a_midi_file_too_large_is_refused_as_the_program_refuses_it(tmp_path):
    path = tmp_path / "large.mid"
    path.write_bytes(midi_file([[(0, b"\x90\x45\x40")]]) + bytes(32 << 20))
    expected = program_message(path)
    for read in (melody.render, melody.read_midi):
        with pytest.raises(ValueError) as raised:
            read(path)
        assert str(raised.value) == expected


def test_read_midi_refuses_a_score_with_the_readers_message():
    with pytest.raises(ValueError, match='^missing MThd header at byte 0$'):
        melody.read_midi(b"C 4 1\n")


def test_a_midi_file_at_a_path_that_is_not_utf8_is_read_and_named_by_its_bytes(tmp_path):
    good = midi_file([[(0, b"\x90\x45\x40"), (480, b"\x80\x45\x00")]])
    bad = HEADER + b"\x00\x02\x00\x01\x01\xe0" + bytes(1_000_000)  # format 2, and long
    folder = os.fsencode(tmp_path)
    for name, data in ((b"\xfe.mid", good), (b"\xfe\xff bad.mid", bad)):
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)
    path = os.fsdecode(os.path.join(folder, b"\xfe.mid"))
    assert np.array_equal(melody.render(path), melody.render(good))
    assert melody.read_midi(path).length == melody.read_midi(good).length
    assert melody.read_score(path).length == melody.read_midi(good).length
    bad_path = os.path.join(folder, b"\xfe\xff bad.mid")
    # Named as the program names it, with the bytes that are not ASCII escaped.
    shown = "".join(chr(byte) if byte < 0x80 else f"\\x{byte:02x}" for byte in bad_path)
    for read in (melody.render, melody.read_midi, melody.read_score):
        with pytest.raises(ValueError) as raised:
            read(os.fsdecode(bad_path))
        assert str(raised.value) == f"{shown}: format 2 not supported at byte 8"


def check_os_error(call, kind, number, filename):
    with pytest.raises(kind) as raised:
        call()
    assert raised.value.errno == number
    assert raised.value.filename == filename


def test_files_that_cannot_be_read_raise_os_error_with_errno_and_filename(tmp_path):
    missing = str(tmp_path / "missing.txt")
    for read in (melody.render, melody.read_score, melody.read_midi):
        check_os_error(lambda: read(missing), FileNotFoundError, errno.ENOENT, missing)
        check_os_error(lambda: read(tmp_path), IsADirectoryError, errno.EISDIR, str(tmp_path))


def test_files_that_cannot_be_written_raise_os_error_and_leave_nothing(tmp_path):
    samples = melody.note("A", 4, 0.01)
    target = str(tmp_path / "no" / "such" / "dir.wav")
    check_os_error(lambda: melody.write_wav(target, samples), FileNotFoundError, errno.ENOENT,
                   target)
    directory = tmp_path / "a directory"
    directory.mkdir()
    check_os_error(lambda: melody.write_wav(directory, samples), IsADirectoryError, errno.EISDIR,
                   str(directory))
    assert sorted(os.listdir(tmp_path)) == ["a directory"]


def run_limited(script):
    """Runs `script` in a fresh Python with the package, for limits on that process alone."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                            text=True, check=False)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_a_failed_write_keeps_the_previous_file_whole(tmp_path):
    target = tmp_path / "song.wav"
    target.write_bytes(b"previous")
    output = run_limited(f"""
        import resource, melody
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))  # Python ignores SIGXFSZ
        try:
            melody.write_wav({str(target)!r}, [0.5] * 10000)
        except OSError as failure:
            print(failure.errno, failure.filename)
    """)
    assert output == f"{errno.EFBIG} {target}\n"
    assert target.read_bytes() == b"previous"
    assert os.listdir(tmp_path) == ["song.wav"]


def test_memory_that_cannot_be_had_raises_memory_error():
    output = run_limited("""
        import resource, melody
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, resource.RLIM_INFINITY))
        for call in (lambda: melody.render_notes(melody.read_score(b"").notes, 400_000_000),
                     lambda: melody.note("A", 4, 40000.0),
                     lambda: melody.render_text("A 4 1", unit=40000.0)):
            try:
                call()
            except MemoryError:
                print("MemoryError")
    """)
    assert output == "MemoryError\n" * 3


SCORE = b"A 4 1\n"

WRONG_TYPES = [
    (melody.render, (42,), {}),
    (melody.render, (None,), {}),
    (melody.render, (SCORE,), {"unit": "0.25"}),
    (melody.render, (SCORE,), {"unit": True}),
    (melody.render, (SCORE,), {"harmonics": 8.0}),
    (melody.render, (SCORE,), {"harmonics": "8"}),
    (melody.render, (SCORE,), {"jobs": 2.5}),
    (melody.render_text, (SCORE,), {}),
    (melody.read_score, ([1, 2],), {}),
    (melody.read_midi, (3.5,), {}),
    (melody.note, (1.5, 4, 1.0), {}),
    (melody.note, ("A", 4.0, 1.0), {}),
    (melody.note, ("A", 4, "1"), {}),
    (melody.note, ("A", 4, None), {}),
    (melody.render_notes, ([1, 2, 3], 10), {}),
    (melody.render_notes, (np.zeros(3), 10), {}),
    (melody.render_notes, (np.zeros(1, dtype=[("start", "i8")]), 10), {}),
    (melody.render_notes, (np.zeros(1, dtype=melody.NOTE_DTYPE), 10.0), {}),
    (melody.render_notes, (np.zeros(1, dtype=[(f, "f8") for f in melody.NOTE_DTYPE.names]), 10),
     {}),
    (melody.wav_bytes, (["a", "b"],), {}),
    (melody.wav_bytes, (np.arange(3),), {}),
    (melody.wav_bytes, (None,), {}),
    (melody.write_wav, (None, [0.0]), {}),
]


@pytest.mark.parametrize("function, arguments, keywords", WRONG_TYPES)
def test_arguments_of_the_wrong_type_raise_type_error(function, arguments, keywords):
    with pytest.raises(TypeError):
        function(*arguments, **keywords)


BAD_VALUES = [
    (melody.render, (SCORE,), {"unit": 0}, "unit needs a positive number of seconds, got 0.0"),
    (melody.render, (SCORE,), {"unit": -1.0}, "unit needs a positive number of seconds, got -1.0"),
    (melody.render, (SCORE,), {"unit": float("nan")},
     "unit needs a positive number of seconds, got nan"),
    (melody.render, (SCORE,), {"unit": float("inf")},
     "unit needs a positive number of seconds, got inf"),
    (melody.render, (SCORE,), {"harmonics": 0}, "harmonics needs a whole number from 1 to 512, got 0"),
    (melody.render, (SCORE,), {"harmonics": 513},
     "harmonics needs a whole number from 1 to 512, got 513"),
    (melody.render, (SCORE,), {"jobs": 0}, "jobs needs a whole number from 1 to 1024, got 0"),
    (melody.render, (SCORE,), {"jobs": 10**30},
     f"jobs needs a whole number from 1 to 1024, got {10**30}"),
    (melody.note, ("H", 4, 1.0), {}, 'unknown note "H"'),
    (melody.note, ("c", 4, 1.0), {}, 'unknown note "c"'),
    (melody.note, ("R", 4, 1.0), {}, 'unknown note "R"'),
    (melody.note, ("C+E", 4, 1.0), {}, 'unknown note "C+E"'),
    (melody.note, ("", 4, 1.0), {}, 'unknown note ""'),
    (melody.note, (12, 4, 1.0), {}, "note needs a whole number from 0 to 11, got 12"),
    (melody.note, ("A", 256, 1.0), {}, "height needs a whole number from 0 to 8, got 256"),
    # Heights a score refuses: from 108 on every sample would be NaN.
    (melody.note, ("A", 9, 1.0), {}, "height needs a whole number from 0 to 8, got 9"),
    (melody.note, ("A", 107, 0.05), {}, "height needs a whole number from 0 to 8, got 107"),
    (melody.note, ("A", 4, -1.0), {}, "vector too long"),
    (melody.note, ("A", 4, float("nan")), {}, "vector too long"),
    (melody.note, ("A", 4, 1e300), {}, "vector too long"),
    (melody.note, ("A", 4, -10**400), {}, "vector too long"),
    (melody.render, (SCORE,), {"unit": 10**400},
     "unit needs a positive number of seconds, got inf"),
    (melody.note, ("A", 4, -1e300), {}, "vector too long"),
    (melody.render_notes, (placed_notes([(0, 10, 12, 4, 1.0)]), 10), {},
     "notes[0] note is 12, outside 0 to 11"),
    # What no reader places, named by row: a height that wrapped below 0
    # (notes["height"] -= 5 on height 4), a gain beyond 1, or NaN.
    (melody.render_notes, (placed_notes([(0, 10, 0, 4, 1.0), (10, 10, 0, 255, 1.0)]), 20), {},
     "notes[1] height is 255, outside 0 to 9"),
    # Height 9 is a MIDI file's keys 120 to 127 read as it was played.
    (melody.render_notes, (placed_notes([(0, 10, 0, 10, 1.0)]), 10),
     {}, "notes[0] height is 10, outside 0 to 9"),
    (melody.render_notes, (placed_notes([(0, 10, 0, 4, 1.0)] * 2, pan=[0, 100]), 10), {},
     "notes[1] pan is 100, outside -64 to 63"),
    (melody.render_notes, (placed_notes([(0, 10, 0, 4, 1.0)] * 2, timbre=[17, 18]), 10), {},
     "notes[1] timbre is 18, outside 0 to 17"),
    (melody.render_notes, (placed_notes([(0, 10, 0, 4, 1.0), (0, 10, 0, 4, 2.0)]), 10), {},
     "notes[1] gain is 2.0, outside 0.0 to 1.0"),
    (melody.render_notes, (placed_notes([(0, 10, 0, 4, np.nan)]), 10), {},
     "notes[0] gain is nan, outside 0.0 to 1.0"),
    (melody.render_notes, (placed_notes([(0, 10, 0, 4, -0.5)]), 10), {},
     "notes[0] gain is -0.5, outside 0.0 to 1.0"),
    (melody.render_notes, (placed_notes([(-1, 10, 0, 4, 1.0)]), 10),
     {"rate": 44100}, "render_score: a note with a negative start or length"),
    (melody.render_notes, (placed_notes([(0, 2**40, 0, 4, 1.0)]), 10),
     {"rate": 44100}, "render_score: a note longer than a WAV file holds"),
    (melody.render_notes, (np.array([(0, 10, 0, 300, 1.0)],
                                    dtype=[(f, "i8") for f in NOTE_FIELDS]), 10), {},
     "notes field height holds 300, outside 0 to 255"),
    (melody.render_notes, (np.zeros(0, dtype=melody.NOTE_DTYPE), -1), {},
     "length needs a whole number from 0 to 2147483629, got -1"),
    (melody.render_notes, (np.zeros(0, dtype=melody.NOTE_DTYPE), 2147483630), {},
     "length needs a whole number from 0 to 2147483629, got 2147483630"),
    (melody.wav_bytes, (np.zeros((2, 3)),), {"rate": 44100},
     "samples must be a 1-D array of mono sound or of shape (n, 2) for stereo, got shape (2, 3)"),
    (melody.wav_bytes, (np.zeros((2, 2, 2), dtype=np.int16),), {"rate": 44100},
     "samples must be a 1-D array of mono sound or of shape (n, 2) for stereo, got shape "
     "(2, 2, 2)"),
    (melody.wav_bytes, (np.zeros(3),), {"rate": 7999},
     "rate needs a whole number from 8000 to 192000, got 7999"),
    (melody.note, (11,), {"seconds": 0.1}, "key needs a whole number from 12 to 119, got 11"),
]


@pytest.mark.parametrize("function, arguments, keywords, message", BAD_VALUES)
def test_bad_argument_values_raise_value_error_with_a_message(function, arguments, keywords,
                                                              message):
    with pytest.raises(ValueError) as raised:
        function(*arguments, **keywords)
    assert str(raised.value) == message


def test_the_limits_of_harmonics_and_jobs_are_the_programs(tmp_path):
    score = tmp_path / "score.txt"
    score.write_bytes(SCORE)
    for option, most in (("--harmonics", melody.MAX_HARMONICS), ("--jobs", melody.MAX_JOBS)):
        keyword = option[2:]
        output = tmp_path / "out.wav"
        assert run_program(score, output, option, most).returncode == 0
        melody.render(score, **{keyword: most})
        assert run_program(score, output, option, most + 1).returncode == 2  # usage error
        with pytest.raises(ValueError):
            melody.render(score, **{keyword: most + 1})


@pytest.mark.parametrize("source, hinted", [
    ("C 4 1\n", True), ("C 4 1", True), ("R 2", True), ("C+E+G 4 2\nR 1", True),
    ("missing.txt", False), ("My Songs/C 4.txt", False),
])
def test_score_text_given_as_a_path_gets_a_hint_to_use_render_text(source, hinted, tmp_path,
                                                                    monkeypatch):
    monkeypatch.chdir(tmp_path)
    for read in (melody.render, melody.read_score):
        with pytest.raises(FileNotFoundError) as raised:
            read(source)
        assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, source)
        assert ("use melody.render_text" in str(raised.value)) == hinted
