"""The routines of libquorvale as NumPy functions.

Conventions shared by every function:

- Arguments keep the order of the C header, with counts and outputs left out: every count is taken
  from the length of the array it counts, and arrays that must match in length are checked before
  the library is called (a :class:`ValueError` says which array and which length). Keyword names are
  the header's parameter names.
- Arrays may be NumPy arrays, lists or any sequence; they are read as contiguous ``float64`` (or
  ``int32`` for integer arrays, ``float32`` for the single-precision conversions) without a copy when
  they already are. Results are new arrays; inputs are never changed.
- A result that could not be computed holds :data:`UNDEFINED` (-1.0E38). With
  ``undefined_as_nan=True`` undefined results come back as NaN instead, and NaN in the inputs is
  passed to the library as the undefined value. In the interpolation tables NaN marks a missing
  point: a value that would be read from it comes back as NaN (every value, when an abscissa is
  missing), the others are looked up as usual.
- A severity-4 status raises :class:`~quorvale.QuorvaleError` (its ``results`` attribute holds what
  the routine returned); a severity-2 status issues a :class:`~quorvale.QuorvaleWarning` and the
  results are returned.
- Several results come back as a named tuple; a single result as itself.
"""

import math
import os
from collections import namedtuple

import numpy as np

from . import _call as _c
from ._call import UNDEFINED, UNDEFINED_INT, addr, array_in, count_of, float_in, float_out, int_in, logical_in
from ._call import ref, routine, text_in

__all__ = [
    "decode_error_code", "quorvale", "interpolate_linear", "interpolate_linear_extrap", "interpolate_log_log",
    "irregular_to_regular", "change_time_interval", "akima_coefficients", "akima_interpolate",
    "freq_based_hyp_storm", "freq_based_hyp_storm1", "standard_project_storm", "impervious_area_excess",
    "loss_initial_constant", "loss_scs_curve_number", "loss_green_ampt", "baseflow_recession", "hydrograph_depth",
    "convolute_unitgraph", "unitgraph_clark", "unitgraph_scs", "unitgraph_snyder", "unitgraph_size",
    "conveyance_8point", "channel_flow_8point", "channel_depth_8point", "channel_depth_circle",
    "channel_depth_prism", "reservoir_capacity", "route_muskingum", "route_puls_channel", "route_puls_reservoir",
    "route_kinematic_wave", "kwave_runoff_transform", "convert_english_single_to_metric",
    "convert_metric_single_to_english", "convert_english_double_to_metric", "convert_metric_double_to_english",
    "dms_to_radian", "earth_distance", "copy_in",
]


def _nan(value, nan):
    """Undefined results as NaN when asked for; arrays are the call's own, changed in place."""
    if not nan:
        return value
    if isinstance(value, np.ndarray):
        return _c.undefined_to_nan(value)
    if isinstance(value, float) and value == UNDEFINED:
        return math.nan
    return value


def _finish(result, nan):
    if isinstance(result, tuple):
        return type(result)(*(_nan(v, nan) for v in result))
    return _nan(result, nan)


def _out(n, dtype=np.float64):
    # Filled with the undefined value so that nothing the routine leaves unwritten reads as a number.
    return _c.empty(n, dtype=dtype, fill=UNDEFINED)


# ---- frame -----------------------------------------------------------------------------------------------

DecodedStatus = namedtuple("DecodedStatus", "routine_name message_number severity")


def decode_error_code(status_code):
    """Unpack a status code of the library.

    Parameters
    ----------
    status_code : int
        Packed status code: routine number x 512 + message number x 8 + severity.

    Returns
    -------
    routine_name : str
        Name of the routine, as the routine table spells it, or ``"Unknown Subroutine"``.
    message_number : int
        The routine's message number (bits 3-8).
    severity : int
        0 nothing reported, 2 a warning, 4 an error (bits 0-2).
    """
    code = int_in("DECODEERRORCODE", "status_code", status_code)
    return DecodedStatus(*_c.decode(code.value))


def quorvale():
    """The library's own name routine; does nothing. Calling it shows that the library loads."""
    routine("QUORVALE")()


# ---- tables, interpolation and time series ---------------------------------------------------------------

def _interpolate(name, table_x, table_y, x_values, nan):
    tx = array_in(name, "table_x", table_x, nan=nan)
    ty = array_in(name, "table_y", table_y, length=tx.shape[0], why="one y per table x", nan=nan)
    xv = array_in(name, "x_values", x_values, nan=nan)
    # NaN in the table (read as undefined) is a point the table lacks: the values that would be read from
    # it come back as NaN; the rest are looked up in the table as it is.
    holes = None
    if nan:
        missing = (tx == UNDEFINED) | (ty == UNDEFINED)
        if missing.any():
            holes = _c.uses_missing_points(tx, missing, xv)
            if holes.all():
                return np.full(xv.shape[0], np.nan)
            ty = np.where(missing, 0.0, ty)
    yv = _out(xv.shape[0])
    st = _c.Status()
    routine(name)(ref(count_of(tx)), addr(tx), addr(ty), ref(count_of(xv)), addr(xv), addr(yv), *st.args())
    if holes is not None:
        yv[holes] = UNDEFINED
    st.report(results=yv, stacklevel=4)
    return _nan(yv, nan)


def interpolate_linear(table_x, table_y, x_values, *, undefined_as_nan=False):
    """Straight-line look-up in a table of (x, y) pairs, no value outside the table.

    Parameters
    ----------
    table_x : array_like, shape (n,)
        Table abscissas, non-decreasing.
    table_y : array_like, shape (n,)
        Table ordinates, one per ``table_x``.
    x_values : array_like, shape (m,)
        Abscissas to look up; an undefined x gives an undefined y without a message.
    undefined_as_nan : bool, optional
        Return undefined values as NaN (and read NaN inputs as undefined).

    Returns
    -------
    y_values : ndarray, shape (m,)
        The looked-up values.

    Raises
    ------
    QuorvaleError
        ``InterpolateLinear`` message 11 an x below the table, 12 above it, 13 a repeated x with two
        different y, 14 no x value, 15 an empty table or one pair and another x. The other values are
        still looked up: ``error.results`` holds them, the failing ones undefined.
    ValueError
        ``table_y`` does not have one value per ``table_x``.
    """
    return _interpolate("INTERPOLATELINEAR", table_x, table_y, x_values, undefined_as_nan)


def interpolate_linear_extrap(table_x, table_y, x_values, *, undefined_as_nan=False):
    """Straight-line look-up in a table of (x, y) pairs, extended beyond its ends.

    A value outside the table lies on the first or last segment extended.

    Parameters
    ----------
    table_x : array_like, shape (n,)
        Table abscissas, non-decreasing.
    table_y : array_like, shape (n,)
        Table ordinates, one per ``table_x``.
    x_values : array_like, shape (m,)
        Abscissas to look up.
    undefined_as_nan : bool, optional
        Return undefined values as NaN (and read NaN inputs as undefined).

    Returns
    -------
    y_values : ndarray, shape (m,)

    Raises
    ------
    QuorvaleError
        Message 13 a repeated x, or a value beyond a vertical end segment; 14 no x value; 15 an empty
        table or one pair and another x. ``error.results`` holds the values that were looked up.
    ValueError
        ``table_y`` does not have one value per ``table_x``.
    """
    return _interpolate("INTERPOLATELINEAREXTRAP", table_x, table_y, x_values, undefined_as_nan)


def interpolate_log_log(table_x, table_y, x, *, undefined_as_nan=False):
    """Look-up of one x on the straight line between the natural logarithms of the table's pairs.

    Parameters
    ----------
    table_x, table_y : array_like, shape (n,)
        Table pairs, x non-decreasing, all values above 0 around the looked-up x.
    x : float
        Abscissa to look up, above 0.
    undefined_as_nan : bool, optional
        Return an undefined result as NaN.

    Returns
    -------
    y : float

    Raises
    ------
    QuorvaleError
        Message 11 below the table, 12 above it, 13 a repeated x with two different y, 14 a value
        of 0 or less, 15 fewer than two pairs (one pair still answers its own x).
    """
    name = "INTERPOLATELOGLOG"
    tx = array_in(name, "table_x", table_x, nan=undefined_as_nan)
    ty = array_in(name, "table_y", table_y, length=tx.shape[0], why="one y per table x", nan=undefined_as_nan)
    cx = float_in(name, "x", x, nan=undefined_as_nan)
    if undefined_as_nan:
        # An undefined x has no look-up (the routine would report it below the table), and neither has an
        # x that would be read from a missing table point: NaN, as the other look-ups give. An x on a
        # missing point itself is looked up: the routine gives that point's undefined y back.
        if cx.value == UNDEFINED:
            return math.nan
        missing = (tx == UNDEFINED) | (ty == UNDEFINED)
        if missing.any() and not np.any(missing & (tx == cx.value)):
            if _c.uses_missing_points(tx, missing, [cx.value])[0]:
                return math.nan
    y = _c.ctypes.c_double(UNDEFINED)
    st = _c.Status()
    routine(name)(ref(count_of(tx)), addr(tx), addr(ty), ref(cx), ref(y), *st.args())
    st.report(results=y.value)
    return float_out(y, undefined_as_nan)


