// Muskingum-Cunge routing of eight-point and prismatic reaches: steady flow and zero storage change, volume
// balance, travel and attenuation of a flood peak, the chosen steps, the coefficients of small cells, the
// profile as routing grid, the shape code, undefined inflow, the time of the peak, and the failure exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hydraulics/hydraulics.hpp"
#include "hydraulics/section_formulas.hpp"
#include "routing/routing.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::EightPoint;
using test::Guarded;
using test::GuardedText;
using test::Trapezoid;

constexpr std::int32_t status_of(std::int32_t routine, std::int32_t message, std::int32_t severity) {
  return routine * 512 + message * 8 + severity;
}

constexpr double kUntouched = 123.456;

struct Routed {
  std::vector<double> outflow, end_profile;
  double routing_interval = kUntouched, distance_step = kUntouched, peak_outflow = kUntouched,
         peak_time = kUntouched, largest_celerity = kUntouched, start_storage = kUntouched,
         end_storage = kUntouched, inflow_volume = kUntouched, outflow_volume = kUntouched;
  std::int32_t status = -1;
  std::string message;
};

struct Inputs {
  std::int32_t interval = 15;
  double length = 20000.0;
  double slope = 0.0005;
  bool grid = false;
  std::vector<double> profile;
  std::vector<double> inflow;
  std::vector<double> lateral;  // empty: no lateral inflow
};

// A trapezoidal reach: bottom 20 m, side slopes 2, n 0.035.
struct Prism {
  std::string shape = "TRAPEZOID";
  double n = 0.035, width = 20.0, z = 2.0;
};

// The same trapezoid as an eight-point section, banks 8 m high.
EightPoint trapezoid_8point() {
  return test::trapezoid_section(20.0, 2.0, 8.0, {0.06, 0.035, 0.06});
}

template <class Call>
Routed run_with(const Inputs& in, Call call) {
  const std::size_t np = in.inflow.size(), nd = in.profile.size();
  Guarded<double> profile(nd), end_profile(nd, 44.0), inflow(np), lateral(np), outflow(np, 55.0);
  for (std::size_t k = 0; k < nd; ++k) profile[k] = in.profile[k];
  for (std::size_t t = 0; t < np; ++t) {
    inflow[t] = in.inflow[t];
    lateral[t] = in.lateral.empty() ? 0.0 : in.lateral[t];
  }
  GuardedText message(120, "caller's text");
  Routed r;
  call(in, std::span<const double>(profile.data(), nd), std::span<double>(end_profile.data(), nd),
       std::span<const double>(inflow.data(), np), std::span<const double>(lateral.data(), np),
       std::span<double>(outflow.data(), np), r, Text(message.data(), message.length()));
  EXPECT_TRUE(profile.guards_intact() && end_profile.guards_intact() && inflow.guards_intact() &&
              lateral.guards_intact() && outflow.guards_intact() && message.guards_intact());
  r.outflow = outflow.values();
  r.end_profile = end_profile.values();
  r.message = message.trimmed();
  return r;
}

Routed route_prism(const Inputs& in, const Prism& p = {}) {
  return run_with(in, [&](const Inputs& i, auto profile, auto end_profile, auto inflow, auto lateral,
                          auto outflow, Routed& r, Text message) {
    ROUTEMUSKINGUMCUNGEPRISM(i.interval, i.length, i.slope, p.n, p.shape, p.width, p.z, i.grid, profile,
                             end_profile, inflow, lateral, outflow, r.routing_interval, r.distance_step,
                             r.peak_outflow, r.peak_time, r.largest_celerity, r.start_storage, r.end_storage,
                             r.inflow_volume, r.outflow_volume, r.status, message);
  });
}

Routed route_8point(const Inputs& in, const EightPoint& s = trapezoid_8point()) {
  return run_with(in, [&](const Inputs& i, auto profile, auto end_profile, auto inflow, auto lateral,
                          auto outflow, Routed& r, Text message) {
    ROUTEMUSKINGUMCUNGE8POINT(i.interval, i.length, i.slope, s.x, s.y, s.n, i.grid, profile, end_profile,
                              inflow, lateral, outflow, r.routing_interval, r.distance_step, r.peak_outflow,
                              r.peak_time, r.largest_celerity, r.start_storage, r.end_storage,
                              r.inflow_volume, r.outflow_volume, r.status, message);
  });
}

std::vector<double> flood_wave(std::size_t n, double base, double peak, double time_to_peak) {
  std::vector<double> q(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / time_to_peak;
    q[i] = base + (peak - base) * std::pow(t, 3.0) * std::exp(3.0 * (1.0 - t));
  }
  return q;
}

