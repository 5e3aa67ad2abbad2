// Kinematic-wave parameters of channel shapes, the forward lookups of variable-step series and the three
// routines that move series between time grids.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kwave/kwave.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::Guarded;
using test::GuardedText;

// ---- alpha and m ------------------------------------------------------------------------------------------

struct Fitted {
  // Exponent of the power law Q = alpha x A^m. It stands before alpha because trapezoid_fit
  // returns the pair by position.
  double m;
  // Coefficient that goes with this m. It depends on the exponent, so the two values are only
  // meaningful together.
  double alpha;
};

// The trapezoid fit written out from its definition: the conveyance factor K = A^1.66667 P^-0.66667 at the
// depths 0.15 m and 1.5 m, m the slope of log K over log A, alpha = sqrt(S) / n x K2 / A2^m.
Fitted trapezoid_fit(double s, double n, double b, double z) {
  // Wetted length of both sloping sides per unit of depth. With z = 2 it is 2 x sqrt(5) = 4.472,
  // so the perimeter at depth y is 4.472 y + b.
  const double w = 2.0 * std::sqrt(z * z + 1.0);
  double a[2], k[2];
  const double y[2] = {0.15, 1.5};
  for (int j = 0; j < 2; ++j) {
    // Area of the trapezoid, with z counted once for each side. For b = 5 and z = 2 this gives 5.3
    // x 0.15 = 0.795 at the lower depth and 8 x 1.5 = 12 at the upper one.
    a[j] = (y[j] * z + b) * y[j];
    // The exponents are the rounded 1.66667 and 0.66667, not 5/3 and 2/3. The comparisons below
    // are tight enough to notice the difference, so keep the rounded digits.
    k[j] = std::pow(a[j], 1.66667) * std::pow(1.0 / (w * y[j] + b), 0.66667);
  }
  // The ratio of two log differences does not depend on the base of the logarithm. The areas must
  // differ, which holds for a positive depth range and a channel with some width or side slope.
  const double m = (std::log10(k[1]) - std::log10(k[0])) / (std::log10(a[1]) - std::log10(a[0]));
  // Dividing K2 by A2^m makes the fitted curve pass through the upper depth; the slope m then
  // makes it pass through the lower one as well.
  return {m, std::sqrt(s) / n * (k[1] / std::pow(a[1], m))};
}

// One channel and the parameters expected for it: s, n, code, b and z go to the routine, m and
// alpha are compared with its output. The rows are filled by position, and m comes before alpha
// here although KWAVEALPHAM takes alpha first.
struct ShapeCase {
  const char* name;
  double s, n;
  const char* code;
  double b, z;
  double m, alpha;
};

