// The kinematic-wave runoff transform: the planes' grids, equilibrium and mass balance of a whole
// subbasin, the path without excess, upstream hydrographs, collectors and their drainage areas, and the
// status of every failure.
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

constexpr double kPlaneM = 1.6666666269302368;
constexpr double kCaller = -3.0;  // what the caller's outputs hold before the call

constexpr std::int32_t status_of(std::int32_t message, std::int32_t severity) {
  return 34 * 512 + message * 8 + severity;
}

// A subbasin: two planes, up to three channels.
struct Subbasin {
  std::int32_t interval = 5;
  double area = 2.0;
  std::int32_t elements = 4;
  double table[KWAVE_TABLE_SIZE] = {};
  std::string shapes = "    TRAPTRAPTRAPTRAP";
  bool muskingum_cunge = false;
  std::vector<double> excess_1, excess_2;
  bool upstream_switch = false;
  double upstream_area = 0.0;
  std::int32_t counts[5] = {1, 1, 1, 1, 1};
  bool profile_grid = false;
  std::vector<double> profiles = std::vector<double>(5, 0.0);  // 5 x M
  std::vector<double> upstream;

  double& at(std::int32_t element, std::int32_t row) {
    return kwave_entry(std::span<double>(table), element, row);
  }

  Subbasin() {
    const double planes[2][5] = {{120.0, 0.02, 0.15, 60.0, 0.0}, {90.0, 0.03, 0.2, 40.0, 0.0}};
    for (std::int32_t p = 1; p <= 2; ++p) {
      for (std::int32_t row = 1; row <= 5; ++row) at(p, row) = planes[p - 1][row - 1];
    }
    const double channels[3][7] = {{1500.0, 0.004, 0.04, 0.0, 0.0, 2.0, 1.5},
                                   {2000.0, 0.003, 0.035, 0.0, 0.0, 4.0, 2.0},
                                   {3000.0, 0.002, 0.035, 0.0, 0.0, 8.0, 2.0}};
    for (std::int32_t c = 3; c <= 5; ++c) {
      for (std::int32_t row = 1; row <= 7; ++row) at(c, row) = channels[c - 3][row - 1];
    }
  }
};

struct Transformed {
  std::vector<double> table, combined, end_profiles, outflow, summary, volumes;
  double total_area = kCaller;
  std::int32_t status = -1;
  std::string message;
};

// A storm: excess in mm per interval, a smooth burst of `ordinates` ordinates after a dry first ordinate.
std::vector<double> storm(std::size_t n, std::size_t ordinates, double peak_mm) {
  std::vector<double> x(n, 0.0);
  for (std::size_t i = 1; i <= ordinates && i < n; ++i) {
    const double s = static_cast<double>(i) / static_cast<double>(ordinates + 1);
    x[i] = peak_mm * 4.0 * s * (1.0 - s);
  }
  return x;
}

Transformed transform(Subbasin s) {
  const std::size_t n_ex = s.excess_1.size();
  const std::size_t n_in = s.upstream.size();
  if (s.excess_2.size() != n_ex) s.excess_2 = s.excess_1;
  Guarded<double> table(KWAVE_TABLE_SIZE), ex1(n_ex), ex2(n_ex), combined(n_ex, kCaller),
      profiles(s.profiles.size()), end_profiles(s.profiles.size(), kCaller), upstream(n_in),
      outflow(n_in, kCaller), summary(4, kCaller), volumes(5, kCaller);
  Guarded<std::int32_t> counts(5);
  Guarded<double> stations(8), elevations(8), section_n(3);
  const double x[8] = {0, 10, 20, 22, 28, 30, 40, 50};
  const double y[8] = {5, 3, 2, 0, 0, 2, 3, 5};
  for (int k = 0; k < 8; ++k) {
    stations[k] = x[k];
    elevations[k] = y[k];
  }
  section_n[0] = 0.06, section_n[1] = 0.035, section_n[2] = 0.06;
  for (std::size_t k = 0; k < KWAVE_TABLE_SIZE; ++k) table[k] = s.table[k];
  for (std::size_t k = 0; k < n_ex; ++k) ex1[k] = s.excess_1[k], ex2[k] = s.excess_2[k];
  for (std::size_t k = 0; k < s.profiles.size(); ++k) profiles[k] = s.profiles[k];
  for (std::size_t k = 0; k < n_in; ++k) upstream[k] = s.upstream[k];
  for (std::size_t k = 0; k < 5; ++k) counts[k] = s.counts[k];
  GuardedText shapes(20, s.shapes), message(160, "caller's text");
  Transformed t;
  t.total_area = kCaller;
  KWAVERUNOFFTRANSFORM(
      s.interval, s.area, s.elements, std::span<double>(table.data(), KWAVE_TABLE_SIZE),
      std::string_view(shapes.data(), 20), s.muskingum_cunge, std::span<const double>(stations.data(), 8),
      std::span<const double>(elevations.data(), 8), std::span<const double>(section_n.data(), 3),
      static_cast<std::int32_t>(n_ex), std::span<const double>(ex1.data(), n_ex),
      std::span<const double>(ex2.data(), n_ex), std::span<double>(combined.data(), n_ex), s.upstream_switch,
      s.upstream_area, t.total_area, std::span<const std::int32_t>(counts.data(), 5), s.profile_grid,
      std::span<const double>(profiles.data(), s.profiles.size()),
      std::span<double>(end_profiles.data(), s.profiles.size()), static_cast<std::int32_t>(n_in),
      std::span<const double>(upstream.data(), n_in), std::span<double>(outflow.data(), n_in),
      std::span<double>(summary.data(), 4), std::span<double>(volumes.data(), 5), t.status,
      Text(message.data(), message.length()));
  EXPECT_TRUE(table.guards_intact() && ex1.guards_intact() && ex2.guards_intact() &&
              combined.guards_intact() && profiles.guards_intact() && end_profiles.guards_intact() &&
              upstream.guards_intact() && outflow.guards_intact() && summary.guards_intact() &&
              volumes.guards_intact() && counts.guards_intact() && shapes.guards_intact() &&
              message.guards_intact() && stations.guards_intact() && elevations.guards_intact() &&
              section_n.guards_intact());
  EXPECT_EQ(ex1.values(), s.excess_1) << "inputs are not changed";
  EXPECT_EQ(upstream.values(), s.upstream);
  t.table = table.values();
  t.combined = combined.values();
  t.end_profiles = end_profiles.values();
  t.outflow = outflow.values();
  t.summary = summary.values();
  t.volumes = volumes.values();
  t.message = message.trimmed();
  return t;
}

