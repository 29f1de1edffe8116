"""A corpus rendered the ways the README gives: from a list, in shards, as
GNU parallel and a Slurm job array run them, resumed after an interruption,
with a manifest line per input."""
import json
import os
import random
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "support"))
from melody_testing import read_bytes  # noqa: E402
from corpus_files import fnv1a_64, write_corpus  # noqa: E402

PROGRAM = os.environ["MELODY_PROGRAM"]
RECIPES = os.environ["MELODY_CORPUS_RECIPES"]
STALL_SHIM = os.environ["MELODY_STALL_SHIM"]
SUMMARY_WITH_SKIPPED = r"(\d+) files? written, (\d+) skipped, (\d+) failed, [\d.]+ s of sound in [\d.]+ s\n"


def write_list(path, inputs, separator="\n"):
    with open(path, "wb") as listing:
        listing.write(b"".join(os.fsencode(p) + separator.encode() for p in inputs))
    return path


def read_manifest(path):
    """The records of a manifest, checking that each line is one whole object."""
    with open(path, "rb") as manifest:
        lines = manifest.read().split(b"\n")
    assert lines[-1] == b"", "the last line ends in a line feed"
    return [json.loads(line) for line in lines[:-1]]


def whole_lines_of(path):
    """How many whole lines a manifest that melody is still writing holds:
    a reader may see a line's write half done, on a loaded machine."""
    if not os.path.exists(path):
        return 0
    with open(path, "rb") as manifest:
        return manifest.read().count(b"\n")


def output_of(directory, path):
    return os.path.join(directory, os.path.splitext(os.path.basename(path))[0] + ".wav")


def melody(*arguments, **options):
    return subprocess.run([PROGRAM, *arguments], capture_output=True, check=False, **options)


def rendered_alone(inputs, scratch):
    """Each input's WAV file as melody writes it for that input alone."""
    alone = {}
    for path in inputs:
        output = os.path.join(scratch, "alone.wav")
        result = melody("--jobs", "1", path, output)
        assert result.returncode == 0, result.stderr
        alone[path] = read_bytes(output)
    return alone


