"""What the package itself adds around the library calls: the 32-bit range of integer arguments, NaN read
as the undefined value and given back as NaN, lengths checked before the call, empty outputs, the types
of the goodness-of-fit fields, a cancelled fit, and the network router's shape checks and error kinds.
Expected values are worked by hand or come from the library called with the undefined value itself."""

import math

import numpy as np
import pytest

import quorvale as qv
from quorvale import network as qn

NAN = float("nan")


# ---- integers: the whole 32-bit range, nothing beyond ---------------------------------------------------

@pytest.mark.parametrize("code, fits", [
    (2**31 - 1, True), (-(2**31), True), (2**31, False), (-(2**31) - 1, False)])
def test_integer_arguments_take_the_whole_32_bit_range(code, fits):
    if fits:
        decoded = qv.decode_error_code(code)
        # A status code packs routine * 512 + message * 8 + severity in its low bits.
        assert decoded.severity == code % 8
        assert decoded.message_number == (code // 8) % 64
    else:
        with pytest.raises(ValueError, match="does not fit a 32-bit integer"):
            qv.decode_error_code(code)


# ---- NaN in, NaN out ------------------------------------------------------------------------------------

def test_nan_x_values_come_back_as_nan_like_the_undefined_value():
    table_x, table_y = [0.0, 1.0, 2.0], [0.0, 10.0, 20.0]
    # The library looks an undefined x up as undefined, with no message.
    plain = qv.interpolate_linear(table_x, table_y, [0.5, qv.UNDEFINED, 1.5])
    assert list(plain) == [5.0, qv.UNDEFINED, 15.0]
    for routine in (qv.interpolate_linear, qv.interpolate_linear_extrap):
        got = routine(table_x, table_y, np.array([0.5, NAN, 1.5]), undefined_as_nan=True)
        assert got[0] == 5.0 and got[2] == 15.0
        assert math.isnan(got[1])
    every = qv.interpolate_linear(table_x, table_y, [NAN, NAN], undefined_as_nan=True)
    assert np.isnan(every).all()


def test_nan_in_a_table_gives_nan_where_it_is_used():
    # y(1.5) lies between the defined points 10 and 20; y(0.5) needs the missing one.
    got = qv.interpolate_linear([0.0, 1.0, 2.0], [NAN, 10.0, 20.0], [0.5, 1.0, 1.5], undefined_as_nan=True)
    assert math.isnan(got[0])
    assert list(got[1:]) == [10.0, 15.0]
    # A missing abscissa leaves the table's order unknown: nothing can be looked up.
    got = qv.interpolate_linear([0.0, NAN, 2.0], [0.0, 10.0, 20.0], [1.5], undefined_as_nan=True)
    assert math.isnan(got[0])
    got = qv.interpolate_linear_extrap([0.0, 1.0, 2.0], [0.0, 10.0, NAN], [0.5, 3.0], undefined_as_nan=True)
    assert got[0] == 5.0 and math.isnan(got[1])


def test_nan_scalar_and_undefined_scalar_result():
    # log-log between (1, 2) and (2, 4): y = 2 x, so y(1.5) = 3.
    assert qv.interpolate_log_log([1.0, 2.0], [2.0, 4.0], 1.5) == pytest.approx(3.0, rel=1e-12)
    assert math.isnan(qv.interpolate_log_log([1.0, 2.0], [2.0, 4.0], NAN, undefined_as_nan=True))
    # x on a table point gives that point's y as it is: undefined, which comes back as NaN on request.
    assert qv.interpolate_log_log([1.0, 2.0], [qv.UNDEFINED, 4.0], 1.0) == qv.UNDEFINED
    assert math.isnan(qv.interpolate_log_log([1.0, 2.0], [NAN, 4.0], 1.0, undefined_as_nan=True))


# ---- lengths and empty outputs --------------------------------------------------------------------------

@pytest.mark.parametrize("table_y", [[0.0, 1.0], [0.0, 1.0, 2.0, 3.0]])
def test_table_lengths_must_match_exactly(table_y):
    with pytest.raises(ValueError, match=rf"table_y has {len(table_y)} values; it must have 3"):
        qv.interpolate_linear([0.0, 1.0, 2.0], table_y, [0.5])


def test_empty_series_gives_an_empty_result():
    routed = qv.route_muskingum(60, 2.0, 0.2, [1.0], [])
    assert routed.outflow.shape == (0,)
    assert qv.change_time_interval(60.0, 30.0, 0, [1.0, 2.0]).shape == (0,)


# ---- calibration ----------------------------------------------------------------------------------------

def _reach_pair():
    inflow = np.array([10.0, 10.0, 30.0, 60.0, 45.0, 30.0, 20.0, 15.0, 12.0, 10.0, 10.0, 10.0])
    observed = qv.route_muskingum(60, 2.0, 0.2, [10.0], inflow).outflow
    return inflow, observed


def test_peak_indices_are_integers():
    inflow, observed = _reach_pair()
    fit = qv.fit_muskingum(inflow, observed, 60)
    s = fit.statistics
    assert type(s.peak_observed_index) is int and type(s.peak_simulated_index) is int
    assert s.peak_observed_index == int(np.argmax(observed))
    assert type(s.paired_count) is int and s.paired_count == len(inflow)


def test_a_cancelled_fit_keeps_what_it_routed():
    inflow, observed = _reach_pair()
    calls = []

    def stop_after_three(done, budget):
        calls.append(done)
        return len(calls) < 3

    with pytest.raises(qv.CalibrationCancelled) as caught:
        qv.fit_muskingum(inflow, observed, 60, progress=stop_after_three)
    fit = caught.value.fit
    assert fit is not None, "three routings were done: the best of them comes back"
    assert fit.routed.shape == inflow.shape
    # The routed series is the inflow routed with the parameters it reports.
    again = qv.route_muskingum(60, fit.k_hours, fit.x, [inflow[0]], inflow, sub_reach_count=fit.reaches).outflow
    np.testing.assert_allclose(fit.routed, again, rtol=1e-12)


# ---- network routing ------------------------------------------------------------------------------------

@pytest.fixture
def two_reaches(tmp_path):
    table = tmp_path / "reaches.csv"
    table.write_text("id,downstream,length,slope,mannings_n,bottom_width,side_slope,k_hours,x\n"
                     "a,b,1000,0.001,0.04,5,2,1.0,0.2\n"
                     "b,,1000,0.001,0.04,5,2,1.0,0.2\n")
    return qn.Network.read(str(table), method="muskingum")


@pytest.mark.parametrize("shape", [(1, 6), (3, 6), (12,), (2, 6, 1)])
def test_lateral_needs_one_row_per_reach(two_reaches, shape):
    with pytest.raises(ValueError, match=r"lateral must have shape \(2, steps\)"):
        two_reaches.route(np.ones(shape), interval_minutes=60)


def test_input_errors_are_input_errors_not_routing_errors(two_reaches):
    lateral = np.ones((2, 48))
    with pytest.raises(qn.NetworkInputError) as caught:
        two_reaches.route(lateral, interval_minutes=0)
    assert not isinstance(caught.value, qn.NetworkRoutingError)
    # A steady lateral inflow of 1 m3/s into each reach: after two days reach b carries both, 2 m3/s.
    out = two_reaches.route(lateral, interval_minutes=60)
    np.testing.assert_allclose(out[1, -1], 2.0, rtol=1e-9)


@pytest.mark.parametrize("reach", [-1, 2])
def test_a_given_reach_outside_the_network_is_refused(two_reaches, reach):
    with pytest.raises(ValueError, match="given"):
        two_reaches.route(np.ones((2, 6)), interval_minutes=60, given={reach: np.ones(6)})


@pytest.mark.parametrize("indices, named", [([-1, 0], -1), ([5], 5), ([0, 2], 2)])
def test_a_subset_checks_every_index(two_reaches, indices, named):
    with pytest.raises(qn.NetworkInputError, match=rf"reach index {named} is not in the network"):
        two_reaches.subset(indices)
    part, kept = two_reaches.subset([1])
    assert len(part) == 1 and list(kept) == [1]
