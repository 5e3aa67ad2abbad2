// Akima slopes and evaluation of the piecewise cubic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/guarded.hpp"
#include "tables/tables.hpp"

namespace quorvale {
namespace {

using test::Guarded;
using test::GuardedText;
using test::padded;

constexpr double kFill = 123.25;
constexpr std::int32_t kMessageLength = 60;

struct Slopes {
  std::vector<double> t;
  std::int32_t status = -1;
  std::string message;  // full text
};

Slopes akima_slopes(const std::vector<double>& x, const std::vector<double>& y) {
  Guarded<double> gx(x.size());
  Guarded<double> gy(y.size());
  for (std::size_t i = 0; i < x.size(); ++i) gx[i] = x[i];
  for (std::size_t i = 0; i < y.size(); ++i) gy[i] = y[i];
  Guarded<double> slopes(x.size(), kFill);
  GuardedText message(kMessageLength, "as given");
  Slopes r;
  AKIMACOEFFICIENTS({gx.data(), x.size()}, {gy.data(), y.size()}, {slopes.data(), x.size()}, r.status,
                    Text(message.data(), message.length()));
  EXPECT_TRUE(slopes.guards_intact());
  EXPECT_TRUE(message.guards_intact());
  EXPECT_TRUE(gx.guards_intact() && gy.guards_intact());
  r.t = slopes.values();
  r.message = message.str();
  return r;
}

struct Evaluated {
  double value = kFill;
  std::int32_t status = -1;
  std::string message;  // full text
};

Evaluated akima_value(const std::vector<double>& x, const std::vector<double>& y,
                      const std::vector<double>& t, double abscissa) {
  Guarded<double> gt(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) gt[i] = t[i];
  GuardedText message(kMessageLength, "as given");
  Evaluated r;
  AKIMAINTERPOLATE(x, y, {gt.data(), t.size()}, abscissa, r.value, r.status,
                   Text(message.data(), message.length()));
  EXPECT_TRUE(message.guards_intact());
  r.message = message.str();
  return r;
}

constexpr std::int32_t kExtrapolatedCode = 38 * 512 + 1 * 8 + 2;

struct SlopeCase {
  const char* name;
  std::vector<double> x, y, expected;
};

// Slopes by hand from the weights: segment slopes m, then (w1 a + w2 b) / (w1 + w2) or (a + b) / 2.
const SlopeCase kSlopeCases[] = {
    // m = 1, 3, 5, 7, 9: every weight is 2 and each slope the mean of its neighbours: 2x, exact for x^2.
    {"parabola, even spacing", {0, 1, 2, 3, 4, 5}, {0, 1, 4, 9, 16, 25}, {0, 2, 4, 6, 8, 10}},
    // m = 1, 0, 2, 3, 0. t1 = (1 x 2 + 1 x 1) / 2; t2: w1 = 2, w2 = 1, (2 x 1 + 1 x 0) / 3;
    // t3: w1 = 1, w2 = 1, (0 + 2) / 2; t4: w1 = 3, w2 = 2, (3 x 2 + 2 x 3) / 5;
    // t5: w1 = 3, w2 = 1, (3 x 3 + 1 x 0) / 4; t6: (3 x 0 + 3 x -3) / 6.
    {"uneven weights", {0, 1, 2, 3, 4, 5}, {0, 1, 1, 3, 6, 6}, {1.5, 2.0 / 3.0, 1, 2.4, 2.25, -1.5}},
    // A step: m = 0, 0, 1, 0, 0, 0. Akima's weights keep the flat parts flat (no overshoot).
    {"step", {1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0}},
    // All segment slopes equal: w1 = w2 = 0 everywhere and each slope is (a + b) / 2.
    {"straight line", {0, 1, 3, 4, 7}, {1, 3, 7, 9, 15}, {2, 2, 2, 2, 2}},
    // Three points, m = 1, 4: the second point takes |m(2) - m(1)| for both weights.
    {"three points", {0, 1, 3}, {0, 1, 9}, {-0.5, 2.5, 5.5}},
    {"three points on a line", {0, 1, 2}, {5, 4, 3}, {-1, -1, -1}},
    // Four points, m = 1, 4, 7 (x^2 at 0, 1, 3, 4 has m = 1, 4, 7): every weight is 3.
    {"four points", {0, 1, 3, 4}, {0, 1, 9, 16}, {-0.5, 2.5, 5.5, 8.5}},
};

TEST(AkimaCoefficients, SlopesFromTheWeights) {
  for (const SlopeCase& c : kSlopeCases) {
    SCOPED_TRACE(c.name);
    const Slopes r = akima_slopes(c.x, c.y);
    ASSERT_EQ(r.t.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_DOUBLE_EQ(r.t[i], c.expected[i]) << i;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.message, padded("as given", kMessageLength));
  }
}

TEST(AkimaCoefficients, TooFewPointsLeaveTheSlopesAlone) {
  for (const std::vector<double>& x : {std::vector<double>{}, {1}, {1, 2}}) {
    const Slopes r = akima_slopes(x, x);
    EXPECT_EQ(r.status, 0);
    for (double t : r.t) EXPECT_EQ(t, kFill);
  }
}

TEST(AkimaCoefficients, AbscissasNotStrictlyIncreasing) {
  const std::vector<std::vector<double>> tables = {{0, 1, 1, 2}, {0, 1, 2, 2}, {3, 1, 2, 4}, {0, 1, 2, 1.5}};
  for (const std::vector<double>& x : tables) {
    const Slopes r = akima_slopes(x, {0, 1, 4, 9});
    EXPECT_EQ(r.status, 37 * 512 + 12 * 8 + 4);
    EXPECT_EQ(r.message, padded("Independent variable is not unique and increasing.", kMessageLength));
    for (double t : r.t) EXPECT_EQ(t, kFill);
  }
}

TEST(AkimaCoefficients, WorkArrayNotAvailable) {
  scratch_fail_nth_request(1);
  const Slopes r = akima_slopes({0, 1, 2, 3}, {0, 1, 4, 9});
  scratch_fail_nth_request(0);
  EXPECT_EQ(r.status, 37 * 512 + 13 * 8 + 4);
  EXPECT_EQ(r.message, padded("Cannot allocate memory for dynamic array.", kMessageLength));
  for (double t : r.t) EXPECT_EQ(t, kFill);
}

TEST(AkimaInterpolate, ReproducesAStraightLineInsideAndOutside) {
  const std::vector<double> x = {0, 1, 3, 4, 7};
  const std::vector<double> y = {1, 3, 7, 9, 15};
  const Slopes s = akima_slopes(x, y);
  for (double X : {0.0, 0.5, 2.5, 3.0, 5.75, 7.0}) {
    const Evaluated r = akima_value(x, y, s.t, X);
    EXPECT_EQ(r.value, 1 + 2 * X) << X;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.message, padded("as given", kMessageLength));
  }
  for (double X : {-1.5, 9.0}) {
    const Evaluated r = akima_value(x, y, s.t, X);
    EXPECT_EQ(r.value, 1 + 2 * X) << X;
    EXPECT_EQ(r.status, kExtrapolatedCode);
    EXPECT_EQ(r.message, padded("Value is extrapolated from cubic spline", kMessageLength));
  }
}

TEST(AkimaInterpolate, CurvedData) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    double X, expected;
  };
  const Case cases[] = {
      // The slopes are the exact derivative 2x, so the Hermite cubics are x^2 itself.
      {"parabola", {0, 1, 2, 3, 4, 5}, {0, 1, 4, 9, 16, 25}, 2.5, 6.25},
      {"parabola", {0, 1, 2, 3, 4, 5}, {0, 1, 4, 9, 16, 25}, 0.25, 0.0625},
      {"parabola", {0, 1, 2, 3, 4, 5}, {0, 1, 4, 9, 16, 25}, 4.75, 22.5625},
      // Segment 2..3 with t = 1, 2.4, s = 2, h = 0.5: 1 + 0.5 + 0.25 x 1.6 + 0.125 x (-0.6).
      {"uneven weights", {0, 1, 2, 3, 4, 5}, {0, 1, 1, 3, 6, 6}, 2.5, 1.825},
      // The rising segment of the step with flat ends: 3 h^2 - 2 h^3.
      {"step", {1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 1, 1, 1, 1}, 3.5, 0.5},
      {"step", {1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 1, 1, 1, 1}, 3.25, 3 * 0.0625 - 2 * 0.015625},
      {"step, flat part", {1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 1, 1, 1, 1}, 2.5, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.X));
    const Slopes s = akima_slopes(c.x, c.y);
    const Evaluated r = akima_value(c.x, c.y, s.t, c.X);
    EXPECT_NEAR(r.value, c.expected, 1e-14);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(AkimaInterpolate, TablePointsAreMetExactly) {
  const std::vector<double> x = {0, 1, 2, 3, 4, 5};
  const std::vector<double> y = {0, 1, 1, 3, 6, 6};
  const Slopes s = akima_slopes(x, y);
  for (std::size_t k = 0; k + 1 < x.size(); ++k) {
    EXPECT_EQ(akima_value(x, y, s.t, x[k]).value, y[k]) << k;
  }
  // The last point is reached along the last segment's cubic.
  const Evaluated last = akima_value(x, y, s.t, x.back());
  EXPECT_NEAR(last.value, y.back(), 1e-13);
  EXPECT_EQ(last.status, 0);
}

