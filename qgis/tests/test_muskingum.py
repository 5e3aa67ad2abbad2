"""Muskingum routing and calibration of the sample's time-series tables, against the package called directly."""

import math
import sqlite3

import numpy as np
import processing
import pytest
import quorvale
from qgis.core import QgsFeature, QgsProcessingException, QgsVectorLayer
from qgis.PyQt.QtCore import QDateTime

from conftest import RecordingFeedback, rows

STATISTICS = {"NSE": "nse", "KGE": "kge", "KGE_2012": "kge_2012", "RMSE": "rmse", "PERCENT_BIAS": "percent_bias",
              "PEAK_FLOW_ERROR_PERCENT": "peak_flow_error_percent",
              "PEAK_TIMING_ERROR_INTERVALS": "peak_timing_error_intervals", "PAIRED_COUNT": "paired_count"}


def series(path, table):
    """The inflow (station 2882) and the observed flow (2883, type 2) matched by time, read with SQLite alone."""
    inflow = rows(path, f'SELECT TSDATETIME, TSVALUE FROM "{table}" WHERE FEATUREID = 2882 ORDER BY fid')
    observed = dict(rows(path, f'SELECT TSDATETIME, TSVALUE FROM "{table}" WHERE FEATUREID = 2883 AND TSTYPEID = 2 '
                               "ORDER BY fid DESC"))
    times = [t for t, _ in inflow]
    return times, np.array([v for _, v in inflow]), np.array([observed.get(t, np.nan) for t in times])


def instants(texts):
    """GeoPackage times as instants: QGIS writes them without the trailing Z that our own writers give."""
    return [np.datetime64(t.rstrip("Z"), "ms") for t in texts]


def reference(inflow, interval, reaches, k, x):
    return quorvale.route_muskingum(interval, k, x, [inflow[0]] * reaches, inflow).outflow


def run(algorithm, parameters, feedback=None):
    return processing.run(f"quorvale:{algorithm}", parameters, feedback=feedback or RecordingFeedback())


@pytest.mark.parametrize("table, reaches, k, x, interval, routed_at", [
    ("TimeSeries", 3, 2.0, 0.2, None, 15),   # the table's own spacing
    ("TimeSeries", 1, 0.5, 0.0, None, 15),
    ("TimeSeriesDay", 5, 4.0, 0.35, None, 15),
    ("TimeSeries", 2, 3.0, 0.1, 30, 30),      # an interval given over the table's spacing
])
def test_routed_table_equals_the_library_bit_for_bit(sample, tmp_path, table, reaches, k, x, interval, routed_at):
    out, stats = tmp_path / "routed.gpkg", tmp_path / "stats.gpkg"
    feedback = RecordingFeedback()
    parameters = {"INPUT": f"{sample}|layername={table}", "REACHES": reaches, "K": k, "X": x,
                  "OUTPUT": str(out), "STATISTICS": str(stats)}
    if interval is not None:
        parameters["INTERVAL"] = interval
    result = run("muskingumrouting", parameters, feedback)

    times, inflow, observed = series(sample, table)
    expected = reference(inflow, routed_at, reaches, k, x)
    written = rows(out, "SELECT FEATUREID, TSTYPEID, TSDATETIME, TSVALUE FROM routed ORDER BY fid")
    assert [(s, t) for s, t, _, _ in written] == [(2883, 3)] * len(times)
    assert instants(w[2] for w in written) == instants(times)
    assert np.array_equal(np.array([w[3] for w in written]), expected)
    assert result["INTERVAL_USED"] == routed_at and result["ROWS_WRITTEN"] == len(times)

    fit = quorvale.goodness_of_fit(expected, observed).as_dict()
    for output, key in STATISTICS.items():
        assert result[output] == fit[key], output
    assert dict(rows(stats, "SELECT statistic, value FROM stats")) == fit
    if interval is not None:
        assert any("routed at the given 30 min" in t for t in feedback.texts), feedback.texts


def test_append_adds_the_rows_in_one_edit_and_replaces_an_earlier_routing(sample):
    times, inflow, _ = series(sample, "TimeSeries")
    kept = rows(sample, "SELECT * FROM TimeSeries ORDER BY fid")
    common = {"INPUT": f"{sample}|layername=TimeSeries", "APPEND": True, "REACHES": 2, "X": 0.15}

    for k in (1.5, 2.5):  # the second routing replaces the first
        result = run("muskingumrouting", dict(common, K=k))
        assert result["ROWS_WRITTEN"] == len(times)
        routed = rows(sample, "SELECT TSDATETIME, TSVALUE FROM TimeSeries WHERE FEATUREID = 2883 AND TSTYPEID = 3 "
                              "ORDER BY fid")
        assert instants(t for t, _ in routed) == instants(times)
        assert np.array_equal(np.array([v for _, v in routed]), reference(inflow, 15, 2, k, 0.15))
    assert rows(sample, "SELECT * FROM TimeSeries WHERE TSTYPEID <> 3 ORDER BY fid") == kept

    run("muskingumrouting", dict(common, K=2.5, REPLACE=False))
    assert rows(sample, "SELECT count(*) FROM TimeSeries WHERE TSTYPEID = 3") == [(2 * len(times),)]
    assert rows(sample, "PRAGMA integrity_check") == [("ok",)]


