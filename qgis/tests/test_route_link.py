"""The network algorithm on the National Water Model's files of the Lower Colorado (../shared, skipped when
absent): a route-link file with its lakes and channel output, the gauge comparison loaded as a layer, both
the same as the quorvale program's own summary."""

import subprocess

import processing
import pytest
from qgis.core import QgsVectorLayer

from conftest import BIN, ROOT, RecordingFeedback, rows

DATA = ROOT.parent / "shared" / "data" / "lower-colorado-tx"

pytestmark = pytest.mark.skipif(not (DATA / "domain" / "RouteLink.nc").exists(),
                                reason=f"{DATA} is absent (the Lower Colorado files are not in the repository)")


def test_route_link_with_lakes_and_gauges(tmp_path):
    peaks, gauges = tmp_path / "peaks.gpkg", tmp_path / "gauges.gpkg"
    result = processing.run("quorvale:routenetwork", {
        "ROUTE_LINK": str(DATA / "domain" / "RouteLink.nc"), "CHANNEL_OUTPUT": str(DATA / "channel_forcing"),
        "LAKES": str(DATA / "domain" / "LAKEPARM.nc"), "GAUGES": str(DATA / "usgs_TimeSlice"), "METHOD": 1,
        "THREADS": 2, "OUTPUT": str(peaks), "GAUGE_COMPARISON": str(gauges)}, feedback=RecordingFeedback())
    assert result["REACHES"] == 11248
    summary = tmp_path / "summary.gpkg"
    subprocess.run([str(BIN / "quorvale"), "route-network", "--network", f"route-link:{DATA / 'domain' / 'RouteLink.nc'}",
                    "--lateral", str(DATA / "channel_forcing"), "--lakes", str(DATA / "domain" / "LAKEPARM.nc"),
                    "--compare-gauges", str(DATA / "usgs_TimeSlice"), "--method", "muskingum", "--quiet",
                    "--output", str(tmp_path / "flow.nc"), "--summary", str(summary)], check=True,
                   stdout=subprocess.DEVNULL)
    ours = rows(peaks, "SELECT reach_id, peak_flow, volume FROM peaks ORDER BY fid")
    theirs = rows(summary, "SELECT reach_id, peak_flow, volume FROM network_summary ORDER BY fid")
    assert ours == theirs
    # Every link but the outlet has a line to its downstream link.
    layer = QgsVectorLayer(f"{peaks}|layername=peaks", "peaks", "ogr")
    lines = [f["reach_id"] for f in layer.getFeatures() if not f.geometry().isEmpty()]
    assert len(lines) == 11247 and "3766342" not in lines
    got = rows(gauges, "SELECT station_id, link_id, observations, nse FROM gauges ORDER BY fid")
    want = rows(summary, "SELECT station_id, link_id, observations, nse FROM gauge_comparison ORDER BY fid")
    assert got == want and len(got) == 76
