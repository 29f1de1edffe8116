#!/usr/bin/python3
"""The page in a headless Chromium, served from this machine, against the
melody program: the same WAV bytes for every bundled example and for MIDI
files, the program's messages, a page that answers while it renders and a
Cancel that stops it, and no request beyond the local server.

Runs under Debian's Python with Debian's Selenium, ChromeDriver and Chromium
(python3-selenium chromium-driver chromium) and Pillow (python3-pil).
"""
import argparse
import hashlib
import json
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from browser import LocalSite, start_browser

# The table of inputs that every host reads alike, beside the other hosts' tests.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support"))
from host_inputs import (DRUMS_MIDI, HOST_INPUTS, entry_id, expected_message,  # noqa: E402
                         expected_notices)

ARGS = None

# Upper bounds for what the page does, far above what it takes: a test
# waits for the page to get there, and fails only if it never does.
LOAD_TIMEOUT = 60
RENDER_TIMEOUT = 300


def sha256(data):
    return hashlib.sha256(data).hexdigest()


# Loudness lines, and a MIDI file of the same notes at the same velocities
# (480 ticks a quarter at the default tempo: a 0.25 s step is 240 ticks).
LOUD_SCORE = "velocity 127\nC 4 2\np\nE 4 1\nC+E+G 4 2\nR 1\nff\nG3+B3 4 1\nvelocity 100\nA 4 3\n"


def loud_midi():
    events = [  # (tick, status, key, velocity)
        (0, 0x90, 60, 127), (480, 0x80, 60, 0), (480, 0x90, 64, 49), (720, 0x80, 64, 0),
        (720, 0x90, 60, 49), (720, 0x90, 64, 49), (720, 0x90, 67, 49),
        (1200, 0x80, 60, 0), (1200, 0x80, 64, 0), (1200, 0x80, 67, 0),
        (1440, 0x90, 55, 112), (1440, 0x90, 59, 112), (1680, 0x80, 55, 0), (1680, 0x80, 59, 0),
        (1680, 0x90, 69, 100), (2400, 0x80, 69, 0),
    ]
    track = bytearray()
    now = 0
    for tick, status, key, velocity in events:
        delta = tick - now
        now = tick
        quantity = [delta & 0x7F]
        while delta > 0x7F:
            delta >>= 7
            quantity.insert(0, 0x80 | (delta & 0x7F))
        track += bytes(quantity) + bytes([status, key, velocity])
    track += b"\x00\xff\x2f\x00"
    return (b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big") +
            (480).to_bytes(2, "big") + b"MTrk" + len(track).to_bytes(4, "big") + bytes(track))


LOUD_MIDI = loud_midi()


def run_melody(workdir, input_name, *options, output="out.wav"):
    """Runs the program on `input_name` in `workdir`; the bytes it wrote to
    `output` (WAV, or FLAC for a name ending in .flac) and its standard
    error."""
    completed = subprocess.run(
        [ARGS.melody, *options, input_name, output], cwd=workdir,
        capture_output=True, text=True, check=False)
    wav = workdir / output
    data = wav.read_bytes() if completed.returncode == 0 else None
    if wav.exists():
        wav.unlink()
    return data, completed.stderr


def melody_message(stderr, input_name=None):
    """The program's one message, without its "melody: " prefix and, given
    `input_name`, without the name of the input that the program puts
    first (the page has one input, so its messages go without)."""
    lines = stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("melody: "), stderr
    message = lines[0][len("melody: "):]
    if input_name is not None:
        assert message.startswith(input_name + ": "), message
        message = message[len(input_name) + 2:]
    return message




