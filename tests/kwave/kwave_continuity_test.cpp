// The runoff transform's continuity error against a balance formed from its own outputs: the outlet
// hydrograph integrated by the trapezoid rule on the data interval, and the water on the planes and the
// channel taken from the initial and end profiles of a profile grid (on which the end profile holds the
// routing nodes themselves).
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

constexpr double kCaller = -3.0;

struct Case {
  const char* name;
  std::int32_t elements;
  double channel_length;
  std::vector<double> plane_1, plane_2, channel;  // initial profiles, upstream first
  double excess_mm;                               // per interval, ordinates 2..7
};

struct Result {
  std::vector<double> table, initial, end, outflow, volumes;
  std::int32_t status = -1;
  std::string message;
};

constexpr double kArea = 2.0;  // km2
constexpr std::size_t kOrdinates = 289;
constexpr double kDt = 300.0;

double entry(const std::vector<double>& table, std::int32_t e, std::int32_t row) {
  return table[static_cast<std::size_t>(KWAVE_ELEMENTS * (row - 1) + (e - 1))];
}

Result run(const Case& c) {
  double table[KWAVE_TABLE_SIZE] = {};
  auto at = [&](std::int32_t e, std::int32_t row) -> double& {
    return kwave_entry(std::span<double>(table), e, row);
  };
  const double planes[2][5] = {{120.0, 0.02, 0.15, 60.0, 0.0}, {90.0, 0.03, 0.2, 40.0, 0.0}};
  for (std::int32_t p = 1; p <= 2; ++p) {
    for (std::int32_t row = 1; row <= 5; ++row) at(p, row) = planes[p - 1][row - 1];
  }
  const double channel[7] = {c.channel_length, 0.004, 0.04, 0.0, 0.0, 2.0, 1.5};
  for (std::int32_t row = 1; row <= 7; ++row) at(c.elements, row) = channel[row - 1];
  for (std::int32_t e = 3; e < c.elements; ++e) {
    for (std::int32_t row = 1; row <= 7; ++row) at(e, row) = channel[row - 1];
  }

  const std::vector<const std::vector<double>*> profiles = {&c.plane_1, &c.plane_2, &c.channel};
  std::size_t width = 0;
  for (const auto* p : profiles) width = std::max(width, p->size());
  Guarded<double> guarded_table(KWAVE_TABLE_SIZE), ex1(kOrdinates), ex2(kOrdinates),
      combined(kOrdinates, kCaller), initial(5 * width), end(5 * width, kCaller), upstream(kOrdinates),
      outflow(kOrdinates, kCaller), summary(4, kCaller), volumes(5, kCaller), stations(8), elevations(8),
      section_n(3);
  Guarded<std::int32_t> counts(5);
  for (std::size_t k = 0; k < KWAVE_TABLE_SIZE; ++k) guarded_table[k] = table[k];
  for (std::size_t i = 1; i <= 6; ++i) ex1[i] = ex2[i] = c.excess_mm;
  const std::int32_t elements_of[3] = {1, 2, c.elements};
  for (std::size_t p = 0; p < 3; ++p) {
    const std::size_t e = static_cast<std::size_t>(elements_of[p]);
    counts[e - 1] = static_cast<std::int32_t>(profiles[p]->size());
    for (std::size_t k = 0; k < profiles[p]->size(); ++k) initial[5 * k + e - 1] = (*profiles[p])[k];
  }
  for (std::int32_t e = 3; e < c.elements; ++e) counts[static_cast<std::size_t>(e - 1)] = 2;
  GuardedText shapes(20, "    TRAPTRAPTRAPTRAP"), message(160, "caller's text");
  Result r;
  double total_area = kCaller;
  KWAVERUNOFFTRANSFORM(
      5, kArea, c.elements, std::span<double>(guarded_table.data(), KWAVE_TABLE_SIZE),
      std::string_view(shapes.data(), 20), false, std::span<const double>(stations.data(), 8),
      std::span<const double>(elevations.data(), 8), std::span<const double>(section_n.data(), 3),
      static_cast<std::int32_t>(kOrdinates), std::span<const double>(ex1.data(), kOrdinates),
      std::span<const double>(ex2.data(), kOrdinates), std::span<double>(combined.data(), kOrdinates), false,
      0.0, total_area, std::span<const std::int32_t>(counts.data(), 5), true,
      std::span<const double>(initial.data(), 5 * width), std::span<double>(end.data(), 5 * width),
      static_cast<std::int32_t>(kOrdinates), std::span<const double>(upstream.data(), kOrdinates),
      std::span<double>(outflow.data(), kOrdinates), std::span<double>(summary.data(), 4),
      std::span<double>(volumes.data(), 5), r.status, Text(message.data(), message.length()));
  EXPECT_TRUE(guarded_table.guards_intact() && ex1.guards_intact() && ex2.guards_intact() &&
              combined.guards_intact() && initial.guards_intact() && end.guards_intact() &&
              upstream.guards_intact() && outflow.guards_intact() && summary.guards_intact() &&
              volumes.guards_intact() && counts.guards_intact() && shapes.guards_intact() &&
              message.guards_intact() && stations.guards_intact() && elevations.guards_intact() &&
              section_n.guards_intact());
  r.table = guarded_table.values();
  r.initial = initial.values();
  r.end = end.values();
  r.outflow = outflow.values();
  r.volumes = volumes.values();
  r.message = message.trimmed();
  return r;
}

