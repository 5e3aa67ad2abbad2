"""What the algorithms share: finding the quorvale package and program, reading time-series tables, and
turning the package's errors into messages QGIS shows.

Where things are comes, in this order, from the environment (``QUORVALE_PYTHONPATH``, ``QUORVALE_LIBRARY``,
``QUORVALE_MODEL_LIBRARY``, ``QUORVALE_CLI``) and from ``locations.json`` beside this file, which
``scripts/install-qgis-plugin`` writes; what neither names is left to the package's own search (an
installed package and library) and to ``PATH`` for the ``quorvale`` program.
"""

import json
import math
import os
import shutil
import sys
from pathlib import Path

from qgis.core import QgsFeatureRequest, QgsProcessingException, QgsProcessingFeedback
from qgis.PyQt.QtCore import QDate, QDateTime, Qt, QTime

HERE = Path(__file__).resolve().parent

# The stations and series types of the Muskingum command: inflow at 2882, observed flow at 2883 (type 2),
# model output written back as 2883, type 3.
INFLOW_STATION = 2882
OBSERVED_STATION = 2883
OBSERVED_TYPE = 2
OUTPUT_STATION = 2883
OUTPUT_TYPE = 3

FIELD_DEFAULTS = {"FEATURE_FIELD": "FEATUREID", "TYPE_FIELD": "TSTYPEID", "TIME_FIELD": "TSDATETIME",
                  "FLOW_FIELD": "TSVALUE"}

FIELD_ROLES = {"FEATURE_FIELD": "the station field", "TYPE_FIELD": "the series type field",
               "TIME_FIELD": "the time field", "FLOW_FIELD": "the flow field"}

_ENV_KEYS = {"python_path": "QUORVALE_PYTHONPATH", "library": "QUORVALE_LIBRARY",
             "model_library": "QUORVALE_MODEL_LIBRARY", "cli": "QUORVALE_CLI"}


def locations():
    """Where the package, the libraries and the program are, as far as the environment or the installer
    said; keys without a value are absent."""
    found = {}
    config = HERE / "locations.json"
    if config.is_file():
        try:
            found.update({k: v for k, v in json.loads(config.read_text()).items() if v})
        except (OSError, ValueError) as exc:
            raise QgsProcessingException(f"{config} cannot be read ({exc}); run scripts/install-qgis-plugin again")
    for key, variable in _ENV_KEYS.items():
        if os.environ.get(variable):
            found[key] = os.environ[variable]
    return found


_quorvale = None


def quorvale():
    """The quorvale package, imported once; a QgsProcessingException that says how to install it otherwise."""
    global _quorvale
    if _quorvale is not None:
        return _quorvale
    where = locations()
    if where.get("python_path") and where["python_path"] not in sys.path:
        sys.path.insert(0, where["python_path"])
    # The package reads these when it first loads a library.
    for key in ("library", "model_library"):
        if where.get(key) and not os.environ.get(_ENV_KEYS[key]):
            os.environ[_ENV_KEYS[key]] = where[key]
    try:
        import quorvale as package
        package.core_library()
        package.model_library()
    except ImportError as exc:
        raise QgsProcessingException(
            f"The Python package quorvale cannot be imported ({exc}). Install it with the library "
            "(cmake --install), or run scripts/install-qgis-plugin from a built checkout, or set "
            "QUORVALE_PYTHONPATH to the checkout's python folder.") from exc
    except OSError as exc:
        raise QgsProcessingException(f"The quorvale libraries cannot be loaded: {exc}") from exc
    _quorvale = package
    return package


def cli_program():
    """The path of the ``quorvale`` program."""
    where = locations()
    program = where.get("cli") or shutil.which("quorvale")
    if not program or not os.access(program, os.X_OK):
        raise QgsProcessingException(
            "The quorvale program was not found"
            + (f" at {program}" if program else " on PATH")
            + ". Install it, run scripts/install-qgis-plugin from a built checkout, or set QUORVALE_CLI.")
    return program


def svg_icon(name):
    from qgis.PyQt.QtGui import QIcon
    return QIcon(str(HERE / "icons" / f"{name}.svg"))


def help_html(*paragraphs, parameters=(), outputs=()):
    """The help panel's text: paragraphs, then each parameter and output with what it means."""
    html = "".join(f"<p>{p}</p>" for p in paragraphs)
    if parameters:
        html += "<h3>Parameters</h3><dl>" + "".join(f"<dt><b>{n}</b></dt><dd>{d}</dd>" for n, d in parameters) + "</dl>"
    if outputs:
        html += "<h3>Outputs</h3><dl>" + "".join(f"<dt><b>{n}</b></dt><dd>{d}</dd>" for n, d in outputs) + "</dl>"
    return html


