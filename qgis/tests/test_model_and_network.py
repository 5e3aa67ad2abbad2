"""The watershed event model and network routing, against the quorvale program and package run directly."""

import os
import subprocess
import threading

import numpy as np
import processing
import pytest
import quorvale
from quorvale.network import Network, read_lateral
from qgis.core import (QgsFeatureRequest, QgsGraduatedSymbolRenderer, QgsProcessingException, QgsProject,
                       QgsVectorLayer)

from conftest import BIN, ROOT, RecordingFeedback, rows, tool

LITTLE_CREEK = ROOT / "examples" / "little-creek.toml"


def test_event_model_results_equal_the_program_s_and_load_as_tables(tmp_path):
    out = tmp_path / "lc.gpkg"
    feedback = RecordingFeedback()
    result = processing.runAndLoadResults("quorvale:runeventmodel", {"MODEL": str(LITTLE_CREEK), "OUTPUT": str(out)},
                                          feedback=feedback)
    project = QgsProject.instance()
    in_project = {layer.name(): layer for layer in project.mapLayers().values() if layer.source().startswith(str(out))}
    try:
        assert sorted(in_project) == ["lc run", "lc series", "lc summary", "lc units"]
    finally:
        project.removeMapLayers(list(layer.id() for layer in in_project.values()))
    direct = tmp_path / "direct.gpkg"
    subprocess.run([tool("quorvale"), "run", str(LITTLE_CREEK), "--output", str(direct), "--quiet"], check=True)

    for table, order in (("summary", "element"), ("series", "element, quantity, time")):
        assert rows(out, f"SELECT * FROM {table} ORDER BY {order}") == rows(direct, f"SELECT * FROM {table} ORDER BY "
                                                                                     f"{order}"), table
    elements = rows(direct, "SELECT count(*) FROM summary")[0][0]
    assert result["ELEMENTS"] == elements and result["FAILED"] == 0 and result["OUTPUT"] == str(out)
    loaded = {uri.split("layername=")[1]: QgsVectorLayer(uri, "", "ogr") for uri in result["LAYERS"]}
    assert set(loaded) == {"summary", "series", "run", "units"}
    assert loaded["summary"].featureCount() == elements
    assert loaded["series"].featureCount() == rows(direct, "SELECT count(*) FROM series")[0][0]


def test_a_bad_model_gives_every_problem_with_its_place(tmp_path):
    bad = tmp_path / "bad.toml"
    bad.write_text(LITTLE_CREEK.read_text().replace("[control]", "[control]\nflavour = 3", 1))
    feedback = RecordingFeedback()
    with pytest.raises(QgsProcessingException) as raised:
        processing.run("quorvale:runeventmodel", {"MODEL": str(bad), "OUTPUT": str(tmp_path / "bad.gpkg")},
                       feedback=feedback)
    # The problem with its place, as `quorvale check` prints it: file, line and column of the unknown key.
    line = bad.read_text().splitlines().index("flavour = 3") + 1
    assert f"{bad}:{line}:1: " in str(raised.value) and "flavour" in str(raised.value)
    assert any(f"{bad}:{line}:1: " in text for text in feedback.texts), feedback.texts
    assert "Traceback" not in str(raised.value)
    assert not (tmp_path / "bad.gpkg").exists()


def test_event_model_reports_progress_and_stops_on_cancel(tmp_path):
    model = tmp_path / "big.toml"
    subprocess.run([tool("qv-watershed"), "--subbasins", "8000", "--days", "15", "-o", str(model)], check=True)
    out = tmp_path / "big.gpkg"
    feedback = RecordingFeedback(cancel_when=lambda p: 0 < p < 100)
    # Should no progress come at all, the cancel still comes, later.
    timer = threading.Timer(20.0, feedback.cancel)
    timer.start()
    try:
        with pytest.raises(QgsProcessingException, match="the model run was stopped"):
            processing.run("quorvale:runeventmodel", {"MODEL": str(model), "OUTPUT": str(out), "THREADS": 1,
                                                      "SERIES": 2}, feedback=feedback)
    finally:
        timer.cancel()
    assert any(0 < p < 100 for p in feedback.progress), feedback.progress
    assert not out.exists()
    assert not list(tmp_path.glob(".big.gpkg.*")), list(tmp_path.iterdir())


