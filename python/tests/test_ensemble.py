"""quorvale.event.ensemble: threads against a Dask LocalCluster of 3 workers, members against their model
files, quantiles against NumPy on the peaks read back, stopping, the fan chart and the file's problems."""

import sqlite3
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest

from quorvale import QuorvaleWarning, event
from quorvale.ensemble import EnsembleError
from quorvale._library import model_library_path

CHECKOUT = Path(__file__).resolve().parents[2]
MODEL = CHECKOUT / "examples" / "little-creek.toml"


def _ensemble(tmp_path, members=24, extra=""):
    path = tmp_path / "e.toml"
    path.write_text(f"""format_version = 1
model = "{MODEL}"
members = {members}
seed = 11
[[perturb]]
name = "lag"
key = "transform.lag"
mode = "factor"
distribution = {{ type = "uniform", low = 0.7, high = 1.3 }}
[[perturb]]
name = "loss"
kind = "subbasin"
key = "loss.constant_rate"
mode = "factor"
distribution = {{ type = "lognormal", mean_log = 0.0, sd_log = 0.3 }}
per_element = true
[results]
hydrographs = ["Outlet"]
{extra}""")
    return path


def _rows(path, sql):
    with sqlite3.connect(path) as con:
        return con.execute(sql).fetchall()


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=":0",
                                      silence_logs=40) as c, distributed.Client(c) as client:
            yield client


def test_a_cluster_gives_the_threads_results_bit_for_bit(tmp_path, cluster):
    path = _ensemble(tmp_path)
    here = event.ensemble(path, threads=3, output=tmp_path / "t.gpkg")
    there = event.ensemble(path, scheduler=cluster, batch_size=5, output=tmp_path / "d.gpkg")
    assert (here.status == "computed").all() and (there.status == "computed").all()
    for name in ("peak", "volume", "hydrographs"):
        assert np.array_equal(getattr(here, name), getattr(there, name)), name
    assert np.array_equal(here.time_of_peak, there.time_of_peak)
    query = "SELECT member, element, peak_flow, time_of_peak, volume FROM member_peaks ORDER BY member, element"
    assert _rows(tmp_path / "t.gpkg", query) == _rows(tmp_path / "d.gpkg", query)
    assert there.timing["tasks"] == 5 and there.timing["worker_threads"] == 3
    assert there.timing["scheduling_seconds"] >= 0
    # The members differ: the perturbations reach the results.
    assert np.unique(here.peak[:, here.elements.index("Outlet")]).size > 1


def test_quantiles_are_numpy_s_on_the_peaks_read_back(tmp_path):
    path = _ensemble(tmp_path, extra="thresholds = { LittleLake = [5.0, 10.0] }\n")
    results = event.ensemble(path, output=tmp_path / "q.gpkg")
    for element, q05, q10, q50, q90, q95 in _rows(tmp_path / "q.gpkg",
                                                  "SELECT element, q05, q10, q50, q90, q95 FROM quantiles"):
        peaks = np.array([p for p, in _rows(tmp_path / "q.gpkg",
                                           f"SELECT peak_flow FROM member_peaks WHERE element = '{element}'")])
        expected = np.quantile(peaks, [0.05, 0.10, 0.50, 0.90, 0.95])
        assert np.allclose([q05, q10, q50, q90, q95], expected, rtol=1e-12, atol=0), element
        assert np.allclose(results.quantiles()[element], expected, rtol=1e-12, atol=0), element
    lake = np.array([p for p, in _rows(tmp_path / "q.gpkg",
                                      "SELECT peak_flow FROM member_peaks WHERE element = 'LittleLake'")])
    stored = [p for _, p in _rows(tmp_path / "q.gpkg", "SELECT threshold, probability FROM exceedance ORDER BY threshold")]
    assert stored == [np.mean(lake > 5.0), np.mean(lake > 10.0)]
    assert np.array_equal(results.exceedance("LittleLake", [5.0, 10.0]), stored)


def test_member_k_is_its_model_file(tmp_path):
    program = Path(model_library_path()).resolve().parent.parent / "bin" / "quorvale"
    if not program.exists():
        pytest.skip(f"{program} is not built")
    path = _ensemble(tmp_path)
    results = event.ensemble(path, threads=2)
    member = tmp_path / "m9.toml"
    subprocess.run([str(program), "ensemble", "member", str(path), "9", "-o", str(member)], check=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", QuorvaleWarning)
        alone = event.run(member, series="outlets")
    assert alone.elements == results.elements
    assert np.array_equal(alone.summary["peak_flow"], results.peak[8])
    assert np.array_equal(alone.summary["volume"], results.volume[8])
    assert np.array_equal(alone.series("Outlet"), results.hydrographs[8, 0])


def test_progress_returning_false_keeps_the_members_done(tmp_path):
    path = _ensemble(tmp_path, members=200)
    seen = []
    results = event.ensemble(path, threads=1, progress=lambda done, total: seen.append(done) or done < 6)
    status = list(results.status)
    # The callback runs on this thread while the members go on: it is told the latest count (counts that
    # came while it ran are passed over), and the member under way when it says stop still finishes.
    assert seen == sorted(set(seen)) and seen[-1] >= 6 and all(0 < d <= 200 for d in seen)
    computed = status.count("computed")
    assert seen[-1] <= computed < 200 and status.count("not run") == 200 - computed
    assert np.isnan(results.peak[status.index("not run")]).all()


def test_the_fan_chart_is_a_png(tmp_path):
    results = event.ensemble(_ensemble(tmp_path, members=12))
    results.plot_fan("Outlet", tmp_path / "fan.png")
    assert (tmp_path / "fan.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    with pytest.raises(ValueError):
        results.plot_fan("Nowhere", tmp_path / "no.png")


def test_a_bad_ensemble_names_the_problem_and_its_place(tmp_path):
    path = _ensemble(tmp_path, extra="colour = 3\n")
    with pytest.raises(EnsembleError, match=r"e\.toml:\d+:\d+: \[results\] has no key 'colour'"):
        event.ensemble(path)


def test_ctrl_c_keeps_the_members_done(tmp_path):
    def interrupt(done, total):
        if done >= 3:  # counts that come while the callback runs are passed over: 3 itself may not come
            raise KeyboardInterrupt

    results = event.ensemble(_ensemble(tmp_path, members=200), threads=1, progress=interrupt,
                             output=tmp_path / "kept.gpkg")
    assert results.timing["interrupted"]
    computed = int((results.status == "computed").sum())
    assert 3 <= computed < 200
    stored = dict(_rows(tmp_path / "kept.gpkg", "SELECT status, count(*) FROM members GROUP BY status"))
    assert stored == {"computed": computed, "not run": 200 - computed}
