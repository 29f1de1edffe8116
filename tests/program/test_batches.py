"""End-to-end tests of the melody program: batches of inputs into a folder of
outputs."""
import ctypes
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from host_inputs import HOST_INPUTS, expected_notices  # noqa: E402
from melody_testing import EXAMPLES, ODE, SCALE, STALL_SHIM, run, read_bytes, ProgramTest, limit_file_size, copies_of, read_number_when_there, SUMMARY  # noqa: E402

libc = ctypes.CDLL(None, use_errno=True)



def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class Batches(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.out = os.path.join(self.dir.name, "out")
        os.mkdir(self.out)

    def alone(self, music):
        output = os.path.join(self.dir.name, "alone.wav")
        self.assertEqual(run(music, output).returncode, 0)
        return read_bytes(output)

    def test_every_input_is_written_as_if_rendered_alone(self):
        inputs = [os.path.join(EXAMPLES, name + ".txt")
                  for name in ("ode_to_joy", "c_major_scale", "accidentals")]
        for jobs in ("1", "2", "8"):
            with self.subTest(jobs=jobs):
                result = run("--out-dir", self.out, "--jobs", jobs, *inputs)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(SUMMARY.fullmatch(result.stderr).group(1, 2), ("3", "0"))
                for music in inputs:
                    name = os.path.basename(music)[:-4] + ".wav"
                    self.assertEqual(read_bytes(os.path.join(self.out, name)), self.alone(music))

    def test_an_output_is_named_after_its_input_without_the_extension(self):
        folder = os.path.join(self.dir.name, "v1.0")
        os.mkdir(folder)
        cases = [("song.txt", "song.wav"), ("a.b.txt", "a.b.wav"), ("plain", "plain.wav"),
                 # A leading dot starts a hidden name, not an extension.
                 (".intro", ".intro.wav"), (".outro", ".outro.wav"), (".x.txt", ".x.wav")]
        inputs = copies_of(SCALE, folder, [name for name, _ in cases])
        result = run("--out-dir", self.out, *inputs)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.out)), sorted(output for _, output in cases))

    def test_a_bad_input_is_reported_by_name_and_the_others_are_written(self):
        bad = os.path.join(self.dir.name, "bad.txt")
        with open(bad, "w", encoding="ascii") as music:
            music.write("C 4 1\nH 4 1\n")
        missing = os.path.join(self.dir.name, "missing.txt")
        result = run("--out-dir", self.out, bad, SCALE, missing, ODE)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines(keepends=True)
        self.assertEqual(sorted(lines[:2]), sorted([
            f'melody: {bad}: Line 2: unknown note "H"\n',
            f'melody: {missing}: cannot open "{missing}" '
            '(No such file or directory)\n']))
        summary = SUMMARY.fullmatch(lines[2])
        self.assertEqual(summary.group(1, 2, 3), ("2", "2", "40.500"))
        self.assertEqual(sorted(os.listdir(self.out)), ["c_major_scale.wav", "ode_to_joy.wav"])

    def test_files_that_fail_to_write_keep_their_old_outputs_and_the_others_are_replaced(self):
        # Under a 1 MB file size limit the Ode to Joy (2.8 MB) fails to
        # write and the two short examples do not.
        short = [SCALE, os.path.join(EXAMPLES, "accidentals.txt")]
        long = [ODE, *copies_of(ODE, self.dir.name, ["long_copy.txt"])]
        expected = {os.path.basename(music)[:-4] + ".wav": self.alone(music) for music in short}
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                old = {}
                for music in short + long:
                    name = os.path.basename(music)[:-4] + ".wav"
                    old[name] = f"old {name} {jobs}".encode()
                    with open(os.path.join(self.out, name), "wb") as out:
                        out.write(old[name])
                result = run("--out-dir", self.out, "--jobs", jobs, *short, *long,
                             preexec_fn=limit_file_size(1 << 20))
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.splitlines(keepends=True)
                self.assertEqual(sorted(lines[:2]), sorted(
                    f'melody: {music}: cannot write "{self.out}/{os.path.basename(music)[:-4]}'
                    '.wav" (File too large)\n' for music in long))
                self.assertEqual(SUMMARY.fullmatch(lines[2]).group(1, 2, 3), ("2", "2", "14.000"))
                self.assertEqual(sorted(os.listdir(self.out)), sorted(old))
                for name, content in old.items():
                    self.assertEqual(read_bytes(os.path.join(self.out, name)),
                                     expected.get(name, content), name)

    def test_a_batch_that_cannot_start_is_refused_before_anything_is_rendered(self):
        first = os.path.join(self.dir.name, "a")
        second = os.path.join(self.dir.name, "b")
        os.mkdir(first)
        os.mkdir(second)
        inputs = copies_of(SCALE, first, ["tune.txt"]) + copies_of(ODE, second, ["tune.text"])
        below_a_file = os.path.join(SCALE, "out")
        cases = [
            (["--out-dir", self.out, SCALE, *inputs], 2,
             f'melody: inputs "{inputs[0]}" and "{inputs[1]}" would both be written to '
             f'"{self.out}/tune.wav"\n'
             f'melody: --keep-folders writes them apart, each at its input\'s folder under '
             f'{self.out}/\n'),
            (["--out-dir", below_a_file, SCALE], 1,
             f'melody: cannot create directory "{below_a_file}" (Not a directory)\n'),
            (["--out-dir", SCALE, SCALE], 1, f'melody: cannot write to "{SCALE}" (Not a directory)\n'),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual((result.returncode, result.stderr), (status, message))
                self.assertEqual(os.listdir(self.out), [])

    def test_every_clash_is_listed_once_in_one_refusal(self):
        folders = [os.path.join(self.dir.name, "in", *parts)
                   for parts in (("a",), ("b",), ("b", "deep"), ("c",))]
        for folder in folders:
            os.makedirs(folder)
        inputs = (copies_of(SCALE, folders[0], ["x.txt", "y.txt"]) +
                  copies_of(SCALE, folders[1], ["x.mid"]) +
                  copies_of(SCALE, folders[2], ["x.txt", "y.txt"]) +
                  copies_of(SCALE, folders[3], ["z.txt", "x.txt"]))
        # Each later input of an output with the first input that has it:
        # x thrice after its first, y once, and z alone is no clash.
        pairs = [(0, 2), (0, 3), (1, 4), (0, 6)]
        result = run("--out-dir", self.out, *inputs)
        expected = "".join(f'melody: inputs "{inputs[a]}" and "{inputs[b]}" would both be written '
                           f'to "{self.out}/{os.path.basename(inputs[b])[0]}.wav"\n'
                           for a, b in pairs)
        hint = (f"melody: --keep-folders writes them apart, each at its input's folder under "
                f"{self.out}/\n")
        self.assertEqual((result.returncode, result.stderr), (2, expected + hint))
        self.assertEqual(os.listdir(self.out), [])
        # Kept folders part all but two inputs of one folder that differ
        # only by their extension; no hint then, since keeping does not help.
        twin = copies_of(SCALE, folders[1], ["x.txt"])[0]
        result = run("--out-dir", self.out, "--keep-folders", *inputs, twin)
        self.assertEqual((result.returncode, result.stderr), (2,
            f'melody: inputs "{inputs[2]}" and "{twin}" would both be written to '
            f'"{self.out}/b/x.wav"\n'))
        self.assertEqual(os.listdir(self.out), [])

    def test_kept_folders_place_each_output_at_its_inputs_folder(self):
        root = os.path.join(self.dir.name, "songs")
        folders = [os.path.join(root, *parts) for parts in (("a",), ("b", "c"), ())]
        for folder in folders:
            os.makedirs(folder, exist_ok=True)
        inputs = (copies_of(SCALE, folders[0], ["tune.txt"]) +
                  copies_of(ODE, folders[1], ["tune.txt"]) + copies_of(SCALE, folders[2], ["top.txt"]))
        wanted = {"a/tune.wav": SCALE, "b/c/tune.wav": ODE, "top.wav": SCALE}
        # Spelt as a user might: relative, with "." and "..", absolute; the
        # root is their common folder unless --relative-to names one.
        spelt = ["songs/a/../a/tune.txt", "./songs//b/c/tune.txt", inputs[2]]
        for extra, prefix in (([], ""), (["--relative-to", self.dir.name], "songs/"),
                              (["--relative-to", "songs/"], "")):
            with self.subTest(extra=extra):
                shutil.rmtree(self.out)
                manifest = os.path.join(self.dir.name, "m.jsonl")
                arguments = ["--out-dir", "out", "--keep-folders", "--manifest", manifest, *extra]
                result = run(*arguments, *spelt, cwd=self.dir.name)
                self.assertEqual(result.returncode, 0, result.stderr)
                found = sorted(os.path.relpath(os.path.join(folder, name), self.out)
                               for folder, _, names in os.walk(self.out) for name in names)
                self.assertEqual(found, sorted(prefix + name for name in wanted))
                for name, music in wanted.items():
                    self.assertEqual(read_bytes(os.path.join(self.out, prefix + name)),
                                     self.alone(music))
                # A resumed run finds the same outputs and skips them all.
                result = run(*arguments, "--skip-existing", *spelt, cwd=self.dir.name)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(manifest, encoding="utf-8") as lines:
                    records = [json.loads(line) for line in lines]
                os.remove(manifest)
                self.assertEqual([record["status"] for record in records], ["written"] * 3 + ["skipped"] * 3)
                self.assertEqual({record["output"] for record in records},
                                 {os.path.join("out", prefix + name) for name in wanted})
        result = run("--out-dir", self.out, "--relative-to", folders[0], *inputs)
        self.assertEqual((result.returncode, result.stderr), (2,
            f'melody: input "{inputs[1]}" is not inside --relative-to "{folders[0]}"\n'))

    def test_notices_go_to_the_manifest_and_quiet_keeps_them_off_standard_error(self):
        # The hosts' table: each input in a folder of its own, since some
        # share a name; one batch for each step length.
        for unit in sorted({entry.unit for entry in HOST_INPUTS}, key=str):
            entries = [entry for entry in HOST_INPUTS if entry.unit == unit]
            inputs = []
            for number, entry in enumerate(entries):
                folder = os.path.join(self.dir.name, f"in{unit}", str(number))
                os.makedirs(folder)
                inputs.append(os.path.join(folder, entry.name))
                with open(inputs[-1], "wb") as music:
                    music.write(entry.data)
            options = ["--unit", unit] if unit else []
            for quiet in (True, False):
                with self.subTest(unit=unit, quiet=quiet):
                    shutil.rmtree(self.out)
                    manifest = os.path.join(self.dir.name, "manifest.jsonl")
                    result = run("--out-dir", self.out, "--keep-folders", "--manifest", manifest,
                                 *(["--quiet"] if quiet else []), *options, *inputs)
                    with open(manifest, encoding="utf-8") as lines:
                        records = {r["input"]: r for r in map(json.loads, lines)}
                    os.remove(manifest)
                    failed = [path for path, entry in zip(inputs, entries) if entry.message]
                    self.assertEqual(result.returncode, 1 if failed else 0)
                    noticed = 0
                    for path, entry in zip(inputs, entries):
                        expected = [] if entry.message else expected_notices(entry, None, "--unit")
                        self.assertEqual(records[path]["notices"], expected, path)
                        noticed += bool(expected)
                    said = result.stderr.splitlines()
                    # Failures always show; notices and the summary only
                    # without --quiet, the summary counting the inputs
                    # with notices.
                    by_input = [next((p for p in inputs if line.startswith(f"melody: {p}: ")),
                                     None) for line in said]
                    failures = [p for p in by_input if p in failed]
                    self.assertEqual(sorted(failures), sorted(failed), said)
                    if quiet:
                        self.assertEqual(len(said), len(failed), said)
                    else:
                        self.assertRegex(said[-1], rf" failed, {noticed} with notices, ")
                        self.assertEqual({p for p in by_input if p and p not in failed},
                                         {p for p in inputs if records[p]["notices"]})

    def test_a_missing_output_folder_is_made_with_its_parents(self):
        for out_dir in ("new/a/b", "new/c/", "d"):
            with self.subTest(out_dir=out_dir):
                result = run("--out-dir", out_dir, SCALE, cwd=self.dir.name)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_bytes(os.path.join(self.dir.name, out_dir, "c_major_scale.wav")),
                                 self.alone(SCALE))
        # Made as mkdir makes a folder, under the umask.
        mode = stat.S_IMODE(os.stat(os.path.join(self.dir.name, "new", "a")).st_mode)
        self.assertEqual(mode, 0o777 & ~current_umask())

    def test_an_interrupted_batch_leaves_only_whole_files(self):
        names = [f"song{i}.txt" for i in range(12)]
        inputs = copies_of(ODE, self.dir.name, names[:-1])
        # An input that no one writes holds the batch open until the signal,
        # however fast the machine renders the others.
        inputs.append(os.path.join(self.dir.name, names[-1]))
        os.mkfifo(inputs[-1])
        expected = read_bytes(self.render_alone_at_512())
        melody = self.start(["--out-dir", self.out, "--jobs", "3", "--harmonics", "512", *inputs],
                            stderr=subprocess.PIPE)
        while not any(name.endswith(".wav") for name in os.listdir(self.out)):
            time.sleep(0.01)
        melody.send_signal(signal.SIGINT)
        stderr = melody.communicate()[1].decode()
        self.assertEqual(melody.returncode, -signal.SIGINT)
        left = os.listdir(self.out)
        self.assertLess(len(left), len(names))
        for name in left:
            self.assertRegex(name, r"^song\d+\.wav$")
            self.assertEqual(read_bytes(os.path.join(self.out, name)), expected)
        # How far it got, once the writers are done: the FIFO's input was
        # started and never written.
        report = re.fullmatch(r"melody: interrupted: (\d+) written, (\d+) not started\n", stderr)
        self.assertIsNotNone(report, stderr)
        self.assertEqual(int(report[1]), len(left))
        self.assertLessEqual(int(report[1]) + int(report[2]), len(names) - 1)

    def test_a_batch_stopped_by_any_of_its_signals_says_once_how_far_it_got(self):
        """Held by the write shim in the first write to a regular file: that
        of the first output, or the line itself, when the only input is a
        FIFO that no one writes. The first signal goes to the process, the
        next to the held thread, each once the shim has seen the one before."""
        scores = copies_of(SCALE, self.dir.name, ["a.txt", "b.txt", "c.txt"])
        fifo = os.path.join(self.dir.name, "held.txt")
        os.mkfifo(fifo)
        said = os.path.join(self.dir.name, "said")
        holds = [("an output being written", scores, "0 written, 2 not started"),
                 ("the line being said", [fifo], "0 written, 0 not started")]
        for hold, inputs, counts in holds:
            for signals in ([signal.SIGINT], [signal.SIGTERM], [signal.SIGINT, signal.SIGTERM],
                            [signal.SIGTERM, signal.SIGINT]):
                with self.subTest(hold=hold, signals=[s.name for s in signals]):
                    shim_dir = tempfile.mkdtemp(dir=self.dir.name)
                    env = dict(os.environ, LD_PRELOAD=STALL_SHIM, MELODY_TEST_STALL_DIR=shim_dir)
                    with open(said, "wb") as stderr:
                        melody = self.start(["--out-dir", self.out, "--jobs", "1", *inputs],
                                            env=env, stderr=stderr)
                    feed = os.open(fifo, os.O_WRONLY) if inputs == [fifo] else None
                    try:
                        self.stop_while_held(melody, shim_dir, signals, feed is not None)
                    finally:
                        if feed is not None:
                            os.close(feed)
                    self.assertEqual((melody.returncode, read_bytes(said).decode()),
                                     (-signals[0], f"melody: interrupted: {counts}\n"))
                    self.assertEqual(os.listdir(self.out), [])

    def stop_while_held(self, melody, shim_dir, signals, first_to_process):
        if first_to_process:
            melody.send_signal(signals[0])
        held = read_number_when_there(os.path.join(shim_dir, "stalled"), melody)
        seen = 0
        for number in signals[1:] if first_to_process else signals:
            self.assertEqual(libc.tgkill(melody.pid, held, number), 0)
            seen += 1
            interrupts = os.path.join(shim_dir, "interrupts")
            # A signal that ends melody while it is held is seen by no one.
            while melody.poll() is None and (not os.path.exists(interrupts) or
                                             read_number_when_there(interrupts, melody) < seen):
                time.sleep(0.005)
        with open(os.path.join(shim_dir, "go"), "wb"):
            pass
        melody.wait()

    def test_interrupts_at_random_moments_leave_only_whole_files_and_say_how_far_they_got(self):
        tunes = os.path.join(self.dir.name, "tunes")
        os.mkdir(tunes)
        inputs = []
        for i in range(300):
            inputs.append(os.path.join(tunes, f"t{i:03}.txt"))
            with open(inputs[-1], "w", encoding="ascii") as music:
                music.write(f"C {i % 9} 1\nE 4 1\n")
        expected = {}
        self.assertEqual(run("--out-dir", self.out, "--quiet", *inputs).returncode, 0)
        for name in os.listdir(self.out):
            expected[name] = read_bytes(os.path.join(self.out, name))
            os.remove(os.path.join(self.out, name))
        # Random moments, from before melody has set up its handlers to after
        # it is done, so the checks hold whatever the moment.
        generator = random.Random(22)
        for run_number in range(30):
            sent = generator.choice((signal.SIGINT, signal.SIGTERM))
            delay = generator.uniform(0.0, 0.15)
            with self.subTest(run=run_number, signal=sent.name, delay=delay):
                shutil.rmtree(self.out)
                os.mkdir(self.out)
                quiet = run_number % 2 == 0
                melody = self.start(["--out-dir", self.out, "--jobs", "8",
                                     *(["--quiet"] if quiet else []), *inputs],
                                    stderr=subprocess.PIPE)
                time.sleep(delay)
                melody.send_signal(sent)
                stderr = melody.communicate()[1].decode()
                self.assertIn(melody.returncode, (-sent, 0))
                left = os.listdir(self.out)
                for name in left:
                    self.assertTrue(name in expected, name)  # no temporary file
                    self.assertTrue(read_bytes(os.path.join(self.out, name)) == expected[name],
                                    name)
                if quiet:
                    self.assertEqual(stderr, "")
                else:
                    self.check_said_at_stop(melody.returncode, stderr, len(left), len(inputs))

    def check_said_at_stop(self, status, stderr, written, inputs):
        """A batch that is not quiet says nothing before it begins, its
        closing line if it ends first, and then, when the signal ends it,
        how far it got."""
        lines = stderr.splitlines(keepends=True)
        if lines and re.fullmatch(r"\d+ files written, 0 failed, .* s\n", lines[0]):
            lines.pop(0)
        if status == 0 or not lines:
            self.assertEqual(lines, [], stderr)
            return
        report = re.fullmatch(r"melody: interrupted: (\d+) written, (\d+) not started\n",
                              lines[0])
        self.assertEqual(len(lines), 1, stderr)
        self.assertIsNotNone(report, stderr)
        self.assertEqual(int(report[1]), written)
        self.assertLessEqual(written + int(report[2]), inputs)

    def render_alone_at_512(self):
        output = os.path.join(self.dir.name, "alone512.wav")
        self.assertEqual(run(ODE, output, "--harmonics", "512").returncode, 0)
        return output


if __name__ == "__main__":
    unittest.main()
