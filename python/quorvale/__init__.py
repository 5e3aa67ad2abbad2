"""Flood-hydrology routines of libquorvale for Python and NumPy.

Every routine of the library is a function here, named in lower case with underscores
(``ROUTEMUSKINGUM`` is :func:`route_muskingum`), taking NumPy arrays or lists and returning NumPy
arrays. A routine that reports an error raises :class:`QuorvaleError`; one that reports a warning
issues a :class:`QuorvaleWarning` and returns its results.
"""

from ._version import __version__
from .errors import QuorvaleError, QuorvaleWarning
from ._library import core_library, model_library, LibraryNotFoundError

__all__ = ["__version__", "QuorvaleError", "QuorvaleWarning", "LibraryNotFoundError", "core_library",
           "model_library"]
