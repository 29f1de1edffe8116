"""`import melody` in the checkout's root: the real package, never a file
or a folder of the checkout that happens to be named melody."""
import os
import subprocess
import sys

SOURCE_DIR = os.environ["MELODY_SOURCE_DIR"]


def import_in(directory, environment):
    return subprocess.run(
        [sys.executable, "-c", "import melody, melody.corpus; print(melody.__file__);"
         "print(melody.render_text('C 4 1\\n').size, melody.corpus.DEFAULT_UNIT)"],
        cwd=directory, env=environment, capture_output=True, text=True, check=False)


def test_the_checkout_root_imports_the_built_package():
    result = import_in(SOURCE_DIR, dict(os.environ))  # PYTHONPATH names the built package
    assert result.returncode == 0, result.stderr
    package_file, figures = result.stdout.splitlines()
    assert os.path.dirname(package_file) != os.path.join(SOURCE_DIR, "melody")
    assert figures == "11025 0.25"


def test_nothing_in_the_checkout_root_imports_as_melody():
    for name in ("melody", "melody.py"):
        assert not os.path.exists(os.path.join(SOURCE_DIR, name)), name
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    result = subprocess.run(
        [sys.executable, "-c", "import importlib.util; found = importlib.util.find_spec('melody');"
         "print(found is not None, found and found.origin)"],
        cwd=SOURCE_DIR, env=dict(environment, PYTHONNOUSERSITE="1"), capture_output=True,
        text=True, check=True)
    found, origin = result.stdout.split()
    # Found at all, it is an installed package: a file, outside the checkout.
    if found == "True":
        assert origin != "None", "a namespace package of the checkout's folders"
        assert not os.path.abspath(origin).startswith(SOURCE_DIR + os.sep), origin
