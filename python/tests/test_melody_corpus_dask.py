"""melody.corpus.render on real Dask clusters: a scheduler and three worker
processes on the loopback address, one of them killed with SIGKILL in the
middle of the call, and a local cluster."""
import concurrent.futures
import hashlib
import json
import os
import pathlib
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "support"))
from melody_testing import read_bytes  # noqa: E402
from corpus_files import write_corpus  # noqa: E402

import distributed  # noqa: E402
from melody import corpus  # noqa: E402

PROGRAM = os.environ["MELODY_PROGRAM"]
# Only a guard against a hang: nothing here waits for a set time.
PATIENCE = 300


def wait_until(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.01)


def as_records(result):
    return result.to_dict("records") if hasattr(result, "to_dict") else result


class OutputNames(unittest.TestCase):
    def test_each_input_s_output_is_where_the_program_writes_it(self):
        names = [".tune", "song.txt", "a.b.c", "noext", "..x", "x.", ".hidden.txt"]
        with tempfile.TemporaryDirectory() as scratch:
            inputs = []
            for name in names:
                inputs.append(os.path.join(scratch, name))
                with open(inputs[-1], "w", encoding="ascii") as score:
                    score.write("C 4 1\n")
            out = os.path.join(scratch, "out")
            os.mkdir(out)
            subprocess.run([PROGRAM, "--quiet", "--out-dir", out, *inputs], check=True)
            self.assertEqual(sorted(os.listdir(out)),
                             sorted(os.path.basename(corpus.output_path(p, out)) for p in inputs))


    def test_kept_folders_are_named_as_the_program_names_them(self):
        with tempfile.TemporaryDirectory() as scratch:
            inputs = write_corpus(os.path.join(scratch, "tree"), 16, nested=True)
            # Spelt as callers spell them: relative, with "." and "..".
            spelt = [os.path.relpath(p, scratch) for p in inputs[:8]]
            spelt += [os.path.join(scratch, "tree", "..", "tree", ".", os.path.relpath(p, os.path.join(scratch, "tree")))
                      for p in inputs[8:]]
            out = os.path.join(scratch, "out")
            for relative_to in (None, os.path.join(scratch, "tree", ".."), "tree/"):
                with self.subTest(relative_to=relative_to):
                    manifest = os.path.join(scratch, "manifest.jsonl")
                    options = (["--keep-folders"] if relative_to is None else
                               ["--relative-to", relative_to])
                    subprocess.run([PROGRAM, "--quiet", "--out-dir", out, *options, "--manifest",
                                    manifest, *spelt], check=True, cwd=scratch)
                    with open(manifest, encoding="utf-8") as lines:
                        written = [json.loads(line)["output"] for line in lines]
                    os.remove(manifest)
                    previous = os.getcwd()
                    os.chdir(scratch)
                    try:
                        root = relative_to if relative_to else corpus.common_folder(spelt)
                        self.assertEqual(sorted(written),
                                         sorted(corpus.output_path(p, out, root) for p in spelt))
                    finally:
                        os.chdir(previous)


