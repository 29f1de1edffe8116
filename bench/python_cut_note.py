"""Python's melody on renders longer than it need hold: render_notes of one
note of 200M samples cut to 10, and an hour of sound as one array and in
blocks. Each in a fresh Python: the seconds and the growth of peak memory
(VmHWM) over what the process had after its imports.

    python3 bench/python_cut_note.py [--packages BEFORE AFTER] [--jobs 1 12]

Each package is a folder that holds melody/ (build/python); the default is
the Python path as it is.
"""
import argparse
import os
import subprocess
import sys

CHILD = """
import sys, time
import numpy as np
import melody

def peak():
    with open("/proc/self/status", encoding="ascii") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))

case, jobs = sys.argv[1], int(sys.argv[2])
before = peak()
started = time.monotonic()
if case.startswith("cut"):
    notes = np.zeros(2, dtype=melody.NOTE_DTYPE)  # the other fields 0
    notes[["length", "note", "height", "gain"]] = [(200_000_000, 0, 4, 1.0), (1000, 4, 4, 1.0)]
    notes = notes[:1 if case == "cut" else 2]
    melody.render_notes(notes, 10, jobs=jobs, rate=melody.SAMPLE_RATE)
else:
    form, text = case.split(":", 1)
    if form == "array":
        melody.render_text(text, jobs=jobs)
    elif hasattr(melody, "stream_text"):
        for block in melody.stream_text(text, jobs=jobs):
            pass
    else:
        print("no stream_text")
        sys.exit()
print(f"{time.monotonic() - started:.2f} s, peak +{(peak() - before) / 1024:.0f} MB")
"""

ONE_NOTE = "C 4 14400\n"  # an hour of one note
SHORT_NOTES = "C 4 1\nE 4 1\nG 4 1\n" * 4800  # an hour of 14,400 notes of 0.25 s

CASES = [
    ("cut", "render_notes: one note of 200M samples cut to 10"),
    ("cut2", "the same with a short note over it, which may take the mix past 1.0"),
    ("array:" + ONE_NOTE, "render_text('C 4 14400'): one note, an hour"),
    ("stream:" + ONE_NOTE, "stream_text('C 4 14400')"),
    ("array:" + SHORT_NOTES, "render_text of an hour of 14,400 short notes"),
    ("stream:" + SHORT_NOTES, "stream_text of the same"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--packages", nargs="+", default=[None])
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 12])
    arguments = parser.parse_args()
    for case, title in CASES:
        for jobs in arguments.jobs:
            for package in arguments.packages:
                path = os.pathsep.join(sys.path) if package is None else package
                result = subprocess.run([sys.executable, "-c", CHILD, case, str(jobs)],
                                        capture_output=True, text=True, check=True,
                                        env=dict(os.environ, PYTHONPATH=path,
                                                 PYTHONDONTWRITEBYTECODE="1"))
                where = "" if package is None else f" [{package}]"
                print(f"{title}, jobs={jobs}{where}: {result.stdout.strip()}", flush=True)


if __name__ == "__main__":
    main()
