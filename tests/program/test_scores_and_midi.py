"""End-to-end tests of the melody program: scores and Standard MIDI Files, and
what is said of them."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import missing_dependency, EXAMPLES, REAL_MIDI_DIRS, sample_count, read_wav, run, read_bytes, ProgramTest, copies_of, SUMMARY, midi_file, device_node  # noqa: E402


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


class ScoresAndMidi(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.twinkle = os.path.join(EXAMPLES, "twinkle_chords.txt")
        self.midi = os.path.join(EXAMPLES, "ode_to_joy_band.mid")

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
            midi.write(midi_file([[
                (0x00, bytes([0x90, 60, 127])),  # C4 at full velocity: gain 1.0
                (0x00, bytes([0x99, 36, 100])),  # channel 10: percussion
                (0x00, bytes([0x90, 5, 100])),   # below height 0
                (0x00, bytes([0x90, 127, 100])),  # above height 8
                (0x60, bytes([0x80, 60, 0])), (0x00, bytes([0x89, 36, 0])),
                (0x00, bytes([0x80, 5, 0])), (0x00, bytes([0x80, 127, 0]))]],
                division=96, file_format=0))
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
        result = run("--out-dir", out, "--unit", "0.1", *inputs)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr, r"^melody: --unit does not apply to MIDI files, which give "
                                        r"their own timing \([^\n]*/(one|two)\.mid\)\n"
                                        r"2 files written, 0 failed, 2 with notices, [^\n]*\n\Z")
        # Quiet, it says nothing of it.
        result = run("--out-dir", out, "--unit", "0.1", "--quiet", *inputs)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_every_real_midi_file_renders(self):
        missing = [d for d in REAL_MIDI_DIRS if not os.path.isdir(d)]
        if missing or not REAL_MIDI_DIRS:
            missing_dependency(self, f"real MIDI files missing: {missing}")
        inputs = sorted(os.path.join(d, name) for d in REAL_MIDI_DIRS for name in os.listdir(d)
                        if name.lower().endswith(".mid"))
        self.assertGreater(len(inputs), 0)
        # Outputs that are links to a null device are written through, so
        # that hours of sound take no disk: to a node of the test's own, or,
        # where none can be made, to the system's, which a user who cannot
        # make nodes cannot replace either.
        out = os.path.join(self.dir.name, "out")
        os.mkdir(out)
        null = device_node(self.dir.name, "null", os.devnull) or os.devnull
        for music in inputs:
            os.symlink(null, os.path.join(out, os.path.basename(music)[:-4] + ".wav"))
        result = run("--out-dir", out, "--harmonics", "1", *inputs)
        self.assertEqual(result.returncode, 0, result.stderr)
        *notices, summary = result.stderr.splitlines(keepends=True)
        for notice in notices:
            self.assertRegex(notice, r"^melody: [^\n]+\.mid: (dropped|ignored) [^\n]+\n\Z")
        # Real files set volumes and sustain, and melody says it plays neither.
        self.assertTrue(any(": ignored " in notice and "control change" in notice
                            for notice in notices))
        self.assertEqual(SUMMARY.fullmatch(summary).group(1, 2), (str(len(inputs)), "0"))

    def test_a_broken_midi_file_is_refused_with_the_readers_message(self):
        music = os.path.join(self.dir.name, "broken.mid")
        with open(music, "wb") as midi:
            midi.write(b"MThd\x00\x00\x00\x02")
        result = run(music, self.output("broken.wav"))
        self.assertEqual(result.returncode, 1)
        # Named once, without the reader's function.
        self.assertEqual(result.stderr, f"melody: {music}: header length below 6 at byte 4\n")
        self.assertFalse(os.path.exists(self.output("broken.wav")))


if __name__ == "__main__":
    unittest.main()