def irregular_to_regular(data_type, base_day, times, values, interval, start_day, start_time, capacity, *,
                         undefined_as_nan=False):
    """Regular series from irregular points.

    Parameters
    ----------
    data_type : str
        ``"INST-VAL"`` or ``"INST-CUM"`` (linear in time), ``"PER-CUM"`` (amounts per period, spread
        evenly and summed) or ``"PER-AVER"`` (time-weighted average); read on its first 8 characters.
    base_day : int
        Day the point times count from.
    times : array_like of int, shape (n,)
        Times of the points, minutes after the start of ``base_day``.
    values : array_like, shape (n,)
        Values of the points.
    interval : int
        Minutes between regular ordinates.
    start_day : int
        Day of the first regular ordinate.
    start_time : int
        Minutes after midnight of the first regular ordinate; ordinate k stands at
        ``start_time + (k - 1) * interval``.
    capacity : int
        Number of regular ordinates wanted.
    undefined_as_nan : bool, optional
        Ordinates outside the observed span as NaN instead of undefined.

    Returns
    -------
    regular_values : ndarray, shape (count,)
        The regular series (``count`` is ``capacity``, or 0 for a capacity below 1).

    Raises
    ------
    QuorvaleError
        Message 11: unrecognised data type.
    ValueError
        ``values`` does not have one value per time.
    """
    name = "IRREGULARTOREGULAR"
    dt, dt_len = text_in(name, "data_type", data_type)
    t = array_in(name, "times", times, dtype=np.int32)
    v = array_in(name, "values", values, length=t.shape[0], why="one value per time", nan=undefined_as_nan)
    cap = int_in(name, "capacity", capacity)
    out = _out(max(cap.value, 1))
    count = _c.ctypes.c_int32(0)
    st = _c.Status()
    routine(name)(dt, dt_len, ref(int_in(name, "base_day", base_day)), ref(count_of(t)), addr(t), addr(v),
                  ref(int_in(name, "interval", interval)), ref(int_in(name, "start_day", start_day)),
                  ref(int_in(name, "start_time", start_time)), ref(cap), ref(count), addr(out), *st.args())
    result = out[:max(count.value, 0)]
    st.report(results=result)
    return _nan(result, undefined_as_nan)


def change_time_interval(old_interval, new_interval, new_count, old_series, *, undefined_as_nan=False):
    """Resample a regular series to another interval by linear interpolation in time.

    Parameters
    ----------
    old_interval : float
        Interval of ``old_series`` (any time unit).
    new_interval : float
        Interval wanted, in the same unit.
    new_count : int
        Number of ordinates wanted.
    old_series : array_like, shape (n,)
        The series to resample.
    undefined_as_nan : bool, optional
        Undefined ordinates as NaN (and NaN inputs read as undefined).

    Returns
    -------
    new_series : ndarray, shape (new_count,)
        First and last ordinates are the old first and last; a time beyond the old series holds the
        last old value; an undefined neighbour gives an undefined ordinate.
    """
    name = "CHANGETIMEINTERVAL"
    old = array_in(name, "old_series", old_series, nan=undefined_as_nan)
    nc = int_in(name, "new_count", new_count)
    new = _out(max(nc.value, 0))
    routine(name)(ref(float_in(name, "old_interval", old_interval)), ref(float_in(name, "new_interval", new_interval)),
                  ref(count_of(old)), ref(nc), addr(old), addr(new))
    return _nan(new, undefined_as_nan)


def akima_coefficients(x, y):
    """Akima slopes at the points of a table, for :func:`akima_interpolate`.

    Parameters
    ----------
    x : array_like, shape (n,)
        Abscissas, strictly increasing.
    y : array_like, shape (n,)
        Ordinates.

    Returns
    -------
    slopes : ndarray, shape (n,)
        Slope dy/dx at each point (undefined with fewer than three points: nothing is computed).

    Raises
    ------
    QuorvaleError
        Message 12 two neighbouring x not strictly increasing, 13 no memory for the work array.
    """
    name = "AKIMACOEFFICIENTS"
    xa = array_in(name, "x", x)
    ya = array_in(name, "y", y, length=xa.shape[0], why="one y per x")
    slopes = _out(xa.shape[0])
    st = _c.Status()
    routine(name)(ref(count_of(xa)), addr(xa), addr(ya), addr(slopes), *st.args())
    st.report(results=slopes)
    return slopes


def akima_interpolate(x, y, slopes, abscissa):
    """Value of the Akima piecewise cubic at one abscissa.

    Parameters
    ----------
    x, y : array_like, shape (n,)
        The table, x strictly increasing.
    slopes : array_like, shape (n,)
        Slopes from :func:`akima_coefficients`.
    abscissa : float
        Where to evaluate.

    Returns
    -------
    value : float

    Warns
    -----
    QuorvaleWarning
        Message 1: abscissa outside the table, the end segment's curve extended.

    Raises
    ------
    QuorvaleError
        Message 11: fewer than two points.
    """
    name = "AKIMAINTERPOLATE"
    xa = array_in(name, "x", x)
    ya = array_in(name, "y", y, length=xa.shape[0], why="one y per x")
    sa = array_in(name, "slopes", slopes, length=xa.shape[0], why="one slope per x")
    value = _c.ctypes.c_double(UNDEFINED)
    st = _c.Status()
    routine(name)(ref(count_of(xa)), addr(xa), addr(ya), addr(sa), ref(float_in(name, "abscissa", abscissa)),
                  ref(value), *st.args())
    st.report(results=value.value)
    return value.value


# ---- design storms ---------------------------------------------------------------------------------------

# Standard durations of the frequency-based storm's depths, minutes.
STANDARD_DURATIONS_MINUTES = (5, 15, 60, 120, 180, 360, 720, 1440, 2880, 5760, 10080, 14400)


def _freq_storm(name, interval_minutes, return_period, storm_area, depths, peak_position, array_size, nan):
    d = array_in(name, "depths", depths)
    if d.shape[0] > len(STANDARD_DURATIONS_MINUTES):
        raise ValueError(f"{name}: depths has {d.shape[0]} values; it takes at most 12, one per standard "
                         f"duration from 5 minutes to 10 days")
    iv = int_in(name, "interval_minutes", interval_minutes)
    if array_size is None:
        # Room for the longest duration given at this interval, and the storm start.
        longest = STANDARD_DURATIONS_MINUTES[max(d.shape[0], 1) - 1]
        array_size = -(-longest // iv.value) + 1 if iv.value > 0 else 2
    size = int_in(name, "array_size", array_size)
    hyetograph = _out(max(size.value, 1))
    count = _c.ctypes.c_int32(0)
    st = _c.Status()
    routine(name)(ref(iv), ref(int_in(name, "return_period", return_period)),
                  ref(float_in(name, "storm_area", storm_area)), ref(count_of(d)), addr(d),
                  ref(int_in(name, "peak_position", peak_position)), ref(size), ref(count), addr(hyetograph),
                  *st.args())
    result = hyetograph[:max(count.value, 0)]
    st.report(results=result, stacklevel=4)
    return _nan(result, nan)


_FREQ_DOC = """Frequency-based hypothetical storm{how}.

    A hyetograph from point depths of one exceedance frequency at the standard durations 5, 15, 60
    minutes, 2, 3, 6, 12, 24 hours, 2, 4, 7 and 10 days, reduced for the storm area and the annual
    series, its increments arranged by the alternating-block rule around the peak.

    Parameters
    ----------
    interval_minutes : int
        Minutes per ordinate.
    return_period : int
        Years; 10, 5 and 2 scale the depths by 0.99, 0.96 and 0.88.
    storm_area : float
        Storm area, km2, >= 0.
    depths : array_like, shape (n,), n <= 12
        Point depths, mm, by standard duration; leading values <= 0 are durations not given, the
        others must not decrease.
    peak_position : int
        Position of the peak, percent of the storm length, 0 to 100.
    array_size : int, optional
        Longest hyetograph wanted; by default room for the longest duration given.
    undefined_as_nan : bool, optional
        Undefined ordinates as NaN.

    Returns
    -------
    hyetograph : ndarray
        Depth per interval, mm; ``hyetograph[0] = 0`` is the storm start.

    Warns
    -----
    QuorvaleWarning
        Message 1: the storm is truncated to ``array_size``.

    Raises
    ------
    QuorvaleError
        Message 11 no positive depth, 12 a depth decreases, 13 storm area < 0.
    ValueError
        More than 12 depths.
    """


def freq_based_hyp_storm(interval_minutes, return_period, storm_area, depths, peak_position, array_size=None, *,
                         undefined_as_nan=False):
    return _freq_storm("FREQBASEDHYPSTORM", interval_minutes, return_period, storm_area, depths, peak_position,
                       array_size, undefined_as_nan)


def freq_based_hyp_storm1(interval_minutes, return_period, storm_area, depths, peak_position, array_size=None, *,
                          undefined_as_nan=False):
    return _freq_storm("FREQBASEDHYPSTORM1", interval_minutes, return_period, storm_area, depths, peak_position,
                       array_size, undefined_as_nan)


freq_based_hyp_storm.__doc__ = _FREQ_DOC.format(
    how=", depths fitted by a least-squares parabola of ln(depth) against ln(duration)")
freq_based_hyp_storm1.__doc__ = _FREQ_DOC.format(
    how=", depths interpolated log-log between the reduced depths (with a point at 1 minute)")


def standard_project_storm(interval_minutes, index_precipitation, index_multiplier, basin_area, concentrated=False,
                           array_size=None, *, undefined_as_nan=False):
    """Standard project storm: the 96-hour hyetograph of 16 six-hour blocks from an index precipitation.

    Parameters
    ----------
    interval_minutes : int
        360, 180, 120, 60, 30, 20, 15, 12, 10, 6 or 5.
    index_precipitation : float
        Index precipitation, mm, at least 6 inches (152.4 mm).
    index_multiplier : float
        Factor on the index precipitation (1 keeps it).
    basin_area : float
        Basin area, km2.
    concentrated : bool, optional
        True selects the more concentrated third-block distribution.
    array_size : int, optional
        Length of the hyetograph array; by default 5760 / interval + 1, the storm's length.
    undefined_as_nan : bool, optional
        Undefined ordinates as NaN.

    Returns
    -------
    hyetograph : ndarray, shape (5760 / interval + 1,)
        Depth per interval, mm; ``hyetograph[0] = 0`` is the storm start.

    Raises
    ------
    QuorvaleError
        Message 11 array too short, 12 invalid interval, 13 index precipitation below 6 inches.
    """
    name = "STANDARDPROJECTSTORM"
    iv = int_in(name, "interval_minutes", interval_minutes)
    if array_size is None:
        array_size = 5760 // iv.value + 1 if iv.value > 0 else 2
    size = int_in(name, "array_size", array_size)
    hyetograph = _out(max(size.value, 2))
    count = _c.ctypes.c_int32(0)
    st = _c.Status()
    routine(name)(ref(iv), ref(float_in(name, "index_precipitation", index_precipitation)),
                  ref(float_in(name, "index_multiplier", index_multiplier)),
                  ref(float_in(name, "basin_area", basin_area)), ref(logical_in(concentrated)), ref(size),
                  ref(count), addr(hyetograph), *st.args())
    result = hyetograph[:max(count.value, 0)]
    st.report(results=result)
    return _nan(result, undefined_as_nan)


# ---- losses and baseflow ---------------------------------------------------------------------------------

def impervious_area_excess(impervious_ratio, precipitation, excess, *, undefined_as_nan=False):
    """Blend the pervious-area excess with the precipitation on the impervious fraction.

    ``excess = r * precipitation + (1 - r) * excess`` where the precipitation is defined.

    Parameters
    ----------
    impervious_ratio : float
        Impervious fraction r, 0 to 1.
    precipitation : array_like, shape (n,)
        Incremental depth per interval.
    excess : array_like, shape (n,)
        Pervious-area excess per interval (same depth unit); not changed.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    excess : ndarray, shape (n,)
        Subbasin excess per interval.

    Raises
    ------
    QuorvaleError
        ``ImperviousAreaExcess`` message 15: r outside 0 to 1.
    """
    name = "IMPERVIOUSAREAEXCESS"
    p = array_in(name, "precipitation", precipitation, nan=undefined_as_nan)
    e = np.array(array_in(name, "excess", excess, length=p.shape[0], why="one excess per precipitation interval",
                          nan=undefined_as_nan), dtype=np.float64, copy=True)
    st = _c.Status()
    routine(name)(ref(float_in(name, "impervious_ratio", impervious_ratio)), ref(count_of(p)), addr(p), addr(e),
                  *st.args())
    st.report(results=e)
    return _nan(e, undefined_as_nan)


InitialConstantResult = namedtuple("InitialConstantResult", "excess remaining_initial_loss")


def loss_initial_constant(interval_minutes, initial_loss, constant_loss_rate, impervious_ratio, precipitation, *,
                          undefined_as_nan=False):
    """Initial and constant loss, then the impervious blend.

    Depths in any one unit, the rate in that unit per hour. Passing ``remaining_initial_loss`` into the
    next call as ``initial_loss`` processes a long storm in consecutive blocks with the same excess as
    one call.

    Parameters
    ----------
    interval_minutes : int
        Minutes per interval.
    initial_loss : float
        Initial loss still to fill at the start.
    constant_loss_rate : float
        Constant loss, depth per hour.
    impervious_ratio : float
        Impervious fraction, 0 to 1.
    precipitation : array_like, shape (n,)
        Incremental depth per interval.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    excess : ndarray, shape (n,)
        Incremental excess per interval, never negative where defined.
    remaining_initial_loss : float
        Initial loss still unfilled after the last interval.

    Raises
    ------
    QuorvaleError
        ``ImperviousAreaExcess`` message 15: invalid impervious ratio.
    """
    name = "LOSSINITIALCONSTANT"
    p = array_in(name, "precipitation", precipitation, nan=undefined_as_nan)
    e = _out(p.shape[0])
    remaining = _c.ctypes.c_double(UNDEFINED)
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)),
                  ref(float_in(name, "initial_loss", initial_loss)), ref(remaining),
                  ref(float_in(name, "constant_loss_rate", constant_loss_rate)),
                  ref(float_in(name, "impervious_ratio", impervious_ratio)), ref(count_of(p)), addr(p), addr(e),
                  *st.args())
    result = InitialConstantResult(e, remaining.value)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