def is_null(value):
    if value is None:
        return True
    is_null_method = getattr(value, "isNull", None)
    if callable(is_null_method) and type(value).__name__ == "QVariant":
        return is_null_method()
    return False


def number_of(value, field, feature_id, what="a number"):
    """A field's value as a float; a QgsProcessingException naming the field and the feature otherwise."""
    if type(value) is float and math.isfinite(value):  # the common case, first
        return value
    if is_null(value):
        raise QgsProcessingException(f"Field {field} of feature {feature_id} is empty; it must hold {what}.")
    if isinstance(value, bool):
        value = int(value)
    if isinstance(value, (int, float)):
        number = float(value)
    else:
        text = str(value).strip()
        try:
            number = float(text)
        except ValueError:
            raise QgsProcessingException(
                f"Field {field} of feature {feature_id} holds '{text}', not {what}. "
                "Correct the value, or choose the field that holds it.") from None
    if not math.isfinite(number):
        raise QgsProcessingException(f"Field {field} of feature {feature_id} holds {number}, not {what}.")
    return number


def integer_of(value, field, feature_id):
    if type(value) is int:  # the common case, first
        return value
    number = number_of(value, field, feature_id, "a whole number")
    if not number.is_integer():
        raise QgsProcessingException(f"Field {field} of feature {feature_id} holds {number}, not a whole number.")
    return int(number)


def time_of(value, field, feature_id):
    """A date-time field's value as (milliseconds since 1970, the value to write back)."""
    if isinstance(value, QDateTime):
        moment = value
    elif is_null(value):
        raise QgsProcessingException(f"Field {field} of feature {feature_id} is empty; it must hold a date and time.")
    elif isinstance(value, QDate):
        moment = QDateTime(value, QTime(0, 0))
    else:
        text = str(value).strip()
        moment = QDateTime.fromString(text, Qt.ISODateWithMs)
        if not moment.isValid():
            moment = QDateTime.fromString(text, Qt.ISODate)
    if not moment.isValid():
        raise QgsProcessingException(
            f"Field {field} of feature {feature_id} holds '{value}', not a date and time "
            "(YYYY-MM-DDTHH:MM:SS); choose the field that holds the time of each row.")
    if moment.timeSpec() == Qt.LocalTime:
        # Time series hold clock times, and QGIS hands a GeoPackage's UTC-marked times over as local ones. The
        # clock reading is kept as it is, marked UTC, so that the spacing of a series that crosses a change to
        # or from daylight-saving time in the user's zone is not read as uneven.
        moment = QDateTime(moment.date(), moment.time(), Qt.UTC)
    return moment.toMSecsSinceEpoch(), moment


def field_index(layer, name, parameter):
    index = layer.fields().lookupField(name) if name else -1
    if index < 0:
        have = ", ".join(layer.fields().names())
        raise QgsProcessingException(
            f"The table '{layer.name()}' has no field '{name}' ({parameter}); its fields are: {have}. "
            f"Choose {parameter} among them.")
    return index


def check_stored_numbers(layer, names):
    """Refuses text stored in a numeric column of a GeoPackage table.

    SQLite keeps whatever a row was given, whatever the column's declared type, and GDAL reads text in a REAL or
    INTEGER column as 0 without a word: a flow typed as '12,5' would be routed as no flow at all. The file is
    asked directly, read-only, for the first such value of each field."""
    import sqlite3
    from qgis.core import QgsProviderRegistry
    if layer.providerType() != "ogr":
        return
    parts = QgsProviderRegistry.instance().decodeUri("ogr", layer.source())
    path, table = parts.get("path") or "", parts.get("layerName")
    if not path.lower().endswith(".gpkg") or not os.path.isfile(path):
        return
    quote = lambda name: '"' + name.replace('"', '""') + '"'  # noqa: E731
    try:
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as con:
            if not table:
                found = con.execute("SELECT table_name FROM gpkg_contents").fetchall()
                if len(found) != 1:
                    return
                table = found[0][0]
            for name in names:
                field = layer.fields().field(name)
                if not field.isNumeric():
                    continue
                bad = con.execute(f"SELECT rowid, {quote(name)} FROM {quote(table)} WHERE typeof({quote(name)}) "
                                  "NOT IN ('integer', 'real', 'null') ORDER BY rowid LIMIT 1").fetchone()
                if bad:
                    raise QgsProcessingException(
                        f"Field {name} of feature {bad[0]} holds '{bad[1]}', not a number "
                        f"(table '{table}' of {path}). Correct the value, or choose the field that holds it.")
    except sqlite3.Error:
        # Not a file SQLite can read as it is (locked, or not a GeoPackage): GDAL's reading stands.
        return