// Water on an element from a profile of discharges: the trapezoid rule over equally spaced values of
// (q / alpha)^(1/m), times the length, the first value taken as `first` (the inflow at the upstream end).
double water(const std::vector<double>& profile, std::size_t e, std::size_t values, double alpha, double m,
             double length, double first) {
  double sum = 0.0;
  double previous = std::pow(first / alpha, 1.0 / m);
  for (std::size_t k = 1; k < values; ++k) {
    const double a = std::pow(profile[5 * k + e - 1] / alpha, 1.0 / m);
    sum += (previous + a) / 2.0;
    previous = a;
  }
  return length * sum / static_cast<double>(values - 1);
}

struct Balance {
  double in, out, initial, final;
};

// Everything on the subbasin scale (m3): planes per metre of width times their widths, the channel by length.
Balance balance(const Case& c, const Result& r, bool end_profiles) {
  const std::vector<double>& prof = end_profiles ? r.end : r.initial;
  double storage = 0.0;
  const double shares[2] = {0.6, 0.4};
  const std::size_t counts[2] = {c.plane_1.size(), c.plane_2.size()};
  for (std::int32_t p = 1; p <= 2; ++p) {
    const double length = entry(r.table, p, kwave_row::length);
    const double width = kArea * 1.0e6 * shares[p - 1] / length;
    storage +=
        width * water(prof, static_cast<std::size_t>(p), counts[p - 1], entry(r.table, p, kwave_row::alpha),
                      entry(r.table, p, kwave_row::m), length, 0.0);
  }
  // Channels: the upstream node starts from the inflow (zero here: no upstream hydrograph, and the lateral
  // inflow enters along the length), and ends where the router left it.
  for (std::int32_t channel = 3; channel <= c.elements; ++channel) {
    const std::size_t e = static_cast<std::size_t>(channel);
    const std::size_t values = channel == c.elements ? c.channel.size() : 2;
    storage +=
        water(prof, e, values, entry(r.table, channel, kwave_row::alpha),
              entry(r.table, channel, kwave_row::m), c.channel_length, end_profiles ? prof[e - 1] : 0.0);
  }
  double out = 0.0;
  for (std::size_t i = 1; i < r.outflow.size(); ++i) out += (r.outflow[i] + r.outflow[i - 1]) / 2.0 * kDt;
  const double in = 6.0 * c.excess_mm * 1.0e-3 * kArea * 1.0e6;
  return {in, out, end_profiles ? 0.0 : storage, end_profiles ? storage : 0.0};
}

// The reported outflow volume is the router's own, on its variable steps; the trapezoid of the outlet
// hydrograph resampled to the data interval differs from it by well under 1 % of the water available here,
// so the continuity error formed from the outputs is held to 1 percentage point. Storages come from the
// profiles of the nodes themselves and are held to rounding.
constexpr double kVolumeShare = 0.01;
constexpr double kPoints = 1.0;

