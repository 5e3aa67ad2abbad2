// Impervious-area excess, initial-constant loss and SCS curve-number loss: worked numbers, undefined
// precipitation, the exact message texts, the impervious blend through each loss routine, and block-wise
// processing of a long storm.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "loss_test_support.hpp"

namespace quorvale {
namespace {

using namespace test;
constexpr double U = kUndefined;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A storm of curved shape with a gap of undefined data; depths per 15 minutes.
std::vector<double> curved_storm(std::size_t n) {
  std::vector<double> p(n);
  for (std::size_t i = 0; i < n; ++i) {
    // t reaches 1 at i = 9, where t^2 exp(2 (1 - t)) has its maximum of 1, so the storm peaks near
    // 6 mm in the tenth interval.
    const double t = static_cast<double>(i) / 9.0;
    p[i] = 6.0 * t * t * std::exp(2.0 * (1.0 - t)) + 0.05 * std::sin(1.7 * static_cast<double>(i));
    // Late in a long storm the curve is down to about 0.004 (i = 59) while the sine still swings
    // by 0.05, so the sum can turn negative, which rain cannot.
    if (p[i] < 0.0) p[i] = 0.0;
  }
  // The gap lies inside the storm, with rain on both sides; the length test also keeps index 17 in
  // range for short storms.
  if (n > 20) p[17] = U;
  return p;
}

// ---- IMPERVIOUSAREAEXCESS -------------------------------------------------------------------------------

struct BlendCase {
  const char* name;
  double ratio;
  std::vector<double> precipitation;
  std::vector<double> pervious_excess;
  std::vector<double> expected;
};

TEST(ImperviousAreaExcess, BlendsWherePrecipitationIsDefined) {
  // Where the precipitation p is defined, the excess e becomes ratio x p + (1 - ratio) x e;
  // elsewhere e stays as it was. The last case blends even an undefined excess, and ratio 1 gives
  // it no weight: 1 x 6 + 0 x e = 6.
  const BlendCase cases[] = {
      {"ratio 0 leaves the excess", 0.0, {1.0, 2.0, 3.0}, {0.5, 0.25, 0.0}, {0.5, 0.25, 0.0}},
      {"ratio 1 is the precipitation", 1.0, {1.0, 2.0, 3.0}, {0.5, 0.25, 0.0}, {1.0, 2.0, 3.0}},
      // 0.25 x 4 + 0.75 x 0 = 1; 0.25 x 8 + 0.75 x 4 = 5
      {"quarter impervious", 0.25, {4.0, 8.0, U}, {0.0, 4.0, 2.0}, {1.0, 5.0, 2.0}},
      {"undefined precipitation keeps the excess", 1.0, {U, 6.0}, {7.0, U}, {7.0, 6.0}},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded<double> p(c.precipitation.size()), e(c.pervious_excess.size());
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = c.precipitation[i], e[i] = c.pervious_excess[i];
    GuardedText message(kMessageLength, kCallerText);
    std::int32_t status = -1;
    IMPERVIOUSAREAEXCESS(c.ratio, {p.data(), p.size()}, {e.data(), e.size()}, status,
                         Text(message.data(), message.length()));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(e.values(), c.expected);
    EXPECT_EQ(message.str(), padded(kCallerText, kMessageLength)) << "a clean run leaves the text alone";
    EXPECT_TRUE(p.guards_intact() && e.guards_intact() && message.guards_intact());
  }
}

struct BadRatioCase {
  double ratio;
  std::int32_t count;
  std::int32_t message_length;
  const char* text;
};

TEST(ImperviousAreaExcess, RejectsRatioOutsideZeroToOne) {
  // The text prints a rounded ratio, so 1.0000001 is refused but appears as "1."; the status
  // decides, not the number shown. The cases with lengths 20 and 0 check that status and excess do
  // not depend on the room for the text.
  const BadRatioCase cases[] = {
      {1.2, 3, kMessageLength, "Invalid value for impervious area ratio: 1.2"},
      {-0.25, 3, kMessageLength, "Invalid value for impervious area ratio: -0.25"},
      {1.0000001, 2, kMessageLength, "Invalid value for impervious area ratio: 1."},
      // Reported even when there are no intervals.
      {2.0, 0, kMessageLength, "Invalid value for impervious area ratio: 2."},
      // A short text is cut.
      {1.2, 3, 20, "Invalid value for im"},
      {1.2, 3, 0, ""},
  };
  for (const BadRatioCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::size_t n = static_cast<std::size_t>(c.count);
    Guarded<double> p(n, 3.0), e(n, 1.0);
    GuardedText message(static_cast<std::size_t>(c.message_length), kCallerText);
    std::int32_t status = -1;
    IMPERVIOUSAREAEXCESS(c.ratio, {p.data(), n}, {e.data(), n}, status,
                         Text(message.data(), message.length()));
    EXPECT_EQ(status, status_of(kImpervious, 15));
    EXPECT_EQ(e.values(), std::vector<double>(n, U));
    EXPECT_EQ(message.str(), padded(c.text, static_cast<std::size_t>(c.message_length)));
    EXPECT_TRUE(p.guards_intact() && e.guards_intact() && message.guards_intact());
  }
}

// NaN is neither below 0 nor above 1, so a pair of plain range comparisons would let it through.
// The text is not compared here.
TEST(ImperviousAreaExcess, NotANumberRatioIsRejected) {
  Guarded<double> p(2, 3.0), e(2, 1.0);
  GuardedText message(kMessageLength);
  std::int32_t status = -1;
  IMPERVIOUSAREAEXCESS(kNaN, {p.data(), 2}, {e.data(), 2}, status, Text(message.data(), message.length()));
  EXPECT_EQ(status, status_of(kImpervious, 15));
  EXPECT_EQ(e.values(), std::vector<double>(2, U));
  EXPECT_TRUE(p.guards_intact() && e.guards_intact() && message.guards_intact());
}

// ---- LOSSINITIALCONSTANT --------------------------------------------------------------------------------

struct InitialConstantCase {
  const char* name;
  std::int32_t interval;
  double initial_loss, rate;
  std::vector<double> precipitation;
  std::vector<double> excess;
  double remaining;
};

TEST(LossInitialConstant, WorkedCases) {
  // Until the loss is filled, rain only reduces it. In the interval that fills it, e is the rain
  // beyond the loss, f = e / rain is the share of the interval left, and the excess is e - f x
  // rate x hours, not below zero. Later intervals lose rate x hours in full, up to their rain.
  const InitialConstantCase cases[] = {
      // The third interval fills the last 2 of the loss; f = 2/4 of a zero rate.
      {"loss 10, rain 4 4 4", 60, 10.0, 0.0, {4.0, 4.0, 4.0}, {0.0, 0.0, 2.0}, 0.0},
      // 6 per hour over 30 minutes takes 3 from each interval, never more than the rain.
      {"rate above rain", 30, 0.0, 6.0, {2.0, 5.0, 3.0}, {0.0, 2.0, 0.0}, 0.0},
      // e = 2, f = 0.5, 2 - 0.5 x 6 x 1 = -1, clamped.
      {"filling interval clamped", 60, 2.0, 6.0, {4.0}, {0.0}, 0.0},
      // e = 4, f = 0.8, 4 - 0.8 x 2 x 1 = 2.4.
      {"filling interval", 60, 1.0, 2.0, {5.0}, {4.0 - 0.8 * 2.0}, 0.0},
      {"loss not filled", 60, 10.0, 1.0, {1.0, 2.0, 3.0}, {0.0, 0.0, 0.0}, 4.0},
      // The gap neither fills nor takes the loss: 5 - 3 = 2 left, then 3 - 2 = 1 excess.
      {"undefined interval", 60, 5.0, 0.0, {3.0, U, 3.0}, {0.0, U, 1.0}, 0.0},
      // 90 minutes at 2 per hour takes 3.
      {"interval in hours", 90, 0.0, 2.0, {5.0, 3.5}, {2.0, 0.5}, 0.0},
      {"no intervals", 60, 7.5, 1.0, {}, {}, 7.5},
  };
  for (const InitialConstantCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LossResult r = initial_constant(c.interval, c.initial_loss, c.rate, 0.0, c.precipitation);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.excess.size(), c.excess.size());
    for (std::size_t i = 0; i < c.excess.size(); ++i) EXPECT_DOUBLE_EQ(r.excess[i], c.excess[i]) << i;
    EXPECT_DOUBLE_EQ(r.carried, c.remaining);
    EXPECT_EQ(r.message, padded(kCallerText, kMessageLength));
  }
}

TEST(LossInitialConstant, InvalidRatioStillReturnsTheRemainingLoss) {
  const LossResult r = initial_constant(60, 10.0, 0.0, 1.2, {4.0, 4.0, 1.0});
  EXPECT_EQ(r.status, status_of(kImpervious, 15)) << "reported under the impervious routine";
  EXPECT_EQ(r.excess, std::vector<double>(3, U));
  // 10 - 4 - 4 - 1 = 1: the loss is followed through all three intervals although their excess is
  // undefined, so the caller still gets a usable remainder.
  EXPECT_EQ(r.carried, 1.0);
  EXPECT_EQ(r.message, padded("Invalid value for impervious area ratio: 1.2", kMessageLength));
}

TEST(LossInitialConstant, ZeroIntervalTakesNoConstantLoss) {
  // dt = 0 hours: the rate takes nothing; the filling interval's share f stays a plain ratio.
  const LossResult r = initial_constant(0, 1.0, 5.0, 0.0, {0.0, 3.0, 2.0});
  EXPECT_EQ(r.status, 0);
  // The first interval has no rain and leaves the loss at 1. The second fills it: e = 3 - 1 = 2, f
  // = 2 / 3, and 2 - f x 5 x 0 = 2. The third loses 5 x 0 and keeps its 2.
  EXPECT_EQ(r.excess, (std::vector<double>{0.0, 2.0, 2.0}));
}

// ---- LOSSSCSCURVENUMBER ---------------------------------------------------------------------------------

struct CurveNumberCase {
  const char* name;
  double cn, ia, cumulative_in;
  std::vector<double> precipitation;
  std::vector<double> excess;
  // Largest accepted absolute difference; 0 demands an exact result, and 1e-5 suits values worked
  // to five decimals.
  double tolerance;
};

// S = 25400 / CN - 254 mm; Q(P) = (P - Ia)^2 / (P - Ia + S).
double q_of(double p, double ia, double s) {
  // Without the first branch the square would give runoff for rain below Ia, and p = Ia with S = 0
  // would be 0 / 0.
  return p <= ia ? 0.0 : (p - ia) * (p - ia) / ((p - ia) + s);
}

TEST(LossSCSCurveNumber, WorkedCases) {
  const double s80 = 63.5;  // CN 80
  // The excess of an interval is Q at the cumulative rain after it less Q before it. For CN 100
  // the cumulative rain 4, 8, 12 gives Q = 0, 2, 6 and so 0, 2, 4. In "across Ia" Q(10) is 0,
  // which leaves Q(15) = 2.3^2 / 65.8, about 0.0804.
  const CurveNumberCase cases[] = {
      // S = 0: every millimetre above Ia runs off.
      {"CN 100", 100.0, 6.0, 0.0, {4.0, 4.0, 4.0}, {0.0, 2.0, 4.0}, 0.0},
      // S = 254: Q(254) = 254^2 / 508 = 127.
      {"CN 50 one interval", 50.0, 0.0, 0.0, {254.0}, {127.0}, 1e-12},
      // Already 254 fallen: Q(508) - Q(254) = 508^2 / 762 - 127 = 635 / 3.
      {"CN 50 continuing", 50.0, 0.0, 254.0, {254.0}, {635.0 / 3.0}, 1e-12},
      // Ia = 0.2 S = 12.7: Q(25) = 12.3^2 / 75.8 = 1.99591, Q(50) = 37.3^2 / 100.8 = 13.80248.
      {"CN 80 two intervals", 80.0, 12.7, 0.0, {25.0, 25.0}, {1.99591, 13.80248 - 1.99591}, 1e-5},
      {"CN 80 below Ia", 80.0, 12.7, 0.0, {5.0, 7.0}, {0.0, 0.0}, 0.0},
      {"CN 80 across Ia", 80.0, 12.7, 10.0, {5.0}, {q_of(15.0, 12.7, s80)}, 1e-12},
      {"undefined interval", 100.0, 0.0, 0.0, {3.0, U, 2.0}, {3.0, U, 2.0}, 0.0},
  };
  for (const CurveNumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LossResult r = curve_number(c.cn, c.ia, c.cumulative_in, 0.0, c.precipitation);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.excess.size(), c.excess.size());
    for (std::size_t i = 0; i < c.excess.size(); ++i) {
      if (c.excess[i] == U) {
        EXPECT_EQ(r.excess[i], U);
      } else {
        EXPECT_NEAR(r.excess[i], c.excess[i], c.tolerance) << i;
      }
    }
    // Undefined intervals add nothing to the cumulative rain: 3, undefined, 2 returns 5.
    EXPECT_DOUBLE_EQ(r.carried, c.cumulative_in + sum_defined(c.precipitation));
    EXPECT_EQ(r.message, padded(kCallerText, kMessageLength));
  }
}

