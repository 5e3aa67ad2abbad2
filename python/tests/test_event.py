"""quorvale.event: the event model run in-process, its results against the GeoPackage `quorvale run` writes,
problems with their places, warnings, cancelling and failed elements."""

import pickle
import sqlite3
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest

import quorvale
from quorvale import QuorvaleError, QuorvaleWarning, event
from quorvale._library import model_library_path

CHECKOUT = Path(__file__).resolve().parents[2]
EXAMPLE = CHECKOUT / "examples" / "little-creek.toml"


def _model(tmp_path, name, *edits):
    """The example with each (old, new) replaced once and its data files named by absolute path."""
    text = EXAMPLE.read_text()
    for old, new in edits:
        assert old in text, old
        text = text.replace(old, new, 1)
    text = text.replace('"data/', f'"{CHECKOUT / "examples" / "data"}/')
    path = tmp_path / name
    path.write_text(text)
    return path


def _line_of(path, fragment):
    text = path.read_text()
    return text[:text.index(fragment)].count("\n") + 1


def _run_quietly(*args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", QuorvaleWarning)
        return event.run(*args, **kwargs)


@pytest.fixture(scope="module")
def program_results(tmp_path_factory):
    """The GeoPackage the quorvale program writes for the example."""
    program = Path(model_library_path()).resolve().parent.parent / "bin" / "quorvale"
    if not program.exists():
        pytest.skip(f"{program} is not built")
    out = tmp_path_factory.mktemp("cli") / "cli.gpkg"
    subprocess.run([str(program), "run", str(EXAMPLE), "--output", str(out), "--quiet"], check=True)
    return out


def test_summary_and_series_are_those_of_the_program_s_geopackage(program_results):
    results = _run_quietly(EXAMPLE, threads=2)
    with sqlite3.connect(program_results) as con:
        rows = con.execute("SELECT element, kind, downstream, status, drainage_area, peak_flow, time_of_peak, volume, "
                           "depth, precipitation, excess, nash_sutcliffe, kling_gupta, peak_error_percent, "
                           "volume_error_percent, warning_count FROM summary ORDER BY fid").fetchall()
        series = con.execute("SELECT value FROM series WHERE element = 'LittleLake' AND quantity = 'storage' "
                             "ORDER BY time").fetchall()
        times = [t for t, in con.execute("SELECT time FROM series WHERE element = 'Outlet' AND quantity = 'outflow' "
                                         "ORDER BY time")]
        units = dict(con.execute("SELECT column_name, unit FROM units"))
    assert [r[0] for r in rows] == results.elements
    for row, mine in zip(rows, results.summary):
        element, kind, downstream, status = row[:4]
        assert (mine["element"], mine["kind"], mine["status"]) == (element, kind, status)
        assert results.downstream[results.elements.index(element)] == (downstream or "")
        numbers = dict(zip(("drainage_area", "peak_flow", "time_of_peak", "volume", "depth", "precipitation", "excess",
                            "nash_sutcliffe", "kling_gupta", "peak_error_percent", "volume_error_percent"), row[4:15]))
        when = numbers.pop("time_of_peak")
        assert str(mine["time_of_peak"]) + ".000Z" == when
        for field, value in numbers.items():
            if value is None:
                assert np.isnan(mine[field]), (element, field)
            else:
                assert mine[field] == value, (element, field)
        assert mine["warning_count"] == row[15]
    for field, unit in units.items():
        assert results.units[field] == unit
    assert [str(t) + ".000Z" for t in results.times] == times
    storage = results.series("LittleLake", "storage")
    assert storage.dtype == np.float64 and storage.shape == (len(series),)
    assert np.array_equal(storage, np.array([v for v, in series], dtype=float), equal_nan=True)
    # The Outlet's peak is the largest ordinate of its outflow, at its time.
    outlet = results.series("Outlet")
    row = results.summary[results.elements.index("Outlet")]
    assert row["peak_flow"] == outlet.max() and row["time_of_peak"] == results.times[np.argmax(outlet)]


def test_pandas_and_xarray_views_hold_the_same_numbers():
    results = _run_quietly(EXAMPLE, series="outlets")
    frame = results.summary_frame()
    assert list(frame.index) == results.elements
    assert frame.loc["LittleLake", "peak_flow"] == results.summary["peak_flow"][results.elements.index("LittleLake")]
    assert frame.loc["Outlet", "downstream"] == "" and frame.loc["UpperWest", "downstream"] == "WestChannel"
    data = results.to_xarray()
    assert data["outflow"].dims == ("element", "time") and data["outflow"].attrs["units"] == "m3/s"
    assert np.array_equal(data["outflow"].sel(element="Outlet").values, results.series("Outlet"))
    # Outlets only: an inner element has no series, its summary stays.
    assert results.quantities("EastChannel") == [] and np.isnan(data["outflow"].sel(element="EastChannel")).all()
    assert float(data["peak_flow"].sel(element="EastChannel")) > 0
    with pytest.raises(KeyError, match="'EastChannel' has no series 'outflow'"):
        results.series("EastChannel")
    with pytest.raises(KeyError, match="no element 'Nowhere'"):
        results.series("Nowhere")


def test_a_bad_model_raises_with_every_problem_and_its_place(tmp_path):
    bad = _model(tmp_path, "bad.toml", ("x = 0.2\n", "x = 0.8\n"),
                 ('downstream = "Confluence"', 'downstream = "Confluance"'), ("[control]", "[control]\nflavour = 3"))
    problems = event.check(bad)
    with pytest.raises(event.ModelError) as raised:
        event.run(bad)
    error = raised.value
    assert isinstance(error, QuorvaleError)
    assert error.problems == problems and len(problems) >= 3
    by_key = {p.key: p for p in problems}
    expected = {"reach.WestChannel.x": _line_of(bad, "x = 0.8"), "control.flavour": _line_of(bad, "flavour = 3"),
                "subbasin.MillBrook.downstream": _line_of(bad, 'downstream = "Confluance"')}
    for key, line in expected.items():
        assert key in by_key, (key, [str(p) for p in problems])
        assert by_key[key].line == line and by_key[key].file == str(bad) and by_key[key].column >= 1
    assert "'x' is 0.8" in by_key["reach.WestChannel.x"].message
    for p in problems:
        assert str(p) in str(error)
    again = pickle.loads(pickle.dumps(error))
    assert again.problems == problems and str(again) == str(error)
    assert event.check(EXAMPLE) == []
    missing = event.check(tmp_path / "none.toml")
    assert len(missing) == 1 and "cannot be opened" in missing[0].message and missing[0].line == 0


def test_warnings_come_as_quorvale_warnings():
    with pytest.warns(QuorvaleWarning) as caught:
        results = event.run(EXAMPLE)
    texts = [str(w.message) for w in caught if issubclass(w.category, QuorvaleWarning)]
    # Every warning the results list is issued once, named by its element.
    listed = [f"{name}: {w}" for name, ws in results.warnings.items() for w in ws]
    assert listed and all(any(text in t for t in texts) for text in listed)
    assert sum(results.summary["warning_count"]) == len(listed)


def test_progress_returning_false_cancels_and_keeps_what_was_computed(tmp_path):
    seen = []

    def stop_after_four(done, total):
        seen.append((done, total))
        return done < 4

    out = tmp_path / "never.gpkg"
    with pytest.raises(event.RunCancelled) as raised:
        _run_quietly(EXAMPLE, threads=1, output=out, progress=stop_after_four)
    assert seen == [(1, 16), (2, 16), (3, 16), (4, 16)]
    results = raised.value.results
    assert list(results.summary["status"]).count("computed") == 4
    assert list(results.summary["status"]).count("not computed") == 12
    assert not out.exists() and list(tmp_path.iterdir()) == []
    assert "cancelled after 4 of 16" in str(raised.value)


def test_an_exception_in_progress_stops_the_run_and_is_raised():
    def broken(done, total):
        raise ZeroDivisionError("from the callback")

    with pytest.raises(ZeroDivisionError, match="from the callback"):
        _run_quietly(EXAMPLE, threads=1, progress=broken)


def test_a_failed_element_raises_with_the_results_and_the_partial_file(tmp_path):
    failing = _model(tmp_path, "failing.toml",
                     ("outflow = [0.0, 3.0, 12.0, 35.0, 80.0, 150.0]\n", "outflow = [0.0, 0.01, 0.02, 0.03, 0.04, 0.05]\n"),
                     ("storage = [0.0, 150.0, 420.0, 800.0, 1300.0, 1900.0]", "storage = [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]"))
    out = tmp_path / "r.gpkg"
    with pytest.raises(event.RunError) as raised:
        _run_quietly(failing, output=out)
    error = raised.value
    assert any(f.startswith("reservoir 'LittleLake': RoutePulsReservoir (message 12)") for f in error.failures)
    results = error.results
    status = dict(zip(results.elements, results.summary["status"]))
    assert status["LittleLake"] == "failed" and status["LowerReach"] == "not computed"
    assert status["EastChannel"] == "computed"
    assert results.written == str(out)  # no earlier file: the run's results are written where asked
    with sqlite3.connect(out) as con:
        assert con.execute("SELECT status FROM summary WHERE element = 'LittleLake'").fetchone() == ("failed",)


@pytest.mark.parametrize("arguments, fragment", [
    ({"series": "some"}, "series must be one of all, outlets, none"),
    ({"threads": -1}, "threads must be a whole number"),
    ({"threads": 2.5}, "threads must be a whole number"),
])
def test_bad_arguments_are_refused_before_anything_runs(arguments, fragment):
    with pytest.raises(ValueError, match=fragment):
        event.run(EXAMPLE, **arguments)


def test_the_package_exposes_the_module():
    assert quorvale.event is event
