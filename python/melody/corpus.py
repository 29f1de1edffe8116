"""Rendering a corpus on a Dask cluster.

``render(inputs, out_dir)`` sends batches of music files to the workers of a
``distributed.Client`` (a local cluster when none is given). Each batch runs
the melody program on its worker, which renders the batch on its threads and
writes each output whole into ``out_dir`` (renamed into place once complete),
and hands back the program's manifest lines. A program that crashes or a
worker that dies fails only its own batch, which Dask runs again elsewhere;
an input that fails is a record that says why, never an exception that loses
the others.

The program is found, on each worker, through the ``program`` argument, the
environment variable ``MELODY_PROGRAM``, a ``melody`` next to this package
(``bin/melody`` beside it or above it, as an install lays it out, or the
build tree's ``melody/melody``) or ``PATH``.
"""
import json
import numbers
import operator
import os
import shutil
import subprocess
import uuid

# The hosts' default and limit, which the program's --help gives too.
from ._melody import DEFAULT_HARMONICS, DEFAULT_UNIT, MAX_HARMONICS

__all__ = ["render", "output_path", "common_folder", "find_program"]

DEFAULT_BATCH_SIZE = 64

FIELDS = ("input", "output", "format", "sample_format", "status", "samples", "seconds", "sha256",
          "message", "notices")

# The fields that records have beside FIELDS with labels=True.
LABEL_FIELDS = ("labels", "labels_sha256")

# What makes a stem: the program's --stem-by.
STEM_GROUPS = ("channel", "program", "track")

FORMATS = ("wav", "flac")
SAMPLE_FORMATS = ("s16", "s24", "f32")


def normal_path(path):
    """``path`` made absolute and lexically normal as the program takes it for
    --keep-folders: no empty or "." components, ".." taking away the one
    before it, links not followed."""
    path = os.fsdecode(os.fspath(path))
    whole = path if path.startswith("/") else os.getcwd() + "/" + path
    parts = []
    for part in whole.split("/"):
        if part == "..":
            if parts:
                parts.pop()
        elif part not in ("", "."):
            parts.append(part)
    return "/" + "/".join(parts)


def common_folder(inputs):
    """The deepest folder that holds every input, as --keep-folders takes
    it when no --relative-to is given."""
    folders = [normal_path(path).rsplit("/", 1)[0].split("/") for path in inputs]
    if not folders:
        return "/"
    common = folders[0]
    for folder in folders[1:]:
        same = 0
        while same < min(len(common), len(folder)) and common[same] == folder[same]:
            same += 1
        common = common[:same]
    return "/".join(common) + "/" if len(common) > 1 else "/"


def output_path(input_path, out_dir, relative_to=None, format="wav"):  # noqa: A002 (--format)
    """Where the program writes an input in ``out_dir``: the input's file
    name without its extension, and ".wav" or ".flac" as ``format`` says (a
    leading dot is no extension); with ``relative_to`` (--relative-to) at
    the input's folder below that folder."""
    path = os.fsdecode(os.fspath(input_path))
    folder = ""
    if relative_to is not None:
        path = normal_path(path)
        root = normal_path(relative_to).rstrip("/") + "/"
        if not path.startswith(root):
            raise ValueError(f'input "{input_path}" is not inside relative_to "{relative_to}"')
        folder = path[len(root):path.rindex("/") + 1] if path.rindex("/") >= len(root) else ""
    name = os.path.basename(path)
    stem, dot, _ = name.rpartition(".")
    return os.path.join(os.fsdecode(os.fspath(out_dir)), folder,
                        (stem if dot and stem else name) + "." + format)


def find_program(program=None):
    """The melody program's path: ``program``, $MELODY_PROGRAM, bin/melody near
    this package, or melody on PATH."""
    if program is not None:
        return os.fsdecode(os.fspath(program))
    if os.environ.get("MELODY_PROGRAM"):
        return os.environ["MELODY_PROGRAM"]
    here = os.path.dirname(os.path.abspath(__file__))
    above = os.path.dirname(os.path.dirname(here))
    # An install's bin/ beside or above the package; in a build tree the
    # package is python/melody/ and the program program/melody.
    candidates = [os.path.join(folder, "bin", "melody")
                  for folder in (here, os.path.dirname(here), above)]
    candidates.append(os.path.join(above, "program", "melody"))
    for candidate in candidates:
        if os.access(candidate, os.X_OK) and os.path.isfile(candidate):
            return candidate
    found = shutil.which("melody")
    if found is None:
        raise FileNotFoundError("the melody program was not found: give program=, set "
                                "MELODY_PROGRAM or put melody on PATH")
    return found


