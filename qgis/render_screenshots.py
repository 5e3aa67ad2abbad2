"""Pictures of the provider for the README, drawn offscreen by QGIS itself.

    QT_QPA_PLATFORM=offscreen /usr/bin/python3 qgis/render_screenshots.py [--build build/release] [--out docs]

writes qgis-toolbox.png (the Processing toolbox with the Quorvale algorithms), qgis-muskingum-dialog.png (the
Muskingum algorithm's dialog on the sample's TimeSeries table), qgis-muskingum.png (the sample's
TimeSeries table routed by the Muskingum algorithm: inflow, observed and routed flow) and qgis-network.png (a
print layout of a synthetic network's peak-flow layer as the Route river network algorithm styles it).
"""

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "release"),
                        help="build tree with the libraries, quorvale, quorvale-sample and qv-network-gen")
    parser.add_argument("--out", default=str(ROOT / "docs"), help="folder the pictures are written to")
    args = parser.parse_args(argv)
    build, out = Path(args.build).resolve(), Path(args.out).resolve()
    out.mkdir(parents=True, exist_ok=True)
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    os.environ.setdefault("QUORVALE_PYTHONPATH", str(ROOT / "python"))
    os.environ.setdefault("QUORVALE_LIBRARY", str(build / "lib" / "libquorvale.so.0"))
    os.environ.setdefault("QUORVALE_MODEL_LIBRARY", str(build / "lib" / "libquorvale-model.so.0"))
    os.environ.setdefault("QUORVALE_CLI", str(build / "bin" / "quorvale"))
    work = Path(tempfile.mkdtemp(prefix="quorvale-screenshots-"))
    os.environ.setdefault("QGIS_CUSTOM_CONFIG_PATH", str(work / "config"))
    sys.path[:0] = [str(ROOT / "qgis"), "/usr/share/qgis/python/plugins"]

    from qgis.core import QgsApplication
    app = QgsApplication([], True)  # widgets are drawn for the toolbox picture
    app.initQgis()
    # Processing's dialogs take the interface when their modules are first imported.
    import qgis.utils
    qgis.utils.iface = _Interface()
    from processing.core.Processing import Processing
    Processing.initialize()
    from quorvale_provider.provider import QuorvaleProvider
    provider = QuorvaleProvider()
    QgsApplication.processingRegistry().addProvider(provider)

    sample = work / "sample.gpkg"
    subprocess.run([str(build / "bin" / "quorvale-sample"), str(sample)], check=True)
    subprocess.run([str(build / "bin" / "qv-network-gen"), str(work / "n"), "-n", "401", "--steps", "97",
                    "--seed", "5", "--interval", "5"], check=True, capture_output=True)
    toolbox(out / "qgis-toolbox.png")
    dialog(sample, out / "qgis-muskingum-dialog.png")
    muskingum_chart(sample, out / "qgis-muskingum.png")
    network_map(work / "n", out / "qgis-network.png")
    for name in ("qgis-toolbox.png", "qgis-muskingum-dialog.png", "qgis-muskingum.png", "qgis-network.png"):
        print(out / name)
    app.exitQgis()


def toolbox(path):
    """The toolbox tree as QGIS draws it, opened at the Quorvale provider."""
    from qgis.core import QgsApplication
    from qgis.gui import QgsProcessingToolboxProxyModel, QgsProcessingToolboxTreeView
    from qgis.PyQt.QtCore import QSize
    view = QgsProcessingToolboxTreeView(None, QgsApplication.processingRegistry())
    view.setFilters(QgsProcessingToolboxProxyModel.FilterToolbox)
    view.setFilterString("quorvale")
    view.setHeaderHidden(True)
    view.setIconSize(QSize(24, 24))
    view.expandAll()
    view.resize(460, 230)
    view.setWindowTitle("Processing Toolbox")
    view.show()
    QgsApplication.processEvents()
    view.grab().save(str(path), "PNG")
    view.hide()


class _Interface:
    """What the algorithm dialog asks of the QGIS interface: there is no main window offscreen."""

    def __init__(self):
        from qgis.gui import QgsMapCanvas, QgsMessageBar
        from qgis.PyQt.QtWidgets import QMainWindow
        self._canvas, self._bar, self._window = QgsMapCanvas(), QgsMessageBar(), QMainWindow()

    def mapCanvas(self):
        return self._canvas

    def messageBar(self):
        return self._bar

    def mainWindow(self):
        return self._window

    def __getattr__(self, name):
        return lambda *args, **kwargs: None


def dialog(sample, path):
    """The Muskingum algorithm's dialog, as the toolbox opens it, on the sample's TimeSeries table."""
    import processing
    from qgis.core import QgsApplication, QgsProject, QgsVectorLayer
    layer = QgsVectorLayer(f"{sample}|layername=TimeSeries", "TimeSeries", "ogr")
    QgsProject.instance().addMapLayer(layer)
    window = processing.createAlgorithmDialog("quorvale:muskingumrouting",
                                              {"INPUT": layer.id(), "REACHES": 3, "K": 3.0, "X": 0.1})
    window.resize(960, 640)
    window.show()
    QgsApplication.processEvents()
    window.grab().save(str(path), "PNG")
    window.close()
    QgsProject.instance().removeMapLayer(layer)


