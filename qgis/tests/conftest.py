"""Headless QGIS with the Quorvale provider, and the sample files the algorithms run on.

The build tree is QUORVALE_BUILD_DIR (default build/release of this checkout): its libraries, its quorvale
program and its sample writers. The provider reads the package of this checkout.
"""

import os
import shutil
import sqlite3
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QUORVALE_BUILD_DIR", ROOT / "build" / "release")).resolve()
BIN = BUILD / "bin"

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
if "QGIS_CUSTOM_CONFIG_PATH" not in os.environ:
    # Settings QGIS writes while the tests run stay out of the user's own profile.
    import tempfile
    os.environ["QGIS_CUSTOM_CONFIG_PATH"] = tempfile.mkdtemp(prefix="quorvale-qgis-tests-")
os.environ["QUORVALE_PYTHONPATH"] = str(ROOT / "python")
os.environ["QUORVALE_LIBRARY"] = str(BUILD / "lib" / "libquorvale.so.0")
os.environ["QUORVALE_MODEL_LIBRARY"] = str(BUILD / "lib" / "libquorvale-model.so.0")
os.environ["QUORVALE_CLI"] = str(BIN / "quorvale")
sys.path.insert(0, "/usr/share/qgis/python/plugins")
sys.path.insert(0, str(ROOT / "qgis"))
sys.path.insert(0, str(ROOT / "python"))

from qgis.core import QgsApplication, QgsProcessingFeedback  # noqa: E402

_app = QgsApplication([], False)
_app.initQgis()

from processing.core.Processing import Processing  # noqa: E402

Processing.initialize()

from quorvale_provider.provider import QuorvaleProvider  # noqa: E402

_provider = QuorvaleProvider()
QgsApplication.processingRegistry().addProvider(_provider)


class RecordingFeedback(QgsProcessingFeedback):
    """Keeps every message and progress value; cancels itself when ``cancel_when(progress)`` says so."""

    def __init__(self, cancel_when=None):
        super().__init__()
        self.texts, self.progress = [], []
        self._cancel_when = cancel_when
        self.progressChanged.connect(self._on_progress)

    def _on_progress(self, value):
        self.progress.append(value)
        if self._cancel_when is not None and self._cancel_when(value):
            self.cancel()

    def pushInfo(self, text):
        self.texts.append(text)

    def pushWarning(self, text):
        self.texts.append(text)

    def reportError(self, text, fatal=False):
        self.texts.append(text)

    def pushConsoleInfo(self, text):
        self.texts.append(text)


@pytest.fixture
def feedback():
    return RecordingFeedback()


def tool(name):
    path = BIN / name
    if not path.exists():
        pytest.fail(f"{path} is not built; build {BUILD} first")
    return str(path)


@pytest.fixture(scope="session")
def sample_source(tmp_path_factory):
    path = tmp_path_factory.mktemp("sample") / "sample.gpkg"
    subprocess.run([tool("quorvale-sample"), str(path)], check=True)
    return path


@pytest.fixture
def sample(sample_source, tmp_path):
    """A fresh copy of the sample GeoPackage for each test that may write into it."""
    path = tmp_path / "sample.gpkg"
    shutil.copy(sample_source, path)
    return path


@pytest.fixture(scope="session")
def network_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("network")
    prefix = folder / "n"
    subprocess.run([tool("qv-network-gen"), str(prefix), "-n", "61", "--steps", "49", "--seed", "7",
                    "--interval", "5", "--lateral-csv"], check=True, capture_output=True)
    return prefix


def rows(path, sql, *args):
    with sqlite3.connect(path) as con:
        return con.execute(sql, args).fetchall()