double entry(const Transformed& t, std::int32_t element, std::int32_t row) {
  return t.table[static_cast<std::size_t>(KWAVE_ELEMENTS * (row - 1) + (element - 1))];
}

double hydrograph_volume(const std::vector<double>& q, double dt) {
  double v = 0.0;
  for (std::size_t i = 1; i < q.size(); ++i) v += (q[i] + q[i - 1]) / 2.0 * dt;
  return v;
}

// ---- Planes' grid --------------------------------------------------------------------------------------

struct Grids {
  std::int32_t n1 = -1, n2 = -1;
  double step = -1.0;
  std::int32_t number = 0;
  std::string message;
  std::vector<double> table;
};

Grids runoff_grid(Subbasin& s) {
  Grids g;
  GuardedText message(120, "caller's text");
  Guarded<double> table(KWAVE_TABLE_SIZE);
  for (std::size_t k = 0; k < KWAVE_TABLE_SIZE; ++k) table[k] = s.table[k];
  if (s.excess_2.size() != s.excess_1.size()) s.excess_2 = s.excess_1;
  KWAVERUNOFFGRID(s.interval * 60.0, std::span<double>(table.data(), KWAVE_TABLE_SIZE), s.excess_1,
                  s.excess_2, std::span<const std::int32_t>(s.counts, 5), s.profile_grid, s.profiles, g.n1,
                  g.n2, g.step, g.number, Text(message.data(), message.length()));
  EXPECT_TRUE(table.guards_intact() && message.guards_intact());
  g.table = table.values();
  g.message = message.trimmed();
  return g;
}

double grid_entry(const Grids& g, std::int32_t element, std::int32_t row) {
  return g.table[static_cast<std::size_t>(KWAVE_ELEMENTS * (row - 1) + (element - 1))];
}

TEST(KWaveRunoffGrid, GridOfOnePlane) {
  // 5 minutes, plane 1 the whole subbasin, L = 100 m, S = 0.01, n = 0.1 (alpha = 1), largest excess 10 mm.
  Subbasin s;
  s.at(1, kwave_row::length) = 100.0;
  s.at(1, kwave_row::slope) = 0.01;
  s.at(1, kwave_row::manning_n) = 0.1;
  s.at(1, kwave_row::area) = 100.0;
  s.at(2, kwave_row::area) = 0.0;
  s.excess_1 = {0.0, 4.0, 10.0, 6.0, 0.0};
  const Grids g = runoff_grid(s);
  EXPECT_EQ(g.number, 0);
  const double d = 0.01, r = d / 300.0;
  const double te = std::pow(100.0 * std::pow(r, 1.0 - kPlaneM) / 1.0, 1.0 / kPlaneM);
  EXPECT_NEAR(te, 979.1, 0.05);
  const double y0 = std::pow(0.5 * r * 100.0, 1.0 / kPlaneM);
  EXPECT_NEAR(y0, 0.021533, 5e-7);
  const double dx = (1.0 / r) * (std::pow(y0 + r * 300.0, kPlaneM) - std::pow(y0, kPlaneM));
  EXPECT_NEAR(dx, 44.42, 0.005);
  EXPECT_EQ(g.n1, 3) << "k1 = 2";
  EXPECT_EQ(grid_entry(g, 1, kwave_row::distance_step), 50.0);
  const double c = kPlaneM * 1.0 * std::pow(d, kPlaneM - 1.0);
  EXPECT_NEAR(c, 0.07736, 5e-6);
  EXPECT_NEAR(g.step, 50.0 / c, 1e-9);
  EXPECT_NEAR(g.step, 646.3, 0.05);
  EXPECT_EQ(g.n2, 1);
  EXPECT_EQ(grid_entry(g, 1, kwave_row::alpha), 1.0);
  EXPECT_EQ(grid_entry(g, 1, kwave_row::m), kPlaneM);
  EXPECT_EQ(grid_entry(g, 2, kwave_row::distance_step), 0.0) << "plane 2 is not gridded";
}

TEST(KWaveRunoffGrid, TwoPlanesTakeTheSmallerTimeStep) {
  Subbasin s;
  s.interval = 10;
  s.excess_1 = {0.0, 5.0, 12.0, 3.0};
  s.excess_2 = {0.0, 2.0, 20.0, 1.0};
  const Grids g = runoff_grid(s);
  ASSERT_EQ(g.number, 0);
  double steps[2];
  for (std::int32_t p = 1; p <= 2; ++p) {
    const double length = s.at(p, kwave_row::length);
    const double alpha = std::sqrt(s.at(p, kwave_row::slope)) / s.at(p, kwave_row::manning_n);
    const double d = (p == 1 ? 12.0 : 20.0) / 1000.0;
    const double r = d / 600.0;
    const double te = std::pow(length * std::pow(r, 1.0 - kPlaneM) / alpha, 1.0 / kPlaneM);
    const double dt = std::min(0.333 * te, 600.0);
    const double y0 = std::pow(0.5 * r * length, 1.0 / kPlaneM);
    const double dx = (alpha / r) * (std::pow(y0 + r * dt, kPlaneM) - std::pow(y0, kPlaneM));
    const std::int32_t k = std::max(1, static_cast<std::int32_t>(length / dx + 0.5));
    EXPECT_EQ(p == 1 ? g.n1 : g.n2, k + 1) << p;
    EXPECT_NEAR(grid_entry(g, p, kwave_row::distance_step), length / k, 1e-12);
    EXPECT_NEAR(grid_entry(g, p, kwave_row::alpha), alpha, 1e-15);
    steps[p - 1] = (length / k) / (kPlaneM * alpha * std::pow(d, kPlaneM - 1.0));
  }
  EXPECT_NEAR(g.step, std::min(steps[0], steps[1]), 1e-9);
}