// Celerity dQ/dA of the trapezoid at the normal depth of a flow.
double trapezoid_celerity(double q, double n, double slope) {
  const Trapezoid t{20.0, 2.0};
  const double y = test::trapezoid_normal_depth(t, n, slope, q);
  const double h = 1e-6 * y;
  return (t.flow(y + h, n, slope) - t.flow(y - h, n, slope)) / (t.area(y + h) - t.area(y - h));
}

enum class Kind { Prism, EightPoint };
const Kind kKinds[] = {Kind::Prism, Kind::EightPoint};

Routed route(Kind kind, const Inputs& in) {
  return kind == Kind::Prism ? route_prism(in) : route_8point(in);
}

// ---- Independent checks -------------------------------------------------------------------------------

// A steady inflow with a start profile at that flow stays steady, and the storage does not change: the end
// storage weighs both end nodes by one half, as the start storage weighs the end points of the profile.
TEST(RouteMuskingumCunge, SteadyFlowStaysSteadyWithNoStorageChange) {
  for (Kind kind : kKinds) {
    Inputs in;
    in.inflow.assign(96, 80.0);
    in.profile.assign(6, 80.0);
    const Routed r = route(kind, in);
    ASSERT_EQ(r.status, 0) << r.message;
    for (double q : r.outflow) EXPECT_NEAR(q, 80.0, 1e-9);
    for (double q : r.end_profile) EXPECT_NEAR(q, 80.0, 1e-9);
    const double area =
        Trapezoid{20.0, 2.0}.area(test::trapezoid_normal_depth({20.0, 2.0}, 0.035, 0.0005, 80.0));
    // Both storages are the reach length times the area at normal depth, to the depth iterations' tolerance.
    EXPECT_NEAR(r.start_storage, in.length * area, 0.01 * in.length * area);
    EXPECT_LT(std::fabs(r.end_storage - r.start_storage), 1e-3 * r.start_storage);
    // Inflow and outflow volumes agree; the steady inflow gives K = 0 and dt = min(L / c, 900 s).
    // The routing periods span the whole of the input that fits in whole routing steps.
    const double routed_span = std::floor(95.0 * 900.0 / r.routing_interval) * r.routing_interval;
    EXPECT_NEAR(r.inflow_volume, 80.0 * routed_span, 1e-9 * r.inflow_volume);
    EXPECT_NEAR(r.outflow_volume, r.inflow_volume, 1e-9 * r.inflow_volume);
    const double c = trapezoid_celerity(80.0, 0.035, 0.0005);
    EXPECT_NEAR(r.routing_interval, std::min(in.length / c, 900.0), 0.02 * r.routing_interval);
  }
}

// Inflow volume = outflow volume + storage change, as a relative residual. The variable-parameter method is
// not exactly conservative: its volume error vanishes for a nearly linear wave and grows with the wave's
// range of flows; a run that ends while the reach is still full shows the storage term at work.
TEST(RouteMuskingumCunge, BalancesVolume) {
  const struct {
    double peak;
    std::size_t periods;
    double residual;       // largest accepted
    double storage_share;  // smallest storage change as a share of the inflow volume
  } cases[] = {
      {22.0, 480, 1e-4, 0.0}, {100.0, 480, 0.005, 0.0}, {100.0, 60, 0.015, 0.2}, {40.0, 100, 0.005, 0.05}};
  for (Kind kind : kKinds) {
    for (const auto& c : cases) {
      Inputs in;
      in.length = 30000.0;
      in.inflow = flood_wave(c.periods, 20.0, c.peak, 40.0);
      in.profile.assign(4, 20.0);
      const Routed r = route(kind, in);
      ASSERT_EQ(r.status, 0) << r.message;
      const double change = r.end_storage - r.start_storage;
      EXPECT_LT(std::fabs(r.inflow_volume - r.outflow_volume - change) / r.inflow_volume, c.residual)
          << c.peak << " " << c.periods;
      if (c.storage_share > 0.0) {
        EXPECT_GE(change / r.inflow_volume, c.storage_share);
      }
      // Volumes of the hydrographs at the caller's interval agree with the routine's at its own interval.
      double in_volume = 0.0;
      for (std::size_t t = 1; t < in.inflow.size(); ++t)
        in_volume += 0.5 * (in.inflow[t] + in.inflow[t - 1]) * 900.0;
      EXPECT_NEAR(r.inflow_volume, in_volume, 1e-3 * in_volume);
    }
  }
}

