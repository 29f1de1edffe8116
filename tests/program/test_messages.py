"""End-to-end tests of the melody program: messages escape what a terminal
would act on and stay short."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import EXAMPLES, OPEN_ALLOCATION_SHIM, run, ProgramTest  # noqa: E402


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
            # A line that also holds a real SUB byte, which stands in for NUL
            # inside the reader, is shown as the reader saw it, its NULs as
            # SUB too: a real SUB is never shown as a NUL.
            (b"C 4 1\nX\x00Y\x1aZ 4 1\n", b'melody: Line 2: unknown note "X\\x1aY\\x1aZ"\n'),
            (b"X\x1aY 4 1\nC 4 1\n", b'melody: Line 1: unknown note "X\\x1aY"\n'),
            (b"MTHd\x00\x00\x00\x06\x00\x01\x00\x02\x00\x60\nMTrk\x1a\x00",
             b'melody: Line 1: expected "<note> <height> <duration>", '
             b'got: "MTHd\\x00\\x00\\x00\\x06\\x00\\x01\\x00\\x02\\x00`"\n'),
        ]
        for content, message in cases:
            with self.subTest(content=content[-40:]):
                self.assertEqual(self.stderr_for(content), message)

    def test_a_long_bad_line_is_cut_and_marked(self):
        # A line longer than the reader holds is refused from its start.
        self.assertEqual(self.stderr_for(b"C 4 1\n" + b"H" * 1_000_000 + b" 4 1\n"),
                         b'melody: Line 2: longer than 4096 bytes before its comment: "' +
                         b"H" * 148 + b'..." (cut from 4149 bytes)\n')
        self.assertEqual(self.stderr_for(b"C 4 1\n" + b"H" * 4000 + b" 4 1\n"),
                         b'melody: Line 2: unknown note "' + b"H" * 178 +
                         b'..." (cut from 4023 bytes)\n')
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

    def test_the_reason_is_the_failed_call_s_even_when_an_allocation_follows_it(self):
        # The shim leaves errno at ENOMEM in the allocation after a failed
        # open, as a successful malloc may: the message gives the open's
        # reason all the same. The paths are long enough to be allocated.
        missing = os.path.join(self.dir.name, "a-missing-input-with-a-long-name.txt")
        missing_list = os.path.join(self.dir.name, "a-missing-list-with-a-long-name.txt")
        no_folder = os.path.join(self.dir.name, "no-such-folder", "manifest.tsv")
        out_dir = os.path.join(self.dir.name, "outputs")
        scale = os.path.join(EXAMPLES, "c_major_scale.txt")
        cases = [
            ([missing, self.output], f'melody: cannot open "{missing}"'),
            (["--inputs-from", missing_list, "--out-dir", out_dir],
             f'melody: cannot open "{missing_list}"'),
            (["--out-dir", out_dir, missing], f'cannot open "{missing}"'),
            (["--out-dir", out_dir, "--manifest", no_folder, scale],
             f'melody: cannot write "{no_folder}"'),
        ]
        for arguments, start in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments, env=dict(os.environ, LD_PRELOAD=OPEN_ALLOCATION_SHIM))
                self.assertNotEqual(result.returncode, 0,
                                 result.stderr)
                self.assertIn(start + " (No such file or directory)\n", result.stderr)
                self.assertNotIn("Cannot allocate memory", result.stderr)


if __name__ == "__main__":
    unittest.main()
