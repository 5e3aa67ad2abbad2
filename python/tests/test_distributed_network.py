"""The Dask runner against the single-process router, bit for bit, on a LocalCluster of 3 processes."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
netCDF4 = pytest.importorskip("netCDF4")

from quorvale.distributed import partition, route_network  # noqa: E402
from quorvale.network import Network, read_lateral  # noqa: E402


def _generator():
    lib = os.environ.get("QUORVALE_MODEL_LIBRARY")
    if lib:
        exe = Path(lib).resolve().parent.parent / "bin" / "qv-network-gen"
        if exe.is_file():
            return str(exe)
    pytest.skip("qv-network-gen of this build not found (QUORVALE_MODEL_LIBRARY unset)")


@pytest.fixture(scope="module")
def small_network(tmp_path_factory):
    d = tmp_path_factory.mktemp("net")
    subprocess.run([_generator(), str(d / "n"), "-n", "401", "--steps", "61", "--seed", "5", "--no-gpkg",
                    "--lateral-csv"], check=True, capture_output=True)
    return d


def test_partition_covers_every_reach_with_balanced_parts(small_network):
    net = Network.read(small_network / "n.csv", method="muskingum")
    part = partition(net, 8)
    assert part.min() == 0 and len(part) == len(net)
    # Every part is connected: all its reaches but one drain into the same part.
    for p in range(part.max() + 1):
        members = np.flatnonzero(part == p)
        leaving = [r for r in members if net.downstream[r] < 0 or part[net.downstream[r]] != p]
        assert len(leaving) == 1, f"part {p} has {len(leaving)} outlets"


@pytest.mark.skipif(os.environ.get("QUORVALE_SANITIZED") == "1", reason="worker processes are not sanitized")
@pytest.mark.parametrize("method", ["muskingum-cunge", "muskingum", "muskingum-cunge-cell"])
def test_local_cluster_matches_single_process(small_network, tmp_path, method):
    net = Network.read(small_network / "n.csv", method=method)
    lateral = read_lateral(small_network / "n-lateral.nc", net, start="2024-01-01T00:00", steps=61,
                           interval_minutes=5)
    expected = net.route(lateral, interval_minutes=5, threads=2)
    with distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        out = tmp_path / "flow.nc"
        report = route_network(str(small_network / "n.csv"), lateral, client=client, output=str(out),
                               start="2024-01-01T00:00", interval_minutes=5, method=method, parts=9)
    assert report["parts"] >= 5
    with netCDF4.Dataset(out) as ds:
        ds.set_auto_mask(False)
        assert list(ds["reach_id"][:]) == net.ids
        got = ds["flow"][:, :]
        assert ds.Conventions == "CF-1.8" and ds["flow"].units == "m3 s-1"
    assert got.tobytes() == expected.tobytes()
    assert not (tmp_path / "flow.nc.parts").exists()


@pytest.mark.skipif(os.environ.get("QUORVALE_SANITIZED") == "1", reason="worker processes are not sanitized")
def test_command_line_scheduler_option(small_network, tmp_path):
    """quorvale route-network --scheduler hands the run to the cluster and gives the local result."""
    import sys

    quorvale = Path(_generator()).with_name("quorvale")
    if not quorvale.is_file():
        pytest.skip("quorvale command of this build not found")
    args = [str(small_network / "n.csv"), "--lateral", str(small_network / "n-lateral.nc"), "--start",
            "2024-01-01T00:00", "--end", "2024-01-01T05:00", "--interval", "5min", "--quiet"]
    env = dict(os.environ, QUORVALE_PYTHON=sys.executable,
               PYTHONPATH=str(Path(__file__).resolve().parent.parent) + os.pathsep + os.environ.get("PYTHONPATH", ""))
    subprocess.run([str(quorvale), "route-network", *args, "--output", str(tmp_path / "local.nc")], check=True,
                   env=env)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster:
        subprocess.run([str(quorvale), "route-network", *args, "--output", str(tmp_path / "dask.nc"),
                        "--scheduler", cluster.scheduler_address, "--parts", "6"], check=True, env=env)
    with netCDF4.Dataset(tmp_path / "local.nc") as a, netCDF4.Dataset(tmp_path / "dask.nc") as b:
        assert list(a["reach_id"][:]) == list(b["reach_id"][:])
        assert a["flow"][:, :].tobytes() == b["flow"][:, :].tobytes()


@pytest.mark.skipif(os.environ.get("QUORVALE_SANITIZED") == "1", reason="worker processes are not sanitized")
@pytest.mark.parametrize("name", ["n-lateral.nc", "n-lateral.csv"])
def test_workers_read_the_lateral_file_themselves(small_network, tmp_path, name):
    """Given the file's path, the workers read the lateral inflow and the client ships none: same result."""
    net = Network.read(small_network / "n.csv", method="muskingum-cunge-cell")
    lateral = read_lateral(small_network / "n-lateral.nc", net, start="2024-01-01T00:00", steps=61,
                           interval_minutes=5)
    expected = net.route(lateral, interval_minutes=5, threads=1)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        out = tmp_path / "flow.nc"
        route_network(str(small_network / "n.csv"), str(small_network / name), client=client, output=str(out),
                      start="2024-01-01T00:00", interval_minutes=5, method="muskingum-cunge-cell", parts=7,
                      steps=61, summary=str(tmp_path / "summary.gpkg"))
        # What the client sent: no array of the lateral inflow's size went through the scheduler.
        sizes = client.run_on_scheduler(lambda dask_scheduler: [ts.nbytes for ts in dask_scheduler.tasks.values()])
    assert sum(sizes) < lateral.nbytes / 4, (sum(sizes), lateral.nbytes)
    with netCDF4.Dataset(out) as ds:
        got = ds["flow"][:, :]
    assert got.tobytes() == expected.tobytes()
    # The summary layer: peak, its time and the trapezoidal volume of each reach's joined flows.
    import sqlite3

    with sqlite3.connect(tmp_path / "summary.gpkg") as db:
        rows = {r: (p, t, v) for r, p, t, v in
                db.execute("SELECT reach_id, peak_flow, peak_time, volume FROM network_summary")}
    assert len(rows) == len(net.ids)
    for i in (0, len(net.ids) // 2, len(net.ids) - 1):
        peak, when, volume = rows[net.ids[i]]
        q = expected[i]
        assert peak == q.max()
        minute = 5 * int(np.argmax(q))
        assert when == f"2024-01-01T{minute // 60:02d}:{minute % 60:02d}:00.000Z"
        assert volume == pytest.approx(300.0 * (q.sum() - 0.5 * (q[0] + q[-1])), rel=1e-12)


def test_unreachable_scheduler_is_one_line_and_exit_1(small_network):
    import sys

    env = dict(os.environ, PYTHONPATH=str(Path(__file__).resolve().parent.parent) + os.pathsep +
               os.environ.get("PYTHONPATH", ""))
    run = subprocess.run([sys.executable, "-m", "quorvale.distributed", str(small_network / "n.csv"), "--lateral",
                          str(small_network / "n-lateral.nc"), "--start", "2024-01-01T00:00", "--end",
                          "2024-01-01T01:00", "--interval", "5", "--output", "/nonexistent/never.nc",
                          "--scheduler", "tcp://127.0.0.1:9", "--connect-timeout", "2"],
                         capture_output=True, text=True, env=env, timeout=120)
    assert run.returncode == 1
    lines = run.stderr.strip().splitlines()
    assert len(lines) == 1 and "cannot reach the Dask scheduler at tcp://127.0.0.1:9" in lines[0], run.stderr
