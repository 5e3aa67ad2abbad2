#!/usr/bin/env python3
"""Python call overhead of the quorvale package: route_muskingum on 10 and 10^6 ordinates against the
same ROUTEMUSKINGUM call from C, in the same run, reported as ratios (Python / C) of median call times.

    /usr/bin/python3 bench/python_call_bench.py [--build build/release] [--rounds 5]

The C side is bench/python_call_bench.c, compiled here against the build's header and library. Both
sides alternate in rounds so that drift of a shared machine falls on both; each round takes the median
of many calls, and the figures are the medians of the rounds.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent


def c_program(build, workdir):
    exe = Path(workdir) / "python_call_bench_c"
    lib = build / "lib"
    subprocess.run(["cc", "-std=c99", "-D_POSIX_C_SOURCE=199309L", "-O2", "-Wall", "-o", str(exe), str(ROOT / "bench" / "python_call_bench.c"),
                    f"-I{ROOT / 'include'}", f"-L{lib}", "-lquorvale", f"-Wl,-rpath,{lib}", "-lm"], check=True)
    return exe


def c_median_ns(exe, n, repetitions):
    out = subprocess.run([str(exe), str(n), str(repetitions)], check=True, capture_output=True, text=True).stdout
    median, last = out.split()
    return float(median), float(last)


def python_median_ns(qv, inflow, repetitions):
    times = []
    for _ in range(repetitions):
        t0 = time.perf_counter_ns()
        r = qv.route_muskingum(60, 2.0, 0.2, [10.0], inflow)
        times.append(time.perf_counter_ns() - t0)
    return statistics.median(times), r.outflow[-1]


def threads_ratio(qv, rounds):
    """Wall time of four reaches routed by four threads at once over the wall time of one of them alone:
    1 when the four calls run on four cores, 4 when they are serialised."""
    n = 2_000_000
    t = np.arange(n)
    inflow = 10.0 + 100.0 * np.exp(-((t - 4000.0) / 500.0) ** 2)
    route = lambda: qv.route_muskingum(15, 24.0, 0.1, 10.0, inflow, sub_reach_count=32)
    ratios = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        route()
        alone = time.perf_counter() - t0
        threads = [threading.Thread(target=route) for _ in range(4)]
        t0 = time.perf_counter()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        ratios.append((time.perf_counter() - t0) / alone)
    return statistics.median(ratios), alone


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "release", help="build tree (default build/release)")
    parser.add_argument("--rounds", type=int, default=5, help="alternating rounds of C and Python (default 5)")
    args = parser.parse_args()
    build = args.build.resolve()
    os.environ["QUORVALE_LIBRARY"] = str(build / "lib" / "libquorvale.so.0")
    sys.path.insert(0, str(ROOT / "python"))
    import quorvale as qv

    cases = [(10, 20000), (1_000_000, 40)]
    with tempfile.TemporaryDirectory() as workdir:
        exe = c_program(build, workdir)
        print(f"library {os.environ['QUORVALE_LIBRARY']}; {args.rounds} rounds, median of each round's calls")
        print(f"{'ordinates':>10} {'C call':>12} {'Python call':>12} {'Python / C':>11}")
        for n, repetitions in cases:
            i = np.arange(n)
            inflow = 10.0 + 90.0 * np.sin(np.pi * (i % 500) / 500.0) ** 2
            c_rounds, py_rounds = [], []
            for _ in range(args.rounds):
                c_ns, c_last = c_median_ns(exe, n, repetitions)
                py_ns, py_last = python_median_ns(qv, inflow, repetitions)
                if c_last != py_last:
                    raise SystemExit(f"the two sides routed differently: {c_last!r} against {py_last!r}")
                c_rounds.append(c_ns)
                py_rounds.append(py_ns)
            c_ns, py_ns = statistics.median(c_rounds), statistics.median(py_rounds)
            print(f"{n:>10} {c_ns / 1e3:>10.2f}us {py_ns / 1e3:>10.2f}us {py_ns / c_ns:>11.3f}")
    ratio, alone = threads_ratio(qv, args.rounds)
    print(f"four threads, four reaches of 2e6 ordinates x 32 sub-reaches: {ratio:.2f} x one reach alone "
          f"({alone * 1e3:.1f} ms; 1 = four cores, 4 = serialised; {len(os.sched_getaffinity(0))} cores, "
          f"load {os.getloadavg()[0]:.1f})")


if __name__ == "__main__":
    main()
