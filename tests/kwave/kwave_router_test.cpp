// The finite-difference router and its grid: an overland plane against the analytic rising limb and
// equilibrium, no flow, the end-time cut, the profile grid, an earlier profile time, the step limit, the
// allocation failure; the grid of a reach from its peak and rise times.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kwave/kwave.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::Guarded;
using test::GuardedText;

// The planes' exponent: 5/3 in single precision.
constexpr double kPlaneM = 1.6666666269302368;

// A variable-step series of equal steps dt (step 0 is 0).
std::vector<double> equal_steps(std::size_t n, double dt) {
  std::vector<double> steps(n, dt);
  if (n > 0) steps[0] = 0.0;
  return steps;
}

struct Routed {
  std::vector<double> outflow, steps, end_profile;
  std::int32_t count = -1;
  double peak = -1, time_of_peak = -1, volume = -1, storage = -1, smallest = -1, celerity = -1;
  std::int32_t message_number = -1;
  std::string message;
  bool guards = false;
};

struct RouterInput {
  double data_interval = 60.0;
  std::int32_t nodes = 11;
  std::size_t work = 5000;
  std::vector<double> lateral, lateral_steps, upstream, upstream_steps, profile;
  double end_time = 3600.0, lateral_end_time = 0.0, profile_time = -1.0;  // profile time -1: the end time
  bool follow = true;
  double alpha = 1.0, m = kPlaneM, length = 100.0;
};

Routed route(const RouterInput& in) {
  Guarded<double> outflow(in.work, 555.0), steps(in.work, 555.0), end_profile(in.profile.size(), 555.0);
  GuardedText message(120, "caller's text");
  Routed r;
  r.message_number = 0;
  KWAVEFINITEDIFFROUTER(in.data_interval, in.nodes, std::span<double>(outflow.data(), in.work),
                        std::span<double>(steps.data(), in.work), r.count, in.lateral, in.lateral_steps,
                        in.upstream, in.upstream_steps, r.peak, r.time_of_peak, in.end_time, r.volume,
                        r.storage, in.lateral_end_time, in.follow, in.alpha, in.m, in.length, in.profile,
                        std::span<double>(end_profile.data(), end_profile.size()),
                        in.profile_time < 0.0 ? in.end_time : in.profile_time, r.smallest, r.celerity,
                        r.message_number, Text(message.data(), message.length()));
  r.guards = outflow.guards_intact() && steps.guards_intact() && end_profile.guards_intact() &&
             message.guards_intact();
  const std::size_t n = r.count > 0 ? static_cast<std::size_t>(r.count) : 0;
  r.outflow.assign(outflow.data(), outflow.data() + n);
  r.steps.assign(steps.data(), steps.data() + n);
  r.end_profile = end_profile.values();
  r.message = message.trimmed();
  return r;
}

// ---- Overland flow plane -------------------------------------------------------------------------------

struct PlaneCase {
  double length, slope, n, excess_mm_per_hour;
  std::int32_t nodes;
};

