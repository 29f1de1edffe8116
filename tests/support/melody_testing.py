"""What the tests written in Python share: the program and the examples
they run (from the environment that ctest sets), running it, reading what
it writes, and whether a missing dependency may skip a test."""
import array
import os
import pty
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

PROGRAM = os.environ.get("MELODY_PROGRAM", "")
EXAMPLES = os.environ.get("MELODY_EXAMPLES", "")
THREAD_START_SHIM = os.environ.get("MELODY_THREAD_START_SHIM", "")
FSYNC_SHIM = os.environ.get("MELODY_FSYNC_SHIM", "")
OPEN_ALLOCATION_SHIM = os.environ.get("MELODY_OPEN_ALLOCATION_SHIM", "")
FULL_DISK_SHIM = os.environ.get("MELODY_FULL_DISK_SHIM", "")
APPEND_ONLY_SHIM = os.environ.get("MELODY_APPEND_ONLY_SHIM", "")
STALL_SHIM = os.environ.get("MELODY_STALL_SHIM", "")
MAN_PAGE = os.environ.get("MELODY_MAN_PAGE", "")
# Folders of real MIDI files written by other tools (Debian's game music).
REAL_MIDI_DIRS = [d for d in os.environ.get("MELODY_REAL_MIDI_DIRS", "").split(":") if d]
ODE = os.path.join(EXAMPLES, "ode_to_joy.txt")
SCALE = os.path.join(EXAMPLES, "c_major_scale.txt")

# A shell starts a background job with SIGINT ignored, and melody leaves a
# signal ignored that it was started without (as under nohup): a test run
# so would send its Ctrl-C to a melody that never hears it and wait for
# good. The programs these tests start hear it, as a terminal's would.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)


def in_ci():
    """Whether the tests run in CI: CI set to anything but "" or "false",
    as the build checks it."""
    return os.environ.get("CI", "") not in ("", "false")


def missing_dependency(test, reason):
    """Skips `test` for `reason`, or fails it in CI, where every dependency
    is installed and nothing may be skipped."""
    if in_ci():
        test.fail(reason)
    test.skipTest(reason)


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
TEST_TIMEOUT_SECONDS = 600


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


class ScratchProgramTest(ProgramTest):
    """A program test with a scratch folder of its own, removed after it."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)
        return self.path(name)


def stop_process(process):
    if process.poll() is None:
        process.kill()
    process.wait()


def read_number_when_there(path, process):
    """The number a file of the write shim holds, once the shim has made it."""
    while not os.path.exists(path):
        if process.poll() is not None:
            raise AssertionError(f"melody ended ({process.returncode}) before {path} appeared")
        time.sleep(0.005)
    with open(path, encoding="ascii") as file:
        return int(file.read())


def device_node(directory, name, system_device):
    """A device node of the test's own in `directory` that behaves as
    `system_device` ("/dev/null", "/dev/full"), so that no test writes to the
    system's own; None where nodes cannot be made (not root)."""
    path = os.path.join(directory, name)
    try:
        os.mknod(path, 0o666 | stat.S_IFCHR, os.stat(system_device).st_rdev)
    except (PermissionError, FileNotFoundError):
        return None
    return path


def limit_file_size(size):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


def copies_of(example, directory, names):
    """Copies of an example music file under the given names; their paths."""
    paths = []
    for name in names:
        paths.append(os.path.join(directory, name))
        shutil.copy(example, paths[-1])
    return paths


SUMMARY = re.compile(r"(\d+) files? written, (\d+) failed, (?:\d+ with notices, )?"
                     r"([\d.]+) s of sound in [\d.]+ s\n")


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


def vlq(value):
    """A MIDI variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def midi_file(tracks, division=480, file_format=1):
    """A Standard MIDI File of tracks given as lists of (delta, event bytes)."""
    chunks = [b"MThd" + struct.pack(">IHHH", 6, file_format, len(tracks), division)]
    for events in tracks:
        body = b"".join(vlq(delta) + event for delta, event in events) + b"\x00\xff\x2f\x00"
        chunks.append(b"MTrk" + struct.pack(">I", len(body)) + body)
    return b"".join(chunks)
