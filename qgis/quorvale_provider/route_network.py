"""Routing of a river network layer: every reach's peak flow, time of peak and volume as a layer."""

import json
import os
import sqlite3
import subprocess

import numpy as np
from qgis.core import (QgsFeature, QgsFeatureRequest, QgsFeatureSink, QgsField, QgsFields, QgsGraduatedSymbolRenderer,
                       QgsProcessing, QgsProcessingAlgorithm, QgsProcessingException,
                       QgsProcessingLayerPostProcessorInterface, QgsProcessingOutputNumber,
                       QgsProcessingParameterEnum, QgsProcessingParameterFeatureSink, QgsProcessingParameterFile,
                       QgsProcessingParameterNumber, QgsProcessingParameterString, QgsProcessingParameterVectorLayer,
                       QgsProcessingUtils, QgsProviderRegistry, QgsGradientColorRamp, QgsVectorFileWriter, QgsWkbTypes,
                       QgsClassificationJenks, QgsCoordinateReferenceSystem, QgsGeometry, QgsPointXY)
from qgis.PyQt.QtCore import QDateTime, QVariant, Qt
from qgis.PyQt.QtGui import QColor

from . import common

METHODS = ["muskingum-cunge", "muskingum"]


def parse_time(text, name):
    """A time as the command line takes it (the package's one grammar), at whole seconds, UTC."""
    from quorvale.times import parse_time as parse

    try:
        return parse(str(text).strip()).astype("datetime64[s]")
    except ValueError as exc:
        raise QgsProcessingException(f"{name}: {exc}.") from None


class PeakFlowStyle(QgsProcessingLayerPostProcessorInterface):
    """Graduated colours by peak flow, from light to dark blue, thicker lines for larger peaks."""

    # Processing holds the post-processor by a bare pointer and calls it after the algorithm object may be gone:
    # the Python side keeps the last few alive.
    _alive = []

    @classmethod
    def create(cls):
        style = cls()
        cls._alive = cls._alive[-15:] + [style]
        return style

    def postProcessLayer(self, layer, context, feedback):
        if layer is None or not layer.isValid():
            return
        apply_peak_style(layer)


def apply_peak_style(layer):
    renderer = QgsGraduatedSymbolRenderer("peak_flow")
    renderer.setClassificationMethod(QgsClassificationJenks())
    # Light to dark blue; the lightest class is kept visible on a white map.
    renderer.setSourceColorRamp(QgsGradientColorRamp(QColor("#9ecae1"), QColor("#08306b")))
    renderer.updateClasses(layer, 5)
    if layer.geometryType() == QgsWkbTypes.LineGeometry:
        renderer.setSymbolSizes(0.4, 2.0)
    layer.setRenderer(renderer)
    layer.triggerRepaint()


def network_file(layer, feedback):
    """A file and layer name the package can read the network from: the layer's own GeoPackage or CSV when it is
    read whole, otherwise a copy of the layer (filtered or in memory) in a temporary GeoPackage."""
    provider = layer.providerType()
    parts = QgsProviderRegistry.instance().decodeUri(provider, layer.source())
    path = parts.get("path") or ""
    if not layer.subsetString() and os.path.isfile(path):
        if provider == "ogr" and path.lower().endswith(".gpkg"):
            return path, parts.get("layerName") or None
        if path.lower().endswith(".csv") and provider in ("ogr", "delimitedtext"):
            return path, None
    copy = QgsProcessingUtils.generateTempFilename("network.gpkg")
    options = QgsVectorFileWriter.SaveVectorOptions()
    options.driverName = "GPKG"
    options.layerName = "reaches"
    error = QgsVectorFileWriter.writeAsVectorFormatV3(layer, copy, layer.transformContext(), options)
    if error[0] != QgsVectorFileWriter.NoError:
        raise QgsProcessingException(f"The network layer cannot be copied for routing: {error[1]}")
    feedback.pushInfo(f"The network layer was copied to {copy} for routing.")
    return copy, "reaches"