TEST(KWaveRouter, OverlandPlaneFollowsTheAnalyticRisingLimbToEquilibrium) {
  // Constant excess i on a plane: the outflow per metre of width rises as alpha (i t)^m until the time of
  // equilibrium te = (L / (alpha i^(m-1)))^(1/m), and stays at i L after it.
  const PlaneCase cases[] = {
      {100.0, 0.01, 0.1, 50.0, 21},
      {60.0, 0.04, 0.3, 20.0, 9},
      {250.0, 0.005, 0.05, 80.0, 31},
  };
  for (const auto& c : cases) {
    const double alpha = std::sqrt(c.slope) / c.n;
    const double i = c.excess_mm_per_hour / 1000.0 / 3600.0;
    const double te = std::pow(c.length / (alpha * std::pow(i, kPlaneM - 1.0)), 1.0 / kPlaneM);
    RouterInput in;
    in.length = c.length;
    in.alpha = alpha;
    in.nodes = c.nodes;
    in.end_time = std::ceil(4.0 * te / 60.0) * 60.0;
    const std::size_t n = static_cast<std::size_t>(in.end_time / 60.0) + 1;
    in.lateral_steps = equal_steps(n, 60.0);
    for (std::size_t k = 0; k < n; ++k) in.lateral.push_back(i * 60.0 * static_cast<double>(k));
    in.lateral_end_time = in.end_time;
    in.upstream = std::vector<double>(n, 0.0);
    in.upstream_steps = in.lateral_steps;
    in.follow = false;
    in.profile = {0.0};
    const Routed r = route(in);
    ASSERT_EQ(r.message_number, 0) << r.message;
    EXPECT_TRUE(r.guards);
    double t = 0.0;
    for (std::size_t k = 0; k < r.outflow.size(); ++k) {
      t += r.steps[k];
      if (t > 0.05 * te && t < 0.9 * te) {
        EXPECT_NEAR(r.outflow[k] / (alpha * std::pow(i * t, kPlaneM)), 1.0, 0.01) << c.length << " at " << t;
      } else if (t > 1.5 * te) {
        EXPECT_NEAR(r.outflow[k] / (i * c.length), 1.0, 1e-3) << c.length << " at " << t;
      }
    }
    EXPECT_NEAR(t, in.end_time, 1e-9);
    EXPECT_NEAR(r.peak / (i * c.length), 1.0, 1e-3);
    // Mass: the excess that fell equals what left plus what is still on the plane.
    const double fallen = i * in.end_time * c.length;
    EXPECT_NEAR((r.volume + r.storage) / fallen, 1.0, 5e-3) << c.length;
    EXPECT_NEAR(r.end_profile[0], r.outflow.back(), 1e-15);
  }
}

// ---- Channels ------------------------------------------------------------------------------------------

TEST(KWaveRouter, NothingFlowingStepsAtTheDataInterval) {
  RouterInput in;
  in.alpha = 1.3;
  in.m = 1.5;
  in.length = 800.0;
  in.end_time = 1800.0;
  in.upstream = std::vector<double>(31, 0.0);
  in.upstream_steps = equal_steps(31, 60.0);
  in.lateral = in.upstream;
  in.lateral_steps = in.upstream_steps;
  in.profile = {0.0};
  const Routed r = route(in);
  EXPECT_EQ(r.message_number, 0);
  ASSERT_EQ(r.count, 31);
  for (std::size_t k = 0; k < r.outflow.size(); ++k) {
    EXPECT_EQ(r.outflow[k], 0.0) << k;
    EXPECT_EQ(r.steps[k], k == 0 ? 0.0 : 60.0) << k;
  }
  EXPECT_EQ(r.storage, 0.0);
  EXPECT_EQ(r.smallest, 60.0);
  EXPECT_EQ(r.end_profile, std::vector<double>{0.0});
}

// A channel at uniform flow q: upstream q throughout, profile q.
RouterInput steady_channel(double q, std::vector<double> profile, double end_time) {
  RouterInput in;
  in.alpha = 0.9;
  in.m = 1.4;
  in.length = 3000.0;
  in.nodes = 7;
  in.end_time = end_time;
  const std::size_t n = static_cast<std::size_t>(std::ceil(end_time / 60.0)) + 1;
  in.upstream = std::vector<double>(n, q);
  in.upstream_steps = equal_steps(n, 60.0);
  in.lateral = std::vector<double>(n, 0.0);
  in.lateral_steps = in.upstream_steps;
  in.profile = std::move(profile);
  return in;
}

TEST(KWaveRouter, LastStepIsCutToEndExactlyAtTheEndTime) {
  // 1000 s is no multiple of the Courant step of this reach: the last step is cut, and the end profile is
  // taken at the end of that step (fraction 1).
  RouterInput in = steady_channel(25.0, {25.0, 25.0, 25.0}, 1000.0);
  const Routed r = route(in);
  EXPECT_EQ(r.message_number, 0) << r.message;
  double t = 0.0;
  for (double s : r.steps) t += s;
  EXPECT_NEAR(t, 1000.0, 1e-9);
  EXPECT_LT(r.steps.back(), r.steps[r.steps.size() - 2]) << "the last step is the cut one";
  EXPECT_EQ(r.end_profile.back(), r.outflow.back());
  for (double q : r.outflow) EXPECT_NEAR(q, 25.0, 1e-10);
  for (double q : r.end_profile) EXPECT_NEAR(q, 25.0, 1e-10);
  // Steady: storage is the length times the area of the flow.
  EXPECT_NEAR(r.storage, 3000.0 * std::pow(25.0 / 0.9, 1.0 / 1.4), 1e-8);
  EXPECT_TRUE(r.guards);
}

