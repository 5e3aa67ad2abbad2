// Kinematic-wave channel routing: steady flow in every shape, mass balance, the travel of a peak, the
// initial storage of a profile, and the status of each failure.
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

constexpr std::int32_t status_of(std::int32_t message, std::int32_t severity) {
  return 36 * 512 + message * 8 + severity;
}

struct Reach {
  std::int32_t interval = 10;
  double length = 5000.0, slope = 0.001, n = 0.035;
  std::string shape = "TRAP";
  double width = 10.0, side_slope = 2.0;
  std::int32_t minimum_steps = 0;
  bool profile_grid = false;
  std::vector<double> profile = {10.0};
  std::vector<double> inflow, lateral;
};

struct Result {
  std::vector<double> outflow, end_profile;
  // Scalars start at a caller's value that no routine produces.
  double smallest = -3.0, dx = -3.0, peak = -3.0, time_of_peak = -3.0, celerity = -3.0;
  double initial_storage = -3.0, final_storage = -3.0, inflow_volume = -3.0, outflow_volume = -3.0;
  std::int32_t status = -1;
  std::string message;
};

Result route(const Reach& r, std::int32_t initial_count = -1) {
  const std::size_t n_in = r.inflow.size();
  const std::int32_t n_init =
      initial_count >= 0 ? initial_count : static_cast<std::int32_t>(r.profile.size());
  Guarded<double> profile(r.profile.size()), end_profile(r.profile.size(), -3.0), inflow(n_in), lateral(n_in),
      outflow(n_in, -3.0);
  for (std::size_t k = 0; k < r.profile.size(); ++k) profile[k] = r.profile[k];
  for (std::size_t k = 0; k < n_in; ++k) {
    inflow[k] = r.inflow[k];
    lateral[k] = r.lateral.empty() ? 0.0 : r.lateral[k];
  }
  GuardedText message(120, "caller's text");
  Result out;
  const std::size_t np = static_cast<std::size_t>(n_init > 0 ? n_init : 0);
  ROUTEKINEMATICWAVE(
      r.interval, r.length, r.slope, r.n, r.shape, r.width, r.side_slope, r.minimum_steps, n_init,
      r.profile_grid, std::span<const double>(profile.data(), np), std::span<double>(end_profile.data(), np),
      static_cast<std::int32_t>(n_in), std::span<const double>(inflow.data(), n_in),
      std::span<const double>(lateral.data(), n_in), std::span<double>(outflow.data(), n_in), out.smallest,
      out.dx, out.peak, out.time_of_peak, out.celerity, out.initial_storage, out.final_storage,
      out.inflow_volume, out.outflow_volume, out.status, Text(message.data(), message.length()));
  EXPECT_TRUE(profile.guards_intact() && end_profile.guards_intact() && inflow.guards_intact() &&
              lateral.guards_intact() && outflow.guards_intact() && message.guards_intact());
  out.outflow = outflow.values();
  out.end_profile = end_profile.values();
  out.message = message.trimmed();
  return out;
}

std::vector<double> flood_wave(std::size_t n, double base, double peak, double peak_ordinate) {
  std::vector<double> q(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / peak_ordinate;
    q[i] = base + (peak - base) * std::pow(t, 3.0) * std::exp(3.0 * (1.0 - t));
  }
  return q;
}

double area_of(const Reach& r, double q) {
  double alpha = 0.0, m = 0.0;
  std::int32_t number = 0;
  char text[80];
  KWAVEALPHAM(r.slope, r.n, r.shape, r.width, r.side_slope, alpha, m, number, Text(text, 80));
  return std::pow(q / alpha, 1.0 / m);
}

struct ShapeCase {
  const char* shape;
  double width, side_slope;
};

const ShapeCase kShapes[] = {
    {"TRAP", 10.0, 2.0}, {"TRAP", 0.0, 1.5}, {"RECT", 12.0, 0.0}, {"DEEP", 3.0, 0.0}, {"CIRC", 4.0, 0.0},
};

