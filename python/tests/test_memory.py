"""Results own the renderer's buffers, without a copy, and nothing leaks."""
import gc
import os
import resource
import subprocess
import sys
import tracemalloc

import numpy as np

import melody
from support import EXAMPLES, PROGRAM, midi_file


def owns_a_capsule(array):
    return not array.flags.owndata and type(array.base).__name__ == "PyCapsule"


def test_results_are_arrays_over_the_renderers_own_buffers():
    score = melody.read_score(os.path.join(EXAMPLES, "twinkle_chords.txt"))
    results = [
        melody.render(os.path.join(EXAMPLES, "ode_to_joy.txt")),
        melody.render(os.path.join(EXAMPLES, "ode_to_joy_band.mid")),
        melody.render_text("C 4 1\n"),
        melody.render_notes(score.notes, score.length),
        melody.note("A", 4, 0.5),
        score.notes,
        melody.read_midi(os.path.join(EXAMPLES, "ode_to_joy_band.mid")).notes,
    ]
    for result in results:
        assert owns_a_capsule(result)
        assert result.flags.c_contiguous and result.flags.writeable


def test_an_array_keeps_its_buffer_alive_through_views():
    view = melody.note("A", 4, 0.5)[100:200:2]
    expected = view.copy()
    gc.collect()
    melody.note("C", 5, 0.5)  # would reuse a freed buffer
    assert np.array_equal(view, expected)


# The peak resident size of this process's own memory (after its exec),
# which getrusage's ru_maxrss is not: at an exec that counts the parent's.
PEAK = """
def peak():
    with open("/proc/self/status", encoding="ascii") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
"""


def python_peak_kilobytes(script):
    """The growth of peak memory (kB) of a fresh Python over what it had after its imports."""
    code = f"import melody, numpy\n{PEAK}\nbefore = peak()\n{script}\nprint(peak() - before)\n"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            check=True)
    return int(result.stdout)


def program_peak_kilobytes(*arguments):
    """The program's peak memory (kB), started from a small fresh Python so
    that no large parent's memory counts."""
    code = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], check=True); "
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    result = subprocess.run([sys.executable, "-c", code, PROGRAM, *map(str, arguments)],
                            capture_output=True, text=True, check=True)
    return int(result.stdout)


def test_rendering_a_long_score_takes_about_the_programs_peak_memory(tmp_path):
    with open(os.path.join(EXAMPLES, "ode_to_joy.txt"), encoding="ascii") as ode:
        long_score = tmp_path / "long.txt"
        long_score.write_text(ode.read() * 20)  # about 11 minutes, 113 MB of samples
    program = program_peak_kilobytes("--jobs", "1", "--quiet", long_score, tmp_path / "long.wav")
    samples = os.path.getsize(tmp_path / "long.wav") // 2 * 4 // 1024
    render = f"samples = melody.render({str(long_score)!r}, jobs=1)"
    written = str(tmp_path / "python.wav")
    for script in (render, f"{render}; melody.write_wav({written!r}, samples)"):
        python = python_peak_kilobytes(script)
        # The array holds the samples, which the program writes as it
        # renders; beyond them both need about the same. A copy would take
        # another `samples`.
        assert samples < python <= samples + program + 16 * 1024, script


def test_a_note_far_longer_than_the_output_is_not_held_whole():
    # Rendered whole, the note would take 400 MB for the 10 samples heard.
    script = ("notes = numpy.zeros(1, dtype=melody.NOTE_DTYPE)\n"
              "notes[['length', 'height', 'gain']] = [(100_000_000, 4, 1.0)]\n"
              "melody.render_notes(notes, 10, harmonics=1, jobs=4)")
    assert python_peak_kilobytes(script) < 64 * 1024


def test_a_stream_holds_the_renderers_window_not_the_output():
    # 20 minutes, 212 MB as an array; the renderer's window is about 50 s.
    script = ("for block in melody.stream_text('C 4 1\\nE+G 5 1\\n' * 2400, harmonics=1,\n"
              "                                jobs=4):\n"
              "    pass")
    assert python_peak_kilobytes(script) < 100 * 1024


def resident_kilobytes():
    with open("/proc/self/statm", encoding="ascii") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


MIDI = midi_file([[(0, b"\x90\x45\x40"), (96, b"\x80\x45\x00")]])


def calls_of_every_kind():
    melody.render_text("C+E 4 1\nR 1\nA 3 1\n", unit=0.05, jobs=2)
    melody.render(MIDI)
    score = melody.read_score(b"C 4 1\nD 4 1\n", unit=0.05)
    melody.render_notes(score.notes, score.length, jobs=1)
    melody.wav_bytes(melody.note("A", 4, 0.05))
    for bad in (lambda: melody.render_text("C 4 0\n"), lambda: melody.read_midi(b"MThd"),
                lambda: melody.note("H", 4, 1.0), lambda: melody.render(b"C 4 1", harmonics=0)):
        try:
            bad()
        except ValueError:
            pass


def test_thousands_of_calls_leave_memory_as_it_was():
    for _ in range(200):  # caches and pools reach their size
        calls_of_every_kind()
    gc.collect()
    tracemalloc.start()
    try:
        resident = resident_kilobytes()
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        traced, _ = tracemalloc.get_traced_memory()
        for _ in range(3000):
            calls_of_every_kind()
        gc.collect()
        traced_growth = tracemalloc.get_traced_memory()[0] - traced
    finally:
        tracemalloc.stop()
    # Each round renders about 60 kB of samples: a leak of any of them would
    # be 180 MB over the rounds.
    assert traced_growth < 64 * 1024
    assert resident_kilobytes() - resident < 16 * 1024
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak < 16 * 1024