// Runs each shape through KWAVEALPHAM and checks both the numbers and that a successful call
// leaves the message arguments alone. Several rows differ only in the code or in the sign of z,
// which pins down the order in which shapes are chosen.
TEST(KWaveAlphaM, ParametersOfEachShape) {
  const Fitted wide_trapezoid = trapezoid_fit(0.001, 0.035, 5.0, 2.0);
  // A bottom of 0.001 is not zero, so this channel is expected to go through the fit and not the
  // closed triangle form, although its m lies close to 4/3.
  const Fitted narrow_trapezoid = trapezoid_fit(0.001, 0.035, 0.001, 2.0);
  // The closed forms keep sqrt(s) and n visible in the expected value. For the wide rectangle that
  // is 0.02 / 8^(2/3) / 0.02 = 1 / 4 = 0.25.
  const ShapeCase cases[] = {
      // Triangle: sqrt(0.0016) (2/5)^(1/3) 0.63 / 0.04 = 0.63 x 0.4^(1/3).
      {"triangle", 0.0016, 0.04, "TRAP", 0.0, 2.0, 4.0 / 3.0, 0.63 * std::cbrt(0.4)},
      {"wide rectangle", 0.0004, 0.02, "RECT", 8.0, 0.0, 5.0 / 3.0, 0.02 / std::pow(8.0, 2.0 / 3.0) / 0.02},
      {"wide rectangle under DEEP with z < 0 is deep", 0.0004, 0.02, "DEEP", 8.0, -1.0, 4.0 / 3.0,
       0.02 * 0.48 / 0.02},
      {"deep channel", 0.0009, 0.03, "DEEP", 4.0, 0.0, 4.0 / 3.0, 0.03 * 0.48 / 0.03},
      {"DEEP with a side slope is a trapezoid", 0.001, 0.035, "DEEP", 5.0, 2.0, wide_trapezoid.m,
       wide_trapezoid.alpha},
      {"circle", 0.0025, 0.013, "CIRC", 1.2, 0.0, 1.25, 0.05 * std::pow(1.2, 1.0 / 6.0) * 0.503 / 0.013},
      {"CIRC wins over a side slope", 0.0025, 0.013, "CIRC", 1.2, 3.0, 1.25,
       0.05 * std::pow(1.2, 1.0 / 6.0) * 0.503 / 0.013},
      {"only four characters count", 0.0025, 0.013, "CIRCULAR", 1.2, 3.0, 1.25,
       0.05 * std::pow(1.2, 1.0 / 6.0) * 0.503 / 0.013},
      {"trapezoid", 0.001, 0.035, "TRAP", 5.0, 2.0, wide_trapezoid.m, wide_trapezoid.alpha},
      {"8PNT is any other code", 0.001, 0.035, "8PNT", 5.0, 2.0, wide_trapezoid.m, wide_trapezoid.alpha},
      {"lower-case circ is not a circle", 0.001, 0.035, "circ", 5.0, 2.0, wide_trapezoid.m,
       wide_trapezoid.alpha},
      {"narrow trapezoid", 0.001, 0.035, "TRAP", 0.001, 2.0, narrow_trapezoid.m, narrow_trapezoid.alpha},
  };
  for (const auto& c : cases) {
    // Starting values that no row expects, so an output left unwritten fails the comparison.
    double alpha = -1.0, m = -1.0;
    // Starts at a non-zero value because a routine that cleared the number on success would go
    // unnoticed with 0.
    std::int32_t number = 7;
    GuardedText message(60, "caller's text");
    KWAVEALPHAM(c.s, c.n, c.code, c.b, c.z, alpha, m, number, Text(message.data(), message.length()));
    // The tight limit tells the closed forms from the fit. For a triangle the rounded exponents
    // would give (2 x 1.66667 - 0.66667) / 2 = 1.333335, about 1.7e-6 away from 4/3.
    EXPECT_NEAR(m, c.m, 1e-14) << c.name;
    // The limit scales with the expected alpha, so that rows of different size are held to the
    // same relative accuracy.
    EXPECT_NEAR(alpha, c.alpha, 1e-13 * c.alpha) << c.name;
    EXPECT_EQ(number, 7) << "success leaves the message number: " << c.name;
    EXPECT_EQ(message.trimmed(), "caller's text") << c.name;
    EXPECT_TRUE(message.guards_intact());
  }
}

// Checks against plain numbers instead of trapezoid_fit, so a mistake shared by the helper and the
// routine would still show up here.
TEST(KWaveAlphaM, WorkedFitValues) {
  // The worked numbers of the trapezoid fit, and the triangle limit of a very narrow bottom.
  double alpha = 0.0, m = 0.0;
  std::int32_t number = 0;
  // Eight characters are enough because these channels are valid and a successful call does not
  // write the message.
  char text[8];
  KWAVEALPHAM(0.001, 0.035, "TRAP", 5.0, 2.0, alpha, m, number, Text(text, 8));
  EXPECT_NEAR(m, 1.4886, 5e-5);
  EXPECT_NEAR(alpha, 0.2727, 5e-5);
  // With almost no bottom, A grows as y^2 and K as y^(8/3), so the slope of the logs approaches
  // (8/3) / 2 = 4/3.
  KWAVEALPHAM(0.001, 0.035, "TRAP", 0.001, 2.0, alpha, m, number, Text(text, 8));
  EXPECT_NEAR(m, 4.0 / 3.0, 5e-5);
  KWAVEALPHAM(0.0016, 0.04, "TRAP", 0.0, 2.0, alpha, m, number, Text(text, 8));
  EXPECT_NEAR(alpha, 0.4642, 5e-5);
}

// One invalid channel and the exact message it must produce, including the way the offending value
// is printed.
struct RejectCase {
  double s, n;
  const char* code;
  double b, z;
  const char* message;
};

