"""Muskingum routing of the inflow rows of a time-series table."""

import warnings

import numpy as np
from qgis.core import (QgsFeature, QgsFeatureRequest, QgsFeatureSink, QgsField, QgsFields, QgsProcessing, QgsProcessingAlgorithm,
                       QgsProcessingException, QgsProcessingOutputNumber, QgsProcessingOutputVectorLayer,
                       QgsProcessingParameterBoolean, QgsProcessingParameterFeatureSink, QgsProcessingParameterField,
                       QgsProcessingParameterNumber, QgsProcessingParameterVectorLayer, QgsVectorDataProvider,
                       QgsWkbTypes, QgsCoordinateReferenceSystem)
from qgis.PyQt.QtCore import QVariant

from . import common

DEFAULT_INTERVAL = 15  # minutes, as the Muskingum command

STATISTIC_OUTPUTS = [
    ("NSE", "nse", "Nash-Sutcliffe efficiency of the routed flow against the observed flow"),
    ("KGE", "kge", "Kling-Gupta efficiency (2009)"),
    ("KGE_2012", "kge_2012", "Kling-Gupta efficiency, 2012 form (KGE'; a different number from KGE)"),
    ("RMSE", "rmse", "Root-mean-square error, in the flow unit of the table"),
    ("PERCENT_BIAS", "percent_bias", "Volume error, percent (positive: routed flow too high)"),
    ("PEAK_FLOW_ERROR_PERCENT", "peak_flow_error_percent", "Peak-flow error, percent"),
    ("PEAK_TIMING_ERROR_INTERVALS", "peak_timing_error_intervals",
     "Peak-timing error, intervals (positive: routed peak late)"),
    ("PAIRED_COUNT", "paired_count", "Ordinates with both a routed and an observed value"),
]


def table_parameters(algorithm):
    """The input table, its four fields and the stations: shared by routing and calibration."""
    algorithm.addParameter(QgsProcessingParameterVectorLayer(
        "INPUT", "Time-series table", [QgsProcessing.TypeVector]))
    descriptions = {
        "FEATURE_FIELD": "Station field (integer station id)",
        "TYPE_FIELD": "Series type field (integer)",
        "TIME_FIELD": "Time field (date-time of each row)",
        "FLOW_FIELD": "Flow field (one flow unit: cfs, m³/s, ...)",
    }
    for name, default in common.FIELD_DEFAULTS.items():
        field_type = (QgsProcessingParameterField.Numeric if name in ("FEATURE_FIELD", "TYPE_FIELD")
                      else QgsProcessingParameterField.Any)
        # Optional, so that a call that leaves a field out (qgis_process, scripts) gets the default name.
        algorithm.addParameter(QgsProcessingParameterField(name, descriptions[name], default, "INPUT", field_type,
                                                           False, True))
    integer = QgsProcessingParameterNumber.Integer
    algorithm.addParameter(QgsProcessingParameterNumber(
        "INFLOW_STATION", "Inflow station (upstream)", integer, common.INFLOW_STATION))
    algorithm.addParameter(QgsProcessingParameterNumber(
        "INFLOW_TYPE", "Inflow series type (empty: every type of the inflow station)", integer, None, True))
    algorithm.addParameter(QgsProcessingParameterNumber(
        "OBSERVED_STATION", "Observed station (downstream; empty: no goodness of fit)", integer,
        common.OBSERVED_STATION, True))
    algorithm.addParameter(QgsProcessingParameterNumber(
        "OBSERVED_TYPE", "Observed series type", integer, common.OBSERVED_TYPE))


def read_table(algorithm, parameters, context, feedback):
    layer = algorithm.parameterAsVectorLayer(parameters, "INPUT", context)
    if layer is None:
        raise QgsProcessingException("The time-series table cannot be opened; choose a layer or table.")
    fields = {name: algorithm.parameterAsString(parameters, name, context) or default
              for name, default in common.FIELD_DEFAULTS.items()}
    inflow_type = common.optional_value(parameters, "INFLOW_TYPE", algorithm)
    observed_station = common.optional_value(parameters, "OBSERVED_STATION", algorithm)
    table = common.TimeSeriesTable(
        layer, fields,
        algorithm.parameterAsInt(parameters, "INFLOW_STATION", context),
        None if inflow_type is None else algorithm.parameterAsInt(parameters, "INFLOW_TYPE", context),
        None if observed_station is None else algorithm.parameterAsInt(parameters, "OBSERVED_STATION", context),
        algorithm.parameterAsInt(parameters, "OBSERVED_TYPE", context), feedback)
    return layer, table


