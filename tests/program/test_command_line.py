"""End-to-end tests of the melody program: the command line follows the GNU
conventions."""
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import MAN_PAGE, SCALE, run, read_bytes, ProgramTest  # noqa: E402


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


if __name__ == "__main__":
    unittest.main()
