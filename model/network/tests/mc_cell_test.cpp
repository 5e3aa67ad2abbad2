// The one-cell-per-reach Muskingum-Cunge method: steady flow, the rating table against Manning's formula,
// a small wave against the linear diffusion-wave (Hayami) solution, the library's Muskingum-Cunge on the
// same reaches, mass balance per reach, and exact restarts of the router (both restartable methods).
#include "mc_cell.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>

#include "frame/frame.hpp"
#include "network.hpp"
#include "routing/routing.hpp"
#include "state_io.hpp"
#include "synthetic.hpp"

namespace net = quorvale::model::network;
namespace cell = quorvale::model::network::cell;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

net::ReachRecord prism(std::string id, std::string down, double length, double slope = 5e-4) {
  net::ReachRecord r;
  r.id = std::move(id);
  r.downstream = std::move(down);
  r.length = length;
  r.slope = slope;
  r.mannings_n = 0.035;
  r.bottom_width = 20.0;
  r.side_slope = 2.0;
  r.k_hours = 0.5;
  r.x = 0.2;
  r.sub_reaches = 2;
  return r;
}

// Manning's flow, celerity dQ/dA and top width of the trapezoid at depth y, written out here.
struct Trapezoid {
  double b, z, n, s;
  double flow(double y) const {
    const double a = (b + z * y) * y, p = b + 2.0 * y * std::sqrt(1.0 + z * z);
    return std::sqrt(s) / n * a * std::pow(a / p, 2.0 / 3.0);
  }
  double depth(double q) const {
    double lo = 0.0, hi = 100.0;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (flow(mid) < q ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }
  double celerity(double q) const {
    const double y = depth(q), h = 1e-5 * y;
    const double t = b + 2.0 * z * y;
    return (flow(y + h) - flow(y - h)) / (2.0 * h * t);
  }
  double top(double q) const { return b + 2.0 * z * depth(q); }
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<double> route_all(const net::Network& network, const std::vector<double>& lateral,
                              const net::RouteOptions& o, std::size_t first = 0) {
  // lateral is reach-major over its own length; the run reads it from `first` on.
  const std::size_t all = lateral.size() / network.size();
  std::vector<double> shifted(network.size() * o.steps);
  for (std::size_t r = 0; r < network.size(); ++r)
    std::copy_n(lateral.begin() + static_cast<std::ptrdiff_t>(r * all + first), o.steps,
                shifted.begin() + static_cast<std::ptrdiff_t>(r * o.steps));
  std::vector<double> out(network.size() * o.steps, -7.0);
  net::ArrayLateral source(shifted, o.steps);
  net::ArraySink sink(out, o.steps);
  net::route(network, source, sink, o);
  return out;
}

}  // namespace

// Steady lateral inflow into every reach of a tree: each outflow is the inflow above it, at every step.
TEST(CellMethod, SteadyFlowIsExact) {
  const std::vector<net::ReachRecord> tree{prism("A", "", 3000), prism("B", "A", 800), prism("C", "A", 40000),
                                           prism("D", "B", 2000), prism("E", "B", 150)};
  const auto network = net::Network::build(tree, net::Method::muskingum_cunge_cell);
  const std::size_t steps = 100;
  std::vector<double> lateral(network.size() * steps);
  const double q[] = {3.0, 0.5, 40.0, 1e-4, 7.0};
  for (std::size_t r = 0; r < network.size(); ++r)
    for (std::size_t t = 0; t < steps; ++t) lateral[r * steps + t] = q[r];
  net::RouteOptions o;
  o.method = net::Method::muskingum_cunge_cell;
  o.interval_minutes = 15;
  o.steps = steps;
  const auto routed = route_all(network, lateral, o);
  const std::map<std::string, double> above{
      {"A", 3.0 + 0.5 + 40.0 + 1e-4 + 7.0}, {"B", 0.5 + 1e-4 + 7.0}, {"C", 40.0}, {"D", 1e-4}, {"E", 7.0}};
  for (std::size_t r = 0; r < network.size(); ++r)
    for (std::size_t t = 0; t < steps; ++t)
      ASSERT_NEAR(routed[r * steps + t], above.at(network.reach(r).id), 1e-13 * above.at(network.reach(r).id))
          << network.reach(r).id << " step " << t;
}

// The rating table's C and D against Manning's formula evaluated here, over sections, side slopes between
// the table's rows and flows over eight orders of magnitude: within 5e-4 relative (the worst at side
// slopes below 1). Above bankfull the
// compound channel is used (C and D differ from the plain trapezoid's).
TEST(CellMethod, RatingTableMatchesManning) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  double worst = 0.0;
  for (int k = 0; k < 300; ++k) {
    auto r = prism("r", "", 500.0 + 9000.0 * u(rng), std::pow(10.0, -4.0 + 2.0 * u(rng)));
    r.bottom_width = 1.0 + 80.0 * u(rng);
    r.side_slope = 0.3 + 4.0 * u(rng);
    r.mannings_n = 0.02 + 0.06 * u(rng);
    const auto c = cell::make_cell_reach(r, 5);
    const Trapezoid t{r.bottom_width, r.side_slope, r.mannings_n, r.slope};
    const double q = std::pow(10.0, -3.0 + 7.0 * u(rng));
    double courant, reynolds;
    cell::courant_reynolds(c, q, courant, reynolds);
    const double ce = t.celerity(q);
    const double courant_manning = ce * 300.0 / r.length;
    const double reynolds_manning = q / (t.top(q) * r.slope * ce * r.length);
    const double e1 = std::fabs(courant / courant_manning - 1.0),
                 e2 = std::fabs(reynolds / reynolds_manning - 1.0);
    worst = std::max({worst, e1, e2});
  }
  EXPECT_LT(worst, 5e-4);
  // Compound channel: bankfull where the 20 m bottom on sides of 2 reaches 40 m (5 m deep); above it a
  // floodplain of 120 m. The celerity drops as the water spreads onto the floodplain.
  auto r = prism("r", "", 3000);
  r.top_width = 40.0;
  r.floodplain_n = 0.08;
  const auto c = cell::make_cell_reach(r, 5);
  const Trapezoid t{20.0, 2.0, 0.035, 5e-4};
  const double q_bankfull = t.flow(5.0);
  EXPECT_NEAR(c.bankfull_flow, q_bankfull, 1e-9 * q_bankfull);
  double below_c, below_d, above_c, above_d;
  cell::courant_reynolds(c, 0.999 * q_bankfull, below_c, below_d);
  cell::courant_reynolds(c, 1.2 * q_bankfull, above_c, above_d);
  EXPECT_LT(above_c, below_c);
  // Above bankfull, by hand: 5.1 m main channel of 40 m top above 5 m depth, plain of 80 m wide.
  const double h = 0.5, am = (20.0 + 2.0 * 5.0) * 5.0 + 40.0 * h, pm = 20.0 + 2.0 * 5.0 * std::sqrt(5.0);
  const double af = 80.0 * h, pf = 80.0 + 2.0 * h;
  const double q = std::sqrt(5e-4) *
                   (am * std::pow(am / pm, 2.0 / 3.0) / 0.035 + af * std::pow(af / pf, 2.0 / 3.0) / 0.08);
  double qc, qd;
  cell::courant_reynolds_exact(c, q, qc, qd);
  const double dq = 1e-6;
  const double am2 = am + 40.0 * dq, af2 = 80.0 * (h + dq), pf2 = 80.0 + 2.0 * (h + dq);
  const double q2 = std::sqrt(5e-4) * (am2 * std::pow(am2 / pm, 2.0 / 3.0) / 0.035 +
                                       af2 * std::pow(af2 / pf2, 2.0 / 3.0) / 0.08);
  const double celerity = (q2 - q) / dq / 120.0;
  EXPECT_NEAR(qc, celerity * 300.0 / 3000.0, 1e-5 * qc);
  EXPECT_NEAR(qd, q / (120.0 * 5e-4 * celerity * 3000.0), 1e-5 * qd);
}

