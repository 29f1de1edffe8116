"""How many threads a call renders on: the default fits where it runs, and
one job renders on the calling thread."""
import os
import subprocess
import sys
import textwrap

import pytest

import melody


@pytest.fixture
def no_setting(monkeypatch):
    """The default as it is with nothing set."""
    monkeypatch.delenv("MELODY_JOBS", raising=False)
    previous = melody.set_jobs(None)
    yield
    melody.set_jobs(previous)


def test_the_default_is_the_cpus_this_process_may_run_on(no_setting):
    assert melody.default_jobs() == min(len(os.sched_getaffinity(0)),
                                        melody._cgroup_cpus() or melody.MAX_JOBS, melody.MAX_JOBS)


def test_set_jobs_comes_before_melody_jobs_which_comes_before_the_cpus(no_setting, monkeypatch):
    monkeypatch.setenv("MELODY_JOBS", "3")
    assert melody.default_jobs() == 3
    assert melody.set_jobs(5) is None
    assert melody.default_jobs() == 5
    assert melody.set_jobs(None) == 5
    assert melody.default_jobs() == 3


@pytest.mark.parametrize("text", ["0", "-1", "two", "1.5", str(melody.MAX_JOBS + 1)])
def test_a_bad_melody_jobs_is_refused_by_name(no_setting, monkeypatch, text):
    monkeypatch.setenv("MELODY_JOBS", text)
    with pytest.raises(ValueError, match="MELODY_JOBS needs a whole number from 1 to"):
        melody.render_text("C 4 1\n")
    for bad in (0, melody.MAX_JOBS + 1, 2.0):
        with pytest.raises((ValueError, TypeError)):
            melody.set_jobs(bad)


# What a child process says its default is, started each way.
WORKERS = """
import concurrent.futures, multiprocessing, os, sys
import melody

def default(_=None):
    return melody.default_jobs()

if __name__ == "__main__":
    method = sys.argv[1]
    context = multiprocessing.get_context(method)
    with context.Pool(2) as pool:
        print("pool", pool.map(default, range(2)))
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=context) as executor:
        print("executor", executor.submit(default).result())
    process = context.Process(target=default)
    process.start()
    process.join()
    print("main", default())
"""


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver"])
@pytest.mark.parametrize("environment", [{}, {"MELODY_JOBS": "2"}], ids=["unset", "set"])
def test_a_worker_process_defaults_to_one_job_unless_set(method, environment, tmp_path):
    script = tmp_path / "workers.py"
    script.write_text(WORKERS)
    env = {key: value for key, value in os.environ.items() if key != "MELODY_JOBS"}
    env.update(environment)
    result = subprocess.run([sys.executable, str(script), method], capture_output=True,
                            text=True, env=env, check=False)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    if environment:
        assert lines == ["pool [2, 2]", "executor 2", "main 2"]
    else:
        cpus = min(len(os.sched_getaffinity(0)), melody._cgroup_cpus() or melody.MAX_JOBS,
                   melody.MAX_JOBS)
        assert lines == ["pool [1, 1]", "executor 1", f"main {cpus}"]


@pytest.mark.parametrize("lines, files, cpus", [
    # cgroup v2: a quota of 1.5 CPUs is 2, none is none.
    (["0::/box"], {"box/cpu.max": "150000 100000\n"}, 2),
    (["0::/box"], {"box/cpu.max": "max 100000\n"}, None),
    (["0::/"], {"cpu.max": "400000 100000\n"}, 4),
    # cgroup v1: quota over period; -1 is none.
    (["4:memory:/x", "2:cpu,cpuacct:/box"], {"cpu/box/cpu.cfs_quota_us": "50000\n",
                                              "cpu/box/cpu.cfs_period_us": "100000\n"}, 1),
    (["2:cpu,cpuacct:/"], {"cpu/cpu.cfs_quota_us": "-1\n", "cpu/cpu.cfs_period_us": "100000\n"},
     None),
    # No controller, or files that say nothing.
    (["4:memory:/x"], {}, None),
    (["0::/box"], {"box/cpu.max": "garbage\n"}, None),
])
def test_a_cgroup_cpu_quota_is_read_rounded_up(lines, files, cpus, tmp_path):
    groups = tmp_path / "cgroup"
    groups.write_text("\n".join(lines) + "\n")
    for name, text in files.items():
        (tmp_path / "fs" / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / "fs" / name).write_text(text)
    assert melody._read_cgroup_cpus(str(groups), str(tmp_path / "fs")) == cpus


def test_one_job_in_a_worker_process_starts_no_thread(no_setting, tmp_path):
    script = tmp_path / "worker.py"
    script.write_text(textwrap.dedent("""
        import multiprocessing
        import melody

        def render(_):
            before = melody._melody.threads_started()
            melody.render_text("C 4 1\\nE 4 1\\n" * 20)
            return melody._melody.threads_started() - before

        if __name__ == "__main__":
            with multiprocessing.get_context("spawn").Pool(2) as pool:
                print(sum(pool.map(render, range(8))))
    """))
    env = {key: value for key, value in os.environ.items() if key != "MELODY_JOBS"}
    result = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                            env=env, check=False)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "0"
