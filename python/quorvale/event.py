"""The watershed event model (docs/model-file.md) from Python: check a model file, run it, read its results.

>>> import quorvale.event
>>> problems = quorvale.event.check("examples/little-creek.toml")   # [] when the model is valid
>>> results = quorvale.event.run("examples/little-creek.toml", threads=2)
>>> results.summary["peak_flow"]                                    # one value per element
>>> results.series("Outlet", "outflow")                             # one value per time in results.times

Values are in the model file's unit system (SI: km², m³/s, 1000 m³, mm; US: mi², cfs, acre-ft, in), as the
results GeoPackage of ``quorvale run`` holds them; ``results.units`` names them. Times are NumPy
``datetime64[s]`` on the model's clock. With pandas installed, :meth:`Results.summary_frame` gives the
summary as a DataFrame; with xarray, :meth:`Results.to_xarray` gives the series as a Dataset.

A model with problems raises :class:`ModelError` (a :class:`~quorvale.QuorvaleError`) whose ``problems``
list every one with its place; warnings of the run are issued as :class:`~quorvale.QuorvaleWarning`; a run
in which an element failed raises :class:`RunError` with the results it has; a run stopped by its progress
callback raises :class:`RunCancelled`, also with the results computed until then.
"""

import ctypes
import os
import threading
import warnings
import weakref
from collections import namedtuple

import numpy as np

from ._library import model_library
from .errors import QuorvaleError, QuorvaleWarning

__all__ = ["check", "run", "ensemble", "Results", "Problem", "ModelError", "RunError", "RunCancelled", "SERIES_CHOICES",
           "SUMMARY_FIELDS"]

# qvm_status
_OK, _WARNING, _BAD_INPUT, _FAILED, _CANCELLED, _NO_MEMORY = range(6)
SERIES_CHOICES = ("all", "outlets", "none")
_STATUS_NAMES = {0: "computed", 1: "failed", 2: "not computed"}
_MESSAGE_SIZE = 1 << 16

#: A problem of a model file: the file it is in, line and column (1-based; 0 when it has no place in the
#: file), the dotted TOML key it is at (``"reach.WestChannel.x"``; empty when none) and what to change.
Problem = namedtuple("Problem", "file line column key message")
Problem.__str__ = lambda p: (f"{p.file}:{p.line}:{p.column}: {p.message}" if p.line > 0
                             else f"{p.file}: {p.message}")

#: The numeric fields of the summary, in the order of the GeoPackage's summary table.
SUMMARY_FIELDS = ("drainage_area", "peak_flow", "volume", "depth", "precipitation", "excess", "nash_sutcliffe",
                  "kling_gupta", "peak_error_percent", "volume_error_percent")


class _EventError(QuorvaleError):
    def __str__(self):
        return self.message


class ModelError(_EventError):
    """The model file has problems; nothing was computed. ``problems`` holds every one (:class:`Problem`)."""

    def __init__(self, message, problems=()):
        super().__init__("EventModel", 0, 4, message)
        self.problems = list(problems)

    def __reduce__(self):
        return (ModelError, (self.message, self.problems))


class RunError(_EventError):
    """A storm or an element failed; the rest was computed. ``failures`` lists them, one text each
    (``"reservoir 'LittleLake': RoutePulsReservoir (message 12): ..."``); ``results`` holds the run's
    results (the failed elements and those below them have status ``"failed"`` / ``"not computed"``)."""

    def __init__(self, message, failures=(), results=None):
        super().__init__("EventModel", 0, 4, message)
        self.failures = list(failures)
        self.results = results

    def __reduce__(self):
        return (RunError, (self.message, self.failures, None))


class RunCancelled(_EventError):
    """The progress callback returned False; ``results`` holds the elements computed until then (the others
    have status ``"not computed"``). No results file was written."""

    def __init__(self, message, results=None):
        super().__init__("EventModel", 0, 4, message)
        self.results = results

    def __reduce__(self):
        return (RunCancelled, (self.message, None))


