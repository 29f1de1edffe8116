"""How long the page freezes when a large file is opened, and what a
keystroke costs in a long score.

usage: /usr/bin/python3 bench/web_large_files.py SITE

SITE is the built site (build-web/site after `cmake --workflow --preset
web`). The page is served on 127.0.0.1 and opened in a headless Chromium.
For each file, the page counts the gaps between its animation frames from
the moment the file is chosen until its render has an outcome (or 120 s
pass) and the longest gap is printed. Then a 150,000-line score is put in
the editor and ten keystrokes are typed at its end: the longest gap
between frames while they are handled. Needs Debian's python3-selenium,
chromium and chromium-driver.
"""
import argparse
import random
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "web" / "tests"))
from browser import LocalSite, start_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

WATCH_FRAMES = (
    "window.longestGap = 0;"
    "let last = performance.now();"
    "window.watching = true;"
    "(function frame(now) {"
    "  window.longestGap = Math.max(window.longestGap, now - last);"
    "  last = now;"
    "  if (window.watching) { requestAnimationFrame(frame); }"
    "})(last);")


def files(work):
    generator = random.Random(1)
    names = ["C", "D", "E", "F", "G", "A", "B"]
    made = {
        "4 MB of random bytes": generator.randbytes(4 << 20),
        "2 MB with a newline every 3 bytes": b"ab\n" * (700 << 10),
        "30 MB of random bytes": generator.randbytes(30 << 20),
        "a 1.8 MB score of 300,000 lines":
            b"".join(f"{names[i % 7]} 4 1\n".encode() if i % 1000 == 0 else b"# a comment\n"
                     for i in range(300_000))[:1_800_000].rsplit(b"\n", 1)[0] + b"\n",
    }
    paths = {}
    for i, (name, data) in enumerate(made.items()):
        paths[name] = work / f"file{i}.txt"
        paths[name].write_bytes(data)
    return paths


def longest_gap_opening(driver, path):
    outcomes = driver.execute_script("return Number(document.body.dataset.outcomes || 0)")
    driver.execute_script(WATCH_FRAMES)
    driver.find_element(By.ID, "file").send_keys(str(path))
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        done = driver.execute_script("return Number(document.body.dataset.outcomes || 0)")
        if done > outcomes:
            break
        time.sleep(0.05)
    return driver.execute_script("window.watching = false; return window.longestGap")


def longest_gap_typing(driver):
    driver.execute_script(
        "const score = document.getElementById('score');"
        "score.value = 'C 4 1\\n'.repeat(150000);"
        "score.dispatchEvent(new Event('input'));")
    time.sleep(1)
    driver.execute_script(WATCH_FRAMES)
    score = driver.find_element(By.ID, "score")
    driver.execute_script("arguments[0].setSelectionRange(arguments[0].value.length,"
                          "arguments[0].value.length)", score)
    score.send_keys("C 4 1\n" * 2)
    time.sleep(0.5)
    return driver.execute_script("window.watching = false; return window.longestGap")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("site", type=Path)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work_name:
        work = Path(work_name)
        server = LocalSite(args.site)
        driver = start_browser(shutil.which("chromium"), shutil.which("chromedriver"),
                               work / "downloads", work / "profile")
        try:
            driver.get(server.origin + "/")
            WebDriverWait(driver, 120).until(
                lambda d: d.find_element(By.ID, "render").is_enabled())
            for name, path in files(work).items():
                gap = longest_gap_opening(driver, path)
                print(f"{name}: longest gap between frames {gap / 1000:.2f} s")
            print(f"typing in a 150,000-line score: longest gap between frames "
                  f"{longest_gap_typing(driver) / 1000:.2f} s")
        finally:
            driver.quit()
            server.close()


if __name__ == "__main__":
    main()
