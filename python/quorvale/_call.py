"""Turning Python arguments into what the C routines take, and their status codes into exceptions.

Every routine of the library takes its arguments by reference; a text is a pointer followed by its
length by value. Arrays are passed as the address of a contiguous NumPy buffer, so a call copies
nothing that is already a contiguous array of the right type. The library is called through ctypes,
which releases the interpreter lock for the length of the call: several threads can run routines at
once (the library keeps no state between calls).
"""

import ctypes
import math
import operator
import os
import threading
import warnings

import numpy as np

from ._library import core_library
from .errors import QuorvaleError, QuorvaleWarning

UNDEFINED = -1.0e38
UNDEFINED_INT = -(2**31)
MISSING_901 = -901.0
MISSING_902 = -902.0

# Room for the longest message any routine builds (a few 80-character lines).
MESSAGE_LENGTH = 1024
ROUTINE_NAME_LENGTH = 32

_INT32_MIN, _INT32_MAX = -(2**31), 2**31 - 1

# Argument kinds of every exported routine, in the header's order: "p" a pointer, "n" the length of
# the text before it (int32 by value).
SIGNATURES = {
    "DECODEERRORCODE": "ppnpp",
    "QUORVALE": "",
    "INTERPOLATELINEAR": "ppppppppn",
    "INTERPOLATELINEAREXTRAP": "ppppppppn",
    "INTERPOLATELOGLOG": "pppppppn",
    "IRREGULARTOREGULAR": "pnppppppppppppn",
    "CHANGETIMEINTERVAL": "pppppp",
    "AKIMACOEFFICIENTS": "ppppppn",
    "AKIMAINTERPOLATE": "ppppppppn",
    "FREQBASEDHYPSTORM": "pppppppppppn",
    "FREQBASEDHYPSTORM1": "pppppppppppn",
    "STANDARDPROJECTSTORM": "ppppppppppn",
    "IMPERVIOUSAREAEXCESS": "ppppppn",
    "LOSSINITIALCONSTANT": "ppppppppppn",
    "LOSSSCSCURVENUMBER": "ppppppppppn",
    "LOSSGREENAMPT": "ppppppppppppppn",
    "BASEFLOWRECESSION": "ppppppppppp",
    "HYDROGRAPHDEPTH": "pppppppppn",
    "CONVOLUTEUNITGRAPH": "ppppppp",
    "UNITGRAPHCLARK": "ppppppppppppn",
    "UNITGRAPHSCS": "ppppppppn",
    "UNITGRAPHSNYDER": "ppppppppppppppn",
    "UNITGRAPHSIZE": "ppnpppppn",
    "CONVEYANCE8POINT": "pppppppppn",
    "CHANNELFLOW8POINT": "pppppppppppn",
    "CHANNELDEPTH8POINT": "ppppppppppppn",
    "CHANNELDEPTHCIRCLE": "ppppppppppn",
    "CHANNELDEPTHPRISM": "ppppppppppppn",
    "RESERVOIRCAPACITY": "ppppppn",
    "ROUTEMUSKINGUM": "pppppppppppn",
    "ROUTEPULSCHANNEL": "ppppppppppppn",
    "ROUTEPULSRESERVOIR": "pppppppppppn",
    "ROUTEKINEMATICWAVE": "pppppnppppppppppppppppppppppn",
    "KWAVERUNOFFTRANSFORM": "pppppnppppppppppppppppppppppn",
    "CONVERTENGLISHSINGLETOMETRIC": "pppnpnp",
    "CONVERTMETRICSINGLETOENGLISH": "pppnpnp",
    "CONVERTENGLISHDOUBLETOMETRIC": "pppnpnp",
    "CONVERTMETRICDOUBLETOENGLISH": "pppnpnp",
    "DMSTORADIAN": "pp",
    "EARTHDISTANCE": "ppppp",
    "COPYIN": "pnpnp",
}
_bound = {}
_bind_lock = threading.Lock()


def routine(name):
    """The C function of the library with its argument types set."""
    fn = _bound.get(name)
    if fn is None:
        with _bind_lock:
            fn = _bound.get(name)
            if fn is None:
                fn = getattr(core_library(), name)
                fn.argtypes = [ctypes.c_void_p if k == "p" else ctypes.c_int32 for k in SIGNATURES[name]]
                fn.restype = None
                _bound[name] = fn
    return fn


# ---- scalars ---------------------------------------------------------------------------------------------

def int_in(routine_name, arg, value):
    """An int32 argument; a float is taken when it is a whole number (15.0 minutes)."""
    if isinstance(value, (float, np.floating)):
        if not math.isfinite(value) or value != int(value):
            raise ValueError(f"{routine_name}: {arg} must be a whole number, got {value!r}")
        value = int(value)
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{routine_name}: {arg} must be an integer, got {type(value).__name__}") from None
    if not _INT32_MIN <= value <= _INT32_MAX:
        raise ValueError(f"{routine_name}: {arg} = {value} does not fit a 32-bit integer")
    return ctypes.c_int32(value)


def float_in(routine_name, arg, value, nan=False):
    try:
        value = float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{routine_name}: {arg} must be a number, got {value!r}") from None
    if nan and math.isnan(value):
        value = UNDEFINED
    return ctypes.c_double(value)


def logical_in(value):
    return ctypes.c_int32(1 if value else 0)


