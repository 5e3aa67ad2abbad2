// Small cases of the kinematic-wave routines whose values are worked by hand: the router's initial state on
// two nodes or fewer and between one profile value and the first upstream flow, and the runoff transform's
// result rows (element 5 cleared when fewer elements are used, the planes' last outflow).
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

// ---- Router: the initial state ------------------------------------------------------------------------

struct InitialState {
  std::vector<double> end_profile;
  double storage = -1.0, first_outflow = -1.0;
  std::int32_t count = -1, message_number = -1;
  bool guards = false;
};

// A channel of length L routed for no time at all: the outputs are the initial state. q = alpha A^m, so a
// node's area is (q / alpha)^(1/m).
constexpr double kAlpha = 0.9, kM = 1.4, kLength = 3000.0;

double area_of(double q) {
  return std::pow(q / kAlpha, 1.0 / kM);
}
double flow_of(double a) {
  return kAlpha * std::pow(a, kM);
}

InitialState initial_state(std::int32_t nodes, double first_upstream, const std::vector<double>& profile) {
  const std::size_t work = 8;
  Guarded<double> outflow(work, 555.0), steps(work, 555.0), end_profile(profile.size(), 555.0);
  GuardedText message(120, "caller's text");
  const std::vector<double> upstream{first_upstream}, upstream_steps{0.0}, lateral{0.0}, lateral_steps{0.0};
  InitialState s;
  double peak = 0, time_of_peak = 0, volume = 0, smallest = 0, celerity = 0;
  s.message_number = 0;
  KWAVEFINITEDIFFROUTER(60.0, nodes, std::span<double>(outflow.data(), work),
                        std::span<double>(steps.data(), work), s.count, lateral, lateral_steps, upstream,
                        upstream_steps, peak, time_of_peak, 0.0, volume, s.storage, 0.0, true, kAlpha, kM,
                        kLength, profile, std::span<double>(end_profile.data(), end_profile.size()), 0.0,
                        smallest, celerity, s.message_number, Text(message.data(), message.length()));
  s.guards = outflow.guards_intact() && steps.guards_intact() && end_profile.guards_intact() &&
             message.guards_intact();
  s.end_profile = end_profile.values();
  s.first_outflow = outflow[0];
  return s;
}

// Storage of nodes with the given flows, equally spaced over the length: the trapezoid rule on the areas.
double storage_of(const std::vector<double>& node_flows) {
  const double dx = kLength / static_cast<double>(node_flows.size() - 1);
  double v = 0.0;
  for (std::size_t i = 1; i < node_flows.size(); ++i)
    v += (area_of(node_flows[i - 1]) + area_of(node_flows[i])) / 2.0 * dx;
  return v;
}

TEST(KWaveRouterInitialState, TwoNodesOrFewerAreTwoNodes) {
  // Two nodes carry the first upstream flow and the last profile value and nothing between them: the
  // storage is one trapezoid, and a middle profile point is read halfway between the two node areas.
  for (std::int32_t nodes : {2, 1, 0, -4}) {
    const InitialState s = initial_state(nodes, 4.0, {9.0, 20.0, 5.0});
    EXPECT_EQ(s.message_number, 0) << nodes;
    EXPECT_EQ(s.count, 1) << nodes;
    EXPECT_TRUE(s.guards) << nodes;
    EXPECT_NEAR(s.storage, (area_of(4.0) + area_of(5.0)) / 2.0 * kLength, 1e-9 * s.storage) << nodes;
    ASSERT_EQ(s.end_profile.size(), 3u);
    EXPECT_NEAR(s.end_profile[0], 4.0, 1e-12) << nodes;
    EXPECT_NEAR(s.end_profile[1], flow_of((area_of(4.0) + area_of(5.0)) / 2.0), 1e-12) << nodes;
    EXPECT_NEAR(s.end_profile[2], 5.0, 1e-12) << nodes;
    EXPECT_NEAR(s.first_outflow, 5.0, 1e-12) << nodes;
  }
}

TEST(KWaveRouterInitialState, OneProfileValueIsApproachedInAStraightLineOfFlows) {
  // Between the first upstream flow (node 1) and the one profile value (the last node) the initial flows
  // rise in equal steps: 4, 5.5, 7, 8.5, 10 on five nodes.
  struct Case {
    std::int32_t nodes;
    double upstream, profile;
  };
  for (const Case c : {Case{5, 4.0, 10.0}, Case{4, 12.0, 3.0}, Case{7, 0.5, 0.5}}) {
    const InitialState s = initial_state(c.nodes, c.upstream, {c.profile});
    std::vector<double> flows;
    for (std::int32_t i = 0; i < c.nodes; ++i)
      flows.push_back(c.upstream + (c.profile - c.upstream) * i / static_cast<double>(c.nodes - 1));
    EXPECT_NEAR(s.storage, storage_of(flows), 1e-9 * s.storage) << c.nodes;
    ASSERT_EQ(s.end_profile.size(), 1u);
    EXPECT_NEAR(s.end_profile[0], c.profile, 1e-12);
    EXPECT_TRUE(s.guards);
  }
}

// ---- Runoff transform: result rows ---------------------------------------------------------------------

constexpr double kPlaneM = 1.6666666269302368;
constexpr double kStale = 777.0;  // a value left in the caller's table by an earlier call

struct Transformed {
  std::vector<double> table, end_profiles, outflow;
  std::int32_t status = -1;
  std::string message;
  double at(std::int32_t element, std::int32_t row) const {
    return table[static_cast<std::size_t>(KWAVE_ELEMENTS * (row - 1) + (element - 1))];
  }
};

