"""One table of inputs for every host: the melody program, the Python
package and the page each read these, and each says the same of them.

A host that has a name for the input (the program, and the package for a
path) puts it first in a message; the page, which has one input, and the
package for bytes do not. "{name}" in a message stands for the input's name
as the MIDI reader quotes it ("<bytes>" for the package's bytes).
"""
import struct
from typing import NamedTuple, Optional, Tuple

# A format 0 MIDI file of 96 ticks a quarter: a drum on channel 10, a key
# below 12 and middle C, each a quarter long.
DRUMS_MIDI = bytes.fromhex(
    "4d546864 00000006 0000 0001 0060"
    "4d54726b 0000001c"
    "00 99 24 64"  # channel 10, key 36
    "00 90 05 64"  # key 5, below height 0
    "00 90 3c 64"  # middle C
    "60 80 3c 00"
    "00 89 24 00"
    "00 80 05 00"
    "00 ff 2f 00".replace(" ", ""))

# A format 0 MIDI file of what other players play and melody reads past:
# two program changes on one channel, control changes 7 and 64 (twice) and a
# pitch bend, around one middle C.
CONTROLS_MIDI = bytes.fromhex(
    "4d546864 00000006 0000 0001 0060"
    "4d54726b 00000022"
    "00 c0 05"     # program 5: the channel's first
    "00 b0 07 64"  # volume
    "00 b0 40 7f"  # sustain on
    "00 90 3c 64"  # middle C
    "30 e0 00 40"  # pitch bend
    "30 80 3c 00"
    "00 c0 07"     # program 7
    "00 b0 40 00"  # sustain off
    "00 ff 2f 00".replace(" ", ""))
IGNORED_EVENTS = ("ignored 1 program change after a channel's first, 1 pitch bend and 3 control "
                  "changes (by controller: 7 volume 1, 64 sustain 2)")

# A MIDI file that lasts a quarter note and holds no note.
SILENT_MIDI = bytes.fromhex("4d546864 00000006 0000 0001 0060 4d54726b 00000004 60 ff 2f 00"
                            .replace(" ", ""))

# The first bytes of a 16-bit mono WAV file and of a FLAC file.
WAV_HEAD = b"RIFF" + struct.pack("<I", 36) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1,
                                                                       44100, 88200, 2, 16)
FLAC_HEAD = b"fLaC\x00\x00\x00\x22" + bytes(34)

DROPPED = "dropped 1 percussion note (channel 10) and 1 note outside heights 0 to 8"


class HostInput(NamedTuple):
    name: str             # the file's name
    data: bytes
    message: Optional[str] = None  # the refusal, escaped; None: it renders
    dropped: Optional[str] = None  # what a MIDI file dropped, as the notice says it
    unit: Optional[str] = None     # a step length given with it, a notice for a MIDI file
    ignored: Tuple[str, ...] = ()  # the notices of note lines read without their rest
    events: Optional[str] = None   # what a MIDI file holds that melody does not play
    empty: Optional[str] = None    # the notice of no notes, "{result}" for the host's result


