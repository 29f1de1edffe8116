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
Runs every figure once a round, --repeat rounds, and prints the best and
the median of each.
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


def report(what, seconds):
    ordered = sorted(seconds)
    print(f"{what:58s} best {ordered[0]:7.3f} s  median {ordered[len(ordered) // 2]:7.3f} s",
          flush=True)


class DaskCluster:
    """A scheduler and `workers` worker processes of `threads` threads on
    127.0.0.1."""

    def __init__(self, directory, workers, program, threads):
        self.processes = []
        os.makedirs(directory)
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
                       scheduler_file, "--host", "127.0.0.1", "--nthreads", str(threads), "--no-nanny",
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


def interleaved(repeat, out, runs):
    """Round after round, every run once in each, so that the load of the
    machine weighs on them alike; the best and median of each."""
    times = {name: [] for name, _ in runs}
    for _ in range(repeat):
        for name, run in runs:
            fresh(out)
            begin = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - begin)
    for name, _ in runs:
        report(name, times[name])


def task_cost(repeat, out, cluster, inputs, corpus):
    """A task per input against a few large ones, on the same inputs."""
    per_task = {}
    for batch_size in (1, 200):
        per_task[batch_size] = []
        for _ in range(repeat):
            fresh(out)
            begin = time.perf_counter()
            corpus.render(inputs, out, client=cluster.client, batch_size=batch_size, jobs=1)
            per_task[batch_size].append(time.perf_counter() - begin)
    cost = (min(per_task[1]) - min(per_task[200])) / len(inputs) * 3  # 3 workers at once
    print(f"{'Dask: the cost of a task (a run of melody) beyond its render':58s} "
          f"{1000 * cost:8.2f} ms of a worker ({min(per_task[1]):.2f} s against "
          f"{min(per_task[200]):.2f} s for {len(inputs)} inputs)", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--out-dir", default="/dev/shm")
    arguments = parser.parse_args()
    program = os.path.abspath(arguments.program)
    files = arguments.files
    from melody import corpus

    with tempfile.TemporaryDirectory() as directory, \
            tempfile.TemporaryDirectory(dir=arguments.out_dir) as out_root:
        inputs = write_corpus(os.path.join(directory, "corpus"), files, seed=10000)
        listing = os.path.join(directory, "list")
        with open(listing, "w", encoding="utf-8") as file:
            file.write("".join(path + "\n" for path in inputs))
        out = os.path.join(out_root, "out")
        manifest = os.path.join(out_root, "manifest.jsonl")
        print(f"{files} generated files, {CPUS} CPUs, outputs in {arguments.out_dir}", flush=True)

        def batch(*options):
            return lambda: subprocess.run([program, "--quiet", "--jobs", str(CPUS), "--out-dir",
                                           out, "--inputs-from", listing, *options], check=True)

        recipe = os.path.join(HERE, "..", "examples", "corpus", "render_with_parallel.sh")

        def parallel(shards, slots):
            environment = dict(os.environ, MELODY=program, MELODY_JOBS=str(max(1, CPUS // slots)),
                               PARALLEL=f"-j {slots}")
            return lambda: subprocess.run(["sh", recipe, listing, out, str(shards)], check=True,
                                          env=environment, stdin=subprocess.DEVNULL)

        def dask(cluster, batch_size, jobs):
            def run():
                records = corpus.render(inputs, out, client=cluster.client,
                                        batch_size=batch_size, jobs=jobs)
                assert all(records["status"] == "written")
            return run

        share = max(1, CPUS // 3)
        baseline = [(f"one batch, --jobs {CPUS}", batch()),
                    (f"one batch, --jobs {CPUS}, --manifest (SHA-256)",
                     batch("--manifest", manifest))]
        interleaved(arguments.repeat, out, baseline + [
            (f"GNU parallel, 3 shards on 3 slots, --jobs {share}", parallel(3, 3)),
            (f"GNU parallel, {CPUS} shards on {CPUS} slots, --jobs 1", parallel(CPUS, CPUS)),
            (f"GNU parallel, {4 * CPUS} shards on {CPUS} slots, --jobs 1",
             parallel(4 * CPUS, CPUS)),
        ])
        seconds = sum(os.path.getsize(os.path.join(out, name)) - 44
                      for name in os.listdir(out)) / 88200
        print(f"  ({seconds:.0f} s of sound, {seconds * 88200 / 1e9:.2f} GB of WAV)")

        # One cluster at a time: two clients in one process slow each other.
        for threads, jobs in ((1, share), (share, 1)):
            start = time.perf_counter()
            cluster = DaskCluster(os.path.join(directory, f"dask{threads}"), 3, program, threads)
            print(f"  (a Dask scheduler and 3 workers of {threads} thread(s) up in "
                  f"{time.perf_counter() - start:.2f} s)", flush=True)
            try:
                interleaved(arguments.repeat, out, baseline + [
                    (f"Dask, 3 workers x {threads} threads, --jobs {jobs}, {size} a task",
                     dask(cluster, size, jobs)) for size in (500, 100)])
                if threads == 1:
                    task_cost(arguments.repeat, out, cluster, inputs[:600], corpus)
            finally:
                cluster.close()

        # A shard process that renders nothing still reads the list, hashes
        # every path and checks every output name.
        empty = next(k for k in range(10**6)
                     if all(fnv1a_64(os.fsencode(p)) % 10**6 != k for p in inputs))
        shard_cost = best_of(arguments.repeat, out, batch("--shard", f"{empty}/1000000"))
        print(f"{'a shard process that renders none of the list':58s} "
              f"{1000 * shard_cost:8.2f} ms ({1e6 * shard_cost / files:.2f} us per listed input)",
              flush=True)

        def no_list():
            subprocess.run([program, "--quiet", "--out-dir", out, "--inputs-from", "/dev/null"],
                           check=True)
        print(f"{'a melody process with an empty list (its start alone)':58s} "
              f"{1000 * best_of(arguments.repeat, out, no_list):8.2f} ms", flush=True)


if __name__ == "__main__":
    main()
