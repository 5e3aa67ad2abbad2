"""Goodness of fit and the fit of Muskingum K and x, over libquorvale-model.

:func:`goodness_of_fit` judges a simulated hydrograph against an observed one by the standard
measures (Nash-Sutcliffe, Kling-Gupta 2009 with its components, RMSE, percent bias, peak-flow and
peak-timing errors); :func:`fit_muskingum` fits the Muskingum K and x of a reach to observed flow by a
deterministic, bounded search. Both take the same statistics from the same C++ module as the command
line (``quorvale calibrate-muskingum``) and the routing form; docs/goodness-of-fit.md gives the exact
definitions and references.

A statistic that cannot be formed (the NSE of a constant observed series, for example) is ``None``,
never NaN.
"""

import ctypes
import dataclasses
import math
import warnings
from typing import Optional

import numpy as np

from . import _model
from .errors import QuorvaleWarning

__all__ = ["goodness_of_fit", "fit_muskingum", "fit_muskingum_chain", "GoodnessOfFit", "MuskingumFit",
           "MuskingumPosterior", "CalibrationCancelled"]

_UNDEFINED = -1.0e38
_STATISTIC_COUNT = 15  # QVM_GOF_STATISTIC_COUNT
_OBJECTIVES = {"sse": 0, "kge": 1}
# The message number of ROUTEMUSKINGUM's instability warning.
_UNSTABLE_MESSAGE = 1

_FitOptions = _model.FitOptions
_names = None


def _lib():
    global _names
    lib = _model.bound()
    if _names is None:
        names = tuple(lib.qvm_gof_statistic_name(i).decode("ascii") for i in range(_STATISTIC_COUNT))
        if names[:2] != ("nse", "kge"):
            raise RuntimeError(f"libquorvale-model names its statistics {names}; this package expects nse, kge, ...")
        _names = names
    return lib, _names


@dataclasses.dataclass(frozen=True)
class GoodnessOfFit:
    """The statistics of a simulated series against an observed one; ``None`` where undefined.

    Attributes
    ----------
    paired_count : int
        Ordinates where both series have a value; every statistic is over these alone.
    skipped_count : int
        Ordinates of the longer series that were not paired.
    nse : float or None
        Nash-Sutcliffe efficiency, 1 - sum((s - o)^2) / sum((o - mean(o))^2).
    kge, kge_r, kge_alpha, kge_beta : float or None
        Kling-Gupta efficiency (2009) and its correlation, variability ratio sd(s)/sd(o) and bias
        ratio mean(s)/mean(o).
    kge_2012, kge_2012_gamma : float or None
        Kling-Gupta efficiency in its 2012 form (KGE', Kling et al. 2012), with the variability ratio
        of the coefficients of variation gamma = (sd(s)/mean(s)) / (sd(o)/mean(o)) in place of alpha:
        1 - sqrt((r - 1)^2 + (beta - 1)^2 + (gamma - 1)^2). A different number from ``kge``.
    rmse : float or None
        Root-mean-square error, in the flow unit of the series.
    percent_bias : float or None
        100 sum(s - o) / sum(o): the volume error in percent, positive when the simulation is too high.
    peak_flow_error_percent : float or None
        100 (max s - max o) / max o.
    peak_timing_error_intervals : float or None
        Index of the simulated peak minus that of the observed peak; positive when the simulated
        peak is late. Multiply by the interval for a time.
    peak_simulated, peak_observed : float or None
        The largest paired values.
    peak_simulated_index, peak_observed_index : int or None
        Their 0-based positions (the first of equal largest values).
    """

    paired_count: int
    skipped_count: int
    nse: Optional[float]
    kge: Optional[float]
    kge_r: Optional[float]
    kge_alpha: Optional[float]
    kge_beta: Optional[float]
    rmse: Optional[float]
    percent_bias: Optional[float]
    peak_flow_error_percent: Optional[float]
    peak_timing_error_intervals: Optional[float]
    peak_simulated: Optional[float]
    peak_observed: Optional[float]
    peak_simulated_index: Optional[int]
    peak_observed_index: Optional[int]
    kge_2012: Optional[float]
    kge_2012_gamma: Optional[float]

    def as_dict(self):
        """The statistics by name, as ``quorvale calibrate-muskingum --json`` spells them."""
        return dataclasses.asdict(self)


