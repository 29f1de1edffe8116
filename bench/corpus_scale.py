"""Scale figures for rendering a corpus: the program's batch on all cores,
Dask with three workers on the same cores, GNU parallel running shards, and
the per-input cost of a Dask task and of a shard process.

usage: /usr/bin/python3 bench/corpus_scale.py PROGRAM [--files N] [--repeat N]
                                              [--out-dir DIR]

Needs Debian's python3-dask, python3-distributed and parallel, so run it with
/usr/bin/python3. The corpus is generated (tests/support/corpus_files.py:
scores and MIDI files of 4 to 12 lines, about 5 s of sound each). Outputs go
to a fresh folder in --out-dir (default: /dev/shm, which leaves the disk out
of the figures), emptied before every run, so every run renders everything.
Prints one line per figure: seconds (best of --repeat runs) and files per
second.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
from corpus_files import fnv1a_64, write_corpus  # noqa: E402

CPUS = len(os.sched_getaffinity(0))


def fresh(directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.mkdir(directory)


def best_of(repeat, out_dir, run):
    best = float("inf")
    for _ in range(repeat):
        fresh(out_dir)
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def report(what, seconds, files):
    print(f"{what:58s} {seconds:8.3f} s  {files / seconds:9.0f} files/s", flush=True)


class DaskCluster:
    """A scheduler and `workers` worker processes of one thread on 127.0.0.1."""

    def __init__(self, directory, workers, program):
        self.processes = []
        scheduler_file = os.path.join(directory, "scheduler.json")
        environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path),
                           MELODY_PROGRAM=program)
        self.start(environment, "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                   "--port", "0", "--dashboard-address", "127.0.0.1:0",
                   "--scheduler-file", scheduler_file)
        while not os.path.exists(scheduler_file):
            time.sleep(0.01)
        for i in range(workers):
            self.start(environment, "distributed.cli.dask_worker", "--scheduler-file",
                       scheduler_file, "--host", "127.0.0.1", "--nthreads", "1", "--no-nanny",
                       "--dashboard-address", "127.0.0.1:0", "--name", f"bench{i}")
        import distributed
        self.client = distributed.Client(scheduler_file=scheduler_file)
        self.client.wait_for_workers(workers)

    def start(self, environment, *command):
        self.processes.append(subprocess.Popen(
            [sys.executable, "-m", *command], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment,
            start_new_session=True))

    def close(self):
        self.client.close()
        for process in reversed(self.processes):
            os.killpg(process.pid, signal.SIGTERM)
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--out-dir", default="/dev/shm")
    arguments = parser.parse_args()
    program = os.path.abspath(arguments.program)
    files = arguments.files
    repeat = arguments.repeat
    from melody import corpus

    with tempfile.TemporaryDirectory() as directory, \
            tempfile.TemporaryDirectory(dir=arguments.out_dir) as out_root:
        inputs = write_corpus(os.path.join(directory, "corpus"), files, seed=10000)
        listing = os.path.join(directory, "list")
        with open(listing, "w", encoding="utf-8") as file:
            file.write("".join(path + "\n" for path in inputs))
        out = os.path.join(out_root, "out")
        print(f"{files} generated files, {CPUS} CPUs, outputs in {arguments.out_dir}", flush=True)

        def batch():
            subprocess.run([program, "--quiet", "--jobs", str(CPUS), "--out-dir", out,
                            "--inputs-from", listing], check=True)
        single = best_of(repeat, out, batch)
        report(f"one batch, --jobs {CPUS}", single, files)
        seconds = sum(os.path.getsize(os.path.join(out, name)) - 44
                      for name in os.listdir(out)) / 88200
        print(f"  ({seconds:.0f} s of sound, {seconds * 88200 / 1e9:.2f} GB of WAV)")

        def with_manifest():
            subprocess.run([program, "--quiet", "--jobs", str(CPUS), "--out-dir", out,
                            "--inputs-from", listing, "--manifest",
                            os.path.join(out_root, "manifest.jsonl")], check=True)
        report(f"one batch, --jobs {CPUS}, with --manifest (SHA-256)",
               best_of(repeat, out, with_manifest), files)

        recipe = os.path.join(HERE, "..", "examples", "corpus", "render_with_parallel.sh")
        for shards, slots in ((3, 3), (CPUS, CPUS), (4 * CPUS, CPUS)):
            jobs = max(1, CPUS // slots)

            def parallel():
                environment = dict(os.environ, MELODY=program, MELODY_JOBS=str(jobs),
                                   PARALLEL=f"-j {slots}")
                subprocess.run(["sh", recipe, listing, out, str(shards)], check=True,
                               env=environment, stdin=subprocess.DEVNULL)
            report(f"GNU parallel, {shards} shards, {slots} slots, --jobs {jobs}",
                   best_of(repeat, out, parallel), files)

        start = time.perf_counter()
        cluster = DaskCluster(directory, 3, program)
        print(f"  (Dask scheduler and 3 workers up in {time.perf_counter() - start:.2f} s)")
        try:
            for batch_size in (100, 500):
                def dask():
                    records = corpus.render(inputs, out, client=cluster.client,
                                            batch_size=batch_size, jobs=max(1, CPUS // 3))
                    assert all(records["status"] == "written")
                report(f"Dask, 3 workers, --jobs {max(1, CPUS // 3)}, {batch_size} a task",
                       best_of(repeat, out, dask), files)

            # A task per input against a few large ones, on the same inputs.
            few = inputs[:600]
            timings = {}
            for batch_size in (1, 200):
                def dask_few():
                    corpus.render(few, out, client=cluster.client, batch_size=batch_size,
                                  jobs=1)
                timings[batch_size] = best_of(repeat, out, dask_few)
            overhead = (timings[1] - timings[200]) / len(few) * 3  # 3 workers at once
            print(f"{'Dask: a task per input, cost of each task beyond its render':58s} "
                  f"{1000 * overhead:8.2f} ms of a worker ({timings[1]:.2f} s against "
                  f"{timings[200]:.2f} s for {len(few)} inputs)", flush=True)
        finally:
            cluster.close()

        # A shard process that renders nothing still reads the list, hashes
        # every path and checks every output name.
        empty = next(k for k in range(10**6)
                     if all(fnv1a_64(os.fsencode(p)) % 10**6 != k for p in inputs))

        def empty_shard():
            subprocess.run([program, "--quiet", "--out-dir", out, "--inputs-from", listing,
                            "--shard", f"{empty}/1000000"], check=True)
        shard_cost = best_of(repeat, out, empty_shard)
        print(f"{'a shard process that renders none of the list':58s} "
              f"{1000 * shard_cost:8.2f} ms ({1e6 * shard_cost / files:.2f} us per listed input)",
              flush=True)

        def no_list():
            subprocess.run([program, "--quiet", "--out-dir", out, "--inputs-from", "/dev/null"],
                           check=True)
        print(f"{'a shard process with an empty list (the start alone)':58s} "
              f"{1000 * best_of(repeat, out, no_list):8.2f} ms", flush=True)


if __name__ == "__main__":
    main()
