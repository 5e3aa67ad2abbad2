"""The C API of libquorvale-model, bound from one signature table.

Every fallible ``qvm_`` function returns a ``qvm_status`` and ends with ``char* message, size_t
message_size`` (model/README.md, "The C API"); :func:`bound` gives the library with every function of
the table given its argument and result types, and :data:`PROGRESS` is the ``qvm_progress_fn`` callback
type. A new function of the C API is one row of :data:`SIGNATURES`.
"""

import ctypes
import threading

from ._library import model_library

__all__ = ["QVM_OK", "QVM_WARNING", "QVM_BAD_INPUT", "QVM_FAILED", "QVM_CANCELLED", "QVM_NO_MEMORY",
           "PROGRESS", "FitOptions", "BayesOptions", "SIGNATURES", "MESSAGE_SIZE", "bound", "message_buffer", "text_of"]

# qvm_status (quorvale/qvm.h)
QVM_OK, QVM_WARNING, QVM_BAD_INPUT, QVM_FAILED, QVM_CANCELLED, QVM_NO_MEMORY = range(6)

# int32_t (*qvm_progress_fn)(void* user_data, int64_t done, int64_t total, const char* stage)
PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64, ctypes.c_char_p)

# Room for the longest message: every problem of a large table, one per line.
MESSAGE_SIZE = 1 << 16


class FitOptions(ctypes.Structure):
    """qvm_muskingum_fit_options, field for field."""

    _fields_ = [("interval_minutes", ctypes.c_int32), ("reaches", ctypes.c_int32),
                ("max_reaches", ctypes.c_int32), ("objective", ctypes.c_int32),
                ("allow_unstable", ctypes.c_int32), ("max_routings", ctypes.c_int32),
                ("k_min_hours", ctypes.c_double), ("k_max_hours", ctypes.c_double),
                ("initial_outflow", ctypes.c_double)]


class BayesOptions(ctypes.Structure):
    """qvm_muskingum_bayes_options, field for field."""

    _fields_ = [("chains", ctypes.c_int32), ("iterations", ctypes.c_int32), ("burn_in", ctypes.c_int32),
                ("thin", ctypes.c_int32), ("threads", ctypes.c_int32), ("band_samples", ctypes.c_int32),
                ("seed", ctypes.c_uint64)]


_vp, _c, _i32, _i64, _sz = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_int64, ctypes.c_size_t
_out = ctypes.POINTER(ctypes.c_void_p)
_dp, _i32p, _i64p = ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_int64)

# name: (argument types, result type)
SIGNATURES = {
    "qvm_version": ([], _c),
    # goodness of fit (qvm_gof.h)
    "qvm_goodness_of_fit": ([_vp, _i64, _vp, _i64, _dp, _i32p, _i64p, _i64p, _c, _sz], _i32),
    "qvm_gof_statistic_name": ([_i32], _c),
    # the Muskingum fit (qvm_calibrate.h)
    "qvm_muskingum_fit_options_init": ([ctypes.POINTER(FitOptions)], None),
    "qvm_calibrate_fit_muskingum": ([_vp, _vp, _i64, ctypes.POINTER(FitOptions), PROGRESS, _vp, _out, _c, _sz],
                                    _i32),
    "qvm_muskingum_fit_free": ([_vp], None),
    "qvm_muskingum_fit_warning": ([_vp], _c),
    "qvm_muskingum_fit_at_bound": ([_vp], _c),
    "qvm_muskingum_fit_at_bound_text": ([_vp], _c),
    "qvm_muskingum_fit_parameters": ([_vp, _dp, _dp, _i64p, _dp, _i64p, _i32p], None),
    "qvm_muskingum_fit_statistics": ([_vp, _dp, _i32p, _i64p, _i64p], None),
    "qvm_muskingum_fit_routed": ([_vp, _vp, _i64], _i64),
    "qvm_muskingum_bayes_options_init": ([ctypes.POINTER(BayesOptions)], None),
    "qvm_calibrate_muskingum_posterior": ([_vp, _vp, _i64, ctypes.POINTER(FitOptions), ctypes.POINTER(BayesOptions),
                                           PROGRESS, _vp, _out, _c, _sz], _i32),
    "qvm_muskingum_posterior_free": ([_vp], None),
    "qvm_muskingum_posterior_summary": ([_vp, _dp, _dp, _dp, _i32p, _i64p, _i64p, _i64p, _i64p, _i64p, _i64p], None),
    "qvm_muskingum_posterior_samples": ([_vp, _vp, _i64], _i64),
    "qvm_muskingum_posterior_band": ([_vp, _vp, _vp, _vp, _i64], _i64),
    "qvm_calibrate_muskingum_chain": ([_vp, _i64, _i64, _vp, _vp, _i64, _vp, _vp, _vp, _vp, ctypes.POINTER(FitOptions),
                                       _vp, _c, _sz], _i32),
    # network routing (qvm_network.h)
    "qvm_network_read": ([_c, _c, _c, _i32, _out, _c, _sz], _i32),
    "qvm_network_subset": ([_vp, _vp, _i64, _i32, _out, _c, _sz], _i32),
    "qvm_network_free": ([_vp], None),
    "qvm_network_size": ([_vp], _i64),
    "qvm_network_reach_id": ([_vp, _i64], _c),
    "qvm_network_downstream": ([_vp, _i64], _i64),
    "qvm_network_sub_reaches": ([_vp, _i64], _i64),
    "qvm_network_route": ([_vp, _i32, _i32, _i64, _vp, _vp, _vp, _i32, _i64, _i32, _vp, PROGRESS, _vp, _c, _sz],
                          _i32),
    "qvm_network_write_summary": ([_vp, _c, _c, _i64, _i32, _i64, _vp, _c, _sz], _i32),
}

_lock = threading.Lock()
_lib = None


def bound():
    """libquorvale-model with every function of :data:`SIGNATURES` typed; bound once, on first use."""
    global _lib
    with _lock:
        if _lib is None:
            lib = model_library()
            for name, (arguments, result) in SIGNATURES.items():
                function = getattr(lib, name)
                function.argtypes = arguments
                function.restype = result
            _lib = lib
    return _lib


def message_buffer():
    """A buffer for the message of one call."""
    return ctypes.create_string_buffer(MESSAGE_SIZE)


def text_of(buffer):
    """The message a call wrote into ``buffer``."""
    return buffer.value.decode("utf-8", errors="replace")