TEST(LossSCSCurveNumber, ExcessSumsToTheCumulativeFunction) {
  // Whatever the split into intervals, the excess adds up to Q(P total) - Q(P before).
  const std::vector<double> storm = curved_storm(40);
  const double cn = 72.0, ia = 9.0, before = 3.0;
  const double s = (25400.0 - 254.0 * cn) / cn;
  const LossResult r = curve_number(cn, ia, before, 0.0, storm);
  EXPECT_EQ(r.status, 0);
  // The differences telescope: Q after one interval is Q before the next, so only the first and
  // last remain. The gap drops out of both sums, and 1e-9 allows for rounding.
  EXPECT_NEAR(sum_defined(r.excess), q_of(before + sum_defined(storm), ia, s) - q_of(before, ia, s), 1e-9);
  // Q never falls as rain accumulates, so no interval may have a negative excess; the undefined
  // marker is itself negative and has to be left out.
  for (double e : r.excess) {
    if (e != U) {
      EXPECT_GE(e, 0.0);
    }
  }
}

struct BadCurveNumberCase {
  double cn;
  const char* text;
};

TEST(LossSCSCurveNumber, RejectsCurveNumberOutOfRange) {
  // CN 0 would divide by zero in S = 25400 / CN - 254, and a negative CN or one above 100 makes S
  // negative: CN 101 gives about -2.5 mm.
  const BadCurveNumberCase cases[] = {
      {0.0, "Invalid curve number: 0.0"},
      {-5.0, "Invalid curve number: -5."},
      {101.0, "Invalid curve number: 101."},
      {100.5, "Invalid curve number: 100.5"},
  };
  for (const BadCurveNumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The ratio is invalid too: the impervious step is not run, so only the curve number is reported.
    const LossResult r = curve_number(c.cn, 0.0, 12.5, 3.0, {4.0, U, 1.0});
    EXPECT_EQ(r.status, status_of(kCurveNumber, 11));
    EXPECT_EQ(r.excess, std::vector<double>(3, U));
    EXPECT_EQ(r.carried, 12.5) << "cumulative out = cumulative in";
    EXPECT_EQ(r.message, padded(c.text, kMessageLength));
  }
  const LossResult nan = curve_number(kNaN, 0.0, 12.5, 0.0, {4.0});
  EXPECT_EQ(nan.status, status_of(kCurveNumber, 11));
  EXPECT_EQ(nan.excess, std::vector<double>(1, U));
  EXPECT_EQ(nan.carried, 12.5);
}

