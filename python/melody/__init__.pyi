import os
from typing import IO, Any, NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt

__version__: str
SAMPLE_RATE: int
MIN_SAMPLE_RATE: int
MAX_SAMPLE_RATE: int
MAX_WAV_SAMPLES: int
MAX_HARMONICS: int
MAX_JOBS: int
DEFAULT_UNIT: float
DEFAULT_HARMONICS: int
NOTE_DTYPE: np.dtype

# A path, the bytes, a binary file, or a mido.MidiFile (anything with save(file=)).
Source = Union[str, os.PathLike[str], os.PathLike[bytes], bytes, bytearray, memoryview, IO[bytes],
               Any]
Samples = npt.NDArray[np.float32]

class MelodyWarning(UserWarning): ...

class Score(NamedTuple):
    notes: np.ndarray
    length: int
    dropped_percussion: int = ...
    dropped_out_of_range: int = ...

def render(source: Source, *, unit: Optional[float] = None, harmonics: int = 8,
           jobs: Optional[int] = None, rate: int = 44100) -> Samples: ...
def render_text(text: str, *, unit: Optional[float] = None, harmonics: int = 8,
                jobs: Optional[int] = None, rate: int = 44100) -> Samples: ...
def note(name: Union[str, int], height: Optional[int] = None, seconds: Optional[float] = None, *,
         harmonics: int = 8, rate: int = 44100) -> Samples: ...
def read_score(source: Source, *, unit: Optional[float] = None, rate: int = 44100) -> Score: ...
def read_midi(source: Source, *, rate: int = 44100) -> Score: ...
def render_notes(notes: npt.ArrayLike, length: int, *, harmonics: int = 8,
                 jobs: Optional[int] = None, rate: int = 44100) -> Samples: ...
def wav_bytes(samples: npt.ArrayLike, *, rate: int = 44100) -> bytes: ...
def write_wav(path: Union[str, os.PathLike[str], os.PathLike[bytes]],
              samples: npt.ArrayLike, *, rate: int = 44100) -> None: ...
