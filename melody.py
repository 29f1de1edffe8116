"""Stands in for the Python package melody where Python runs in the
checkout's root, in which the folder melody/ holds the program's C++
sources and would import as an empty namespace package.

It hands over to the real package: one found on sys.path (installed, or
PYTHONPATH=build/python), else one built in this checkout's build trees;
with none built, the import fails and says how to build or install one.
"""
import glob
import importlib.util
import os
import sys

_ROOT = os.path.dirname(os.path.abspath(__file__))

_HOW = ("the Python package melody is not built: install it with "
        "`python3 -m pip install --no-build-isolation .` in this checkout, or build it with "
        "`cmake --preset release && cmake --build build` and put build/python on PYTHONPATH "
        "(melody/ here is the program's C++ source)")


def _built(folder):
    """Whether `folder` holds the package with its compiled module."""
    return (os.path.isfile(os.path.join(folder, "__init__.py"))
            and bool(glob.glob(os.path.join(folder, "_melody*"))))


def _package_folder():
    for entry in sys.path:
        folder = os.path.join(os.path.abspath(entry or os.curdir), "melody")
        if os.path.dirname(folder) != _ROOT and _built(folder):
            return folder
    # The release preset's tree first, then the other presets' and setup.py's.
    trees = ([os.path.join(_ROOT, "build", "python", "melody")] +
             sorted(glob.glob(os.path.join(_ROOT, "build-*", "python", "melody"))) +
             sorted(glob.glob(os.path.join(_ROOT, "build-python", "lib*", "melody"))))
    return next((folder for folder in trees if _built(folder)), None)


def _load():
    folder = _package_folder()
    if folder is None:
        raise ImportError(_HOW, name="melody")
    location = importlib.util.spec_from_file_location(
        "melody", os.path.join(folder, "__init__.py"), submodule_search_locations=[folder])
    package = importlib.util.module_from_spec(location)
    sys.modules["melody"] = package  # the import statement hands out this one
    location.loader.exec_module(package)


_load()
