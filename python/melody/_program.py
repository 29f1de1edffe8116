"""The `melody` command of an environment the package is installed into:
the program that comes with the package, run in this process's place."""
import os
import sys


def main():
    program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", "melody")
    os.execv(program, [program, *sys.argv[1:]])