TEST(KWaveRunoffGrid, EachPlaneAddsTheDepthOfItsOwnLargestInitialFlow) {
  // D = largest excess + (q0 / alpha)^(1/m), q0 the plane's largest initial flow per metre: plane 1 holds
  // 0.001 at its one position, plane 2 0.0005 and then 0.004 at its second (entry [5 x 1 + 1]).
  Subbasin s;
  s.interval = 10;
  s.excess_1 = {0.0, 5.0, 12.0, 3.0};
  s.excess_2 = {0.0, 2.0, 20.0, 1.0};
  s.counts[1] = 2;
  s.profiles = std::vector<double>(10, 0.0);
  s.profiles[0] = 0.001;
  s.profiles[1] = 0.0005;
  s.profiles[6] = 0.004;
  const Grids g = runoff_grid(s);
  ASSERT_EQ(g.number, 0);
  double steps[2];
  for (std::int32_t p = 1; p <= 2; ++p) {
    const double length = s.at(p, kwave_row::length);
    const double alpha = std::sqrt(s.at(p, kwave_row::slope)) / s.at(p, kwave_row::manning_n);
    const double q0 = p == 1 ? 0.001 : 0.004;
    const double d = (p == 1 ? 12.0 : 20.0) / 1000.0 + std::pow(q0 / alpha, 1.0 / kPlaneM);
    const double r = d / 600.0;
    const double te = std::pow(length * std::pow(r, 1.0 - kPlaneM) / alpha, 1.0 / kPlaneM);
    const double dt = std::min(0.333 * te, 600.0);
    const double y0 = std::pow(0.5 * r * length, 1.0 / kPlaneM);
    const double dx = (alpha / r) * (std::pow(y0 + r * dt, kPlaneM) - std::pow(y0, kPlaneM));
    const std::int32_t k = std::max(1, static_cast<std::int32_t>(length / dx + 0.5));
    EXPECT_EQ(p == 1 ? g.n1 : g.n2, k + 1) << p;
    EXPECT_NEAR(grid_entry(g, p, kwave_row::distance_step), length / k, 1e-12) << p;
    steps[p - 1] = (length / k) / (kPlaneM * alpha * std::pow(d, kPlaneM - 1.0));
  }
  EXPECT_NEAR(g.step, std::min(steps[0], steps[1]), 1e-9);
  // Plane 2's depth is what sets the step here: its initial flow is the larger part of its depth.
  EXPECT_LT(steps[1], steps[0]);
}

TEST(KWaveRunoffGrid, NoExcessAndNoInitialFlow) {
  Subbasin s;
  s.excess_1 = std::vector<double>(6, 0.0);
  const Grids g = runoff_grid(s);
  EXPECT_EQ(g.number, 1);
  EXPECT_EQ(g.message, "Rainfall excess is zero.");
  EXPECT_EQ(g.step, 300.0);
  EXPECT_EQ(g.n1, 2);
  EXPECT_EQ(g.n2, 2);
  EXPECT_EQ(grid_entry(g, 1, kwave_row::distance_step), 120.0);
  EXPECT_EQ(grid_entry(g, 2, kwave_row::distance_step), 90.0);
}

TEST(KWaveRunoffGrid, UndefinedExcessWithoutAnyPositive) {
  Subbasin s;
  s.excess_1 = {0.0, UNDEFINED, 0.0};
  Grids g = runoff_grid(s);
  EXPECT_EQ(g.number, 13);
  EXPECT_EQ(g.message, "Rainfall excess contains undefined values.");
  // With a positive ordinate the undefined one is no reason to stop.
  s.excess_1 = {0.0, UNDEFINED, 3.0};
  g = runoff_grid(s);
  EXPECT_EQ(g.number, 0);
}

struct PlaneError {
  double length_1, length_2, slope_1, slope_2, n_1, n_2, share_2;
  const char* message;
};

TEST(KWaveRunoffGrid, RejectedPlanesQuoteBothValues) {
  const PlaneError cases[] = {
      {0.0, 50.0, 0.02, 0.03, 0.1, 0.1, 40.0, "Length is zero or negative for overland flow plane: 0.0 50."},
      {120.0, -5.0, 0.02, 0.03, 0.1, 0.1, 40.0,
       "Length is zero or negative for overland flow plane: 120. -5."},
      {120.0, 90.0, 0.02, 0.0, 0.1, 0.1, 40.0, "Slope is zero or negative for overland flow plane: 0.02 0.0"},
      {120.0, 90.0, 0.02, 0.03, -0.1, 0.1, 40.0,
       "Manning's n is zero or negative for overland flow plane: -0.1 0.1"},
      // The last failing check writes the text.
      {0.0, 90.0, 0.0, 0.03, 0.1, 0.1, 40.0, "Slope is zero or negative for overland flow plane: 0.0 0.03"},
  };
  for (const auto& c : cases) {
    Subbasin s;
    s.at(1, 1) = c.length_1, s.at(2, 1) = c.length_2;
    s.at(1, 2) = c.slope_1, s.at(2, 2) = c.slope_2;
    s.at(1, 3) = c.n_1, s.at(2, 3) = c.n_2;
    s.at(2, 4) = c.share_2;
    s.excess_1 = {0.0, 5.0};
    const Grids g = runoff_grid(s);
    EXPECT_EQ(g.number, 15) << c.message;
    EXPECT_EQ(g.message, c.message);
    EXPECT_EQ(grid_entry(g, 1, kwave_row::alpha), 0.0) << "alpha is not written after a failed check";
  }
  // Plane 2 without a share is not checked.
  Subbasin s;
  s.at(1, 4) = 100.0, s.at(2, 4) = 0.0, s.at(2, 1) = 0.0;
  s.excess_1 = {0.0, 5.0};
  EXPECT_EQ(runoff_grid(s).number, 0);
}

