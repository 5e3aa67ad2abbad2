// Clark unit hydrograph and its synthetic time-area curve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/guarded.hpp"
#include "unitgraph/unitgraph.hpp"
#include "unitgraph_support.hpp"

namespace quorvale::test {
namespace {

constexpr std::int32_t kClark = 8;
constexpr std::int32_t kCurve = 13;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- Synthetic time-area curve -------------------------------------------------------------------------

struct CurveCase {
  std::int32_t shape;
  double t;
  double fraction;
  std::int32_t status;
  const char* text;  // nullptr: the message text is left as given
};

class SynTimeArea : public ::testing::TestWithParam<CurveCase> {};

TEST_P(SynTimeArea, FollowsTheTwoHalvesOfTheCurve) {
  const CurveCase& c = GetParam();
  GuardedText message(70, "untouched");
  double fraction = 0.0;
  std::int32_t status = -1;
  SYNTIMEACCUMBASINAREA(c.shape, c.t, fraction, status, Text(message.data(), message.length()));
  if (c.fraction == UNDEFINED) {
    EXPECT_EQ(fraction, UNDEFINED);
  } else {
    EXPECT_NEAR(fraction, c.fraction, 1e-15);
  }
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(message.str(), padded(c.text != nullptr ? c.text : "untouched", 70));
  EXPECT_TRUE(message.guards_intact());
}

const char* const kOutside = "Time is less than zero, or greater than time of concentration";
// 1.41421356 x (1/3)^1.5 = 0.27216552..., and the upper half mirrors it.
const double kThird = 1.41421356 * std::pow(1.0 / 3.0, 1.5);

INSTANTIATE_TEST_SUITE_P(
    Cases, SynTimeArea,
    ::testing::Values(
        CurveCase{1, 0.0, 0.0, 0, nullptr}, CurveCase{1, 1.0 / 3.0, kThird, 0, nullptr},
        CurveCase{1, 2.0 / 3.0, 1.0 - 1.41421356 * std::pow(1.0 / 3.0, 1.5), 0, nullptr},
        CurveCase{1, 0.25, 1.41421356 * 0.125, 0, nullptr},
        // At 0.5 exactly the upper branch: 1 - 1.41421356 x 0.5^1.5.
        CurveCase{1, 0.5, 1.0 - 1.41421356 * std::pow(0.5, 1.5), 0, nullptr},
        CurveCase{1, 1.0, 1.0, 0, nullptr}, CurveCase{1, 1.2, 1.0, status_of(kCurve, 1, 2), kOutside},
        CurveCase{1, -0.1, 0.0, status_of(kCurve, 1, 2), kOutside},
        CurveCase{1, kNaN, 0.0, status_of(kCurve, 1, 2), kOutside},
        CurveCase{2, 0.5, UNDEFINED, status_of(kCurve, 12, 4), "Invalid value for basin shape: 2"},
        CurveCase{0, 0.5, UNDEFINED, status_of(kCurve, 12, 4), "Invalid value for basin shape: 0"},
        CurveCase{-3, 1.5, UNDEFINED, status_of(kCurve, 12, 4), "Invalid value for basin shape: -3"}));

TEST(SynTimeArea, UsesTheNineDigitConstant) {
  // c t^1.5 with c = 1.41421356 exactly as stored, not the full square root of 2.
  double fraction = 0.0;
  std::int32_t status = -1;
  SYNTIMEACCUMBASINAREA(1, 0.25, fraction, status, Text());
  EXPECT_EQ(fraction, 1.41421356 * std::pow(0.25, 1.5));
  EXPECT_NE(fraction, std::sqrt(2.0) * std::pow(0.25, 1.5));
}

// ---- Clark unit hydrograph -----------------------------------------------------------------------------

struct ClarkResult {
  Guarded<double> ordinates;
  GuardedText message;
  std::int32_t count = -7;
  std::int32_t status = -7;
  std::vector<double> values() const { return {ordinates.data(), ordinates.data() + std::max(count, 0)}; }
};

ClarkResult clark(std::int32_t interval, double tc, double r, double area, std::int32_t shape,
                  const std::vector<double>& table, std::size_t array_size,
                  std::size_t message_length = 120) {
  ClarkResult result{Guarded<double>(array_size, -55.0), GuardedText(message_length, "before")};
  UNITGRAPHCLARK(interval, tc, r, area, shape, table, result.count,
                 std::span(result.ordinates.data(), array_size), result.status,
                 Text(result.message.data(), result.message.length()));
  EXPECT_TRUE(result.ordinates.guards_intact());
  EXPECT_TRUE(result.message.guards_intact());
  return result;
}

TEST(Clark, WorkedCaseOfThreeHoursAndTwoHours) {
  // Interval 60 min, Tc 3 h, R 2 h, 36 km²: Qu = 10. nT = 4; translation hydrograph Qu x (0, 0.27217,
  // 0.45567, 0.27217, 0); ca = 0.4, cb = 0.6. Before scaling, in units of Qu (worked by hand from the
  // recurrence): 0, 0.054433, 0.178227, 0.252503, 0.205935, 0.123561, then a recession of ratio 0.6;
  // 99.5 % is passed at ordinate 14 (0.996887 of Qu).
  const ClarkResult r = clark(60, 3.0, 2.0, 36.0, 1, {}, 40);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.message.trimmed(), "before");
  ASSERT_EQ(r.count, 14);
  EXPECT_EQ(r.ordinates[14], 0.0);    // one zero behind the last ordinate
  EXPECT_EQ(r.ordinates[15], -55.0);  // and nothing after it
  EXPECT_EQ(r.ordinates[0], 0.0);
  const double scale = 10.0 / 0.9968869764;  // Qu / S
  const double before[] = {0.0, 0.054433, 0.178227, 0.252503, 0.205935, 0.123561};
  for (int i = 1; i < 6; ++i) EXPECT_NEAR(r.ordinates[i], before[i] * scale, 1e-5) << i;
  // Once the inflow has ended each outflow is 0.6 of the one before, and so is each ordinate.
  for (int i = 6; i < 14; ++i) EXPECT_NEAR(r.ordinates[i] / r.ordinates[i - 1], 0.6, 1e-12) << i;
  EXPECT_NEAR(sum_of(r.ordinates.data(), 14), 10.0, 1e-12);
}

TEST(Clark, ShortestReservoirPassesTheTranslationHydrographHalfAndHalf) {
  // Tc 1 h, R 0.5 h at 60 min: I = Qu x (0, 1, 0), ca = 1, cb = 0: ordinates (0, Qu/2, Qu/2), then the zero.
  const ClarkResult one = clark(60, 1.0, 0.5, 36.0, 1, {}, 10);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.values(), (std::vector<double>{0.0, 5.0, 5.0}));
  EXPECT_EQ(one.ordinates[3], 0.0);
  // Tc 2 h: C = Qu x (0, 0.5, 1), I = Qu x (0, 0.5, 0.5, 0): ordinates Qu x (0, 0.25, 0.5, 0.25).
  const ClarkResult two = clark(60, 2.0, 0.5, 36.0, 1, {}, 10);
  ASSERT_EQ(two.count, 4);
  const double expected[] = {0.0, 2.5, 5.0, 2.5};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(two.ordinates[i], expected[i], 1e-7) << i;
}

