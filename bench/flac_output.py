"""Times FLAC output against WAV: a batch of short scores to FLAC and to
WAV, each the same batch with --out-dir, and the same scores piped one by
one through sox (melody ... - | sox -t wav - x.flac), as users did before
melody wrote FLAC; then the bytes FLAC saves on real MIDI files.

usage: python3 bench/flac_output.py PROGRAM [--files N] [--jobs N]
                                    [--repeat N] [--out-dir DIR]
                                    [--midi-dirs DIR:DIR]

The scores are those of bench/melody_batch.py (12 notes, about 7.5 s of
sound each). Prints the load average, each way's best time of --repeat
runs and the processor time of that run (user and system, of melody and
sox), the ratios of both, and for the real MIDI files their WAV and FLAC sizes
at 16 and 24 bits. Outputs go to --out-dir (default: a temporary
directory; /dev/shm leaves the disk out).
"""
import argparse
import os
import resource
import shutil
import subprocess
import tempfile
import time

from melody_batch import write_melodies

REAL_MIDI_DIRS = "/usr/share/games/openttd/baseset/openmsx:/usr/share/planetblupi/music"


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def best_of(repeat, run):
    """The best wall time of `repeat` runs, and the processor time of that
    run: on a shared machine the second moves less with the load."""
    best = (float("inf"), 0.0)
    for _ in range(repeat):
        start, cpu = time.perf_counter(), children_cpu()
        run()
        best = min(best, (time.perf_counter() - start, children_cpu() - cpu))
    return best


def batch(program, paths, jobs, out_dir, *options):
    def run():
        shutil.rmtree(out_dir, ignore_errors=True)
        subprocess.run([program, "--quiet", "--jobs", str(jobs), *options, "--out-dir", out_dir,
                        *paths], check=True)
    return run


def through_sox(program, paths, out_dir):
    def run():
        os.makedirs(out_dir, exist_ok=True)
        for i, path in enumerate(paths):
            subprocess.run(f"{program} --quiet --jobs 1 '{path}' - | "
                           f"sox -V1 -t wav - '{out_dir}/{i}.flac'", shell=True, check=True)
    return run


def real_midi_sizes(program, directories, out_dir):
    inputs = sorted(os.path.join(d, name) for d in directories if os.path.isdir(d)
                    for name in os.listdir(d) if name.lower().endswith((".mid", ".midi")))
    sizes = {}
    for options in ([], ["--format", "flac"], ["--sample-format", "s24"],
                    ["--format", "flac", "--sample-format", "s24"]):
        out = os.path.join(out_dir, "real")
        shutil.rmtree(out, ignore_errors=True)
        subprocess.run([program, "--quiet", *options, "--out-dir", out, *inputs], check=False)
        sizes[" ".join(options) or "wav s16"] = sum(
            os.path.getsize(os.path.join(out, name)) for name in os.listdir(out)) \
            if os.path.isdir(out) else 0
    return len(inputs), sizes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--out-dir")
    parser.add_argument("--midi-dirs", default=REAL_MIDI_DIRS)
    arguments = parser.parse_args()
    program = os.path.abspath(arguments.program)
    print(f"load average before: {os.getloadavg()}")
    with tempfile.TemporaryDirectory() as directory, \
            tempfile.TemporaryDirectory(dir=arguments.out_dir) as out_dir:
        paths = write_melodies(directory, arguments.files)
        out = os.path.join(out_dir, "out")
        times = {}
        for jobs in (1, arguments.jobs):
            times[f"wav, --jobs {jobs}"] = best_of(arguments.repeat,
                                                   batch(program, paths, jobs, out))
            times[f"flac, --jobs {jobs}"] = best_of(
                arguments.repeat, batch(program, paths, jobs, out, "--format", "flac"))
        times["melody - | sox, one by one"] = best_of(1, through_sox(program, paths, out))
        for name, (seconds, cpu) in times.items():
            print(f"{arguments.files} files, {name}: {seconds:.3f} s "
                  f"({1000 * seconds / arguments.files:.2f} ms/file), processor {cpu:.3f} s")
        sox, sox_cpu = times["melody - | sox, one by one"]
        for jobs in (1, arguments.jobs):
            (flac, flac_cpu), (wav, wav_cpu) = times[f"flac, --jobs {jobs}"], \
                times[f"wav, --jobs {jobs}"]
            print(f"--jobs {jobs}: FLAC/WAV {flac / wav:.2f} (processor {flac_cpu / wav_cpu:.2f}); "
                  f"sox/FLAC {sox / flac:.1f} (processor {sox_cpu / flac_cpu:.1f})")
        count, sizes = real_midi_sizes(program, arguments.midi_dirs.split(":"), out_dir)
        print(f"{count} real MIDI files:")
        for name, size in sizes.items():
            print(f"  {name}: {size / 1e6:.1f} MB")
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
