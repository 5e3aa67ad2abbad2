// Recession baseflow: the decay factor, flow and ratio thresholds worked by hand, the crossing within an
// interval, undefined runoff, and continuing a hydrograph in a second call.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "loss_test_support.hpp"

namespace quorvale {
namespace {

using namespace test;
constexpr double U = kUndefined;

struct Baseflow {
  std::vector<double> baseflow, total;
  double at_end = 0.0, peak = 0.0;
};

Baseflow recession(std::int32_t interval, double k, double start, double ratio, double peak_in,
                   double threshold, const std::vector<double>& direct) {
  Guarded<double> d(direct.size()), b(direct.size(), 111.0), q(direct.size(), 222.0);
  for (std::size_t i = 0; i < direct.size(); ++i) d[i] = direct[i];
  Baseflow out;
  out.peak = peak_in;
  BASEFLOWRECESSION(interval, k, start, out.at_end, ratio, out.peak, threshold, {d.data(), d.size()},
                    {b.data(), b.size()}, {q.data(), q.size()});
  EXPECT_TRUE(d.guards_intact() && b.guards_intact() && q.guards_intact());
  EXPECT_EQ(d.values(), direct) << "direct runoff is input only";
  out.baseflow = b.values();
  out.total = q.values();
  return out;
}

void expect_series(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == U) {
      EXPECT_EQ(actual[i], U) << "ordinate " << i + 1;
    } else {
      EXPECT_NEAR(actual[i], expected[i], 1e-12 * std::fabs(expected[i]) + 1e-13) << "ordinate " << i + 1;
    }
  }
}

TEST(BaseflowRecession, DecayFactor) {
  struct Case {
    const char* name;
    std::int32_t interval;
    double k, r;
  };
  const Case cases[] = {
      {"k = 1 keeps the baseflow", 60, 1.0, 1.0},
      {"k = 2 over a day halves it", 1440, 2.0, 0.5},
      {"k = 2 over half a day", 720, 2.0, 1.0 / std::sqrt(2.0)},
      {"k = 4 per hour", 60, 4.0, std::pow(4.0, -1.0 / 24.0)},
  };
  // Flow mode with threshold 0: the total is never below it, so it is always baseflow + direct runoff.
  const std::vector<double> direct = {0.0, 3.0, 7.0, 2.0, 0.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Baseflow r = recession(c.interval, c.k, 8.0, 0.0, 0.0, 0.0, direct);
    std::vector<double> b(direct.size()), q(direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i) {
      b[i] = 8.0 * std::pow(c.r, static_cast<double>(i));
      q[i] = b[i] + direct[i];
    }
    expect_series(r.baseflow, b);
    expect_series(r.total, q);
    EXPECT_NEAR(r.at_end, b.back(), 1e-12);
    EXPECT_EQ(r.peak, 0.0) << "the running peak is left alone in flow mode";
  }
}

TEST(BaseflowRecession, RatioModeFollowsTheRecessionBelowTheThreshold) {
  // r = 0.5 per day, threshold 0.5 x running peak. Worked ordinate by ordinate:
  //  1: 10 + 0 = 10 (no test on ordinate 1)
  //  2: B = 5, Q = 105, peak 105, T = 52.5
  //  3: B = 2.5, Q = 42.5 < 52.5 while the previous total 105 was above: the crossing lies at
  //     f = (105 - 52.5) / (105 - 42.5) = 0.84 of the interval; T = 0.5^0.16 x 52.5; Q = T, B = T - 40
  //  4: B = r B3, Q = B + 10 < T = 52.5, previous total below: T = r x Q3; Q = T, B = T - 10
  //  5: the same with 4
  //  6: no direct runoff: the peak restarts from this total, so no recession: Q = B = r B5
  const std::vector<double> direct = {0.0, 100.0, 40.0, 10.0, 4.0, 0.0};
  const Baseflow r = recession(1440, 2.0, 10.0, 0.5, 0.0, 0.0, direct);
  const double q3 = std::pow(0.5, 1.0 - 0.84) * 52.5;
  const double q4 = 0.5 * q3;
  const double q5 = 0.5 * q4;
  const double b6 = 0.5 * (q5 - 4.0);
  expect_series(r.total, {10.0, 105.0, q3, q4, q5, b6});
  expect_series(r.baseflow, {10.0, 5.0, q3 - 40.0, q4 - 10.0, q5 - 4.0, b6});
  EXPECT_NEAR(r.at_end, b6, 1e-12);
  EXPECT_NEAR(r.peak, b6, 1e-12) << "restarted at the ordinate without direct runoff";
}

