"""Long notes: what they cost melody against their partial-samples, on one
job and on all, and what TiMidity++ and FluidSynth take for the same MIDI
file.

usage: python3 bench/long_notes.py [PROGRAM] [--jobs N] [--repeat N]
           [--no-peers]

Needs `apt-get install python3-mido timidity fluidsynth fluid-soundfont-gm`
(the peers only for the bench; without them it skips them). PROGRAM
defaults to build/program/melody; --jobs defaults to every CPU this
process may use. The inputs are written by the script:
  lullaby.mid   a lullaby-like MIDI file (written with mido, Debian
                python3-mido): about 450 notes in four voices over 187 s,
                most held 10 to 170 s, some to the end of their track
  c400.txt      C 4 400, one note of 100 s, at 64 partials
  c1600.txt     C 4 1600, one note of 400 s, at 64 partials
  distinct.txt  200 short notes that all differ in pitch or length
For each, at --jobs 1 and --jobs N, the CPU seconds (user and system, of
the child) and the wall seconds, the best of --repeat runs, the
partial-samples the input holds (samples of its notes times partials),
the nanoseconds of CPU per partial-sample, the speed-up in wall time and
the share of the jobs busy (CPU seconds over jobs times wall seconds). Then the lullaby at 44100,
22050 and 16000 Hz by melody (--jobs 1) and by the peers, where installed
(Debian timidity, fluidsynth with fluid-soundfont-gm): seconds of audio
per CPU-second and wall seconds. The peers are reported, not raced: a
SoundFont voice decays within seconds, while an additive note holds at
full level for its whole length. Outputs go to a temporary directory.
"""
import argparse
import datetime
import os
import pathlib
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
RATE = 44100
LULLABY_SECONDS = 187.0
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


def import_mido():
    try:
        import mido  # noqa: F401
    except ImportError:
        # Debian's python3-mido, where another Python runs the script.
        sys.path.append("/usr/lib/python3/dist-packages")
    import mido
    return mido


def write_lullaby(path, seed=2):
    """Four voices of long notes; a pitch sounds at most once in a voice at
    a time, so that each note-off ends its own note. Returns the notes'
    lengths in seconds."""
    mido = import_mido()
    rng = random.Random(seed)
    ticks_per_beat = 480
    ticks = lambda seconds: int(round(seconds * ticks_per_beat * 2))  # 120 beats a minute
    midi = mido.MidiFile(ticks_per_beat=ticks_per_beat)
    lengths = []
    voices = [(24, 72, 140), (36, 84, 170), (43, 91, 170), (50, 98, 170)]
    for channel, (low, high, count) in enumerate(voices):
        track = mido.MidiTrack()
        midi.tracks.append(track)
        events = []
        busy = {}
        for k in range(count):
            start = (k + rng.random()) * (LULLABY_SECONDS - 2) / count
            kind = rng.random()
            if kind < 0.2:
                seconds = rng.uniform(0.5, 10)
            elif kind < 0.85:
                seconds = rng.uniform(10, 170)
            else:
                seconds = LULLABY_SECONDS - start  # to the end of the track
            end = min(start + seconds, LULLABY_SECONDS)
            free = [p for p in range(low, high + 1)
                    if all(e <= start or s >= end for s, e in busy.get(p, []))]
            if not free:
                continue
            pitch = rng.choice(free)
            busy.setdefault(pitch, []).append((start, end))
            # Lengths as the file gives them, in whole ticks.
            lengths.append((ticks(end) - ticks(start)) / (2 * ticks_per_beat))
            velocity = rng.randint(50, 90)
            events.append((ticks(start), 1, mido.Message("note_on", channel=channel, note=pitch,
                                                         velocity=velocity)))
            events.append((ticks(end), 0, mido.Message("note_off", channel=channel, note=pitch,
                                                       velocity=0)))
        events.sort(key=lambda event: (event[0], event[1]))
        now = 0
        for tick, _, message in events:
            track.append(message.copy(time=tick - now))
            now = tick
    midi.save(path)
    return lengths