class CorpusTest(unittest.TestCase):
    """A corpus of scores and MIDI files, and each file rendered alone."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory()
        cls.inputs = write_corpus(os.path.join(cls.root.name, "corpus"), 48)
        cls.alone = rendered_alone(cls.inputs, cls.root.name)

    @classmethod
    def tearDownClass(cls):
        cls.root.cleanup()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, *names):
        return os.path.join(self.dir.name, *names)

    def assert_outputs_are_the_single_renders(self, out_dir, inputs):
        self.assertEqual(sorted(os.listdir(out_dir)),
                         sorted(os.path.basename(output_of(out_dir, p)) for p in inputs))
        for path in inputs:
            self.assertEqual(read_bytes(output_of(out_dir, path)), self.alone[path], path)


class ListsAndManifests(CorpusTest):
    def test_a_list_renders_like_the_same_inputs_on_the_command_line(self):
        listed = self.inputs[:20]
        cases = [
            ("lines", write_list(self.path("list"), listed), []),
            ("no last line feed", self.path("cut"), []),
            ("NUL-separated", write_list(self.path("list0"), listed, "\0"), ["--null"]),
            ("with operands", write_list(self.path("half"), listed[10:]), listed[:10]),
        ]
        with open(self.path("cut"), "wb") as cut:  # empty lines are left out too
            cut.write(b"\n\n" + b"\n".join(os.fsencode(p) for p in listed))
        for name, listing, extra in cases:
            with self.subTest(list=name):
                out = self.path(name)
                os.mkdir(out)
                flags = ["--null"] if "--null" in extra else []
                operands = [e for e in extra if e != "--null"]
                result = melody("--out-dir", out, "--inputs-from", listing, *flags, *operands)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assert_outputs_are_the_single_renders(out, listed)
        out = self.path("from standard input")
        os.mkdir(out)
        with open(self.path("list"), "rb") as listing:
            result = melody("--out-dir", out, "--inputs-from", "-", stdin=listing)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_outputs_are_the_single_renders(out, listed)

    def test_a_list_with_a_nul_byte_read_by_lines_is_refused_before_rendering(self):
        listed = self.inputs[:3]
        nul_list = write_list(self.path("list0"), listed, "\0")
        with open(self.path("half0"), "wb") as half:  # lines, and a NUL on the second
            half.write(os.fsencode(listed[0]) + b"\n" + os.fsencode(listed[1]) + b"\0x\n")
        cases = [
            (nul_list, None, f'"{nul_list}" holds a NUL byte at line 1'),
            (self.path("half0"), None, f'"{self.path("half0")}" holds a NUL byte at line 2'),
            ("-", nul_list, "the list on standard input holds a NUL byte at line 1"),
        ]
        out = self.path("out")
        for listing, stdin, where in cases:
            with self.subTest(listing=listing):
                result = melody("--out-dir", out, "--inputs-from", listing,
                                input=read_bytes(stdin) if stdin else b"")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), f"melody: {where}; give --null for a "
                                 "list apart by NUL bytes (find -print0)\n")
                self.assertFalse(os.path.exists(out))

    def test_a_list_read_in_pieces_keeps_every_entry_whole(self):
        # Paths padded with "./" to set where they end: the first 32 fill
        # the list's first 65,536 bytes exactly, so the next one starts a
        # read piece; the rest end at every other offset and straddle the
        # pieces after it.
        def padded(path, length):
            folder, name = os.path.split(path)
            pad = length - len(folder) - 1 - len(name)
            return folder + "/" + "./" * (pad // 2) + "/" * (pad % 2) + name

        listed = [padded(p, 2047) for p in self.inputs[:32]]
        listed += [padded(p, 2047 - 5 * i) for i, p in enumerate(self.inputs[32:])]
        for separator, flags in (("\n", []), ("\0", ["--null"])):
            with self.subTest(separator=separator):
                listing = write_list(self.path("list"), listed, separator)
                self.assertEqual(sum(len(p) + 1 for p in listed[:32]), 65536)
                out = self.path(f"out{len(flags)}")
                os.mkdir(out)
                result = melody("--out-dir", out, "--inputs-from", listing, *flags)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(os.listdir(out)),
                                 sorted(os.path.basename(output_of(out, p)) for p in listed))
                for path, original in zip(listed, self.inputs):
                    self.assertEqual(read_bytes(output_of(out, path)), self.alone[original])
        # A NUL in the 40th line, in the list's second piece, is found there.
        with_nul = listed[:39] + [listed[39].replace("/./", "/\0/", 1)] + listed[40:]
        listing = write_list(self.path("list"), with_nul)
        result = melody("--out-dir", self.path("out-nul"), "--inputs-from", listing)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), f'melody: "{listing}" holds a NUL byte at line 40; '
                         "give --null for a list apart by NUL bytes (find -print0)\n")

    def test_the_manifest_has_one_whole_line_per_input_with_the_outputs_digest(self):
        import hashlib
        out = self.path("out")
        os.mkdir(out)
        bad = self.path("bad.txt")
        with open(bad, "w", encoding="ascii") as score:
            score.write("C 4 1\nH 4 1\n")
        missing = self.path("missing.txt")
        inputs = self.inputs[:12] + [bad, missing]
        manifest = self.path("manifest.jsonl")
        result = melody("--out-dir", out, "--jobs", "4", "--manifest", manifest,
                        "--inputs-from", write_list(self.path("list"), inputs))
        self.assertEqual(result.returncode, 1)
        records = {record["input"]: record for record in read_manifest(manifest)}
        self.assertEqual(sorted(records), sorted(inputs))
        for path in self.inputs[:12]:
            record = records[path]
            wav = read_bytes(output_of(out, path))
            self.assertEqual(record, {
                "input": path, "output": output_of(out, path), "format": "wav",
                "sample_format": "s16", "status": "written",
                "samples": (len(wav) - 44) // 2, "seconds": (len(wav) - 44) / 2 / 44100,
                "sha256": hashlib.sha256(wav).hexdigest(), "message": None, "notices": []})
        self.assertEqual(records[bad]["message"], 'Line 2: unknown note "H"')
        self.assertEqual(records[missing]["message"],
                         f'cannot open "{missing}" (No such file or directory)')
        for path in (bad, missing):
            self.assertEqual((records[path]["status"], records[path]["samples"],
                              records[path]["sha256"]), ("failed", None, None))
        # A second run appends; on standard output the manifest is all there is.
        again = melody("--out-dir", out, "--skip-existing", "--manifest", "-", *self.inputs[:3])
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(len(read_manifest(manifest)), len(inputs))
        self.assertEqual([json.loads(line)["status"] for line in again.stdout.splitlines()],
                         ["skipped"] * 3)

    def test_the_manifest_gives_the_seconds_at_the_rate_of_the_outputs(self):
        out = self.path("out")
        for rate in ("8000", "96000"):
            with self.subTest(rate=rate):
                result = melody("--out-dir", out, "--rate", rate, "--manifest", "-",
                                *self.inputs[:2])
                self.assertEqual(result.returncode, 0, result.stderr)
                for line in result.stdout.splitlines():
                    record = json.loads(line)
                    wav = read_bytes(record["output"])
                    self.assertEqual((record["samples"], record["seconds"]),
                                     ((len(wav) - 44) // 2, (len(wav) - 44) / 2 / int(rate)))

    def test_any_bytes_of_a_name_come_back_from_the_manifest(self):
        names = [b'quote".txt', b"back\\slash.txt", b"tab\tand\x01control.txt",
                 b"line\nfeed.txt", "caf\u00e9 \u266b \U0001d11e.txt".encode(),
                 b"latin1 \xe9.txt", b"cut \xe2\x82.txt", b"surrogate \xed\xa0\x80.txt",
                 b"overlong \xc0\xaf.txt", b"\xff\xfe.txt", b"del\x7f.txt"]
        folder = os.fsencode(self.path("names"))
        os.mkdir(folder)
        inputs = [os.path.join(folder, name) for name in names]
        for path in inputs:
            shutil.copy(self.inputs[0], path)
        out = self.path("out")
        os.mkdir(out)
        manifest = self.path("manifest.jsonl")
        listing = self.path("list")
        with open(listing, "wb") as file:
            file.write(b"".join(path + b"\0" for path in inputs))
        result = melody("--out-dir", out, "--manifest", manifest, "--null", "--inputs-from",
                        listing)
        self.assertEqual(result.returncode, 0, result.stderr)
        records = read_manifest(manifest)  # every line strict JSON
        self.assertEqual(sorted(os.fsencode(r["input"]) for r in records), sorted(inputs))
        for record in records:
            self.assertEqual(record["status"], "written")
            self.assertTrue(os.path.exists(os.fsencode(record["output"])), record)

    def test_batch_options_are_checked_before_anything_is_rendered(self):
        out = self.path("out")
        os.mkdir(out)
        cases = [
            (["--shard", "2/2", "--out-dir", out, self.inputs[0]], "--shard needs K/N"),
            (["--shard", "0/0", "--out-dir", out, self.inputs[0]], "--shard needs K/N"),
            (["--shard", "1", "--out-dir", out, self.inputs[0]], "--shard needs K/N"),
            (["--shard", "-1/2", "--out-dir", out, self.inputs[0]], "--shard needs K/N"),
            (["--shard", "0/2x", "--out-dir", out, self.inputs[0]], "--shard needs K/N"),
            (["--shard", "0/2", self.inputs[0], self.path("a.wav")], "--shard needs --out-dir"),
            (["--manifest", "m", self.inputs[0], self.path("a.wav")], "--manifest needs --out-dir"),
            (["--skip-existing", self.inputs[0], self.path("a.wav")],
             "--skip-existing needs --out-dir"),
            (["--inputs-from", "l", self.inputs[0], self.path("a.wav")],
             "--inputs-from needs --out-dir"),
            (["--null", "--out-dir", out, self.inputs[0]], "--null needs --inputs-from"),
            (["--manifest=", "--out-dir", out, self.inputs[0]], "--manifest needs a file"),
            (["--inputs-from=", "--out-dir", out], "--inputs-from needs a file"),
            (["--out-dir", out], "missing INPUT"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = melody(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr.decode())
        missing = self.path("no such list")
        result = melody("--out-dir", out, "--inputs-from", missing)
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, f'melody: cannot open "{missing}" (No such file or directory)\n'))
        unwritable = self.path("no such folder", "manifest")
        result = melody("--out-dir", out, "--manifest", unwritable, self.inputs[0])
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, f'melody: cannot write "{unwritable}" (No such file or directory)\n'))
        self.assertEqual(os.listdir(out), [])

    def test_a_manifest_that_cannot_be_written_fails_the_run_but_not_the_outputs(self):
        out = self.path("out")
        os.mkdir(out)
        full = self.path("full")
        try:  # a full device of the test's own, not the system's
            os.mknod(full, 0o666 | stat.S_IFCHR, os.stat("/dev/full").st_rdev)
        except PermissionError:
            self.skipTest("no device node can be made here")
        result = melody("--out-dir", out, "--manifest", full, *self.inputs[:3])
        self.assertEqual(result.returncode, 1)
        self.assertIn(f'melody: cannot write "{full}" (No space left on device)\n',
                      result.stderr.decode())
        self.assertTrue(stat.S_ISCHR(os.stat(full).st_mode))
        self.assert_outputs_are_the_single_renders(out, self.inputs[:3])

    def test_a_manifest_that_is_an_input_or_an_output_is_refused_before_anything_is_rendered(self):
        out = self.path("out")
        os.mkdir(out)
        score = self.path("score.txt")
        shutil.copy(self.inputs[0], score)
        original = read_bytes(score)
        first = os.path.splitext(os.path.basename(self.inputs[1]))[0] + ".wav"
        cases = [
            (score, [self.inputs[1], score]),
            (os.path.join(out, first), [self.inputs[1], self.inputs[2]]),
            (os.path.join(out, ".", first), [self.inputs[1]]),
        ]
        for manifest, inputs in cases:
            with self.subTest(manifest=manifest):
                result = melody("--out-dir", out, "--manifest", manifest, *inputs)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr.decode(), r'^melody: ".*" and ".*" are the same file\n\Z')
                self.assertEqual(os.listdir(out), [])
                self.assertEqual(read_bytes(score), original)

    def test_a_manifest_that_reaches_an_output_by_another_name_is_refused(self):
        shutil.copy(self.inputs[0], self.path("a.txt"))
        os.mkdir(self.path("out"))
        previous = os.path.join("out", "a.wav")
        cases = [
            ("named without a folder", ["--out-dir", ".", "--manifest", "a.wav"], None),
            ("a link to an output still to come", ["--out-dir", "out", "--manifest", "link"], None),
            ("a link to an earlier output", ["--out-dir", "out", "--manifest", "link"], previous),
        ]
        os.symlink(previous, self.path("link"))
        for name, arguments, earlier in cases:
            with self.subTest(name):
                if earlier is not None:
                    shutil.copy(self.inputs[1], self.path(earlier))
                before = {p: read_bytes(p) for p in (self.path("a.txt"), self.path(previous))
                          if os.path.exists(p)}
                listing = sorted(os.listdir(self.dir.name))
                result = melody(*arguments, "a.txt", cwd=self.dir.name)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr.decode(), r'^melody: ".*" and ".*" are the same file\n\Z')
                self.assertEqual(sorted(os.listdir(self.dir.name)), listing)
                self.assertEqual({p: read_bytes(p) for p in before}, before)
                self.assertEqual(os.path.exists(self.path(previous)), earlier is not None)

    def test_a_manifest_hard_linked_to_an_earlier_output_is_refused(self):
        shutil.copy(self.inputs[0], self.path("a.txt"))
        os.mkdir(self.path("out"))
        earlier = self.path("out", "a.wav")
        shutil.copy(self.inputs[1], earlier)
        os.link(earlier, self.path("m.jsonl"))
        before = read_bytes(earlier)
        result = melody("--out-dir", "out", "--manifest", "m.jsonl", "a.txt", cwd=self.dir.name)
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, 'melody: "m.jsonl" and "out/a.wav" are the same file\n'))
        self.assertEqual(read_bytes(earlier), before)

    def test_a_listed_dash_is_the_file_of_that_name_not_standard_input(self):
        shutil.copy(self.inputs[0], self.path("-"))
        out = self.path("out")
        os.mkdir(out)
        listing = write_list(self.path("list"), ["-"])
        with open(self.inputs[1], "rb") as other:
            result = melody("--out-dir", out, "--inputs-from", listing, cwd=self.dir.name,
                            stdin=other)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(out), ["-.wav"])
        self.assertEqual(read_bytes(os.path.join(out, "-.wav")), self.alone[self.inputs[0]])

    def test_a_manifest_that_is_an_inputs_list_is_refused_before_anything_is_rendered(self):
        out = self.path("out")
        os.mkdir(out)
        listing = write_list(self.path("list"), self.inputs[:3])
        other = write_list(self.path("other"), self.inputs[3:5])
        original = read_bytes(listing)
        cases = [
            ("the same name", ["--inputs-from", listing, "--manifest", listing], {}),
            ("another spelling", ["--inputs-from", listing, "--manifest",
                                  os.path.join(self.dir.name, ".", "list")], {}),
            ("the second list", ["--inputs-from", other, "--inputs-from", listing,
                                 "--manifest", listing], {}),
            ("read from standard input", ["--inputs-from", "-", "--manifest", listing],
             {"stdin": "list"}),
            ("written to standard output", ["--inputs-from", listing, "--manifest", "-"],
             {"stdout": "list"}),
        ]
        for name, arguments, streams in cases:
            with self.subTest(name):
                with open(listing, "rb") as read, open(listing, "ab") as append:
                    options = {}
                    if "stdin" in streams:
                        options["stdin"] = read
                    if "stdout" in streams:
                        options["stdout"] = append
                    result = subprocess.run([PROGRAM, "--out-dir", out, *arguments],
                                            stderr=subprocess.PIPE, check=False, **options)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr.decode(),
                                 r'^melody: (".*"|standard input) and (".*"|standard output) '
                                 r'are the same file\n\Z')
                self.assertEqual(os.listdir(out), [])
                self.assertEqual(read_bytes(listing), original)

    def test_every_inputs_from_list_is_read_in_turn(self):
        first = write_list(self.path("first"), self.inputs[:4], "\0")
        second = write_list(self.path("second"), self.inputs[4:9], "\0")
        out = self.path("out")
        os.mkdir(out)
        manifest = self.path("manifest")
        result = melody("--jobs", "1", "--out-dir", out, "--null", "--inputs-from", first,
                        "--inputs-from", second, "--manifest", manifest, self.inputs[9])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_outputs_are_the_single_renders(out, self.inputs[:10])
        # One thread: the records come in the order the inputs were given.
        self.assertEqual([r["input"] for r in read_manifest(manifest)],
                         [self.inputs[9], *self.inputs[:9]])

    def test_a_manifest_line_cut_short_never_swallows_the_next_line(self):
        scores = []
        for i in range(6):
            scores.append(self.path(f"tiny{i}.txt"))
            with open(scores[-1], "w") as score:
                score.write("C 4 1\n")
        # Every WAV file is small enough for the size limit; the manifest
        # is filled to just under it, so that its next line is cut short.
        limit = 16384
        earlier = json.dumps({"input": "earlier", "pad": "x" * (limit - 100)}).encode() + b"\n"
        cases = [
            ("a size limit", earlier, limit),
            ("a part line from before", earlier + b'{"input": "cut', None),
        ]
        for name, content, size_limit in cases:
            with self.subTest(name):
                out = self.path(name)
                os.mkdir(out)
                manifest = self.path(name + ".jsonl")
                with open(manifest, "wb") as file:
                    file.write(content)
                limited = (lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit,) * 2)
                           if size_limit else None)
                result = melody("--unit", "0.001", "--out-dir", out, "--manifest", manifest,
                                *scores[:3], preexec_fn=limited)
                if size_limit:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(f'melody: cannot write "{manifest}" (File too large)\n',
                                  result.stderr.decode())
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                # The next run appends to what the first one left.
                result = melody("--jobs", "1", "--unit", "0.001", "--out-dir", out,
                                "--manifest", manifest, *scores[3:])
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = read_bytes(manifest).split(b"\n")
                self.assertEqual(lines[-1], b"")
                if not size_limit:
                    self.assertEqual(lines.pop(1), b'{"input": "cut')
                records = [json.loads(line) for line in lines[:-1]]
                self.assertEqual(records[0]["input"], "earlier")
                self.assertEqual([r["input"] for r in records[-3:]], scores[3:])

    def test_skip_existing_takes_only_a_whole_wav_from_melody_as_done(self):
        out = self.path("out")
        os.mkdir(out)
        inputs = self.inputs[:10]
        outputs = [output_of(out, p) for p in inputs]
        with open(outputs[0], "wb") as done:
            done.write(self.alone[inputs[0]])
        with open(self.path("elsewhere.wav"), "wb") as done:
            done.write(self.alone[inputs[1]])
        os.symlink(self.path("elsewhere.wav"), outputs[1])  # a link to a whole file
        two_channels = bytearray(self.alone[inputs[6]])
        two_channels[22] = 2
        unfinished = {  # a crash, a full disk, another program
            2: self.alone[inputs[2]][:len(self.alone[inputs[2]]) // 2],
            3: b"",
            4: self.alone[inputs[4]][:44],
            5: self.alone[inputs[5]] + b"\0\0",
            6: bytes(two_channels),
            9: self.alone[inputs[9]] + b"\0",  # a stray byte after a whole file
        }
        for i, content in unfinished.items():
            with open(outputs[i], "wb") as file:
                file.write(content)
        os.mkdir(outputs[7])
        os.symlink(self.path("nowhere"), outputs[8])
        manifest = self.path("manifest")
        result = melody("--out-dir", out, "--skip-existing", "--manifest", manifest, *inputs)
        self.assertEqual(result.returncode, 1, result.stderr)
        status = {r["input"]: r["status"] for r in read_manifest(manifest)}
        self.assertEqual([status[p] for p in inputs],
                         ["skipped", "skipped"] + ["written"] * 5 + ["failed"] + ["written"] * 2)
        self.assertIn(f'melody: {inputs[7]}: cannot write "{outputs[7]}" (Is a directory)\n',
                      result.stderr.decode())
        for i in unfinished:
            self.assertEqual(read_bytes(outputs[i]), self.alone[inputs[i]], inputs[i])
        self.assertEqual(read_bytes(self.path("nowhere")), self.alone[inputs[8]])

    def test_a_closed_standard_stream_that_is_named_is_an_error(self):
        out = self.path("out")
        os.mkdir(out)
        listing = write_list(self.path("list"), self.inputs[:3])
        cases = [
            (0, ["--inputs-from", "-"], "cannot read standard input"),
            (1, ["--inputs-from", listing, "--manifest", "-"], "cannot write standard output"),
        ]
        for stream, arguments, message in cases:
            with self.subTest(closed=stream):
                result = melody("--out-dir", out, *arguments, preexec_fn=lambda: os.close(stream))
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (1, f"melody: {message} (Bad file descriptor)\n"))
                self.assertEqual(os.listdir(out), [])

    def test_closed_standard_streams_take_no_output_s_place(self):
        inputs = self.inputs[:8] + [self.path(f"missing{i}.txt") for i in range(40)]
        for stream, options in ((2, ()), (2, ("--manifest", "-")), (1, ())):
            with self.subTest(closed=stream, options=options):
                out = self.path(f"out{stream}{len(options)}")
                os.mkdir(out)
                result = melody("--jobs", "4", "--out-dir", out, *options, *inputs,
                                preexec_fn=lambda: os.close(stream))
                self.assertEqual(result.returncode, 1)
                self.assert_outputs_are_the_single_renders(out, self.inputs[:8])


class Shards(CorpusTest):
    def test_the_shards_of_a_list_cover_it_once_whatever_its_order(self):
        for count in (1, 2, 7):
            out = self.path(f"out{count}")
            os.mkdir(out)
            seen = []
            for index in range(count):
                order = random.Random(index).sample(self.inputs, len(self.inputs))
                listing = write_list(self.path(f"list{count}-{index}"), order)
                manifest = self.path(f"manifest{count}-{index}")
                result = melody("--out-dir", out, "--jobs", "2", "--inputs-from", listing,
                                "--shard", f"{index}/{count}", "--manifest", manifest)
                self.assertEqual(result.returncode, 0, result.stderr)
                records = read_manifest(manifest)
                shard = [r["input"] for r in records]
                with self.subTest(count=count, index=index):
                    self.assertEqual(
                        sorted(shard),
                        sorted(p for p in self.inputs if fnv1a_64(os.fsencode(p)) % count == index))
                    self.assertEqual({r["status"] for r in records}, {"written"} if shard else set())
                seen += shard
            with self.subTest(count=count):
                self.assertEqual(sorted(seen), sorted(self.inputs))  # each input once
                self.assert_outputs_are_the_single_renders(out, self.inputs)

    def test_names_that_are_not_ascii_are_sharded_by_their_bytes(self):
        names = [self.path(f"\u00e9{i}.txt") for i in range(21)]
        for name in names:
            shutil.copy(self.inputs[0], name)
        listing = write_list(self.path("list"), names)
        out = self.path("out")
        os.mkdir(out)
        for index in range(7):
            manifest = self.path(f"manifest{index}")
            result = melody("--out-dir", out, "--inputs-from", listing, "--shard", f"{index}/7",
                            "--manifest", manifest)
            self.assertEqual(result.returncode, 0, result.stderr)
            with self.subTest(index=index):
                self.assertEqual(
                    sorted(r["input"] for r in read_manifest(manifest)),
                    sorted(n for n in names if fnv1a_64(os.fsencode(n)) % 7 == index))

    def test_a_clash_anywhere_in_the_list_is_refused_by_every_shard(self):
        twin = self.path("tune00000.mid")
        shutil.copy(self.inputs[1], twin)
        first = [p for p in self.inputs if os.path.basename(p).startswith("tune00000")][0]
        listing = write_list(self.path("list"), self.inputs + [twin])
        out = self.path("out")
        os.mkdir(out)
        for index in range(3):
            result = melody("--out-dir", out, "--inputs-from", listing, "--shard", f"{index}/3")
            self.assertEqual(result.returncode, 2)
            self.assertEqual(result.stderr.decode(),
                             f'melody: inputs "{first}" and "{twin}" would both be written to '
                             f'"{output_of(out, twin)}"\n'
                             "melody: --keep-folders writes them apart, each at its input's "
                             f"folder under {out}/\n")
        self.assertEqual(os.listdir(out), [])

    def test_an_output_that_is_another_shard_s_input_is_refused_however_it_is_spelt(self):
        out = self.path("out")
        os.mkdir(out)
        score = os.path.join(out, "x.wav")  # a score where x.txt's output goes
        shutil.copy(self.inputs[0], score)
        original = read_bytes(score)
        x = self.path("x.txt")
        shutil.copy(self.inputs[1], x)
        spellings = [("a link", os.symlink), ("a hard link", os.link),
                     ("a link to a link", lambda target, name: os.symlink(
                         os.path.basename(self.path("x-link.txt")), name))]
        os.symlink(score, self.path("x-link.txt"))
        shards = 3
        for spelling, make in spellings:
            # A name for the same file in another shard than x.txt's.
            same = next(self.path(f"{spelling.replace(' ', '-')}-{n}.txt") for n in range(100)
                        if fnv1a_64(os.fsencode(self.path(f"{spelling.replace(' ', '-')}-{n}.txt")))
                        % shards != fnv1a_64(os.fsencode(x)) % shards)
            make(score, same)
            listing = write_list(self.path("list"), self.inputs[5:15] + [x, same])
            for options in ([], ["--skip-existing"]):
                for index in range(shards):
                    with self.subTest(spelling=spelling, options=options, shard=index):
                        result = melody("--out-dir", out, "--inputs-from", listing, *options,
                                        "--shard", f"{index}/{shards}")
                        if index == fnv1a_64(os.fsencode(x)) % shards:
                            self.assertEqual(result.returncode, 1, result.stderr)
                            self.assertEqual(result.stderr.decode(),
                                             f'melody: "{same}" and "{score}" are the same file\n')
                        else:
                            self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual(read_bytes(score), original)
            os.remove(same)
            for name in os.listdir(out):
                if name != "x.wav":
                    os.remove(os.path.join(out, name))
        # A manifest that is an input of one shard is refused by them all,
        # since every shard appends to it.
        listing = write_list(self.path("list"), self.inputs[5:15] + [score])
        os.mkdir(self.path("other"))
        for index in range(shards):
            with self.subTest(manifest=self.path("x-link.txt"), shard=index):
                result = melody("--out-dir", self.path("other"), "--inputs-from", listing,
                                "--manifest", self.path("x-link.txt"), "--shard", f"{index}/{shards}")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.decode(), f'melody: "{score}" and '
                                 f'"{self.path("x-link.txt")}" are the same file\n')
                self.assertEqual(read_bytes(score), original)

    def test_the_slurm_array_recipe_renders_each_task_its_shard(self):
        listing = write_list(self.path("list"), self.inputs)
        out = self.path("out")
        tasks = 5
        for task in range(tasks):
            environment = dict(os.environ, MELODY=PROGRAM, SLURM_ARRAY_TASK_ID=str(task),
                               SLURM_ARRAY_TASK_COUNT=str(tasks), SLURM_CPUS_PER_TASK="2")
            result = subprocess.run(["sh", os.path.join(RECIPES, "render_slurm_array.sh"),
                                     listing, out], env=environment, capture_output=True)
            self.assertEqual(result.returncode, 0, result.stderr)
        # Task 3 submitted again, as after a failure, renders nothing twice.
        environment.update(SLURM_ARRAY_TASK_ID="3", SLURM_ARRAY_TASK_COUNT="1",
                           SHARDS=str(tasks))
        result = subprocess.run(["sh", os.path.join(RECIPES, "render_slurm_array.sh"), listing,
                                 out], env=environment, capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        manifests = os.listdir(os.path.join(out, "manifests"))
        self.assertEqual(sorted(manifests), [f"shard-{k}-of-{tasks}.jsonl" for k in range(tasks)])
        written = []
        for task in range(tasks):
            records = read_manifest(os.path.join(out, "manifests", f"shard-{task}-of-{tasks}.jsonl"))
            ours = sorted(p for p in self.inputs if fnv1a_64(os.fsencode(p)) % tasks == task)
            statuses = [r["status"] for r in records]
            self.assertEqual(sorted(r["input"] for r in records if r["status"] == "written"), ours)
            self.assertEqual(statuses.count("skipped"), len(ours) if task == 3 else 0)
            written += [r["input"] for r in records if r["status"] == "written"]
        self.assertEqual(sorted(written), sorted(self.inputs))
        os.rename(os.path.join(out, "manifests"), self.path("manifests"))
        self.assert_outputs_are_the_single_renders(out, self.inputs)

    def test_the_slurm_recipe_s_own_usage_lines_run_as_their_tasks(self):
        # Each "sbatch --array=..." line of the script's header, run as the
        # first task of its array would be, with what --export adds.
        recipe = os.path.join(RECIPES, "render_slurm_array.sh")
        with open(recipe, encoding="utf-8") as script:
            usages = [line.split("#", 2)[1].split() for line in script
                      if line.startswith("#   sbatch ")]
        self.assertEqual(len(usages), 2)
        listing = write_list(self.path("list"), self.inputs[:4])
        for usage in usages:
            with self.subTest(usage=" ".join(usage)):
                options = dict(word[2:].split("=", 1) for word in usage if word.startswith("--"))
                first, _, last = options["array"].partition("-")
                environment = dict(os.environ, MELODY=PROGRAM, SLURM_ARRAY_TASK_ID=first,
                                   SLURM_ARRAY_TASK_COUNT=str(int(last or first) - int(first) + 1))
                for name, value in (pair.split("=", 1) for pair in
                                    options.get("export", "").split(",") if "=" in pair):
                    environment[name] = value
                result = subprocess.run(["sh", recipe, listing, self.path("out")],
                                        env=environment, capture_output=True)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_gnu_parallel_recipe_renders_the_corpus_once_on_several_slots(self):
        listing = write_list(self.path("list"), self.inputs)
        out = self.path("out")
        environment = dict(os.environ, MELODY=PROGRAM, MELODY_JOBS="1", PARALLEL="-j 4",
                           HOME=self.dir.name)  # parallel keeps its notes in $HOME
        recipe = os.path.join(RECIPES, "render_with_parallel.sh")
        for attempt in range(2):  # the second run resumes, finding everything done
            result = subprocess.run(["sh", recipe, listing, out, "6", "--harmonics", "8"],
                                    env=environment, capture_output=True, stdin=subprocess.DEVNULL)
            self.assertEqual(result.returncode, 0, result.stderr)
        records = []
        for name in sorted(os.listdir(os.path.join(out, "manifests"))):
            records += read_manifest(os.path.join(out, "manifests", name))
        self.assertEqual(len(os.listdir(os.path.join(out, "manifests"))), 6)
        self.assertEqual(sorted(r["input"] for r in records if r["status"] == "written"),
                         sorted(self.inputs))
        self.assertEqual(sorted(r["input"] for r in records if r["status"] == "skipped"),
                         sorted(self.inputs))
        os.rename(os.path.join(out, "manifests"), self.path("manifests"))
        self.assert_outputs_are_the_single_renders(out, self.inputs)


    def test_an_interrupted_parallel_run_under_parallel_s_own_kill_sequence_leaves_no_temporary_file(self):
        # Each melody is held in its first write by the write shim, so its
        # temporary file exists when Ctrl-C comes and melody cannot finish
        # before parallel's KILL: only removing the file at the first signal
        # leaves nothing.
        listing = write_list(self.path("list"), self.inputs)
        out = self.path("out")
        shim_dir = self.path("shim")
        os.mkdir(shim_dir)
        wrapper = self.path("held_melody")
        # A folder of the shim's own for each melody, so that the test can
        # tell when both of parallel's jobs are held.
        with open(wrapper, "w", encoding="ascii") as script:
            script.write(f'#!/bin/sh\nexport MELODY_TEST_STALL_DIR="{shim_dir}/$$"\n'
                         f'mkdir "$MELODY_TEST_STALL_DIR"\n'
                         f'LD_PRELOAD="{STALL_SHIM}" exec "{PROGRAM}" "$@"\n')
        os.chmod(wrapper, 0o755)
        # TERM, 200 ms, TERM, 100 ms, TERM, 50 ms, KILL: parallel's default.
        environment = dict(os.environ, MELODY=wrapper, MELODY_JOBS="1", PARALLEL="-j 2",
                           MELODY_TERMSEQ="TERM,200,TERM,100,TERM,50,KILL,25",
                           HOME=self.dir.name)
        recipe = subprocess.Popen(["sh", os.path.join(RECIPES, "render_with_parallel.sh"), listing,
                                   out, "4"], env=environment, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  start_new_session=True)
        self.addCleanup(lambda: recipe.poll() is None and os.killpg(recipe.pid, signal.SIGKILL))
        # The shim says so once a melody is held with its file open. Ctrl-C
        # comes once both jobs are: parallel signals the jobs it has started,
        # and one it was still starting, on a loaded machine, would be left
        # to run on after parallel had ended.
        def held():
            return sum(os.path.exists(os.path.join(shim_dir, job, "stalled"))
                       for job in os.listdir(shim_dir))
        while held() < 2:
            self.assertIsNone(recipe.poll(), recipe.stderr.read() if recipe.poll() else "")
            time.sleep(0.01)
        temporary = [name for name in os.listdir(out) if name.endswith(".tmp")]
        self.assertNotEqual(temporary, [])
        os.killpg(recipe.pid, signal.SIGINT)  # as a terminal's Ctrl-C
        recipe.communicate()
        self.assertNotEqual(recipe.returncode, 0)
        self.assertEqual([name for name in os.listdir(out) if name.endswith(".tmp")], [])

    def test_the_recipes_stop_at_once_when_the_program_is_missing(self):
        listing = write_list(self.path("list"), self.inputs[:2])
        missing = self.path("no", "melody")
        for recipe, arguments in (("render_with_parallel.sh", ["4"]),
                                  ("render_slurm_array.sh", [])):
            with self.subTest(recipe=recipe):
                environment = dict(os.environ, MELODY=missing, PARALLEL="-j 4",
                                   SLURM_ARRAY_TASK_ID="0", SLURM_ARRAY_TASK_COUNT="1",
                                   HOME=self.dir.name)
                result = subprocess.run(["sh", os.path.join(RECIPES, recipe), listing,
                                         self.path("out"), *arguments], env=environment,
                                        capture_output=True, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), f"{recipe}: the melody program was not "
                                 "found; name it with MELODY=/path/to/melody\n")
                self.assertFalse(os.path.exists(self.path("out")))


class NestedCorpus(unittest.TestCase):
    """A tree whose files share their names, rendered whole with the folders
    kept, by every route, under the same names."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory()
        cls.corpus = os.path.join(cls.root.name, "corpus")
        cls.inputs = write_corpus(cls.corpus, 48, seed=31, nested=True)
        cls.alone = rendered_alone(cls.inputs, cls.root.name)

    @classmethod
    def tearDownClass(cls):
        cls.root.cleanup()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.listing = write_list(os.path.join(self.dir.name, "list"), self.inputs)

    def kept_output(self, out, path):
        return os.path.join(out, os.path.splitext(os.path.relpath(path, self.corpus))[0] + ".wav")

    def assert_rendered_whole(self, out):
        """Every input at its folder under `out`, as rendered alone, and
        nothing else but the manifests."""
        found = sorted(os.path.join(folder, name) for folder, _, names in os.walk(out)
                       for name in names if not folder.startswith(os.path.join(out, "manifests")))
        self.assertEqual(found, sorted(self.kept_output(out, p) for p in self.inputs))
        for path in self.inputs:
            self.assertEqual(read_bytes(self.kept_output(out, path)), self.alone[path], path)

    def manifest_records(self, out):
        records = []
        for name in sorted(os.listdir(os.path.join(out, "manifests"))):
            records += read_manifest(os.path.join(out, "manifests", name))
        return records

    def test_without_kept_folders_every_clash_is_refused_at_once(self):
        result = melody("--out-dir", os.path.join(self.dir.name, "out"),
                        "--inputs-from", self.listing)
        self.assertEqual(result.returncode, 2)
        lines = result.stderr.decode().splitlines()
        # Eight folders hold each name: seven clashes a name, and the hint.
        self.assertEqual(len(lines), 48 - 6 + 1, lines)
        self.assertIn("--keep-folders", lines[-1])
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "out")))

    def test_a_batch_its_shards_and_the_recipes_render_it_under_the_same_names(self):
        routes = {}
        out = routes["batch"] = os.path.join(self.dir.name, "batch")
        result = melody("--out-dir", out, "--keep-folders", "--inputs-from", self.listing,
                        "--manifest", os.path.join(self.dir.name, "batch.jsonl"))
        self.assertEqual(result.returncode, 0, result.stderr)
        names = {r["input"]: r["output"]
                 for r in read_manifest(os.path.join(self.dir.name, "batch.jsonl"))}
        self.assertEqual(names, {p: self.kept_output(out, p) for p in self.inputs})

        # Three shards, each a resume of its own half-done run.
        out = routes["shards"] = os.path.join(self.dir.name, "shards")
        for shard in range(3):
            for _ in range(2):
                result = melody("--out-dir", out, "--keep-folders", "--inputs-from",
                                self.listing, "--skip-existing", "--shard", f"{shard}/3")
                self.assertEqual(result.returncode, 0, result.stderr)

        out = routes["slurm"] = os.path.join(self.dir.name, "slurm")
        for task in range(4):
            environment = dict(os.environ, MELODY=PROGRAM, SLURM_ARRAY_TASK_ID=str(task),
                               SLURM_ARRAY_TASK_COUNT="4", SLURM_CPUS_PER_TASK="2")
            result = subprocess.run(["sh", os.path.join(RECIPES, "render_slurm_array.sh"),
                                     self.listing, out, "--keep-folders"], env=environment,
                                    capture_output=True)
            self.assertEqual(result.returncode, 0, result.stderr)

        out = routes["parallel"] = os.path.join(self.dir.name, "parallel")
        environment = dict(os.environ, MELODY=PROGRAM, MELODY_JOBS="1", PARALLEL="-j 4",
                           HOME=self.dir.name)
        result = subprocess.run(["sh", os.path.join(RECIPES, "render_with_parallel.sh"),
                                 self.listing, out, "5", "--keep-folders"], env=environment,
                                capture_output=True, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stderr)

        for route, out in routes.items():
            with self.subTest(route=route):
                self.assert_rendered_whole(out)
                if route in ("slurm", "parallel"):
                    records = self.manifest_records(out)
                    self.assertEqual(sorted(r["input"] for r in records), sorted(self.inputs))
                    self.assertEqual({r["output"] for r in records},
                                     {self.kept_output(out, p) for p in self.inputs})