def _statistics(names, values, defined, paired, skipped):
    fields = {}
    for i, name in enumerate(names):
        value = float(values[i]) if defined[i] else None
        if value is not None and name.endswith("_index"):
            value = int(value)
        fields[name] = value
    return GoodnessOfFit(paired_count=int(paired), skipped_count=int(skipped), **fields)


def _series(name, value):
    array = np.ascontiguousarray(value, dtype=np.float64)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, got shape {array.shape}")
    return array


def goodness_of_fit(simulated, observed):
    """Goodness of fit of a simulated hydrograph to an observed one, ordinate by ordinate.

    Parameters
    ----------
    simulated, observed : array_like, shape (n,)
        The two series at the same ordinates, in one flow unit. NaN, infinities and the undefined
        value -1.0E38 mark an ordinate without a value; such ordinates, and those beyond the end of
        the shorter series, are left out.

    Returns
    -------
    GoodnessOfFit
        The statistics over the paired ordinates; a statistic that cannot be formed is ``None``.

    Raises
    ------
    ValueError
        An input is not one-dimensional.

    Examples
    --------
    >>> import quorvale
    >>> g = quorvale.goodness_of_fit([2, 2, 4, 3], [1, 2, 3, 4])
    >>> round(g.nse, 6), g.rmse == 0.75 ** 0.5, g.percent_bias
    (0.4, True, 10.0)
    >>> quorvale.goodness_of_fit([2, 3, 4], [3, 3, 3]).nse is None   # constant observed flow
    True
    """
    lib, names = _lib()
    s = _series("simulated", simulated)
    o = _series("observed", observed)
    values = (ctypes.c_double * _STATISTIC_COUNT)()
    defined = (ctypes.c_int32 * _STATISTIC_COUNT)()
    paired, skipped = ctypes.c_int64(0), ctypes.c_int64(0)
    message = _model.message_buffer()
    status = lib.qvm_goodness_of_fit(s.ctypes.data if s.size else None, s.shape[0],
                                     o.ctypes.data if o.size else None, o.shape[0],
                                     values, defined, ctypes.byref(paired), ctypes.byref(skipped),
                                     message, _model.MESSAGE_SIZE)
    if status == _model.QVM_NO_MEMORY:
        raise MemoryError(_model.text_of(message))
    if status != _model.QVM_OK:
        raise ValueError(_model.text_of(message))
    return _statistics(names, values, defined, paired.value, skipped.value)


@dataclasses.dataclass(frozen=True)
class MuskingumFit:
    """The fitted Muskingum parameters of a reach and how well they fit.

    Attributes
    ----------
    k_hours : float
        Storage constant K of the whole reach, hours.
    x : float
        Weighting factor, 0 to 0.5.
    reaches : int
        Number of sub-reaches.
    objective : str
        ``"sse"`` or ``"kge"``.
    objective_value : float
        The sum of squared errors, or the KGE, at the fit.
    routings : int
        Routings of the series the fit used.
    unstable : bool
        Whether the routine warns that routing with these parameters is unstable (only possible with
        ``allow_unstable=True``).
    warning : str or None
        That warning's text.
    statistics : GoodnessOfFit
        Of ``routed`` against the observed flow.
    routed : numpy.ndarray
        The inflow routed with the fitted parameters.
    at_bound : tuple of str
        The edges of the search the fit ended on, empty when it ended inside: ``"stability_k"`` (K at
        the smallest stable value for x, 2 (K/N) (1 - x) = dt), ``"stability_x"`` (2 (K/N) x = dt,
        the stability limit of x), ``"x_min"``, ``"x_max"``, ``"k_min"``, ``"k_max"`` (the bounds of
        K) and ``"routing_budget"`` (``max_routings`` ran out first). A fit on a bound is the best the
        search was allowed, not necessarily what the data support.
    at_bound_text : str or None
        The same in words, saying what to change.
    posterior : MuskingumPosterior or None
        With ``uncertainty=True``, the Bayesian fit; else None.
    """

    k_hours: float
    x: float
    reaches: int
    objective: str
    objective_value: float
    routings: int
    unstable: bool
    warning: Optional[str]
    statistics: GoodnessOfFit
    routed: np.ndarray = dataclasses.field(repr=False)
    at_bound: tuple = ()
    at_bound_text: Optional[str] = None
    posterior: Optional["MuskingumPosterior"] = dataclasses.field(default=None, repr=False)


