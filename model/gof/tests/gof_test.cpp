// The statistics against hand computation of their definitions.
#include "gof/gof.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::gof {
namespace {

constexpr double U = kUndefined;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
using Opt = std::optional<double>;
const Opt kNone = std::nullopt;

struct Case {
  std::string name;
  std::vector<double> simulated;
  std::vector<double> observed;
  std::size_t paired;
  std::size_t skipped;
  Opt nse, kge, r, alpha, beta, rmse, pbias, peak_error, timing;
};

// The four-ordinate case: o = 1 2 3 4, s = 2 2 4 3. Means 2.5 and 2.75; errors 1 0 1 -1 (sum 1, squares
// 3); sum (o - mo)^2 = 5, sum (s - ms)^2 = 2.75, sum (s - ms)(o - mo) = 2.5.
const double kR = 2.5 / std::sqrt(2.75 * 5.0);
const double kAlpha = std::sqrt(2.75 / 5.0);
const double kKge = 1.0 - std::sqrt((kR - 1) * (kR - 1) + (kAlpha - 1) * (kAlpha - 1) + 0.1 * 0.1);

std::vector<Case> cases() {
  return {
      {"four_ordinates",
       {2, 2, 4, 3},
       {1, 2, 3, 4},
       4,
       0,
       0.4,
       kKge,
       kR,
       kAlpha,
       1.1,
       std::sqrt(0.75),
       10.0,
       0.0,
       -1.0},
      // The same pairs with ordinates that hold no value in one series or the other, and a tail beyond the
      // shorter series: the statistics are those of the four pairs; the peaks stand at indices 3 and 5.
      {"gaps_and_tail",
       {2, 5, 2, 4, kNaN, 3, 9},
       {1, U, 2, 3, 7, 4},
       4,
       3,
       0.4,
       kKge,
       kR,
       kAlpha,
       1.1,
       std::sqrt(0.75),
       10.0,
       0.0,
       -2.0},
      {"infinity_holds_no_value",
       {kInf, 2, 2, 4, 3},
       {9, 1, 2, 3, 4},
       4,
       1,
       0.4,
       kKge,
       kR,
       kAlpha,
       1.1,
       std::sqrt(0.75),
       10.0,
       0.0,
       -1.0},
      // Constant observed: no NSE, no correlation, no variability ratio and so no KGE. Errors -1 0 1.
      {"constant_observed",
       {2, 3, 4},
       {3, 3, 3},
       3,
       0,
       kNone,
       kNone,
       kNone,
       kNone,
       1.0,
       std::sqrt(2.0 / 3.0),
       0.0,
       100.0 / 3.0,
       2.0},
      // A constant whose mean is not exactly representable is still constant.
      {"constant_observed_tenths", std::vector<double>(10, 0.2), std::vector<double>(10, 0.1), 10, 0, kNone,
       kNone, kNone, kNone, 2.0, 0.1, 100.0, 100.0, 0.0},
      // Constant simulated: NSE = 1 - (16 + 9 + 4 + 1) / 5 = -5; sd(s) = 0, so alpha = 0, and r undefined.
      {"constant_simulated",
       {5, 5, 5, 5},
       {1, 2, 3, 4},
       4,
       0,
       -5.0,
       kNone,
       kNone,
       0.0,
       2.0,
       std::sqrt(7.5),
       100.0,
       25.0,
       -3.0},
      {"perfect", {1, 3, 2, 5}, {1, 3, 2, 5}, 4, 0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0},
      // Zero observed mean and peak: no bias ratio, percent bias or peak error.
      {"zero_observed",
       {1, 2, 3},
       {0, 0, 0},
       3,
       0,
       kNone,
       kNone,
       kNone,
       kNone,
       kNone,
       std::sqrt(14.0 / 3.0),
       kNone,
       kNone,
       2.0},
      {"single_pair", {3}, {2}, 1, 0, kNone, kNone, kNone, kNone, 1.5, 1.0, 50.0, 50.0, 0.0},
      {"nothing_paired",
       {U, 1},
       {2, kNaN},
       0,
       2,
       kNone,
       kNone,
       kNone,
       kNone,
       kNone,
       kNone,
       kNone,
       kNone,
       kNone},
      {"empty", {}, {}, 0, 0, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
      // Squares that overflow: what cannot be formed in doubles is undefined, not infinite or NaN. The
      // means are 0; the peaks (1e300 both) stand at indices 1 and 0.
      {"overflow",
       {-1e300, 1e300},
       {1e300, -1e300},
       2,
       0,
       kNone,
       kNone,
       kNone,
       kNone,
       kNone,
       kNone,
       kNone,
       0.0,
       1.0},
  };
}

void expect_statistic(const char* what, const Opt& expected, const Opt& actual) {
  if (!expected) {
    EXPECT_FALSE(actual.has_value()) << what << " should be undefined, got " << actual.value_or(0.0);
    return;
  }
  ASSERT_TRUE(actual.has_value()) << what << " should be " << *expected;
  EXPECT_NEAR(*actual, *expected, 1e-12 * std::max(1.0, std::fabs(*expected))) << what;
}

TEST(GoodnessOfFit, HandComputedCases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Statistics st = goodness_of_fit(c.simulated, c.observed);
    EXPECT_EQ(st.paired_count, c.paired);
    EXPECT_EQ(st.skipped_count, c.skipped);
    expect_statistic("nse", c.nse, st.nse);
    expect_statistic("kge", c.kge, st.kge);
    expect_statistic("kge_r", c.r, st.kge_r);
    expect_statistic("kge_alpha", c.alpha, st.kge_alpha);
    expect_statistic("kge_beta", c.beta, st.kge_beta);
    expect_statistic("rmse", c.rmse, st.rmse);
    expect_statistic("percent_bias", c.pbias, st.percent_bias);
    expect_statistic("peak_flow_error_percent", c.peak_error, st.peak_flow_error_percent);
    expect_statistic("peak_timing_error_intervals", c.timing, st.peak_timing_error_intervals);
    // Whatever is defined is a finite number.
    for (const auto& named : named_statistics(st)) {
      if (named.value) {
        EXPECT_TRUE(std::isfinite(*named.value)) << named.name;
      }
    }
    // The sum of squared errors agrees with the RMSE and the pair count.
    const SquaredError se = sum_of_squared_errors(c.simulated, c.observed);
    EXPECT_EQ(se.paired_count, c.paired);
    if (c.rmse) {
      EXPECT_NEAR(std::sqrt(se.sum / static_cast<double>(se.paired_count)), *c.rmse, 1e-12);
    }
  }
}

TEST(GoodnessOfFit, PeaksAreTheFirstOfEqualLargestPairedValues) {
  // The observed 8 at index 1 has no simulated partner; the observed peak is the first 6 (index 2).
  const std::vector<double> s{1, 7, 4, 4, 2};
  const std::vector<double> o{2, 8, 6, 6, 1};
  std::vector<double> s_gap = s;
  s_gap[1] = U;
  const Statistics st = goodness_of_fit(s_gap, o);
  ASSERT_TRUE(st.peak_observed && st.peak_simulated && st.peak_observed_index && st.peak_simulated_index);
  EXPECT_EQ(*st.peak_observed, 6.0);
  EXPECT_EQ(*st.peak_observed_index, 2u);
  EXPECT_EQ(*st.peak_simulated, 4.0);
  EXPECT_EQ(*st.peak_simulated_index, 2u);
  EXPECT_NEAR(*st.peak_flow_error_percent, 100.0 * (4.0 - 6.0) / 6.0, 1e-12);
  EXPECT_EQ(*st.peak_timing_error_intervals, 0.0);
}

TEST(GoodnessOfFit, NamesInReportOrder) {
  const Statistics st = goodness_of_fit(std::vector<double>{2, 2, 4, 3}, std::vector<double>{1, 2, 3, 4});
  const auto named = named_statistics(st);
  const char* expected[] = {"nse",
                            "kge",
                            "kge_r",
                            "kge_alpha",
                            "kge_beta",
                            "kge_2012",
                            "kge_2012_gamma",
                            "rmse",
                            "percent_bias",
                            "peak_flow_error_percent",
                            "peak_timing_error_intervals"};
  for (std::size_t i = 0; i < named.size(); ++i) EXPECT_EQ(named[i].name, expected[i]);
  EXPECT_EQ(named[0].value, st.nse);
  EXPECT_EQ(named[7].value, st.rmse);
  EXPECT_EQ(named[5].value, st.kge_2012);
}

TEST(GoodnessOfFit, KlingGupta2012BesideThe2009Form) {
  // s = 1 3 2 6, o = 2 3 4 5: means 3 and 3.5; sums of squared deviations 14 and 5, cross sum 7.
  // r = 7 / sqrt(70), alpha = sqrt(14 / 5), beta = 3 / 3.5, gamma = alpha * 3.5 / 3.
  const Statistics st = goodness_of_fit(std::vector<double>{1, 3, 2, 6}, std::vector<double>{2, 3, 4, 5});
  const double r = 7.0 / std::sqrt(70.0), alpha = std::sqrt(14.0 / 5.0), beta = 3.0 / 3.5;
  const double gamma = alpha * 3.5 / 3.0;
  ASSERT_TRUE(st.kge_2012 && st.kge_2012_gamma && st.kge);
  EXPECT_NEAR(*st.kge_2012_gamma, gamma, 1e-12);
  EXPECT_NEAR(*st.kge_2012,
              1.0 - std::sqrt((r - 1) * (r - 1) + (beta - 1) * (beta - 1) + (gamma - 1) * (gamma - 1)),
              1e-12);
  EXPECT_NEAR(*st.kge,
              1.0 - std::sqrt((r - 1) * (r - 1) + (alpha - 1) * (alpha - 1) + (beta - 1) * (beta - 1)),
              1e-12);
  EXPECT_NEAR(*st.kge_2012, 0.0233804, 1e-6);  // by hand: 1 - sqrt(0.026680 + 0.020408 + 0.906698)
  EXPECT_NE(*st.kge_2012, *st.kge);
  // A simulated mean of 0: beta is 0 and the 2009 form defined, the coefficient of variation is not.
  const Statistics zero = goodness_of_fit(std::vector<double>{-1, 1, -1, 1}, std::vector<double>{1, 2, 3, 4});
  EXPECT_TRUE(zero.kge.has_value());
  EXPECT_FALSE(zero.kge_2012_gamma.has_value());
  EXPECT_FALSE(zero.kge_2012.has_value());
  // A perfect fit is 1 in both forms.
  const Statistics perfect = goodness_of_fit(std::vector<double>{1, 2, 5}, std::vector<double>{1, 2, 5});
  EXPECT_NEAR(*perfect.kge_2012, 1.0, 1e-15);
}

}  // namespace
}  // namespace quorvale::gof