// A large flood wave attenuates and its peak travels at about the reference celerity.
TEST(RouteMuskingumCunge, FloodPeakTravelsAndAttenuates) {
  for (Kind kind : kKinds) {
    Inputs in;
    in.length = 30000.0;
    in.inflow = flood_wave(480, 20.0, 400.0, 40.0);  // 5 days at 15 minutes, peak at 10 h
    in.profile.assign(4, 20.0);
    const Routed r = route(kind, in);
    ASSERT_EQ(r.status, 0) << r.message;
    const auto peak_in = std::max_element(in.inflow.begin(), in.inflow.end());
    const auto peak_out = std::max_element(r.outflow.begin(), r.outflow.end());
    EXPECT_LT(*peak_out, *peak_in);
    EXPECT_GT(*peak_out, 0.7 * *peak_in);
    const double lag =
        static_cast<double>((peak_out - r.outflow.begin()) - (peak_in - in.inflow.begin())) * 900.0;
    const double reference_celerity = trapezoid_celerity(20.0 + (400.0 - 20.0) / 2.0, 0.035, 0.0005);
    EXPECT_GT(lag, 0.6 * in.length / reference_celerity);
    EXPECT_LT(lag, 1.4 * in.length / reference_celerity);
    EXPECT_NEAR(r.peak_outflow, *peak_out, 0.02 * *peak_out);
    EXPECT_GE(r.largest_celerity, reference_celerity);
  }
}

// Lateral inflow along the reach enters the volumes and the outflow.
TEST(RouteMuskingumCunge, LateralInflowEntersTheBalance) {
  Inputs in;
  in.inflow.assign(200, 30.0);
  in.lateral.assign(200, 0.0);
  for (std::size_t t = 20; t < 80; ++t) in.lateral[t] = 0.002;  // 40 m3/s over 20 km
  in.profile.assign(3, 30.0);
  const Routed r = route_prism(in);
  ASSERT_EQ(r.status, 0);
  double in_volume = 0.0;
  for (std::size_t t = 1; t < 200; ++t) {
    in_volume +=
        0.5 * (in.inflow[t] + in.lateral[t] * in.length + in.inflow[t - 1] + in.lateral[t - 1] * in.length) *
        900.0;
  }
  EXPECT_NEAR(r.inflow_volume, in_volume, 1e-3 * in_volume);
  EXPECT_LT(std::fabs(r.inflow_volume - r.outflow_volume - (r.end_storage - r.start_storage)) / in_volume,
            0.005);
  EXPECT_GT(*std::max_element(r.outflow.begin(), r.outflow.end()), 60.0);
}

// Water fed along the reach only, steady: every cell then carries less than the reference flow, most of
// them far less, so that C + D < 1 and the negative-C2 guard acts in the upstream cells. The lateral
// inflow entered there must still reach the outlet: in steady state the outflow is I + qL L exactly, and
// the volumes balance. Cases: no upstream inflow, a small one, and a reach long enough for the 200-cell cap.
TEST(RouteMuskingumCunge, SteadyLateralInflowIsConservedWhereTheGuardActs) {
  const struct {
    double inflow, lateral, length;
  } cases[] = {{0.0, 0.005, 20000.0}, {1.0, 0.005, 20000.0}, {2.0, 0.0004, 250000.0}};
  for (Kind kind : kKinds) {
    for (const auto& c : cases) {
      Inputs in;
      in.length = c.length;
      in.inflow.assign(400, c.inflow);
      in.lateral.assign(400, c.lateral);
      // The steady profile: the inflow gaining the lateral inflow linearly along the reach.
      for (int k = 0; k < 11; ++k) in.profile.push_back(c.inflow + c.lateral * c.length * k / 10.0);
      const Routed r = route(kind, in);
      ASSERT_EQ(r.status, 0) << r.message;
      const double expected = c.inflow + c.lateral * c.length;
      for (std::size_t t = 0; t < r.outflow.size(); ++t)
        ASSERT_NEAR(r.outflow[t], expected, 1e-9 * expected) << c.inflow << " " << c.length << " t=" << t;
      EXPECT_NEAR(r.outflow_volume, r.inflow_volume, 1e-9 * r.inflow_volume);
    }
  }
}

// ---- Steps and grid -----------------------------------------------------------------------------------

// A reference flow of 0 gives no celerity from the depth routine: 0.15 m/s instead, so dt = L / 0.15. The
// distance step is c dt, limited for the trapezoid by (Qr / (T S c) + c dt) / 2 with T the bottom width;
// the eight-point section has no top width at zero flow and no limit.
TEST(RouteMuskingumCunge, ZeroReferenceFlowUsesTheDefaultCelerity) {
  Inputs in;
  in.length = 100.0;
  in.inflow.assign(10, 0.0);
  in.profile.assign(2, 0.0);
  const Routed prism = route_prism(in);
  EXPECT_EQ(prism.status, 0);
  EXPECT_DOUBLE_EQ(prism.routing_interval, 100.0 / 0.15);
  EXPECT_DOUBLE_EQ(prism.distance_step, 50.0);
  const Routed eight = route_8point(in);
  EXPECT_EQ(eight.status, 0);
  EXPECT_DOUBLE_EQ(eight.routing_interval, 100.0 / 0.15);
  EXPECT_DOUBLE_EQ(eight.distance_step, 100.0);
  for (double q : prism.outflow) EXPECT_EQ(q, 0.0);
  EXPECT_EQ(prism.peak_outflow, 0.0);
  EXPECT_EQ(prism.peak_time, 0.0) << "no positive routed ordinate";
}