TEST(LossSCSCurveNumber, InvalidRatioReportedByTheImperviousStep) {
  const LossResult r = curve_number(80.0, 0.0, 1.0, 1.2, {4.0, 6.0});
  EXPECT_EQ(r.status, status_of(kImpervious, 15));
  EXPECT_EQ(r.excess, std::vector<double>(2, U));
  // 1 + 4 + 6 = 11; unlike a bad curve number, a bad ratio does not stop the accumulation.
  EXPECT_EQ(r.carried, 11.0) << "the cumulative precipitation is still returned";
  EXPECT_EQ(r.message, padded("Invalid value for impervious area ratio: 1.2", kMessageLength));
}

// ---- The impervious blend through each loss routine -----------------------------------------------------

struct ThroughLossCase {
  const char* name;
  std::function<LossResult(double ratio)> run;
  std::vector<double> precipitation;
  std::vector<double> pervious_excess;  // worked by hand for ratio 0
};

TEST(ImperviousRatioThroughLosses, ZeroOneAndInvalid) {
  const std::vector<double> p = {4.0, U, 4.0, 4.0};
  // The lambdas hold p by reference, so p has to stay alive while they run. In the last interval
  // the initial-constant loss has 10 - 4 - 4 = 2 left to fill, so 2 of the 4 run off; the curve
  // number has Q = 0, 2, 6 at cumulative rain 4, 8, 12.
  const ThroughLossCase cases[] = {
      {"initial-constant",
       [&](double r) { return initial_constant(60, 10.0, 0.0, r, p); },
       p,
       {0.0, U, 0.0, 2.0}},
      {"curve number", [&](double r) { return curve_number(100.0, 6.0, 0.0, r, p); }, p, {0.0, U, 2.0, 4.0}},
      // No deficit: initial-constant loss at rate K = 0.
      {"Green-Ampt",
       [&](double r) {
         return green_ampt(60, 10.0, {0.0, 100.0, 0.0}, 0.0, r, p);
       },
       p,
       {0.0, U, 0.0, 2.0}},
  };
  for (const ThroughLossCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LossResult zero = c.run(0.0);
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(zero.excess, c.pervious_excess);
    const LossResult one = c.run(1.0);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.excess, c.precipitation) << "all area impervious: excess is the precipitation";
    const LossResult bad = c.run(1.2);
    EXPECT_EQ(bad.status, status_of(kImpervious, 15));
    EXPECT_EQ(bad.excess, std::vector<double>(p.size(), U));
    EXPECT_EQ(bad.message, padded("Invalid value for impervious area ratio: 1.2", kMessageLength));
  }
}

