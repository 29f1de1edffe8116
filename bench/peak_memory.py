"""Peak memory and time of melody on the rendering cases that used to need
memory in proportion to the polyphony or to the longest note.

usage: python3 bench/peak_memory.py [PROGRAM] [--jobs N ...] [--repeat N]

PROGRAM defaults to build/program/melody.
The inputs are written by the script:
  polyphony.mid  2000 notes of 10 s sounding at once (a 6 KB MIDI file)
  chord.txt      one line: a chord of 10,000 members, 2 units long
  long_note.txt  C 4 14400, one note of an hour at the default unit
  hour.txt       5742 notes making one hour
Each run is a child of its own; its peak resident set comes from the
kernel's accounting of that child (getrusage of the reaped process). Prints
one line per case and number of jobs: the peak in MB (10^6 bytes) and the
seconds (best of --repeat runs). Outputs go to a temporary directory on
/dev/shm when there is one, so that the disk stays out of the figures.
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
from melody_testing import vlq  # noqa: E402  (the tests' MIDI writer)


def polyphony_midi(notes=2000, seconds=10):
    """Format 0 at 480 ticks a quarter and the default 0.5 s quarter: every
    note-on at tick 0 (running status), all ended by the end of the track."""
    events = bytearray()
    for i in range(notes):
        if i == 0:
            events += bytes([0x00, 0x90, 12 + i % 108, 100])
        else:
            events += bytes([0x00, 12 + i % 108, 100])
    events += vlq(seconds * 2 * 480) + bytes([0xFF, 0x2F, 0x00])
    header = b"MThd" + (6).to_bytes(4, "big") + bytes([0, 0, 0, 1, 0x01, 0xE0])
    return header + b"MTrk" + len(events).to_bytes(4, "big") + bytes(events)


def chord_text(members=10000):
    names = ["C", "D", "E", "F", "G", "A", "B"]
    return "+".join(names[i % 7] for i in range(members)) + " 4 2\n"


def hour_text(notes=5742, steps=14400):
    """`notes` notes of 2 and 3 steps that add up to `steps` (an hour at
    0.25 s a step), walking up and down a scale over three heights."""
    threes = steps - 2 * notes
    scale = [f"{name} {height}" for height in (3, 4, 5) for name in "CDEFGAB"]
    walk = scale + scale[-2:0:-1]
    lines = []
    for i in range(notes):
        three = (i + 1) * threes // notes != i * threes // notes  # spread evenly
        lines.append(f"{walk[i % len(walk)]} {3 if three else 2}\n")
    return "".join(lines)


def write_inputs(directory):
    inputs = {
        "polyphony.mid": polyphony_midi(),
        "chord.txt": chord_text().encode(),
        "long_note.txt": b"C 4 14400\n",
        "hour.txt": hour_text().encode(),
    }
    paths = []
    for name, content in inputs.items():
        path = directory / name
        path.write_bytes(content)
        paths.append(path)
    return paths


def run_once(program, source, output, jobs):
    start = time.perf_counter()
    child = subprocess.Popen([program, "--jobs", str(jobs), "-q", str(source), str(output)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    error = child.stderr.read().decode(errors="replace").strip()
    child.stderr.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{source.name}: exit status {child.returncode}: {error}")
    return usage.ru_maxrss * 1024, seconds  # ru_maxrss is in KiB on Linux


def find_program(given):
    if given:
        return given
    if (ROOT / "build/program/melody").exists():
        return str(ROOT / "build/program/melody")
    sys.exit("no melody program found: give its path")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?")
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 15])
    parser.add_argument("--repeat", type=int, default=3)
    arguments = parser.parse_args()
    program = find_program(arguments.program)
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=shm) as name:
        directory = pathlib.Path(name)
        for source in write_inputs(directory):
            for jobs in arguments.jobs:
                runs = [run_once(program, source, directory / "out.wav", jobs)
                        for _ in range(arguments.repeat)]
                peak = max(run[0] for run in runs)
                seconds = min(run[1] for run in runs)
                print(f"{source.name:15} jobs {jobs:2}  peak {peak / 1e6:8.1f} MB  "
                      f"{seconds:7.3f} s", flush=True)


if __name__ == "__main__":
    main()
