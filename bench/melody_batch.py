"""Times melody on batches of short melodies: the speed-up of many jobs over
one, and the cost per file as the batch grows.

usage: python3 bench/melody_batch.py PROGRAM [--files N ...] [--jobs N ...]
                                     [--repeat N] [--out-dir DIR]

Each melody is 12 notes of 1 to 4 steps (about 7.5 s of sound at the
default unit), the same for every run. Prints one line per run: files,
jobs, seconds taken (best of --repeat runs) and milliseconds per file.
The outputs go to --out-dir (default: a temporary directory), which the
script empties at the end; a directory on tmpfs, such as /dev/shm, leaves
the disk out of the figures.
"""
import argparse
import os
import random
import subprocess
import tempfile
import time

NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]


def write_melodies(directory, count):
    generator = random.Random(2026)
    paths = []
    for i in range(count):
        path = os.path.join(directory, f"melody{i:05d}.txt")
        with open(path, "w", encoding="ascii") as music:
            for _ in range(12):
                music.write(f"{generator.choice(NAMES)} {generator.randint(3, 5)} "
                            f"{generator.randint(1, 4)}\n")
        paths.append(path)
    return paths


def time_batch(program, paths, jobs, out_dir, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run([program, "--quiet", "--jobs", str(jobs), "--out-dir", out_dir, *paths],
                       check=True)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--files", type=int, nargs="+", default=[1000])
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 15])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--out-dir")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory, \
            tempfile.TemporaryDirectory(dir=arguments.out_dir) as out_dir:
        paths = write_melodies(directory, max(arguments.files))
        for files in arguments.files:
            for jobs in arguments.jobs:
                seconds = time_batch(arguments.program, paths[:files], jobs, out_dir,
                                     arguments.repeat)
                print(f"{files:6d} files  {jobs:3d} jobs  {seconds:8.3f} s  "
                      f"{1000 * seconds / files:7.3f} ms/file", flush=True)


if __name__ == "__main__":
    main()