class _Summary(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int32), ("drainage_area", ctypes.c_double), ("peak_flow", ctypes.c_double),
                ("time_of_peak", ctypes.c_int64), ("volume", ctypes.c_double), ("depth", ctypes.c_double),
                ("precipitation", ctypes.c_double), ("excess", ctypes.c_double),
                ("nash_sutcliffe", ctypes.c_double), ("kling_gupta", ctypes.c_double),
                ("peak_error_percent", ctypes.c_double), ("volume_error_percent", ctypes.c_double),
                ("warning_count", ctypes.c_int64)]


_PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64, ctypes.c_char_p)


class _RunOptions(ctypes.Structure):
    _fields_ = [("threads", ctypes.c_int64), ("series", ctypes.c_int32), ("output", ctypes.c_char_p),
                ("progress", _PROGRESS), ("progress_data", ctypes.c_void_p)]


_bound = None
_bind_lock = threading.Lock()


def _lib():
    global _bound
    with _bind_lock:
        if _bound is not None:
            return _bound
        lib = model_library()
        vp, c, i64, i32, sz = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int64, ctypes.c_int32, ctypes.c_size_t
        out = ctypes.POINTER(ctypes.c_void_p)
        signatures = {
            "qvm_event_load": ([c, out, c, sz], i32),
            "qvm_event_model_free": ([vp], None),
            "qvm_event_check": ([c, out, c, sz], i32),
            "qvm_event_problem_count": ([vp], i64),
            "qvm_event_problem_file": ([vp, i64], c),
            "qvm_event_problem_line": ([vp, i64], i64),
            "qvm_event_problem_column": ([vp, i64], i64),
            "qvm_event_problem_key": ([vp, i64], c),
            "qvm_event_problem_message": ([vp, i64], c),
            "qvm_event_problems_free": ([vp], None),
            "qvm_event_element_count": ([vp], i64),
            "qvm_event_element_name": ([vp, i64], c),
            "qvm_event_element_kind": ([vp, i64], c),
            "qvm_event_element_downstream": ([vp, i64], i64),
            "qvm_event_ordinate_count": ([vp], i64),
            "qvm_event_interval_minutes": ([vp], i64),
            "qvm_event_start_time": ([vp], i64),
            "qvm_event_unit_system": ([vp], c),
            "qvm_event_run_options_init": ([ctypes.POINTER(_RunOptions)], None),
            "qvm_event_run": ([vp, ctypes.POINTER(_RunOptions), out, c, sz], i32),
            "qvm_event_results_free": ([vp], None),
            "qvm_event_results_written": ([vp], c),
            "qvm_event_results_summary": ([vp, i64, ctypes.POINTER(_Summary), c, sz], i32),
            "qvm_event_results_error": ([vp, i64], c),
            "qvm_event_results_warning": ([vp, i64, i64], c),
            "qvm_event_results_quantity_count": ([vp, i64], i64),
            "qvm_event_results_quantity_name": ([vp, i64, i64], c),
            "qvm_event_results_quantity_unit": ([vp, i64, i64], c),
            "qvm_event_results_series": ([vp, i64, c, ctypes.POINTER(ctypes.c_double), i64, c, sz], i32),
        }
        for name, (arguments, result) in signatures.items():
            function = getattr(lib, name)
            function.argtypes = arguments
            function.restype = result
        _bound = lib
        return lib


def _path_bytes(path):
    return os.fsencode(os.fspath(path))


def _text(raw):
    return raw.decode("utf-8", errors="replace") if raw is not None else ""