CurveNumberResult = namedtuple("CurveNumberResult", "excess cumulative_precipitation_out")


def loss_scs_curve_number(curve_number, initial_abstraction, cumulative_precipitation_in, impervious_ratio,
                          precipitation, *, undefined_as_nan=False):
    """SCS curve-number excess in millimetres, then the impervious blend.

    Cumulative excess ``Q(P) = (P - Ia)^2 / ((P - Ia) + S)`` above Ia, with
    ``S = (25400 - 254 CN) / CN`` mm.

    Parameters
    ----------
    curve_number : float
        CN, above 0 and up to 100.
    initial_abstraction : float
        Ia, mm (as given; not derived from S).
    cumulative_precipitation_in : float
        Precipitation fallen before the first interval, mm (0 for the start of a storm).
    impervious_ratio : float
        Impervious fraction, 0 to 1.
    precipitation : array_like, shape (n,)
        Incremental precipitation per interval, mm.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    excess : ndarray, shape (n,)
        Incremental excess per interval, mm.
    cumulative_precipitation_out : float
        Precipitation fallen after the last interval, mm; pass it to the next block.

    Raises
    ------
    QuorvaleError
        ``LossSCSCurveNumber`` message 11: CN out of range; ``ImperviousAreaExcess`` message 15:
        invalid impervious ratio.
    """
    name = "LOSSSCSCURVENUMBER"
    p = array_in(name, "precipitation", precipitation, nan=undefined_as_nan)
    e = _out(p.shape[0])
    cum_out = _c.ctypes.c_double(UNDEFINED)
    st = _c.Status()
    routine(name)(ref(float_in(name, "curve_number", curve_number)),
                  ref(float_in(name, "initial_abstraction", initial_abstraction)),
                  ref(float_in(name, "cumulative_precipitation_in", cumulative_precipitation_in)), ref(cum_out),
                  ref(float_in(name, "impervious_ratio", impervious_ratio)), ref(count_of(p)), addr(p), addr(e),
                  *st.args())
    result = CurveNumberResult(e, cum_out.value)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


GreenAmptResult = namedtuple("GreenAmptResult", "excess remaining_initial_loss cumulative_infiltration_out")


def loss_green_ampt(interval_minutes, initial_loss, moisture_deficit, wetting_front_suction, hydraulic_conductivity,
                    cumulative_infiltration_in, impervious_ratio, precipitation, *, undefined_as_nan=False):
    """Initial loss followed by Green-Ampt infiltration under variable rain, then the impervious blend.

    Depths in any one unit, the conductivity in that unit per hour. A ponded state does not carry over
    between calls: every call starts unponded.

    Parameters
    ----------
    interval_minutes : int
        Minutes per interval.
    initial_loss : float
        Initial loss still to fill at the start.
    moisture_deficit : float
        Volume fraction; 0 or less gives initial and constant loss at rate K.
    wetting_front_suction : float
        psi, depth.
    hydraulic_conductivity : float
        K, depth per hour.
    cumulative_infiltration_in : float
        Infiltration before the first interval.
    impervious_ratio : float
        Impervious fraction, 0 to 1.
    precipitation : array_like, shape (n,)
        Incremental depth per interval.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    excess : ndarray, shape (n,)
        Incremental excess per interval.
    remaining_initial_loss : float
        Initial loss still unfilled after the last interval.
    cumulative_infiltration_out : float
        Infiltration after the last interval (pervious area).

    Raises
    ------
    QuorvaleError
        ``LossGreenAmpt`` message 11: psi x deficit <= 0, or K <= 0 with a positive deficit;
        ``ImperviousAreaExcess`` message 15: invalid impervious ratio.
    """
    name = "LOSSGREENAMPT"
    p = array_in(name, "precipitation", precipitation, nan=undefined_as_nan)
    e = _out(p.shape[0])
    remaining = _c.ctypes.c_double(UNDEFINED)
    cum_out = _c.ctypes.c_double(UNDEFINED)
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)),
                  ref(float_in(name, "initial_loss", initial_loss)), ref(remaining),
                  ref(float_in(name, "moisture_deficit", moisture_deficit)),
                  ref(float_in(name, "wetting_front_suction", wetting_front_suction)),
                  ref(float_in(name, "hydraulic_conductivity", hydraulic_conductivity)),
                  ref(float_in(name, "cumulative_infiltration_in", cumulative_infiltration_in)), ref(cum_out),
                  ref(float_in(name, "impervious_ratio", impervious_ratio)), ref(count_of(p)), addr(p), addr(e),
                  *st.args())
    result = GreenAmptResult(e, remaining.value, cum_out.value)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


BaseflowResult = namedtuple("BaseflowResult", "baseflow total_flow baseflow_at_end running_peak")


def baseflow_recession(interval_minutes, recession_constant, baseflow_at_start, threshold_ratio, running_peak,
                       threshold_flow, direct_runoff, *, undefined_as_nan=False):
    """Add a recession baseflow to a direct-runoff hydrograph.

    The baseflow decays by ``r = k^(-interval / 1440)`` per interval; once the total falls below the
    threshold, the total follows the recession from the previous total. Any flow unit. Ordinate 0 of a
    call is the start of the series. To continue a hydrograph in the next call, begin that call with
    this call's last ordinate, its ``baseflow_at_end`` and ``running_peak``.

    Parameters
    ----------
    interval_minutes : int
        Minutes between ordinates.
    recession_constant : float
        k, ratio of a flow to the flow one day later.
    baseflow_at_start : float
        Baseflow at the first ordinate.
    threshold_ratio : float
        Above 0: threshold = ratio x running peak; 0 or less: ``threshold_flow`` is the threshold.
    running_peak : float
        Peak of the total flow so far (ratio mode); 0 at the start of a hydrograph.
    threshold_flow : float
        Fixed threshold (flow mode).
    direct_runoff : array_like, shape (n,)
        Direct-runoff hydrograph.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    baseflow : ndarray, shape (n,)
    total_flow : ndarray, shape (n,)
        Baseflow + direct runoff, or the recession flow.
    baseflow_at_end : float
        Baseflow at the last ordinate.
    running_peak : float
        Peak of the total flow, to carry into the next call.

    Notes
    -----
    No status: an undefined direct-runoff ordinate makes it and every later ordinate undefined in
    both outputs.
    """
    name = "BASEFLOWRECESSION"
    q = array_in(name, "direct_runoff", direct_runoff, nan=undefined_as_nan)
    base = _out(q.shape[0])
    total = _out(q.shape[0])
    at_end = _c.ctypes.c_double(UNDEFINED)
    peak = float_in(name, "running_peak", running_peak)
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)),
                  ref(float_in(name, "recession_constant", recession_constant)),
                  ref(float_in(name, "baseflow_at_start", baseflow_at_start)), ref(at_end),
                  ref(float_in(name, "threshold_ratio", threshold_ratio)), ref(peak),
                  ref(float_in(name, "threshold_flow", threshold_flow)), ref(count_of(q)), addr(q), addr(base),
                  addr(total))
    return _finish(BaseflowResult(base, total, at_end.value, peak.value), undefined_as_nan)


