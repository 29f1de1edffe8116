"""End-to-end tests of the melody program: the command line follows the GNU
conventions."""
import os
import re
import shutil
import subprocess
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


def man_page_entries(man):
    """The man page's OPTIONS entries: each option's long name and the text
    that describes it, with roff's minus signs as plain hyphens."""
    options = man.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    entries = {}
    for entry in options.split("\n.TP\n")[1:]:
        heading, _, text = entry.partition("\n")
        heading = heading.replace("\\-", "-")
        entries[re.findall(r"--[a-z][a-z-]*", heading)[0]] = text.replace("\\-", "-")
    return entries


def help_entries(help_text):
    """--help's option lines: each option's long name and its description,
    joined over its continuation lines."""
    entries = {}
    name = None
    for line in help_text.split("Options (", 1)[1].split("\n\n", 1)[0].split("\n")[1:]:
        heading = re.match(r"  (?:-[a-z], |    )?(--[a-z][a-z-]*)", line)
        if heading:
            name = heading.group(1)
            entries[name] = line[heading.end():]
        else:
            entries[name] += " " + line.strip()
    return entries


class OptionsDocumentedFromOneTable(ProgramTest):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        with open(MAN_PAGE, encoding="utf-8") as page:
            self.man = page.read()
        self.help = run("--help").stdout

    def test_the_man_page_and_help_list_the_same_options_in_the_same_order(self):
        self.assertEqual(list(man_page_entries(self.man)), list(help_entries(self.help)))
        self.assertNotIn("@", self.help)
        self.assertNotIn("@", self.man)

    def test_the_limits_that_help_and_the_man_page_give_are_the_real_ones(self):
        # Every range an option's text gives ("1 to 512"), for the options
        # there are today and those still to come.
        output = os.path.join(self.dir.name, "out.wav")
        ranges = {}
        for where, entries in (("--help", help_entries(self.help)),
                               ("man page", man_page_entries(self.man))):
            for option, text in entries.items():
                for low, high in re.findall(r"\b(\d+) to (\d+)\b", text):
                    ranges.setdefault(option, set()).add((where, int(low), int(high)))
        self.assertLessEqual({"--harmonics", "--jobs"}, set(ranges))
        for option, limits in sorted(ranges.items()):
            for where, low, high in sorted(limits):
                with self.subTest(option=option, where=where, low=low, high=high):
                    for value in (low, high):
                        accepted = run(option, str(value), SCALE, output)
                        self.assertEqual(accepted.returncode, 0, accepted.stderr)
                    for value in (low - 1, high + 1):
                        refused = run(option, str(value), SCALE, output)
                        self.assertEqual(refused.returncode, 2, value)
                        self.assertIn(f"{option} needs", refused.stderr)
                        self.assertIn(f"{low} to {high}", refused.stderr)

    def test_the_defaults_that_help_and_the_man_page_give_are_the_real_ones(self):
        plain = os.path.join(self.dir.name, "plain.wav")
        self.assertEqual(run(SCALE, plain).returncode, 0)
        for where, entries in (("--help", help_entries(self.help)),
                               ("man page", man_page_entries(self.man))):
            (harmonics,) = re.findall(r"default (\d+)\)", entries["--harmonics"])
            (unit,) = re.findall(r"default\s+([0-9.]+)\)", entries["--unit"])
            with self.subTest(where=where, harmonics=harmonics, unit=unit):
                given = os.path.join(self.dir.name, "given.wav")
                result = run("--harmonics", harmonics, "--unit", unit, SCALE, given)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_bytes(given), read_bytes(plain))

    def test_the_man_page_is_well_formed_roff(self):
        groff = shutil.which("groff")
        if groff is None:
            if os.environ.get("CI"):
                self.fail("groff not found (Debian: groff-base)")
            self.skipTest("groff not found (Debian: groff-base)")
        result = subprocess.run([groff, "-man", "-Tutf8", "-ww", "-z", MAN_PAGE],
                                capture_output=True, text=True, check=False)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
