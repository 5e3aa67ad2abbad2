"""What the Muskingum algorithm costs in QGIS against what any algorithm on the same table must pay.

    QT_QPA_PLATFORM=offscreen /usr/bin/python3 qgis/bench_provider.py [--build build/release] [--rows 100000]

On a GeoPackage table of N inflow and N observed rows (15-minute ordinates), times, as medians of 5 runs in
this one process:

- read pass: one pass of QGIS over every feature of the table, reading every attribute (the baseline);
- package: ``quorvale.route_muskingum`` and ``quorvale.goodness_of_fit`` on the arrays alone;
- algorithm: ``processing.run("quorvale:muskingumrouting")`` into a new GeoPackage table (reading, checking,
  routing, statistics, writing N rows);
- append: the same with the rows appended to the table in one edit session (Replace on, so each run
  replaces the last).

and prints each as a ratio to the read pass.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def median_time(call, repetitions=5):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--rows", type=int, default=100000, help="inflow rows (as many observed rows)")
    args = parser.parse_args(argv)
    build = Path(args.build).resolve()
    work = Path(tempfile.mkdtemp(prefix="quorvale-qgis-bench-"))
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    os.environ.setdefault("QGIS_CUSTOM_CONFIG_PATH", str(work / "config"))
    os.environ.setdefault("QUORVALE_PYTHONPATH", str(ROOT / "python"))
    os.environ.setdefault("QUORVALE_LIBRARY", str(build / "lib" / "libquorvale.so.0"))
    os.environ.setdefault("QUORVALE_MODEL_LIBRARY", str(build / "lib" / "libquorvale-model.so.0"))
    sys.path[:0] = [str(ROOT / "qgis"), str(ROOT / "python"), "/usr/share/qgis/python/plugins"]

    import numpy as np
    from qgis.core import (QgsApplication, QgsCoordinateTransformContext, QgsFeature, QgsVectorFileWriter,
                           QgsVectorLayer)
    from qgis.PyQt.QtCore import QDate, QDateTime, QTime, Qt
    app = QgsApplication([], False)
    app.initQgis()  # noqa: F841 (kept alive until the process ends)
    from processing.core.Processing import Processing
    Processing.initialize()
    import processing
    import quorvale
    from quorvale_provider.provider import QuorvaleProvider
    provider = QuorvaleProvider()
    QgsApplication.processingRegistry().addProvider(provider)

    n = args.rows
    hours = np.arange(n) * 0.25
    inflow = 100.0 + 150.0 * ((hours % 96.0) / 12.0 * np.exp(1.0 - (hours % 96.0) / 12.0)) ** 4
    observed = quorvale.route_muskingum(15, 3.0, 0.1, [inflow[0]] * 3, inflow).outflow
    memory = QgsVectorLayer("None?field=FEATUREID:integer&field=TSTYPEID:integer&field=TSDATETIME:datetime"
                            "&field=TSVALUE:double", "TimeSeries", "memory")
    start = QDateTime(QDate(2003, 3, 4), QTime(0, 0), Qt.UTC)
    features = []
    for station, kind, values in ((2882, 1, inflow), (2883, 2, observed)):
        for i, v in enumerate(values):
            f = QgsFeature(memory.fields())
            f.setAttributes([station, kind, start.addSecs(900 * i), float(v)])
            features.append(f)
    memory.dataProvider().addFeatures(features)
    table = work / "table.gpkg"
    options = QgsVectorFileWriter.SaveVectorOptions()
    options.driverName, options.layerName = "GPKG", "TimeSeries"
    QgsVectorFileWriter.writeAsVectorFormatV3(memory, str(table), QgsCoordinateTransformContext(), options)
    source = f"{table}|layername=TimeSeries"
    layer = QgsVectorLayer(source, "TimeSeries", "ogr")

    def read_pass():
        for f in layer.getFeatures():
            f.attributes()

    def package():
        routed = quorvale.route_muskingum(15, 3.0, 0.1, [inflow[0]] * 3, inflow).outflow
        quorvale.goodness_of_fit(routed, observed)

    counter = iter(range(1000))

    def algorithm():
        processing.run("quorvale:muskingumrouting", {"INPUT": source, "REACHES": 3, "K": 3.0, "X": 0.1,
                                                    "OUTPUT": str(work / f"routed{next(counter)}.gpkg")})

    def append():
        processing.run("quorvale:muskingumrouting", {"INPUT": source, "REACHES": 3, "K": 3.0, "X": 0.1,
                                                    "APPEND": True, "REPLACE": True})

    base = median_time(read_pass)
    print(f"{n} inflow and {n} observed rows; medians of 5 runs")
    print(f"{'read pass (baseline)':<28}{base * 1e3:10.1f} ms   1.00")
    for name, call in (("package alone", package), ("algorithm, new table", algorithm),
                       ("algorithm, append", append)):
        t = median_time(call)
        print(f"{name:<28}{t * 1e3:10.1f} ms   {t / base:.2f}")
    sys.stdout.flush()
    # QGIS 3.22 can crash tearing down its providers after Processing has run; the figures are out by now.
    os._exit(0)


if __name__ == "__main__":
    main()
