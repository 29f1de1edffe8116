#!/usr/bin/env python3
"""The portable vector sine against the scalar sine on every target, by hand.

Runs tools/check_vector_sine of three builds and compares what they say:

- the build machine's (build/): every one of the 2^32 inputs;
- the wasm32 build's (build-wasm32/) under Node.js: every input too, in
  ranges over as many Node.js processes as there are cores, each range's
  digest of the scalar sines compared with the build machine's;
- the aarch64 build's (build-aarch64/) under qemu-aarch64: the stratified
  sample of 2^LOG2 inputs and every special range, its digest compared with
  the build machine's for the same sample.

Each must report 0 differences, and the digests must agree. Takes some
minutes (the wasm32 run longest); prints the figures as it goes.

    tools/prove_portable_sine.py [--sample-log2 28] [--only native|aarch64|wasm] [--jobs N]

--jobs caps the threads and Node.js processes (all cores by default), for a
machine shared with other work.
"""
import argparse
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EVERY = 1 << 32


def checker(build):
    return os.path.join(ROOT, build, "tools", "check_vector_sine")


def run(command):
    """Runs one checker; returns (exit status, its output)."""
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    return done.returncode, done.stdout + done.stderr


def field(pattern, text):
    found = re.search(pattern, text)
    return found.group(1) if found else None


def summary(text):
    return {
        "inputs": int(field(r"inputs (\d+)", text) or 0),
        "differs": [int(n) for n in re.findall(r"differs (\d+)", text)],
        "digest": field(r"digest of the sines ([0-9a-f]+)", text),
        "errors": field(r"largest quick sine error: (.*)", text),
        "wide": field(r"largest wide sine error: (.*)", text),
    }


def ranges(count):
    step = EVERY // count
    return [(i * step, step) for i in range(count)]


def every_input_native(parts):
    results = []
    for first, count in parts:
        status, text = run([checker("build"), "all", hex(first), hex(count)])
        results.append((status, summary(text)))
    return results


def every_input_wasm(parts, jobs):
    node = ["node", "--no-experimental-fetch", checker("build-wasm32") + ".js"]

    def one(part):
        first, count = part
        status, text = run(node + ["all", hex(first), hex(count)])
        return status, summary(text)

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(one, parts))


def report(name, results, reference=None):
    inputs = sum(r[1]["inputs"] for r in results)
    differs = sum(sum(r[1]["differs"]) for r in results)
    failed = sum(1 for r in results if r[0] != 0)
    line = f"{name}: {inputs} inputs, {differs} differences, {failed} failed runs"
    clean = differs == 0 and failed == 0
    if reference is not None:
        other = sum(
            1 for mine, theirs in zip(results, reference) if mine[1]["digest"] != theirs[1]["digest"]
        )
        line += f", {other} of {len(results)} digests unlike the build machine's"
        clean = clean and other == 0
    print(line, flush=True)
    return clean


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sample-log2", type=int, default=28)
    parser.add_argument("--only", choices=["native", "aarch64", "wasm"])
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args()
    runs = {options.only} if options.only else {"native", "aarch64", "wasm"}
    jobs = max(1, options.jobs)
    os.environ["MELODY_CHECK_THREADS"] = str(jobs)
    parts = ranges(64)
    clean = True

    if runs & {"native", "wasm"}:
        start = time.monotonic()
        native = every_input_native(parts)
        clean &= report("build machine, every input", native)
        for kind in ("fused", "plain"):
            worst = max(float(field(kind + r" 2\^(-?[0-9.inf]+)", r[1]["errors"] or "") or "-inf")
                        for r in native)
            print(f"  largest {kind} quick try error 2^{worst:.2f} (bound 2^-42)")
            wide = max(float(field(kind + r" 2\^(-?[0-9.inf]+)", r[1]["wide"] or "") or "-inf")
                       for r in native)
            print(f"  largest {kind} wide reduction error 2^{wide:.2f} (bound 2^-42)")
        print(f"  {time.monotonic() - start:.0f} s", flush=True)

    if "aarch64" in runs:
        start = time.monotonic()
        sample = ["sample", str(options.sample_log2)]
        status, text = run([checker("build"), *sample])
        expected = summary(text)
        qemu = ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu", checker("build-aarch64")]
        status_arm, text_arm = run(qemu + sample)
        arm = summary(text_arm)
        same = arm["digest"] == expected["digest"]
        print(f"aarch64 under qemu, stratified sample 2^{options.sample_log2} and the special "
              f"ranges: {arm['inputs']} inputs, {sum(arm['differs'])} differences, digest "
              f"{arm['digest']} {'=' if same else '!='} build machine's {expected['digest']}; "
              f"{time.monotonic() - start:.0f} s", flush=True)
        clean &= status == 0 and status_arm == 0 and same and sum(arm["differs"]) == 0

    if "wasm" in runs:
        start = time.monotonic()
        wasm = every_input_wasm(parts, jobs)
        clean &= report("wasm32 under Node.js, every input", wasm, native)
        print(f"  {jobs} Node.js processes, {time.monotonic() - start:.0f} s", flush=True)

    print("all clean" if clean else "DIFFERENCES FOUND")
    return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main())
