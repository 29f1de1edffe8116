"""The per-input overhead of rendering a corpus, as it grows from 10,000 to
1,000,000 inputs: one batch with --inputs-from and --manifest, 8 shards
through GNU parallel, and melody.corpus on Dask; the start of a run (reading
the list, hashing every path for the shard, checking every output name); and
a batch interrupted at about half and resumed with --skip-existing. First,
the cost of a list itself: a shard of a 2,000,000-line list that renders a
handful of its paths.

usage: /usr/bin/python3 bench/corpus_million.py PROGRAM [--sizes 10000,100000,1000000]
                                                [--dir DIR] [--no-dask] [--dask-sizes ...]
                                                [--batch-size N] [--long-list N]

Needs Debian's parallel, python3-dask and python3-distributed, so run it with
/usr/bin/python3. Each input is a score of one note ("C 4 1"), rendered at
--unit 0.01 with one harmonic (441 samples, a 926-byte WAV), so that the
render itself is a small part of the figures. The inputs, 1000 a folder, are
hard links to one score (a file each would take a page each of a tmpfs);
they and the outputs are made in a fresh folder in --dir (default: /dev/shm,
where the flush of each output to the disk costs nothing; a million outputs
take 4 GB of memory there) and deleted after each size. Every figure is one
run; the load average of the machine is printed beside it, since others may
share it. melody.corpus comes from the build tree beside PROGRAM
(build/python for build/program/melody).

Peak memory is the largest resident set of a melody process (from the
kernel's accounting of the reaped child), in MB of 10^6 bytes.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

CPUS = len(os.sched_getaffinity(0))
GNU_TIME = "/usr/bin/time"  # Debian: time
SCRATCH = tempfile.gettempdir()  # the scratch folder of the size being run
SCORE = b"C 4 1\n"
SETTINGS = ["--unit", "0.01", "--harmonics", "1"]
# A shard that no path of the list falls in: every path is read, hashed and
# its output name checked, and nothing is rendered.
EMPTY_SHARD = "12345/18446744073709551557"
SHARDS = 8


def load():
    return os.getloadavg()[0]


def report(what, seconds, peak_mb=None, extra=""):
    memory = f"  peak {peak_mb:8.1f} MB" if peak_mb is not None else " " * 19
    print(f"  {what:52s} {seconds:9.2f} s{memory}  load {load():5.1f}{extra}", flush=True)


def run_measured(command, env=None, peaks=None):
    """Wall time and peak resident set (MB) of `command`, which must succeed.
    The peak comes from GNU time, since a child of this Python would count
    this Python's own peak as its own (Linux keeps the largest resident set
    of the memory a process replaces by exec)."""
    noted = peaks or tempfile.mktemp(prefix="peak-", dir=SCRATCH)
    begin = time.perf_counter()
    if peaks is None:
        command = [GNU_TIME, "-f", "%M", "-o", noted, *command]
    subprocess.run(command, stdin=subprocess.DEVNULL, env=env, check=True)
    seconds = time.perf_counter() - begin
    with open(noted, encoding="ascii") as file:
        peak = max(int(line) for line in file) * 1024 / 1e6
    os.remove(noted)
    return seconds, peak


def write_inputs(folder, count):
    """`count` names of one one-note score, 1000 a folder; their paths."""
    os.makedirs(folder)
    score = os.path.join(folder, "score.txt")
    with open(score, "wb") as file:
        file.write(SCORE)
    paths = []
    for i in range(count):
        sub = os.path.join(folder, f"d{i // 1000:04d}")
        if i % 1000 == 0:
            os.mkdir(sub)
        path = os.path.join(sub, f"s{i:07d}.txt")
        os.link(score, path)
        paths.append(path)
    return paths


def write_list(path, inputs):
    with open(path, "wb") as listing:
        listing.write(b"".join(os.fsencode(p) + b"\n" for p in inputs))
    return path


def fresh(directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.mkdir(directory)


def manifest_statuses(paths):
    """input -> list of statuses, over every line of the manifests."""
    statuses = {}
    for path in paths:
        with open(path, "rb") as manifest:
            for line in manifest:
                record = json.loads(line)
                statuses.setdefault(record["input"], []).append(record["status"])
    return statuses


def count_lines(path):
    try:
        with open(path, "rb") as manifest:
            return sum(piece.count(b"\n") for piece in iter(lambda: manifest.read(1 << 20), b""))
    except FileNotFoundError:
        return 0


def measure_start(program, listing, out):
    seconds, peak = run_measured([program, "--quiet", "--out-dir", out, "--inputs-from", listing,
                                  "--shard", EMPTY_SHARD])
    report("start: read, hash, check names (an empty shard)", seconds, peak)
    seconds, peak = run_measured([program, "--quiet", "--out-dir", out, "--inputs-from",
                                  "/dev/null"])
    report("start with an empty list (the process alone)", seconds, peak)


def measure_long_list(program, count):
    """A shard of 100,000 of a list of `count` paths, of which it renders
    about count / 100,000 (the files do not exist: each fails at once):
    the memory and time that the list itself costs."""
    with tempfile.TemporaryDirectory(dir=SCRATCH) as scratch:
        listing = os.path.join(scratch, "list")
        with open(listing, "w", encoding="ascii") as file:
            file.write("".join(f"/srv/corpus/part{i % 100:03d}/song-{i:08d}.mid\n"
                               for i in range(count)))
        out = os.path.join(scratch, "out")
        os.mkdir(out)
        _, alone = run_measured([program, "--quiet", "--out-dir", out, "--inputs-from",
                                 "/dev/null"])
        command = [program, "--quiet", "--out-dir", out, "--inputs-from", listing, "--shard",
                   "0/100000"]
        begin = time.perf_counter()
        noted = os.path.join(scratch, "peak")
        subprocess.run([GNU_TIME, "-f", "%M", "-o", noted, *command], stdin=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)  # the missing files fail
        seconds = time.perf_counter() - begin
        with open(noted, encoding="ascii") as file:
            peak = int(file.read().split()[-1]) * 1024 / 1e6
        per_entry = (peak - alone) * 1e6 / count
        report(f"a shard of a {count}-line list ({os.path.getsize(listing) / 1e6:.0f} MB)",
               seconds, peak, f"  ({per_entry:.0f} bytes an entry beside the process)")


def measure_batch(program, listing, out, scratch, count):
    manifest = os.path.join(scratch, "batch.jsonl")
    seconds, peak = run_measured([program, "--quiet", "--jobs", str(CPUS), *SETTINGS, "--out-dir",
                                  out, "--inputs-from", listing, "--manifest", manifest])
    assert count_lines(manifest) == count
    report(f"one batch, --jobs {CPUS}, --manifest", seconds, peak,
           f"  ({1e6 * seconds / count:.1f} us an input)")
    os.remove(manifest)


def measure_parallel(program, listing, out, scratch, count):
    # Each shard through a wrapper that notes its peak, so that parallel's
    # own memory stays out of the figure.
    peaks = os.path.join(scratch, "peaks")
    wrapper = os.path.join(scratch, "melody-noting-peak")
    with open(wrapper, "w", encoding="utf-8") as script:
        script.write(f'#!/bin/sh\nexec {GNU_TIME} -a -o "{peaks}" -f %M "{program}" "$@"\n')
    os.chmod(wrapper, 0o755)
    recipe = os.path.join(HERE, "..", "examples", "corpus", "render_with_parallel.sh")
    environment = dict(os.environ, MELODY=wrapper, MELODY_JOBS=str(max(1, CPUS // SHARDS)),
                       PARALLEL=f"-j {SHARDS}", HOME=scratch)
    seconds, peak = run_measured(["sh", recipe, listing, out, str(SHARDS), *SETTINGS],
                                 env=environment, peaks=peaks)
    manifests = os.path.join(out, "manifests")
    written = sum(count_lines(os.path.join(manifests, name)) for name in os.listdir(manifests))
    assert written == count, written
    report(f"GNU parallel, {SHARDS} shards on {SHARDS} slots, --jobs {CPUS // SHARDS}", seconds,
           peak, "  (the largest shard)")
    shutil.rmtree(manifests)


def measure_dask(program, inputs, out, scratch, batch_size):
    import resource

    import distributed
    from melody import corpus

    workers, threads = 3, 1
    jobs = max(1, CPUS // workers)
    scheduler_file = os.path.join(scratch, "scheduler.json")
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), MELODY_PROGRAM=program)
    processes = []

    def start(*command):
        processes.append(subprocess.Popen(
            [sys.executable, "-m", *command], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment,
            start_new_session=True))

    start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
          "--dashboard-address", "127.0.0.1:0", "--scheduler-file", scheduler_file)
    try:
        while not os.path.exists(scheduler_file):
            time.sleep(0.01)
        for i in range(workers):
            start("distributed.cli.dask_worker", "--scheduler-file", scheduler_file, "--host",
                  "127.0.0.1", "--nthreads", str(threads), "--no-nanny", "--dashboard-address",
                  "127.0.0.1:0", "--name", f"million{i}")
        client = distributed.Client(scheduler_file=scheduler_file)
        client.wait_for_workers(workers)
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        begin = time.perf_counter()
        records = corpus.render(inputs, out, client=client, batch_size=batch_size, jobs=jobs,
                                unit=0.01, harmonics=1, program=program)
        seconds = time.perf_counter() - begin
        assert (records["status"] == "written").all()
        grown = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024 / 1e6
        del records
        client.close()
    finally:
        for process in reversed(processes):
            os.killpg(process.pid, signal.SIGTERM)
            process.wait()
    report(f"Dask, {workers} workers x {threads} thread, --jobs {jobs}, {batch_size} a task",
           seconds, None, f"  (the caller grew {grown:.0f} MB)")


def measure_resume(program, listing, out, scratch, count):
    """A batch stopped with SIGTERM at about half, run again with
    --skip-existing, then once more with everything done."""
    manifest = os.path.join(scratch, "resume.jsonl")
    command = [program, "--quiet", "--jobs", str(CPUS), *SETTINGS, "--out-dir", out,
               "--inputs-from", listing, "--manifest", manifest, "--skip-existing"]
    first = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    while first.poll() is None and count_lines(manifest) < count // 2:
        time.sleep(0.05)
    first.send_signal(signal.SIGTERM)  # SIGINT is ignored in a background job
    first.wait()
    done = count_lines(manifest)
    seconds, peak = run_measured(command)
    report(f"resumed after a stop at {done} of {count}", seconds, peak)
    seconds, peak = run_measured(command)
    report(f"run again with all {count} done (all skipped)", seconds, peak,
           f"  (half: {seconds / 2:.2f} s)")
    statuses = manifest_statuses([manifest])
    assert len(statuses) == count
    assert all(s.count("written") <= 1 for s in statuses.values())
    os.remove(manifest)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--sizes", default="10000,100000,1000000")
    parser.add_argument("--dask-sizes", default=None, help="default: --sizes")
    parser.add_argument("--batch-size", type=int, default=2000, help="inputs a Dask task")
    parser.add_argument("--dir", default="/dev/shm")
    parser.add_argument("--no-dask", action="store_true")
    parser.add_argument("--long-list", type=int, default=2000000,
                        help="paths in the list of the first figure; 0: none")
    arguments = parser.parse_args()
    program = os.path.abspath(arguments.program)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(program)), "python"))
    sizes = [int(size) for size in arguments.sizes.split(",")]
    dask_sizes = sizes if arguments.dask_sizes is None else [
        int(size) for size in arguments.dask_sizes.split(",")]
    print(f"{CPUS} CPUs, {os.uname().nodename}, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}",
          flush=True)
    global SCRATCH
    SCRATCH = arguments.dir
    if arguments.long_list:
        measure_long_list(program, arguments.long_list)
    for count in sizes:
        with tempfile.TemporaryDirectory(dir=arguments.dir) as scratch:
            SCRATCH = scratch
            begin = time.perf_counter()
            inputs = write_inputs(os.path.join(scratch, "corpus"), count)
            listing = write_list(os.path.join(scratch, "list"), inputs)
            print(f"{count} inputs (list of {os.path.getsize(listing) / 1e6:.1f} MB) made in "
                  f"{time.perf_counter() - begin:.1f} s", flush=True)
            out = os.path.join(scratch, "out")
            fresh(out)
            measure_start(program, listing, out)
            measure_batch(program, listing, out, scratch, count)
            fresh(out)
            measure_parallel(program, listing, out, scratch, count)
            if not arguments.no_dask and count in dask_sizes:
                fresh(out)
                measure_dask(program, inputs, out, scratch, arguments.batch_size)
            fresh(out)
            measure_resume(program, listing, out, scratch, count)
            begin = time.perf_counter()
        print(f"  (deleted in {time.perf_counter() - begin:.1f} s)", flush=True)


if __name__ == "__main__":
    main()
