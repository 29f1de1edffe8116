import os
from typing import NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt

__version__: str
SAMPLE_RATE: int
MAX_WAV_SAMPLES: int
MAX_HARMONICS: int
MAX_JOBS: int
DEFAULT_UNIT: float
DEFAULT_HARMONICS: int
NOTE_DTYPE: np.dtype

Source = Union[str, os.PathLike[str], os.PathLike[bytes], bytes, bytearray, memoryview]
Samples = npt.NDArray[np.float32]

class MelodyWarning(UserWarning): ...

class Score(NamedTuple):
    notes: np.ndarray
    length: int
    dropped_percussion: int = ...
    dropped_out_of_range: int = ...

def render(source: Source, *, unit: Optional[float] = None, harmonics: int = 8,
           jobs: Optional[int] = None) -> Samples: ...
def render_text(text: str, *, unit: Optional[float] = None, harmonics: int = 8,
                jobs: Optional[int] = None) -> Samples: ...
def note(name: Union[str, int], height: int, seconds: float, *, harmonics: int = 8) -> Samples: ...
def read_score(source: Source, *, unit: Optional[float] = None) -> Score: ...
def read_midi(source: Source) -> Score: ...
def render_notes(notes: npt.ArrayLike, length: int, *, harmonics: int = 8,
                 jobs: Optional[int] = None) -> Samples: ...
def wav_bytes(samples: npt.ArrayLike) -> bytes: ...
def write_wav(path: Union[str, os.PathLike[str], os.PathLike[bytes]],
              samples: npt.ArrayLike) -> None: ...
