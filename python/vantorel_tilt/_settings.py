"""What the module's arguments must be, and the keyword settings of the file
functions as the tool's own arguments.

A wrong type is a TypeError naming the argument and the type given, said
here before native code sees the value (it could only say that nothing
matched, with every argument's value). The offline host's settings table,
which the tool's parser reads too, gives the keywords and checks the values
(ranges, formats, combinations); its messages come back in the keywords'
names, so each rule lives in one place.
"""

import inspect
import operator
import os
import re

from . import _native

# The settings the file functions take, from the offline host's table that
# the tool's options are read by too: keyword, option, kind, default.
_TABLE = {entry["keyword"]: entry for entry in _native.SETTINGS}

# In the order help() shows them, with their defaults: None leaves the choice
# to the tool (its default, or what `state` holds). `format` is
# render_files()'s own argument, before the settings.
DEFAULTS = {keyword: {"None": None, "False": False, "True": True}[entry["default"]]
            for keyword, entry in _TABLE.items() if not entry["batch"]}
SETTINGS = frozenset(DEFAULTS)


def described(indent, leave_out=()):
    """The settings as the file functions' documentation lists them, one a line, from the table."""
    lines = []
    for keyword, entry in _TABLE.items():
        if entry["batch"] or keyword in leave_out:
            continue
        bounds = f" ({entry['must']})" if entry["kind"] in ("number", "whole_number", "algorithm") else ""
        lines.append(f"{keyword}: {entry['summary']}{bounds}")
    return ("\n" + " " * indent).join(lines).lstrip()


def _option_names():
    """The tool's words for its options (as its messages name them) and the keywords' names for them."""
    names = []
    for keyword, entry in _TABLE.items():
        option, short = entry["option"], entry["short_option"]
        if entry["kind"] == "off_flag":
            names.append((option, f"{keyword}=False"))
        elif short:
            names += [(f"{short} ({option})", f"{keyword}=True"), (option, keyword), (short, keyword)]
        else:
            names.append((option, keyword))
        if entry["kind"] == "algorithm":
            names.append(("--algo", keyword))
    return names


# Longest first, so that "--amount-percent" is not read as "--amount". An
# option is a word of its own: the "-y" inside a file name such as
# "take-yellow.wav" is not one.
_NAMES = [
    (re.compile(r"(?<![\w./-])" + re.escape(option) + r"(?![\w-])"), name)
    for option, name in sorted(_option_names(), key=lambda pair: -len(pair[0]))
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


_CHECKS = {
    "number": lambda value, name: number(value, name),
    "whole_number": lambda value, name: whole_number(value, name),
    "algorithm": lambda value, name: algorithm(value, name),
    "path": lambda value, name: path(value, name),
    "extension": lambda value, name: text(value, name, "an extension such as 'flac'"),
    "flag": lambda value, name: flag(value, name),
    "off_flag": lambda value, name: flag(value, name),
}


def settings(keywords, *, format=None, report=None, output_dir=None):
    """The native settings for `keywords` (a dict of the file functions' settings), each type
    checked here (TypeError) and each value by the offline host's table (ValueError); for a batch
    into `output_dir` (absolute), in `format`."""
    unknown = sorted(set(keywords) - SETTINGS)
    if unknown:
        raise TypeError(f"unknown setting {unknown[0]!r}; the settings are: {', '.join(sorted(SETTINGS))}")
    if format is not None:
        keywords = {**keywords, "format": format}
    if report is not None:
        keywords = {**keywords, "report": report}
    checked = {name: _CHECKS[_TABLE[name]["kind"]](value, name) for name, value in keywords.items() if value is not None}
    return _native.settings(checked, output_dir or "")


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
