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

Every function shows its arguments to help() and inspect.signature(); a
wrong type is a TypeError naming the argument ("amount_percent must be a
number, not str"), a value out of range a ValueError.
"""

import contextlib
import json
import warnings

from . import _native, _settings
from ._native import __version__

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

    def __init__(self, message):
        super().__init__(message)


def tilt(audio, sample_rate, *, amount_percent=None, center_hz=None, algorithm=None, state=None,
         block_size=_native.DEFAULT_BLOCK_SIZE):
    """Tilts audio and returns the result as a new float32 array of the same shape.

    audio: float32 or float64 numpy array, 1-D (mono) or 2-D channels x frames
        (one or two channels), any strides.
    sample_rate: in Hz, 1000 to 768000.
    amount_percent: -20 to 20; positive raises the highs and lowers the lows.
    center_hz: 20 to 20000, where the tilt pivots.
    algorithm: "classic" or "shelving".
        None for any of these three keeps the value the state gives, or the
        processor's default (0 %, about 300 Hz, "classic").
    state: a settings document (str, as --save-state writes it, or the plug-in's
        binary state as bytes), applied before the values above.
    block_size: the block length handed to the processor, as a host would.

    The samples equal, bit for bit, the tool's 32-bit float render of the same
    settings and block size. NaN and infinite samples give the processor's
    defined safe result. The GIL is released while the audio is processed.
    """
    return _native.tilt(
        audio,
        _settings.number(sample_rate, "sample_rate"),
        amount_percent=_settings.optional(_settings.number, amount_percent, "amount_percent"),
        center_hz=_settings.optional(_settings.number, center_hz, "center_hz"),
        algorithm=_settings.optional(_settings.algorithm, algorithm, "algorithm"),
        state=state,
        block_size=_settings.whole_number(block_size, "block_size"),
    )


def _checked(native, check, name):
    """The native Processor's property `native`, whose setter first checks the value's type."""
    return property(native.fget, lambda self, value: native.fset(self, check(value, name)), doc=native.__doc__)


class Processor(_native.Processor):
    """The tilt over a stream of chunks, as a host runs the plug-in.

    Processor(sample_rate, channels=2, *, block_size=512)

    Chunks are 1-D (mono) or channels x frames float32/float64 arrays; chunks of
    any sizes give the same samples as one call for the whole. Settings changed
    before the first chunk (or after reset()) hold from the first sample;
    changed between chunks they act as host automation does in the plug-in:
    from the next chunk's first sample, Classic gliding to the new setting.
    One thread at a time: a second caller waits.
    """

    __slots__ = ()

    def __init__(self, sample_rate, channels=2, *, block_size=_native.DEFAULT_BLOCK_SIZE):
        super().__init__(_settings.number(sample_rate, "sample_rate"), _settings.whole_number(channels, "channels"),
                         block_size=_settings.whole_number(block_size, "block_size"))

    amount_percent = _checked(_native.Processor.amount_percent, _settings.number, "amount_percent")
    center_hz = _checked(_native.Processor.center_hz, _settings.number, "center_hz")
    algorithm = _checked(_native.Processor.algorithm, _settings.algorithm, "algorithm")

    def load_state(self, data):
        """Applies a settings document (str or bytes), or the plug-in's binary state (bytes).

        A document from `state` gives back these settings exactly, as they
        were set. ValueError when it is not one, and the settings stay as
        they were.
        """
        if not isinstance(data, (str, bytes, bytearray, memoryview)):
            raise TypeError(f"data must be the settings document as str or bytes, not {type(data).__name__}")
        super().load_state(data)

    def process(self, chunk):
        """Tilts the next chunk of the stream; returns a new float32 array of its shape."""
        return super().process(chunk)

    def reset(self):
        """Back to the stream's start: filters cleared, the settings kept."""
        super().reset()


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
    return _native.analyze(audio, _settings.number(sample_rate, "sample_rate"))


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
        _settings.number(sample_rate, "sample_rate"),
        reference_rate=_settings.optional(_settings.number, reference_rate, "reference_rate"),
        algorithm=_settings.optional(_settings.algorithm, algorithm, "algorithm"),
        center_hz=_settings.optional(_settings.number, center_hz, "center_hz"),
    )


def loudness(audio, sample_rate):
    """Integrated loudness (ITU-R BS.1770-4, LUFS) and true peak (dBTP) of `audio`.

    Returns {"integrated_lufs": ..., "true_peak_dbtp": ...}; both are -inf
    for audio that never rises above the gate or holds only zeros.
    """
    return _native.loudness(audio, _settings.number(sample_rate, "sample_rate"))


def _raise_for(status, problems):
    if status == 2:
        raise ValueError(_settings.in_python_terms(problems))
    raise Error(_settings.in_python_terms(problems) or f"failed with status {status}", status)