// ---- The transform -------------------------------------------------------------------------------------

TEST(KWaveRunoffTransform, IntervalZero) {
  Subbasin s;
  s.interval = 0;
  s.elements = 4;
  s.profiles = {0.01, 0.02, 3.0, 7.5, 99.0};
  s.excess_1 = storm(20, 6, 8.0);
  s.upstream = std::vector<double>(20, 1.0);
  const Transformed t = transform(s);
  EXPECT_EQ(t.status, 17508);
  EXPECT_EQ(t.message, "Time interval is zero or negative: 0");
  EXPECT_EQ(t.outflow[0], 7.5) << "the main channel's first initial-profile value";
  for (std::size_t i = 1; i < t.outflow.size(); ++i) EXPECT_EQ(t.outflow[i], UNDEFINED);
  for (std::size_t e = 0; e < 4; ++e) EXPECT_EQ(t.end_profiles[e], UNDEFINED) << e;
  EXPECT_EQ(t.end_profiles[4], kCaller) << "element 5 is not in use";
  EXPECT_EQ(t.total_area, kCaller);
  EXPECT_EQ(t.summary, std::vector<double>(4, kCaller));
  EXPECT_EQ(t.volumes, std::vector<double>(5, kCaller));
}

TEST(KWaveRunoffTransform, PlaneLengthZeroQuotesBothPlanes) {
  Subbasin s;
  s.at(1, kwave_row::length) = 0.0;
  s.at(2, kwave_row::length) = 50.0;
  s.excess_1 = storm(20, 6, 8.0);
  s.upstream = std::vector<double>(20, 0.0);
  const Transformed t = transform(s);
  EXPECT_EQ(t.status, status_of(15, 4));
  EXPECT_EQ(t.message, "Length is zero or negative for overland flow plane: 0.0 50.");
  EXPECT_EQ(t.outflow[0], 0.0);
  for (std::size_t i = 1; i < t.outflow.size(); ++i) EXPECT_EQ(t.outflow[i], UNDEFINED);
}

TEST(KWaveRunoffTransform, ConstantExcessReachesEquilibrium) {
  // Steady excess i on the whole subbasin for long enough: the outlet carries i x area.
  for (std::int32_t elements : {3, 4, 5}) {
    Subbasin s;
    s.elements = elements;
    s.interval = 5;
    const std::size_t n = 289;  // 24 hours
    s.excess_1 = std::vector<double>(n, 2.0);
    s.excess_1[0] = 0.0;
    s.upstream = std::vector<double>(n, 0.0);
    const Transformed t = transform(s);
    ASSERT_LT(t.status & 7, 4) << t.message;
    const double equilibrium = 2.0 / 1000.0 / 300.0 * s.area * 1.0E6;
    EXPECT_NEAR(t.outflow.back() / equilibrium, 1.0, 2e-3) << elements;
    EXPECT_NEAR(t.summary[1] / equilibrium, 1.0, 2e-3);
    for (double q : t.outflow) EXPECT_LE(q, equilibrium * 1.002);
  }
}

TEST(KWaveRunoffTransform, VolumesBalanceOverTheSubbasin) {
  // A 2-hour storm on a day at 5 minutes: the excess volume, the outflow and the storage change balance,
  // and the routine's own continuity error is small.
  for (std::int32_t elements : {3, 4, 5}) {
    for (bool upstream : {false, true}) {
      Subbasin s;
      s.elements = elements;
      const std::size_t n = 289;
      s.excess_1 = storm(n, 24, 6.0);
      s.excess_2 = storm(n, 24, 4.0);
      s.upstream_switch = upstream;
      s.upstream_area = 5.0;
      s.upstream = std::vector<double>(n, 0.0);
      for (std::size_t i = 0; i < n; ++i) {
        s.upstream[i] = 3.0 + 20.0 * std::exp(-std::pow((static_cast<double>(i) - 40.0) / 12.0, 2.0));
      }
      s.profiles = {0.0, 0.0, 0.0, 0.0, 3.0};
      s.profiles[static_cast<std::size_t>(elements - 1)] = upstream ? 3.0 : 0.0;
      const Transformed t = transform(s);
      ASSERT_LT(t.status & 7, 4) << t.message;
      double e = 0.0;
      for (std::size_t i = 1; i < n; ++i) e += 0.6 * s.excess_1[i] + 0.4 * s.excess_2[i];
      EXPECT_NEAR(t.volumes[1], e * 1000.0 * s.area, 1e-9 * t.volumes[1]);
      const double vu = upstream ? hydrograph_volume(s.upstream, 300.0) : 0.0;
      EXPECT_NEAR(t.volumes[0], vu, 1e-9 * (1.0 + vu));
      const double residual = (t.volumes[1] + t.volumes[0]) - (t.volumes[2] + t.volumes[3]);
      EXPECT_LT(std::fabs(residual) / (t.volumes[1] + t.volumes[0]), 0.01) << elements << " " << upstream;
      EXPECT_LT(std::fabs(t.volumes[4]), 1.0) << "continuity error, percent";
      // The outlet hydrograph carries the outflow volume the main channel reports.
      EXPECT_NEAR(hydrograph_volume(t.outflow, 300.0) / t.volumes[2], 1.0, 0.01);
      EXPECT_EQ(t.total_area, upstream ? 7.0 : 2.0);
      EXPECT_EQ(t.summary[0], 5.0);
      for (std::size_t i = 1; i < n; ++i) EXPECT_EQ(t.combined[i], 0.6 * s.excess_1[i] + 0.4 * s.excess_2[i]);
      EXPECT_EQ(t.combined[0], kCaller) << "ordinate 1 is not written";
    }
  }
}

