// A fit pushed onto the edge of the stable region must still be stable by the routine's own test: the core
// routes the fitted parameters without its instability warning. And the shortest interval, one minute, is
// an interval like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calibrate/calibrate.hpp"
#include "frame/frame.hpp"
#include "routing/routing.hpp"

namespace quorvale::calibrate {
namespace {

std::vector<double> flood(int ordinates, int interval_minutes, double tp_hours) {
  std::vector<double> q(static_cast<std::size_t>(ordinates));
  for (int i = 0; i < ordinates; ++i) {
    const double r = i * interval_minutes / 60.0 / tp_hours;
    q[static_cast<std::size_t>(i)] = 100.0 + 150.0 * std::pow(r * std::exp(1.0 - r), 4.0);
  }
  return q;
}

// The core's routing of `inflow` with the given parameters: its status code (0 when it has nothing to say).
std::int32_t core_status(const std::vector<double>& inflow, int interval_minutes, double k, double x,
                         int reaches, std::vector<double>* routed = nullptr) {
  std::vector<double> initial(static_cast<std::size_t>(reaches), inflow[0]), final_outflows(initial.size()),
      outflow(inflow.size());
  std::int32_t status = -1;
  char text[200];
  ROUTEMUSKINGUM(interval_minutes, k, x, reaches, initial, final_outflows, inflow, outflow, status,
                 Text(text, sizeof text));
  if (routed) *routed = outflow;
  return status;
}

TEST(FitMuskingumEdges, FitsOnTheStabilityLimitsAreStableForTheRoutine) {
  struct Case {
    const char* name;
    double k, x;
    int reaches;
    Bound bound;
  };
  // Data made with parameters the routine calls unstable, fitted without allowing them: the search stops on
  // the limit, C1 = 1 (K = N dt / (2 (1 - x))) or C2 = 0 (K = N dt / (2 x)). Data of a K far below the limit
  // push the search onto the limit itself.
  for (const Case& c : {Case{"C1 limit", 0.01, 0.1, 3, Bound::stability_k},
                        Case{"C2 limit", 2.0, 0.15, 2, Bound::stability_x},
                        Case{"C1 limit, one reach", 0.01, 0.3, 1, Bound::stability_k}}) {
    SCOPED_TRACE(c.name);
    const auto inflow = flood(384, 15, 30.0);
    std::vector<double> observed;
    ASSERT_NE(core_status(inflow, 15, c.k, c.x, c.reaches, &observed), 0) << "the data's own parameters warn";
    MuskingumFitOptions options;
    options.interval_minutes = 15;
    options.reaches = c.reaches;
    const MuskingumFit fit = fit_muskingum(inflow, observed, options);
    ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
    EXPECT_NE(std::find(fit.at_bound.begin(), fit.at_bound.end(), c.bound), fit.at_bound.end());
    EXPECT_EQ(core_status(inflow, 15, fit.k_hours, fit.x, fit.reaches), 0)
        << "K " << fit.k_hours << ", x " << fit.x << " reported unstable";
    EXPECT_FALSE(fit.unstable);
    // The limits at the fitted x, from the coefficients: C1 = 1 and C2 = 0.
    const double n_dt = c.reaches * 0.25;
    EXPECT_NEAR(fit.k_lower_hours, n_dt / (2.0 * (1.0 - fit.x)), 1e-6);
    if (fit.x > 0.0) EXPECT_LE(fit.k_upper_hours, n_dt / (2.0 * fit.x) * (1.0 + 1e-12));
  }
}

TEST(FitMuskingumEdges, OneMinuteIntervalIsFitted) {
  // A reach of K = 0.2 h, x = 0.03 (stable at one minute: 2 K x < dt) sampled every minute for 8 hours: recovered.
  const auto inflow = flood(481, 1, 2.0);
  std::vector<double> observed;
  ASSERT_EQ(core_status(inflow, 1, 0.2, 0.03, 1, &observed), 0);
  MuskingumFitOptions options;
  options.interval_minutes = 1;
  const MuskingumFit fit = fit_muskingum(inflow, observed, options);
  ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
  EXPECT_NEAR(fit.k_hours, 0.2, 1e-3);
  EXPECT_NEAR(fit.x, 0.03, 1e-3);
  for (const int bad : {0, -1}) {
    options.interval_minutes = bad;
    const MuskingumFit refused = fit_muskingum(inflow, observed, options);
    EXPECT_EQ(refused.status, FitStatus::invalid_input);
    EXPECT_EQ(refused.message,
              "The interval must be a positive number of minutes; it is " + std::to_string(bad) + ".");
  }
}

}  // namespace
}  // namespace quorvale::calibrate
