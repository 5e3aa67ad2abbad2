// Estimated length of a unit hydrograph.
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

// Checks UNITGRAPHSIZE, the estimate of how many ordinates a CLARK, SNYDER or SCS unit hydrograph
// needs. A table of cases makes one call per row and compares the count, the packed status and the
// message. Two further tests pass the estimate on to UNITGRAPHSCS and UNITGRAPHCLARK and compare
// it with what these produce. A successful call leaves the message buffer as it was; a failed one
// returns UNDEFINED_INT as the count and writes a text.
constexpr std::int32_t kSize = 11;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The meaning of first and second depends on type: Tc and R in hours for CLARK, lag and Cp for
// SNYDER, and for SCS the lag and a value that is ignored.
struct SizeCase {
  const char* name;
  std::int32_t interval;
  std::string type;
  double first;
  double second;
  // The whole part of the estimate: 16.37 gives 16 and 19.875 gives 19, with no rounding up.
  std::int32_t count;
  // Packed with the routine number kSize: status_of(kSize, 12, 4) = 11 x 512 + 12 x 8 + 4 = 5732.
  std::int32_t status;
  const char* text;  // nullptr: left as given
};

class UnitgraphSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(UnitgraphSize, EstimatesTheLength) {
  const SizeCase& c = GetParam();
  // The longest expected text has 81 characters. A longer one needs a larger buffer here and the
  // same length in padded below.
  GuardedText message(90, "untouched");
  // No row expects a status of -7 or a successful count of -7, so an output the routine fails to
  // set shows up.
  std::int32_t count = -7;
  std::int32_t status = -7;
  UNITGRAPHSIZE(c.interval, c.type, c.first, c.second, count, status, Text(message.data(), message.length()));
  EXPECT_EQ(count, c.count);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(message.str(), padded(c.text != nullptr ? c.text : "untouched", 90));
  EXPECT_TRUE(message.guards_intact());
}

constexpr std::int32_t kNone = UNDEFINED_INT;

