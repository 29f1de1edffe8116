"""End-to-end tests of the melody program: music file in, WAV file out."""
import array
import itertools
import os
import pty
import random
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import termios
import time
import unittest
import wave

PROGRAM = os.environ["MELODY_PROGRAM"]
EXAMPLES = os.environ["MELODY_EXAMPLES"]
THREAD_START_SHIM = os.environ["MELODY_THREAD_START_SHIM"]
FSYNC_SHIM = os.environ["MELODY_FSYNC_SHIM"]
MAN_PAGE = os.environ["MELODY_MAN_PAGE"]
# Folders of real MIDI files written by other tools (Debian's game music).
REAL_MIDI_DIRS = [d for d in os.environ.get("MELODY_REAL_MIDI_DIRS", "").split(":") if d]
ODE = os.path.join(EXAMPLES, "ode_to_joy.txt")
SCALE = os.path.join(EXAMPLES, "c_major_scale.txt")


def f32(x):
    """Rounds a Python float to single precision."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def sample_count(duration, unit):
    # Product of two floats is exact in double, so rounding it once gives
    # the single-precision product.
    return int(f32(f32(duration * unit) * 44100.0))


def read_entries(path):
    """Note lines of a well-formed music file, with the sharp rule."""
    entries = []
    with open(path, encoding="ascii") as music:
        for line in music:
            start = len(line) - len(line.lstrip())
            sharp = len(line) > start + 1 and line[start] != "#" and line[start + 1] == "#"
            cut = line.find("#", start + 2 if sharp else 0)
            fields = (line if cut < 0 else line[:cut]).split()
            if fields:
                entries.append((fields[0], int(fields[1]), int(fields[2])))
    return entries


def read_wav(path):
    with wave.open(path, "rb") as wav:
        params = (wav.getnchannels(), wav.getsampwidth(), wav.getframerate())
        frames = array.array("h", wav.readframes(wav.getnframes()))
    return params, frames


def run(*arguments, text=True, **options):
    options.setdefault("capture_output", "stdout" not in options)
    if not options["capture_output"]:
        del options["capture_output"]
        options["stderr"] = subprocess.PIPE
    return subprocess.run([PROGRAM, *arguments], text=text, check=False, **options)


def with_failing_thread_starts(allowed):
    """Environment in which pthread_create fails after `allowed` calls."""
    return dict(os.environ, LD_PRELOAD=THREAD_START_SHIM, MELODY_TEST_THREAD_STARTS=str(allowed))


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def dominant_frequency(samples):
    """Frequency of a pure tone from its first and last upward zero crossings."""
    crossings = [i + s0 / (s0 - s1) for i, (s0, s1) in enumerate(zip(samples, samples[1:]))
                 if s0 < 0 <= s1]
    return (len(crossings) - 1) * 44100.0 / (crossings[-1] - crossings[0])


# A test that hangs fails after this long, with the traceback of where it
# waited, and the others go on; no test depends on how long work takes.
TEST_TIMEOUT_SECONDS = 120


class TestHung(Exception):
    pass


def fail_hung_test(signal_number, frame):
    raise TestHung(f"no end after {TEST_TIMEOUT_SECONDS} s")


class ProgramTest(unittest.TestCase):
    def run(self, result=None):
        previous = signal.signal(signal.SIGALRM, fail_hung_test)
        signal.alarm(TEST_TIMEOUT_SECONDS)
        try:
            return super().run(result)
        finally:
            signal.alarm(0)
            signal.signal(signal.SIGALRM, previous)

    def start(self, arguments, **options):
        """A melody process that is killed, if still running, when the test ends."""
        process = subprocess.Popen([PROGRAM, *arguments], **options)
        self.addCleanup(stop_process, process)
        return process


def stop_process(process):
    if process.poll() is None:
        process.kill()
    process.wait()


SEMITONES = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}


class ExamplesRender(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def render(self, example, *options):
        output = os.path.join(self.dir.name, example + ".wav")
        result = run(os.path.join(EXAMPLES, example + ".txt"), output, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return output, result

    def test_every_example_is_a_mono_16_bit_wav_of_the_right_length(self):
        for example in ("c_major_scale", "ode_to_joy", "accidentals"):
            with self.subTest(example=example):
                output, _ = self.render(example)
                params, frames = read_wav(output)
                self.assertEqual(params, (1, 2, 44100))
                entries = read_entries(os.path.join(EXAMPLES, example + ".txt"))
                expected = sum(sample_count(d, 0.25) for _, _, d in entries)
                self.assertEqual(len(frames), expected)

    def test_unit_and_harmonics_options_change_the_render(self):
        output, _ = self.render("accidentals", "--unit", "0.1", "--harmonics", "1")
        _, frames = read_wav(output)
        entries = read_entries(os.path.join(EXAMPLES, "accidentals.txt"))
        self.assertEqual(len(frames), sum(sample_count(d, 0.1) for _, _, d in entries))

    def test_every_number_of_jobs_writes_the_same_file(self):
        outputs = []
        for jobs in ("1", "3", "8"):
            output = os.path.join(self.dir.name, f"jobs{jobs}.wav")
            result = run(os.path.join(EXAMPLES, "ode_to_joy.txt"), output, "--jobs", jobs)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(output, "rb") as wav:
                outputs.append(wav.read())
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], outputs[2])

    def test_both_ends_of_each_option_range_are_accepted(self):
        entries = read_entries(os.path.join(EXAMPLES, "c_major_scale.txt"))
        cases = [
            (("--harmonics", "1"), 0.25), (("--harmonics", "512"), 0.25),
            (("--jobs", "1"), 0.25), (("--jobs", "1024"), 0.25),
            (("--unit", "5e-324"), 5e-324),  # the smallest positive: notes of no samples
            (("--unit", "4"), 4.0),
        ]
        for option, unit in cases:
            with self.subTest(option=option):
                output, _ = self.render("c_major_scale", *option)
                _, frames = read_wav(output)
                self.assertEqual(len(frames), sum(sample_count(d, unit) for _, _, d in entries))

    def test_scale_notes_have_their_pitch(self):
        output, _ = self.render("c_major_scale", "--harmonics", "1")
        _, frames = read_wav(output)
        start = 0
        for name, height, duration in read_entries(os.path.join(EXAMPLES, "c_major_scale.txt")):
            count = sample_count(duration, 0.25)
            note = frames[start:start + count - 220]  # leave out the fade
            start += count
            expected = 440.0 * 2 ** ((SEMITONES[name] + 12 * (height - 4)) / 12)
            with self.subTest(note=name, height=height):
                self.assertAlmostEqual(dominant_frequency(note) / expected, 1.0, delta=0.01)


class BadInputIsRefused(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.output = os.path.join(self.dir.name, "out.wav")
        self.scale = os.path.join(EXAMPLES, "c_major_scale.txt")

    def music(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as music:
            music.write(text if isinstance(text, bytes) else text.encode("ascii"))
        return path

    def expect_failure(self, arguments, status, message, existing=None):
        if os.path.exists(self.output):
            os.remove(self.output)  # what an earlier case may have left
        if existing is not None:
            with open(self.output, "wb") as out:
                out.write(existing)
        result = run(*arguments)
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertIn(message, result.stderr)
        if existing is None:
            self.assertFalse(os.path.exists(self.output))
        else:
            with open(self.output, "rb") as out:
                self.assertEqual(out.read(), existing)

    def test_usage_errors_exit_with_status_2(self):
        cases = [
            ([self.scale, self.output, "--bogus"], 'unknown option "--bogus"'),
            ([self.scale, self.output, "--bogus=1"], 'unknown option "--bogus"'),
            ([self.scale, self.output, "-x"], 'unknown option "-x"'),
            ([self.scale, self.output, "--quiet=yes"], "--quiet takes no value"),
            (["--out-dir", self.dir.name], "missing INPUT"),
            (["--out-dir", self.dir.name, self.scale, "-"], "standard input (-) needs an OUTPUT"),
            (["--out-dir="], "--out-dir needs a directory"),
            ([self.scale, self.output, "--unit="], "--unit needs a positive"),
            ([self.scale], "missing INPUT or OUTPUT"),
            ([self.scale, self.output, "0.5"], "too many arguments"),
            ([self.scale, self.output, "--unit"], "--unit needs a value"),
            ([self.scale, self.output, "--unit", "abc"], "--unit needs a positive"),
            ([self.scale, self.output, "--unit", "0"], "--unit needs a positive"),
            ([self.scale, self.output, "--unit", "-0.5"], "--unit needs a positive"),
            ([self.scale, self.output, "--unit", "inf"], "--unit needs a positive"),
            ([self.scale, self.output, "--unit", "nan"], "--unit needs a positive"),
            ([self.scale, self.output, "--unit", "1e400"], "--unit needs a positive"),
            ([self.scale, self.output, "--harmonics", "0"], "--harmonics needs a whole"),
            ([self.scale, self.output, "--harmonics", "513"], "--harmonics needs a whole"),
            ([self.scale, self.output, "--harmonics", "2.5"], "--harmonics needs a whole"),
            ([self.scale, self.output, "--harmonics", "x"], "--harmonics needs a whole"),
            ([self.scale, self.output, "--jobs", "0"], "--jobs needs a whole"),
            ([self.scale, self.output, "--jobs", "1025"], "--jobs needs a whole"),
            ([self.scale, self.output, "--jobs", "two"], "--jobs needs a whole"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                self.expect_failure(arguments, 2, message)

    def test_a_misspelt_option_gets_the_nearest_one_suggested(self):
        cases = [
            ("--unti", "--unit"),      # two letters swapped
            ("--uint", "--unit"),
            ("--jobz", "--jobs"),      # one changed
            ("--nul", "--null"),       # one dropped
            ("--outdir", "--out-dir"),
            ("--hramonics", "--harmonics"),
            ("--manfiest", "--manifest"),
            ("--harm", "--harmonics"),  # the start of only one
            ("-unit", "--unit"),       # one dash for two
            ("--bogus", None),         # near nothing
            ("--q", None),             # too short to guess
            ("-x", None),
        ]
        for option, nearest in cases:
            with self.subTest(option=option):
                result = run(self.scale, self.output, option)
                suggestion = "" if nearest is None else f"; did you mean {nearest}?"
                self.assertEqual(
                    (result.returncode, result.stderr),
                    (2, f'melody: unknown option "{option}"{suggestion} (see melody --help)\n'))

    def test_library_errors_exit_with_status_1_and_keep_an_existing_output(self):
        cases = [
            ([self.music("two_fields.txt", "C 4 1\nG 3\n"), self.output],
             'melody: {input}: Line 2: expected "<note> <height> <duration>", got: "G 3"'),
            ([self.music("unknown.txt", "H 4 1\n"), self.output],
             'melody: {input}: Line 1: unknown note "H"'),
            ([os.path.join(self.dir.name, "missing.txt"), self.output],
             "melody: cannot open"),
            ([self.music("long.txt", "C 4 100\n"), self.output, "--unit", "1e6"],
             "melody: {input}: Line 1: the score lasts longer than the 13.5 hours a WAV file holds"),
            ([self.music("longer.txt", "# 13.9 hours\nR 100000\n\nC 4 100000\nE 4 1\n"),
              self.output],
             "melody: {input}: Line 4: the score lasts longer than the 13.5 hours a WAV file holds"),
        ]
        # Sound given for a score, known by its first bytes.
        audio = [("song.wav", b"RIFF$\x11\x00\x00WAVEfmt ", "WAV"),
                 ("song.flac", b"fLaC\x00\x00\x00\x22", "FLAC"), ("song.ogg", b"OggS\x00\x02", "Ogg"),
                 ("tagged.mp3", b"ID3\x04\x00\x00", "MP3"), ("song.mp3", b"\xff\xfb\x90\x64", "MP3"),
                 ("layer2.mp2", b"\xff\xfd\x90\x64", "MPEG")]
        for name, head, format_name in audio:
            cases.append(([self.music(name, head + bytes(range(256))), self.output],
                          f"melody: {{input}}: this is {format_name} audio, not a score or a MIDI "
                          "file\n"))
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                self.expect_failure(arguments, 1, message.format(input=arguments[0]),
                                    existing=b"previous output")



    def test_a_score_past_the_limit_is_refused_at_that_line_before_its_end(self):
        # Standard input stays open: the program must not wait for the rest.
        melody = subprocess.Popen([PROGRAM, "-", self.output], stdin=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        melody.stdin.write(b"R 100000\nR 100000\n")
        melody.stdin.flush()
        try:
            with melody.stderr:
                stderr = melody.stderr.read()
            self.assertEqual(melody.wait(timeout=120), 1)
        finally:
            melody.stdin.close()
        self.assertEqual(stderr, b"melody: standard input: Line 2: the score lasts longer than the "
                                 b"13.5 hours a WAV file holds\n")
        self.assertFalse(os.path.exists(self.output))


def limit_address_space(limit):
    """A preexec_fn: the child may map at most `limit` bytes."""
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


@unittest.skipIf(os.environ.get("MELODY_SANITIZED") == "1",
                 "sanitizer runtimes need more address space than the limit")
class MemoryRunsOut(ProgramTest):
    """Inputs that need more memory than an address-space limit allows are
    ordinary failures: a message, status 1, old outputs kept, no temporary
    file, and a batch goes on."""

    LIMIT = 1 << 30

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        # An hour and more of three notes at once: an output of 8.4 GB.
        self.huge = os.path.join(self.dir.name, "huge.txt")
        with open(self.huge, "w", encoding="ascii") as music:
            music.write("C+E+G 4 190000\n")

    def run_limited(self, *arguments):
        return run(*arguments, preexec_fn=limit_address_space(self.LIMIT))

    def test_a_render_that_needs_more_memory_fails_and_keeps_the_old_output(self):
        output = os.path.join(self.dir.name, "out.wav")
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                with open(output, "wb") as previous:
                    previous.write(b"previous output")
                result = self.run_limited(self.huge, output, "--jobs", jobs)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr, r"^melody: (.*: )?out of memory \(rendering 3 notes "
                                                r"into 13\.2 hours of sound\)\n\Z")
                self.assertEqual(read_bytes(output), b"previous output")
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["huge.txt", "out.wav"])

    def test_a_batch_goes_on_after_an_input_that_needs_more_memory(self):
        inputs = [*copies_of(SCALE, self.dir.name, ["a.txt"]), self.huge,
                  *copies_of(SCALE, self.dir.name, ["z.txt"])]
        expected = os.path.join(self.dir.name, "alone.wav")
        self.assertEqual(run(SCALE, expected).returncode, 0)
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                out = os.path.join(self.dir.name, "out" + jobs)
                os.mkdir(out)
                result = self.run_limited("--out-dir", out, "--jobs", jobs, *inputs)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"melody: {self.huge}: out of memory (", result.stderr)
                self.assertIn("2 files written, 1 failed", result.stderr)
                self.assertEqual(sorted(os.listdir(out)), ["a.wav", "z.wav"])
                for name in ("a.wav", "z.wav"):
                    self.assertEqual(read_bytes(os.path.join(out, name)), read_bytes(expected))


class StatusGoesToStandardError(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_the_summary_counts_notes_in_singular_and_plural_on_standard_error(self):
        one_note = os.path.join(self.dir.name, "one.txt")
        with open(one_note, "w", encoding="ascii") as music:
            music.write("A 4 1\n")
        rests_only = os.path.join(self.dir.name, "rests.txt")
        with open(rests_only, "w", encoding="ascii") as music:
            music.write("R 2\n")
        cases = [(one_note, "1 note, 0.250 s"), (rests_only, "0 notes, 1 rest, 0.500 s"),
                 (os.path.join(EXAMPLES, "c_major_scale.txt"), "15 notes, 8.500 s")]
        for music, summary in cases:
            with self.subTest(music=music):
                output = os.path.join(self.dir.name, "out.wav")
                result = run(music, output)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, f"{output}: {summary}\n")

    def test_a_file_that_reads_as_something_else_renders_with_a_warning(self):
        cases = [
            ("mac.txt", b"C 4 1 # ok\rE 4 1\rG 4 1\r", (),
             "lines end in CR only, so the file is one line", "1 note, 0.250 s"),
            ("empty.txt", b"", (), "no notes; the WAV file is empty", "0 notes, 0.000 s"),
            ("empty.mid", b"", (), "no notes; the WAV file is empty", "0 notes, 0.000 s"),
            ("tiny.txt", b"C 4 1\nR 2\n", ("--unit", "1e-300"),
             "every note lasts less than a sample; the WAV file is empty",
             "1 note, 1 rest, 0.000 s"),
        ]
        output = os.path.join(self.dir.name, "out.wav")
        for name, content, options, warning, summary in cases:
            with self.subTest(name=name):
                music = os.path.join(self.dir.name, name)
                with open(music, "wb") as file:
                    file.write(content)
                result = run(music, output, *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, f"melody: {music}: {warning}\n{output}: {summary}\n")
        # One line ending in CR, or CRLF lines, are no surprise.
        for content in (b"C 4 1\r", b"C 4 1\r\nE 4 1\r\n"):
            with self.subTest(content=content):
                result = run("-", output, input=content, text=False)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn(b"melody:", result.stderr)

    def test_dev_stdout_as_output_receives_nothing_but_the_wav_file(self):
        scale = os.path.join(EXAMPLES, "c_major_scale.txt")
        reference = os.path.join(self.dir.name, "reference.wav")
        self.assertEqual(run(scale, reference).returncode, 0)
        captured = os.path.join(self.dir.name, "captured.wav")
        with open(captured, "wb") as stdout:
            result = run(scale, "/dev/stdout", stdout=stdout)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_bytes(captured), read_bytes(reference))


class ThreadsThatCannotStart(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.ode = os.path.join(EXAMPLES, "ode_to_joy.txt")
        self.reference = os.path.join(self.dir.name, "reference.wav")
        self.assertEqual(run(self.ode, self.reference, "--jobs", "1").returncode, 0)

    def test_the_threads_that_started_render_the_same_file_as_one_job(self):
        for allowed, started in ((0, 1), (2, 3)):
            with self.subTest(allowed=allowed):
                output = os.path.join(self.dir.name, f"allowed{allowed}.wav")
                result = run(self.ode, output, "--jobs", "8",
                             env=with_failing_thread_starts(allowed))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"melody: started only {started} of 8 threads (", result.stderr)
                self.assertEqual(read_bytes(output), read_bytes(self.reference))

    def test_outputs_are_replaced_whole_when_no_thread_starts(self):
        # Nor then the thread that closes replaced files: they close at once.
        output = os.path.join(self.dir.name, "old.wav")
        out_dir = os.path.join(self.dir.name, "out")
        os.mkdir(out_dir)
        batch_output = os.path.join(out_dir, "ode_to_joy.wav")
        for arguments, path in (([self.ode, output], output),
                                (["--out-dir", out_dir, self.ode, SCALE], batch_output)):
            with self.subTest(arguments=arguments):
                with open(path, "wb") as out:
                    out.write(b"old")
                os.chmod(path, 0o600)
                result = run("--jobs", "4", *arguments, env=with_failing_thread_starts(0))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_bytes(path), read_bytes(self.reference))
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                self.assertFalse([name for name in os.listdir(os.path.dirname(path))
                                  if name.endswith(".tmp")])

    def test_the_default_number_of_jobs_is_the_cpus_the_process_may_use(self):
        cpus = sorted(os.sched_getaffinity(0))
        if len(cpus) < 2:
            self.skipTest("needs two CPUs")
        output = os.path.join(self.dir.name, "out.wav")
        result = run(self.ode, output, env=with_failing_thread_starts(0),
                     preexec_fn=lambda: os.sched_setaffinity(0, cpus[:2]))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("melody: started only 1 of 2 threads (", result.stderr)
        self.assertEqual(read_bytes(output), read_bytes(self.reference))


def limit_file_size(size):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


class OutputIsReplacedWhole(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.out_dir = os.path.join(self.dir.name, "out")
        os.mkdir(self.out_dir)
        self.output = os.path.join(self.out_dir, "song.wav")
        self.ode = os.path.join(EXAMPLES, "ode_to_joy.txt")

    def test_a_failed_write_keeps_the_previous_file_and_leaves_no_partial_file(self):
        failures = [({"preexec_fn": limit_file_size(4096)}, "File too large"),
                    ({"env": dict(os.environ, LD_PRELOAD=FSYNC_SHIM)}, "Input/output error")]
        for (how, reason), previous in itertools.product(failures, (None, b"previous output")):
            with self.subTest(reason=reason, previous=previous):
                if os.path.exists(self.output):
                    os.remove(self.output)  # what the case before left
                if previous is not None:
                    with open(self.output, "wb") as out:
                        out.write(previous)
                result = run(self.ode, self.output, **how)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, f'melody: cannot write "{self.output}" ({reason})\n')
                if previous is None:
                    self.assertEqual(os.listdir(self.out_dir), [])
                else:
                    self.assertEqual(os.listdir(self.out_dir), ["song.wav"])
                    self.assertEqual(read_bytes(self.output), previous)

    def test_a_device_is_written_directly_and_its_errors_are_reported(self):
        result = run(self.ode, "/dev/full")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, 'melody: cannot write "/dev/full" (No space left on device)\n')

    def test_a_new_file_takes_the_umask_and_a_replaced_file_keeps_its_mode(self):
        result = run(self.ode, self.output, preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(self.output).st_mode), 0o640)
        written = read_bytes(self.output)
        os.chmod(self.output, 0o600)
        with open(self.output, "wb") as out:
            out.write(b"old")
        self.assertEqual(run(self.ode, self.output).returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(self.output).st_mode), 0o600)
        self.assertEqual(read_bytes(self.output), written)

    def test_a_hangup_ignored_as_nohup_does_lets_the_render_finish(self):
        score = os.path.join(self.dir.name, "score")
        os.mkfifo(score)
        melody = self.start(
            [score, self.output], stderr=subprocess.PIPE,
            preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        # Opening the FIFO waits for melody to open it, which it does once
        # its signal handling is set up.
        with open(score, "wb") as fifo:
            melody.send_signal(signal.SIGHUP)
            fifo.write(read_bytes(self.ode))
        stderr = melody.communicate()[1]
        self.assertEqual(melody.returncode, 0, stderr)
        self.assertEqual(read_wav(self.output)[0], (1, 2, 44100))

    def test_an_output_that_is_an_input_is_refused_before_anything_is_rendered(self):
        song = os.path.join(self.out_dir, "song.txt")
        shutil.copy(self.ode, song)
        midi = os.path.join(self.out_dir, "a.mid")
        shutil.copy(os.path.join(EXAMPLES, "ode_to_joy.mid"), midi)
        os.symlink("song.txt", os.path.join(self.out_dir, "link.wav"))
        shutil.copy(self.ode, os.path.join(self.out_dir, "x.wav"))  # a score named x.wav
        cases = [
            (["song.txt", "song.txt"], None, '"song.txt" and "song.txt"'),
            (["./song.txt", "song.txt"], None, '"./song.txt" and "song.txt"'),
            (["a.mid", self.out_dir + "/a.mid"], None, f'"a.mid" and "{self.out_dir}/a.mid"'),
            (["song.txt", "link.wav"], None, '"song.txt" and "link.wav"'),
            (["-", "song.txt"], "song.txt", 'standard input and "song.txt"'),
            (["--out-dir", ".", "song.txt", "x.wav"], None, '"x.wav" and "./x.wav"'),
        ]
        before = {name: read_bytes(os.path.join(self.out_dir, name))
                  for name in os.listdir(self.out_dir)}
        for arguments, stdin, names in cases:
            with self.subTest(arguments=arguments):
                with open(os.path.join(self.out_dir, stdin or os.devnull), "rb") as source:
                    result = run(*arguments, cwd=self.out_dir, stdin=source)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f"melody: {names} are the same file\n"))
                self.assertEqual({name: read_bytes(os.path.join(self.out_dir, name))
                                  for name in os.listdir(self.out_dir)}, before)

    def test_a_replaced_file_keeps_its_owner_and_group_where_the_system_allows_it(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to make files of other users and to run as one")
        os.chmod(self.dir.name, 0o755)
        shared = os.path.join(self.dir.name, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)  # a folder all may write, new files in their own group
        song = os.path.join(shared, "song.wav")

        def as_user(uid, groups):
            return lambda: (os.setgroups(groups), os.setgid(uid), os.setuid(uid))

        cases = [
            # Only root gives a file away; a user keeps a group that the user is in.
            ((2001, 5000), None, (2001, 5000)),
            ((2001, 5000), as_user(2002, [5000]), (2002, 5000)),
            ((2001, 6000), as_user(2002, [5000]), (2002, 2002)),
        ]
        for owner, runner, expected in cases:
            with self.subTest(owner=owner, runner=runner is not None):
                with open(song, "wb") as out:
                    out.write(b"old")
                os.chown(song, *owner)
                os.chmod(song, 0o660)
                result = run(self.ode, song, preexec_fn=runner)
                self.assertEqual(result.returncode, 0, result.stderr)
                status = os.stat(song)
                self.assertEqual((status.st_uid, status.st_gid), expected)
                self.assertEqual(stat.S_IMODE(status.st_mode), 0o660)
                self.assertEqual(read_wav(song)[0], (1, 2, 44100))
                self.assertEqual(os.listdir(shared), ["song.wav"])

    def test_a_symbolic_link_is_written_through_and_stays_a_link(self):
        target = os.path.join(self.dir.name, "target.wav")
        with open(target, "wb") as out:
            out.write(b"old")
        os.symlink(target, self.output)
        self.assertEqual(run(self.ode, self.output).returncode, 0)
        self.assertTrue(os.path.islink(self.output))
        self.assertEqual(read_wav(target)[0], (1, 2, 44100))


class MessagesAreSafeToPrint(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.output = os.path.join(self.dir.name, "out.wav")

    def stderr_for(self, content):
        """The message for a score of `content`, which names the score first;
        the name left out."""
        music = os.path.join(self.dir.name, "bad.txt")
        with open(music, "wb") as file:
            file.write(content)
        result = run(music, self.output, text=False)
        self.assertEqual(result.returncode, 1)
        named = b"melody: " + music.encode() + b": "
        self.assertTrue(result.stderr.startswith(named), result.stderr)
        return b"melody: " + result.stderr[len(named):]

    def test_bytes_that_are_not_printable_ascii_are_escaped(self):
        cases = [
            (b"C 4 1\n\xef\xbb\xbfC 4 1\n", b'melody: Line 2: unknown note "\\xef\\xbb\\xbfC"\n'),
            (b"C 4 1\nX\x1b[2J 4 1\n", b'melody: Line 2: unknown note "X\\x1b[2J"\n'),
            (b"C 4\r\n", b'melody: Line 1: expected "<note> <height> <duration>", got: "C 4\\r"\n'),
            (b"C\x07 4 1\n", b'melody: Line 1: unknown note "C\\x07"\n'),
            (b"C\t4 x\x7f\n", b'melody: Line 1: expected "<note> <height> <duration>", '
                                b'got: "C\\t4 x\\x7f"\n'),
            # NUL bytes, which end a C string, are shown with the rest.
            (b"C 4 1\nE\x00 4 1\n", b'melody: Line 2: unknown note "E\\x00"\n'),
            (b"# \x00\n" * 30000 + b"E\x00 4 1\n", b'melody: Line 30001: unknown note "E\\x00"\n'),
            (b"MTHd\x00\x00\x00\x06\x00\x01\x00\x02\x00\x60\nMTrk\x1a\x00",
             b'melody: Line 1: expected "<note> <height> <duration>", '
             b'got: "MTHd\\x00\\x00\\x00\\x06\\x00\\x01\\x00\\x02\\x00`"\n'),
        ]
        for content, message in cases:
            with self.subTest(content=content[-40:]):
                self.assertEqual(self.stderr_for(content), message)

    def test_a_long_bad_line_is_cut_and_marked(self):
        message = self.stderr_for(b"C 4 1\n" + b"H" * 1_000_000 + b" 4 1\n")
        prefix = b'melody: Line 2: unknown note "' + b"H" * 170
        self.assertTrue(message.startswith(prefix), message[:300])
        self.assertLess(len(message), 300)
        self.assertIn(b"...\" (cut from 1000023 bytes)\n", message)
        # 'Line 2: unknown note "' and the closing quote are 23 bytes.
        self.assertEqual(self.stderr_for(b"C 4 1\n" + b"H" * 177 + b" 4 1\n"),
                         b'melody: Line 2: unknown note "' + b"H" * 177 + b'"\n')
        self.assertEqual(self.stderr_for(b"C 4 1\n" + b"H" * 178 + b" 4 1\n"),
                         b'melody: Line 2: unknown note "' + b"H" * 178 + b'..." (cut from 201 bytes)\n')

    def test_the_reason_the_system_gave_follows_the_message(self):
        missing = os.path.join(self.dir.name, "missing.txt")
        scale = os.path.join(EXAMPLES, "c_major_scale.txt")
        unwritable = os.path.join(self.dir.name, "no", "out.wav")
        cases = [
            ([missing, self.output],
             f'melody: cannot open "{missing}" (No such file or directory)\n'),
            ([self.dir.name, self.output],
             f'melody: cannot read "{self.dir.name}" (Is a directory)\n'),
            ([scale, unwritable],
             f'melody: cannot write "{unwritable}" (No such file or directory)\n'),
            ([scale, self.dir.name], f'melody: cannot write "{self.dir.name}" (Is a directory)\n'),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, message)


class StandardStreams(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.reference = os.path.join(self.dir.name, "reference.wav")
        self.assertEqual(run(ODE, self.reference).returncode, 0)

    def test_python_wave_reads_standard_output_as_the_file(self):
        melody = subprocess.Popen([PROGRAM, ODE, "-"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        with wave.open(melody.stdout, "rb") as wav:
            params = (wav.getnchannels(), wav.getsampwidth(), wav.getframerate())
            frames = wav.readframes(wav.getnframes())
        rest = melody.stdout.read()
        melody.stdout.close()
        stderr = melody.stderr.read()
        melody.stderr.close()
        self.assertEqual(melody.wait(), 0, stderr)
        self.assertEqual(stderr, b"standard output: 62 notes, 32.000 s\n")
        self.assertEqual(rest, b"")
        self.assertEqual(params, (1, 2, 44100))
        self.assertEqual(b"RIFF" + frames, read_bytes(self.reference)[:4] + read_bytes(self.reference)[44:])

    def test_sox_reads_standard_output_as_the_file(self):
        if shutil.which("sox") is None:
            if os.environ.get("CI"):
                self.fail("needs sox (Debian: sox)")
            self.skipTest("needs sox (Debian: sox)")
        # Without -t wav, sox sniffs the format from its first read of the
        # pipe, which must hold more than the header.
        for input_type in (["-t", "wav"], []):
            with self.subTest(input_type=input_type):
                melody = subprocess.Popen([PROGRAM, ODE, "-"], stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL)
                sox = subprocess.run(["sox", *input_type, "-", "-t", "raw", "-"],
                                     stdin=melody.stdout, capture_output=True, check=False)
                melody.stdout.close()
                self.assertEqual(melody.wait(), 0)
                self.assertEqual((sox.returncode, sox.stderr), (0, b""))
                self.assertEqual(sox.stdout, read_bytes(self.reference)[44:])
        # The header's sample count, as sox reads it from a pipe.
        header = subprocess.run(["sox", "--i", "-s", "-"], capture_output=True, check=False,
                                input=run(ODE, "-", text=False, stdout=subprocess.PIPE).stdout)
        self.assertEqual(header.stdout, b"%d\n" % ((len(read_bytes(self.reference)) - 44) // 2))

    def test_standard_output_bytes_equal_the_file(self):
        result = run(ODE, "-", text=False, stdout=subprocess.PIPE)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, read_bytes(self.reference))

    def test_standard_input_reads_like_the_named_file(self):
        output = os.path.join(self.dir.name, "from_stdin.wav")
        with open(ODE, "rb") as music:
            result = run("-", output, stdin=music)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_bytes(output), read_bytes(self.reference))
        result = run("-", output, input="C 4 1\nC 4 0\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         "melody: standard input: Line 2: duration must be positive, got 0\n")

    def test_a_wav_file_is_not_written_to_a_terminal(self):
        controller, terminal = pty.openpty()
        result = run(ODE, "-", stdout=terminal)
        os.close(terminal)
        self.assertEqual((result.returncode, result.stderr),
                         (2, "melody: the WAV file is not written to a terminal; redirect standard "
                             "output or give an OUTPUT file (see melody --help)\n"))
        self.assertEqual(read_terminal(controller), b"")

    def test_a_file_named_dash_is_given_as_dot_slash_dash(self):
        shutil.copy(ODE, os.path.join(self.dir.name, "-"))
        result = run("./-", "./-.wav", cwd=self.dir.name)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_bytes(os.path.join(self.dir.name, "-.wav")), read_bytes(self.reference))

    def test_a_reader_that_goes_away_ends_melody_with_status_1_and_a_message(self):
        melody = subprocess.Popen([PROGRAM, ODE, "-"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.assertEqual(melody.stdout.read(100)[:4], b"RIFF")
        melody.stdout.close()
        stderr = melody.stderr.read()
        melody.stderr.close()
        self.assertEqual(melody.wait(), 1)
        self.assertEqual(stderr, b"melody: cannot write standard output (Broken pipe)\n")


def copies_of(example, directory, names):
    """Copies of an example music file under the given names; their paths."""
    paths = []
    for name in names:
        paths.append(os.path.join(directory, name))
        shutil.copy(example, paths[-1])
    return paths


SUMMARY = re.compile(r"(\d+) files? written, (\d+) failed, ([\d.]+) s of sound in [\d.]+ s\n")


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
        missing = os.path.join(self.dir.name, "missing")
        cases = [
            (["--out-dir", self.out, SCALE, *inputs], 2,
             f'melody: inputs "{inputs[0]}" and "{inputs[1]}" would both be written to '
             f'"{self.out}/tune.wav"\n'),
            (["--out-dir", missing, SCALE], 1,
             f'melody: cannot write to "{missing}" (No such file or directory)\n'),
            (["--out-dir", SCALE, SCALE], 1, f'melody: cannot write to "{SCALE}" (Not a directory)\n'),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual((result.returncode, result.stderr), (status, message))
                self.assertEqual(os.listdir(self.out), [])

    def test_an_interrupted_batch_leaves_only_whole_files(self):
        names = [f"song{i}.txt" for i in range(12)]
        inputs = copies_of(ODE, self.dir.name, names[:-1])
        # An input that no one writes holds the batch open until the signal,
        # however fast the machine renders the others.
        inputs.append(os.path.join(self.dir.name, names[-1]))
        os.mkfifo(inputs[-1])
        expected = read_bytes(self.render_alone_at_512())
        melody = self.start(["--out-dir", self.out, "--jobs", "3", "--harmonics", "512", *inputs],
                            stderr=subprocess.DEVNULL)
        while not any(name.endswith(".wav") for name in os.listdir(self.out)):
            time.sleep(0.01)
        melody.send_signal(signal.SIGINT)
        self.assertEqual(melody.wait(), -signal.SIGINT)
        left = os.listdir(self.out)
        self.assertLess(len(left), len(names))
        for name in left:
            self.assertRegex(name, r"^song\d+\.wav$")
            self.assertEqual(read_bytes(os.path.join(self.out, name)), expected)

    def test_interrupts_at_random_moments_leave_only_whole_files_and_say_nothing(self):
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
                melody = self.start(["--out-dir", self.out, "--jobs", "8", "--quiet", *inputs],
                                    stderr=subprocess.PIPE)
                time.sleep(delay)
                melody.send_signal(sent)
                stderr = melody.communicate()[1]
                self.assertIn(melody.returncode, (-sent, 0))
                self.assertEqual(stderr, b"")
                for name in os.listdir(self.out):
                    self.assertTrue(name in expected, name)  # no temporary file
                    self.assertTrue(read_bytes(os.path.join(self.out, name)) == expected[name],
                                    name)

    def render_alone_at_512(self):
        output = os.path.join(self.dir.name, "alone512.wav")
        self.assertEqual(run(ODE, output, "--harmonics", "512").returncode, 0)
        return output


def run_on_terminal(*arguments, progress_delay_ms=None):
    """Runs melody with standard error on a pseudo-terminal: its status and
    what the terminal received, line ends as written. `progress_delay_ms`
    sets how long the work must last before a progress line is drawn."""
    controller, terminal = pty.openpty()
    attributes = termios.tcgetattr(terminal)
    attributes[1] &= ~termios.OPOST  # no \n to \r\n translation
    termios.tcsetattr(terminal, termios.TCSANOW, attributes)
    environment = dict(os.environ)
    if progress_delay_ms is not None:
        environment["MELODY_PROGRESS_DELAY_MS"] = str(progress_delay_ms)
    melody = subprocess.Popen([PROGRAM, *arguments], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=terminal, env=environment)
    os.close(terminal)
    received = read_terminal(controller)
    return melody.wait(), received


def read_terminal(controller):
    """Everything a pseudo-terminal received until its other side closed;
    closes it."""
    received = b""
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # EIO once the program's side has closed
            break
        if not chunk:
            break
        received += chunk
    os.close(controller)
    return received


class Progress(ProgramTest):
    """Two files at 512 partials on two jobs; the tests set the delay before
    the terminal line, so that it shows however fast the machine is."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        out = os.path.join(self.dir.name, "out")
        os.mkdir(out)
        self.work = ["--out-dir", out, "--jobs", "2", "--harmonics", "512",
                     *copies_of(ODE, self.dir.name, ["one.txt", "two.txt"])]

    def test_a_terminal_gets_one_line_updated_in_place_and_cleared_at_the_end(self):
        status, received = run_on_terminal(*self.work, progress_delay_ms=0)
        self.assertEqual(status, 0, received)
        self.assertRegex(received, rb"\r\x1b\[K\d/2 files, \d+\.\d s of sound")
        progress, _, summary = received.rpartition(b"\r\x1b[K")
        self.assertNotIn(b"\n", progress)
        self.assertRegex(summary.decode(), SUMMARY)

    def test_a_non_terminal_gets_no_progress_unless_forced_and_quiet_silences_it(self):
        cases = [
            ((), False, lambda err: self.assertRegex(err, rf"^{SUMMARY.pattern}\Z")),
            (("--quiet",), True, lambda err: self.assertEqual(err, "")),
            # --quiet wins over --progress, in either order.
            (("--progress", "--quiet"), True, lambda err: self.assertEqual(err, "")),
            (("-q", "--progress"), False, lambda err: self.assertEqual(err, "")),
            (("--progress",), False, lambda err: self.assertRegex(
                err, rf"^(progress: [^\r\x1b]*\n)*progress: 2/2 files, 64.0 s of sound\n"
                     rf"{SUMMARY.pattern}\Z")),
        ]
        for options, terminal, check in cases:
            with self.subTest(options=options, terminal=terminal):
                if terminal:
                    status, received = run_on_terminal(*options, *self.work, progress_delay_ms=0)
                    stderr = received.decode()
                else:
                    result = run(*options, *self.work)
                    status, stderr = result.returncode, result.stderr
                self.assertEqual(status, 0, stderr)
                check(stderr)


    def test_a_score_typed_at_the_terminal_gets_a_word_on_how_to_end_it_and_no_progress(self):
        typing, typed = pty.openpty()
        controller, terminal = pty.openpty()
        attributes = termios.tcgetattr(terminal)
        attributes[1] &= ~termios.OPOST  # no \n to \r\n translation
        termios.tcsetattr(terminal, termios.TCSANOW, attributes)
        output = os.path.join(self.dir.name, "typed.wav")
        melody = self.start(["-", output], stdin=typed, stderr=terminal,
                            env=dict(os.environ, MELODY_PROGRESS_DELAY_MS="0"))
        os.close(typed)
        os.close(terminal)
        os.write(typing, b"C 4 1\n\x04")  # a line, then Ctrl-D
        received = read_terminal(controller)
        self.assertEqual(melody.wait(), 0, received)
        os.close(typing)
        self.assertEqual(received, b"melody: reading the score from the terminal; end it with "
                                   b"Ctrl-D on a line of its own\n" +
                                   output.encode() + b": 1 note, 0.250 s\n")


