// Green-Ampt loss: the three dimensionless steps, the hand-over to initial-constant loss, the rejected soils
// and their texts, and the physics: rain slower than the conductivity never runs off, ponded infiltration
// follows t* = F* - ln(1 + F*), the depth of every interval is accounted for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "loss_test_support.hpp"

namespace quorvale {
namespace {

using namespace test;
constexpr double U = kUndefined;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// t* of the ponded Green-Ampt curve at F*.
double curve_time(double f) {
  return f - std::log(1.0 + f);
}

// Inverse of curve_time by Newton's method (independent of the explicit formula under test).
double curve_infiltration(double t) {
  if (t <= 0.0) return 0.0;
  double f = std::max(t, std::sqrt(2.0 * t));
  for (int k = 0; k < 200; ++k) {
    const double step = (curve_time(f) - t) * (1.0 + f) / f;
    f -= step;
    if (std::fabs(step) <= 1e-15 * f) break;
  }
  return f;
}

// ---- GREENAMPTINFILTRATION ------------------------------------------------------------------------------

TEST(GreenAmptInfiltration, WorkedValues) {
  struct Case {
    double t, f, tolerance;
  };
  const Case cases[] = {{0.0, 0.0, 0.0}, {1.0, 2.14614, 5e-6}, {0.01, 0.148165, 5e-7}};
  for (const Case& c : cases) {
    double f = -1.0;
    GREENAMPTINFILTRATION(c.t, f);
    EXPECT_NEAR(f, c.f, c.tolerance) << "t* = " << c.t;
  }
}

TEST(GreenAmptInfiltration, InvertsTheCurveToOnePartInTenThousand) {
  for (double t : {1e-6, 1e-3, 0.05, 0.3, 1.0, 2.0, 4.0, 10.0, 50.0, 1e3, 1e6}) {
    double f = -1.0;
    GREENAMPTINFILTRATION(t, f);
    EXPECT_NEAR(curve_time(f), t, 1e-4 * t) << "t* = " << t;
    EXPECT_NEAR(f, curve_infiltration(t), 1e-4 * curve_infiltration(t) + 1e-12) << "t* = " << t;
  }
}

// ---- GREENAMPTPONDTIME and GREENAMPTTIMECORRECTION ------------------------------------------------------

TEST(GreenAmptPondTime, PondsOnlyWhenRainOutrunsTheSoilWithinTheInterval) {
  struct Case {
    const char* name;
    double w, f, dt, tc;
    std::int32_t phase;       // expected
    double tc_after, fp, tp;  // fp, tp checked only when ponding begins
  };
  const Case cases[] = {
      {"rain slower than K", 0.5, 0.0, 1.0, 2.0, 0, 3.0, 0, 0},
      {"rain equal to K", 1.0, 0.0, 1.0, 2.0, 0, 3.0, 0, 0},
      // Fp = 1 / (3 - 1) - 0 = 0.5 after d = 0.5 / 3 of the interval.
      {"ponds within the interval", 3.0, 0.0, 1.0, 2.0, 1, 2.0, 0.5, 2.0 + 0.5 / 3.0},
      {"interval ends first", 3.0, 0.0, 0.1, 2.0, 0, 2.1, 0, 0},
      {"interval ends exactly at ponding", 3.0, 0.0, 0.5 / 3.0, 2.0, 0, 2.0 + 0.5 / 3.0, 0, 0},
      // Already past 1 / (w - 1): ponding at the interval's start.
      {"already past ponding", 3.0, 1.0, 0.2, 2.0, 1, 2.0, 0.0, 2.0},
      // 0.2 still to infiltrate: 1 / (2.5 - 1) - 0.4667 = 0.2, reached after 0.2 / 2.5.
      {"part infiltrated", 2.5, 1.0 / 1.5 - 0.2, 1.0, 0.0, 1, 0.0, 0.2, 0.08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double tc = c.tc, fp = -9.0, tp = -9.0;
    std::int32_t phase = 0;
    GREENAMPTPONDTIME(c.w, c.f, c.dt, tc, phase, fp, tp);
    EXPECT_EQ(phase, c.phase);
    EXPECT_DOUBLE_EQ(tc, c.tc_after);
    if (c.phase == 1) {
      EXPECT_NEAR(fp, c.fp, 1e-15);
      EXPECT_NEAR(tp, c.tp, 1e-15);
    }
  }
}

TEST(GreenAmptTimeCorrection, ShiftsPondingTimeOntoTheCurve) {
  double tcorr = 0.0;
  GREENAMPTTIMECORRECTION(tcorr, 1.0, 0.2);
  EXPECT_DOUBLE_EQ(tcorr, (1.0 - std::log(2.0)) - 0.2);
  GREENAMPTTIMECORRECTION(tcorr, 0.0, 0.0);
  EXPECT_EQ(tcorr, 0.0);
}

// ---- LOSSGREENAMPT --------------------------------------------------------------------------------------

// S = psi x dtheta = 40 mm, K = 10 mm/h: at 60 minutes dt* = 0.25, and 10 mm in an interval is rain at K.
constexpr Soil kLoam = {0.4, 100.0, 10.0};
constexpr double kS = 40.0;
constexpr double kDtStar = 0.25;

TEST(LossGreenAmpt, NoDeficitIsInitialConstantLossAtRateK) {
  const std::vector<double> p = {4.0, 0.5, U, 3.0};
  for (double deficit : {0.0, -0.1}) {
    SCOPED_TRACE(deficit);
    const LossResult ga = green_ampt(60, 2.0, {deficit, 100.0, 1.0}, 10.0, 0.0, p);
    const LossResult ic = initial_constant(60, 2.0, 1.0, 0.0, p);
    EXPECT_EQ(ga.status, ic.status);
    EXPECT_EQ(ga.excess, ic.excess);
    EXPECT_EQ(ga.carried, ic.carried);
    // By hand: 4 fills the last 2 of the loss and K takes 0.5 x 1 of the rest; 0.5 is all taken; 3 loses 1.
    EXPECT_EQ(ga.excess, (std::vector<double>{1.5, 0.0, U, 2.0}));
    EXPECT_DOUBLE_EQ(ga.carried2, 10.0 + 0.5 + 0.5 + 1.0) << "infiltration in plus the depth K took";
  }
  // With an invalid ratio the infiltration is still returned, as on the Green-Ampt path.
  const LossResult bad = green_ampt(60, 2.0, {0.0, 100.0, 1.0}, 10.0, 1.2, p);
  EXPECT_EQ(bad.status, status_of(kImpervious, 15));
  EXPECT_EQ(bad.excess, std::vector<double>(p.size(), U));
  EXPECT_DOUBLE_EQ(bad.carried2, 12.0);
}

TEST(LossGreenAmpt, RejectsSuctionOrConductivityNotAboveZero) {
  struct Case {
    Soil soil;
    const char* text;  // nullptr: a value without a defined text (not a number)
  };
  const Case cases[] = {
      {{0.3, 0.0, 5.0}, "Suction or conductivity is zero or negative: 0.0, 5."},
      {{0.3, 110.0, -1.0}, "Suction or conductivity is zero or negative: 110., -1."},
      {{0.2, -50.0, 2.5}, "Suction or conductivity is zero or negative: -50., 2.5"},
      {{0.2, 50.0, 0.0}, "Suction or conductivity is zero or negative: 50., 0.0"},
      {{0.2, 50.0, kNaN}, nullptr},
      {{kNaN, 50.0, 2.0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "NaN");
    // An invalid ratio as well: the impervious step is not run.
    const LossResult r = green_ampt(60, 6.0, c.soil, 17.0, 1.5, {4.0, U, 9.0});
    EXPECT_EQ(r.status, status_of(kGreenAmpt, 11));
    EXPECT_EQ(r.excess, std::vector<double>(3, U));
    EXPECT_EQ(r.carried, 6.0) << "remaining loss = initial loss";
    EXPECT_EQ(r.carried2, 17.0) << "infiltration out = in";
    if (c.text) {
      EXPECT_EQ(r.message, padded(c.text, kMessageLength));
    }
  }
  const LossResult cut = green_ampt(60, 0.0, {0.3, 0.0, 5.0}, 0.0, 0.0, {1.0}, 31);
  EXPECT_EQ(cut.message, "Suction or conductivity is zero");
}

TEST(LossGreenAmpt, RainNeverFasterThanKAllInfiltrates) {
  // 10 mm in 60 minutes is exactly K; nothing ponds, so all rain past the initial loss infiltrates.
  const std::vector<double> p = {5.0, 9.0, 10.0, 2.0, 0.0, U, 7.0};
  for (double infiltration_in : {0.0, 100.0}) {
    SCOPED_TRACE(infiltration_in);
    const LossResult r = green_ampt(60, 3.0, kLoam, infiltration_in, 0.0, p);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.excess, (std::vector<double>{0.0, 0.0, 0.0, 0.0, 0.0, U, 0.0}));
    EXPECT_EQ(r.carried, 0.0);
    EXPECT_NEAR(r.carried2, infiltration_in + 33.0 - 3.0, 1e-12);
    EXPECT_EQ(r.message, padded(kCallerText, kMessageLength));
  }
}

TEST(LossGreenAmpt, PondedFromTheStartFollowsTheCurve) {
  // 100 mm per hour is w = 10; with 40 mm infiltrated (F* = 1 > 1 / 9) the soil ponds at once, and after k
  // intervals F* satisfies F* - ln(1 + F*) = (1 - ln 2) + k dt*.
  const std::vector<double> p(8, 100.0);
  const LossResult r = green_ampt(60, 0.0, kLoam, kS, 0.0, p);
  ASSERT_EQ(r.status, 0);
  double f = 1.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    ASSERT_GT(r.excess[k], 0.0);
    f += (p[k] - r.excess[k]) / kS;
    const double t = curve_time(1.0) + static_cast<double>(k + 1) * kDtStar;
    EXPECT_NEAR(curve_time(f), t, 1e-4 * t) << "after interval " << k + 1;
    EXPECT_NEAR(f, curve_infiltration(t), 2e-4 * f) << "after interval " << k + 1;
  }
  EXPECT_NEAR(r.carried2, kS * f, 1e-9) << "every millimetre is excess or infiltration";
}

TEST(LossGreenAmpt, PondingUnderSteadyRainFromDrySoil) {
  // 30 mm per hour is w = 3: the soil takes it all until F* = 1 / (3 - 1) = 0.5 at t* = 0.5 / 3, then
  // follows the curve shifted to pass through that point.
  const std::vector<double> p(12, 30.0);
  const LossResult r = green_ampt(60, 0.0, kLoam, 0.0, 0.0, p);
  ASSERT_EQ(r.status, 0);
  const double tp = 0.5 / 3.0;
  const double t_end = curve_time(0.5) + (12.0 * kDtStar - tp);
  EXPECT_NEAR(r.carried2, kS * curve_infiltration(t_end), kS * 2e-4 * curve_infiltration(t_end));
  EXPECT_NEAR(sum_defined(r.excess) + r.carried2, 12.0 * 30.0, 1e-9);
  for (double e : r.excess) EXPECT_GT(e, 0.0) << "ponded from the first interval on";
  // Infiltration capacity falls as the soil fills: the excess grows interval by interval.
  for (std::size_t k = 1; k < p.size(); ++k) EXPECT_GT(r.excess[k], r.excess[k - 1]);
}

// The documented steps for the first interval of a call when ponding begins in it; tc = 0 at its start.
struct FirstInterval {
  double excess;        // before the small-excess rounding
  double infiltration;  // F* at its end
  double te, f2;        // where the ponded curve stands at its end
};
FirstInterval ponding_first_interval(double depth, double s, double dt_star, double f0) {
  const double r_star = depth / s;
  const double w = r_star / dt_star;
  double fp = 1.0 / (w - 1.0) - f0;
  double d = 0.0;
  if (fp < 0.0)
    fp = 0.0;
  else
    d = fp / w;
  EXPECT_LT(d, dt_star) << "ponding must begin inside the interval";
  const double tp = 0.0 + d;
  double f = f0 + fp;
  const double tcorr = (f - std::log(1.0 + f)) - tp;
  const double tc = tp + tcorr;
  const double te = (0.0 + dt_star) + tcorr;
  double f1 = 0.0, f2 = 0.0;
  GREENAMPTINFILTRATION(tc, f1);
  GREENAMPTINFILTRATION(te, f2);
  f = f + (f2 - f1);
  return {depth - s * fp - s * (f2 - f1), f, te, f2};
}

TEST(LossGreenAmpt, SmallExcessRoundedOnlyWhenPondingBegins) {
  // S = 50 x 0.2 = 10 mm, K = 5 mm/h, 60 minutes: dt* = 0.5. Rain just over 10 mm ponds near the end of
  // the interval and leaves only a few micrometres of excess; find the depth that leaves about 4e-6.
  const Soil soil = {0.2, 50.0, 5.0};
  double lo = 10.0 + 1e-9, hi = 12.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (ponding_first_interval(mid, 10.0, 0.5, 0.0).excess < 4e-6 ? lo : hi) = mid;
  }
  const FirstInterval first = ponding_first_interval(hi, 10.0, 0.5, 0.0);
  ASSERT_GT(first.excess, 1e-6);
  ASSERT_LT(first.excess, 9e-6);

