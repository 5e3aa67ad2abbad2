// Throughput of the Bayesian fit's sampling: 10^5 routings of a 10,000-ordinate reach through 3
// sub-reaches, spread over 15 chains on 15 threads, with the time of every 10^4 routings from the first
// to the last (a run that slows as it goes shows it here), against the floor measured in the same run:
// one routing's time x the routings / the threads. Prints /proc/loadavg before and after, since the
// machine is shared.
//
//     qv_calibration_speed_bench [threads [routings]]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calibrate/bayes.hpp"
#include "calibrate/router.hpp"
#include "calibrate/sampler.hpp"

namespace {

using namespace quorvale::calibrate;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kOrdinates = 10000;
// Minutes between ordinates, so the 10,000 ordinates span 2,500 hours; the 0.25 in inflow_series
// is the same interval in hours and has to change with it.
constexpr std::int32_t kInterval = 15;
constexpr std::int32_t kReaches = 3;

// Each wave adds its full peak where r = 1, which is 30 h or 120 ordinates after its start. The
// added peaks run 80, 160, 240, 320 and 400 on the base of 100, with starts 2000 ordinates (500 h)
// apart.
std::vector<double> inflow_series() {
  std::vector<double> q(kOrdinates, 100.0);
  for (int wave = 0; wave < 5; ++wave) {
    const double start = wave * 2000.0;
    const double peak = 80.0 + 80.0 * wave;
    for (std::size_t i = 0; i < kOrdinates; ++i) {
      const double t = (static_cast<double>(i) - start) * 0.25;
      // Before a wave starts r is negative, and its fourth power would come out positive and huge,
      // so those ordinates must be skipped.
      if (t <= 0.0) continue;
      const double r = t / 30.0;
      q[i] += peak * std::pow(r * std::exp(1.0 - r), 4.0);
    }
  }
  return q;
}

std::string loadavg() {
  std::ifstream f("/proc/loadavg");
  std::string line;
  std::getline(f, line);
  return line;
}

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 15;
  const long long routings = argc > 2 ? std::atoll(argv[2]) : 100000;
  const int chains = threads;
  const auto inflow = inflow_series();
  detail::Router truth(inflow, kInterval, kReaches, inflow[0]);
  bool unstable = false;
  truth.route(3.0, 0.1, unstable, nullptr);
  // A copy of the routed series, so the later timing loops can reuse the same router without
  // changing the observations.
  std::vector<double> observed = truth.outflow();
  std::mt19937_64 engine(3);
  std::normal_distribution<double> normal;
  double eta = 0.0;
  for (double& q : observed) {
    // With phi = 0.5, the factor sqrt(1 - 0.25) = sqrt(0.75) keeps the variance of eta near 1, so
    // the next line alone sets the size of the error: at q = 100 its standard deviation is 0.5 +
    // 0.5 = 1.
    eta = 0.5 * eta + std::sqrt(0.75) * normal(engine);
    q += (0.5 + 0.005 * q) * eta;
  }
  std::printf("load average before: %s\n", loadavg().c_str());

  // The floor: one routing (and its likelihood) on one thread, median of 201.
  std::vector<double> one, bare;
  for (int i = 0; i < 201; ++i) {
    const auto a = Clock::now();
    // K moves from 3.0 to 3.02 over the passes, so no two of them route the same parameters.
    truth.route(3.0 + 1e-4 * i, 0.1, unstable, nullptr);
    bare.push_back(seconds(a, Clock::now()));
  }
  std::sort(bare.begin(), bare.end());
  std::printf("one routing alone: %.1f us; its floor for %lld on %d threads: %.3f s\n", bare[100] * 1e6,
              routings, threads, bare[100] * static_cast<double>(routings) / threads);
  for (int i = 0; i < 201; ++i) {
    const auto a = Clock::now();
    truth.route(3.0 + 1e-4 * i, 0.1, unstable, nullptr);
    // The volatile store keeps the compiler from dropping a likelihood whose value is not used.
    volatile double ll = error_log_likelihood(truth.outflow(), observed, 0.5, 0.005, 0.5);
    (void)ll;
    one.push_back(seconds(a, Clock::now()));
  }
  std::sort(one.begin(), one.end());
  const double t1 = one[100];
  // Assumes a perfect split over the threads: at 150 us a routing, 100,000 routings on 15 threads
  // give 1 s.
  const double floor = t1 * static_cast<double>(routings) / threads;
  std::printf(
      "one routing of %zu ordinates x %d sub-reaches with its likelihood: %.1f us; floor for %lld on %d "
      "threads: %.3f s\n",
      kOrdinates, kReaches, t1 * 1e6, routings, threads, floor);