HydrographDepthResult = namedtuple("HydrographDepthResult", "depth peak_flow time_of_peak")


def hydrograph_depth(interval_minutes, basin_area, flows, *, undefined_as_nan=False):
    """Volume of a hydrograph as a depth over its basin (trapezoidal rule), its peak and time of peak.

    Parameters
    ----------
    interval_minutes : int
        Minutes between ordinates.
    basin_area : float
        km2, above 0.
    flows : array_like, shape (n,), n >= 2
        Hydrograph, m3/s.
    undefined_as_nan : bool, optional
        Undefined depth and peak as NaN.

    Returns
    -------
    depth : float
        Runoff depth, mm.
    peak_flow : float
        The largest flow, m3/s.
    time_of_peak : int
        Minutes from the first ordinate to the first of equal largest flows
        (:data:`UNDEFINED_INT` if that does not fit 32 bits).

    Raises
    ------
    QuorvaleError
        ``HydrographDepth`` message 11 fewer than 2 ordinates, 12 an undefined flow, 13 area 0 or
        negative.
    """
    name = "HYDROGRAPHDEPTH"
    q = array_in(name, "flows", flows, nan=undefined_as_nan)
    depth = _c.ctypes.c_double(UNDEFINED)
    peak = _c.ctypes.c_double(UNDEFINED)
    tpeak = _c.ctypes.c_int32(UNDEFINED_INT)
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)),
                  ref(float_in(name, "basin_area", basin_area)), ref(count_of(q)), addr(q), ref(depth), ref(peak),
                  ref(tpeak), *st.args())
    result = HydrographDepthResult(depth.value, peak.value, tpeak.value)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


# ---- unit hydrographs ------------------------------------------------------------------------------------

ConvolutionResult = namedtuple("ConvolutionResult", "runoff carry_over_out")


def convolute_unitgraph(unit_hydrograph, excess, carry_over_in=None, *, undefined_as_nan=False):
    """Direct runoff from incremental excess by convolution with a unit hydrograph.

    Long series can be convolved in blocks that share one ordinate: the first ordinate of the next
    block is the last of this one, and ``carry_over_out[0]`` equals ``runoff[-1]``.

    Parameters
    ----------
    unit_hydrograph : array_like, shape (nu,), nu >= 1
        Unit hydrograph, flow per unit depth of excess (m3/s per mm); ordinate i is the response i
        intervals after the start of the excess interval.
    excess : array_like, shape (nx,), nx >= 1
        Incremental excess; ``excess[k]`` belongs to the interval ending at ordinate k, so
        ``excess[0]`` acts only through the carry-over of the previous block.
    carry_over_in : array_like, shape (nu,), optional
        Runoff owed to this block by earlier excess; zeros (the default) for the first block.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    runoff : ndarray, shape (nx,)
        Direct runoff (m3/s with a unit hydrograph in m3/s per mm).
    carry_over_out : ndarray, shape (nu,)
        Runoff owed to the next block.

    Notes
    -----
    An undefined excess makes every runoff and carry-over value it reaches undefined.
    """
    name = "CONVOLUTEUNITGRAPH"
    uh = array_in(name, "unit_hydrograph", unit_hydrograph, nan=undefined_as_nan)
    ex = array_in(name, "excess", excess, nan=undefined_as_nan)
    if carry_over_in is None:
        carry = _c.empty(uh.shape[0], fill=0.0)
    else:
        carry = array_in(name, "carry_over_in", carry_over_in, length=uh.shape[0],
                         why="one value per unit-hydrograph ordinate", nan=undefined_as_nan)
    carry_out = _c.empty(uh.shape[0])
    runoff = _c.empty(ex.shape[0])
    if uh.shape[0] < 1 or ex.shape[0] < 1:
        raise ValueError(f"{name}: unit_hydrograph and excess each need at least one value")
    routine(name)(ref(count_of(uh)), addr(uh), addr(carry), addr(carry_out), ref(count_of(ex)), addr(ex),
                  addr(runoff))
    return _finish(ConvolutionResult(runoff, carry_out), undefined_as_nan)


def _time_area(name, basin_shape, time_area):
    if time_area is None:
        if int(basin_shape) <= 0:
            raise ValueError(f"{name}: basin_shape {basin_shape} asks for the caller's time-area table; give it as "
                             f"time_area")
        return np.zeros(1), 0
    ta = array_in(name, "time_area", time_area)
    return ta, ta.shape[0]


def _unitgraph_size_default(interval_minutes, kind, first, second):
    # The routine's own estimate, with room for the trailing zero; the caller's array_size wins.
    try:
        with np.errstate(all="ignore"):
            n = unitgraph_size(interval_minutes, kind, first, second)
    except Exception:
        return 2
    return max(n, 1) + 2


def unitgraph_clark(interval_minutes, time_of_concentration, storage_coefficient, basin_area, basin_shape=1,
                    time_area=None, array_size=None, *, undefined_as_nan=False):
    """Clark unit hydrograph: a time-area curve translated to the outlet and attenuated by a linear reservoir.

    Parameters
    ----------
    interval_minutes : int
        Minutes per ordinate, > 0.
    time_of_concentration : float
        Tc, hours (raised to one interval when shorter).
    storage_coefficient : float
        R, hours (raised to half an interval when shorter).
    basin_area : float
        km2, > 0.
    basin_shape : int, optional
        1 (default): synthetic time-area curve; 0 or less: the caller's ``time_area`` table.
    time_area : array_like, shape (n,), optional
        Cumulative area at equal steps from 0 to Tc, any unit.
    array_size : int, optional
        Longest unit hydrograph wanted; by default the routine's own size estimate.
    undefined_as_nan : bool, optional
        Undefined ordinates as NaN.

    Returns
    -------
    unit_hydrograph : ndarray
        Ordinates, m3/s per mm, holding exactly 1 mm over the basin; one 0 follows the last ordinate
        when there is room.

    Warns
    -----
    QuorvaleWarning
        Message 1 Tc raised, 2 R raised, 9 volume below 0.97 mm before scaling.

    Raises
    ------
    QuorvaleError
        ``UnitgraphClark`` message 11 invalid interval, area, Tc or R, or a volume that cannot be scaled;
        12 array shorter than the time-area curve; 13 no time-area table; ``SynTimeAccumBasinArea``
        message 12 a basin shape above 1.
    """
    name = "UNITGRAPHCLARK"
    ta, n_ta = _time_area(name, basin_shape, time_area)
    if array_size is None:
        array_size = max(_unitgraph_size_default(interval_minutes, "CLARK", time_of_concentration,
                                                 storage_coefficient), n_ta + 2)
    size = int_in(name, "array_size", array_size)
    uh = _out(max(size.value, 1))
    count = _c.ctypes.c_int32(0)
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)),
                  ref(float_in(name, "time_of_concentration", time_of_concentration)),
                  ref(float_in(name, "storage_coefficient", storage_coefficient)),
                  ref(float_in(name, "basin_area", basin_area)), ref(int_in(name, "basin_shape", basin_shape)),
                  ref(_c.ctypes.c_int32(n_ta)), addr(ta), ref(size), ref(count), addr(uh), *st.args())
    result = uh[:max(count.value, 0)]
    st.report(results=result)
    return _nan(result, undefined_as_nan)


def unitgraph_scs(interval_minutes, lag, basin_area, array_size=None, *, undefined_as_nan=False):
    """SCS unit hydrograph scaled from the SCS dimensionless unit hydrograph by the subbasin lag.

    Parameters
    ----------
    interval_minutes : int
        Minutes per ordinate, > 0.
    lag : float
        Subbasin lag, hours.
    basin_area : float
        km2, > 0.
    array_size : int, optional
        Longest unit hydrograph wanted; by default the routine's own size estimate.
    undefined_as_nan : bool, optional
        Undefined ordinates as NaN.

    Returns
    -------
    unit_hydrograph : ndarray
        Ordinates, m3/s per mm, holding exactly 1 mm over the basin; ordinate i is the response i
        intervals after the start of the excess interval.

    Warns
    -----
    QuorvaleWarning
        Message 4 interval above 0.29 x lag, 5 truncated to the array, 9 volume below 0.97 mm before
        scaling.

    Raises
    ------
    QuorvaleError
        ``UnitgraphSCS`` message 11: invalid interval, lag or area, or a volume that cannot be scaled.
    """
    name = "UNITGRAPHSCS"
    if array_size is None:
        array_size = _unitgraph_size_default(interval_minutes, "SCS", lag, 0.0)
    size = int_in(name, "array_size", array_size)
    uh = _out(max(size.value, 1))
    count = _c.ctypes.c_int32(0)
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)), ref(float_in(name, "lag", lag)),
                  ref(float_in(name, "basin_area", basin_area)), ref(size), ref(count), addr(uh), *st.args())
    result = uh[:max(count.value, 0)]
    st.report(results=result)
    return _nan(result, undefined_as_nan)


SnyderResult = namedtuple("SnyderResult", "unit_hydrograph time_of_concentration storage_coefficient")