TEST(Clark, RaisedParametersGiveTheUnitHydrographOfTheirMinimum) {
  struct Case {
    double tc;
    double r;
    double same_tc;
    double same_r;
    std::int32_t status;
    const char* text;
  };
  const Case cases[] = {
      {0.4, 2.0, 1.0, 2.0, status_of(kClark, 1, 2),
       "Time of Concentration increased to one time interval: 1. hr"},
      {3.0, 0.0, 3.0, 0.5, status_of(kClark, 2, 2),
       "Clark storage parameter increased to 0.5 time interval: 0.5 hr"},
      {-2.0, -1.0, 1.0, 0.5, status_of(kClark, 2, 2),
       "Clark storage parameter increased to 0.5 time interval: 0.5 hr"},  // the later message wins
  };
  for (const Case& c : cases) {
    const ClarkResult raised = clark(60, c.tc, c.r, 20.0, 1, {}, 60);
    const ClarkResult minimum = clark(60, c.same_tc, c.same_r, 20.0, 1, {}, 60);
    EXPECT_EQ(raised.status, c.status);
    EXPECT_EQ(raised.message.trimmed(), c.text);
    EXPECT_EQ(minimum.status, 0);
    EXPECT_EQ(raised.values(), minimum.values());
  }
  // At a 30-minute interval the raised values are stated in hours of that interval.
  EXPECT_EQ(clark(30, 0.2, 1.0, 20.0, 1, {}, 60).message.trimmed(),
            "Time of Concentration increased to one time interval: 0.5 hr");
  EXPECT_EQ(clark(30, 2.0, 0.1, 20.0, 1, {}, 60).message.trimmed(),
            "Clark storage parameter increased to 0.5 time interval: 0.25 hr");
}