// The Clark estimate is 5.2983 / -ln(cb) + Nt + 2, where 5.2983 = -ln(0.005), the decay to 0.5 %.
// With cb = 0 the first term vanishes and Tc + 3 intervals remain. Failures split by message
// number: 11 for an unknown type, 12 for a Clark R that is not above zero (NaN included), 13 for
// an estimate that cannot be used. An infinite R passes the check for 12 and ends in 13.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitgraphSize,
    ::testing::Values(
        // Nt = 4, r = 2, ca = 0.4, cb = 0.6: 5.2983 / 0.5108 + 6 = 16.37.
        SizeCase{"clark", 60, "CLARK", 3.0, 2.0, 16, 0, nullptr},
        // R = 0.5 h: r = 0.5, cb = 0, whole part of (Tc + 3).
        SizeCase{"clark_no_recession", 60, "CLARK", 3.0, 0.5, 6, 0, nullptr},
        SizeCase{"clark_no_recession_fraction", 60, "CLARK", 2.6, 0.5, 5, 0, nullptr},
        // R below half an interval is raised to it: the same as R = 0.5 h.
        SizeCase{"clark_short_r", 60, "CLARK", 3.0, 0.1, 6, 0, nullptr},
        // 30 min, Tc 3 h, R 2 h: Nt = 7, r = 4, ca = 1 / 4.5, cb = 0.7778: 5.2983 / 0.2513 + 9 = 30.08.
        SizeCase{"clark_half_hour", 30, "CLARK", 3.0, 2.0, 30, 0, nullptr},
        SizeCase{"clark_zero_r", 60, "CLARK", 3.0, 0.0, kNone, status_of(kSize, 12, 4),
                 "Invalid unitgraph storage parameter: 0.0"},
        SizeCase{"clark_negative_r", 60, "CLARK", 3.0, -1.5, kNone, status_of(kSize, 12, 4),
                 "Invalid unitgraph storage parameter: -1.5"},
        SizeCase{"clark_nan_r", 60, "CLARK", 3.0, kNaN, kNone, status_of(kSize, 12, 4),
                 "Invalid unitgraph storage parameter: NaN"},
        // Tp = 5.5, c = 18 - 15.2 = 2.8 raised to 3.25, L = max(3.5, 17.875) = 17.875: 19.875.
        SizeCase{"snyder", 60, "SNYDER", 5.0, 0.8, 19, 0, nullptr},
        // Cp = 0.5: c = 8.5, Tp = 2.5, L = max(8.75, 21.25): 23.25.
        SizeCase{"snyder_low_cp", 60, "SNYDER", 2.0, 0.5, 23, 0, nullptr},
        // tp = 0.1: Tp = 0.6 raised to 1, c = 3.25 (Cp = 0.9), L = max(1.75, 3.25): 5.25.
        SizeCase{"snyder_short_lag", 60, "SNYDER", 0.1, 0.9, 5, 0, nullptr},
        // Tp = 2: 5 x 2 / 1 + 1 = 11, one fewer than the 12 ordinates of the SCS unit hydrograph.
        SizeCase{"scs", 60, "SCS", 1.5, 0.0, 11, 0, nullptr},
        SizeCase{"scs_second_ignored", 60, "SCS", 1.5, kNaN, 11, 0, nullptr},
        // 15 min: Tp = 1.625, 5 x 1.625 / 0.25 + 1 = 33.5.
        SizeCase{"scs_quarter_hour", 15, "SCS", 1.5, 0.0, 33, 0, nullptr},
        // Lag 0: Tp = 0.5 raised to 1: 6.
        SizeCase{"scs_zero_lag", 60, "SCS", 0.0, 0.0, 6, 0, nullptr},
        SizeCase{"trailing_blanks", 60, "SCS    ", 1.5, 0.0, 11, 0, nullptr},
        SizeCase{"lower_case", 60, "clark", 3.0, 2.0, kNone, status_of(kSize, 11, 4),
                 "Invalid unitgraph type: clark"},
        SizeCase{"leading_blank", 60, " SCS", 1.5, 0.0, kNone, status_of(kSize, 11, 4),
                 "Invalid unitgraph type:  SCS"},
        SizeCase{"unknown", 60, "KINEMATIC", 1.5, 0.0, kNone, status_of(kSize, 11, 4),
                 "Invalid unitgraph type: KINEMATIC"},
        SizeCase{"empty_type", 60, "", 1.5, 0.0, kNone, status_of(kSize, 11, 4), "Invalid unitgraph type:"},
        SizeCase{"zero_interval", 0, "SCS", 1.5, 0.0, kNone, status_of(kSize, 13, 4),
                 "Unitgraph length cannot be estimated: interval = 0, parameters = 1.5, 0.0"},
        SizeCase{"negative_interval", -60, "CLARK", 3.0, 2.0, kNone, status_of(kSize, 13, 4),
                 "Unitgraph length cannot be estimated: interval = -60, parameters = 3., 2."},
        SizeCase{"nan_tc", 60, "CLARK", kNaN, 2.0, kNone, status_of(kSize, 13, 4),
                 "Unitgraph length cannot be estimated: interval = 60, parameters = NaN, 2."},
        SizeCase{"infinite_r", 60, "CLARK", 3.0, kInf, kNone, status_of(kSize, 13, 4),
                 "Unitgraph length cannot be estimated: interval = 60, parameters = 3., Infinity"},
        // Tc = -20 h: Nt = -19, 5.2983 / 0.5108 - 17 = -6.6; Tc = -12.8 h: Nt = -11.8, 10.37 - 9.8 = 0.57.
        // Neither is a length of at least one ordinate.
        SizeCase{"clark_negative_tc", 60, "CLARK", -20.0, 2.0, kNone, status_of(kSize, 13, 4),
                 "Unitgraph length cannot be estimated: interval = 60, parameters = -20., 2."},
        SizeCase{"clark_no_ordinate", 60, "CLARK", -12.8, 2.0, kNone, status_of(kSize, 13, 4),
                 "Unitgraph length cannot be estimated: interval = 60, parameters = -12.8, 2."},
        SizeCase{"nan_cp", 60, "SNYDER", 5.0, kNaN, kNone, status_of(kSize, 13, 4),
                 "Unitgraph length cannot be estimated: interval = 60, parameters = 5., NaN"},
        SizeCase{"huge_lag", 60, "SCS", 1.0e12, 0.0, kNone, status_of(kSize, 13, 4),
                 "Unitgraph length cannot be estimated: interval = 60, parameters = 1.0000E+12, 0.0"}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(UnitgraphSizeAgreement, ScsLengthIsOneShortOfTheScsUnitHydrograph) {
  for (const std::int32_t interval : {5, 15, 60}) {
    // At 60 min a lag of 0.3 h gives Tp = 0.8, raised to one interval, so this pair covers the
    // lower limit too: length 6, made 7.
    for (const double lag : {0.3, 1.5, 4.0, 9.0}) {
      std::int32_t length = 0;
      std::int32_t status = -1;
      UNITGRAPHSIZE(interval, "SCS", lag, 0.0, length, status, Text());
      // Must stop here on failure: the length would then be UNDEFINED_INT, which is no size for
      // the vector below.
      ASSERT_EQ(status, 0);
      // Ten spare ordinates let the routine write its full result, which is one longer than the
      // estimate.
      std::vector<double> uh(static_cast<std::size_t>(length) + 10);
      std::int32_t made = 0;
      UNITGRAPHSCS(interval, lag, 25.0, made, uh, status, Text());
      EXPECT_EQ(made, length + 1) << interval << " " << lag;
      EXPECT_EQ(uh[static_cast<std::size_t>(length)], 0.0);
    }
  }
}

TEST(UnitgraphSizeAgreement, ClarkLengthHoldsTheClarkUnitHydrograph) {
  // The estimate covers the translation and the decay of the reservoir to 0.5 %: an array of that length
  // holds the Clark unit hydrograph without a volume shortfall.
  for (const std::int32_t interval : {10, 60}) {
    for (const double tc : {1.0, 4.5, 12.0}) {
      // The lengths run from 4 (60 min, Tc 1 h, R 0.5 h: no recession, 1 + 3) to 361 (10 min, Tc
      // 12 h, R 9 h: Nt = 73, r = 54, 286.1 + 75 = 361.1).
      for (const double r : {0.5, 2.0, 9.0}) {
        std::int32_t length = 0;
        std::int32_t status = -1;
        UNITGRAPHSIZE(interval, "CLARK", tc, r, length, status, Text());
        ASSERT_EQ(status, 0);
        // Exactly the estimated length, with no slack. If it were too short for the recession, the
        // Clark routine would warn of a volume below 0.97 basin-mm and the status would not be 0.
        std::vector<double> uh(static_cast<std::size_t>(length));
        std::int32_t made = 0;
        UNITGRAPHCLARK(interval, tc, r, 25.0, 1, {}, made, uh, status, Text());
        EXPECT_EQ(status, 0) << interval << " " << tc << " " << r;
      }
    }
  }
}

}  // namespace
}  // namespace quorvale::test
