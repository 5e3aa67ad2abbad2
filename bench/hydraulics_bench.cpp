// Normal depth of an eight-point section against the bare conveyance evaluation it is built on, in the same
// run. Read the ratio of the "ns per call" figures: the number of conveyance evaluations a depth costs (at
// most 24 by its iteration limit).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hydraulics/hydraulics.hpp"

namespace {

// A natural section with overbanks: stations in metres, elevations in metres, n of overbanks and channel.
const std::array<double, 8> kStations = {0, 30, 60, 64, 76, 80, 120, 150};
const std::array<double, 8> kElevations = {104, 101.5, 100.8, 97.2, 97.0, 100.5, 101.0, 103.5};
const std::array<double, 3> kRoughness = {0.08, 0.035, 0.1};

// Flows from in-bank to well over the banks, m3/s, so that the iterations take their usual mix of passes.
std::vector<double> flows() {
  std::vector<double> q;
  for (int i = 0; i < 64; ++i) q.push_back(0.5 * std::pow(1.15, i));
  return q;
}

void BM_Conveyance8Point(benchmark::State& state) {
  const std::vector<double> q = flows();
  double area = 0, conveyance = 0, width = 0;
  std::int32_t status = 0;
  char text[80];
  std::size_t i = 0;
  for (auto _ : state) {
    // Surfaces spread over the same range of depths as the flows of the depth benchmark.
    const double surface = 97.0 + 0.1 * static_cast<double>(i++ % 64);
    quorvale::CONVEYANCE8POINT(surface, kStations, kElevations, kRoughness, area, conveyance, width, status,
                               quorvale::Text(text, 80));
    benchmark::DoNotOptimize(conveyance);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_ChannelDepth8Point(benchmark::State& state) {
  const std::vector<double> q = flows();
  double depth = 0, area = 0, width = 0, celerity = 0;
  std::int32_t status = 0;
  char text[80];
  std::size_t i = 0;
  for (auto _ : state) {
    quorvale::CHANNELDEPTH8POINT(0.0008, kStations, kElevations, kRoughness, q[i++ % q.size()], 0.0, depth,
                                 area, width, celerity, status, quorvale::Text(text, 80));
    benchmark::DoNotOptimize(depth);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_Conveyance8Point);
BENCHMARK(BM_ChannelDepth8Point);
BENCHMARK_MAIN();