// A long prismatic channel (40 reaches of 2 km), base flow 50 m3/s and a small wave of 5 m3/s entering
// upstream, against the linear diffusion-wave solution at the base flow (celerity c0 = dQ/dA, diffusivity
// Q0 / (2 T0 S)), computed here by convolution with its impulse response
// x / (2 sqrt(pi D t^3)) exp(-(x - c0 t)^2 / (4 D t)). Tolerances: the peak's attenuation within 10 %
// of the analytic one (measured: 3.12 against 3.28 m3/s), its travel time within one interval, the
// outlet's hydrograph within 4 % of the wave's height at every step (measured 3.1 %).
TEST(CellMethod, SmallWaveFollowsTheDiffusionWave) {
  const std::size_t reaches = 40, steps = 480;
  const double length = 2000.0, q0 = 50.0, height = 5.0, dt = 600.0;
  const Trapezoid t{20.0, 2.0, 0.035, 5e-4};
  auto wave = [&](double time) {
    const double tp = 3.0 * 3600.0, w = 3600.0;
    return height * std::exp(-0.5 * std::pow((time - tp) / w, 2.0));
  };
  std::vector<double> flow(steps), lateral(steps, 0.0), out(steps);
  for (std::size_t i = 0; i < steps; ++i) flow[i] = q0 + wave(static_cast<double>(i) * dt);
  const auto c = cell::make_cell_reach(prism("r", "", length), 10);
  for (std::size_t r = 0; r < reaches; ++r) {
    std::array<double, cell::kStateValues> state{q0, kNaN, kNaN, kNaN};
    cell::route_cell(c, flow, lateral, out, state);
    flow = out;
  }
  const double c0 = t.celerity(q0), diffusivity = q0 / (2.0 * t.top(q0) * 5e-4), x = reaches * length;
  std::vector<double> exact(steps);
  const double dtau = 10.0;
  for (std::size_t i = 0; i < steps; ++i) {
    const double time = static_cast<double>(i) * dt;
    double sum = 0.0;
    for (double s = dtau; s < time; s += dtau) {
      const double kernel = x / (2.0 * std::sqrt(kPi * diffusivity * s * s * s)) *
                            std::exp(-std::pow(x - c0 * s, 2.0) / (4.0 * diffusivity * s));
      sum += kernel * wave(time - s) * dtau;
    }
    exact[i] = q0 + sum;
  }
  const auto peak = std::max_element(flow.begin(), flow.end()) - flow.begin();
  const auto peak_exact = std::max_element(exact.begin(), exact.end()) - exact.begin();
  const double attenuation = height - (flow[peak] - q0),
               attenuation_exact = height - (exact[peak_exact] - q0);
  EXPECT_GT(attenuation_exact, 0.1 * height) << "the case must attenuate to test anything";
  EXPECT_NEAR(attenuation, attenuation_exact, 0.1 * attenuation_exact);
  EXPECT_LE(std::abs(peak - peak_exact), 1) << peak << " " << peak_exact;
  for (std::size_t i = 0; i < steps; ++i) ASSERT_NEAR(flow[i], exact[i], 0.04 * height) << i;
}

