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
                ("Sample the posterior (uncertainty)", "Also a Bayesian fit: K, x and an error model (sd "
                 "sigma0 + sigma1 x routed flow, AR(1) phi) sampled by adaptive Metropolis chains, as "
                 "<tt>quorvale calibrate-muskingum --uncertainty</tt>. Needs one number of sub-reaches and the "
                 "least-squares objective."),
                ("Iterations per chain, seed", "Four chains of this many iterations (half burn-in, every 5th "
                 "kept); the same seed gives the same figures."),
            ],
            outputs=[
                ("Fitted parameters", "One row: K (hours), x, sub-reaches, objective and its value, routings "
                                      "used, and the goodness of fit of the routed flow."),
                ("K_HOURS, X, REACHES, ...", "The same as numbers, for models and scripts."),
                ("Routed-flow band", "With the posterior: one row per inflow time with the inflow, the observed "
                 "flow, the least-squares routing and the 5, 50 and 95 % band of the routed flow. The fitted "
                 "parameters' row then also holds the posterior mean, 5 and 95 % of K and x, their R-hat, "
                 "correlation and the acceptance rate; when an R-hat exceeds 1.1 the chains have not converged, "
                 "the log says so and CONVERGED is false."),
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
        self.addParameter(QgsProcessingParameterBoolean("UNCERTAINTY", "Sample the posterior (uncertainty)", False))
        self.addParameter(QgsProcessingParameterNumber("ITERATIONS", "Iterations per chain", integer, 5000, False, 100))
        self.addParameter(QgsProcessingParameterNumber("SEED", "Seed of the chains", integer, 1, False, 0))
        self.addParameter(QgsProcessingParameterFeatureSink(
            "OUTPUT", "Fitted parameters", QgsProcessing.TypeVector, None, True, True))
        self.addParameter(QgsProcessingParameterFeatureSink(
            "BAND", "Routed-flow band", QgsProcessing.TypeVector, None, True, False))
        self.addOutput(QgsProcessingOutputNumber("K_HOURS", "Fitted K, hours"))
        self.addOutput(QgsProcessingOutputNumber("X", "Fitted x"))
        self.addOutput(QgsProcessingOutputNumber("REACHES_FITTED", "Sub-reaches of the fit"))
        self.addOutput(QgsProcessingOutputNumber("OBJECTIVE_VALUE", "Sum of squared errors, or KGE, at the fit"))
        self.addOutput(QgsProcessingOutputNumber("ROUTINGS", "Routings the fit used"))
        self.addOutput(QgsProcessingOutputString("WARNING", "The routine's instability warning, if any"))
        self.addOutput(QgsProcessingOutputString("CONVERGENCE", "With the posterior: why the chains are not to be "
                                                                "trusted (an R-hat above 1.1), else empty"))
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
        uncertainty = self.parameterAsBoolean(parameters, "UNCERTAINTY", context)
        if uncertainty:
            options.update(uncertainty=True, iterations=self.parameterAsInt(parameters, "ITERATIONS", context),
                           seed=self.parameterAsInt(parameters, "SEED", context))

        def progress(done, budget):
            feedback.setProgress(40 + 55.0 * min(done, budget) / max(budget, 1))
            return not feedback.isCanceled()

        feedback.pushInfo(f"Fitting K and x on {len(table.inflow)} ordinates at {interval} min")
        try:
            fit = library_call(feedback, q.fit_muskingum, np.array(table.inflow, dtype=np.float64),
                               observed_array(table), interval, reaches, progress=progress, **options)
        except q.CalibrationCancelled as exc:
            raise common.Cancelled("Calibration cancelled; nothing was written.") from exc
        except ValueError as exc:
            raise QgsProcessingException(str(exc)) from exc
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
        post = fit.posterior
        results["CONVERGENCE"] = ""
        if post is not None:
            for name in ("k_hours", "x"):
                for figure in ("mean", "p05", "p95", "rhat"):
                    row.append((f"{name}_{figure}", QVariant.Double, post.summary[name][figure]))
            row += [("correlation_k_x", QVariant.Double, post.correlation_k_x),
                    ("acceptance_rate", QVariant.Double, post.acceptance_rate),
                    ("converged", QVariant.Bool, post.converged)]
            summary = post.summary
            feedback.pushInfo(f"Posterior ({post.chains} chains of {post.iterations}, burn-in {post.burn_in}, thinning "
                              f"{post.thin}): K {summary['k_hours']['mean']:.4g} h [{summary['k_hours']['p05']:.4g}, "
                              f"{summary['k_hours']['p95']:.4g}], x {summary['x']['mean']:.4g} "
                              f"[{summary['x']['p05']:.4g}, {summary['x']['p95']:.4g}], acceptance "
                              f"{post.acceptance_rate:.3f}")
            if not post.converged:
                feedback.reportError(post.warning, False)
                results["CONVERGENCE"] = post.warning
            self._write_band(parameters, context, table, fit, results)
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

    def _write_band(self, parameters, context, table, fit, results):
        fields = QgsFields()
        for name, kind in (("time", QVariant.String), ("ordinate", QVariant.Int), ("inflow", QVariant.Double),
                           ("observed", QVariant.Double), ("routed", QVariant.Double), ("routed_p05", QVariant.Double),
                           ("routed_p50", QVariant.Double), ("routed_p95", QVariant.Double)):
            fields.append(QgsField(name, kind))
        sink, dest = self.parameterAsSink(parameters, "BAND", context, fields, QgsWkbTypes.NoGeometry,
                                          QgsCoordinateReferenceSystem())
        if sink is None:
            return
        observed = observed_array(table)
        band = fit.posterior.band
        for i, when in enumerate(table.times):
            f = QgsFeature(fields)
            obs = float(observed[i])
            f.setAttributes([str(when), i + 1, float(table.inflow[i]), obs if np.isfinite(obs) and obs != -1.0e38 else None,
                             float(fit.routed[i]), float(band[i, 0]), float(band[i, 1]), float(band[i, 2])])
            sink.addFeature(f, QgsFeatureSink.FastInsert)
        results["BAND"] = dest
