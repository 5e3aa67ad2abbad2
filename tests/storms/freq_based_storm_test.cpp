// Frequency-based hypothetical storms: checks, reduction and annual factors, the cumulative curves of
// both routines, storm length, truncation and the alternating-block arrangement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "storms/storms.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::Guarded;
using test::GuardedText;

using StormRoutine = void (*)(std::int32_t, std::int32_t, double, std::span<const double>, std::int32_t,
                              std::int32_t&, std::span<double>, std::int32_t&, Text);

constexpr double kFill = 123.25;  // what the hyetograph holds before the call
const std::string kUntouched = "untouched";

struct Storm {
  std::int32_t count = -99;
  std::vector<double> ordinates;  // the whole array
  std::int32_t status = -99;
  std::string message;  // trimmed
  bool guards = false;
};

Storm run(StormRoutine routine, std::int32_t interval, std::int32_t return_period, double area,
          const std::vector<double>& depths, std::int32_t peak, std::size_t array_size) {
  // The depths live in an allocation of exactly their count, so that a read past n is an address error
  // under the sanitizers.
  std::vector<double> exact(depths);
  Guarded<double> hyetograph(array_size, kFill);
  GuardedText message(120, kUntouched);
  Storm storm;
  routine(interval, return_period, area, std::span<const double>(exact.data(), exact.size()), peak,
          storm.count, std::span<double>(hyetograph.data(), array_size), storm.status,
          Text(message.data(), message.length()));
  storm.ordinates = hyetograph.values();
  storm.message = message.trimmed();
  storm.guards = hyetograph.guards_intact() && message.guards_intact();
  return storm;
}

std::int32_t status_of(std::int32_t routine_number, std::int32_t message_number) {
  return routine_number * 512 + message_number * 8 + severity_for_message(message_number);
}

double sum(const std::vector<double>& v, std::size_t first, std::size_t last) {
  double s = 0.0;
  for (std::size_t i = first; i <= last; ++i) s += v[i];
  return s;
}

// ---- Independent reference for the documented formulas ----------------------------------------------------

// Log-log straight line through (x1, y1) and (x2, y2) at x.
double log_log(double x1, double y1, double x2, double y2, double x) {
  return std::exp(std::log(y1) + (std::log(y2) - std::log(y1)) * (std::log(x) - std::log(x1)) /
                                     (std::log(x2) - std::log(x1)));
}

// Area-reduction coefficient at a duration (minutes), read off the coefficient table by hand.
double coefficient(double t) {
  const double d[] = {30, 60, 180, 360, 1440, 2880, 5760, 10080, 14400};
  const double c[] = {0.48, 0.35, 0.22, 0.17, 0.09, 0.068, 0.055, 0.049, 0.044};
  if (t <= 30.0) return 0.48;
  for (int i = 0; i < 8; ++i) {
    if (t == d[i + 1]) return c[i + 1];
    if (t < d[i + 1]) return log_log(d[i], c[i], d[i + 1], c[i + 1], t);
  }
  return 0.044;
}

double reduction(double area_km2, double t) {
  const double area_sq_mi = area_km2 / 2.589988110336;
  return 1.0 - (1.0 - std::exp(-0.015 * area_sq_mi)) * coefficient(t);
}

// Least-squares parabola v = a + b u + c u^2 by the normal equations, solved by Cramer's rule.
struct Parabola {
  long double a = 0, b = 0, c = 0;
  double at(double t) const {
    const long double u = std::log(static_cast<long double>(t));
    return static_cast<double>(std::exp(a + b * u + c * u * u));
  }
};

Parabola fit(const std::vector<double>& t, const std::vector<double>& depth) {
  long double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, y0 = 0, y1 = 0, y2 = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const long double u = std::log(static_cast<long double>(t[i]));
    const long double v = std::log(static_cast<long double>(depth[i]));
    s0 += 1;
    s1 += u;
    s2 += u * u;
    s3 += u * u * u;
    s4 += u * u * u * u;
    y0 += v;
    y1 += u * v;
    y2 += u * u * v;
  }
  auto det = [](long double a11, long double a12, long double a13, long double a21, long double a22,
                long double a23, long double a31, long double a32, long double a33) {
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
  };
  const long double d = det(s0, s1, s2, s1, s2, s3, s2, s3, s4);
  Parabola p;
  p.a = det(y0, s1, s2, y1, s2, s3, y2, s3, s4) / d;
  p.b = det(s0, y0, s2, s1, y1, s3, s2, y2, s4) / d;
  p.c = det(s0, s1, y0, s1, s2, y1, s2, s3, y2) / d;
  return p;
}