class CorpusOnDask(unittest.TestCase):
    """Generated scores and MIDI files, each rendered alone for reference."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory()
        cls.inputs = write_corpus(os.path.join(cls.root.name, "corpus"), 300, seed=26,
                                  lines=(3, 8))
        cls.alone = {}

        def render_alone(path):
            output = os.path.join(cls.root.name, "alone", os.path.basename(path) + ".wav")
            subprocess.run([PROGRAM, "--quiet", "--jobs", "1", path, output], check=True)
            return path, read_bytes(output)

        os.mkdir(os.path.join(cls.root.name, "alone"))
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            cls.alone = dict(pool.map(render_alone, cls.inputs))

    @classmethod
    def tearDownClass(cls):
        cls.root.cleanup()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.out = os.path.join(self.dir.name, "out")
        os.mkdir(self.out)

    def assert_every_input_rendered_as_alone(self, inputs, records, statuses=("written",)):
        self.assertEqual([r["input"] for r in records], inputs)
        for record in records:
            path = record["input"]
            with self.subTest(input=path):
                self.assertIn(record["status"], statuses, record)
                self.assertEqual(record["output"], corpus.output_path(path, self.out))
                wav = read_bytes(record["output"])
                self.assertEqual(wav, self.alone[path])
                if record["status"] == "written":
                    self.assertEqual(record["sha256"], hashlib.sha256(wav).hexdigest())
                    self.assertEqual(record["samples"], (len(wav) - 44) // 2)
        # Besides the outputs, only the hidden temporary files of a render
        # killed on its way.
        for name in os.listdir(self.out):
            if not name.endswith(".wav"):
                self.assertRegex(name, r"^\..*\.tmp$")


class ThreeWorkerProcesses(CorpusOnDask):
    def start(self, *command):
        log = open(os.path.join(self.dir.name, f"log{len(self.processes)}"), "wb")
        self.addCleanup(log.close)
        environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path),
                           MELODY_PROGRAM=PROGRAM)
        # A session each, so that killing a worker's group takes its renders
        # with it, as a machine that goes down would.
        process = subprocess.Popen([sys.executable, "-m", *command], stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT, env=environment,
                                   start_new_session=True)
        self.processes.append(process)
        return process

    def stop_all(self):
        # Workers first, while the scheduler they say goodbye to is there.
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:  # a worker stuck on its way out
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def setUp(self):
        super().setUp()
        self.processes = []
        self.addCleanup(self.stop_all)
        scheduler_file = os.path.join(self.dir.name, "scheduler.json")
        self.start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                   "--dashboard-address", "127.0.0.1:0", "--scheduler-file", scheduler_file)
        wait_until(lambda: os.path.exists(scheduler_file), "the scheduler")
        self.workers = [
            self.start("distributed.cli.dask_worker", "--scheduler-file", scheduler_file,
                       "--host", "127.0.0.1", "--nthreads", "1", "--no-nanny",
                       "--dashboard-address", "127.0.0.1:0", "--name", f"worker{i}")
            for i in range(3)]
        self.client = distributed.Client(scheduler_file=scheduler_file, timeout=PATIENCE)
        self.addCleanup(self.client.close)
        self.client.wait_for_workers(3, timeout=PATIENCE)

    def test_a_worker_killed_in_the_middle_loses_no_input(self):
        generator = random.Random(7)
        inputs = list(self.inputs)
        # An input that no one writes until the worker is dead keeps its
        # batch running, so the kill always lands in the middle of the call.
        held = os.path.join(self.dir.name, "held.txt")
        os.mkfifo(held)
        position = generator.randrange(len(inputs))
        inputs.insert(position, held)
        self.alone[held] = self.alone[self.inputs[0]]
        batch_size = 10
        outcome = {}

        def call():
            try:
                outcome["records"] = as_records(corpus.render(
                    inputs, self.out, client=self.client, batch_size=batch_size, jobs=2))
            except BaseException as error:  # shown by the main thread
                outcome["error"] = error

        caller = threading.Thread(target=call)
        caller.start()
        held_key = f"-{position // batch_size:06d}"
        pids = self.client.run(os.getpid)

        def holder():
            for worker, keys in self.client.processing().items():
                if any(str(key).endswith(held_key) for key in keys):
                    return worker
            return None

        wait_until(lambda: holder() is not None, "the held batch to reach a worker")
        os.killpg(pids[holder()], signal.SIGKILL)
        # The score for the batch run again elsewhere: a file in the FIFO's
        # place for a render that opens it from now on, and written down the
        # FIFO for one already waiting there (a writer lets it in, and the
        # killed render's, which never reads again).
        score = read_bytes(self.inputs[0])
        placeholder = os.open(held, os.O_RDONLY | os.O_NONBLOCK)  # so the writer's open returns
        writer = os.open(held, os.O_WRONLY)
        replacement = os.path.join(self.dir.name, "replacement.txt")
        with open(replacement, "wb") as file:
            file.write(score)
        os.rename(replacement, held)
        os.write(writer, score)
        os.close(writer)
        os.close(placeholder)
        caller.join(PATIENCE)
        self.assertFalse(caller.is_alive())
        self.assertNotIn("error", outcome)
        self.assertEqual(sum(worker.poll() is None for worker in self.workers), 2)
        # What the dead worker finished is skipped when its batch runs again.
        self.assert_every_input_rendered_as_alone(inputs, outcome["records"],
                                                  ("written", "skipped"))


class PerformanceOptions(unittest.TestCase):
    def test_a_batch_carries_the_switches_the_channels_and_the_labels_to_the_program(self):
        played = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                              "data", "played.mid")
        cases = [({"performance": True, "channels": 2, "labels": True},
                  ["--performance", "--channels", "2", "--labels"]),
                 ({"instruments": True, "labels": True}, ["--instruments", "--labels"])]
        outputs = []
        for keywords, options in cases:
            with self.subTest(options=options), tempfile.TemporaryDirectory() as scratch:
                alone = os.path.join(scratch, "alone.wav")
                subprocess.run([PROGRAM, "--quiet", *options, played, alone], check=True)
                out = os.path.join(scratch, "out")
                os.mkdir(out)
                [record] = corpus.render_batch([played], out, program=PROGRAM, jobs=2,
                                               **keywords)
                self.assertEqual(record["status"], "written", record["message"])
                self.assertEqual(read_bytes(record["output"]), read_bytes(alone))
                outputs.append(read_bytes(alone))
                self.assertEqual(record["labels"], os.path.join(out, "played.notes.csv"))
                self.assertEqual(read_bytes(record["labels"]),
                                 read_bytes(os.path.join(scratch, "alone.notes.csv")))
                self.assertEqual(record["labels_sha256"],
                                 hashlib.sha256(read_bytes(record["labels"])).hexdigest())
        self.assertNotEqual(outputs[0], outputs[1])  # the switches reached the program
        for keywords, error in (({"channels": 3}, ValueError), ({"channels": True}, TypeError),
                                ({"performance": 1}, TypeError), ({"labels": "yes"}, TypeError),
                                ({"instruments": None}, TypeError)):
            with self.subTest(keywords=keywords), tempfile.TemporaryDirectory() as scratch:
                with self.assertRaises(error):
                    corpus.render([played], scratch, client=object(), **keywords)
                self.assertEqual(os.listdir(scratch), [])

    def test_a_batch_carries_the_stems_to_the_program(self):
        band = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                            "ode_to_joy_band.mid")
        with tempfile.TemporaryDirectory() as scratch:
            alone = os.path.join(scratch, "alone")
            subprocess.run([PROGRAM, "--quiet", "--stems", alone, "--stem-by", "track", band,
                            os.path.join(scratch, "band.wav")], check=True)
            out, stems = os.path.join(scratch, "out"), os.path.join(scratch, "stems")
            os.mkdir(out)
            [record] = corpus.render_batch([band], out, program=PROGRAM, jobs=2, stems=stems,
                                           stem_by="track")
            self.assertEqual(record["status"], "written", record["message"])
            self.assertEqual([stem["group"] for stem in record["stems"]],
                             sorted(name[len("band."):-len(".wav")] for name in os.listdir(alone)))
            for stem in record["stems"]:
                self.assertEqual(stem["path"],
                                 os.path.join(stems, f"ode_to_joy_band.{stem['group']}.wav"))
                self.assertEqual(read_bytes(stem["path"]),
                                 read_bytes(os.path.join(alone, f"band.{stem['group']}.wav")))
                self.assertEqual(stem["sha256"],
                                 hashlib.sha256(read_bytes(stem["path"])).hexdigest())
        for keywords in ({"stems": "s", "keep_folders": True}, {"stems": "s", "stem_by": "bar"},
                         {"stem_by": 3}):
            with self.subTest(keywords=keywords), tempfile.TemporaryDirectory() as scratch:
                with self.assertRaises(ValueError):
                    corpus.render([band], scratch, client=object(), **keywords)
                self.assertEqual(os.listdir(scratch), [])


class LocalCluster(CorpusOnDask):
    def test_a_local_cluster_renders_every_input_and_records_the_failures(self):
        inputs = self.inputs[:80]
        self.out = os.path.join(self.dir.name, "made", "out")  # made with its parent
        bad = os.path.join(self.dir.name, "bad.txt")
        with open(bad, "w", encoding="ascii") as score:
            score.write("C 4 1\nH 4 1\n")
        missing = os.path.join(self.dir.name, "missing.mid")
        with mock.patch.dict(sys.modules, {"pandas": None}):  # a list where pandas is missing
            records = corpus.render(inputs + [bad, missing], self.out, batch_size=16)
        self.assertIsInstance(records, list)
        self.assert_every_input_rendered_as_alone(inputs, records[:-2])
        self.assertEqual([(r["input"], r["status"], r["message"]) for r in records[-2:]], [
            (bad, "failed", 'Line 2: unknown note "H"'),
            (missing, "failed", f'cannot open "{missing}" (No such file or directory)')])
        again = corpus.render(inputs, self.out, batch_size=16)
        try:
            import pandas
        except ImportError:
            pandas = None
        if pandas is not None:
            self.assertIsInstance(again, pandas.DataFrame)
            self.assertEqual(list(again.columns), list(corpus.FIELDS))
        self.assert_every_input_rendered_as_alone(inputs, as_records(again), ("skipped",))

    def test_a_tree_whose_files_share_names_renders_whole_with_the_folders_kept(self):
        inputs = write_corpus(os.path.join(self.dir.name, "tree"), 40, seed=27, nested=True)
        alone = {}
        for path in inputs:
            output = os.path.join(self.dir.name, "alone.wav")
            subprocess.run([PROGRAM, "--quiet", "--jobs", "1", path, output], check=True)
            alone[path] = read_bytes(output)
        with self.assertRaisesRegex(ValueError, "would both be written to"):
            corpus.render(inputs, self.out)
        # Batches of a few, each given the common folder of all the inputs.
        records = as_records(corpus.render(inputs, self.out, batch_size=6, keep_folders=True))
        root = os.path.join(self.dir.name, "tree")
        self.assertEqual([r["output"] for r in records],
                         [os.path.join(self.out, os.path.splitext(os.path.relpath(p, root))[0] +
                                       ".wav") for p in inputs])
        self.assertEqual({r["status"] for r in records}, {"written"})
        self.assertEqual({tuple(r["notices"]) for r in records}, {()})
        for record, path in zip(records, inputs):
            self.assertEqual(read_bytes(record["output"]), alone[path], path)
        # The program's own batch writes the same names.
        listing = os.path.join(self.dir.name, "list")
        with open(listing, "w", encoding="utf-8") as names:
            names.write("".join(p + "\n" for p in inputs))
        manifest = os.path.join(self.dir.name, "manifest.jsonl")
        subprocess.run([PROGRAM, "--quiet", "--out-dir", self.out, "--keep-folders",
                        "--skip-existing", "--inputs-from", listing, "--manifest", manifest],
                       check=True)
        with open(manifest, encoding="utf-8") as lines:
            program = [json.loads(line) for line in lines]
        self.assertEqual({(r["output"], r["status"]) for r in program},
                         {(r["output"], "skipped") for r in records})

    def test_flac_outputs_are_the_programs_and_say_their_format(self):
        inputs = self.inputs[:12]
        for sample_format in ("s16", "s24"):
            with self.subTest(sample_format=sample_format):
                out = os.path.join(self.dir.name, sample_format)
                records = as_records(corpus.render(inputs, out, batch_size=4, format="flac",
                                                   sample_format=sample_format))
                for record in records:
                    path = record["input"]
                    output = corpus.output_path(path, out, format="flac")
                    self.assertEqual((record["status"], record["output"], record["format"],
                                      record["sample_format"]),
                                     ("written", output, "flac", sample_format))
                    alone = os.path.join(self.dir.name, "alone.flac")
                    subprocess.run([PROGRAM, "--quiet", "--sample-format", sample_format, path,
                                    alone], check=True)
                    flac = read_bytes(output)
                    self.assertEqual(flac, read_bytes(alone))
                    self.assertEqual(record["sha256"], hashlib.sha256(flac).hexdigest())
                again = as_records(corpus.render(inputs, out, format="flac",
                                                 sample_format=sample_format))
                self.assertEqual({r["status"] for r in again}, {"skipped"})

    def test_what_cannot_be_run_is_refused_or_recorded(self):
        cases = [
            (dict(unit=0), ValueError), (dict(unit=float("nan")), ValueError),
            (dict(unit="0.25"), TypeError), (dict(harmonics=513), ValueError),
            (dict(harmonics=2.0), TypeError), (dict(batch_size=0), ValueError),
            (dict(format="ogg"), ValueError), (dict(sample_format="s8"), ValueError),
            (dict(format="flac", sample_format="f32"), ValueError),
        ]
        for settings, error in cases:
            with self.subTest(settings=settings):
                with self.assertRaises(error):
                    corpus.render(self.inputs[:1], self.out, **settings)
        twin = os.path.join(self.dir.name, os.path.basename(self.inputs[0]))
        with self.assertRaisesRegex(ValueError, "would both be written to"):
            corpus.render([self.inputs[0], twin], os.path.join(self.dir.name, "unmade"))
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "unmade")))
        with self.assertRaises(NotADirectoryError):
            corpus.render(self.inputs[:1], self.inputs[0])
        # A NUL would split the program's list: refused before anything runs.
        for call in (corpus.render, corpus.render_batch):
            with self.subTest(call=call.__name__):
                with self.assertRaisesRegex(ValueError, "embedded null byte"):
                    call([self.inputs[0] + "\0" + self.inputs[1]], self.out)
        records = corpus.render_batch(self.inputs[:2], self.out, program="/nonexistent/melody")
        self.assertEqual([r["status"] for r in records], ["failed", "failed"])
        self.assertIn("cannot run /nonexistent/melody", records[0]["message"])
        self.assertEqual(os.listdir(self.out), [])

    def test_one_path_and_numpy_s_numbers_are_taken_as_they_are_given(self):
        import numpy as np
        path = self.inputs[0]
        cases = [
            ("a str", path, {}),
            ("bytes", os.fsencode(path), {}),
            ("a path object", pathlib.Path(path), {}),
            ("numpy's numbers", [path], dict(unit=np.float32(0.25), harmonics=np.int64(8),
                                             batch_size=np.int64(4), jobs=np.int32(1))),
        ]
        for name, inputs, settings in cases:
            with self.subTest(name):
                out = os.path.join(self.dir.name, name)
                os.mkdir(out)
                records = as_records(corpus.render(inputs, out, **settings))
                self.assertEqual([(r["input"], r["status"]) for r in records],
                                 [(path, "written")])
                self.assertEqual(read_bytes(corpus.output_path(path, out)), self.alone[path])

    def test_the_local_cluster_listens_on_the_loopback_address_without_a_dashboard(self):
        # A stand-in for the program that, while the call runs, looks up what
        # the calling process listens on and asks each for the dashboard,
        # then runs the program.
        report = os.path.join(self.dir.name, "listening.json")
        program = os.path.join(self.dir.name, "melody")
        with open(program, "w") as script:
            script.write(f"#!{sys.executable}\n" + LISTENING_REPORT.format(
                report=report, program=PROGRAM))
        os.chmod(program, 0o755)
        for dashboard in (None, "127.0.0.1:0"):
            with self.subTest(dashboard=dashboard):
                records = as_records(corpus.render(self.inputs[:1], self.out, program=program,
                                                   skip_existing=False,
                                                   dashboard_address=dashboard))
                self.assertEqual(records[0]["status"], "written", records)
                with open(report) as file:
                    listening = json.load(file)
                self.assertTrue(listening)
                for address, port, status in listening:
                    self.assertIn(address, ("127.0.0.1", "::1"), listening)
                self.assertEqual(any(status == 200 for _, _, status in listening),
                                 dashboard is not None, listening)

    def test_a_program_that_dies_leaves_records_that_quote_no_unrelated_line(self):
        # A stand-in that records its arguments, writes the first input's
        # line, says something about it and is killed.
        arguments = os.path.join(self.dir.name, "arguments.json")
        program = os.path.join(self.dir.name, "melody")
        with open(program, "w") as script:
            script.write(f"#!{sys.executable}\n" + DYING_PROGRAM.format(arguments=arguments))
        os.chmod(program, 0o755)
        inputs = self.inputs[:3]
        cases = [({}, []), (dict(unit=0.5, harmonics=3), ["--unit", "0.5", "--harmonics", "3"])]
        for settings, passed in cases:
            with self.subTest(settings=settings):
                records = corpus.render_batch(inputs, self.out, program=program, jobs=2,
                                              **settings)
                self.assertEqual([(r["status"], r["message"]) for r in records],
                                 [("written", None)] + [("failed", "melody ended on signal 9")] * 2)
                with open(arguments) as file:
                    given = json.load(file)
                self.assertEqual([a for a in given if a in ("--unit", "--harmonics")],
                                 passed[::2])
                for option, value in zip(passed[::2], passed[1::2]):
                    self.assertEqual(given[given.index(option) + 1], value)


    def test_a_program_that_stops_quotes_the_line_that_says_why(self):
        # A stand-in that says something about an input, then why it stops.
        program = os.path.join(self.dir.name, "melody")
        with open(program, "w") as script:
            script.write(f"#!{sys.executable}\n" + REFUSING_PROGRAM)
        os.chmod(program, 0o755)
        records = corpus.render_batch(self.inputs[:2], self.out, program=program, jobs=1)
        self.assertEqual([(r["status"], r["message"]) for r in records],
                         [("failed", "melody ended with status 2: melody: the reason")] * 2)


REFUSING_PROGRAM = """
import sys
print("melody: a.mid: dropped 3 notes on the percussion channel", file=sys.stderr)
print("melody: the reason", file=sys.stderr)
sys.exit(2)
"""


LISTENING_REPORT = """
import json, os, socket, urllib.request
inodes = set()
parent = os.getppid()
for fd in os.listdir(f"/proc/{{parent}}/fd"):
    try:
        link = os.readlink(f"/proc/{{parent}}/fd/{{fd}}")
    except OSError:
        continue
    if link.startswith("socket:["):
        inodes.add(link[len("socket:["):-1])