TEST(Clark, TimeAreaTableIsTakenRelativeToItsLastValue) {
  const ClarkResult percent = clark(60, 4.0, 3.0, 80.0, 0, {0, 50, 100}, 60);
  const ClarkResult fraction = clark(60, 4.0, 3.0, 80.0, 0, {0, 0.5, 1}, 60);
  const ClarkResult km2 = clark(60, 4.0, 3.0, 80.0, -1, {0, 40, 80}, 60);
  EXPECT_EQ(percent.status, 0);
  ASSERT_EQ(percent.count, fraction.count);
  ASSERT_EQ(km2.count, fraction.count);
  for (int i = 0; i < fraction.count; ++i) {
    EXPECT_NEAR(percent.ordinates[i], fraction.ordinates[i], 1e-13) << i;
    EXPECT_NEAR(km2.ordinates[i], fraction.ordinates[i], 1e-13) << i;
  }
}

TEST(Clark, StraightTableGivesAnEvenTranslationHydrograph) {
  // Tc 2 h over a three-point table (0, 0.5, 1): C = Qu x (0, 0.5, 1) like the synthetic curve at 0.5.
  // With R = 0.5 h the ordinates are Qu x (0, 0.25, 0.5, 0.25), Qu = 5.
  const ClarkResult r = clark(60, 2.0, 0.5, 18.0, 0, {0.0, 0.5, 1.0}, 10);
  ASSERT_EQ(r.count, 4);
  EXPECT_EQ(r.values(), (std::vector<double>{0.0, 1.25, 2.5, 1.25}));
  // A curved table between its points: at 1.5 table steps per interval the second ordinate of the
  // time-area curve lies halfway between 0.1 and 0.4.
  const ClarkResult curved = clark(60, 2.0, 0.5, 18.0, 0, {0.0, 0.1, 0.4, 1.0}, 10);
  ASSERT_EQ(curved.count, 4);
  // C = Qu x (0, 0.25, 1), I = Qu x (0, 0.25, 0.75, 0): ordinates Qu x (0, 0.125, 0.5, 0.375).
  EXPECT_EQ(curved.values(), (std::vector<double>{0.0, 0.625, 2.5, 1.875}));
}

TEST(Clark, EveryComputedUnitHydrographHoldsOneMillimetre) {
  const std::vector<double> curved_table = {0, 3, 11, 26, 47, 69, 86, 96, 100};
  const std::int32_t intervals[] = {5, 15, 60, 360};
  const double times[] = {0.05, 0.7, 3.0, 11.5, 40.0};
  const double areas[] = {0.3, 36.0, 4200.0};
  for (const std::int32_t interval : intervals) {
    for (const double tc : times) {
      for (const double r : times) {
        for (const double area : areas) {
          for (const std::int32_t shape : {1, 0}) {
            const ClarkResult result = clark(interval, tc, r, area, shape, curved_table, 700);
            ASSERT_LT(result.status % 8, 4) << interval << " " << tc << " " << r;
            const double qu = unit_volume_flow(area, interval);
            EXPECT_NEAR(sum_of(result.ordinates.data(), result.count) / qu, 1.0, 1e-12)
                << interval << " " << tc << " " << r << " " << area << " " << shape;
          }
        }
      }
    }
  }
}

