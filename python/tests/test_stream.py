"""stream(), stream_text() and stream_notes(): a render in blocks whose
concatenation is exactly the array, and whose threads end with it."""
import gc
import os
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import melody
from support import EXAMPLES, bits, midi_file, placed_notes, random_midi, random_score

LOUD_AND_SOFT = "velocity 96\nC 4 2\nE+G 4 2\npp\nC+E+G 3 4\nR 1\nfff\nA 5 1\n"
PERCUSSION = midi_file([[(0, b"\x99\x24\x64"), (0, b"\x90\x45\x40"), (480, b"\x89\x24\x00"),
                         (0, b"\x80\x45\x00")]])


def placed(*rows):
    """Notes of (start, length, note, height, gain), unbent and centred."""
    return placed_notes(rows)


# Two whole notes at full gain over each other: the mix peaks above 1 and
# is divided by its peak, so the stream makes it twice.
LOUD_MIX = placed((0, 30_000, 0, 4, 1.0), (10_000, 30_000, 7, 4, 1.0), (5_000, 200, 4, 5, 0.5))
# A note far longer than the output, which hears its first samples only.
CUT = placed((100, 90_000, 9, 4, 0.8), (0, 5_000, 0, 3, 1.0))

# (stream, render, source, keywords) for each input.
CASES = [
    ("score", os.path.join(EXAMPLES, "ode_to_joy.txt"), {}),
    ("score", os.path.join(EXAMPLES, "twinkle_chords.txt"), {"jobs": 1}),
    ("score", os.path.join(EXAMPLES, "accidentals.txt"), {"rate": 8000, "harmonics": 3}),
    ("midi", os.path.join(EXAMPLES, "ode_to_joy_band.mid"), {"jobs": 3}),
    ("midi", os.path.join(EXAMPLES, "ode_to_joy_band.mid"), {"rate": 48000, "jobs": 1}),
    ("bytes", PERCUSSION, {}),
    ("text", LOUD_AND_SOFT, {"unit": 0.1, "rate": 22050}),
    ("text", "C+E+G 4 2\nC 4 1\n" * 40, {"jobs": 4, "harmonics": 16}),
    ("notes", (LOUD_MIX, 45_000), {"jobs": 1}),
    ("notes", (LOUD_MIX, 45_000), {"jobs": 4, "rate": 192000}),
    ("notes", (CUT, 7_000), {"jobs": 2}),
    ("notes", (placed(), 0), {}),
    ("notes", (CUT, 0), {}),
]

STREAMS = {"score": (melody.stream, melody.render), "midi": (melody.stream, melody.render),
           "bytes": (melody.stream, melody.render),
           "text": (melody.stream_text, melody.render_text),
           "notes": (melody.stream_notes, melody.render_notes)}


def arguments_of(kind, source):
    return source if kind == "notes" else (source,)


def both(kind, source, keywords, block):
    """The array and the blocks of one input, read with its warnings off."""
    stream, render = STREAMS[kind]
    if kind == "notes":  # placed here, at the default rate
        keywords = {"rate": melody.SAMPLE_RATE, **keywords}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", melody.MelodyWarning)
        whole = render(*arguments_of(kind, source), **keywords)
        blocks = stream(*arguments_of(kind, source), block=block, **keywords)
    return whole, blocks


@pytest.mark.parametrize("kind, source, keywords", CASES)
@pytest.mark.parametrize("block", [1_000, 4_096, melody.DEFAULT_BLOCK, 10**7])
def test_the_blocks_make_up_exactly_the_rendered_array(kind, source, keywords, block):
    whole, blocks = both(kind, source, keywords, block)
    assert (blocks.length, blocks.rate) == (len(whole), keywords.get("rate", melody.SAMPLE_RATE))
    got = list(blocks)
    assert all(b.dtype == np.float32 and b.ndim == 1 for b in got)
    # Every block is whole but the last.
    assert [len(b) for b in got[:-1]] == [block] * (len(got) - 1)
    if got:
        assert 0 < len(got[-1]) <= block
    joined = np.concatenate(got) if got else np.zeros(0, np.float32)
    assert np.array_equal(bits(joined), bits(whole))
    assert next(blocks, None) is None  # and it stays ended