class CommandLineConventions(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_option_spellings_and_places_give_the_same_file(self):
        odd = os.path.join(self.dir.name, "--odd.txt")
        shutil.copy(SCALE, odd)
        shutil.copy(SCALE, os.path.join(self.dir.name, "--help"))
        reference = os.path.join(self.dir.name, "reference.wav")
        self.assertEqual(run(SCALE, reference, "--unit", "0.1", "--harmonics", "3").returncode, 0)
        output = os.path.join(self.dir.name, "out.wav")
        cases = [
            ["--unit=0.1", "--harmonics=3", SCALE, output],
            [SCALE, "--unit", "0.1", output, "--harmonics", "3"],
            ["--unit", "0.1", "--harmonics", "3", "--", SCALE, output],
            ["--harmonics", "3", "--unit=0.1", "--", odd, output],
            ["--harmonics", "3", "--unit=0.1", "--", "--help", output],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                os.remove(output) if os.path.exists(output) else None
                result = run(*arguments, cwd=self.dir.name)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_bytes(output), read_bytes(reference))

    def test_help_wins_over_every_error_and_describes_every_option(self):
        for arguments in (["--help"], ["--bogus", "--help"], ["--unit", "x", "-h"],
                          [SCALE, "--help", "--version"], ["--version", "--help"]):
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertTrue(result.stdout.startswith(
                    "usage: melody [OPTION]... INPUT OUTPUT.wav\n"
                    "       melody [OPTION]... --out-dir DIR INPUT...\n"))
        help_text = run("--help").stdout
        for option in ("--unit", "--harmonics", "--jobs", "--out-dir", "--progress", "--quiet",
                       "--help", "--version", "Exit status"):
            self.assertIn(option, help_text)

    def test_version_and_no_arguments(self):
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^melody \d+\.\d+\.\d+\n\Z")
        bare = run()
        self.assertEqual((bare.returncode, bare.stdout), (2, ""))
        self.assertTrue(bare.stderr.startswith("usage: melody [OPTION]... INPUT OUTPUT.wav\n"))

    def test_the_man_page_describes_every_option_that_help_lists(self):
        with open(MAN_PAGE, encoding="utf-8") as page:
            man = page.read().replace("\\-", "-")
        options = set(re.findall(r"--[a-z][a-z-]*", run("--help").stdout))
        self.assertGreaterEqual(len(options), 8)
        for option in sorted(options):
            with self.subTest(option=option):
                self.assertIn(option, man)


def score_counts(path):
    """Notes, rests and chords of a score file, and the steps of each line."""
    counts = {"note": 0, "rest": 0, "chord": 0}
    durations = []
    with open(path, encoding="ascii") as music:
        for line in music:
            fields = line.split("#")[0].split() if not line.lstrip().startswith("#") else []
            if not fields:
                continue
            if fields[0] == "R":
                counts["rest"] += 1
            else:
                counts["chord" if "+" in fields[0] else "note"] += 1
            durations.append(int(fields[-1]))
    return counts, durations


def midi_file(events):
    """A format 0 Standard MIDI File at 96 ticks a quarter note (0.5 s at the
    default tempo) holding one track of the given event bytes."""
    track = bytes(events) + b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) +
            b"MTrk" + struct.pack(">I", len(track)) + track)


