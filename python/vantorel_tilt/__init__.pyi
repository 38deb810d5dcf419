# The public interface of vantorel_tilt, with its types; the docstrings
# (help(vantorel_tilt.tilt) and so on) say what each does. The signatures,
# defaults included, are those inspect.signature() reads from the module
# (its tests hold the two together).

import os
from typing import Any, Callable, Literal, Optional, Sequence, TypedDict, Union
import warnings

import numpy as np
import numpy.typing as npt

__version__: str

Algorithm = Literal["classic", "shelving"]
Audio = npt.NDArray[Union[np.float32, np.float64]]
PathLike = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
State = Union[str, bytes, bytearray, memoryview]

class Error(Exception):
    status: int
    def __init__(self, message: str, status: int = 1) -> None: ...

class InputEndedEarly(UserWarning):
    def __init__(self, message: str) -> None: ...

def tilt(
    audio: Audio,
    sample_rate: float,
    *,
    amount_percent: Optional[float] = None,
    center_hz: Optional[float] = None,
    algorithm: Optional[Algorithm] = None,
    state: Optional[State] = None,
    block_size: int = 512,
) -> npt.NDArray[np.float32]: ...

class Processor:
    def __init__(self, sample_rate: float, channels: int = 2, *, block_size: int = 512) -> None: ...
    amount_percent: float
    center_hz: float
    algorithm: Algorithm
    @property
    def state(self) -> str: ...
    @property
    def sample_rate(self) -> float: ...
    @property
    def channels(self) -> int: ...
    @property
    def block_size(self) -> int: ...
    def load_state(self, data: State) -> None: ...
    def process(self, chunk: Audio) -> npt.NDArray[np.float32]: ...
    def reset(self) -> None: ...

def load(path: PathLike) -> tuple[npt.NDArray[np.float32], float]: ...

def analyze(audio: Audio, sample_rate: float) -> dict[str, Any]: ...

class MatchChoice(TypedDict):
    amount_percent: float
    center_hz: float
    algorithm: Algorithm
    amount: float
    center: float
    bands: list[str]
    input_slope_db_per_octave: float
    reference_slope_db_per_octave: float
    output_slope_db_per_octave: float
    error_before_db: float
    error_after_db: float
    at_limit: bool
    slope_short_of_reference_db_per_octave: float
    negligible: bool
    kept_flat: bool
    center_clipped: bool
    level_change_db: float

def match(
    audio: Audio,
    reference: Audio,
    sample_rate: float,
    *,
    reference_rate: Optional[float] = None,
    algorithm: Optional[Algorithm] = None,
    center_hz: Optional[float] = None,
) -> MatchChoice: ...

class Loudness(TypedDict):
    integrated_lufs: float
    true_peak_dbtp: float

def loudness(audio: Audio, sample_rate: float) -> Loudness: ...

class RenderReport(TypedDict):
    input: str
    output: str
    messages: list[str]
    warnings: list[str]
    skipped: bool

class RenderedSettings(TypedDict):
    amount_percent: float
    center_hz: float
    algorithm: Algorithm

class KeptLoudness(TypedDict):
    input_lufs: Optional[float]
    input_true_peak_dbtp: Optional[float]
    output_lufs: Optional[float]
    output_true_peak_dbtp: Optional[float]

class FileReport(TypedDict):
    input: str
    output: str
    outcome: Literal["rendered", "skipped", "failed"]
    ok: bool
    status: int
    messages: list[str]
    warnings: list[str]
    error: Optional[str]
    skipped: bool
    settings: Optional[RenderedSettings]
    loudness: Optional[KeptLoudness]
    seconds: float

def render_file(
    input: PathLike,
    output: PathLike,
    *,
    amount_percent: Optional[float] = None,
    center_hz: Optional[float] = None,
    algorithm: Optional[Algorithm] = None,
    state: Optional[PathLike] = None,
    match: Optional[PathLike] = None,
    keep_loudness: bool = False,
    bits: Optional[int] = None,
    dither: bool = True,
    quality: Optional[int] = None,
    block_size: Optional[int] = None,
    save_state: Optional[PathLike] = None,
    overwrite: bool = False,
    skip_existing: bool = False,
) -> RenderReport: ...

Progress = Callable[[int, int, int], object]

def render_files(
    inputs: Sequence[PathLike],
    output_dir: PathLike,
    *,
    format: Optional[str] = None,
    report: Optional[PathLike] = None,
    progress: Union[None, bool, Progress] = None,
    amount_percent: Optional[float] = None,
    center_hz: Optional[float] = None,
    algorithm: Optional[Algorithm] = None,
    state: Optional[PathLike] = None,
    match: Optional[PathLike] = None,
    keep_loudness: bool = False,
    bits: Optional[int] = None,
    dither: bool = True,
    quality: Optional[int] = None,
    block_size: Optional[int] = None,
    overwrite: bool = False,
    skip_existing: bool = False,
) -> list[FileReport]: ...
