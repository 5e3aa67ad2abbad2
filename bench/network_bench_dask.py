#!/usr/bin/python3
"""Dask benchmark of network routing: a LocalCluster of 3 workers x 4 threads against 1 worker x 4 threads
on the same network, partition and lateral inflow; also the time the tasks spent computing, moving
hydrographs between workers, and what is left (scheduler, idle threads, serialisation).

    bench/network_bench_dask.py [--reaches 1000001] [--steps 288] [--parts 48] [--method muskingum]

Needs the build's qv-network-gen and libquorvale-model (QUORVALE_BUILD_DIR, default build/release).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))

import numpy as np  # noqa: E402
from distributed import Client, LocalCluster, get_task_stream  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--reaches", type=int, default=1000001)
    p.add_argument("--steps", type=int, default=288)
    p.add_argument("--parts", type=int, default=48)
    p.add_argument("--method", default="muskingum")
    p.add_argument("--no-join", action="store_true", help="keep the parts (skips the join and the comparison)")
    a = p.parse_args()
    build = Path(os.environ.get("QUORVALE_BUILD_DIR", ROOT / "build" / "release"))
    os.environ.setdefault("QUORVALE_BUILD_DIR", str(build))
    from quorvale.distributed import route_network
    from quorvale.network import Network

    with tempfile.TemporaryDirectory() as tmp:
        prefix = Path(tmp) / "n"
        subprocess.run([str(build / "bin" / "qv-network-gen"), str(prefix), "-n", str(a.reaches), "--steps", "2",
                        "--no-gpkg"], check=True)
        table = str(prefix) + ".csv"
        net = Network.read(table, method=a.method)
        rng = np.random.default_rng(1)
        share = np.arange(a.steps) / (a.steps - 1)
        factor = 1.0 + 3.0 * np.clip(np.where(share <= 0.5, share / 0.5, (1 - share) / 0.5), 0, 1)
        lateral = np.outer(rng.uniform(0.001, 0.02, len(net)), factor)
        began = time.perf_counter()
        single = net.route(lateral, interval_minutes=5, threads=4)
        print(f"one process, 4 threads: {time.perf_counter() - began:.2f} s routing")
        for workers in (1, 3):
            with LocalCluster(n_workers=workers, threads_per_worker=4, processes=True, host="127.0.0.1",
                              dashboard_address=None, memory_limit="6GB") as cluster, Client(cluster) as client:
                # A first small run warms the workers (imports, the table read once per worker).
                route_network(table, lateral[:, :2], client=client, output=str(Path(tmp) / "warm.nc"),
                              start="2024-01-01T00:00", interval_minutes=5, method=a.method, parts=a.parts)
                with get_task_stream(client) as stream:
                    report = route_network(table, lateral, client=client, output=str(Path(tmp) / "flow.nc"),
                                           start="2024-01-01T00:00", interval_minutes=5, method=a.method,
                                           parts=a.parts, join=not a.no_join)
                compute = transfer = 0.0
                for task in stream.data:
                    for ss in task["startstops"]:
                        d = ss["stop"] - ss["start"]
                        if ss["action"] == "compute":
                            compute += d
                        elif ss["action"] == "transfer":
                            transfer += d
                threads = workers * 4
                routing = report["routing_seconds"]
                rest = routing * threads - compute - transfer
                print(f"{workers} x 4: {report['parts']} parts, routing {routing:.2f} s = setup "
                      f"{report['setup_seconds']:.2f} + submit {report['submit_seconds']:.2f} + cluster "
                      f"{report['cluster_seconds']:.2f} (join {report['seconds'] - routing:.2f} s more); "
                      f"thread-seconds: compute {compute:.2f}, "
                      f"transfer {transfer:.2f}, scheduler/idle/serialisation {rest:.2f} "
                      f"({100 * rest / (routing * threads):.0f} %)")
                if a.no_join:
                    continue
                import netCDF4
                with netCDF4.Dataset(Path(tmp) / "flow.nc") as ds:
                    ds.set_auto_mask(False)
                    same = ds["flow"][:, :].tobytes() == single.tobytes()
                print(f"   equal bit for bit to the single process: {same}")


if __name__ == "__main__":
    main()