class ScoresAndMidi(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.twinkle = os.path.join(EXAMPLES, "twinkle_chords.txt")
        self.midi = os.path.join(EXAMPLES, "ode_to_joy.mid")

    def output(self, name):
        return os.path.join(self.dir.name, name)

    def test_rests_and_chords_render_the_same_for_every_number_of_jobs(self):
        counts, durations = score_counts(self.twinkle)
        samples = sum(sample_count(d, 0.25) for d in durations)
        outputs = []
        for jobs in ("1", "3", "15"):
            output = self.output(f"twinkle{jobs}.wav")
            result = run(self.twinkle, output, "--jobs", jobs)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr,
                             f"{output}: {counts['note']} notes, {counts['rest']} rests, "
                             f"{counts['chord']} chords, {samples / 44100:.3f} s\n")
            outputs.append(read_bytes(output))
        self.assertEqual(read_wav(self.output("twinkle1.wav"))[0], (1, 2, 44100))
        self.assertEqual(len(outputs[0]), 44 + 2 * samples)
        self.assertEqual(outputs[1], outputs[0])
        self.assertEqual(outputs[2], outputs[0])

    def test_a_midi_file_is_known_by_its_content_and_renders_the_same_every_way(self):
        renamed = os.path.join(self.dir.name, "song.txt")
        shutil.copy(self.midi, renamed)
        reference = self.output("reference.wav")
        result = run(self.midi, reference, "--jobs", "1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr, rf"^{re.escape(reference)}: \d+ notes, [\d.]+ s\n\Z")
        self.assertEqual(read_wav(reference)[0], (1, 2, 44100))
        with open(self.midi, "rb") as midi:
            from_stdin = run("-", "-", "--jobs", "4", text=False, stdin=midi,
                             stdout=subprocess.PIPE)
        self.assertEqual((from_stdin.returncode, from_stdin.stdout), (0, read_bytes(reference)))
        cases = [[renamed, "--jobs", "15"], [self.midi, "--harmonics", "8", "--jobs", "3"]]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                output = self.output("out.wav")
                self.assertEqual(run(arguments[0], output, *arguments[1:]).returncode, 0)
                self.assertEqual(read_bytes(output), read_bytes(reference))
        fewer_partials = self.output("fewer.wav")
        self.assertEqual(run(self.midi, fewer_partials, "--harmonics", "2").returncode, 0)
        self.assertNotEqual(read_bytes(fewer_partials), read_bytes(reference))

    def test_a_midi_file_ignores_unit_and_says_what_it_dropped(self):
        music = os.path.join(self.dir.name, "drops.mid")
        with open(music, "wb") as midi:
            midi.write(midi_file([
                0x00, 0x90, 60, 127,  # C4 at full velocity: gain 1.0
                0x00, 0x99, 36, 100,  # channel 10: percussion
                0x00, 0x90, 5, 100,   # below height 0
                0x00, 0x90, 127, 100,  # above height 8
                0x60, 0x80, 60, 0, 0x00, 0x89, 36, 0, 0x00, 0x80, 5, 0, 0x00, 0x80, 127, 0]))
        output = self.output("drops.wav")
        result = run(music, output, "--unit", "0.1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.splitlines(), [
            f"melody: --unit does not apply to MIDI files, which give their own timing ({music})",
            f"melody: {music}: dropped 1 percussion note (channel 10) and 2 notes outside "
            "heights 0 to 8",
            f"{output}: 1 note, 0.500 s"])
        # Half a second of C4 at gain 1.0 is the score line "C 4 2" at 0.25 s a step.
        line = os.path.join(self.dir.name, "c4.txt")
        with open(line, "w", encoding="ascii") as text:
            text.write("C 4 2\n")
        self.assertEqual(run(line, self.output("c4.wav")).returncode, 0)
        self.assertEqual(read_bytes(output), read_bytes(self.output("c4.wav")))

    def test_a_batch_of_midi_files_says_once_that_unit_does_not_apply(self):
        out = os.path.join(self.dir.name, "out")
        os.mkdir(out)
        inputs = copies_of(self.midi, self.dir.name, ["one.mid", "two.mid"])
        result = run("--out-dir", out, "--unit", "0.1", "--quiet", *inputs)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr, r"^melody: --unit does not apply to MIDI files, which give "
                                        r"their own timing \([^\n]*/(one|two)\.mid\)\n\Z")

    def test_every_real_midi_file_renders(self):
        missing = [d for d in REAL_MIDI_DIRS if not os.path.isdir(d)]
        if missing or not REAL_MIDI_DIRS:
            if os.environ.get("CI"):
                self.fail(f"real MIDI files missing: {missing}")
            self.skipTest(f"real MIDI files missing: {missing}")
        inputs = sorted(os.path.join(d, name) for d in REAL_MIDI_DIRS for name in os.listdir(d)
                        if name.lower().endswith(".mid"))
        self.assertGreater(len(inputs), 0)
        # Outputs that are links to /dev/null are written through, so that
        # hours of sound take no disk.
        out = os.path.join(self.dir.name, "out")
        os.mkdir(out)
        for music in inputs:
            os.symlink(os.devnull, os.path.join(out, os.path.basename(music)[:-4] + ".wav"))
        result = run("--out-dir", out, "--harmonics", "1", *inputs)
        self.assertEqual(result.returncode, 0, result.stderr)
        *notices, summary = result.stderr.splitlines(keepends=True)
        for notice in notices:
            self.assertRegex(notice, r"^melody: [^\n]+\.mid: dropped [^\n]+\n\Z")
        self.assertEqual(SUMMARY.fullmatch(summary).group(1, 2), (str(len(inputs)), "0"))

    def test_a_broken_midi_file_is_refused_with_the_readers_message(self):
        music = os.path.join(self.dir.name, "broken.mid")
        with open(music, "wb") as midi:
            midi.write(b"MThd\x00\x00\x00\x02")
        result = run(music, self.output("broken.wav"))
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr,
                         rf'^melody: {re.escape(music)}: read_midi_bytes: [^\n]* at byte \d+ of '
                         rf'"{re.escape(music)}"\n\Z')
        self.assertFalse(os.path.exists(self.output("broken.wav")))


if __name__ == "__main__":
    unittest.main()
