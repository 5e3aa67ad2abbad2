"""Goodness of fit and the Muskingum fit through the Python package: statistics against hand
computation, undefined statistics as None, recovery of known parameters with and without noise,
determinism, progress and cancellation, and the errors a caller branches on."""

import math
import threading
import warnings

import numpy as np
import pytest

import quorvale as qv

UNDEFINED = -1.0e38


def wave(n=384, interval=15, tp_hours=30.0, base=100.0, peak=250.0, shape=4.0):
    t = np.arange(n) * interval / 60.0
    return base + (peak - base) * ((t / tp_hours) * np.exp(1.0 - t / tp_hours)) ** shape


def routed(inflow, interval, k, x, reaches):
    """The core routine called by hand, every sub-reach starting at the first inflow."""
    return qv.route_muskingum(interval, k, x, [inflow[0]] * reaches, inflow).outflow


# ---- goodness of fit -------------------------------------------------------------------------------------

def test_statistics_of_a_hand_computed_case_with_gaps():
    # Pairs (s, o) = (2, 1), (2, 2), (4, 3), (3, 4) among ordinates without a value in one series or the
    # other. Means 2.75 and 2.5; errors 1, 0, 1, -1; sum (o - mean)^2 = 5; sum (s - mean)^2 = 2.75;
    # sum of the cross products 2.5.
    s = [2, 5, 2, 4, math.nan, 3, 9]
    o = [1, UNDEFINED, 2, 3, 7, 4]
    g = qv.goodness_of_fit(s, o)
    r, alpha, beta = 2.5 / math.sqrt(2.75 * 5), math.sqrt(2.75 / 5), 1.1
    assert (g.paired_count, g.skipped_count) == (4, 3)
    assert g.nse == pytest.approx(1 - 3 / 5, rel=1e-14)
    assert g.kge_r == pytest.approx(r, rel=1e-14)
    assert g.kge_alpha == pytest.approx(alpha, rel=1e-14)
    assert g.kge_beta == pytest.approx(beta, rel=1e-14)
    assert g.kge == pytest.approx(1 - math.sqrt((r - 1) ** 2 + (alpha - 1) ** 2 + (beta - 1) ** 2), rel=1e-14)
    assert g.rmse == pytest.approx(math.sqrt(3 / 4), rel=1e-14)
    assert g.percent_bias == pytest.approx(100 * 1 / 10, rel=1e-14)
    assert (g.peak_simulated, g.peak_simulated_index, g.peak_observed, g.peak_observed_index) == (4.0, 3, 4.0, 5)
    assert g.peak_flow_error_percent == 0.0
    assert g.peak_timing_error_intervals == -2.0
    assert g.as_dict()["nse"] == g.nse


def test_kge_2012_beside_the_2009_form_by_hand():
    # s = 1 3 2 6, o = 2 3 4 5: r = 7 / sqrt(70), beta = 3 / 3.5, gamma = (sd(s)/3) / (sd(o)/3.5).
    g = qv.goodness_of_fit([1, 3, 2, 6], [2, 3, 4, 5])
    r, beta, gamma = 7 / math.sqrt(70), 3 / 3.5, math.sqrt(14 / 5) * 3.5 / 3
    assert g.kge_2012_gamma == pytest.approx(gamma, rel=1e-14)
    assert g.kge_2012 == pytest.approx(1 - math.sqrt((r - 1) ** 2 + (beta - 1) ** 2 + (gamma - 1) ** 2), rel=1e-12)
    assert g.kge != pytest.approx(g.kge_2012)
    assert g.as_dict()["kge_2012"] == g.kge_2012
    assert qv.goodness_of_fit([-1, 1, -1, 1], [1, 2, 3, 4]).kge_2012 is None   # simulated mean 0