HOST_INPUTS = [
    # A bad line's message, with the bytes a terminal would act on escaped.
    HostInput("nul.txt", b"C 4 2\n\x00E 4 2\n", 'Line 2: unknown note "\\x00E"'),
    # Note names are case-sensitive; one that is a name in upper case says so.
    HostInput("lower.txt", b"C 4 1\nc 4 2\n", 'Line 2: unknown note "c"; did you mean "C"?'),
    HostInput("lower_flat.txt", b"db 4 2\n", 'Line 1: unknown note "db"; did you mean "Db"?'),
    HostInput("lower_h.txt", b"h 4 2\n", 'Line 1: unknown note "h"'),
    HostInput("latin1.txt", b"C 4 1\nR\xe9 4 1\n", 'Line 2: unknown note "R\\xe9"'),
    HostInput("bom.txt", b"C 4 1\n\xff\xfe",
              'Line 2: expected "<note> <height> <duration>", got: "\\xff\\xfe"'),
    HostInput("control.txt", b"C 4 1\nE\x01\x1b[2J 4 1\n", 'Line 2: unknown note "E\\x01\\x1b[2J"'),
    # A bad line's message quotes the line, and is cut.
    HostInput("long.txt", b"C 4 1\n" + b"H" * 300 + b" 4 1\n",
              'Line 2: unknown note "' + "H" * 178 + '..." (cut from 323 bytes)'),
    # A line longer than the reader holds is refused from its start.
    HostInput("longer.txt", b"C 4 1\n" + b"H" * 5000 + b" 4 1\n",
              'Line 2: longer than 4096 bytes before its comment: "' + "H" * 148 +
              '..." (cut from 4149 bytes)'),
    # A score whose lines end in CR alone is one line, and says so when refused.
    HostInput("old_mac.txt", b"mf\rC 4 1\r",
              'Line 1: expected "<note> <height> <duration>", got: "mf\\rC 4 1\\r"; '
              "lines end in CR only, so the file is one line"),
    # Sound given as music.
    HostInput("song.wav", WAV_HEAD, "this is WAV audio, not a score or a MIDI file"),
    HostInput("song.flac", FLAC_HEAD, "this is FLAC audio, not a score or a MIDI file"),
    # Longer than a WAV file holds: refused at that line, before the bad line after it.
    HostInput("endless.txt", b"C 4 1\nA 4 200000\nH 4 1\n",
              "Line 2: the score lasts longer than the 13.5 hours a WAV file holds"),
    # A broken MIDI file: the reader's reason and place, named once.
    HostInput("cut.mid", DRUMS_MIDI[:40], "chunk length past the end at byte 14"),
    # MIDI files that render, with what they dropped and a step length they ignore.
    HostInput("drums.mid", DRUMS_MIDI, dropped=DROPPED),
    HostInput("drums.mid", DRUMS_MIDI, dropped=DROPPED, unit="0.5"),
    HostInput("fine.txt", b"C 4 1\nR 1\nC+E+G 4 2\n"),
    # What a MIDI file holds that changes the sound elsewhere, counted; one
    # without notes.
    HostInput("controls.mid", CONTROLS_MIDI, events=IGNORED_EVENTS),
    HostInput("silent.mid", SILENT_MIDI, empty="no notes; {result} is silent"),
    # Note lines that hold more than their fields, which are read without
    # the rest: one notice a line, the rest cut and escaped, the lines past
    # the first hundred counted.
    HostInput("loose.txt", b"C 4 2.5\nC 4 1e3 # a comment\nC# 4 2 extra words \t\nE 4 1 \t\n"
              b"F 4 1 " + b"x" * 50 + b"\nG 4 1 \x1b[2J\nC+E 4 1\n",
              ignored=('Line 1: ignored the rest of the line, ".5"',
                       'Line 2: ignored the rest of the line, "e3"',
                       'Line 3: ignored the rest of the line, "extra words"',
                       'Line 5: ignored the rest of the line, "' + "x" * 40 + '..."',
                       'Line 6: ignored the rest of the line, "\\x1b[2J"')),
    HostInput("loose_lines.txt", b"C 4 1 x\n" * 102,
              ignored=tuple(f'Line {n}: ignored the rest of the line, "x"' for n in range(1, 101))
              + ("ignored the rest of 2 more lines",)),
]


def expected_message(entry, name=None, quoted_name=None):
    """The refusal as a host with the input's `name` gives it (none: a host
    without one), the MIDI reader quoting `quoted_name` (default: `name`)."""
    message = entry.message.replace("{name}", quoted_name or name or "<bytes>")
    return f"{name}: {message}" if name else message


def expected_notices(entry, name=None, unit_option=None, result="the WAV file"):
    """What a host warns of, in order, `unit_option` its name for the step
    length where the entry gives one, `result` its name for what it makes."""
    notices = [f"{name}: {notice}" if name else notice for notice in entry.ignored]
    if entry.unit is not None and unit_option is not None:
        text = f"{unit_option} does not apply to MIDI files, which give their own timing"
        notices.append(f"{text} ({name})" if name else text)
    for notice in (entry.dropped, entry.events,
                   entry.empty and entry.empty.replace("{result}", result)):
        if notice is not None:
            notices.append(f"{name}: {notice}" if name else notice)
    return notices


def entry_id(entry):
    return entry.name + (f"-unit-{entry.unit}" if entry.unit else "")
