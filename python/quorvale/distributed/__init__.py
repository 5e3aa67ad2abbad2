"""Network routing on a Dask cluster, for networks that outgrow one machine.

The network is cut into subnetworks of roughly equal work along its links (:func:`partition`). Each
subnetwork is one Dask task that routes its reaches given the outflows of the subnetworks draining into
it; those arrive as the futures of the upstream tasks, so Dask's scheduler walks the tree from the
headwaters to the outlet and runs independent subnetworks at once. Each task writes its reaches' flows to a
netCDF part file; :func:`route_network` then joins the parts into one CF-1.8 timeSeries file, in the
table's reach order, and removes them. Workers and client must share the output directory (the usual
set-up of a cluster on one file system); with ``join=False`` the parts stay, listed in an index file.

Results are the same bit for bit as :meth:`quorvale.network.Network.route` in one process: each boundary
reach keeps its place in its downstream reach's sum of inflows.
"""

import json
import os
import threading
import time
from pathlib import Path

import numpy as np

from ..network import Network, MUSKINGUM_CUNGE, read_lateral

__all__ = ["partition", "route_network"]


def partition(network, parts):
    """Cut ``network`` into about ``parts`` subnetworks of roughly equal work.

    Work is counted in sub-reaches per reach. Walking from the headwaters down, a reach whose uncut
    upstream work reaches the target (total / parts) closes a subnetwork: it and everything above it not
    yet taken. What is left drains to the outlets.

    Returns
    -------
    numpy.ndarray of int
        The subnetwork of every reach, numbered in the order they close (upstream ones first).
    """
    n = len(network)
    down = network.downstream
    work = np.maximum(network.sub_reaches.astype(np.float64), 1.0)
    target = work.sum() / max(1, int(parts))
    # Topological order: headwaters first.
    pending = np.zeros(n, dtype=np.int64)
    for d in down:
        if d >= 0:
            pending[d] += 1
    order = [i for i in range(n) if pending[i] == 0]
    head = 0
    while head < len(order):
        d = down[order[head]]
        head += 1
        if d >= 0:
            pending[d] -= 1
            if pending[d] == 0:
                order.append(int(d))
    open_work = work.copy()
    closes = np.full(n, -1, dtype=np.int64)
    count = 0
    for r in order:
        if open_work[r] >= target or down[r] < 0:
            closes[r] = count
            count += 1
        elif down[r] >= 0:
            open_work[down[r]] += open_work[r]
    part = np.empty(n, dtype=np.int64)
    for r in reversed(order):
        part[r] = closes[r] if closes[r] >= 0 else part[down[r]]
    return part


_networks = {}  # per worker process: the reach table read once, by (path, mtime, layer, columns, method)


def _cached_network(table, method):
    key = (table["path"], os.path.getmtime(table["path"]), table.get("layer"), table.get("columns"), method)
    network = _networks.get(key)
    if network is None:
        _networks.clear()
        network = _networks[key] = Network.read(table["path"], layer=table.get("layer"),
                                                columns=table.get("columns"), method=method)
    return network


_laterals = {}  # per worker process: the lateral inflow file read once, by (file, mtime, axis, network)


def _cached_lateral(source, network, table, method):
    """The whole network's lateral inflow from the file, read once per worker process and axis."""
    key = (source["path"], os.path.getmtime(source["path"]), source.get("variable"), str(source["start"]),
           source["steps"], source["interval_minutes"], table["path"], table.get("columns"), method)
    values = _laterals.get(key)
    if values is None:
        _laterals.clear()
        values = _laterals[key] = read_lateral(source["path"], network, start=source["start"],
                                               steps=source["steps"],
                                               interval_minutes=source["interval_minutes"],
                                               variable=source.get("variable"))
    return values


def _route_part(table, method, part_reaches, boundary, lateral, interval_minutes, chunk_steps, part_path,
                *upstream):
    """One subnetwork: its reaches plus the given outlets of the subnetworks above it. ``lateral`` is the
    part's lateral inflow, or a description of the file from which the worker reads it itself."""
    began = time.perf_counter()
    network = _cached_network(table, method)
    if isinstance(lateral, dict):
        with _netcdf_lock:
            lateral = _cached_lateral(lateral, network, table, method)[part_reaches]
    ids = network.ids
    given_outflow = {}
    for result in upstream:
        given_outflow.update(result["outlets"])
    keep = np.concatenate([part_reaches, np.array(boundary, dtype=np.int64)])
    sub, order = network.subset(keep)
    position = {int(r): i for i, r in enumerate(order)}
    steps = lateral.shape[1]
    sub_lateral = np.zeros((len(order), steps))
    own = np.isin(order, part_reaches)
    sub_lateral[own] = lateral[np.searchsorted(part_reaches, order[own])]
    given = {position[r]: given_outflow[r] for r in boundary}
    flow = sub.route(sub_lateral, interval_minutes=interval_minutes, threads=1, chunk_steps=chunk_steps,
                     given=given)
    mine = order[own]
    _write_part(part_path, mine, [ids[r] for r in mine], flow[own], interval_minutes)
    inside = set(mine.tolist())
    outlets = {int(r): flow[position[int(r)]] for r in mine
               if network.downstream[r] >= 0 and int(network.downstream[r]) not in inside}
    return {"outlets": outlets, "seconds": time.perf_counter() - began, "reaches": int(len(mine))}


