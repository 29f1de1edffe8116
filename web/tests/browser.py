"""A local server for the built site and a headless Chromium to open it,
for the page's tests and its benchmark.

Debian: python3-selenium chromium-driver chromium.
"""
import functools
import http.server
import os
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class RecordingHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the site and notes every request it answers."""

    def log_request(self, code="-", size="-"):
        self.server.requests.append(self.path)


class LocalSite:
    """The built site on 127.0.0.1, on a free port."""

    def __init__(self, directory):
        handler = functools.partial(RecordingHandler, directory=str(directory))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.server.requests = []
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def requests(self):
        return list(self.server.requests)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def start_browser(chromium, chromedriver, downloads, profile):
    """Chromium without a window, with a new empty profile in `profile`, that
    saves downloads in `downloads`."""
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    flags = [
        "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--window-size=1100,1300", f"--user-data-dir={profile}",
    ]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to run its sandbox as root
    for flag in flags:
        options.add_argument(flag)
    options.add_experimental_option("prefs", {
        "download.default_directory": str(downloads),
        "download.prompt_for_download": False,
    })
    # The DevTools network events, to see every request the page makes.
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    driver = webdriver.Chrome(service=Service(chromedriver), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    return driver