TEST(ImperviousRatioThroughLosses, SameAsTheImperviousRoutineOnThePerviousExcess) {
  // The loss routines blend as they go; the result is the impervious routine applied to their ratio-0
  // excess, bit for bit.
  const std::vector<double> storm = curved_storm(50);
  for (double ratio : {0.2, 0.35, 0.7}) {
    SCOPED_TRACE(ratio);
    const LossResult ic = initial_constant(15, 4.0, 2.3, ratio, storm);
    const LossResult cn = curve_number(77.0, 5.0, 0.0, ratio, storm);
    const LossResult ga = green_ampt(15, 4.0, {0.3, 110.0, 6.0}, 0.0, ratio, storm);
    // Each pair sets a blended run beside the same run at ratio 0. All other arguments must match,
    // or the comparison says nothing about the blend.
    for (const auto& [blended, pervious] :
         {std::pair{ic, initial_constant(15, 4.0, 2.3, 0.0, storm)},
          std::pair{cn, curve_number(77.0, 5.0, 0.0, 0.0, storm)},
          std::pair{ga, green_ampt(15, 4.0, {0.3, 110.0, 6.0}, 0.0, 0.0, storm)}}) {
      Guarded<double> p(storm.size()), e(storm.size());
      for (std::size_t i = 0; i < storm.size(); ++i) p[i] = storm[i], e[i] = pervious.excess[i];
      GuardedText message(kMessageLength);
      std::int32_t status = -1;
      IMPERVIOUSAREAEXCESS(ratio, {p.data(), p.size()}, {e.data(), e.size()}, status,
                           Text(message.data(), message.length()));
      EXPECT_EQ(blended.status, 0);
      // Exact equality means the loss routines must blend with the same rounding as the impervious
      // routine; an algebraically equal form could differ in the last bit.
      EXPECT_EQ(blended.excess, e.values());
      // The ratio changes the excess only; the loss carried onward is the same as for a run at
      // ratio 0.
      EXPECT_EQ(blended.carried, pervious.carried);
    }
  }
}

