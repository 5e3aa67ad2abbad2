"""Ensembles of the event model: one run measuring every goal against a baseline taken in the same run.

    QUORVALE_BUILD_DIR=build/release PYTHONPATH=python /usr/bin/python3 bench/ensemble_bench.py [--members 1000]

1. Threads: MEMBERS members of a generated model of SUBBASINS subbasins (3 days at 5 minutes), summary
   only, on every core, against one member's time measured alone (one thread) just before: the goal is
   wall <= 1.1 x (MEMBERS x one member / cores). As a control, the members' own mean time inside the
   parallel run says how much slower each member ran when all cores were busy (memory bandwidth and the
   other work on the machine), and /proc/loadavg is printed before and after.
2. Memory: the peak resident memory of runs of MEMBERS / 10 and MEMBERS members on the same threads; the
   difference is what the results arrays (3 numbers per member and element, in the library and in NumPy)
   take, the rest is bounded by the members in flight.
3. Dask: a LocalCluster of 3 workers x 4 threads against 1 worker x 4 threads on the same model and
   DASK_MEMBERS members, with the time spent scheduling and sending results reported.
Each measurement runs in a process of its own.
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("QUORVALE_BUILD_DIR", ROOT / "build" / "release"))

CHILD = r"""
import json, resource, sys, time, warnings
warnings.simplefilter("ignore")
from quorvale.event import ensemble
path, threads, workers, per_worker = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
if workers:
    from distributed import LocalCluster, Client
    with LocalCluster(n_workers=workers, threads_per_worker=per_worker, processes=True, dashboard_address=":0",
                      silence_logs=40) as c, Client(c) as client:
        client.wait_for_workers(workers)
        r = ensemble(path, scheduler=client)
else:
    r = ensemble(path, threads=threads)
computed = int((r.status == "computed").sum())
print(json.dumps({"timing": r.timing, "computed": computed, "members": len(r.status),
                  "member_seconds_mean": float(r.seconds[r.status == "computed"].mean()),
                  "maxrss_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))
"""


def loadavg():
    return Path("/proc/loadavg").read_text().split()[:3]


def ensemble_file(folder, model, members, name):
    path = folder / name
    path.write_text(f"""format_version = 1
model = "{model}"
members = {members}
seed = 2027
[[perturb]]
name = "lag"
key = "transform.lag"
mode = "factor"
distribution = {{ type = "uniform", low = 0.8, high = 1.2 }}
[[perturb]]
name = "k"
kind = "reach"
key = "k"
mode = "factor"
distribution = {{ type = "lognormal", mean_log = 0.0, sd_log = 0.15 }}
""")
    return path


def child(path, threads=0, workers=0, per_worker=0):
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"), QUORVALE_BUILD_DIR=str(BUILD))
    started = time.time()
    out = subprocess.run([sys.executable, "-c", CHILD, str(path), str(threads), str(workers), str(per_worker)],
                         env=env, check=True, capture_output=True, text=True)
    result = json.loads(out.stdout.strip().splitlines()[-1])
    result["process_seconds"] = time.time() - started
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--members", type=int, default=1000)
    parser.add_argument("--subbasins", type=int, default=10000)
    parser.add_argument("--dask-members", type=int, default=48)
    parser.add_argument("--skip-dask", action="store_true")
    a = parser.parse_args()
    cores = os.cpu_count()
    folder = Path(tempfile.mkdtemp(prefix="qv-ensemble-bench-"))
    model = folder / "model.toml"
    subprocess.run([str(BUILD / "bin" / "qv-watershed"), "--subbasins", str(a.subbasins), "--days", "3", "--interval",
                    "5", "-o", str(model)], check=True)
    print(f"model: {a.subbasins} subbasins, 3 days at 5 minutes; {cores} cores; load before: {loadavg()}")

    one = child(ensemble_file(folder, model, 3, "one.toml"), threads=1)
    t1 = one["member_seconds_mean"]
    print(f"one member alone (1 thread, mean of 3): {t1:.3f} s")

    big = child(ensemble_file(folder, model, a.members, "big.toml"), threads=cores)
    wall = big["timing"]["wall_seconds"]
    ideal = a.members * t1 / cores
    print(f"{a.members} members on {cores} threads: {wall:.1f} s; 1.1 x ({a.members} x {t1:.3f} s / {cores}) = "
          f"{1.1 * ideal:.1f} s; ratio wall / ideal = {wall / ideal:.2f} (goal <= 1.1)  load after: {loadavg()}")
    print(f"  control: a member's mean time inside the parallel run {big['member_seconds_mean']:.3f} s, "
          f"{big['member_seconds_mean'] / t1:.2f} x its time alone; against that time the ratio is "
          f"{wall / (a.members * big['member_seconds_mean'] / cores):.2f}")

    few = max(4 * cores, a.members // 10)  # more members than threads, so that as many are in flight
    small = child(ensemble_file(folder, model, few, "small.toml"), threads=cores)
    elements = 3 * a.subbasins  # subbasins, their junctions and the reaches, about
    print(f"peak memory: {small['maxrss_kb'] / 1024:.0f} MB with {few} members, "
          f"{big['maxrss_kb'] / 1024:.0f} MB with {a.members}, on {cores} threads; the results arrays of the "
          f"difference take {(a.members - few) * elements * 48 / 2**20:.0f} MB (3 numbers x 8 bytes x 2 copies "
          f"per member and element)")

    if not a.skip_dask:
        dask_file = ensemble_file(folder, model, a.dask_members, "dask.toml")
        print(f"load before Dask: {loadavg()}")
        d1 = child(dask_file, workers=1, per_worker=4)
        d3 = child(dask_file, workers=3, per_worker=4)
        w1, w3 = d1["timing"]["cluster_seconds"], d3["timing"]["cluster_seconds"]
        print(f"Dask, {a.dask_members} members: 1 worker x 4 threads {w1:.1f} s, 3 workers x 4 threads {w3:.1f} s: "
              f"{w1 / w3:.2f} x (goal >= 2.7); scheduling and transfers {d1['timing']['scheduling_seconds']:.2f} s "
              f"and {d3['timing']['scheduling_seconds']:.2f} s ({d3['timing']['tasks']} tasks of "
              f"{d3['timing']['batch_size']})  load after: {loadavg()}")
        print(f"  control: a member's mean time 1x4 {d1['member_seconds_mean']:.3f} s, 3x4 "
              f"{d3['member_seconds_mean']:.3f} s")
    subprocess.run(["rm", "-rf", str(folder)], check=False)
    resource.getrusage(resource.RUSAGE_CHILDREN)


if __name__ == "__main__":
    main()
