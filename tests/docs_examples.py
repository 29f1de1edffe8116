"""Runs every shell and Python example of the documentation as a newcomer
would: from a folder that holds the checkout's examples/, with the built
melody on PATH and the built package installed in a fresh virtual
environment, whose python comes first on PATH.

A fenced block whose info string starts with `sh` or `python` is an
example. One that cannot run here says why in its info string, after
`not-in-ci:`, and is counted as skipped with that reason; one that needs
programs that may not be installed names them after `needs-programs:`,
and runs wherever they are (in CI they must be). Blocks of any other
language (text, json, cpp, ...) are not examples. The blocks of one document
run in order, in a scratch folder of that document's own, so a later block
may use the files an earlier one wrote.

usage: docs_examples.py SOURCE_DIR PROGRAM PACKAGE_DIR PYTHON [DOCUMENT]...
  PACKAGE_DIR  the built package's folder (the one that holds melody/)
  PYTHON       the Python the package was built for
  DOCUMENT     only these documents (paths relative to SOURCE_DIR)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

RUN = {"sh": ["bash", "-e", "-o", "pipefail"], "python": ["python"]}
SKIP_MARK = "not-in-ci:"
# Programs an example needs, after this mark: it runs where all are
# installed, and is skipped elsewhere, except in CI, where a missing one
# is a fault.
NEEDS_MARK = "needs-programs:"
# Each example gets this long before it counts as hung: far more than any
# of them needs, so that only a hang reaches it.
TIMEOUT_SECONDS = 600

FENCE = re.compile(r"^(?P<indent> *)(?P<fence>`{3,}|~{3,})(?P<info>.*)$")


class Block:
    def __init__(self, document, line, info, text):
        self.document = document
        self.line = line
        self.info = info.strip()
        self.text = text
        self.language = self.info.split(" ", 1)[0] if self.info else ""

    def where(self):
        return f"{self.document}:{self.line}"

    def skip_reason(self):
        if SKIP_MARK not in self.info:
            return None
        return self.info.split(SKIP_MARK, 1)[1].strip()

    def needed_programs(self):
        if NEEDS_MARK not in self.info:
            return []
        return self.info.split(NEEDS_MARK, 1)[1].split()


def missing_programs(names):
    """Those of `names` found neither on PATH nor in the system folders."""
    return [name for name in names
            if not (shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin"))]


def fenced_blocks(document, text):
    """Every fenced code block of a Markdown text, with its info string and
    its first line's number; indented fences (in list items) too."""
    blocks = []
    lines = text.split("\n")
    number = 0
    while number < len(lines):
        opening = FENCE.match(lines[number])
        number += 1
        if not opening:
            continue
        indent = len(opening["indent"])
        fence = opening["fence"]
        body = []
        start = number
        while number < len(lines):
            closing = FENCE.match(lines[number])
            number += 1
            if (closing and closing["fence"][0] == fence[0] and
                    len(closing["fence"]) >= len(fence) and not closing["info"].strip()):
                break
            line = lines[number - 1]
            body.append(line[indent:] if line.startswith(" " * indent) else line.lstrip(" "))
        else:
            raise SystemExit(f"{document}:{start}: a code block that is never closed")
        blocks.append(Block(document, start, opening["info"], "\n".join(body) + "\n"))
    return blocks


def make_environment(scratch, program, package_dir, python):
    """A fresh virtual environment over the given Python, with the built
    package and the program installed in it; the environment to run in."""
    venv = scratch / "venv"
    subprocess.run([python, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    venv_python = venv / "bin" / "python"
    purelib = subprocess.run(
        [str(venv_python), "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
        check=True, capture_output=True, text=True).stdout.strip()
    # The built package's files, laid out as pip lays them out. (That pip
    # itself installs the package is the install test's business, and
    # building it again here would cost minutes.)
    shutil.copytree(Path(package_dir) / "melody", Path(purelib) / "melody",
                    ignore=shutil.ignore_patterns("__pycache__"))
    os.symlink(program, venv / "bin" / "melody")
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("PYTHONPATH", "PYTHONHOME", "MELODY_PROGRAM")}
    environment["PATH"] = f"{venv / 'bin'}{os.pathsep}{environment.get('PATH', '/usr/bin:/bin')}"
    environment["VIRTUAL_ENV"] = str(venv)
    environment["PYTHONDONTWRITEBYTECODE"] = "1"
    return environment


def run_block(block, folder, environment):
    """None when the block ran, else what went wrong."""
    script = folder / f"example_line_{block.line}.{'py' if block.language == 'python' else 'sh'}"
    script.write_text(block.text, encoding="utf-8")
    try:
        result = subprocess.run(RUN[block.language] + [script.name], cwd=folder, env=environment,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=TIMEOUT_SECONDS, check=False)
    except subprocess.TimeoutExpired:
        return f"still running after {TIMEOUT_SECONDS} s"
    if result.returncode != 0:
        return (f"exit status {result.returncode}\n--- the example\n{block.text}"
                f"--- its standard output\n{result.stdout}--- its standard error\n{result.stderr}")
    return None


def documents_of(source):
    found = sorted(source.glob("*.md")) + sorted((source / "docs").glob("*.md"))
    found.append(source / "python" / "README.md")
    return [path.relative_to(source) for path in found if path.exists()]


def main(arguments):
    if len(arguments) < 4:
        raise SystemExit(__doc__)
    source, program, package_dir, python = arguments[:4]
    source = Path(source).resolve()
    documents = [Path(name) for name in arguments[4:]] or documents_of(source)
    faults, skipped, ran = [], [], 0
    with tempfile.TemporaryDirectory(prefix="docs-examples-") as scratch_name:
        scratch = Path(scratch_name)
        environment = make_environment(scratch, os.path.abspath(program), package_dir, python)
        for document in documents:
            blocks = fenced_blocks(document, (source / document).read_text(encoding="utf-8"))
            folder = scratch / str(document).replace("/", "_")
            folder.mkdir()
            shutil.copytree(source / "examples", folder / "examples")
            for block in blocks:
                if not block.language:
                    faults.append(f"{block.where()}: a code block without a language "
                                  "(sh, python, text, ...)")
                    continue
                if block.language not in RUN:
                    continue
                reason = block.skip_reason()
                if reason is not None:
                    if not reason:
                        faults.append(f"{block.where()}: {SKIP_MARK} without a reason")
                    skipped.append((block, reason))
                    continue
                missing = missing_programs(block.needed_programs())
                if missing and os.environ.get("CI") == "true":
                    faults.append(f"{block.where()}: needs {' '.join(missing)}, not installed")
                    continue
                if missing:
                    skipped.append((block, f"needs {' '.join(missing)}, not installed here"))
                    continue
                ran += 1
                fault = run_block(block, folder, environment)
                if fault:
                    faults.append(f"{block.where()}: {fault}")
    print(f"docs examples: {ran} run, {len(skipped)} not run in CI")
    for block, reason in skipped:
        print(f"  not run: {block.where()} ({block.language}): {reason}")
    for fault in faults:
        print(f"FAILED: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
