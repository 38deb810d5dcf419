"""What a batch on a Dask cluster costs on this machine: the price of a task, and two workers against one.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/cluster_bench.py

Starts its own LocalClusters (worker processes, one thread each) and writes
its files under a temporary folder (or --folder). Figures:

  per task     a batch of --tiny files so short that rendering is a small
               part: its wall time per file with one worker, minus the same
               renders done one after the other in this process (render
               time), gives what a task adds: scheduling, the worker's round
               trip, the staging folder, the rename into place.
               A batch of no-op tasks through the same cluster separates
               Dask's share from ours.
  short files  --short files of --short-seconds (2000 of 0.3 s), many to a
               task, through two workers against the one-machine batch on
               the same cores, the two in turns, --repeats of each: wall
               and CPU time per file (the CPU of the workers, the
               scheduler and this client together), and the ratio of
               each turn's two.
  speed-up     --files files of --seconds of stereo audio, rendered by one
               worker and by two, best of --repeats; the one-machine batch
               (vantorel_tilt.render_files, all cores) beside them.

Run it on an otherwise idle machine: the load average is printed first.
"""

import argparse
import logging
import os
import resource
import shutil
import statistics
import tempfile
import time
import wave

import distributed
import numpy as np

import vantorel_tilt
import vantorel_tilt.distributed as cluster_batch
from vantorel_tilt import _native, _settings

RATE = 48000


def write_wav(path, seconds, seed):
    rng = np.random.default_rng(seed)
    frames = int(seconds * RATE)
    t = np.arange(frames) / RATE
    tone = 0.15 * np.sin(2 * np.pi * (110 + seed % 50) * t)
    noise = 0.05 * rng.standard_normal((2, frames))
    audio = np.clip(tone + noise, -1, 1)
    with wave.open(path, "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(2)
        file.setframerate(RATE)
        file.writeframes((audio * 32767).astype("<i2").T.tobytes())
    return path


def files(folder, count, seconds):
    os.makedirs(folder, exist_ok=True)
    return [write_wav(os.path.join(folder, f"f{n:05d}.wav"), seconds, n) for n in range(count)]


def cluster(workers):
    local = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                     dashboard_address=None, silence_logs=logging.ERROR)
    return local, distributed.Client(local)


def timed(function, *args, **kwargs):
    start = time.perf_counter()
    result = function(*args, **kwargs)
    return time.perf_counter() - start, result


def batch_seconds(client, inputs, folder, settings, repeats):
    """Each of `repeats` batches on the cluster, into an empty folder: (wall seconds, seconds the
    workers spent in the tasks), best wall first."""
    runs = []
    for _ in range(repeats):
        shutil.rmtree(folder, ignore_errors=True)
        with distributed.get_task_stream(client) as stream:
            seconds, reports = timed(cluster_batch.render_files, client, inputs, folder, **settings)
        assert all(report["ok"] for report in reports), [r["error"] for r in reports if not r["ok"]]
        busy = sum(part["stop"] - part["start"] for task in stream.data for part in task["startstops"]
                   if part["action"] == "compute" and task["key"].startswith("vantorel-tilt-render-"))
        runs.append((seconds, busy))
    return sorted(runs)


def summary(runs):
    return ", ".join(f"{wall:.2f}" for wall, _ in runs)


def local_seconds(inputs, folder, settings, repeats):
    times = []
    for _ in range(repeats):
        shutil.rmtree(folder, ignore_errors=True)
        times.append(timed(vantorel_tilt.render_files, inputs, folder, **settings)[0])
    return min(times), times


def render_seconds(inputs, folder, settings):
    """The renders alone, one after the other in this process, as a task does them."""
    os.makedirs(folder, exist_ok=True)
    batch = _settings.settings(settings, output_dir=folder)
    start = time.perf_counter()
    for name in inputs:
        status, _, problems, _, _ = _native.render_in_batch(batch, name, os.path.join(folder, os.path.basename(name)))
        assert status == 0, problems
    return time.perf_counter() - start


def nothing(index):
    return index