// A depth-duration relation that is exactly a parabola in log-log space (mm against minutes).
double curved_depth(double t) {
  const double u = std::log(t);
  return std::exp(1.0 + 0.45 * u - 0.012 * u * u);
}

const double kStandard[12] = {5, 15, 60, 120, 180, 360, 720, 1440, 2880, 5760, 10080, 14400};

// Depths on the curve at the standard durations, from the 60-minute one (index 2) to `last`.
std::vector<double> curved_depths_from_hour(std::size_t last) {
  std::vector<double> d(last + 1, 0.0);
  for (std::size_t i = 2; i <= last; ++i) d[i] = curved_depth(kStandard[i]);
  return d;
}

// Hourly depths to 24 hours: a usual design input.
const std::vector<double> kDepths24h = {12.0, 21.0, 38.0, 47.0, 53.0, 64.0, 76.0, 90.0};

// ---- Checks
// --------------------------------------------------------------------------------------------------

struct RejectCase {
  const char* name;
  double area;
  std::vector<double> depths;
  std::int32_t message_number;
  std::string text;
};

TEST(FreqBasedStorm, RejectedInputs) {
  const RejectCase cases[] = {
      {"negative area", -5.0, kDepths24h, 13, "Storm area is less than zero: -5."},
      {"negative area before depths", -0.25, {0.0, 0.0}, 13, "Storm area is less than zero: -0.25"},
      {"no depths", 10.0, {}, 11, "No positive depths for depth-duration data"},
      {"all zero or negative", 10.0, {0.0, -3.0, 0.0}, 11, "No positive depths for depth-duration data"},
      {"decrease", 10.0, {0.0, 0.0, 20.0, 30.0, 25.0}, 12, "Depth decreases with duration: 30. 25."},
      {"first decrease reported", 10.0, {10.0, 9.5, 9.0}, 12, "Depth decreases with duration: 10. 9.5"},
      {"zero after a positive depth", 0.0, {10.0, 0.0}, 12, "Depth decreases with duration: 10. 0.0"},
  };
  const StormRoutine routines[] = {FREQBASEDHYPSTORM, FREQBASEDHYPSTORM1};
  for (int r = 0; r < 2; ++r) {
    for (const RejectCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (r == 0 ? " (fit)" : " (interpolated)"));
      const Storm s = run(routines[r], 60, 25, c.area, c.depths, 50, 30);
      EXPECT_EQ(s.status, status_of(r + 1, c.message_number));
      EXPECT_EQ(s.message, c.text);
      EXPECT_EQ(s.count, 1);
      EXPECT_EQ(s.ordinates[0], UNDEFINED);
      for (std::size_t i = 1; i < s.ordinates.size(); ++i) EXPECT_EQ(s.ordinates[i], kFill);
      EXPECT_TRUE(s.guards);
    }
  }
}

TEST(FreqBasedStorm, RejectedInputWithNoArrayWritesNothing) {
  const Storm s = run(FREQBASEDHYPSTORM, 60, 25, -1.0, kDepths24h, 50, 0);
  EXPECT_EQ(s.status, status_of(1, 13));
  EXPECT_EQ(s.count, 0);
  EXPECT_TRUE(s.guards);
}

TEST(FreqBasedStorm, EqualDepthsAreAccepted) {
  const std::vector<double> depths = {0.0, 0.0, 20.0, 20.0, 30.0, 30.0, 41.0, 50.0};
  for (StormRoutine routine : {FREQBASEDHYPSTORM, FREQBASEDHYPSTORM1}) {
    const Storm s = run(routine, 60, 25, 0.0, depths, 50, 30);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.message, kUntouched);
    EXPECT_EQ(s.count, 25);
    EXPECT_TRUE(s.guards);
  }
}

// ---- The fitted curve ----------------------------------------------------------------------------------

