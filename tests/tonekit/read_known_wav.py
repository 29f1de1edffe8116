"""Reads the files write_known_wav makes with Python's wave module, and
the two-channel one with sox too."""
import array
import math
import shutil
import subprocess
import sys
import wave

writer, path, stereo_path = sys.argv[1], sys.argv[2], sys.argv[3]
subprocess.run([writer, path, stereo_path], check=True)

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

# A note at pan 32: q = 32 + 64 - 1 = 95, so the right channel's gain is
# sin(95/126 pi/2) and the left's sin(31/126 pi/2), and their energies
# stand in the ratio of the squares.
with wave.open(stereo_path, "rb") as wav:
    assert wav.getnchannels() == 2, wav.getnchannels()
    assert wav.getsampwidth() == 2, wav.getsampwidth()
    assert wav.getframerate() == 44100, wav.getframerate()
    stereo_frames = wav.getnframes()
    both = array.array("h", wav.readframes(stereo_frames))
if sys.byteorder == "big":
    both.byteswap()
assert stereo_frames == 22050, stereo_frames
assert len(both) == 2 * stereo_frames
left_energy = sum(float(v) ** 2 for v in both[0::2])
right_energy = sum(float(v) ** 2 for v in both[1::2])
expected = (math.sin(95 / 126 * math.pi / 2) / math.sin(31 / 126 * math.pi / 2)) ** 2
ratio = right_energy / left_energy
assert abs(ratio / expected - 1) < 1e-3, (ratio, expected)
print("wave module read", stereo_frames, "frames of two channels, energy ratio",
      round(ratio, 4))

soxi = shutil.which("soxi")
if soxi is None:
    print("soxi not found: the two-channel file was read by the wave module alone")
else:
    def soxi_says(option):
        run = subprocess.run([soxi, option, stereo_path], check=True, capture_output=True, text=True)
        return run.stdout.strip()

    assert soxi_says("-c") == "2"  # channels
    assert soxi_says("-s") == "22050"  # samples a channel
    print("sox read 2 channels of 22050 samples")
