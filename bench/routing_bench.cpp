// Muskingum routing of 10^6 ordinates through 1, 4 and 16 sub-reaches: the library routine against the
// plain loop of the routing equation, one sub-reach after another, in the same run. Read the ratio of
// the "ns per ordinate per sub-reach" counters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "routing/routing.hpp"

namespace {

constexpr std::size_t kOrdinates = 1000000;

std::vector<double> hydrograph() {
  std::vector<double> q(kOrdinates);
  for (std::size_t i = 0; i < kOrdinates; ++i) q[i] = 100.0 + 80.0 * std::sin(static_cast<double>(i) * 1e-3);
  return q;
}

// The baseline: the routing equation sub-reach after sub-reach, with the undefined test of each step.
void plain_loop(double c1, double c2, const std::vector<double>& initial, const std::vector<double>& inflow,
                std::vector<double>& outflow) {
  const double a = c1 - c2, b = 1.0 - c1;
  outflow = inflow;
  for (double init : initial) {
    double previous_in = outflow[0], previous_out = init;
    outflow[0] = init;
    for (std::size_t i = 1; i < outflow.size(); ++i) {
      const double current_in = outflow[i];
      double o = (c2 * current_in + a * previous_in) + b * previous_out;
      if (previous_in == quorvale::UNDEFINED || current_in == quorvale::UNDEFINED ||
          previous_out == quorvale::UNDEFINED) {
        o = quorvale::UNDEFINED;
      }
      outflow[i] = o;
      previous_in = current_in;
      previous_out = o;
    }
  }
}

// Items are ordinate-sub-reach steps: compare items_per_second of the two forms at the same N.
void set_counters(benchmark::State& state, std::size_t reaches) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kOrdinates * reaches));
}

void BM_PlainLoop(benchmark::State& state) {
  const std::size_t reaches = static_cast<std::size_t>(state.range(0));
  const std::vector<double> inflow = hydrograph();
  std::vector<double> outflow, initial(reaches, inflow[0]);
  for (auto _ : state) {
    plain_loop(0.4, 0.1, initial, inflow, outflow);
    benchmark::DoNotOptimize(outflow.data());
  }
  set_counters(state, reaches);
}

void BM_RouteMuskingum(benchmark::State& state) {
  const std::int32_t reaches = static_cast<std::int32_t>(state.range(0));
  const std::vector<double> inflow = hydrograph();
  std::vector<double> outflow(kOrdinates), initial(static_cast<std::size_t>(reaches), inflow[0]),
      finals(static_cast<std::size_t>(reaches));
  // dt = 1 h, K' = 2 h per sub-reach, x = 0.2.
  const double k = 2.0 * reaches;
  char message[80];
  std::int32_t status = 0;
  for (auto _ : state) {
    quorvale::ROUTEMUSKINGUM(60, k, 0.2, reaches, initial, finals, inflow, outflow, status,
                             quorvale::Text(message, 80));
    benchmark::DoNotOptimize(outflow.data());
  }
  set_counters(state, static_cast<std::size_t>(reaches));
}

}  // namespace

BENCHMARK(BM_PlainLoop)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteMuskingum)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