class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = LocalSite(ARGS.site)
        cls.work = Path(tempfile.mkdtemp(prefix="melody-web-test-"))
        cls.downloads = cls.work / "downloads"
        cls.downloads.mkdir()
        cls.driver = start_browser(ARGS.chromium, ARGS.chromedriver, cls.downloads,
                                   cls.work / "profile")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.site.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    # ---- helpers -----------------------------------------------------------

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def text(self, element_id):
        return self.driver.execute_script(
            "return document.getElementById(arguments[0]).textContent", element_id)

    def wait(self, condition, timeout=RENDER_TIMEOUT, message=""):
        return WebDriverWait(self.driver, timeout).until(lambda _: condition(), message)

    def open_page(self, query=""):
        self.driver.get(self.site.origin + "/" + query)
        self.wait(lambda: self.element("render").is_enabled(), LOAD_TIMEOUT, "the page never got ready")

    def set_settings(self, unit="0.25", harmonics="8", rate="44100"):
        for element_id, value in (("unit", unit), ("harmonics", harmonics), ("rate", rate)):
            field = self.element(element_id)
            field.clear()
            field.send_keys(value)

    def set_score(self, text):
        """Puts `text` in the editor as typing would (an input event)."""
        self.driver.execute_script(
            "const score = document.getElementById('score');"
            "score.value = arguments[0];"
            "score.dispatchEvent(new Event('input'));", text)

    def outcomes(self):
        """How many renders have ended on this page."""
        return self.driver.execute_script("return Number(document.body.dataset.outcomes || 0)")

    def wait_for_outcome(self, action):
        """Does `action`, which starts a render, and waits until that render
        has a result or an error; whether it has a result."""
        before = self.outcomes()
        action()
        self.wait(lambda: self.outcomes() > before,
                  message=f"no outcome; status: {self.text('status')}")
        self.wait(lambda: self.text("status").startswith(("Rendered", "Not rendered")),
                  message=f"no outcome shown; status: {self.text('status')}")
        return self.text("status").startswith("Rendered")

    def render(self):
        self.assertTrue(self.wait_for_outcome(self.element("render").click),
                        self.text("error-text"))

    def shown_sha256(self):
        self.wait(lambda: len(self.text("sha256")) == 64, message="no SHA-256 shown")
        return self.text("sha256")

    def wait_for_download(self, target, size=None):
        """The bytes of `target` once Chromium has finished writing it: it
        writes a .crdownload file and renames it when done, and may hold the
        name with an empty file before that, so the name alone says nothing.
        Done is the final name at its final size (any size but 0 where the
        caller does not know it) with no partial file beside it."""
        def whole():
            if not target.exists() or any(self.downloads.glob("*.crdownload")):
                return False
            written = target.stat().st_size
            return written == size if size is not None else written > 0
        self.wait(whole, message=f"{target.name} was not downloaded whole")
        return target.read_bytes()

    def download(self, name, size=None):
        target = self.downloads / name
        if target.exists():
            target.unlink()
        self.element("download").click()
        return self.wait_for_download(target, size)

    def assert_same_file_as_melody(self, wav_name, expected, summary_stderr):
        """The page shows and downloads `expected`, and its facts are those
        of the program's closing line."""
        self.assertEqual(self.shown_sha256(), sha256(expected))
        self.assertEqual(self.download(wav_name, len(expected)), expected)
        # "out.wav: 62 notes, 32.000 s" against "62 notes" and "32.000 s (...)".
        # The closing line is the last: notices of the input come before it.
        counts, seconds = summary_stderr.strip().splitlines()[-1].split(": ", 1)[1].rsplit(", ", 1)
        self.assertEqual(self.text("counts"), counts)
        self.assertTrue(self.text("length").startswith(seconds + " "), self.text("length"))

    # ---- the same bytes ----------------------------------------------------

    def test_the_page_opened_as_a_file_says_how_to_serve_it(self):
        site = Path(ARGS.site).resolve()
        self.driver.get((site / "index.html").as_uri())
        self.wait(lambda: "opened as a file" in self.text("status"), LOAD_TIMEOUT,
                  "the page never said it was opened as a file")
        self.assertIn(f"python3 -m http.server --bind 127.0.0.1 -d '{site}' 8000",
                      self.text("status"))

    def test_every_bundled_example_downloads_the_programs_bytes(self):
        examples = Path(ARGS.examples)
        cases = [(path.name, ("0.25", "8"), ()) for path in sorted(examples.glob("*.txt"))]
        cases.append(("twinkle_chords.txt", ("0.125", "3"), ("--unit", "0.125", "--harmonics", "3")))
        cases.append(("ode_to_joy_band.mid", ("0.25", "8"), ()))
        self.open_page()
        offered = [option.get_attribute("value")
                   for option in Select(self.element("example")).options]
        self.assertEqual(offered[0], "ode_to_joy.txt", "Ode to Joy comes first")
        self.assertEqual(self.element("score").get_property("value"),
                         (examples / "ode_to_joy.txt").read_text(), "Ode to Joy is loaded at first")
        for name, (unit, harmonics), melody_options in cases:
            with self.subTest(example=name, unit=unit, harmonics=harmonics):
                self.assertIn(name, offered)
                shutil.copy(examples / name, self.work / name)
                expected, stderr = run_melody(self.work, name, *melody_options)
                self.assertIsNotNone(expected, stderr)
                self.set_settings(unit, harmonics)  # before a MIDI file turns the unit off
                Select(self.element("example")).select_by_value(name)
                self.render()
                self.assert_same_file_as_melody(Path(name).stem + ".wav", expected, stderr)

    def test_midi_files_chosen_or_dropped_render_with_the_dropped_note_report(self):
        examples = Path(ARGS.examples)
        shutil.copy(examples / "ode_to_joy_band.mid", self.work / "ode_to_joy_band.mid")
        (self.work / "drums.mid").write_bytes(DRUMS_MIDI)
        self.open_page()
        self.set_settings("0.5", "8")  # a MIDI file keeps its own timing

        expected, stderr = run_melody(self.work, "ode_to_joy_band.mid")
        self.assertTrue(self.wait_for_outcome(
            lambda: self.element("file").send_keys(str(self.work / "ode_to_joy_band.mid"))),
            self.text("error-text"))
        self.assert_same_file_as_melody("ode_to_joy_band.wav", expected, stderr)
        self.assertFalse(self.element("report").is_displayed())

        expected, stderr = run_melody(self.work, "drums.mid")
        report, summary = stderr.splitlines()
        self.assertTrue(self.wait_for_outcome(lambda: self.drop_file("drums.mid", DRUMS_MIDI)),
                        self.text("error-text"))
        self.assert_same_file_as_melody("drums.wav", expected, summary)
        self.assertEqual(self.text("report"), melody_message(report))
        self.assertEqual(self.text("report"),
                         "drums.mid: dropped 1 percussion note (channel 10) and "
                         "1 note outside heights 0 to 8")

        # A broken file: the reader's message, naming the file.
        (self.work / "cut.mid").write_bytes(DRUMS_MIDI[:40])
        _, stderr = run_melody(self.work, "cut.mid")
        self.assertFalse(self.wait_for_outcome(lambda: self.drop_file("cut.mid", DRUMS_MIDI[:40])))
        self.assertEqual(self.text("error-text"), melody_message(stderr, "cut.mid"))
        self.assertEqual(self.text("error-text"), "chunk length past the end at byte 14")

    def drop_file(self, name, data):
        """Drops a file of these bytes on the page, as from a file manager."""
        self.driver.execute_script(
            "const file = new File([new Uint8Array(arguments[0])], arguments[1]);"
            "const data = new DataTransfer();"
            "data.items.add(file);"
            "document.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true,"
            "                                              cancelable: true}));",
            list(data), name)

    def test_every_input_of_the_hosts_table_gives_the_programs_message_and_notices(self):
        # The page's one input goes without its name, and its step length
        # is off for a MIDI file, so no unit notice comes up.
        self.open_page()
        for entry in HOST_INPUTS:
            with self.subTest(entry=entry_id(entry)):
                (self.work / entry.name).write_bytes(entry.data)
                options = ["--unit", entry.unit] if entry.unit else []
                _, stderr = run_melody(self.work, entry.name, "--quiet", *options)
                rendered = self.wait_for_outcome(lambda: self.drop_file(entry.name, entry.data))
                if entry.message is not None:
                    self.assertFalse(rendered)
                    self.assertEqual(self.text("error-text"),
                                     melody_message(stderr, entry.name))
                    self.assertEqual(self.text("error-text"),
                                     expected_message(entry, quoted_name=entry.name))
                else:
                    self.assertTrue(rendered, self.text("error-text"))
                    self.assertEqual(self.text("report").splitlines(),
                                     expected_notices(entry, entry.name))

    def test_a_score_file_renders_from_its_own_bytes_until_it_is_edited(self):
        # A lone carriage return ends no line for the reader, so D is text
        # after the first line's duration; a text box would make it a line.
        data = b"\xef\xbb\xbfC 4 2\rD 4 2\nE 4 2\n"
        (self.work / "lone_cr.txt").write_bytes(data)
        expected, stderr = run_melody(self.work, "lone_cr.txt")
        self.open_page()
        self.assertTrue(self.wait_for_outcome(
            lambda: self.element("file").send_keys(str(self.work / "lone_cr.txt"))),
            self.text("error-text"))
        # The program warns of the text it ignored, as the page does.
        *notices, summary = stderr.splitlines()
        self.assert_same_file_as_melody("lone_cr.wav", expected, summary)
        self.assertEqual(self.text("report").splitlines(), [melody_message(n) for n in notices])
        self.assertEqual(self.text("counts"), "2 notes")
        # Edited, the editor's text is the score: three notes.
        self.set_score(self.element("score").get_property("value"))
        self.render()
        self.assertEqual(self.text("counts"), "3 notes")

    def test_a_typed_score_is_untitled_and_a_failed_render_leaves_no_sound(self):
        self.open_page()
        self.render()  # the example loaded at first, under its own name
        self.assertEqual(self.text("file-name"), "ode_to_joy.wav")
        # Typed over, the score is no longer the example.
        self.set_score("C 4 1\nE 4 1\n")
        self.render()
        self.assertEqual(self.text("file-name"), "untitled.wav")
        self.assertTrue(self.text("status").startswith("Rendered untitled.wav: "),
                        self.text("status"))
        (self.work / "untitled.txt").write_bytes(b"C 4 1\nE 4 1\n")
        expected, _ = run_melody(self.work, "untitled.txt")
        self.assertEqual(self.download("untitled.wav", len(expected)), expected)
        # A render that fails takes the earlier sound away: nothing to play,
        # and no Download to save the earlier tune under this score.
        self.set_score("C 4 1\nH 4 1\n")
        self.assertFalse(self.wait_for_outcome(self.element("render").click))
        self.assertFalse(self.element("result").is_displayed())
        self.assertFalse(self.element("download").is_enabled())
        self.assertEqual(self.text("sha256"), "")
        # The next good render brings a result back.
        self.set_score("G 4 1\n")
        self.render()
        self.assertTrue(self.element("download").is_enabled())
        self.assertEqual(len(self.shown_sha256()), 64)

    def test_a_large_or_binary_file_renders_from_its_bytes_without_being_shown(self):
        generator = random.Random(9)
        names = ["C", "D", "E", "F", "G", "A", "B"]
        cases = [  # name, bytes, why it is not shown
            ("random.bin", bytes(generator.randrange(256) for _ in range(4 << 20)),
             "too large for the editor"),
            ("short_lines.txt", b"ab\n" * (700 << 10), "too large for the editor"),
            ("long.txt", b"".join(f"# line {i}\n".encode() for i in range(150_000)) +
             "".join(f"{names[i % 7]} 4 1\n" for i in range(20)).encode(),
             "too large for the editor"),
            ("latin1.txt", b"C 4 1\n\xe9t\xe9 4 1\n", "not text"),
        ]
        self.open_page()
        shown = self.element("score").get_property("value")
        for name, data, why in cases:
            with self.subTest(name):
                (self.work / name).write_bytes(data)
                expected, stderr = run_melody(self.work, name)
                rendered = self.wait_for_outcome(
                    lambda: self.element("file").send_keys(str(self.work / name)))
                self.assertEqual(self.element("score").get_property("value"), shown)
                self.assertTrue(self.element("midi-source").is_displayed())
                self.assertEqual(self.text("file-kind"), f"{len(data)} bytes, {why}, not shown")
                if expected is None:
                    self.assertFalse(rendered)
                    self.assertEqual(self.text("error-text"), melody_message(stderr, name))
                else:
                    self.assertTrue(rendered, self.text("error-text"))
                    self.assert_same_file_as_melody(name.replace(".txt", ".wav"), expected,
                                                    stderr)

    def test_the_gutter_holds_the_numbers_in_view_whatever_the_score_s_length(self):
        self.open_page()
        lines = 150_000
        self.set_score("C 4 1\n" * (lines - 1) + "C 4 1")
        numbers = self.text("gutter").split()
        self.assertEqual(numbers[0], "1")
        self.assertLess(len(numbers), 200)
        self.driver.execute_script(
            "const score = document.getElementById('score');"
            "score.scrollTop = score.scrollHeight;"
            "score.dispatchEvent(new Event('scroll'));")
        numbers = self.text("gutter").split()
        self.assertEqual(numbers[-1], str(lines))
        self.assertLess(len(numbers), 200)
        self.assertEqual([int(n) for n in numbers], list(range(int(numbers[0]), lines + 1)))

    def test_a_file_opened_during_a_render_is_the_one_rendered(self):
        self.open_page()
        self.set_score("".join(f"C {i % 9} 40\n" for i in range(200)))
        self.set_settings("0.25", "512")
        self.element("render").click()
        self.wait(lambda: self.element("cancel").is_enabled(), message="the render did not start")
        (self.work / "opened.txt").write_text("C 4 2\nE 4 2\nG 4 4\n")
        expected, stderr = run_melody(self.work, "opened.txt", "--harmonics", "512")
        self.assertTrue(self.wait_for_outcome(
            lambda: self.element("file").send_keys(str(self.work / "opened.txt"))),
            self.text("error-text"))
        self.assert_same_file_as_melody("opened.wav", expected, stderr)
        self.assertEqual(self.text("counts"), "3 notes")

    # ---- several workers ---------------------------------------------------

    def test_a_worker_count_the_page_cannot_have_is_named_with_the_range(self):
        self.open_page("?workers=4")
        self.assertFalse(self.element("notice").is_displayed())
        for asked in ("0", "17", "-1", "1.5", "abc", "0x8"):
            with self.subTest(workers=asked):
                self.open_page(f"?workers={asked}")
                count = self.driver.execute_script(
                    "return Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 8))")
                self.assertEqual(self.driver.execute_script("return document.body.dataset.workers"),
                                 str(count))
                self.assertTrue(self.element("notice").is_displayed())
                self.assertEqual(self.text("notice"),
                                 f"?workers={asked} is not a whole number from 1 to 16; rendering "
                                 f"on {count} worker{'' if count == 1 else 's'}")

    def test_several_render_workers_or_one_give_the_programs_bytes(self):
        band = (Path(ARGS.examples) / "ode_to_joy_band.mid").read_bytes()
        cases = [  # name, input, page settings (unit, harmonics, rate), what the pieces show
            ("repeats.txt", b"C 4 1\nC 4 1\nE 4 2\nC 4 1\nE 4 2\nG 3 1\n" * 20,
             ("0.25", "8", "44100"), "notes rendered once, placed often"),
            ("chords.txt", b"C+E+G 4 2\nC+E 4 1\nR 1\nD+F+A 3 3\nC 4 1\n",
             ("0.25", "16", "44100"), "notes that start together"),
            ("loud_chord.txt", b"velocity 127\nC+E+G 4 2\nA 3 1\nff\nC+G 5 3\n",
             ("0.25", "8", "44100"), "a mix divided by its peak"),
            ("long_notes.txt", b"C 4 30\nE+G 4 26\nC 4 30\n",
             ("0.25", "8", "44100"), "notes of several pieces each"),
            ("band.mid", band, ("0.25", "8", "44100"), "overlapping voices of a MIDI file"),
            ("loud.mid", LOUD_MIDI, ("0.25", "8", "44100"), "overlapping notes of MIDI velocities"),
            ("rate.txt", b"C 4 30\nC+E 4 2\nE 4 2\n", ("0.25", "8", "22050"),
             "another rate"),
        ]
        for workers in ("4", "1"):
            self.open_page(f"?workers={workers}")
            self.assertEqual(self.driver.execute_script("return document.body.dataset.workers"),
                             workers)
            for name, data, (unit, harmonics, rate), what in cases:
                with self.subTest(workers=workers, case=name, what=what):
                    (self.work / name).write_bytes(data)
                    expected, stderr = run_melody(self.work, name, "--unit", unit,
                                                  "--harmonics", harmonics, "--rate", rate)
                    self.assertIsNotNone(expected, stderr)
                    self.set_score("C 4 1\n")  # a typed score: every field open
                    self.set_settings(unit, harmonics, rate)
                    self.assertTrue(self.wait_for_outcome(lambda: self.drop_file(name, data)),
                                    self.text("error-text"))
                    self.assert_same_file_as_melody(Path(name).stem + ".wav", expected, stderr)
                    used = int(self.driver.execute_script(
                        "return document.body.dataset.workersUsed"))
                    # The first batches go to different workers, and a
                    # long note's pieces are batches of their own.
                    if name == "long_notes.txt":
                        self.assertEqual(used, int(workers))
                    self.assertLessEqual(used, int(workers))

    # ---- playing before the render ends -------------------------------------

    def render_events(self):
        return self.driver.execute_script("return document.body.dataset.renderEvents").split()

    def test_playback_starts_before_the_render_ends_and_the_bytes_stay_the_programs(self):
        names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
        # Forty different notes of 1 s, one after another: the first is
        # final long before the last is rendered.
        tune = "".join(f"{names[i % 12]} {3 + i // 12} 4\n" for i in range(40)).encode()
        # Chords at full loudness: the mix is divided by its peak, so no
        # sample is final before the last note is mixed.
        loud = b"velocity 127\n" + b"C+E+G 4 4\nD+F+A 4 4\n" * 10
        self.open_page()
        self.set_settings()
        for name, data, streamed in (("tune.txt", tune, True), ("loud.txt", loud, False)):
            with self.subTest(name):
                (self.work / name).write_bytes(data)
                expected, stderr = run_melody(self.work, name, "--harmonics", "8")
                self.assertTrue(self.wait_for_outcome(lambda: self.drop_file(name, data)),
                                self.text("error-text"))
                self.assert_same_file_as_melody(Path(name).stem + ".wav", expected, stderr)
                total = (len(expected) - 44) // 2
                if streamed:
                    self.assertEqual(self.render_events(), ["sound", "result"])
                    # What played first was final while most of the render was to come.
                    final = int(self.driver.execute_script(
                        "return document.body.dataset.soundFinalSamples"))
                    self.assertGreater(final, 0)
                    self.assertLessEqual(final, total // 10)
                else:
                    self.assertEqual(self.render_events(), ["result", "sound"])
                self.element("stop").click()
        # Without "Play when rendered" nothing plays.
        self.element("autoplay").click()
        self.assertTrue(self.wait_for_outcome(lambda: self.drop_file("tune.txt", tune)))
        self.assertEqual(self.render_events(), ["result"])
        self.element("autoplay").click()

    # ---- errors ------------------------------------------------------------
    # ---- errors ------------------------------------------------------------

    def test_a_bad_line_shows_the_programs_message_and_is_marked(self):
        cases = [
            ("E 4 2\nE 4 2\nE 9 2\nE 4 2\n", 3),
            ("# chords\nC+E+G 4 2\n\nC+X 4 1\n", 4),
            ("C 4 1\n" + "H" * 300 + " 4 1\n", 2),  # a message cut as melody cuts it
            ("C 4 1\nD 4 1\nE\x01 4 1\n", 3),       # a control byte, escaped
        ]
        self.open_page()
        for score, line in cases:
            with self.subTest(line=line, score=score[:40]):
                (self.work / "bad.txt").write_bytes(score.encode())
                _, stderr = run_melody(self.work, "bad.txt")
                message = melody_message(stderr, "bad.txt")
                self.assertTrue(message.startswith(f"Line {line}: "), message)
                self.set_score(score)
                self.assertFalse(self.wait_for_outcome(self.element("render").click))
                self.assertEqual(self.text("error-text"), message)
                self.assertTrue(self.element("error").is_displayed())
                self.assertEqual(self.text("bad-line-number"), str(line))
                self.assertTrue(self.element("line-mark").is_displayed())
                self.assertEqual(self.element("score").get_attribute("aria-invalid"), "true")
                start, end = self.driver.execute_script(
                    "const score = document.getElementById('score');"
                    "return [score.selectionStart, score.selectionEnd];")
                self.assertEqual(self.element("score").get_property("value")[start:end],
                                 score.split("\n")[line - 1])
                # Mended, the mark goes.
                self.set_score("C 4 1\n")
                self.assertFalse(self.element("error").is_displayed())
                self.assertFalse(self.element("line-mark").is_displayed())

    def test_scores_too_long_for_a_wav_file_or_for_the_tab_say_so(self):
        self.open_page()
        # 50000 s: more samples than a WAV file holds, refused as melody
        # refuses it, at that line and before the bad line after it.
        for score, line in (("A 4 200000\n", 1), ("C 4 1\nA 4 200000\nH 4 1\n", 2)):
            with self.subTest(score=score):
                (self.work / "endless.txt").write_text(score)
                _, stderr = run_melody(self.work, "endless.txt")
                self.set_score(score)
                self.assertFalse(self.wait_for_outcome(self.element("render").click))
                self.assertEqual(self.text("error-text"), melody_message(stderr, "endless.txt"))
                self.assertTrue(self.text("error-text").startswith(f"Line {line}: "))
        # 12500 s and 25000 s: a WAV file holds them, but their samples take
        # more memory than a wasm32 tab has, or more than it can address;
        # the tab stays usable.
        for score in ("A 4 50000\n", "C 4 100000\n"):
            with self.subTest(score=score):
                self.set_score(score)
                self.assertFalse(self.wait_for_outcome(self.element("render").click))
                self.assertEqual(self.text("error-text"),
                                 "not enough memory in this browser tab for this render")
                self.set_score("C 4 1\n")
                self.render()

    def test_bad_settings_are_refused_before_rendering_and_take_the_old_result_away(self):
        self.open_page()
        self.set_score("C 4 1\nE 4 1\n")
        for unit, harmonics, rate, message in [
                ("0", "8", "44100", 'Seconds a step needs a positive number of seconds, got "0"'),
                ("1/4", "8", "44100",
                 'Seconds a step needs a positive number of seconds, got "1/4"'),
                ("0.25", "513", "44100",
                 'Partials a note needs a whole number from 1 to 512, got "513"'),
                ("0.25", "2.5", "44100",
                 'Partials a note needs a whole number from 1 to 512, got "2.5"'),
                ("0.25", "8", "7999",
                 'Samples a second needs a whole number from 8000 to 192000, got "7999"'),
                ("0.25", "8", "22050.0",
                 'Samples a second needs a whole number from 8000 to 192000, got "22050.0"')]:
            with self.subTest(unit=unit, harmonics=harmonics, rate=rate):
                # A result first, which the refusal must not leave standing.
                self.set_settings()
                self.render()
                self.set_settings(unit, harmonics, rate)
                self.element("render").click()
                self.assertEqual(self.text("error-text"), message)
                self.assertTrue(self.element("render").is_enabled(), "no render started")
                self.assertEqual(self.text("status"), "Not rendered.")
                self.assertFalse(self.element("result").is_displayed())
                self.assertFalse(self.element("download").is_enabled())
                self.assertEqual(self.text("sha256"), "")

    def test_other_rates_and_loudness_lines_give_the_programs_bytes(self):
        examples = Path(ARGS.examples)
        self.open_page()
        for name, rate in [("ode_to_joy.txt", "8000"), ("ode_to_joy.txt", "22050"),
                           ("ode_to_joy_band.mid", "48000")]:
            with self.subTest(example=name, rate=rate):
                shutil.copy(examples / name, self.work / name)
                expected, stderr = run_melody(self.work, name, "--rate", rate)
                self.assertIsNotNone(expected, stderr)
                self.set_settings(rate=rate)
                Select(self.element("example")).select_by_value(name)
                self.render()
                self.assert_same_file_as_melody(Path(name).stem + ".wav", expected, stderr)
        # A score's loudness lines give the gains that a MIDI file's
        # velocities give for the same notes.
        (self.work / "loud.mid").write_bytes(LOUD_MIDI)
        expected, stderr = run_melody(self.work, "loud.mid")
        self.assertIsNotNone(expected, stderr)
        Select(self.element("example")).select_by_value("ode_to_joy.txt")  # a score again
        self.set_settings()
        self.set_score(LOUD_SCORE)
        self.render()
        self.assertEqual(self.shown_sha256(), sha256(expected))


    def test_the_flac_download_is_the_programs_flac_where_the_page_has_libflac(self):
        self.open_page()
        chooser = self.element("download-format")
        if not ARGS.flac:
            self.assertFalse(chooser.is_displayed(), "FLAC is offered without libFLAC")
            return
        examples = Path(ARGS.examples)
        for name, rate in [("ode_to_joy.txt", "44100"), ("twinkle_chords.txt", "8000"),
                           ("ode_to_joy_band.mid", "48000")]:
            with self.subTest(example=name, rate=rate):
                shutil.copy(examples / name, self.work / name)
                expected, stderr = run_melody(self.work, name, "--rate", rate, output="out.flac")
                self.assertIsNotNone(expected, stderr)
                self.assertEqual(expected[:4], b"fLaC")
                wav, stderr = run_melody(self.work, name, "--rate", rate)
                self.set_settings(rate=rate)
                Select(self.element("example")).select_by_value(name)
                self.render()
                Select(chooser).select_by_value("flac")
                self.assertEqual(self.text("download"), "Download FLAC")
                flac_name = Path(name).stem + ".flac"
                self.assertEqual(self.download(flac_name, len(expected)), expected)
                # Made once a result: a second download saves the same file.
                self.assertEqual(self.download(flac_name, len(expected)), expected)
                # The WAV file stays the download of its choice.
                Select(chooser).select_by_value("wav")
                self.assertEqual(self.text("download"), "Download WAV")
                self.assertEqual(self.download(Path(name).stem + ".wav", len(wav)), wav)

    def test_midi_as_it_was_played_with_instruments_and_stereo_give_the_programs_bytes(self):
        # The checkboxes and the channels choice are --performance,
        # --instruments and --channels: the pedal, volume, bends, pans and
        # every key of the recorded file, its instruments and its drums,
        # and a bundled file, in the combinations but the plain one, which
        # the tests above cover.
        played = (Path(ARGS.examples).parent / "tests" / "data" / "played.mid").read_bytes()
        band = (Path(ARGS.examples) / "ode_to_joy_band.mid").read_bytes()
        self.open_page()
        self.set_settings(rate="22050")
        switches = [(True, False, "1"), (False, False, "2"), (True, False, "2"),
                    (False, True, "1"), (False, True, "2")]
        for name, data in (("played.mid", played), ("band.mid", band)):
            (self.work / name).write_bytes(data)
            for performance, instruments, channels in switches:
                with self.subTest(input=name, performance=performance, instruments=instruments,
                                  channels=channels):
                    options = ["--rate", "22050", "--channels", channels]
                    options += ["--performance"] if performance else []
                    options += ["--instruments"] if instruments else []
                    expected, stderr = run_melody(self.work, name, *options)
                    self.assertIsNotNone(expected, stderr)
                    Select(self.element("channels")).select_by_value(channels)
                    for box, wanted in (("performance", performance),
                                        ("instruments", instruments)):
                        if self.element(box).is_selected() != wanted:
                            self.element(box).click()
                    self.assertTrue(self.wait_for_outcome(lambda: self.drop_file(name, data)),
                                    self.text("error-text"))
                    self.assert_same_file_as_melody(Path(name).stem + ".wav", expected, stderr)
        if ARGS.flac:  # the FLAC download of a stereo render has its two channels
            if self.element("instruments").is_selected():
                self.element("instruments").click()
            if not self.element("performance").is_selected():
                self.element("performance").click()
            flac, stderr = run_melody(self.work, "played.mid", "--rate", "22050", "--channels",
                                      "2", "--performance", output="out.flac")
            self.assertIsNotNone(flac, stderr)
            self.wait_for_outcome(lambda: self.drop_file("played.mid", played))
            Select(self.element("download-format")).select_by_value("flac")
            self.assertEqual(self.download("played.flac", len(flac)), flac)
            Select(self.element("download-format")).select_by_value("wav")
        # Back to the page's defaults for the tests that follow.
        Select(self.element("channels")).select_by_value("1")
        for box in ("performance", "instruments"):
            if self.element(box).is_selected():
                self.element(box).click()

    # ---- keyboard and screen readers ---------------------------------------

    def press(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def press_with_control(self, key):
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL).perform()

    def tab_to(self, element_id):
        """Presses Tab until `element_id` has the focus."""
        for _ in range(30):
            self.press(Keys.TAB)
            if self.driver.execute_script("return document.activeElement.id") == element_id:
                return
        self.fail(f"Tab never reaches {element_id}")

    def test_every_control_is_named_and_the_keyboard_alone_renders_and_downloads(self):
        self.open_page()
        # What a screen reader reads: every control has a name.
        named_roles = {"button", "textbox", "combobox", "checkbox", "progressbar", "image"}
        names = {}
        for node in self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]:
            role = node.get("role", {}).get("value")
            if role in named_roles and not node.get("ignored"):
                names.setdefault(role, []).append(node.get("name", {}).get("value", ""))
        self.assertNotIn("", sum(names.values(), []), names)
        self.assertIn("Score", names["textbox"])
        self.assertIn("Render", names["button"])

        score = "C 4 2\nE 4 2\nG 4 4\n"
        (self.work / "keys.txt").write_text(score)
        expected, stderr = run_melody(self.work, "keys.txt")
        self.driver.find_element(By.TAG_NAME, "body").click()
        self.tab_to("score")
        self.press_with_control("a")
        self.press(score)
        self.assertTrue(self.wait_for_outcome(lambda: self.press_with_control(Keys.ENTER)),
                        self.text("error-text"))
        self.tab_to("download")
        target = self.downloads / "untitled.wav"  # a typed score
        if target.exists():
            target.unlink()
        self.press(Keys.ENTER)
        self.assertEqual(self.wait_for_download(target, len(expected)), expected)
        self.assert_same_file_as_melody("untitled.wav", expected, stderr)

    # ---- a long render -----------------------------------------------------

    def test_the_page_answers_during_a_long_render_and_cancel_stops_it(self):
        self.open_page()
        # 800 different notes, 2300 s of sound at 512 partials: minutes of
        # work for the worker, which renders each different note once.
        names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
        self.set_score("".join(f"{names[i % 12]} {i // 12 % 9} {8 + i // 108}\n"
                               for i in range(800)))
        self.set_settings("0.25", "512")
        self.driver.execute_script(
            "window.frames_seen = 0;"
            "(function count() { window.frames_seen += 1; requestAnimationFrame(count); })();")
        self.element("render").send_keys(Keys.CONTROL, Keys.ENTER)
        self.wait(lambda: self.element("cancel").is_enabled(), message="the render did not start")
        # The main thread draws frames and answers scripts while the worker
        # renders, and the worker's progress reaches it.
        frames = self.driver.execute_script("return window.frames_seen")
        self.wait(lambda: self.driver.execute_script("return window.frames_seen") >= frames + 10,
                  message="the page stopped drawing frames")
        self.wait(lambda: float(self.element("progress").get_attribute("value") or 0) > 0,
                  message="no progress shown")
        self.assertTrue(self.element("cancel").is_enabled(), "still rendering")
        self.assertRegex(self.text("status"), r"^Rendering untitled\.txt… \d+ %$")
        # Its first notes play long before the last is rendered.
        self.wait(lambda: self.render_events() == ["sound"], message="nothing played")
        self.assertTrue(self.element("stop").is_enabled())

        self.element("cancel").click()
        self.assertEqual(self.text("status"), "Cancelled.")
        self.assertFalse(self.element("cancel").is_enabled())
        # Whatever of it had begun to play stops with it.
        self.assertFalse(self.element("stop").is_enabled())
        self.assertTrue(self.driver.execute_script("return page.playing === null"))
        self.assertFalse(self.element("progress").is_displayed())
        self.assertFalse(self.element("result").is_displayed(), "the cancelled render shows nothing")

        # A new worker renders the next score, a typed one again.
        (self.work / "short.txt").write_text("C 4 2\nE 4 2\nG 4 4\n")
        expected, stderr = run_melody(self.work, "short.txt")
        self.set_score("C 4 2\nE 4 2\nG 4 4\n")
        self.set_settings("0.25", "8")
        self.wait(lambda: self.element("render").is_enabled(), LOAD_TIMEOUT, "no new worker")
        self.render()
        self.assert_same_file_as_melody("untitled.wav", expected, stderr)

    # ---- nothing sent anywhere, and a picture ------------------------------

    def network_requests(self):
        """The URLs of every request of the page and its worker, from the
        DevTools log."""
        urls = []
        for entry in self.driver.get_log("performance"):
            event = json.loads(entry["message"])["message"]
            if event["method"] == "Network.requestWillBeSent":
                urls.append(event["params"]["request"]["url"])
        return urls

    def test_no_request_leaves_the_local_server_and_none_follows_the_load(self):
        self.network_requests()  # drops what earlier tests logged
        self.open_page()
        loaded = self.site.requests
        served = set(self.site.requests)
        self.assertIn("/melody_web.wasm", served)
        self.render()
        self.download("ode_to_joy.wav")
        self.element("stop").click()
        Select(self.element("example")).select_by_value("twinkle_chords.txt")
        self.element("render").click()
        self.element("cancel").click()
        self.wait(lambda: self.element("render").is_enabled(), LOAD_TIMEOUT, "no new worker")
        self.render()
        urls = self.network_requests()
        self.assertIn(self.site.origin + "/melody_web.wasm", urls)
        outside = [url for url in urls
                   if not url.startswith((self.site.origin + "/", "blob:", "data:"))]
        self.assertEqual(outside, [])
        self.assertEqual(self.site.requests, loaded, "requests after the page loaded")

    def test_screenshot_after_a_render_shows_the_waveform(self):
        self.open_page()
        self.element("autoplay").click()  # no cursor over the picture
        self.render()
        canvas = self.element("waveform")
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
        self.driver.execute_script("window.scrollTo(0, 0)")
        artifacts = Path(ARGS.artifacts)
        artifacts.mkdir(parents=True, exist_ok=True)
        picture = artifacts / "page-after-render.png"
        self.assertTrue(self.driver.save_screenshot(str(picture)))
        image = Image.open(picture).convert("RGB")
        scale = self.driver.execute_script("return window.devicePixelRatio")
        box = canvas.rect
        self.assertLess(box["y"] + box["height"], image.height / scale, "the waveform is in view")
        crop = image.crop(tuple(round(v * scale) for v in (
            box["x"] + 2, box["y"] + 2, box["x"] + box["width"] - 2, box["y"] + box["height"] - 2)))
        # The waveform's dark blue, #2f5fb3.
        colours = crop.getcolors(crop.width * crop.height)
        wave = sum(count for count, (r, g, b) in colours
                   if abs(r - 0x2f) < 24 and abs(g - 0x5f) < 24 and abs(b - 0xb3) < 24)
        self.assertGreater(wave, crop.width * crop.height // 10, "the waveform is drawn")
        self.assertGreater(len(colours), 2, "more than a filled box")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--site", required=True, help="the built site")
    parser.add_argument("--melody", required=True, help="the melody program")
    parser.add_argument("--examples", required=True, help="the bundled examples")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--chromedriver", default="chromedriver")
    parser.add_argument("--artifacts", required=True, help="where the screenshot goes")
    parser.add_argument("--flac", action="store_true",
                        help="the site was built with libFLAC and must offer FLAC")
    ARGS, rest = parser.parse_known_args()
    # The program runs in a directory of its own.
    ARGS.melody = str(Path(ARGS.melody).resolve())
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