TEST(FreqBasedStorm, FitReproducesALogLogParabolaAndGrowsLinearlyBelowTheFirstDuration) {
  // Depths from 1 hour to 24 hours on an exact log-log parabola; no area reduction, factor 1: the fit
  // gives the curve back, and the storm below 60 minutes is the straight line to the 60-minute depth.
  const std::vector<double> depths = curved_depths_from_hour(7);
  const Storm s = run(FREQBASEDHYPSTORM, 15, 25, 0.0, depths, 0, 120);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.count, 97);  // N = 1440 / 15 = 96
  EXPECT_EQ(s.ordinates[0], 0.0);
  auto G = [](double t) { return t >= 60.0 ? curved_depth(t) : curved_depth(60.0) * t / 60.0; };
  // Peak position 0: increment p at ordinate p + 1, in time order.
  for (int p = 1; p <= 96; ++p) {
    const double expected = G(15.0 * p) - G(15.0 * (p - 1));
    EXPECT_NEAR(s.ordinates[p], expected, 1e-9 * curved_depth(1440.0)) << p;
  }
  for (int p = 1; p <= 4; ++p) EXPECT_NEAR(s.ordinates[p], curved_depth(60.0) / 4.0, 1e-9) << p;
  for (std::size_t i = 97; i < s.ordinates.size(); ++i) EXPECT_EQ(s.ordinates[i], kFill);
  EXPECT_TRUE(s.guards);
}

TEST(FreqBasedStorm, DayStormSumsToTheFittedDayDepth) {
  // A 24-hour storm at 60 minutes with reduction over 250 km2 and a 2-year factor: 25 ordinates that
  // add up to the fitted 24-hour depth G(1440). Reference: reduced depths fitted by the normal equations.
  const double area = 250.0;
  std::vector<double> t, reduced;
  for (std::size_t i = 0; i < kDepths24h.size(); ++i) {
    // internal durations 5, 10, 15, 30, 60, ... with the 10- and 30-minute depths weighted
    if (i == 0) {
      t.push_back(5.0);
      reduced.push_back(kDepths24h[0]);
      t.push_back(10.0);
      reduced.push_back(0.41 * kDepths24h[0] + 0.59 * kDepths24h[1]);
    } else if (i == 1) {
      t.push_back(15.0);
      reduced.push_back(kDepths24h[1]);
      t.push_back(30.0);
      reduced.push_back(0.51 * kDepths24h[1] + 0.49 * kDepths24h[2]);
    } else {
      t.push_back(kStandard[i]);
      reduced.push_back(kDepths24h[i]);
    }
  }
  for (std::size_t k = 0; k < t.size(); ++k) reduced[k] *= reduction(area, t[k]) * 0.88;
  const Parabola p = fit(t, reduced);

  const Storm s = run(FREQBASEDHYPSTORM, 60, 2, area, kDepths24h, 50, 40);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.count, 25);
  EXPECT_EQ(s.ordinates[0], 0.0);
  EXPECT_NEAR(sum(s.ordinates, 0, 24), p.at(1440.0), 1e-9 * p.at(1440.0));
  // The largest increment (the first hour) stands at ordinate q + 2 = 14.
  EXPECT_NEAR(s.ordinates[13], p.at(60.0), 1e-9 * p.at(60.0));
  for (std::size_t i = 25; i < s.ordinates.size(); ++i) EXPECT_EQ(s.ordinates[i], kFill);
  EXPECT_EQ(s.message, kUntouched);
  EXPECT_TRUE(s.guards);
}

// ---- The interpolated curve ----------------------------------------------------------------------------

TEST(FreqBasedStorm1, CumulativeDepthPassesThroughTheReducedDepths) {
  // Peak 0 at 60 minutes: ordinates 2..j+1 add up to G(60 j); at the internal durations that is the
  // reduced depth itself, in between the log-log line between the neighbouring reduced depths.
  const double area = 120.0;
  const Storm s = run(FREQBASEDHYPSTORM1, 60, 10, area, kDepths24h, 0, 25);
  ASSERT_EQ(s.status, 0);
  ASSERT_EQ(s.count, 25);
  auto reduced = [&](std::size_t i) { return kDepths24h[i] * reduction(area, kStandard[i]) * 0.99; };
  struct Point {
    int hours;
    double expected;
  };
  const Point points[] = {
      {1, reduced(2)},  {2, reduced(3)},
      {3, reduced(4)},  {4, log_log(180, reduced(4), 360, reduced(5), 240)},
      {6, reduced(5)},  {9, log_log(360, reduced(5), 720, reduced(6), 540)},
      {12, reduced(6)}, {24, reduced(7)},
  };
  for (const Point& p : points) {
    EXPECT_NEAR(sum(s.ordinates, 1, p.hours), p.expected, 1e-11 * p.expected) << p.hours;
  }
  EXPECT_TRUE(s.guards);
}

