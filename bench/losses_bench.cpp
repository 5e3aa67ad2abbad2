// Loss routines, baseflow and hydrograph depth over 10^6 intervals, against a plain pass over the same
// arrays in the same run (read each defined precipitation, write a scaled copy). Read the ratio of the
// times, or of items_per_second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "losses/losses.hpp"

namespace {

constexpr std::size_t kIntervals = 1000000;

// Bursts of rain separated by dry spells, 200 intervals apart, with a little undefined data: the loss
// routines meet every phase (filling, below capacity, ponded) all through the series.
std::vector<double> storm() {
  std::vector<double> p(kIntervals);
  for (std::size_t i = 0; i < kIntervals; ++i) {
    const double s = std::sin(static_cast<double>(i) * (2.0 * 3.141592653589793 / 200.0));
    p[i] = s > 0.0 ? 40.0 * s * s : 0.0;
    if (i % 9973 == 0) p[i] = quorvale::UNDEFINED;
  }
  return p;
}

std::vector<double> runoff() {
  std::vector<double> q(kIntervals);
  for (std::size_t i = 0; i < kIntervals; ++i) {
    const double t = static_cast<double>(i % 500) / 40.0;
    q[i] = 200.0 * t * t * std::exp(2.0 * (1.0 - t));
  }
  return q;
}

void set_items(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kIntervals));
}

void BM_PlainPass(benchmark::State& state) {
  const std::vector<double> p = storm();
  std::vector<double> e(kIntervals);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kIntervals; ++i) e[i] = p[i] != quorvale::UNDEFINED ? 0.5 * p[i] : p[i];
    benchmark::DoNotOptimize(e.data());
    benchmark::ClobberMemory();
  }
  set_items(state);
}

void BM_ImperviousAreaExcess(benchmark::State& state) {
  const std::vector<double> p = storm();
  std::vector<double> e(kIntervals, 1.0);
  char message[80];
  std::int32_t status = 0;
  for (auto _ : state) {
    quorvale::IMPERVIOUSAREAEXCESS(0.2, p, e, status, quorvale::Text(message, 80));
    benchmark::DoNotOptimize(e.data());
  }
  set_items(state);
}

void BM_LossInitialConstant(benchmark::State& state) {
  const std::vector<double> p = storm();
  std::vector<double> e(kIntervals);
  char message[80];
  std::int32_t status = 0;
  double remaining = 0.0;
  for (auto _ : state) {
    quorvale::LOSSINITIALCONSTANT(15, 25.0, remaining, 8.0, 0.2, p, e, status, quorvale::Text(message, 80));
    benchmark::DoNotOptimize(e.data());
  }
  set_items(state);
}

void BM_LossSCSCurveNumber(benchmark::State& state) {
  const std::vector<double> p = storm();
  std::vector<double> e(kIntervals);
  char message[80];
  std::int32_t status = 0;
  double cumulative = 0.0;
  for (auto _ : state) {
    quorvale::LOSSSCSCURVENUMBER(75.0, 17.0, 0.0, cumulative, 0.2, p, e, status, quorvale::Text(message, 80));
    benchmark::DoNotOptimize(e.data());
  }
  set_items(state);
}

// S = 110 x 0.3 = 33 mm, K = 10 mm/h at 15 minutes: 2.5 mm per interval is rain at K, the bursts reach 40.
void BM_LossGreenAmpt(benchmark::State& state) {
  const std::vector<double> p = storm();
  std::vector<double> e(kIntervals);
  char message[80];
  std::int32_t status = 0;
  double remaining = 0.0, infiltration = 0.0;
  for (auto _ : state) {
    quorvale::LOSSGREENAMPT(15, 5.0, remaining, 0.3, 110.0, 10.0, 0.0, infiltration, 0.2, p, e, status,
                            quorvale::Text(message, 80));
    benchmark::DoNotOptimize(e.data());
  }
  set_items(state);
}

void BM_BaseflowRecession(benchmark::State& state) {
  const std::vector<double> q = runoff();
  std::vector<double> b(kIntervals), total(kIntervals);
  double at_end = 0.0, peak = 0.0;
  for (auto _ : state) {
    peak = 0.0;
    quorvale::BASEFLOWRECESSION(60, 3.0, 10.0, at_end, 0.25, peak, 0.0, q, b, total);
    benchmark::DoNotOptimize(total.data());
  }
  set_items(state);
}

void BM_HydrographDepth(benchmark::State& state) {
  const std::vector<double> q = runoff();
  char message[80];
  std::int32_t status = 0, time = 0;
  double depth = 0.0, peak = 0.0;
  for (auto _ : state) {
    quorvale::HYDROGRAPHDEPTH(60, 250.0, q, depth, peak, time, status, quorvale::Text(message, 80));
    benchmark::DoNotOptimize(depth);
  }
  set_items(state);
}

}  // namespace

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImperviousAreaExcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LossInitialConstant)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LossSCSCurveNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LossGreenAmpt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseflowRecession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HydrographDepth)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