def unitgraph_snyder(interval_minutes, snyder_lag, snyder_cp, basin_area, basin_shape=1, time_area=None,
                     array_size=None, *, undefined_as_nan=False):
    """Snyder unit hydrograph: a Clark unit hydrograph whose Tc and R are fitted to Snyder's lag and Cp.

    At most 30 passes, until the Clark unit hydrograph shows Snyder's lag and Cp within one per cent.

    Parameters
    ----------
    interval_minutes : int
        Minutes per ordinate, > 0.
    snyder_lag : float
        Snyder's standard lag, hours.
    snyder_cp : float
        Peaking coefficient, > 0.
    basin_area : float
        km2, > 0.
    basin_shape, time_area
        The time-area curve, as for :func:`unitgraph_clark`.
    array_size : int, optional
        Longest unit hydrograph wanted; by default the routine's own size estimate.
    undefined_as_nan : bool, optional
        Undefined values as NaN.

    Returns
    -------
    unit_hydrograph : ndarray
        Ordinates of the last Clark pass, m3/s per mm, holding exactly 1 mm.
    time_of_concentration : float
        Fitted Clark Tc, hours.
    storage_coefficient : float
        Fitted Clark R, hours.

    Warns
    -----
    QuorvaleWarning
        Message 6 no agreement after 30 passes; else the warnings of the last Clark pass.

    Raises
    ------
    QuorvaleError
        ``UnitgraphSnyder`` message 14 Cp <= 0, or the errors of the last Clark pass.
    """
    name = "UNITGRAPHSNYDER"
    ta, n_ta = _time_area(name, basin_shape, time_area)
    if array_size is None:
        array_size = max(_unitgraph_size_default(interval_minutes, "SNYDER", snyder_lag, snyder_cp), n_ta + 2)
    size = int_in(name, "array_size", array_size)
    uh = _out(max(size.value, 1))
    count = _c.ctypes.c_int32(0)
    tc = _c.ctypes.c_double(UNDEFINED)
    r = _c.ctypes.c_double(UNDEFINED)
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)),
                  ref(float_in(name, "snyder_lag", snyder_lag)), ref(float_in(name, "snyder_cp", snyder_cp)),
                  ref(float_in(name, "basin_area", basin_area)), ref(int_in(name, "basin_shape", basin_shape)),
                  ref(_c.ctypes.c_int32(n_ta)), addr(ta), ref(size), ref(count), addr(uh), ref(tc), ref(r),
                  *st.args())
    result = SnyderResult(uh[:max(count.value, 0)], tc.value, r.value)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


def unitgraph_size(interval_minutes, unitgraph_type, first_parameter, second_parameter=0.0):
    """Estimated number of ordinates of a unit hydrograph.

    Parameters
    ----------
    interval_minutes : int
        Minutes per ordinate, > 0.
    unitgraph_type : str
        ``"CLARK"``, ``"SNYDER"`` or ``"SCS"`` (upper case).
    first_parameter : float
        CLARK: Tc, hours; SNYDER: lag, hours; SCS: lag, hours.
    second_parameter : float, optional
        CLARK: R, hours; SNYDER: Cp; SCS: not used.

    Returns
    -------
    ordinate_count : int
        Estimated length.

    Raises
    ------
    QuorvaleError
        ``UnitgraphSize`` message 11 unknown type, 12 CLARK with R <= 0, 13 interval <= 0 or parameters
        from which no length can be estimated.
    """
    name = "UNITGRAPHSIZE"
    kind, kind_len = text_in(name, "unitgraph_type", unitgraph_type)
    count = _c.ctypes.c_int32(UNDEFINED_INT)
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)), kind, kind_len,
                  ref(float_in(name, "first_parameter", first_parameter)),
                  ref(float_in(name, "second_parameter", second_parameter)), ref(count), *st.args())
    st.report(results=count.value)
    return count.value


# ---- channel hydraulics ----------------------------------------------------------------------------------

_SECTION_DOC = """stations : array_like, shape (8,)
        Stations of the eight points, m, moving away from point 1 without turning back.
    elevations : array_like, shape (8,)
        Elevations of the eight points, m; points 3 and 6 are the bank points.
    mannings_n : array_like, shape (3,)
        Manning's n of the left overbank, main channel and right overbank."""


def _section(name, stations, elevations, mannings_n):
    return (array_in(name, "stations", stations, length=8, why="an eight-point section"),
            array_in(name, "elevations", elevations, length=8, why="an eight-point section"),
            array_in(name, "mannings_n", mannings_n, length=3, why="left overbank, main channel, right overbank"))


ConveyanceResult = namedtuple("ConveyanceResult", "flow_area conveyance top_width")
FlowResult = namedtuple("FlowResult", "flow flow_area top_width celerity")
DepthResult = namedtuple("DepthResult", "depth flow_area top_width celerity")


def conveyance_8point(water_surface_elevation, stations, elevations, mannings_n, *, undefined_as_nan=False):
    """Flow area, conveyance and top width of an eight-point section at a water-surface elevation.

    Manning's formula with a unit coefficient of 1: ``K = A R^(2/3) / n``, so lengths in metres give
    flows in m3/s with ``Q = K sqrt(S)``.

    Parameters
    ----------
    water_surface_elevation : float
        m.
    {section}
    undefined_as_nan : bool, optional
        Undefined results as NaN.

    Returns
    -------
    flow_area : float
        m2.
    conveyance : float
        K, m3/s.
    top_width : float
        m.

    Raises
    ------
    QuorvaleError
        Message 12 stations out of order; 11 a wet subsection with n <= 0.
    """
    name = "CONVEYANCE8POINT"
    s, e, n = _section(name, stations, elevations, mannings_n)
    area, k, width = (_c.ctypes.c_double(UNDEFINED) for _ in range(3))
    st = _c.Status()
    routine(name)(ref(float_in(name, "water_surface_elevation", water_surface_elevation)), addr(s), addr(e),
                  addr(n), ref(area), ref(k), ref(width), *st.args())
    result = ConveyanceResult(area.value, k.value, width.value)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


def channel_flow_8point(slope, stations, elevations, mannings_n, depth, *, undefined_as_nan=False):
    """Normal flow of an eight-point section at a depth above the invert.

    Parameters
    ----------
    slope : float
        Bed slope, m/m, >= 0.
    {section}
    depth : float
        Depth above the invert (the lowest elevation), m; 0 or less gives zeros.
    undefined_as_nan : bool, optional
        Undefined results as NaN.

    Returns
    -------
    flow : float
        Normal flow, m3/s.
    flow_area : float
        m2.
    top_width : float
        m.
    celerity : float
        Wave celerity dQ/dA, m/s.

    Raises
    ------
    QuorvaleError
        Message 13 slope < 0; a conveyance failure as :func:`conveyance_8point` reports it.
    """
    name = "CHANNELFLOW8POINT"
    s, e, n = _section(name, stations, elevations, mannings_n)
    q, area, width, c = (_c.ctypes.c_double(UNDEFINED) for _ in range(4))
    st = _c.Status()
    routine(name)(ref(float_in(name, "slope", slope)), addr(s), addr(e), addr(n), ref(float_in(name, "depth", depth)),
                  ref(q), ref(area), ref(width), ref(c), *st.args())
    result = FlowResult(q.value, area.value, width.value, c.value)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


def channel_depth_8point(slope, stations, elevations, mannings_n, flow, first_depth_estimate=0.0, *,
                         undefined_as_nan=False):
    """Normal depth of an eight-point section for a flow.

    Parameters
    ----------
    slope : float
        Bed slope, m/m, > 0.
    {section}
    flow : float
        m3/s; 0 or less gives zeros.
    first_depth_estimate : float, optional
        m; 0 or less (default) lets the routine choose.
    undefined_as_nan : bool, optional
        Undefined results as NaN.

    Returns
    -------
    depth : float
        Normal depth above the invert, m.
    flow_area : float
        m2.
    top_width : float
        m.
    celerity : float
        Wave celerity, m/s.

    Warns
    -----
    QuorvaleWarning
        Message 1: not converged in 20 passes, the last estimate returned.

    Raises
    ------
    QuorvaleError
        Message 13 slope <= 0; 11 an n <= 0.
    """
    name = "CHANNELDEPTH8POINT"
    s, e, n = _section(name, stations, elevations, mannings_n)
    d, area, width, c = (_c.ctypes.c_double(UNDEFINED) for _ in range(4))
    st = _c.Status()
    routine(name)(ref(float_in(name, "slope", slope)), addr(s), addr(e), addr(n), ref(float_in(name, "flow", flow)),
                  ref(float_in(name, "first_depth_estimate", first_depth_estimate)), ref(d), ref(area), ref(width),
                  ref(c), *st.args())
    result = DepthResult(d.value, area.value, width.value, c.value)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


for _f in (conveyance_8point, channel_flow_8point, channel_depth_8point):
    _f.__doc__ = _f.__doc__.replace("{section}", _SECTION_DOC)


def channel_depth_circle(slope, mannings_n, diameter, flow, *, undefined_as_nan=False):
    """Normal depth of a part-full circular conduit.

    Parameters
    ----------
    slope : float
        Bed slope, m/m, > 0.
    mannings_n : float
        Manning's n, > 0.
    diameter : float
        m, > 0.
    flow : float
        m3/s.
    undefined_as_nan : bool, optional
        Undefined results as NaN.

    Returns
    -------
    depth : float
        m.
    flow_area : float
        m2 (``Q = alpha A^1.25``).
    top_width : float
        m.
    celerity : float
        m/s.

    Warns
    -----
    QuorvaleWarning
        Message 2 area above 0.65 D^2, depth held at 0.771 D; 1 not converged in 20 steps.

    Raises
    ------
    QuorvaleError
        Message 11, 12, 13: n, diameter, slope <= 0.
    """
    name = "CHANNELDEPTHCIRCLE"
    d, area, width, c = (_c.ctypes.c_double(UNDEFINED) for _ in range(4))
    st = _c.Status()
    routine(name)(ref(float_in(name, "slope", slope)), ref(float_in(name, "mannings_n", mannings_n)),
                  ref(float_in(name, "diameter", diameter)), ref(float_in(name, "flow", flow)), ref(d), ref(area),
                  ref(width), ref(c), *st.args())
    result = DepthResult(d.value, area.value, width.value, c.value)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


