// A generated three-gauge chain (upper gauge, middle gauge, lower gauge, a tributary gauge joining above
// the lower reach) with known K, x and local inflow: every reach recovered, reach by reach, with the local
// inflow from the drainage areas or from the volumes.
#include "calibrate/chain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvale::calibrate {
namespace {

std::vector<double> wave(int n, double base, double peak, double tp_ordinates) {
  std::vector<double> q(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double r = i / tp_ordinates;
    q[static_cast<std::size_t>(i)] = base + (peak - base) * std::pow(r * std::exp(1.0 - r), 4.0);
  }
  return q;
}

// The recurrence written out, at dt = 1 h, each of N sub-reaches with K / N, starting at the first inflow.
std::vector<double> route_by_hand(const std::vector<double>& inflow, double k, double x, int reaches) {
  const double dt = 1.0, ks = k / reaches, d = 2.0 * ks * (1.0 - x) + dt;
  const double c0 = (dt - 2.0 * ks * x) / d, c1 = (dt + 2.0 * ks * x) / d,
               c2 = (2.0 * ks * (1.0 - x) - dt) / d;
  std::vector<double> q = inflow;
  for (int j = 0; j < reaches; ++j) {
    std::vector<double> out(q.size());
    out[0] = inflow[0];
    for (std::size_t i = 1; i < q.size(); ++i) out[i] = c0 * q[i] + c1 * q[i - 1] + c2 * out[i - 1];
    q = out;
  }
  return q;
}

std::vector<double> scaled(std::vector<double> q, double factor) {
  for (double& v : q) v *= factor;
  return q;
}

std::vector<double> plus(std::vector<double> a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

// Areas: upper gauge 100, middle 120, tributary 50, lower 190 (km^2). The local inflow of each reach is
// its ungauged area's share: reach 1 adds 20 / 100 of its inflow, reach 2 adds 20 / (120 + 50).
struct Chain {
  std::vector<double> upper = wave(400, 50.0, 300.0, 40.0);
  std::vector<double> tributary = wave(400, 20.0, 90.0, 25.0);
  std::vector<double> middle = route_by_hand(scaled(upper, 1.2), 3.0, 0.1, 2);
  std::vector<double> lower = route_by_hand(scaled(plus(middle, tributary), 1.0 + 20.0 / 170.0), 5.0, 0.2, 3);
  ChainInput input() const {
    ChainInput in;
    in.inflow = upper;
    in.observed = {middle, lower};
    in.reaches = {2, 3};
    in.tributaries = {{1, tributary, 50.0}};
    return in;
  }
};

MuskingumFitOptions hourly() {
  MuskingumFitOptions o;
  o.interval_minutes = 60;
  return o;
}

TEST(FitMuskingumChain, RecoversEveryReachWithTheLocalInflowFromTheAreas) {
  const Chain c;
  ChainInput in = c.input();
  in.areas = {100.0, 120.0, 190.0};
  const ChainFit fit = fit_muskingum_chain(in, hourly());
  ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
  ASSERT_EQ(fit.reaches.size(), 2u);
  EXPECT_DOUBLE_EQ(fit.reaches[0].local_factor, 0.2);
  EXPECT_DOUBLE_EQ(fit.reaches[1].local_factor, 20.0 / 170.0);
  EXPECT_NEAR(fit.reaches[0].fit.k_hours, 3.0, 2e-3);
  EXPECT_NEAR(fit.reaches[0].fit.x, 0.1, 1e-3);
  EXPECT_EQ(fit.reaches[0].fit.reaches, 2);
  EXPECT_NEAR(fit.reaches[1].fit.k_hours, 5.0, 2e-3);
  EXPECT_NEAR(fit.reaches[1].fit.x, 0.2, 1e-3);
  EXPECT_EQ(fit.reaches[1].fit.reaches, 3);
  // Routed from the top alone, the fitted chain reproduces both gauges.
  EXPECT_GT(*fit.reaches[0].chain_statistics.nse, 0.99999);
  EXPECT_GT(*fit.reaches[1].chain_statistics.nse, 0.99999);
  std::printf("chain from areas: reach 1 K %.4f x %.4f, reach 2 K %.4f x %.4f (truth 3, 0.1 and 5, 0.2)\n",
              fit.reaches[0].fit.k_hours, fit.reaches[0].fit.x, fit.reaches[1].fit.k_hours,
              fit.reaches[1].fit.x);
}

TEST(FitMuskingumChain, LocalInflowFromTheDifferenceOfVolumes) {
  const Chain c;
  const ChainFit fit = fit_muskingum_chain(c.input(), hourly());
  ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
  // The record ends long after the flood, so the routed volume is the inflow volume: the volume
  // difference is the local share itself, up to the water still in the reach at the end.
  EXPECT_NEAR(fit.reaches[0].local_factor, 0.2, 2e-3);
  EXPECT_NEAR(fit.reaches[1].local_factor, 20.0 / 170.0, 2e-3);
  EXPECT_FALSE(fit.reaches[0].local_from_areas);
  EXPECT_NEAR(fit.reaches[0].fit.k_hours, 3.0, 0.1);
  EXPECT_NEAR(fit.reaches[0].fit.x, 0.1, 0.02);
  EXPECT_NEAR(fit.reaches[1].fit.k_hours, 5.0, 0.15);
  EXPECT_NEAR(fit.reaches[1].fit.x, 0.2, 0.02);
  std::printf("chain from volumes: f %.5f %.5f; reach 1 K %.4f x %.4f, reach 2 K %.4f x %.4f\n",
              fit.reaches[0].local_factor, fit.reaches[1].local_factor, fit.reaches[0].fit.k_hours,
              fit.reaches[0].fit.x, fit.reaches[1].fit.k_hours, fit.reaches[1].fit.x);
}

TEST(FitMuskingumChain, GapsAtTheMiddleGaugeAreBridgedForTheReachBelow) {
  Chain c;
  std::vector<double> middle = c.middle;
  for (std::size_t i = 100; i < 103; ++i) middle[i] = gof::kUndefined;
  ChainInput in = c.input();
  in.observed[0] = middle;
  in.areas = {100.0, 120.0, 190.0};
  const ChainFit fit = fit_muskingum_chain(in, hourly());
  ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
  // 99..103 in a straight line.
  EXPECT_DOUBLE_EQ(fit.reaches[1].inflow[101] / (1.0 + 20.0 / 170.0),
                   c.middle[99] + 0.5 * (c.middle[103] - c.middle[99]) + c.tributary[101]);
  EXPECT_NEAR(fit.reaches[1].fit.k_hours, 5.0, 0.02);
}

TEST(FitMuskingumChain, RefusesAChainItCannotFit) {
  const Chain c;
  struct Case {
    const char* says;
    void (*change)(ChainInput&);
  };
  const Case cases[] = {
      {"one count per reach", [](ChainInput& in) { in.reaches = {2}; }},
      {"3 drainage areas",
       [](ChainInput& in) {
         in.areas = {1.0, 2.0};
       }},
      {"needs its area too",
       [](ChainInput& in) {
         in.areas = {100.0, 120.0, 190.0};
         in.tributaries[0].area.reset();
       }},
      {"joins reach 3", [](ChainInput& in) { in.tributaries[0].reach = 2; }},
      {"at least one reach",
       [](ChainInput& in) {
         in.observed.clear();
         in.reaches.clear();
       }},
  };
  for (const Case& k : cases) {
    ChainInput in = c.input();
    k.change(in);
    const ChainFit fit = fit_muskingum_chain(in, hourly());
    EXPECT_EQ(fit.status, FitStatus::invalid_input);
    EXPECT_NE(fit.message.find(k.says), std::string::npos) << fit.message;
  }
}

}  // namespace
}  // namespace quorvale::calibrate
