"""How the package calls the library: errors and warnings, arrays refused before the call, the undefined
value, keyword names and documentation taken from the header, and calls from several threads."""

import ctypes
import inspect
import os
import subprocess
import sys
import pickle
import pydoc
import re
import threading
import time
import warnings

import numpy as np
import pytest

import quorvale as qv
from quorvale import _call, routines

from conftest import CHECKOUT


# ---- errors and warnings ---------------------------------------------------------------------------------

def test_error_carries_routine_number_severity_and_text():
    with pytest.raises(qv.QuorvaleError) as caught:
        qv.route_muskingum(60, 2.0, 0.7, [10.0], [10.0, 20.0, 15.0])  # x above 0.5
    e = caught.value
    assert (e.routine, e.number, e.severity) == ("RouteMuskingum", 12, 4)
    assert e.message and e.message == e.message.rstrip()
    assert qv.decode_error_code(e.status_code) == ("RouteMuskingum", 12, 4)
    assert "RouteMuskingum" in str(e) and "message 12" in str(e)
    # The fields survive the trip to another process.
    again = pickle.loads(pickle.dumps(e))
    assert (again.routine, again.number, again.severity, again.message) == (e.routine, e.number, 4, e.message)


def test_error_keeps_what_the_routine_did_compute():
    with pytest.raises(qv.QuorvaleError) as caught:
        qv.interpolate_linear([0.0, 1.0, 2.0], [0.0, 1.0, 4.0], [0.5, 3.0, 1.5])
    assert (caught.value.routine, caught.value.number) == ("InterpolateLinear", 12)
    assert caught.value.results.tolist() == [0.5, qv.UNDEFINED, 2.5]


def test_warning_returns_the_results():
    inflow = [10.0, 40.0, 80.0, 50.0, 20.0, 10.0]
    with pytest.warns(qv.QuorvaleWarning) as record:
        r = qv.route_muskingum(60, 3.0, 0.4, [10.0], inflow)  # 2Kx > interval: negative C1
    w = record[0].message
    assert (w.routine, w.number, w.severity) == ("RouteMuskingum", 1, 2)
    assert r.outflow.shape == (6,) and r.outflow[0] == 10.0
    # Warnings can be made errors the usual way.
    with warnings.catch_warnings():
        warnings.simplefilter("error", qv.QuorvaleWarning)
        with pytest.raises(qv.QuorvaleWarning):
            qv.route_muskingum(60, 3.0, 0.4, [10.0], inflow)


@pytest.mark.parametrize("call, routine, number", [
    (lambda: qv.loss_scs_curve_number(120.0, 5.0, 0.0, 0.0, [1.0]), "LossSCSCurveNumber", 11),
    (lambda: qv.loss_initial_constant(60, 1.0, 1.0, 1.5, [1.0]), "ImperviousAreaExcess", 15),
    (lambda: qv.hydrograph_depth(60, 0.0, [1.0, 2.0]), "HydrographDepth", 13),
    (lambda: qv.unitgraph_size(60, "NASH", 1.0, 1.0), "UnitgraphSize", 11),
    (lambda: qv.irregular_to_regular("SPOT", 0, [0, 60], [1.0, 2.0], 30, 0, 0, 3), "IrregularToRegular", 11),
    (lambda: qv.channel_depth_prism(-0.001, 0.03, 5.0, 1.0, 10.0), "ChannelDepthPrism", 13),
])
def test_errors_of_other_families(call, routine, number):
    with pytest.raises(qv.QuorvaleError) as caught:
        call()
    assert (caught.value.routine, caught.value.number, caught.value.severity) == (routine, number, 4)


def test_warnings_keep_their_results_in_other_families():
    with pytest.warns(qv.QuorvaleWarning, match="message 4"):
        uh = qv.unitgraph_scs(60, 1.0, 50.0)  # interval above 0.29 x lag
    assert uh.sum() > 0.0
    with pytest.warns(qv.QuorvaleWarning, match="message 1"):
        storm = qv.freq_based_hyp_storm1(60, 100, 0.0, [10.0, 20.0, 30.0, 40.0, 50.0], 50, array_size=2)
    assert storm.shape == (2,)


# ---- arrays refused before the library is called ---------------------------------------------------------

@pytest.fixture
def library_not_called(monkeypatch):
    def refuse(name):
        raise AssertionError(f"{name} was called with arrays the package should have refused")
    monkeypatch.setattr(routines, "routine", refuse)