// Covers the checks on slope, n, diameter and rectangle width. A row with several bad values
// expects the message of the first check that fails, so reordering the checks in the routine
// changes the result.
TEST(KWaveAlphaM, RejectsInvalidChannelsWithTheirValues) {
  const RejectCase cases[] = {
      {0.0, 0.03, "TRAP", 5.0, 2.0, "Channel slope is zero or negative: 0.0"},
      {-0.002, 0.03, "TRAP", 5.0, 2.0, "Channel slope is zero or negative: -0.002"},
      {0.001, 0.0, "TRAP", 5.0, 2.0, "Manning's n is zero or negative: 0.0"},
      {0.001, -0.5, "CIRC", 1.0, 0.0, "Manning's n is zero or negative: -0.5"},
      {0.001, 0.03, "CIRC", 0.0, 2.0, "Channel diameter is zero or negative: 0.0"},
      {0.001, 0.03, "CIRC", -1.5, 2.0, "Channel diameter is zero or negative: -1.5"},
      // Slope first, then n, then the diameter.
      {0.0, 0.0, "CIRC", 0.0, 0.0, "Channel slope is zero or negative: 0.0"},
      // A wide rectangle of no width has no cross-section.
      {0.001, 0.03, "RECT", 0.0, 0.0, "Channel bottom width is zero or negative: 0.0"},
      {0.001, 0.03, "RECT", -2.0, -1.0, "Channel bottom width is zero or negative: -2."},
      {std::nan(""), 0.03, "RECT", 2.0, 1.0, "Channel slope is zero or negative: NaN"},
      // No finite alpha comes from an infinite slope or n.
      {HUGE_VAL, 0.03, "TRAP", 2.0, 1.0, "Channel slope is zero or negative: Infinity"},
      {0.001, HUGE_VAL, "TRAP", 2.0, 1.0, "Manning's n is zero or negative: Infinity"},
  };
  for (const auto& c : cases) {
    // Two different values, so that a failing call which writes either output, or swaps them, is
    // noticed.
    double alpha = 123.0, m = 456.0;
    std::int32_t number = 0;
    GuardedText message(70, "caller's text");
    KWAVEALPHAM(c.s, c.n, c.code, c.b, c.z, alpha, m, number, Text(message.data(), message.length()));
    EXPECT_EQ(number, 15) << c.message;
    // The number format is part of the expected text: zero appears as 0.0, while -2.0 appears as
    // -2. with nothing after the point.
    EXPECT_EQ(message.trimmed(), c.message);
    EXPECT_EQ(alpha, 123.0) << "not written on failure";
    EXPECT_EQ(m, 456.0);
    EXPECT_TRUE(message.guards_intact());
  }
}

// The deep-channel alpha is sqrt(s) x 0.48 / n and has no width in it, so b = 0 is accepted here
// while the same width is rejected for RECT. With sqrt(0.0004) = 0.02 and n = 0.02 the result is
// 0.48.
TEST(KWaveAlphaM, DeepChannelOfNoWidthNeedsNoWidth) {
  double alpha = 0.0, m = 0.0;
  std::int32_t number = 0;
  char text[8];
  KWAVEALPHAM(0.0004, 0.02, "DEEP", 0.0, 0.0, alpha, m, number, Text(text, 8));
  EXPECT_EQ(number, 0);
  EXPECT_NEAR(alpha, 0.02 * 0.48 / 0.02, 1e-15);
}

// The first four characters decide the match, so longer codes pass and shorter ones fail. A
// leading blank counts as a character and shifts the rest, which makes " CIRC" a different code.
TEST(KWaveShapeCode, ShortCodesNeverMatch) {
  EXPECT_TRUE(kwave_shape_is("CIRC", "CIRC"));
  EXPECT_TRUE(kwave_shape_is("CIRCLE", "CIRC"));
  EXPECT_FALSE(kwave_shape_is("CIR", "CIRC"));
  EXPECT_FALSE(kwave_shape_is("", "CIRC"));
  EXPECT_FALSE(kwave_shape_is(" CIRC", "CIRC"));
}

// ---- Lookups ----------------------------------------------------------------------------------------------

TEST(KWaveCumulativeLookup, InterpolatesAndLeavesTheCursorAtTheStepStart) {
  // Each step is the interval before the ordinate of the same index, so these ordinates lie at 0,
  // 60, 120 and 180 s. The first step is 0.
  const std::vector<double> steps = {0.0, 60.0, 60.0, 60.0};
  const std::vector<double> values = {0.0, 1.0, 3.0, 6.0};
  KWaveCursor cursor;
  double value = -1.0;
  // 150 s is halfway through the last step, from 3 at 120 s to 6 at 180 s, which gives 4.5.
  KWAVEGETCUMULATIVEVALUEATTIME(value, 150.0, steps, values, cursor);
  EXPECT_DOUBLE_EQ(value, 3.0 + 3.0 * 30.0 / 60.0);
  EXPECT_EQ(cursor.ordinate, 2);  // the third ordinate, at 120 s
  EXPECT_EQ(cursor.time, 120.0);

  // Forward again from there, exactly on an ordinate, then beyond the end.
  KWAVEGETCUMULATIVEVALUEATTIME(value, 180.0, steps, values, cursor);
  EXPECT_EQ(value, 6.0);
  // A request past the end must not push the cursor past the start of the last step, otherwise the
  // request for 175 s below could no longer be interpolated.
  KWAVEGETCUMULATIVEVALUEATTIME(value, 1.0E6, steps, values, cursor);
  EXPECT_EQ(value, 6.0) << "beyond the series: the last value";
  EXPECT_EQ(cursor.ordinate, 2);
  EXPECT_EQ(cursor.time, 120.0);
  // This time is earlier than the previous request but not earlier than the cursor's 120 s, so it
  // is still a forward lookup: 3 + 3 x 55 / 60 = 5.75.
  KWAVEGETCUMULATIVEVALUEATTIME(value, 175.0, steps, values, cursor);
  EXPECT_DOUBLE_EQ(value, 3.0 + 3.0 * 55.0 / 60.0) << "the cursor stays usable after the end";
}

