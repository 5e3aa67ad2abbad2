"""The watershed event model: a model file run in-process through the quorvale package, with QGIS's progress
and Cancel, and its results GeoPackage loaded as tables."""

import os
import warnings
from pathlib import Path

from qgis.core import (QgsProcessingAlgorithm, QgsProcessingContext, QgsProcessingException,
                       QgsProcessingOutputMultipleLayers, QgsProcessingOutputNumber, QgsProcessingParameterEnum,
                       QgsProcessingParameterFile, QgsProcessingParameterFileDestination,
                       QgsProcessingParameterNumber, QgsVectorLayer)

from . import common

RESULT_TABLES = ["summary", "series", "run", "units"]
SERIES_CHOICES = ["all", "outlets", "none"]


class RunEventModelAlgorithm(QgsProcessingAlgorithm):

    def name(self):
        return "runeventmodel"

    def displayName(self):
        return "Run watershed event model"

    def group(self):
        return "Watershed"

    def groupId(self):
        return "watershed"

    def icon(self):
        return common.svg_icon("watershed")

    def shortHelpString(self):
        return common.help_html(
            "Runs a watershed event model (a TOML model file: storms, subbasins, reaches, reservoirs, junctions, "
            "sources and observed flow; see docs/model-file.md) from the headwaters to the outlets, as "
            "<tt>quorvale run</tt> does, and loads its results GeoPackage as four tables: <i>summary</i> "
            "(one row per element: peak flow, time of peak, volume, depth, goodness of fit where flow was "
            "observed), <i>series</i> (every hydrograph), <i>run</i> and <i>units</i>.",
            "Values are in the model's unit system (SI: m³/s, m³, mm; US: cfs, acre-ft, in). The results file is "
            "replaced only when the run succeeds. When an element fails, the library's message is shown, an "
            "existing results file is kept, and the results of the run go to NAME.partial.gpkg.",
            parameters=[
                ("Model file", "The event model, TOML (format version 1)."),
                ("Series", "Hydrographs written: all, outlets (outlets and observed elements) or none."),
                ("Threads", "Threads for independent branches; 0: every core. Results do not depend on it."),
                ("Results GeoPackage", "Where the results go (.gpkg)."),
            ],
            outputs=[("Results GeoPackage", "The file written."),
                     ("Result tables", "Its tables, loaded into the project."),
                     ("Elements, failed elements", "Counts of the run.")])

    def createInstance(self):
        return RunEventModelAlgorithm()

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterFile(
            "MODEL", "Model file (TOML)", QgsProcessingParameterFile.File, "toml"))
        self.addParameter(QgsProcessingParameterEnum(
            "SERIES", "Series written to the results", ["All elements", "Outlets and observed elements", "None"],
            False, 0))
        self.addParameter(QgsProcessingParameterNumber(
            "THREADS", "Threads (0: every core)", QgsProcessingParameterNumber.Integer, 0, False, 0, 1024))
        self.addParameter(QgsProcessingParameterFileDestination(
            "OUTPUT", "Results GeoPackage", "GeoPackage (*.gpkg)"))
        self.addOutput(QgsProcessingOutputMultipleLayers("LAYERS", "Result tables"))
        self.addOutput(QgsProcessingOutputNumber("ELEMENTS", "Elements"))
        self.addOutput(QgsProcessingOutputNumber("FAILED", "Failed elements"))

    def processAlgorithm(self, parameters, context, feedback):
        model = self.parameterAsFile(parameters, "MODEL", context)
        output = self.parameterAsFileOutput(parameters, "OUTPUT", context)
        if not model or not os.path.isfile(model):
            raise QgsProcessingException(f"The model file '{model}' does not exist; choose a .toml model file.")
        if not output.lower().endswith(".gpkg"):
            raise QgsProcessingException(f"The results file '{output}' must end in .gpkg.")
        Path(output).parent.mkdir(parents=True, exist_ok=True)
        package = common.quorvale()
        event = package.event
        threads = self.parameterAsInt(parameters, "THREADS", context)
        series = SERIES_CHOICES[self.parameterAsEnum(parameters, "SERIES", context)]
        feedback.pushInfo(f"Running {model} on {threads or 'every'} thread(s), series: {series}, into {output}")

        def progress(done, total):
            feedback.setProgress(100.0 * done / max(total, 1))
            return not feedback.isCanceled()

        try:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always", package.QuorvaleWarning)
                results = event.run(model, threads=threads, series=series, output=output, progress=progress)
        except event.ModelError as exc:
            for problem in exc.problems:
                feedback.reportError(str(problem))
            raise QgsProcessingException(f"The model {model} was not run:\n{exc}") from None
        except event.RunCancelled:
            raise common.Cancelled("Cancelled; the model run was stopped and no results were written.") from None
        except event.RunError as exc:
            for failure in exc.failures:
                feedback.reportError(failure)
            written = exc.results.written if exc.results is not None else ""
            where = f" The results of the elements that were computed are in {written}." if written else ""
            raise QgsProcessingException(f"The model run failed on {model}:\n{exc}\n{where}".rstrip()) from None
        except (ValueError, OSError) as exc:
            raise QgsProcessingException(f"The model {model} could not be run: {exc}") from None
        for warning in caught:
            if issubclass(warning.category, package.QuorvaleWarning):
                feedback.pushWarning(warning.message.message)
        written = results.written or output
        results_out = {"OUTPUT": written, "ELEMENTS": len(results.elements),
                       "FAILED": int(sum(1 for s in results.summary["status"] if s == "failed"))}
        # The tables are named by their sources; QGIS opens them on the main thread once the run is over.
        layers = []
        for table in RESULT_TABLES:
            uri = f"{written}|layername={table}"
            if not QgsVectorLayer(uri, table, "ogr").isValid():
                raise QgsProcessingException(f"The results file {written} has no readable table '{table}'.")
            context.addLayerToLoadOnCompletion(uri, QgsProcessingContext.LayerDetails(
                f"{Path(written).stem} {table}", context.project(), "LAYERS"))
            layers.append(uri)
        results_out["LAYERS"] = layers
        feedback.setProgress(100)
        return results_out
