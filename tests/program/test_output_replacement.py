"""End-to-end tests of the melody program: an output file is replaced whole, or
left as it was."""
import ctypes
import itertools
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from melody_testing import missing_dependency, APPEND_ONLY_SHIM, EXAMPLES, FSYNC_SHIM, FULL_DISK_SHIM, STALL_SHIM, read_wav, run, read_bytes, ProgramTest, limit_file_size, device_node, read_number_when_there  # noqa: E402

libc = ctypes.CDLL(None, use_errno=True)


class OutputTest(ProgramTest):
    """An output folder of the test's own, with song.wav to write there."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.out_dir = os.path.join(self.dir.name, "out")
        os.mkdir(self.out_dir)
        self.output = os.path.join(self.out_dir, "song.wav")
        self.ode = os.path.join(EXAMPLES, "ode_to_joy.txt")


class OutputIsReplacedWhole(OutputTest):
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

    def test_every_sync_mode_writes_the_same_file_and_only_none_skips_the_flush(self):
        expected = os.path.join(self.dir.name, "expected.wav")
        self.assertEqual(run(self.ode, expected).returncode, 0)
        # Every flush fails; or the file's data is flushed but the file
        # system's own flush fails, which the group must not take for done.
        failing_flushes = [dict(os.environ, LD_PRELOAD=FSYNC_SHIM),
                           dict(os.environ, LD_PRELOAD=FSYNC_SHIM,
                                MELODY_TEST_FLUSH_SPARED="sync_file_range")]
        for mode, batch, failing in itertools.product(("group", "file", "none"), (False, True),
                                                      failing_flushes):
            failing_flush = {"env": failing}
            with self.subTest(mode=mode, batch=batch, spared=failing.get("MELODY_TEST_FLUSH_SPARED")):
                with open(self.output, "wb") as out:
                    out.write(b"previous output")
                where = ["--out-dir", self.out_dir] if batch else [self.output]
                copy = os.path.join(self.dir.name, "song.txt")
                shutil.copyfile(self.ode, copy)
                result = run("--sync", mode, copy, *where, "--quiet")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_bytes(self.output), read_bytes(expected))
                with open(self.output, "wb") as out:
                    out.write(b"previous output")
                result = run("--sync", mode, copy, *where, "--quiet", **failing_flush)
                if mode == "none":
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(read_bytes(self.output), read_bytes(expected))
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(f'cannot write "{self.output}" (Input/output error)',
                                  result.stderr)
                    self.assertEqual(read_bytes(self.output), b"previous output")
                self.assertEqual(sorted(os.listdir(self.out_dir)), ["song.wav"])

    def test_an_unknown_sync_mode_is_a_usage_error(self):
        result = run("--sync", "fast", self.ode, self.output)
        self.assertEqual(result.returncode, 2)
        self.assertIn('--sync needs group, file or none, got "fast"', result.stderr)
        self.assertFalse(os.path.exists(self.output))

    def test_a_device_is_written_directly_and_its_errors_are_reported(self):
        full = device_node(self.dir.name, "full", "/dev/full")
        if full is None:
            self.skipTest("no device node can be made here")
        result = run(self.ode, full)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f'melody: cannot write "{full}" (No space left on device)\n')
        self.assertTrue(stat.S_ISCHR(os.stat(full).st_mode))

    def test_a_device_that_is_both_input_and_output_is_rendered(self):
        null = device_node(self.dir.name, "null", "/dev/null")
        if null is None:
            self.skipTest("no device node can be made here")
        result = run(null, null)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(stat.S_ISCHR(os.stat(null).st_mode))

    def test_a_new_file_takes_the_umask_and_a_replaced_file_keeps_its_mode(self):
        result = run(self.ode, self.output, preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(self.output).st_mode), 0o640)
        written = read_bytes(self.output)
        for mode in (0o600, 0o755, 0o604):
            with self.subTest(mode=oct(mode)):
                with open(self.output, "wb") as out:
                    out.write(b"old")
                os.chmod(self.output, mode)
                self.assertEqual(run(self.ode, self.output).returncode, 0)
                self.assertEqual(stat.S_IMODE(os.stat(self.output).st_mode), mode)
                self.assertEqual(read_bytes(self.output), written)

    def test_another_user_s_file_in_a_sticky_directory_cannot_be_replaced_and_says_why(self):
        if os.geteuid() != 0:
            missing_dependency(self, "needs root to give a file to another user")
        sticky = os.path.join(self.dir.name, "sticky")
        os.mkdir(sticky)
        os.chmod(sticky, 0o1777)
        os.chown(sticky, 2, 2)
        output = os.path.join(sticky, "a.wav")
        with open(output, "wb") as out:
            out.write(b"someone else's")
        os.chmod(output, 0o666)  # anyone may write it, only its owner may replace it
        os.chown(output, 1, 1)
        libc = ctypes.CDLL(None, use_errno=True)

        def as_an_ordinary_user():
            # Root without the powers to give files away and to pass the
            # sticky bit, so that the rename is refused as it is for a user.
            for capability in (0, 3):  # CAP_CHOWN, CAP_FOWNER
                if libc.prctl(24, capability, 0, 0, 0) != 0:  # PR_CAPBSET_DROP
                    raise OSError(ctypes.get_errno(), "prctl")

        result = run(self.ode, output, preexec_fn=as_an_ordinary_user)
        self.assertEqual((result.returncode, result.stderr),
                         (1, f'melody: cannot replace "{output}", another user\'s file in a '
                             "sticky directory (Operation not permitted)\n"))
        self.assertEqual(os.listdir(sticky), ["a.wav"])
        self.assertEqual(read_bytes(output), b"someone else's")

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
        shutil.copy(os.path.join(EXAMPLES, "ode_to_joy_band.mid"), midi)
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

    def test_a_link_to_a_file_on_a_full_disk_keeps_the_file_it_leads_to(self):
        # The disk fills after 64 KiB; the file that the link leads to, in
        # another folder, is replaced whole or not at all, with its mode.
        small = os.path.join(self.dir.name, "small")
        os.mkdir(small)
        target = os.path.join(small, "out.wav")
        with open(target, "wb") as out:
            out.write(b"previous output")
        os.chmod(target, 0o640)
        os.symlink(os.path.relpath(target, self.out_dir), self.output)
        chain = os.path.join(self.out_dir, "chain.wav")
        os.symlink("song.wav", chain)
        full = dict(os.environ, LD_PRELOAD=FULL_DISK_SHIM, MELODY_TEST_DISK_BYTES="65536")
        for link in (self.output, chain):
            with self.subTest(link=os.path.basename(link)):
                result = run("-q", self.ode, link, env=full)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f'melody: cannot write "{link}" (No space left on device)\n'))
                self.assertEqual(read_bytes(target), b"previous output")
                self.assertEqual(sorted(os.listdir(small)), ["out.wav"])
                self.assertEqual(sorted(os.listdir(self.out_dir)), ["chain.wav", "song.wav"])
                self.assertTrue(os.path.islink(link))
        # With room, the file is replaced in its own folder and keeps its mode.
        self.assertEqual(run("-q", self.ode, chain).returncode, 0)
        self.assertEqual(read_wav(target)[0], (1, 2, 44100))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertTrue(os.path.islink(chain) and os.path.islink(self.output))

    def test_a_temporary_file_that_cannot_be_removed_is_named_in_the_message(self):
        # In an append-only folder the finished file can neither take the
        # old one's name nor be removed: the message says what is left.
        append_only = dict(os.environ, LD_PRELOAD=APPEND_ONLY_SHIM,
                           MELODY_TEST_APPEND_ONLY_DIR=self.out_dir)
        for previous, failed in ((None, "write"), (b"previous output", "replace")):
            with self.subTest(failed=failed):
                if previous is not None:
                    with open(self.output, "wb") as out:
                        out.write(previous)
                result = run(self.ode, self.output, env=append_only)
                left = sorted(name for name in os.listdir(self.out_dir) if name.endswith(".tmp"))
                self.assertEqual(len(left), 1, os.listdir(self.out_dir))
                self.assertEqual((result.returncode, result.stderr), (1, (
                    f'melody: cannot {failed} "{self.output}" (Operation not permitted); its '
                    f'temporary file "{os.path.join(self.out_dir, left[0])}" could not be removed\n')))
                os.remove(os.path.join(self.out_dir, left[0]))
                if previous is not None:
                    self.assertEqual(read_bytes(self.output), previous)

    def test_writing_through_a_link_to_a_longer_file_leaves_no_old_tail(self):
        alone = os.path.join(self.dir.name, "alone.wav")
        self.assertEqual(run(self.ode, alone).returncode, 0)
        expected = read_bytes(alone)
        target = os.path.join(self.dir.name, "target.wav")
        with open(target, "wb") as out:
            out.write(b"\x55" * (len(expected) + 4096))
        os.symlink(target, self.output)
        self.assertEqual(run(self.ode, self.output).returncode, 0)
        self.assertEqual(read_bytes(target), expected)


class AWriteInProgress(OutputTest):
    """Signals that come while an output is being written, held there by the
    write shim; each is sent to the writing thread itself, and the next one
    only once that thread has seen the one before."""

    def stalled_write(self, output):
        """A melody held in its first write to `output`'s temporary file, the
        shim's folder and the writing thread."""
        shim_dir = tempfile.mkdtemp(dir=self.dir.name)
        env = dict(os.environ, LD_PRELOAD=STALL_SHIM, MELODY_TEST_STALL_DIR=shim_dir)
        melody = self.start([self.ode, output], env=env, stderr=subprocess.PIPE)
        writer = read_number_when_there(os.path.join(shim_dir, "stalled"), melody)
        return melody, shim_dir, writer

    def temporary_files(self):
        return sorted(name for name in os.listdir(self.out_dir) if name.endswith(".tmp"))

    def interrupted_write(self, signals):
        melody, shim_dir, writer = self.stalled_write(self.output)
        for seen, number in enumerate(signals, 1):
            self.assertEqual(libc.tgkill(melody.pid, writer, number), 0)
            while read_number_when_there(os.path.join(shim_dir, "interrupts"), melody) < seen:
                time.sleep(0.005)
        with open(os.path.join(shim_dir, "go"), "wb"):
            pass
        stderr = melody.communicate()[1]
        return melody.returncode, stderr

    def test_is_abandoned_keeping_the_old_file_and_the_first_signal_ends_melody(self):
        cases = [[signal.SIGINT], [signal.SIGTERM], [signal.SIGTERM, signal.SIGINT],
                 [signal.SIGINT, signal.SIGTERM]]
        for signals in cases:
            with self.subTest(signals=[s.name for s in signals]):
                with open(self.output, "wb") as out:
                    out.write(b"old")
                self.assertEqual(self.interrupted_write(signals), (-signals[0], b""))
                self.assertEqual(os.listdir(self.out_dir), ["song.wav"])
                self.assertEqual(read_bytes(self.output), b"old")


    def test_the_first_signal_removes_the_temporary_file_before_anything_waits(self):
        # A job manager's KILL soon after its TERM (GNU parallel's comes
        # within 375 ms) finds the file gone, though the writer still holds
        # melody: the handler removed it before it returned.
        for sent in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sent.name):
                with open(self.output, "wb") as out:
                    out.write(b"old")
                melody, shim_dir, writer = self.stalled_write(self.output)
                self.assertEqual(len(self.temporary_files()), 1)
                self.assertEqual(libc.tgkill(melody.pid, writer, sent), 0)
                while read_number_when_there(os.path.join(shim_dir, "interrupts"), melody) < 1:
                    time.sleep(0.005)
                self.assertEqual(self.temporary_files(), [])
                self.assertIsNone(melody.poll())  # still held in its write
                melody.kill()
                melody.communicate()
                self.assertEqual(os.listdir(self.out_dir), ["song.wav"])
                self.assertEqual(read_bytes(self.output), b"old")

    def test_a_run_removes_what_killed_runs_left_and_spares_a_live_run_s_file(self):
        killed, _, _ = self.stalled_write(os.path.join(self.out_dir, "killed.wav"))
        killed.kill()
        killed.communicate()
        left = self.temporary_files()
        self.assertEqual(len(left), 1)
        self.assertRegex(left[0], r"^\.killed\.wav\.\d+-0\.\d+-[0-9a-f]{16}\.tmp$")
        # Names that look like melody's but are not of this machine, or not
        # of melody's making, stay.
        foreign = [".a.wav.1-0.5-0123456789abcdef.tmp", ".b.wav.123.tmp", "c.wav.1-0.5-x.tmp"]
        for name in foreign:
            with open(os.path.join(self.out_dir, name), "wb"):
                pass
        live, shim_dir, _ = self.stalled_write(os.path.join(self.out_dir, "live.wav"))
        live_file = [name for name in self.temporary_files() if name.startswith(".live.wav.")]
        self.assertEqual(len(live_file), 1)
        for arguments in (["--out-dir", self.out_dir, self.ode],
                          [self.ode, os.path.join(self.out_dir, "alone.wav")]):
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.temporary_files(), sorted(foreign + live_file))
            # The killed run's file again, for the next way of running.
            shutil.copy(os.path.join(self.out_dir, live_file[0]), os.path.join(self.out_dir, left[0]))
        with open(os.path.join(shim_dir, "go"), "wb"):
            pass
        live.communicate()
        self.assertEqual(live.returncode, 0)
        self.assertEqual(read_bytes(os.path.join(self.out_dir, "live.wav")),
                         read_bytes(os.path.join(self.out_dir, "alone.wav")))

    def test_a_run_with_stems_removes_what_killed_runs_left_among_them(self):
        stems = os.path.join(self.dir.name, "stems")
        os.mkdir(stems)
        killed, _, _ = self.stalled_write(os.path.join(stems, "killed.wav"))
        killed.kill()
        killed.communicate()
        self.assertEqual(len([name for name in os.listdir(stems) if name.endswith(".tmp")]), 1)
        band = os.path.join(EXAMPLES, "ode_to_joy_band.mid")
        result = run("--stems", stems, band, os.path.join(self.out_dir, "band.wav"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(stems)), ["band.channel-1.wav", "band.channel-2.wav"])


if __name__ == "__main__":
    unittest.main()