TEST(RouteKinematicWave, SteadyInflowStaysSteadyInEveryShape) {
  for (const auto& s : kShapes) {
    for (std::size_t values : {1u, 4u}) {
      Reach r;
      r.shape = s.shape;
      r.width = s.width;
      r.side_slope = s.side_slope;
      r.inflow = std::vector<double>(73, 6.0);
      r.profile = std::vector<double>(values, 6.0);
      const Result out = route(r);
      ASSERT_EQ(out.status, 0) << s.shape << " " << out.message;
      for (double q : out.outflow) EXPECT_NEAR(q, 6.0, 1e-10) << s.shape;
      for (double q : out.end_profile) EXPECT_NEAR(q, 6.0, 1e-10) << s.shape;
      const double storage = r.length * area_of(r, 6.0);
      EXPECT_NEAR(out.initial_storage, storage, 1e-9 * storage) << s.shape << " " << values;
      EXPECT_NEAR(out.final_storage, storage, 1e-9 * storage) << s.shape;
      EXPECT_NEAR(out.inflow_volume, 6.0 * 72 * 600.0, 1e-6);
      EXPECT_NEAR(out.outflow_volume, out.inflow_volume, 1e-6);
      EXPECT_NEAR(out.peak, 6.0, 1e-10);
      EXPECT_GT(out.smallest, 0.0);
      EXPECT_GT(out.celerity, 0.0);
    }
  }
}

TEST(RouteKinematicWave, VolumesBalance) {
  // Inflow + lateral inflow = outflow + storage change, for a flood wave with and without lateral inflow.
  for (const auto& s : kShapes) {
    for (double lateral : {0.0, 0.002}) {
      Reach r;
      r.shape = s.shape;
      r.width = s.width;
      r.side_slope = s.side_slope;
      r.inflow = flood_wave(145, 10.0, 200.0, 24.0);
      r.lateral = std::vector<double>(145, lateral);
      const Result out = route(r);
      ASSERT_LT(out.status & 7, 4) << s.shape << " " << out.message;
      const double lateral_volume = lateral * 144 * 600.0 * r.length;
      const double in = out.inflow_volume + lateral_volume;
      const double residual = in - out.outflow_volume - (out.final_storage - out.initial_storage);
      EXPECT_LT(std::fabs(residual) / in, 2e-3) << s.shape << " lateral " << lateral;
      // The regular outflow carries the same volume as the routed one.
      double regular = 0.0;
      for (std::size_t k = 1; k < out.outflow.size(); ++k)
        regular += (out.outflow[k] + out.outflow[k - 1]) / 2.0 * 600.0;
      EXPECT_NEAR(regular / out.outflow_volume, 1.0, 1e-3) << s.shape;
      EXPECT_NEAR(out.outflow[0], 10.0, 1e-10) << "the first outflow is the last profile value";
    }
  }
}

TEST(RouteKinematicWave, PeakTravelsAtTheKinematicCelerity) {
  // On a fine grid the peak arrives L / c(Qp) after it entered, c = alpha m A^(m-1) at the peak.
  Reach r;
  r.interval = 2;
  r.minimum_steps = 60;
  r.inflow = flood_wave(361, 10.0, 200.0, 60.0);  // peak at 120 minutes
  const Result out = route(r);
  ASSERT_EQ(out.status, 0) << out.message;
  double alpha = 0.0, m = 0.0;
  std::int32_t number = 0;
  char text[80];
  KWAVEALPHAM(r.slope, r.n, r.shape, r.width, r.side_slope, alpha, m, number, Text(text, 80));
  const double celerity = alpha * m * std::pow(std::pow(200.0 / alpha, 1.0 / m), m - 1.0);
  const double travel_minutes = r.length / celerity / 60.0;
  EXPECT_NEAR(out.time_of_peak - 120.0, travel_minutes, 0.05 * travel_minutes);
  EXPECT_NEAR(out.peak, 200.0, 2.0) << "a kinematic wave does not attenuate";
}

TEST(RouteKinematicWave, InitialStorageOfAProfile) {
  // One value: the trapezoid of the inflow area and the outflow area, over the whole reach. More values:
  // the trapezoidal rule over their spacing, so a uniform profile gives the same storage for any count.
  Reach r;
  r.inflow = std::vector<double>(13, 20.0);
  r.profile = {40.0};
  Result out = route(r);
  EXPECT_NEAR(out.initial_storage, r.length * (area_of(r, 20.0) + area_of(r, 40.0)) / 2.0, 1e-6);

  r.profile = {20.0, 25.0, 35.0, 40.0};
  out = route(r);
  const double a[4] = {area_of(r, 20.0), area_of(r, 25.0), area_of(r, 35.0), area_of(r, 40.0)};
  const double rule = r.length / 3.0 * ((a[0] + a[1]) / 2.0 + (a[1] + a[2]) / 2.0 + (a[2] + a[3]) / 2.0);
  EXPECT_NEAR(out.initial_storage, rule, 1e-9 * rule);
  EXPECT_NEAR(out.outflow[0], 40.0, 1e-10);
  EXPECT_EQ(out.end_profile.size(), 4u);
  EXPECT_NEAR(out.end_profile[3], out.outflow.back(), 1e-9);
}

