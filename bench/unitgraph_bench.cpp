// Convolution of excess with a unit hydrograph against the plain double loop over the same data, in the
// same run, and the Snyder fit against the Clark passes it is made of.
//
//  - CONVOLUTEUNITGRAPH against convolute_unit_graph_plain (one runoff ordinate at a time, the undefined
//    test on every term) for 10^5 excess values and 200 unit-hydrograph ordinates, the same with a few
//    undefined excess values, and a short event (2000 values, 50 ordinates).
//  - UNITGRAPHSNYDER against the same number of UNITGRAPHCLARK calls it makes.
// Read the ratios of the times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "unitgraph/unitgraph.hpp"

namespace {

struct ConvolutionData {
  std::vector<double> uh, carry_in, carry_out, excess, runoff;
  ConvolutionData(std::size_t nx, std::size_t nu, std::size_t undefined_every)
      : uh(nu), carry_in(nu, 0.0), carry_out(nu), excess(nx), runoff(nx) {
    for (std::size_t m = 0; m < nu; ++m) {
      const double t = 8.0 * static_cast<double>(m) / static_cast<double>(nu);
      uh[m] = 3.7 * t * t * std::exp(-t);
    }
    for (std::size_t k = 0; k < nx; ++k) {
      const double t = 0.037 * static_cast<double>(k);
      excess[k] = 2.5 * std::pow(std::sin(t), 2) * std::exp(-0.1 * std::fmod(t, 17.0));
      if (undefined_every != 0 && k % undefined_every == undefined_every / 2) excess[k] = quorvale::UNDEFINED;
    }
  }
};

template <bool kPlain>
void convolution(benchmark::State& state) {
  ConvolutionData d(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)),
                    static_cast<std::size_t>(state.range(2)));
  for (auto _ : state) {
    if constexpr (kPlain) {
      quorvale::convolute_unit_graph_plain(d.uh, d.carry_in, d.carry_out, d.excess, d.runoff);
    } else {
      quorvale::CONVOLUTEUNITGRAPH(d.uh, d.carry_in, d.carry_out, d.excess, d.runoff);
    }
    benchmark::DoNotOptimize(d.runoff.data());
    benchmark::DoNotOptimize(d.carry_out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_ConvolutionPlainLoop(benchmark::State& state) {
  convolution<true>(state);
}
void BM_ConvoluteUnitgraph(benchmark::State& state) {
  convolution<false>(state);
}

// nx, nu, one undefined excess value every so many (0: none).
#define CONVOLUTION_ARGS Args({100000, 200, 0})->Args({100000, 200, 20000})->Args({2000, 50, 0})
BENCHMARK(BM_ConvolutionPlainLoop)->CONVOLUTION_ARGS->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvoluteUnitgraph)->CONVOLUTION_ARGS->Unit(benchmark::kMillisecond);

// A Snyder fit that converges after several passes, against as many Clark calls with the same array.
constexpr std::int32_t kInterval = 15;
constexpr double kLag = 6.0;
constexpr double kCp = 0.6;
constexpr double kArea = 250.0;
constexpr std::size_t kArraySize = 400;

void BM_UnitgraphSnyder(benchmark::State& state) {
  std::vector<double> uh(kArraySize);
  char message[120];
  std::int32_t count = 0;
  std::int32_t status = 0;
  double tc = 0.0;
  double r = 0.0;
  for (auto _ : state) {
    quorvale::UNITGRAPHSNYDER(kInterval, kLag, kCp, kArea, 1, {}, count, uh, tc, r, status,
                              quorvale::Text(message, 120));
    benchmark::DoNotOptimize(uh.data());
  }
}

void BM_ClarkPassesOfTheFit(benchmark::State& state) {
  // The passes the fit makes: measured once, then that many Clark calls with its final parameters.
  std::vector<double> uh(kArraySize);
  char message[120];
  std::int32_t count = 0;
  std::int32_t status = 0;
  double tc = 0.0;
  double r = 0.0;
  quorvale::UNITGRAPHSNYDER(kInterval, kLag, kCp, kArea, 1, {}, count, uh, tc, r, status,
                            quorvale::Text(message, 120));
  int passes = 0;
  double tc_pass = kLag;
  double r_pass = kLag;
  // Replay the fit's parameter updates to count its passes.
  for (passes = 1; passes <= 30; ++passes) {
    quorvale::UNITGRAPHCLARK(kInterval, tc_pass, r_pass, kArea, 1, {}, count, uh, status,
                             quorvale::Text(message, 120));
    double lag = 0.0;
    double cp = 0.0;
    quorvale::SNYDERPARAMETERS(kInterval, kArea, std::span(uh).first(static_cast<std::size_t>(count)), lag,
                               cp, status, quorvale::Text());
    const double a = kCp / cp;
    const double b = kLag / lag;
    const bool agree = !(a < 0.99 || a > 1.01) && !(b < 0.99 || b > 1.01);
    if (agree) break;
    if (a < 0.99 || a > 1.01) r_pass = std::max(r_pass / a, 0.5 * kInterval / 60.0);
    if (b < 0.99 || b > 1.01) tc_pass = std::max(tc_pass * b, kInterval / 60.0);
  }
  state.counters["passes"] = passes;
  for (auto _ : state) {
    for (int p = 0; p < passes; ++p) {
      quorvale::UNITGRAPHCLARK(kInterval, tc, r, kArea, 1, {}, count, uh, status,
                               quorvale::Text(message, 120));
    }
    benchmark::DoNotOptimize(uh.data());
  }
}

BENCHMARK(BM_UnitgraphSnyder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClarkPassesOfTheFit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
