"""The package says what the program says of the same input: one table of
inputs (tests/support/host_inputs.py) that the page's tests read too."""
import os
import sys
import warnings

import pytest

import melody
from support import run_program

sys.path.insert(0, os.path.join(os.environ["MELODY_SOURCE_DIR"], "tests", "support"))
from host_inputs import (HOST_INPUTS, entry_id, expected_message,  # noqa: E402
                         expected_notices)


def program_outcome(entry):
    """The program's messages (without "melody: ") for the entry, in this folder."""
    options = ["--unit", entry.unit] if entry.unit else []
    result = run_program(*options, entry.name, "out.wav")
    lines = result.stderr.decode().splitlines()
    if result.returncode == 0:  # the closing line, which only the program says
        assert lines.pop().startswith("out.wav: "), lines
    assert all(line.startswith("melody: ") for line in lines), lines
    return result.returncode, [line[len("melody: "):] for line in lines]


def outcome(read):
    """The message that `read` raises (None: it returns) and its warnings."""
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        try:
            read()
            message = None
        except ValueError as failure:
            message = str(failure)
    assert all(w.category is melody.MelodyWarning for w in warned)
    return message, [str(w.message) for w in warned]


@pytest.mark.parametrize("entry", HOST_INPUTS, ids=entry_id)
def test_every_input_gives_the_programs_message_and_notices(entry, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / entry.name).write_bytes(entry.data)
    status, said = program_outcome(entry)
    unit = {"unit": float(entry.unit)} if entry.unit else {}
    if entry.message is not None:
        assert status == 1 and said == [expected_message(entry, entry.name)]
        for read in (melody.render, melody.read_score):
            # A path has a name, which comes first; bytes have none.
            assert outcome(lambda: read(entry.name, **unit)) == (said[0], [])
            assert outcome(lambda: read(entry.data, **unit)) == (expected_message(entry), [])
    else:
        assert status == 0 and said == expected_notices(entry, entry.name, "--unit")
        for read in (melody.render, melody.read_score):
            assert outcome(lambda: read(entry.name, **unit)) == (
                None, expected_notices(entry, entry.name, "unit", "the result"))
            assert outcome(lambda: read(entry.data, **unit)) == (
                None, expected_notices(entry, None, "unit", "the result"))
