"""The watershed event model: ``quorvale run`` on a model file, its results GeoPackage loaded as tables."""

import json
import os
import pty
import re
import select
import subprocess
import time
from pathlib import Path

from qgis.core import (QgsProcessingAlgorithm, QgsProcessingContext, QgsProcessingException,
                       QgsProcessingOutputMultipleLayers, QgsProcessingOutputNumber, QgsProcessingParameterEnum,
                       QgsProcessingParameterFile, QgsProcessingParameterFileDestination,
                       QgsProcessingParameterNumber, QgsVectorLayer)

from . import common

RESULT_TABLES = ["summary", "series", "run", "units"]
SERIES_CHOICES = ["all", "outlets", "none"]
# What the program's progress bar says on a terminal: "[####....] 12/40 elements, 1.3 s".
_PROGRESS = re.compile(rb"(\d+)/(\d+) elements")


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
            "sources and observed flow; see docs/model-file.md) from the headwaters to the outlets with the "
            "<tt>quorvale run</tt> program, and loads its results GeoPackage as four tables: <i>summary</i> "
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
        command = [common.cli_program(), "run", model, "--output", output, "--json",
                   "--threads", str(self.parameterAsInt(parameters, "THREADS", context))]
        series = SERIES_CHOICES[self.parameterAsEnum(parameters, "SERIES", context)]
        if series != "all":  # the program's default; older builds do not know the option
            command += ["--series", series]
        feedback.pushCommandInfo(" ".join(command))
        code, report, errors = self._run(command, output, feedback)
        for line in errors.splitlines():
            if line.startswith("error"):
                feedback.reportError(line)
            elif line.strip():
                feedback.pushInfo(line)
        if code != 0:
            raise QgsProcessingException(
                f"quorvale run failed (exit code {code}) on {model}:\n{errors.strip() or report.strip()}")
        try:
            summary = json.loads(report)
        except ValueError:
            summary = {}
        written = summary.get("results") or output
        elements = summary.get("elements", [])
        results = {"OUTPUT": written, "ELEMENTS": len(elements),
                   "FAILED": sum(1 for e in elements if e.get("status") == "failed")}
        # The tables are named by their sources; QGIS opens them on the main thread once the run is over.
        layers = []
        for table in RESULT_TABLES:
            uri = f"{written}|layername={table}"
            if not QgsVectorLayer(uri, table, "ogr").isValid():
                raise QgsProcessingException(f"The results file {written} has no readable table '{table}'.")
            context.addLayerToLoadOnCompletion(uri, QgsProcessingContext.LayerDetails(
                f"{Path(written).stem} {table}", context.project(), "LAYERS"))
            layers.append(uri)
        results["LAYERS"] = layers
        feedback.setProgress(100)
        return results

    def _run(self, command, output, feedback):
        """Runs the program with its standard error on a terminal, so that it draws its progress bar, which is
        read back as the algorithm's progress; Cancel ends the program."""
        started = time.time()
        try:
            master, slave = pty.openpty()
        except OSError:  # no terminals to be had: the run goes on without a progress bar
            master, slave = os.pipe()
        try:
            process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=slave, stdin=subprocess.DEVNULL,
                                       close_fds=True)
        finally:
            os.close(slave)
        out, err = bytearray(), bytearray()
        streams = {process.stdout.fileno(): out, master: err}
        try:
            while streams:
                if feedback.isCanceled():
                    process.terminate()
                    try:
                        process.wait(10)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.wait()
                    self._remove_temporaries(output, started)
                    raise common.Cancelled("Cancelled; the model run was stopped and no results were written.")
                ready, _, _ = select.select(list(streams), [], [], 0.1)
                for fd in ready:
                    try:
                        chunk = os.read(fd, 65536)
                    except OSError:  # the terminal side closed: the program has ended
                        chunk = b""
                    if not chunk:
                        del streams[fd]
                        continue
                    streams[fd] += chunk
                    if fd == master:
                        marks = _PROGRESS.findall(chunk)
                        if marks:
                            done, total = (int(v) for v in marks[-1])
                            feedback.setProgress(100.0 * done / max(total, 1))
            code = process.wait()
        finally:
            os.close(master)
            process.stdout.close()
        # The bar redraws itself with carriage returns; the log keeps only what was printed as lines.
        text = err.decode(errors="replace").replace("\r\n", "\n")
        lines = [line.split("\r")[-1] for line in text.split("\n")]
        text = "\n".join(line for line in lines if not _PROGRESS.search(line.encode()))
        return code, out.decode(errors="replace"), text

    @staticmethod
    def _remove_temporaries(output, started):
        # The program writes its results under ".NAME.XXXXXX" beside the target and renames at the end; a run
        # stopped half-way leaves that file behind.
        target = Path(output)
        for path in target.parent.glob(f".{target.name}.??????"):
            try:
                if path.stat().st_mtime >= started - 1:
                    path.unlink()
            except OSError:
                pass