// The library's ROUTEMUSKINGUMCUNGEPRISM through the router, on the same reaches and inflow: outlet peak
// within 10 %, time of peak within three intervals, volume within 2.5 % (measured: peak 93.2 against
// 86.4 m3/s, two intervals earlier, volume 2.0 % more; the lateral volume lies between the two: neither
// variable-parameter scheme conserves volume exactly over a run, see docs/network-routing.md).
TEST(CellMethod, AgreesWithTheLibraryMuskingumCunge) {
  std::vector<net::ReachRecord> chain;
  const std::size_t n = 12;
  for (std::size_t i = 0; i < n; ++i)
    chain.push_back(prism("c" + std::to_string(i), i + 1 < n ? "c" + std::to_string(i + 1) : "",
                          1500.0 + 400.0 * (i % 3)));
  const std::size_t steps = 288;
  std::vector<double> lateral(n * steps);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t t = 0; t < steps; ++t) {
      const double s = static_cast<double>(t) / 36.0;
      lateral[r * steps + t] =
          (r == 0 ? 20.0 : 0.5) * (1.0 + (r == 0 ? 4.0 : 1.0) * std::pow(s, 3.0) * std::exp(3.0 * (1.0 - s)));
    }
  std::map<net::Method, std::vector<double>> results;
  for (auto method : {net::Method::muskingum_cunge, net::Method::muskingum_cunge_cell}) {
    const auto network = net::Network::build(chain, method);
    net::RouteOptions o;
    o.method = method;
    o.interval_minutes = 5;
    o.steps = steps;
    const auto all = route_all(network, lateral, o);
    const auto outlet = static_cast<std::size_t>(network.find("c" + std::to_string(n - 1)));
    results[method].assign(all.begin() + outlet * steps, all.begin() + (outlet + 1) * steps);
  }
  const auto& a = results[net::Method::muskingum_cunge];
  const auto& b = results[net::Method::muskingum_cunge_cell];
  const auto pa = std::max_element(a.begin(), a.end()) - a.begin();
  const auto pb = std::max_element(b.begin(), b.end()) - b.begin();
  double va = 0, vb = 0;
  for (std::size_t t = 1; t < steps; ++t) va += a[t] + a[t - 1], vb += b[t] + b[t - 1];
  EXPECT_NEAR(b[pb], a[pa], 0.10 * a[pa]);
  EXPECT_LE(std::abs(pa - pb), 3);
  EXPECT_NEAR(vb, va, 0.025 * va);
  RecordProperty("peak", std::to_string(a[pa]) + " " + std::to_string(b[pb]));
}

