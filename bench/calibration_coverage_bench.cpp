// Coverage of the Bayesian fit's 90 % intervals over many replicates: one flood routed with known K and
// x through 2 sub-reaches, errors drawn from the error model with known parameters (sigma0 0.5, sigma1
// 0.01, AR(1) phi 0.5), a fresh draw per replicate. If the intervals are right, about 90 % cover the
// truth; with 100 replicates, 85-95 % is the goal (binomial(100, 0.9) puts 93 % of its mass there).
//
//     qv_calibration_coverage_bench [replicates [time to peak, hours; default 15]]
//

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "calibrate/bayes.hpp"

using namespace quorvale::calibrate;

int main(int argc, char** argv) {
  const int replicates = argc > 1 ? std::atoi(argv[1]) : 100;
  const double tp_hours = argc > 2 ? std::atof(argv[2]) : 15.0;  // time to peak of the flood
  const double k = 6.0, x = 0.1, sigma0 = 0.5, sigma1 = 0.01, phi = 0.5, dt = 1.0;
  const int reaches = 2;
  std::vector<double> inflow(240);
  for (std::size_t i = 0; i < inflow.size(); ++i) {
    const double r = i * dt / tp_hours;
    inflow[i] = 100.0 + 150.0 * std::pow(r * std::exp(1.0 - r), 4.0);
  }
  // The recurrence by hand, each sub-reach with K / N.
  const double ks = k / reaches, d = 2.0 * ks * (1.0 - x) + dt;
  const double c0 = (dt - 2.0 * ks * x) / d, c1 = (dt + 2.0 * ks * x) / d,
               c2 = (2.0 * ks * (1.0 - x) - dt) / d;
  std::vector<double> routed = inflow;
  for (int j = 0; j < reaches; ++j) {
    std::vector<double> out(routed.size());
    out[0] = inflow[0];
    for (std::size_t i = 1; i < routed.size(); ++i)
      out[i] = c0 * routed[i] + c1 * routed[i - 1] + c2 * out[i - 1];
    routed = out;
  }
  std::ifstream load("/proc/loadavg");
  std::string loadavg;
  std::getline(load, loadavg);
  int cover[5] = {0, 0, 0, 0, 0}, converged = 0;
  const double truth[5] = {k, x, sigma0, sigma1, phi};
  std::vector<double> rhat_max, acceptance;
  const auto began = std::chrono::steady_clock::now();
  for (int rep = 0; rep < replicates; ++rep) {
    std::mt19937_64 engine(1000 + rep);
    std::normal_distribution<double> normal;
    std::vector<double> observed(routed.size());
    double eta = normal(engine);
    for (std::size_t t = 0; t < routed.size(); ++t) {
      if (t > 0) eta = phi * eta + std::sqrt(1.0 - phi * phi) * normal(engine);
      observed[t] = routed[t] + (sigma0 + sigma1 * routed[t]) * eta;
    }
    BayesOptions o;
    o.fit.interval_minutes = 60;
    o.fit.reaches = reaches;
    o.iterations = 10000;
    o.seed = static_cast<std::uint64_t>(rep + 1);
    o.band_samples = 50;
    const MuskingumPosterior p = fit_muskingum_bayes(inflow, observed, o);
    if (p.status != FitStatus::ok) {
      std::printf("replicate %d: %s\n", rep, p.message.c_str());
      return 1;
    }
    double worst = 0.0;
    for (int j = 0; j < 5; ++j) {
      cover[j] += p.parameters[j].p05 <= truth[j] && truth[j] <= p.parameters[j].p95;
      worst = std::max(worst, p.parameters[j].rhat);
    }
    rhat_max.push_back(worst);
    acceptance.push_back(p.acceptance_rate);
    converged += p.converged;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::sort(rhat_max.begin(), rhat_max.end());
  std::sort(acceptance.begin(), acceptance.end());
  std::printf("%d replicates (4 chains x 10000 iterations each) in %.1f s, load average at start: %s\n",
              replicates, elapsed, loadavg.c_str());
  std::printf("90 %% interval covers the truth: K %d %%, x %d %%, sigma0 %d %%, sigma1 %d %%, phi %d %%\n",
              cover[0] * 100 / replicates, cover[1] * 100 / replicates, cover[2] * 100 / replicates,
              cover[3] * 100 / replicates, cover[4] * 100 / replicates);
  std::printf("converged (every R-hat <= 1.1): %d of %d; largest R-hat per fit: median %.4f, max %.4f\n",
              converged, replicates, rhat_max[rhat_max.size() / 2], rhat_max.back());
  std::printf("acceptance rate: median %.3f, range %.3f-%.3f\n", acceptance[acceptance.size() / 2],
              acceptance.front(), acceptance.back());
  const bool met = cover[0] * 100 >= 85 * replicates && cover[0] * 100 <= 95 * replicates &&
                   cover[1] * 100 >= 85 * replicates && cover[1] * 100 <= 95 * replicates;
  std::printf("goal 85-95 %% for K and x: %s\n", met ? "met" : "NOT met");
  return 0;
}