TEST(KWaveRunoffTransform, TimeOfPeakIsReadFromTheOutletHydrograph) {
  // The summary's peak is the largest outlet ordinate and its time that ordinate's time in minutes (the
  // first of equal ones), read here from the hydrograph itself.
  Subbasin s;
  s.elements = 3;
  const std::size_t n = 145;
  s.excess_1 = storm(n, 18, 8.0);
  s.excess_2 = storm(n, 18, 5.0);
  s.upstream = std::vector<double>(n, 0.0);
  const Transformed t = transform(s);
  ASSERT_LT(t.status & 7, 4) << t.message;
  std::size_t peak_at = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (t.outflow[i] > t.outflow[peak_at]) peak_at = i;
  }
  ASSERT_GT(peak_at, 0u);
  EXPECT_EQ(t.summary[1], t.outflow[peak_at]);
  EXPECT_EQ(t.summary[2], 5.0 * static_cast<double>(peak_at));
}

TEST(KWaveRunoffTransform, InitialStorageOfBothPlanes) {
  // Both planes start wet, on profile grids, with no excess: the initial storage is the trapezoid rule over
  // the depths d(q) = (q / alpha)^(1/m) of each plane's profile with the first position dry (the planes have
  // no upstream inflow), as a mean depth over the plane, times the plane's share of the subbasin area. A day
  // drains the planes and the collector all but completely, so the storage change is minus that initial
  // storage, to what is left at the end (well under 0.5 % here).
  Subbasin s;
  s.elements = 3;
  s.profile_grid = true;
  s.counts[0] = 3;
  s.counts[1] = 2;
  s.counts[2] = 2;
  s.profiles = std::vector<double>(15, 0.0);
  const double plane_1[3] = {0.002, 0.004, 0.006};  // the first value is not used
  const double plane_2[2] = {0.001, 0.003};
  for (std::size_t k = 0; k < 3; ++k) s.profiles[5 * k] = plane_1[k];
  for (std::size_t k = 0; k < 2; ++k) s.profiles[5 * k + 1] = plane_2[k];
  const std::size_t n = 289;
  s.excess_1 = std::vector<double>(n, 0.0);
  s.upstream = std::vector<double>(n, 0.0);
  const Transformed t = transform(s);
  ASSERT_LT(t.status & 7, 4) << t.message;

  auto mean_depth = [&](std::int32_t p, const double* q, std::size_t values) {
    const double alpha = std::sqrt(s.at(p, kwave_row::slope)) / s.at(p, kwave_row::manning_n);
    EXPECT_NEAR(entry(t, p, kwave_row::alpha), alpha, 1e-15);
    double sum = 0.0, previous = 0.0;
    for (std::size_t k = 1; k < values; ++k) {
      const double d = std::pow(q[k] / alpha, 1.0 / kPlaneM);
      sum += (d + previous) / 2.0;
      previous = d;
    }
    return sum / static_cast<double>(values - 1);
  };
  const double initial = (0.6 * mean_depth(1, plane_1, 3) + 0.4 * mean_depth(2, plane_2, 2)) * s.area * 1.0e6;
  EXPECT_EQ(t.volumes[1], 0.0);
  EXPECT_LT(t.volumes[3], 0.0);
  EXPECT_NEAR(-t.volumes[3], initial, 0.005 * initial);
  EXPECT_GT(t.volumes[2], 0.0) << "the water leaves through the outlet";
}

TEST(KWaveRunoffTransform, NoExcessNoInitialFlowNoUpstream) {
  Subbasin s;
  s.excess_1 = std::vector<double>(13, 0.0);
  s.upstream = std::vector<double>(13, 0.0);
  const Transformed t = transform(s);
  EXPECT_EQ(t.status, 17418);
  EXPECT_EQ(t.message, "No flow to route in main channel; outflow is zero.");
  for (double q : t.outflow) EXPECT_EQ(q, 0.0);
  for (double x : t.combined) EXPECT_EQ(x, 0.0);
  EXPECT_EQ(t.total_area, kCaller) << "not written";
  EXPECT_EQ(t.volumes, std::vector<double>(5, kCaller));
  EXPECT_EQ(entry(t, 1, kwave_row::distance_step), 120.0);
  EXPECT_EQ(entry(t, 1, kwave_row::smallest_step), 5.0) << "delta / 60 with delta = the interval";
  EXPECT_EQ(t.summary[1], 0.0);
}

TEST(KWaveRunoffTransform, NoExcessWithAnUpstreamHydrograph) {
  // nElem = 3: the main channel routes the upstream hydrograph; the no-excess warning stands.
  Subbasin s;
  s.elements = 3;
  s.upstream_switch = true;
  s.upstream_area = 10.0;
  s.excess_1 = std::vector<double>(49, 0.0);
  s.upstream = std::vector<double>(49, 12.0);
  s.profiles = {0.0, 0.0, 12.0, 0.0, 0.0};
  Transformed t = transform(s);
  EXPECT_EQ(t.status, 17418);
  EXPECT_EQ(t.message, "Rainfall excess is zero.");
  for (double q : t.outflow) EXPECT_NEAR(q, 12.0, 1e-9);
  EXPECT_EQ(t.total_area, kCaller);
  EXPECT_EQ(t.volumes, std::vector<double>(5, kCaller));
  EXPECT_NEAR(t.summary[1], 12.0, 1e-9);

  // With a collector before the main channel, the collector has no inflow and the routing stops there.
  for (std::int32_t elements : {4, 5}) {
    s.elements = elements;
    s.profiles = {0.0, 0.0, 0.0, 0.0, 0.0};
    s.profiles[static_cast<std::size_t>(elements - 1)] = 12.0;
    t = transform(s);
    EXPECT_EQ(t.status, 17418);
    EXPECT_EQ(t.message, "No flow to route in main channel; outflow is zero.");
    for (double q : t.outflow) EXPECT_EQ(q, 0.0);
  }
}

