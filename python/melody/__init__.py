"""Render simple melodies to sound: scores and MIDI files to numpy arrays.

The samples are exactly those that the melody program writes, bit for bit,
as float32, mono, at SAMPLE_RATE (44100) samples per second or at any
``rate`` from MIN_SAMPLE_RATE to MAX_SAMPLE_RATE:

    import melody
    a = melody.render("examples/ode_to_joy.txt", rate=16000)
    melody.write_wav("ode.wav", a)            # a 16000 Hz file: a carries its rate

    score = melody.read_midi("song.mid", rate=16000)
    score.notes["height"] += 1                # an octave higher
    b = melody.render_notes(score)            # at the score's rate

A render too long to hold comes in blocks instead, with the same samples:

    for block in melody.stream("long.mid"):
        ...

A score is text: one note a line ("C 4 2": name, height, steps), rests
("R 2"), chords ("C+E+G 4 2"), loudness lines ("velocity 100", "mf")
that set the gain of what follows and timbre lines ("instrument strings",
"program 41") that set its timbre. A MIDI file gives its notes (velocity
as the gain) and, in Score.origins, each note's track, channel and
program; without instruments=True melody plays one timbre, so it reads
past program changes, control changes and pitch bends, and says so.

Rendering releases the GIL, so Python threads render side by side, and
``jobs`` threads share one call (default_jobs(): 1 in a worker process of
a pool, a DataLoader or Dask, else the CPUs this process may use;
MELODY_JOBS and set_jobs() set it). Inputs are read as the program and the
page read them: bad scores and MIDI files raise ValueError with the
program's message (its line or byte offset, after the file's name), files
OSError, memory MemoryError and arguments of the wrong type TypeError; what
the program warns of (a MIDI file's dropped notes and ignored events, an
input without notes, a ``unit`` that a MIDI file ignores) is a
MelodyWarning.
"""
import atexit
import math
import numbers
import operator
import os
import io
import re
import sys
import warnings
import weakref
from typing import NamedTuple

import numpy as np

from . import _melody
from ._melody import (Blocks, DEFAULT_HARMONICS, DEFAULT_UNIT, MAX_HARMONICS, MAX_JOBS, MAX_SAMPLE_RATE,
                      MAX_WAV_SAMPLES, MIN_SAMPLE_RATE, NOTE_DTYPE, ORIGIN_DTYPE, SAMPLE_RATE,
                      __version__)

__all__ = [
    "Blocks", "DEFAULT_BLOCK", "DEFAULT_HARMONICS", "DEFAULT_UNIT", "MAX_HARMONICS", "MAX_JOBS", "MAX_SAMPLE_RATE",
    "MAX_WAV_SAMPLES", "MIN_SAMPLE_RATE",
    "MelodyWarning", "NOTE_DTYPE", "ORIGIN_DTYPE", "SAMPLE_RATE", "Score", "__version__", "default_jobs", "note", "read_midi", "read_score", "render", "render_notes", "render_text",
    "set_jobs", "stream", "stream_notes", "stream_text", "wav_bytes", "write_flac", "write_wav",
]


def __dir__():
    # The package's own names, not the modules it imports to work.
    return sorted(__all__ + ["corpus"])


class MelodyWarning(UserWarning):
    """What the melody program warns of: the result stands, but may not
    sound as meant (a MIDI file's dropped notes, a ``unit`` it ignores)."""


_PACKAGE_FOLDER = os.path.dirname(os.path.abspath(__file__)) + os.sep


def _outside_level():
    """The stacklevel of warnings.warn, called right here, that names the
    first caller outside this package, however deep the call came in."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE_FOLDER):
        frame, level = frame.f_back, level + 1
    return level


def _warn(notices):
    for notice in notices:
        warnings.warn(notice, MelodyWarning, stacklevel=_outside_level())


class Score(NamedTuple):
    """What a score or a MIDI file places: the notes and how long it lasts.

    ``notes`` is a structured array of NOTE_DTYPE (start and length in
    samples, note 0 to 11 for C to B, height, gain, bend, pan, timbre) in
    the order they are mixed; ``length`` is the number of samples of the whole piece; ``rate``
    the samples a second that both count, which render_notes(score) and
    stream_notes(score) render at. A MIDI file's percussion notes (channel
    10) and keys outside heights 0 to 8 are dropped and counted; a score
    drops nothing.

    ``origins``, for a MIDI file (None for a score), says where each note
    came from, row for row with ``notes``: an array of ORIGIN_DTYPE with
    the track (from 0 in file order), the channel (0 to 15; players number
    them 1 to 16), the channel's program at the note's start (0 to 127,
    0 before any program change), the MIDI key and velocity of its note-on,
    and ``release``, the sample where its key was let go (before
    ``start + length`` where read with ``performance=True`` and the sustain
    pedal held it), for stems and labels. Rendering ignores it; select both
    with the same mask (``score.notes[mask]``, ``score.origins[mask]``).

    ``dropped_above_nyquist``: read with ``performance=True``, the keys
    dropped for a pitch above half the rate.
    """

    notes: np.ndarray
    length: int
    dropped_percussion: int = 0
    dropped_out_of_range: int = 0
    rate: int = SAMPLE_RATE
    origins: "np.ndarray | None" = None
    dropped_above_nyquist: int = 0

    def sound_ends(self):
        """The sample after the last that each note sounds, row for row
        with ``notes``, as the program's labels give it (``sound_end``):
        its start plus its length and, for an instrument, its release; a
        drum's own length; cut at ``length`` as the render cuts it."""
        return _melody.sound_ends(_placed_notes(self.notes), self.length, self.rate)

    def __repr__(self):
        # A count for the notes, which may run to millions of rows.
        origins = "None" if self.origins is None else f"<{len(self.origins)} origins>"
        return (f"Score(notes=<{len(self.notes)} notes>, length={self.length}, "
                f"dropped_percussion={self.dropped_percussion}, "
                f"dropped_out_of_range={self.dropped_out_of_range}, rate={self.rate}, "
                f"origins={origins}, dropped_above_nyquist={self.dropped_above_nyquist})")