TEST(Clark, ArrayTooShortForTheRecessionIsScaledUpAndWarned) {
  // Tc 3 h, R 10 h, eight ordinates: 0.42102 mm appear before the array ends.
  const ClarkResult r = clark(60, 3.0, 10.0, 36.0, 1, {}, 8);
  EXPECT_EQ(r.status, status_of(kClark, 9, 2));
  EXPECT_EQ(r.message.trimmed(), "Unit hydrograph volume is less than 0.97 basin-mm: 0.421");
  EXPECT_EQ(r.count, 8);
  EXPECT_NEAR(sum_of(r.ordinates.data(), 8), 10.0, 1e-12);
  // Without room the short array gets no trailing zero; nothing is written beyond it (guards checked).
}

TEST(Clark, ArrayNoLongerThanTheTimeAreaCurveIsAnError) {
  // nT = 4 with an array of 4: one undefined ordinate.
  const ClarkResult r = clark(60, 3.0, 2.0, 36.0, 1, {}, 4);
  EXPECT_EQ(r.status, status_of(kClark, 12, 4));
  EXPECT_EQ(r.message.trimmed(), "Unit hydrograph is longer than available array size: 4 4");
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.ordinates[0], UNDEFINED);
  EXPECT_EQ(r.ordinates[1], -55.0);
  // An empty array has no room for that one undefined ordinate: nothing is written and the count is 0.
  const ClarkResult empty = clark(60, 3.0, 2.0, 36.0, 1, {}, 0);
  EXPECT_EQ(empty.status, status_of(kClark, 12, 4));
  EXPECT_EQ(empty.message.trimmed(), "Unit hydrograph is longer than available array size: 4 0");
  EXPECT_EQ(empty.count, 0);
  // A Tc that is finite but far beyond any array: the count in the text is held at the largest integer.
  const ClarkResult huge = clark(60, 1.0e300, 2.0, 36.0, 1, {}, 50);
  EXPECT_EQ(huge.message.trimmed(), "Unit hydrograph is longer than available array size: 2147483647 50");
}

TEST(Clark, MissingTableAndInvalidShape) {
  const ClarkResult none = clark(60, 3.0, 2.0, 36.0, 0, {}, 40);
  EXPECT_EQ(none.status, status_of(kClark, 13, 4));
  EXPECT_EQ(none.message.trimmed(), "Accumulated time vs. basin area was not specified");
  EXPECT_EQ(none.count, 1);
  EXPECT_EQ(none.ordinates[0], UNDEFINED);
  EXPECT_EQ(none.ordinates[1], -55.0);

  // A positive shape other than 1: the time-area curve's own failure, under its own routine number, and
  // one undefined ordinate like every other error.
  const ClarkResult shape = clark(60, 3.0, 2.0, 36.0, 2, {0, 1}, 40);
  EXPECT_EQ(shape.status, status_of(kCurve, 12, 4));
  EXPECT_EQ(shape.message.trimmed(), "Invalid value for basin shape: 2");
  EXPECT_EQ(shape.count, 1);
  EXPECT_EQ(shape.ordinates[0], UNDEFINED);
  EXPECT_EQ(shape.ordinates[1], -55.0);
}