TEST(KWaveCumulativeLookup, CurvedSeriesAgainstLinearInterpolation) {
  // Unequal steps and a convex accumulation; each request interpolated between its two ordinates.
  std::vector<double> steps = {0.0}, values = {0.0}, times = {0.0};
  for (int i = 1; i < 30; ++i) {
    // The steps repeat as 17, 24, 31 and 10 s. Requests come every 13.7 s, so some steps hold
    // several of them and a 10 s step can be passed over entirely.
    steps.push_back(10.0 + 7.0 * (i % 4));
    times.push_back(times.back() + steps.back());
    values.push_back(std::pow(times.back() / 100.0, 2.5));
  }
  KWaveCursor cursor;
  // One cursor serves the whole loop, which works because the requested times only increase. The
  // loop stops before the end of the series, so the rule for later times plays no part.
  for (double t = 0.0; t < times.back(); t += 13.7) {
    // Starting at 1 keeps j - 1 valid for t = 0 and avoids dividing by the zero first step.
    std::size_t j = 1;
    while (times[j] < t) ++j;
    const double expected = values[j - 1] + (values[j] - values[j - 1]) * (t - times[j - 1]) / steps[j];
    double value = 0.0;
    KWAVEGETCUMULATIVEVALUEATTIME(value, t, steps, values, cursor);
    // Adding 1 gives an absolute limit near zero, where a purely relative one would shrink to
    // nothing, and a relative limit for the larger values.
    EXPECT_NEAR(value, expected, 1e-12 * (1.0 + expected)) << t;
    // A cursor beyond the requested time would make the next forward lookup start too late.
    EXPECT_LE(cursor.time, t);
  }
}

// Ordinates 0 and 1 share time 0. The later one wins, giving 5 rather than 2, and no division by
// the zero step may reach the result. At 30 s the value is 5 + 3 x 0.5 = 6.5.
TEST(KWaveCumulativeLookup, ZeroStepGivesThatOrdinate) {
  const std::vector<double> steps = {0.0, 0.0, 60.0};
  const std::vector<double> values = {2.0, 5.0, 8.0};
  KWaveCursor cursor;
  double value = 0.0;
  KWAVEGETCUMULATIVEVALUEATTIME(value, 0.0, steps, values, cursor);
  EXPECT_EQ(value, 5.0);
  KWAVEGETCUMULATIVEVALUEATTIME(value, 30.0, steps, values, cursor);
  EXPECT_DOUBLE_EQ(value, 6.5);
}

// Follows one cursor along the series to its end and past it. The largest value belongs to a
// single call: it covers what was walked since the cursor's last position, not the whole series so
// far.
TEST(KWaveInstantLookup, ValueAndLargestPassed) {
  const std::vector<double> values = {1.0, 4.0, 9.0, 2.0, 0.5};
  const std::vector<double> steps = {0.0, 100.0, 100.0, 100.0, 100.0};
  KWaveCursor cursor;
  double value = 0.0, largest = -1.0;
  // The values come before the steps here, the reverse of the cumulative lookup. Both are vectors
  // of the same type, so swapping them compiles.
  KWAVEGETINSTANTVALUEATTIME(value, 50.0, values, steps, cursor, largest);
  EXPECT_DOUBLE_EQ(value, 2.5);
  EXPECT_DOUBLE_EQ(largest, 2.5) << "no ordinate passed yet: the value itself";
  KWAVEGETINSTANTVALUEATTIME(value, 350.0, values, steps, cursor, largest);
  EXPECT_DOUBLE_EQ(value, 2.0 - 1.5 * 0.5);
  EXPECT_EQ(largest, 9.0) << "the peak walked past on the way";
  EXPECT_EQ(cursor.ordinate, 3);
  EXPECT_EQ(cursor.time, 300.0);
  // The last ordinate still belongs to the series, so exactly 400 s returns its value; only a
  // later time gives 0.
  KWAVEGETINSTANTVALUEATTIME(value, 400.0, values, steps, cursor, largest);
  EXPECT_EQ(value, 0.5);
  KWAVEGETINSTANTVALUEATTIME(value, 401.0, values, steps, cursor, largest);
  EXPECT_EQ(value, 0.0) << "beyond the last ordinate";
  // The peak of 9 lies before the cursor's position at 300 s and is therefore not reported again.
  EXPECT_EQ(largest, 0.5) << "beyond the series: every ordinate walked";
}

