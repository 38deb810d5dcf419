"""vantorel_tilt.distributed against a real Dask cluster of worker processes on this machine.

Every batch is checked against the one-machine batch (vantorel_tilt.render_files,
and the built tool when VANTOREL_TILT names it): the same bytes, reports and words.
"""

import contextlib
import json
import logging
import os
import pty
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")

import vantorel_tilt  # noqa: E402
from vantorel_tilt import distributed as cluster_batch  # noqa: E402

RATE = 48000
TOOL = os.environ.get("VANTOREL_TILT")


# ---------------------------------------------------------------- fixtures


def write_wav(path, seconds, seed=0, channels=2):
    """16-bit PCM: a tone under noise bursts, different for every seed."""
    rng = np.random.default_rng(seed)
    frames = int(seconds * RATE)
    t = np.arange(frames) / RATE
    tone = 0.15 * np.sin(2 * np.pi * (110 + 40 * seed) * t)
    bursts = (np.sin(2 * np.pi * 3 * t) > 0.6) * 0.05 * rng.standard_normal(frames)
    audio = np.stack([tone + bursts, 0.7 * tone - bursts][:channels])
    with wave.open(str(path), "wb") as file:
        file.setnchannels(channels)
        file.setsampwidth(2)
        file.setframerate(RATE)
        file.writeframes((np.clip(audio, -1, 1) * 32767).astype("<i2").T.tobytes())
    return str(path)


def audio_files(folder, count, seconds, prefix="take"):
    folder.mkdir(parents=True, exist_ok=True)
    return [write_wav(folder / f"{prefix}{n}.wav", seconds, seed=n) for n in range(count)]


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=logging.ERROR) as local:
        yield local


@pytest.fixture(scope="module")
def client(cluster):
    with distributed.Client(cluster) as connected:
        yield connected


def entries(folder):
    """Everything in a folder, hidden names included."""
    return sorted(os.listdir(folder))


def same_bytes(a, b):
    with open(a, "rb") as first, open(b, "rb") as second:
        return first.read() == second.read()


def in_folder(report, folder, other):
    """A report as if its batch had written into `folder` instead of `other`."""
    moved = {key: value for key, value in report.items() if key not in ("worker", "seconds")}
    for key in ("output", "error"):
        if isinstance(moved[key], str):
            moved[key] = moved[key].replace(str(other), str(folder))
    for key in ("messages", "warnings"):
        moved[key] = [line.replace(str(other), str(folder)) for line in moved[key]]
    return moved


def untimed(report):
    """A report without its time, which no two runs share."""
    return {key: value for key, value in report.items() if key != "seconds"}


def assert_like_one_machine(reports, local_reports, folder, local_folder):
    assert [in_folder(report, local_folder, folder) for report in reports] == [untimed(one) for one in local_reports]
    for report, local in zip(reports, local_reports):
        if report["ok"]:
            assert same_bytes(report["output"], local["output"]), report["input"]
            assert report["worker"].startswith("tcp://")
        else:
            assert not os.path.exists(report["output"])
            assert report["worker"] is None or report["worker"].startswith("tcp://")


