"""Times the Python package melody: the cost of a call against the same
render in C++, and rendering scores against the usual numpy way.

usage: PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py
           [--cpp build/bench/melody_bench] [--repeat N]

1. Per call: a one-note render (441 samples, 8 partials) through melody.note
   and melody.render_text, against create_note and read_score_text +
   schedule_score + render_score in C++ (BM_OneShortNote, BM_OneNoteScore of
   melody_bench, run when --cpp names it).
2. Scores on one thread: melody.render_text(score, jobs=1), reading,
   placing and rendering, against a numpy float32 additive synthesis of the
   same placed notes (a sum of np.sin partials per note at 1/h, normalised
   to a peak of 1, a linear fade over the last 220 samples, mixed with the
   note's gain and divided by the peak above 1). Also how far numpy's
   samples are from melody's exact ones.

Prints the best of --repeat runs of each (medians of the C++ benchmark).
"""
import argparse
import json
import os
import subprocess
import timeit

import numpy as np

import melody

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
FADE = 220


def numpy_note(note, height, length, harmonics):
    """One note the usual way: float32 sines at whole multiples of the pitch."""
    frequency = 440.0 * 2.0 ** ((note - 9) / 12.0 + (height - 4))
    phase = np.arange(length, dtype=np.float32) * np.float32(2.0 * np.pi * frequency / 44100.0)
    samples = np.zeros(length, dtype=np.float32)
    for h in range(1, harmonics + 1):
        samples += np.sin(np.float32(h) * phase) / np.float32(h)
    peak = np.abs(samples).max(initial=0.0)
    if peak > 0:
        samples /= peak
    fade = min(FADE, length)
    samples[length - fade:] *= np.linspace(1.0, 0.0, fade, dtype=np.float32)
    return samples


def numpy_render(notes, length, harmonics):
    out = np.zeros(length, dtype=np.float32)
    for start, count, note, height, gain in notes.tolist():
        end = min(start + count, length)
        if start < end:
            out[start:end] += np.float32(gain) * numpy_note(note, height, count, harmonics)[:end - start]
    peak = np.abs(out).max(initial=0.0)
    if peak > 1.0:
        out /= peak
    return out


def best_seconds(call, repeat, number=1):
    return min(timeit.repeat(call, repeat=repeat, number=number)) / number


def cpp_medians(program, names):
    """Median real time (seconds) of the named benchmarks of melody_bench."""
    result = subprocess.run(
        [program, f"--benchmark_filter=^({'|'.join(names)})$", "--benchmark_repetitions=5",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        capture_output=True, text=True, check=True)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    return {run["run_name"]: run["real_time"] * scale[run["time_unit"]]
            for run in json.loads(result.stdout)["benchmarks"] if run["aggregate_name"] == "median"}


def per_call(repeat, cpp):
    calls = {
        "melody.note(9, 4, 0.01)": lambda: melody.note(9, 4, 0.01),
        'melody.note("A", 4, 0.01)': lambda: melody.note("A", 4, 0.01),
        'melody.render_text("A 4 1", unit=0.01, jobs=1)':
            lambda: melody.render_text("A 4 1", unit=0.01, jobs=1),
        'melody.render_text("A 4 1", unit=0.01)': lambda: melody.render_text("A 4 1", unit=0.01),
    }
    number = 20000
    print("per call, one note of 441 samples at 8 partials:")
    for name, call in calls.items():
        print(f"  {name:48} {best_seconds(call, repeat, number) * 1e6:8.2f} us")
    if cpp:
        for name, seconds in cpp_medians(cpp, ["BM_OneShortNote", "BM_OneNoteScore"]).items():
            print(f"  {'C++ ' + name:48} {seconds * 1e6:8.2f} us")


def scores():
    with open(os.path.join(EXAMPLES, "ode_to_joy.txt"), encoding="ascii") as file:
        ode = file.read()
    with open(os.path.join(EXAMPLES, "twinkle_chords.txt"), encoding="ascii") as file:
        twinkle = file.read()
    return {
        "Ode to Joy four times (128 s), 8 partials": (ode * 4, 8),
        "Ode to Joy four times (128 s), 32 partials": (ode * 4, 32),
        "Twinkle chords 16 times (384 s), 8 partials": (twinkle * 16, 8),
    }


def against_numpy(repeat, cpp):
    print("scores on one thread (melody: read, place, render; numpy: synthesis and mix):")
    for name, (text, harmonics) in scores().items():
        score = melody.read_score(text.encode())
        exact = melody.render_text(text, harmonics=harmonics, jobs=1)
        rendered = best_seconds(lambda: melody.render_text(text, harmonics=harmonics, jobs=1),
                                repeat)
        usual = best_seconds(lambda: numpy_render(score.notes, score.length, harmonics), repeat)
        difference = np.abs(numpy_render(score.notes, score.length, harmonics) - exact).max()
        print(f"  {name}: melody {rendered * 1e3:.1f} ms, numpy {usual * 1e3:.1f} ms "
              f"({usual / rendered:.2f} times), numpy off by up to {difference:.2g}")
    if cpp:
        seconds = cpp_medians(cpp, ["BM_OdeToJoyFourTimes"])["BM_OdeToJoyFourTimes"]
        print(f"  C++ BM_OdeToJoyFourTimes (8 partials): {seconds * 1e3:.1f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpp", help="melody_bench, for the C++ figures")
    parser.add_argument("--repeat", type=int, default=5)
    arguments = parser.parse_args()
    print(f"melody {melody.__version__}, numpy {np.__version__}")
    per_call(arguments.repeat, arguments.cpp)
    against_numpy(arguments.repeat, arguments.cpp)


if __name__ == "__main__":
    main()
