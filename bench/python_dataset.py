"""Times the Python package as a data-set builder uses it: the fixed cost
of a short call, and the throughput of many short MIDI files against a
plain numpy additive renderer of the same notes.

usage: PYTHONPATH=build/python /usr/bin/python3 bench/python_dataset.py
           [--files 500] [--numpy-files 50] [--workers 8] [--repeat 5]

1. Fixed cost: melody.render_text("A 4 2", jobs=1) (one 0.5 s note, 8
   partials) less melody.note("A", 4, 0.5) (the same note's synthesis), at
   8000, 16000, 22050, 44100 and 96000 samples a second; best of --repeat
   runs of many calls. Also the threads that 100 such calls start.
2. Ctrl-C: how long after SIGINT a render of two 100 s notes at 192000
   samples a second and 512 partials raises KeyboardInterrupt, on 1, 2
   and 8 jobs.
3. Throughput: --files generated MIDI files (3 tracks, notes of 0.1 to
   1.5 s, 10 to 60 s each, seeded) rendered to arrays at 16000, in one
   process with jobs=1, and through a Pool of --workers with the default
   jobs, with jobs=1 and with one job a CPU in each worker (the default
   before it fitted the workers); against the numpy renderer below on the placed
   notes of the first --numpy-files (the notes read by melody.read_midi,
   not timed), in the same run. Files a second, and the ratios.

The machine may be loaded by other work: the script prints the load
average before and after, and the ratios of one run are what to compare.
"""
import argparse
import multiprocessing
import os
import random
import struct
import sys
import time
import timeit

import numpy as np

import melody

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from melody_testing import vlq  # noqa: E402  (the tests' MIDI writer)

FADE_SECONDS = 220 / 44100


def numpy_render(notes, length, rate, harmonics=8):
    """The plain numpy way: float32 sines at whole multiples of each pitch,
    1/h each, normalised to a peak of 1, a linear fade at the end, mixed
    with the note's gain and divided by the peak above 1."""
    out = np.zeros(length, dtype=np.float32)
    for start, count, note, height, gain in notes.tolist():
        frequency = 440.0 * 2.0 ** ((note - 9) / 12.0 + (height - 4))
        phase = np.arange(count, dtype=np.float32) * np.float32(2 * np.pi * frequency / rate)
        samples = np.zeros(count, dtype=np.float32)
        for h in range(1, harmonics + 1):
            samples += np.sin(np.float32(h) * phase) / np.float32(h)
        samples /= max(np.abs(samples).max(initial=0.0), 1e-30)
        fade = min(count, int(FADE_SECONDS * rate))
        samples[count - fade:] *= np.linspace(1.0, 0.0, fade, dtype=np.float32)
        end = min(start + count, length)
        out[start:end] += np.float32(gain) * samples[:end - start]
    peak = np.abs(out).max(initial=0.0)
    return out / peak if peak > 1.0 else out


def data_set_file(generator):
    """A MIDI file of a data set: 3 tracks of notes of many lengths, 10 to 60 s."""
    division, seconds = 480, generator.uniform(10, 60)
    ticks_per_second = division * 2  # 120 beats a minute
    tracks = []
    for channel, (low, high) in enumerate([(60, 84), (48, 72), (36, 55)]):
        events, tick, last = [], 0, 0
        while tick < seconds * ticks_per_second:
            length = int(generator.uniform(0.1, 1.5) * ticks_per_second)
            key, velocity = generator.randint(low, high), generator.randint(40, 120)
            events.append((tick - last, bytes([0x90 | channel, key, velocity])))
            events.append((length, bytes([0x80 | channel, key, 0])))
            last = tick + length
            tick = last + int(generator.uniform(0.0, 0.3) * ticks_per_second)
        body = b"".join(vlq(delta) + event for delta, event in events) + b"\x00\xff\x2f\x00"
        tracks.append(b"MTrk" + struct.pack(">I", len(body)) + body)
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), division) + b"".join(tracks)


def load():
    return " ".join(f"{value:.1f}" for value in os.getloadavg())


def fixed_cost(repeat):
    print("| rate | render_text(\"A 4 2\", jobs=1) | note(\"A\", 4, 0.5) | fixed cost |")
    print("|---|---|---|---|")
    for rate in (8000, 16000, 22050, 44100, 96000):
        number = 200

        def best(call):
            return min(timeit.repeat(call, repeat=repeat, number=number)) / number

        text = best(lambda: melody.render_text("A 4 2\n", jobs=1, rate=rate))
        note = best(lambda: melody.note("A", 4, 0.5, rate=rate))
        print(f"| {rate} | {text * 1e6:.1f} us | {note * 1e6:.1f} us | "
              f"{(text - note) * 1e6:.1f} us |")
    before = melody._melody.threads_started()
    for _ in range(100):
        melody.render_text("A 4 2\n", jobs=1)
    print(f"threads started by 100 calls with jobs=1: {melody._melody.threads_started() - before}")


