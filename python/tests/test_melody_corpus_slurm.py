"""The Slurm job-array recipe under a real Slurm: a one-node cluster on the
loopback address renders a generated corpus of scores and MIDI files with
`sbatch --array`, a task cancelled with scancel in the middle of its shard
and submitted again, and one shard under srun."""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "support"))
from melody_testing import read_bytes  # noqa: E402
from corpus_files import fnv1a_64, write_corpus  # noqa: E402
from slurm_cluster import SlurmCluster, missing_programs  # noqa: E402

PROGRAM = os.environ["MELODY_PROGRAM"]
RECIPE = os.path.join(os.environ["MELODY_CORPUS_RECIPES"], "render_slurm_array.sh")
TASKS = 5
# The recipe asks for 8 CPUs and 512 MB a CPU a task: all five tasks fit at once.
CPUS, MEMORY_MB = TASKS * 8, TASKS * 8 * 512
# Only a guard against a hang: nothing here waits for a set time.
PATIENCE = 300


def read_manifest(path):
    """The records of a manifest, checking that each line is one whole object."""
    with open(path, "rb") as manifest:
        lines = manifest.read().split(b"\n")
    assert lines[-1] == b"", "the last line ends in a line feed"
    return [json.loads(line) for line in lines[:-1]]


def count_lines(path):
    try:
        with open(path, "rb") as manifest:
            return manifest.read().count(b"\n")
    except FileNotFoundError:
        return 0


def wait_until(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.02)


def shard_of(path, shards=TASKS):
    return fnv1a_64(os.fsencode(path)) % shards


def output_of(directory, path):
    return os.path.join(directory, os.path.splitext(os.path.basename(path))[0] + ".wav")