def channel_depth_prism(slope, mannings_n, bottom_width, side_slope, flow, first_depth_estimate=0.0, *,
                        undefined_as_nan=False):
    """Normal depth of a trapezoidal channel (z = 0 a rectangle).

    Parameters
    ----------
    slope : float
        Bed slope, m/m, > 0.
    mannings_n : float
        Manning's n, > 0.
    bottom_width : float
        m.
    side_slope : float
        z, horizontal per unit rise, >= 0.
    flow : float
        m3/s; 0 or less gives zeros and a top width equal to the bottom width.
    first_depth_estimate : float, optional
        m; 0 or less (default) lets the routine choose.
    undefined_as_nan : bool, optional
        Undefined results as NaN.

    Returns
    -------
    depth : float
        m.
    flow_area : float
        m2.
    top_width : float
        m.
    celerity : float
        m/s.

    Warns
    -----
    QuorvaleWarning
        Message 1: not converged in 20 steps.

    Raises
    ------
    QuorvaleError
        Message 11 n <= 0; 12 z < 0; 13 slope <= 0.
    """
    name = "CHANNELDEPTHPRISM"
    d, area, width, c = (_c.ctypes.c_double(UNDEFINED) for _ in range(4))
    st = _c.Status()
    routine(name)(ref(float_in(name, "slope", slope)), ref(float_in(name, "mannings_n", mannings_n)),
                  ref(float_in(name, "bottom_width", bottom_width)), ref(float_in(name, "side_slope", side_slope)),
                  ref(float_in(name, "flow", flow)), ref(float_in(name, "first_depth_estimate", first_depth_estimate)),
                  ref(d), ref(area), ref(width), ref(c), *st.args())
    result = DepthResult(d.value, area.value, width.value, c.value)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


def reservoir_capacity(elevations, surface_areas, *, undefined_as_nan=False):
    """Storage below each elevation of a reservoir from its surface areas (conic-frustum formula).

    Parameters
    ----------
    elevations : array_like, shape (n,)
        Elevations, lowest first (length unit L).
    surface_areas : array_like, shape (n,)
        Surface area at each elevation (L^2).
    undefined_as_nan : bool, optional
        Undefined capacities as NaN.

    Returns
    -------
    capacities : ndarray, shape (n,)
        Storage below each elevation (L^3); ``capacities[0] = 0``.

    Raises
    ------
    QuorvaleError
        Message 11: a negative area; capacities are undefined at rising points from there on.
    """
    name = "RESERVOIRCAPACITY"
    e = array_in(name, "elevations", elevations)
    a = array_in(name, "surface_areas", surface_areas, length=e.shape[0], why="one area per elevation")
    cap = _out(e.shape[0])
    st = _c.Status()
    routine(name)(ref(count_of(e)), addr(e), addr(a), addr(cap), *st.args())
    st.report(results=cap)
    return _nan(cap, undefined_as_nan)


# ---- routing ---------------------------------------------------------------------------------------------

def _sub_reaches(name, initial_outflows, sub_reach_count, nan):
    if sub_reach_count is None:
        values = array_in(name, "initial_outflows", np.atleast_1d(np.asarray(initial_outflows, dtype=np.float64)),
                          nan=nan)
        return values
    count = int_in(name, "sub_reach_count", sub_reach_count).value
    given = np.asarray(initial_outflows, dtype=np.float64)
    if given.ndim == 0:
        # One flow for every sub-reach.
        return array_in(name, "initial_outflows", np.full(max(count, 0), float(given)), nan=nan)
    return array_in(name, "initial_outflows", given, length=count, why=f"one per sub-reach, sub_reach_count={count}",
                    nan=nan)


RoutingResult = namedtuple("RoutingResult", "outflow final_outflows")


def route_muskingum(interval_minutes, k_hours, x, initial_outflows, inflow, *, sub_reach_count=None,
                    undefined_as_nan=False):
    """Route a hydrograph through a reach by the Muskingum method.

    The reach is split into ``sub_reach_count`` equal sub-reaches of storage constant
    ``k_hours / sub_reach_count`` each, routed one after the other.

    Parameters
    ----------
    interval_minutes : int
        Minutes between ordinates of the hydrograph, > 0.
    k_hours : float
        Storage constant K of the whole reach, hours, > 0.
    x : float
        Weighting factor, 0 to 0.5.
    initial_outflows : array_like, shape (N,), or float
        Outflow of each sub-reach at the first ordinate, in the flow unit of the inflow (m3/s, cfs,
        ...). Its length is the number of sub-reaches N; a single number with ``sub_reach_count``
        starts every sub-reach at that flow.
    inflow : array_like, shape (n,)
        Upstream hydrograph, one flow per ordinate, ``interval_minutes`` apart.
    sub_reach_count : int, optional
        N >= 1, keyword only; by default the length of ``initial_outflows``.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    outflow : ndarray, shape (n,)
        Routed hydrograph at the downstream end, same flow unit, same ordinates as ``inflow``.
    final_outflows : ndarray, shape (N,)
        Outflow of each sub-reach at the last ordinate: the ``initial_outflows`` of a next block.

    Warns
    -----
    QuorvaleWarning
        ``RouteMuskingum`` message 1: unstable coefficients (the outflow is still computed).

    Raises
    ------
    QuorvaleError
        ``RouteMuskingum`` message 12: invalid K, x, N or interval.
    ValueError
        ``initial_outflows`` does not have ``sub_reach_count`` values.

    Examples
    --------
    >>> import quorvale
    >>> r = quorvale.route_muskingum(60, k_hours=2.0, x=0.2, initial_outflows=[10.0],
    ...                              inflow=[10, 30, 60, 40, 20, 10])
    >>> r.outflow.shape
    (6,)
    """
    name = "ROUTEMUSKINGUM"
    q_in = array_in(name, "inflow", inflow, nan=undefined_as_nan)
    init = _sub_reaches(name, initial_outflows, sub_reach_count, undefined_as_nan)
    final = _c.empty(init.shape[0])
    out = _c.empty(q_in.shape[0])
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)), ref(float_in(name, "k_hours", k_hours)),
                  ref(float_in(name, "x", x)), ref(count_of(init)), addr(init), addr(final), ref(count_of(q_in)),
                  addr(q_in), addr(out), *st.args())
    result = RoutingResult(out, final)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


def route_puls_channel(interval_minutes, table_storage, table_outflow, initial_outflows, inflow, *,
                       sub_reach_count=None, undefined_as_nan=False):
    """Route a hydrograph through a channel reach by the modified Puls (storage-indication) method.

    The reach is split into ``sub_reach_count`` equal sub-reaches, each holding 1 / N of the table's
    storage.

    Parameters
    ----------
    interval_minutes : int
        Minutes between ordinates.
    table_storage : array_like, shape (NT,)
        Storage of the whole reach at each row of the storage-outflow table (lowest level first),
        flow unit x seconds (m3 with m3/s).
    table_outflow : array_like, shape (NT,)
        Outflow at each row.
    initial_outflows : array_like, shape (N,), or float
        Outflow of each sub-reach at the first ordinate (see :func:`route_muskingum`).
    inflow : array_like, shape (NP,)
        Upstream hydrograph.
    sub_reach_count : int, optional
        N, keyword only; by default the length of ``initial_outflows``.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    outflow : ndarray, shape (NP,)
        Routed hydrograph.
    final_outflows : ndarray, shape (N,)
        Outflow of each sub-reach at the last ordinate.

    Raises
    ------
    QuorvaleError
        Message 11 no memory; 12 a table look-up failed (a value outside the table); routing goes on,
        and ``error.results`` holds the routed hydrograph.
    """
    name = "ROUTEPULSCHANNEL"
    ts = array_in(name, "table_storage", table_storage)
    to = array_in(name, "table_outflow", table_outflow, length=ts.shape[0], why="one outflow per storage row")
    q_in = array_in(name, "inflow", inflow, nan=undefined_as_nan)
    init = _sub_reaches(name, initial_outflows, sub_reach_count, undefined_as_nan)
    final = _out(init.shape[0])
    out = _c.empty(q_in.shape[0])
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)), ref(count_of(ts)), addr(ts), addr(to),
                  ref(count_of(init)), addr(init), addr(final), ref(count_of(q_in)), addr(q_in), addr(out),
                  *st.args())
    result = RoutingResult(out, final)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


ReservoirResult = namedtuple("ReservoirResult", "outflow storage")


def route_puls_reservoir(interval_minutes, table_storage, table_outflow, initial_storage, inflow, *,
                         undefined_as_nan=False):
    """Route a hydrograph through a reservoir by the modified Puls method.

    Parameters
    ----------
    interval_minutes : int
        Minutes between ordinates.
    table_storage : array_like, shape (NT,)
        Storage at each row of the storage-outflow table, flow unit x seconds (m3 with m3/s).
    table_outflow : array_like, shape (NT,)
        Outflow at each row.
    initial_storage : float
        Storage at the first ordinate, in the table's storage unit.
    inflow : array_like, shape (NP,)
        Inflow hydrograph.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    outflow : ndarray, shape (NP,)
        Outflow hydrograph.
    storage : ndarray, shape (NP,)
        Storage hydrograph, in the table's storage unit.

    Raises
    ------
    QuorvaleError
        As :func:`route_puls_channel`.
    """
    name = "ROUTEPULSRESERVOIR"
    ts = array_in(name, "table_storage", table_storage)
    to = array_in(name, "table_outflow", table_outflow, length=ts.shape[0], why="one outflow per storage row")
    q_in = array_in(name, "inflow", inflow, nan=undefined_as_nan)
    out = _c.empty(q_in.shape[0])
    storage = _c.empty(q_in.shape[0])
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)), ref(count_of(ts)), addr(ts), addr(to),
                  ref(float_in(name, "initial_storage", initial_storage)), ref(count_of(q_in)), addr(q_in),
                  addr(out), addr(storage), *st.args())
    result = ReservoirResult(out, storage)
    st.report(results=result)
    return _finish(result, undefined_as_nan)


KinematicWaveResult = namedtuple(
    "KinematicWaveResult",
    "outflow end_profile smallest_step_seconds distance_step peak_outflow time_of_peak_minutes largest_celerity "
    "initial_storage final_storage inflow_volume outflow_volume")


