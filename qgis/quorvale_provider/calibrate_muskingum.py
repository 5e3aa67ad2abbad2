"""The fit of Muskingum K and x to the observed flow of a time-series table."""

import numpy as np
from qgis.core import (QgsCoordinateReferenceSystem, QgsFeature, QgsFeatureSink, QgsField, QgsFields,
                       QgsProcessing, QgsProcessingAlgorithm, QgsProcessingException, QgsProcessingOutputNumber,
                       QgsProcessingOutputString, QgsProcessingParameterBoolean, QgsProcessingParameterEnum,
                       QgsProcessingParameterFeatureSink, QgsProcessingParameterNumber, QgsWkbTypes)
from qgis.PyQt.QtCore import QVariant

from . import common
from .muskingum_routing import (STATISTIC_OUTPUTS, interval_of, library_call, observed_array, read_table,
                                table_parameters)

OBJECTIVES = ["sse", "kge"]


class CalibrateMuskingumAlgorithm(QgsProcessingAlgorithm):

    def name(self):
        return "calibratemuskingum"

    def displayName(self):
        return "Calibrate Muskingum"

    def group(self):
        return "Routing"

    def groupId(self):
        return "routing"

    def icon(self):
        return common.svg_icon("calibrate")

    def shortHelpString(self):
        return common.help_html(
            "Fits the Muskingum K and x of a reach to the observed flow at its downstream station: the inflow "
            "rows are routed by the library's ROUTEMUSKINGUM, every sub-reach starting at the first inflow, and "
            "K and x are chosen to minimise the sum of squared errors (or to maximise the Kling-Gupta "
            "efficiency). The search is deterministic and bounded (a coarse grid over the parameters the "
            "routine routes without an instability warning, then a Nelder-Mead refinement): the same table "
            "gives the same answer every time. It is the fit of <tt>quorvale calibrate-muskingum</tt> and of the "
            "routing form's Calibrate.",
            "Observed rows are matched to the inflow by time stamp; at least two inflow times need an observed "
            "value. Progress is the routings done out of the budget; Cancel stops after the current routing.",
            parameters=[
                ("Time-series table, fields, stations", "As for Muskingum routing (FEATUREID, TSTYPEID, "
                                                        "TSDATETIME, TSVALUE; inflow 2882, observed 2883 type 2)."),
                ("Number of sub-reaches", "Whole number, 1 to 1000."),
                ("Fit every number of sub-reaches up to", "When given, fits 1 to this many sub-reaches and "
                                                          "keeps the best; the number above is then ignored."),
                ("Objective", "Least sum of squared errors, or largest Kling-Gupta efficiency."),
                ("Lower and upper bound of K", "Hours; empty: the smallest stable K and the record's length."),
                ("Allow unstable parameters", "Also search K and x the routine warns are unstable."),
                ("Most routings", "Per number of sub-reaches, 20 or more."),
                ("Interval", "Minutes between inflow rows; empty: the table's spacing when it is even."),
            ],
            outputs=[
                ("Fitted parameters", "One row: K (hours), x, sub-reaches, objective and its value, routings "
                                      "used, and the goodness of fit of the routed flow."),
                ("K_HOURS, X, REACHES, ...", "The same as numbers, for models and scripts."),
            ])

    def createInstance(self):
        return CalibrateMuskingumAlgorithm()

    def initAlgorithm(self, config=None):
        table_parameters(self)
        integer, double = QgsProcessingParameterNumber.Integer, QgsProcessingParameterNumber.Double
        self.addParameter(QgsProcessingParameterNumber("REACHES", "Number of sub-reaches", integer, 1, False, 1, 1000))
        self.addParameter(QgsProcessingParameterNumber(
            "MAX_REACHES", "Fit every number of sub-reaches up to (empty: only the number above)", integer, None,
            True, 1, 1000))
        self.addParameter(QgsProcessingParameterEnum(
            "OBJECTIVE", "Objective", ["Least sum of squared errors", "Largest Kling-Gupta efficiency"], False, 0))
        self.addParameter(QgsProcessingParameterNumber("K_MIN", "Lower bound of K (hours)", double, None, True, 0.0))
        self.addParameter(QgsProcessingParameterNumber("K_MAX", "Upper bound of K (hours)", double, None, True, 0.0))
        self.addParameter(QgsProcessingParameterBoolean("ALLOW_UNSTABLE", "Allow unstable parameters", False))
        self.addParameter(QgsProcessingParameterNumber(
            "MAX_ROUTINGS", "Most routings per number of sub-reaches", integer, 300, False, 20))
        self.addParameter(QgsProcessingParameterNumber(
            "INTERVAL", "Interval (minutes; empty: the table's spacing)", integer, None, True, 1))
        self.addParameter(QgsProcessingParameterFeatureSink(
            "OUTPUT", "Fitted parameters", QgsProcessing.TypeVector, None, True, True))
        self.addOutput(QgsProcessingOutputNumber("K_HOURS", "Fitted K, hours"))
        self.addOutput(QgsProcessingOutputNumber("X", "Fitted x"))
        self.addOutput(QgsProcessingOutputNumber("REACHES_FITTED", "Sub-reaches of the fit"))
        self.addOutput(QgsProcessingOutputNumber("OBJECTIVE_VALUE", "Sum of squared errors, or KGE, at the fit"))
        self.addOutput(QgsProcessingOutputNumber("ROUTINGS", "Routings the fit used"))
        self.addOutput(QgsProcessingOutputString("WARNING", "The routine's instability warning, if any"))
        for name, _, description in STATISTIC_OUTPUTS:
            self.addOutput(QgsProcessingOutputNumber(name, description))

    def prepareAlgorithm(self, parameters, context, feedback):
        # The table is read here, on the main thread, where its layer lives; the fit runs in the background.
        common.quorvale()
        _, self._table = read_table(self, parameters, context, feedback)
        self._interval = interval_of(self, parameters, context, self._table, feedback)
        if self._table.observed_found < 2:
            station = common.optional_value(parameters, "OBSERVED_STATION", self)
            raise QgsProcessingException(
                f"The table has {self._table.observed_found} observed values at inflow times (station "
                f"{'not given' if station is None else self.parameterAsInt(parameters, 'OBSERVED_STATION', context)}"
                f", type {self.parameterAsInt(parameters, 'OBSERVED_TYPE', context)}); at least two are needed to "
                "fit K and x. Check the observed station and type.")
        return True

    def processAlgorithm(self, parameters, context, feedback):
        q = common.quorvale()
        table, interval = self._table, self._interval
        options = {"objective": OBJECTIVES[self.parameterAsEnum(parameters, "OBJECTIVE", context)],
                   "allow_unstable": self.parameterAsBoolean(parameters, "ALLOW_UNSTABLE", context),
                   "max_routings": self.parameterAsInt(parameters, "MAX_ROUTINGS", context)}
        if common.optional_value(parameters, "MAX_REACHES", self) is not None:
            options["max_reaches"] = self.parameterAsInt(parameters, "MAX_REACHES", context)
        bounds = [None if common.optional_value(parameters, n, self) is None else self.parameterAsDouble(parameters, n, context)
                  for n in ("K_MIN", "K_MAX")]
        if bounds != [None, None]:
            options["k_bounds"] = tuple(bounds)
        reaches = self.parameterAsInt(parameters, "REACHES", context)

        def progress(done, budget):
            feedback.setProgress(40 + 55.0 * min(done, budget) / max(budget, 1))
            return not feedback.isCanceled()

        feedback.pushInfo(f"Fitting K and x on {len(table.inflow)} ordinates at {interval} min")
        try:
            fit = library_call(feedback, q.fit_muskingum, np.array(table.inflow, dtype=np.float64),
                               observed_array(table), interval, reaches, progress=progress, **options)
        except q.CalibrationCancelled as exc:
            raise common.Cancelled("Calibration cancelled; nothing was written.") from exc
        feedback.pushInfo(f"K = {fit.k_hours} h, x = {fit.x}, {fit.reaches} sub-reaches, "
                          f"{fit.objective} {fit.objective_value}, {fit.routings} routings")
        values = fit.statistics.as_dict()
        results = {"K_HOURS": fit.k_hours, "X": fit.x, "REACHES_FITTED": fit.reaches,
                   "OBJECTIVE_VALUE": fit.objective_value, "ROUTINGS": fit.routings, "WARNING": fit.warning or ""}
        for name, key, _ in STATISTIC_OUTPUTS:
            results[name] = values[key]

        fields = QgsFields()
        row = [("k_hours", QVariant.Double, fit.k_hours), ("x", QVariant.Double, fit.x),
               ("reaches", QVariant.Int, fit.reaches), ("interval_min", QVariant.Int, interval),
               ("objective", QVariant.String, fit.objective), ("objective_value", QVariant.Double, fit.objective_value),
               ("routings", QVariant.Int, fit.routings), ("unstable", QVariant.Bool, fit.unstable)]
        for key, value in values.items():
            row.append((key, QVariant.Int if key.endswith(("_count", "_index")) else QVariant.Double, value))
        for name, kind, _ in row:
            fields.append(QgsField(name, kind))
        sink, dest = self.parameterAsSink(parameters, "OUTPUT", context, fields, QgsWkbTypes.NoGeometry,
                                          QgsCoordinateReferenceSystem())
        if sink is not None:
            f = QgsFeature(fields)
            f.setAttributes([value for _, _, value in row])
            sink.addFeature(f, QgsFeatureSink.FastInsert)
            results["OUTPUT"] = dest
        feedback.setProgress(100)
        return results
