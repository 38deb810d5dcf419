"""The module's public face as Python tools see it: every public function
and method has the signature the stub (__init__.pyi) declares, readable by
inspect, and a wrong type for any argument is a TypeError that names the
argument and the type given, whatever else was passed."""

import ast
import importlib.util
import inspect
import os

import numpy as np
import pytest

import vantorel_tilt as vt

Parameter = inspect.Parameter
STUB = os.path.join(os.path.dirname(vt.__file__), "__init__.pyi")


def _parameters(function, constructor):
    """[(name, kind, default)] of a function in the stub (a class's __init__ without its self, as
    inspect shows the class); `...` for a default it leaves unsaid."""
    args = function.args
    positional = [(arg, Parameter.POSITIONAL_ONLY) for arg in args.posonlyargs]
    positional += [(arg, Parameter.POSITIONAL_OR_KEYWORD) for arg in args.args]
    defaults = [None] * (len(positional) - len(args.defaults)) + args.defaults
    listed = [(arg.arg, kind, ast.literal_eval(default) if default else Parameter.empty)
              for (arg, kind), default in zip(positional, defaults)]
    if args.vararg:
        listed.append((args.vararg.arg, Parameter.VAR_POSITIONAL, Parameter.empty))
    listed += [(arg.arg, Parameter.KEYWORD_ONLY, ast.literal_eval(default) if default else Parameter.empty)
               for arg, default in zip(args.kwonlyargs, args.kw_defaults)]
    if args.kwarg:
        listed.append((args.kwarg.arg, Parameter.VAR_KEYWORD, Parameter.empty))
    return listed[1:] if constructor else listed


def stub_signatures():
    """Name -> parameters for every function and method the stub declares; a class's own name for its __init__."""
    declared = {}
    for node in ast.parse(open(STUB, encoding="utf-8").read()).body:
        if isinstance(node, ast.FunctionDef):
            declared[node.name] = _parameters(node, False)
        elif isinstance(node, ast.ClassDef):
            for item in node.body:
                properties = [d for d in getattr(item, "decorator_list", []) if isinstance(d, ast.Name) and d.id == "property"]
                if isinstance(item, ast.FunctionDef) and not properties:
                    constructor = item.name == "__init__"
                    declared[node.name if constructor else f"{node.name}.{item.name}"] = _parameters(item, constructor)
    return declared


def public_callables():
    """Name -> object: the package's public functions and classes, and the public methods its classes
    define (the native half's included: a method added there must show its signature too)."""
    found = {}
    for name in vt.__all__:
        thing = getattr(vt, name)
        if not callable(thing):
            continue
        found[name] = thing
        if inspect.isclass(thing):
            own = {attribute for klass in thing.__mro__ if klass.__module__.startswith("vantorel_tilt")
                   for attribute in vars(klass) if not attribute.startswith("_")}
            for attribute in sorted(own):
                member = getattr(thing, attribute)
                if callable(member):
                    found[f"{name}.{attribute}"] = member
    return found


def runtime_parameters(thing):
    return [(p.name, p.kind, p.default) for p in inspect.signature(thing).parameters.values()]


CALLABLES = public_callables()


def test_the_stub_declares_every_public_callable_and_no_other():
    assert sorted(stub_signatures()) == sorted(CALLABLES)
    assert {"tilt", "Processor", "Processor.process", "Processor.load_state", "render_files"} <= set(CALLABLES)


@pytest.mark.parametrize("name", sorted(CALLABLES))
def test_signature_is_readable_and_is_the_stubs(name):
    assert runtime_parameters(CALLABLES[name]) == stub_signatures()[name]


def test_the_stubs_settings_are_the_settings_tables():
    # The file functions' keywords, their defaults and their types are those
    # of the table the tool's options are read by (checked at build time too).
    found = importlib.util.spec_from_file_location("check_stub", os.path.join(os.path.dirname(__file__), "..", "check_stub.py"))
    check_stub = importlib.util.module_from_spec(found)
    found.loader.exec_module(check_stub)
    assert check_stub.differences(vt) == []


def test_the_cluster_batch_takes_the_one_machine_batchs_arguments_after_its_client():
    cluster_batch = pytest.importorskip("vantorel_tilt.distributed")
    expected = [("client", Parameter.POSITIONAL_OR_KEYWORD, Parameter.empty)] + runtime_parameters(vt.render_files)
    assert runtime_parameters(cluster_batch.render_files) == expected
    assert "timeout" in inspect.signature(cluster_batch.main).parameters


