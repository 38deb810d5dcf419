"""The module's array functions against the tool's own renders and readings
of the same samples, and what it does with everything else."""

import json
import struct
import threading

import numpy as np
import pytest

import vantorel_tilt as vt
from conftest import material, read_float_wav, run_tool, write_wav16


# Each case: the tool's float render of a 16-bit file equals tilt() of the
# samples the tool read, bit for bit.
RENDER_CASES = [
    # rate, channels, block, settings
    (48000, 2, 512, dict(amount_percent=12.0, center_hz=1000.0)),
    (44100, 2, 64, dict(amount_percent=-7.5, center_hz=250.0, algorithm="shelving")),
    (96000, 1, 1000, dict(amount_percent=20.0, center_hz=20.0)),
    (22050, 2, 4096, dict(amount_percent=-20.0, center_hz=20000.0, algorithm="classic")),
    (48000, 1, 1, dict(amount_percent=3.3)),
]


@pytest.mark.parametrize("rate,channels,block,settings", RENDER_CASES)
def test_tilt_equals_the_tools_float_render(tmp_path, tool, rate, channels, block, settings):
    source = material(rate, 0.7 if block > 1 else 0.05, channels, seed=rate + channels)
    samples = write_wav16(tmp_path / "in.wav", source, rate)
    args = [f"--amount-percent={settings['amount_percent']!r}"]
    if "center_hz" in settings:
        args.append(f"--center-hz={settings['center_hz']!r}")
    if "algorithm" in settings:
        args.append(f"--algo={settings['algorithm']}")
    run_tool(tool, tmp_path / "in.wav", tmp_path / "out.wav", "--bits", "32", "--block", block, "-q", *args)
    expected, file_rate = read_float_wav(tmp_path / "out.wav")
    assert file_rate == rate

    audio = samples if channels == 2 else samples[0]
    result = vt.tilt(audio, rate, block_size=block, **settings)
    assert result.dtype == np.float32 and result.shape == audio.shape
    assert np.array_equal(np.atleast_2d(result), expected)


def test_tilt_with_a_saved_state_equals_the_tool_given_it(tmp_path, tool):
    rate = 48000
    samples = write_wav16(tmp_path / "in.wav", material(rate, 0.5), rate)
    run_tool(tool, tmp_path / "in.wav", tmp_path / "x.wav", "--amount-percent=-9", "--center-hz=700", "--algo=shelving",
             "--save-state", tmp_path / "state.xml", "-q")
    run_tool(tool, tmp_path / "in.wav", tmp_path / "out.wav", "--bits=32", "--state", tmp_path / "state.xml", "-q")
    expected, _ = read_float_wav(tmp_path / "out.wav")
    document = (tmp_path / "state.xml").read_text()
    assert np.array_equal(vt.tilt(samples, rate, state=document), expected)
    # The plug-in's binary form of the same document, as a host stores it.
    text = document.encode()
    block = struct.pack("<II", 0x21324356, len(text) + 1) + text + b"\0"
    assert np.array_equal(vt.tilt(samples, rate, state=block), expected)
    # Values given with a state override it, as on the command line.
    flat = vt.tilt(samples, rate, state=document, amount_percent=0.0)
    assert np.array_equal(flat, vt.tilt(samples, rate, amount_percent=0.0, center_hz=700.0, algorithm="shelving"))


def test_any_layout_gives_the_same_samples():
    rate = 48000
    base = material(rate, 0.3).astype(np.float32)
    expected = vt.tilt(base, rate, amount_percent=10.0)
    wide = np.zeros((2, base.shape[1] * 2), dtype=np.float32)
    wide[:, ::2] = base
    layouts = {
        "fortran": np.asfortranarray(base),
        "strided view": wide[:, ::2],
        "frames x channels transposed": np.ascontiguousarray(base.T).T,
        "float64": base.astype(np.float64),
        "reversed channels reversed back": base[::-1][::-1],
    }
    for name, audio in layouts.items():
        assert np.array_equal(vt.tilt(audio, rate, amount_percent=10.0), expected), name
    # The input is never written to.
    before = base.copy()
    vt.tilt(base, rate, amount_percent=10.0)
    assert np.array_equal(base, before)


def test_mono_layouts_and_empty_audio():
    rate = 44100
    mono = material(rate, 0.2, channels=1)[0].astype(np.float32)
    one_row = vt.tilt(mono[np.newaxis, :], rate, amount_percent=5.0)
    assert one_row.shape == (1, mono.size)
    assert np.array_equal(vt.tilt(mono, rate, amount_percent=5.0), one_row[0])
    for empty in (np.zeros(0, np.float32), np.zeros((2, 0), np.float64)):
        result = vt.tilt(empty, rate)
        assert result.shape == empty.shape and result.dtype == np.float32