// The reference flow is halfway between the smallest and largest inflow: 0 and 200 give 100, and the
// time step is the travel time of the reach at that flow's celerity (below the input interval and the
// rising time, 24 rises x 900 s / 20). The celerity at 95 (a reference 5 % lower) would give a step
// 1.5 % longer; the depth iteration is far closer than that.
TEST(RouteMuskingumCunge, ReferenceFlowSetsTheTimeStep) {
  Inputs in;
  in.length = 1000.0;
  for (int t = 0; t <= 24; ++t) in.inflow.push_back(200.0 * t / 24.0);
  for (int t = 23; t >= 0; --t) in.inflow.push_back(200.0 * t / 24.0);
  in.profile.assign(2, 0.0);
  const Routed r = route_prism(in);
  ASSERT_EQ(r.status & 7, 0) << r.message;
  const double c = trapezoid_celerity(100.0, 0.035, 0.0005);
  ASSERT_LT(in.length / c, 900.0);
  EXPECT_NEAR(r.routing_interval, in.length / c, 0.003 * in.length / c);
  const double c_lower = trapezoid_celerity(95.0, 0.035, 0.0005);
  EXPECT_GT(in.length / c_lower - in.length / c, 0.01 * in.length / c);
}

// No ordinates: nothing to route and nothing written outside the empty arrays (the guards); no volume
// passes and the reach ends as it started. (With no inflow the reference flow has no value to start from;
// whatever its depth computation reports, it is not an error.)
TEST(RouteMuskingumCunge, NoOrdinatesRouteNothing) {
  for (Kind kind : kKinds) {
    Inputs in;
    in.profile = {30.0, 40.0, 50.0};
    const Routed r = route(kind, in);
    EXPECT_LT(r.status & 7, 4) << r.message;
    EXPECT_EQ(r.inflow_volume, 0.0);
    EXPECT_EQ(r.outflow_volume, 0.0);
    EXPECT_GT(r.start_storage, 0.0);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(r.end_profile[k], in.profile[k], 1e-9) << k;
  }
}

// The rising time shortens the step: K new maxima give dt = min(K dti / 20, L / c, dti).
TEST(RouteMuskingumCunge, RisingTimeLimitsTheTimeStep) {
  Inputs in;
  in.length = 200000.0;
  in.inflow = {10, 20, 30, 40, 50, 60, 50, 40, 30, 20, 10, 10};  // 5 rises
  in.profile.assign(2, 10.0);
  const Routed r = route_prism(in);
  EXPECT_EQ(r.status, 0);
  EXPECT_DOUBLE_EQ(r.routing_interval, 5.0 * 900.0 / 20.0);
}

TEST(RouteMuskingumCunge, ProfilePointsAsTheRoutingGrid) {
  for (Kind kind : kKinds) {
    for (std::size_t points : {11u, 2u, 1u}) {
      Inputs in;
      in.grid = true;
      in.inflow = flood_wave(100, 20.0, 150.0, 20.0);
      in.profile.assign(points, 20.0);
      const Routed r = route(kind, in);
      EXPECT_EQ(r.status, 0);
      const double sub_reaches = points > 1 ? static_cast<double>(points - 1) : 1.0;
      EXPECT_DOUBLE_EQ(r.distance_step, in.length / sub_reaches) << points;
      EXPECT_EQ(r.end_profile.back(), r.outflow.back()) << "the last node is the routed outflow";
    }
  }
}