class RouteNetworkAlgorithm(QgsProcessingAlgorithm):

    def name(self):
        return "routenetwork"

    def displayName(self):
        return "Route river network"

    def group(self):
        return "Routing"

    def groupId(self):
        return "routing"

    def icon(self):
        return common.svg_icon("network")

    def shortHelpString(self):
        return common.help_html(
            "Routes lateral inflow through a river network of reaches (one feature per reach, with or without "
            "line geometry): every reach whole-hydrograph in topological order, its inflow the sum of its "
            "upstream reaches' outflows in the order of the layer, independent subtrees in parallel, with the "
            "same result for any number of threads. The reach router is Muskingum-Cunge "
            "(ROUTEMUSKINGUMCUNGEPRISM, trapezoid or conduit sections) or Muskingum (ROUTEMUSKINGUM with each "
            "reach's K, x and sub-reaches). docs/network-routing.md gives the rules.",
            "The whole table is checked first, and every problem is reported at once (unknown downstream ids, "
            "cycles, missing columns, values that are not numbers, non-positive lengths) before anything is "
            "routed. The output layer has every reach's peak flow, time of peak and volume, with the input's "
            "geometry, styled by peak flow.",
            parameters=[
                ("Network layer", "Columns id, downstream (empty or 0 at an outlet), length (m), and for "
                                  "Muskingum-Cunge slope (m/m), mannings_n, bottom_width (m), side_slope "
                                  "(horizontal per unit rise), shape (TRAP or CIRC); for Muskingum k_hours (hours), "
                                  "x, sub_reaches."),
                ("Column names", "Names that differ from these, as KEY=NAME,... (id=COMID,downstream=TOCOMID)."),
                ("Lateral inflow", "netCDF (CF: a variable over time and reach, m3 s-1, reach ids with cf_role "
                                   "timeseries_id) or CSV in long form (time,reach,value in m³/s, UTC times)."),
                ("Start, end", "First and last time routed, YYYY-MM-DDTHH:MM[:SS], UTC."),
                ("Interval", "Minutes between ordinates."),
                ("Threads", "0: every core; the result does not depend on it."),
                ("Route-link file", "Instead of the network layer: a National Water Model RouteLink netCDF file "
                                    "(link, to, Length, n, So, ChSlp, BtmWdth, MusK, MusX, lat, lon, gages), routed "
                                    "by the quorvale program. Its lateral inflow is a folder of CHRTOUT files (or "
                                    "the lateral inflow file); start, end and interval may be left empty to take "
                                    "the files' own times."),
                ("Lakes", "With a route-link file: its LAKEPARM file, the waterbodies routed by level pool."),
                ("USGS time slices", "With a route-link file: a folder of *.usgsTimeSlice.ncdf; the routed flow "
                                     "is compared at every gauged link (NSE, KGE, peak and volume errors)."),
            ],
            outputs=[("Peak flow", "One feature per reach: reach_id, downstream_id, peak_flow (m³/s), "
                                   "peak_time (UTC, the first ordinate at the peak), volume (m³, trapezoidal rule)."),
                     ("Gauge comparison", "With USGS time slices: a point layer of the gauged links with "
                                          "station_id, link_id, observations, nse, kge, peak_simulated, "
                                          "peak_observed, peak_error_percent, volume_error_percent."),
                     ("Reaches", "Number of reaches routed.")])

    def createInstance(self):
        return RouteNetworkAlgorithm()

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterVectorLayer("INPUT", "Network layer", [QgsProcessing.TypeVector],
                                                            None, True))
        self.addParameter(QgsProcessingParameterString(
            "COLUMNS", "Column names that differ from the defaults (KEY=NAME,...)", None, False, True))
        self.addParameter(QgsProcessingParameterEnum(
            "METHOD", "Reach router", ["Muskingum-Cunge (sections)", "Muskingum (K, x per reach)"], False, 0))
        self.addParameter(QgsProcessingParameterFile(
            "LATERAL", "Lateral inflow (netCDF or CSV, m³/s)", QgsProcessingParameterFile.File, "",
            None, True, "Lateral inflow (*.nc *.csv)"))
        self.addParameter(QgsProcessingParameterString(
            "LATERAL_VARIABLE", "netCDF variable of the lateral inflow (empty: the only one)", None, False, True))
        self.addParameter(QgsProcessingParameterString("START", "Start, UTC (YYYY-MM-DDTHH:MM[:SS])", None, False,
                                                       True))
        self.addParameter(QgsProcessingParameterString("END", "End, UTC (YYYY-MM-DDTHH:MM[:SS])", None, False, True))
        self.addParameter(QgsProcessingParameterNumber(
            "INTERVAL", "Interval (minutes)", QgsProcessingParameterNumber.Integer, 15, False, 1, 1440))
        self.addParameter(QgsProcessingParameterNumber(
            "THREADS", "Threads (0: every core)", QgsProcessingParameterNumber.Integer, 0, False, 0, 1024))
        self.addParameter(QgsProcessingParameterFile(
            "ROUTE_LINK", "Route-link file (National Water Model RouteLink.nc) instead of the network layer",
            QgsProcessingParameterFile.File, "", None, True, "RouteLink (*.nc)"))
        self.addParameter(QgsProcessingParameterFile(
            "CHANNEL_OUTPUT", "Channel output files (folder of CHRTOUT), the lateral inflow of a route-link file",
            QgsProcessingParameterFile.Folder, "", None, True))
        self.addParameter(QgsProcessingParameterFile(
            "LAKES", "Lakes (LAKEPARM.nc), with a route-link file", QgsProcessingParameterFile.File, "", None, True,
            "LAKEPARM (*.nc)"))
        self.addParameter(QgsProcessingParameterFile(
            "GAUGES", "USGS time slices (folder), with a route-link file", QgsProcessingParameterFile.Folder, "",
            None, True))
        self.addParameter(QgsProcessingParameterFeatureSink("OUTPUT", "Peak flow", QgsProcessing.TypeVectorAnyGeometry))
        self.addParameter(QgsProcessingParameterFeatureSink(
            "GAUGE_COMPARISON", "Gauge comparison", QgsProcessing.TypeVectorPoint, None, True))
        self.addOutput(QgsProcessingOutputNumber("REACHES", "Reaches routed"))

    def prepareAlgorithm(self, parameters, context, feedback):
        # What needs the layer itself (its source, a copy when it is not a file of its own, the geometries) is
        # done here, on the main thread, where the layer lives; the routing runs in the background.
        common.quorvale()
        self._route_link = self.parameterAsFile(parameters, "ROUTE_LINK", context)
        if self._route_link:
            return True
        layer = self.parameterAsVectorLayer(parameters, "INPUT", context)
        if layer is None:
            raise QgsProcessingException("The network layer cannot be opened; choose a layer (or a route-link file).")
        self._layer_name, self._wkb_type, self._crs = layer.name(), layer.wkbType(), layer.crs()
        self._file = network_file(layer, feedback)
        self._geometry = self._geometries(layer, parameters, context)
        return True

    def processAlgorithm(self, parameters, context, feedback):
        if self._route_link:
            return self._route_route_link(parameters, context, feedback)
        q = common.quorvale()
        method = METHODS[self.parameterAsEnum(parameters, "METHOD", context)]
        interval = self.parameterAsInt(parameters, "INTERVAL", context)
        if not self.parameterAsFile(parameters, "LATERAL", context):
            raise QgsProcessingException("Give the lateral inflow file.")
        for name in ("START", "END"):
            if not self.parameterAsString(parameters, name, context):
                raise QgsProcessingException(f"Give the {name.lower()} time (UTC) of the routing.")
        start = parse_time(self.parameterAsString(parameters, "START", context), "Start")
        end = parse_time(self.parameterAsString(parameters, "END", context), "End")
        span = int((end - start) / np.timedelta64(1, "s"))
        if span < 0 or span % (interval * 60):
            raise QgsProcessingException(f"From the start to the end is {span / 60} min: it must be a whole number "
                                         f"of intervals ({interval} min), and the end must not be before the start.")
        steps = span // (interval * 60) + 1

        path, layer_name = self._file
        feedback.pushInfo(f"Reading the network {path}" + (f" (layer {layer_name})" if layer_name else ""))
        try:
            network = q.network.Network.read(path, layer=layer_name,
                                             columns=self.parameterAsString(parameters, "COLUMNS", context) or None,
                                             method=method)
        except q.network.NetworkInputError as exc:
            raise QgsProcessingException(f"The network layer '{self._layer_name}' cannot be routed:\n{exc}") from exc
        feedback.setProgress(10)
        common.check_cancel(feedback, "nothing was routed")

        lateral_path = self.parameterAsFile(parameters, "LATERAL", context)
        if not os.path.isfile(lateral_path):
            raise QgsProcessingException(f"The lateral inflow file '{lateral_path}' does not exist.")
        feedback.pushInfo(f"Reading {steps} ordinates of lateral inflow from {lateral_path}")
        try:
            lateral = q.network.read_lateral(
                lateral_path, network, start=start, steps=steps, interval_minutes=interval,
                variable=self.parameterAsString(parameters, "LATERAL_VARIABLE", context) or None)
        except q.network.NetworkInputError as exc:
            raise QgsProcessingException(str(exc)) from exc
        except ImportError as exc:
            raise QgsProcessingException(f"netCDF lateral inflow needs python3-netcdf4 ({exc}); install it or "
                                         "give the lateral inflow as CSV.") from exc
        feedback.setProgress(30)
        common.check_cancel(feedback, "nothing was routed")

        feedback.pushInfo(f"Routing {len(network)} reaches by {method}")
        try:
            flow = network.route(lateral, interval_minutes=interval,
                                 threads=self.parameterAsInt(parameters, "THREADS", context))
        except (q.network.NetworkInputError, q.network.NetworkRoutingError) as exc:
            raise QgsProcessingException(str(exc)) from exc
        feedback.setProgress(80)
        common.check_cancel(feedback, "nothing was written")

        peak_index = np.argmax(flow, axis=1)
        peak = flow[np.arange(len(network)), peak_index]
        # Trapezoidal rule over the whole period with the ordinates summed in time order, m3.
        volume = (np.cumsum(flow, axis=1)[:, -1] - 0.5 * (flow[:, 0] + flow[:, -1])) * (interval * 60.0)

        fields = QgsFields()
        for name, kind in (("reach_id", QVariant.String), ("downstream_id", QVariant.String),
                           ("peak_flow", QVariant.Double), ("peak_time", QVariant.DateTime),
                           ("volume", QVariant.Double)):
            fields.append(QgsField(name, kind))
        sink, dest = self.parameterAsSink(parameters, "OUTPUT", context, fields, self._wkb_type, self._crs)
        if sink is None:
            raise QgsProcessingException("Give the peak-flow output.")
        geometry = self._geometry
        start_ms = int(start.astype("datetime64[ms]").astype(np.int64))
        for i, rid in enumerate(network.ids):
            f = QgsFeature(fields)
            down = network.downstream[i]
            moment = QDateTime.fromMSecsSinceEpoch(start_ms + int(peak_index[i]) * interval * 60000, Qt.UTC)
            f.setAttributes([rid, None if down < 0 else network.ids[down], float(peak[i]), moment, float(volume[i])])
            if rid in geometry:
                f.setGeometry(geometry[rid])
            sink.addFeature(f, QgsFeatureSink.FastInsert)
        if context.willLoadLayerOnCompletion(dest):
            context.layerToLoadOnCompletionDetails(dest).setPostProcessor(PeakFlowStyle.create())
        feedback.setProgress(100)
        return {"OUTPUT": dest, "REACHES": len(network)}

    def _route_route_link(self, parameters, context, feedback):
        """A route-link network: routed by the quorvale program (lakes and gauges are its own), the summary and
        the gauge comparison read back into the outputs, with lines from each link's midpoint to its
        downstream link's."""
        import netCDF4  # Debian's python3-netcdf4

        method = METHODS[self.parameterAsEnum(parameters, "METHOD", context)]
        lateral = (self.parameterAsFile(parameters, "CHANNEL_OUTPUT", context)
                   or self.parameterAsFile(parameters, "LATERAL", context))
        if not lateral:
            raise QgsProcessingException("Give the lateral inflow: a folder of CHRTOUT files or a lateral inflow file.")
        work = QgsProcessingUtils.tempFolder()
        flows = os.path.join(work, "route-link-flows.nc")
        summary = os.path.join(work, "route-link-summary.gpkg")
        for path in (flows, summary):
            if os.path.exists(path):
                os.remove(path)
        args = [common.cli_program(), "route-network", "--network", f"route-link:{self._route_link}",
                "--lateral", lateral, "--method", method, "--quiet", "--json", "--output", flows, "--summary", summary,
                "--threads", str(self.parameterAsInt(parameters, "THREADS", context))]
        for name, option in (("START", "--start"), ("END", "--end")):
            value = self.parameterAsString(parameters, name, context)
            if value:
                args += [option, value]
        if self.parameterAsString(parameters, "START", context) or self.parameterAsString(parameters, "END", context):
            args += ["--interval", str(self.parameterAsInt(parameters, "INTERVAL", context))]
        lakes = self.parameterAsFile(parameters, "LAKES", context)
        gauges = self.parameterAsFile(parameters, "GAUGES", context)
        if lakes:
            args += ["--lakes", lakes]
        if gauges:
            args += ["--compare-gauges", gauges]
        feedback.pushInfo("Running " + " ".join(args))
        done = subprocess.run(args, capture_output=True, text=True)
        if done.returncode != 0:
            raise QgsProcessingException(f"The route-link network was not routed:\n{done.stderr.strip()}")
        report = json.loads(done.stdout.strip().splitlines()[-1])
        feedback.setProgress(70)

        with netCDF4.Dataset(self._route_link) as rl:
            rl.set_auto_mask(False)
            link = [str(x) for x in rl["link"][:]]
            lat, lon = rl["lat"][:].astype(float), rl["lon"][:].astype(float)
        where = {rid: i for i, rid in enumerate(link)}
        wgs84 = QgsCoordinateReferenceSystem("EPSG:4326")
        fields = QgsFields()
        for name, kind in (("reach_id", QVariant.String), ("downstream_id", QVariant.String),
                           ("peak_flow", QVariant.Double), ("peak_time", QVariant.DateTime),
                           ("volume", QVariant.Double)):
            fields.append(QgsField(name, kind))
        sink, dest = self.parameterAsSink(parameters, "OUTPUT", context, fields, QgsWkbTypes.LineString, wgs84)
        if sink is None:
            raise QgsProcessingException("Give the peak-flow output.")
        with sqlite3.connect(summary) as db:
            rows = db.execute("SELECT reach_id, downstream_id, peak_flow, peak_time, volume FROM network_summary "
                              "ORDER BY fid").fetchall()
            compared = (db.execute("SELECT station_id, link_id, observations, nse, kge, peak_simulated, "
                                   "peak_observed, peak_error_percent, volume_error_percent FROM gauge_comparison "
                                   "ORDER BY fid").fetchall() if gauges else [])
        for rid, down, peak, when, volume in rows:
            f = QgsFeature(fields)
            f.setAttributes([rid, down, peak, QDateTime.fromString(when.rstrip("Z")[:19], Qt.ISODate), volume])
            i, j = where[rid], where.get(down)
            if j is not None:
                f.setGeometry(QgsGeometry.fromPolylineXY([QgsPointXY(lon[i], lat[i]), QgsPointXY(lon[j], lat[j])]))
            sink.addFeature(f, QgsFeatureSink.FastInsert)
        if context.willLoadLayerOnCompletion(dest):
            context.layerToLoadOnCompletionDetails(dest).setPostProcessor(PeakFlowStyle.create())
        result = {"OUTPUT": dest, "REACHES": int(report["reaches"])}
        if gauges and parameters.get("GAUGE_COMPARISON") is not None:
            gfields = QgsFields()
            for name, kind in (("station_id", QVariant.String), ("link_id", QVariant.String),
                               ("observations", QVariant.Int), ("nse", QVariant.Double), ("kge", QVariant.Double),
                               ("peak_simulated", QVariant.Double), ("peak_observed", QVariant.Double),
                               ("peak_error_percent", QVariant.Double), ("volume_error_percent", QVariant.Double)):
                gfields.append(QgsField(name, kind))
            gsink, gdest = self.parameterAsSink(parameters, "GAUGE_COMPARISON", context, gfields, QgsWkbTypes.Point,
                                                wgs84)
            if gsink is not None:
                for row in compared:
                    f = QgsFeature(gfields)
                    f.setAttributes(list(row))
                    i = where[row[1]]
                    f.setGeometry(QgsGeometry.fromPointXY(QgsPointXY(lon[i], lat[i])))
                    gsink.addFeature(f, QgsFeatureSink.FastInsert)
                result["GAUGE_COMPARISON"] = gdest
        for line in done.stdout.strip().splitlines()[:-1]:
            feedback.pushInfo(line)
        feedback.setProgress(100)
        return result

    def _geometries(self, layer, parameters, context):
        """Each reach's geometry by its id as text, as the router names reaches."""
        if layer.geometryType() in (QgsWkbTypes.NullGeometry, QgsWkbTypes.UnknownGeometry):
            return {}
        columns = dict(part.split("=", 1) for part in
                       (self.parameterAsString(parameters, "COLUMNS", context) or "").split(",") if "=" in part)
        id_field = columns.get("id", "id").strip()
        index = layer.fields().lookupField(id_field)
        if index < 0:
            return {}
        found = {}
        for f in layer.getFeatures(QgsFeatureRequest()):
            value = f.attributes()[index]
            if common.is_null(value):
                continue
            if isinstance(value, float) and value.is_integer():
                value = int(value)
            found.setdefault(str(value).strip(), f.geometry())
        return found