TEST(RouteKinematicWave, ProfileGridRoutesOnTheProfilePositions) {
  Reach r;
  r.profile_grid = true;
  r.inflow = flood_wave(73, 10.0, 80.0, 12.0);
  r.profile = {10.0, 10.0, 10.0, 10.0, 10.0, 10.0, 10.0, 10.0, 10.0};
  const Result out = route(r);
  ASSERT_EQ(out.status & 7, 0) << out.message;
  EXPECT_NEAR(out.dx, r.length / 8.0, 1e-9);
  // The profile at the end is the state of the reach: upstream value at the last inflow.
  EXPECT_NEAR(out.end_profile[0], r.inflow.back(), 1e-9 * r.inflow.back());
  EXPECT_NEAR(out.end_profile[8], out.outflow.back(), 1e-9);
}

TEST(RouteKinematicWave, IntervalZeroOrNegative) {
  for (std::int32_t interval : {0, -15}) {
    Reach r;
    r.interval = interval;
    r.inflow = std::vector<double>(5, 3.0);
    const Result out = route(r);
    EXPECT_EQ(out.status, status_of(12, 4));
    EXPECT_EQ(out.message, "Time interval is zero or negative: " + std::to_string(interval));
    EXPECT_EQ(out.inflow_volume, -3.0) << "nothing is written";
    for (double q : out.outflow) EXPECT_EQ(q, -3.0);
  }
}

TEST(RouteKinematicWave, NoFlowToRoute) {
  // Zero inflow and lateral inflow: outflow 0 without testing the channel (a slope of 0 here).
  Reach r;
  r.slope = 0.0;
  r.inflow = std::vector<double>(9, 0.0);
  r.profile = {5.0};
  Result out = route(r);
  EXPECT_EQ(out.status, status_of(1, 2));
  EXPECT_EQ(out.message, "No flow to route in channel; outflow is zero.");
  for (double q : out.outflow) EXPECT_EQ(q, 0.0);
  EXPECT_EQ(out.peak, 0.0);
  EXPECT_EQ(out.time_of_peak, 0.0);
  EXPECT_EQ(out.outflow_volume, 0.0);
  EXPECT_EQ(out.initial_storage, 0.0);
  EXPECT_EQ(out.final_storage, 0.0);
  EXPECT_EQ(out.inflow_volume, 0.0);
  EXPECT_EQ(out.smallest, -3.0) << "not written";
  EXPECT_EQ(out.dx, -3.0);
  EXPECT_EQ(out.celerity, -3.0);
  EXPECT_EQ(out.end_profile, std::vector<double>{-3.0});

  // One ordinate: no inflow volume, and a lateral value below 1.0E-5 is no flow either.
  r.slope = 0.001;
  r.inflow = {50.0};
  r.lateral = {9.0E-6};
  out = route(r);
  EXPECT_EQ(out.status, status_of(1, 2));
  // A lateral value of at least 1.0E-5 on its own reaches the grid, which finds no flow over time.
  r.lateral = {2.0E-5};
  out = route(r);
  EXPECT_EQ(out.status, status_of(13, 4));
}

struct ChannelError {
  double slope, n;
  const char* shape;
  double width, side_slope, length;
  const char* message;
};

TEST(RouteKinematicWave, RejectedChannels) {
  const ChannelError cases[] = {
      {0.0, 0.035, "TRAP", 10.0, 2.0, 5000.0, "Channel slope is zero or negative: 0.0"},
      {0.001, -0.01, "TRAP", 10.0, 2.0, 5000.0, "Manning's n is zero or negative: -0.01"},
      {0.001, 0.035, "CIRC", 0.0, 2.0, 5000.0, "Channel diameter is zero or negative: 0.0"},
      {0.001, 0.035, "TRAP", 10.0, 2.0, 0.0, "Channel length is zero or negative: 0.0"},
      {0.001, 0.035, "TRAP", 10.0, 2.0, -20.0, "Channel length is zero or negative: -20."},
  };
  for (const auto& c : cases) {
    Reach r;
    r.slope = c.slope;
    r.n = c.n;
    r.shape = c.shape;
    r.width = c.width;
    r.side_slope = c.side_slope;
    r.length = c.length;
    r.inflow = flood_wave(13, 5.0, 30.0, 4.0);
    const Result out = route(r);
    EXPECT_EQ(out.status, status_of(15, 4)) << c.message;
    EXPECT_EQ(out.message, c.message);
    EXPECT_GT(out.inflow_volume, 0.0) << "written once the interval is valid";
    EXPECT_EQ(out.initial_storage, -3.0) << "written only once the grid exists";
    for (double q : out.outflow) EXPECT_EQ(q, -3.0);
  }
}