TEST(KWaveRunoffTransform, OnePlaneTakesTheWholeSubbasin) {
  Subbasin s;
  s.at(1, kwave_row::area) = 100.0;
  s.at(2, kwave_row::area) = 40.0;  // ignored
  s.elements = 3;
  s.excess_1 = storm(97, 12, 5.0);
  s.excess_2 = std::vector<double>(97, 50.0);
  s.upstream = std::vector<double>(97, 0.0);
  const Transformed t = transform(s);
  ASSERT_EQ(t.status & 7, 0) << t.message;
  for (std::int32_t row : {8, 11, 12, 13, 14, 15, 16}) EXPECT_EQ(entry(t, 2, row), 0.0) << row;
  for (std::size_t i = 1; i < 97; ++i) EXPECT_EQ(t.combined[i], s.excess_1[i]);
  // Plane 1's runoff depth is its excess less what is still on it; the subbasin's outflow is plane 1's.
  double e = 0.0;
  for (double x : s.excess_1) e += x;
  EXPECT_NEAR(entry(t, 1, kwave_row::runoff_depth) / e, 1.0, 0.01);
  EXPECT_NEAR(t.summary[3] / e, 1.0, 0.02);
}

TEST(KWaveRunoffTransform, SingleChannelTakesTheSubbasinArea) {
  Subbasin s;
  s.elements = 3;
  s.at(3, kwave_row::area) = 0.7;
  s.excess_1 = storm(49, 8, 5.0);
  s.upstream = std::vector<double>(49, 0.0);
  const Transformed t = transform(s);
  EXPECT_EQ(entry(t, 3, kwave_row::area), 2.0);
}

TEST(KWaveRunoffTransform, TwoCollectorsWithTheirDrainageAreas) {
  // Collector 3 drains 2 km2 of a 10 km2 subbasin, collector 4 drains 6 km2: each passes its outflow on
  // scaled to the next one's area, so every channel's runoff depth over its own area is the excess depth
  // that ran off, and collector 3's peak row is 5 times its routed peak.
  Subbasin s;
  s.area = 10.0;
  s.elements = 5;
  s.at(3, kwave_row::area) = 2.0;
  s.at(4, kwave_row::area) = 6.0;
  const std::size_t n = 289;
  s.excess_1 = storm(n, 24, 5.0);
  s.upstream = std::vector<double>(n, 0.0);
  const Transformed t = transform(s);
  ASSERT_LT(t.status & 7, 4) << t.message;
  double e = 0.0;
  for (double x : s.excess_1) e += x;
  for (std::int32_t c = 3; c <= 5; ++c) EXPECT_NEAR(entry(t, c, kwave_row::runoff_depth) / e, 1.0, 0.01) << c;
  // The same subbasin with one collector of 10 km2 gives the first collector a peak per km2 equal to that
  // of the 2 km2 collector: its row 13 is r = 5 times the routed peak of 2 km2.
  Subbasin one = s;
  one.elements = 3;
  one.at(3, kwave_row::area) = 0.0;
  const Transformed single = transform(one);
  EXPECT_NEAR(entry(t, 3, kwave_row::peak) / entry(single, 3, kwave_row::peak), 1.0, 0.02);
}

TEST(KWaveRunoffTransform, EightPointCodeUnderKinematicWaveIsATrapezoid) {
  Subbasin s;
  s.elements = 4;
  s.excess_1 = storm(97, 12, 5.0);
  s.upstream = std::vector<double>(97, 0.0);
  const Transformed trapezoid = transform(s);
  s.shapes = "    TRAPTRAP8PNTTRAP";
  const Transformed eight_point = transform(s);
  EXPECT_EQ(trapezoid.status, eight_point.status);
  EXPECT_EQ(trapezoid.outflow, eight_point.outflow);
}

TEST(KWaveRunoffTransform, MuskingumCungeChannels) {
  // The same subbasin with Muskingum-Cunge channels: the volumes still balance; the channels carry no
  // kinematic-wave parameters and their row 11 is the routing interval.
  Subbasin s;
  s.elements = 5;
  s.muskingum_cunge = true;
  const std::size_t n = 289;
  s.excess_1 = storm(n, 24, 6.0);
  s.upstream = std::vector<double>(n, 0.0);
  const Transformed t = transform(s);
  ASSERT_LT(t.status & 7, 4) << t.message;
  for (std::int32_t c = 3; c <= 5; ++c) {
    EXPECT_EQ(entry(t, c, kwave_row::alpha), UNDEFINED) << c;
    EXPECT_EQ(entry(t, c, kwave_row::m), UNDEFINED) << c;
    EXPECT_GT(entry(t, c, kwave_row::smallest_step), 0.0) << c;
    EXPECT_LE(entry(t, c, kwave_row::smallest_step), 5.0) << c;
    EXPECT_GT(entry(t, c, kwave_row::distance_step), 0.0) << c;
  }
  // Muskingum-Cunge keeps volume only to its own accuracy (about 2 % per channel here); the chaining of
  // the channels is checked exactly in KWaveCollectorRouteMCunge below.
  EXPECT_NEAR(hydrograph_volume(t.outflow, 300.0) / t.volumes[1], 1.0, 0.1);
  EXPECT_NEAR(t.volumes[2] / t.volumes[1], 1.0, 0.1);
}

TEST(KWaveRunoffTransform, EightPointCodeUnderMuskingumCunge) {
  // "8PNT" on the main channel routes it through the eight-point section; on any other channel it is a
  // trapezoid for the prismatic router, exactly as "TRAP".
  Subbasin s;
  s.elements = 4;
  s.muskingum_cunge = true;
  s.excess_1 = storm(145, 24, 6.0);
  s.upstream = std::vector<double>(145, 0.0);
  const Transformed trapezoids = transform(s);
  ASSERT_LT(trapezoids.status & 7, 4) << trapezoids.message;
  s.shapes = "        8PNTTRAPTRAP";
  const Transformed collector_code = transform(s);
  EXPECT_EQ(collector_code.status, trapezoids.status);
  EXPECT_EQ(collector_code.outflow, trapezoids.outflow);
  s.shapes = "        TRAP8PNTTRAP";
  const Transformed eight_point = transform(s);
  ASSERT_LT(eight_point.status & 7, 4) << eight_point.message;
  EXPECT_NE(eight_point.outflow, trapezoids.outflow) << "the main channel's section is the eight-point one";
  EXPECT_NEAR(hydrograph_volume(eight_point.outflow, 300.0) / hydrograph_volume(trapezoids.outflow, 300.0),
              1.0, 0.02);
  // Under the kinematic wave the code is any other code: the trapezoid.
  s.muskingum_cunge = false;
  const Transformed kinematic = transform(s);
  s.shapes = "        TRAPTRAPTRAP";
  EXPECT_EQ(kinematic.outflow, transform(s).outflow);
}