TEST(KWaveRouter, ProfileGridStartsFromTheProfileAreas) {
  // Five nodes on five profile values: the initial areas are those of the profile at nodes 2 to 5 and of
  // the first upstream ordinate at node 1. A profile time of 0 records that initial state.
  RouterInput in = steady_channel(4.0, {9.0, 7.0, 12.0, 5.0, 6.5}, 600.0);
  in.nodes = 5;
  in.profile_time = 0.0;
  const Routed r = route(in);
  ASSERT_EQ(r.end_profile.size(), 5u);
  EXPECT_NEAR(r.end_profile[0], 4.0, 1e-12);
  for (std::size_t k = 1; k < 5; ++k) EXPECT_NEAR(r.end_profile[k], in.profile[k], 1e-12) << k;
  EXPECT_NEAR(r.outflow[0], 6.5, 1e-12) << "the first outflow is the last profile value";
}

TEST(KWaveRouter, ThreeNodesAndNoUpstreamOrdinates) {
  // Three nodes on three profile values: the middle node is a node of its own (not the mean of the ends),
  // so the profile at time 0 gives back its middle value exactly.
  RouterInput in = steady_channel(4.0, {9.0, 20.0, 5.0}, 600.0);
  in.nodes = 3;
  in.profile_time = 0.0;
  const Routed three = route(in);
  ASSERT_EQ(three.end_profile.size(), 3u);
  EXPECT_NEAR(three.end_profile[0], 4.0, 1e-12) << "node 1 holds the first upstream ordinate";
  EXPECT_NEAR(three.end_profile[1], 20.0, 1e-12);
  EXPECT_NEAR(three.end_profile[2], 5.0, 1e-12);
  EXPECT_TRUE(three.guards);
  // No upstream ordinates at all: node 1 starts dry (a flow of 0), nothing is read from the empty series.
  in.upstream.clear();
  in.upstream_steps.clear();
  const Routed dry = route(in);
  ASSERT_EQ(dry.end_profile.size(), 3u);
  EXPECT_EQ(dry.end_profile[0], 0.0);
  EXPECT_NEAR(dry.end_profile[1], 20.0, 1e-12);
  EXPECT_NEAR(dry.outflow[0], 5.0, 1e-12) << "the first outflow is the last profile value";
  EXPECT_TRUE(dry.guards);
}

TEST(KWaveRouter, ProfileTimeBeforeTheEndTime) {
  // The end profile is taken at the profile time; the routing goes on to the end time.
  RouterInput in = steady_channel(25.0, {25.0, 25.0}, 2400.0);
  in.profile_time = 1000.0;
  const Routed r = route(in);
  EXPECT_EQ(r.message_number, 0) << r.message;
  double t = 0.0, reached_profile_time = -1.0;
  for (double s : r.steps) {
    t += s;
    if (std::fabs(t - 1000.0) < 1e-9) reached_profile_time = t;
  }
  EXPECT_GE(t, 2400.0);
  EXPECT_GT(reached_profile_time, 0.0) << "a step ends exactly at the profile time";
  for (double q : r.end_profile) EXPECT_NEAR(q, 25.0, 1e-10);

  // A wave in the reach: the profile at 1000 s is finite and differs from the one at the end.
  RouterInput wave = in;
  for (std::size_t k = 0; k < wave.upstream.size(); ++k) {
    wave.upstream[k] =
        25.0 + 60.0 * std::exp(-std::pow((60.0 * static_cast<double>(k) - 900.0) / 300.0, 2.0));
  }
  const Routed early = route(wave);
  wave.profile_time = -1.0;
  const Routed late = route(wave);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(std::isfinite(early.end_profile[k]));
    EXPECT_GT(early.end_profile[k], 25.0);
  }
  EXPECT_GT(std::fabs(early.end_profile[1] - late.end_profile[1]), 0.1);
}

TEST(KWaveRouter, MoreStepsThanTheArraysHoldStopsWithMessage14) {
  RouterInput in = steady_channel(25.0, {25.0}, 3600.0);
  in.work = 5;
  const Routed r = route(in);
  EXPECT_EQ(r.message_number, 14);
  EXPECT_EQ(r.message, "Arrays are too small for kinematic-wave routing.");
  ASSERT_EQ(r.count, 5);
  for (double q : r.outflow) EXPECT_NEAR(q, 25.0, 1e-10);
  EXPECT_TRUE(r.guards) << "nothing written past nWork";
}

