// Fit of Muskingum K and x on 10,000 ordinates through 3 sub-reaches, against one routing of the same
// series by ROUTEMUSKINGUM in the same run. Read the fit's time as a multiple of one routing: the fit is
// its routings plus the objective and search around them, so the ratio should be close to the
// "routings" counter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "calibrate/calibrate.hpp"
#include "routing/routing.hpp"

namespace {

constexpr std::size_t kOrdinates = 10000;
constexpr std::int32_t kInterval = 15;
constexpr std::int32_t kReaches = 3;

// Five flood waves of the sample's gamma shape (base 100, peaks 180 to 420 cfs), 15 minutes apart.
std::vector<double> inflow_series() {
  std::vector<double> q(kOrdinates, 100.0);
  for (int wave = 0; wave < 5; ++wave) {
    const double start = wave * 2000.0;
    const double peak = 80.0 + 80.0 * wave;
    for (std::size_t i = 0; i < kOrdinates; ++i) {
      const double t = (static_cast<double>(i) - start) * 0.25;
      if (t <= 0.0) continue;
      const double r = t / 30.0;
      q[i] += peak * std::pow(r * std::exp(1.0 - r), 4.0);
    }
  }
  return q;
}

// Routed with K = 3 h, x = 0.1 through 3 sub-reaches, plus 1 cfs of gauging noise.
std::vector<double> observed_series(const std::vector<double>& inflow) {
  std::vector<double> initial(kReaches, inflow[0]), final(kReaches), out(inflow.size());
  std::int32_t status = 0;
  char text[128];
  quorvale::ROUTEMUSKINGUM(kInterval, 3.0, 0.1, kReaches, initial, final, inflow, out, status,
                           quorvale::Text(text, sizeof text));
  std::mt19937 engine(2883);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (double& v : out) v += noise(engine);
  return out;
}

void BM_OneRouting(benchmark::State& state) {
  const auto inflow = inflow_series();
  std::vector<double> initial(kReaches, inflow[0]), final(kReaches), out(inflow.size());
  char text[128];
  for (auto _ : state) {
    std::int32_t status = 0;
    quorvale::ROUTEMUSKINGUM(kInterval, 2.9, 0.12, kReaches, initial, final, inflow, out, status,
                             quorvale::Text(text, sizeof text));
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_FitMuskingum(benchmark::State& state) {
  const auto inflow = inflow_series();
  const auto observed = observed_series(inflow);
  quorvale::calibrate::MuskingumFitOptions options;
  options.interval_minutes = kInterval;
  options.reaches = kReaches;
  options.objective =
      state.range(0) == 0 ? quorvale::calibrate::Objective::sse : quorvale::calibrate::Objective::kge;
  quorvale::calibrate::MuskingumFit fit;
  for (auto _ : state) {
    fit = quorvale::calibrate::fit_muskingum(inflow, observed, options);
    // The routed series, not a double member: the register form of DoNotOptimize on a double member
    // garbles it with this compiler.
    benchmark::DoNotOptimize(fit.routed.data());
  }
  state.counters["routings"] = fit.routings;
  state.counters["k_hours"] = fit.k_hours;
  state.counters["x"] = fit.x;
  state.SetLabel(state.range(0) == 0 ? "sse" : "kge");
}

BENCHMARK(BM_OneRouting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitMuskingum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
