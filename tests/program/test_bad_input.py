"""End-to-end tests of the melody program: inputs that are not music are
refused with a message that says why."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import PROGRAM, EXAMPLES, run, ProgramTest  # noqa: E402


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
            ([self.scale], f'missing OUTPUT, the WAV file to write after "{self.scale}" '
                           "(or --out-dir DIR)"),
            (["--unit", "1"], "missing INPUT and OUTPUT"),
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


if __name__ == "__main__":
    unittest.main()