@dataclasses.dataclass(frozen=True)
class MuskingumPosterior:
    """The posterior of K and x with the error model's parameters (docs/calibration-uncertainty.md).

    The error of the routed flow has the standard deviation ``sigma0 + sigma1 * routed`` and its
    standardised form is an AR(1) process of coefficient ``phi`` (the Gaussian case of Schoups and
    Vrugt 2010); the chains are adaptive Metropolis (Haario et al. 2001).

    Attributes
    ----------
    names : tuple of str
        ``("k_hours", "x", "sigma0", "sigma1", "phi")``, the columns of ``samples``.
    samples : numpy.ndarray, shape (draws, 5)
        The kept draws, chain after chain (``chains`` blocks of ``draws // chains`` rows).
    summary : dict
        For each name, a dict of ``mean``, ``sd``, ``median``, ``p05``, ``p95`` and ``rhat``
        (split-chain Gelman-Rubin).
    correlation_k_x, acceptance_rate : float
    converged : bool
        Every R-hat at most 1.1. When False, ``warning`` says so and the figures are not to be trusted.
    warning : str or None
    band : numpy.ndarray, shape (n, 3)
        The 5, 50 and 95 % quantiles of the routed flow at every ordinate, from posterior draws of K
        and x (the parameters' uncertainty, not the errors').
    chains, iterations, burn_in, thin, routings : int
    """

    names: tuple
    samples: np.ndarray = dataclasses.field(repr=False)
    summary: dict
    correlation_k_x: float
    acceptance_rate: float
    converged: bool
    warning: Optional[str]
    band: np.ndarray = dataclasses.field(repr=False)
    chains: int
    iterations: int
    burn_in: int
    thin: int
    routings: int


class CalibrationCancelled(Exception):
    """The progress callback of :func:`fit_muskingum` returned False; ``fit`` holds the best parameters
    found up to then (a :class:`MuskingumFit`, or None when nothing had been routed)."""

    def __init__(self, message, fit=None):
        super().__init__(message)
        self.fit = fit


def _read_fit(lib, names, handle, objective):
    k, x, value = ctypes.c_double(), ctypes.c_double(), ctypes.c_double()
    reaches, routings, unstable = ctypes.c_int64(), ctypes.c_int64(), ctypes.c_int32()
    lib.qvm_muskingum_fit_parameters(handle, ctypes.byref(k), ctypes.byref(x), ctypes.byref(reaches),
                                     ctypes.byref(value), ctypes.byref(routings), ctypes.byref(unstable))
    values = (ctypes.c_double * _STATISTIC_COUNT)()
    defined = (ctypes.c_int32 * _STATISTIC_COUNT)()
    paired, skipped = ctypes.c_int64(0), ctypes.c_int64(0)
    lib.qvm_muskingum_fit_statistics(handle, values, defined, ctypes.byref(paired), ctypes.byref(skipped))
    n = lib.qvm_muskingum_fit_routed(handle, None, 0)
    routed = np.empty(max(n, 1))[:n]
    if n:
        lib.qvm_muskingum_fit_routed(handle, routed.ctypes.data, n)
    warning = lib.qvm_muskingum_fit_warning(handle).decode("latin-1") or None
    bounds = lib.qvm_muskingum_fit_at_bound(handle).decode("ascii")
    bounds_text = lib.qvm_muskingum_fit_at_bound_text(handle).decode("latin-1") or None
    return MuskingumFit(at_bound=tuple(bounds.split(",")) if bounds else (), at_bound_text=bounds_text,
                        k_hours=k.value, x=x.value, reaches=reaches.value, objective=objective,
                        objective_value=value.value, routings=routings.value, unstable=bool(unstable.value),
                        warning=warning, statistics=_statistics(names, values, defined, paired.value, skipped.value),
                        routed=routed)


