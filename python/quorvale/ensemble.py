"""Ensembles of the event model (docs/ensembles.md) from Python, on threads or on a Dask cluster.

>>> from quorvale.event import ensemble
>>> results = ensemble("examples/little-creek-ensemble.toml", threads=4)          # every core of this machine
>>> results = ensemble("examples/little-creek-ensemble.toml", scheduler="tcp://host:8786")   # a Dask cluster
>>> results.peak[:, results.elements.index("Outlet")]                             # one peak per member
>>> results.quantiles()["Outlet"]                                                 # 5, 10, 50, 90, 95 %
>>> results.write("runs.gpkg", "runs.nc")                                         # as `quorvale ensemble run`

Members are independent tasks: on a cluster they go in batches (a few per worker thread), each batch run
by the library on the worker; what comes back is put into the results by member number, so that the
results are the same bit for bit whatever ran them and in whichever order they finished. Workers read the
ensemble file and its model themselves: the path must be the same for them (one file system).

``python3 -m quorvale.ensemble ENSEMBLE.toml --scheduler tcp://HOST:8786 [-o R.gpkg] [--netcdf R.nc]``
is what ``quorvale ensemble run --scheduler`` runs.
"""

import argparse
import ctypes
import math
import os
import sys
import threading
import time

import numpy as np

from ._library import model_library
from .errors import QuorvaleError

__all__ = ["run", "EnsembleResults", "EnsembleError", "QUANTILE_LEVELS"]

QUANTILE_LEVELS = (0.05, 0.10, 0.50, 0.90, 0.95)
_OK, _WARNING, _BAD_INPUT, _FAILED, _CANCELLED, _NO_MEMORY = range(6)
_STATUS = {0: "not run", 1: "computed", 2: "failed"}
_SIZE = 1 << 16
_PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64, ctypes.c_char_p)


class EnsembleError(QuorvaleError):
    """The ensemble file or its model has problems (the message lists them with their places), or the
    results could not be written."""

    def __init__(self, message):
        super().__init__("Ensemble", 0, 4, message)

    def __str__(self):
        return self.message

    def __reduce__(self):
        return (EnsembleError, (self.message,))


_bound = None
_bind_lock = threading.Lock()


def _lib():
    global _bound
    with _bind_lock:
        if _bound is not None:
            return _bound
        lib = model_library()
        vp, c, i64, i32, sz, dp = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int64, ctypes.c_int32, ctypes.c_size_t,
                                   ctypes.c_void_p)
        out = ctypes.POINTER(ctypes.c_void_p)
        for name, args, result in [
                ("qvm_ensemble_load", [c, out, c, sz], i32), ("qvm_ensemble_free", [vp], None),
                ("qvm_ensemble_member_count", [vp], i64), ("qvm_ensemble_element_count", [vp], i64),
                ("qvm_ensemble_element_name", [vp, i64], c), ("qvm_ensemble_hydrograph_count", [vp], i64),
                ("qvm_ensemble_hydrograph_element", [vp, i64], c), ("qvm_ensemble_ordinate_count", [vp], i64),
                ("qvm_ensemble_start_time", [vp], i64), ("qvm_ensemble_interval_minutes", [vp], i64),
                ("qvm_ensemble_results_new", [vp, out, c, sz], i32), ("qvm_ensemble_results_free", [vp], None),
                ("qvm_ensemble_run", [vp, i64, i64, i64, _PROGRESS, vp, vp, c, sz], i32),
                ("qvm_ensemble_member_status", [vp, i64], i32), ("qvm_ensemble_member_error", [vp, i64], c),
                ("qvm_ensemble_member_get", [vp, i64, dp, dp, dp, dp, dp, c, sz], i32),
                ("qvm_ensemble_member_set", [vp, i64, i32, c, dp, dp, dp, dp, ctypes.c_double, c, sz], i32),
                ("qvm_ensemble_write", [vp, c, c, c, sz], i32)]:
            function = getattr(lib, name)
            function.argtypes, function.restype = args, result
        _bound = lib
        return lib