// A main channel and an upstream hydrograph that jumps between 0 and 6 m3/s every half hour: some cells of
// the Muskingum-Cunge routing do not converge.
void non_converging_main_channel(Subbasin& s) {
  s.elements = 3;
  s.interval = 30;
  s.muskingum_cunge = true;
  s.upstream_switch = true;
  s.upstream_area = 1.0;
  s.at(3, kwave_row::length) = 2478.82;
  s.at(3, kwave_row::slope) = 0.00429354;
  s.at(3, kwave_row::manning_n) = 0.0518417;
  s.at(3, kwave_row::width) = 0.383133;
  s.at(3, kwave_row::side_slope) = 2.05132;
  s.upstream = std::vector<double>(30, 0.0);
  for (std::size_t i = 1; i < 30; i += 2) s.upstream[i] = 6.13381;
}

TEST(KWaveRunoffTransform, MuskingumCungeNonConvergenceIsWarning2) {
  // The Muskingum-Cunge warning 1 becomes message 2, with its text; it replaces the no-excess warning, so
  // every output is formed.
  Subbasin s;
  non_converging_main_channel(s);
  s.excess_1 = std::vector<double>(30, 0.0);
  const Transformed t = transform(s);
  EXPECT_EQ(t.status, status_of(2, 2));
  EXPECT_EQ(t.message, "Muskingum-Cunge routing solution failed to converge for one or more periods.");
  EXPECT_EQ(t.total_area, 3.0);
  EXPECT_NEAR(t.volumes[0], hydrograph_volume(s.upstream, 1800.0), 1e-6);
}

TEST(KWaveRunoffTransform, MuskingumCungeChannelErrorEndsTheTransform) {
  Subbasin s;
  s.elements = 4;
  s.muskingum_cunge = true;
  s.at(4, kwave_row::slope) = 0.0;
  s.profiles = {0.0, 0.0, 0.0, 0.25, 0.0};
  s.excess_1 = storm(49, 8, 5.0);
  s.upstream = std::vector<double>(49, 0.0);
  const Transformed t = transform(s);
  EXPECT_GE((t.status >> 3) & 63, 11);
  EXPECT_EQ(t.status & 7, 4);
  EXPECT_EQ(t.outflow[0], 0.25);
  for (std::size_t i = 1; i < t.outflow.size(); ++i) EXPECT_EQ(t.outflow[i], UNDEFINED);
}

TEST(KWaveRunoffTransform, ChannelLengthZero) {
  Subbasin s;
  s.at(4, kwave_row::length) = 0.0;
  s.excess_1 = storm(49, 8, 5.0);
  s.upstream = std::vector<double>(49, 0.0);
  const Transformed t = transform(s);
  EXPECT_EQ(t.status, status_of(15, 4));
  EXPECT_EQ(t.message, "Channel length is zero or negative: 0.0");
}

TEST(KWaveRunoffTransform, InvalidChannelData) {
  Subbasin s;
  s.at(4, kwave_row::slope) = 0.0;
  s.excess_1 = storm(49, 8, 5.0);
  s.upstream = std::vector<double>(49, 0.0);
  const Transformed t = transform(s);
  EXPECT_EQ(t.status, status_of(15, 4));
  EXPECT_EQ(t.message, "Channel slope is zero or negative: 0.0");
  EXPECT_GT(entry(t, 3, kwave_row::peak), 0.0) << "the first collector was routed";
}

// A subbasin of no area (or a negative one) has planes of no width: an error, with the outputs of the
// other errors, whether or not excess falls on it and whatever the upstream hydrograph.
TEST(KWaveRunoffTransform, SubbasinAreaZeroOrNegative) {
  const struct {
    double area;
    double peak_mm;
    bool upstream_switch;
    const char* message;
  } cases[] = {
      {0.0, 5.0, false, "Subbasin area is zero or negative: 0.0"},
      {-2.0, 5.0, true, "Subbasin area is zero or negative: -2."},
      {0.0, 0.0, false, "Subbasin area is zero or negative: 0.0"},
  };
  for (const auto& c : cases) {
    Subbasin s;
    s.area = c.area;
    s.elements = 4;
    s.profiles = {0.01, 0.02, 3.0, 7.5, 99.0};
    s.excess_1 = storm(20, 6, c.peak_mm);
    s.upstream = std::vector<double>(20, 1.0);
    s.upstream_switch = c.upstream_switch;
    s.upstream_area = 3.0;
    const Transformed t = transform(s);
    EXPECT_EQ(t.status, status_of(16, 4)) << c.area;
    EXPECT_EQ(t.message, c.message);
    EXPECT_EQ(t.outflow[0], 7.5) << "the main channel's first initial-profile value";
    for (std::size_t i = 1; i < t.outflow.size(); ++i) EXPECT_EQ(t.outflow[i], UNDEFINED) << i;
    for (std::size_t e = 0; e < 4; ++e) EXPECT_EQ(t.end_profiles[e], UNDEFINED) << e;
    EXPECT_EQ(t.end_profiles[4], kCaller) << "element 5 is not in use";
    EXPECT_EQ(t.total_area, kCaller);
    EXPECT_EQ(t.summary, std::vector<double>(4, kCaller));
    EXPECT_EQ(t.volumes, std::vector<double>(5, kCaller));
  }
}

