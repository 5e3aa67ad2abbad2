"""Each family of routines called once through the package on a case whose answer is known by hand,
from a documented formula or from physics (steady state, mass balance)."""

import math

import numpy as np
import pytest

import quorvale as qv

TWO_THIRDS = 0.6666666865348816  # the single-precision exponent the library's Manning formulas use


# ---- frame -----------------------------------------------------------------------------------------------

def test_decode_error_code_unpacks_the_documented_packing():
    # RouteMuskingum is row 14 of the routine table: 14 x 512 + message 12 x 8 + severity 4.
    assert qv.decode_error_code(14 * 512 + 12 * 8 + 4) == ("RouteMuskingum", 12, 4)
    assert qv.decode_error_code(0).routine_name == "Unknown Subroutine"
    qv.quorvale()  # the name routine loads and does nothing


# ---- tables and time series ------------------------------------------------------------------------------

def test_tables_and_series_on_curved_data():
    x = [0.0, 1.0, 2.0, 4.0]
    y = [0.0, 1.0, 4.0, 16.0]  # y = x^2, so each answer is the chord of the parabola
    assert qv.interpolate_linear(x, y, [0.5, 3.0]).tolist() == [0.5, 10.0]
    assert qv.interpolate_linear_extrap(x, y, [5.0, -1.0]).tolist() == [22.0, -1.0]
    # A power law is a straight line in log-log: y = x^2 comes back exactly.
    assert qv.interpolate_log_log([1.0, 10.0], [1.0, 100.0], 3.0) == pytest.approx(9.0, rel=1e-14)
    # The Akima curve passes through its points, and stays between them on a monotone table.
    slopes = qv.akima_coefficients(x, y)
    assert slopes.shape == (4,)
    for xi, yi in zip(x, y):
        assert qv.akima_interpolate(x, y, slopes, xi) == pytest.approx(yi, abs=1e-12)
    assert 1.0 < qv.akima_interpolate(x, y, slopes, 1.5) < 4.0
    # A series linear in time resamples onto the same line.
    assert qv.irregular_to_regular("INST-VAL", 0, [0, 120], [0.0, 12.0], 30, 0, 0, 5).tolist() == [0, 3, 6, 9, 12]
    assert qv.change_time_interval(60.0, 30.0, 7, [0.0, 10.0, 20.0, 30.0]).tolist() == [0, 5, 10, 15, 20, 25, 30]


# ---- design storms ---------------------------------------------------------------------------------------