// After the first call the cursor stands at 200 s, so 30 s lies behind it. The lookup must go back
// to the first ordinate and interpolate 1 + 3 x 0.3 = 1.9 from there.
TEST(KWaveInstantLookup, EarlierTimeRestartsFromTheFirstOrdinate) {
  const std::vector<double> values = {1.0, 4.0, 9.0, 2.0};
  const std::vector<double> steps = {0.0, 100.0, 100.0, 100.0};
  KWaveCursor cursor;
  double value = 0.0, largest = 0.0;
  KWAVEGETINSTANTVALUEATTIME(value, 250.0, values, steps, cursor, largest);
  EXPECT_DOUBLE_EQ(value, 5.5);
  KWAVEGETINSTANTVALUEATTIME(value, 30.0, values, steps, cursor, largest);
  EXPECT_DOUBLE_EQ(value, 1.9);
  EXPECT_EQ(cursor.ordinate, 0);
  EXPECT_EQ(cursor.time, 0.0);
}

// ---- Resampling -------------------------------------------------------------------------------------------

TEST(KWaveVariableToConstant, WorkedExample) {
  // The ordinates lie at 0, 30, 60, 90 and 120 s. A 60 s grid picks those at 0, 60 and 120 s,
  // giving 0, 4 and 0; the values between are sampled over, not averaged in.
  const std::vector<double> steps = {0.0, 30.0, 30.0, 30.0, 30.0};
  const std::vector<double> values = {0.0, 2.0, 4.0, 4.0, 0.0};
  // The filler 99 differs from every expected value, so an entry the routine skips is visible.
  Guarded<double> result(3, 99.0);
  KWAVEVARIABLETOCONSTANTINTERVAL(60.0, values, steps, std::span<double>(result.data(), 3));
  EXPECT_EQ(result.values(), (std::vector<double>{0.0, 4.0, 0.0}));
  EXPECT_TRUE(result.guards_intact());
}

TEST(KWaveVariableToConstant, CurvedSeriesOnUnevenStepsAndZeroTail) {
  // Steps of 25 s and 45 s alternating, values of a curve: each regular ordinate is the linear interpolation
  // of the two variable ordinates around it; past the end of the series the result is 0.
  std::vector<double> steps = {0.0}, values = {std::sin(0.0) + 2.0}, times = {0.0};
  // Ten steps of 25 s and ten of 45 s add up to 700 s. Most 60 s times fall between two ordinates,
  // which forces real interpolation.
  for (int i = 1; i <= 20; ++i) {
    steps.push_back(i % 2 ? 25.0 : 45.0);
    times.push_back(times.back() + steps.back());
    values.push_back(std::sin(times.back() / 200.0) + 2.0);
  }
  const std::size_t nr = 14;  // 700 s of series, 13 x 60 s = 780 s of result
  Guarded<double> result(nr, -5.0);
  KWAVEVARIABLETOCONSTANTINTERVAL(60.0, values, steps, std::span<double>(result.data(), nr));
  for (std::size_t k = 0; k < nr; ++k) {
    const double t = 60.0 * static_cast<double>(k);
    // Applies to 720 s and 780 s, the last two results. The series ends near 2, so the 0 is a
    // clear cut and not a continued last value.
    if (t > times.back()) {
      EXPECT_EQ(result[k], 0.0) << k;
      continue;
    }
    std::size_t j = 1;
    while (j < times.size() - 1 && times[j] < t) ++j;
    const double expected =
        k == 0 ? values[0] : values[j - 1] + (values[j] - values[j - 1]) * (t - times[j - 1]) / steps[j];
    EXPECT_NEAR(result[k], expected, 1e-12) << k;
  }
  EXPECT_TRUE(result.guards_intact());
}

TEST(KWaveVariableToConstant, StepsSummingToTheEndWithinRoundingEndOnIt) {
  // 0.1 s steps that add up to a little less than 600 s in binary: the last regular ordinate still comes.
  std::vector<double> steps(6001, 0.1), values(6001);
  steps[0] = 0.0;
  // A constant series makes each interpolated value 3, so what can go wrong is the last entry
  // turning into the 0 used past the end.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 3.0;
  Guarded<double> result(11, -5.0);
  KWAVEVARIABLETOCONSTANTINTERVAL(60.0, values, steps, std::span<double>(result.data(), 11));
  // The entry at k = 10 is the critical one: its time of 600 s lies slightly beyond the summed
  // steps.
  for (std::size_t k = 0; k < 11; ++k) EXPECT_DOUBLE_EQ(result[k], 3.0) << k;
}

