#!/usr/bin/env python3
"""Run the test suite again and again on a few cores that busy loops share.

A test that passes only when the machine is idle fails CI on a busy one and
stops a correct change from landing. This runs the README's test command (or
another workflow, or the tests of one build that match a regex) RUNS times,
pinned to CORES, with BUSY endless loops pinned to the same cores, and lists
every test that failed in any run with the end of its output.

    tools/stress_tests.py                         # 3 runs of the test workflow
    tools/stress_tests.py --workflow web --runs 5
    tools/stress_tests.py --regex python_package_threads --runs 20
    tools/stress_tests.py --cores 4,5 --busy 2 --build-dir build-clang --regex Stream

Run it before you stop; it is not part of CI. Exit status 0 when no test
failed, 1 when one did, 2 on a bad argument.
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The lines of a failed test's output the report quotes.
QUOTED_LINES = 25


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0])
    parser.add_argument("--runs", type=int, default=3, help="how many times (default 3)")
    parser.add_argument("--cores", default="0,1",
                        help="the CPUs the tests and the loops share, as taskset takes them "
                             "(default 0,1)")
    parser.add_argument("--busy", type=int, default=2,
                        help="busy loops on those CPUs beside the tests (default 2)")
    parser.add_argument("--workflow", default="test",
                        help="the workflow preset to run (default test, the README's command)")
    parser.add_argument("--regex", help="run only the tests matching this, with ctest, "
                                        "in a build made already")
    parser.add_argument("--build-dir", help="the build the tests are in (default the "
                                            "workflow's configure preset's folder)")
    parser.add_argument("--ctest-jobs", type=int, default=4,
                        help="ctest's parallel tests with --regex (default 4)")
    arguments = parser.parse_args()
    if arguments.runs < 1 or arguments.busy < 0:
        parser.error("--runs must be at least 1 and --busy at least 0")
    if not re.fullmatch(r"[0-9]+([-,][0-9]+)*", arguments.cores):
        parser.error(f'--cores needs CPUs as taskset takes them, such as 0,1 or 2-3; '
                     f'got "{arguments.cores}"')
    return arguments


def preset_build_dir(workflow):
    """The folder the workflow's configure step builds into."""
    with open(os.path.join(ROOT, "CMakePresets.json"), encoding="utf-8") as file:
        presets = json.load(file)
    flows = {flow["name"]: flow for flow in presets.get("workflowPresets", [])}
    configures = {preset["name"]: preset for preset in presets.get("configurePresets", [])}
    if workflow not in flows:
        sys.exit(f"stress_tests: no workflow preset named {workflow}")
    name = flows[workflow]["steps"][0]["name"]
    while name is not None:
        preset = configures[name]
        if "binaryDir" in preset:
            return preset["binaryDir"].replace("${sourceDir}", ROOT)
        inherited = preset.get("inherits")
        name = inherited[0] if isinstance(inherited, list) else inherited
    sys.exit(f"stress_tests: the workflow {workflow} names no build folder")


def start_busy_loops(cores, count):
    return [subprocess.Popen(["taskset", "-c", cores, "sh", "-c", "while :; do :; done"],
                             start_new_session=True) for _ in range(count)]


def stop(loops):
    for loop in loops:
        os.killpg(loop.pid, signal.SIGKILL)
        loop.wait()


def test_records(log_path):
    """Each test of ctest's last run: its name, whether it passed, its output."""
    with open(log_path, encoding="utf-8", errors="replace") as file:
        log = file.read()
    records = []
    for block in re.split(r"\n(?=\d+/\d+ Testing: )", log):
        heading = re.match(r"\d+/\d+ Testing: (.+)", block)
        if heading is None:
            continue
        output = re.search(r"\nOutput:\n-+\n(.*?)<end of output>", block, re.S)
        passed = re.search(r"\nTest Passed\.", block) is not None
        records.append((heading[1].strip(), passed, output[1] if output else block))
    return records


def summary_of(stdout):
    """ctest's own count of the tests it ran and the names of those that
    failed, from its standard output."""
    total = re.search(r"tests passed, \d+ tests? failed out of (\d+)", stdout)
    failed = re.findall(r"^\s*\d+ - (\S+) \(", stdout.split("The following tests FAILED:")[-1],
                        re.M) if "The following tests FAILED:" in stdout else []
    return (int(total[1]) if total else None), failed


def run_once(arguments, build_dir):
    command = (["ctest", "--test-dir", build_dir, "-R", arguments.regex,
                "-j", str(arguments.ctest_jobs)] if arguments.regex else
               ["cmake", "--workflow", "--preset", arguments.workflow])
    log_path = os.path.join(build_dir, "Testing", "Temporary", "LastTest.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    started = time.monotonic()
    result = subprocess.run(["taskset", "-c", arguments.cores, *command], cwd=ROOT,
                            capture_output=True, text=True, check=False)
    seconds = time.monotonic() - started
    total, failed = summary_of(result.stdout)
    if total is None:
        # The build or the configure step failed before any test ran.
        return seconds, None, result.stdout[-4000:] + result.stderr[-4000:]
    outputs = {name: output for name, passed, output in
               (test_records(log_path) if os.path.exists(log_path) else []) if not passed}
    # The log says what a failed test printed; ctest's list says which failed.
    return seconds, total, [(name, outputs.get(name, "(its output is not in ctest's log)"))
                            for name in failed]


def main():
    arguments = parse_arguments()
    build_dir = arguments.build_dir or preset_build_dir(arguments.workflow)
    failures = {}  # test name -> [(run, last lines of its output)]
    broken_runs = []
    loops = start_busy_loops(arguments.cores, arguments.busy)
    try:
        for run in range(1, arguments.runs + 1):
            seconds, total, failed = run_once(arguments, build_dir)
            if total is None:
                broken_runs.append((run, failed))
                print(f"run {run}: no test ran ({seconds:.0f} s)", flush=True)
                continue
            for name, output in failed:
                failures.setdefault(name, []).append(
                    (run, "\n".join(output.rstrip().splitlines()[-QUOTED_LINES:])))
            print(f"run {run}: {total} tests, {len(failed)} failed ({seconds:.0f} s)"
                  + "".join(f"\n  {name}" for name, _ in failed), flush=True)
    finally:
        stop(loops)
    what = f"-R {arguments.regex}" if arguments.regex else f"workflow {arguments.workflow}"
    print(f"\n{arguments.runs} runs of {what} on CPUs {arguments.cores} beside "
          f"{arguments.busy} busy loops: ", end="")
    if not failures and not broken_runs:
        print("no test failed")
        return 0
    print(f"{len(failures)} tests failed, {len(broken_runs)} runs ran no test")
    for run, trouble in broken_runs:
        print(f"\n== run {run} ran no test:\n{trouble}")
    for name, runs in sorted(failures.items()):
        print(f"\n== {name}: failed in run{'s' if len(runs) > 1 else ''} "
              + ", ".join(str(run) for run, _ in runs))
        for run, lines in runs:
            print(f"-- run {run}:\n{lines}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