  // The sampler with the fit's own log density, every 10^4th routing time-stamped.
  std::vector<detail::Router> routers;
  // One router per chain, because a routing leaves its outflow in the router and chains on
  // different threads would overwrite each other's.
  routers.reserve(static_cast<std::size_t>(chains));
  for (int c = 0; c < chains; ++c) routers.emplace_back(inflow, kInterval, kReaches, inflow[0]);
  const long long step = 10000;
  // Slot k holds the time of routing k * 10,000 and slot 0 stays unused; 100,000 routings give 12
  // slots.
  std::vector<Clock::time_point> marks(static_cast<std::size_t>(routings / step + 2));
  std::atomic<long long> count{0};
  const auto began = Clock::now();
  // The parameters come in the order log K, x, sigma0, sigma1, phi, and the bounds, starts and
  // scales below must keep to it.
  const LogDensity density = [&](std::span<const double> p, int chain) {
    bool warned = false;
    detail::Router& r = routers[static_cast<std::size_t>(chain)];
    const bool ok = r.route(std::exp(p[0]), p[1], warned, nullptr);
    // fetch_add hands every call its own number, so only one thread writes a given mark. Routings
    // rejected below are counted too, since they cost the same time.
    const long long n = count.fetch_add(1) + 1;
    if (n % step == 0 && static_cast<std::size_t>(n / step) < marks.size()) marks[n / step] = Clock::now();
    // Minus infinity is the log of zero density, so a Metropolis step does not accept parameters
    // whose routing failed or raised the warning.
    if (!ok || warned) return -std::numeric_limits<double>::infinity();
    return error_log_likelihood(r.outflow(), observed, p[2], p[3], p[4]);
  };
  SamplerOptions o;
  o.chains = chains;
  // The division rounds down: 100,000 over 15 chains gives 6666, less one is 6665 iterations. The
  // report adds that one back.
  o.iterations = static_cast<int>(routings / chains - 1);
  o.threads = threads;
  o.thin = 5;
  // K is bounded in log space, from 0.75 h (one 15-minute interval per sub-reach) to 100 h. The
  // lower limit on sigma0 keeps the error's standard deviation above zero, and phi stays inside -1
  // to 1, where sqrt(1 - phi^2) is real.
  std::vector<double> lower = {std::log(0.75), 0.0, 1e-6, 0.0, -0.99},
                      upper = {std::log(100.0), 0.5, 1e4, 1.0, 0.99};
  std::vector<double> starts;
  for (int c = 0; c < chains; ++c) {
    // Chains start side by side in log K: with 15 of them the offsets run from -0.07 to 0.07, or K
    // from about 2.80 to 3.22 h. The five values of each chain follow those of the one before in a
    // flat array.
    const std::vector<double> s = {std::log(3.0) + 0.01 * (c - chains / 2), 0.1, 0.5, 0.005, 0.5};
    starts.insert(starts.end(), s.begin(), s.end());
  }
  const std::vector<double> scales = {0.001, 0.002, 0.05, 0.0005, 0.02};
  const SamplerResult r = adaptive_metropolis(density, lower, upper, starts, scales, o);
  const double total = seconds(began, Clock::now());
  std::printf(
      "sampler: %lld routings (%d chains x %d iterations) on %d threads in %.3f s = %.2f x the floor; "
      "acceptance %.3f\n",
      static_cast<long long>(r.evaluations), chains, o.iterations + 1, threads, total, total / floor,
      r.acceptance_rate);
  std::printf("time per 10^4 routings, first to last (s):");
  Clock::time_point previous = began;
  // Stops at the last mark the sampler reached, because an unreached slot still holds the clock's
  // epoch and would print a meaningless difference.
  for (std::size_t k = 1; k < marks.size() && k * step <= static_cast<std::size_t>(r.evaluations); ++k) {
    std::printf(" %.3f", seconds(previous, marks[k]));
    previous = marks[k];
  }
  std::printf("\n");

  // The whole fit as the command line runs it: least squares, sampling and the band.
  BayesOptions b;
  b.fit.interval_minutes = kInterval;
  b.fit.reaches = kReaches;
  b.chains = chains;
  // The same chains, iterations and threads as the sampler run above, so the two times can be
  // compared.
  b.iterations = o.iterations;
  b.threads = threads;
  const auto b0 = Clock::now();
  const MuskingumPosterior p = fit_muskingum_bayes(inflow, observed, b);
  const double whole = seconds(b0, Clock::now());
  std::printf(
      "whole Bayesian fit: %lld routings in %.3f s; K %.4f [%.4f, %.4f] h, x %.4f [%.4f, %.4f], max R-hat "
      "%.4f, "
      "acceptance %.3f\n",
      static_cast<long long>(p.routings), whole, p.parameters[0].mean, p.parameters[0].p05,
      p.parameters[0].p95, p.parameters[1].mean, p.parameters[1].p05, p.parameters[1].p95,
      std::max({p.parameters[0].rhat, p.parameters[1].rhat, p.parameters[2].rhat, p.parameters[3].rhat,
                p.parameters[4].rhat}),
      p.acceptance_rate);
  std::printf("load average after: %s\n", loadavg().c_str());
  return 0;
}
