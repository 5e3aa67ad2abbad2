"""Flood-hydrology routines of libquorvale for Python and NumPy.

Every routine of the library is a function here, named in lower case with underscores
(``ROUTEMUSKINGUM`` is :func:`route_muskingum`), taking NumPy arrays or lists and returning NumPy
arrays; :mod:`quorvale.routines` says what the functions share. A routine that reports an error
raises :class:`QuorvaleError`; one that reports a warning issues a :class:`QuorvaleWarning` and
returns its results. :data:`UNDEFINED` (-1.0E38) marks a value that could not be computed.
"""

from ._version import __version__
from .errors import QuorvaleError, QuorvaleWarning
from ._library import core_library, model_library, LibraryNotFoundError
from ._call import UNDEFINED, UNDEFINED_INT, MISSING_901, MISSING_902, undefined_to_nan, nan_to_undefined
from . import routines as _routines
from .routines import ROUTINES, __all__ as _routine_names
from . import network  # noqa: F401  (river networks: quorvale.network.Network)
from . import event  # noqa: F401  (the watershed event model: quorvale.event.run)
from .calibration import (fit_muskingum, fit_muskingum_chain, goodness_of_fit, GoodnessOfFit, MuskingumFit,
                          MuskingumPosterior, CalibrationCancelled)

__all__ = ["__version__", "QuorvaleError", "QuorvaleWarning", "LibraryNotFoundError", "core_library",
           "model_library", "UNDEFINED", "UNDEFINED_INT", "MISSING_901", "MISSING_902", "undefined_to_nan",
           "nan_to_undefined", "ROUTINES", "network", "event", "fit_muskingum", "goodness_of_fit", "GoodnessOfFit",
           "MuskingumFit", "MuskingumPosterior", "fit_muskingum_chain", "CalibrationCancelled", *_routine_names]

# The routines, by their Python names (quorvale.route_muskingum, ...).
globals().update({_name: getattr(_routines, _name) for _name in _routine_names})