# The netCDF and HDF5 libraries are not thread-safe: a worker's threads write their parts one at a time.
_netcdf_lock = threading.Lock()


def _write_part(path, reaches, ids, flow, interval_minutes):
    import netCDF4

    tmp = str(path) + ".tmp"
    with _netcdf_lock, netCDF4.Dataset(tmp, "w", format="NETCDF4") as ds:
        ds.createDimension("reach", len(reaches))
        ds.createDimension("time", flow.shape[1])
        ds.createVariable("reach_index", "i8", ("reach",))[:] = reaches
        v = ds.createVariable("reach_id", str, ("reach",))
        v.cf_role = "timeseries_id"
        v[:] = np.array(ids, dtype=object)
        # Parts live only until the join: written uncompressed, which keeps a worker's lock short.
        f = ds.createVariable("flow", "f8", ("reach", "time"))
        f.units = "m3 s-1"
        f[:, :] = flow
    os.replace(tmp, path)


def _join(parts, output, network, steps, start, interval_minutes, method):
    import netCDF4

    n = len(network)
    tmp = str(output) + ".tmp"
    with netCDF4.Dataset(tmp, "w", format="NETCDF4") as ds:
        ds.Conventions = "CF-1.8"
        ds.featureType = "timeSeries"
        ds.title = "Routed flow of every reach of a river network"
        ds.source = f"quorvale.distributed.route_network, method {method}"
        ds.quorvale_network_format = "1"
        ds.createDimension("reach", n)
        ds.createDimension("time", steps)
        t = ds.createVariable("time", "f8", ("time",))
        t.standard_name = "time"
        t.units = "minutes since " + str(np.datetime64(start, "s")).replace("T", " ")
        t.calendar = "standard"
        t.axis = "T"
        t[:] = np.arange(steps, dtype=np.float64) * interval_minutes
        rid = ds.createVariable("reach_id", str, ("reach",))
        rid.cf_role = "timeseries_id"
        rid.long_name = "reach id"
        rid[:] = np.array(network.ids, dtype=object)
        did = ds.createVariable("downstream_id", str, ("reach",))
        did[:] = np.array([network.ids[d] if d >= 0 else "" for d in network.downstream], dtype=object)
        flow = ds.createVariable("flow", "f8", ("reach", "time"), zlib=True, complevel=4, shuffle=True,
                                 chunksizes=(max(1, min(n, 131072 // max(1, steps))), steps),
                                 fill_value=-1.0e38)
        flow.standard_name = "water_volume_transport_in_river_channel"
        flow.long_name = "routed outflow at the downstream end of the reach"
        flow.units = "m3 s-1"
        flow.coordinates = "reach_id"
        buffer = np.empty((n, steps))
        for p in parts:
            with netCDF4.Dataset(p) as part:
                buffer[part["reach_index"][:]] = part["flow"][:, :]
        flow[:, :] = buffer
    os.replace(tmp, output)
    return buffer


def route_network(network_path, lateral, *, client, output, start, interval_minutes, layer=None, columns=None,
                  method=MUSKINGUM_CUNGE, parts=None, chunk_steps=0, join=True, steps=None,
                  lateral_variable=None, summary=None, summary_layer=None):
    """Route a network on a Dask cluster.

    Parameters
    ----------
    network_path : str
        Reach table (.csv or GeoPackage), readable by every worker at the same path.
    lateral : numpy.ndarray, shape (reaches, steps), or str
        Lateral inflow, m3/s, in the table's reach order (see :func:`quorvale.network.read_lateral`); or
        the path of a lateral inflow file (netCDF or CSV, as :func:`quorvale.network.read_lateral` reads
        them) readable by every worker at that path: each worker process then reads it itself, once, and
        the client sends none of it (``steps`` and, for netCDF, ``lateral_variable`` say what to read).
    client : distributed.Client
        The cluster to run on.
    output : str
        The joined netCDF file; the parts are written next to it in ``OUTPUT.parts/``.
    start : numpy.datetime64 or str
        Time of the first ordinate (UTC).
    interval_minutes : int
    parts : int, optional
        Number of subnetworks (default: four per worker thread).
    join : bool
        False: keep the part files and write ``OUTPUT.parts/index.json`` instead of joining.
    summary, summary_layer : str, optional
        Also write the per-reach summary GeoPackage layer (default layer ``network_summary``), as
        ``quorvale route-network --summary`` does, from the joined flows (needs ``join``).

    Returns
    -------
    dict
        ``parts`` (subnetworks), ``seconds`` (wall time of the call), ``routing_seconds`` (until the last
        task finished, before the join), split into ``setup_seconds`` (reading the table and cutting it, in
        the client), ``submit_seconds`` (sending the lateral inflow and the tasks) and ``cluster_seconds``
        (from the last submission to the last result); ``task_seconds`` (the tasks' own time, summed).
    """
    began = time.perf_counter()
    if summary and not join:
        raise ValueError("route_network: the summary is written from the joined flows; give join=True")
    table = {"path": str(network_path), "layer": layer,
             "columns": columns if not isinstance(columns, dict) else ",".join(f"{k}={v}" for k, v in columns.items())}
    network = Network.read(network_path, layer=layer, columns=table["columns"], method=method)
    if isinstance(lateral, (str, os.PathLike)):
        if steps is None:
            raise ValueError("route_network: give steps= with a lateral inflow file")
        source = {"path": os.path.abspath(str(lateral)), "variable": lateral_variable,
                  "start": str(np.datetime64(start, "s")), "steps": int(steps),
                  "interval_minutes": int(interval_minutes)}
        lateral_steps = int(steps)
    else:
        source = None
        lateral = np.ascontiguousarray(lateral, dtype=np.float64)
        lateral_steps = lateral.shape[1]
    if parts is None:
        parts = 4 * max(1, sum(client.nthreads().values()))
    part_of = partition(network, parts)
    count = int(part_of.max()) + 1
    down = network.downstream
    members = [np.flatnonzero(part_of == p) for p in range(count)]
    # Boundary reaches of a part: outlets of other parts that drain into it.
    boundary = [[] for _ in range(count)]
    feeds = [set() for _ in range(count)]
    for r in range(len(network)):
        d = down[r]
        if d >= 0 and part_of[d] != part_of[r]:
            boundary[part_of[d]].append(r)
            feeds[part_of[d]].add(int(part_of[r]))
    prepared = time.perf_counter()
    directory = Path(str(output) + ".parts")
    directory.mkdir(parents=True, exist_ok=True)
    futures = {}
    # Every part's lateral inflow in one scatter (one exchange with the scheduler instead of one per part),
    # held until every task has run.
    inputs = client.scatter([lateral[m] for m in members], hash=False) if source is None else [source] * count
    for p in range(count):  # parts close in topological order: upstream ones first
        reaches = members[p]
        upstream = [futures[q] for q in sorted(feeds[p])]
        lat_future = inputs[p]
        futures[p] = client.submit(_route_part, table, method, reaches, sorted(boundary[p]), lat_future,
                                   interval_minutes, chunk_steps, str(directory / f"part-{p:05d}.nc"),
                                   *upstream, key=f"route-part-{p}-{os.getpid()}-{time.time_ns()}", pure=False)
    submitted = time.perf_counter()
    results = client.gather(list(futures.values()))
    del inputs
    files = [str(directory / f"part-{p:05d}.nc") for p in range(count)]
    routed = time.perf_counter()
    if join:
        flows = _join(files, output, network, lateral_steps, start, interval_minutes, method)
        if summary:
            network.write_summary(summary, flows, start=start, interval_minutes=interval_minutes,
                                  layer=summary_layer)
        del flows
        for f in files:
            os.remove(f)
        try:
            directory.rmdir()
        except OSError:
            pass
    else:
        (directory / "index.json").write_text(json.dumps(
            {"format": 1, "parts": [{"file": Path(f).name, "reaches": int(len(members[p]))}
                                    for p, f in enumerate(files)], "reaches": len(network)}, indent=1))
    task_seconds = sum(r["seconds"] for r in results)
    return {"seconds": time.perf_counter() - began, "routing_seconds": routed - began,
            "setup_seconds": prepared - began, "submit_seconds": submitted - prepared,
            "cluster_seconds": routed - submitted, "task_seconds": task_seconds, "parts": count}
