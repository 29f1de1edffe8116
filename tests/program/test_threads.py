"""End-to-end tests of the melody program: threads that cannot start leave
melody rendering on those that did."""
import os
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import EXAMPLES, SCALE, run, with_failing_thread_starts, read_bytes, ProgramTest  # noqa: E402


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


if __name__ == "__main__":
    unittest.main()