def _text(raw):
    return raw.decode("utf-8", errors="replace") if raw is not None else ""


class _Ensemble:
    """An ensemble file read and its members drawn (the library's handle)."""

    def __init__(self, path):
        self.lib = lib = _lib()
        self.path = os.fspath(path)
        handle = ctypes.c_void_p()
        message = ctypes.create_string_buffer(_SIZE)
        status = lib.qvm_ensemble_load(os.fsencode(self.path), ctypes.byref(handle), message, _SIZE)
        if status == _NO_MEMORY:
            raise MemoryError(_text(message.value))
        if status != _OK:
            raise EnsembleError(_text(message.value).strip())
        self.handle = handle
        self.members = lib.qvm_ensemble_member_count(handle)
        self.elements = [_text(lib.qvm_ensemble_element_name(handle, i))
                         for i in range(lib.qvm_ensemble_element_count(handle))]
        self.hydrograph_elements = [_text(lib.qvm_ensemble_hydrograph_element(handle, i))
                                    for i in range(lib.qvm_ensemble_hydrograph_count(handle))]
        start = np.datetime64(int(lib.qvm_ensemble_start_time(handle)), "s")
        step = np.timedelta64(int(lib.qvm_ensemble_interval_minutes(handle)) * 60, "s")
        self.times = start + step * np.arange(lib.qvm_ensemble_ordinate_count(handle))

    def __del__(self):
        handle = getattr(self, "handle", None)
        if handle:
            self.lib.qvm_ensemble_free(handle)
            self.handle = None

    def new_results(self):
        handle = ctypes.c_void_p()
        message = ctypes.create_string_buffer(1024)
        if self.lib.qvm_ensemble_results_new(self.handle, ctypes.byref(handle), message, 1024) != _OK:
            raise MemoryError(_text(message.value))
        return handle


def _read_members(ens, results, first, last):
    """Arrays of members first..last from a results handle."""
    lib, n, e = ens.lib, last - first + 1, len(ens.elements)
    h, t = len(ens.hydrograph_elements), ens.times.size
    batch = {"first": first, "status": np.zeros(n, dtype=np.int32), "errors": [""] * n,
             "peak": np.full((n, e), np.nan), "time_of_peak": np.zeros((n, e), dtype=np.int64),
             "volume": np.full((n, e), np.nan), "hydrographs": np.full((n, h, t), np.nan), "seconds": np.zeros(n)}
    seconds = ctypes.c_double()
    for i, k in enumerate(range(first, last + 1)):
        batch["status"][i] = lib.qvm_ensemble_member_status(results, k)
        batch["errors"][i] = _text(lib.qvm_ensemble_member_error(results, k))
        peak, when, volume = batch["peak"][i], batch["time_of_peak"][i], batch["volume"][i]
        flows = batch["hydrographs"][i]
        lib.qvm_ensemble_member_get(results, k, peak.ctypes.data, when.ctypes.data, volume.ctypes.data,
                                    flows.ctypes.data if h else None, ctypes.byref(seconds), None, 0)
        batch["seconds"][i] = seconds.value
    return batch


_worker_cache = {}
_worker_lock = threading.Lock()


def _run_batch(path, first, last):
    """One task of a cluster run: members first..last on this worker, one thread."""
    started = time.time()
    key = (os.path.abspath(path), os.stat(path).st_mtime_ns)
    with _worker_lock:
        ens = _worker_cache.get(key)
        if ens is None:
            ens = _worker_cache[key] = _Ensemble(path)
    results = ens.new_results()
    try:
        message = ctypes.create_string_buffer(_SIZE)
        ens.lib.qvm_ensemble_run(ens.handle, first, last, 1, _PROGRESS(), None, results, message, _SIZE)
        batch = _read_members(ens, results, first, last)
    finally:
        ens.lib.qvm_ensemble_results_free(results)
    batch["started"], batch["ended"] = started, time.time()
    return batch


