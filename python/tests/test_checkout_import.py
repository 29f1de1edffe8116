"""`import melody` in the checkout's root, where the folder melody/ holds
the program's C++ sources: the real package when one is built, else an
ImportError that says how to build or install it; never that folder."""
import os
import shutil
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


def test_a_checkout_without_a_built_package_says_how_to_get_one(tmp_path):
    shutil.copy(os.path.join(SOURCE_DIR, "melody.py"), tmp_path)
    (tmp_path / "melody").mkdir()
    (tmp_path / "melody" / "main.cpp").write_text("int main() {}\n")
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    result = import_in(tmp_path, dict(environment, PYTHONNOUSERSITE="1"))
    assert result.returncode == 1
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: the Python package melody is not built: "), last
    assert "pip install" in last and "cmake --preset release" in last