def expected_summary(flow, start, interval):
    """Peak, time of the first peak and trapezoidal volume of each reach's routed flow."""
    index = np.argmax(flow, axis=1)
    peak = flow[np.arange(flow.shape[0]), index]
    volume = (np.cumsum(flow, axis=1)[:, -1] - 0.5 * (flow[:, 0] + flow[:, -1])) * (interval * 60.0)
    times = [start + np.timedelta64(int(i) * interval, "m") for i in index]
    return peak, times, volume


@pytest.mark.parametrize("method, lateral, source", [
    (0, "-lateral.nc", "gpkg"),
    (1, "-lateral.csv", "gpkg"),
    (0, "-lateral.csv", "memory"),   # a layer that is not a file of its own is copied for the router
    (1, "-lateral.nc", "csv"),
])
def test_network_peaks_equal_the_package_and_the_program(network_files, tmp_path, method, lateral, source):
    prefix = network_files
    if source == "gpkg":
        layer = f"{prefix}.gpkg|layername=reaches"
    elif source == "csv":
        layer = f"{prefix}.csv"
    else:
        layer = QgsVectorLayer(f"{prefix}.gpkg|layername=reaches", "reaches", "ogr").materialize(QgsFeatureRequest())
    out = tmp_path / "peaks.gpkg"
    start, end, interval = "2024-01-01T00:00", "2024-01-01T04:00", 5
    result = processing.run("quorvale:routenetwork", {
        "INPUT": layer, "METHOD": method, "LATERAL": f"{prefix}{lateral}", "START": start, "END": end,
        "INTERVAL": interval, "THREADS": 2, "OUTPUT": str(out)}, feedback=RecordingFeedback())

    name = ["muskingum-cunge", "muskingum"][method]
    network = Network.read(f"{prefix}.gpkg", method=name)
    t0 = np.datetime64(start, "s")
    flow = network.route(read_lateral(f"{prefix}-lateral.nc", network, start=t0, steps=49, interval_minutes=5),
                         interval_minutes=5, threads=1)
    peak, times, volume = expected_summary(flow, t0, interval)
    got = rows(out, "SELECT reach_id, downstream_id, peak_flow, peak_time, volume FROM peaks ORDER BY fid")
    assert result["REACHES"] == len(network) == len(got)
    assert [g[0] for g in got] == network.ids
    assert [g[1] for g in got] == [None if d < 0 else network.ids[d] for d in network.downstream]
    assert np.array_equal([g[2] for g in got], peak)
    assert np.array_equal([g[4] for g in got], volume)
    assert [np.datetime64(g[3].rstrip("Z"), "m") for g in got] == times

    # The program's own summary of the same routing.
    summary = tmp_path / "summary.gpkg"
    subprocess.run([str(BIN / "quorvale"), "route-network", f"{prefix}.gpkg", "--lateral", f"{prefix}-lateral.nc",
                    "--start", start, "--end", end, "--interval", str(interval), "--method", name, "--quiet",
                    "--output", str(tmp_path / "flow.nc"), "--summary", str(summary)], check=True)
    theirs = rows(summary, "SELECT reach_id, peak_flow, volume FROM network_summary ORDER BY fid")
    assert [(g[0], g[2], g[4]) for g in got] == theirs
    if source != "csv":
        geometry = rows(out, "SELECT count(*) FROM peaks WHERE geom IS NOT NULL")[0][0]
        assert geometry == len(network)


def test_network_layer_loads_styled_by_peak_flow(network_files):
    prefix = network_files
    result = processing.runAndLoadResults("quorvale:routenetwork", {
        "INPUT": f"{prefix}.gpkg|layername=reaches", "LATERAL": f"{prefix}-lateral.nc", "START": "2024-01-01T00:00",
        "END": "2024-01-01T02:00", "INTERVAL": 5, "OUTPUT": "TEMPORARY_OUTPUT"}, feedback=RecordingFeedback())
    layer = QgsProject.instance().mapLayer(result["OUTPUT"])
    try:
        renderer = layer.renderer()
        assert isinstance(renderer, QgsGraduatedSymbolRenderer) and renderer.classAttribute() == "peak_flow"
        assert len(renderer.ranges()) == 5
        assert renderer.ranges()[-1].upperValue() == max(f["peak_flow"] for f in layer.getFeatures())
    finally:
        QgsProject.instance().removeMapLayer(layer)