TEST(FreqBasedStorm1, TenAndThirtyMinuteDepthsAreWeightedFromTheirNeighbours) {
  // 5, 15, 60 minute depths 10, 20, 40 mm; reduction over 50 km2 uses C = 0.48 up to 30 minutes and the
  // table's 0.35 at 60 minutes.
  const std::vector<double> depths = {10.0, 20.0, 40.0, 45.0};
  const double area = 50.0;
  const double f30 = reduction(area, 30.0);
  const Storm s = run(FREQBASEDHYPSTORM1, 5, 25, area, depths, 0, 40);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.count, 25);  // 120 minutes
  const double tol = 1e-12 * 40.0;
  EXPECT_NEAR(sum(s.ordinates, 1, 1), f30 * 10.0, tol);
  EXPECT_NEAR(sum(s.ordinates, 1, 2), f30 * (0.41 * 10.0 + 0.59 * 20.0), tol);
  EXPECT_NEAR(sum(s.ordinates, 1, 3), f30 * 20.0, tol);
  EXPECT_NEAR(sum(s.ordinates, 1, 6), f30 * (0.51 * 20.0 + 0.49 * 40.0), tol);
  EXPECT_NEAR(sum(s.ordinates, 1, 12), reduction(area, 60.0) * 40.0, tol);
  EXPECT_NEAR(sum(s.ordinates, 1, 24), reduction(area, 120.0) * 45.0, tol);
  EXPECT_TRUE(s.guards);
}

TEST(FreqBasedStorm1, DepthsFromOneHourGrowInProportionThroughTheOneMinutePoint) {
  const std::vector<double> depths = {0.0, 0.0, 30.0, 36.0, 40.0};
  const Storm s = run(FREQBASEDHYPSTORM1, 15, 25, 0.0, depths, 0, 20);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.count, 13);  // 180 minutes
  for (int p = 1; p <= 4; ++p) EXPECT_NEAR(s.ordinates[p], 30.0 / 4.0, 1e-12) << p;
  EXPECT_NEAR(sum(s.ordinates, 1, 8), 36.0, 1e-12);
  EXPECT_NEAR(sum(s.ordinates, 1, 12), 40.0, 1e-12);
  EXPECT_TRUE(s.guards);
}

// ---- Both routines -------------------------------------------------------------------------------------

TEST(FreqBasedStorms, ReturnPeriodScalesEveryOrdinate) {
  struct Case {
    std::int32_t return_period;
    double factor;
  };
  const Case cases[] = {{2, 0.88},  {5, 0.96}, {10, 0.99}, {25, 1.0},
                        {100, 1.0}, {0, 1.0},  {-10, 1.0}, {3, 1.0}};
  for (StormRoutine routine : {FREQBASEDHYPSTORM, FREQBASEDHYPSTORM1}) {
    const Storm base = run(routine, 60, 25, 80.0, kDepths24h, 40, 30);
    ASSERT_EQ(base.status, 0);
    for (const Case& c : cases) {
      const Storm s = run(routine, 60, c.return_period, 80.0, kDepths24h, 40, 30);
      ASSERT_EQ(s.status, 0);
      ASSERT_EQ(s.count, 25);
      EXPECT_EQ(s.ordinates[0], 0.0);
      for (int j = 1; j < 25; ++j) {
        EXPECT_NEAR(s.ordinates[j], c.factor * base.ordinates[j], 1e-9)
            << "T = " << c.return_period << ", ordinate " << j + 1;
      }
    }
  }
}

TEST(FreqBasedStorms, AreaZeroMeansNoReduction) {
  const Storm s = run(FREQBASEDHYPSTORM1, 60, 25, 0.0, kDepths24h, 0, 30);
  ASSERT_EQ(s.status, 0);
  EXPECT_NEAR(sum(s.ordinates, 1, 24), 90.0, 1e-12);
  EXPECT_NEAR(sum(s.ordinates, 1, 6), 64.0, 1e-12);
  // A positive area reduces, longer durations less than shorter ones.
  const Storm r = run(FREQBASEDHYPSTORM1, 60, 25, 500.0, kDepths24h, 0, 30);
  EXPECT_LT(sum(r.ordinates, 1, 24), 90.0);
  EXPECT_LT(sum(r.ordinates, 1, 1) / 38.0, sum(r.ordinates, 1, 24) / 90.0);
}

// Where the alternating-block rule puts increment p (1-based ordinate) for N = 24, worked by hand.
int ordinate_for_peak(int peak, int p) {
  switch (peak) {
    case 0:
      return p + 1;
    case 100:
      return 26 - p;
    default:
      return p % 2 == 1 ? 14 + (p - 1) / 2 : 14 - p / 2;  // 50: q = 12
  }
}