def fit_muskingum(inflow, observed, interval, reaches=1, *, objective="sse", max_reaches=None,
                  allow_unstable=False, k_bounds=None, initial_outflow=None, max_routings=300, progress=None,
                  uncertainty=False, chains=4, iterations=5000, burn_in=None, thin=5, seed=1, threads=0):
    """Fit the Muskingum K and x of a reach to the observed flow at its downstream end.

    The inflow is routed by the library's ROUTEMUSKINGUM through ``reaches`` equal sub-reaches, every
    sub-reach starting at the first inflow, and K and x are chosen to minimise the sum of squared
    errors against ``observed`` (or to maximise the Kling-Gupta efficiency). The search is
    deterministic and bounded: a coarse grid over the parameters the routine routes without an
    instability warning, then a Nelder-Mead refinement; the same input gives the same answer every
    time.

    Parameters
    ----------
    inflow : array_like, shape (n,)
        Upstream hydrograph, ``interval`` minutes apart, a value at every ordinate.
    observed : array_like, shape (n,)
        Observed downstream flow at the same ordinates, same flow unit; NaN or -1.0E38 where there is
        no observation.
    interval : int
        Minutes between ordinates, > 0.
    reaches : int, optional
        Number of equal sub-reaches, >= 1 (default 1).
    objective : {"sse", "kge"}, optional
        Least sum of squared errors (default) or largest Kling-Gupta efficiency.
    max_reaches : int, optional
        Fit every number of sub-reaches from 1 to this and keep the best; ``reaches`` is then ignored.
    allow_unstable : bool, optional
        Also search parameters the routine warns are unstable; a fit that is unstable issues a
        :class:`~quorvale.QuorvaleWarning`.
    k_bounds : (float or None, float or None), optional
        Lower and upper bound of K in hours; None for the default (the smallest stable K, and the
        length of the record).
    initial_outflow : float, optional
        Outflow of every sub-reach at the first ordinate; by default the first inflow.
    max_routings : int, optional
        Most routings of the series per number of sub-reaches (>= 20, default 300).
    progress : callable, optional
        ``progress(routings_done, routings_budget)``, called after every routing; return False to
        cancel (anything else, None included, goes on).
    uncertainty : bool, optional
        Also sample the posterior of K and x with an error model (``posterior`` of the result; see
        :class:`MuskingumPosterior`). Needs ``reaches``, not ``max_reaches``, and ``objective="sse"``.
        Issues a :class:`~quorvale.QuorvaleWarning` when the chains have not converged.
    chains, iterations, burn_in, thin, seed, threads : int, optional
        The sampling: ``chains`` (>= 2, default 4) of ``iterations`` (default 5000, burn-in included;
        ``burn_in`` default half), every ``thin``-th kept; ``seed`` fixes the result whatever the
        ``threads`` (0: the hardware's).

    Returns
    -------
    MuskingumFit
        Parameters, objective, routings used, statistics and the routed series.

    Raises
    ------
    ValueError
        A bad input; the message says which and what to change.
    CalibrationCancelled
        ``progress`` returned False; its ``fit`` attribute has the best parameters so far.
    MemoryError
        The library could not allocate the fit.

    Warns
    -----
    QuorvaleWarning
        ``RouteMuskingum`` message 1, when ``allow_unstable`` and the fitted parameters are unstable.

    Examples
    --------
    >>> import numpy as np, quorvale
    >>> t = np.arange(200) * 0.25                           # hours, 15-minute ordinates
    >>> inflow = 100 + 150 * ((t / 12) * np.exp(1 - t / 12)) ** 4
    >>> routed, _ = quorvale.route_muskingum(15, 3.0, 0.1, [inflow[0]] * 3, inflow)
    >>> fit = quorvale.fit_muskingum(inflow, routed, interval=15, reaches=3)
    >>> round(fit.k_hours, 2), round(fit.x, 2), fit.routings <= 300
    (3.0, 0.1, True)
    """
    lib, names = _lib()
    if objective not in _OBJECTIVES:
        raise ValueError(f"objective must be 'sse' or 'kge', got {objective!r}")
    q_in = _series("inflow", inflow)
    q_obs = _series("observed", observed)
    if q_in.shape[0] != q_obs.shape[0]:
        raise ValueError(f"inflow has {q_in.shape[0]} ordinates and observed {q_obs.shape[0]}; "
                         "give both at the same ordinates (NaN where nothing was observed)")

    def whole(name, value, low):
        if isinstance(value, bool) or value is None or not float(value).is_integer():
            raise ValueError(f"{name} must be a whole number, got {value!r}")
        value = int(value)
        if not low <= value <= 2**31 - 1:
            raise ValueError(f"{name} must be at least {low}, got {value}")
        return value

    options = _FitOptions()
    lib.qvm_muskingum_fit_options_init(ctypes.byref(options))
    options.interval_minutes = whole("interval", interval, 1)
    if max_reaches is not None:
        options.max_reaches = whole("max_reaches", max_reaches, 1)
    else:
        options.reaches = whole("reaches", reaches, 1)
    options.objective = _OBJECTIVES[objective]
    options.allow_unstable = 1 if allow_unstable else 0
    options.max_routings = whole("max_routings", max_routings, 20)
    if k_bounds is not None:
        low, high = k_bounds
        for name, bound in (("lower", low), ("upper", high)):
            if bound is not None and not (math.isfinite(float(bound)) and float(bound) > 0):
                raise ValueError(f"the {name} bound of K must be a positive number of hours, got {bound!r}")
        options.k_min_hours = 0.0 if low is None else float(low)
        options.k_max_hours = 0.0 if high is None else float(high)
    if initial_outflow is not None:
        options.initial_outflow = float(initial_outflow)
        if not math.isfinite(options.initial_outflow):
            raise ValueError(f"initial_outflow must be a finite number, got {initial_outflow!r}")

    raised = []

    def on_progress(_user, done, budget, _stage):
        try:
            return 1 if progress(done, budget) is False else 0
        except BaseException as exc:  # handed back to the caller once the fit has stopped
            raised.append(exc)
            return 1

    callback = _model.PROGRESS(on_progress) if progress is not None else _model.PROGRESS()
    handle, message = ctypes.c_void_p(), _model.message_buffer()
    status = lib.qvm_calibrate_fit_muskingum(q_in.ctypes.data, q_obs.ctypes.data, q_in.shape[0],
                                             ctypes.byref(options), callback, None, ctypes.byref(handle), message,
                                             _model.MESSAGE_SIZE)
    text = message.value.decode("latin-1")
    if status == _model.QVM_NO_MEMORY:
        raise MemoryError(text)
    if not handle.value:
        if raised:
            raise raised[0]
        raise ValueError(text)
    try:
        fit = _read_fit(lib, names, handle, objective)
    finally:
        lib.qvm_muskingum_fit_free(handle)
    if raised:
        raise raised[0]
    if status == _model.QVM_CANCELLED:
        raise CalibrationCancelled(text, fit if fit.routed.size else None)
    if fit.unstable:
        warnings.warn(QuorvaleWarning("RouteMuskingum", _UNSTABLE_MESSAGE, 2, fit.warning), stacklevel=2)
    if uncertainty:
        posterior = _posterior(lib, q_in, q_obs, options, progress, raised,
                               dict(chains=chains, iterations=iterations, burn_in=burn_in, thin=thin, seed=seed,
                                    threads=threads), whole)
        fit = dataclasses.replace(fit, posterior=posterior)
    return fit