// With the grid taken from 11 profile points the end profile is the node flows themselves: node 1 holds
// the last inflow, the last node the last routed outflow, and a rise of the inflow shows part-way down.
TEST(RouteMuskingumCunge, EndProfileIsTheNodeFlows) {
  Inputs in;
  in.grid = true;
  in.inflow.assign(40, 50.0);
  in.profile = {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
  const Routed steady = route_prism(in);
  for (double q : steady.end_profile) EXPECT_NEAR(q, 50.0, 1e-9);
  in.inflow.assign(8, 100.0);
  in.inflow[0] = 50.0;
  const Routed raised = route_prism(in);
  ASSERT_EQ(raised.status, 0);
  EXPECT_NEAR(raised.end_profile.front(), 100.0, 1e-9);
  EXPECT_EQ(raised.end_profile.back(), raised.outflow.back());
  for (double q : raised.end_profile) {
    EXPECT_GT(q, 49.0);
    EXPECT_LT(q, 101.0);
  }
  EXPECT_LT(raised.end_profile.back(), 90.0) << "two hours are not enough to raise the whole reach";
}

// A reach far longer than the distance step asks for more than 200 sub-reaches: 200, and dx = L / 200.
TEST(RouteMuskingumCunge, AtMostTwoHundredSubReaches) {
  Inputs in;
  in.length = 5.0e6;
  in.interval = 60;
  in.inflow.assign(8, 40.0);
  in.profile.assign(2, 40.0);
  for (Kind kind : kKinds) {
    const Routed r = route(kind, in);
    EXPECT_EQ(r.status, 0);
    EXPECT_DOUBLE_EQ(r.distance_step, in.length / 200.0);
  }
}

// Cells whose reference flow is at most 0.01 take C = D = 1, so C1 = C2 = C3 = 1/3 and C4 = 2/3, without a
// depth computation. On a very long reach with a falling inflow dt is the input interval (no resampling),
// and one sub-reach gives O(t) = (Qo(1) + I(t) + O(t-1)) / 3, Qo(1) the upstream node's flow at the period
// before (the first profile flow, then the inflow), starting from the last profile flow.
TEST(RouteMuskingumCunge, SmallCellsUseEqualCoefficients) {
  Inputs in;
  in.length = 1.0e6;
  in.grid = true;
  in.inflow = {0.009, 0.006, 0.003, 0.0, 0.006};
  in.profile = {0.002, 0.003};
  const Routed r = route_prism(in);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.routing_interval, 900.0);
  std::vector<double> expected = {0.003};
  double upstream = 0.002;
  for (std::size_t t = 1; t < 5; ++t) {
    expected.push_back((upstream + in.inflow[t] + expected.back()) / 3.0);
    upstream = in.inflow[t];
  }
  for (std::size_t t = 0; t < 5; ++t) EXPECT_NEAR(r.outflow[t], expected[t], 1e-15) << t;
}

// ---- Shape code ---------------------------------------------------------------------------------------

// "CIRC" as the first four characters selects the conduit, which ignores the side slope; anything else is
// a trapezoid, and a negative side slope is then rejected by its depth routine.
TEST(RouteMuskingumCunge, ShapeCodeSelectsTheSection) {
  const struct {
    const char* shape;
    bool circular;
  } cases[] = {{"CIRC", true}, {"CIRCULAR", true}, {"CIRC PIPE", true}, {"circ", false},
               {"CIR", false}, {"", false},        {"XCIRC", false},    {"Circ", false}};
  Inputs in;
  in.inflow = flood_wave(50, 0.5, 3.0, 10.0);
  in.profile.assign(3, 0.5);
  for (const auto& c : cases) {
    Prism p;
    p.shape = c.shape;
    p.width = 2.0;
    p.n = 0.013;
    p.z = -1.0;
    const Routed r = route_prism(in, p);
    if (c.circular) {
      EXPECT_EQ(r.status, 0) << c.shape << ": " << r.message;
    } else {
      EXPECT_EQ(r.status, status_of(16, 12, 4)) << c.shape;
      EXPECT_EQ(r.message, "Channel side slope is negative: -1.") << c.shape;
    }
  }
}

// A rectangle without width holds no flow: the depth routine's message 14 stops the routing as an error,
// instead of a warning with zero storages and inflow volume lost.
TEST(RouteMuskingumCunge, ARectangleWithoutWidthIsAnError) {
  Inputs in;
  in.inflow = flood_wave(50, 100.0, 500.0, 10.0);
  in.profile.assign(3, 100.0);
  Prism p;
  p.width = 0.0;
  p.z = 0.0;
  const Routed r = route_prism(in, p);
  EXPECT_EQ(r.status, status_of(16, 14, 4));
  EXPECT_EQ(r.message, "Rectangular channel bottom width is zero or negative: 0.0");
}

// A conduit whose reference flow fills more than 0.65 D^2 routes with the depth routine's warning.
TEST(RouteMuskingumCunge, ReferenceDepthWarningIsKept) {
  Inputs in;
  in.inflow = flood_wave(50, 1.0, 8.0, 10.0);
  in.profile.assign(2, 1.0);
  Prism p;
  p.shape = "CIRC";
  p.width = 1.0;
  p.n = 0.013;
  const Routed r = route_prism(in, p);
  EXPECT_EQ(r.status, status_of(16, 2, 2));
  EXPECT_EQ(
      r.message,
      "Flow area is greater than 0.65 * diameter-squared.\nDepth and top width are assumed to be constant.");
  for (double q : r.outflow) EXPECT_NE(q, UNDEFINED);
}