def _read_problems(lib, path):
    handle = ctypes.c_void_p()
    message = ctypes.create_string_buffer(_MESSAGE_SIZE)
    status = lib.qvm_event_check(_path_bytes(path), ctypes.byref(handle), message, _MESSAGE_SIZE)
    if status == _NO_MEMORY:
        raise MemoryError(_text(message.value))
    try:
        return [Problem(_text(lib.qvm_event_problem_file(handle, i)), int(lib.qvm_event_problem_line(handle, i)),
                        int(lib.qvm_event_problem_column(handle, i)), _text(lib.qvm_event_problem_key(handle, i)),
                        _text(lib.qvm_event_problem_message(handle, i)))
                for i in range(lib.qvm_event_problem_count(handle))]
    finally:
        lib.qvm_event_problems_free(handle)


def check(path):
    """Checks the model file at ``path`` and the data files it names without running it.

    Returns the list of its problems (:class:`Problem`: file, line, column, key, message), empty when the
    model is valid.
    """
    return _read_problems(_lib(), path)


def _load(lib, path):
    handle = ctypes.c_void_p()
    message = ctypes.create_string_buffer(_MESSAGE_SIZE)
    status = lib.qvm_event_load(_path_bytes(path), ctypes.byref(handle), message, _MESSAGE_SIZE)
    if status == _NO_MEMORY:
        raise MemoryError(_text(message.value))
    if status != _OK:
        problems = _read_problems(lib, path)
        count = len(problems)
        raise ModelError(f"{count} {'problem' if count == 1 else 'problems'} in the model {path}; nothing was "
                         f"computed:\n" + "\n".join(str(p) for p in problems), problems)
    return handle


