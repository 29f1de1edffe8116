"""Peak memory of long renders, and the time to the first byte on a pipe.

usage: python3 bench/stream_figures.py [PROGRAM] [--jobs N ...] [--harmonics N]

PROGRAM defaults to build/program/melody. The inputs are written by the
script:
  hour.txt     C 4 14400: one note of an hour at the default unit
  six.txt      Ode to Joy again and again, six hours of notes
  longest.txt  C 4 194783: the longest score a WAV file holds (13.5 h)
  ten.txt      ten minutes of notes that all differ (for the first byte)
Each render writes to /dev/null as a child of its own; its peak resident
set comes from the kernel's accounting of that child. The time to the
first byte is from the start of the child until its first bytes reach
the script through a pipe, the best of three. The time to sound is that
of the whole pipeline `melody ten.txt - | PLAYER`, where the player
stops after its first 10 ms of sound: `sox -q - -n trim 0 0.01`, and
`aplay -q -D null -s 441` where alsa-utils is installed (ALSA's null
device, so no sound card is needed); also the best of three.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from melody_write_path import UNIT, write_distinct_score

ROOT = pathlib.Path(__file__).resolve().parent.parent


def peak_megabytes(command):
    code = ("import resource, subprocess, sys; "
            "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL); "
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    start = time.perf_counter()
    result = subprocess.run([sys.executable, "-c", code, *command], capture_output=True,
                            text=True, check=True)
    return int(result.stdout) * 1024 / 1e6, time.perf_counter() - start


def first_byte_seconds(command):
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        with subprocess.Popen(command, stdout=subprocess.PIPE) as child:
            child.stdout.read(1)
            best = min(best, time.perf_counter() - start)
            child.stdout.read()
    return best


PLAYERS = {
    "sox": ["sox", "-q", "-", "-n", "trim", "0", "0.01"],
    "aplay": ["aplay", "-q", "-D", "null", "-s", "441"],
}


def sound_seconds(command, player):
    """The pipeline's time until the player has taken its first 10 ms of
    sound and quit (melody then stops on the closed pipe)."""
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as child:
            subprocess.run(player, stdin=child.stdout, check=True)
            best = min(best, time.perf_counter() - start)
            child.stdout.close()
    return best


def write_inputs(directory):
    inputs = {}
    inputs["hour.txt"] = "C 4 14400\n"
    ode = (ROOT / "examples" / "ode_to_joy.txt").read_text(encoding="ascii")
    inputs["six.txt"] = ode * 640  # about 33.75 s each
    inputs["longest.txt"] = "C 4 194783\n"
    paths = {}
    for name, text in inputs.items():
        paths[name] = os.path.join(directory, name)
        with open(paths[name], "w", encoding="ascii") as out:
            out.write(text)
    paths["ten.txt"] = os.path.join(directory, "ten.txt")
    write_distinct_score(paths["ten.txt"])
    return paths


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default=str(ROOT / "build" / "program" / "melody"))
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 15])
    parser.add_argument("--harmonics", type=int, default=1)
    arguments = parser.parse_args()
    print(f"load average before: {os.getloadavg()}", flush=True)
    with tempfile.TemporaryDirectory() as directory:
        paths = write_inputs(directory)
        for name in ("hour.txt", "six.txt", "longest.txt"):
            for jobs in arguments.jobs:
                command = [arguments.program, paths[name], "-", "--quiet", "--jobs", str(jobs),
                           "--harmonics", str(arguments.harmonics)]
                megabytes, seconds = peak_megabytes(command)
                print(f"{name:12s} {jobs:3d} jobs  peak {megabytes:8.1f} MB  {seconds:7.1f} s",
                      flush=True)
        for jobs in arguments.jobs:
            command = [arguments.program, paths["ten.txt"], "-", "--quiet", "--jobs", str(jobs),
                       "--harmonics", "32", "--unit", UNIT]
            print(f"ten.txt      {jobs:3d} jobs  first byte on a pipe after "
                  f"{1000 * first_byte_seconds(command):7.1f} ms", flush=True)
            for name, player in PLAYERS.items():
                if shutil.which(player[0]):
                    print(f"ten.txt      {jobs:3d} jobs  sound from | {name} after "
                          f"{1000 * sound_seconds(command, player):7.1f} ms", flush=True)
    print(f"load average after: {os.getloadavg()}", flush=True)


if __name__ == "__main__":
    main()