  // Second interval ponded: the soil takes 10 x dF; give it 4e-6 more than that.
  double f3 = 0.0;
  GREENAMPTINFILTRATION(first.te + 0.5, f3);
  const double df = f3 - first.f2;
  const double second = 10.0 * df + 4e-6;

  const LossResult r = green_ampt(60, 0.0, soil, 0.0, 0.0, {hi, second});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.excess[0], 0.0) << "excess below 1e-5 is dropped when ponding begins";
  EXPECT_NEAR(r.excess[1], 4e-6, 1e-12) << "and kept in a ponded interval";
  EXPECT_NEAR(r.carried2, 10.0 * (first.infiltration + df), 1e-12)
      << "the dropped excess is not infiltration";
}

TEST(LossGreenAmpt, InitialLossFilledAndPondingInOneInterval) {
  // 63 mm: 3 fill the initial loss; 60 mm is w = 1.5 / 0.25 = 6, ponding after 0.2 / 6 of dt*.
  const FirstInterval expected = ponding_first_interval(60.0, kS, kDtStar, 0.0);
  const LossResult r = green_ampt(60, 3.0, kLoam, 0.0, 0.0, {63.0});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.carried, 0.0);
  EXPECT_NEAR(r.excess[0], expected.excess, 1e-12);
  EXPECT_NEAR(r.carried2, kS * expected.infiltration, 1e-12);
  EXPECT_NEAR(3.0 + r.carried2 + r.excess[0], 63.0, 1e-12) << "loss, infiltration and excess share the depth";
}