class Results:
    """The results of a run, in the model's unit system.

    Attributes
    ----------
    elements, kinds, downstream : list of str
        Element names, kinds and downstream element names (``""`` at an outlet), in the model file's order.
    times : numpy.ndarray of datetime64[s]
        The run's grid.
    summary : numpy.ndarray (structured)
        One row per element: ``element``, ``kind``, ``status`` ("computed", "failed", "not computed"),
        ``time_of_peak`` (datetime64[s], NaT when none), ``warning_count`` and every field of
        :data:`SUMMARY_FIELDS` (NaN where the GeoPackage's summary table holds NULL).
    errors, warnings : dict
        Element name to its error text, and to the list of its warnings (only elements that have them).
    units : dict
        Summary field or quantity name to its unit.
    unit_system : str
        "SI" or "US".
    written : str
        The results GeoPackage written, or "" when none was.
    """

    def __init__(self, lib, model, results):
        self._lib, self._model, self._results = lib, model, results
        self._finalizer = weakref.finalize(self, Results._free, lib, model, results)
        n = lib.qvm_event_element_count(model)
        self.elements = [_text(lib.qvm_event_element_name(model, i)) for i in range(n)]
        self.kinds = [_text(lib.qvm_event_element_kind(model, i)) for i in range(n)]
        downstream = [lib.qvm_event_element_downstream(model, i) for i in range(n)]
        self.downstream = [self.elements[d] if d >= 0 else "" for d in downstream]
        self._index = {name: i for i, name in enumerate(self.elements)}
        count = lib.qvm_event_ordinate_count(model)
        start = np.datetime64(int(lib.qvm_event_start_time(model)), "s")
        step = np.timedelta64(int(lib.qvm_event_interval_minutes(model)) * 60, "s")
        self.times = start + step * np.arange(count)
        self.unit_system = _text(lib.qvm_event_unit_system(model))
        self.written = _text(lib.qvm_event_results_written(results))
        si = self.unit_system == "SI"
        self.units = {"drainage_area": "km2" if si else "mi2", "peak_flow": "m3/s" if si else "cfs",
                      "volume": "1000 m3" if si else "acre-ft", "depth": "mm" if si else "in",
                      "precipitation": "mm" if si else "in", "excess": "mm" if si else "in",
                      "nash_sutcliffe": "1", "kling_gupta": "1", "peak_error_percent": "%",
                      "volume_error_percent": "%"}
        width = max([len(e) for e in self.elements] + [1])
        dtype = [("element", f"U{width}"), ("kind", "U9"), ("status", "U12"), ("time_of_peak", "datetime64[s]"),
                 ("warning_count", "i8")] + [(f, "f8") for f in SUMMARY_FIELDS]
        self.summary = np.zeros(n, dtype=dtype)
        self.errors, self.warnings = {}, {}
        self._quantities = []
        row = _Summary()
        message = ctypes.create_string_buffer(1024)
        for i, name in enumerate(self.elements):
            if lib.qvm_event_results_summary(results, i, ctypes.byref(row), message, 1024) != _OK:
                raise QuorvaleError("EventModel", 0, 4, _text(message.value))
            entry = self.summary[i]
            entry["element"], entry["kind"], entry["status"] = name, self.kinds[i], _STATUS_NAMES[row.status]
            entry["time_of_peak"] = (np.datetime64(int(row.time_of_peak), "s") if np.isfinite(row.peak_flow)
                                     else np.datetime64("NaT"))
            entry["warning_count"] = row.warning_count
            for f in SUMMARY_FIELDS:
                entry[f] = getattr(row, f)
            error = _text(lib.qvm_event_results_error(results, i))
            if error:
                self.errors[name] = error
            if row.warning_count:
                self.warnings[name] = [_text(lib.qvm_event_results_warning(results, i, w))
                                       for w in range(row.warning_count)]
            quantities = {}
            for q in range(lib.qvm_event_results_quantity_count(results, i)):
                quantity = _text(lib.qvm_event_results_quantity_name(results, i, q))
                quantities[quantity] = _text(lib.qvm_event_results_quantity_unit(results, i, q))
                self.units.setdefault(quantity, quantities[quantity])
            self._quantities.append(quantities)

    @staticmethod
    def _free(lib, model, results):
        lib.qvm_event_results_free(results)
        lib.qvm_event_model_free(model)

    def _element(self, element):
        if isinstance(element, (int, np.integer)):
            if not 0 <= element < len(self.elements):
                raise IndexError(f"element {element} is out of range; the model has {len(self.elements)}")
            return int(element)
        try:
            return self._index[element]
        except KeyError:
            raise KeyError(f"the model has no element {element!r}") from None

    def quantities(self, element):
        """The names of the series the results hold for ``element`` (a name or an index)."""
        return list(self._quantities[self._element(element)])

    def series(self, element, quantity="outflow"):
        """``element``'s ``quantity`` on :attr:`times` as a float64 array (NaN where undefined)."""
        i = self._element(element)
        values = np.empty(self.times.size, dtype=np.float64)
        message = ctypes.create_string_buffer(1024)
        status = self._lib.qvm_event_results_series(self._results, i, quantity.encode(),
                                                    values.ctypes.data_as(ctypes.POINTER(ctypes.c_double)),
                                                    values.size, message, 1024)
        if status != _OK:
            raise KeyError(_text(message.value))
        return values

    def summary_frame(self):
        """The summary as a pandas DataFrame indexed by element (needs pandas)."""
        import pandas as pd
        frame = pd.DataFrame(self.summary).set_index("element")
        frame.insert(1, "downstream", self.downstream)
        return frame

    def to_xarray(self, quantities=None):
        """The series as an xarray Dataset over (element, time): one variable per quantity (NaN where an
        element has no such series), the summary fields as variables over element (the precipitation and
        excess depths as ``precipitation_depth`` and ``excess_depth``) (needs xarray)."""
        import xarray as xr
        names = quantities or sorted({q for qs in self._quantities for q in qs})
        data = {}
        for quantity in names:
            values = np.full((len(self.elements), self.times.size), np.nan)
            for i, qs in enumerate(self._quantities):
                if quantity in qs:
                    values[i] = self.series(i, quantity)
            data[quantity] = (("element", "time"), values, {"units": self.units.get(quantity, "")})
        for f in SUMMARY_FIELDS:
            # The summary's depths keep a name of their own beside the precipitation and excess series.
            name = f + "_depth" if f in ("precipitation", "excess") else f
            data[name] = (("element",), self.summary[f], {"units": self.units[f]})
        data["time_of_peak"] = (("element",), self.summary["time_of_peak"])
        data["status"] = (("element",), self.summary["status"].astype(str))
        return xr.Dataset(data, coords={"element": self.elements, "time": self.times,
                                        "kind": ("element", self.kinds)},
                          attrs={"unit_system": self.unit_system, "results": self.written})