def interval_of(algorithm, parameters, context, table, feedback):
    """The routing interval in minutes: the one given, or the table's even spacing."""
    spacing, why = table.spacing_minutes()
    given = common.optional_value(parameters, "INTERVAL", algorithm)
    if given is None and len(table.times) < 2:
        # One ordinate has no spacing, and its routing does not depend on the interval; the Muskingum command
        # takes its default interval then.
        feedback.pushInfo(f"One inflow row: routed at the default interval of {DEFAULT_INTERVAL} min.")
        return DEFAULT_INTERVAL
    if given is None:
        if spacing is None:
            raise QgsProcessingException(
                f"The interval cannot be taken from the table: {why}. Give the interval in minutes, "
                "or resample the series to one interval.")
        return spacing
    interval = algorithm.parameterAsInt(parameters, "INTERVAL", context)
    if spacing is None:
        feedback.pushWarning(f"The table has no even spacing ({why}); its inflow rows are routed as ordinates "
                             f"{interval} min apart, in table order.")
    elif spacing != interval:
        feedback.pushWarning(f"The inflow rows are {spacing} min apart but are routed at the given "
                             f"{interval} min.")
    return interval


def library_call(feedback, call, *args, **kwargs):
    """Call a quorvale function: its error becomes the algorithm's, its warnings go to the log."""
    q = common.quorvale()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", q.QuorvaleWarning)
        try:
            result = call(*args, **kwargs)
        except q.QuorvaleError as exc:
            raise QgsProcessingException(f"{exc.routine}: {exc.message.strip()}") from exc
        except ValueError as exc:
            raise QgsProcessingException(str(exc)) from exc
    for w in caught:
        message = w.message
        text = f"{message.routine}: {message.message.strip()}" if isinstance(message, q.QuorvaleWarning) else str(message)
        feedback.pushWarning(text)
    return result


def observed_array(table):
    return np.array([np.nan if v is None else v for v in table.observed], dtype=np.float64)


def statistics_sink(algorithm, parameters, context, rows, name="STATISTICS"):
    """A one-row-per-statistic table, when the output was asked for."""
    fields = QgsFields()
    fields.append(QgsField("statistic", QVariant.String))
    fields.append(QgsField("value", QVariant.Double))
    sink, dest = algorithm.parameterAsSink(parameters, name, context, fields, QgsWkbTypes.NoGeometry,
                                           QgsCoordinateReferenceSystem())
    if sink is None:
        return None
    for statistic, value in rows:
        f = QgsFeature(fields)
        f.setAttributes([statistic, None if value is None else float(value)])
        sink.addFeature(f, QgsFeatureSink.FastInsert)
    return dest