TEST(LossGreenAmpt, UndefinedRainEndsPondingAndIsSkipped) {
  const std::vector<double> p = {100.0, 100.0, U, 100.0, 5.0, 100.0};
  const LossResult r = green_ampt(60, 0.0, kLoam, kS, 0.0, p);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.excess[2], U);
  for (std::size_t k : {0u, 1u, 3u, 5u}) EXPECT_GT(r.excess[k], 0.0) << k;
  EXPECT_EQ(r.excess[4], 0.0) << "5 mm is below the capacity: ponding ends, it all infiltrates";
  EXPECT_NEAR(sum_defined(r.excess) + (r.carried2 - kS), sum_defined(p), 1e-9);
}

TEST(LossGreenAmpt, ZeroIntervalGivesNoNaN) {
  // No time passes, so no interval reaches ponding: the depth infiltrates.
  const LossResult r = green_ampt(0, 2.0, kLoam, 0.0, 0.0, {5.0, 0.0, 20.0, U});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.excess, (std::vector<double>{0.0, 0.0, 0.0, U}));
  EXPECT_EQ(r.carried, 0.0);
  EXPECT_NEAR(r.carried2, 23.0, 1e-12);
}

TEST(LossGreenAmpt, BurstOnATightSoilPondsAtOnceWithoutNaN) {
  // K = 2.745e-7 mm/h under 1000 mm in 3 minutes: ponding comes a dimensionless time of about 1e-22 into
  // the interval. The soil takes almost nothing, so after the initial loss of 5.08 mm nearly all the rain
  // is excess, and the depths balance: rain = excess + initial loss taken + infiltration.
  const std::vector<double> p = {1000.0, 1000.0, 9e-7};
  const LossResult r = green_ampt(3, 5.08, {0.449, 82.36, 2.745e-7}, 0.0, 0.0, p);
  ASSERT_EQ(r.status, 0);
  for (std::size_t k = 0; k < p.size(); ++k) {
    EXPECT_TRUE(std::isfinite(r.excess[k])) << k;
    EXPECT_GE(r.excess[k], 0.0) << k;
    EXPECT_LE(r.excess[k], p[k]) << k;
  }
  EXPECT_GT(r.excess[0], 1000.0 - 5.08 - 0.01);
  EXPECT_EQ(r.carried, 0.0);
  EXPECT_TRUE(std::isfinite(r.carried2));
  EXPECT_GE(r.carried2, 0.0);
  EXPECT_LT(r.carried2, 0.01);
  EXPECT_NEAR(sum_defined(r.excess) + 5.08 + r.carried2, sum_defined(p), 1e-4);
}