def run(path, *, threads=0, series="all", output=None, progress=None):
    """Runs the model file at ``path`` and returns its :class:`Results`.

    Parameters
    ----------
    path : str or path-like
        The model file (TOML).
    threads : int
        Threads for independent branches; 0 (the default) every core. The results do not depend on it.
    series : {"all", "outlets", "none"}
        The series kept in the results and written to ``output``: every element's, the outlets' and the
        observed elements', or none (the summary alone).
    output : str or path-like, optional
        Also write the results GeoPackage here (as ``quorvale run --output``; replaced only by a complete
        run; after a failed element, an existing file is kept and the results go to NAME.partial.gpkg).
    progress : callable, optional
        ``progress(elements_done, elements_total)``, called on this thread after each element; return
        False to stop the run (:class:`RunCancelled` is raised then).

    Raises
    ------
    ModelError
        The model file has problems (``problems`` lists them); nothing was computed.
    RunError
        A storm or an element failed (``failures``; ``results`` holds the rest of the run).
    RunCancelled
        ``progress`` returned False (``results`` holds what was computed).
    """
    if series not in SERIES_CHOICES:
        raise ValueError(f"series must be one of {', '.join(SERIES_CHOICES)}, got {series!r}")
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or not 0 <= threads <= 1024:
        raise ValueError(f"threads must be a whole number from 0 (every core) to 1024, got {threads!r}")
    lib = _lib()
    model = _load(lib, path)
    options = _RunOptions()
    lib.qvm_event_run_options_init(ctypes.byref(options))
    options.threads = int(threads)
    options.series = SERIES_CHOICES.index(series)
    output_bytes = _path_bytes(output) if output is not None else None
    options.output = output_bytes
    raised = []

    def on_progress(_data, done, total, _stage):
        try:
            return 1 if progress(int(done), int(total)) is False else 0
        except BaseException as exc:  # handed back to the caller once the run has stopped
            raised.append(exc)
            return 1

    callback = _PROGRESS(on_progress) if progress is not None else _PROGRESS()
    options.progress = callback
    handle = ctypes.c_void_p()
    message = ctypes.create_string_buffer(_MESSAGE_SIZE)
    status = lib.qvm_event_run(model, ctypes.byref(options), ctypes.byref(handle), message, _MESSAGE_SIZE)
    text = _text(message.value)
    if not handle:
        lib.qvm_event_model_free(model)
        if status == _NO_MEMORY:
            raise MemoryError(text)
        raise ValueError(text)
    results = Results(lib, model, handle)
    if raised:
        raise raised[0]
    if status == _CANCELLED:
        raise RunCancelled(text.strip(), results)
    if status == _FAILED:
        failures = [line for line in text.splitlines() if line and " was kept as it was" not in line]
        raise RunError(text.strip(), failures, results)
    if status == _WARNING:
        for name, texts in results.warnings.items():
            for w in texts:
                warnings.warn(QuorvaleWarning("EventModel", 0, 2, f"{name}: {w}"), stacklevel=2)
    return results


def ensemble(path, **options):
    """Runs the ensemble file at ``path`` (docs/ensembles.md) on threads or a Dask cluster; see
    :func:`quorvale.ensemble.run` for the options. Returns :class:`quorvale.ensemble.EnsembleResults`."""
    from .ensemble import run as run_ensemble
    return run_ensemble(path, **options)