// Two planes and `elements - 2` trapezoidal channels on 2 km2, 5-minute intervals; every result row of
// every element holds a stale value before the call.
Transformed transform(std::int32_t elements, const std::vector<double>& excess) {
  double table[KWAVE_TABLE_SIZE] = {};
  auto at = [&](std::int32_t e, std::int32_t row) -> double& {
    return kwave_entry(std::span<double>(table), e, row);
  };
  const double planes[2][5] = {{120.0, 0.02, 0.15, 60.0, 0.0}, {90.0, 0.03, 0.2, 40.0, 0.0}};
  for (std::int32_t p = 1; p <= 2; ++p)
    for (std::int32_t row = 1; row <= 5; ++row) at(p, row) = planes[p - 1][row - 1];
  const double channels[3][7] = {{1500.0, 0.004, 0.04, 0.0, 0.0, 2.0, 1.5},
                                 {2000.0, 0.003, 0.035, 0.0, 0.0, 4.0, 2.0},
                                 {3000.0, 0.002, 0.035, 0.0, 0.0, 8.0, 2.0}};
  for (std::int32_t c = 3; c <= 5; ++c)
    for (std::int32_t row = 1; row <= 7; ++row) at(c, row) = channels[c - 3][row - 1];
  for (std::int32_t e = 1; e <= KWAVE_ELEMENTS; ++e)
    for (std::int32_t row = kwave_row::last_outflow; row <= kwave_row::celerity; ++row) at(e, row) = kStale;

  const std::size_t n = excess.size();
  Guarded<double> guarded_table(KWAVE_TABLE_SIZE), combined(n), profiles(5, 0.0), end_profiles(5, -3.0),
      upstream(n, 0.0), outflow(n), summary(4), volumes(5);
  for (std::size_t k = 0; k < KWAVE_TABLE_SIZE; ++k) guarded_table[k] = table[k];
  const std::int32_t counts[5] = {1, 1, 1, 1, 1};
  const double no_section[8] = {}, no_n[3] = {};
  GuardedText message(160, "caller's text");
  Transformed t;
  double total_area = 0.0;
  KWAVERUNOFFTRANSFORM(5, 2.0, elements, std::span<double>(guarded_table.data(), KWAVE_TABLE_SIZE),
                       "    TRAPTRAPTRAPTRAP", false, no_section, no_section, no_n,
                       static_cast<std::int32_t>(n), excess, excess, std::span<double>(combined.data(), n),
                       false, 0.0, total_area, counts, false, std::span<const double>(profiles.data(), 5),
                       std::span<double>(end_profiles.data(), 5), static_cast<std::int32_t>(n),
                       std::span<const double>(upstream.data(), n), std::span<double>(outflow.data(), n),
                       std::span<double>(summary.data(), 4), std::span<double>(volumes.data(), 5), t.status,
                       Text(message.data(), message.length()));
  EXPECT_TRUE(guarded_table.guards_intact() && end_profiles.guards_intact() && outflow.guards_intact());
  t.table = guarded_table.values();
  t.end_profiles = end_profiles.values();
  t.outflow = outflow.values();
  t.message = message.trimmed();
  return t;
}

// An hour of 3 mm per 5 minutes, then an hour and a half of recession.
std::vector<double> burst() {
  std::vector<double> x(31, 0.0);
  for (std::size_t i = 1; i <= 12; ++i) x[i] = 3.0;
  return x;
}

TEST(KWaveRunoffTransformRows, ElementsNotInUseHaveTheirResultRowsCleared) {
  // Result rows 8 to 16 of every element are reset by the call: an element the call does not use keeps no
  // stale value from an earlier call on the same table.
  for (std::int32_t elements : {3, 4}) {
    const Transformed t = transform(elements, burst());
    ASSERT_LT(t.status & 7, 4) << t.message;
    for (std::int32_t e = elements + 1; e <= KWAVE_ELEMENTS; ++e) {
      for (std::int32_t row = kwave_row::last_outflow; row <= kwave_row::celerity; ++row)
        EXPECT_EQ(t.at(e, row), 0.0) << "element " << e << " row " << row << " of " << elements;
    }
    // The elements in use hold results.
    for (std::int32_t e = 1; e <= elements; ++e) EXPECT_GT(t.at(e, kwave_row::peak), 0.0) << e;
  }
}

TEST(KWaveRunoffTransformRows, PlanesLastOutflowIsTheirOutletFlowAtTheEnd) {
  // The planes still drain when the run ends: their last outflow ordinate is the flow at the plane's
  // outlet at the end time, which is also the last point of the plane's end profile (one profile value).
  // It lies below the plane's peak flow per metre of width.
  const Transformed t = transform(3, burst());
  ASSERT_LT(t.status & 7, 4) << t.message;
  for (std::int32_t plane = 1; plane <= 2; ++plane) {
    const double last = t.at(plane, kwave_row::last_outflow);
    EXPECT_NE(last, kStale);
    EXPECT_GT(last, 0.0) << plane;
    EXPECT_NEAR(last, t.end_profiles[static_cast<std::size_t>(plane - 1)], 1e-12 * last) << plane;
    // Peak per metre of width: row 13 is the plane's peak times its width, area x share / length.
    const double width = 2.0e6 * t.at(plane, kwave_row::area) / (t.at(plane, kwave_row::length) * 100.0);
    EXPECT_LT(last, t.at(plane, kwave_row::peak) / width) << plane;
    EXPECT_NEAR(t.at(plane, kwave_row::m), kPlaneM, 1e-12);
  }
}

}  // namespace
}  // namespace quorvale