def test_frequency_storm_totals_the_depth_of_its_duration():
    # Depths at 5, 15, 60 minutes ... 24 hours, no area reduction, a return period without scaling:
    # the alternating-block storm holds the 24-hour depth, and its largest hourly block is the 1-hour depth.
    depths = [10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0]
    storm = qv.freq_based_hyp_storm1(60, 100, 0.0, depths, 50)
    assert storm.shape == (25,) and storm[0] == 0.0
    assert storm.sum() == pytest.approx(80.0, rel=1e-12)
    assert storm.max() == pytest.approx(30.0, rel=1e-12)
    fitted = qv.freq_based_hyp_storm(60, 100, 0.0, depths, 50)
    assert fitted.shape == (25,) and fitted.sum() == pytest.approx(80.0, rel=0.05)  # a fitted curve, not the points
    sps = qv.standard_project_storm(60, 250.0, 1.0, 500.0)
    assert sps.shape == (5760 // 60 + 1,) and sps[0] == 0.0 and np.all(sps[1:] >= 0.0)


# ---- losses and baseflow ---------------------------------------------------------------------------------

def test_curve_number_follows_the_runoff_equation():
    cn, p = 80.0, np.array([10.0, 20.0, 30.0, 5.0])
    s = (25400.0 - 254.0 * cn) / cn
    ia = 0.2 * s
    cumulative = np.cumsum(p)
    q = np.where(cumulative > ia, (cumulative - ia) ** 2 / ((cumulative - ia) + s), 0.0)
    result = qv.loss_scs_curve_number(curve_number=cn, initial_abstraction=ia, cumulative_precipitation_in=0.0,
                                      impervious_ratio=0.0, precipitation=p)
    np.testing.assert_allclose(result.excess, np.diff(q, prepend=0.0), rtol=1e-12, atol=1e-12)
    assert result.cumulative_precipitation_out == pytest.approx(65.0)
    # Two blocks carried through cumulative_precipitation_out give the excess of one call.
    first = qv.loss_scs_curve_number(cn, ia, 0.0, 0.0, p[:2])
    second = qv.loss_scs_curve_number(cn, ia, first.cumulative_precipitation_out, 0.0, p[2:])
    np.testing.assert_allclose(np.concatenate([first.excess, second.excess]), result.excess, rtol=1e-12, atol=1e-12)


def test_initial_constant_green_ampt_and_impervious_blend():
    p = [3.0, 2.0, 6.0, 1.0]
    # 5 mm initial loss is filled by the end of the second hour, then 2 mm/h is lost.
    ic = qv.loss_initial_constant(60, 5.0, 2.0, 0.0, p)
    np.testing.assert_allclose(ic.excess, [0.0, 0.0, 4.0, 0.0], atol=1e-12)
    assert ic.remaining_initial_loss == pytest.approx(0.0, abs=1e-12)
    # Green-Ampt with no moisture deficit is initial and constant loss at rate K.
    ga = qv.loss_green_ampt(60, 5.0, 0.0, 100.0, 2.0, 0.0, 0.0, p)
    np.testing.assert_allclose(ga.excess, ic.excess, atol=1e-12)
    assert ga.cumulative_infiltration_out == pytest.approx(2.0 + 1.0)  # taken at rate K in hours 3 and 4
    blended = qv.impervious_area_excess(0.25, p, ic.excess)
    np.testing.assert_allclose(blended, 0.25 * np.array(p) + 0.75 * ic.excess, rtol=1e-15)


def test_baseflow_recedes_by_the_recession_constant():
    # No direct runoff, a threshold never reached: baseflow halves every day with k = 2.
    r = qv.baseflow_recession(1440, 2.0, 8.0, 0.0, 0.0, 0.0, np.zeros(4))
    np.testing.assert_allclose(r.baseflow, [8.0, 4.0, 2.0, 1.0], rtol=1e-14)
    np.testing.assert_allclose(r.total_flow, r.baseflow, rtol=1e-14)
    assert r.baseflow_at_end == pytest.approx(1.0)


def test_hydrograph_depth_is_volume_over_area():
    # Trapezoidal volume 40 m3/s x 3600 s over 100 km2 = 1.44 mm; the peak is two hours in.
    r = qv.hydrograph_depth(60, 100.0, [0.0, 10.0, 20.0, 10.0, 0.0])
    assert r.depth == pytest.approx(1.44, rel=1e-14)
    assert (r.peak_flow, r.time_of_peak) == (20.0, 120)


# ---- unit hydrographs ------------------------------------------------------------------------------------

@pytest.mark.parametrize("make", [
    lambda: qv.unitgraph_scs(15, 3.0, 100.0),
    lambda: qv.unitgraph_clark(15, 4.0, 3.0, 100.0),
    lambda: qv.unitgraph_snyder(15, 3.0, 0.6, 100.0).unit_hydrograph,
], ids=["scs", "clark", "snyder"])
def test_unit_hydrographs_hold_one_millimetre(make):
    uh = make()
    # 1 mm over 100 km2 is 1e5 m3; at 15-minute ordinates the sum is 1e5 / 900 s.
    assert uh.sum() == pytest.approx(100.0 / (3.6 * 0.25), rel=1e-9)
    assert np.all(uh >= 0.0) and uh[0] == 0.0


def test_convolution_places_and_carries_the_response():
    uh = np.array([0.0, 2.0, 1.0])
    # Excess in the interval ending at ordinate 1 responds from ordinate 0 on.
    assert qv.convolute_unitgraph(uh, [0.0, 1.0, 0.0, 0.0]).runoff.tolist() == [0.0, 2.0, 1.0, 0.0]
    # Two blocks sharing one ordinate give the runoff of one call.
    rng = np.random.default_rng(7)
    excess = rng.uniform(0.0, 5.0, 40)
    whole = qv.convolute_unitgraph(uh, excess).runoff
    first = qv.convolute_unitgraph(uh, excess[:20])
    second = qv.convolute_unitgraph(uh, excess[19:], carry_over_in=first.carry_over_out)
    np.testing.assert_allclose(np.concatenate([first.runoff, second.runoff[1:]]), whole, rtol=1e-13)
    assert qv.unitgraph_size(15, "SCS", 3.0) > 0


# ---- channel hydraulics ----------------------------------------------------------------------------------

# A 10 m wide rectangular main channel with vertical walls between 5 m high banks.
STATIONS = [0.0, 1.0, 2.0, 2.0, 12.0, 12.0, 13.0, 14.0]
ELEVATIONS = [5.0, 5.0, 5.0, 0.0, 0.0, 5.0, 5.0, 5.0]
N3 = [0.05, 0.03, 0.05]


def test_eight_point_section_by_manning():
    area, k, width = qv.conveyance_8point(2.0, STATIONS, ELEVATIONS, N3)
    radius = 20.0 / 14.0  # area over the wetted perimeter 10 + 2 + 2
    assert (area, width) == (20.0, 10.0)
    assert k == pytest.approx(20.0 * radius ** TWO_THIRDS / 0.03, rel=1e-12)
    flow = qv.channel_flow_8point(0.001, STATIONS, ELEVATIONS, N3, 2.0)
    assert flow.flow == pytest.approx(k * math.sqrt(0.001), rel=1e-12)
    depth = qv.channel_depth_8point(0.001, STATIONS, ELEVATIONS, N3, flow.flow)
    assert depth.depth == pytest.approx(2.0, rel=1e-3)


def test_prism_and_circle_depths():
    # Rectangle 5 m wide at 1.2 m depth: Manning's flow, then the depth back from that flow.
    b, y, n, s = 5.0, 1.2, 0.03, 0.001
    a = b * y
    q = a * (a / (b + 2 * y)) ** TWO_THIRDS * math.sqrt(s) / n
    assert qv.channel_depth_prism(s, n, b, 0.0, q).depth == pytest.approx(y, rel=1e-3)
    # A part-full circle: the returned area is the segment of the returned depth, to the convergence
    # tolerance of the depth search.
    c = qv.channel_depth_circle(0.001, 0.013, 1.0, 0.3)
    theta = 2.0 * math.acos(1.0 - 2.0 * c.depth)
    assert c.flow_area == pytest.approx((theta - math.sin(theta)) / 8.0, rel=1e-3)
    assert c.top_width == pytest.approx(math.sin(theta / 2.0), rel=1e-3)


def test_reservoir_capacity_by_conic_frustum():
    # V = h/3 (A1 + A2 + sqrt(A1 A2)).
    np.testing.assert_allclose(qv.reservoir_capacity([0.0, 10.0], [100.0, 400.0]), [0.0, 10.0 / 3 * 700.0],
                               rtol=1e-14)


# ---- routing ---------------------------------------------------------------------------------------------

def muskingum_by_hand(dt_hours, k, x, inflow, initial):
    d = 2.0 * k * (1.0 - x) + dt_hours
    c1, c2, c3 = (dt_hours - 2.0 * k * x) / d, (dt_hours + 2.0 * k * x) / d, (2.0 * k * (1.0 - x) - dt_hours) / d
    out = [initial]
    for i in range(1, len(inflow)):
        out.append(c1 * inflow[i] + c2 * inflow[i - 1] + c3 * out[-1])
    return np.array(out)


def test_muskingum_follows_its_recurrence_and_keeps_volume():
    inflow = np.concatenate([np.full(5, 10.0), 10.0 + 90.0 * np.sin(np.linspace(0, np.pi, 30)), np.full(80, 10.0)])
    r = qv.route_muskingum(interval_minutes=60, k_hours=3.0, x=0.1, initial_outflows=[10.0], inflow=inflow)
    np.testing.assert_allclose(r.outflow, muskingum_by_hand(1.0, 3.0, 0.1, inflow, 10.0), rtol=1e-12)
    assert r.final_outflows[0] == r.outflow[-1]
    assert abs(r.outflow.sum() - inflow.sum()) / inflow.sum() < 1e-6  # the flood has left the reach
    # Three sub-reaches, each a reach of K/3 routed in turn.
    three = qv.route_muskingum(60, 3.0, 0.2, 10.0, inflow, sub_reach_count=3).outflow
    by_hand = inflow
    for _ in range(3):
        by_hand = muskingum_by_hand(1.0, 1.0, 0.2, by_hand, 10.0)
    np.testing.assert_allclose(three, by_hand, rtol=1e-12)


def test_puls_reservoir_keeps_continuity_and_channel_stays_steady():
    storage = np.linspace(0.0, 3.6e6, 21)
    outflow = np.linspace(0.0, 200.0, 21) ** 1.5 / 10.0
    inflow = np.concatenate([np.full(3, 20.0), np.linspace(20, 150, 10), np.linspace(150, 20, 20), np.full(30, 20)])
    r = qv.route_puls_reservoir(60, storage, outflow, 5.0e5, inflow)
    # Storage change equals inflow volume less outflow volume, interval by interval.
    dt = 3600.0
    expected = r.storage[0] + np.cumsum((inflow[1:] + inflow[:-1]) / 2 * dt - (r.outflow[1:] + r.outflow[:-1]) / 2 * dt)
    np.testing.assert_allclose(r.storage[1:], expected, rtol=1e-6)
    steady_flow = float(np.interp(1.8e6, storage, outflow))
    c = qv.route_puls_channel(60, storage, outflow, steady_flow, np.full(24, steady_flow), sub_reach_count=2)
    np.testing.assert_allclose(c.outflow, steady_flow, rtol=1e-9)


def test_kinematic_wave_keeps_a_steady_flow():
    r = qv.route_kinematic_wave(10, 2000.0, 0.002, 0.035, "TRAP", 8.0, 2.0, 5, False, [30.0], np.full(40, 30.0))
    np.testing.assert_allclose(r.outflow, 30.0, rtol=1e-6)
    assert r.peak_outflow == pytest.approx(30.0, rel=1e-6)
    assert r.end_profile.shape == (1,)


def test_kwave_runoff_transform_balances_its_volumes():
    table = np.zeros((16, 5))
    table[:5, 0] = [120.0, 0.02, 0.15, 60.0, 0.0]
    table[:5, 1] = [90.0, 0.03, 0.2, 40.0, 0.0]
    table[:7, 2] = [1500.0, 0.004, 0.04, 0.0, 0.0, 2.0, 1.5]
    n = 120
    excess = np.zeros(n)
    s = np.arange(1, 25) / 25.0
    excess[1:25] = 2.0 * 4.0 * s * (1.0 - s)
    r = qv.kwave_runoff_transform(5, 2.0, 3, table, ["", "TRAP", "TRAP"], False, None, None, None, excess, excess,
                                  False, 0.0, [1, 1, 1, 1, 1], False, np.zeros((1, 5)), np.zeros(n))
    assert r.element_table.shape == (16, 5) and np.all(table[7:] == 0.0), "the caller's table is not changed"
    assert r.total_area == pytest.approx(2.0)
    excess_volume = excess.sum() / 1000.0 * 2.0e6
    assert r.volumes[1] == pytest.approx(excess_volume, rel=1e-9)
    assert abs(r.volumes[4]) < 1.0  # continuity error, per cent
    assert r.summary[0] == 5.0 and r.summary[1] == r.outflow.max()


# ---- units, geodesy, input deck --------------------------------------------------------------------------

def test_unit_conversions_both_precisions():
    np.testing.assert_array_equal(qv.convert_english_double_to_metric([1.0, 2.0], "INCHES", "MM"), [25.4, 50.8])
    np.testing.assert_allclose(qv.convert_metric_double_to_english([100.0], "DEG_C", "DEG_F"), [212.0], rtol=1e-14)
    single = qv.convert_english_single_to_metric(np.array([1.0], dtype=np.float32), "INCHES", "MM")
    assert single.dtype == np.float32 and single[0] == np.float32(25.4)
    assert qv.convert_metric_single_to_english([25.4], "MM", "INCHES")[0] == np.float32(1.0)
    with pytest.raises(ValueError, match="no conversion from 'MM' to 'INCHES'"):
        qv.convert_english_double_to_metric([1.0], "MM", "INCHES")


def test_angles_and_distance():
    assert qv.dms_to_radian(900000) == pytest.approx(math.pi / 2, rel=1e-15)
    assert qv.dms_to_radian(-453000) == pytest.approx(-math.radians(45.5), rel=1e-15)
    assert qv.earth_distance(0.0, 0.0, 0.0, math.pi / 2) == pytest.approx(6370.0 * math.pi / 2, rel=1e-12)


def test_copy_in_lists_a_deck(tmp_path):
    deck = tmp_path / "deck.dat"
    deck.write_text("ID first card\nKK       1\nZZ\n")
    listing = tmp_path / "listing with blanks.txt"
    assert qv.copy_in(deck, listing) == 0
    lines = listing.read_bytes().split(b"\n")
    assert lines[-1] == b"" and all(len(line) == 89 for line in lines[:-1])
    assert lines[-2][7:9] == b"ZZ"
    with pytest.raises(OSError, match="cannot open or read the deck"):
        qv.copy_in(tmp_path / "missing.dat", tmp_path / "out.txt")