// Per reach over the run: inflow volume + lateral volume - outflow volume - storage change (the sum of
// K [X dI + (1 - X) dO] over the steps, with each step's K and X) within 1e-12 of the volume routed; cases with
// X lowered for a large Courant number (short reaches, C > 2 - 2X), X held to C/2 (a long reach) and
// in between.
TEST(CellMethod, MassBalancePerReach) {
  const struct {
    double length, slope;
    double base, peak;
    bool lowered;
  } cases[] = {{50.0, 0.002, 5.0, 300.0, true},
               {2000.0, 5e-4, 20.0, 200.0, false},
               {60000.0, 1e-4, 1.0, 80.0, false},
               {400.0, 0.01, 0.01, 3.0, true}};
  for (const auto& k : cases) {
    const auto c = cell::make_cell_reach(prism("r", "", k.length, k.slope), 15);
    const std::size_t steps = 400;
    std::vector<double> inflow(steps), lateral(steps), outflow(steps);
    for (std::size_t t = 0; t < steps; ++t) {
      const double s = static_cast<double>(t) / 30.0;
      inflow[t] = k.base + (k.peak - k.base) * std::pow(s, 3.0) * std::exp(3.0 * (1.0 - s));
      lateral[t] = 0.1 * k.base * (1.0 + std::sin(static_cast<double>(t) / 7.0));
    }
    std::array<double, cell::kStateValues> state{kNaN, kNaN, kNaN, kNaN};
    cell::CellTally tally;
    tally.keep_storage = true;
    cell::route_cell(c, inflow, lateral, outflow, state, &tally);
    double in = 0.0, out = 0.0;
    for (std::size_t t = 1; t < steps; ++t) {
      in += 0.5 * (inflow[t] + inflow[t - 1] + lateral[t] + lateral[t - 1]) * 900.0;
      out += 0.5 * (outflow[t] + outflow[t - 1]) * 900.0;
    }
    EXPECT_EQ(tally.clipped, 0.0);
    EXPECT_LT(std::fabs(in - out - tally.storage_change), 1e-12 * in) << k.length;
    EXPECT_EQ(tally.lowered > 0, k.lowered) << k.length;
    EXPECT_GT(*std::max_element(outflow.begin(), outflow.end()), k.base);
  }
}