HEADER = "id,downstream,length,slope,mannings_n,bottom_width,side_slope\n"


@pytest.mark.parametrize("table, fragments", [
    ("1,,1000,0.001,0.04,10,2\n2,77,1000,0.001,0.04,10,2\n3,4,1000,0.001,0.04,10,2\n4,3,0,0.001,0.04,10,2\n",
     ["2 -> 77", "3 -> 4 -> 3", "(1): 4"]),   # every problem of the table at once
    ("1,,1000,0.001,0.04,10,2\n5,1,abc,0.001,0.04,10,2\n", ["line 3, field length: 'abc' is not a number"]),
])
def test_a_bad_network_gives_the_router_s_messages(tmp_path, network_files, table, fragments):
    bad = tmp_path / "bad.csv"
    bad.write_text(HEADER + table)
    with pytest.raises(QgsProcessingException) as raised:
        processing.run("quorvale:routenetwork", {
            "INPUT": str(bad), "LATERAL": f"{network_files}-lateral.csv", "START": "2024-01-01T00:00",
            "END": "2024-01-01T01:00", "INTERVAL": 5, "OUTPUT": str(tmp_path / "out.gpkg")})
    text = str(raised.value)
    for fragment in fragments:
        assert fragment in text, text
    assert "Traceback" not in text and not (tmp_path / "out.gpkg").exists()


def test_network_cancelled_before_routing_writes_nothing(tmp_path, network_files):
    feedback = RecordingFeedback()
    feedback.cancel()
    with pytest.raises(QgsProcessingException, match="Cancelled"):
        processing.run("quorvale:routenetwork", {
            "INPUT": f"{network_files}.gpkg|layername=reaches", "LATERAL": f"{network_files}-lateral.nc",
            "START": "2024-01-01T00:00", "END": "2024-01-01T01:00", "INTERVAL": 5,
            "OUTPUT": str(tmp_path / "out.gpkg")}, feedback=feedback)
    assert not (tmp_path / "out.gpkg").exists()


def test_qgis_process_runs_the_provider_installed_in_a_profile(tmp_path, sample):
    """The installer puts the plugin into a profile, and qgis_process finds and runs it there."""
    config = tmp_path / "config"
    env = dict(os.environ, QGIS_CUSTOM_CONFIG_PATH=str(config), QT_QPA_PLATFORM="offscreen")
    for key in ("QUORVALE_PYTHONPATH", "QUORVALE_LIBRARY", "QUORVALE_MODEL_LIBRARY", "QUORVALE_CLI"):
        env.pop(key, None)  # what the installer wrote must be enough
    subprocess.run([str(ROOT / "scripts/install-qgis-plugin"), "--build", str(BIN.parent), "--enable"], env=env,
                   check=True, capture_output=True)
    assert (config / "profiles/default/python/plugins/quorvale_provider/metadata.txt").is_file()
    out = tmp_path / "qp.gpkg"
    done = subprocess.run(["qgis_process.bin", "run", "quorvale:muskingumrouting", "--",
                           f"INPUT={sample}|layername=TimeSeries", "REACHES=2", "K=1.5", "X=0.1", f"OUTPUT={out}"],
                          env=env, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    inflow = np.array([v for v, in rows(sample, "SELECT TSVALUE FROM TimeSeries WHERE FEATUREID = 2882 ORDER BY fid")])
    expected = quorvale.route_muskingum(15, 1.5, 0.1, [inflow[0]] * 2, inflow).outflow
    assert np.array_equal([v for v, in rows(out, "SELECT TSVALUE FROM qp ORDER BY fid")], expected)
    assert "NSE:" in done.stdout