def text_in(routine_name, arg, value, encoding="ascii"):
    """A text argument as bytes; file names go through the file-system encoding."""
    if isinstance(value, bytes):
        data = value
    elif encoding == "fs":
        data = os.fsencode(value)
    elif isinstance(value, str):
        try:
            data = value.encode("ascii")
        except UnicodeEncodeError:
            raise ValueError(f"{routine_name}: {arg} must be plain ASCII, got {value!r}") from None
    else:
        raise TypeError(f"{routine_name}: {arg} must be a text, got {type(value).__name__}")
    if len(data) > _INT32_MAX:
        raise ValueError(f"{routine_name}: {arg} is too long")
    # A zero-length buffer still needs an address.
    return ctypes.create_string_buffer(data, max(len(data), 1)), len(data)


def ref(c_value):
    return ctypes.byref(c_value)


def float_out(c_value, nan):
    value = c_value.value
    if nan and value == UNDEFINED:
        return math.nan
    return value


# ---- arrays ----------------------------------------------------------------------------------------------

def array_in(routine_name, arg, value, length=None, why=None, dtype=np.float64, nan=False):
    """A one-dimensional contiguous array of dtype, copied only when it is not one already.

    length, when given, is the number of values the routine will read; a different length is refused
    here so that the library never reads past the caller's data.
    """
    if dtype == np.int32:
        array = np.asarray(value)
        if array.dtype.kind == "f":
            if not np.all(np.isfinite(array)) or np.any(array != np.round(array)):
                raise ValueError(f"{routine_name}: {arg} must hold whole numbers")
        if array.dtype.kind in "iuf" and array.size and (array.min() < _INT32_MIN or array.max() > _INT32_MAX):
            raise ValueError(f"{routine_name}: {arg} holds values that do not fit 32-bit integers")
        array = np.ascontiguousarray(array, dtype=np.int32)
    else:
        array = np.ascontiguousarray(value, dtype=dtype)
    if array.ndim != 1:
        raise ValueError(f"{routine_name}: {arg} must be one-dimensional, got shape {array.shape}")
    if length is not None and array.shape[0] != length:
        because = f" ({why})" if why else ""
        raise ValueError(f"{routine_name}: {arg} has {array.shape[0]} values; it must have {length}{because}")
    if array.shape[0] > _INT32_MAX:
        raise ValueError(f"{routine_name}: {arg} has more values than a 32-bit count can give")
    if array.shape[0] == 0:
        array = np.zeros(1, dtype=array.dtype)[:0]
    if nan and array.dtype.kind == "f":
        holes = np.isnan(array)
        if holes.any():
            array = array.copy()
            array[holes] = UNDEFINED
    return array


def uses_missing_points(table_x, missing, x_values):
    """Which x values a table look-up would answer from a missing table point (missing: a boolean per
    point). A missing abscissa leaves the table's order unknown, so then every x does."""
    x = np.asarray(x_values, dtype=np.float64)
    if np.any(missing & (table_x == UNDEFINED)):
        return np.ones(x.shape, dtype=bool)
    uses = np.zeros(x.shape, dtype=bool)
    n = table_x.shape[0]
    for k in np.flatnonzero(missing):
        below = table_x[k - 1] if k > 0 else -np.inf
        above = table_x[k + 1] if k + 1 < n else np.inf
        uses |= ((x > below) & (x < above)) | (x == table_x[k])
    return uses


def fixed_in(routine_name, arg, value, length, why, nan=False):
    return array_in(routine_name, arg, value, length=length, why=why, nan=nan)


def addr(array):
    return array.ctypes.data


def empty(n, dtype=np.float64, fill=None):
    """An output array of n values whose buffer has room for at least one, so that even an empty
    array hands the routine the address of storage the array owns."""
    array = np.empty(max(n, 1), dtype=dtype) if fill is None else np.full(max(n, 1), fill, dtype=dtype)
    return array[:n]


def count_of(array):
    return ctypes.c_int32(array.shape[0])


def undefined_to_nan(array):
    """The array with every undefined value (-1.0E38) replaced by NaN, in place; returns it."""
    array = np.asarray(array)
    if array.dtype.kind == "f":
        array[array == UNDEFINED] = np.nan
    return array


def nan_to_undefined(array):
    """A copy of the array with every NaN replaced by the undefined value (-1.0E38)."""
    array = np.array(array, dtype=np.float64)
    array[np.isnan(array)] = UNDEFINED
    return array


# ---- status codes ----------------------------------------------------------------------------------------

def decode(status_code):
    name = ctypes.create_string_buffer(ROUTINE_NAME_LENGTH)
    number = ctypes.c_int32(0)
    severity = ctypes.c_int32(0)
    code = ctypes.c_int32(status_code)
    routine("DECODEERRORCODE")(ref(code), name, ROUTINE_NAME_LENGTH, ref(number), ref(severity))
    return name.raw.decode("latin-1").rstrip(" \x00"), number.value, severity.value


class Status:
    """The status code and message text of one call."""

    __slots__ = ("code", "text")

    def __init__(self):
        self.code = ctypes.c_int32(0)
        self.text = ctypes.create_string_buffer(MESSAGE_LENGTH)

    def args(self):
        return ref(self.code), self.text, MESSAGE_LENGTH

    def report(self, results=None, stacklevel=3):
        """Raise on an error, warn on a warning; results are attached to the error for inspection."""
        code = self.code.value
        if code == 0:
            return
        name, number, severity = decode(code)
        text = self.text.raw.decode("latin-1").rstrip(" \x00")
        if severity >= 4:
            error = QuorvaleError(name, number, severity, text, status_code=code)
            # What the routine did compute (some go on past a bad value) stays reachable.
            error.results = results
            raise error
        warnings.warn(QuorvaleWarning(name, number, severity, text, status_code=code), stacklevel=stacklevel)