TEST(KWaveRouter, NodeArraysThatCannotBeAllocated) {
  for (int request : {1, 2}) {
    RouterInput in = steady_channel(25.0, {25.0}, 3600.0);
    testing::internal::CaptureStdout();
    scratch_fail_nth_request(request);
    const Routed r = route(in);
    scratch_fail_nth_request(0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.message_number, 11);
    EXPECT_EQ(r.message, "Cannot allocate memory for dynamic arrays.");
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.outflow, (std::vector<double>{UNDEFINED, UNDEFINED}));
    EXPECT_EQ(r.steps, (std::vector<double>{60.0, 60.0}));
    EXPECT_EQ(printed, " i = 1\n i = 2\n");
    EXPECT_TRUE(r.guards);
  }
}

TEST(KWaveRouter, AllocatesOnlyItsTwoNodeArrays) {
  // A third allocation request would fail: the routing over its many time steps never makes one.
  RouterInput in = steady_channel(25.0, {25.0, 30.0}, 7200.0);
  const Routed reference = route(in);
  scratch_fail_nth_request(3);
  const Routed r = route(in);
  scratch_fail_nth_request(0);
  EXPECT_EQ(r.message_number, 0);
  EXPECT_GT(r.count, 10);
  EXPECT_EQ(r.outflow, reference.outflow);
}

TEST(KWaveRouter, NodeCountBeyondTheWorkLimitIsNotAllocated) {
  RouterInput in = steady_channel(25.0, {25.0}, 3600.0);
  in.nodes = 2000000000;
  testing::internal::CaptureStdout();
  const Routed r = route(in);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.message_number, 11);
  EXPECT_EQ(printed, " i = 1\n i = 2\n");
}

TEST(KWaveRouter, SkippedUpstreamSpikeRaisesTheVolumeCheck) {
  // A one-minute spike inside a routing step much longer than a minute: the trapezoid of the boundary
  // discharges differs from the exact upstream volume by more than 0.2 of it (a warning; routing goes on).
  RouterInput in = steady_channel(5.0, {5.0}, 3600.0);
  in.alpha = 0.02;
  in.m = 5.0 / 3.0;
  in.length = 2000.0;
  in.nodes = 4;
  in.upstream[30] = 50.0;
  const Routed r = route(in);
  EXPECT_EQ(r.message_number, 5);
  const std::string prefix =
      "Kinematic-wave finite-difference router failed to conserve upstream hydrograph volume: ";
  EXPECT_EQ(r.message.substr(0, prefix.size()), prefix);
  double t = 0.0;
  for (double s : r.steps) t += s;
  EXPECT_NEAR(t, 3600.0, 1e-9);
}

// ---- Grid ----------------------------------------------------------------------------------------------

struct Grid {
  double time_step = -1;
  std::int32_t nodes = -1;
  double distance_step = -1;
  std::int32_t message_number = 0;
  std::string message;
};

struct GridInput {
  double data_interval = 60.0;
  double lateral_end_time = 0.0;
  std::vector<double> lateral, lateral_steps, upstream, upstream_steps, profile;
  bool profile_grid = false;
  double upstream_volume = 0.0;
  double length = 100.0, minimum_steps = 0.0, alpha = 1.0, m = 5.0 / 3.0;
  std::int32_t element = 3;
};

Grid grid(const GridInput& in) {
  Guarded<double> table(KWAVE_TABLE_SIZE, 0.0);
  const std::span<double> t(table.data(), KWAVE_TABLE_SIZE);
  kwave_entry(t, in.element, kwave_row::length) = in.length;
  kwave_entry(t, in.element, kwave_row::minimum_steps) = in.minimum_steps;
  kwave_entry(t, in.element, kwave_row::alpha) = in.alpha;
  kwave_entry(t, in.element, kwave_row::m) = in.m;
  GuardedText message(90, "caller's text");
  Grid g;
  KWAVEFLOWGRID(in.data_interval, g.time_step, in.lateral_end_time, in.lateral, in.lateral_steps, in.upstream,
                in.upstream_steps, g.nodes, in.element, in.profile_grid, in.profile, in.upstream_volume, t,
                g.message_number, Text(message.data(), message.length()));
  g.distance_step = kwave_entry(t, in.element, kwave_row::distance_step);
  // Only row 12 of the element is written.
  for (std::int32_t e = 1; e <= KWAVE_ELEMENTS; ++e) {
    for (std::int32_t row = 1; row <= KWAVE_ROWS; ++row) {
      const bool input = e == in.element && (row == 1 || row == 5 || row == 9 || row == 10 || row == 12);
      if (!input) {
        EXPECT_EQ(kwave_entry(t, e, row), 0.0) << e << " " << row;
      }
    }
  }
  EXPECT_TRUE(table.guards_intact() && message.guards_intact());
  g.message = message.trimmed();
  return g;
}