@pytest.mark.parametrize("call, words", [
    (lambda: qv.interpolate_linear([0, 1, 2], [0, 1], [0.5]), "table_y has 2 values; it must have 3"),
    (lambda: qv.route_muskingum(60, 2.0, 0.2, [1.0, 1.0], [1.0] * 5, sub_reach_count=3),
     "initial_outflows has 2 values; it must have 3"),
    (lambda: qv.conveyance_8point(1.0, [0] * 7, [0] * 8, [0.03] * 3), "stations has 7 values; it must have 8"),
    (lambda: qv.channel_depth_8point(0.001, [0] * 8, [0] * 8, [0.03] * 2, 1.0), "mannings_n has 2 values"),
    (lambda: qv.impervious_area_excess(0.1, [1.0, 2.0], [1.0]), "excess has 1 values; it must have 2"),
    (lambda: qv.route_kinematic_wave(10, 100.0, 0.01, 0.03, "TRAP", 2.0, 1.0, 5, False, [1.0], [1.0] * 4,
                                     lateral_inflow=[0.0] * 3), "lateral_inflow has 3 values; it must have 4"),
    (lambda: qv.convolute_unitgraph([0, 1, 1], [1.0, 2.0], carry_over_in=[0.0]), "carry_over_in has 1 values"),
    (lambda: qv.reservoir_capacity([0.0, 1.0], [1.0]), "surface_areas has 1 values"),
    (lambda: qv.akima_interpolate([0, 1, 2], [0, 1, 4], [1, 1], 0.5), "slopes has 2 values"),
    (lambda: qv.irregular_to_regular("INST-VAL", 0, [0, 60, 90], [1.0, 2.0], 30, 0, 0, 3), "values has 2 values"),
    (lambda: qv.freq_based_hyp_storm(60, 100, 0.0, [1.0] * 13, 50), "depths has 13 values"),
    (lambda: qv.route_puls_reservoir(60, [0.0, 1.0, 2.0], [0.0, 1.0], 0.0, [1.0]), "table_outflow has 2 values"),
    (lambda: qv.interpolate_linear([[0, 1], [2, 3]], [0, 1], [0.5]), "table_x must be one-dimensional"),
    (lambda: qv.irregular_to_regular("INST-VAL", 0, [0, 60.5], [1.0, 2.0], 30, 0, 0, 3), "times must hold whole"),
])
def test_wrong_lengths_are_refused_before_the_call(library_not_called, call, words):
    with pytest.raises(ValueError, match=re.escape(words)):
        call()


def test_kwave_runoff_transform_checks_its_tables(library_not_called):
    def call(**change):
        args = dict(interval_minutes=5, subbasin_area=2.0, element_count=3, element_table=np.zeros((16, 5)),
                    shape_codes=["", "TRAP", "TRAP"], muskingum_cunge=False, stations=None, elevations=None,
                    section_mannings_n=None, excess_plane_1=np.zeros(10), excess_plane_2=np.zeros(10),
                    upstream_switch=False, upstream_area=0.0, initial_counts=[1, 1, 1, 1, 1], profile_grid=False,
                    initial_profiles=np.zeros((1, 5)), upstream_hydrograph=np.zeros(10))
        args.update(change)
        qv.kwave_runoff_transform(**args)

    for change, words in [(dict(element_table=np.zeros((5, 16))), "must be (16, 5)"),
                          (dict(element_table=np.zeros(79)), "must have 80"),
                          (dict(excess_plane_2=np.zeros(9)), "excess_plane_2 has 9 values"),
                          (dict(initial_counts=[3, 1, 1, 1, 1]), "initial_counts asks for 3"),
                          (dict(shape_codes=["TRAPEZOID"]), "longer than 4 characters"),
                          (dict(initial_counts=[1, 1, 1]), "initial_counts has 3 values")]:
        with pytest.raises(ValueError, match=re.escape(words)):
            call(**change)


def test_scalars_are_checked():
    with pytest.raises(ValueError, match="interval_minutes must be a whole number"):
        qv.route_muskingum(7.5, 2.0, 0.2, [1.0], [1.0, 2.0])
    with pytest.raises(ValueError, match="does not fit a 32-bit integer"):
        qv.route_muskingum(2**31, 2.0, 0.2, [1.0], [1.0, 2.0])
    assert qv.route_muskingum(60.0, 2.0, 0.2, [1.0], [1.0, 1.0]).outflow.tolist() == [1.0, 1.0]