found = []
for table, family in (("tcp", socket.AF_INET), ("tcp6", socket.AF_INET6)):
    with open(f"/proc/net/{{table}}") as lines:
        next(lines)
        for line in lines:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:  # listening, and the caller's
                address, port = fields[1].split(":")
                raw = bytes.fromhex(address)
                raw = b"".join(raw[i:i + 4][::-1] for i in range(0, len(raw), 4))
                found.append([socket.inet_ntop(family, raw), int(port, 16)])
for entry in found:
    host = entry[0] if ":" not in entry[0] else f"[{{entry[0]}}]"
    try:
        entry.append(urllib.request.urlopen(f"http://{{host}}:{{entry[1]}}/status",
                                            timeout=60).status)
    except Exception as error:
        entry.append(getattr(error, "code", None))
with open({report!r}, "w") as report:
    json.dump(found, report)
os.execv({program!r}, [{program!r}, *__import__("sys").argv[1:]])
"""

DYING_PROGRAM = """
import json, os, signal, sys
with open({arguments!r}, "w") as file:
    json.dump(sys.argv[1:], file)
first = sys.stdin.buffer.read().split(b"\\0")[0].decode()
out = sys.argv[sys.argv.index("--out-dir") + 1]
print(json.dumps({{"input": first, "output": os.path.join(out, "x.wav"), "status": "written",
                  "samples": 1, "seconds": 1 / 44100, "sha256": "0" * 64, "message": None}}),
      flush=True)
print("melody: --unit does not apply to MIDI files, which give their own timing (x.mid)",
      file=sys.stderr, flush=True)
os.kill(os.getpid(), signal.SIGKILL)
"""


if __name__ == "__main__":
    unittest.main()