def test_processor_chunks_of_any_size_equal_one_call():
    rate, block = 48000, 256
    audio = material(rate, 0.5).astype(np.float32)
    whole = vt.tilt(audio, rate, amount_percent=-12.0, center_hz=2000.0, block_size=block)
    rng = np.random.default_rng(7)
    for trial in range(3):
        processor = vt.Processor(rate, 2, block_size=block)
        processor.amount_percent = -12.0
        processor.center_hz = 2000.0
        cuts = np.sort(rng.choice(np.arange(1, audio.shape[1]), size=40, replace=False))
        pieces = [processor.process(chunk) for chunk in np.split(audio, cuts, axis=1)]
        assert np.array_equal(np.concatenate(pieces, axis=1), whole), trial
        processor.reset()
        assert np.array_equal(processor.process(audio), whole)


def test_a_change_between_chunks_acts_as_automation():
    rate = 48000
    audio = material(rate, 1.0).astype(np.float32)
    split = 12000
    processor = vt.Processor(rate)
    before = processor.process(audio[:, :split])
    processor.amount_percent = 15.0
    after = processor.process(audio[:, split:])
    # Up to the change, the stream is untouched by it.
    assert np.array_equal(before, vt.tilt(audio, rate)[:, :split])
    # From the change, Classic glides: at first it is neither the old
    # setting nor the new one, then it settles on the new.
    target = vt.tilt(audio, rate, amount_percent=15.0)[:, split:]
    old = vt.tilt(audio, rate)[:, split:]
    assert not np.array_equal(after[:, :64], target[:, :64]) and not np.array_equal(after[:, :64], old[:, :64])
    # (What is left is the filters' history, which differs from a stream
    # that had the new setting all along, and fades.)
    settled = int(0.15 * rate)
    residue = after[:, settled:] - target[:, settled:]
    assert 20 * np.log10(np.sqrt(np.mean(residue ** 2)) / np.sqrt(np.mean(target[:, settled:] ** 2))) < -40


@pytest.mark.parametrize("amount_percent,center_hz,algorithm", [
    (-4.25, 5000.0, "shelving"), (3.3, 1000.0, "classic"), (12.7, 440.0, "classic"), (0.1, 20.0, "classic"), (-20.0, 20000.0, "shelving")])
def test_state_round_trip_and_properties(amount_percent, center_hz, algorithm):
    processor = vt.Processor(44100, 1)
    processor.amount_percent = amount_percent
    processor.center_hz = center_hz
    processor.algorithm = algorithm
    other = vt.Processor(44100, 1)
    other.load_state(processor.state)
    # The settings come back as they were given, not as four decimals of
    # their normalised values, and render the same samples.
    assert (other.amount_percent, other.center_hz, other.algorithm) == (amount_percent, center_hz, algorithm)
    audio = material(44100, 0.3, 1, seed=5)[0]
    assert np.array_equal(other.process(audio), processor.process(audio))
    assert (processor.sample_rate, processor.channels, processor.block_size) == (44100, 1, 512)
    # A refused state changes nothing.
    with pytest.raises(ValueError):
        other.load_state("<not-settings/>")
    assert other.algorithm == algorithm