// ---- Undefined values and the time of the peak --------------------------------------------------------

// An undefined inflow ordinate makes the routed outflow undefined from that period on; at the caller's
// interval the two ordinates before it may be undefined too, as each linear resampling (to the routing
// interval and back) reaches the neighbouring ordinate.
TEST(RouteMuskingumCunge, UndefinedInflowStaysUndefined) {
  for (Kind kind : kKinds) {
    Inputs in;
    in.inflow = flood_wave(60, 20.0, 150.0, 15.0);
    in.inflow[30] = UNDEFINED;
    in.profile.assign(3, 20.0);
    const Routed r = route(kind, in);
    EXPECT_EQ(r.status, 0);
    for (std::size_t t = 0; t < 28; ++t) EXPECT_NE(r.outflow[t], UNDEFINED) << t;
    for (std::size_t t = 30; t < 60; ++t) EXPECT_EQ(r.outflow[t], UNDEFINED) << t;
    EXPECT_EQ(r.end_profile.back(), UNDEFINED);
  }
}

// The time of the peak is counted at the routing interval: a whole number of routing steps, within one
// input interval of the peak of the outflow at the caller's interval.
TEST(RouteMuskingumCunge, TimeOfPeakAtTheRoutingInterval) {
  Inputs in;
  in.length = 7000.0;
  in.inflow = flood_wave(120, 10.0, 300.0, 12.0);
  in.profile.assign(2, 10.0);
  const Routed r = route_prism(in);
  ASSERT_EQ(r.status, 0);
  ASSERT_LT(r.routing_interval, 900.0);
  const double steps = r.peak_time * 60.0 / r.routing_interval;
  EXPECT_NEAR(steps, std::round(steps), 1e-6);
  const auto peak = std::max_element(r.outflow.begin(), r.outflow.end());
  EXPECT_NEAR(r.peak_time, static_cast<double>(peak - r.outflow.begin()) * 15.0, 15.0);
}

// ---- Failure exits ------------------------------------------------------------------------------------

// A section the depth routine rejects: outflow, volumes and end storage undefined, nothing else written,
// the depth routine's message under this routine's number.
TEST(RouteMuskingumCunge, RejectedSection) {
  Inputs in;
  in.inflow = flood_wave(20, 10.0, 50.0, 5.0);
  in.profile.assign(3, 10.0);
  EightPoint s = trapezoid_8point();
  s.n[1] = 0.0;
  const Routed r = route_8point(in, s);
  EXPECT_EQ(r.status, status_of(15, 11, 4));
  EXPECT_EQ(r.message, "Manning's n is zero or negative: 0.0");
  for (double q : r.outflow) EXPECT_EQ(q, UNDEFINED);
  EXPECT_EQ(r.inflow_volume, UNDEFINED);
  EXPECT_EQ(r.outflow_volume, UNDEFINED);
  EXPECT_EQ(r.end_storage, UNDEFINED);
  for (double v : {r.routing_interval, r.distance_step, r.peak_outflow, r.peak_time, r.largest_celerity,
                   r.start_storage}) {
    EXPECT_EQ(v, kUntouched);
  }
  EXPECT_EQ(r.end_profile, std::vector<double>(3, 44.0));

  in.slope = 0.0;
  const Routed flat = route_prism(in);
  EXPECT_EQ(flat.status, status_of(16, 13, 4));
  EXPECT_EQ(flat.message, "Channel slope is zero or negative: 0.0");
}

// Every work array in turn fails to be obtained: the failure exit with its own message; the steps chosen
// before the failure stay written.
TEST(RouteMuskingumCunge, FailedWorkArrays) {
  Inputs in;
  in.inflow = flood_wave(40, 10.0, 80.0, 8.0);
  in.profile.assign(3, 10.0);
  for (int failing = 1; failing <= 5; ++failing) {
    scratch_fail_nth_request(failing);
    const Routed r = route_prism(in);
    scratch_fail_nth_request(0);
    EXPECT_EQ(r.status, status_of(16, 11, 4)) << failing;
    EXPECT_EQ(r.message, "Cannot allocate memory for dynamic arrays");
    for (double q : r.outflow) EXPECT_EQ(q, UNDEFINED);
    EXPECT_EQ(r.inflow_volume, UNDEFINED);
    EXPECT_EQ(r.outflow_volume, UNDEFINED);
    EXPECT_EQ(r.end_storage, UNDEFINED);
    EXPECT_NE(r.routing_interval, kUntouched);
    EXPECT_NE(r.distance_step, kUntouched);
    // The start storage is computed between the hydrograph arrays (requests 1 to 3) and the node arrays.
    EXPECT_EQ(r.start_storage == kUntouched, failing <= 3) << failing;
  }
}

