"""melody writes the program's formats: write_flac's file and wav_bytes and
write_wav in 24-bit and float are the bytes or the samples of the program's
--format and --sample-format, at any rate, from arrays and from streams."""
import os
import shutil
import subprocess

import numpy as np
import pytest

import melody
from support import EXAMPLES, program_wav, run_program  # isort: split
from melody_testing import in_ci  # noqa: E402 (support puts it on the path)

SOURCE = os.path.join(EXAMPLES, "ode_to_joy_band.mid")


def flac_samples(path, tmp_path):
    """The integers `flac -d` decodes from `path`, its MD5 checked."""
    if shutil.which("flac") is None:
        if in_ci():
            pytest.fail("flac not found (Debian: flac)")
        pytest.skip("flac not found (Debian: flac)")
    out = tmp_path / "decoded.raw"
    done = subprocess.run(["flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little",
                           "--sign=signed", "-o", str(out), str(path)], capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0 and "MD5" not in done.stderr, done.stderr
    return out.read_bytes()


@pytest.mark.parametrize("rate", [8000, 44100, 96000])
@pytest.mark.parametrize("sample_format", ["s16", "s24", "f32"])
def test_wav_bytes_and_write_wav_give_the_programs_file(rate, sample_format, tmp_path):
    expected = program_wav(SOURCE, tmp_path / "program.wav", "--rate", rate, "--sample-format",
                           sample_format)
    samples = melody.render(SOURCE, rate=rate)
    assert melody.wav_bytes(samples, rate=rate, sample_format=sample_format) == expected
    melody.write_wav(tmp_path / "array.wav", samples, rate=rate, sample_format=sample_format)
    assert (tmp_path / "array.wav").read_bytes() == expected
    with melody.stream(SOURCE, rate=rate, block=1000) as blocks:
        melody.write_wav(tmp_path / "stream.wav", blocks, sample_format=sample_format)
    assert (tmp_path / "stream.wav").read_bytes() == expected


@pytest.mark.parametrize("rate", [8000, 22050, 48000])
@pytest.mark.parametrize("sample_format", ["s16", "s24"])
def test_write_flac_decodes_to_the_wav_files_samples(rate, sample_format, tmp_path):
    samples = melody.render(SOURCE, rate=rate)
    wav = melody.wav_bytes(samples, rate=rate, sample_format=sample_format)
    header = 44 if sample_format == "s16" else 68
    melody.write_flac(tmp_path / "array.flac", samples, rate=rate, sample_format=sample_format)
    assert flac_samples(tmp_path / "array.flac", tmp_path) == wav[header:]
    # The program's file is the same file, byte for byte, and so is a stream's.
    result = run_program(SOURCE, tmp_path / "program.flac", "--rate", rate, "--sample-format",
                         sample_format)
    assert result.returncode == 0, result.stderr
    expected = (tmp_path / "program.flac").read_bytes()
    assert (tmp_path / "array.flac").read_bytes() == expected
    with melody.stream(SOURCE, rate=rate, block=777) as blocks:
        melody.write_flac(tmp_path / "stream.flac", blocks, sample_format=sample_format)
    assert (tmp_path / "stream.flac").read_bytes() == expected


def test_int16_samples_and_bad_formats_are_refused_with_a_message(tmp_path):
    pcm = np.array([0, 1000, -32767], dtype=np.int16)
    assert melody.wav_bytes(pcm, rate=44100, sample_format="s16")[44:] == pcm.tobytes()
    melody.write_flac(tmp_path / "pcm.flac", pcm, rate=44100)
    assert flac_samples(tmp_path / "pcm.flac", tmp_path) == pcm.tobytes()
    samples = np.zeros(4, dtype=np.float32)
    cases = [
        (lambda: melody.wav_bytes(pcm, rate=44100, sample_format="s24"),
         'int16 samples are written as 16-bit samples: sample_format must be "s16", got "s24"'),
        (lambda: melody.wav_bytes(samples, rate=44100, sample_format="s32"),
         'sample_format must be "s16", "s24" or "f32", got "s32"'),
        (lambda: melody.write_flac(tmp_path / "x.flac", samples, rate=44100, sample_format="f32"),
         "sample_format f32: FLAC holds integer samples; write f32 as WAV, or s16 or s24 as FLAC"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == message
    assert not (tmp_path / "x.flac").exists()


def test_an_odd_count_of_24_bit_samples_ends_in_a_pad_byte(tmp_path):
    for count in (1, 2, 3):
        samples = np.full(count, 0.5, dtype=np.float32)
        data = melody.wav_bytes(samples, rate=44100, sample_format="s24")
        assert len(data) == 68 + 3 * count + count % 2
        assert int.from_bytes(data[4:8], "little") == len(data) - 8
        assert int.from_bytes(data[64:68], "little") == 3 * count
        assert data[68 + 3 * count:] == b"\0" * (count % 2)
        melody.write_wav(tmp_path / "x.wav", samples, rate=44100, sample_format="s24")
        assert (tmp_path / "x.wav").read_bytes() == data
