"""render_file and render_files: the tool's own file pass, called from Python,
with its bytes, refusals and messages."""

import filecmp
import json
import os
import subprocess
import threading
import wave

import numpy as np

import pytest

import vantorel_tilt as vt
from conftest import material, run_tool, write_wav16


@pytest.fixture()
def inputs(tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    names = []
    for i, (rate, channels) in enumerate([(48000, 2), (44100, 1), (96000, 2)]):
        path = folder / f"take{i}.wav"
        write_wav16(path, material(rate, 0.6, channels, seed=i), rate)
        names.append(path)
    return names


SETTINGS = [
    ({"amount_percent": 12.0, "center_hz": 1000.0}, ["--amount-percent=12.0", "--center-hz=1000.0"], ".wav"),
    ({"amount_percent": -6.0, "algorithm": "shelving", "bits": 16, "dither": False}, ["--amount-percent=-6.0", "--algo=shelving", "--bits=16", "--no-dither"], ".wav"),
    ({"amount_percent": 4.0, "keep_loudness": True}, ["--amount-percent=4.0", "--keep-loudness"], ".flac"),
    ({"amount_percent": 8.0, "block_size": 64, "bits": 24}, ["--amount-percent=8.0", "--block=64", "--bits=24"], ".flac"),
]


@pytest.mark.parametrize("settings,options,extension", SETTINGS)
def test_render_file_writes_the_tools_bytes(tmp_path, tool, inputs, settings, options, extension):
    source = inputs[0]
    ours, theirs = tmp_path / f"ours{extension}", tmp_path / f"theirs{extension}"
    report = vt.render_file(source, ours, **settings)
    run_tool(tool, source, theirs, "-q", *options)
    assert filecmp.cmp(ours, theirs, shallow=False)
    assert report["output"] == str(ours) and report["input"] == str(source)
    if settings.get("keep_loudness"):
        assert any("LUFS" in line for line in report["messages"])


def test_render_file_refusals_are_exceptions_and_write_nothing(tmp_path, inputs):
    source = inputs[0]
    existing = tmp_path / "exists.wav"
    existing.write_bytes(b"keep me")
    cases = [
        (lambda: vt.render_file(source, existing), vt.Error, "overwrite=True"),
        (lambda: vt.render_file(source, source), vt.Error, ""),
        (lambda: vt.render_file(source, tmp_path / "x.wav", amount_percent=40), ValueError, "amount_percent"),
        (lambda: vt.render_file(source, tmp_path / "x.wav", amount_percent=float("nan")), ValueError, "amount_percent"),
        (lambda: vt.render_file(source, tmp_path / "x.wav", algorithm="linear"), ValueError, "algorithm"),
        (lambda: vt.render_file(source, tmp_path / "x.mp3", bits=16), ValueError, "bits"),
        (lambda: vt.render_file(source, tmp_path / "x.wav", loudness=True), TypeError, "loudness"),
        (lambda: vt.render_file(source, tmp_path / "x.wav", bits="16"), TypeError, "bits"),
        (lambda: vt.render_file(tmp_path / "missing.wav", tmp_path / "x.wav"), vt.Error, "missing.wav"),
        # Names that hold the tool's options keep them: only the options themselves are said as keywords.
        (lambda: vt.render_file(tmp_path / "take-yellow--to--block.wav", tmp_path / "x.wav"), vt.Error,
         str(tmp_path / "take-yellow--to--block.wav")),
        (lambda: vt.render_file(source, tmp_path / "x.wav", state=tmp_path / "missing.xml"), vt.Error, "missing.xml"),
        (lambda: vt.render_file(source, tmp_path / "no-folder" / "x.wav"), vt.Error, ""),
    ]
    for call, exception, words in cases:
        with pytest.raises(exception) as raised:
            call()
        assert words in str(raised.value)
        assert "vantorel-tilt:" not in str(raised.value)
    assert existing.read_bytes() == b"keep me"
    assert not (tmp_path / "x.wav").exists() and not (tmp_path / "x.mp3").exists()
    # Overwriting is asked for by name.
    vt.render_file(source, existing, overwrite=True, amount_percent=1.0)
    assert existing.read_bytes() != b"keep me"


def test_a_name_that_looks_like_an_option_or_a_pipe_is_a_file(tmp_path, inputs, monkeypatch):
    monkeypatch.chdir(tmp_path)
    source = tmp_path / "-"
    source.write_bytes(inputs[0].read_bytes())
    vt.render_file("-", "--amount-percent=3.wav", amount_percent=2.0)
    assert (tmp_path / "--amount-percent=3.wav").stat().st_size > 1000


def test_a_damaged_input_warns_and_keeps_what_it_had(tmp_path, inputs):
    cut = tmp_path / "cut.wav"
    data = inputs[0].read_bytes()
    cut.write_bytes(data[: len(data) // 2])
    with pytest.warns(vt.InputEndedEarly):
        report = vt.render_file(cut, tmp_path / "out.wav")
    assert report["warnings"] and (tmp_path / "out.wav").exists()


def test_render_files_equals_the_tools_batch_and_reports_each_file(tmp_path, tool, inputs):
    broken = inputs[0].parent / "broken.wav"
    broken.write_bytes(b"RIFF not audio")
    files = inputs + [broken]
    reports = vt.render_files(files, tmp_path / "ours", format="flac", amount_percent=-3.0)
    result = run_tool(tool, *files, "-o", tmp_path / "theirs", "--to", "flac", "--amount-percent=-3", "-q", check=False)
    assert result.returncode == 1
    assert [report["input"] for report in reports] == [str(path) for path in files]
    assert [report["ok"] for report in reports] == [True, True, True, False]
    assert "broken.wav" in reports[-1]["error"]
    for path in inputs:
        name = path.stem + ".flac"
        assert filecmp.cmp(tmp_path / "ours" / name, tmp_path / "theirs" / name, shallow=False)
    assert sorted(os.listdir(tmp_path / "ours")) == sorted(os.listdir(tmp_path / "theirs"))


def test_render_files_refusals(tmp_path, inputs):
    twin = tmp_path / "other"
    twin.mkdir()
    (twin / inputs[0].name).write_bytes(inputs[0].read_bytes())
    out = tmp_path / "out"
    cases = [
        (lambda: vt.render_files([inputs[0], twin / inputs[0].name], out), vt.Error, "would both be written"),
        (lambda: vt.render_files(inputs, inputs[0].parent), vt.Error, ""),
        (lambda: vt.render_files(inputs[0], out), TypeError, "list of paths"),
        (lambda: vt.render_files([], out), ValueError, "empty"),
        (lambda: vt.render_files(inputs, out, format="xyz"), ValueError, "format"),
        (lambda: vt.render_files(inputs, out, save_state=tmp_path / "s.xml"), ValueError, "save_state"),
    ]
    for call, exception, words in cases:
        with pytest.raises(exception) as raised:
            call()
        assert words in str(raised.value)
    assert not out.exists() or not os.listdir(out)


def fingerprint(path):
    """What shows a file was left alone: its identity, size, time and bytes."""
    info = os.stat(path)
    return info.st_ino, info.st_size, info.st_mtime_ns, path.read_bytes()


def test_skip_existing_renders_what_is_missing_and_leaves_the_rest(tmp_path, tool, inputs):
    out = tmp_path / "out"
    settings = {"amount_percent": 5.0, "format": "flac"}
    first = vt.render_files(inputs[:1], out, **settings)
    assert first[0]["skipped"] is False
    # A file of the user's under an output's name: kept, as any existing output is.
    (out / "take2.flac").write_bytes(b"the user's")
    kept = {name: fingerprint(out / name) for name in ("take0.flac", "take2.flac")}

    reports = vt.render_files(inputs, out, skip_existing=True, **settings)
    assert [(report["skipped"], report["ok"], report["status"]) for report in reports] == [(True, True, 0), (False, True, 0), (True, True, 0)]
    assert all(report["messages"] == report["warnings"] == [] and report["error"] is None for report in reports if report["skipped"])
    assert {name: fingerprint(out / name) for name in kept} == kept
    run_tool(tool, inputs[1], "-o", tmp_path / "theirs", "--to", "flac", "--amount-percent=5", "-q")
    assert filecmp.cmp(out / "take1.flac", tmp_path / "theirs" / "take1.flac", shallow=False)
    assert sorted(os.listdir(out)) == ["take0.flac", "take1.flac", "take2.flac"]

    # Everything there: nothing rendered, nothing touched.
    everything = {name: fingerprint(out / name) for name in os.listdir(out)}
    assert all(report["skipped"] for report in vt.render_files(inputs, out, skip_existing=True, **settings))
    assert {name: fingerprint(out / name) for name in os.listdir(out)} == everything


def test_render_file_skip_existing(tmp_path, inputs):
    existing = tmp_path / "exists.wav"
    existing.write_bytes(b"keep me")
    before = fingerprint(existing)
    report = vt.render_file(inputs[0], existing, skip_existing=True, save_state=tmp_path / "s.xml")
    assert report["skipped"] is True and report["messages"] == report["warnings"] == []
    assert fingerprint(existing) == before and not (tmp_path / "s.xml").exists()

    report = vt.render_file(inputs[0], tmp_path / "new.wav", skip_existing=True)
    assert report["skipped"] is False and (tmp_path / "new.wav").stat().st_size > 1000


def test_overwrite_and_skip_existing_together_are_a_value_error(tmp_path, inputs):
    for call in (lambda: vt.render_file(inputs[0], tmp_path / "x.wav", overwrite=True, skip_existing=True),
                 lambda: vt.render_files(inputs, tmp_path / "out", overwrite=True, skip_existing=True)):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == ("overwrite=True replaces existing files and skip_existing=True keeps them: "
                                     "give one or the other")
    assert not (tmp_path / "x.wav").exists() and not (tmp_path / "out").exists()

    # A batch refused for outputs that exist names the way to resume, in the module's words.
    vt.render_files(inputs[:1], tmp_path / "out")
    with pytest.raises(vt.Error, match=r"give overwrite=True to replace it, or skip_existing=True to keep it and render the others"):
        vt.render_files(inputs, tmp_path / "out")


# ---------------------------------------------------------------- load


def read_wav16(path):
    """A 16-bit WAV's samples as channels x frames float32 (the values / 32768), by the standard library."""
    with wave.open(str(path), "rb") as file:
        pcm = np.frombuffer(file.readframes(file.getnframes()), dtype="<i2").reshape(-1, file.getnchannels())
    return pcm.T.astype(np.float32) / np.float32(32768.0)


def test_load_gives_every_frame_in_channels_by_frames(tmp_path, tool):
    # Read back against the samples written, by layouts and by the two ways
    # a length is known: from the header, or only at the stream's end (a
    # FLAC the tool wrote into a pipe, whose header leaves it open).
    stereo, mono = material(48000, 1.3, 2, seed=3), material(44100, 0.7, 1, seed=4)
    cases = []
    for name, audio, rate in (("stereo", stereo, 48000), ("mono", mono, 44100)):
        wav = tmp_path / f"{name}.wav"
        expected = write_wav16(wav, audio, rate)
        cases.append((wav, expected, rate))
        # The same render into a file and into a pipe: the file's samples are the pipe's.
        rendered, piped = tmp_path / f"{name}-rendered.wav", tmp_path / f"{name}-piped.flac"
        run_tool(tool, wav, rendered, "-q")
        with open(piped, "wb") as out:
            subprocess.run([tool, wav, "-", "--to", "flac", "-q"], stdout=out, check=True)
        cases.append((piped, read_wav16(rendered), rate))

    for path, expected, rate in cases:
        audio, loaded_rate = vt.load(path)
        assert loaded_rate == rate, path
        assert audio.dtype == np.float32 and audio.flags["C_CONTIGUOUS"], path
        assert audio.shape == (expected.shape[1],) if expected.shape[0] == 1 else audio.shape == expected.shape, path
        np.testing.assert_array_equal(audio.reshape(expected.shape), expected, err_msg=str(path))


def test_load_of_a_damaged_file_warns_and_gives_what_it_holds(tmp_path):
    whole = tmp_path / "whole.wav"
    expected = write_wav16(whole, material(48000, 1.0, 2, seed=5), 48000)
    data = whole.read_bytes()
    cut = tmp_path / "cut.wav"
    cut.write_bytes(data[: 44 + (len(data) - 44) // 2 // 4 * 4])
    with pytest.warns(vt.InputEndedEarly):
        audio, _ = vt.load(cut)
    assert audio.shape == (2, expected.shape[1] // 2) and audio.flags["C_CONTIGUOUS"]
    np.testing.assert_array_equal(audio, expected[:, : audio.shape[1]])

    (tmp_path / "text.wav").write_text("not audio")
    with pytest.raises(ValueError):
        vt.load(tmp_path / "text.wav")


# ---------------------------------------------------------------- progress


def test_render_files_tells_its_progress(tmp_path, inputs):
    bad = tmp_path / "bad.wav"
    bad.write_text("not audio")
    files = [inputs[0], bad, inputs[1], inputs[2]]
    calls, threads = [], set()

    def progress(done, total, failed):
        calls.append((done, total, failed))
        threads.add(threading.get_ident())

    reports = vt.render_files(files, tmp_path / "out", progress=progress)
    # One call a file, in this thread, as files finish in any order.
    assert [done for done, _, _ in calls] == [1, 2, 3, 4] and {total for _, total, _ in calls} == {4}
    assert calls[-1][2] == 1 and threads == {threading.get_ident()}
    assert [report["ok"] for report in reports] == [True, False, True, True]

    # -n: the skipped files count as done.
    calls.clear()
    vt.render_files(inputs, tmp_path / "out", progress=progress, skip_existing=True)
    assert calls[-1] == (3, 3, 0)

    # A progress that raises ends the call with its exception.
    def broken(done, total, failed):
        raise RuntimeError("stop")

    with pytest.raises(RuntimeError, match="stop"):
        vt.render_files(inputs, tmp_path / "again", progress=broken)


def test_render_files_draws_tqdms_bar_when_asked(tmp_path, inputs, capsys):
    pytest.importorskip("tqdm")
    vt.render_files(inputs, tmp_path / "out", progress=True)
    assert "3/3" in capsys.readouterr().err


# ---------------------------------------------------------------- the report


def read_report(path):
    """A JSON Lines report, line by line, as any reader of JSON takes it."""
    with open(path, encoding="utf-8") as file:
        return [json.loads(line) for line in file]


def test_render_files_writes_the_reports_it_returns(tmp_path, inputs):
    bad = tmp_path / "bad.wav"
    bad.write_text("not audio")
    files = [inputs[0], bad, inputs[1]]
    report = tmp_path / "report.jsonl"
    reports = vt.render_files(files, tmp_path / "out", report=report, keep_loudness=True, amount_percent=5)

    lines = read_report(report)
    # The same reports; the file in the tool's words, the dicts in the keywords' names.
    def worded_apart(one):
        return {key: value for key, value in one.items() if key not in ("warnings", "error")}, len(one["warnings"])
    assert sorted(map(worded_apart, lines), key=lambda pair: pair[0]["input"]) == \
        sorted(map(worded_apart, reports), key=lambda pair: pair[0]["input"])
    by_input = {line["input"]: line for line in lines}
    rendered, failed = by_input[str(inputs[0])], by_input[str(bad)]
    assert (rendered["outcome"], failed["outcome"]) == ("rendered", "failed")
    assert rendered["settings"] == {"amount_percent": 5.0, "center_hz": reports[0]["settings"]["center_hz"], "algorithm": "classic"}
    assert set(rendered["loudness"]) == {"input_lufs", "input_true_peak_dbtp", "output_lufs", "output_true_peak_dbtp"}
    assert all(isinstance(value, float) for value in rendered["loudness"].values())
    assert failed["error"] and failed["settings"] is None and failed["loudness"] is None and failed["seconds"] >= 0

    # Run again with skip_existing: the report of the run it finishes is added to.
    vt.render_files(files, tmp_path / "out", report=report, skip_existing=True)
    again = read_report(report)[len(lines):]
    assert sorted(line["outcome"] for line in again) == ["failed", "skipped", "skipped"]

    # Without either, an existing report is not replaced.
    with pytest.raises(vt.Error, match="report.jsonl"):
        vt.render_files(files, tmp_path / "elsewhere", report=report)
