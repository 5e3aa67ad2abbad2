"""Routing of river networks: every reach in topological order, independent subtrees in parallel.

A :class:`Network` is a validated reach table (CSV, a GeoPackage layer or a National Water Model
RouteLink file, as ``quorvale route-network`` reads); :meth:`Network.route` routes lateral inflow (an
array, or an xarray DataArray/Dataset such as :func:`read_channel_output` gives) through it and returns
every reach's outflow. Results
are the same bit for bit for any number of threads, and equal to routing the reaches one by one in
topological order; docs/network-routing.md says how lateral inflow enters a reach and how time chunks
continue from each reach's end state.

Examples
--------
>>> from quorvale.network import Network
>>> net = Network.read("reaches.csv")                        # doctest: +SKIP
>>> flow = net.route(lateral, interval_minutes=5, threads=8)  # doctest: +SKIP
"""

import csv
import ctypes
import math
import re

import numpy as np

from . import _model
from .times import parse_time

__all__ = ["Network", "NetworkInputError", "NetworkRoutingError", "NetworkCancelled", "MUSKINGUM_CUNGE", "MUSKINGUM",
           "read_lateral", "read_lateral_csv", "parse_time", "read_channel_output"]

MUSKINGUM_CUNGE = "muskingum-cunge"
MUSKINGUM = "muskingum"
MUSKINGUM_CUNGE_CELL = "muskingum-cunge-cell"
_METHODS = {MUSKINGUM_CUNGE: 0, MUSKINGUM: 1, MUSKINGUM_CUNGE_CELL: 2}


class NetworkInputError(ValueError):
    """The network or its inputs are unusable; nothing was routed.

    Attributes
    ----------
    problems : list of str
        Every problem found, each naming the reach ids concerned and what to change.
    """

    def __init__(self, text):
        super().__init__(text)
        self.problems = [line for line in str(text).splitlines() if line.strip()]

    def __reduce__(self):
        return (type(self), ("\n".join(self.problems),))


class NetworkRoutingError(RuntimeError):
    """A reach router failed; ``str(error)`` names the reach and gives the router's message."""


class NetworkCancelled(Exception):
    """The progress callback of :meth:`Network.route` returned False; the outflow was not completed."""


def _lib():
    return _model.bound()


def _method_code(method):
    try:
        return _METHODS[method]
    except KeyError:
        raise ValueError(f"method must be {MUSKINGUM_CUNGE!r}, {MUSKINGUM_CUNGE_CELL!r} or {MUSKINGUM!r}, "
                         f"not {method!r}") from None


def _text(value):
    return None if value is None else str(value).encode()


