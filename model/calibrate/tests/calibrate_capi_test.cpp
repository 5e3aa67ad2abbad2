// The C API of the fit: options, the handle's accessors, progress and cancellation through a C callback.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quorvale/qvm_calibrate.h"

namespace {

// Checks the C entry point on noise-free data whose parameters are known beforehand. A synthetic
// wave is routed by a recurrence written out here to make the observed series, and both go to the
// fit with a callback that counts its calls through the user pointer. One test reads the results
// back through the handle; the other stops a fit early, then passes bad arguments. Options are
// initialised before single fields are set, and a handle from a finished or cancelled fit is freed
// by the test.
std::vector<double> wave_inflow() {
  std::vector<double> q(200);
  for (std::size_t i = 0; i < q.size(); ++i) {
    // Time over a 15 h time to peak: at i = 60, r = 1 and the flow is 250, its largest.
    const double r = i * 0.25 / 15.0;
    q[i] = 100.0 + 150.0 * std::pow(r * std::exp(1.0 - r), 4.0);
  }
  return q;
}

// K = 2 h, x = 0.05, one reach, 15 minutes, by the recurrence written out.
std::vector<double> routed_by_hand(const std::vector<double>& in) {
  const double dt = 0.25, k = 2.0, x = 0.05;
  // d = 4 * 0.95 + 0.25 = 4.05, so the weights are 0.05, 0.45 and 3.55 over 4.05. They sum to 1,
  // which keeps a steady flow unchanged, and none is negative, so the fit can report stable
  // parameters.
  const double d = 2.0 * k * (1.0 - x) + dt;
  std::vector<double> out(in.size());
  out[0] = in[0];
  for (std::size_t i = 1; i < in.size(); ++i) {
    out[i] = (dt - 2 * k * x) / d * in[i] + (dt + 2 * k * x) / d * in[i - 1] +
             (2 * k * (1 - x) - dt) / d * out[i - 1];
  }
  return out;
}

struct Counter {
  int calls = 0;
  // -1 matches no count of routings, so a default Counter lets the fit run to its end.
  int cancel_at = -1;
};

int32_t count_progress(void* user, int64_t done, int64_t total, const char* stage) {
  auto* c = static_cast<Counter*>(user);
  ++c->calls;
  EXPECT_STREQ(stage, "routing");
  EXPECT_LE(done, total);
  // A nonzero return asks the fit to stop.
  return done == c->cancel_at ? 1 : 0;
}

TEST(FitMuskingumCApi, FitsAndReports) {
  const auto inflow = wave_inflow();
  const auto observed = routed_by_hand(inflow);
  qvm_muskingum_fit_options options;
  qvm_muskingum_fit_options_init(&options);
  EXPECT_EQ(options.reaches, 1);
  EXPECT_EQ(options.max_routings, 300);
  options.interval_minutes = 15;
  Counter counter;
  qvm_muskingum_fit* fit = nullptr;
  // Filled beforehand so that the empty string expected below proves the call wrote to it.
  char message[256] = "unwritten";
  ASSERT_EQ(qvm_calibrate_fit_muskingum(inflow.data(), observed.data(), static_cast<int64_t>(inflow.size()),
                                        &options, count_progress, &counter, &fit, message, sizeof message),
            QVM_OK)
      << message;
  ASSERT_NE(fit, nullptr);
  EXPECT_STREQ(message, "");
  double k = 0, x = 0, objective = -1;
  int64_t reaches = 0, routings = 0;
  // Starts at neither 0 nor 1, so the check for 0 fails if the accessor leaves it alone.
  int32_t unstable = -1;
  qvm_muskingum_fit_parameters(fit, &k, &x, &reaches, &objective, &routings, &unstable);
  EXPECT_NEAR(k, 2.0, 2e-3);
  EXPECT_NEAR(x, 0.05, 1e-3);
  EXPECT_EQ(reaches, 1);
  EXPECT_EQ(unstable, 0);
  // The callback runs once per routing.
  EXPECT_EQ(routings, counter.calls);
  EXPECT_LT(objective, 1e-6);
  double values[QVM_GOF_STATISTIC_COUNT];
  int32_t defined[QVM_GOF_STATISTIC_COUNT];
  int64_t paired = 0;
  qvm_muskingum_fit_statistics(fit, values, defined, &paired, nullptr);
  EXPECT_EQ(paired, 200);
  EXPECT_EQ(defined[QVM_GOF_NSE], 1);
  EXPECT_GT(values[QVM_GOF_NSE], 0.99999);
  std::vector<double> routed(202, 555.0);  // two guard ordinates past the end
  EXPECT_EQ(qvm_muskingum_fit_routed(fit, routed.data(), 200), 200);
  EXPECT_NEAR(routed[100], observed[100], 1e-3);
  EXPECT_EQ(routed[200], 555.0);
  EXPECT_EQ(routed[201], 555.0);
  qvm_muskingum_fit_free(fit);
}

TEST(FitMuskingumCApi, CancelAndBadInput) {
  const auto inflow = wave_inflow();
  const auto observed = routed_by_hand(inflow);
  qvm_muskingum_fit_options options;
  qvm_muskingum_fit_options_init(&options);
  options.interval_minutes = 15;
  Counter counter;
  counter.cancel_at = 5;
  qvm_muskingum_fit* fit = nullptr;
  char message[256];
  EXPECT_EQ(qvm_calibrate_fit_muskingum(inflow.data(), observed.data(), 200, &options, count_progress,
                                        &counter, &fit, message, sizeof message),
            QVM_CANCELLED);
  // The fifth call returns 1 and no further routing is reported.
  EXPECT_EQ(counter.calls, 5);
  ASSERT_NE(fit, nullptr);  // the best parameters so far are kept
  qvm_muskingum_fit_free(fit);

  struct Case {
    int32_t objective, interval;
    bool inflow;
    const char* message;
  };
  // Each row spoils one argument and keeps the others valid, which ties the message to that
  // argument.
  const Case cases[] = {
      {7, 15, true, "The objective must be QVM_OBJECTIVE_SSE or QVM_OBJECTIVE_KGE."},
      {QVM_OBJECTIVE_SSE, -15, true, "The interval must be a positive number of minutes; it is -15."},
      {QVM_OBJECTIVE_SSE, 15, false, "The inflow and observed arrays must be given for a positive count."},
  };
  for (const Case& c : cases) {
    options.objective = c.objective;
    options.interval_minutes = c.interval;
    fit = reinterpret_cast<qvm_muskingum_fit*>(&counter);  // overwritten with NULL
    EXPECT_EQ(qvm_calibrate_fit_muskingum(c.inflow ? inflow.data() : nullptr, observed.data(), 200, &options,
                                          nullptr, nullptr, &fit, message, sizeof message),
              QVM_BAD_INPUT);
    EXPECT_EQ(fit, nullptr);
    EXPECT_STREQ(message, c.message);
  }
  // With nowhere to put the handle or a message, the status alone reports the refusal.
  EXPECT_EQ(qvm_calibrate_fit_muskingum(inflow.data(), observed.data(), 200, &options, nullptr, nullptr,
                                        nullptr, nullptr, 0),
            QVM_BAD_INPUT);
  qvm_muskingum_fit_free(nullptr);
}

}  // namespace