TEST(RouteKinematicWave, ProfileOfNoValues) {
  Reach r;
  r.inflow = flood_wave(13, 5.0, 30.0, 4.0);
  const Result out = route(r, 0);
  EXPECT_EQ(out.status, status_of(15, 4));
  EXPECT_EQ(out.message, "Number of initial-flow values is zero or negative: 0");
}

// A discharge below zero has no flow area: an error quoting the first such value, outputs untouched. The
// undefined value is negative too. A negative lateral inflow (a loss) is not a discharge and is accepted.
TEST(RouteKinematicWave, NegativeDischargeIsAnError) {
  const struct {
    std::vector<double> profile, inflow;
    const char* message;
  } cases[] = {
      {{-250.0}, {5.0, 8.0, 12.0, 8.0, 5.0}, "Initial-flow value is negative: -250."},
      {{4.0, -0.5, 3.0}, {5.0, 8.0, 12.0, 8.0, 5.0}, "Initial-flow value is negative: -0.5"},
      {{10.0}, {5.0, 8.0, -2.0, 8.0, -7.0}, "Inflow value is negative: -2."},
      {{10.0}, {5.0, UNDEFINED, 12.0, 8.0, 5.0}, "Inflow value is negative: -1.0000E+38"},
      {{UNDEFINED}, {-1.0, 8.0, 12.0, 8.0, 5.0}, "Initial-flow value is negative: -1.0000E+38"},
  };
  for (const auto& c : cases) {
    Reach r;
    r.profile = c.profile;
    r.profile_grid = c.profile.size() > 1;
    r.inflow = c.inflow;
    const Result out = route(r);
    EXPECT_EQ(out.status, status_of(16, 4)) << c.message;
    EXPECT_EQ(out.message, c.message);
    for (double q : out.outflow) EXPECT_EQ(q, -3.0);
    for (double q : out.end_profile) EXPECT_EQ(q, -3.0);
    EXPECT_EQ(out.inflow_volume, -3.0) << "nothing is written";
  }
  Reach r;
  r.inflow = flood_wave(13, 5.0, 30.0, 4.0);
  r.lateral = std::vector<double>(13, -1.0E-4);
  EXPECT_EQ(route(r).status & 7, 0) << "a lateral loss is not refused";
}

TEST(RouteKinematicWave, WorkArraysThatCannotBeAllocated) {
  // Three series arrays, two routing arrays, then the router's two node arrays.
  for (int request = 1; request <= 7; ++request) {
    Reach r;
    r.inflow = flood_wave(13, 5.0, 30.0, 4.0);
    testing::internal::CaptureStdout();
    scratch_fail_nth_request(request);
    const Result out = route(r);
    scratch_fail_nth_request(0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.status, status_of(11, 4)) << request;
    EXPECT_EQ(out.message, "Cannot allocate memory for dynamic arrays.");
    EXPECT_EQ(printed, request >= 6 ? " i = 1\n i = 2\n" : "") << request;
    for (double q : out.outflow) EXPECT_EQ(q, -3.0);
  }
}

TEST(RouteKinematicWave, GridsBeyondTheWorkLimitAreNotAllocated) {
  // A smallest number of distance steps far beyond any sensible grid: its time step is so short that the
  // work arrays are refused as memory that cannot be had, not requested from the system.
  Reach r;
  r.minimum_steps = 100000000;
  r.inflow = flood_wave(13, 5.0, 30.0, 4.0);
  const Result out = route(r);
  EXPECT_EQ(out.status, status_of(11, 4));
  EXPECT_EQ(out.message, "Cannot allocate memory for dynamic arrays.");
}

}  // namespace
}  // namespace quorvale