@pytest.mark.parametrize("simulated, observed, undefined", [
    ([2, 3, 4], [3, 3, 3], {"nse", "kge", "kge_r", "kge_alpha",
                            "kge_2012", "kge_2012_gamma"}),                            # constant observed
    ([0.2] * 10, [0.1] * 10, {"nse", "kge", "kge_r", "kge_alpha",
                              "kge_2012", "kge_2012_gamma"}),                          # constant, inexact mean
    ([5, 5, 5, 5], [1, 2, 3, 4], {"kge", "kge_r", "kge_2012"}),                     # constant simulated
    ([1, 2, 3], [0, 0, 0], {"nse", "kge", "kge_r", "kge_alpha", "kge_beta", "percent_bias",
                            "peak_flow_error_percent", "kge_2012", "kge_2012_gamma"}),  # nothing observed
    ([math.nan, 1.0], [2.0, UNDEFINED], set(qv.GoodnessOfFit.__dataclass_fields__) - {"paired_count",
                                                                                    "skipped_count"}),
])
def test_undefined_statistics_are_none_and_the_rest_are_numbers(simulated, observed, undefined):
    g = qv.goodness_of_fit(simulated, observed).as_dict()
    for name, value in g.items():
        if name in undefined:
            assert value is None, name
        else:
            assert value is not None and math.isfinite(value), name


def test_constant_simulated_has_alpha_zero_and_nse_by_hand():
    g = qv.goodness_of_fit([5, 5, 5, 5], [1, 2, 3, 4])
    assert g.kge_alpha == 0.0
    assert g.nse == pytest.approx(1 - (16 + 9 + 4 + 1) / 5)


def test_goodness_of_fit_refuses_two_dimensional_input():
    with pytest.raises(ValueError, match="one-dimensional"):
        qv.goodness_of_fit([[1, 2]], [1, 2])


# ---- the fit ---------------------------------------------------------------------------------------------

@pytest.mark.parametrize("k, x, reaches, interval, objective", [
    (3.0, 0.1, 3, 15, "sse"),
    (2.0, 0.1, 1, 30, "sse"),
    (6.0, 0.0, 2, 60, "sse"),
    (3.0, 0.1, 3, 15, "kge"),
])
def test_recovers_noise_free_parameters(k, x, reaches, interval, objective):
    inflow = wave(400, interval, tp_hours=30.0)
    fit = qv.fit_muskingum(inflow, routed(inflow, interval, k, x, reaches), interval, reaches, objective=objective)
    assert fit.k_hours == pytest.approx(k, rel=1e-3)
    assert fit.x == pytest.approx(x, abs=1e-3)
    assert fit.reaches == reaches and fit.objective == objective
    assert 0 < fit.routings <= 300
    assert not fit.unstable and fit.warning is None
    assert fit.statistics.nse > 0.99999
    np.testing.assert_allclose(fit.routed, routed(inflow, interval, fit.k_hours, fit.x, reaches), rtol=1e-12)


def test_recovers_the_reach_within_the_noise_and_the_number_of_sub_reaches():
    # The sample's reach (K = 3 h, x = 0.1, 3 sub-reaches) with 1 cfs of gauging noise. The least-squares
    # standard errors of K and x here are about 0.013 h and 0.043 (docs/goodness-of-fit.md).
    inflow = wave()
    truth = routed(inflow, 15, 3.0, 0.1, 3)
    noise = np.random.default_rng(2883).normal(0.0, 1.0, truth.shape)
    observed = truth + noise
    fit = qv.fit_muskingum(inflow, observed, 15, 3)
    assert fit.objective_value <= np.sum(noise ** 2) * (1 + 1e-9)  # no worse than the truth
    assert abs(fit.k_hours - 3.0) < 3 * 0.013
    assert abs(fit.x - 0.1) < 3 * 0.043
    assert fit.statistics.rmse == pytest.approx(1.0, abs=0.15)
    searched = qv.fit_muskingum(inflow, observed, 15, max_reaches=5)
    assert searched.reaches == 3
    assert searched.routings <= 5 * 300


