"""Times what writing to a disk adds to melody: a long score on 15 jobs
against one, and a batch of small files on a disk against tmpfs. Each
figure is a ratio of medians taken in one run, the runs it compares taken
in turn, so that the load of the machine weighs on both alike.

usage: python3 bench/melody_write_path.py PROGRAM [PROGRAM ...]
           [--disk-dir DIR] [--tmpfs-dir DIR] [--jobs N] [--repeat N]
           [--files N] [--harmonics N] [--best]

The long score is 10 minutes of notes that all differ, in pitch or in
length, so that no note's synthesis can stand in for another's. For it,
and for each program, the script prints the median seconds of --jobs 1
and of --jobs N written to a file on the disk that already exists (so
that each run replaces it, as a rerun does), the same to /dev/null, and
at --jobs N to tmpfs: /dev/null is reading, rendering and encoding alone,
tmpfs adds the copy into a file, the disk adds the flush and the
replacement.
The batch is --files melodies of 12 notes (bench/melody_batch.py's) at
--jobs N, into a directory on the disk and one on tmpfs, also replaced.

Several programs (say a build before a change and one after) are run in
turn within each figure. The disk directory defaults to the current one;
check with findmnt that it is no tmpfs.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from melody_batch import write_melodies

NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
HEIGHTS = range(2, 7)
UNIT = "0.01"         # seconds per step of the generated score
SCORE_SECONDS = 600   # 10 minutes


def write_distinct_score(path):
    """Notes that cycle through every pitch, each cycle a step longer, until
    the score lasts SCORE_SECONDS: no two notes share pitch and length."""
    pitches = [(name, height) for height in HEIGHTS for name in NAMES]
    steps_left = SCORE_SECONDS * 100
    count = 0
    with open(path, "w", encoding="ascii") as score:
        while steps_left > 0:
            name, height = pitches[count % len(pitches)]
            steps = min(steps_left, 40 + count // len(pitches))
            score.write(f"{name} {height} {steps}\n")
            steps_left -= steps
            count += 1
    return count


def machine():
    model = "unknown processor"
    with subprocess.Popen(["lscpu"], stdout=subprocess.PIPE, text=True,
                          env=dict(os.environ, LC_ALL="C")) as lscpu:
        for line in lscpu.stdout:
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
    load = os.getloadavg()[0]
    return f"{model}, {len(os.sched_getaffinity(0))} CPUs, load average {load:.1f}"


def file_system(path):
    found = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", path],
                           capture_output=True, text=True, check=False)
    lines = found.stdout.split()
    return lines[0] if lines else "unknown"


def seconds_of(arguments):
    start = time.perf_counter()
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def medians_in_turn(runs, repeat, best=False):
    """Runs each command line of `runs` (a dict: label -> arguments) once a
    round for `repeat` rounds, after one round to warm up; median seconds,
    or the shortest with `best`."""
    for arguments in runs.values():
        seconds_of(arguments)
    taken = {label: [] for label in runs}
    for _ in range(repeat):
        for label, arguments in runs.items():
            taken[label].append(seconds_of(arguments))
    choose = min if best else statistics.median
    return {label: choose(times) for label, times in taken.items()}


def long_score(programs, arguments, disk, tmpfs, score):
    common = ["--quiet", "--harmonics", str(arguments.harmonics), "--unit", UNIT]
    many = ["--jobs", str(arguments.jobs)]
    runs = {}
    for number, program in enumerate(programs):
        runs[(number, "disk", 1)] = [program, *common, "--jobs", "1", score,
                                     os.path.join(disk, "long.wav")]
        runs[(number, "disk", arguments.jobs)] = [program, *common, *many, score,
                                                  os.path.join(disk, "long.wav")]
        runs[(number, "tmpfs", arguments.jobs)] = [program, *common, *many, score,
                                                   os.path.join(tmpfs, "long.wav")]
        runs[(number, "/dev/null", 1)] = [program, *common, "--jobs", "1", score, "/dev/null"]
        runs[(number, "/dev/null", arguments.jobs)] = [program, *common, *many, score,
                                                       "/dev/null"]
    medians = medians_in_turn(runs, arguments.repeat, arguments.best)
    for number, program in enumerate(programs):
        one = medians[(number, "disk", 1)]
        disk_many = medians[(number, "disk", arguments.jobs)]
        null_one = medians[(number, "/dev/null", 1)]
        null = medians[(number, "/dev/null", arguments.jobs)]
        shm = medians[(number, "tmpfs", arguments.jobs)]
        print(f"{program}\n  long score to disk: --jobs 1 {one:.3f} s, --jobs {arguments.jobs} "
              f"{disk_many:.3f} s: {one / disk_many:.2f} times\n"
              f"  to /dev/null: --jobs 1 {null_one:.3f} s, --jobs {arguments.jobs} {null:.3f} s: "
              f"{null_one / null:.2f} times\n"
              f"  at --jobs {arguments.jobs}: /dev/null {null:.3f} s, tmpfs {shm:.3f} s, "
              f"disk {disk_many:.3f} s (writing adds {1000 * (shm - null):.0f} ms to tmpfs, "
              f"{1000 * (disk_many - null):.0f} ms to disk)", flush=True)


def batch(programs, arguments, disk, tmpfs, melodies):
    common = ["--quiet", "--harmonics", str(arguments.harmonics), "--jobs", str(arguments.jobs)]
    runs = {}
    for number, program in enumerate(programs):
        for place, directory in (("disk", disk), ("tmpfs", tmpfs)):
            out_dir = os.path.join(directory, "batch")
            os.makedirs(out_dir, exist_ok=True)
            runs[(number, place)] = [program, *common, "--out-dir", out_dir, *melodies]
    medians = medians_in_turn(runs, arguments.repeat, arguments.best)
    for number, program in enumerate(programs):
        on_disk = medians[(number, "disk")]
        on_tmpfs = medians[(number, "tmpfs")]
        print(f"{program}\n  {len(melodies)} files at --jobs {arguments.jobs}: disk {on_disk:.3f} s, "
              f"tmpfs {on_tmpfs:.3f} s: {on_disk / on_tmpfs:.2f} times", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--disk-dir", default=".")
    parser.add_argument("--tmpfs-dir", default="/dev/shm")
    parser.add_argument("--jobs", type=int, default=15)
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--harmonics", type=int, default=32)
    parser.add_argument("--best", action="store_true",
                        help="the shortest time of each instead of the median, on a busy machine")
    arguments = parser.parse_args()
    programs = [os.path.abspath(program) for program in arguments.programs]
    with tempfile.TemporaryDirectory() as inputs, \
            tempfile.TemporaryDirectory(dir=arguments.disk_dir) as disk, \
            tempfile.TemporaryDirectory(dir=arguments.tmpfs_dir) as tmpfs:
        print(f"machine: {machine()}; disk: {file_system(disk)}, tmpfs: {file_system(tmpfs)}")
        score = os.path.join(inputs, "distinct.txt")
        print(f"long score: {write_distinct_score(score)} notes, {SCORE_SECONDS} s, "
              f"{arguments.harmonics} partials", flush=True)
        long_score(programs, arguments, disk, tmpfs, score)
        batch(programs, arguments, disk, tmpfs, write_melodies(inputs, arguments.files))


if __name__ == "__main__":
    main()