def write_distinct(path):
    """200 notes of 1 to 3 s at a unit of 0.01 s, cycling through the
    pitches of heights 2 to 6, each cycle a step longer: no two alike."""
    names = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
    pitches = [(name, height) for height in range(2, 7) for name in names]
    lengths = []
    with open(path, "w", encoding="ascii") as score:
        for i in range(200):
            name, height = pitches[i % len(pitches)]
            steps = 100 + 7 * (i // len(pitches)) + (i * 37) % 200
            score.write(f"{name} {height} {steps}\n")
            lengths.append(steps * 0.01)
    return lengths


def timed(command):
    """CPU seconds of the child (user and system) and wall seconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall


def best(command, repeat):
    runs = [timed(command) for _ in range(repeat)]
    return min(r[0] for r in runs), min(r[1] for r in runs)


def machine():
    model = "unknown processor"
    lscpu = subprocess.run(["lscpu"], capture_output=True, text=True,
                           env=dict(os.environ, LC_ALL="C"), check=False)
    for line in lscpu.stdout.splitlines():
        if line.startswith("Model name:"):
            model = line.split(":", 1)[1].strip()
    return f"{model}, {len(os.sched_getaffinity(0))} CPUs"


def load():
    return "load average " + ", ".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?", default=str(ROOT / "build" / "melody" / "melody"))
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--no-peers", action="store_true")
    options = parser.parse_args()
    print(f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, {machine()}, "
          f"{load()}")
    print(f"command: python3 bench/long_notes.py {options.program} --jobs {options.jobs} "
          f"--repeat {options.repeat}")
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        lullaby = folder / "lullaby.mid"
        lullaby_lengths = write_lullaby(lullaby)
        (folder / "c400.txt").write_text("C 4 400\n")
        (folder / "c1600.txt").write_text("C 4 1600\n")
        distinct_lengths = write_distinct(folder / "distinct.txt")
        print(f"lullaby.mid: {len(lullaby_lengths)} notes, {sum(lullaby_lengths):.0f} s of notes, "
              f"the longest {max(lullaby_lengths):.0f} s, {lullaby.stat().st_size} bytes")
        inputs = [
            ("C 4 400, 64 partials", folder / "c400.txt", ["--harmonics", "64", "--unit", "0.25"],
             [100.0], 64),
            ("C 4 1600, 64 partials", folder / "c1600.txt",
             ["--harmonics", "64", "--unit", "0.25"], [400.0], 64),
            ("200 distinct notes", folder / "distinct.txt", ["--unit", "0.01"], distinct_lengths,
             8),
            ("lullaby.mid", lullaby, [], lullaby_lengths, 8),
        ]
        print()
        print("| input | partial-samples | jobs | CPU s | wall s | ns per partial-sample | "
              "speed-up | jobs busy |")
        print("|---|---|---|---|---|---|---|---|")
        cpu_of = {}
        for name, path, arguments, lengths, partials in inputs:
            partial_samples = sum(int(length * RATE) for length in lengths) * partials
            one_wall = None
            for jobs in (1, options.jobs):
                command = [options.program, "--jobs", str(jobs), *arguments, str(path),
                           str(folder / "out.wav")]
                cpu, wall = best(command, options.repeat)
                cpu_of[(name, jobs)] = cpu
                one_wall = wall if jobs == 1 else one_wall
                speed_up = "" if jobs == 1 else f"{one_wall / wall:.2f}"
                # The share of the jobs' time that was CPU time: 100 % where
                # every thread ran from the start to the end.
                busy = f"{100 * cpu / (jobs * wall):.0f} %"
                print(f"| {name} | {partial_samples / 1e9:.2f} G | {jobs} | {cpu:.2f} | "
                      f"{wall:.2f} | {cpu * 1e9 / partial_samples:.3f} | {speed_up} | {busy} |",
                      flush=True)
        print()
        print(f"C 4 1600 against C 4 400 in CPU at one job: "
              f"{cpu_of[('C 4 1600, 64 partials', 1)] / cpu_of[('C 4 400, 64 partials', 1)]:.1f}"
              " times (4 times the samples)")
        print()
        print(f"lullaby.mid ({LULLABY_SECONDS:.0f} s of audio) at each rate, one job for melody:")
        print()
        print("| renderer | rate | CPU s | wall s | audio s per CPU-second |")
        print("|---|---|---|---|---|")
        peers = []
        if not options.no_peers and shutil.which("timidity"):
            peers.append(("TiMidity++", lambda rate, out: [
                "timidity", "-idq", "-Ow", "-s", str(rate), "-o", out, str(lullaby)]))
        if (not options.no_peers and shutil.which("fluidsynth")
                and os.path.exists(SOUNDFONT)):
            peers.append(("FluidSynth", lambda rate, out: [
                "fluidsynth", "-ni", "-q", "-r", str(rate), "-F", out, SOUNDFONT,
                str(lullaby)]))
        for rate in (44100, 22050, 16000):
            renderers = [("melody", lambda r, out: [
                options.program, "--jobs", "1", "--rate", str(r), str(lullaby), out])] + peers
            for name, make in renderers:
                cpu, wall = best(make(rate, str(folder / "peer.wav")), options.repeat)
                print(f"| {name} | {rate} | {cpu:.2f} | {wall:.2f} | "
                      f"{LULLABY_SECONDS / cpu:.1f} |", flush=True)
    print()
    print(f"done, {load()}")


if __name__ == "__main__":
    main()