TEST(KWaveRunoffContinuity, ReportedErrorIsTheBalanceOfWhatMoved) {
  // Both planes on profile grids (plane 1 three positions, plane 2 two), a single channel with one
  // sub-reach; a day at 5 minutes drains everything to well under 0.1 % of the water.
  const std::vector<Case> cases = {
      {"planes wet, no excess", 3, 1500.0, {0.002, 0.004, 0.006}, {0.001, 0.003}, {0.0, 0.0}, 0.0},
      {"planes and channel wet, no excess",
       3,
       1500.0,
       {0.002, 0.004, 0.006},
       {0.001, 0.003},
       {0.5, 1.0},
       0.0},
      {"finer planes wet, no excess",
       3,
       1500.0,
       {0.0, 0.002, 0.003, 0.004, 0.005, 0.006},
       {0.0, 0.001, 0.0015, 0.002, 0.0025, 0.003},
       {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
       0.0},
      {"dry, excess", 3, 1500.0, {0.0, 0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, 4.0},
      {"channel wet, excess", 3, 1500.0, {0.0, 0.0, 0.0}, {0.0, 0.0}, {0.5, 1.0}, 4.0},
      {"channel wet, excess, two collectors", 5, 1500.0, {0.0, 0.0, 0.0}, {0.0, 0.0}, {0.5, 1.0}, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(c);
    ASSERT_EQ(r.status, 0) << r.message;
    const Balance start = balance(c, r, false), end = balance(c, r, true);
    const double available = start.in + start.initial;
    ASSERT_GT(available, 0.0);
    const double upstream = r.volumes[0], excess = r.volumes[1], out = r.volumes[2], change = r.volumes[3];
    EXPECT_EQ(upstream, 0.0);
    EXPECT_NEAR(excess, start.in, 1e-9 * start.in);
    EXPECT_NEAR(out, start.out, kVolumeShare * available);
    EXPECT_NEAR(change, end.final - start.initial, 1e-9 * available) << "storages of the nodes";
    const double error = (start.in - start.out - (end.final - start.initial)) / available * 100.0;
    EXPECT_NEAR(r.volumes[4], error, kPoints);
    if (c.excess_mm > 0.0) {
      // Water brought by the excess: the figure is measured against that water, as it always was.
      EXPECT_EQ(r.volumes[4], (1.0 - (change + out) / (excess + upstream)) * 100.0);
    } else {
      // Only the initial water moves; the coarse planes lose a share of it, and the figure says so.
      EXPECT_GT(r.volumes[4], 5.0);
    }
  }
}

TEST(KWaveRunoffContinuity, ChannelStorageStartsFromItsInflowOnTheProfileGrid) {
  // Only the channel is wet: its upstream node takes the (zero) inflow, so the first profile value holds
  // no water, and the storage change is minus the trapezoid of 0 and the area of 1 m3/s over the length.
  const Case wet = {"channel wet", 3, 1500.0, {0.0, 0.0, 0.0}, {0.0, 0.0}, {0.5, 1.0}, 4.0};
  const Case dry = {"channel dry", 3, 1500.0, {0.0, 0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, 4.0};
  const Result a = run(wet), b = run(dry);
  ASSERT_EQ(a.status, 0) << a.message;
  ASSERT_EQ(b.status, 0) << b.message;
  const double alpha = entry(a.table, 3, kwave_row::alpha), m = entry(a.table, 3, kwave_row::m);
  const double initial = 1500.0 * (0.0 + std::pow(1.0 / alpha, 1.0 / m)) / 2.0;
  const double s1_wet = a.volumes[3] + initial;
  EXPECT_GT(s1_wet, 0.0);
  EXPECT_LT(s1_wet, 0.1 * initial) << "the channel drains within the day";
  EXPECT_NEAR(b.volumes[3], balance(dry, b, true).final, 1e-9 * initial);
  EXPECT_NEAR(s1_wet, balance(wet, a, true).final, 1e-9 * initial);
}

}  // namespace
}  // namespace quorvale
