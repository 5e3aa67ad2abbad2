"""The plugin: adds the Quorvale provider to Processing when QGIS starts, removes it when unloaded."""

from qgis.core import QgsApplication

from .provider import QuorvaleProvider


class QuorvalePlugin:

    def __init__(self, iface=None):
        self.iface = iface
        self.provider = None

    def initProcessing(self):
        # qgis_process calls this alone, the desktop calls initGui: the provider is added once either way.
        if self.provider is None:
            self.provider = QuorvaleProvider()
            QgsApplication.processingRegistry().addProvider(self.provider)

    def initGui(self):
        self.initProcessing()

    def unload(self):
        if self.provider is not None:
            QgsApplication.processingRegistry().removeProvider(self.provider)
            self.provider = None