def route_kinematic_wave(interval_minutes, reach_length, slope, mannings_n, shape_code, width, side_slope,
                         minimum_steps, profile_grid, initial_profile, inflow, lateral_inflow=None, *,
                         undefined_as_nan=False):
    """Route a hydrograph through one channel reach by the kinematic wave, ``Q = alpha A^m``.

    SI units, Manning's coefficient 1. The hydrographs are regular series on one interval, ordinate 0
    at time 0; the routed period ends at ``(len(inflow) - 1) * interval_minutes``.

    Parameters
    ----------
    interval_minutes : int
        Data interval, minutes, > 0.
    reach_length : float
        m, > 0.
    slope : float
        Bed slope, m/m, > 0.
    mannings_n : float
        Manning's n, > 0.
    shape_code : str
        First 4 characters: ``"CIRC"`` circular conduit (``width`` is the diameter), ``"DEEP"`` deep
        rectangle (with ``side_slope`` <= 0), any other a trapezoid, a triangle (``width`` <= 0) or a
        wide rectangle (``side_slope`` <= 0).
    width : float
        Bottom width or diameter, m.
    side_slope : float
        Horizontal per vertical.
    minimum_steps : int
        Smallest number of distance steps.
    profile_grid : bool
        The grid nodes are the profile positions (with more than one profile value).
    initial_profile : array_like, shape (nInit,), nInit >= 1
        Discharges along the reach at the start, upstream to downstream, m3/s.
    inflow : array_like, shape (nIn,)
        Upstream inflow, m3/s.
    lateral_inflow : array_like, shape (nIn,), optional
        Lateral inflow, m3/s per metre of reach; zeros by default.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    outflow : ndarray, shape (nIn,)
        Outflow, m3/s.
    end_profile : ndarray, shape (nInit,)
        Discharges at the profile positions at the end of the period, m3/s.
    smallest_step_seconds : float
    distance_step : float
        m.
    peak_outflow : float
        m3/s.
    time_of_peak_minutes : float
    largest_celerity : float
        m/s.
    initial_storage, final_storage, inflow_volume, outflow_volume : float
        m3.

    Warns
    -----
    QuorvaleWarning
        Message 1 no flow to route (outflow 0), 2 to 5 time-step or check warnings of the router.

    Raises
    ------
    QuorvaleError
        Message 11 no memory, 12 interval <= 0, 13 no flow reaches the grid, 14 too many routing steps,
        15 slope, n, diameter, width, length or nInit zero or negative.
    """
    name = "ROUTEKINEMATICWAVE"
    nan = undefined_as_nan
    code, code_len = text_in(name, "shape_code", shape_code)
    prof = array_in(name, "initial_profile", initial_profile, nan=nan)
    q_in = array_in(name, "inflow", inflow, nan=nan)
    if lateral_inflow is None:
        lat = _c.empty(q_in.shape[0], fill=0.0)
    else:
        lat = array_in(name, "lateral_inflow", lateral_inflow, length=q_in.shape[0], why="one per inflow ordinate",
                       nan=nan)
    end = _out(prof.shape[0])
    out = _c.empty(q_in.shape[0])
    scalars = [_c.ctypes.c_double(UNDEFINED) for _ in range(9)]
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)),
                  ref(float_in(name, "reach_length", reach_length)), ref(float_in(name, "slope", slope)),
                  ref(float_in(name, "mannings_n", mannings_n)), code, code_len, ref(float_in(name, "width", width)),
                  ref(float_in(name, "side_slope", side_slope)), ref(int_in(name, "minimum_steps", minimum_steps)),
                  ref(count_of(prof)), ref(logical_in(profile_grid)), addr(prof), addr(end), ref(count_of(q_in)),
                  addr(q_in), addr(lat), addr(out), *(ref(s) for s in scalars), *st.args())
    result = KinematicWaveResult(out, end, *(s.value for s in scalars))
    st.report(results=result)
    return _finish(result, nan)


RunoffTransformResult = namedtuple(
    "RunoffTransformResult", "outflow element_table combined_excess total_area end_profiles summary volumes")

ELEMENT_TABLE_ROWS = 16
ELEMENTS = 5


def _shape_codes(name, shape_codes):
    if isinstance(shape_codes, (str, bytes)):
        codes = shape_codes if isinstance(shape_codes, str) else shape_codes.decode("ascii")
        if len(codes) > 20:
            raise ValueError(f"{name}: shape_codes is {len(codes)} characters; five 4-character codes make 20")
        return codes.ljust(20)
    codes = list(shape_codes)
    if len(codes) > ELEMENTS:
        raise ValueError(f"{name}: shape_codes has {len(codes)} codes; there are at most 5 elements")
    for c in codes:
        if len(c) > 4:
            raise ValueError(f"{name}: shape code {c!r} is longer than 4 characters")
    return "".join(c.ljust(4) for c in codes).ljust(20)


def kwave_runoff_transform(interval_minutes, subbasin_area, element_count, element_table, shape_codes,
                           muskingum_cunge, stations, elevations, section_mannings_n, excess_plane_1, excess_plane_2,
                           upstream_switch, upstream_area, initial_counts, profile_grid, initial_profiles,
                           upstream_hydrograph, *, undefined_as_nan=False):
    """Kinematic-wave runoff transform of a subbasin.

    Two overland flow planes drain into a collector channel, an optional second collector follows, and
    the last channel (the main channel) carries the runoff, and an optional upstream hydrograph, to the
    outlet.

    Parameters
    ----------
    interval_minutes : int
        Data interval, minutes, > 0.
    subbasin_area : float
        km2.
    element_count : int
        nElem, 3 to 5: planes 1 and 2, channels 3 to nElem.
    element_table : array_like, shape (16, 5) or (80,)
        Row r, element e at ``[r - 1, e - 1]`` (element fastest when flat). Rows 1-7 are inputs
        (length m, slope, Manning's n, plane share % / channel drainage area km2, smallest number of
        steps, width m, side slope); rows 8-16 are filled with results (last plane outflow, alpha, m,
        smallest step min, distance step m, peak m3/s, time of peak min, runoff depth mm, largest
        celerity m/s). Not changed; the filled table is returned.
    shape_codes : sequence of str, or str
        Up to five 4-character channel shape codes, one per element (or the 20 characters packed).
    muskingum_cunge : bool
        Channels by Muskingum-Cunge instead of the kinematic wave.
    stations, elevations, section_mannings_n : array_like, shapes (8,), (8,), (3,), or None
        Eight-point section of the main channel, used with ``muskingum_cunge`` and the main channel's
        code ``"8PNT"``; None for zeros.
    excess_plane_1, excess_plane_2 : array_like, shape (nEx,)
        Rainfall excess on each plane, mm per interval.
    upstream_switch : bool
        ``upstream_hydrograph`` enters the main channel.
    upstream_area : float
        km2 drained by the upstream hydrograph.
    initial_counts : array_like of int, shape (5,)
        nInit of each element, >= 1 for elements 1 to nElem.
    profile_grid : bool
        Grid nodes at the profile positions.
    initial_profiles : array_like, shape (M, 5) or (5 M,)
        Initial profiles, m3/s, element fastest; M >= the largest nInit of elements 1..nElem.
    upstream_hydrograph : array_like, shape (nIn,)
        m3/s; its length sets the number of outflow ordinates.
    undefined_as_nan : bool, optional
        Undefined values as NaN both ways.

    Returns
    -------
    outflow : ndarray, shape (nIn,)
        m3/s at the outlet.
    element_table : ndarray, shape as given
        The table with rows 8-16 filled.
    combined_excess : ndarray, shape (nEx,)
        Share-weighted excess, mm per interval ([0] is 0, not written).
    total_area : float
        km2.
    end_profiles : ndarray, shape as ``initial_profiles``
        Profiles at the end of the period.
    summary : ndarray, shape (4,)
        Interval (min), peak outflow (m3/s), time of peak (min), runoff depth (mm).
    volumes : ndarray, shape (5,)
        Upstream, excess and outflow volumes, storage change (m3), continuity error (%).

    Warns
    -----
    QuorvaleWarning
        Message 1 no excess or no flow in a channel, 2 to 5 router warnings, 6 combined plane hydrograph
        truncated.

    Raises
    ------
    QuorvaleError
        Message 11 no memory, 12 interval <= 0, 13 excess undefined or no runoff, 14 too many routing
        steps, 15 invalid plane or channel data, element count or nInit; or the error of a
        Muskingum-Cunge channel.
    """
    name = "KWAVERUNOFFTRANSFORM"
    nan = undefined_as_nan
    given_table = np.asarray(element_table, dtype=np.float64)
    if given_table.size != ELEMENT_TABLE_ROWS * ELEMENTS:
        raise ValueError(f"{name}: element_table has {given_table.size} values; it must have 80 (16 rows x 5 "
                         f"elements)")
    if given_table.ndim == 2 and given_table.shape != (ELEMENT_TABLE_ROWS, ELEMENTS):
        raise ValueError(f"{name}: element_table has shape {given_table.shape}; it must be (16, 5), rows by "
                         f"elements")
    table = np.array(given_table.reshape(-1), dtype=np.float64, copy=True)
    codes, _ = text_in(name, "shape_codes", _shape_codes(name, shape_codes))
    sections = []
    for arg, value, n in (("stations", stations, 8), ("elevations", elevations, 8),
                          ("section_mannings_n", section_mannings_n, 3)):
        sections.append(np.zeros(n) if value is None else array_in(name, arg, value, length=n,
                                                                   why="an eight-point section"))
    e1 = array_in(name, "excess_plane_1", excess_plane_1, nan=nan)
    e2 = array_in(name, "excess_plane_2", excess_plane_2, length=e1.shape[0], why="the same intervals as plane 1",
                  nan=nan)
    counts = array_in(name, "initial_counts", initial_counts, length=ELEMENTS, why="one per element", dtype=np.int32)
    given_profiles = np.asarray(initial_profiles, dtype=np.float64)
    if given_profiles.ndim == 2 and given_profiles.shape[1] != ELEMENTS:
        raise ValueError(f"{name}: initial_profiles has shape {given_profiles.shape}; it must be (M, 5), element "
                         f"fastest")
    profiles = array_in(name, "initial_profiles", given_profiles.reshape(-1), nan=nan)
    if profiles.shape[0] % ELEMENTS:
        raise ValueError(f"{name}: initial_profiles has {profiles.shape[0]} values; it must be 5 x M")
    ne = int_in(name, "element_count", element_count)
    longest = int(counts[:max(min(ne.value, ELEMENTS), 0)].max(initial=0))
    if profiles.shape[0] < ELEMENTS * longest:
        raise ValueError(f"{name}: initial_profiles holds {profiles.shape[0] // ELEMENTS} values per element; "
                         f"initial_counts asks for {longest}")
    up = array_in(name, "upstream_hydrograph", upstream_hydrograph, nan=nan)
    combined = _c.empty(e1.shape[0], fill=0.0)
    end = _out(profiles.shape[0])
    out = _c.empty(up.shape[0])
    total_area = _c.ctypes.c_double(UNDEFINED)
    summary = _out(4)
    volumes = _out(5)
    st = _c.Status()
    routine(name)(ref(int_in(name, "interval_minutes", interval_minutes)),
                  ref(float_in(name, "subbasin_area", subbasin_area)), ref(ne), addr(table), codes, 20,
                  ref(logical_in(muskingum_cunge)), addr(sections[0]), addr(sections[1]), addr(sections[2]),
                  ref(count_of(e1)), addr(e1), addr(e2), addr(combined), ref(logical_in(upstream_switch)),
                  ref(float_in(name, "upstream_area", upstream_area)), ref(total_area), addr(counts),
                  ref(logical_in(profile_grid)), addr(profiles), addr(end), ref(count_of(up)), addr(up), addr(out),
                  addr(summary), addr(volumes), *st.args())
    result = RunoffTransformResult(out, table.reshape(given_table.shape), combined, total_area.value,
                                   end.reshape(given_profiles.shape) if given_profiles.ndim == 2 else end, summary,
                                   volumes)
    st.report(results=result)
    return _finish(result, nan)