TEST(FreqBasedStorms, AlternatingBlocksAroundThePeak) {
  // Increments in time order come from the same storm with peak position 0.
  for (StormRoutine routine : {FREQBASEDHYPSTORM, FREQBASEDHYPSTORM1}) {
    const Storm ordered = run(routine, 60, 25, 30.0, kDepths24h, 0, 25);
    ASSERT_EQ(ordered.status, 0);
    for (int p = 2; p <= 24; ++p)
      EXPECT_LT(ordered.ordinates[p], ordered.ordinates[p - 1]) << p;  // decreasing
    for (int peak : {0, 50, 100}) {
      const Storm s = run(routine, 60, 25, 30.0, kDepths24h, peak, 25);
      ASSERT_EQ(s.status, 0);
      ASSERT_EQ(s.count, 25);
      EXPECT_EQ(s.ordinates[0], 0.0);
      for (int p = 1; p <= 24; ++p) {
        EXPECT_EQ(s.ordinates[ordinate_for_peak(peak, p) - 1], ordered.ordinates[p])
            << "peak " << peak << " p " << p;
      }
      EXPECT_TRUE(s.guards);
    }
  }
}

TEST(FreqBasedStorms, PeakPositionOutsideTheRangeIsTakenAtTheNearerEnd) {
  for (StormRoutine routine : {FREQBASEDHYPSTORM, FREQBASEDHYPSTORM1}) {
    const Storm at0 = run(routine, 60, 25, 30.0, kDepths24h, 0, 25);
    const Storm at100 = run(routine, 60, 25, 30.0, kDepths24h, 100, 25);
    for (std::int32_t peak : {-1, -20, INT32_MIN}) {
      const Storm s = run(routine, 60, 25, 30.0, kDepths24h, peak, 25);
      EXPECT_EQ(s.ordinates, at0.ordinates) << peak;
      EXPECT_TRUE(s.guards);
    }
    for (std::int32_t peak : {101, 150, INT32_MAX}) {
      const Storm s = run(routine, 60, 25, 30.0, kDepths24h, peak, 25);
      EXPECT_EQ(s.ordinates, at100.ordinates) << peak;
      EXPECT_TRUE(s.guards);
    }
  }
}

TEST(FreqBasedStorms, TruncationKeepsTheArraySize) {
  for (int r = 0; r < 2; ++r) {
    const StormRoutine routine = r == 0 ? FREQBASEDHYPSTORM : FREQBASEDHYPSTORM1;
    const Storm full = run(routine, 60, 25, 30.0, kDepths24h, 0, 25);
    // Peak 0, array of 10: increments 1..9 at ordinates 2..10.
    const Storm s = run(routine, 60, 25, 30.0, kDepths24h, 0, 10);
    EXPECT_EQ(s.status, status_of(r + 1, 1));
    EXPECT_EQ(s.message, "Storm is truncated from 24 periods to 9 periods");
    EXPECT_EQ(s.count, 10);
    EXPECT_EQ(s.ordinates[0], 0.0);
    for (int p = 1; p <= 9; ++p) EXPECT_EQ(s.ordinates[p], full.ordinates[p]) << p;
    EXPECT_TRUE(s.guards);

    // Peak 50, array of 20 (q = 12): the right side fills ordinates 14..20 with increments 1, 3, .., 13;
    // then every increment goes left: 13..8 hold 2, 4, .., 12, and 7..2 hold 14..19. Worked by hand.
    const int increment_at[21] = {0, 0, 19, 18, 17, 16, 15, 14, 12, 10, 8, 6, 4, 2, 1, 3, 5, 7, 9, 11, 13};
    const Storm m = run(routine, 60, 25, 30.0, kDepths24h, 50, 20);
    EXPECT_EQ(m.status, status_of(r + 1, 1));
    EXPECT_EQ(m.message, "Storm is truncated from 24 periods to 19 periods");
    EXPECT_EQ(m.count, 20);
    EXPECT_EQ(m.ordinates[0], 0.0);
    for (int o = 2; o <= 20; ++o) EXPECT_EQ(m.ordinates[o - 1], full.ordinates[increment_at[o]]) << o;
    EXPECT_TRUE(m.guards);

    // An array of one: only the start ordinate; of none: nothing written.
    const Storm one = run(routine, 60, 25, 30.0, kDepths24h, 50, 1);
    EXPECT_EQ(one.message, "Storm is truncated from 24 periods to 0 periods");
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(one.ordinates[0], 0.0);
    EXPECT_TRUE(one.guards);
    const Storm none = run(routine, 60, 25, 30.0, kDepths24h, 50, 0);
    EXPECT_EQ(none.message, "Storm is truncated from 24 periods to -1 periods");
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(none.guards);
  }
}