def _lines(text):
    return [line for line in text.splitlines() if line]


@_settings.takes_settings()
def render_file(input, output, **settings):
    """Renders the file `input` into the new file `output`, as `vantorel-tilt IN OUT` does.

    The output's format follows its extension; it appears only complete,
    never over an input, and replaces an existing file only with
    overwrite=True; with skip_existing=True an existing output is left as
    it is and nothing is rendered (nor save_state written). Settings, as
    the tool's options of their names (amount_percent is --amount-percent):
      {settings}
    Returns a report: {"input", "output", "messages", "warnings", "skipped"},
    "skipped" True when skip_existing found the output there. Raises
    Error with the tool's message when it refuses or fails, ValueError for
    a setting out of range; warns InputEndedEarly when the input is damaged.
    """
    checked = _settings.settings(settings)
    files = [_settings.path(input, "input"), _settings.path(output, "output")]
    status, results, problems, skipped, _ = _native.render(checked, *files)
    if status not in (0, 3):
        _raise_for(status, problems)
    report = {"input": files[0], "output": files[1], "messages": _lines(results),
              "warnings": [_settings.in_python_terms(line) for line in _lines(problems)], "skipped": skipped}
    if status == 3:
        warnings.warn(InputEndedEarly("; ".join(report["warnings"]) or f"{files[0]} ended early"), stacklevel=2)
    return report


@_settings.takes_settings(leave_out={"save_state"})
def render_files(inputs, output_dir, *, format=None, report=None, progress=None, **settings):
    """Renders every input into `output_dir` under its own name, on every core this process may use.

    As `vantorel-tilt IN... -o DIR` does: `format` ("flac", "wav", ...)
    changes the outputs' extension; the settings are render_file()'s. The
    batch is refused with Error before anything is written when the folder
    cannot be made, two inputs would share an output, an output is an input
    or (without overwrite=True or skip_existing=True) exists, or the
    reference cannot be matched. With skip_existing=True an output that
    exists is a finished one (outputs appear only complete): left as it is,
    its file not rendered, so a batch stopped part way and run again
    renders only what is missing.
    Otherwise every file is tried: returns one report per input, in order,
    {"input", "output", "outcome", "ok", "status", "messages", "warnings",
    "error", "skipped", "settings", "loudness", "seconds"}; a file that
    fails is reported there and the others still finish. "outcome" is
    "rendered", "skipped" or "failed" (then "error" says why, in the
    keywords' names), "status" the tool's exit status for the file,
    "settings" the amount_percent, center_hz and algorithm it was rendered
    with (a match's choice), "loudness" the input's and output's integrated
    loudness and true peak where keep_loudness measured them. A skipped
    file's report is ok, status 0, "skipped" True.

    report: a path where the same reports are written as JSON Lines, one
    line as each file finishes (the tool's --report; with skip_existing=True
    added to the report of the run being finished).

    progress: None, a callable, called progress(done, total, failed) in
    this thread as each file finishes or is skipped, or True for a tqdm
    bar on standard error (when tqdm is installed).
    """
    files = _settings.paths(inputs, "inputs")
    if not files:
        raise ValueError("inputs is empty")
    checked = _settings.settings(settings, format=format, report=report, output_dir=_settings.path(output_dir, "output_dir"))
    with _progress(progress, len(files)) as told:
        status, problems, outcomes = _native.render_batch(checked, files, told)
    if not outcomes:
        _raise_for(status, problems)
    return [_report(*outcome) for outcome in outcomes]


render_file.__doc__ = render_file.__doc__.replace("{settings}", _settings.described(indent=6))


@contextlib.contextmanager
def _progress(progress, total):
    """What render_files() calls as files finish, for its `progress` argument: None, the caller's
    callable, or for True a tqdm bar (none without tqdm), closed when the batch ends."""
    if progress is None or progress is False:
        yield None
        return
    if callable(progress):
        yield progress
        return
    if progress is not True:
        raise TypeError(f"progress must be None, True or a callable, not {type(progress).__name__}")
    try:
        import tqdm
    except ImportError:
        yield None
        return
    with tqdm.tqdm(total=total, unit="file", desc="rendering") as bar:
        def tell(done, total, failed):
            bar.update(done - bar.n)
            if failed:
                bar.set_postfix(failed=failed, refresh=False)
        yield tell


def _report(input, output, status, results, problems, skipped=False, record=None, worker=""):
    """One file's report dict: the tool's report line for it (--report), its words in the keywords' names."""
    report = json.loads(_native.report_line(input, output, status, results, problems, skipped, record, worker or ""))
    report["warnings"] = [_settings.in_python_terms(line) for line in report["warnings"]]
    if report["error"] is not None:
        report["error"] = _settings.in_python_terms(report["error"])
    return report