# ---- units and geodesy -----------------------------------------------------------------------------------

def _convert(name, values, from_unit, to_unit, dtype, direction):
    v = array_in(name, "values", values, dtype=dtype)
    v = _c.empty(v.shape[0], dtype=dtype) if v.shape[0] == 0 else v.copy()
    f, f_len = text_in(name, "from_unit", from_unit)
    t, t_len = text_in(name, "to_unit", to_unit)
    converted = _c.ctypes.c_int32(0)
    routine(name)(addr(v), ref(count_of(v)), f, f_len, t, t_len, ref(converted))
    if not converted.value:
        raise ValueError(f"{name}: no conversion from {from_unit!r} to {to_unit!r}; this routine converts {direction}")
    return v


_CONVERT_DOC = """Convert values from {frm} unit to {to} unit, {precision} precision.

    Parameters
    ----------
    values : array_like, shape (n,)
        Values in ``from_unit``; not changed.
    from_unit : str
        Code of the {frm} unit the values are in, such as {frm_codes}.
    to_unit : str
        Code of the {to} unit wanted, such as {to_codes}.

    Returns
    -------
    values : ndarray of {dtype}, shape (n,)
        The converted values.{single}

    Raises
    ------
    ValueError
        The pair of units is not one the routine converts (the values would be left as they were).

    Notes
    -----
    Values at or above {limit} are left unchanged.
    """

_ENGLISH_CODES = '``"INCHES"``, ``"SQ_MI"``, ``"AC_FT"``, ``"DEG_F"``'
_METRIC_CODES = '``"MM"``, ``"SQ_KM"``, ``"M3"``, ``"DEG_C"``'


def convert_english_single_to_metric(values, from_unit, to_unit):
    return _convert("CONVERTENGLISHSINGLETOMETRIC", values, from_unit, to_unit, np.float32,
                    "from an English unit to a metric one")


def convert_metric_single_to_english(values, from_unit, to_unit):
    return _convert("CONVERTMETRICSINGLETOENGLISH", values, from_unit, to_unit, np.float32,
                    "from a metric unit to an English one")


def convert_english_double_to_metric(values, from_unit, to_unit):
    return _convert("CONVERTENGLISHDOUBLETOMETRIC", values, from_unit, to_unit, np.float64,
                    "from an English unit to a metric one")


def convert_metric_double_to_english(values, from_unit, to_unit):
    return _convert("CONVERTMETRICDOUBLETOENGLISH", values, from_unit, to_unit, np.float64,
                    "from a metric unit to an English one")


for _f, _frm, _to, _prec in ((convert_english_single_to_metric, "an English", "a metric", "single"),
                             (convert_metric_single_to_english, "a metric", "an English", "single"),
                             (convert_english_double_to_metric, "an English", "a metric", "double"),
                             (convert_metric_double_to_english, "a metric", "an English", "double")):
    _english_first = _frm == "an English"
    _f.__doc__ = _CONVERT_DOC.format(
        frm=_frm, to=_to, precision=_prec, dtype="float32" if _prec == "single" else "float64",
        frm_codes=_ENGLISH_CODES if _english_first else _METRIC_CODES,
        to_codes=_METRIC_CODES if _english_first else _ENGLISH_CODES,
        single=" Computed in double and rounded to single." if _prec == "single" else "",
        limit="3.402823E38" if _prec == "single" else "1.79769313486231E308")


def dms_to_radian(packed_angle):
    """Angle packed as DDDMMSS to radians.

    Parameters
    ----------
    packed_angle : int
        Degrees x 10000 + minutes x 100 + seconds; a negative value is a negative angle.

    Returns
    -------
    angle : float
        Radians.
    """
    angle = _c.ctypes.c_double(0.0)
    routine("DMSTORADIAN")(ref(int_in("DMSTORADIAN", "packed_angle", packed_angle)), ref(angle))
    return angle.value


def earth_distance(latitude1, longitude1, latitude2, longitude2):
    """Great-circle distance between two points on a sphere of radius 6370 km.

    Parameters
    ----------
    latitude1, longitude1 : float
        Point 1, radians (north and east positive).
    latitude2, longitude2 : float
        Point 2, radians.

    Returns
    -------
    distance : float
        Kilometres; 0 for identical points.
    """
    name = "EARTHDISTANCE"
    distance = _c.ctypes.c_double(0.0)
    routine(name)(ref(float_in(name, "latitude1", latitude1)), ref(float_in(name, "longitude1", longitude1)),
                  ref(float_in(name, "latitude2", latitude2)), ref(float_in(name, "longitude2", longitude2)),
                  ref(distance))
    return distance.value


def copy_in(input_file_name, output_file_name):
    """Copy a card-image input deck to a numbered listing.

    Free-format cards are cut into 8-column fields, continuation cards merged, control cards left out.
    Each listing line is 89 characters and a line feed: line number (5), code of the card whose line
    follows (2), the card's own code (2), ten 8-column fields (80); the last line is blank with code
    ``"ZZ"``.

    Parameters
    ----------
    input_file_name : str or os.PathLike
        Path of the deck: 80-column cards, code in columns 1-2.
    output_file_name : str or os.PathLike
        Path of the listing (created, or replaced); must not name the deck itself.

    Returns
    -------
    result_code : int
        0 copied to the end (``"ZZ"`` card or end of file); -1 nothing copied (empty deck, or control
        cards only; the listing is left empty).

    Raises
    ------
    OSError
        The deck could not be opened or read (result code -2), or the listing could not be created or
        written (-3); an incomplete listing is removed.
    """
    name = "COPYIN"
    src, src_len = text_in(name, "input_file_name", os.fspath(input_file_name), encoding="fs")
    dst, dst_len = text_in(name, "output_file_name", os.fspath(output_file_name), encoding="fs")
    code = _c.ctypes.c_int32(0)
    routine(name)(src, src_len, dst, dst_len, ref(code))
    if code.value == -2:
        raise OSError(f"{name}: cannot open or read the deck {os.fspath(input_file_name)!r} (result code -2)")
    if code.value == -3:
        raise OSError(f"{name}: cannot create or write the listing {os.fspath(output_file_name)!r} (result code -3)")
    return code.value


# Every exported routine by its library name.
ROUTINES = {
    "DECODEERRORCODE": decode_error_code, "QUORVALE": quorvale, "INTERPOLATELINEAR": interpolate_linear,
    "INTERPOLATELINEAREXTRAP": interpolate_linear_extrap, "INTERPOLATELOGLOG": interpolate_log_log,
    "IRREGULARTOREGULAR": irregular_to_regular, "CHANGETIMEINTERVAL": change_time_interval,
    "AKIMACOEFFICIENTS": akima_coefficients, "AKIMAINTERPOLATE": akima_interpolate,
    "FREQBASEDHYPSTORM": freq_based_hyp_storm, "FREQBASEDHYPSTORM1": freq_based_hyp_storm1,
    "STANDARDPROJECTSTORM": standard_project_storm, "LOSSINITIALCONSTANT": loss_initial_constant,
    "LOSSSCSCURVENUMBER": loss_scs_curve_number, "IMPERVIOUSAREAEXCESS": impervious_area_excess,
    "LOSSGREENAMPT": loss_green_ampt, "BASEFLOWRECESSION": baseflow_recession, "HYDROGRAPHDEPTH": hydrograph_depth,
    "CONVOLUTEUNITGRAPH": convolute_unitgraph, "UNITGRAPHCLARK": unitgraph_clark, "UNITGRAPHSCS": unitgraph_scs,
    "UNITGRAPHSNYDER": unitgraph_snyder, "UNITGRAPHSIZE": unitgraph_size, "CONVEYANCE8POINT": conveyance_8point,
    "CHANNELFLOW8POINT": channel_flow_8point, "CHANNELDEPTH8POINT": channel_depth_8point,
    "CHANNELDEPTHCIRCLE": channel_depth_circle, "CHANNELDEPTHPRISM": channel_depth_prism,
    "RESERVOIRCAPACITY": reservoir_capacity, "ROUTEMUSKINGUM": route_muskingum,
    "ROUTEPULSCHANNEL": route_puls_channel, "ROUTEPULSRESERVOIR": route_puls_reservoir,
    "ROUTEKINEMATICWAVE": route_kinematic_wave, "KWAVERUNOFFTRANSFORM": kwave_runoff_transform,
    "CONVERTENGLISHSINGLETOMETRIC": convert_english_single_to_metric,
    "CONVERTMETRICSINGLETOENGLISH": convert_metric_single_to_english,
    "CONVERTENGLISHDOUBLETOMETRIC": convert_english_double_to_metric,
    "CONVERTMETRICDOUBLETOENGLISH": convert_metric_double_to_english, "DMSTORADIAN": dms_to_radian,
    "EARTHDISTANCE": earth_distance, "COPYIN": copy_in,
}