// A flow below zero has no flow area: an error quoting the first such value, with the outputs of the other
// errors. Only what is read counts: the profiles of elements in use, the upstream hydrograph when it enters.
TEST(KWaveRunoffTransform, NegativeFlowIsAnError) {
  const struct {
    std::vector<double> profiles;
    double upstream_ordinate;
    bool upstream_switch;
    const char* message;  // nullptr: not refused
  } cases[] = {
      {{-0.01, 0.0, 0.0, 0.0, 0.0}, 1.0, false, "Initial-flow value is negative: -0.01"},
      {{0.0, 0.0, 0.0, -250.0, 0.0}, 1.0, false, "Initial-flow value is negative: -250."},
      {{0.0, 0.0, UNDEFINED, 0.0, 0.0}, 1.0, true, "Initial-flow value is negative: -1.0000E+38"},
      {{0.0, 0.0, 0.0, 0.0, 0.0}, -250.0, true, "Upstream inflow value is negative: -250."},
      {{0.0, 0.0, 0.0, 0.0, 0.0}, UNDEFINED, true, "Upstream inflow value is negative: -1.0000E+38"},
      {{0.0, 0.0, 0.0, 0.0, -5.0}, -250.0, false, nullptr},  // element 5 not in use, upstream not entering
  };
  for (const auto& c : cases) {
    Subbasin s;
    s.elements = 4;
    s.profiles = c.profiles;
    s.excess_1 = storm(20, 6, 8.0);
    s.upstream = std::vector<double>(20, 1.0);
    s.upstream[7] = c.upstream_ordinate;
    s.upstream_switch = c.upstream_switch;
    s.upstream_area = 3.0;
    const Transformed t = transform(s);
    if (c.message == nullptr) {
      EXPECT_EQ(t.status & 7, 0) << t.message;
      for (double q : t.outflow) EXPECT_TRUE(std::isfinite(q) && q >= 0.0);
      continue;
    }
    EXPECT_EQ(t.status, status_of(17, 4)) << c.message;
    EXPECT_EQ(t.message, c.message);
    EXPECT_EQ(t.outflow[0], c.profiles[3]) << "the main channel's first initial-profile value";
    for (std::size_t i = 1; i < t.outflow.size(); ++i) EXPECT_EQ(t.outflow[i], UNDEFINED) << i;
    for (std::size_t e = 0; e < 4; ++e) EXPECT_EQ(t.end_profiles[e], UNDEFINED) << e;
    EXPECT_EQ(t.end_profiles[4], kCaller) << "element 5 is not in use";
    EXPECT_EQ(t.total_area, kCaller);
    EXPECT_EQ(t.summary, std::vector<double>(4, kCaller));
    EXPECT_EQ(t.volumes, std::vector<double>(5, kCaller));
  }
}

TEST(KWaveRunoffTransform, ElementCountAndProfileCounts) {
  for (std::int32_t elements : {2, 6, -1}) {
    Subbasin s;
    s.elements = elements;
    s.excess_1 = storm(13, 4, 5.0);
    s.upstream = std::vector<double>(13, 0.0);
    const Transformed t = transform(s);
    EXPECT_EQ(t.status, status_of(15, 4));
    EXPECT_EQ(t.message, "Number of kinematic-wave elements is not 3, 4 or 5: " + std::to_string(elements));
    for (double q : t.outflow) EXPECT_EQ(q, UNDEFINED);
    EXPECT_EQ(t.end_profiles, std::vector<double>(5, kCaller));
  }
  Subbasin s;
  s.counts[2] = 0;
  s.excess_1 = storm(13, 4, 5.0);
  s.upstream = std::vector<double>(13, 0.0);
  const Transformed t = transform(s);
  EXPECT_EQ(t.status, status_of(15, 4));
  EXPECT_EQ(t.message, "Number of initial-flow values is zero or negative: 0");
}

TEST(KWaveRunoffTransform, UndefinedExcessOrdinates) {
  Subbasin s;
  s.excess_1 = std::vector<double>(13, 0.0);
  s.excess_1[3] = UNDEFINED;
  s.upstream = std::vector<double>(13, 0.0);
  Transformed t = transform(s);
  EXPECT_EQ(t.status, status_of(13, 4));
  EXPECT_EQ(t.message, "Rainfall excess contains undefined values.");

  // Mixed with positive ordinates: no excess in that interval, and an undefined combined ordinate.
  s.excess_1 = storm(49, 8, 5.0);
  Subbasin dry = s;
  s.excess_1[20] = UNDEFINED;
  dry.excess_1[20] = 0.0;
  t = transform(s);
  const Transformed reference = transform(dry);
  EXPECT_EQ(t.status, reference.status);
  EXPECT_EQ(t.combined[20], UNDEFINED);
  EXPECT_EQ(t.outflow, reference.outflow);
  EXPECT_EQ(t.volumes, reference.volumes);
}

TEST(KWaveRunoffTransform, WorkArraysThatCannotBeAllocated) {
  // Every allocation in turn, on a subbasin with two planes and three channels: each ends in message 11 and
  // the error exit's outflow; requests past the last one leave the result as without failures.
  Subbasin s;
  s.elements = 5;
  s.profiles = {0.0, 0.0, 0.0, 0.0, 0.5};
  s.excess_1 = storm(49, 8, 5.0);
  s.upstream = std::vector<double>(49, 0.0);
  const Transformed reference = transform(s);
  ASSERT_LT(reference.status & 7, 4);
  int failures = 0;
  for (int request = 1; request < 60; ++request) {
    testing::internal::CaptureStdout();
    scratch_fail_nth_request(request);
    const Transformed t = transform(s);
    scratch_fail_nth_request(0);
    testing::internal::GetCapturedStdout();
    if (t.status == reference.status && t.outflow == reference.outflow) break;
    ++failures;
    EXPECT_EQ(t.status, status_of(11, 4)) << request;
    EXPECT_EQ(t.message, "Cannot allocate memory for dynamic arrays.") << request;
    EXPECT_EQ(t.outflow[0], 0.5) << request;
    for (std::size_t i = 1; i < t.outflow.size(); ++i) EXPECT_EQ(t.outflow[i], UNDEFINED) << request;
    for (std::size_t e = 0; e < 5; ++e) EXPECT_EQ(t.end_profiles[e], UNDEFINED) << request;
  }
  // 16 in the transform and its two planes (with their node arrays), 4 in the collector and 4 per channel.
  EXPECT_GE(failures, 32);
}

}  // namespace
}  // namespace quorvale