TEST(KWaveMatchTime, ResamplesAndKeepsTheVolume) {
  // Old series 0..400 s every 100 s; new times every 50 s. The trapezoidal volume of the resampled
  // values, scaled, equals the volume asked for.
  std::vector<double> values = {0.0, 2.0, 5.0, 3.0, 1.0, 0.0, 0.0, 0.0, 0.0};
  // The arrays have room for the nine new ordinates, but only the first five entries are the old
  // series. The zeros after them are padding.
  std::vector<double> old_times = {0.0, 100.0, 200.0, 300.0, 400.0, 0.0, 0.0, 0.0, 0.0};
  const std::vector<double> new_times = {0.0, 50.0, 100.0, 150.0, 200.0, 250.0, 300.0, 350.0, 400.0};
  std::vector<double> work(9);
  const double keep = 1000.0;
  // The new count comes first and the old count second. Values and old times are both input and
  // output, and the work array needs room for the new count.
  KWAVEMATCHTIME(9, 5, values, work, keep, old_times, new_times);
  const std::vector<double> shape = {0.0, 1.0, 2.0, 3.5, 5.0, 4.0, 3.0, 2.0, 1.0};
  double volume = 0.0;
  // Before scaling the volume is 50 x 21 = 1050, so the values are multiplied by 1000 / 1050 and
  // the peak of 5 becomes about 4.762.
  for (std::size_t i = 1; i < 9; ++i) volume += 50.0 * (shape[i] + shape[i - 1]) / 2.0;
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_NEAR(values[i], shape[i] * keep / volume, 1e-12) << i;
    // The old times are overwritten with the new ones, so that values and times still describe the
    // same series after the call.
    EXPECT_EQ(old_times[i], new_times[i]);
  }
}