// The 30-second reach: alpha 1, m 5/3 and a peak of 8 m3/s give c = (5/3) 8^0.4; L = 30 c.
GridInput thirty_second_reach() {
  GridInput in;
  const double c = 5.0 / 3.0 * std::pow(8.0, 0.4);
  in.length = 30.0 * c;
  const std::size_t n = 201;
  in.upstream_steps = equal_steps(n, 60.0);
  for (std::size_t k = 0; k < n; ++k) {
    // A slow rise to 8 m3/s at 6000 s and a slow fall: its rise time limits nothing.
    const double t = 60.0 * static_cast<double>(k);
    in.upstream.push_back(t <= 6000.0 ? 0.1 + 7.9 * t / 6000.0 : 8.0 - 7.9 * (t - 6000.0) / 6000.0);
  }
  in.upstream_volume = 48000.0;
  in.lateral = std::vector<double>(n, 0.0);
  in.lateral_steps = in.upstream_steps;
  in.profile = {0.1};
  return in;
}

TEST(KWaveFlowGrid, ThirtySecondReach) {
  // dt1 = 0.333 x 30 s = 9.99 s, dx0 = 0.333 L, n = 3, N = 4; the time step follows the rounded distance
  // step: (L / 3) / c = 10 s.
  const GridInput in = thirty_second_reach();
  const Grid g = grid(in);
  EXPECT_EQ(g.message_number, 0);
  EXPECT_EQ(g.nodes, 4);
  EXPECT_NEAR(g.distance_step, in.length / 3.0, 1e-12);
  EXPECT_NEAR(g.time_step, 10.0, 1e-12);
  EXPECT_EQ(g.message, "caller's text");
}

TEST(KWaveFlowGrid, SmallestStepsProfileGridAndRiseTime) {
  GridInput in = thirty_second_reach();
  in.minimum_steps = 7.9;
  EXPECT_EQ(grid(in).nodes, 8) << "raised to the whole part of row 5";

  in = thirty_second_reach();
  in.profile_grid = true;
  in.profile = {0.1, 0.5, 1.0, 0.7, 0.2};
  Grid g = grid(in);
  EXPECT_EQ(g.nodes, 5) << "the nodes are the profile positions";
  EXPECT_NEAR(g.distance_step, in.length / 4.0, 1e-12);

  in.profile = {0.1};
  EXPECT_EQ(grid(in).nodes, 4) << "one profile value has no spacing: the ordinary grid";

  // A sharp rise: 10 minutes from below 5 % of the peak to the peak limits the step to a sixth of it.
  in = thirty_second_reach();
  in.length = 3000.0;
  in.data_interval = 600.0;
  for (std::size_t k = 0; k < in.upstream.size(); ++k) in.upstream[k] = 0.1;
  in.upstream[40] = 0.3;
  in.upstream[50] = 8.0;
  for (std::size_t k = 41; k < 50; ++k) in.upstream[k] = 0.3 + 7.7 * static_cast<double>(k - 40) / 10.0;
  g = grid(in);
  const double c = 5.0 / 3.0 * std::pow(8.0, 0.4);
  // Rise from ordinate 40 (0.3 < 0.4) to 50: 600 s, a step of 100 s, below 0.333 L / c and the interval.
  const std::int32_t steps = static_cast<std::int32_t>(3000.0 / (100.0 * c) + 0.5);
  EXPECT_EQ(g.nodes, steps + 1);
  EXPECT_NEAR(g.time_step, 3000.0 / steps / c, 1e-9);
}