def render_file(data, jobs=None):
    return len(melody.render(data, rate=16000, jobs=jobs))


def render_file_one_job(data):
    return render_file(data, 1)


def set_jobs_to_cpus():
    melody.set_jobs(min(os.cpu_count(), melody.MAX_JOBS))


INTERRUPTED = """
import os, signal, sys, threading, time
import melody
sent = []
def interrupt():
    time.sleep(float(sys.argv[1]))
    sent.append(time.perf_counter())
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt, daemon=True).start()
try:
    melody.render_text("C 4 400\\nE 5 400\\n", rate=192000, harmonics=512, jobs=int(sys.argv[2]))
    print("finished")
except KeyboardInterrupt:
    print(time.perf_counter() - sent[0])
"""


def interrupt_latency(repeat):
    """Seconds from SIGINT to KeyboardInterrupt at the costliest settings."""
    import subprocess
    import sys
    print("| Ctrl-C at rate=192000, harmonics=512 | from SIGINT to KeyboardInterrupt |")
    print("|---|---|")
    for jobs in (1, 2, 8):
        times = []
        for attempt in range(repeat):
            result = subprocess.run([sys.executable, "-c", INTERRUPTED, str(0.5 + 0.3 * attempt),
                                     str(jobs)], capture_output=True, text=True, check=True)
            times.append(float(result.stdout))
        print(f"| jobs={jobs} | {min(times) * 1e3:.0f} to {max(times) * 1e3:.0f} ms |")


def throughput(files, numpy_files, workers):
    generator = random.Random(45)
    inputs = [data_set_file(generator) for _ in range(files)]
    seconds_of_sound = 0.0
    rows = []

    started = time.perf_counter()
    for data in inputs:
        seconds_of_sound += render_file(data, 1) / 16000
    one = time.perf_counter() - started
    rows.append(("melody, one process, jobs=1", files / one))

    # Best of three rounds, the three kinds taken in turn within each, so
    # that a change in the machine's load falls on all alike.
    context = multiprocessing.get_context("fork")
    kinds = (("default jobs", render_file, None), ("jobs=1", render_file_one_job, None),
             (f"jobs={os.cpu_count()} in each (one a CPU, the old default)", render_file,
              set_jobs_to_cpus))
    best = {}
    for _ in range(3):
        for name, function, initializer in kinds:
            with context.Pool(workers, initializer=initializer) as pool:
                pool.map(function, inputs[:workers])  # the workers started and warm
                started = time.perf_counter()
                pool.map(function, inputs, chunksize=4)
                rate = files / (time.perf_counter() - started)
            best[name] = max(best.get(name, 0.0), rate)
    rows.extend((f"melody, Pool({workers}), {name}", best[name]) for name, _, _ in kinds)

    scores = [melody.read_midi(data, rate=16000) for data in inputs[:numpy_files]]
    started = time.perf_counter()
    for score in scores:
        numpy_render(score.notes, score.length, 16000)
    numpy_rate = numpy_files / (time.perf_counter() - started)
    started = time.perf_counter()
    for data in inputs[:numpy_files]:
        render_file(data, 1)
    same_files = numpy_files / (time.perf_counter() - started)
    rows.append((f"numpy renderer, one process (first {numpy_files} files)", numpy_rate))
    rows.append((f"melody, one process, jobs=1 (the same {numpy_files} files)", same_files))

    print(f"{files} files, {seconds_of_sound:.0f} s of sound at 16000 Hz, "
          f"{sum(len(s.notes) for s in scores) / max(len(scores), 1):.0f} notes a file")
    print("| renderer | files a second | against numpy |")
    print("|---|---|---|")
    for name, rate in rows:
        print(f"| {name} | {rate:.1f} | {rate / numpy_rate:.1f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=500)
    parser.add_argument("--numpy-files", type=int, default=50)
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--repeat", type=int, default=5)
    arguments = parser.parse_args()
    print(f"load average before: {load()}; {os.cpu_count()} CPUs, numpy {np.__version__}")
    fixed_cost(arguments.repeat)
    interrupt_latency(arguments.repeat)
    throughput(arguments.files, arguments.numpy_files, arguments.workers)
    print(f"load average after: {load()}")


if __name__ == "__main__":
    main()
