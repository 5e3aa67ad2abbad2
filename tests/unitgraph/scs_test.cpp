// SCS unit hydrograph.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "support/guarded.hpp"
#include "unitgraph/unitgraph.hpp"
#include "unitgraph_support.hpp"

namespace quorvale::test {
namespace {

constexpr std::int32_t kScs = 10;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const char* const kIntervalText =
    "Control specifications time interval is greater than 0.29 * subbasin lag; reduce time interval";

struct ScsResult {
  Guarded<double> ordinates;
  GuardedText message;
  std::int32_t count = -7;
  std::int32_t status = -7;
};

ScsResult scs(std::int32_t interval, double lag, double area, std::size_t array_size) {
  ScsResult r{Guarded<double>(array_size, -55.0), GuardedText(120, "before")};
  UNITGRAPHSCS(interval, lag, area, r.count, std::span(r.ordinates.data(), array_size), r.status,
               Text(r.message.data(), r.message.length()));
  EXPECT_TRUE(r.ordinates.guards_intact());
  EXPECT_TRUE(r.message.guards_intact());
  return r;
}

// Ordinates proportional to the dimensionless q/qp values, scaled to hold Qu in total.
void expect_shape(const ScsResult& r, const std::vector<double>& q_over_qp, double qu) {
  ASSERT_EQ(r.count, static_cast<std::int32_t>(q_over_qp.size()));
  const double total = std::accumulate(q_over_qp.begin(), q_over_qp.end(), 0.0);
  for (std::size_t i = 0; i < q_over_qp.size(); ++i) {
    EXPECT_NEAR(r.ordinates[i], q_over_qp[i] * qu / total, 1e-12 * qu) << i;
  }
  EXPECT_EQ(r.ordinates[q_over_qp.size()], -55.0);  // nothing after the last ordinate
}

TEST(Scs, LagOfOneAndAHalfHours) {
  // 60 min, lag 1.5 h: Tp = 2 h, n = 12 at t/Tp = 0, 0.5, ..., 5 and one more capped at 5. 0.127 lies
  // halfway between 0.147 and 0.107, 0.025 between 0.029 and 0.021. Volume 0.995 mm: no message 9, but
  // 0.29 x 1.5 < 1 gives message 4.
  const double qu = unit_volume_flow(50.0, 60);
  const ScsResult r = scs(60, 1.5, 50.0, 40);
  EXPECT_EQ(r.status, status_of(kScs, 4, 2));
  EXPECT_EQ(r.message.trimmed(), kIntervalText);
  expect_shape(r, {0, 0.47, 1.0, 0.68, 0.28, 0.127, 0.055, 0.025, 0.011, 0.005, 0, 0}, qu);
  EXPECT_EQ(r.ordinates[0], 0.0);
}

TEST(Scs, TruncatedToFiveOrdinatesIsScaledUpAndWarnedOfItsVolume) {
  // Five ordinates carry qp x 2.43 = 0.911 mm before the correction; message 9 replaces message 5.
  const double qu = unit_volume_flow(50.0, 60);
  const ScsResult r = scs(60, 1.5, 50.0, 5);
  EXPECT_EQ(r.status, status_of(kScs, 9, 2));
  EXPECT_EQ(r.message.trimmed(), "Unit hydrograph volume is less than 0.97 basin-mm: 0.9112");
  ASSERT_EQ(r.count, 5);
  const double q_over_qp[] = {0, 0.47, 1.0, 0.68, 0.28};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(r.ordinates[i], q_over_qp[i] * qu / 2.43, 1e-12 * qu) << i;
}

TEST(Scs, TruncationOfTheLastZeroOnlyWarnsOfTheTruncation) {
  const ScsResult r = scs(60, 1.5, 50.0, 11);
  EXPECT_EQ(r.status, status_of(kScs, 5, 2));
  EXPECT_EQ(r.message.trimmed(), "Unitgraph truncated from 12 ordinates to 11 ordinates.");
  EXPECT_EQ(r.count, 11);
  EXPECT_NEAR(sum_of(r.ordinates.data(), 11), unit_volume_flow(50.0, 60), 1e-12);
}

TEST(Scs, IntervalCheckAgainstTheLag) {
  struct Case {
    double lag;
    std::int32_t status;
  };
  // 0.29 x 3 = 0.87 < 1: message 4; 0.29 x 3.5 = 1.015: nothing to report (volume 1.00008 mm).
  for (const Case c : {Case{3.0, status_of(kScs, 4, 2)}, Case{3.5, 0}}) {
    const ScsResult r = scs(60, c.lag, 12.0, 60);
    EXPECT_EQ(r.status, c.status) << c.lag;
    EXPECT_EQ(r.message.trimmed(), c.status == 0 ? "before" : kIntervalText);
  }
}

TEST(Scs, ShortLagsAreRaisedToOneIntervalToPeak) {
  // Lag 0: Tp = 0.5 h is raised to 1 h; seven ordinates at t/Tp = 0..5 and one more capped at 5.
  const double qu = unit_volume_flow(7.5, 60);
  const ScsResult zero = scs(60, 0.0, 7.5, 20);
  EXPECT_EQ(zero.status, status_of(kScs, 4, 2));
  expect_shape(zero, {0, 1.0, 0.28, 0.055, 0.011, 0, 0}, qu);
  // Lag 0.2 h gives Tp = 0.7 h, raised to the same 1 h: the same unit hydrograph.
  const ScsResult short_lag = scs(60, 0.2, 7.5, 20);
  EXPECT_EQ(short_lag.ordinates.values(), zero.ordinates.values());
}

TEST(Scs, QuarterHourIntervalCoversFiveTimesTheTimeToPeak) {
  // 15 min, lag 1.5 h: Tp = 1.625 h, n = whole part of (5 x 1.625 / 0.25 + 2) = 34.
  const ScsResult r = scs(15, 1.5, 50.0, 100);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count, 34);
  EXPECT_GT(r.ordinates[32], 0.0);  // t/Tp = 8 / 1.625 = 4.92, still inside the table
  EXPECT_EQ(r.ordinates[33], 0.0);  // t/Tp = 5.08, capped at 5 where q/qp is 0
  // The peak lies at t = Tp = 6.5 intervals: ordinates 6 and 7 straddle it.
  const auto peak = std::max_element(r.ordinates.data(), r.ordinates.data() + 34) - r.ordinates.data();
  EXPECT_TRUE(peak == 6 || peak == 7) << peak;
}

TEST(Scs, EveryUnitHydrographHoldsOneMillimetre) {
  for (const std::int32_t interval : {1, 5, 10, 30, 60, 180}) {
    for (const double lag : {0.0, 0.1, 0.8, 2.25, 7.0, 30.0}) {
      for (const double area : {0.05, 12.0, 900.0}) {
        for (const std::size_t size : {2u, 3u, 9u, 50u, 1000u}) {
          const ScsResult r = scs(interval, lag, area, size);
          ASSERT_LT(r.status % 8, 4) << interval << " " << lag << " " << size;
          EXPECT_NEAR(sum_of(r.ordinates.data(), r.count) / unit_volume_flow(area, interval), 1.0, 1e-12)
              << interval << " " << lag << " " << area << " " << size;
        }
      }
    }
  }
}

TEST(Scs, ParametersThatCannotFormAUnitHydrographAreErrors) {
  struct Case {
    std::int32_t interval;
    double lag;
    double area;
    const char* text;
  };
  const Case cases[] = {
      {60, 1.5, 0.0, "Invalid SCS parameters: interval = 60, lag = 1.5, area = 0.0"},
      {60, 1.5, -3.0, "Invalid SCS parameters: interval = 60, lag = 1.5, area = -3."},
      {60, 1.5, kNaN, "Invalid SCS parameters: interval = 60, lag = 1.5, area = NaN"},
      {60, 1.5, kInf, "Invalid SCS parameters: interval = 60, lag = 1.5, area = Infinity"},
      {60, kNaN, 10.0, "Invalid SCS parameters: interval = 60, lag = NaN, area = 10."},
      {60, kInf, 10.0, "Invalid SCS parameters: interval = 60, lag = Infinity, area = 10."},
      {0, 1.5, 10.0, "Invalid SCS parameters: interval = 0, lag = 1.5, area = 10."},
      {-15, 1.5, 10.0, "Invalid SCS parameters: interval = -15, lag = 1.5, area = 10."},
  };
  for (const Case& c : cases) {
    const ScsResult r = scs(c.interval, c.lag, c.area, 30);
    EXPECT_EQ(r.status, status_of(kScs, 11, 4)) << c.text;
    EXPECT_EQ(r.message.trimmed(), c.text);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.ordinates[0], UNDEFINED);
    EXPECT_EQ(r.ordinates[1], -55.0);
  }
}

TEST(Scs, AnArrayWithOnlyTheZeroOrdinateCannotHoldOneMillimetre) {
  // One ordinate holds only the response at t = 0, which is 0: scaling it would give 0 x infinity.
  const ScsResult one = scs(60, 1.5, 50.0, 1);
  EXPECT_EQ(one.status, status_of(kScs, 11, 4));
  EXPECT_EQ(one.message.trimmed(), "Unit hydrograph volume cannot be scaled to 1 basin-mm: 0.0");
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(one.ordinates[0], UNDEFINED);
  const ScsResult none = scs(60, 1.5, 50.0, 0);
  EXPECT_EQ(none.status, status_of(kScs, 11, 4));
  EXPECT_EQ(none.count, 0);
}

}  // namespace
}  // namespace quorvale::test