def test_inputs_are_not_changed_and_lists_are_accepted():
    inflow = np.array([5.0, 20.0, 40.0, 25.0, 10.0, 5.0])
    kept = inflow.copy()
    from_array = qv.route_muskingum(60, 2.0, 0.2, [5.0], inflow).outflow
    from_list = qv.route_muskingum(60, 2.0, 0.2, [5.0], inflow.tolist()).outflow
    np.testing.assert_array_equal(inflow, kept)
    np.testing.assert_array_equal(from_array, from_list)
    # A strided view and integer values are read as contiguous doubles.
    wide = np.zeros(12, dtype=np.int64)
    wide[::2] = [5, 20, 40, 25, 10, 5]
    np.testing.assert_array_equal(qv.route_muskingum(60, 2.0, 0.2, [5], wide[::2]).outflow, from_array)


# ---- the undefined value ---------------------------------------------------------------------------------

def test_undefined_value_or_nan_on_request():
    series = [1.0, qv.UNDEFINED, 3.0, 4.0]
    plain = qv.change_time_interval(60.0, 30.0, 7, series)
    assert qv.UNDEFINED in plain
    as_nan = qv.change_time_interval(60.0, 30.0, 7, series, undefined_as_nan=True)
    np.testing.assert_array_equal(np.isnan(as_nan), plain == qv.UNDEFINED)
    # NaN in the inputs is read as the undefined value when NaN is asked for.
    from_nan = qv.change_time_interval(60.0, 30.0, 7, [1.0, np.nan, 3.0, 4.0], undefined_as_nan=True)
    np.testing.assert_array_equal(from_nan, as_nan)
    assert qv.UNDEFINED == -1.0e38 and qv.UNDEFINED_INT == -(2**31)
    np.testing.assert_array_equal(qv.nan_to_undefined(qv.undefined_to_nan(plain.copy())), plain)


# ---- names and documentation from the header -------------------------------------------------------------

def header_prototypes(header_text):
    text = re.sub(r"/\*.*?\*/", "", header_text, flags=re.S)
    found = {}
    for m in re.finditer(r"QUORVALE_API void QUORVALE_CALL (\w+)\s*\((.*?)\);", text, re.S):
        params = [] if m.group(2).strip() == "void" else [p.strip() for p in m.group(2).split(",")]
        found[m.group(1)] = [(p.split()[-1].lstrip("*"), "*" in p) for p in params]
    return found


def test_every_export_is_wrapped_with_the_header_argument_kinds(header_text):
    exported = re.findall(r"^QV_EXPORT\((\w+), (\d+)", (CHECKOUT / "src/abi/exports.def").read_text(), re.M)
    prototypes = header_prototypes(header_text)
    assert sorted(name for name, _ in exported) == sorted(prototypes) == sorted(qv.ROUTINES)
    for name, words in exported:
        kinds = "".join("p" if pointer else "n" for _, pointer in prototypes[name])
        assert _call.SIGNATURES[name] == kinds, name
        assert len(kinds) == int(words), name


# Keyword arguments of the package that are not header parameters, each for a stated reason.
PACKAGE_KEYWORDS = {"undefined_as_nan"}


def test_keyword_names_are_the_header_parameter_names(header_text):
    prototypes = header_prototypes(header_text)
    for name, function in qv.ROUTINES.items():
        header_names = {p for p, _ in prototypes[name]}
        for parameter in inspect.signature(function).parameters:
            assert parameter in header_names | PACKAGE_KEYWORDS, f"{function.__name__}({parameter}) is not in {name}"


def test_every_parameter_is_documented():
    for name, function in qv.ROUTINES.items():
        doc = inspect.getdoc(function)
        assert doc and "Parameters" in doc or not inspect.signature(function).parameters, name
        for parameter in inspect.signature(function).parameters:
            assert re.search(rf"^\s*(\w+, )*{parameter}\b", doc, re.M), f"{function.__name__}: {parameter}"


def test_help_of_route_muskingum_gives_units_and_arrays():
    text = pydoc.render_doc(qv.route_muskingum, renderer=pydoc.plaintext)
    for words in ("Minutes between ordinates", "hours", "0 to 0.5", "Upstream hydrograph",
                  "Routed hydrograph", "Outflow of each sub-reach at the last ordinate", "QuorvaleWarning",
                  "QuorvaleError", "ValueError"):
        assert words in text, words


# ---- several threads -------------------------------------------------------------------------------------

