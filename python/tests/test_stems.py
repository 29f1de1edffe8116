"""Stems through the package: the program's --stems samples in float, a
sum that is the mix, the same for any jobs, and what is refused."""
import os

import numpy as np
import pytest
import soundfile

import melody
from support import run_program

BAND = os.path.join(os.environ["MELODY_EXAMPLES"], "ode_to_joy_band.mid")
SCALE = os.path.join(os.environ["MELODY_EXAMPLES"], "c_major_scale.txt")

# The sum of float stems may differ from the mix by the rounding of each
# stem's division and of the order the mix adds its notes in: a few units
# in the last place at full scale.
SUM_TOLERANCE = 2.0 ** -20


@pytest.mark.parametrize("by", ["channel", "program", "track"])
@pytest.mark.parametrize("options", [{}, {"instruments": True, "channels": 2}],
                         ids=["plain", "instruments-stereo"])
def test_stems_are_the_programs_and_sum_to_the_mix(by, options, tmp_path):
    stems = melody.render(BAND, stems=by, **options)
    assert next(iter(stems)) == "mix"
    mix = stems.pop("mix")
    np.testing.assert_array_equal(mix, melody.render(BAND, **options))
    arguments = ["--sample-format", "f32", "--stems", tmp_path / "stems", "--stem-by", by]
    if options:
        arguments += ["--instruments", "--channels", "2"]
    result = run_program(*arguments, BAND, tmp_path / "band.wav")
    assert result.returncode == 0, result.stderr
    written = sorted(name[len("band."):-len(".wav")] for name in os.listdir(tmp_path / "stems"))
    assert sorted(stems) == written and stems
    total = np.zeros(mix.shape, np.float64)
    for group, samples in stems.items():
        assert samples.shape == mix.shape and samples.dtype == np.float32
        program, _ = soundfile.read(tmp_path / "stems" / f"band.{group}.wav", dtype="float32")
        np.testing.assert_array_equal(samples, program, err_msg=group)
        total += samples
    assert np.max(np.abs(total - mix)) <= SUM_TOLERANCE


def test_stems_are_the_same_for_any_jobs():
    one = melody.render(BAND, stems="channel", jobs=1, instruments=True)
    three = melody.render(BAND, stems="channel", jobs=3, instruments=True)
    assert list(one) == list(three)
    for group in one:
        np.testing.assert_array_equal(one[group], three[group], err_msg=group)


@pytest.mark.parametrize("source, stems, error, message", [
    (SCALE, "channel", ValueError, "a score has no channels, tracks or programs"),
    (BAND, "instrument", ValueError, "stems must be None, \"channel\", \"program\" or \"track\""),
    (BAND, 1, TypeError, "stems must be None or a str, not int"),
])
def test_stems_that_cannot_be_made_are_refused(source, stems, error, message):
    with pytest.raises(error, match=message):
        melody.render(source, stems=stems)