TEST(FreqBasedStorms, StormLengthRoundsToWholeIntervals) {
  struct Case {
    std::int32_t interval;
    std::int32_t periods;
  };
  // 1440 minutes: 1440 / 50 = 28.8 -> 29; 1440 / 7 = 205.7 -> 206; the last period ends at the storm's end.
  const Case cases[] = {{60, 24}, {50, 29}, {7, 206}, {1440, 1}, {2000, 1}, {3000, 0}, {0, 0}, {-60, 0}};
  for (StormRoutine routine : {FREQBASEDHYPSTORM, FREQBASEDHYPSTORM1}) {
    for (const Case& c : cases) {
      const Storm s = run(routine, c.interval, 25, 0.0, kDepths24h, 50, 300);
      ASSERT_EQ(s.status, 0) << c.interval;
      EXPECT_EQ(s.count, c.periods + 1) << c.interval;
      EXPECT_EQ(s.ordinates[0], 0.0);
      if (c.periods > 0) {
        // Cumulative depth at the storm's end: the fitted or the given 24-hour depth.
        EXPECT_NEAR(sum(s.ordinates, 1, c.periods),
                    sum(run(routine, 60, 25, 0.0, kDepths24h, 0, 30).ordinates, 1, 24), 1e-9)
            << c.interval;
      }
      EXPECT_EQ(s.ordinates[c.periods + 1], kFill);
      EXPECT_TRUE(s.guards);
    }
  }
}

TEST(FreqBasedStorms, ShortDepthArraysAreNotReadPastTheirEnd) {
  struct Case {
    std::vector<double> depths;
    std::int32_t interval;
    std::vector<double> expected;  // the whole hyetograph, peak 0
  };
  const Case cases[] = {
      // 5 and 15 minutes: the storm is 15 minutes long; G(10) = 0.41 x 10 + 0.59 x 20.
      {{10.0, 20.0}, 5, {0.0, 10.0, 5.9, 4.1}},
      // 5 minutes only: a 5-minute storm, uniform within it.
      {{10.0}, 5, {0.0, 10.0}},
      {{10.0}, 1, {0.0, 2.0, 2.0, 2.0, 2.0, 2.0}},
      // 15 minutes only.
      {{0.0, 24.0}, 5, {0.0, 8.0, 8.0, 8.0}},
  };
  for (int r = 0; r < 2; ++r) {
    for (const Case& c : cases) {
      const Storm s =
          run(r == 0 ? FREQBASEDHYPSTORM : FREQBASEDHYPSTORM1, c.interval, 25, 0.0, c.depths, 0, 8);
      ASSERT_EQ(s.status, 0);
      ASSERT_EQ(s.count, static_cast<std::int32_t>(c.expected.size()));
      for (std::size_t j = 0; j < c.expected.size(); ++j) {
        EXPECT_NEAR(s.ordinates[j], c.expected[j], 1e-9) << "routine " << r + 1 << " ordinate " << j + 1;
      }
      for (std::size_t j = c.expected.size(); j < 8; ++j) EXPECT_EQ(s.ordinates[j], kFill);
      EXPECT_TRUE(s.guards);
    }
  }
}

TEST(FreqBasedStorms, OnlyTwelveDepthsAreRead) {
  std::vector<double> twelve = {10, 18, 30, 36, 40, 48, 57, 66, 80, 95, 108, 118};
  std::vector<double> fourteen = twelve;
  fourteen.push_back(5.0);  // would be a decrease if it were read
  fourteen.push_back(500.0);
  for (StormRoutine routine : {FREQBASEDHYPSTORM, FREQBASEDHYPSTORM1}) {
    const Storm a = run(routine, 360, 25, 10.0, twelve, 50, 60);
    const Storm b = run(routine, 360, 25, 10.0, fourteen, 50, 60);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.count, 41);  // 14400 / 360 = 40 periods
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.ordinates, b.ordinates);
    EXPECT_TRUE(b.guards);
  }
}

}  // namespace
}  // namespace quorvale
