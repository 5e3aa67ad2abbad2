"""The plugin as QGIS starts it: classFactory, initGui or initProcessing, unload."""

import configparser

from qgis.core import QgsApplication

import quorvale_provider
from conftest import ROOT


def test_plugin_adds_the_provider_once_and_removes_it():
    registry = QgsApplication.processingRegistry()
    before = registry.providerById("quorvale")
    registry.removeProvider(before)  # the tests' own provider
    try:
        plugin = quorvale_provider.classFactory(None)
        plugin.initProcessing()
        plugin.initGui()  # the desktop may call both
        assert sum(p.id() == "quorvale" for p in registry.providers()) == 1
        assert sorted(a.id() for a in registry.providerById("quorvale").algorithms()) == [
            "quorvale:calibratemuskingum", "quorvale:muskingumrouting", "quorvale:routenetwork",
            "quorvale:runeventmodel"]
        plugin.unload()
        assert registry.providerById("quorvale") is None
    finally:
        from quorvale_provider.provider import QuorvaleProvider
        import conftest
        conftest._provider = QuorvaleProvider()
        registry.addProvider(conftest._provider)


def test_metadata_names_what_the_plugin_manager_needs():
    metadata = configparser.ConfigParser()
    metadata.read(ROOT / "qgis" / "quorvale_provider" / "metadata.txt")
    general = metadata["general"]
    for key in ("name", "qgisMinimumVersion", "description", "about", "version", "author", "email", "repository"):
        assert general.get(key), key
    assert general["hasProcessingProvider"] == "yes"
    assert (ROOT / "qgis" / "quorvale_provider" / general["icon"]).is_file()