def test_random_scores_and_midi_files_in_blocks_of_any_size(rng):
    for round_number in range(30):
        if round_number % 3:
            source = random_score(rng, rng.randint(1, 40)).encode()
        else:
            source = random_midi(rng)
        keywords = {"jobs": rng.randint(1, 4), "harmonics": rng.randint(1, 16),
                    "rate": rng.choice([8000, 44100, 96000])}
        whole, blocks = both("bytes", source, keywords, rng.choice([777, 20_000, 10**6]))
        got = list(blocks)
        joined = np.concatenate(got) if got else np.zeros(0, np.float32)
        assert np.array_equal(bits(joined), bits(whole)), (source, keywords)


def test_blocks_of_one_sample_each():
    whole, blocks = both("text", "C 4 1\nE+G 5 1\n", {"unit": 0.01}, 1)
    assert np.array_equal(bits(np.concatenate(list(blocks))), bits(whole))


@pytest.mark.parametrize("gains", [(1.0, 1.0), (0.5, 0.25)], ids=["past 1.0", "within 1.0"])
def test_a_cut_note_mixed_through_the_stream_equals_the_mix_done_by_hand(gains):
    # The long note (4.9M samples) runs past the output further than the
    # stream holds of one note, so render_notes takes the stream too; the
    # bytes are those of the mix out[i] = (0 + g0 s0[i]) + g1 s1[i],
    # divided by its peak where that passes 1.
    long_note = placed((0, 4_900_000, 2, 4, 1.0))
    short_note = placed((0, 3_000, 9, 4, 1.0))
    s0 = melody.render_notes(long_note, 4_900_000, jobs=4, rate=44100)[:3_000]
    s1 = melody.render_notes(short_note, 3_000, rate=44100)
    g0, g1 = np.float32(gains[0]), np.float32(gains[1])
    mix = (np.float32(0) + g0 * s0) + g1 * s1
    peak = np.abs(mix).max()
    expected = mix / peak if peak > 1 else mix
    notes = np.concatenate([long_note, short_note])
    notes["gain"] = gains
    assert np.array_equal(bits(melody.render_notes(notes, 3_000, jobs=3, rate=44100)),
                          bits(expected))
    streamed = melody.stream_notes(notes, 3_000, jobs=2, rate=44100)
    assert np.array_equal(bits(np.concatenate(list(streamed))), bits(expected))


@pytest.mark.parametrize("source", [b"C 4 2\nH 4 1\n", b"MThd\x00\x00\x00\x06", b"C 4 1\nC 4 0\n"])
def test_bad_bytes_raise_before_any_block_as_render_raises(source):
    with pytest.raises(ValueError) as rendered:
        melody.render(source)
    with pytest.raises(ValueError) as streamed:
        melody.stream(source)
    assert str(streamed.value) == str(rendered.value)
    if not source.startswith(b"MThd"):
        with pytest.raises(ValueError) as streamed:
            melody.stream_text(source.decode())
        assert str(streamed.value) == str(rendered.value)


def test_a_missing_file_raises_os_error_with_the_hint(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError) as raised:
        melody.stream("C 4 1\n")
    assert "use melody.render_text" in str(raised.value)
    with pytest.raises(FileNotFoundError) as raised:
        melody.stream(tmp_path / "missing.mid")
    assert raised.value.filename == str(tmp_path / "missing.mid")


@pytest.mark.parametrize("notes, length", [
    (placed((-1, 10, 0, 4, 1.0)), 10),
    (placed((0, 2**40, 0, 4, 1.0)), 10),
    (placed((0, 10, 12, 4, 1.0)), 10),
    (placed((0, 10, 0, 10, 1.0)), 10),
    (placed(), -1),
])
def test_notes_that_render_notes_refuses_are_refused_at_the_call(notes, length):
    with pytest.raises(ValueError) as rendered:
        melody.render_notes(notes, length, rate=44100)
    with pytest.raises(ValueError) as streamed:
        melody.stream_notes(notes, length, rate=44100)
    # The renderer's own checks name the function that refused.
    assert str(streamed.value) == str(rendered.value).replace("render_score:", "stream_score:")


