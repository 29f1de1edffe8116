"""Reads the file write_known_wav makes with Python's wave module."""
import array
import subprocess
import sys
import wave

writer, path = sys.argv[1], sys.argv[2]
subprocess.run([writer, path], check=True)

with wave.open(path, "rb") as wav:
    assert wav.getnchannels() == 1, wav.getnchannels()
    assert wav.getsampwidth() == 2, wav.getsampwidth()
    assert wav.getframerate() == 44100, wav.getframerate()
    assert wav.getcomptype() == "NONE"
    frames = wav.getnframes()
    data = array.array("h", wav.readframes(frames))

if sys.byteorder == "big":
    data.byteswap()
head = [0, 16383, -16383, 32767, -32767, 8191, 32767, -32767, 0, 3276]
assert frames == len(head) + 22050, frames
assert list(data[: len(head)]) == head, list(data[: len(head)])
note = data[len(head):]
assert note[0] == 0
assert max(abs(v) for v in note) == 32767
assert all(-32767 <= v <= 32767 for v in note)
print("wave module read", frames, "frames")