def truncated(path, source):
    """A WAV whose header promises more than the file holds: it ends early."""
    with open(source, "rb") as file:
        data = file.read()
    with open(path, "wb") as file:
        file.write(data[: len(data) * 2 // 3])
    return str(path)


# ---------------------------------------------------------------- render_files


def test_the_package_alone_does_not_load_dask():
    code = "import sys, vantorel_tilt; print(sorted({'dask', 'distributed'} & set(sys.modules)))"
    loaded = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert loaded.strip() == "[]"


@pytest.fixture(scope="module")
def sources(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sources")
    files = audio_files(folder, 3, 2.0)
    reference = write_wav(folder / "reference.wav", 3.0, seed=9)
    processor = vantorel_tilt.Processor(RATE)
    processor.amount_percent, processor.center_hz = -4.0, 2500.0
    state = folder / "settings.xml"
    state.write_text(processor.state)
    return {"files": files, "reference": reference, "state": str(state)}


SETTINGS = {
    "defaults": {},
    "amount, centre, shelving": {"amount_percent": -7.5, "center_hz": 650, "algorithm": "shelving"},
    "flac": {"format": "flac", "amount_percent": 3},
    "8 bits dithered": {"bits": 8, "dither": True, "amount_percent": 6},
    "keep loudness, small blocks": {"keep_loudness": True, "block_size": 37, "amount_percent": 9},
    "match": {"match": "reference"},
    "state": {"state": "state"},
}


@pytest.mark.parametrize("settings", SETTINGS.values(), ids=SETTINGS.keys())
def test_outputs_and_reports_equal_the_one_machine_batch(client, sources, tmp_path, settings):
    # "reference" and "state" stand for those files' paths.
    settings = {key: sources.get(value, value) if isinstance(value, str) else value for key, value in settings.items()}
    local = vantorel_tilt.render_files(sources["files"], tmp_path / "local", **settings)
    reports = cluster_batch.render_files(client, sources["files"], tmp_path / "cluster", **settings)

    assert_like_one_machine(reports, local, tmp_path / "cluster", tmp_path / "local")
    assert all(report["ok"] for report in reports)
    assert entries(tmp_path / "cluster") == entries(tmp_path / "local")


@pytest.mark.parametrize("in_flight", [None, 2], ids=["all at once", "two at a time"])
def test_failing_files_are_reported_and_the_others_finish(client, sources, tmp_path, monkeypatch, in_flight):
    if in_flight:
        monkeypatch.setattr(cluster_batch, "_IN_FLIGHT", in_flight)
    odd = tmp_path / "odd"
    odd.mkdir()
    (odd / "text.wav").write_text("not audio at all\n")
    inputs = [
        sources["files"][0],
        str(odd / "text.wav"),
        truncated(odd / "cut.wav", sources["files"][1]),
        str(odd / "missing.wav"),
        sources["files"][2],
    ]
    local = vantorel_tilt.render_files(inputs, tmp_path / "local", keep_loudness=True)
    reports = cluster_batch.render_files(client, inputs, tmp_path / "cluster", keep_loudness=True)

    assert_like_one_machine(reports, local, tmp_path / "cluster", tmp_path / "local")
    assert [(report["ok"], report["status"]) for report in reports] == [(True, 0), (False, 1), (True, 3), (False, 1), (True, 0)]
    assert reports[1]["error"] and reports[3]["error"] and reports[2]["warnings"]
    assert entries(tmp_path / "cluster") == ["cut.wav", "take0.wav", "take2.wav"]


def test_refusals_are_raised_before_anything_is_written(client, sources, tmp_path):
    clash = tmp_path / "other"
    clash.mkdir()
    twin = write_wav(clash / "take0.wav", 0.5, seed=5)
    unreadable = tmp_path / "reference.wav"
    unreadable.write_text("no audio")
    source_folder = os.path.dirname(sources["files"][0])
    cases = [
        # (inputs, settings, exception, words of the message)
        ([sources["files"][0], twin], {}, vantorel_tilt.Error, "would both be written to"),
        (sources["files"], {"format": "wav", "output_dir": source_folder}, vantorel_tilt.Error, re.escape(sources["files"][0])),
        (sources["files"], {"match": str(unreadable)}, vantorel_tilt.Error, "cannot match"),
        (sources["files"], {"amount_percent": 40}, ValueError, "amount_percent must be"),
        (sources["files"], {"loudness": True}, TypeError, "unknown setting 'loudness'"),
        (sources["files"][0], {}, TypeError, "list of paths"),
        ([], {}, ValueError, "empty"),
    ]
    for inputs, settings, exception, words in cases:
        folder = settings.pop("output_dir", tmp_path / "out")
        before = entries(source_folder)
        with pytest.raises(exception, match=words):
            cluster_batch.render_files(client, inputs, folder, **settings)
        assert not os.path.exists(tmp_path / "out") or entries(tmp_path / "out") == []
        assert entries(source_folder) == before

    # An existing output is kept unless the batch may replace it.
    out = tmp_path / "existing"
    out.mkdir()
    (out / "take1.wav").write_bytes(b"kept")
    with pytest.raises(vantorel_tilt.Error, match="-y|overwrite"):
        cluster_batch.render_files(client, sources["files"], out)
    assert entries(out) == ["take1.wav"] and (out / "take1.wav").read_bytes() == b"kept"

    reports = cluster_batch.render_files(client, sources["files"], out, overwrite=True)
    local = vantorel_tilt.render_files(sources["files"], tmp_path / "local")
    assert_like_one_machine(reports, local, out, tmp_path / "local")


# ---------------------------------------------------------------- dying workers


def slow_batch(tmp_path, count=6):
    """Files whose renders take a few tenths of a second each: tiny blocks are slow."""
    return audio_files(tmp_path / "long", count, 8.0), {"block_size": 4, "amount_percent": 5}


def partials(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, name) for name in names if ".partial-" in name]
    return found


def kill_a_worker_mid_render(client, folder, batch):
    """Runs `batch` in a thread; once both workers are writing, kills one. Returns (result, killed address)."""
    pids = client.run(os.getpid)
    outcome = {}

    def run():
        try:
            outcome["result"] = batch()
        except BaseException as problem:
            outcome["problem"] = problem

    thread = threading.Thread(target=run)
    thread.start()
    deadline = time.monotonic() + 60
    while len(partials(folder)) < 2 and thread.is_alive() and time.monotonic() < deadline:
        time.sleep(0.005)
    # One thread per worker: two temporary files at once are both workers mid-render.
    assert len(partials(folder)) >= 2, "the batch ended before both workers were rendering"
    address, pid = sorted(pids.items())[0]
    os.kill(pid, signal.SIGKILL)
    thread.join(120)
    assert not thread.is_alive()
    if "problem" in outcome:
        raise outcome["problem"]
    return outcome["result"], address


def lost_tasks(client, address):
    """The positions in the batch of the files the killed worker held unfinished."""
    # The worker's own topic: Dask 2022.12 cannot send the "all" topic once
    # it holds a broadcast's event (a reference sent to every worker).
    lost = set()
    for _, event in client.get_events(address):
        if event.get("action") == "remove-worker":
            lost |= {int(key.rsplit("-", 1)[1]) for key in event["processing-tasks"]}
    return lost


@pytest.mark.parametrize("grouped", [False, True], ids=["a file a task", "files in twos"])
def test_a_worker_killed_mid_batch_loses_nothing(client, tmp_path, monkeypatch, grouped):
    if grouped:
        # Each file guessed at 0.4 s of work: tasks of two files.
        monkeypatch.setattr(cluster_batch, "_FILE_SECONDS", 0.4)
        monkeypatch.setattr(cluster_batch, "_TASKS_PER_WORKER", 1)
    inputs, settings = slow_batch(tmp_path)
    folder = tmp_path / "cluster"
    reports, killed = kill_a_worker_mid_render(
        client, folder, lambda: cluster_batch.render_files(client, inputs, folder, **settings))

    lost = lost_tasks(client, killed)
    assert lost, "no task was running on the killed worker"
    assert all(reports[index]["worker"] not in (killed, None) for index in lost)
    local = vantorel_tilt.render_files(inputs, tmp_path / "local", **settings)
    assert_like_one_machine(reports, local, folder, tmp_path / "local")
    assert all(report["ok"] for report in reports)
    assert entries(folder) == entries(tmp_path / "local")


def test_a_file_given_up_by_the_cluster_is_a_failed_report(tmp_path):
    # No second chance: the files on the killed worker are given up at once.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=logging.CRITICAL,
                                  scheduler_kwargs={"allowed_failures": 0, "dashboard_address": ":0"}) as local, \
            distributed.Client(local) as strict:
        inputs, settings = slow_batch(tmp_path)
        folder = tmp_path / "cluster"
        reports, killed = kill_a_worker_mid_render(
            strict, folder, lambda: cluster_batch.render_files(strict, inputs, folder, **settings))

    failed = [report for report in reports if not report["ok"]]
    assert failed, "no file was lost with the worker"
    for report in failed:
        assert report["status"] == 1 and report["worker"] is None
        assert report["error"] == f"cannot render {report['input']}: every worker that tried it died (1 try)"
        assert not os.path.exists(report["output"])
    local = vantorel_tilt.render_files(inputs, tmp_path / "local", **settings)
    for report, one in zip(reports, local):
        assert not report["ok"] or same_bytes(report["output"], one["output"])
    assert entries(folder) == sorted(os.path.basename(report["output"]) for report in reports if report["ok"])


# ---------------------------------------------------------------- main(), the tool's --scheduler


def run_main(capsys, address, args, timeout=30):
    """The cluster batch as the tool hands it over: its command line parsed there, main() run here."""
    if not TOOL:
        pytest.skip("VANTOREL_TILT does not name the built tool")
    return run_tool([*args, "--scheduler", address, f"--scheduler-timeout={timeout}"], timeout=max(120, timeout + 60))


def run_tool(args, timeout=120):
    done = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


needs_tool = pytest.mark.skipif(not TOOL, reason="VANTOREL_TILT does not name the built tool")


def lines(text, folder):
    """The lines said, in any order (files finish in any order), `folder` named DIR."""
    return sorted(text.replace(str(folder), "DIR").splitlines())


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture
def batches(sources, tmp_path):
    """(name, inputs, options): batches with results to say, with a failing file, and quiet."""
    bad = tmp_path / "bad.wav"
    bad.write_text("not audio")
    good = sources["files"]
    return [
        ("good", good, ["--keep-loudness", "--amount-percent", "4"]),
        ("one failing", [good[0], str(bad), good[2]], ["--amount-percent=-3"]),
        ("quiet", good[:2], ["-q", "--keep-loudness"]),
    ]


def test_main_says_and_returns_what_the_batch_does(cluster, capsys, sources, tmp_path):
    address = cluster.scheduler_address
    good = sources["files"]

    status, out, err = run_main(capsys, address, [*good, "-o", tmp_path / "a", "--keep-loudness"])
    assert status == 0
    assert sorted(err.splitlines()) == sorted(f"vantorel-tilt: wrote {tmp_path / 'a' / os.path.basename(name)}" for name in good)
    assert len(out.splitlines()) == 3 and all(line.split(": ", 1)[1].startswith("Loudness kept") for line in out.splitlines())

    (tmp_path / "bad.wav").write_text("not audio")
    status, out, err = run_main(capsys, address, [good[0], tmp_path / "bad.wav", "-o", tmp_path / "b"])
    assert status == 1
    assert err.splitlines()[-1] == f"vantorel-tilt: 1 of 2 files failed; the others are in {tmp_path / 'b'}"
    assert entries(tmp_path / "b") == ["take0.wav"]
    status, out, err = run_main(capsys, address, [tmp_path / "bad.wav", "-o", tmp_path / "none"])
    assert status == 1
    assert err.splitlines()[-1] == f"vantorel-tilt: 1 of 1 files failed; nothing was written to {tmp_path / 'none'}"
    assert entries(tmp_path / "none") == []

    cases = [
        # (arguments, status, stderr)
        ([*good, "-o", tmp_path / "c", "--amount-percent", "30"], 2,
         'vantorel-tilt: --amount-percent must be a number from -20 to 20, not "30"\n'
         "Try 'vantorel-tilt --help' for more information.\n"),
        ([*good, "-o", tmp_path / "a"], 1, None),
        ([good[0], "-o", os.path.dirname(good[0])], 1, None),
    ]
    for args, expected, words in cases:
        status, out, err = run_main(capsys, address, args)
        assert (status, out) == (expected, ""), args
        assert err == words if words else err.startswith("vantorel-tilt: ") and len(err.splitlines()) == 1, err
    assert not os.path.exists(tmp_path / "c") or entries(tmp_path / "c") == []


@contextlib.contextmanager
def silent_listener():
    """A port that takes connections and never says a word, as a scheduler behind a stalled network
    or a service that is not Dask's would."""
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(64)
        yield f"tcp://127.0.0.1:{server.getsockname()[1]}"


def test_main_cannot_reach_the_scheduler(capsys, sources, tmp_path):
    folder = tmp_path / "out" / "deeper"
    with silent_listener() as silent:
        cases = [
            # (address, timeout, words of the reason)
            (f"tcp://127.0.0.1:{free_port()}", 600, "the connection was refused; is the scheduler running there?"),
            (silent, 1, "no answer within 1 s; --scheduler-timeout waits longer"),
            ("nonsense://x", 1, "unknown address scheme 'nonsense'"),
        ]
        for address, timeout, reason in cases:
            if address.startswith("tcp://"):
                status, out, err = run_main(capsys, address, [sources["files"][0], "-o", folder], timeout=timeout)
            else:
                # One the tool refuses as a usage error, handed to main() as the tool would hand it a good one.
                batch = vantorel_tilt._settings.settings({}, output_dir=str(folder))
                status = cluster_batch.main([address, batch.document(), sources["files"][0]], timeout=timeout)
                out, err = capsys.readouterr()
            assert (status, out) == (1, ""), address
            assert err.startswith(f"vantorel-tilt: cannot reach the scheduler at {address}: {reason}") and err.count("\n") == 1, err
            # Nothing was made: not the output folder, not the one above it.
            assert not (tmp_path / "out").exists()


@needs_tool
def test_the_tool_says_an_unreachable_scheduler_and_leaves_nothing(sources, tmp_path):
    refused = f"tcp://127.0.0.1:{free_port()}"
    args = [sources["files"][0], "-o", tmp_path / "out" / "deeper"]
    with silent_listener() as silent:
        cases = [
            # (address, --scheduler-timeout and its value, the reason)
            (refused, [], "the connection was refused; is the scheduler running there?"),
            # Refused is final at once: the tool does not wait the ten minutes out.
            (refused, ["--scheduler-timeout", "600"], "the connection was refused; is the scheduler running there?"),
            (silent, ["--scheduler-timeout=1.5"], "no answer within 1.5 s; --scheduler-timeout waits longer"),
            (silent, [], "no answer within 5 s; --scheduler-timeout waits longer"),
        ]
        for address, wait, reason in cases:
            started = time.monotonic()
            status, out, err = run_tool([*args, "--scheduler", address, *wait], timeout=60)
            waited = time.monotonic() - started
            assert (status, out, err) == (1, "", f"vantorel-tilt: cannot reach the scheduler at {address}: {reason}\n"), wait
            assert not (tmp_path / "out").exists(), wait
            if address == silent:
                assert waited >= (1.5 if wait else 5.0), "gave up before the time given"


@needs_tool
def test_the_tool_refuses_a_malformed_address_or_wait_as_a_usage_error(sources, tmp_path):
    good = ["--scheduler", f"tcp://127.0.0.1:{free_port()}"]
    cases = [
        # (cluster options, words of the mistake)
        (["--scheduler", "foo:bar"], '--scheduler must be tcp://HOST:PORT, tls://HOST:PORT or HOST:PORT, not "foo:bar": '
                                     "the port must be a number from 1 to 65535"),
        (["--scheduler=tcp://::1:8786"], "an IPv6 host goes in brackets"),
        (["--scheduler", "http://scheduler:8786"], "the scheme must be tcp:// or tls://"),
        (["--scheduler", "tcp://scheduler"], "the port is missing"),
        ([*good, "--scheduler-timeout", "0"], "--scheduler-timeout must be a number of seconds greater than 0"),
        ([*good, "--scheduler-timeout=-2"], "--scheduler-timeout must be a number of seconds greater than 0"),
        ([*good, "--scheduler-timeout", "5s"], "--scheduler-timeout must be a number of seconds greater than 0"),
        (["--scheduler-timeout", "5"], "--scheduler-timeout is the wait for --scheduler's cluster"),
    ]
    for options, words in cases:
        status, out, err = run_tool([sources["files"][0], "-o", tmp_path / "out", *options])
        said = err.splitlines()
        assert (status, out, len(said)) == (2, "", 2), (options, err)
        assert said[0].startswith("vantorel-tilt: ") and words in said[0], err
        assert said[1] == "Try 'vantorel-tilt --help' for more information."
        assert not (tmp_path / "out").exists()


def test_main_reads_relative_names_where_it_runs(cluster, capsys, sources, tmp_path, monkeypatch):
    # The workers were started elsewhere: they must not resolve these names themselves.
    work = tmp_path / "work"
    work.mkdir()
    for name in sources["files"][:2]:
        os.symlink(name, work / os.path.basename(name))
    os.symlink(sources["state"], work / "settings.xml")
    monkeypatch.chdir(work)
    status, _, err = run_main(capsys, cluster.scheduler_address,
                              ["take0.wav", "take1.wav", "-o", "out", "--state", "settings.xml", "--bits=24"])
    assert status == 0, err
    local = vantorel_tilt.render_files(sources["files"][:2], tmp_path / "local", state=sources["state"], bits=24)
    for report in local:
        assert same_bytes(work / "out" / os.path.basename(report["output"]), report["output"])


@needs_tool
def test_main_and_the_tool_say_the_same(cluster, capsys, batches, tmp_path):
    supports_scheduler = "--scheduler" in run_tool(["--help"])[1]
    for name, inputs, options in batches:
        one = run_tool([*inputs, "-o", tmp_path / name / "tool", *options])
        runs = []
        if supports_scheduler:
            runs.append(("handed", run_tool([*inputs, "-o", tmp_path / name / "handed", *options,
                                             "--scheduler", cluster.scheduler_address])))
        expected = (one[0], lines(one[1], tmp_path / name / "tool"), lines(one[2], tmp_path / name / "tool"))
        for folder, (status, out, err) in runs:
            words = (status, lines(out, tmp_path / name / folder), lines(err, tmp_path / name / folder))
            assert words == expected, (name, folder)
            assert entries(tmp_path / name / folder) == entries(tmp_path / name / "tool")
            for output in entries(tmp_path / name / "tool"):
                assert same_bytes(tmp_path / name / folder / output, tmp_path / name / "tool" / output)
    if not supports_scheduler:
        pytest.skip("the tool has no --scheduler")


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_stopped_main_leaves_only_finished_outputs(cluster, tmp_path, stop):
    inputs, _ = slow_batch(tmp_path)
    folder = tmp_path / "out"
    if not TOOL:
        pytest.skip("VANTOREL_TILT does not name the built tool")
    process = subprocess.Popen([TOOL, *inputs, "-o", str(folder), "--block", "4", "--scheduler", cluster.scheduler_address,
                                "--scheduler-timeout", "30"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not partials(folder) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.005)
    assert partials(folder), "the batch ended before a file was being rendered"
    process.send_signal(stop)
    out, err = process.communicate(timeout=60)

    assert process.returncode == 128 + stop, err
    written = entries(folder)
    assert len(written) < len(inputs) and not [name for name in written if name.startswith(".")]
    # The files' words, then the one line that says what became of the rest; nothing of Dask's.
    said = [line for line in err.splitlines() if line]
    assert said[-1] == f"vantorel-tilt: interrupted; {len(inputs) - len(written)} of {len(inputs)} files were not written"
    assert sorted(said[:-1]) == [f"vantorel-tilt: wrote {folder / name}" for name in written]
    # What was running when the batch stopped finishes on its worker and must not appear now.
    time.sleep(1.5)
    assert entries(folder) == written
    vantorel_tilt.render_files(inputs, tmp_path / "local", block_size=4)
    for name in written:
        assert same_bytes(folder / name, tmp_path / "local" / name)


# ---------------------------------------------------------------- a worker that does not see this machine's files


NOBODY = 65534


@pytest.fixture(scope="module")
def shared():
    """Storage this process and a worker running as `nobody` both reach (pytest's folders are root's
    alone), with parts only this process sees: what a worker on a machine that lacks a mount sees."""
    if not hasattr(os, "geteuid") or os.geteuid() != 0 or not shutil.which("setpriv"):
        pytest.skip("a worker with another view of the files is started as another user: needs root and setpriv")
    root = tempfile.mkdtemp(prefix="vantorel-shared-")
    try:
        folders = {name: os.path.join(root, name) for name in ("in", "hidden", "home", "site")}
        for name, folder in folders.items():
            os.mkdir(folder)
        os.chmod(root, 0o755)
        os.chmod(folders["in"], 0o755)
        os.chmod(folders["site"], 0o755)
        os.chmod(folders["home"], 0o777)
        os.chmod(folders["hidden"], 0o700)
        files = {
            "inputs": [write_wav(os.path.join(folders["in"], f"take{n}.wav"), 1.0, seed=n) for n in range(2)],
            "hidden_input": write_wav(os.path.join(folders["hidden"], "take9.wav"), 1.0, seed=9),
            "state": os.path.join(folders["hidden"], "settings.xml"),
        }
        with open(files["state"], "w") as file:
            file.write(vantorel_tilt.Processor(RATE).state)
        for name in files["inputs"]:
            os.chmod(name, 0o644)
        # The worker imports the package from here, whoever may read the build.
        shutil.copytree(os.path.dirname(vantorel_tilt.__file__), os.path.join(folders["site"], "vantorel_tilt"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        yield dict(root=root, **folders, **files)
    finally:
        shutil.rmtree(root, ignore_errors=True)


@pytest.fixture(scope="module")
def blind(shared):
    """A scheduler and its one worker, a dask-worker process running as `nobody`: (client, the worker's address)."""
    with distributed.LocalCluster(n_workers=0, processes=True, dashboard_address=None, silence_logs=logging.ERROR,
                                  scheduler_kwargs={"dashboard_address": ":0"}) as local, \
            distributed.Client(local) as client:
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": shared["home"], "PYTHONPATH": shared["site"],
                       "PYTHONDONTWRITEBYTECODE": "1"}
        # Started in a folder of its own: the checkout's may be closed to
        # `nobody` (a clone in a folder of mode 700), and Python reads its
        # working folder at start.
        with open(os.path.join(shared["home"], "worker.log"), "w") as log:
            worker = subprocess.Popen(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                       sys.executable, "-m", "distributed.cli.dask_worker", local.scheduler_address,
                                       "--nthreads", "1", "--no-dashboard", "--local-directory", shared["home"]],
                                      env=environment, cwd=shared["home"], stdout=log, stderr=subprocess.STDOUT)
        try:
            try:
                client.wait_for_workers(1, timeout=120)
            except Exception:
                raise AssertionError("the worker did not join:\n" + open(os.path.join(shared["home"], "worker.log")).read())
            yield client, next(iter(client.scheduler_info()["workers"]))
        finally:
            worker.terminate()
            worker.wait(60)


@contextlib.contextmanager
def open_to_everyone():
    """This process is root and the worker is not: what the batch makes here (its staging folder) must
    be open to both, as it is on shared storage where client and workers are the same user."""
    previous = os.umask(0)
    try:
        yield
    finally:
        os.umask(previous)


def cannot_see(worker, path, folder):
    return (f"the worker at {worker} cannot see {path}; "
            f"every worker must see the inputs and {folder} at the same paths as this machine")


def test_a_file_the_worker_cannot_see_is_said_as_such(blind, shared, tmp_path):
    client, worker = blind
    missing = os.path.join(shared["in"], "missing.wav")
    cases = [
        # (inputs, settings, for each file the path its worker cannot see, or None: as this machine's batch)
        ([shared["inputs"][0], shared["hidden_input"], missing, shared["inputs"][1]], {}, [None, shared["hidden_input"], None, None]),
        (shared["inputs"], {"state": shared["state"]}, [shared["state"]] * 2),
    ]
    for number, (inputs, settings, unseen) in enumerate(cases):
        out = os.path.join(shared["root"], f"out-{number}")
        with open_to_everyone():
            os.mkdir(out, 0o777)
            reports = cluster_batch.render_files(client, inputs, out, **settings)
        local = vantorel_tilt.render_files(inputs, tmp_path / str(number), **settings)

        assert all(report["worker"] == worker for report in reports)
        for report, one, path in zip(reports, local, unseen):
            if path:
                assert (report["ok"], report["error"]) == (False, cannot_see(worker, path, out))
            else:
                # A file missing here too is missing, in the tool's words; the others are written as here.
                assert in_folder(report, tmp_path / str(number), out) == untimed(one)
                assert not report["ok"] or same_bytes(report["output"], one["output"])
        assert entries(out) == sorted(os.path.basename(report["output"]) for report in reports if report["ok"])


@needs_tool
def test_the_tool_says_a_worker_cannot_see_the_output_folder(blind, shared):
    client, worker = blind
    out = os.path.join(shared["hidden"], "out")
    status, stdout, stderr = run_tool([*shared["inputs"], "-o", out, "--scheduler", client.scheduler.address])
    assert (status, stdout) == (1, "")
    said = stderr.splitlines()
    assert sorted(said[:-1]) == [f"vantorel-tilt: {os.path.basename(name)}: {cannot_see(worker, out, out)}"
                                 for name in shared["inputs"]]
    assert said[-1] == f"vantorel-tilt: 2 of 2 files failed; nothing was written to {out}"
    assert entries(out) == []


# ---------------------------------------------------------------- a batch run again (skip_existing, the tool's -n)


def outputs(folder):
    """The outputs in a folder (none while it is not there yet)."""
    return [name for name in entries(folder) if not name.startswith(".")] if os.path.isdir(folder) else []


def fingerprints(folder, names):
    """What shows files were left alone: identity, size, time and bytes."""
    found = {}
    for name in names:
        info = os.stat(os.path.join(folder, name))
        with open(os.path.join(folder, name), "rb") as file:
            found[name] = (info.st_ino, info.st_size, info.st_mtime_ns, file.read())
    return found


def test_a_batch_whose_client_was_killed_is_finished_by_skip_existing(cluster, client, tmp_path):
    inputs, settings = slow_batch(tmp_path, count=8)
    folder = tmp_path / "out"
    if not TOOL:
        pytest.skip("VANTOREL_TILT does not name the built tool")
    process = subprocess.Popen([TOOL, *inputs, "-o", str(folder), "--block", "4", "--amount-percent", "5", "-q",
                                "--scheduler", cluster.scheduler_address, "--scheduler-timeout", "30"])
    deadline = time.monotonic() + 60
    while not (outputs(folder) and partials(folder)) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.005)
    process.kill()
    process.wait(30)
    killed = [name for name in entries(folder) if name.startswith(".vantorel-tilt-batch-")]
    assert killed, "the killed client left no staging folder"
    assert 0 < len(outputs(folder)) < len(inputs), "the batch was not killed part way"

    # Beside it: the staging folder of a batch that is running (its lock held
    # here) and one without a lock, as an older version left them.
    running, lock = cluster_batch._make_staging(str(folder))
    os.mkdir(folder / ".vantorel-tilt-batch-older")
    try:
        # What the killed client's tasks still running put in place settles first.
        time.sleep(2)
        there = outputs(folder)
        before = fingerprints(folder, there)

        reports = cluster_batch.render_files(client, inputs, folder, skip_existing=True, **settings)

        assert all(report["ok"] for report in reports)
        assert [report["skipped"] for report in reports] == [os.path.basename(report["output"]) in there for report in reports]
        assert all(report["worker"] is None for report in reports if report["skipped"])
        assert fingerprints(folder, there) == before
        local = vantorel_tilt.render_files(inputs, tmp_path / "local", **settings)
        for report, one in zip(reports, local):
            assert same_bytes(report["output"], one["output"])
        assert entries(folder) == sorted(outputs(tmp_path / "local") + [os.path.basename(running), ".vantorel-tilt-batch-older"])
        assert partials(folder) == []
    finally:
        os.close(lock)
        shutil.rmtree(running)

    # Everything there: no task at all, nothing touched.
    before = fingerprints(folder, outputs(folder))
    reports = cluster_batch.render_files(client, inputs, folder, skip_existing=True, **settings)
    assert all(report["skipped"] and report["worker"] is None for report in reports)
    assert fingerprints(folder, outputs(folder)) == before
    assert entries(folder) == sorted(outputs(folder) + [".vantorel-tilt-batch-older"])


def test_a_task_that_finds_its_output_there_skips_it(client, sources, tmp_path):
    # As when a try put the file in place on a worker that died before saying so.
    folder = tmp_path / "out"
    folder.mkdir()
    (folder / "take1.wav").write_bytes(b"put there by a try that died")
    batch = vantorel_tilt._settings.settings({"skip_existing": True}, output_dir=str(folder))
    files = [(1, sources["files"][1], str(folder / "take1.wav"))]
    results, worker = client.submit(cluster_batch._render_group, batch, None, files, str(folder / "group-1"),
                                    pure=False).result()
    assert results == [(1, 0, "", "", None, True, None, None)] and worker.startswith("tcp://")
    assert (folder / "take1.wav").read_bytes() == b"put there by a try that died"


def test_a_task_tried_again_keeps_what_a_dead_try_finished(client, sources, tmp_path):
    # A try that died after its first file: the next takes that file as it
    # was left, words and samples, and renders only the rest.
    folder = tmp_path / "out"
    staging = folder / ".vantorel-tilt-batch-test" / "group-0"
    staging.mkdir(parents=True)
    batch = vantorel_tilt._settings.settings({"amount_percent": 4.0}, output_dir=str(folder))
    files = [(index, name, str(folder / os.path.basename(name))) for index, name in enumerate(sources["files"])]
    first, _ = client.submit(cluster_batch._render_group, batch, None, files[:1], str(staging), pure=False).result()
    staged = first[0][6]
    before = os.stat(staged).st_ino
    results, _ = client.submit(cluster_batch._render_group, batch, None, files, str(staging), pure=False).result()
    assert results[0] == first[0] and os.stat(staged).st_ino == before
    assert [result[1] for result in results] == [0] * len(files) and all(os.path.exists(result[6]) for result in results)
    local = vantorel_tilt.render_files(sources["files"], tmp_path / "local", amount_percent=4.0)
    for result, one in zip(results, local):
        assert same_bytes(result[6], one["output"])


def test_short_files_go_many_to_a_task(client, tmp_path):
    inputs = audio_files(tmp_path / "short", 40, 0.05)
    renders = [(name, str(tmp_path / "out" / os.path.basename(name)), False) for name in inputs]
    groups = cluster_batch._groups(list(range(len(inputs))), renders, client)
    assert [index for group in groups for index in group] == list(range(len(inputs)))
    # Several tasks for each of the two workers, each of several files.
    assert 2 * 2 <= len(groups) <= 2 * cluster_batch._TASKS_PER_WORKER + 2 and all(len(group) > 1 for group in groups)
    reports = cluster_batch.render_files(client, inputs, tmp_path / "out", amount_percent=3)
    local = vantorel_tilt.render_files(inputs, tmp_path / "local", amount_percent=3)
    assert_like_one_machine(reports, local, tmp_path / "out", tmp_path / "local")


def test_the_reference_is_analysed_once_by_this_machine(blind, shared, tmp_path):
    # The worker cannot read the reference: the batch matches with the
    # analysis made here, and gives the bytes of this machine's batch.
    client, worker = blind
    reference = write_wav(os.path.join(shared["hidden"], "reference.wav"), 2.0, seed=7)
    out = os.path.join(shared["root"], "matched")
    with open_to_everyone():
        os.mkdir(out, 0o777)
        reports = cluster_batch.render_files(client, shared["inputs"], out, match=reference)
    local = vantorel_tilt.render_files(shared["inputs"], tmp_path / "local", match=reference)
    assert all(report["ok"] and report["worker"] == worker for report in reports), reports
    for report, one in zip(reports, local):
        assert in_folder(report, tmp_path / "local", out) == untimed(one)
        assert same_bytes(report["output"], one["output"])


def test_overwrite_with_skip_existing_is_a_value_error(client, sources, tmp_path):
    with pytest.raises(ValueError, match="overwrite=True replaces existing files and skip_existing=True keeps them"):
        cluster_batch.render_files(client, sources["files"], tmp_path / "out", overwrite=True, skip_existing=True)
    assert not (tmp_path / "out").exists()


@needs_tool
def test_main_and_the_tool_say_the_same_of_a_batch_run_again(cluster, capsys, sources, tmp_path):
    good = sources["files"]
    options = ["-n", "--amount-percent", "4"]
    runs = {}
    for name in ("tool", "main", "handed"):
        vantorel_tilt.render_files(good[:1], tmp_path / name, amount_percent=4)
    runs["tool"] = run_tool([*good, "-o", tmp_path / "tool", *options])
    runs["main"] = run_main(capsys, cluster.scheduler_address, [*good, "-o", tmp_path / "main", *options])
    runs["handed"] = run_tool([*good, "-o", tmp_path / "handed", *options, "--scheduler", cluster.scheduler_address])

    status, out, err = runs["tool"]
    assert status == 0
    assert err.splitlines()[-1] == "vantorel-tilt: 3 files: 2 rendered, 1 skipped, 0 failed"
    assert f"vantorel-tilt: skipped {tmp_path / 'tool' / 'take0.wav'}: it exists" in err.splitlines()
    for name, (status, out, err) in runs.items():
        folder = tmp_path / name
        assert (status, lines(out, folder), lines(err, folder)) == \
            (runs["tool"][0], lines(runs["tool"][1], tmp_path / "tool"), lines(runs["tool"][2], tmp_path / "tool")), name
        assert entries(folder) == entries(tmp_path / "tool")
        for output in entries(folder):
            assert same_bytes(folder / output, tmp_path / "tool" / output)

    status, out, err = run_tool([*good, "-o", tmp_path / "handed", "-y", "-n", "--scheduler", cluster.scheduler_address])
    assert (status, out) == (2, "") and err.splitlines()[1] == "Try 'vantorel-tilt --help' for more information."


def on_a_terminal(args):
    """The tool run with its standard error on a terminal (a pseudo-terminal): (status, what it drew there)."""
    leader, follower = pty.openpty()
    try:
        process = subprocess.Popen([TOOL, *map(str, args)], stdout=subprocess.DEVNULL, stderr=follower)
        os.close(follower)
        drawn = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:         # the terminal closed with the process
                break
            if not chunk:
                break
            drawn += chunk
        return process.wait(120), drawn.decode(errors="replace")
    finally:
        os.close(leader)


@needs_tool
def test_the_cluster_batch_draws_the_local_batchs_bar(cluster, sources, tmp_path):
    for name, extra in (("local", []), ("cluster", ["--scheduler", cluster.scheduler_address])):
        status, drawn = on_a_terminal([*sources["files"], "-o", tmp_path / name, "--amount-percent", "2", *extra])
        assert status == 0, drawn
        # Files done of the total, drawn between the files' words and cleared at the end.
        assert re.search(r"\[[#.]+\] [0-3] of 3 files", drawn), drawn
        assert drawn.count("vantorel-tilt: wrote") == 3


def test_the_cluster_batch_tells_its_progress(client, sources, tmp_path):
    calls = []
    reports = cluster_batch.render_files(client, sources["files"], tmp_path / "out",
                                         progress=lambda done, total, failed: calls.append((done, total, failed)))
    assert all(report["ok"] for report in reports)
    assert calls == [(1, 3, 0), (2, 3, 0), (3, 3, 0)]


def read_report(path):
    with open(path, encoding="utf-8") as file:
        return [json.loads(line) for line in file]


@needs_tool
def test_the_cluster_batch_reports_what_the_local_batch_reports(cluster, batches, tmp_path):
    for name, inputs, options in batches:
        lines = {}
        for where, extra in (("local", []), ("cluster", ["--scheduler", cluster.scheduler_address])):
            folder = tmp_path / name / where
            run_tool([*inputs, "-o", folder, "--report", tmp_path / name / f"{where}.jsonl", *options, *extra])
            lines[where] = sorted((in_folder(line, tmp_path / name / "local", folder) for line in
                                   read_report(tmp_path / name / f"{where}.jsonl")), key=lambda line: line["input"])
        assert lines["cluster"] == [untimed(line) for line in lines["local"]], name
        assert len(lines["local"]) == len(inputs)


@needs_tool
def test_a_killed_batch_leaves_a_report_of_what_it_finished(tmp_path):
    inputs, _ = slow_batch(tmp_path, count=8)
    folder, report = tmp_path / "out", tmp_path / "report.jsonl"
    # On two cores, whatever the machine has, the batch renders two files at
    # a time: with a render for each of its cores it would finish all eight
    # at once, before it could be killed part way.
    two = set(sorted(os.sched_getaffinity(0))[:2])
    process = subprocess.Popen([TOOL, *inputs, "-o", str(folder), "--report", str(report), "--block", "4", "-q"],
                               preexec_fn=lambda: os.sched_setaffinity(0, two))
    deadline = time.monotonic() + 60
    while (not report.exists() or report.read_bytes().count(b"\n") < 2) and process.poll() is None \
            and time.monotonic() < deadline:
        time.sleep(0.005)
    process.kill()
    process.wait(30)

    finished = read_report(report)      # every line whole
    assert 0 < len(finished) < len(inputs), "the batch was not killed part way"
    assert all(line["outcome"] == "rendered" and os.path.exists(line["output"]) for line in finished)

    # Finished with -n: its lines follow, one for every input, skipped where
    # the killed run had finished it (reported or not before it died).
    status, _, err = run_tool([*inputs, "-o", folder, "--report", report, "--block", "4", "-n", "-q"])
    assert status == 0, err
    again = read_report(report)[len(finished):]
    assert sorted(line["input"] for line in again) == sorted(inputs)
    assert {line["input"] for line in finished} <= {line["input"] for line in again if line["outcome"] == "skipped"}
    assert all(line["outcome"] in ("rendered", "skipped") for line in again)