class EnsembleResults:
    """The members' results, by member (row 0 is member 1) and element, in the model's unit system.

    Attributes
    ----------
    elements, hydrograph_elements : list of str
    times : numpy.ndarray of datetime64[s]
    status : numpy.ndarray of str            "computed", "failed" or "not run", per member
    errors : dict                             member number -> its message, for the failed ones
    peak, volume : numpy.ndarray (members, elements), NaN where not computed
    time_of_peak : numpy.ndarray of datetime64[s] (members, elements), NaT where not computed
    hydrographs : numpy.ndarray (members, hydrograph_elements, times)
    seconds : numpy.ndarray                   each member's wall time
    timing : dict                             wall time, and on a cluster the tasks' busy time and what the
                                              scheduling and transfers took besides
    """

    def __init__(self, ens, results):
        self._ens, self._results = ens, results
        m, e = ens.members, len(ens.elements)
        self.elements, self.hydrograph_elements, self.times = ens.elements, ens.hydrograph_elements, ens.times
        self._status = np.zeros(m, dtype=np.int32)
        self.errors = {}
        self.peak = np.full((m, e), np.nan)
        self._time = np.zeros((m, e), dtype=np.int64)
        self.volume = np.full((m, e), np.nan)
        self.hydrographs = np.full((m, len(self.hydrograph_elements), self.times.size), np.nan)
        self.seconds = np.zeros(m)
        self.timing = {}

    def __del__(self):
        if getattr(self, "_results", None):
            self._ens.lib.qvm_ensemble_results_free(self._results)
            self._results = None

    def _take(self, batch):
        """Puts a batch of members into the arrays and into the library's results."""
        lib = self._ens.lib
        first = batch["first"]
        for i, status in enumerate(batch["status"]):
            k = first + i
            row = k - 1
            self._status[row] = status
            self.peak[row], self._time[row], self.volume[row] = (batch["peak"][i], batch["time_of_peak"][i],
                                                                 batch["volume"][i])
            self.hydrographs[row] = batch["hydrographs"][i]
            self.seconds[row] = batch["seconds"][i]
            if batch["errors"][i]:
                self.errors[k] = batch["errors"][i]
            peak = np.ascontiguousarray(batch["peak"][i])
            when = np.ascontiguousarray(batch["time_of_peak"][i])
            volume = np.ascontiguousarray(batch["volume"][i])
            flows = np.ascontiguousarray(batch["hydrographs"][i])
            lib.qvm_ensemble_member_set(self._results, k, int(status), batch["errors"][i].encode(), peak.ctypes.data,
                                        when.ctypes.data, volume.ctypes.data,
                                        flows.ctypes.data if flows.size else None, float(batch["seconds"][i]), None,
                                        0)

    @property
    def status(self):
        return np.array([_STATUS[s] for s in self._status])

    @property
    def time_of_peak(self):
        times = self._time.astype("datetime64[s]")
        times[~np.isfinite(self.peak)] = np.datetime64("NaT")
        return times

    def quantiles(self, levels=QUANTILE_LEVELS):
        """Element -> the quantiles of its computed members' peak flows (NumPy's linear method)."""
        out = {}
        for j, name in enumerate(self.elements):
            peaks = self.peak[:, j][np.isfinite(self.peak[:, j])]
            out[name] = np.quantile(peaks, levels) if peaks.size else np.full(len(levels), np.nan)
        return out

    def exceedance(self, element, thresholds):
        """The share of computed members whose peak flow at ``element`` exceeds each threshold."""
        peaks = self.peak[:, self.elements.index(element)]
        peaks = peaks[np.isfinite(peaks)]
        return np.array([np.mean(peaks > t) if peaks.size else np.nan for t in np.atleast_1d(thresholds)])

    def write(self, gpkg, netcdf=None):
        """Writes the GeoPackage (and the netCDF file) of ``quorvale ensemble run``."""
        message = ctypes.create_string_buffer(_SIZE)
        status = self._ens.lib.qvm_ensemble_write(self._results, os.fsencode(os.fspath(gpkg)),
                                                  os.fsencode(os.fspath(netcdf)) if netcdf else None, message, _SIZE)
        if status != _OK:
            raise EnsembleError(_text(message.value))

    def plot_fan(self, element, path, title=None):
        """Draws a fan chart of ``element``'s hydrographs (one of ``hydrograph_elements``) into ``path``: the
        median and the 5-95 % and 25-75 % bands of the members' flows at each time (needs matplotlib)."""
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        flows = self.hydrographs[:, self.hydrograph_elements.index(element), :]
        flows = flows[np.isfinite(flows).all(axis=1)]
        if not flows.size:
            raise ValueError(f"no computed member has a hydrograph at {element!r}")
        q = np.quantile(flows, [0.05, 0.25, 0.5, 0.75, 0.95], axis=0)
        times = self.times.astype("datetime64[m]").astype(object)
        fig, ax = plt.subplots(figsize=(9, 4.5), dpi=100)
        ax.fill_between(times, q[0], q[4], color="#9ecae1", label="5-95 %")
        ax.fill_between(times, q[1], q[3], color="#4292c6", label="25-75 %")
        ax.plot(times, q[2], color="#08306b", lw=1.5, label="median")
        ax.set_ylabel("flow")
        ax.set_title(title or f"{element}: {flows.shape[0]} members")
        ax.legend(loc="upper right")
        fig.autofmt_xdate()
        fig.tight_layout()
        fig.savefig(path)
        plt.close(fig)


