"""The portable vector kernel's figures in one run: the page against the
program, each kernel's time per partial-sample natively and under Node.js,
and the kernel's exactness under qemu-aarch64.

usage: /usr/bin/python3 bench/portable_kernel.py [--root .] [--repeat 3]

Expects, under --root, the builds of `cmake --workflow --preset web`
(build-web/site), `release` (build: the program, tools/kernel_timing,
tools/check_vector_sine), `wasm32` (build-wasm32) and `aarch64`
(build-aarch64). Prints, for three scores (a many-note score of 324
different notes, 162 s of sound at 32 partials, written here, the Ode
to Joy at the page's default 8 partials, and two notes, whose time is the
page's fixed cost), the page's time from pressing
Render to the whole result (the WAV file, its waveform and its SHA-256)
and to the start of playback in headless Chromium, on the page's own
number of render workers and on one (?workers=1), against `melody --jobs
1`, the medians of --repeat runs each; then kernel_timing natively and
under Node.js; then check_vector_sine's stratified sample of 2^20 under
qemu-aarch64 against the build machine's digest. Needs Debian's
python3-selenium, chromium, chromium-driver, nodejs and qemu-user.
"""
import argparse
import statistics
import subprocess
import tempfile
from pathlib import Path

from web_render_to_sound import page_runs, program_runs

NOTES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def many_note_score():
    """324 different notes (12 names, heights 0 to 8, 1 to 3 steps), 648
    steps of 0.25 s: 162 s of sound."""
    lines = [f"{name} {height} {steps}"
             for steps in (1, 2, 3) for height in range(9) for name in NOTES]
    return "\n".join(lines) + "\n"


def output(command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    root = args.root
    ode = (root / "examples" / "ode_to_joy.txt").read_text()
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        for name, score, harmonics in (("many-note score", many_note_score(), 32),
                                       ("Ode to Joy", ode, 8),
                                       ("two notes", "A 4 1\nC 5 1\n", 8)):
            path = work / "score.txt"
            path.write_text(score)
            native = statistics.median(program_runs(root / "build" / "program" / "melody", path,
                                                    args.repeat,
                                                    ["--jobs", "1", "--harmonics", str(harmonics)]))
            print(f"{name}, {harmonics} partials: melody --jobs 1 {native:.3f} s", flush=True)
            for workers, query in (("the page's workers", ""), ("one worker", "?workers=1")):
                result, sound = (
                    statistics.median(page_runs(root / "build-web" / "site", score, args.repeat,
                                                work, harmonics, mark, query))
                    for mark in ("renderToResult", "renderToSound"))
                print(f"  page on {workers}: Render to result {result:.3f} s "
                      f"({result / native:.1f} times the program), to sound {sound:.3f} s",
                      flush=True)

    print("natively:", flush=True)
    print(output([str(root / "build" / "tools" / "kernel_timing")]), end="", flush=True)
    print("under Node.js (wasm32, SIMD128):", flush=True)
    print(output(["node", "--no-experimental-fetch",
                  str(root / "build-wasm32" / "tools" / "kernel_timing.js")]), end="", flush=True)

    sample = ["sample", "20"]
    native = output([str(root / "build" / "tools" / "check_vector_sine"), *sample])
    emulated = output(["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu",
                       str(root / "build-aarch64" / "tools" / "check_vector_sine"), *sample])
    digest = [line for line in native.splitlines() if line.startswith("digest")]
    print("qemu-aarch64, exactness only:")
    for line in emulated.splitlines():
        print("  " + line)
    print("  build machine's " + (digest[0] if digest else "digest missing"))


if __name__ == "__main__":
    main()