// ---- Block-wise processing ------------------------------------------------------------------------------

TEST(LossBlocks, InitialConstantAndCurveNumberCarryOverExactly) {
  const std::vector<double> storm = curved_storm(60);
  // Edges ascend from 0 to the storm's length, and block b runs from cuts[b] up to but not
  // including cuts[b + 1]. Block 17 to 18 holds nothing but the gap, so it must pass the carried
  // state on unchanged.
  const std::size_t cuts[] = {0,  3,  4,  9,
                              17, 18, 31, 60};  // block edges, a one-interval block and the gap among them

  const LossResult whole_ic = initial_constant(15, 7.3, 1.7, 0.35, storm);
  const LossResult whole_cn = curve_number(68.0, 11.0, 0.0, 0.35, storm);
  ASSERT_EQ(whole_ic.status, 0);
  ASSERT_EQ(whole_cn.status, 0);

  std::vector<double> blocks_ic, blocks_cn;
  double remaining = 7.3;  // one variable passed in and out, as a caller continuing a storm would
  double cumulative = 0.0;
  for (std::size_t b = 0; b + 1 < std::size(cuts); ++b) {
    const std::vector<double> part(storm.begin() + static_cast<std::ptrdiff_t>(cuts[b]),
                                   storm.begin() + static_cast<std::ptrdiff_t>(cuts[b + 1]));
    GuardedLossCall ic(part), cn(part);
    std::int32_t status_ic = -1, status_cn = -1;
    // Called directly because the wrappers keep input and output in separate variables, while here
    // one variable is both. The loss of 7.3 is filled in interval 4, so the first two inner edges
    // carry a nonzero remainder and the later ones zero.
    LOSSINITIALCONSTANT(15, remaining, remaining, 1.7, 0.35, ic.p(), ic.e(), status_ic, ic.text());
    LOSSSCSCURVENUMBER(68.0, 11.0, cumulative, cumulative, 0.35, cn.p(), cn.e(), status_cn, cn.text());
    const LossResult r_ic = ic.finish(status_ic, remaining);
    const LossResult r_cn = cn.finish(status_cn, cumulative);
    EXPECT_EQ(status_ic, 0);
    EXPECT_EQ(status_cn, 0);
    blocks_ic.insert(blocks_ic.end(), r_ic.excess.begin(), r_ic.excess.end());
    blocks_cn.insert(blocks_cn.end(), r_cn.excess.begin(), r_cn.excess.end());
  }
  // Exact equality needs each interval applied to the carried value in turn, as in the unbroken
  // run. Summing a block first and adding its total afterwards could round differently.
  EXPECT_EQ(blocks_ic, whole_ic.excess);
  EXPECT_EQ(remaining, whole_ic.carried);
  EXPECT_EQ(blocks_cn, whole_cn.excess);
  EXPECT_EQ(cumulative, whole_cn.carried);
}

}  // namespace
}  // namespace quorvale