def _batches(first, last, size):
    k = first
    while k <= last:
        yield k, min(last, k + size - 1)
        k += size


def run(path, *, threads=0, scheduler=None, batch_size=None, output=None, netcdf=None, progress=None):
    """Runs every member of the ensemble file at ``path``; returns :class:`EnsembleResults`.

    Parameters
    ----------
    threads : int
        On this machine: members run at once (0: every core). Ignored with ``scheduler``.
    scheduler : str or distributed.Client, optional
        A Dask scheduler's address (``"tcp://host:8786"``) or a client: the members go to its workers.
    batch_size : int, optional
        Members per task on a cluster (default: about four tasks per worker thread).
    output, netcdf : path, optional
        Also write the GeoPackage and the netCDF file of ``quorvale ensemble run``.
    progress : callable, optional
        ``progress(members_done, members)``; return False to stop (the members done are kept, the others
        stay "not run"; no error is raised). Ctrl-C stops the same way and sets ``timing["interrupted"]``.
    """
    started = time.time()
    ens = _Ensemble(path)
    results = EnsembleResults(ens, ens.new_results())
    if scheduler is None:
        if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or not 0 <= threads <= 1024:
            raise ValueError(f"threads must be a whole number from 0 (every core) to 1024, got {threads!r}")
        raised = []

        def on_progress(_data, done, total, _stage):
            try:
                return 1 if progress(int(done), int(total)) is False else 0
            except BaseException as exc:
                raised.append(exc)
                return 1

        callback = _PROGRESS(on_progress) if progress is not None else _PROGRESS()
        message = ctypes.create_string_buffer(_SIZE)
        status = ens.lib.qvm_ensemble_run(ens.handle, 0, 0, int(threads), callback, None, results._results, message,
                                          _SIZE)
        if raised and not isinstance(raised[0], KeyboardInterrupt):
            raise raised[0]
        results.timing["interrupted"] = bool(raised)  # Ctrl-C: the members done are kept
        if status in (_BAD_INPUT, _NO_MEMORY):
            raise EnsembleError(_text(message.value))
        batch = _read_members(ens, results._results, 1, ens.members)
        results._take(batch)
    else:
        _run_on_cluster(ens, results, scheduler, batch_size, progress)
    results.timing["wall_seconds"] = time.time() - started
    if output is not None:
        results.write(output, netcdf)
    return results