def test_same_answer_every_run_and_from_threads():
    inflow = wave(300)
    observed = routed(inflow, 15, 4.0, 0.05, 2) + np.random.default_rng(7).normal(0.0, 3.0, 300)
    first = qv.fit_muskingum(inflow, observed, 15, 2)
    results = [None] * 4

    def work(i):
        results[i] = qv.fit_muskingum(inflow, observed, 15, 2)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for other in results:
        assert (other.k_hours, other.x, other.routings, other.objective_value) == \
            (first.k_hours, first.x, first.routings, first.objective_value)
        assert np.array_equal(other.routed, first.routed)


def test_observations_missing_as_nan_are_left_out():
    inflow = wave()
    observed = routed(inflow, 15, 3.0, 0.1, 3)
    observed[::4] = np.nan
    fit = qv.fit_muskingum(inflow, observed, 15, 3)
    assert fit.statistics.paired_count == 384 - 96
    assert fit.k_hours == pytest.approx(3.0, rel=1e-3)


def test_progress_and_cancel():
    inflow = wave(200)
    observed = routed(inflow, 15, 3.0, 0.1, 3)
    seen = []
    fit = qv.fit_muskingum(inflow, observed, 15, 3, progress=lambda done, budget: seen.append((done, budget)))
    assert [d for d, _ in seen] == list(range(1, fit.routings + 1))
    assert {b for _, b in seen} == {300}
    with pytest.raises(qv.CalibrationCancelled, match="cancelled after 12 routings") as info:
        qv.fit_muskingum(inflow, observed, 15, 3, progress=lambda done, budget: done < 12)
    assert info.value.fit.routings == 12 and info.value.fit.routed.shape == (200,)

    def broken(done, budget):
        raise KeyError("from the callback")

    with pytest.raises(KeyError, match="from the callback"):
        qv.fit_muskingum(inflow, observed, 15, 3, progress=broken)