class MuskingumRoutingAlgorithm(QgsProcessingAlgorithm):

    def name(self):
        return "muskingumrouting"

    def displayName(self):
        return "Muskingum routing of a time-series table"

    def group(self):
        return "Routing"

    def groupId(self):
        return "routing"

    def icon(self):
        return common.svg_icon("muskingum")

    def shortHelpString(self):
        return common.help_html(
            "Routes the inflow rows of a time-series table through a reach by the Muskingum method "
            "(the library's ROUTEMUSKINGUM), every sub-reach starting at the first inflow, as the Muskingum "
            "command of the desktop host does. The inflow rows are those of the inflow station, taken in the "
            "table's feature order; they must be one row per interval. Observed rows of the downstream "
            "station are matched to the inflow by time stamp, and the routed flow is judged against them.",
            "The routed rows go to a new table with the fields of the input (station, series type, time, flow), "
            "or, with <i>Append</i>, into the input table itself in one edit session that is committed only "
            "when every row is in.",
            parameters=[
                ("Time-series table", "A table (or layer) with one row per station, series type and time."),
                ("Station, series type, time, flow fields", "Default FEATUREID, TSTYPEID, TSDATETIME, TSVALUE."),
                ("Inflow station", "Station id of the inflow rows (default 2882)."),
                ("Inflow series type", "Only rows of this type; empty takes every row of the inflow station."),
                ("Observed station and type", "Default 2883, type 2; empty station: no goodness of fit."),
                ("Number of sub-reaches", "Whole number, 1 or more; the reach is routed as this many equal "
                                          "sub-reaches of K / N each."),
                ("Muskingum K", "Travel time through the whole reach, hours (> 0)."),
                ("Muskingum x", "Weighting factor, 0 to 0.5 (dimensionless)."),
                ("Interval", "Minutes between inflow rows; empty: the table's spacing when it is even."),
                ("Output station and type", "Station and series type of the routed rows (default 2883, 3)."),
                ("Append", "Add the routed rows to the input table instead of a new table."),
                ("Replace", "When appending, first delete the rows of the output station and type, in the same "
                            "edit session, so that a second routing replaces the first."),
            ],
            outputs=[
                ("Routed table", "The routed rows, in the layout of the input."),
                ("Goodness of fit", "One row per statistic (NSE, KGE and its components, RMSE, percent "
                                    "bias, peak errors); empty values where a statistic cannot be formed."),
                ("NSE, KGE, RMSE, ...", "The same statistics as numbers, for models and scripts."),
            ])

    def createInstance(self):
        return MuskingumRoutingAlgorithm()

    def flags(self):
        # Appending edits a layer of the project, which is only safe on the main thread; the routing itself
        # is one library call.
        return super().flags() | QgsProcessingAlgorithm.FlagNoThreading

    def initAlgorithm(self, config=None):
        table_parameters(self)
        integer, double = QgsProcessingParameterNumber.Integer, QgsProcessingParameterNumber.Double
        self.addParameter(QgsProcessingParameterNumber("REACHES", "Number of sub-reaches", integer, 1, False, 1))
        self.addParameter(QgsProcessingParameterNumber("K", "Muskingum K (hours)", double, 1.0, False, 0.0))
        self.addParameter(QgsProcessingParameterNumber("X", "Muskingum x (0 to 0.5)", double, 0.2, False, 0.0, 0.5))
        self.addParameter(QgsProcessingParameterNumber(
            "INTERVAL", "Interval (minutes; empty: the table's spacing)", integer, None, True, 1))
        self.addParameter(QgsProcessingParameterNumber(
            "OUTPUT_STATION", "Station of the routed rows", integer, common.OUTPUT_STATION))
        self.addParameter(QgsProcessingParameterNumber(
            "OUTPUT_TYPE", "Series type of the routed rows", integer, common.OUTPUT_TYPE))
        self.addParameter(QgsProcessingParameterBoolean(
            "APPEND", "Append the routed rows to the input table (one edit session)", False))
        self.addParameter(QgsProcessingParameterBoolean(
            "REPLACE", "When appending, replace earlier rows of the output station and type", True))
        self.addParameter(QgsProcessingParameterFeatureSink(
            "OUTPUT", "Routed table", QgsProcessing.TypeVector, None, True, True))
        self.addParameter(QgsProcessingParameterFeatureSink(
            "STATISTICS", "Goodness of fit", QgsProcessing.TypeVector, None, True, False))
        for name, _, description in STATISTIC_OUTPUTS:
            self.addOutput(QgsProcessingOutputNumber(name, description))
        self.addOutput(QgsProcessingOutputNumber("INTERVAL_USED", "Interval routed at, minutes"))
        self.addOutput(QgsProcessingOutputNumber("ROWS_WRITTEN", "Routed rows written"))
        self.addOutput(QgsProcessingOutputVectorLayer("APPENDED_LAYER", "Table the rows were appended to"))

    def processAlgorithm(self, parameters, context, feedback):
        q = common.quorvale()
        layer, table = read_table(self, parameters, context, feedback)
        interval = interval_of(self, parameters, context, table, feedback)
        reaches = self.parameterAsInt(parameters, "REACHES", context)
        k = self.parameterAsDouble(parameters, "K", context)
        x = self.parameterAsDouble(parameters, "X", context)
        common.check_cancel(feedback, "nothing was routed")
        feedback.pushInfo(f"Routing {len(table.inflow)} ordinates at {interval} min: {reaches} sub-reaches, "
                          f"K = {k} h, x = {x}")
        inflow = np.array(table.inflow, dtype=np.float64)
        routed = library_call(feedback, q.route_muskingum, interval, k, x, [inflow[0]] * reaches, inflow).outflow
        feedback.setProgress(50)

        results = {"INTERVAL_USED": interval}
        statistics = None
        if table.observed_found:
            statistics = q.goodness_of_fit(routed, observed_array(table))
            values = statistics.as_dict()
            for name, key, _ in STATISTIC_OUTPUTS:
                results[name] = values[key]
            feedback.pushInfo(f"{table.observed_found} of {len(table.times)} inflow times have an observed value; "
                              f"NSE {values['nse']}, KGE {values['kge']}")
        elif common.optional_value(parameters, "OBSERVED_STATION", self) is not None:
            feedback.pushInfo("No observed value at any inflow time: no goodness of fit.")
        common.check_cancel(feedback, "nothing was written")

        station = self.parameterAsInt(parameters, "OUTPUT_STATION", context)
        series_type = self.parameterAsInt(parameters, "OUTPUT_TYPE", context)
        source_fields = layer.fields()
        names = [table.fields[k] for k in ("FEATURE_FIELD", "TYPE_FIELD", "TIME_FIELD", "FLOW_FIELD")]

        if self.parameterAsBoolean(parameters, "APPEND", context):
            self._check_output_rows(parameters, context, station, series_type)
            written = self._append(layer, names, station, series_type, table, routed,
                                   self.parameterAsBoolean(parameters, "REPLACE", context), feedback)
            results["APPENDED_LAYER"] = layer.id()
        else:
            fields = QgsFields()
            for name in names:
                fields.append(QgsField(source_fields.field(name)))
            sink, dest = self.parameterAsSink(parameters, "OUTPUT", context, fields, QgsWkbTypes.NoGeometry,
                                              QgsCoordinateReferenceSystem())
            if sink is None:
                raise QgsProcessingException("Give a routed table, or choose Append.")
            batch = 8192
            for first in range(0, len(routed), batch):
                features = []
                for i in range(first, min(first + batch, len(routed))):
                    f = QgsFeature(fields)
                    f.setAttributes([station, series_type, table.time_values[i], float(routed[i])])
                    features.append(f)
                if not sink.addFeatures(features, QgsFeatureSink.FastInsert):
                    raise QgsProcessingException(f"The routed table refused rows {first + 1} to {first + len(features)}: "
                                                 f"{sink.lastError()}")
                feedback.setProgress(50 + 50.0 * (first + len(features)) / len(routed))
            written = len(routed)
            results["OUTPUT"] = dest
        if statistics is not None:
            dest = statistics_sink(self, parameters, context, common.statistics_rows(statistics))
            if dest is not None:
                results["STATISTICS"] = dest
        results["ROWS_WRITTEN"] = written
        feedback.setProgress(100)
        return results

    def _check_output_rows(self, parameters, context, station, series_type):
        """Routed rows appended with the station and type of the inflow or of the observed flow would be read as
        such by the next routing, and Replace would delete those rows: refused."""
        inflow_type = common.optional_value(parameters, "INFLOW_TYPE", self)
        inflow_station = self.parameterAsInt(parameters, "INFLOW_STATION", context)
        if station == inflow_station and (inflow_type is None or
                                          self.parameterAsInt(parameters, "INFLOW_TYPE", context) == series_type):
            raise QgsProcessingException(
                f"The routed rows would be appended as station {station}, type {series_type}: rows the inflow is read "
                "from. Choose another output station or series type (default 2883, type 3).")
        if common.optional_value(parameters, "OBSERVED_STATION", self) is not None and \
                station == self.parameterAsInt(parameters, "OBSERVED_STATION", context) and \
                series_type == self.parameterAsInt(parameters, "OBSERVED_TYPE", context):
            raise QgsProcessingException(
                f"The routed rows would be appended as station {station}, type {series_type}: the observed flow's "
                "rows. Choose another output series type (default 3).")

    def _append(self, layer, names, station, series_type, table, routed, replace, feedback):
        provider = layer.dataProvider()
        needed = QgsVectorDataProvider.AddFeatures | (QgsVectorDataProvider.DeleteFeatures if replace else 0)
        if int(provider.capabilities() & needed) != int(needed):
            raise QgsProcessingException(f"The table '{layer.name()}' cannot be edited; route into a new table.")
        if layer.isEditable():
            raise QgsProcessingException(
                f"The table '{layer.name()}' is being edited; save or discard its edits, then route again.")
        if not layer.startEditing():
            raise QgsProcessingException(f"The table '{layer.name()}' cannot be edited; route into a new table.")
        try:
            index = [layer.fields().lookupField(n) for n in names]
            if replace:
                doomed = []
                request = QgsFeatureRequest().setFlags(QgsFeatureRequest.NoGeometry).setSubsetOfAttributes(index[:2])
                for f in layer.getFeatures(request):
                    s, t = f.attributes()[index[0]], f.attributes()[index[1]]
                    if not common.is_null(s) and not common.is_null(t) and \
                            common.integer_of(s, names[0], f.id()) == station and \
                            common.integer_of(t, names[1], f.id()) == series_type:
                        doomed.append(f.id())
                if doomed:
                    feedback.pushInfo(f"Replacing {len(doomed)} earlier rows of station {station}, type {series_type}")
                    layer.deleteFeatures(doomed)
            features = []
            for i, value in enumerate(routed):
                f = QgsFeature(layer.fields())
                f.setAttribute(index[0], station)
                f.setAttribute(index[1], series_type)
                f.setAttribute(index[2], table.time_values[i])
                f.setAttribute(index[3], float(value))
                features.append(f)
                if i % 1024 == 0:
                    common.check_cancel(feedback, f"the table '{layer.name()}' is as it was")
                    feedback.setProgress(50 + 40.0 * i / len(routed))
            common.check_cancel(feedback, f"the table '{layer.name()}' is as it was")
            if not layer.addFeatures(features):
                raise QgsProcessingException(f"The rows cannot be added to the table '{layer.name()}'.")
            if not layer.commitChanges():
                raise QgsProcessingException(
                    f"The table '{layer.name()}' did not take the routed rows: " + "; ".join(layer.commitErrors()))
        except BaseException:
            layer.rollBack()
            raise
        return len(features)
