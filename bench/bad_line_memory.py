"""Peak memory of melody refusing a score whose bad line is very long.

usage: python3 bench/bad_line_memory.py [PROGRAM] [--megabytes N ...]

PROGRAM defaults to build/program/melody. The score is a good line and then
a line of N MB (default 200) that is no note; melody refuses it with a
message that shows at most its first 200 bytes. The peak resident set of
the child comes from the kernel's accounting (getrusage of the reaped
process); printed in MB (10^6 bytes), with the ratio to the line's size.
"""
import argparse
import os
import pathlib
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?", default=str(ROOT / "build" / "program" / "melody"))
    parser.add_argument("--megabytes", type=int, nargs="+", default=[200])
    arguments = parser.parse_args()
    for megabytes in arguments.megabytes:
        with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as work:
            score = os.path.join(work, "bad.txt")
            with open(score, "wb") as file:
                file.write(b"C 4 1\n")
                file.write(b"H" * (megabytes * 10**6))
                file.write(b" 4 1\n")
            # A child of its own for each size, so that the peak is this run's.
            result = subprocess.run(
                ["python3", "-c",
                 "import resource, subprocess, sys;"
                 "r = subprocess.run(sys.argv[1:], capture_output=True);"
                 "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, r.returncode,"
                 " len(r.stderr))",
                 arguments.program, score, os.path.join(work, "out.wav")],
                capture_output=True, text=True, check=True)
            peak_kb, status, message_bytes = result.stdout.split()
            peak = int(peak_kb) * 1024 / 1e6
            print(f"bad line of {megabytes} MB: peak {peak:.0f} MB "
                  f"({peak / megabytes:.2f} times the line), status {status}, "
                  f"message of {message_bytes} bytes")


if __name__ == "__main__":
    main()