TEST(LossGreenAmpt, NoIntervals) {
  const LossResult r = green_ampt(60, 4.0, kLoam, 12.0, 0.0, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.carried, 4.0);
  EXPECT_DOUBLE_EQ(r.carried2, 12.0);
}

// Runs a storm as consecutive blocks, each call taking the previous call's outgoing values.
LossResult in_blocks(const std::vector<double>& storm, std::initializer_list<std::size_t> cuts,
                     double initial_loss, double infiltration_in) {
  LossResult all;
  double remaining = initial_loss, infiltration = infiltration_in;
  std::size_t begin = 0;
  std::vector<std::size_t> edges(cuts);
  edges.push_back(storm.size());
  for (std::size_t end : edges) {
    const std::vector<double> part(storm.begin() + static_cast<std::ptrdiff_t>(begin),
                                   storm.begin() + static_cast<std::ptrdiff_t>(end));
    const LossResult r = green_ampt(60, remaining, kLoam, infiltration, 0.0, part);
    EXPECT_EQ(r.status, 0);
    all.excess.insert(all.excess.end(), r.excess.begin(), r.excess.end());
    remaining = r.carried;
    infiltration = r.carried2;
    begin = end;
  }
  all.carried = remaining;
  all.carried2 = infiltration;
  return all;
}