class TimeSeriesTable:
    """The rows of one inflow station (and optionally one observed station) of a time-series table, read in
    the layer's feature order."""

    def __init__(self, layer, fields, inflow_station, inflow_type, observed_station, observed_type, feedback):
        self.layer = layer
        self.fields = fields
        self.times = []       # milliseconds since 1970, inflow rows
        self.time_values = []  # the field values themselves, to write back unchanged
        self.inflow = []
        observed = []
        index = {key: field_index(layer, name, FIELD_ROLES[key]) for key, name in fields.items()}
        check_stored_numbers(layer, [fields[k] for k in ("FEATURE_FIELD", "TYPE_FIELD", "FLOW_FIELD")])
        total = max(layer.featureCount(), 1)
        feedback.pushInfo(f"Reading the table '{layer.name()}'")
        wanted = sorted(set(index.values()))
        request = QgsFeatureRequest().setFlags(QgsFeatureRequest.NoGeometry).setSubsetOfAttributes(wanted)
        for done, feature in enumerate(layer.getFeatures(request), start=1):
            if done % 256 == 0:
                if feedback.isCanceled():
                    raise Cancelled("Cancelled while reading the table; nothing was written.")
                feedback.setProgress(40.0 * done / total)
            fid = feature.id()
            attributes = feature.attributes()
            station = integer_of(attributes[index["FEATURE_FIELD"]], fields["FEATURE_FIELD"], fid)
            if station == inflow_station:
                if inflow_type is not None and integer_of(attributes[index["TYPE_FIELD"]], fields["TYPE_FIELD"],
                                                          fid) != inflow_type:
                    continue
                moment, value = time_of(attributes[index["TIME_FIELD"]], fields["TIME_FIELD"], fid)
                self.times.append(moment)
                self.time_values.append(value)
                self.inflow.append(number_of(attributes[index["FLOW_FIELD"]], fields["FLOW_FIELD"], fid))
            elif (observed_station is not None and station == observed_station
                  and integer_of(attributes[index["TYPE_FIELD"]], fields["TYPE_FIELD"], fid) == observed_type):
                moment, _ = time_of(attributes[index["TIME_FIELD"]], fields["TIME_FIELD"], fid)
                value = attributes[index["FLOW_FIELD"]]
                # An observed row without a value is a gap, not an error.
                observed.append((moment, None if is_null(value) else number_of(value, fields["FLOW_FIELD"], fid)))
        if not self.inflow:
            kind = "" if inflow_type is None else f" of type {inflow_type}"
            raise QgsProcessingException(
                f"The table '{layer.name()}' has no inflow rows (field {fields['FEATURE_FIELD']} = "
                f"{inflow_station}{kind}). Give the station of the inflow rows.")
        self.observed_rows = len(observed)
        # The observed value at each inflow time: the first observed row of that time stamp in table order.
        first = {}
        for moment, value in observed:
            if moment not in first and value is not None:
                first[moment] = value
        self.observed = [first.get(t) for t in self.times]
        self.observed_found = sum(v is not None for v in self.observed)

    def spacing_minutes(self):
        """The even spacing of the inflow rows in minutes, or the reason there is none."""
        if len(self.times) < 2:
            return None, "it has only one inflow row"
        step = self.times[1] - self.times[0]
        for i in range(1, len(self.times)):
            d = self.times[i] - self.times[i - 1]
            if d != step or d <= 0:
                pair = f"inflow rows {i} and {i + 1}, {text_of(self.time_values[i - 1])} and " \
                       f"{text_of(self.time_values[i])}"
                if d <= 0 or step <= 0:
                    return None, f"its inflow rows are not in time order ({pair})"
                return None, (f"its inflow rows are not evenly spaced ({pair}, are {d / 60000:g} min apart; "
                              f"the first two {step / 60000:g} min)")
        if step % 60000:
            return None, f"its inflow rows are {step / 1000} s apart, not a whole number of minutes"
        return step // 60000, None


def text_of(value):
    to_string = getattr(value, "toString", None)
    return to_string("yyyy-MM-dd HH:mm:ss") if callable(to_string) else str(value)


class Cancelled(QgsProcessingException):
    pass


_ABSENT = object()


def optional_value(parameters, name, algorithm=None):
    """A parameter's raw value, or None when it was left empty. A parameter left out of the call altogether has
    its default (with ``algorithm`` given), as Processing does for the parameters it fills in itself."""
    value = parameters.get(name, _ABSENT)
    if value is _ABSENT:
        definition = algorithm.parameterDefinition(name) if algorithm is not None else None
        value = definition.defaultValue() if definition is not None else None
    if value is None or is_null(value) or (isinstance(value, str) and not value.strip()):
        return None
    return value


def statistics_rows(statistics):
    """(name, value) for every statistic of a GoodnessOfFit, None where it cannot be formed."""
    return list(statistics.as_dict().items())


def check_cancel(feedback: QgsProcessingFeedback, what="nothing was written"):
    if feedback.isCanceled():
        raise Cancelled(f"Cancelled; {what}.")