class Network:
    """A validated river network.

    Use :meth:`read` to make one. ``ids`` and ``downstream`` describe the tree: ``downstream[i]`` is the
    index of the reach below reach ``i``, or -1 at an outlet. Reaches keep the order of the table.
    """

    def __init__(self, handle, method):
        self._handle = ctypes.c_void_p(handle)
        self.method = method
        lib = _lib()
        n = lib.qvm_network_size(self._handle)
        self.ids = [lib.qvm_network_reach_id(self._handle, i).decode() for i in range(n)]
        self.downstream = np.array([lib.qvm_network_downstream(self._handle, i) for i in range(n)], dtype=np.int64)
        self.sub_reaches = np.array([lib.qvm_network_sub_reaches(self._handle, i) for i in range(n)],
                                    dtype=np.int32)

    def __del__(self):
        handle = getattr(self, "_handle", None)
        if handle is not None and handle.value and _model._lib is not None:
            _model._lib.qvm_network_free(handle)
            self._handle = None

    def __len__(self):
        return len(self.ids)

    @classmethod
    def read(cls, path, *, layer=None, columns=None, method=MUSKINGUM_CUNGE):
        """Read and validate a reach table.

        Parameters
        ----------
        path : str or os.PathLike
            A ``.csv`` file, a GeoPackage, or a National Water Model RouteLink netCDF file (named
            ``route-link:FILE``, or recognised by its ``link`` and ``to`` variables).
        layer : str, optional
            GeoPackage layer; needed when the file has several.
        columns : dict or str, optional
            Column names that differ from the defaults, as ``{"id": "COMID"}`` or ``"id=COMID,..."``.
        method : {"muskingum-cunge", "muskingum-cunge-cell", "muskingum"}
            The router the table is checked for (Muskingum needs ``k_hours`` and ``x``).

        Returns
        -------
        Network

        Raises
        ------
        NetworkInputError
            With every problem of the table (unknown downstream ids, cycles, reaches with two downstream
            ids, missing columns, non-positive lengths, ...).
        """
        if isinstance(columns, dict):
            columns = ",".join(f"{k}={v}" for k, v in columns.items())
        message, handle = _model.message_buffer(), ctypes.c_void_p()
        status = _lib().qvm_network_read(_text(path), _text(layer), _text(columns), _method_code(method),
                                         ctypes.byref(handle), message, _model.MESSAGE_SIZE)
        if status == _model.QVM_NO_MEMORY:
            raise MemoryError(_model.text_of(message))
        if status != _model.QVM_OK:
            raise NetworkInputError(_model.text_of(message))
        return cls(handle.value, method)

    def write_summary(self, path, flow, *, start, interval_minutes, layer=None):
        """The per-reach summary GeoPackage layer of routed ``flow`` (reaches, steps; m3/s), as
        ``quorvale route-network --summary`` writes it: peak flow, time of peak (UTC), volume (m3), with the
        network's line geometry when it was read from a GeoPackage layer with one. ``start`` is the time of
        the first ordinate (:class:`numpy.datetime64` or a time text, UTC)."""
        flow = np.ascontiguousarray(flow, dtype=np.float64)
        if flow.ndim != 2 or flow.shape[0] != len(self.ids):
            raise ValueError(f"flow must have shape ({len(self.ids)}, steps), not {flow.shape}")
        if isinstance(start, str):
            start = parse_time(start)
        seconds = int(np.datetime64(start, "s").astype(np.int64))
        message = _model.message_buffer()
        status = _lib().qvm_network_write_summary(self._handle, _text(path), _text(layer), seconds,
                                                  int(interval_minutes), flow.shape[1], flow.ctypes.data,
                                                  message, _model.MESSAGE_SIZE)
        if status != _model.QVM_OK:
            raise NetworkInputError(_model.text_of(message))

    def subset(self, indices):
        """The reaches ``indices`` as a network of their own (kept in table order; links leaving it end)."""
        idx = np.ascontiguousarray(np.unique(np.asarray(indices, dtype=np.int64)))
        message, handle = _model.message_buffer(), ctypes.c_void_p()
        status = _lib().qvm_network_subset(self._handle, idx.ctypes.data, idx.size, _method_code(self.method),
                                           ctypes.byref(handle), message, _model.MESSAGE_SIZE)
        if status == _model.QVM_NO_MEMORY:
            raise MemoryError(_model.text_of(message))
        if status != _model.QVM_OK:
            raise NetworkInputError(_model.text_of(message))
        return Network(handle.value, self.method), idx

    def route(self, lateral, *, interval_minutes=None, threads=0, chunk_steps=0, profile_points=5, given=None,
              progress=None):
        """Route lateral inflow through the network.

        Parameters
        ----------
        lateral : array_like of shape (reaches, steps), or xarray.DataArray / xarray.Dataset
            Lateral inflow into each reach, m3/s, in table order. An xarray object has a ``time``
            dimension and a reach dimension (any other name: ``feature_id``, ``reach``, ...) whose
            coordinate holds the reach ids; it is matched to the network by id (reaches it lacks get 0) and
            its times are the ordinates. A Dataset gives its ``q_lateral`` variable, or its only variable
            over time and reach.
        interval_minutes : int, optional
            Minutes between ordinates; taken from the time coordinate of an xarray object when omitted.
        threads : int, optional
            0 (default) for every core. The result does not depend on it.
        chunk_steps : int, optional
            Ordinates per time chunk (0: the whole period at once).
        profile_points : int, optional
            Muskingum-Cunge flow profile points carried between chunks.
        given : dict of int to array_like, optional
            Reaches whose outflow is given (steps ordinates each) instead of routed: the boundary of a
            subnetwork.
        progress : callable, optional
            Called as ``progress(share)`` with the share of the work done (0 to 1), one call at a time, possibly
            from a routing thread; returning False stops the routing (:class:`NetworkCancelled`).

        Returns
        -------
        numpy.ndarray, shape (reaches, steps)
            Outflow of every reach, m3/s; an xarray.DataArray (reach, time) with the reach ids and times
            when the lateral inflow was an xarray object.

        Raises
        ------
        NetworkInputError, NetworkRoutingError, NetworkCancelled
        """
        times = None
        if _is_xarray(lateral):
            lateral, times = self._lateral_from_xarray(lateral)
            if interval_minutes is None:
                if len(times) < 2:
                    raise ValueError("one time only: give interval_minutes")
                gaps = np.unique(np.diff(times).astype("timedelta64[s]").astype(np.int64))
                if len(gaps) != 1 or gaps[0] <= 0 or gaps[0] % 60:
                    raise NetworkInputError("the lateral inflow's times are not evenly spaced in whole minutes")
                interval_minutes = int(gaps[0] // 60)
        if interval_minutes is None:
            raise ValueError("give interval_minutes (minutes between ordinates)")
        out = self._route_array(lateral, interval_minutes, threads, chunk_steps, profile_points, given, progress)
        if times is None:
            return out
        import xarray as xr

        return xr.DataArray(out, dims=("reach", "time"), coords={"reach": list(self.ids), "time": times},
                            name="flow", attrs={"units": "m3 s-1",
                                                "long_name": "routed outflow at the downstream end of the reach"})

    def _lateral_from_xarray(self, lateral):
        import xarray as xr

        if isinstance(lateral, xr.Dataset):
            names = [n for n, v in lateral.data_vars.items() if "time" in v.dims and v.ndim == 2]
            name = "q_lateral" if "q_lateral" in lateral.data_vars else (names[0] if len(names) == 1 else None)
            if name is None:
                raise NetworkInputError(f"name the lateral inflow variable: the Dataset has {names}")
            lateral = lateral[name]
        if "time" not in lateral.dims or lateral.ndim != 2:
            raise ValueError(f"lateral must have a time dimension and a reach dimension, not {lateral.dims}")
        reach_dim = next(d for d in lateral.dims if d != "time")
        if reach_dim not in lateral.coords:
            raise ValueError(f"lateral: the {reach_dim} dimension needs a coordinate of reach ids")
        ids = [str(x.decode() if isinstance(x, bytes) else x).strip() for x in lateral[reach_dim].values]
        where = {r: i for i, r in enumerate(self.ids)}
        unknown = [r for r in ids if r not in where]
        if unknown:
            raise NetworkInputError(f"lateral: {len(unknown)} {reach_dim} values are not reaches of the network "
                                    f"(first: {', '.join(unknown[:20])})")
        values = lateral.transpose(reach_dim, "time").values.astype(np.float64)
        bad = [ids[i] for i in np.nonzero(~np.isfinite(values).all(axis=1))[0]]
        if bad:
            raise NetworkInputError(f"lateral: reaches with missing or non-finite values ({len(bad)}): "
                                    f"{', '.join(bad[:20])}")
        lat = np.zeros((len(self), values.shape[1]))
        lat[[where[r] for r in ids]] = values
        return lat, lateral["time"].values

    def _route_array(self, lateral, interval_minutes, threads, chunk_steps, profile_points, given, progress=None):
        lat = np.ascontiguousarray(lateral, dtype=np.float64)
        if lat.ndim != 2 or lat.shape[0] != len(self):
            raise ValueError(f"lateral must have shape ({len(self)}, steps), not {lat.shape}")
        steps = lat.shape[1]
        out = np.empty_like(lat)
        mask_ptr = given_ptr = None
        if given:
            mask = np.zeros(len(self), dtype=np.uint8)
            given_flow = np.zeros_like(lat)
            for reach, flow in given.items():
                whole = isinstance(reach, (int, np.integer)) and not isinstance(reach, bool)
                if not whole or not 0 <= reach < len(self):
                    raise ValueError(f"given: reach {reach!r} is not a reach index of this network "
                                     f"(0 to {len(self) - 1})")
                flow = np.asarray(flow, dtype=np.float64)
                if flow.shape != (steps,):
                    raise ValueError(f"given: reach {reach} needs {steps} ordinates, not shape {flow.shape}")
                mask[reach] = 1
                given_flow[reach] = flow
            mask_ptr, given_ptr = mask.ctypes.data, given_flow.ctypes.data
        raised = []

        def on_progress(_user, done, total, _stage):
            try:
                return 1 if progress(done / total) is False else 0
            except BaseException as exc:  # handed back to the caller once the routing has stopped
                raised.append(exc)
                return 1

        callback = _model.PROGRESS(on_progress) if progress is not None else _model.PROGRESS()
        message = _model.message_buffer()
        status = _lib().qvm_network_route(self._handle, _method_code(self.method), int(interval_minutes), steps,
                                          lat.ctypes.data, mask_ptr, given_ptr, int(threads), int(chunk_steps),
                                          int(profile_points), out.ctypes.data, callback, None, message,
                                          _model.MESSAGE_SIZE)
        if raised:
            raise raised[0]
        if status == _model.QVM_BAD_INPUT:
            raise NetworkInputError(_model.text_of(message))
        if status == _model.QVM_CANCELLED:
            raise NetworkCancelled(_model.text_of(message))
        if status == _model.QVM_NO_MEMORY:
            raise MemoryError(_model.text_of(message))
        if status != _model.QVM_OK:
            raise NetworkRoutingError(_model.text_of(message))
        return out


def _is_xarray(value):
    module = type(value).__module__
    return module.startswith("xarray") and type(value).__name__ in ("DataArray", "Dataset")


def read_channel_output(files, network=None):
    """``q_lateral`` of National Water Model channel output files (CHRTOUT) as an xarray.DataArray
    ``(time, feature_id)`` in m3/s, for :meth:`Network.route`.

    ``files`` is a folder (its files whose names hold ``CHRTOUT``), a glob pattern or a list of paths.
    Each file's time is its own ``time`` variable (the end of the hour its values hold); the files are
    put in time order. With ``network``, every file must hold exactly the network's links (in any order).
    """
    import glob
    import os

    import netCDF4  # Debian's python3-netcdf4
    import xarray as xr

    if isinstance(files, (str, os.PathLike)):
        files_named = str(files)
        if os.path.isdir(files_named):
            paths = sorted(os.path.join(files_named, f) for f in os.listdir(files_named) if "CHRTOUT" in f)
        elif any(c in files_named for c in "*?["):
            paths = sorted(glob.glob(files_named))
        else:
            paths = [files_named]
    else:
        paths = [str(f) for f in files]
    if not paths:
        raise NetworkInputError(f"{files}: no channel output files")
    want = set(network.ids) if network is not None else None
    order, times, values, problems = None, [], [], []
    for path in paths:
        with netCDF4.Dataset(path) as ds:
            ids = ds["feature_id"][:].astype(np.int64)
            q = np.ma.filled(ds["q_lateral"][:].astype(np.float64), np.nan)
            t = netCDF4.num2date(ds["time"][:], ds["time"].units, only_use_cftime_datetimes=False,
                                 only_use_python_datetimes=True)
        if want is not None:
            got = {str(i) for i in ids}
            if got != want:
                extra, absent = sorted(got - want), sorted(want - got)
                problems.append(f"{path}: feature_id differs from the network's links "
                                f"(not in the network: {', '.join(extra[:20]) or 'none'}; "
                                f"absent: {', '.join(absent[:20]) or 'none'})")
                continue
        if order is None:
            order = ids
        elif not np.array_equal(ids, order):
            where = {int(i): k for k, i in enumerate(ids)}
            q = q[[where[int(i)] for i in order]]
        times.append(np.datetime64(t[0], "ns"))
        values.append(q)
    if problems:
        raise NetworkInputError("\n".join(problems))
    k = np.argsort(times)
    return xr.DataArray(np.array(values)[k], dims=("time", "feature_id"),
                        coords={"time": np.array(times)[k], "feature_id": order}, name="q_lateral",
                        attrs={"units": "m3 s-1", "long_name": "Runoff into channel reach"})


_DECIMAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def read_lateral_csv(path, network, *, start, steps, interval_minutes):
    """Lateral inflow in long form (``time,reach,value``; m3/s) as an array (reaches, steps), as
    ``quorvale route-network`` reads it: a reach the file does not name gets none, rows of other reaches or
    times off the axis are passed over, and every time of the axis must be there for every reach it names.
    Numbers are decimal only (no hexadecimal, inf or nan)."""
    index = {rid: i for i, rid in enumerate(network.ids)}
    out = np.zeros((len(network), steps))
    seen = np.zeros((len(network), steps), dtype=bool)
    step = np.timedelta64(int(interval_minutes) * 60, "s")
    start = np.datetime64(start, "ms")
    with open(path, newline="", encoding="utf-8-sig") as handle:
        rows = csv.reader(handle)
        header = [h.strip().lower() for h in next(rows, [])]
        names = (("time",), ("reach", "reach_id"), ("value", "lateral", "flow"))
        column = [next((header.index(n) for n in group if n in header), None) for group in names]
        if None in column:
            raise NetworkInputError(f"{path}: the header must name the columns time, reach and value (m3/s); "
                                    f"it has {', '.join(header)}")
        for row in rows:
            line = rows.line_num
            if not any(field.strip() for field in row):
                continue
            field = [row[c].strip() if c < len(row) else "" for c in column]
            reach = index.get(field[1])
            if reach is None:
                continue
            try:
                offset = parse_time(field[0]) - start
            except ValueError as exc:
                raise NetworkInputError(f"{path} line {line}, field time: {exc}") from None
            k, rest = divmod(offset, step)
            if rest or not 0 <= k < steps:
                continue
            if not _DECIMAL.fullmatch(field[2]) or not math.isfinite(float(field[2])):
                raise NetworkInputError(f"{path} line {line}, field value: '{field[2]}' is not a number of m3/s")
            out[reach, k] = float(field[2])
            seen[reach, k] = True
    named = seen.any(axis=1)
    gaps = named & ~seen.all(axis=1)
    if gaps.any():
        reach = int(np.argmax(gaps))
        missing = (start + int(np.argmin(seen[reach])) * step).astype("datetime64[s]")
        raise NetworkInputError(f"{path}: reach {network.ids[reach]} has no lateral inflow at {missing}Z (give every "
                                "time from the start to the end at the interval)")
    return out


def read_lateral(path, network, *, start, steps, interval_minutes, variable=None):
    """Lateral inflow matched to ``network`` by reach id, as an array (reaches, steps); reaches absent get 0.

    A ``.csv`` file is read in long form (:func:`read_lateral_csv`); any other file as CF netCDF (time x
    reach, ``reach_id`` with cf_role timeseries_id, units m3 s-1). ``start`` is a :class:`numpy.datetime64`
    or a time text (UTC); the file must hold every time of the axis.
    """
    if isinstance(start, str):
        start = parse_time(start)
    if str(path).lower().endswith(".csv"):
        return read_lateral_csv(path, network, start=start, steps=steps, interval_minutes=interval_minutes)
    import netCDF4  # Debian's python3-netcdf4

    with netCDF4.Dataset(str(path)) as ds:
        ds.set_auto_mask(False)
        names = [v for v, var in ds.variables.items() if set(var.dimensions) == {"time", "reach"}]
        name = variable or (names[0] if len(names) == 1 else None)
        if name is None:
            raise NetworkInputError(f"{path}: name the lateral inflow variable; candidates: {' '.join(names)}")
        var = ds.variables[name]
        if var.units.replace(" ", "") not in ("m3s-1", "m3/s"):
            raise NetworkInputError(f"{path}: variable {name} has units {var.units!r}; give m3 s-1")
        times = netCDF4.num2date(ds.variables["time"][:], ds.variables["time"].units,
                                 only_use_cftime_datetimes=False, only_use_python_datetimes=True)
        file_times = {np.datetime64(t, "s"): i for i, t in enumerate(times)}
        id_var = next(v for v in ds.variables.values() if getattr(v, "cf_role", "") == "timeseries_id")
        file_ids = {str(x): i for i, x in enumerate(id_var[:])}
        start = np.datetime64(start, "s")
        want = [start + np.timedelta64(int(interval_minutes) * 60 * k, "s") for k in range(steps)]
        missing = [str(t) for t in want if t not in file_times]
        if missing:
            raise NetworkInputError(f"{path}: no lateral inflow at {missing[0]}")
        rows = [file_times[t] for t in want]
        data = var[min(rows):max(rows) + 1, :] if var.dimensions[0] == "time" else var[:, min(rows):max(rows) + 1].T
        data = np.asarray(data, dtype=np.float64)[[r - min(rows) for r in rows], :]
        out = np.zeros((len(network), steps))
        for i, rid in enumerate(network.ids):
            j = file_ids.get(rid)
            if j is not None:
                out[i] = data[:, j]
        return out