class Resume(CorpusTest):
    def test_a_batch_interrupted_anywhere_and_run_again_renders_each_input_once(self):
        generator = random.Random()
        seed = generator.randrange(2**32)
        generator.seed(seed)
        inputs = list(self.inputs)
        # An input that no one writes until the second run holds the first
        # open until the signal, however fast the machine renders the rest.
        held = self.path("held.txt")
        os.mkfifo(held)
        inputs.insert(generator.randrange(len(inputs)), held)
        listing = write_list(self.path("list"), inputs)
        out = self.path("out")
        os.mkdir(out)
        first, second = self.path("first.jsonl"), self.path("second.jsonl")
        arguments = ["--out-dir", out, "--jobs", "3", "--inputs-from", listing, "--skip-existing"]
        run = subprocess.Popen([PROGRAM, *arguments, "--manifest", first],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # A random moment: after a random number of inputs, a random while later.
            finished = generator.randrange(len(self.inputs))
            while whole_lines_of(first) < finished:
                if run.poll() is not None:
                    break  # ended before the moment: the checks below say how
                time.sleep(0.001)
            time.sleep(generator.uniform(0, 0.02))
            run.send_signal(signal.SIGINT)
            self.assertEqual(run.wait(), -signal.SIGINT, f"seed {seed}")
        finally:
            # A failed check leaves no melody behind to hold the FIFO and the
            # test's output open.
            if run.poll() is None:
                run.kill()
                run.wait()
        after_first = set(os.listdir(out))
        os.remove(held)
        shutil.copy(self.inputs[0], held)
        self.alone[held] = self.alone[self.inputs[0]]
        result = melody(*arguments, "--manifest", second)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr.decode(), SUMMARY_WITH_SKIPPED)

        # A signal that came before melody had opened its manifest leaves none.
        once = read_manifest(first) if os.path.exists(first) else []
        again = read_manifest(second)
        self.assertEqual(sorted(r["input"] for r in again), sorted(inputs), f"seed {seed}")
        written_first = {r["input"] for r in once if r["status"] == "written"}
        self.assertEqual(len(written_first), len(once), once)
        for record in again:
            path = record["input"]
            existed = os.path.basename(record["output"]) in after_first
            with self.subTest(input=path, seed=seed):
                # Skipped exactly when the first run had left its output; an
                # output the first run's manifest names is never rendered again.
                self.assertEqual(record["status"], "skipped" if existed else "written")
                if path in written_first:
                    self.assertTrue(existed)
        self.assert_outputs_are_the_single_renders(out, inputs)


if __name__ == "__main__":
    unittest.main()
