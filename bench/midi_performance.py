"""What MIDI as it was played costs: the real MIDI files the tests render
(the bundled example, the recorded file and Debian's game music), each rendered today's way,
with --performance and with --instruments (a timbre per family and the drums), in mono and with --channels 2, with the note-time
each renders (the sum of its notes' lengths: the pedal lengthens notes),
the CPU seconds it takes and those per second of note-time; and in the
same run FluidSynth (a General MIDI SoundFont) and TiMidity++ on the same
files at the same rate, per CPU second.

usage: python3 bench/midi_performance.py PROGRAM [--rate HZ] [--jobs N]
                                         [--repeat N] [--midi-dirs DIR:DIR]
                                         [--soundfont SF2] [--out-dir DIR]

CPU seconds are those of the child process (user and system, from
getrusage), the least of --repeat runs, so that they do not depend on the
machine's other load as a wall clock does. The goals: the switch costs at
most 1.1 times today's mono per second of note-time, and stereo at most 2
times. Outputs go to --out-dir (default: a temporary directory; /dev/shm
leaves the disk out). FluidSynth and TiMidity++ are left out where they are
not installed (Debian: fluidsynth fluid-soundfont-gm timidity).
"""
import argparse
import csv
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import wave

REAL_MIDI_DIRS = "/usr/share/games/openttd/baseset/openmsx:/usr/share/planetblupi/music"
HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "ode_to_joy_band.mid")
# The recorded file of the tests, whose pedal lengthens its notes (the
# real files hold none).
PLAYED = os.path.join(HERE, "..", "tests", "data", "played.mid")
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"

MODES = [  # name, the program's options
    ("today mono", []),
    ("played mono", ["--performance"]),
    ("today stereo", ["--channels", "2"]),
    ("played stereo", ["--performance", "--channels", "2"]),
    ("instruments mono", ["--instruments"]),
    ("instruments stereo", ["--instruments", "--channels", "2"]),
]


def child_cpu(command):
    """The CPU seconds (user and system) of running `command` to its end."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def least_cpu(repeat, command):
    return min(child_cpu(command) for _ in range(repeat))


def wav_seconds(path):
    with wave.open(path, "rb") as wav:
        return wav.getnframes() / wav.getframerate()


def note_seconds(labels_path, rate):
    """The note-time of a render: its notes' lengths, from its labels."""
    with open(labels_path, newline="") as text:
        return sum(int(row["end"]) - int(row["onset"]) for row in csv.DictReader(text)) / rate


def midi_files(dirs):
    files = [os.path.abspath(EXAMPLE), os.path.abspath(PLAYED)]
    for folder in dirs.split(":"):
        if os.path.isdir(folder):
            files += sorted(os.path.join(folder, name) for name in os.listdir(folder)
                            if name.lower().endswith((".mid", ".midi")))
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--midi-dirs", default=REAL_MIDI_DIRS)
    parser.add_argument("--soundfont", default=SOUNDFONT)
    parser.add_argument("--out-dir")
    args = parser.parse_args()
    files = midi_files(args.midi_dirs)
    scratch = tempfile.mkdtemp(prefix="midi-performance-", dir=args.out_dir)
    try:
        run(args, files, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run(args, files, scratch):
    print(f"load average {os.getloadavg()[0]:.2f}; {len(files)} files at {args.rate} Hz, "
          f"--jobs {args.jobs}, the least CPU of {args.repeat} runs")
    output = os.path.join(scratch, "out.wav")
    totals = {name: [0.0, 0.0, 0.0] for name, _ in MODES}  # CPU, note-time, audio seconds
    for path in files:
        row = [os.path.basename(path)]
        for name, options in MODES:
            command = [args.program, "--quiet", "--jobs", str(args.jobs), "--rate", str(args.rate),
                       *options]
            subprocess.run(command + ["--labels", path, output], check=True)
            notes = note_seconds(os.path.join(scratch, "out.notes.csv"), args.rate)
            audio = wav_seconds(output)
            cpu = least_cpu(args.repeat, command + [path, output])
            for i, value in enumerate((cpu, notes, audio)):
                totals[name][i] += value
            row.append(f"{name}: {cpu:.3f} s CPU, {notes:.1f} s of notes")
        print("  " + "; ".join(row))
    print()
    today = totals["today mono"][0] / totals["today mono"][1]
    for name, (cpu, notes, audio) in totals.items():
        per_note = cpu / notes
        print(f"melody {name:18} {cpu:8.3f} s CPU for {notes:9.1f} s of notes, {audio:8.1f} s of "
              f"sound: {1e3 * per_note:.4f} ms CPU a second of notes ({per_note / today:.3f} x "
              f"today's mono), {audio / cpu:.1f} s of sound a CPU second")
    audio = totals["today mono"][2]
    others = []
    if shutil.which("fluidsynth") and os.path.exists(args.soundfont):
        others.append(("FluidSynth", lambda path, out: [
            "fluidsynth", "-n", "-i", "-q", "-r", str(args.rate), "-T", "wav", "-F", out,
            args.soundfont, path]))
    if shutil.which("timidity"):
        others.append(("TiMidity++", lambda path, out: [
            "timidity", "-q", "-s", str(args.rate), "-Ow", "-o", out, path]))
    for name, command in others:
        cpu = 0.0
        sound = 0.0
        for path in files:
            out = os.path.join(scratch, "other.wav")
            cpu += least_cpu(args.repeat, command(path, out))
            sound += wav_seconds(out)
        print(f"{name:21} {cpu:8.3f} s CPU for {sound:8.1f} s of sound (melody's: {audio:.1f} s): "
              f"{sound / cpu:.1f} s of sound a CPU second")
    if not others:
        print("FluidSynth and TiMidity++ are not installed: nothing to compare", file=sys.stderr)


if __name__ == "__main__":
    main()