# Four threads each read a deck from a named pipe through COPYIN. A writer can open a pipe without
# blocking only while a reader holds it open, so once the main thread has opened all four, four calls are
# inside the library at the same moment; only then does it write the decks that let them finish. Were the
# interpreter lock held through a call, the main thread could not run at all and the script would hang:
# it runs in a process of its own, with a time limit.
FOUR_CALLS_AT_ONCE = """
import errno, os, sys, threading, time
import quorvale as qv
work = sys.argv[1]
pipes = [os.path.join(work, f"deck{k}") for k in range(4)]
for p in pipes:
    os.mkfifo(p)
codes = {}
def call(k):
    codes[k] = qv.copy_in(pipes[k], os.path.join(work, f"listing{k}.txt"))
threads = [threading.Thread(target=call, args=(k,), daemon=True) for k in range(4)]
for t in threads:
    t.start()
writers = {}
deadline = time.monotonic() + 60
while len(writers) < 4 and time.monotonic() < deadline:
    for k, p in enumerate(pipes):
        if k not in writers:
            try:
                writers[k] = os.open(p, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
    time.sleep(0.005)
print("inside at once:", len(writers))
for k, fd in writers.items():
    os.set_blocking(fd, True)
    os.write(fd, b"ID deck %d\\nZZ\\n" % k)
    os.close(fd)
for t in threads:
    t.join(60)
print("codes:", sorted(codes.items()))
"""


def test_four_calls_are_inside_the_library_at_once(tmp_path):
    assert type(qv.core_library()) is ctypes.CDLL  # a PyDLL would keep the lock through every call
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(CHECKOUT / "python"), os.environ.get("PYTHONPATH", "")]))
    try:
        run = subprocess.run([sys.executable, "-c", FOUR_CALLS_AT_ONCE, str(tmp_path)], env=env, capture_output=True,
                             text=True, timeout=120)
    except subprocess.TimeoutExpired:
        pytest.fail("four COPYIN calls blocked on their pipes kept the main thread from running: a call holds "
                    "the interpreter lock")
    assert run.returncode == 0, run.stderr
    assert "inside at once: 4" in run.stdout
    assert "codes: [(0, 0), (1, 0), (2, 0), (3, 0)]" in run.stdout
    for k in range(4):
        assert b"deck %d" % k in (tmp_path / f"listing{k}.txt").read_bytes()


def test_four_threads_route_four_reaches(sanitized, capsys):
    # Long reaches, so that each call takes a good while; the results must be those of one call at a
    # time, bit for bit (the library keeps no state).
    n = 2_000_000 if not sanitized else 100_000
    t = np.arange(n)
    inflows = [10.0 + 100.0 * np.exp(-((t - 2000.0 * (k + 1)) / 500.0) ** 2) for k in range(4)]
    serial = [qv.route_muskingum(15, 24.0, 0.1, 10.0, q, sub_reach_count=32).outflow for q in inflows]
    results = [None] * 4
    start = threading.Barrier(5)

    def work(k):
        start.wait()
        results[k] = qv.route_muskingum(15, 24.0, 0.1, 10.0, inflows[k], sub_reach_count=32).outflow

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    cpu0, wall0 = time.process_time(), time.perf_counter()
    start.wait()
    for thread in threads:
        thread.join()
    cpu, wall = time.process_time() - cpu0, time.perf_counter() - wall0
    for k in range(4):
        np.testing.assert_array_equal(results[k], serial[k])
    # How many cores the four calls got depends on the machine's load, which a test cannot control, so it
    # is reported, not asserted; bench/python_call_bench.py measures it as a ratio.
    with capsys.disabled():
        print(f"\n  four routing threads: process CPU time / wall time = {cpu / wall:.2f} "
              f"on {len(os.sched_getaffinity(0))} cores")


# ---- finding the libraries -------------------------------------------------------------------------------

def test_model_library_loads_and_shares_the_version():
    version = qv.model_library().qvm_version
    version.restype = ctypes.c_char_p
    assert version().decode() == qv.__version__


def test_a_wrong_library_path_is_an_error_that_says_what_to_set(tmp_path):
    missing = tmp_path / "libquorvale.so.0"
    env = dict(os.environ, QUORVALE_LIBRARY=str(missing), PYTHONPATH=str(CHECKOUT / "python"))
    run = subprocess.run([sys.executable, "-c", "import quorvale; print(quorvale.__version__); quorvale.quorvale()"],
                         env=env, capture_output=True, text=True)
    assert run.returncode != 0
    assert run.stdout.strip() == qv.__version__, "the package imports without its library"
    assert "LibraryNotFoundError" in run.stderr and f"QUORVALE_LIBRARY names {missing}" in run.stderr


def test_docstring_examples_run():
    import doctest
    failures, tried = doctest.testmod(routines, optionflags=doctest.ELLIPSIS)
    assert tried > 0 and failures == 0