def per_task(root, count, repeats):
    inputs = files(os.path.join(root, "tiny"), count, 0.05)
    render = min(render_seconds(inputs, os.path.join(root, "tiny-alone"), {}) for _ in range(repeats))
    print(f"per task: {count} files of 0.05 s; the renders alone {1e3 * render / count:.2f} ms per file")
    for workers in (1, 2):
        local, client = cluster(workers)
        try:
            # Warm: the workers import the module and numpy once.
            cluster_batch.render_files(client, inputs[:4], os.path.join(root, "warm"), overwrite=True)
            runs = batch_seconds(client, inputs, os.path.join(root, "tiny-out"), {}, repeats)
            bare = []
            for _ in range(repeats):
                start = time.perf_counter()
                client.gather(client.map(nothing, range(count), pure=False))
                bare.append(time.perf_counter() - start)
        finally:
            client.close()
            local.close()
        wall, busy = runs[len(runs) // 2]
        print(f"  {workers} worker(s), median of {repeats}: {1e3 * wall / count:.2f} ms per file ({summary(runs)} s); "
              f"in the task {1e3 * busy / count:.2f} ms (the render and its staging), "
              f"around it {1e3 * (wall * workers - busy) / count:.2f} worker-ms; "
              f"no-op tasks {1e3 * statistics.median(bare) / count:.2f} ms each")


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime + children.ru_utime + children.ru_stime


def cluster_cpu(client):
    """CPU seconds so far of every worker (each its own process), the scheduler and this process. A
    LocalCluster's scheduler runs in this process: it is counted once."""
    workers = client.run(cpu_seconds)
    total = sum(workers.values()) + cpu_seconds()
    if client.run_on_scheduler(os.getpid) != os.getpid():
        total += client.run_on_scheduler(cpu_seconds)
    return total


def short_files(root, count, seconds, repeats):
    """The one-machine batch and the two-worker cluster batch of the same files, in turns, so that
    both meet the same state of the disk: a batch of short files is over in a second or two, and
    the writing back of the last one's outputs weighs on whichever runs next."""
    inputs = files(os.path.join(root, "short"), count, seconds)
    folder = os.path.join(root, "short-out")

    def measured(run, cpu):
        """(wall seconds, CPU seconds as `cpu` counts them) of one batch into an empty folder."""
        shutil.rmtree(folder, ignore_errors=True)
        before = cpu()
        wall, reports = timed(run)
        assert all(report["ok"] for report in reports), [r["error"] for r in reports if not r["ok"]]
        return wall, cpu() - before

    two, client = cluster(2)
    try:
        cluster_batch.render_files(client, inputs[:4], os.path.join(root, "warm"), overwrite=True)
        pairs = []
        for _ in range(repeats):
            local = measured(lambda: vantorel_tilt.render_files(inputs, folder), cpu_seconds)
            clustered = measured(lambda: cluster_batch.render_files(client, inputs, folder),
                                 lambda: cluster_cpu(client))
            pairs.append((local, clustered))
    finally:
        client.close()
        two.close()

    median = statistics.median

    def spread(values):
        return f"{median(values):.2f} ({min(values):.2f} to {max(values):.2f})"

    print(f"short files: {count} files of {seconds:g} s, {repeats} turns of each batch, medians")
    print(f"  one-machine batch (all cores): {1e3 * median([l[0] for l, _ in pairs]) / count:.2f} ms per file, "
          f"CPU {1e3 * median([l[1] for l, _ in pairs]) / count:.2f} ms per file")
    print(f"  two workers: {1e3 * median([c[0] for _, c in pairs]) / count:.2f} ms per file, "
          f"CPU {1e3 * median([c[1] for _, c in pairs]) / count:.2f} ms per file")
    print(f"  two workers against the one-machine batch of the same turn: wall x{spread([c[0] / l[0] for l, c in pairs])}, "
          f"CPU x{spread([c[1] / l[1] for l, c in pairs])}")


def speed_up(root, count, seconds, settings, repeats):
    inputs = files(os.path.join(root, "long"), count, seconds)
    render = min(render_seconds(inputs, os.path.join(root, "long-alone"), settings) for _ in range(repeats))
    alone, _ = local_seconds(inputs, os.path.join(root, "long-local"), settings, repeats)
    print(f"speed-up: {count} files of {seconds:g} s stereo, settings {settings or 'defaults'}: "
          f"renders one after another in this process {render:.2f} s, one-machine batch (all cores) {alone:.2f} s, "
          f"best of {repeats}")
    walls = {}
    for workers in (1, 2):
        local, client = cluster(workers)
        try:
            cluster_batch.render_files(client, inputs[:2], os.path.join(root, "warm"), overwrite=True, **settings)
            runs = batch_seconds(client, inputs, os.path.join(root, "long-out"), settings, repeats)
        finally:
            client.close()
            local.close()
        walls[workers], busy = runs[0]
        print(f"  {workers} worker(s): best {walls[workers]:.2f} s ({summary(runs)}); "
              f"workers busy {100 * busy / (walls[workers] * workers):.0f}% of the time, in tasks of {busy / count:.3f} s")
    print(f"  two workers against one: x{walls[1] / walls[2]:.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tiny", type=int, default=200, help="files in the per-task batch")
    parser.add_argument("--short", type=int, default=2000, help="files in the short-files batch")
    parser.add_argument("--short-seconds", type=float, default=0.3, help="length of each short file")
    parser.add_argument("--files", type=int, default=16, help="files in the speed-up batch")
    parser.add_argument("--seconds", type=float, default=15.0, help="length of each speed-up file")
    parser.add_argument("--block", type=int, default=None, help="block_size for a heavier speed-up batch as well")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--folder", help="where the files go (a temporary folder by default)")
    options = parser.parse_args()

    print(f"load average {os.getloadavg()[0]:.2f}, {os.cpu_count()} cores, distributed {distributed.__version__}")
    root = options.folder or tempfile.mkdtemp(prefix="cluster-bench-")
    try:
        per_task(root, options.tiny, options.repeats)
        short_files(root, options.short, options.short_seconds, options.repeats)
        speed_up(root, options.files, options.seconds, {}, options.repeats)
        if options.block:
            speed_up(root, options.files, options.seconds, {"block_size": options.block}, options.repeats)
    finally:
        if not options.folder:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