_POSTERIOR_NAMES = ("k_hours", "x", "sigma0", "sigma1", "phi")
_FIGURES = ("mean", "sd", "median", "p05", "p95", "rhat")


def _posterior(lib, q_in, q_obs, options, progress, raised, settings, whole):
    if options.max_reaches > 0:
        raise ValueError("uncertainty=True fits a given number of sub-reaches: give reaches, not max_reaches")
    if options.objective != _OBJECTIVES["sse"]:
        raise ValueError("uncertainty=True fits by its likelihood; leave objective at 'sse'")
    bayes = _model.BayesOptions()
    lib.qvm_muskingum_bayes_options_init(ctypes.byref(bayes))
    bayes.chains = whole("chains", settings["chains"], 2)
    bayes.iterations = whole("iterations", settings["iterations"], 100)
    bayes.thin = whole("thin", settings["thin"], 1)
    bayes.threads = whole("threads", settings["threads"], 0)
    if settings["burn_in"] is not None:
        bayes.burn_in = whole("burn_in", settings["burn_in"], 0)
    seed = settings["seed"]
    if isinstance(seed, bool) or not isinstance(seed, (int, np.integer)) or not 0 <= int(seed) < 2**64:
        raise ValueError(f"seed must be a whole number from 0 to 2**64 - 1, got {seed!r}")
    bayes.seed = int(seed)

    def on_progress(_user, done, total, _stage):
        try:
            return 1 if progress(done, total) is False else 0
        except BaseException as exc:
            raised.append(exc)
            return 1

    callback = _model.PROGRESS(on_progress) if progress is not None else _model.PROGRESS()
    handle, message = ctypes.c_void_p(), _model.message_buffer()
    status = lib.qvm_calibrate_muskingum_posterior(q_in.ctypes.data, q_obs.ctypes.data, q_in.shape[0],
                                                   ctypes.byref(options), ctypes.byref(bayes), callback, None,
                                                   ctypes.byref(handle), message, _model.MESSAGE_SIZE)
    text = _model.text_of(message)
    if raised:
        if handle.value:
            lib.qvm_muskingum_posterior_free(handle)
        raise raised[0]
    if status == _model.QVM_NO_MEMORY:
        raise MemoryError(text)
    if status == _model.QVM_CANCELLED:
        raise CalibrationCancelled(text)
    if not handle.value:
        raise ValueError(text)
    try:
        figures = (ctypes.c_double * 30)()
        corr, accept = ctypes.c_double(), ctypes.c_double()
        converged = ctypes.c_int32()
        draws, routings, n_chains, n_iter, n_burn, n_thin = (ctypes.c_int64() for _ in range(6))
        lib.qvm_muskingum_posterior_summary(handle, figures, ctypes.byref(corr), ctypes.byref(accept),
                                            ctypes.byref(converged), ctypes.byref(draws), ctypes.byref(routings),
                                            ctypes.byref(n_chains), ctypes.byref(n_iter), ctypes.byref(n_burn),
                                            ctypes.byref(n_thin))
        count = lib.qvm_muskingum_posterior_samples(handle, None, 0)
        samples = np.empty(count)
        lib.qvm_muskingum_posterior_samples(handle, samples.ctypes.data, count)
        n = lib.qvm_muskingum_posterior_band(handle, None, None, None, 0)
        band = np.empty((3, n))
        lib.qvm_muskingum_posterior_band(handle, band[0].ctypes.data, band[1].ctypes.data, band[2].ctypes.data, n)
    finally:
        lib.qvm_muskingum_posterior_free(handle)
    summary = {name: {figure: figures[6 * j + i] for i, figure in enumerate(_FIGURES)}
               for j, name in enumerate(_POSTERIOR_NAMES)}
    warning = text if status == _model.QVM_WARNING else None
    if warning:
        warnings.warn(QuorvaleWarning("fit_muskingum", 0, 2, warning), stacklevel=3)
    return MuskingumPosterior(names=_POSTERIOR_NAMES, samples=samples.reshape(-1, 5), summary=summary,
                              correlation_k_x=corr.value, acceptance_rate=accept.value, converged=bool(converged.value),
                              warning=warning, band=np.ascontiguousarray(band.T), chains=n_chains.value,
                              iterations=n_iter.value, burn_in=n_burn.value, thin=n_thin.value,
                              routings=routings.value)


