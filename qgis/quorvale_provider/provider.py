"""The Processing provider: Quorvale's algorithms in the toolbox, the modeler, batch mode and qgis_process."""

from qgis.core import QgsProcessingProvider

from . import common
from .calibrate_muskingum import CalibrateMuskingumAlgorithm
from .muskingum_routing import MuskingumRoutingAlgorithm
from .route_network import RouteNetworkAlgorithm
from .run_event_model import RunEventModelAlgorithm


class QuorvaleProvider(QgsProcessingProvider):

    def id(self):
        return "quorvale"

    def name(self):
        return "Quorvale"

    def longName(self):
        return "Quorvale flood hydrology"

    def icon(self):
        return common.svg_icon("quorvale")

    def loadAlgorithms(self):
        for algorithm in (MuskingumRoutingAlgorithm(), CalibrateMuskingumAlgorithm(), RunEventModelAlgorithm(),
                          RouteNetworkAlgorithm()):
            self.addAlgorithm(algorithm)