def _run_on_cluster(ens, results, scheduler, batch_size, progress):
    from distributed import Client, as_completed
    client = scheduler if isinstance(scheduler, Client) else Client(scheduler)
    try:
        slots = max(1, sum(client.nthreads().values()))
        size = batch_size or max(1, math.ceil(ens.members / (4 * slots)))
        path = os.path.abspath(ens.path)
        submitted = time.time()
        futures = [client.submit(_run_batch, path, a, b, pure=False) for a, b in _batches(1, ens.members, size)]
        done, busy = 0, 0.0
        stopped = False
        try:
            for future in as_completed(futures):
                if stopped:
                    future.cancel()
                    continue
                batch = future.result()
                results._take(batch)
                busy += batch["ended"] - batch["started"]
                done += batch["status"].size
                if progress is not None and progress(done, ens.members) is False:
                    stopped = True
                    for f in futures:
                        f.cancel()
        except KeyboardInterrupt:
            # Ctrl-C: the batches done are kept, the others cancelled and left "not run".
            for f in futures:
                f.cancel()
            results.timing["interrupted"] = True
        wall = time.time() - submitted
        results.timing.update({"tasks": len(futures), "batch_size": size, "worker_threads": slots,
                               "task_busy_seconds": busy, "cluster_seconds": wall,
                               # What the cluster took beyond its threads' share of the tasks' own time.
                               "scheduling_seconds": max(0.0, wall - busy / slots)})
    finally:
        if client is not scheduler:
            client.close()


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m quorvale.ensemble",
                                     description="Run an ensemble of the event model on threads or a Dask cluster.")
    parser.add_argument("ensemble")
    parser.add_argument("--scheduler", help="tcp://HOST:8786 of a running Dask scheduler (default: threads here)")
    parser.add_argument("-j", "--threads", type=int, default=0)
    parser.add_argument("-o", "--output", help="results GeoPackage (default: ENSEMBLE-results.gpkg)")
    parser.add_argument("--netcdf")
    parser.add_argument("--batch-size", type=int)
    parser.add_argument("--plot", help="also draw the fan chart of --plot-element into this PNG")
    parser.add_argument("--plot-element")
    parser.add_argument("-q", "--quiet", action="store_true")
    a = parser.parse_args(argv)
    output = a.output or os.path.splitext(a.ensemble)[0] + "-results.gpkg"
    try:
        r = run(a.ensemble, threads=a.threads, scheduler=a.scheduler, batch_size=a.batch_size, output=output,
                netcdf=a.netcdf)
    except EnsembleError as exc:
        print(f"error: {exc}", file=sys.stderr)
        return 1
    for k, text in sorted(r.errors.items()):
        print(f"error: member {k}: {text}", file=sys.stderr)
    if r.timing.get("interrupted"):
        done = int(np.sum(r.status != "not run"))
        print(f"note: interrupted; the {done} members done are in {output}, the other {len(r.status) - done} are "
              f"marked not run.", file=sys.stderr)
        return 130
    if a.plot:
        if not r.hydrograph_elements:
            print("error: --plot needs [results] hydrographs in the ensemble file", file=sys.stderr)
            return 1
        element = a.plot_element or r.hydrograph_elements[0]
        if element not in r.hydrograph_elements:
            print(f"error: --plot-element {element}: not one of [results] hydrographs "
                  f"({', '.join(r.hydrograph_elements)})", file=sys.stderr)
            return 1
        r.plot_fan(element, a.plot)
    if not a.quiet:
        t = r.timing
        computed = int(np.sum(r.status == "computed"))
        where = (f" ({t['tasks']} tasks of {t['batch_size']} on {t['worker_threads']} worker threads; scheduling "
                 f"and transfers {t['scheduling_seconds']:.2f} s)" if "tasks" in t else "")
        print(f"{computed} of {len(r.status)} members computed, {len(r.errors)} failed, in {t['wall_seconds']:.1f} s"
              f"{where}\nresults: {output}")
        if a.plot:
            print(f"fan chart: {a.plot}")
    return 2 if r.errors else 0


if __name__ == "__main__":
    sys.exit(main())