def memory_table(flow_type, values, with_type=True):
    """A memory table of inflow rows, 15 minutes apart, with the flow field of the given type."""
    fields = "&".join(["field=FEATUREID:integer"] + (["field=TSTYPEID:integer"] if with_type else [])
                      + ["field=TSDATETIME:datetime", f"field=TSVALUE:{flow_type}"])
    layer = QgsVectorLayer(f"None?{fields}", "typed", "memory")
    start = QDateTime.fromString("2003-03-04T00:00:00", "yyyy-MM-ddTHH:mm:ss")
    features = []
    for i, v in enumerate(values):
        f = QgsFeature(layer.fields())
        f.setAttributes([2882] + ([1] if with_type else []) + [start.addSecs(900 * i), v])
        features.append(f)
    layer.dataProvider().addFeatures(features)
    return layer


def text_in_stored_flow(sample):
    with sqlite3.connect(sample) as con:
        con.execute("UPDATE TimeSeries SET TSVALUE = '12,5' WHERE fid = 10")
    return f"{sample}|layername=TimeSeries"


def uneven_rows(sample):
    with sqlite3.connect(sample) as con:
        con.execute("UPDATE TimeSeries SET TSDATETIME = '2003-03-04T02:20:00.000Z' WHERE fid = 10")
    return f"{sample}|layername=TimeSeries"


@pytest.mark.parametrize("algorithm", ["muskingumrouting", "calibratemuskingum"])
@pytest.mark.parametrize("make_input, extra, message", [
    (lambda s: f"{s}|layername=TimeSeries", {"FLOW_FIELD": "FLOW"},
     "has no field 'FLOW' (the flow field); its fields are: fid, FEATUREID, TSTYPEID, TSDATETIME, TSVALUE"),
    (lambda s: memory_table("double", [1.0, 2.0], with_type=False), {}, "has no field 'TSTYPEID'"),
    (lambda s: memory_table("string", ["10", "12,5", "11"]), {}, "Field TSVALUE of feature 2 holds '12,5', not a number"),
    (text_in_stored_flow, {}, "Field TSVALUE of feature 10 holds '12,5', not a number"),
    (lambda s: memory_table("double", [10.0, None, 11.0]), {}, "Field TSVALUE of feature 2 is empty"),
    (uneven_rows, {}, "not evenly spaced (inflow rows 9 and 10, 2003-03-04 02:00:00 and 2003-03-04 02:20:00, are 20 min "
                    "apart; the first two 15 min)"),
    (lambda s: f"{s}|layername=TimeSeries", {"INFLOW_STATION": 17}, "has no inflow rows (field FEATUREID = 17)"),
])
def test_a_bad_table_gives_the_algorithm_s_message(sample, algorithm, make_input, extra, message):
    feedback = RecordingFeedback()
    with pytest.raises(QgsProcessingException) as raised:
        run(algorithm, dict({"INPUT": make_input(sample), "OUTPUT": "memory:"}, **extra), feedback)
    text = str(raised.value) + "\n".join(feedback.texts)
    assert message in text
    assert "Traceback" not in text


def test_routing_parameters_the_library_refuses_give_its_message(sample):
    # x = 0.5 with K = 0 is a pair ROUTEMUSKINGUM refuses (its message 12).
    with pytest.raises(QgsProcessingException, match=r"RouteMuskingum: .*"):
        run("muskingumrouting", {"INPUT": f"{sample}|layername=TimeSeries", "K": 0.0, "X": 0.5, "OUTPUT": "memory:"})


def test_a_single_inflow_row_is_routed_to_its_own_value(feedback):
    # One ordinate: the outflow is the sub-reaches' starting flow, the first inflow, whatever the interval.
    result = run("muskingumrouting", {"INPUT": memory_table("double", [42.5]), "REACHES": 2, "K": 1.0, "X": 0.2,
                                      "OUTPUT": "memory:"}, feedback)
    assert [f["TSVALUE"] for f in result["OUTPUT"].getFeatures()] == [42.5]
    assert result["INTERVAL_USED"] == 15


@pytest.mark.parametrize("output, message", [
    ({"OUTPUT_STATION": 2882, "OUTPUT_TYPE": 1}, "rows the inflow is read from"),
    ({"OUTPUT_TYPE": 2}, "the observed flow's rows"),
])
def test_appending_over_the_inflow_or_the_observed_rows_is_refused(sample, output, message):
    before = rows(sample, "SELECT * FROM TimeSeries ORDER BY fid")
    with pytest.raises(QgsProcessingException, match=message):
        run("muskingumrouting", dict({"INPUT": f"{sample}|layername=TimeSeries", "APPEND": True}, **output))
    assert rows(sample, "SELECT * FROM TimeSeries ORDER BY fid") == before


