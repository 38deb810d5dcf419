"""What the module's arguments must be, and the keyword settings of the file
functions as the tool's own arguments.

A wrong type is a TypeError naming the argument and the type given, said
here before native code sees the value (it could only say that nothing
matched, with every argument's value). The tool's parser checks the
settings' values (ranges, formats, combinations) and its messages come back
in the keywords' names, so each rule lives in one place.
"""

import inspect
import operator
import os
import re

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
    "skip_existing": "-n",
}

# The settings in the order help() shows them, with their defaults: None
# leaves the choice to the tool (its default, or what `state` holds).
DEFAULTS = {
    "amount_percent": None,
    "center_hz": None,
    "algorithm": None,
    "state": None,
    "match": None,
    "keep_loudness": False,
    "bits": None,
    "dither": True,
    "quality": None,
    "block_size": None,
    "save_state": None,
    "overwrite": False,
    "skip_existing": False,
}
SETTINGS = frozenset(DEFAULTS)

# The tool's words for its options, in the keywords' names, longest first so
# that "--amount-percent" is not read as "--amount". An option is a word of
# its own: the "-y" inside a file name such as "take-yellow.wav" is not one.
_NAMES = [
    (re.compile(r"(?<![\w./-])" + re.escape(option) + r"(?![\w-])"), name)
    for option, name in sorted(
        [(option, name) for name, option in {**_NUMBERS, **_WHOLE_NUMBERS, **_PATHS, **_FLAGS}.items()]
        + [("--algo", "algorithm"), ("--no-dither", "dither=False"), ("--to", "format"), ("-y (--overwrite)", "overwrite=True"),
           ("-n (--skip-existing)", "skip_existing=True"), ("--skip-existing", "skip_existing")],
        key=lambda pair: -len(pair[0]),
    )
]


def _wrong(name, wanted, value):
    return TypeError(f"{name} must be {wanted}, not {type(value).__name__}")


def number(value, name):
    """`value` as a float: an int, a float or what converts as they do (numpy's scalars), not bool or text."""
    if not isinstance(value, bool) and (isinstance(value, (int, float)) or hasattr(value, "__float__")):
        try:
            return float(value)
        except (TypeError, ValueError):
            pass        # an array of several values, say
    raise _wrong(name, "a number", value)


def whole_number(value, name):
    """`value` as an int: what indexes a list (numpy's integers too), not bool or a float."""
    if not isinstance(value, bool):
        try:
            return operator.index(value)
        except TypeError:
            pass
    raise _wrong(name, "a whole number", value)


def flag(value, name):
    if not isinstance(value, bool):
        raise _wrong(name, "True or False", value)
    return value


def text(value, name, wanted):
    """A str, for a value the native code or the tool checks; `wanted` says which (`'classic' or 'shelving'`)."""
    if not isinstance(value, str):
        raise _wrong(name, wanted, value)
    return value


def algorithm(value, name="algorithm"):
    return text(value, name, "'classic' or 'shelving'")


def optional(check, value, name):
    """None, or what check(value, name) makes of it."""
    return None if value is None else check(value, name)


def path(value, keyword):
    try:
        name = os.fspath(value)
    except TypeError:
        raise _wrong(keyword, "a path (str or os.PathLike)", value) from None
    if isinstance(name, bytes):
        name = os.fsdecode(name)
    if not name:
        raise ValueError(f"{keyword} must not be empty")
    return os.path.abspath(name)


def paths(values, keyword):
    """A list of paths (any iterable of them), each made absolute."""
    if isinstance(values, (str, bytes)) or hasattr(values, "__fspath__"):
        raise TypeError(f"{keyword} must be a list of paths, not a single path")
    try:
        names = list(values)
    except TypeError:
        raise _wrong(keyword, "a list of paths", values) from None
    return [path(name, keyword) for name in names]


def takes_settings(*, leave_out=()):
    """Shows a function's **settings as the settings themselves, keyword-only with their defaults,
    to help() and inspect.signature(); the function still takes them as **settings."""
    def show(function):
        signature = inspect.signature(function)
        parameters = [parameter for parameter in signature.parameters.values() if parameter.kind is not parameter.VAR_KEYWORD]
        parameters += [inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=default)
                       for name, default in DEFAULTS.items() if name not in leave_out]
        function.__signature__ = signature.replace(parameters=parameters)
        return function
    return show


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
            args.append(f"{_NUMBERS[name]}={number(value, name)!r}")
        elif name in _WHOLE_NUMBERS:
            args.append(f"{_WHOLE_NUMBERS[name]}={whole_number(value, name)}")
        elif name in _PATHS:
            args.append(f"{_PATHS[name]}={path(value, name)}")
        elif name in _FLAGS:
            if flag(value, name):
                args.append(_FLAGS[name])
        elif name == "dither":
            if not flag(value, name):
                args.append("--no-dither")
        elif name == "algorithm":
            args.append(f"--algo={algorithm(value)}")
    if batch_format is not None:
        extension = text(batch_format, "format", "an extension such as 'flac'")
        args.append(f"--to={extension.lstrip('.')}")
    return args


def in_python_terms(message):
    """A message of the tool's, without its name and with the keywords' names."""
    lines = []
    for line in message.strip().splitlines():
        if line.startswith("vantorel-tilt: "):
            line = line[len("vantorel-tilt: "):]
        for option, name in _NAMES:
            line = option.sub(name, line)
        lines.append(line)
    return "\n".join(lines)
