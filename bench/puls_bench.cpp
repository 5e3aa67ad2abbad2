// Modified Puls routing of 10^6 periods through a channel of 1 and 4 sub-reaches against a plain pass over
// the same arrays (copying the inflow and one multiply-add per period and sub-reach), in the same run. Read
// the ratio of the "ns per period per sub-reach" figures; each routed period costs one table look-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "routing/routing.hpp"

namespace {

constexpr std::size_t kPeriods = 1000000;

std::vector<double> hydrograph() {
  std::vector<double> q(kPeriods);
  for (std::size_t i = 0; i < kPeriods; ++i) q[i] = 150.0 + 120.0 * std::sin(static_cast<double>(i) * 1e-3);
  return q;
}

// 41 rows, storage (m3) growing as outflow^0.7, outflow 0 to 500 m3/s.
void table(std::vector<double>& storage, std::vector<double>& outflow) {
  for (int i = 0; i <= 40; ++i) {
    const double o = 500.0 * std::pow(i / 40.0, 1.5);
    outflow.push_back(o);
    storage.push_back(90000.0 * std::pow(o, 0.7));
  }
}

void set_items(benchmark::State& state, std::size_t reaches) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kPeriods * reaches));
}

void BM_PlainPass(benchmark::State& state) {
  const std::size_t reaches = static_cast<std::size_t>(state.range(0));
  const std::vector<double> inflow = hydrograph();
  std::vector<double> outflow(kPeriods);
  for (auto _ : state) {
    outflow = inflow;
    for (std::size_t k = 0; k < reaches; ++k) {
      double carry = outflow[0];
      for (std::size_t t = 1; t < kPeriods; ++t) {
        carry = 0.5 * (outflow[t] + carry);
        outflow[t] = carry;
      }
    }
    benchmark::DoNotOptimize(outflow.data());
  }
  set_items(state, reaches);
}

void BM_RoutePulsChannel(benchmark::State& state) {
  const std::size_t reaches = static_cast<std::size_t>(state.range(0));
  const std::vector<double> inflow = hydrograph();
  std::vector<double> storage, table_outflow;
  table(storage, table_outflow);
  std::vector<double> outflow(kPeriods), initial(reaches, inflow[0]), finals(reaches);
  std::int32_t status = 0;
  char text[120];
  for (auto _ : state) {
    quorvale::ROUTEPULSCHANNEL(30, storage, table_outflow, initial, finals, inflow, outflow, status,
                               quorvale::Text(text, 120));
    benchmark::DoNotOptimize(outflow.data());
  }
  if (status != 0) state.SkipWithError("the routing reported");
  set_items(state, reaches);
}

}  // namespace

BENCHMARK(BM_PlainPass)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoutePulsChannel)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