// A routing step so fine that the work arrays would need more than 2^24 periods is refused as work arrays
// that cannot be obtained, instead of allocating gigabytes.
TEST(RouteMuskingumCunge, RoutingStepTooFineForTheWorkArrays) {
  Inputs in;
  in.inflow = flood_wave(20, 10.0, 50.0, 5.0);
  in.profile.assign(2, 10.0);
  // A reach of 0.1 mm: the time step L / c is of the order of 1e-4 s, so 19 intervals of 15 minutes need
  // some 1e8 routing periods.
  in.length = 1.0e-4;
  for (int section = 0; section < 2; ++section) {
    const Routed r = section == 0 ? route_prism(in) : route_8point(in);
    EXPECT_EQ(r.status, status_of(section == 0 ? 16 : 15, 11, 4));
    EXPECT_EQ(r.message, "Cannot allocate memory for dynamic arrays");
    for (double q : r.outflow) EXPECT_EQ(q, UNDEFINED);
  }
}

// A reach or an interval of no length leaves no count of routing periods: reported with its own message
// and undefined results, never a division by zero.
TEST(RouteMuskingumCunge, NoLengthOrNoInterval) {
  Inputs in;
  in.inflow = flood_wave(20, 10.0, 50.0, 5.0);
  in.profile.assign(2, 10.0);
  struct {
    double length;
    std::int32_t interval;
    const char* message;
  } cases[] = {
      {0.0, 15, "Invalid Muskingum-Cunge reach: length = 0.0, interval = 15 minutes"},
      {-5.0, 15, "Invalid Muskingum-Cunge reach: length = -5., interval = 15 minutes"},
      {1000.0, 0, "Invalid Muskingum-Cunge reach: length = 1000., interval = 0 minutes"},
  };
  for (const auto& c : cases) {
    in.length = c.length;
    in.interval = c.interval;
    for (int section = 0; section < 2; ++section) {
      const Routed r = section == 0 ? route_prism(in) : route_8point(in);
      EXPECT_EQ(r.status, status_of(section == 0 ? 16 : 15, 14, 4)) << c.message;
      EXPECT_EQ(r.message, c.message);
      for (double q : r.outflow) EXPECT_EQ(q, UNDEFINED);
      EXPECT_EQ(r.inflow_volume, UNDEFINED);
      EXPECT_EQ(r.end_storage, UNDEFINED);
    }
  }
}

// ---- Through the calling convention of the library's boundary ----------------------------------------

// The two routers in the form every routine of the library has at its boundary (all arguments by
// reference, a text as its characters and a length, a logical whose lowest bit is the truth), as the
// collectors reach them: 26 and 28 argument words.
void muskingum_cunge_8point_entry(const int32_t* interval, const double* length, const double* slope,
                                  const double* stations, const double* elevations, const double* n,
                                  const int32_t* points, const int32_t* grid, const double* start_profile,
                                  double* end_profile, const int32_t* periods, const double* inflow,
                                  const double* lateral, double* outflow, double* dt, double* dx,
                                  double* peak, double* peak_time, double* celerity, double* start_storage,
                                  double* end_storage, double* inflow_volume, double* outflow_volume,
                                  int32_t* status, char* message, int32_t message_length) {
  ROUTEMUSKINGUMCUNGE8POINT(*interval, *length, *slope, std::span<const double, 8>(stations, 8),
                            std::span<const double, 8>(elevations, 8), std::span<const double, 3>(n, 3),
                            (*grid & 1) != 0, caller_array(start_profile, *points),
                            caller_array(end_profile, *points), caller_array(inflow, *periods),
                            caller_array(lateral, *periods), caller_array(outflow, *periods), *dt, *dx, *peak,
                            *peak_time, *celerity, *start_storage, *end_storage, *inflow_volume,
                            *outflow_volume, *status, Text(message, message_length));
}