// A run split at any ordinate and continued from the state equals the whole run bit for bit, for
// Muskingum and the cell method, at random split points; once through a state file.
TEST(CellMethod, SplitRunsEqualTheWholeRunBitForBit) {
  net::SyntheticOptions so;
  so.reaches = 301;
  so.seed = 11;
  const auto synthetic = net::make_synthetic_network(so);
  const std::size_t steps = 120;
  const auto lateral = net::make_storm_lateral(synthetic, steps, true);
  const auto dir = std::filesystem::temp_directory_path() / ("qvm_cell_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::mt19937_64 rng(3);
  for (auto method : {net::Method::muskingum, net::Method::muskingum_cunge_cell}) {
    SCOPED_TRACE(net::method_name(method));
    const auto network = net::Network::build(synthetic.records, method);
    net::RouteOptions o;
    o.method = method;
    o.interval_minutes = 5;
    o.steps = steps;
    o.threads = 3;
    const auto whole = route_all(network, lateral, o);
    for (int trial = 0; trial < 4; ++trial) {
      const std::size_t split = 1 + rng() % (steps - 2);
      std::vector<net::ReachState> saved;
      auto first = o;
      first.steps = split + 1;
      first.state_steps = {split};
      first.state_ready = [&](std::size_t, const std::vector<net::ReachState>& s) { saved = s; };
      const auto head = route_all(network, lateral, first);
      ASSERT_EQ(saved.size(), network.size());
      if (trial == 0) {
        net::write_state((dir / "s.nc").string(), network, method, 1000, 5, saved);
        saved = net::read_state((dir / "s.nc").string(), network, method, 1000, 5);
      }
      auto second = o;
      second.steps = steps - split;
      second.initial_states = &saved;
      second.threads = 1 + trial;
      const auto tail = route_all(network, lateral, second, split);
      std::vector<double> joined(whole.size());
      for (std::size_t r = 0; r < network.size(); ++r) {
        std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(r * (split + 1)), split + 1,
                    joined.begin() + static_cast<std::ptrdiff_t>(r * steps));
        // The continued run's first ordinate is the state's: equal to the first run's last.
        ASSERT_EQ(tail[r * (steps - split)], head[r * (split + 1) + split]) << r;
        std::copy_n(tail.begin() + static_cast<std::ptrdiff_t>(r * (steps - split)), steps - split,
                    joined.begin() + static_cast<std::ptrdiff_t>(r * steps + split));
      }
      EXPECT_TRUE(same_bits(joined, whole)) << "split at " << split;
      // Chunks and state ordinates inside one run change nothing either.
      auto chunked = o;
      chunked.chunk_steps = 7 + trial;
      chunked.state_steps = {split, split + 3};
      chunked.state_ready = [](std::size_t, const std::vector<net::ReachState>&) {};
      EXPECT_TRUE(same_bits(route_all(network, lateral, chunked), whole));
    }
  }
  // A state file refuses another method, time or interval, naming what differs.
  const auto network = net::Network::build(synthetic.records, net::Method::muskingum_cunge_cell);
  try {
    net::read_state((dir / "s.nc").string(), network, net::Method::muskingum_cunge_cell, 1300, 15);
    ADD_FAILURE() << "accepted";
  } catch (const net::InputError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("1970-01-01T00:16:40Z"), std::string::npos) << what;
    EXPECT_NE(what.find("--interval 5"), std::string::npos) << what;
  }
  std::filesystem::remove_all(dir);
}