TEST(KWaveMatchTime, NewTimesBeyondTheOldSeriesAreZero) {
  std::vector<double> values = {1.0, 3.0, 0.0, 0.0};
  std::vector<double> old_times = {0.0, 100.0, 0.0, 0.0};
  const std::vector<double> new_times = {0.0, 60.0, 120.0, 180.0};
  std::vector<double> work(4);
  KWAVEMATCHTIME(4, 2, values, work, 0.0, old_times, new_times);
  // The volume kept is 0 but the resampled volume is positive: scale 0.
  EXPECT_EQ(values, (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
  // The first call overwrote both arrays, so the old series has to be set up again before the
  // second one.
  values = {1.0, 3.0, 0.0, 0.0};
  old_times = {0.0, 100.0, 0.0, 0.0};
  // At 60 s the old series gives 1 + 2 x 0.6 = 2.2, so this volume is 96. The step from 60 s down
  // to the zero at 120 s is left out; including it would add 66 and the values would no longer
  // come back with a scale of 1.
  const double volume = 60.0 * (1.0 + 2.2) / 2.0;
  KWAVEMATCHTIME(4, 2, values, work, volume, old_times, new_times);
  EXPECT_NEAR(values[0], 1.0, 1e-12);
  EXPECT_NEAR(values[1], 2.2, 1e-12);
  EXPECT_EQ(values[2], 0.0);
  EXPECT_EQ(values[3], 0.0);
}

// Volume under a piecewise-linear series over its first n ordinates. steps[i] is the interval
// before ordinate i, so steps[0] is not used, and n of 0 or 1 gives 0. Both vectors need at least
// n entries.
double trapezoid_volume(const std::vector<double>& values, const std::vector<double>& steps, std::size_t n) {
  double v = 0.0;
  for (std::size_t i = 1; i < n; ++i) v += steps[i] * (values[i] + values[i - 1]) / 2.0;
  return v;
}

// With identical grids the merge must not double any time, and with the series' own volumes passed
// in the scale is 1. Values and steps should therefore come back as they were.
TEST(KWaveCombineTime, SameGridComesBackUnchanged) {
  // The declared size is the capacity of the arrays, twice the six ordinates in use. The routine
  // gets the used counts separately.
  const std::size_t declared = 12;
  std::vector<double> a = {0.0, 1.0, 4.0, 2.5, 1.0, 0.2}, b = {0.0, 0.5, 0.7, 3.0, 2.0, 1.5};
  std::vector<double> steps = {0.0, 60.0, 60.0, 60.0, 60.0, 60.0};
  const double va = trapezoid_volume(a, steps, 6), vb = trapezoid_volume(b, steps, 6);
  Guarded<double> ga(declared), gb(declared), work(declared), sa(declared), sb(declared), sc(declared, 77.0);
  for (std::size_t i = 0; i < 6; ++i) {
    ga[i] = a[i];
    gb[i] = b[i];
    sa[i] = steps[i];
    sb[i] = steps[i];
  }
  // Neither nc nor number starts at its expected result, so both checks prove that the routine
  // wrote them.
  std::int32_t na = 6, nb = 6, nc = -1, number = 9;
  GuardedText message(40, "caller's text");
  // The spans cover the whole declared length, not just the ordinates in use, because the merged
  // grid can be longer than either input.
  auto span = [&](Guarded<double>& g) { return std::span<double>(g.data(), declared); };
  KWAVECOMBINETIME(60.0, static_cast<std::int32_t>(declared), na, nb, nc, span(ga), span(gb), span(work), va,
                   vb, span(sa), span(sb), span(sc), number, Text(message.data(), message.length()));
  EXPECT_EQ(number, 0) << "reset at entry";
  EXPECT_EQ(nc, 6) << "the end ordinate taken twice is dropped";
  EXPECT_EQ(na, 6);
  EXPECT_EQ(nb, 6);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(ga[i], a[i], 1e-12) << i;
    EXPECT_NEAR(gb[i], b[i], 1e-12) << i;
    EXPECT_NEAR(sc[i], steps[i], 1e-12) << i;
    EXPECT_NEAR(sa[i], steps[i], 1e-12) << i;
  }
  EXPECT_EQ(message.trimmed(), "caller's text");
  EXPECT_TRUE(ga.guards_intact() && gb.guards_intact() && work.guards_intact() && sa.guards_intact() &&
              sb.guards_intact() && sc.guards_intact() && message.guards_intact());
}

TEST(KWaveCombineTime, MergesTwoGridsAndKeepsBothVolumes) {
  // A on 50 s steps and B on 80 s steps, both to 400 s: the common grid is the union of their times, so
  // both piecewise-linear series are represented exactly and keep their volumes unscaled.
  const std::size_t declared = 40;
  std::vector<double> a(declared, 0.0), b(declared, 0.0), sa(declared, 0.0), sb(declared, 0.0),
      sc(declared, 0.0), work(declared, 0.0);
  const std::size_t na = 9, nb = 6;
  for (std::size_t i = 0; i < na; ++i) {
    sa[i] = i == 0 ? 0.0 : 50.0;
    a[i] = std::sin(3.0 * static_cast<double>(i) / 8.0);
  }
  for (std::size_t i = 0; i < nb; ++i) {
    sb[i] = i == 0 ? 0.0 : 80.0;
    b[i] = 0.1 * static_cast<double>(i * i);
  }
  // The routine replaces values and steps of both series with the merged ones, so the originals
  // are copied for the comparisons and the volumes.
  const std::vector<double> a0 = a, b0 = b, a_steps = sa, b_steps = sb;
  const double va = trapezoid_volume(a, a_steps, na), vb = trapezoid_volume(b, b_steps, nb);
  std::int32_t ca = static_cast<std::int32_t>(na), cb = static_cast<std::int32_t>(nb), cc = 0, number = 0;
  char text[100];
  // The shortest step of 30 s does not thin this grid, where steps of 10 s and 20 s are expected.
  // Both series run to 400 s, so there is no part that only one of them covers.
  KWAVECOMBINETIME(30.0, static_cast<std::int32_t>(declared), ca, cb, cc, a, b, work, va, vb, sa, sb, sc,
                   number, Text(text, 100));
  EXPECT_EQ(number, 0);
  // 0, 50, 80, 100, 150, 160, 200, 240, 250, 300, 320, 350, 400.
  const std::vector<double> expected_steps = {0, 50, 30, 20, 50, 10, 40, 40, 10, 50, 20, 30, 50};
  // Nine plus six ordinates, less the two times both series share, 0 and 400 s.
  ASSERT_EQ(cc, 13);
  EXPECT_EQ(ca, cc);
  EXPECT_EQ(cb, cc);
  // The expected steps are whole numbers, so this sum is exact and the fmod comparisons with 0
  // below are reliable.
  double t = 0.0;
  for (std::size_t i = 0; i < 13; ++i) {
    EXPECT_NEAR(sc[i], expected_steps[i], 1e-9) << i;
    EXPECT_EQ(sa[i], sc[i]);
    EXPECT_EQ(sb[i], sc[i]);
    t += expected_steps[i];
    // Values at each series' own times are unchanged.
    if (std::fmod(t, 50.0) == 0.0) {
      EXPECT_NEAR(a[i], a0[static_cast<std::size_t>(t / 50.0)], 1e-12) << i;
    }
    if (std::fmod(t, 80.0) == 0.0) {
      EXPECT_NEAR(b[i], b0[static_cast<std::size_t>(t / 80.0)], 1e-12) << i;
    }
  }
  // Takes in all 40 entries; the count of 13 passed below keeps the unused tail out of the volume.
  const std::vector<double> c_steps(sc.begin(), sc.end());
  EXPECT_NEAR(trapezoid_volume(a, c_steps, 13), va, 1e-12 * va);
  EXPECT_NEAR(trapezoid_volume(b, c_steps, 13), vb, 1e-12 * vb);
}

TEST(KWaveCombineTime, TheLongerSeriesRunsOnThinnedToTheShortestStep) {
  // A ends at 200 s; B runs on every 40 s to 400 s. With delta_min = 60 s, B's times after 200 s closer than
  // 60 s to the grid ordinate before are skipped, and the last one taken moves to B's end.
  const std::size_t declared = 20;
  std::vector<double> a(declared, 0.0), b(declared, 0.0), sa(declared, 0.0), sb(declared, 0.0),
      sc(declared, 0.0), work(declared, 0.0);
  a[0] = 1.0, a[1] = 2.0, a[2] = 1.5;
  sa[1] = sa[2] = 100.0;
  // B falls in a straight line from 5 to 2, so dropping some of its ordinates does not change its
  // shape.
  for (std::size_t i = 0; i < 11; ++i) {
    sb[i] = i == 0 ? 0.0 : 40.0;
    b[i] = 5.0 - 0.3 * static_cast<double>(i);
  }
  std::int32_t ca = 3, cb = 11, cc = 0, number = 0;
  char text[100];
  // The volumes asked for are not the series' own: A holds 325 and B holds 1400, so both have to
  // be scaled.
  KWAVECOMBINETIME(60.0, static_cast<std::int32_t>(declared), ca, cb, cc, a, b, work, 300.0, 1000.0, sa, sb,
                   sc, number, Text(text, 100));
  // 0, 40, 80, 100, 120, 160, 200, then 280 and 360 -> 400.
  const std::vector<double> expected_steps = {0, 40, 40, 20, 20, 40, 40, 80, 120};
  // After 200 s, 240 s is only 40 s on and is skipped, 280 s is taken, 320 s is skipped and 360 s
  // is taken. 400 s is again too close, so the ordinate at 360 s moves there and the last step
  // becomes 120 s.
  ASSERT_EQ(cc, 9);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(sc[i], expected_steps[i], 1e-9) << i;
  const std::vector<double> c_steps(sc.begin(), sc.end());
  EXPECT_NEAR(trapezoid_volume(b, c_steps, 9), 1000.0, 1e-9);
}

// A has times every 40 s and B every 55 s. The merged times 0, 40, 55, 80 and 110 s already fill
// the five places with more still to come, so the routine must stop, report it and keep within the
// arrays.
TEST(KWaveCombineTime, TooSmallArraysTruncateWithAWarning) {
  const std::size_t declared = 5;
  Guarded<double> a(declared), b(declared), work(declared), sa(declared), sb(declared), sc(declared);
  for (std::size_t i = 0; i < declared; ++i) {
    sa[i] = i == 0 ? 0.0 : 40.0;
    sb[i] = i == 0 ? 0.0 : 55.0;
    a[i] = 1.0 + static_cast<double>(i);
    b[i] = 2.0;
  }
  std::int32_t na = 5, nb = 5, nc = 0, number = 0;
  GuardedText message(140);
  auto span = [&](Guarded<double>& g) { return std::span<double>(g.data(), declared); };
  KWAVECOMBINETIME(10.0, static_cast<std::int32_t>(declared), na, nb, nc, span(a), span(b), span(work), 500.0,
                   300.0, span(sa), span(sb), span(sc), number, Text(message.data(), message.length()));
  // Unlike the rejected channels above, this case still returns a usable result: the number is a
  // warning, and nc gives the length of the shortened series.
  EXPECT_EQ(number, 6);
  EXPECT_EQ(message.trimmed(),
            "Programmer Error: Array is too small for combined overland flow hydrographs.\n"
            "Resulting overland flow hydrograph is truncated.");
  EXPECT_EQ(nc, 5);
  // The arrays are exactly as long as the declared size, so a single write past the fifth entry
  // would damage a guard.
  EXPECT_TRUE(a.guards_intact() && b.guards_intact() && work.guards_intact() && sa.guards_intact() &&
              sb.guards_intact() && sc.guards_intact() && message.guards_intact());
}

}  // namespace
}  // namespace quorvale