TEST(BaseflowRecession, FlowModeThreshold) {
  // r = 0.5, threshold flow 20:
  //  4: B = 1.25, Q = 11.25 < 20 after 42.5: f = 22.5 / 31.25 = 0.72, T = 0.5^0.28 x 20; Q = T
  //  5: previous total below T: T = r x Q4; Q = T
  //  6: the same with 5
  const std::vector<double> direct = {0.0, 100.0, 40.0, 10.0, 3.0, 0.0};
  const Baseflow r = recession(1440, 2.0, 10.0, 0.0, 0.0, 20.0, direct);
  const double q4 = std::pow(0.5, 1.0 - 0.72) * 20.0;
  const double q5 = 0.5 * q4;
  const double q6 = 0.5 * q5;
  expect_series(r.total, {10.0, 105.0, 42.5, q4, q5, q6});
  expect_series(r.baseflow, {10.0, 5.0, 2.5, q4 - 10.0, q5 - 3.0, q6});
  EXPECT_NEAR(r.at_end, q6, 1e-12);
}

TEST(BaseflowRecession, CrossingWithinATenThousandthIsTheWholeInterval) {
  // Previous total 20.00005, total 19.99999, threshold 20: the drop 6e-5 is within 0.0001, so f = 1 and the
  // threshold is not reduced; the total is raised to it. (With f = 5/6 it would fall to 0.5^(1/6) x 20 and
  // the total would stay.)
  const Baseflow r = recession(1440, 2.0, 10.0, 0.0, 0.0, 20.0, {10.00005, 14.99999});
  expect_series(r.total, {20.00005, 20.0});
  expect_series(r.baseflow, {10.0, 20.0 - 14.99999});
}

TEST(BaseflowRecession, UndefinedRunoffUndefinesTheRestOfTheCall) {
  const Baseflow r = recession(1440, 2.0, 8.0, 0.0, 0.0, 0.0, {1.0, 2.0, U, 3.0, 4.0});
  expect_series(r.total, {9.0, 6.0, U, U, U});
  expect_series(r.baseflow, {8.0, 4.0, U, U, U});
  EXPECT_NEAR(r.at_end, 0.5, 1e-15) << "the baseflow keeps decaying: 8 x 0.5^4";

  const Baseflow first = recession(1440, 2.0, 8.0, 0.3, 0.0, 0.0, {U, 2.0});
  expect_series(first.total, {U, U});
  expect_series(first.baseflow, {U, U});
}

TEST(BaseflowRecession, NoOrdinates) {
  const Baseflow r = recession(60, 3.0, 4.5, 0.3, 12.0, 0.0, {});
  EXPECT_EQ(r.at_end, 4.5);
  EXPECT_EQ(r.peak, 12.0);
}

// A single-peaked direct runoff of curved shape, m3/s per hour.
std::vector<double> direct_runoff(std::size_t n) {
  std::vector<double> q(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 8.0;
    q[i] = 90.0 * t * t * std::exp(2.0 * (1.0 - t)) + 0.01;
  }
  return q;
}

TEST(BaseflowRecession, SecondCallStartingOnTheLastOrdinateContinuesTheHydrograph) {
  // A single rise and a falling recession, in ratio mode (threshold 0.25 x peak) and flow mode (15 m3/s).
  struct Mode {
    const char* name;
    double ratio, threshold;
  };
  const std::vector<double> direct = direct_runoff(72);
  for (const Mode& m : {Mode{"ratio", 0.25, 0.0}, Mode{"flow", 0.0, 15.0}}) {
    SCOPED_TRACE(m.name);
    const Baseflow whole = recession(60, 3.0, 6.0, m.ratio, 0.0, m.threshold, direct);
    // The recession must actually be in force after the peak for the test to mean anything.
    std::size_t recession_ordinates = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) {
      if (std::fabs(whole.baseflow[i] - 6.0 * std::pow(3.0, -static_cast<double>(i) / 24.0)) > 1e-6) {
        ++recession_ordinates;
      }
    }
    ASSERT_GT(recession_ordinates, 10u);

    for (std::size_t cut : {1u, 5u, 20u, 30u, 45u, 70u}) {
      SCOPED_TRACE(cut);
      const std::vector<double> head(direct.begin(), direct.begin() + static_cast<std::ptrdiff_t>(cut) + 1);
      const std::vector<double> tail(direct.begin() + static_cast<std::ptrdiff_t>(cut), direct.end());
      const Baseflow a = recession(60, 3.0, 6.0, m.ratio, 0.0, m.threshold, head);
      const Baseflow b = recession(60, 3.0, a.at_end, m.ratio, a.peak, m.threshold, tail);
      for (std::size_t i = 0; i < tail.size(); ++i) {
        EXPECT_NEAR(b.total[i], whole.total[cut + i], 1e-9) << cut + i;
        EXPECT_NEAR(b.baseflow[i], whole.baseflow[cut + i], 1e-9) << cut + i;
      }
      EXPECT_NEAR(b.at_end, whole.at_end, 1e-9);
      EXPECT_NEAR(b.peak, whole.peak, 1e-9);
    }
  }
}

}  // namespace
}  // namespace quorvale
