"""Times a batch of short melodies in each --sync mode, on a disk and on
tmpfs: what each mode's flushes cost.

usage: python3 bench/melody_sync.py PROGRAM [--files N] [--jobs N ...]
                                    [--rounds N] [--disk DIR] [--tmpfs DIR]

The melodies are bench/melody_batch.py's (12 notes, about 7.5 s each), at
32 partials. Every (mode, place, jobs) is run once a round, the rounds one
after another, so that a burst of load elsewhere touches every figure
alike; prints the best and the median of each, and each disk figure over
the same batch on tmpfs.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from melody_batch import write_melodies

MODES = ["file", "group", "none"]


def time_batch(program, paths, jobs, mode, out_dir):
    for name in os.listdir(out_dir):
        os.unlink(os.path.join(out_dir, name))
    start = time.perf_counter()
    subprocess.run([program, "--quiet", "--harmonics", "32", "--jobs", str(jobs), "--sync", mode,
                    "--out-dir", out_dir, *paths], check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 15])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--disk", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--tmpfs", default="/dev/shm")
    arguments = parser.parse_args()
    places = {"disk": arguments.disk, "tmpfs": arguments.tmpfs}
    times = {}
    with tempfile.TemporaryDirectory() as directory:
        paths = write_melodies(directory, arguments.files)
        outs = {place: tempfile.mkdtemp(dir=root) for place, root in places.items()}
        try:
            for _ in range(arguments.rounds):
                for jobs in arguments.jobs:
                    for place, out_dir in outs.items():
                        for mode in MODES:
                            seconds = time_batch(arguments.program, paths, jobs, mode, out_dir)
                            times.setdefault((jobs, place, mode), []).append(seconds)
        finally:
            for out_dir in outs.values():
                for name in os.listdir(out_dir):
                    os.unlink(os.path.join(out_dir, name))
                os.rmdir(out_dir)
    for (jobs, place, mode), runs in sorted(times.items()):
        best, median = min(runs), statistics.median(runs)
        line = (f"{arguments.files:5d} files {jobs:3d} jobs {place:5s} --sync={mode:5s} "
                f"best {best:7.3f} s  median {median:7.3f} s")
        if place == "disk":
            line += f"  ({median / statistics.median(times[(jobs, 'tmpfs', mode)]):4.2f}x tmpfs)"
        print(line, flush=True)


if __name__ == "__main__":
    main()