TEST(Clark, ParametersThatCannotFormAUnitHydrographAreErrors) {
  struct Case {
    std::int32_t interval;
    double tc;
    double r;
    double area;
    const char* text;
  };
  const Case cases[] = {
      {60, 3.0, 2.0, 0.0, "Invalid Clark parameters: interval = 60, Tc = 3., R = 2., area = 0.0"},
      {60, 3.0, 2.0, -5.0, "Invalid Clark parameters: interval = 60, Tc = 3., R = 2., area = -5."},
      {60, 3.0, 2.0, kNaN, "Invalid Clark parameters: interval = 60, Tc = 3., R = 2., area = NaN"},
      {60, 3.0, 2.0, kInf, "Invalid Clark parameters: interval = 60, Tc = 3., R = 2., area = Infinity"},
      // Finite, but Qu = area / (3.6 / 60) overflows.
      {1, 3.0, 2.0, 5.0e307, "Invalid Clark parameters: interval = 1, Tc = 3., R = 2., area = 5.0000+307"},
      {60, kNaN, 2.0, 36.0, "Invalid Clark parameters: interval = 60, Tc = NaN, R = 2., area = 36."},
      {60, kInf, 2.0, 36.0, "Invalid Clark parameters: interval = 60, Tc = Infinity, R = 2., area = 36."},
      {60, -kInf, 2.0, 36.0, "Invalid Clark parameters: interval = 60, Tc = -Infinity, R = 2., area = 36."},
      {60, 3.0, kNaN, 36.0, "Invalid Clark parameters: interval = 60, Tc = 3., R = NaN, area = 36."},
      {60, 3.0, kInf, 36.0, "Invalid Clark parameters: interval = 60, Tc = 3., R = Infinity, area = 36."},
      {0, 3.0, 2.0, 36.0, "Invalid Clark parameters: interval = 0, Tc = 3., R = 2., area = 36."},
      {-60, 3.0, 2.0, 36.0, "Invalid Clark parameters: interval = -60, Tc = 3., R = 2., area = 36."},
  };
  for (const Case& c : cases) {
    const ClarkResult r = clark(c.interval, c.tc, c.r, c.area, 1, {}, 40);
    EXPECT_EQ(r.status, status_of(kClark, 11, 4)) << c.text;
    EXPECT_EQ(r.message.trimmed(), c.text);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.ordinates[0], UNDEFINED);
    EXPECT_EQ(r.ordinates[1], -55.0);
  }
}

TEST(Clark, AVolumeThatCannotBeScaledIsAnErrorNotNaN) {
  // A table whose last value is 0 cannot be taken relative to it.
  const ClarkResult zero_last = clark(60, 3.0, 2.0, 36.0, 0, {0.0, 0.5, 0.0}, 40);
  EXPECT_EQ(zero_last.status, status_of(kClark, 11, 4));
  EXPECT_EQ(zero_last.message.trimmed(), "Unit hydrograph volume cannot be scaled to 1 basin-mm: NaN");
  EXPECT_EQ(zero_last.count, 1);
  for (std::size_t i = 0; i < 40; ++i) EXPECT_FALSE(std::isnan(zero_last.ordinates[i])) << i;
  EXPECT_EQ(zero_last.ordinates[0], UNDEFINED);
  // A table holding a NaN.
  const ClarkResult nan_table = clark(60, 3.0, 2.0, 36.0, 0, {0.0, kNaN, 1.0}, 40);
  EXPECT_EQ(nan_table.status, status_of(kClark, 11, 4));
  EXPECT_EQ(nan_table.ordinates[0], UNDEFINED);
  for (std::size_t i = 0; i < 40; ++i) EXPECT_FALSE(std::isnan(nan_table.ordinates[i])) << i;
  // A table far above its last value makes the volume overflow: the hydrograph "completes" (an infinite
  // volume passes 99.5 % of Qu) and only then fails to scale. Nothing of it may stay behind, not even the
  // zero written after the last ordinate: every ordinate is undefined or untouched.
  const ClarkResult overflow = clark(60, 3.0, 2.0, 36.0, 0, {0.0, 1.0e308, 1.0}, 40);
  EXPECT_EQ(overflow.status, status_of(kClark, 11, 4));
  EXPECT_EQ(overflow.message.trimmed(), "Unit hydrograph volume cannot be scaled to 1 basin-mm: Infinity");
  EXPECT_EQ(overflow.count, 1);
  EXPECT_EQ(overflow.ordinates[0], UNDEFINED);
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_TRUE(overflow.ordinates[i] == UNDEFINED || overflow.ordinates[i] == -55.0) << i;
  }
}

TEST(Clark, MessageTextIsCutAtItsLength) {
  const ClarkResult r = clark(60, 0.4, 2.0, 36.0, 1, {}, 40, 30);
  EXPECT_EQ(r.message.str(), "Time of Concentration increase");
  EXPECT_EQ(r.status, status_of(kClark, 1, 2));
}

}  // namespace
}  // namespace quorvale::test
