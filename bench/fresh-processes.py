#!/usr/bin/env python3
"""Runs benchmarks in several fresh processes and reports each process's
figure, then the spread over processes.

A speed that depends on how one process happened to be laid out (heap and
stack addresses differ from one start to the next) shows only across
processes, never across the repetitions inside one; and the machine these run
on is shared, so its load drifts while they run. Each round starts every
contender once, in turn, so that a drift falls on all of them alike.

    bench/fresh-processes.py [-n ROUNDS] CONTENDER [CONTENDER...] -- [BENCHMARK ARGS]

A contender is a benchmark program, optionally preceded by NAME=VALUE settings
for its environment, in one argument:

    bench/fresh-processes.py -n 8 build/bench/vantorel_bench \\
        "VANTOREL_BENCH_LV2=/tmp/old/VantorelTilt.lv2 /tmp/old/vantorel_bench" \\
        -- --benchmark_filter='BM_Lv2ClassicNoEvents/512' --benchmark_repetitions=5

Reports the "ns/frame" counter where a benchmark has one, else real time in
ns; within a process, the least over its repetitions (the run the machine
disturbed least).
"""

import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile


def Contender (text):
    words = shlex.split (text)
    env = {}
    while words and "=" in words[0] and not words[0].startswith (("/", ".")):
        name, value = words.pop (0).split ("=", 1)
        env[name] = value
    if not words:
        raise argparse.ArgumentTypeError ("no program in contender: " + text)
    return { "label": text, "command": words, "env": env }


def RunOnce (contender, benchmarkArgs):
    # The report goes to a file: vantorel_bench prints its own console table.
    with tempfile.NamedTemporaryFile (suffix=".json") as out:
        env = dict (os.environ, **contender["env"])
        result = subprocess.run (contender["command"] + benchmarkArgs
                                 + ["--benchmark_out=" + out.name, "--benchmark_out_format=json"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
        if result.returncode != 0:
            sys.exit ("%s failed (%d):\n%s" % (contender["label"], result.returncode, result.stderr))
        report = json.load (out)

    best = {}
    for run in report["benchmarks"]:
        if run.get ("run_type") != "iteration" or run.get ("error_occurred"):
            continue
        value = run["ns/frame"] * 1.0e9 if "ns/frame" in run else run["real_time"]
        name = run["run_name"]
        best[name] = min (value, best.get (name, value))
    return best


def main():
    parser = argparse.ArgumentParser (description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument ("-n", "--rounds", type=int, default=6, help="fresh processes per contender (6)")
    parser.add_argument ("contenders", nargs="+", type=Contender)
    arguments, benchmarkArgs = sys.argv[1:], []
    if "--" in arguments:
        split = arguments.index ("--")
        arguments, benchmarkArgs = arguments[:split], arguments[split + 1:]
    options = parser.parse_args (arguments)

    figures = {}  # (contender, benchmark) -> one figure per process
    for r in range (options.rounds):
        for index, contender in enumerate (options.contenders):
            for name, value in RunOnce (contender, benchmarkArgs).items():
                figures.setdefault ((index, name), []).append (value)
                print ("round %d  [%d] %-40s %10.3f" % (r + 1, index, name, value), flush=True)

    print ("\nover %d processes each: least, median, most, and most/least" % options.rounds)
    for index, contender in enumerate (options.contenders):
        print ("[%d] %s" % (index, contender["label"]))
        for (owner, name), values in sorted (figures.items()):
            if owner == index:
                low, high = min (values), max (values)
                print ("    %-40s %9.3f %9.3f %9.3f  %5.2fx" % (name, low, statistics.median (values), high, high / low))


if __name__ == "__main__":
    main()