# Samples whose digits would show if a message printed the array.
SIGNAL = np.full((2, 4800), 0.123456, dtype=np.float32)
CHANNEL = SIGNAL[0]


def _processor_setter(name):
    def assign(value):
        setattr(vt.Processor(48000), name, value)
    return assign


# (what is called, the call with the wrong value put in, the wrong value, the whole message)
ARRAY_CASES = [
    ("tilt", lambda v: vt.tilt(v, 48000), [0.1, 0.2], "audio must be a numpy array of float32 or float64 samples, not list"),
    ("tilt", lambda v: vt.tilt(SIGNAL, v), "48000", "sample_rate must be a number, not str"),
    ("tilt", lambda v: vt.tilt(SIGNAL, 48000, amount_percent=v), "3", "amount_percent must be a number, not str"),
    ("tilt", lambda v: vt.tilt(SIGNAL, 48000, amount_percent=v), True, "amount_percent must be a number, not bool"),
    ("tilt", lambda v: vt.tilt(SIGNAL, 48000, center_hz=v), [1000], "center_hz must be a number, not list"),
    ("tilt", lambda v: vt.tilt(SIGNAL, 48000, center_hz=v), np.array([1000.0, 2000.0]), "center_hz must be a number, not ndarray"),
    ("tilt", lambda v: vt.tilt(SIGNAL, 48000, algorithm=v), 1, "algorithm must be 'classic' or 'shelving', not int"),
    ("tilt", lambda v: vt.tilt(SIGNAL, 48000, state=v), 12, "state must be the settings document as str or bytes, not int"),
    ("tilt", lambda v: vt.tilt(SIGNAL, 48000, block_size=v), 512.0, "block_size must be a whole number, not float"),
    ("tilt", lambda v: vt.tilt(SIGNAL, 48000, block_size=v), "512", "block_size must be a whole number, not str"),
    ("Processor", lambda v: vt.Processor(v), None, "sample_rate must be a number, not NoneType"),
    ("Processor", lambda v: vt.Processor(48000, v), 2.0, "channels must be a whole number, not float"),
    ("Processor", lambda v: vt.Processor(48000, block_size=v), "64", "block_size must be a whole number, not str"),
    ("Processor.amount_percent", _processor_setter("amount_percent"), "3", "amount_percent must be a number, not str"),
    ("Processor.center_hz", _processor_setter("center_hz"), None, "center_hz must be a number, not NoneType"),
    ("Processor.algorithm", _processor_setter("algorithm"), 2, "algorithm must be 'classic' or 'shelving', not int"),
    ("Processor.load_state", lambda v: vt.Processor(48000).load_state(v), 3.5, "data must be the settings document as str or bytes, not float"),
    ("Processor.process", lambda v: vt.Processor(48000).process(v), "chunk", "chunk must be a numpy array of float32 or float64 samples, not str"),
    ("match", lambda v: vt.match(v, SIGNAL, 48000), None, "audio must be a numpy array of float32 or float64 samples, not NoneType"),
    ("match", lambda v: vt.match(SIGNAL, v, 48000), (1, 2), "reference must be a numpy array of float32 or float64 samples, not tuple"),
    ("match", lambda v: vt.match(SIGNAL, SIGNAL, v), "48k", "sample_rate must be a number, not str"),
    ("match", lambda v: vt.match(SIGNAL, SIGNAL, 48000, reference_rate=v), b"44100", "reference_rate must be a number, not bytes"),
    ("match", lambda v: vt.match(SIGNAL, SIGNAL, 48000, algorithm=v), True, "algorithm must be 'classic' or 'shelving', not bool"),
    ("match", lambda v: vt.match(SIGNAL, SIGNAL, 48000, center_hz=v), "1k", "center_hz must be a number, not str"),
    ("analyze", lambda v: vt.analyze(CHANNEL, v), "44100", "sample_rate must be a number, not str"),
    ("analyze", lambda v: vt.analyze(v, 44100), "mix.wav", "audio must be a numpy array of float32 or float64 samples, not str"),
    ("loudness", lambda v: vt.loudness(SIGNAL, v), [48000], "sample_rate must be a number, not list"),
    ("load", lambda v: vt.load(v), 7, "path must be a path (str or os.PathLike), not int"),
]


