"""The package installs as README says: pip from a checkout into a virtual
environment that sees Debian's packages, and as a wheel."""
import os
import shutil
import subprocess
import sys
import zipfile

SOURCE = os.environ["MELODY_SOURCE_DIR"]

# What a checkout holds apart from builds and the repository itself.
LEFT_OUT = shutil.ignore_patterns(".git", "build", "build-*", "*.egg-info", "__pycache__")

CHECK = """
import os
import melody, numpy
assert melody.__file__.startswith(%r), melody.__file__
samples = melody.render_text("A 4 1")
assert samples.dtype == numpy.float32 and samples.shape == (11025,)
print(melody.__version__)
# The program comes with the package, where melody.corpus finds it.
from melody import corpus
os.environ.pop("MELODY_PROGRAM", None)
program = corpus.find_program()
assert program == os.path.join(os.path.dirname(melody.__file__), "bin", "melody"), program
"""


def run(*command, cwd):
    # Without the built package that the other tests import.
    environment = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    result = subprocess.run(command, cwd=cwd, env=environment, capture_output=True, text=True,
                            check=False)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def test_pip_installs_the_checkout_into_a_virtual_environment_and_build_makes_a_wheel(tmp_path):
    checkout = tmp_path / "checkout"
    shutil.copytree(SOURCE, checkout, ignore=LEFT_OUT)
    environment = tmp_path / "venv"
    run(sys.executable, "-m", "venv", "--system-site-packages", environment, cwd=tmp_path)
    python = str(environment / "bin" / "python")
    # --no-index: everything comes from the checkout and Debian's packages.
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", ".", cwd=checkout)
    run(sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", tmp_path / "dist",
        ".", cwd=checkout)
    shutil.rmtree(checkout)  # the installed package needs nothing of the build
    version = run(python, "-c", CHECK % str(environment), cwd=tmp_path).strip()
    # And as `melody` in the environment's bin/, which renders like the build's.
    melody = str(environment / "bin" / "melody")
    assert run(melody, "--version", cwd=tmp_path).startswith("melody ")
    score = tmp_path / "tune.txt"
    score.write_text("C 4 1\nE 4 1\n")
    run(melody, "--quiet", str(score), str(tmp_path / "tune.wav"), cwd=tmp_path)
    run(os.environ["MELODY_PROGRAM"], "--quiet", str(score), str(tmp_path / "built.wav"),
        cwd=tmp_path)
    assert (tmp_path / "tune.wav").read_bytes() == (tmp_path / "built.wav").read_bytes()
    (wheel,) = os.listdir(tmp_path / "dist")
    assert wheel.startswith(f"melody-{version}-")
    with zipfile.ZipFile(tmp_path / "dist" / wheel) as archive:
        names = set(archive.namelist())
        (metadata,) = [name for name in names if name.endswith(".dist-info/METADATA")]
        metadata = archive.read(metadata).decode("utf-8")
    # python/README.md is the package's long description.
    assert "Description-Content-Type: text/markdown" in metadata
    assert "\n# melody for Python\n" in metadata
    assert {"melody/__init__.py", "melody/__init__.pyi", "melody/py.typed"} <= names
    assert any(name.startswith("melody/_melody.") and name.endswith(".so") for name in names)
    assert "melody/bin/melody" in names