TEST(LossGreenAmpt, BlocksSplitOutsidePondingAgreeWithOneCall) {
  // Two bursts with a dry spell between them: ponding ends in the dry spell, where the storm is cut.
  const std::vector<double> storm = {2.0, 3.0, 40.0, 60.0, 30.0, 0.0, 0.0, 1.0, 50.0, 70.0, 2.0};
  const LossResult whole = green_ampt(60, 4.0, kLoam, 0.0, 0.0, storm);
  ASSERT_EQ(whole.status, 0);
  const LossResult blocks = in_blocks(storm, {1, 6, 8}, 4.0, 0.0);
  ASSERT_EQ(blocks.excess.size(), storm.size());
  for (std::size_t k = 0; k < storm.size(); ++k) EXPECT_NEAR(blocks.excess[k], whole.excess[k], 1e-9) << k;
  EXPECT_EQ(blocks.carried, whole.carried);
  EXPECT_NEAR(blocks.carried2, whole.carried2, 1e-9);
}

TEST(LossGreenAmpt, BlocksSplitInsidePondingStayCloseAndConserveDepth) {
  // The ponded state does not carry over: the next block ponds again at its start from the cumulative
  // infiltration. That differs from one call only by the explicit formula's error.
  const std::vector<double> storm = {40.0, 60.0, 60.0, 60.0, 30.0, 20.0};
  const LossResult whole = green_ampt(60, 0.0, kLoam, 0.0, 0.0, storm);
  const LossResult blocks = in_blocks(storm, {2, 3}, 0.0, 0.0);
  for (std::size_t k = 0; k < storm.size(); ++k)
    EXPECT_NEAR(blocks.excess[k], whole.excess[k], 1e-3 * kS) << k;
  EXPECT_NEAR(sum_defined(blocks.excess) + blocks.carried2, sum_defined(storm), 1e-9);
  EXPECT_NEAR(sum_defined(whole.excess) + whole.carried2, sum_defined(storm), 1e-9);
}

}  // namespace
}  // namespace quorvale
