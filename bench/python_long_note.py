"""Python's melody on one long note: the seconds a render takes for each
number of jobs, and how long Ctrl-C (SIGINT) takes to end it.

    PYTHONPATH=build/python python3 bench/python_long_note.py [--jobs 1 15]
"""
import argparse
import os
import signal
import subprocess
import sys
import time

SCORE = "C 4 2400"  # ten minutes of one note
HARMONICS = 64

INTERRUPT = """
import os, signal, sys, threading, time
import melody
delay = float(sys.argv[1])
sent = []
def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(delay, interrupt).start()
try:
    melody.render_text({score!r}, harmonics={harmonics}, jobs=int(sys.argv[2]))
    print("finished")
except KeyboardInterrupt:
    print(time.monotonic() - sent[0])
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 15])
    parser.add_argument("--delays", type=float, nargs="+", default=[0.5, 1.0, 2.0])
    arguments = parser.parse_args()
    import melody
    for jobs in arguments.jobs:
        started = time.monotonic()
        melody.render_text(SCORE, harmonics=HARMONICS, jobs=jobs)
        print(f"render {SCORE!r} harmonics={HARMONICS} jobs={jobs}: "
              f"{time.monotonic() - started:.2f} s")
    code = INTERRUPT.format(score=SCORE, harmonics=HARMONICS)
    for jobs in arguments.jobs:
        for delay in arguments.delays:
            result = subprocess.run([sys.executable, "-c", code, str(delay), str(jobs)],
                                    capture_output=True, text=True, check=True,
                                    env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
            print(f"SIGINT {delay} s into jobs={jobs}: KeyboardInterrupt after "
                  f"{result.stdout.strip()} s")


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main()