@pytest.mark.parametrize("block, error", [(0, ValueError), (-5, ValueError), (1.5, TypeError),
                                          (True, TypeError), (melody.MAX_WAV_SAMPLES + 1,
                                                              ValueError)])
def test_a_bad_block_size_is_refused(block, error):
    with pytest.raises(error, match="block"):
        melody.stream_text("C 4 1\n", block=block)


@pytest.mark.parametrize("source, keywords", [
    (PERCUSSION, {}),
    (os.path.join(EXAMPLES, "ode_to_joy_band.mid"), {"unit": 0.5}),
    (b"C 4 2 loud\n", {}),
])
def test_the_same_notices_as_render_and_at_the_call(source, keywords):
    with warnings.catch_warnings(record=True) as rendered:
        warnings.simplefilter("always")
        melody.render(source, **keywords)
    with warnings.catch_warnings(record=True) as streamed:
        warnings.simplefilter("always")
        blocks = melody.stream(source, **keywords)
    blocks.close()
    assert rendered and [str(w.message) for w in streamed] == [str(w.message) for w in rendered]
    assert all(w.category is melody.MelodyWarning for w in streamed)


def thread_count():
    return len(os.listdir("/proc/self/task"))


def settled_thread_count(baseline):
    """The threads of this process once the ended ones are gone from
    /proc (a joined thread may linger there a moment); a generous wait."""
    deadline = time.monotonic() + 120
    while thread_count() > baseline and time.monotonic() < deadline:
        time.sleep(0.01)
    return thread_count()


# Far too long to render within any test's time (11 hours at 64 partials,
# in notes short enough that the first blocks come at once): a test that
# ends has stopped it.
ENDLESS_CODE = '"".join(f"{name} {height} 4\\n" for name in "CDEFGAB" for height in range(2, 7)) * 1150'
ENDLESS = eval(ENDLESS_CODE)


def take_one_then(finish):
    blocks = melody.stream_text(ENDLESS, harmonics=64, jobs=3, block=1024)
    assert len(next(blocks)) == 1024
    finish(blocks)


@pytest.mark.parametrize("finish", [
    lambda blocks: blocks.close(),
    lambda blocks: blocks.__exit__(None, None, None),
    lambda blocks: [blocks.close(), blocks.close()],
], ids=["close", "exit", "close twice"])
def test_closing_early_stops_the_render_and_its_threads(finish):
    baseline = thread_count()
    take_one_then(finish)
    assert settled_thread_count(baseline) == baseline


def test_dropping_the_iterator_stops_the_render():
    baseline = thread_count()
    take_one_then(lambda blocks: None)
    gc.collect()
    assert settled_thread_count(baseline) == baseline


def test_leaving_a_loop_early_then_closing_stops_the_render():
    baseline = thread_count()
    with melody.stream_text(ENDLESS, harmonics=64, jobs=2) as blocks:
        for index, _ in enumerate(blocks):
            if index == 3:
                break
    assert next(blocks, None) is None  # closed
    assert settled_thread_count(baseline) == baseline


def test_an_exception_in_the_consumer_stops_the_render():
    baseline = thread_count()
    with pytest.raises(ZeroDivisionError):
        with melody.stream_text(ENDLESS, harmonics=64, jobs=2) as blocks:
            for block in blocks:
                block.size / 0
    assert settled_thread_count(baseline) == baseline


def test_a_stream_closed_before_its_first_block_stops_in_its_first_pass():
    # The loud mix needs its peak first: no block comes for a long while.
    notes = placed((0, 400_000_000, 0, 4, 1.0), (0, 400_000_000, 4, 4, 1.0))
    baseline = thread_count()
    blocks = melody.stream_notes(notes, 400_000_000, harmonics=64, jobs=2, rate=44100)
    blocks.close()
    assert next(blocks, None) is None
    assert settled_thread_count(baseline) == baseline