def test_cancelled_routing_leaves_the_table_as_it_was(sample):
    before = rows(sample, "SELECT * FROM TimeSeries ORDER BY fid")
    feedback = RecordingFeedback()
    feedback.cancel()
    with pytest.raises(QgsProcessingException, match="Cancelled"):
        run("muskingumrouting", {"INPUT": f"{sample}|layername=TimeSeries", "APPEND": True}, feedback)
    assert rows(sample, "SELECT * FROM TimeSeries ORDER BY fid") == before


@pytest.mark.parametrize("parameters, fit_arguments", [
    ({"REACHES": 3}, {"reaches": 3}),
    ({"MAX_REACHES": 4, "OBJECTIVE": 1, "K_MIN": 0.5, "K_MAX": 6.0},
     {"max_reaches": 4, "objective": "kge", "k_bounds": (0.5, 6.0)}),
])
def test_calibration_equals_the_package_s_fit(sample, tmp_path, parameters, fit_arguments):
    out = tmp_path / "fit.gpkg"
    result = run("calibratemuskingum", dict({"INPUT": f"{sample}|layername=TimeSeries", "OUTPUT": str(out)},
                                            **parameters))
    _, inflow, observed = series(sample, "TimeSeries")
    fit = quorvale.fit_muskingum(inflow, observed, 15, **fit_arguments)
    assert (result["K_HOURS"], result["X"], result["REACHES_FITTED"], result["ROUTINGS"], result["OBJECTIVE_VALUE"]) \
        == (fit.k_hours, fit.x, fit.reaches, fit.routings, fit.objective_value)
    for output, key in STATISTICS.items():
        assert result[output] == fit.statistics.as_dict()[key], output
    (k, x, reaches, nse), = rows(out, "SELECT k_hours, x, reaches, nse FROM fit")
    assert (k, x, reaches, nse) == (fit.k_hours, fit.x, fit.reaches, fit.statistics.nse)
    # The sample's observed flow is the inflow routed with K = 3 h, x = 0.1 through 3 sub-reaches, plus noise.
    if fit_arguments.get("reaches") == 3:
        assert math.isclose(fit.k_hours, 3.0, rel_tol=0.05) and abs(fit.x - 0.1) < 0.03


def test_calibration_with_uncertainty_writes_the_band_the_package_computes(sample, tmp_path):
    out, band_out = tmp_path / "fit.gpkg", tmp_path / "band.gpkg"
    result = run("calibratemuskingum", {"INPUT": f"{sample}|layername=TimeSeries", "REACHES": 3, "UNCERTAINTY": True,
                                        "ITERATIONS": 2000, "SEED": 3, "OUTPUT": str(out), "BAND": str(band_out)})
    _, inflow, observed = series(sample, "TimeSeries")
    fit = quorvale.fit_muskingum(inflow, observed, 15, 3, uncertainty=True, iterations=2000, seed=3)
    band = rows(band_out, "SELECT ordinate, routed, routed_p05, routed_p50, routed_p95 FROM band ORDER BY ordinate")
    assert len(band) == len(inflow)
    assert [r[0] for r in band] == list(range(1, len(inflow) + 1))
    assert [tuple(r[2:]) for r in band] == [tuple(b) for b in fit.posterior.band.tolist()]
    assert [r[1] for r in band] == fit.routed.tolist()
    (k_mean, rhat, converged, kge_2012), = rows(out, "SELECT k_hours_mean, k_hours_rhat, converged, kge_2012 FROM fit")
    assert k_mean == fit.posterior.summary["k_hours"]["mean"] and rhat == fit.posterior.summary["k_hours"]["rhat"]
    assert bool(converged) == fit.posterior.converged
    assert kge_2012 == fit.statistics.kge_2012 and result["KGE_2012"] == fit.statistics.kge_2012
    assert result["CONVERGENCE"] == ("" if fit.posterior.converged else fit.posterior.warning)


def test_calibration_reports_progress_and_stops_on_cancel(sample):
    feedback = RecordingFeedback(cancel_when=lambda p: p > 60)
    with pytest.raises(QgsProcessingException, match="Calibration cancelled"):
        run("calibratemuskingum", {"INPUT": f"{sample}|layername=TimeSeries", "REACHES": 3, "OUTPUT": "memory:"},
            feedback)
    during = [p for p in feedback.progress if 40 < p < 95]
    assert during and max(feedback.progress) < 95, feedback.progress


def test_calibration_without_observed_rows_says_what_to_check(sample):
    feedback = RecordingFeedback()
    with pytest.raises(QgsProcessingException):
        run("calibratemuskingum", {"INPUT": f"{sample}|layername=TimeSeries", "OBSERVED_TYPE": 9, "OUTPUT": "memory:"},
            feedback)
    assert any("0 observed values at inflow times (station 2883, type 9); at least two are needed to fit K and x" in t
               for t in feedback.texts), feedback.texts
