// Snyder parameters of a unit hydrograph, and the Clark fit to Snyder's lag and Cp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/guarded.hpp"
#include "unitgraph/unitgraph.hpp"
#include "unitgraph_support.hpp"

namespace quorvale::test {
namespace {

constexpr std::int32_t kSnyder = 9;
constexpr std::int32_t kParameters = 12;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double U = UNDEFINED;

// ---- SNYDERPARAMETERS ------------------------------------------------------------------------------------

struct ParameterCase {
  const char* name;
  std::int32_t interval;
  std::vector<double> uh;
  double tpk;  // expected peak position, intervals; the lag and Cp follow from it below
};

class SnyderParametersCases : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(SnyderParametersCases, PlaceThePeakBetweenItsNeighbours) {
  const ParameterCase& c = GetParam();
  const double area = 36.0;
  const double dt = c.interval / 60.0;
  const double qu = unit_volume_flow(area, c.interval);
  double peak = 0.0;
  for (const double v : c.uh) peak = std::max(peak, v);
  double lag = -1.0;
  double cp = -1.0;
  std::int32_t status = -1;
  GuardedText message(60, "untouched");
  SNYDERPARAMETERS(c.interval, area, c.uh, lag, cp, status, Text(message.data(), message.length()));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(message.trimmed(), "untouched");
  // Cp = (tpk - 0.5) x peak / Qu; lag = (tpk - 0.75) x dt x 1.048.
  EXPECT_NEAR(cp, (c.tpk - 0.5) * peak / qu, 1e-14);
  EXPECT_NEAR(lag, (c.tpk - 0.75) * dt * 1.048, 1e-14);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnyderParametersCases,
    ::testing::Values(
        // U- = 3 < U+ = 4: 2 + 0.5 - 0.5 x (5 - 4) / (5 - 3).
        ParameterCase{"rising_side_lower", 60, {0, 3, 5, 4, 2, 0.5}, 2.25},
        // U- = 4 > U+ = 3: 2 - 0.5 + 0.5 x (5 - 4) / (5 - 3).
        ParameterCase{"falling_side_lower", 60, {0, 4, 5, 3, 1}, 1.75},
        // Peak in ordinate 2, U2 = 6, U3 = 3: 1.5 - 0.5 x 3 / 6.
        ParameterCase{"peak_in_second", 60, {0, 6, 3, 1}, 1.25},
        // Equal neighbours: exactly imax - 1.
        ParameterCase{"equal_neighbours", 60, {0, 2, 4, 2, 1}, 2.0},
        // Peak in the last ordinate: the one beyond counts as 0; 3 - 0.5 + 0.5 x (5 - 2) / (5 - 0).
        ParameterCase{"peak_last", 60, {0, 1, 2, 5}, 2.8},
        // Peak in ordinate 1 is taken around ordinate 2: 1.5 - 0.5 x (4 - 1) / 4.
        ParameterCase{"peak_first", 60, {5, 4, 1}, 1.125},
        // Of equal peaks the first wins (imax = 2): 1.5 - 0.5 x (5 - 2) / 5.
        ParameterCase{"first_of_equal_peaks", 60, {0, 5, 2, 5, 1}, 1.2},
        // Two ordinates: U3 lies beyond and counts as 0: 1.5 - 0.5 x 5 / 5.
        ParameterCase{"two_ordinates", 60, {0, 5}, 1.0},
        // A half-hour interval changes dt and Qu, not tpk.
        ParameterCase{"half_hour", 30, {0, 3, 5, 4, 2, 0.5}, 2.25}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

TEST(SnyderParameters, WorkedNumbers) {
  // (0, 3, 5, 4, 2, 0.5) at 60 min over 36 km² (Qu = 10): tpk = 2.25, Cp = 1.75 x 5 / 10, lag = 1.5 x 1.048.
  double lag = 0.0;
  double cp = 0.0;
  std::int32_t status = -1;
  SNYDERPARAMETERS(60, 36.0, std::vector<double>{0, 3, 5, 4, 2, 0.5}, lag, cp, status, Text());
  EXPECT_NEAR(cp, 0.875, 1e-15);
  EXPECT_NEAR(lag, 1.572, 1e-15);
}

TEST(SnyderParameters, FailsOnTooFewOrUndefinedOrdinatesOrNoMeasurablePeak) {
  const std::vector<std::vector<double>> cases = {
      {},           {5.0},        {U, 1, 2},
      {0, 1, U, 2}, {0, 1, 2, U}, {5, 0, 0},  // peak in ordinate 1 with U2 = 0: its position cannot be formed
  };
  for (const auto& uh : cases) {
    double lag = 1.0;
    double cp = 1.0;
    std::int32_t status = -1;
    GuardedText message(50);
    SNYDERPARAMETERS(60, 36.0, uh, lag, cp, status, Text(message.data(), message.length()));
    EXPECT_EQ(status, status_of(kParameters, 11, 4)) << uh.size();
    EXPECT_EQ(message.str(), padded("Unit hydrograph contains undefined ordinates", 50));
    EXPECT_EQ(lag, UNDEFINED);
    EXPECT_EQ(cp, UNDEFINED);
    EXPECT_TRUE(message.guards_intact());
  }
}

// ---- UNITGRAPHSNYDER -------------------------------------------------------------------------------------

struct SnyderResult {
  Guarded<double> ordinates;
  GuardedText message;
  std::int32_t count = -7;
  std::int32_t status = -7;
  double tc = -3.0;
  double r = -3.0;
};

SnyderResult snyder(std::int32_t interval, double tp, double cp, double area, std::int32_t shape,
                    const std::vector<double>& table, std::size_t array_size) {
  SnyderResult s{Guarded<double>(array_size, -55.0), GuardedText(160, "before")};
  UNITGRAPHSNYDER(interval, tp, cp, area, shape, table, s.count, std::span(s.ordinates.data(), array_size),
                  s.tc, s.r, s.status, Text(s.message.data(), s.message.length()));
  EXPECT_TRUE(s.ordinates.guards_intact());
  EXPECT_TRUE(s.message.guards_intact());
  return s;
}

TEST(Snyder, RejectsACpThatIsNotPositive) {
  const struct {
    double cp;
    const char* text;
  } cases[] = {{0.0, "Snyder Cp is less than or equal to zero: 0.0"},
               {-0.5, "Snyder Cp is less than or equal to zero: -0.5"},
               {kNaN, "Snyder Cp is less than or equal to zero: NaN"}};
  for (const auto& c : cases) {
    const SnyderResult s = snyder(60, 5.0, c.cp, 100.0, 1, {}, 100);
    EXPECT_EQ(s.status, status_of(kSnyder, 14, 4));
    EXPECT_EQ(s.message.trimmed(), c.text);
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.ordinates[0], UNDEFINED);
    EXPECT_EQ(s.ordinates[1], -55.0);
    EXPECT_EQ(s.tc, -3.0);  // Tc and R untouched
    EXPECT_EQ(s.r, -3.0);
  }
}

struct FitCase {
  std::int32_t interval;
  double tp;
  double cp;
  double area;
  std::int32_t shape;
  std::vector<double> table;
};

class SnyderFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(SnyderFit, ShowsSnyderLagAndCpWithinOnePercentAndHoldsOneMillimetre) {
  const FitCase& c = GetParam();
  const SnyderResult s = snyder(c.interval, c.tp, c.cp, c.area, c.shape, c.table, 600);
  const std::int32_t message_number = (s.status / 8) % 64;
  ASSERT_TRUE(s.status == 0 || (s.status / 512 == kSnyder && s.status % 8 == 2 && message_number != 6))
      << s.status << " " << s.message.trimmed();
  // Measured independently on the result: lag and Cp agree with the targets within one per cent.
  double lag = 0.0;
  double cp = 0.0;
  std::int32_t status = -1;
  SNYDERPARAMETERS(c.interval, c.area, std::span(s.ordinates.data(), s.count), lag, cp, status, Text());
  EXPECT_LE(std::fabs(c.cp / cp - 1.0), 0.01 + 1e-12);
  EXPECT_LE(std::fabs(c.tp / lag - 1.0), 0.01 + 1e-12);
  EXPECT_NEAR(sum_of(s.ordinates.data(), s.count) / unit_volume_flow(c.area, c.interval), 1.0, 1e-12);
  // The returned Tc and R are those of the unit hydrograph returned.
  Guarded<double> again(600, -55.0);
  std::int32_t count = 0;
  std::int32_t clark_status = 0;
  UNITGRAPHCLARK(c.interval, s.tc, s.r, c.area, c.shape, c.table, count, std::span(again.data(), 600),
                 clark_status, Text());
  ASSERT_EQ(count, s.count);
  for (std::int32_t i = 0; i < count; ++i) EXPECT_TRUE(same_bits(again[i], s.ordinates[i])) << i;
  EXPECT_GE(s.tc, c.interval / 60.0);
  EXPECT_GE(s.r, 0.5 * c.interval / 60.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SnyderFit,
                         ::testing::Values(FitCase{60, 5.0, 0.6, 250.0, 1, {}},
                                           FitCase{60, 12.0, 0.45, 2000.0, 1, {}},
                                           FitCase{15, 2.0, 0.7, 30.0, 1, {}},
                                           FitCase{30, 4.0, 0.5, 80.0, 0, {0, 4, 15, 35, 62, 85, 100}},
                                           FitCase{60, 8.0, 0.62, 500.0, 0, {0, 0.3, 0.5, 0.6, 0.8, 1.0}}));

TEST(Snyder, ConvergedWithAClarkWarningReportsItUnderSnyder) {
  // Twenty ordinates are too few for the recession of the fitted reservoir: the last Clark pass warns of
  // its volume, and the fit still agrees with tp and Cp.
  const SnyderResult s = snyder(60, 5.0, 0.6, 250.0, 1, {}, 20);
  EXPECT_EQ(s.status, status_of(kSnyder, 9, 2));
  EXPECT_EQ(s.count, 20);
  Guarded<double> again(20, -55.0);
  GuardedText clark_message(160, "before");
  std::int32_t count = 0;
  std::int32_t clark_status = 0;
  UNITGRAPHCLARK(60, s.tc, s.r, 250.0, 1, {}, count, std::span(again.data(), 20), clark_status,
                 Text(clark_message.data(), clark_message.length()));
  EXPECT_EQ(clark_status, status_of(8, 9, 2));
  EXPECT_EQ(s.message.str(), clark_message.str());
  EXPECT_EQ(s.message.trimmed().rfind("Unit hydrograph volume is less than 0.97 basin-mm: ", 0), 0u);
  double lag = 0.0;
  double cp = 0.0;
  std::int32_t status = -1;
  SNYDERPARAMETERS(60, 250.0, std::span(s.ordinates.data(), 20), lag, cp, status, Text());
  EXPECT_LE(std::fabs(0.6 / cp - 1.0), 0.01 + 1e-12);
  EXPECT_LE(std::fabs(5.0 / lag - 1.0), 0.01 + 1e-12);
}

TEST(Snyder, TheFitAllocatesNothing) {
  // The next scratch request would fail; the thirty-pass fit must not need one.
  scratch_fail_nth_request(1);
  const SnyderResult s = snyder(60, 6.0, 3.0, 150.0, 1, {}, 400);  // runs all thirty passes
  const SnyderResult converged = snyder(60, 5.0, 0.6, 250.0, 1, {}, 600);
  scratch_fail_nth_request(0);
  EXPECT_EQ(s.status, status_of(kSnyder, 6, 2));
  EXPECT_EQ(converged.status, 0);
}

TEST(Snyder, AClarkFailureEndsTheFitAtOnce) {
  // tp = 5 h: the first Clark pass needs 6 time-area ordinates, and the array holds 4.
  const SnyderResult short_array = snyder(60, 5.0, 0.6, 100.0, 1, {}, 4);
  EXPECT_EQ(short_array.status, status_of(kSnyder, 12, 4));
  EXPECT_EQ(short_array.message.trimmed(), "Unit hydrograph is longer than available array size: 6 4");
  EXPECT_EQ(short_array.count, 1);
  EXPECT_EQ(short_array.ordinates[0], UNDEFINED);
  EXPECT_EQ(short_array.tc, 5.0);
  EXPECT_EQ(short_array.r, 5.0);

  const SnyderResult shape = snyder(60, 5.0, 0.6, 100.0, 3, {}, 100);
  EXPECT_EQ(shape.status, status_of(kSnyder, 12, 4));
  EXPECT_EQ(shape.message.trimmed(), "Invalid value for basin shape: 3");
  EXPECT_EQ(shape.ordinates[0], UNDEFINED);

  const SnyderResult no_table = snyder(60, 5.0, 0.6, 100.0, 0, {}, 100);
  EXPECT_EQ(no_table.status, status_of(kSnyder, 13, 4));
  EXPECT_EQ(no_table.message.trimmed(), "Accumulated time vs. basin area was not specified");

  const SnyderResult no_area = snyder(60, 5.0, 0.6, 0.0, 1, {}, 100);
  EXPECT_EQ(no_area.status, status_of(kSnyder, 11, 4));
  EXPECT_EQ(no_area.message.trimmed(),
            "Invalid Clark parameters: interval = 60, Tc = 5., R = 5., area = 0.0");

  const SnyderResult no_lag = snyder(60, kNaN, 0.6, 100.0, 1, {}, 100);
  EXPECT_EQ(no_lag.status, status_of(kSnyder, 11, 4));
  EXPECT_EQ(no_lag.ordinates[0], UNDEFINED);
}

TEST(Snyder, ALagShorterThanOneIntervalKeepsTcAtLeastOneInterval) {
  const SnyderResult s = snyder(60, 0.5, 0.5, 20.0, 1, {}, 200);
  EXPECT_NE(s.status % 8, 4);
  EXPECT_GE(s.tc, 1.0);
  EXPECT_GE(s.r, 0.5);
  EXPECT_NEAR(sum_of(s.ordinates.data(), s.count) / unit_volume_flow(20.0, 60), 1.0, 1e-12);
}

TEST(Snyder, ACpNoClarkUnitHydrographCanShowIsReportedAfterThirtyPasses) {
  // Cp = 3 asks for a peak that no linear reservoir of at least half an interval can give.
  const SnyderResult s = snyder(60, 6.0, 3.0, 150.0, 1, {}, 400);
  EXPECT_EQ(s.status, status_of(kSnyder, 6, 2));
  const std::string text = s.message.trimmed();
  const std::string first = "Clark unit hydrograph does not converge to Snyder parameters\n";
  const std::string second = "     Estimated Snyder Lag = ";
  ASSERT_EQ(text.substr(0, first.size() + second.size()), first + second);
  // The estimates named are those measured on the unit hydrograph returned.
  double lag = 0.0;
  double cp = 0.0;
  std::int32_t status = -1;
  SNYDERPARAMETERS(60, 150.0, std::span(s.ordinates.data(), s.count), lag, cp, status, Text());
  const std::string numbers = text.substr(first.size() + second.size());
  const std::size_t comma = numbers.find(", Cp = ");
  ASSERT_NE(comma, std::string::npos) << text;
  EXPECT_NEAR(std::strtod(numbers.substr(0, comma).c_str(), nullptr), lag, 1e-3 * std::fabs(lag));
  EXPECT_NEAR(std::strtod(numbers.substr(comma + 7).c_str(), nullptr), cp, 1e-3 * std::fabs(cp));
  EXPECT_NEAR(sum_of(s.ordinates.data(), s.count) / unit_volume_flow(150.0, 60), 1.0, 1e-12);
}

}  // namespace
}  // namespace quorvale::test