class RecipeOnSlurm(unittest.TestCase):
    """One cluster for the class; a corpus of 520 files, each rendered alone."""

    @classmethod
    def setUpClass(cls):
        missing = missing_programs()
        if missing:
            message = f"Slurm or munge missing (Debian: slurm-wlm, munge): {missing}"
            if os.environ.get("CI") == "true":
                raise AssertionError(message)
            raise unittest.SkipTest(message)
        cls.root = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.root.cleanup)
        cls.inputs = write_corpus(os.path.join(cls.root.name, "corpus"), 520, seed=38,
                                  lines=(3, 8))
        os.mkdir(os.path.join(cls.root.name, "alone"))

        def render_alone(path):
            output = os.path.join(cls.root.name, "alone", os.path.basename(path) + ".wav")
            subprocess.run([PROGRAM, "--quiet", "--jobs", "1", path, output], check=True)
            return path, read_bytes(output)

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            cls.alone = dict(pool.map(render_alone, cls.inputs))
        os.chmod(cls.root.name, 0o755)  # munged's socket is below it
        os.mkdir(os.path.join(cls.root.name, "cluster"))
        cls.cluster = SlurmCluster(os.path.join(cls.root.name, "cluster"), CPUS, MEMORY_MB)
        cls.cluster.__enter__()
        cls.addClassCleanup(cls.cluster.stop)

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.out = self.path("out")
        # Jobs run in the folder they were submitted from, and their
        # standard output (slurm-JOB_TASK.out) goes there.
        self.environment = dict(self.cluster.environment, MELODY=PROGRAM)

    def path(self, *names):
        return os.path.join(self.dir.name, *names)

    def write_list(self, inputs):
        listing = self.path("list")
        with open(listing, "wb") as file:
            file.write(b"".join(os.fsencode(p) + b"\n" for p in inputs))
        return listing

    def sbatch(self, *arguments):
        return self.cluster.run(["sbatch", *arguments], check=False, cwd=self.dir.name,
                                env=self.environment)

    def manifest(self, task):
        return os.path.join(self.out, "manifests", f"shard-{task}-of-{TASKS}.jsonl")

    def assert_outputs_are_the_single_renders(self, inputs, alone):
        self.assertEqual(sorted(os.listdir(self.out)),
                         sorted([os.path.basename(output_of(self.out, p)) for p in inputs]
                                + ["manifests"]))
        for path in inputs:
            self.assertEqual(read_bytes(output_of(self.out, path)), alone[path], path)

    def assert_each_input_written_once(self, inputs, unrecorded=()):
        """From the manifests: each task wrote only its shard, and every input
        was written exactly once across the tasks (those `unrecorded` without
        their line)."""
        written = list(unrecorded)
        for task in range(TASKS):
            records = read_manifest(self.manifest(task))
            for record in records:
                self.assertEqual(shard_of(record["input"]), task, record)
                self.assertIn(record["status"], ("written", "skipped"), record)
            written += [r["input"] for r in records if r["status"] == "written"]
        self.assertEqual(sorted(written), sorted(inputs))

    def slurm_output(self):
        text = []
        for name in sorted(os.listdir(self.dir.name)):
            if name.startswith("slurm-"):
                text.append(name + ": " + read_bytes(self.path(name)).decode(errors="replace"))
        return "\n".join(text)

    def test_an_array_renders_every_input_once_as_a_single_render_would(self):
        listing = self.write_list(self.inputs)
        result = self.sbatch(f"--array=0-{TASKS - 1}", "--wait", RECIPE, listing, self.out)
        self.assertEqual(result.returncode, 0, result.stderr + self.slurm_output())
        self.assertEqual(sorted(os.listdir(os.path.join(self.out, "manifests"))),
                         sorted(os.path.basename(self.manifest(k)) for k in range(TASKS)))
        self.assert_each_input_written_once(self.inputs)
        self.assert_outputs_are_the_single_renders(self.inputs, self.alone)

    def test_a_tree_whose_files_share_names_renders_whole_with_the_folders_kept(self):
        tree = self.path("tree")
        inputs = write_corpus(tree, 40, seed=39, nested=True)
        alone = {}
        for path in inputs:
            subprocess.run([PROGRAM, "--quiet", "--jobs", "1", path, self.path("alone.wav")],
                           check=True)
            alone[path] = read_bytes(self.path("alone.wav"))
        listing = self.write_list(inputs)
        result = self.sbatch(f"--array=0-{TASKS - 1}", "--wait", RECIPE, listing, self.out,
                             "--keep-folders")
        self.assertEqual(result.returncode, 0, result.stderr + self.slurm_output())
        self.assert_each_input_written_once(inputs)
        for path in inputs:
            output = os.path.join(self.out, os.path.splitext(os.path.relpath(path, tree))[0] + ".wav")
            self.assertEqual(read_bytes(output), alone[path], path)

    def test_a_cancelled_task_submitted_again_completes_the_corpus_rendering_nothing_twice(self):
        # An input that no one writes keeps task 2 running, with the rest of
        # its shard rendered around it, until it is cancelled.
        held = self.path("held-0.txt")
        for number in range(1000):
            held = self.path(f"held-{number}.txt")
            if shard_of(held) == 2:
                break
        os.mkfifo(held)
        inputs = list(self.inputs)
        inputs.insert(len(inputs) // 2, held)
        listing = self.write_list(inputs)
        result = self.sbatch("--parsable", f"--array=0-{TASKS - 1}", RECIPE, listing, self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        job = result.stdout.strip().split(";")[0]
        wait_until(lambda: count_lines(self.manifest(2)) > 0, "task 2 to render some")
        self.cluster.run(["scancel", f"{job}_2"])
        wait_until(lambda: self.cluster.run(["squeue", "--noheader", f"--jobs={job}"],
                                            check=False).stdout.strip() == "",
                   "the array to end")
        state = self.cluster.run(["scontrol", "show", "job", f"{job}_2"]).stdout
        self.assertIn("JobState=CANCELLED", state)
        first_run = read_manifest(self.manifest(2))
        ours = [p for p in inputs if shard_of(p) == 2]
        self.assertLess(len(first_run), len(ours))
        # The held input becomes a score, and task 2 alone is submitted again.
        score = self.inputs[0]
        os.rename(self.write_copy(score), held)
        alone = dict(self.alone, **{held: self.alone[score]})
        result = self.sbatch("--array=2", f"--export=ALL,SHARDS={TASKS}", "--wait", RECIPE,
                             listing, self.out)
        self.assertEqual(result.returncode, 0, result.stderr + self.slurm_output())
        second_run = read_manifest(self.manifest(2))[len(first_run):]
        self.assertEqual(sorted(r["input"] for r in second_run), sorted(ours))
        skipped = {r["input"] for r in second_run if r["status"] == "skipped"}
        self.assertEqual(skipped & {r["input"] for r in second_run if r["status"] == "written"},
                         set())
        recorded = {r["input"] for r in first_run}
        self.assertLessEqual(recorded, skipped)
        # An output renamed into place as the signal came has no line: it is
        # whole, and found done the second time. At most one a job thread.
        unrecorded = skipped - recorded
        self.assertLessEqual(len(unrecorded), 8)
        self.assertNotIn(held, skipped)
        self.assert_each_input_written_once(inputs, unrecorded)
        self.assert_outputs_are_the_single_renders(inputs, alone)

    def write_copy(self, path):
        copy = self.path("copy")
        with open(copy, "wb") as file:
            file.write(read_bytes(path))
        return copy

    def test_a_shard_under_srun_gives_the_same_outputs(self):
        listing = self.write_list(self.inputs)
        os.makedirs(os.path.join(self.out, "manifests"))
        result = self.cluster.run(
            ["srun", "--ntasks=1", "--cpus-per-task=4", PROGRAM, "--quiet", "--jobs", "4",
             "--out-dir", self.out, "--inputs-from", listing, "--shard", f"3/{TASKS}",
             "--manifest", self.manifest(3)], check=False, cwd=self.dir.name)
        self.assertEqual(result.returncode, 0, result.stderr)
        ours = [p for p in self.inputs if shard_of(p) == 3]
        records = read_manifest(self.manifest(3))
        self.assertEqual(sorted(r["input"] for r in records if r["status"] == "written"),
                         sorted(ours))
        self.assert_outputs_are_the_single_renders(ours, self.alone)


if __name__ == "__main__":
    unittest.main()