TEST(KWaveFlowGrid, LateralInflowSetsThePeak) {
  // Lateral inflow per metre q on a reach of L, no upstream flow: the peak estimate is q L. With L long
  // enough, 0.333 L / c exceeds the data interval, so dx0 = interval x c.
  GridInput in;
  in.length = 20000.0;
  in.alpha = 2.0;
  in.m = 1.4;
  const double q = 1.0 / 2048.0;  // increments exact in binary: every step has the same lateral flow
  const std::size_t n = 61;
  in.lateral_steps = equal_steps(n, 60.0);
  for (std::size_t k = 0; k < n; ++k) in.lateral.push_back(q * 60.0 * static_cast<double>(k));
  in.lateral_end_time = 3600.0;
  in.upstream = std::vector<double>(n, 0.0);
  in.upstream_steps = in.lateral_steps;
  in.profile = {0.0};
  const Grid g = grid(in);
  const double peak = q * in.length;
  const double c = in.alpha * in.m * std::pow(std::pow(peak / in.alpha, 1.0 / in.m), in.m - 1.0);
  ASSERT_GT(0.333 * in.length / c, 60.0);
  const std::int32_t steps = static_cast<std::int32_t>(in.length / (60.0 * c) + 0.5);
  EXPECT_EQ(g.nodes, steps + 1);
  EXPECT_NEAR(g.time_step, in.length / steps / c, 1e-9);
}

TEST(KWaveFlowGrid, LateralInflowOfTheFirstIntervalOnlyCounts) {
  // The same reach and lateral flow as above, but only in the first interval (the cumulative series rises
  // once and then stays): the peak estimate is still q L, reached at the same time, so the grid is the same.
  GridInput in;
  in.length = 20000.0;
  in.alpha = 2.0;
  in.m = 1.4;
  const double q = 1.0 / 2048.0;
  const std::size_t n = 61;
  in.lateral_steps = equal_steps(n, 60.0);
  in.lateral.assign(n, q * 60.0);
  in.lateral[0] = 0.0;
  in.lateral_end_time = 3600.0;
  in.upstream = std::vector<double>(n, 0.0);
  in.upstream_steps = in.lateral_steps;
  in.profile = {0.0};
  const Grid g = grid(in);
  EXPECT_EQ(g.message_number, 0) << g.message;
  const double peak = q * in.length;
  const double c = in.alpha * in.m * std::pow(std::pow(peak / in.alpha, 1.0 / in.m), in.m - 1.0);
  const std::int32_t steps = static_cast<std::int32_t>(in.length / (60.0 * c) + 0.5);
  EXPECT_EQ(g.nodes, steps + 1);
  EXPECT_NEAR(g.time_step, in.length / steps / c, 1e-9);
}

TEST(KWaveFlowGrid, TinyUpstreamVolumeStillGivesAGrid) {
  // An upstream volume between 1.0E-10 and 0.01 m3 without lateral inflow: the upstream peak stands in for
  // the estimate, so the grid is that of the same hydrograph with a large volume.
  GridInput in = thirty_second_reach();
  const Grid large = grid(in);
  in.upstream_volume = 0.001;
  const Grid tiny = grid(in);
  EXPECT_EQ(tiny.message_number, 0);
  EXPECT_EQ(tiny.nodes, large.nodes);
  EXPECT_EQ(tiny.time_step, large.time_step);
  EXPECT_TRUE(std::isfinite(tiny.time_step));
}

TEST(KWaveFlowGrid, Failures) {
  GridInput in = thirty_second_reach();
  in.length = 0.0;
  Grid g = grid(in);
  EXPECT_EQ(g.message_number, 15);
  EXPECT_EQ(g.message, "Channel length is zero or negative: 0.0");
  EXPECT_EQ(g.nodes, -1) << "no other output";
  in.length = -12.5;
  EXPECT_EQ(grid(in).message, "Channel length is zero or negative: -12.5");

  in = thirty_second_reach();
  in.upstream_volume = 1.0E-11;
  for (double& q : in.upstream) q = 0.0;
  g = grid(in);
  EXPECT_EQ(g.message_number, 13);
  EXPECT_EQ(g.message, "Programmer Error in KWaveFlowGrid - No runoff from overland flow planes.");

  // Upstream volume with no positive ordinate: no celerity can be formed.
  in.upstream_volume = 5.0;
  g = grid(in);
  EXPECT_EQ(g.message_number, 13);
}

}  // namespace
}  // namespace quorvale