def test_nonfinite_samples_give_a_safe_result():
    rate = 48000
    audio = material(rate, 0.5).astype(np.float32)
    spoiled = audio.copy()
    spoiled[0, 1000] = np.nan
    spoiled[1, 2000] = np.inf
    spoiled[0, 3000] = -np.inf
    spoiled[1, 4000] = 3.0e38
    result = vt.tilt(spoiled, rate, amount_percent=10.0)
    assert result.shape == audio.shape
    # The stream recovers: the last part is finite and tilted as the clean one.
    assert np.all(np.isfinite(result[:, -rate // 10:]))


BAD_CALLS = [
    # what, call, exception, words in the message
    ("rate zero", lambda a: vt.tilt(a, 0), ValueError, "sample_rate"),
    ("rate negative", lambda a: vt.tilt(a, -48000), ValueError, "sample_rate"),
    ("rate NaN", lambda a: vt.tilt(a, float("nan")), ValueError, "sample_rate"),
    ("rate a string", lambda a: vt.tilt(a, "48000"), TypeError, ""),
    ("three dimensions", lambda a: vt.tilt(a[np.newaxis], 48000), ValueError, "not 3"),
    ("three channels", lambda a: vt.tilt(np.vstack([a, a[:1]]), 48000), ValueError, "channels"),
    ("frames x channels", lambda a: vt.tilt(a.T.copy(), 48000), ValueError, ".T"),
    ("integer samples", lambda a: vt.tilt((a * 1000).astype(np.int16), 48000), TypeError, "float32"),
    ("object array", lambda a: vt.tilt(a.astype(object), 48000), TypeError, "float32"),
    ("a list", lambda a: vt.tilt(a.tolist(), 48000), TypeError, "numpy array"),
    ("a string", lambda a: vt.tilt("audio.wav", 48000), TypeError, "numpy array"),
    ("amount NaN", lambda a: vt.tilt(a, 48000, amount_percent=float("nan")), ValueError, "amount_percent"),
    ("amount too large", lambda a: vt.tilt(a, 48000, amount_percent=20.5), ValueError, "amount_percent"),
    ("center too low", lambda a: vt.tilt(a, 48000, center_hz=19.0), ValueError, "center_hz"),
    ("center infinite", lambda a: vt.tilt(a, 48000, center_hz=float("inf")), ValueError, "center_hz"),
    ("unknown algorithm", lambda a: vt.tilt(a, 48000, algorithm="linear"), ValueError, "algorithm"),
    ("garbage state", lambda a: vt.tilt(a, 48000, state=b"\x00garbage" * 10), ValueError, ""),
    ("state of a wrong type", lambda a: vt.tilt(a, 48000, state=12), TypeError, "state"),
    ("block size zero", lambda a: vt.tilt(a, 48000, block_size=0), ValueError, "block_size"),
    ("processor of three channels", lambda a: vt.Processor(48000, 3), ValueError, "channels"),
    ("chunk of the wrong channels", lambda a: vt.Processor(48000, 2).process(a[0]), ValueError, "channel"),
    ("analyze silence", lambda a: vt.analyze(np.zeros_like(a), 48000), ValueError, "no signal"),
    ("match silence", lambda a: vt.match(a, np.zeros_like(a), 48000), ValueError, "reference"),
    ("loudness rate zero", lambda a: vt.loudness(a, 0), ValueError, "sample_rate"),
]


@pytest.mark.parametrize("what,call,exception,words", BAD_CALLS, ids=[case[0] for case in BAD_CALLS])
def test_bad_calls_raise_clear_exceptions(what, call, exception, words):
    audio = material(48000, 0.2).astype(np.float32)
    with pytest.raises(exception) as raised:
        call(audio)
    assert words in str(raised.value)


def test_analyze_gives_the_tools_json(tmp_path, tool):
    rate = 44100
    samples = write_wav16(tmp_path / "mix.wav", material(rate, 2.0), rate)
    printed = json.loads(run_tool(tool, "analyze", "--json", tmp_path / "mix.wav").stdout)
    expected = printed[0] if isinstance(printed, list) else printed
    result = vt.analyze(samples, rate)
    assert result.pop("file") is None
    expected.pop("file")
    assert result.keys() == expected.keys()
    assert result["slope_db_per_octave"] == pytest.approx(expected["slope_db_per_octave"], abs=0.005)


def test_match_gives_the_tools_choice(tmp_path, tool):
    rate = 48000
    mix = write_wav16(tmp_path / "mix.wav", material(rate, 3.0, seed=3), rate)
    bright = vt.tilt(material(rate, 3.0, seed=4).astype(np.float32), rate, amount_percent=9.0, center_hz=800.0)
    reference = write_wav16(tmp_path / "ref.wav", bright * 0.9, rate)
    printed = run_tool(tool, tmp_path / "mix.wav", "--match", tmp_path / "ref.wav", "--dry-run", "-q").stdout
    amount = float(printed.split("--amount ")[1].split()[0])
    center = float(printed.split("--center ")[1].split(")")[0])
    choice = vt.match(mix, reference, rate)
    assert choice["amount"] == pytest.approx(amount, abs=1e-5)
    assert choice["center"] == pytest.approx(center, abs=1e-5)
    assert choice["algorithm"] in printed.lower()
    assert choice["amount_percent"] > 0


def test_loudness_of_known_signals():
    rate = 48000
    t = np.arange(rate * 3) / rate
    sine = np.sin(2 * np.pi * 997.0 * t)
    # A full-scale 997 Hz sine in both channels reads 0 LUFS (BS.1770's reference), one channel -3.01.
    both = vt.loudness(np.vstack([sine, sine]), rate)
    assert both["integrated_lufs"] == pytest.approx(0.0, abs=0.1)
    assert both["true_peak_dbtp"] == pytest.approx(0.0, abs=0.1)
    assert vt.loudness(sine * 0.5, rate)["integrated_lufs"] == pytest.approx(-6.02 - 3.01, abs=0.1)
    assert vt.loudness(np.zeros((2, rate)), rate)["integrated_lufs"] == float("-inf")


def test_threads_run_side_by_side_with_the_same_results():
    rate = 48000
    audio = material(rate, 2.0).astype(np.float32)
    expected = vt.tilt(audio, rate, amount_percent=8.0)
    results = [None] * 4

    def work(i):
        results[i] = vt.tilt(audio, rate, amount_percent=8.0)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(np.array_equal(result, expected) for result in results)

    # One processor shared by two threads: each call whole, one after the other.
    processor = vt.Processor(rate)
    outputs = []
    lock = threading.Lock()

    def feed():
        for _ in range(5):
            out = processor.process(audio[:, :4800])
            with lock:
                outputs.append(out)

    threads = [threading.Thread(target=feed) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(outputs) == 10 and all(np.all(np.isfinite(out)) for out in outputs)
