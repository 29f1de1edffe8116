"""Times the page from Render to sound against the melody program, and
gives the compressed size of what the page loads.

usage: /usr/bin/python3 bench/web_render_to_sound.py SITE PROGRAM [--score FILE]
                                                     [--repeat N]

SITE is the built site (build-web/site after `cmake --workflow --preset
web`), PROGRAM the melody program. The page is served on 127.0.0.1 and
opened in a headless Chromium; each run presses Render with "Play when
rendered" on and reads the time the page measured from the press to the
start of playback. The program renders the same score to a file on tmpfs
with one job and with its default jobs. Prints the median, minimum and
maximum of --repeat runs (default 9) of each, and the sizes of what the
page loads, with gzip at level 9. Needs Debian's python3-selenium, chromium and
chromium-driver.
"""
import argparse
import gzip
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "web" / "tests"))
from browser import LocalSite, start_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


def figures(name, seconds):
    print(f"{name}: median {statistics.median(seconds):.3f} s, "
          f"min {min(seconds):.3f} s, max {max(seconds):.3f} s ({len(seconds)} runs)")


def page_runs(site, score, repeat, work, harmonics=None, mark="renderToSound", query=""):
    """Seconds from Render to sound in the page, for the score's text, at
    the page's own partials unless `harmonics` is given; with `mark`
    "renderToResult", to the whole result (the WAV file, its waveform and
    its SHA-256) instead. `query` goes after the page's address
    ("?workers=1")."""
    server = LocalSite(site)
    driver = start_browser(shutil.which("chromium"), shutil.which("chromedriver"),
                           work / "downloads", work / "profile")
    seconds = []
    try:
        driver.get(server.origin + "/" + query)
        wait = WebDriverWait(driver, 600)
        wait.until(lambda d: d.find_element(By.ID, "render").is_enabled())
        driver.execute_script(
            "const editor = document.getElementById('score');"
            "editor.value = arguments[0]; editor.dispatchEvent(new Event('input'));"
            "if (arguments[1] !== null) {"
            "  const field = document.getElementById('harmonics');"
            "  field.value = arguments[1]; field.dispatchEvent(new Event('input'));"
            "}",
            score, None if harmonics is None else str(harmonics))
        for _ in range(repeat):
            driver.execute_script("delete document.body.dataset[arguments[0]];"
                                  "delete document.body.dataset.renderToResult", mark)
            driver.find_element(By.ID, "render").click()
            wait.until(lambda d: d.execute_script("return document.body.dataset[arguments[0]]",
                                                  mark))
            seconds.append(float(driver.execute_script(
                "return document.body.dataset[arguments[0]]", mark)))
            # The sound can come before the render ends: the next run
            # starts once this one has its result.
            wait.until(lambda d: d.execute_script(
                "return document.body.dataset.renderToResult !== undefined"))
            driver.find_element(By.ID, "stop").click()
    finally:
        driver.quit()
        server.close()
    return seconds


def program_runs(program, score, repeat, jobs):
    seconds = []
    with tempfile.TemporaryDirectory(dir="/dev/shm") as out:
        for _ in range(repeat):
            start = time.perf_counter()
            subprocess.run([program, *jobs, str(score), f"{out}/out.wav"], check=True,
                           stderr=subprocess.DEVNULL)
            seconds.append(time.perf_counter() - start)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("site", type=Path)
    parser.add_argument("program")
    parser.add_argument("--score", type=Path,
                        default=Path(__file__).resolve().parent.parent / "examples" / "ode_to_joy.txt")
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()

    # What the page loads: its files, the renderer and the examples.
    loaded = [args.site / name for name in ("melody_web.wasm", "melody_web.js", "worker.js",
                                            "app.js", "index.html", "style.css")]
    loaded += sorted((args.site / "examples").iterdir())
    total = compressed = 0
    for path in loaded:
        data = path.read_bytes()
        size = len(gzip.compress(data, 9))
        total += len(data)
        compressed += size
        print(f"{path.relative_to(args.site)}: {len(data)} bytes, {size} bytes with gzip level 9")
    print(f"everything: {total} bytes, {compressed} bytes with gzip level 9")
    with tempfile.TemporaryDirectory() as work:
        figures("page, Render to sound",
                page_runs(args.site, args.score.read_text(), args.repeat, Path(work)))
    figures("melody --jobs 1", program_runs(args.program, args.score, args.repeat, ["--jobs", "1"]))
    figures("melody", program_runs(args.program, args.score, args.repeat, []))


if __name__ == "__main__":
    main()