def _record(input_path, output, status, message=None, format="wav",  # noqa: A002
            sample_format="s16"):
    return {"input": input_path, "output": output, "format": format,
            "sample_format": sample_format, "status": status, "samples": None,
            "seconds": None, "sha256": None, "message": message, "notices": []}


def _worker_threads():
    """Threads of the Dask worker that runs this, or 1 outside a worker."""
    try:
        from distributed import get_worker
        return max(1, int(get_worker().state.nthreads))
    except (ImportError, ValueError, AttributeError):
        return 1


def _without_nul(paths):
    """The paths, none of which may hold a NUL byte: the program's list is
    apart by NUL bytes, and the system would cut such a path short."""
    for path in paths:
        if b"\0" in os.fsencode(path):
            raise ValueError(f"embedded null byte in {path!r}")
    return paths


def render_batch(inputs, out_dir, *, program=None, unit=None, harmonics=None,
                 skip_existing=True, jobs=None, relative_to=None, format="wav",  # noqa: A002
                 sample_format="s16", performance=False, channels=1, labels=False,
                 stems=None, stem_by="channel", instruments=False):
    """Renders a list of input paths (absolute, or relative to the current
    directory) into ``out_dir`` with one run of the program; a record for
    each input, in their order. This is the task each worker runs. ``unit``
    and ``harmonics`` go to the program only when given (None: its own
    defaults), so that it says nothing of a --unit that MIDI files ignore;
    ``relative_to``, when given, keeps the inputs' folders below it;
    ``format`` and ``sample_format`` are the program's --format and
    --sample-format, and ``performance``, ``channels`` and ``labels`` its
    --performance, --channels and --labels, ``stems`` (a folder, or None)
    and ``stem_by`` its --stems and --stem-by, and ``instruments`` its
    --instruments, each given only where it is not the default."""
    program = find_program(program)
    if jobs is None:  # the worker's CPUs shared among its threads
        jobs = max(1, len(os.sched_getaffinity(0)) // _worker_threads())
    command = [program, "--quiet", "--out-dir", out_dir, "--inputs-from", "-", "--null",
               "--manifest", "-", "--jobs", str(operator.index(jobs))]
    if unit is not None:
        command += ["--unit", repr(float(unit))]
    if harmonics is not None:
        command += ["--harmonics", str(operator.index(harmonics))]
    if format != "wav":
        command += ["--format", format]
    if sample_format != "s16":
        command += ["--sample-format", sample_format]
    if performance:
        command.append("--performance")
    if instruments:
        command.append("--instruments")
    if channels != 1:
        command += ["--channels", str(operator.index(channels))]
    if labels:
        command.append("--labels")
    if stems is not None:
        command += ["--stems", os.fsdecode(os.fspath(stems))]
        if stem_by != "channel":
            command += ["--stem-by", stem_by]
    if skip_existing:
        command.append("--skip-existing")
    if relative_to is not None:
        command += ["--relative-to", relative_to]
    listing = b"".join(os.fsencode(path) + b"\0" for path in _without_nul(inputs))
    try:
        finished = subprocess.run(command, input=listing, capture_output=True, check=False)
    except OSError as error:
        return [_record(path, output_path(path, out_dir, relative_to, format), "failed",
                        f"cannot run {program}: {error}", format, sample_format)
                for path in inputs]
    by_input = {}
    for line in finished.stdout.splitlines():
        try:
            record = json.loads(line)
        except ValueError:
            continue  # not a manifest line: nothing else goes to standard output
        by_input[os.fsencode(record["input"])] = record
    # An input without a line: the program ended before it. A status comes
    # with the message that refused the batch, its last line; a signal (a
    # kill, a crash) comes with none, and an earlier line, a notice about
    # some other input, is no reason.
    errors = finished.stderr.decode("utf-8", "backslashreplace").strip().splitlines()
    if finished.returncode >= 0:
        ended = f"melody ended with status {finished.returncode}"
        if errors:
            ended += f": {errors[-1]}"
    else:
        ended = f"melody ended on signal {-finished.returncode}"
    records = []
    for path in inputs:
        record = by_input.get(os.fsencode(path))
        if record is None:
            record = _record(path, output_path(path, out_dir, relative_to, format), "failed",
                             ended, format, sample_format)
        record["input"] = path
        records.append(record)
    return records


def _is_bool(value):
    # numpy's bool_ is no int, but has __index__ where numpy is old.
    return isinstance(value, bool) or type(value).__name__ == "bool_"


def _seconds(unit):
    """``unit`` as a float: any real number, numpy's float32 included."""
    if unit is None:
        return None
    if _is_bool(unit) or not isinstance(unit, numbers.Real):
        raise TypeError(f"unit must be a number of seconds, not {type(unit).__name__}")
    seconds = float(unit)
    if not 0 < seconds < float("inf"):
        raise ValueError(f"unit must be a positive number of seconds, got {unit!r}")
    return seconds


def _whole(name, value, most):
    """``value`` as an int: any integer, numpy's int64 included."""
    if value is None:
        return None
    if _is_bool(value) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    number = operator.index(value)
    if number < 1 or (most is not None and number > most):
        raise ValueError(f"{name} must be from 1 to {most}, got {number}" if most else
                         f"{name} must be at least 1, got {number}")
    return number


def _check_settings(unit, harmonics, batch_size, jobs):
    return (_seconds(unit), _whole("harmonics", harmonics, MAX_HARMONICS),
            _whole("batch_size", batch_size, None), _whole("jobs", jobs, None))


def _check_format(format, sample_format):  # noqa: A002
    if format not in FORMATS:
        raise ValueError(f'format must be "wav" or "flac", got {format!r}')
    if sample_format not in SAMPLE_FORMATS:
        raise ValueError(f'sample_format must be "s16", "s24" or "f32", got {sample_format!r}')
    if format == "flac" and sample_format == "f32":
        raise ValueError("sample_format f32: FLAC holds integer samples; write f32 as WAV, or s16 "
                         "or s24 as FLAC")


def _check_switch(name, value):
    if not _is_bool(value):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")


def _check_performance(performance, channels, labels):
    for name, value in (("performance", performance), ("labels", labels)):
        _check_switch(name, value)
    if _is_bool(channels) or not hasattr(type(channels), "__index__"):
        raise TypeError(f"channels must be a whole number, not {type(channels).__name__}")
    if operator.index(channels) not in (1, 2):
        raise ValueError(f"channels must be 1 or 2, got {channels}")
    return performance, operator.index(channels), labels


def _check_stems(stems, stem_by, keep_folders, relative_to):
    if not isinstance(stem_by, str) or stem_by not in STEM_GROUPS:
        raise ValueError(f'stem_by must be "channel", "program" or "track", got {stem_by!r}')
    if stems is None:
        return None
    if keep_folders or relative_to is not None:  # as the program refuses it
        raise ValueError("stems cannot be given with keep_folders or relative_to: inputs of one "
                         "name in two folders would share their stems' names")
    return os.path.abspath(os.fsdecode(os.fspath(stems)))


def _check_outputs(inputs, out_dir, relative_to, format):  # noqa: A002
    first = {}
    for path in inputs:
        output = output_path(path, out_dir, relative_to, format)
        if output in first:
            raise ValueError(f'inputs "{first[output]}" and "{path}" would both be written '
                             f'to "{output}"')
        first[output] = path


def _local_client(dashboard_address):
    from distributed import Client, LocalCluster
    # Each task is a run of the program on all its threads, so a few worker
    # threads in this process keep the CPUs busy while batches start and end.
    threads = min(4, len(os.sched_getaffinity(0)))
    # The scheduler and the worker talk inside this process; the HTTP
    # servers that both start whatever they are told (None is the
    # dashboard's port 8787 on every address) listen on the loopback
    # address only, and the dashboard is served only when asked for.
    cluster = LocalCluster(n_workers=1, threads_per_worker=threads, processes=False,
                           dashboard_address=dashboard_address or "127.0.0.1:0",
                           worker_dashboard_address="127.0.0.1:0",
                           scheduler_kwargs={"dashboard": dashboard_address is not None})
    return Client(cluster), cluster


def _as_frame(records, labels=False, stems=False):
    try:
        import pandas
    except ImportError:
        return records
    columns = list(FIELDS) + (list(LABEL_FIELDS) if labels else []) + (["stems"] if stems else [])
    frame = pandas.DataFrame.from_records(records, columns=columns)
    frame["samples"] = frame["samples"].astype("Int64")  # whole numbers, missing where not written
    return frame


def render(inputs, out_dir, *, client=None, unit=None, harmonics=None, skip_existing=True,
           batch_size=DEFAULT_BATCH_SIZE, program=None, jobs=None, dashboard_address=None,
           keep_folders=False, relative_to=None, format="wav",  # noqa: A002 (--format)
           sample_format="s16", performance=False, channels=1, labels=False, stems=None,
           stem_by="channel", instruments=False):
    """Renders every input (paths of scores and MIDI files; one path alone
    is one input) into ``out_dir``, ``out_dir/<name without extension>.wav``
    (or ``.flac``) each, on the workers of ``client`` (a ``distributed.Client``; None: a
    local cluster in this process, closed at the end, that listens on the
    loopback address only and serves Dask's dashboard only at
    ``dashboard_address``, such as "127.0.0.1:8787"), ``batch_size`` inputs
    a task.

    ``unit`` and ``harmonics`` are the program's --unit and --harmonics
    (None: its defaults, 0.25 s and 8), numpy's numbers as well as Python's;
    ``skip_existing`` leaves inputs whose output exists (so a call that was
    stopped can be made again); ``jobs`` is each run's --jobs (default: the
    worker's CPUs shared among its threads); ``program`` the melody program
    on the workers. ``out_dir`` and the inputs must be at the same paths on
    every worker (a shared file system); relative paths are made absolute
    here. ``keep_folders`` (the program's --keep-folders) writes each
    output at its input's folder below the inputs' common folder, or below
    ``relative_to`` when given (which implies it), so that inputs of one
    name in different folders keep apart; every batch is given that one
    folder, so the names are those of one run over all the inputs.
    ``format`` ("wav", "flac") and ``sample_format`` ("s16", "s24", "f32";
    FLAC only the first two) are the program's --format and
    --sample-format. ``performance`` (MIDI files read as they were played),
    ``channels`` (1 or 2) and ``labels`` (NAME.notes.csv beside each
    output, its path and SHA-256 in the records' labels and labels_sha256)
    are the program's --performance, --channels and --labels. ``stems`` (a
    folder) and ``stem_by`` ("channel", "program", "track") are its
    --stems and --stem-by: each MIDI file's stems go into that folder, and
    each written record's stems lists them (group, path, sha256, and with
    ``labels`` their labels); not with ``keep_folders`` or ``relative_to``.
    ``instruments`` (MIDI files in their instruments' timbres, with drums,
    as played) is its --instruments.

    Returns one record per input, in their order: a pandas DataFrame where
    pandas is installed, else a list of dicts, with the manifest's fields
    input, output, format, sample_format, status ("written", "skipped",
    "failed"), samples,
    seconds, sha256, message and notices (and with ``labels``, labels and
    labels_sha256, None but where written) (a list of what the program said
    beside a written file: dropped notes, ignored text). A batch whose worker died is run again on
    another; one that cannot be run at all gives failed records.
    """
    _check_switch("instruments", instruments)
    unit, harmonics, batch_size, jobs = _check_settings(unit, harmonics, batch_size, jobs)
    _check_format(format, sample_format)
    performance, channels, labels = _check_performance(performance, channels, labels)
    stems = _check_stems(stems, stem_by, keep_folders, relative_to)
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]  # not the characters of its name
    given = _without_nul([os.fsdecode(os.fspath(path)) for path in inputs])
    out_dir = os.path.abspath(os.fsdecode(os.fspath(out_dir)))
    if relative_to is not None:
        relative_to = normal_path(relative_to)
    elif keep_folders:
        relative_to = common_folder(given)
    _check_outputs(given, out_dir, relative_to, format)
    # Made with its parents, as mkdir -p and the program's --out-dir make it.
    try:
        os.makedirs(out_dir, exist_ok=True)
    except FileExistsError:
        raise NotADirectoryError(f"not a directory: {out_dir!r}") from None
    except OSError as error:
        raise type(error)(error.errno, f"cannot create the output folder: {error.strerror}",
                          error.filename) from None
    absolute = [os.path.abspath(path) for path in given]
    cluster = None
    if client is None:
        client, cluster = _local_client(dashboard_address)
    try:
        records = _run_batches(client, absolute, out_dir, batch_size,
                               dict(program=program, unit=unit, harmonics=harmonics,
                                    skip_existing=skip_existing, jobs=jobs,
                                    relative_to=relative_to, format=format,
                                    sample_format=sample_format, performance=performance,
                                    channels=channels, labels=labels, stems=stems,
                                    stem_by=stem_by, instruments=instruments))
    finally:
        if cluster is not None:
            client.close()
            cluster.close()
    for record, path in zip(records, given):
        record["input"] = path
    return _as_frame(records, labels, stems is not None)


def _run_batches(client, inputs, out_dir, batch_size, settings):
    from distributed import as_completed
    run = uuid.uuid4().hex
    batches = [inputs[start:start + batch_size] for start in range(0, len(inputs), batch_size)]
    # Keys that name the call and the batch, so a batch is found again in
    # the scheduler's view.
    futures = {client.submit(render_batch, batch, out_dir, key=f"melody-batch-{run}-{i:06d}",
                             pure=False, **settings): i for i, batch in enumerate(batches)}
    results = [None] * len(batches)
    for future in as_completed(futures):
        i = futures[future]
        try:
            results[i] = future.result()
        except Exception as error:  # the batch could not be run: every input says so
            results[i] = [_record(path,
                                  output_path(path, out_dir, settings["relative_to"],
                                              settings["format"]),
                                  "failed",
                                  f"batch not rendered: {type(error).__name__}: {error}",
                                  settings["format"], settings["sample_format"])
                          for path in batches[i]]
        future.release()
    return [record for batch in results for record in batch]
