"""The keyword settings of the file functions, as the tool's own arguments.

The tool's parser checks them (ranges, formats, combinations) and its
messages come back in the keywords' names, so each rule lives in one place.
"""

import operator
import os

# Keyword -> the tool's option. Numbers are written so that they parse back
# to the same double; paths made absolute, so that none reads as an option
# or as "-" (standard input or output).
_NUMBERS = {
    "amount_percent": "--amount-percent",
    "center_hz": "--center-hz",
}
_WHOLE_NUMBERS = {
    "bits": "--bits",
    "quality": "--quality",
    "block_size": "--block",
}
_PATHS = {
    "state": "--state",
    "match": "--match",
    "save_state": "--save-state",
}
_FLAGS = {
    "keep_loudness": "--keep-loudness",
    "overwrite": "-y",
}

SETTINGS = frozenset(_NUMBERS) | frozenset(_WHOLE_NUMBERS) | frozenset(_PATHS) | frozenset(_FLAGS) | {"algorithm", "dither"}

# The tool's words for its options, in the keywords' names, longest first so
# that "--amount-percent" is not read as "--amount".
_NAMES = sorted(
    [(option, name) for name, option in {**_NUMBERS, **_WHOLE_NUMBERS, **_PATHS, **_FLAGS}.items()]
    + [("--algo", "algorithm"), ("--no-dither", "dither=False"), ("--to", "format"), ("-y (--overwrite)", "overwrite=True")],
    key=lambda pair: -len(pair[0]),
)


def path(value, keyword):
    try:
        text = os.fspath(value)
    except TypeError:
        raise TypeError(f"{keyword} must be a path (str or os.PathLike), not {type(value).__name__}") from None
    if isinstance(text, bytes):
        text = os.fsdecode(text)
    if not text:
        raise ValueError(f"{keyword} must not be empty")
    return os.path.abspath(text)


def arguments(settings, batch_format=None):
    """The tool's options for `settings` (a dict of keywords)."""
    unknown = sorted(set(settings) - SETTINGS)
    if unknown:
        raise TypeError(f"unknown setting {unknown[0]!r}; the settings are: {', '.join(sorted(SETTINGS))}")

    args = []
    for name, value in settings.items():
        if value is None:
            continue
        if name in _NUMBERS:
            if isinstance(value, bool) or not isinstance(value, (int, float)) and not hasattr(value, "__float__"):
                raise TypeError(f"{name} must be a number, not {type(value).__name__}")
            args.append(f"{_NUMBERS[name]}={float(value)!r}")
        elif name in _WHOLE_NUMBERS:
            if isinstance(value, bool):
                raise TypeError(f"{name} must be a whole number, not bool")
            try:
                number = operator.index(value)
            except TypeError:
                raise TypeError(f"{name} must be a whole number, not {type(value).__name__}") from None
            args.append(f"{_WHOLE_NUMBERS[name]}={number}")
        elif name in _PATHS:
            args.append(f"{_PATHS[name]}={path(value, name)}")
        elif name in _FLAGS:
            if not isinstance(value, bool):
                raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
            if value:
                args.append(_FLAGS[name])
        elif name == "dither":
            if not isinstance(value, bool):
                raise TypeError(f"dither must be True or False, not {type(value).__name__}")
            if not value:
                args.append("--no-dither")
        elif name == "algorithm":
            if not isinstance(value, str):
                raise TypeError(f"algorithm must be 'classic' or 'shelving', not {type(value).__name__}")
            args.append(f"--algo={value}")
    if batch_format is not None:
        if not isinstance(batch_format, str):
            raise TypeError(f"format must be an extension such as 'flac', not {type(batch_format).__name__}")
        args.append(f"--to={batch_format.lstrip('.')}")
    return args


def in_python_terms(message):
    """A message of the tool's, without its name and with the keywords' names."""
    lines = []
    for line in message.strip().splitlines():
        if line.startswith("vantorel-tilt: "):
            line = line[len("vantorel-tilt: "):]
        for option, name in _NAMES:
            line = line.replace(option, name)
        lines.append(line)
    return "\n".join(lines)
