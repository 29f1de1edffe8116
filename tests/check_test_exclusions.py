"""Every test that an emulated target's preset leaves out (its slow tests)
names a test that exists: a renamed test would otherwise run, and time
out, under the emulator. The presets to check follow the build directory;
the tests they name are built natively too."""
import json
import re
import subprocess
import sys


def test_names(ctest, build_dir):
    listing = subprocess.run([ctest, "-N", "--test-dir", build_dir], check=True,
                             capture_output=True, text=True).stdout
    return [match.group(1) for match in re.finditer(r"^\s*Test\s+#\d+: (.+?)\s*$", listing, re.M)]


def alternatives(pattern):
    """The names of an exclusion of the form ^(a|b|c)$."""
    inner = pattern.removeprefix("^(").removesuffix(")$")
    return inner.split("|")


def main(presets_file, ctest, build_dir, *checked):
    names = test_names(ctest, build_dir)
    with open(presets_file, encoding="utf-8") as file:
        presets = json.load(file)
    stale = []
    for preset in presets.get("testPresets", []):
        if preset["name"] not in checked:
            continue
        pattern = preset.get("filter", {}).get("exclude", {}).get("name")
        for name in alternatives(pattern) if pattern else []:
            if not any(re.fullmatch(name, test) for test in names):
                stale.append(f"{preset['name']}: {name}")
    if stale:
        print("left out, but no such test:\n  " + "\n  ".join(stale))
        return 1
    print(f"every left-out name matches one of {len(names)} tests")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