def test_unstable_parameters_only_when_allowed_and_then_with_the_routine_warning():
    # K = 0.3 h in 3 sub-reaches at 15 minutes: 2 K' (1 - x) = 0.18 h < 0.25 h, unstable.
    inflow = wave(200, tp_hours=6.0, base=10.0, peak=60.0, shape=3.0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", qv.QuorvaleWarning)  # the truth itself is unstable
        observed = routed(inflow, 15, 0.3, 0.1, 3)
    kept = qv.fit_muskingum(inflow, observed, 15, 3)
    k_sub = kept.k_hours / 3
    assert 2 * k_sub * kept.x <= 0.25 <= 2 * k_sub * (1 - kept.x)
    with pytest.warns(qv.QuorvaleWarning) as caught:
        allowed = qv.fit_muskingum(inflow, observed, 15, 3, allow_unstable=True)
    assert allowed.unstable
    assert allowed.k_hours == pytest.approx(0.3, rel=1e-3)
    warning = caught[0].message
    assert (warning.routine, warning.number, warning.severity) == ("RouteMuskingum", 1, 2)
    assert warning.message == "Muskingum routing is unstable with the given parameters."


def test_fit_on_the_stability_limit_says_so_in_the_keywords_to_change():
    # K = 2 h, x = 0.15 in 2 sub-reaches at 15 minutes: stability needs 2 (K/2) x <= 0.25 h, so the
    # stable fit ends on x = 0.125; allowed past it, the truth comes back off every bound.
    inflow = wave()
    observed = routed(inflow, 15, 2.0, 0.15, 2)
    kept = qv.fit_muskingum(inflow, observed, 15, 2)
    assert kept.x == pytest.approx(0.25 / kept.k_hours, rel=1e-6)
    assert kept.at_bound == ("stability_x",)
    assert "allow_unstable=True" in kept.at_bound_text
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", qv.QuorvaleWarning)
        free = qv.fit_muskingum(inflow, observed, 15, 2, allow_unstable=True)
    assert free.x == pytest.approx(0.15, abs=1e-3)
    assert free.at_bound == () and free.at_bound_text is None
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", qv.QuorvaleWarning)
        capped = qv.fit_muskingum(inflow, observed, 15, 2, k_bounds=(None, 1.5), allow_unstable=True)
    assert "k_max" in capped.at_bound and "k_bounds" in capped.at_bound_text
    assert capped.k_hours == pytest.approx(1.5, rel=1e-12)
    short = qv.fit_muskingum(inflow, observed, 15, 2, max_routings=20)
    assert "routing_budget" in short.at_bound and "max_routings" in short.at_bound_text


@pytest.mark.parametrize("kwargs, message", [
    (dict(observed=[1.0, 2.0]), "inflow has 5 ordinates and observed 2"),
    (dict(interval=0), "interval must be at least 1"),
    (dict(interval=7.5), "interval must be a whole number"),
    (dict(objective="nse"), "objective must be 'sse' or 'kge'"),
    (dict(reaches=0), "reaches must be at least 1"),
    (dict(inflow=[10, 20, math.nan, 20, 10]), "Inflow ordinate 3 has no value"),
    (dict(k_bounds=(5.0, 2.0)), r"The upper bound of K \(2 h\) is below its lower bound \(5 h\)"),
    (dict(k_bounds=(None, -1.0)), "upper bound of K must be a positive number"),
    (dict(max_routings=10), "max_routings must be at least 20"),
])
def test_bad_input_raises_value_error_saying_what_to_change(kwargs, message):
    args = dict(inflow=[10, 20, 30, 20, 10], observed=[10, 12, 20, 25, 15], interval=60)
    args.update(kwargs)
    with pytest.raises(ValueError, match=message):
        qv.fit_muskingum(**args)


# ---- the Bayesian fit ------------------------------------------------------------------------------------

def test_uncertainty_returns_samples_whose_figures_numpy_reproduces():
    # K = 3 h, x = 0.1 in 3 sub-reaches, with errors of sd 0.5 + 0.005 q that follow an AR(1) of 0.5.
    inflow = wave()
    truth = routed(inflow, 15, 3.0, 0.1, 3)
    rng = np.random.default_rng(4)
    eta = np.zeros_like(truth)
    eta[0] = rng.standard_normal()
    for t in range(1, eta.size):
        eta[t] = 0.5 * eta[t - 1] + math.sqrt(0.75) * rng.standard_normal()
    observed = truth + (0.5 + 0.005 * truth) * eta
    fit = qv.fit_muskingum(inflow, observed, 15, 3, uncertainty=True, iterations=4000, threads=1)
    post = fit.posterior
    assert post.names == ("k_hours", "x", "sigma0", "sigma1", "phi")
    assert (post.chains, post.iterations, post.burn_in, post.thin) == (4, 4000, 2000, 5)
    assert post.samples.shape == (4 * 400, 5)
    for j, name in enumerate(post.names):
        column = post.samples[:, j]
        figures = post.summary[name]
        assert figures["mean"] == pytest.approx(column.mean(), rel=1e-12)
        assert figures["sd"] == pytest.approx(column.std(ddof=1), rel=1e-9)
        assert figures["median"] == pytest.approx(np.percentile(column, 50), rel=1e-12)
        assert figures["p05"] == pytest.approx(np.percentile(column, 5), rel=1e-12)
        assert figures["p95"] == pytest.approx(np.percentile(column, 95), rel=1e-12)
        assert figures["rhat"] < 1.1
    assert post.converged and post.warning is None
    assert post.correlation_k_x == pytest.approx(np.corrcoef(post.samples[:, 0], post.samples[:, 1])[0, 1], rel=1e-9)
    assert post.summary["k_hours"]["p05"] < 3.0 < post.summary["k_hours"]["p95"]
    # The band: every 4th of the 1600 draws (400 draws) routed by the core routine, quantiles per ordinate.
    draws = post.samples[::4]
    flows = np.array([routed(inflow, 15, k, x, 3) for k, x in draws[:, :2]])
    np.testing.assert_allclose(post.band, np.percentile(flows, [5, 50, 95], axis=0).T, rtol=1e-12)
    # The least-squares fit is still the fit's own K and x.
    assert fit.k_hours == qv.fit_muskingum(inflow, observed, 15, 3).k_hours
    # The same seed gives the same draws on any number of threads; another seed does not.
    again = qv.fit_muskingum(inflow, observed, 15, 3, uncertainty=True, iterations=4000, threads=4).posterior
    np.testing.assert_array_equal(again.samples, post.samples)
    other = qv.fit_muskingum(inflow, observed, 15, 3, uncertainty=True, iterations=4000, seed=2).posterior
    assert not np.array_equal(other.samples, post.samples)


def test_uncertainty_warns_when_the_chains_have_not_converged_and_refuses_what_it_cannot_do():
    inflow = wave()
    observed = routed(inflow, 15, 3.0, 0.1, 3) * (1 + 0.01 * np.sin(np.arange(384)))
    with pytest.warns(qv.QuorvaleWarning, match="have not converged"):
        fit = qv.fit_muskingum(inflow, observed, 15, 3, uncertainty=True, iterations=200, thin=1)
    assert not fit.posterior.converged
    assert "R-hat" in fit.posterior.warning
    with pytest.raises(ValueError, match="give reaches, not max_reaches"):
        qv.fit_muskingum(inflow, observed, 15, max_reaches=3, uncertainty=True)
    with pytest.raises(ValueError, match="at least 2 chains|chains must be at least 2"):
        qv.fit_muskingum(inflow, observed, 15, 3, uncertainty=True, chains=1)
    assert qv.fit_muskingum(inflow, observed, 15, 3).posterior is None


# ---- chains of reaches -----------------------------------------------------------------------------------

def test_chain_of_three_gauges_recovers_every_reach():
    # Upper gauge -> reach 1 (K 3 h, x 0.1, 2 sub-reaches, local inflow 20 % of the area) -> middle gauge;
    # middle + tributary (area 50) -> reach 2 (K 5 h, x 0.2, 3 sub-reaches, local 20/170) -> lower gauge.
    t = np.arange(400.0)
    upper = 50 + 250 * ((t / 40) * np.exp(1 - t / 40)) ** 4
    tributary = 20 + 70 * ((t / 25) * np.exp(1 - t / 25)) ** 4
    middle = routed(1.2 * upper, 60, 3.0, 0.1, 2)
    lower = routed((middle + tributary) * (1 + 20 / 170), 60, 5.0, 0.2, 3)
    gappy = middle.copy()
    gappy[5] = np.nan  # bridged for the reach below, left out of the fit above
    fits = qv.fit_muskingum_chain(upper, [gappy, lower], 60, [2, 3], tributaries=[(1, tributary, 50.0)],
                                  areas=[100, 120, 190])
    assert [f["reaches"] for f in fits] == [2, 3]
    assert fits[0]["local_inflow_factor"] == pytest.approx(0.2, rel=1e-12)
    assert fits[1]["local_inflow_factor"] == pytest.approx(20 / 170, rel=1e-12)
    assert (fits[0]["k_hours"], fits[0]["x"]) == (pytest.approx(3.0, abs=2e-3), pytest.approx(0.1, abs=1e-3))
    assert (fits[1]["k_hours"], fits[1]["x"]) == (pytest.approx(5.0, abs=5e-3), pytest.approx(0.2, abs=2e-3))
    assert fits[1]["chain_nse"] > 0.9999 and fits[1]["kge_2012"] > 0.999
    by_volume = qv.fit_muskingum_chain(upper, [middle, lower], 60, [2, 3], tributaries=[(1, tributary)])
    assert by_volume[0]["local_inflow_factor"] == pytest.approx(0.2, abs=2e-3)
    with pytest.raises(ValueError, match="every tributary needs its area"):
        qv.fit_muskingum_chain(upper, [middle, lower], 60, 2, tributaries=[(1, tributary)], areas=[100, 120, 190])
    with pytest.raises(ValueError, match="joins reach 3"):
        qv.fit_muskingum_chain(upper, [middle, lower], 60, 2, tributaries=[(2, tributary)])
