"""Rendering releases the GIL: Python threads run while melody renders."""
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import melody
from support import bits, midi_file, null_device, placed_notes, random_score

# A tenth of a second of work on one thread or more: 60 different notes,
# as the renderer may render a repeated one once, of 3 or 4 s at 64 partials.
LONG_SCORE = "".join(f"{name} {height} {duration}\n"
                     for name in ("C", "D", "E", "F#", "G#", "A#")
                     for height in (2, 3, 4, 5, 6) for duration in (13, 16))
MIDI = midi_file([[(0, bytes([0x90, key, 100])) for key in range(40, 46)]
                  + [(8 * 480, bytes([0x80, key, 0])) for key in range(40, 46)]])
PLACED = melody.read_score(LONG_SCORE.encode())


@pytest.fixture
def no_forced_switches():
    """While it lasts, a thread keeps the GIL until it gives it up itself
    (a blocking call, a wait, or C code that releases it)."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    yield
    sys.setswitchinterval(interval)


def count_while_rendering(render):
    """How often this thread gets to run while `render` runs on another.

    The renderer sets `started` and goes straight into melody without
    giving up the GIL. No thread is made to switch (no_forced_switches),
    so this thread runs before `render` returns only if melody released the
    GIL: held throughout, this thread waits until the renderer has ended
    and counts nothing. It gives the GIL back on each turn (a wait of a
    millisecond, far shorter than the render), so that the renderer can
    take it again to return.
    """
    started = threading.Event()
    finished = threading.Event()

    failures = []

    def renderer():
        started.set()
        try:
            render()
        except BaseException as failure:  # raised here, not lost with the thread
            failures.append(failure)
        finally:
            finished.set()

    thread = threading.Thread(target=renderer)
    thread.start()
    started.wait()
    turns = 0
    while not finished.wait(0.001):  # gives up the GIL while it waits
        turns += 1
    thread.join()
    if failures:
        raise failures[0]
    return turns


SILENCE = np.zeros(50_000_000, dtype=np.float32)


# Each call goes into melody with nothing before it that gives up the GIL
# (no file to read, no note name to look up).
@pytest.mark.usefixtures("no_forced_switches")
@pytest.mark.parametrize("render", [
    lambda _: melody.render_text(LONG_SCORE, harmonics=64, jobs=1),
    lambda _: melody.render(LONG_SCORE.encode(), harmonics=64, jobs=2),
    lambda _: melody.render(MIDI, harmonics=64, jobs=1),
    lambda _: melody.render_notes(PLACED.notes, PLACED.length, harmonics=64, jobs=1),
    lambda _: melody.note(9, 4, 30.0, harmonics=256),
    lambda _: melody.wav_bytes(SILENCE, rate=44100),
    lambda directory: melody.write_wav(null_device(directory), SILENCE, rate=44100),
], ids=["render_text", "render", "render_midi", "render_notes", "note", "wav_bytes", "write_wav"])
def test_other_python_threads_run_while_melody_works(render, tmp_path):
    assert count_while_rendering(lambda: render(tmp_path)) > 0


def test_threads_render_side_by_side_to_the_same_samples(rng):
    scores = [random_score(rng, 30) for _ in range(6)]
    expected = [bits(melody.render_text(score, jobs=1)) for score in scores]
    results = [None] * (4 * len(scores))

    def render(index):
        results[index] = bits(melody.render_text(scores[index % len(scores)], jobs=2))

    threads = [threading.Thread(target=render, args=(i,)) for i in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for index, result in enumerate(results):
        assert np.array_equal(result, expected[index % len(scores)])


def runner_counts_of(render):
    """What the runner did while `render` ran: its lists, their tasks, the
    tasks that ran, and the sum over lists of the threads each could use."""
    before = melody._melody._runner_counts()
    render()
    after = melody._melody._runner_counts()
    return {name: after[name] - before[name] for name in after}


@pytest.mark.parametrize("render", [
    lambda jobs: melody.render_text("C 4 200", harmonics=8, jobs=jobs),
    lambda jobs: melody.render_notes(placed_notes([(0, 4_000_000, 0, 4, 1.0)]),
                                     4_000_000, jobs=jobs, rate=44100),
], ids=["render_text", "render_notes"])
def test_one_long_note_is_rendered_on_every_job(render):
    # The note is cut into pieces, a task each, which the four threads share.
    # Whether the system happens to run all four at one moment is its own
    # affair: what the runner was given and ran is what is checked.
    counts = runner_counts_of(lambda: render(4))
    assert counts["lists"] >= 1 and counts["shares"] == 4 * counts["lists"]
    assert counts["tasks_run"] == counts["tasks_listed"]


# Renders one long note whole, then again with a SIGINT sent to itself
# once the first piece of it has been rendered; says how many of its tasks
# each ran. The signal waits for the render's progress, not for a time, so
# that a loaded machine makes no difference.
INTERRUPTED_RENDER = """
import os, signal, threading
import melody
counts = melody._melody._runner_counts
before = counts()["tasks_run"]
melody.render_text("C 4 1200", harmonics=64, jobs={jobs})
whole = counts()["tasks_run"] - before
before = counts()["tasks_run"]

def interrupt():
    progress = threading.Event()
    while counts()["tasks_run"] == before:
        progress.wait(0.001)
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=interrupt, daemon=True).start()
try:
    melody.render_text("C 4 1200", harmonics=64, jobs={jobs})
    print("finished")
except KeyboardInterrupt:
    print("interrupted", counts()["tasks_run"] - before, whole)
"""


@pytest.mark.parametrize("jobs", [1, 3])
def test_ctrl_c_stops_a_render_long_before_it_would_end(jobs):
    result = subprocess.run([sys.executable, "-c", INTERRUPTED_RENDER.format(jobs=jobs)],
                            capture_output=True, text=True, check=False, timeout=900,
                            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert result.returncode == 0, result.stderr
    outcome, ran, whole = result.stdout.split()
    assert outcome == "interrupted"
    # The note is rendered in some fifty pieces, a task each: the signal
    # stops the render at the end of those under way, long before its half.
    assert int(ran) < int(whole) / 2


SCORE = "C 4 1\nE 4 1\nG 4 2\nC+E+G 4 2\n"
SHORT = melody.read_score(SCORE.encode())
LOUD_PIECES = placed_notes([(0, 280_000, 0, 4, 1.0), (0, 280_000, 4, 4, 1.0)])


# Counted by the module, which counts every thread that it and its pools start.
@pytest.mark.parametrize("call", [
    lambda: melody.render_text(SCORE, jobs=1),
    lambda: melody.render(SCORE.encode(), jobs=1),
    lambda: melody.render_notes(SHORT.notes, SHORT.length, jobs=1),
    # Two long notes (35 s), each cut into pieces, whose mix passes 1.0.
    lambda: melody.render_notes(LOUD_PIECES, 280_000, jobs=1, harmonics=1, rate=8000),
], ids=["render_text", "render", "render_notes", "pieces"])
def test_a_hundred_calls_with_one_job_start_no_thread(call):
    before = melody._melody.threads_started()
    for _ in range(100):
        call()
    assert melody._melody.threads_started() == before


def test_the_thread_counter_counts_the_threads_of_more_jobs():
    before = melody._melody.threads_started()
    melody.render_text("C 4 30\n", jobs=2, rate=8000)
    assert melody._melody.threads_started() > before