void muskingum_cunge_prism_entry(const int32_t* interval, const double* length, const double* slope,
                                 const double* n, char* shape, int32_t shape_length, const double* width,
                                 const double* z, const int32_t* points, const int32_t* grid,
                                 const double* start_profile, double* end_profile, const int32_t* periods,
                                 const double* inflow, const double* lateral, double* outflow, double* dt,
                                 double* dx, double* peak, double* peak_time, double* celerity,
                                 double* start_storage, double* end_storage, double* inflow_volume,
                                 double* outflow_volume, int32_t* status, char* message,
                                 int32_t message_length) {
  ROUTEMUSKINGUMCUNGEPRISM(*interval, *length, *slope, *n, Text(shape, shape_length).view(), *width, *z,
                           (*grid & 1) != 0, caller_array(start_profile, *points),
                           caller_array(end_profile, *points), caller_array(inflow, *periods),
                           caller_array(lateral, *periods), caller_array(outflow, *periods), *dt, *dx, *peak,
                           *peak_time, *celerity, *start_storage, *end_storage, *inflow_volume,
                           *outflow_volume, *status, Text(message, message_length));
}

struct EntryRun {
  std::int32_t status = -1;
  double dx = 0.0;
  std::vector<double> outflow;
};

EntryRun prism_entry(const char* shape, std::int32_t shape_length, std::int32_t grid, std::int32_t points,
                     std::int32_t periods) {
  const std::vector<double> wave = flood_wave(40, 0.5, 3.0, 8.0);
  Guarded<double> profile(points > 0 ? points : 0, 0.5), end_profile(points > 0 ? points : 0),
      inflow(periods > 0 ? periods : 0), lateral(periods > 0 ? periods : 0, 0.0),
      outflow(periods > 0 ? periods : 0);
  for (std::int32_t t = 0; t < periods; ++t)
    inflow[static_cast<std::size_t>(t)] = wave[static_cast<std::size_t>(t)];
  std::string code(shape);
  const std::int32_t interval = 15;
  const double length = 10000.0, slope = 0.0005, n = 0.013, width = 2.0, z = -1.0;
  double dt, dx, peak, peak_time, celerity, s0, s1, vi, vo;
  GuardedText message(100);
  EntryRun r;
  muskingum_cunge_prism_entry(&interval, &length, &slope, &n, code.data(), shape_length, &width, &z, &points,
                              &grid, profile.data(), end_profile.data(), &periods, inflow.data(),
                              lateral.data(), outflow.data(), &dt, &dx, &peak, &peak_time, &celerity, &s0,
                              &s1, &vi, &vo, &r.status, message.data(), message.length());
  EXPECT_TRUE(profile.guards_intact() && end_profile.guards_intact() && inflow.guards_intact() &&
              lateral.guards_intact() && outflow.guards_intact() && message.guards_intact());
  r.dx = dx;
  r.outflow = outflow.values();
  return r;
}

// The shape code is read within its stated length ("CIRCULAR" cut to 3 characters is a trapezoid, whose
// negative side slope is then rejected) and the logical by its lowest bit.
TEST(RouteMuskingumCunge, ThroughTheBoundaryConvention) {
  EXPECT_EQ(prism_entry("CIRCULAR", 8, 0, 3, 40).status, 0);
  EXPECT_EQ(prism_entry("CIRCULAR", 4, 0, 3, 40).status, 0);
  EXPECT_EQ(prism_entry("CIRCULAR", 3, 0, 3, 40).status, status_of(16, 12, 4));
  EXPECT_EQ(prism_entry("CIRC", 0, 0, 3, 40).status, status_of(16, 12, 4));
  EXPECT_DOUBLE_EQ(prism_entry("CIRC", 4, 3, 5, 40).dx, 10000.0 / 4.0) << "logical 3: true";
  EXPECT_NE(prism_entry("CIRC", 4, 2, 5, 40).dx, 10000.0 / 4.0) << "logical 2: false";
  // Counts below one read and write nothing.
  const EntryRun empty = prism_entry("CIRC", 4, 0, 0, 0);
  EXPECT_TRUE(empty.outflow.empty());
  EXPECT_EQ(prism_entry("CIRC", 4, 1, -3, 40).status, 0);

  const EightPoint s = trapezoid_8point();
  const std::int32_t interval = 15, points = 2, grid = 1, periods = 40;
  const double length = 10000.0, slope = 0.0005;
  const std::vector<double> wave = flood_wave(40, 5.0, 30.0, 8.0);
  std::vector<double> profile(2, 5.0), end_profile(2), lateral(40, 0.0), outflow(40);
  double dt, dx, peak, peak_time, celerity, s0, s1, vi, vo;
  std::int32_t status = -1;
  char message[80];
  muskingum_cunge_8point_entry(&interval, &length, &slope, s.x.data(), s.y.data(), s.n.data(), &points, &grid,
                               profile.data(), end_profile.data(), &periods, wave.data(), lateral.data(),
                               outflow.data(), &dt, &dx, &peak, &peak_time, &celerity, &s0, &s1, &vi, &vo,
                               &status, message, 80);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dx, length);
  EXPECT_EQ(end_profile[1], outflow.back());
}

}  // namespace
}  // namespace quorvale
