"""Vantorel Tilt: a tilt equaliser for numpy arrays and audio files.

Arrays follow librosa's layout: 1-D for mono, channels x frames for stereo,
float32 or float64 in, float32 out. Native code runs without the GIL.

    load(path)                                                   -> (array, rate)
    tilt(audio, sample_rate, amount_percent=12, center_hz=1000)  -> array
    Processor(sample_rate, channels=2)                           streaming
    analyze(audio, sample_rate)                                  spectral balance
    match(audio, reference, sample_rate)                         the tilt that matches
    loudness(audio, sample_rate)                                 LUFS and dBTP
    render_file(input, output, **settings)                       the tool's file pass
    render_files(inputs, output_dir, **settings)                 a batch on this machine
    vantorel_tilt.distributed.render_files(client, ...)          a batch on a Dask cluster
"""

import warnings

from . import _native, _settings
from ._native import Processor, __version__, tilt

__all__ = [
    "Error",
    "InputEndedEarly",
    "Processor",
    "__version__",
    "analyze",
    "load",
    "loudness",
    "match",
    "render_file",
    "render_files",
    "tilt",
]


class Error(Exception):
    """The tool refused or failed a render; the message is the tool's own.

    `status` is the exit status the tool would give (1: failed or refused).
    """

    def __init__(self, message, status=1):
        super().__init__(message)
        self.status = status


class InputEndedEarly(UserWarning):
    """An input ended early or was damaged; the output covers it up to there."""


def load(path):
    """An audio file's samples and rate, read as the tool reads them.

    Every format libsndfile reads (WAV, FLAC, Ogg, Opus, MP3, AIFF, ...).
    Returns (audio, sample_rate): float32, 1-D for mono, channels x frames
    otherwise, ready for tilt(). ValueError when the file cannot be read;
    warns InputEndedEarly when it ends early, with what it held.
    """
    audio, rate, problem = _native.load(_settings.path(path, "path"))
    if problem:
        warnings.warn(InputEndedEarly(f"{path}: {problem}"), stacklevel=2)
    return audio, rate


def analyze(audio, sample_rate):
    """The long-term spectral balance of `audio`: the keys of `vantorel-tilt analyze --json`.

    Third-octave band levels from 31.5 Hz to 16 kHz and the slope of the
    line through those from 50 Hz up, in dB per octave ("file" is None).
    ValueError for audio that holds no signal.
    """
    return _native.analyze(audio, float(sample_rate))


def match(audio, reference, sample_rate, *, reference_rate=None, algorithm=None, center_hz=None):
    """The tilt that brings `audio`'s balance closest to `reference`'s.

    The choice `vantorel-tilt IN --match REF --dry-run` makes, as a dict:
    amount_percent, center_hz and algorithm (pass them to tilt()), the
    slopes compared and the bands they run over, the balance error before
    and after, and at_limit with slope_short_of_reference_db_per_octave when
    the reference needs more tilt than the amount reaches. `reference_rate`
    defaults to `sample_rate`; a given `algorithm` or `center_hz` is kept,
    not chosen. ValueError when either has no slope, or none in common.
    """
    return _native.match(
        audio,
        reference,
        float(sample_rate),
        reference_rate=None if reference_rate is None else float(reference_rate),
        algorithm=algorithm,
        center_hz=None if center_hz is None else float(center_hz),
    )


def loudness(audio, sample_rate):
    """Integrated loudness (ITU-R BS.1770-4, LUFS) and true peak (dBTP) of `audio`.

    Returns {"integrated_lufs": ..., "true_peak_dbtp": ...}; both are -inf
    for audio that never rises above the gate or holds only zeros.
    """
    return _native.loudness(audio, float(sample_rate))


def _raise_for(status, problems):
    if status == 2:
        raise ValueError(_settings.in_python_terms(problems))
    raise Error(_settings.in_python_terms(problems) or f"failed with status {status}", status)


def _lines(text):
    return [line for line in text.splitlines() if line]


def render_file(input, output, **settings):
    """Renders the file `input` into the new file `output`, as `vantorel-tilt IN OUT` does.

    The output's format follows its extension; it appears only complete,
    never over an input, and replaces an existing file only with
    overwrite=True. Settings, by the tool's options:
      amount_percent, center_hz, algorithm ("classic"/"shelving"),
      state (a settings document's path), match (a reference file's path),
      keep_loudness, bits (8, 16, 24, 32), dither (True: TPDF below 24 bits),
      quality (0-10, lossy formats), block_size, save_state (a path),
      overwrite.
    Returns a report: {"input", "output", "messages", "warnings"}. Raises
    Error with the tool's message when it refuses or fails, ValueError for
    a setting out of range; warns InputEndedEarly when the input is damaged.
    """
    args = _settings.arguments(settings)
    files = [_settings.path(input, "input"), _settings.path(output, "output")]
    status, results, problems = _native.render(args + ["--"] + files)
    if status not in (0, 3):
        _raise_for(status, problems)
    report = {"input": files[0], "output": files[1], "messages": _lines(results),
              "warnings": [_settings.in_python_terms(line) for line in _lines(problems)]}
    if status == 3:
        warnings.warn(InputEndedEarly("; ".join(report["warnings"]) or f"{files[0]} ended early"), stacklevel=2)
    return report


def render_files(inputs, output_dir, *, format=None, **settings):
    """Renders every input into `output_dir` under its own name, on all cores.

    As `vantorel-tilt IN... -o DIR` does: `format` ("flac", "wav", ...)
    changes the outputs' extension; the settings are render_file()'s. The
    batch is refused with Error before anything is written when the folder
    cannot be made, two inputs would share an output, an output is an input
    or (without overwrite=True) exists, or the reference cannot be matched.
    Otherwise every file is tried: returns one report per input, in order,
    {"input", "output", "ok", "status", "messages", "warnings", "error"};
    a file that fails is reported there and the others still finish.
    """
    if isinstance(inputs, (str, bytes)) or hasattr(inputs, "__fspath__"):
        raise TypeError("inputs must be a list of paths, not a single path")
    files = [_settings.path(name, "inputs") for name in inputs]
    if not files:
        raise ValueError("inputs is empty")
    args = _settings.arguments(settings, batch_format=format)
    args += ["-o", _settings.path(output_dir, "output_dir"), "--"] + files
    status, problems, outcomes = _native.render_batch(args)
    if not outcomes:
        _raise_for(status, problems)
    return [_report(*outcome) for outcome in outcomes]


def _report(input, output, status, results, problems):
    lines = [_settings.in_python_terms(line) for line in _lines(problems)]
    failed = status not in (0, 3)
    return {
        "input": input,
        "output": output,
        "ok": not failed,
        "status": status,
        "messages": _lines(results),
        "warnings": [] if failed else lines,
        "error": "\n".join(lines) if failed else None,
    }
