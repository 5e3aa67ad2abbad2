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
from .routines import *  # noqa: F401,F403  (the routines, by their Python names)
from .routines import ROUTINES, __all__ as _routine_names
from . import network  # noqa: F401  (river networks: quorvale.network.Network)
from . import event  # noqa: F401  (the watershed event model: quorvale.event.run)
from .calibration import (fit_muskingum, goodness_of_fit, GoodnessOfFit, MuskingumFit, MuskingumPosterior,
                          CalibrationCancelled)

__all__ = ["__version__", "QuorvaleError", "QuorvaleWarning", "LibraryNotFoundError", "core_library",
           "model_library", "UNDEFINED", "UNDEFINED_INT", "MISSING_901", "MISSING_902", "undefined_to_nan",
           "nan_to_undefined", "ROUTINES", *_routine_names]