@pytest.mark.parametrize("what,call,value,message", ARRAY_CASES, ids=[f"{case[0]}-{case[3].split()[0]}-{type(case[2]).__name__}"
                                                                     for case in ARRAY_CASES])
def test_a_wrong_type_names_the_argument_and_the_type(what, call, value, message):
    with pytest.raises(TypeError) as raised:
        call(value)
    assert str(raised.value) == message


# The settings the file functions share: (setting, a wrong value, the whole message).
SETTING_CASES = [
    ("amount_percent", "3", "amount_percent must be a number, not str"),
    ("center_hz", b"1000", "center_hz must be a number, not bytes"),
    ("algorithm", 0, "algorithm must be 'classic' or 'shelving', not int"),
    ("state", 12, "state must be a path (str or os.PathLike), not int"),
    ("match", 1.5, "match must be a path (str or os.PathLike), not float"),
    ("keep_loudness", 1, "keep_loudness must be True or False, not int"),
    ("bits", 16.0, "bits must be a whole number, not float"),
    ("dither", "no", "dither must be True or False, not str"),
    ("quality", "5", "quality must be a whole number, not str"),
    ("block_size", 64.5, "block_size must be a whole number, not float"),
    ("save_state", ["s.xml"], "save_state must be a path (str or os.PathLike), not list"),
    ("overwrite", "yes", "overwrite must be True or False, not str"),
]


def _file_functions():
    """(name, call(**arguments)): every function that takes the file settings, with made-up paths: a
    wrong type is said before any file is touched (and before a cluster's client is)."""
    functions = [("render_file", lambda **kw: vt.render_file("in.wav", "out.wav", **kw)),
                 ("render_files", lambda **kw: vt.render_files(kw.pop("inputs", ["in.wav"]), kw.pop("output_dir", "out"), **kw))]
    try:
        from vantorel_tilt import distributed as cluster_batch
    except ImportError:
        return functions
    return functions + [("distributed.render_files",
                         lambda **kw: cluster_batch.render_files(None, kw.pop("inputs", ["in.wav"]), kw.pop("output_dir", "out"), **kw))]


FILE_CASES = [(name, call, setting, value, message) for name, call in _file_functions()
              for setting, value, message in SETTING_CASES if not (setting == "save_state" and name != "render_file")]
FILE_CASES += [(name, call, setting, value, message) for name, call in _file_functions()[1:] for setting, value, message in [
    ("inputs", 12, "inputs must be a list of paths, not int"),
    ("inputs", [SIGNAL], "inputs must be a path (str or os.PathLike), not ndarray"),
    ("output_dir", None, "output_dir must be a path (str or os.PathLike), not NoneType"),
    ("format", 3, "format must be an extension such as 'flac', not int"),
]]
FILE_CASES += [("render_file", lambda **kw: vt.render_file(kw["input"], "out.wav"), "input", 3, "input must be a path (str or os.PathLike), not int"),
               ("render_file", lambda **kw: vt.render_file("in.wav", kw["output"]), "output", SIGNAL,
                "output must be a path (str or os.PathLike), not ndarray")]


@pytest.mark.parametrize("name,call,setting,value,message", FILE_CASES,
                         ids=[f"{case[0]}-{case[2]}" for case in FILE_CASES])
def test_a_wrong_type_for_a_file_function_names_the_argument(tmp_path, monkeypatch, name, call, setting, value, message):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError) as raised:
        call(**{setting: value})
    assert str(raised.value) == message
    assert os.listdir(tmp_path) == []


def test_values_of_the_right_types_pass_as_they_are():
    # What a number is: numpy's scalars and ints count; an int block size of numpy's too.
    expected = vt.tilt(SIGNAL, 48000, amount_percent=6.0, center_hz=1000.0, block_size=256)
    given = vt.tilt(SIGNAL, np.int64(48000), amount_percent=np.float32(6.0), center_hz=1000, block_size=np.int32(256))
    assert np.array_equal(given, expected)
    processor = vt.Processor(np.float64(48000), np.int16(2), block_size=256)
    processor.amount_percent = np.float32(6.0)
    processor.center_hz = 1000
    assert np.array_equal(processor.process(SIGNAL), expected)
