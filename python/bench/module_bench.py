"""What the Python module costs: tilt() over a minute of stereo at 48 kHz
(compare with BM_MinuteStereo of the C++ benchmarks, the same work), and how
far two threads calling it at once go beyond one (the GIL is released while
the samples are processed).

    PYTHONPATH=build/python /usr/bin/python3 python/bench/module_bench.py
"""

import statistics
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


if __name__ == "__main__":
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
