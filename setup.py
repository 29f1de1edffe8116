"""Builds the module melody._melody with the project's CMake for the Python
that runs this (see pyproject.toml for the rest of the package)."""
import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The one version number, from the project's CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(melody\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Configures the project with the package alone and builds its module."""

    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DMELODY_BUILD_PYTHON=ON",
            "-DMELODY_BUILD_TESTS=OFF",
            "-DMELODY_BUILD_BENCHMARKS=OFF",
            # The program comes with the package, for melody.corpus and as
            # `melody` on the environment's PATH: with the libraries linked
            # in, it needs nothing of the build.
            "-DMELODY_BUILD_PROGRAM=ON",
            "-DBUILD_SHARED_LIBS=OFF",
        ]
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "melody_python",
                        "melody", "--parallel", str(os.cpu_count() or 1)], check=True)
        module = build_dir / "python" / "melody" / ("_melody" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(module, target)
        # Where melody.corpus looks first: bin/melody beside the package's files.
        program = target.parent / "bin" / "melody"
        program.parent.mkdir(exist_ok=True)
        shutil.copyfile(build_dir / "program" / "melody", program)
        program.chmod(0o755)


setup(
    version=project_version(),
    ext_modules=[Extension("melody._melody", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Apart from the CMake presets' build/ folder.
    options={"build": {"build_base": "build-python"}},
)
