// The C API of the statistics: slots, defined flags and argument checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "quorvale/qvm_gof.h"

namespace {

TEST(GoodnessOfFitCApi, SlotsAndDefinedFlags) {
  // Constant observed flow: NSE and KGE are undefined, the rest is formed.
  const double simulated[] = {2, 3, 4, QVM_GOF_NO_VALUE};
  // One ordinate longer than simulated: index 3 has no simulated value and index 4 no partner, so
  // 3 pairs remain and 5 - 3 = 2 are skipped.
  const double observed[] = {3, 3, 3, 3, 3};
  // The extra element past the last slot holds a marker that must survive the call, which exposes
  // a write beyond the end.
  double values[QVM_GOF_STATISTIC_COUNT + 1];
  int32_t defined[QVM_GOF_STATISTIC_COUNT + 1];
  values[QVM_GOF_STATISTIC_COUNT] = 12345.0;  // guard
  defined[QVM_GOF_STATISTIC_COUNT] = 77;
  // No count can be -1, so the checks below also prove that both outputs were written.
  int64_t paired = -1, skipped = -1;
  ASSERT_EQ(qvm_goodness_of_fit(simulated, 4, observed, 5, values, defined, &paired, &skipped, nullptr, 0),
            QVM_OK);
  EXPECT_EQ(paired, 3);
  EXPECT_EQ(skipped, 2);
  EXPECT_EQ(defined[QVM_GOF_NSE], 0);
  EXPECT_EQ(values[QVM_GOF_NSE], QVM_GOF_NO_VALUE);
  EXPECT_EQ(defined[QVM_GOF_KGE], 0);
  EXPECT_EQ(defined[QVM_GOF_KGE_BETA], 1);
  EXPECT_DOUBLE_EQ(values[QVM_GOF_KGE_BETA], 1.0);
  // Errors over the three pairs are -1, 0 and 1, so the squares sum to 2.
  EXPECT_DOUBLE_EQ(values[QVM_GOF_RMSE], std::sqrt(2.0 / 3.0));
  EXPECT_DOUBLE_EQ(values[QVM_GOF_PEAK_SIMULATED], 4.0);
  EXPECT_DOUBLE_EQ(values[QVM_GOF_PEAK_SIMULATED_INDEX], 2.0);
  // All observed values are equal and the first one stands as the peak, hence index 0 and a timing
  // error of 2 - 0 = 2.
  EXPECT_DOUBLE_EQ(values[QVM_GOF_PEAK_OBSERVED_INDEX], 0.0);
  EXPECT_DOUBLE_EQ(values[QVM_GOF_PEAK_TIMING_ERROR_INTERVALS], 2.0);
  EXPECT_EQ(values[QVM_GOF_STATISTIC_COUNT], 12345.0);
  EXPECT_EQ(defined[QVM_GOF_STATISTIC_COUNT], 77);
}

TEST(GoodnessOfFitCApi, BadArgumentsWriteNothing) {
  double values[QVM_GOF_STATISTIC_COUNT] = {};
  int32_t defined[QVM_GOF_STATISTIC_COUNT] = {};
  const double one[] = {1.0};
  int64_t paired = 99;
  // Each row breaks one argument and keeps the others valid: a null series with a positive count,
  // a negative count, or a null output array.
  struct Case {
    const double* s;
    int64_t ns;
    const double* o;
    int64_t no;
    double* v;
    int32_t* d;
  } cases[] = {
      {nullptr, 1, one, 1, values, defined}, {one, 1, nullptr, 1, values, defined},
      {one, -1, one, 1, values, defined},    {one, 1, one, -1, values, defined},
      {one, 1, one, 1, nullptr, defined},    {one, 1, one, 1, values, nullptr},
  };
  for (const Case& c : cases) {
    // Sixteen bytes are too few for the whole message, so 15 characters and the terminator must
    // fill the buffer exactly.
    char message[16];
    EXPECT_EQ(qvm_goodness_of_fit(c.s, c.ns, c.o, c.no, c.v, c.d, &paired, nullptr, message, sizeof message),
              QVM_BAD_INPUT);
    EXPECT_EQ(paired, 99);
    // The message is cut to the buffer and terminated.
    EXPECT_EQ(std::strlen(message), sizeof message - 1);
    EXPECT_EQ(std::strncmp(message, "qvm_goodness_of", 15), 0);
  }
  // Empty series with null arrays are fine: nothing is paired.
  ASSERT_EQ(qvm_goodness_of_fit(nullptr, 0, nullptr, 0, values, defined, &paired, nullptr, nullptr, 0),
            QVM_OK);
  // The variable still held 99 from the rejected calls, so 0 shows that this call wrote it.
  EXPECT_EQ(paired, 0);
  for (int i = 0; i < QVM_GOF_STATISTIC_COUNT; ++i) EXPECT_EQ(defined[i], 0) << i;
}

TEST(GoodnessOfFitCApi, Names) {
  EXPECT_STREQ(qvm_gof_statistic_name(QVM_GOF_NSE), "nse");
  EXPECT_STREQ(qvm_gof_statistic_name(QVM_GOF_PERCENT_BIAS), "percent_bias");
  EXPECT_STREQ(qvm_gof_statistic_name(QVM_GOF_PEAK_OBSERVED_INDEX), "peak_observed_index");
  EXPECT_EQ(qvm_gof_statistic_name(-1), nullptr);
  // The count is the first index past the last name, so this pins the upper edge as -1 does the
  // lower.
  EXPECT_EQ(qvm_gof_statistic_name(QVM_GOF_STATISTIC_COUNT), nullptr);
}

}  // namespace