_CHAIN_FIGURES = ("k_hours", "x", "reaches", "local_inflow_factor", "nse", "kge", "kge_2012", "rmse", "chain_nse",
                  "chain_kge", "chain_kge_2012", "chain_rmse", "routings")


def fit_muskingum_chain(inflow, observed, interval, reaches, *, tributaries=(), areas=None, objective="sse",
                        allow_unstable=False, k_bounds=None, max_routings=300):
    """Fit K and x of every reach of a chain of gauges, reach by reach.

    Reach r is fitted on its own gauged inflow (the upstream gauge for the first reach, else the
    observed flow at the gauge above, gaps bridged linearly), plus the tributaries joining at its
    upstream end, scaled by ``1 + f`` for the ungauged local inflow: ``f`` from the drainage areas when
    ``areas`` are given, else from the difference of volumes (docs/calibration-uncertainty.md, "Chains
    of reaches"). The fitted chain is then routed from the top alone and compared with every gauge.

    Parameters
    ----------
    inflow : array_like, shape (n,)
        The upstream gauge, a value at every ordinate.
    observed : sequence of array_like, shape (n,) each
        The gauge at the downstream end of each reach, top to bottom; NaN where nothing was observed.
    interval : int
        Minutes between ordinates.
    reaches : int or sequence of int
        Sub-reaches of each reach (one number: the same for all).
    tributaries : sequence of (reach, flow) or (reach, flow, area), optional
        ``reach`` 0-based: the tributary joins at the upstream end of that reach.
    areas : sequence of float, optional
        Drainage areas of the upstream gauge and of each downstream gauge (one more than the reaches);
        each tributary then needs its area.
    objective, allow_unstable, k_bounds, max_routings
        As for :func:`fit_muskingum`, for every reach.

    Returns
    -------
    list of dict
        One per reach: ``k_hours``, ``x``, ``reaches``, ``local_inflow_factor``, the fit's ``nse``, ``kge``,
        ``kge_2012``, ``rmse`` against its gauge, the same of the chain routed from the top
        (``chain_nse``, ...), and ``routings``; a statistic that cannot be formed is None.
    """
    lib, _ = _lib()
    if objective not in _OBJECTIVES:
        raise ValueError(f"objective must be 'sse' or 'kge', got {objective!r}")
    q_in = _series("inflow", inflow)
    n = q_in.shape[0]
    gauges = [_series(f"observed[{r}]", o) for r, o in enumerate(observed)]
    if not gauges:
        raise ValueError("give at least one observed series (the gauge below the first reach)")
    for r, o in enumerate(gauges):
        if o.shape[0] != n:
            raise ValueError(f"observed[{r}] has {o.shape[0]} ordinates and inflow {n}; give every series at the same times")
    m = len(gauges)
    counts = [reaches] * m if np.ndim(reaches) == 0 else list(reaches)
    if len(counts) != m:
        raise ValueError(f"give one number of sub-reaches per reach ({m}), got {len(counts)}")
    obs = np.ascontiguousarray(np.concatenate(gauges) if m else np.empty(0))
    obs = np.where(np.isnan(obs), _UNDEFINED, obs)
    sub = np.ascontiguousarray(counts, dtype=np.int32)
    t_reach = np.ascontiguousarray([int(t[0]) for t in tributaries], dtype=np.int64)
    t_flow = np.ascontiguousarray(np.concatenate([_series("tributary flow", t[1]) for t in tributaries])
                                  if tributaries else np.empty(0))
    with_area = [len(t) > 2 and t[2] is not None for t in tributaries]
    t_area = np.ascontiguousarray([float(t[2]) if w else 0.0 for t, w in zip(tributaries, with_area)])
    a = None if areas is None else np.ascontiguousarray(areas, dtype=np.float64)
    if a is not None and a.shape != (m + 1,):
        raise ValueError(f"give {m + 1} drainage areas (the upstream gauge and each downstream gauge), got {a.size}")
    if a is not None and not all(with_area):
        raise ValueError("with areas, every tributary needs its area: (reach, flow, area)")
    options = _FitOptions()
    lib.qvm_muskingum_fit_options_init(ctypes.byref(options))
    options.interval_minutes = int(interval)
    options.objective = _OBJECTIVES[objective]
    options.allow_unstable = 1 if allow_unstable else 0
    options.max_routings = int(max_routings)
    if k_bounds is not None:
        options.k_min_hours = 0.0 if k_bounds[0] is None else float(k_bounds[0])
        options.k_max_hours = 0.0 if k_bounds[1] is None else float(k_bounds[1])
    results = np.zeros(m * len(_CHAIN_FIGURES))
    message = _model.message_buffer()
    status = lib.qvm_calibrate_muskingum_chain(
        q_in.ctypes.data, n, m, obs.ctypes.data, sub.ctypes.data, len(tributaries),
        t_reach.ctypes.data if len(tributaries) else None, t_flow.ctypes.data if len(tributaries) else None,
        t_area.ctypes.data if len(tributaries) and a is not None else None, None if a is None else a.ctypes.data,
        ctypes.byref(options), results.ctypes.data, message, _model.MESSAGE_SIZE)
    text = _model.text_of(message)
    if status == _model.QVM_NO_MEMORY:
        raise MemoryError(text)
    if status != _model.QVM_OK:
        raise ValueError(text)
    out = []
    for r in range(m):
        row = dict(zip(_CHAIN_FIGURES, results[r * len(_CHAIN_FIGURES):(r + 1) * len(_CHAIN_FIGURES)].tolist()))
        for key, value in row.items():
            if value == _UNDEFINED:
                row[key] = None
        row["reaches"], row["routings"] = int(row["reaches"]), int(row["routings"])
        out.append(row)
    return out
