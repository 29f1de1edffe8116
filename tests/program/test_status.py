"""End-to-end tests of the melody program: status and warnings go to standard
error, never among the samples."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import EXAMPLES, run, read_bytes, ProgramTest  # noqa: E402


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

    def test_an_output_named_as_another_audio_format_is_written_as_wav_with_a_warning(self):
        music = os.path.join(EXAMPLES, "c_major_scale.txt")
        reference = os.path.join(self.dir.name, "reference.wav")
        self.assertEqual(run(music, reference).returncode, 0)
        cases = [("song.mp3", ".mp3"), ("song.AIFF", ".AIFF"), ("a.b.ogg", ".ogg"),
                 ("song.wav", None), ("song.WAV", None), ("song", None), (".mp3", None),
                 ("song.txt", None)]
        for name, extension in cases:
            with self.subTest(name=name):
                output = os.path.join(self.dir.name, name)
                result = run(music, output)
                self.assertEqual(result.returncode, 0, result.stderr)
                warning = ("" if extension is None else
                           f"melody: {output}: the output is WAV audio, whatever its name "
                           f"({extension}) says\n")
                self.assertEqual(result.stderr, f"{warning}{output}: 15 notes, 8.500 s\n")
                self.assertEqual(read_bytes(output), read_bytes(reference))

    def test_a_name_for_standard_output_receives_nothing_but_the_wav_file(self):
        scale = os.path.join(EXAMPLES, "c_major_scale.txt")
        reference = os.path.join(self.dir.name, "reference.wav")
        self.assertEqual(run(scale, reference).returncode, 0)
        captured = os.path.join(self.dir.name, "captured.wav")
        # Standard output by a name of its own, as /dev/stdout is, but in the
        # test's folder, so that no fault can replace a system file.
        stdout_name = os.path.join(self.dir.name, "stdout")
        os.symlink("/proc/self/fd/1", stdout_name)
        with open(captured, "wb") as stdout:
            result = run(scale, stdout_name, stdout=stdout)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_bytes(captured), read_bytes(reference))


if __name__ == "__main__":
    unittest.main()
