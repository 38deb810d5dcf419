"""What the Python module costs: tilt() over a minute of stereo at 48 kHz
(compare with BM_MinuteStereo of the C++ benchmarks, the same work), how
far two threads calling it at once go beyond one (the GIL is released while
the samples are processed), and load() of four minutes of float WAV (92 MB)
against reading the same samples as scipy.io.wavfile.read does (scipy when
installed, otherwise numpy reading the data chunk, which is what scipy
does) and putting them into channels × frames.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/module_bench.py
"""

import os
import statistics
import struct
import tempfile
import threading
import time

import numpy as np

import vantorel_tilt as vt

RATE = 48000
AUDIO = (np.random.default_rng(1).random((2, 60 * RATE), dtype=np.float32) - 0.5) * 0.25


def once():
    return vt.tilt(AUDIO, RATE, amount_percent=12.0, center_hz=1000.0)


def best_of(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def threads(count, calls):
    def worker():
        for _ in range(calls):
            once()

    pool = [threading.Thread(target=worker) for _ in range(count)]
    start = time.perf_counter()
    for thread in pool:
        thread.start()
    for thread in pool:
        thread.join()
    return time.perf_counter() - start


def write_float_wav(path, audio):
    """A plain RIFF WAV of 32-bit float samples (format 3), channels × frames in."""
    data = np.ascontiguousarray(audio.T, dtype="<f4").tobytes()
    channels = audio.shape[0]
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 3, channels, RATE, RATE * channels * 4, channels * 4, 32)
    with open(path, "wb") as file:
        file.write(header + b"data" + struct.pack("<I", len(data)) + data)


def read_as_scipy_does(path):
    try:
        import scipy.io.wavfile
        return scipy.io.wavfile.read(path)[1]
    except ImportError:
        return np.fromfile(path, dtype="<f4", offset=44).reshape(-1, 2)


def loading():
    minutes = np.tile(AUDIO, 4)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "four-minutes.wav")
        write_float_wav(path, minutes)
        loaded, _ = vt.load(path)
        assert np.array_equal(loaded, minutes)
        ours = best_of(7, lambda: vt.load(path))
        theirs = best_of(7, lambda: read_as_scipy_does(path))
        transposed = best_of(7, lambda: np.ascontiguousarray(read_as_scipy_does(path).T))
    print(f"load(), {minutes.nbytes / 1e6:.0f} MB float WAV: fastest {ours[0] * 1000:.0f} ms, "
          f"median {ours[1] * 1000:.0f} ms; read as scipy does {theirs[0] * 1000:.0f} ms "
          f"({transposed[0] * 1000:.0f} ms with the copy into channels x frames): x{ours[0] / theirs[0]:.2f}")


if __name__ == "__main__":
    loading()
    once()
    fastest, median = best_of(15, once)
    print(f"tilt(), 60 s stereo at 48 kHz: fastest {fastest * 1000:.1f} ms, median {median * 1000:.1f} ms "
          f"({fastest / (60 * RATE) * 1e9:.2f} ns/frame at the fastest)")
    calls = 6
    for trial in range(3):
        one = threads(1, calls)
        two = threads(2, calls)
        print(f"trial {trial + 1}: one thread {calls} calls in {one:.2f} s; two threads {2 * calls} calls in {two:.2f} s: "
              f"{2 * one / two:.2f}x the work of one")