def _type_name(value):
    return type(value).__name__


def _whole(name, value, low, high):
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{name} must be a whole number, not {_type_name(value)}")
    number = operator.index(value)
    if not low <= number <= high:
        raise ValueError(_melody.whole_number_message(name, low, high, str(number)))
    return number


def _real(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {_type_name(value)}")
    try:
        return float(value)
    except OverflowError:  # an int beyond the floats: as far as infinity
        return math.inf if value > 0 else -math.inf


def _unit(unit):
    """The step length, and whether one was given; None: DEFAULT_UNIT."""
    if unit is None:
        return DEFAULT_UNIT, False
    return _given_unit(unit), True


def _given_unit(unit):
    seconds = _real("unit", unit)
    if not (math.isfinite(seconds) and seconds > 0.0):
        raise ValueError(_melody.positive_seconds_message("unit", repr(seconds)))
    return seconds


def _channels(channels):
    return _whole("channels", channels, 1, 2)


def _performance(performance, name="performance"):
    if not isinstance(performance, bool):
        raise TypeError(f"{name} must be True or False, not {_type_name(performance)}")
    return performance


def _harmonics(harmonics):
    return _whole("harmonics", harmonics, 1, MAX_HARMONICS)


# What makes a stem of render(..., stems=...): as the program's --stem-by.
_STEM_GROUPS = ("channel", "program", "track")


def _stems(stems):
    if stems is not None and not isinstance(stems, str):
        raise TypeError(f"stems must be None or a str, not {_type_name(stems)}")
    if stems is not None and stems not in _STEM_GROUPS:
        raise ValueError(f"stems must be None, \"channel\", \"program\" or \"track\", "
                         f"not {stems!r}")
    return stems


# The default of ``jobs`` that set_jobs() gave; None: none given.
_set_jobs = None


def set_jobs(jobs):
    """Sets how many threads a call renders on where it is given no ``jobs``
    (1 to MAX_JOBS), for this process; None goes back to the automatic
    default. Returns the setting it replaced. Takes precedence over
    MELODY_JOBS; a worker process does not inherit it (it inherits
    MELODY_JOBS)."""
    global _set_jobs
    previous = _set_jobs
    _set_jobs = None if jobs is None else _whole("jobs", jobs, 1, MAX_JOBS)
    return previous


def _environment_jobs():
    text = os.environ.get("MELODY_JOBS", "").strip()
    if not text:
        return None
    if not text.isdigit() or not 1 <= int(text) <= MAX_JOBS:
        raise ValueError(_melody.whole_number_message("MELODY_JOBS", 1, MAX_JOBS, repr(text)))
    return int(text)


def _in_worker_process():
    """Whether this process is a worker that a process pool (multiprocessing,
    concurrent.futures, a DataLoader's workers) or Dask started: there as
    many processes as CPUs already share them, and more threads each only
    wait for one another."""
    processes = sys.modules.get("multiprocessing")
    if processes is not None and processes.parent_process() is not None:
        return True
    distributed = sys.modules.get("distributed")
    if distributed is not None:
        try:
            distributed.get_worker()
        except (ValueError, AttributeError):
            pass
        else:
            return True
    return False


# Read once: a cgroup's CPU quota does not change under a running process
# as a rule, and reading it costs more than a short render.
_quota_cpus = []


def _cgroup_cpus():
    """The CPUs a cgroup CPU quota allows this process (v2 cpu.max, v1
    cpu.cfs_quota_us over cpu.cfs_period_us), rounded up; None without one."""
    if not _quota_cpus:
        _quota_cpus.append(_read_cgroup_cpus())
    return _quota_cpus[0]


def _read_cgroup_cpus(groups_file="/proc/self/cgroup", root="/sys/fs/cgroup"):
    try:
        with open(groups_file, encoding="utf-8") as groups:
            lines = groups.read().splitlines()
    except OSError:
        return None
    for line in lines:
        number, controllers, path = (line.split(":", 2) + ["", ""])[:3]
        if number == "0" and not controllers:  # cgroup v2
            quota = _first_line(f"{root}{path}/cpu.max") or _first_line(f"{root}/cpu.max")
            fields = (quota or "").split()
            if len(fields) == 2 and fields[0].isdigit() and fields[1].isdigit():
                return _cpus_of(int(fields[0]), int(fields[1]))
        elif "cpu" in controllers.split(","):  # cgroup v1
            for folder in (f"{root}/cpu{path}", f"{root}/cpu"):
                quota = _first_line(f"{folder}/cpu.cfs_quota_us")
                period = _first_line(f"{folder}/cpu.cfs_period_us")
                if quota and period and quota.lstrip("-").isdigit() and period.isdigit():
                    return _cpus_of(int(quota), int(period))
    return None


def _first_line(path):
    try:
        with open(path, encoding="ascii") as file:
            return file.readline().strip()
    except (OSError, ValueError):
        return None


def _cpus_of(quota, period):
    if quota <= 0 or period <= 0:  # -1: no quota
        return None
    return max(1, -(-quota // period))


def _available_cpus():
    try:
        cpus = len(os.sched_getaffinity(0))
    except AttributeError:  # no affinity masks on this system
        cpus = os.cpu_count() or 1
    quota = _cgroup_cpus()
    return max(1, min(cpus, quota or cpus, MAX_JOBS))


def default_jobs():
    """The threads a call renders on where it is given no ``jobs``: what
    set_jobs() set, else MELODY_JOBS, else 1 in a worker process of a
    process pool, a DataLoader or Dask, else the CPUs this process may use
    (its affinity mask, within its cgroup's CPU quota)."""
    for given in (_set_jobs, _environment_jobs()):
        if given is not None:
            return given
    return 1 if _in_worker_process() else _available_cpus()


def _jobs(jobs):
    """Threads for one call; None: default_jobs()."""
    if jobs is not None:
        return _whole("jobs", jobs, 1, MAX_JOBS)
    return default_jobs()


def _source_bytes(source):
    """The bytes of a MIDI file object (anything with mido's save(file=)) or
    of a binary file-like object, or None for anything else."""
    if callable(getattr(source, "save", None)) and not isinstance(source, (str, os.PathLike)):
        buffer = io.BytesIO()
        source.save(file=buffer)
        return buffer.getvalue()
    if callable(getattr(source, "read", None)):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"source must be opened in binary mode: its read() gave "
                            f"{_type_name(data)}, not bytes")
        return bytes(data)
    return None


def _input(source):
    """What the module reads: a source's bytes or encoded path, whether it
    is a path, its name for messages (none for bytes; the path's bytes,
    which need not be UTF-8) and the path as given, for OSError."""
    held = _source_bytes(source)
    if held is not None:
        return held, False, "", None
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source), False, "", None
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        encoded = os.fsencode(path)
        if b"\0" in encoded:
            raise ValueError("embedded null byte")  # as open() says; the system would cut the path
        return encoded, True, encoded, path
    raise TypeError(f"source must be a path, bytes, a binary file or a mido.MidiFile, "
                    f"not {_type_name(source)}")


def _score_text(text):
    if not isinstance(text, str):
        raise TypeError(f"text must be a str, not {_type_name(text)}")
    return text.encode("utf-8", "surrogateescape")


def render(source, *, unit=None, harmonics=DEFAULT_HARMONICS, jobs=None, rate=SAMPLE_RATE,
           channels=1, performance=False, instruments=False, stems=None):
    """Renders a score or a Standard MIDI File as the melody program does.

    ``source`` is a path (str or path-like) or the file's bytes. A file that
    starts with "MThd" is read as MIDI, whatever its name, and keeps its
    own timing (a ``unit`` given for it is warned of); anything else is a
    score (notes, rests "R 2" and chords "C+E+G 4 2") whose steps last
    ``unit`` seconds (default DEFAULT_UNIT). Every note has
    ``harmonics`` partials (1 to MAX_HARMONICS). ``jobs`` threads render
    (default: the CPUs this process may run on); the samples are the same
    for any number.

    Returns a 1-D float32 array at ``rate`` samples a second
    (MIN_SAMPLE_RATE to MAX_SAMPLE_RATE, default SAMPLE_RATE), the very
    samples that the program writes to its WAV file at that --rate, without
    a copy. ``channels=2`` gives shape (n, 2), left and right, each note
    placed by its pan (as --channels 2). ``performance=True`` reads a MIDI
    file as it was played, as the program's --performance: the sustain
    pedal, each channel's volume, expression, pitch bend and pan at a
    note's start, and every key (docs/midi.md); a score reads the same.
    ``instruments=True`` plays a MIDI file with its instruments, as the
    program's --instruments (it implies ``performance``): each channel in
    its program's family's timbre, channel 10 as drums.
    ``stems="channel"`` (or ``"program"``, ``"track"``), for a MIDI file,
    returns a dict instead, from one read: "mix", the array above, then
    each stem by its group as the program's --stems names it ("channel-10",
    "program-41", "drums", "track-2"), each the samples its notes add to
    the mix divided by the mix's own divisor, so that the stems sum to the
    mix; a score raises ValueError.
    Raises ValueError with
    the program's message for a bad score (with its line) or MIDI file (with
    its byte offset), or an audio file given as music, OSError for a file
    that cannot be read; warns (MelodyWarning) of a MIDI file's dropped
    notes.
    """
    (unit, given), harmonics, jobs = _unit(unit), _harmonics(harmonics), _jobs(jobs)
    rate, channels, performance = _rate(rate), _channels(channels), _performance(performance)
    instruments, stems = _performance(instruments, "instruments"), _stems(stems)
    try:
        if stems is not None:
            samples, notices = _melody.render_stems_input(
                *_input(source), unit, given, _melody.SNIFFED, harmonics, rate, jobs, channels,
                performance, instruments, stems)
        else:
            samples, notices = _melody.render_input(*_input(source), unit, given,
                                                    _melody.SNIFFED, harmonics, rate, jobs,
                                                    channels, performance, instruments)
    except FileNotFoundError as error:
        raise _with_text_hint(error, source) from None
    _warn(notices)
    return samples


# What a score's text looks like, given where a path goes: a line break,
# or a note line ("C 4 1").
_SCORE_TEXT = re.compile(r".*\n.*|\s*[A-GR][#b+]?\S*(\s+[-+]?\d+){1,2}\s*", re.S)


def _with_text_hint(error, source):
    """`error`, with a hint to render_text where `source` reads as a score's text."""
    if isinstance(source, str) and _SCORE_TEXT.fullmatch(source):
        return FileNotFoundError(error.errno, f"{error.strerror}; to render the text of a "
                                 "score, use melody.render_text", error.filename)
    return error


def render_text(text, *, unit=None, harmonics=DEFAULT_HARMONICS, jobs=None, rate=SAMPLE_RATE,
                channels=1):
    """Renders a score held in a string, as render() renders a score file.

    >>> melody.render_text("C 4 2\\nE 4 2\\nG 4 4\\n")
    """
    (unit, given), harmonics, jobs = _unit(unit), _harmonics(harmonics), _jobs(jobs)
    samples, notices = _melody.render_input(_score_text(text), False, "", None, unit, given,
                                            _melody.SCORE, harmonics, _rate(rate), jobs,
                                            _channels(channels))
    _warn(notices)
    return samples


# Letters and sharp signs: a name that cannot make a one-note line mean
# anything else (a rest, a chord, a comment).
_NAME_CHARACTERS = re.compile("[A-Za-z#]+")


def _note_number(name):
    """The note that scorebook reads for `name` in a line of a score."""
    if _NAME_CHARACTERS.fullmatch(name):
        try:
            notes = _melody.read_input(f"{name} 4 1".encode("ascii"), False, "", None, 1.0,
                                       False, _melody.SCORE, SAMPLE_RATE)[0]
        except ValueError:
            notes = ()
        if len(notes) == 1:
            return int(notes["note"][0])
    raise ValueError(f'unknown note "{name}"')


def _rate(rate):
    return _whole("rate", rate, MIN_SAMPLE_RATE, MAX_SAMPLE_RATE)


def _carried_rate(array):
    """The rate that melody made `array` at, where it is the whole of one
    of its results (render's samples, a block, a Score's notes); else None."""
    if isinstance(array, np.ndarray):
        return _melody.carried_rate(array) or None
    return None


def _rate_of(function, what, rate, carried):
    """The rate to use: the one `what` carries, or the one given, which
    must not contradict it. Where neither is known, SAMPLE_RATE, warned of
    (FutureWarning) until a later version requires ``rate``."""
    if rate is not None:
        rate = _rate(rate)
        if carried is not None and rate != carried:
            owner = what + ("'" if what.endswith("s") else "'s")
            raise ValueError(f"rate {rate} is not the {owner} rate, {carried}")
        return rate
    if carried is not None:
        return carried
    warnings.warn(f"{function}: the {what} carry no rate (they are not a whole result of "
                  f"melody), so {SAMPLE_RATE} is taken; pass rate= to say which (a later "
                  "version will require it)", FutureWarning, stacklevel=_outside_level())
    return SAMPLE_RATE


# The MIDI key of C at height 0; each height is twelve keys on.
_LOWEST_KEY = 12


def note(name, height=None, seconds=None, *, harmonics=DEFAULT_HARMONICS, rate=SAMPLE_RATE):
    """One note as create_note renders it: float32 samples at ``rate``.

    ``melody.note(69, seconds=0.5)`` names the note by its MIDI key number
    instead (12 to 119, C0 to B8; 69 is A4) and gives the same samples as
    ``melody.note("A", 4, 0.5)``. ``rate`` is the sample rate, MIN_SAMPLE_RATE
    to MAX_SAMPLE_RATE (default SAMPLE_RATE): seconds * rate samples, the
    fade as long in time as at 44100.

    ``name`` is a note name as scores write it ("C", "C#", "Db", ... "B",
    "Fb", "Cb") or a number 0 to 11 for C to B; ``height`` the octave (A at
    height 4 is 440 Hz), 0 to 8 as in a score (higher ones make no tone:
    from 108 on every sample is NaN); ``seconds`` the duration, rounded to
    float32, of which the note has seconds * 44100 samples, truncated.
    Raises ValueError for an unknown name or a duration with no valid
    sample count (negative, NaN, infinite, 2**31 samples and more).
    """
    if seconds is None:
        raise TypeError("note() needs seconds: note(name, height, seconds) or note(key, seconds=s)")
    if height is None:
        highest_key = _LOWEST_KEY + 12 * _melody.MAX_NOTE_HEIGHT + 11
        key = _whole("key", name, _LOWEST_KEY, highest_key)
        number, height = key % 12, key // 12 - 1
    elif isinstance(name, str):
        number = _note_number(name)
    else:
        number = _whole("note", name, 0, 11)
    height = _whole("height", height, 0, _melody.MAX_NOTE_HEIGHT)
    return _melody.note(number, height, _real("seconds", seconds), _harmonics(harmonics),
                        _rate(rate))


def _score(read, rate):
    notes, length, dropped_percussion, dropped_out_of_range, notices, origins, above_nyquist = read
    _warn(notices)
    return Score(notes, length, dropped_percussion, dropped_out_of_range, rate, origins,
                 above_nyquist)


def read_score(source, *, unit=None, rate=SAMPLE_RATE):
    """Reads a score or a MIDI file (known by its content) into a Score.

    ``source`` as for render(). A score's events are placed one after
    another at ``unit`` seconds a step; a chord's k notes start together,
    each with gain 1/k. render_notes(score.notes, score.length) renders
    what render() renders. ``rate``: the samples a second the notes are
    placed at, for render_notes(..., rate=rate). Raises and warns as
    render() does.
    """
    unit, given = _unit(unit)
    rate = _rate(rate)
    try:
        read = _melody.read_input(*_input(source), unit, given, _melody.SNIFFED, rate)
    except FileNotFoundError as error:
        raise _with_text_hint(error, source) from None
    return _score(read, rate)


def read_midi(source, *, rate=SAMPLE_RATE, performance=False, instruments=False):
    """Reads a Standard MIDI File (format 0 or 1) into a Score.

    ``source`` is a path or the file's bytes. Raises ValueError naming the
    byte offset where reading failed (``... at byte N``, after the file's
    name for a path), OSError for a file that cannot be
    read; warns (MelodyWarning) of dropped notes. ``performance=True``
    reads it as it was played, as render(..., performance=True) does: the
    notes' lengths, gains, bends and pans, and the keys, are those the
    program renders with --performance. ``instruments=True`` reads it as
    the program's --instruments does (as played, and channel 10's drums
    kept), each note's timbre in NOTE_DTYPE's ``timbre`` field, so that
    render_notes() of the Score renders the instruments.
    """
    rate, performance = _rate(rate), _performance(performance)
    instruments = _performance(instruments, "instruments")
    return _score(_melody.read_input(*_input(source), DEFAULT_UNIT, False, _melody.MIDI, rate,
                                     performance, instruments), rate)


_NOTE_FIELD_KINDS = {"start": "iu", "length": "iu", "note": "iu", "height": "iu", "gain": "iuf"}

# Taken where an array has them (a Score's notes do), else 0.
_OPTIONAL_NOTE_FIELD_KINDS = {"bend": "iu", "pan": "iu", "timbre": "iu"}


def _placed_notes(notes):
    """A contiguous NOTE_DTYPE copy of a structured array with the note fields."""
    array = np.asarray(notes)
    names = array.dtype.names or ()
    if array.ndim != 1 or not all(field in names for field in _NOTE_FIELD_KINDS):
        raise TypeError("notes must be a 1-D structured array with the fields start, length, "
                        "note, height and gain (melody.NOTE_DTYPE)")
    placed = np.zeros(array.shape[0], dtype=NOTE_DTYPE)
    fields = dict(_NOTE_FIELD_KINDS)
    fields.update((field, kinds) for field, kinds in _OPTIONAL_NOTE_FIELD_KINDS.items()
                  if field in names)
    for field, kinds in fields.items():
        column = array[field]
        if column.dtype.kind not in kinds:
            raise TypeError(f"notes field {field} must hold numbers of kind {kinds}, "
                            f"not {column.dtype}")
        target = NOTE_DTYPE.fields[field][0]
        if target.kind in "iu" and column.size:
            limits = np.iinfo(target)
            low, high = int(column.min()), int(column.max())
            if low < limits.min or high > limits.max:
                raise ValueError(f"notes field {field} holds {low if low < limits.min else high}, "
                                 f"outside {limits.min} to {limits.max}")
        with np.errstate(over="ignore"):  # a gain beyond float32 becomes an infinity
            placed[field] = column
    _check_note_values(placed)
    return placed


# What a score or a MIDI file can place, and so what a note may hold: a
# height the readers refuse makes no tone (from height 108 on, the pitch's
# frequency overflows and every sample is NaN), and a gain beyond 1 or not
# finite is none that a reader gives.
# Read as it was played, keys 120 to 127 sound at height 9 and a pan runs
# from -64 to 63. A timbre is 0 (the one timbre), 1 to 16 (a General MIDI
# family's) or 17 (the drum kit).
_NOTE_VALUE_RANGES = {"note": (0, 11), "height": (0, _melody.MAX_NOTE_HEIGHT + 1),
                      "gain": (0.0, 1.0), "pan": (-64, 63), "timbre": (0, _melody.DRUM_KIT_TIMBRE)}


def _check_note_values(placed):
    for field, (low, high) in _NOTE_VALUE_RANGES.items():
        column = placed[field]
        with np.errstate(invalid="ignore"):
            bad = np.flatnonzero(~((column >= low) & (column <= high)))
        if bad.size:
            row = int(bad[0])
            raise ValueError(f"notes[{row}] {field} is {column[row].item()!r}, "
                             f"outside {low} to {high}")


def _notes_to_render(function, notes, length, rate):
    """The placed notes, the length and the rate of render_notes' and
    stream_notes' arguments: a Score brings its length and its rate."""
    if isinstance(notes, Score):
        carried = _rate(notes.rate)
        length = notes.length if length is None else length
        what = "score"
        notes = notes.notes
    else:
        if length is None:
            raise TypeError(f"{function}() needs the length in samples of notes that are not "
                            f"a Score: {function}(notes, length)")
        carried = _carried_rate(notes)
        what = "notes"
    placed = _placed_notes(notes)
    length = _whole("length", length, 0, MAX_WAV_SAMPLES)
    return placed, length, _rate_of(function, what, rate, carried)


def render_notes(notes, length=None, *, harmonics=DEFAULT_HARMONICS, jobs=None, rate=None,
                 channels=1):
    """Mixes placed notes into ``length`` samples, as render() mixes a score.

    ``notes`` is a Score (from read_score() or read_midi(), whose length
    and rate are used where ``length`` and ``rate`` are not given), or a
    structured array with the fields of NOTE_DTYPE (such as Score.notes,
    changed or made by the caller), mixed in its order; each
    note is create_note's rendering of that many samples times its gain, cut
    at the end. If the peak then exceeds 1.0, every sample is divided by it.

    ``rate``: the samples a second the notes were placed at. A Score, and
    a Score's notes array itself (changed in place, not copied), carry the
    rate they were read at; a ``rate`` that contradicts it raises
    ValueError naming both. Notes that carry none (a copy, a selection, an
    array of the caller's) are taken at SAMPLE_RATE with a FutureWarning
    where no ``rate`` is given; a later version will require it.

    Raises ValueError naming the row and the field for what no score or
    MIDI file places: a note outside C..B (0 to 11), a height outside 0 to
    9 (such as 255 from ``notes["height"] -= 5`` on a height below 5, which
    wraps), a gain outside 0 to 1 or NaN, a pan outside -64 to 63, a
    timbre outside 0 to 17, a negative start or length, or a note or length beyond MAX_WAV_SAMPLES.
    Every height from 0 to 9 gives finite samples at every number of
    harmonics. Each note sounds at its ``bend`` (0 where the array has no
    such field); ``channels=2`` gives shape (length, 2), each note placed by
    its ``pan``, in its ``timbre`` (0, the one timbre, where the array has
    no such field; 1 + f General MIDI family f's; 17 the drum kit's, as
    read_midi(..., instruments=True) gives them).
    """
    placed, length, rate = _notes_to_render("render_notes", notes, length, rate)
    return _melody.render_notes(placed, length, _harmonics(harmonics), rate, _jobs(jobs),
                                _channels(channels))


# Samples a block of stream() holds: about 1.5 s at 44100 a second.
DEFAULT_BLOCK = 1 << 16

# The streams not yet closed, closed at exit so that no render runs on
# while the interpreter ends.
_open_streams = weakref.WeakSet()


@atexit.register
def _close_streams():
    for blocks in list(_open_streams):
        blocks.close()


def _block(block):
    return _whole("block", block, 1, MAX_WAV_SAMPLES)


def _opened(blocks):
    _open_streams.add(blocks)
    if blocks._thread_notice:  # threads that could not be started, as the program warns
        warnings.warn(blocks._thread_notice, MelodyWarning, stacklevel=3)
    return blocks


def stream(source, *, unit=None, harmonics=DEFAULT_HARMONICS, jobs=None, rate=SAMPLE_RATE,
           block=DEFAULT_BLOCK, channels=1, performance=False, instruments=False):
    """render(), as an iterator of blocks for a render too long to hold whole.

    Yields 1-D float32 arrays of ``block`` samples (the last one shorter)
    in order, whose concatenation is exactly the array that render() gives
    for the same arguments. The input is read, and what render() raises or
    warns of for it is raised or warned of, by this call, before any block.
    The render runs on threads of its own meanwhile, a few blocks ahead of
    the caller at most, so memory stays a few tens of MB whatever the
    length. Where the notes could add up beyond 1.0, the mix is made twice
    (once for its peak), and the first block comes after the first pass.

    With ``channels=2`` each block has shape (block, 2), and ``block`` and
    ``length`` count frames (a sample of each channel).

    The Blocks returned has ``length`` (the samples in all), ``rate`` and
    ``channels``.
    Closing it (close(), a with block, or dropping it) stops the render and
    ends its threads; Ctrl-C while waiting for a block raises
    KeyboardInterrupt.
    """
    (unit, given), harmonics, jobs = _unit(unit), _harmonics(harmonics), _jobs(jobs)
    rate, block = _rate(rate), _block(block)
    channels, performance = _channels(channels), _performance(performance)
    instruments = _performance(instruments, "instruments")
    try:
        blocks, notices = _melody.stream_input(*_input(source), unit, given, _melody.SNIFFED,
                                               harmonics, rate, jobs, block, channels,
                                               performance, instruments)
    except FileNotFoundError as error:
        raise _with_text_hint(error, source) from None
    _warn(notices)
    return _opened(blocks)


def stream_text(text, *, unit=None, harmonics=DEFAULT_HARMONICS, jobs=None, rate=SAMPLE_RATE,
                block=DEFAULT_BLOCK, channels=1):
    """render_text() in blocks, as stream() gives render()'s."""
    (unit, given), harmonics, jobs = _unit(unit), _harmonics(harmonics), _jobs(jobs)
    rate, block = _rate(rate), _block(block)
    blocks, notices = _melody.stream_input(_score_text(text), False, "", None, unit, given,
                                           _melody.SCORE, harmonics, rate, jobs, block,
                                           _channels(channels))
    _warn(notices)
    return _opened(blocks)


def stream_notes(notes, length=None, *, harmonics=DEFAULT_HARMONICS, jobs=None, rate=None,
                 block=DEFAULT_BLOCK, channels=1):
    """render_notes() in blocks, as stream() gives render()'s; takes a
    Score and a rate, and raises, as render_notes() does."""
    placed, length, rate = _notes_to_render("stream_notes", notes, length, rate)
    harmonics, jobs, block = _harmonics(harmonics), _jobs(jobs), _block(block)
    return _opened(_melody.stream_notes(placed, length, harmonics, rate, jobs, block,
                                        _channels(channels)))


def _channels_of(array):
    """1 for a 1-D array, 2 for one of shape (n, 2); ValueError for others."""
    if array.ndim == 2 and array.shape[1] == 2:
        return 2
    if array.ndim != 1:
        raise ValueError(f"samples must be a 1-D array of mono sound or of shape (n, 2) for "
                         f"stereo, got shape {array.shape}")
    return 1


def _samples(samples):
    array = np.asarray(samples)
    if array.dtype.kind != "f":
        raise TypeError(f"samples must be floating-point numbers or int16, not {array.dtype}")
    _channels_of(array)
    with np.errstate(over="ignore"):  # beyond float32 becomes an infinity, which clips
        return np.ascontiguousarray(array, dtype=np.float32)


def _int16_samples(samples):
    """A 1-D int16 array as little-endian bytes, or None for other arrays."""
    array = np.asarray(samples)
    if array.dtype != np.int16:
        return None
    _samples(array.astype(np.float32))  # the same refusals as for floats
    return array.astype("<i2").tobytes()


def _exact_floats(array):
    """float32 samples that the encoder turns into exactly the int16 values
    of `array`: v / 32767, moved one float away from zero where the product
    with 32767 would truncate to the value below. -32768, which the encoder
    never gives, is refused."""
    if array.size and int(array.min()) == -32768:
        raise ValueError("samples hold -32768, which a WAV file written here cannot hold "
                         "(its samples run from -32767 to 32767); wav_bytes writes it as it is")
    values = array.astype(np.float32)
    floats = values / np.float32(32767)
    short = np.trunc(floats * np.float32(32767)) != values
    floats[short] = np.nextafter(floats[short], np.copysign(np.float32(2), floats[short]))
    return np.ascontiguousarray(floats, dtype=np.float32)


def _samples_rate(function, samples, rate):
    """The rate for a WAV file of `samples`: the one they carry (a Blocks,
    or an array that melody rendered, whole), or the one given."""
    if isinstance(samples, Blocks):
        return _rate_of(function, "stream", rate, samples.rate)
    return _rate_of(function, "samples", rate, _carried_rate(samples))


def _pcm_of(samples, sample_format):
    """int16 samples as they are, where the format is 16-bit; None for floats."""
    pcm = _int16_samples(samples)
    if pcm is not None and sample_format != "s16":
        raise ValueError(f'int16 samples are written as 16-bit samples: sample_format must be '
                         f'"s16", got "{sample_format}"')
    return pcm


def wav_bytes(samples, *, rate=None, sample_format="s16"):
    """The bytes of a mono PCM WAV file of the samples at ``rate``.

    ``samples`` is any 1-D array of floats of any real dtype (rounded to
    float32 first), encoded as the melody program and save_audio encode
    them, or of int16, written as they are. ``rate`` goes in the header
    (MIN_SAMPLE_RATE to MAX_SAMPLE_RATE): an array that melody rendered
    (the whole of it, as returned) carries its own, and a ``rate`` that
    contradicts it raises ValueError naming both; for other arrays,
    SAMPLE_RATE with a FutureWarning where none is given (a later version
    will require it). ``sample_format`` is how each sample is stored, as
    the program's --sample-format: "s16" (16-bit, the default), "s24"
    (24-bit) or "f32" (the float32 samples as they are), the last two with
    a WAVE_FORMAT_EXTENSIBLE header. An array of shape (n, 2) is a stereo
    file of n frames, left then right (as render(..., channels=2) gives
    it). Raises ValueError beyond the samples the format holds
    (MAX_WAV_SAMPLES for "s16") and for any other 2-D shape.
    """
    _melody.check_format("wav", sample_format)
    pcm = _pcm_of(samples, sample_format)
    floats = _samples(samples) if pcm is None else None
    rate = _samples_rate("wav_bytes", samples, rate)
    channels = _channels_of(np.asarray(samples))
    if pcm is not None:
        return _melody.wav_header(len(pcm) // (2 * channels), rate, "s16", channels) + pcm
    return _melody.wav_bytes(floats, rate, sample_format, channels)


def _write(function, path, samples, rate, container, sample_format):
    path = os.fspath(path)
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")  # as open() says; the system would cut the path
    _melody.check_format(container, sample_format)
    if isinstance(samples, Blocks):
        _samples_rate(function, samples, rate)
        reason = _melody.write_stream_wav(encoded, samples, container, sample_format)
        if reason:
            raise OSError(reason, os.strerror(reason), path)
        return
    if _pcm_of(samples, sample_format) is not None:
        # int16 as it is: the float32 that encodes to each value, v / 32767
        # rounded up in magnitude, checked to give it back exactly.
        floats = _exact_floats(np.asarray(samples))
    else:
        floats = _samples(samples)
    reason = _melody.write_wav(encoded, floats, _samples_rate(function, samples, rate), container,
                               sample_format, _channels_of(floats))
    if reason:
        raise OSError(reason, os.strerror(reason), path)


def write_wav(path, samples, *, rate=None, sample_format="s16"):
    """Writes wav_bytes(samples, rate=rate, sample_format=sample_format) to
    ``path`` as the melody program writes its outputs.

    Float samples of any real dtype; int16 samples are written as they are.
    ``rate`` goes in the header, as for wav_bytes(): the rate of an array
    that melody rendered, or the one given (a contradiction raises
    ValueError). ``samples`` may also be a whole Blocks from stream() (none
    of its blocks taken): each block is written as it comes, so memory
    stays the stream's, and the header has the stream's own rate.
    The stream is closed at the end; if it fails or Ctrl-C stops it, the
    previous file is kept and no partial file left.

    A regular file, or a path where nothing is yet, is written to a
    temporary file beside it, flushed to disk and renamed over it, so a
    failure leaves the previous file as it was and no partial file; a
    replaced file keeps its permissions, a new one gets those of a plain
    create under the umask. Anything else (a device, a FIFO, a symbolic
    link) is written directly. Raises OSError (with errno and filename) when
    it cannot be written, ValueError beyond the samples the format holds.
    """
    _write("write_wav", path, samples, rate, "wav", sample_format)


def write_flac(path, samples, *, rate=None, sample_format="s16"):
    """Writes the samples to ``path`` as a FLAC file, as ``melody --format
    flac`` writes it: through libFLAC, of the integers of the WAV file of
    ``sample_format`` ("s16" or "s24"; FLAC holds no float samples), with
    their MD5. Decoded, it gives exactly the samples of write_wav's file.
    Everything else is as write_wav: the samples, ``rate``, a Blocks
    written as it comes, the temporary file and the errors. Raises
    ValueError where this melody was built without libFLAC.
    """
    _write("write_flac", path, samples, rate, "flac", sample_format)