def muskingum_chart(sample, path):
    """The routed table against the inflow and the observed flow, with the algorithm's statistics."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
    import processing
    result = processing.run("quorvale:muskingumrouting", {
        "INPUT": f"{sample}|layername=TimeSeries", "REACHES": 3, "K": 3.0, "X": 0.1, "OUTPUT": "memory:"})
    from qgis.core import QgsVectorLayer
    table = QgsVectorLayer(f"{sample}|layername=TimeSeries", "TimeSeries", "ogr")

    def series(layer, station, kind=None):
        points = [(f["TSDATETIME"].toPyDateTime(), f["TSVALUE"]) for f in layer.getFeatures()
                  if f["FEATUREID"] == station and (kind is None or f["TSTYPEID"] == kind)]
        return [t for t, _ in points], np.array([v for _, v in points])

    fig, ax = plt.subplots(figsize=(9, 4.2), dpi=100)
    for (t, q), label, style in ((series(table, 2882), "Inflow (station 2882)", dict(color="tab:blue")),
                                 (series(table, 2883, 2), "Observed (2883, type 2)", dict(color="tab:green", lw=1)),
                                 (series(result["OUTPUT"], 2883, 3), "Routed by the algorithm (2883, type 3)",
                                  dict(color="tab:red", ls="--"))):
        ax.plot(t, q, label=label, **style)
    ax.set_ylabel("Flow (cfs)")
    ax.set_title("Muskingum routing of a time-series table: 3 sub-reaches, K = 3 h, x = 0.1")
    ax.text(0.99, 0.55, f"NSE {result['NSE']:.4f}\nKGE {result['KGE']:.4f}\nRMSE {result['RMSE']:.2f} cfs",
            transform=ax.transAxes, ha="right", va="top", family="monospace")
    ax.legend(loc="upper right")
    ax.grid(alpha=0.3)
    fig.autofmt_xdate()
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def network_map(prefix, path):
    """A print layout of the peak-flow layer with its legend, exported by QGIS."""
    import processing
    from qgis.core import (QgsLayoutExporter, QgsLayoutItemLabel, QgsLayoutItemLegend, QgsLayoutItemMap,
                           QgsLayoutItemScaleBar, QgsLayoutPoint, QgsLayoutSize, QgsPrintLayout, QgsProject, QgsUnitTypes)
    from qgis.PyQt.QtGui import QFont
    project = QgsProject.instance()
    result = processing.runAndLoadResults("quorvale:routenetwork", {
        "INPUT": f"{prefix}.gpkg|layername=reaches", "LATERAL": f"{prefix}-lateral.nc", "START": "2024-01-01T00:00",
        "END": "2024-01-01T08:00", "INTERVAL": 5, "OUTPUT": "TEMPORARY_OUTPUT"})
    layer = project.mapLayer(result["OUTPUT"])
    layer.setName("Peak flow (m³/s)")
    project.setCrs(layer.crs())
    layout = QgsPrintLayout(project)
    layout.initializeDefaults()
    page = layout.pageCollection().page(0)
    page.setPageSize(QgsLayoutSize(240, 160, QgsUnitTypes.LayoutMillimeters))
    title = QgsLayoutItemLabel(layout)
    title.setText(f"Route river network: peak flow of {result['REACHES']} reaches (Muskingum-Cunge)")
    title.setFont(QFont("DejaVu Sans", 14))
    layout.addLayoutItem(title)
    title.attemptMove(QgsLayoutPoint(8, 5, QgsUnitTypes.LayoutMillimeters))
    title.attemptResize(QgsLayoutSize(224, 10, QgsUnitTypes.LayoutMillimeters))
    item = QgsLayoutItemMap(layout)
    # The map item needs a size of its own before it can take an extent.
    item.setRect(20, 20, 20, 20)
    item.setLayers([layer])
    item.setCrs(layer.crs())
    extent = layer.extent()
    extent.scale(1.05)
    item.setExtent(extent)
    layout.addLayoutItem(item)
    item.attemptMove(QgsLayoutPoint(8, 18, QgsUnitTypes.LayoutMillimeters))
    item.attemptResize(QgsLayoutSize(170, 136, QgsUnitTypes.LayoutMillimeters))
    item.zoomToExtent(extent)
    item.setFrameEnabled(True)
    legend = QgsLayoutItemLegend(layout)
    legend.setLinkedMap(item)
    legend.setAutoUpdateModel(True)
    layout.addLayoutItem(legend)
    legend.attemptMove(QgsLayoutPoint(182, 18, QgsUnitTypes.LayoutMillimeters))
    # A scale bar measured on the WGS 84 ellipsoid: the map is in degrees, the reach lengths in metres.
    project.setEllipsoid("EPSG:7030")
    bar = QgsLayoutItemScaleBar(layout)
    bar.setStyle("Single Box")
    bar.setLinkedMap(item)
    bar.setUnits(QgsUnitTypes.DistanceKilometers)
    bar.setUnitLabel("km")
    bar.setNumberOfSegments(2)
    bar.setNumberOfSegmentsLeft(0)
    bar.setUnitsPerSegment(10)
    bar.setFont(QFont("DejaVu Sans", 9))
    layout.addLayoutItem(bar)
    bar.attemptMove(QgsLayoutPoint(182, 130, QgsUnitTypes.LayoutMillimeters))
    exporter = QgsLayoutExporter(layout)
    settings = QgsLayoutExporter.ImageExportSettings()
    settings.dpi = 110
    status = exporter.exportToImage(str(path), settings)
    if status != QgsLayoutExporter.Success:
        raise RuntimeError(f"the layout could not be exported to {path} (status {status})")


if __name__ == "__main__":
    main()