def test_several_streams_at_once_on_threads(rng):
    texts = ["".join(f"{rng.choice('CDEFGAB')} {rng.randint(2, 6)} {rng.randint(1, 3)}\n"
                     for _ in range(30)) for _ in range(6)]
    expected = [bits(melody.render_text(text, jobs=1)) for text in texts]
    results = [None] * 12

    def consume(index):
        blocks = melody.stream_text(texts[index % 6], jobs=2, block=5_000)
        results[index] = bits(np.concatenate(list(blocks)))

    threads = [threading.Thread(target=consume, args=(i,)) for i in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for index, result in enumerate(results):
        assert np.array_equal(result, expected[index % 6])


def test_two_threads_share_one_stream_without_losing_a_block():
    whole = melody.render_text("C 4 4\nE+G 4 4\n" * 10, jobs=1)
    blocks = melody.stream_text("C 4 4\nE+G 4 4\n" * 10, jobs=2, block=1_000)
    taken = [[], []]

    def consume(index):
        for block in blocks:
            taken[index].append(block)

    threads = [threading.Thread(target=consume, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    # Each of the array's blocks was taken once, by one thread or the other.
    expected = sorted(bytes(bits(whole[i:i + 1_000])) for i in range(0, len(whole), 1_000))
    assert sorted(bytes(bits(b)) for part in taken for b in part) == expected


def run_child(code):
    """`code` in a fresh Python; a generous limit, for a child that hangs."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          check=False, timeout=600,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))


# A SIGINT sent to itself while it waits for a block that is far off (the
# first pass of a loud mix of 7 hours), or while blocks flow.
INTERRUPTED = """
import os, signal, threading
import numpy as np
import melody
notes = np.zeros(2, melody.NOTE_DTYPE)
notes[["start", "length", "note", "height", "gain"]] = [(0, 1_000_000_000, 0, 4, 1.0),
                                                        (0, 1_000_000_000, 4, 4, 1.0)]
before = len(os.listdir("/proc/self/task"))
for name, blocks in [("waiting", melody.stream_notes(notes, 1_000_000_000, harmonics=64, jobs=2)),
                     ("flowing", melody.stream_text({endless}, harmonics=64, jobs=2))]:
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    try:
        timer.start()
        for block in blocks:
            pass
        print(name, "finished")
    except KeyboardInterrupt:
        timer.join()
        print(name, "interrupted")
    blocks.close()
import time
while len(os.listdir("/proc/self/task")) > before:
    time.sleep(0.01)
print("threads ended")
"""


def test_ctrl_c_while_iterating_raises_keyboard_interrupt():
    result = run_child(INTERRUPTED.format(endless=ENDLESS_CODE))
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:3] == ["waiting interrupted", "flowing interrupted",
                                             "threads ended"]


@pytest.mark.parametrize("ending", [
    "pass",  # the stream still referenced at exit, as a global
    "import sys; sys.exit(3)",
    "raise SystemExit(3)",
    "import threading; threading.Thread(target=lambda: next(blocks)).start()",
])
def test_the_interpreter_exits_with_a_stream_still_open(ending):
    code = (f"import melody\nblocks = melody.stream_text({ENDLESS_CODE}, harmonics=64, jobs=3)\n"
            f"next(blocks)\nprint('started', flush=True)\n{ending}\n")
    result = run_child(code)
    assert result.stdout == "started\n", result.stderr
    assert result.returncode in (0, 3), result.stderr


# A stream whose render runs out of memory after its first blocks: a
# short note, then, 30 s on, eight notes of 16 MiB at once, which the
# address space that is left cannot hold.
FAILING_PART_WAY = """
import resource
import numpy as np
import melody
notes = np.zeros(9, melody.NOTE_DTYPE)
notes[["start", "length", "note", "height", "gain"]] = (
    [(0, 1_000, 0, 4, 1.0)] + [(1_323_000, 4_000_000, k, 4, 0.1) for k in range(8)])
blocks = melody.stream_notes(notes, 5_323_000, harmonics=1, jobs=1, block=1_000)
taken = len(next(blocks))
with open("/proc/self/status", encoding="ascii") as status:
    mapped = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (mapped + (32 << 20), resource.RLIM_INFINITY))
try:
    for block in blocks:
        taken += len(block)
    print("ended after", taken, "samples")
except MemoryError:
    print("MemoryError after", taken, "samples")
"""


def test_a_render_that_fails_part_way_raises_from_the_loop():
    result = run_child(FAILING_PART_WAY)
    assert result.returncode == 0, result.stderr
    words = result.stdout.split()
    assert words[:2] == ["MemoryError", "after"], result.stdout
    assert 0 < int(words[2]) < 5_323_000


# A child forked while a stream runs has none of its threads: the stream
# refuses to go on there, and the child still ends (atexit closes every
# open stream), while the parent's goes on.
FORKED = f"""
import os
import melody
blocks = melody.stream_text({ENDLESS_CODE}, harmonics=64, jobs=3, block=1000)
first = next(blocks)
child = os.fork()
if child == 0:
    try:
        next(blocks)
    except RuntimeError as error:
        print("child:", error, flush=True)
    blocks.close()
    raise SystemExit(0)
_, status = os.waitpid(child, 0)
print("child ended with", os.waitstatus_to_exitcode(status))
print("parent:", len(next(blocks)), flush=True)
"""


def test_a_forked_child_leaves_the_parents_stream_alone():
    result = run_child(FORKED)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "child: this stream was started in the parent process, before a fork",
        "child ended with 0", "parent: 1000"]


@pytest.mark.parametrize("kind, source, keywords", [CASES[3], CASES[4], CASES[6], CASES[9],
                                                     CASES[11]])
def test_write_wav_of_a_stream_writes_the_arrays_file(kind, source, keywords, tmp_path):
    whole, blocks = both(kind, source, keywords, 3_000)
    rate = keywords.get("rate", melody.SAMPLE_RATE)
    melody.write_wav(tmp_path / "array.wav", whole, rate=rate)
    melody.write_wav(tmp_path / "blocks.wav", blocks)
    assert (tmp_path / "blocks.wav").read_bytes() == (tmp_path / "array.wav").read_bytes()
    assert next(blocks, None) is None


def test_write_wav_refuses_a_stream_it_cannot_write_whole_and_keeps_the_old_file(tmp_path):
    target = tmp_path / "song.wav"
    target.write_bytes(b"the old file")
    taken = melody.stream_text("C 4 1\n", block=100)
    next(taken)
    closed = melody.stream_text("C 4 1\n")
    closed.close()
    for blocks, message in [(taken, "write_wav needs a stream from its start: 100 samples "
                                    "already taken"),
                            (closed, "write_wav: the stream was closed before its end"),
                            (melody.stream_text("C 4 1\n", rate=8000),
                             "rate 44100 is not the stream's rate, 8000")]:
        with pytest.raises(ValueError) as raised:
            melody.write_wav(target, blocks, rate=44100 if blocks.rate == 8000 else None)
        assert str(raised.value) == message
    assert os.listdir(tmp_path) == ["song.wav"] and target.read_bytes() == b"the old file"
    with pytest.raises(FileNotFoundError) as raised:
        melody.write_wav(tmp_path / "missing" / "a.wav", melody.stream_text("C 4 1\n"))
    assert raised.value.filename == str(tmp_path / "missing" / "a.wav")


# A stream whose threads cannot all be started: none (not even the
# producer's), or some of them.
FAILING_THREAD_STARTS = """
import warnings
import numpy as np
import melody
score = "C 4 1\\nE+G 4 2\\nR 1\\nC 5 8\\n"
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    blocks = list(melody.stream_text(score, jobs=4, block=1000))
whole = melody.render_text(score, jobs=4)
print(np.array_equal(np.concatenate(blocks), whole), [str(w.message) for w in caught],
      [w.filename for w in caught] == [__file__] * len(caught))
"""


@pytest.mark.skipif(not os.environ.get("MELODY_THREAD_START_SHIM"), reason="no program build")
@pytest.mark.parametrize("starts, started", [(0, 1), (2, 2)])
def test_a_stream_renders_on_the_threads_it_could_start_and_warns(starts, started, tmp_path):
    script = tmp_path / "stream.py"
    script.write_text(FAILING_THREAD_STARTS)
    result = subprocess.run(
        [sys.executable, str(script)], capture_output=True, text=True, check=False, timeout=600,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path),
                 LD_PRELOAD=os.environ["MELODY_THREAD_START_SHIM"],
                 MELODY_TEST_THREAD_STARTS=str(starts)))
    assert result.returncode == 0, result.stderr
    notice = (f"started only {started} of 4 threads (Resource temporarily unavailable); "
              "rendering on those")
    assert result.stdout.strip() == f"True [{notice!r}] True"


# write_wav through a link, on a disk that fills up after 64 KiB: the
# file the link leads to stays as it was, and no temporary file is left.
FULL_DISK_WRITE = """
import errno, os, sys
import melody
folder, link = sys.argv[1], sys.argv[2]
for name, samples in [("stream", melody.stream_text("C 4 40\\n")),
                      ("array", melody.render_text("C 4 40\\n"))]:
    try:
        melody.write_wav(link, samples)
        print(name, "written")
    except OSError as error:
        print(name, errno.errorcode[error.errno], sorted(os.listdir(folder)))
"""


@pytest.mark.skipif(not os.environ.get("MELODY_FULL_DISK_SHIM"), reason="no program build")
def test_write_wav_through_a_link_on_a_full_disk_keeps_the_file_it_leads_to(tmp_path):
    small = tmp_path / "small"
    small.mkdir()
    (small / "out.wav").write_bytes(b"old")
    (tmp_path / "lnk.wav").symlink_to("small/out.wav")
    result = subprocess.run(
        [sys.executable, "-c", FULL_DISK_WRITE, str(small), str(tmp_path / "lnk.wav")],
        capture_output=True, text=True, check=False, timeout=600,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path),
                 LD_PRELOAD=os.environ["MELODY_FULL_DISK_SHIM"], MELODY_TEST_DISK_BYTES="65536"))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["stream ENOSPC ['out.wav']", "array ENOSPC ['out.wav']"]
    assert (small / "out.wav").read_bytes() == b"old" and (tmp_path / "lnk.wav").is_symlink()


# Ctrl-C while a stream is written to a file: the old file stays, and no
# temporary file is left beside it.
INTERRUPTED_WRITE = f"""
import os, signal, sys, threading
import melody
folder = sys.argv[1]
target = os.path.join(folder, "song.wav")
try:
    threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
    melody.write_wav(target, melody.stream_text({ENDLESS_CODE}, harmonics=64, jobs=2))
    print("finished")
except KeyboardInterrupt:
    print("interrupted", sorted(os.listdir(folder)), os.path.getsize(target))
"""


def test_ctrl_c_while_writing_a_stream_keeps_the_old_file(tmp_path):
    (tmp_path / "song.wav").write_bytes(b"old")
    result = subprocess.run([sys.executable, "-c", INTERRUPTED_WRITE, str(tmp_path)],
                            capture_output=True, text=True, check=False, timeout=600,
                            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "interrupted ['song.wav'] 3"


# render_notes of a note cut far short goes through the stream: a SIGINT
# stops it as it stops any render (the note would take hours to go through).
INTERRUPTED_CUT = """
import os, signal, threading
import numpy as np
import melody
notes = np.zeros(1, melody.NOTE_DTYPE)
notes[["start", "length", "note", "height", "gain"]] = [(0, 2_000_000_000, 0, 4, 1.0)]
try:
    threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
    melody.render_notes(notes, 10, harmonics=512, jobs=2)
    print("finished")
except KeyboardInterrupt:
    print("interrupted")
"""


def test_ctrl_c_stops_the_render_of_a_note_cut_far_short():
    result = run_child(INTERRUPTED_CUT)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "interrupted\n"


def test_a_streams_repr_gives_its_length_rate_and_position():
    blocks = melody.stream_text("C 4 4\n", block=1000, rate=8000)
    assert repr(blocks) == "<melody.Blocks length=8000 rate=8000 position=0>"
    next(blocks)
    next(blocks)
    assert (blocks.position, repr(blocks)) == (
        2000, "<melody.Blocks length=8000 rate=8000 position=2000>")
    blocks.close()
    assert "stream()" in melody.Blocks.__doc__ and "rate" in melody.Blocks.__doc__