TEST(AkimaInterpolate, TwoPointsAreAStraightLine) {
  // The slopes are ignored; 2 + (8 - 2) (X - 1) / (4 - 1).
  const std::vector<double> x = {1, 4};
  const std::vector<double> y = {2, 8};
  const std::vector<double> t = {1000, -1000};
  EXPECT_EQ(akima_value(x, y, t, 2.5).value, 5.0);
  EXPECT_EQ(akima_value(x, y, t, 2.5).status, 0);
  const Evaluated outside = akima_value(x, y, t, 5.0);
  EXPECT_EQ(outside.value, 10.0);
  EXPECT_EQ(outside.status, kExtrapolatedCode);
}

TEST(AkimaInterpolate, FewerThanTwoPoints) {
  for (const std::vector<double>& x : {std::vector<double>{}, {3}}) {
    const Evaluated r = akima_value(x, x, x, 3.0);
    EXPECT_EQ(r.value, kFill);
    EXPECT_EQ(r.status, 38 * 512 + 11 * 8 + 4);
    EXPECT_EQ(r.message, padded("Only one data point for interpolation", kMessageLength));
  }
}

TEST(AkimaInterpolate, SegmentOfNoLengthIsAnError) {
  // A table with a repeated or falling x, which AKIMACOEFFICIENTS refuses, divides by the length of the
  // segment holding X: no value can come out, so the call says so instead of returning NaN.
  struct Case {
    const char* name;
    std::vector<double> x, y;
    double abscissa;
  };
  const Case cases[] = {
      {"two points at one x", {2, 2}, {1, 5}, 2.0},
      {"two points falling", {3, 1}, {1, 5}, 2.0},
      {"repeated x at the end", {0, 1, 2, 2}, {0, 1, 4, 9}, 2.0},
      {"every x the same", {0, 0, 0}, {0, 0, 0}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> t(c.x.size(), 1.0);
    const Evaluated r = akima_value(c.x, c.y, t, c.abscissa);
    EXPECT_EQ(r.value, kFill);
    EXPECT_EQ(r.status, 38 * 512 + 12 * 8 + 4);
    EXPECT_EQ(r.message, padded("Independent variable is not unique and increasing.", kMessageLength));
  }
  // Only the segment holding X is read: a repeated x elsewhere leaves it alone. On [2, 3] of y = x with
  // slopes 1 at both ends the cubic is the line itself.
  const Evaluated away = akima_value({0, 1, 1, 2, 3}, {0, 1, 1, 2, 3}, {1, 1, 1, 1, 1}, 2.5);
  EXPECT_EQ(away.status, 0);
  EXPECT_DOUBLE_EQ(away.value, 2.5);
}

}  // namespace
}  // namespace quorvale
