// Muskingum-Cunge routing of a 10-day flood at 15 minutes through a 50 km reach, eight-point and
// trapezoidal, against one bare depth computation of the same section in the same run. The routing
// benchmarks report ns per cell-period (sub-reaches x routed periods, from the steps the routine chose);
// divide by the ns per call of the depth benchmark of the same section to read the cost of a cell-period in
// depth computations. The depth benchmarks run over the flood's range of flows, each call starting from
// the depth of the one before (as a cell starts from its node's last depth) or from the routine's own
// first estimate.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hydraulics/hydraulics.hpp"
#include "routing/routing.hpp"

namespace {

constexpr double kLength = 50000.0;  // m
constexpr double kSlope = 0.0004;
constexpr std::int32_t kInterval = 15;  // minutes
constexpr std::size_t kOrdinates = 10 * 96;

// A natural section, metres: overbanks from 60 to 150 m, main channel 24 m wide at the banks.
const std::array<double, 8> kStations = {0, 30, 60, 66, 78, 84, 120, 150};
const std::array<double, 8> kElevations = {106, 102.5, 101.8, 97.2, 97.0, 101.5, 102.0, 105.5};
const std::array<double, 3> kRoughness = {0.07, 0.035, 0.08};
constexpr double kBottom = 20.0, kSide = 2.0, kN = 0.035;

std::vector<double> flood() {
  std::vector<double> q(kOrdinates);
  for (std::size_t i = 0; i < kOrdinates; ++i) {
    const double t = static_cast<double>(i) / 96.0;  // days, peak at day 1.5
    q[i] = 25.0 + 575.0 * std::pow(t / 1.5, 3.0) * std::exp(3.0 * (1.0 - t / 1.5));
  }
  return q;
}

std::vector<double> flows() {
  std::vector<double> q;
  for (int i = 0; i < 64; ++i) q.push_back(25.0 * std::pow(24.0, i / 63.0));
  return q;
}

struct Steps {
  double dt = 0, dx = 0;
};

void set_cell_periods(benchmark::State& state, const Steps& s) {
  const double sub_reaches = std::round(kLength / s.dx);
  const double routed_periods =
      std::floor(static_cast<double>(kOrdinates - 1) * kInterval * 60.0 / s.dt);  // routing periods less one
  state.counters["sub_reaches"] = sub_reaches;
  state.counters["dt_s"] = s.dt;
  state.counters["ns_per_cell_period"] =
      benchmark::Counter(sub_reaches * routed_periods * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MuskingumCunge8Point(benchmark::State& state) {
  const std::vector<double> inflow = flood(), lateral(kOrdinates, 0.0);
  std::vector<double> outflow(kOrdinates), profile(5, inflow[0]), end_profile(5);
  Steps s;
  double peak, peak_time, celerity, s0, s1, vi, vo;
  std::int32_t status = 0;
  char text[120];
  for (auto _ : state) {
    quorvale::ROUTEMUSKINGUMCUNGE8POINT(kInterval, kLength, kSlope, kStations, kElevations, kRoughness, false,
                                        profile, end_profile, inflow, lateral, outflow, s.dt, s.dx, peak,
                                        peak_time, celerity, s0, s1, vi, vo, status,
                                        quorvale::Text(text, 120));
    benchmark::DoNotOptimize(outflow.data());
  }
  if (status != 0) state.SkipWithError("the routing reported");
  set_cell_periods(state, s);
}

void BM_MuskingumCungeTrapezoid(benchmark::State& state) {
  const std::vector<double> inflow = flood(), lateral(kOrdinates, 0.0);
  std::vector<double> outflow(kOrdinates), profile(5, inflow[0]), end_profile(5);
  Steps s;
  double peak, peak_time, celerity, s0, s1, vi, vo;
  std::int32_t status = 0;
  char text[120];
  for (auto _ : state) {
    quorvale::ROUTEMUSKINGUMCUNGEPRISM(kInterval, kLength, kSlope, kN, "TRAPEZOID", kBottom, kSide, false,
                                       profile, end_profile, inflow, lateral, outflow, s.dt, s.dx, peak,
                                       peak_time, celerity, s0, s1, vi, vo, status,
                                       quorvale::Text(text, 120));
    benchmark::DoNotOptimize(outflow.data());
  }
  if (status != 0) state.SkipWithError("the routing reported");
  set_cell_periods(state, s);
}

// state.range(0): 1 = start from the depth of the call before, 0 = let the routine choose.
void BM_Depth8Point(benchmark::State& state) {
  const std::vector<double> q = flows();
  const bool warm = state.range(0) != 0;
  double depth = 1.0, area, width, celerity;
  std::int32_t status = 0;
  char text[80];
  std::size_t i = 0;
  for (auto _ : state) {
    quorvale::CHANNELDEPTH8POINT(kSlope, kStations, kElevations, kRoughness, q[i++ % q.size()],
                                 warm ? depth : 0.0, depth, area, width, celerity, status,
                                 quorvale::Text(text, 80));
    benchmark::DoNotOptimize(depth);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_DepthTrapezoid(benchmark::State& state) {
  const std::vector<double> q = flows();
  const bool warm = state.range(0) != 0;
  double depth = 1.0, area, width, celerity;
  std::int32_t status = 0;
  char text[80];
  std::size_t i = 0;
  for (auto _ : state) {
    quorvale::CHANNELDEPTHPRISM(kSlope, kN, kBottom, kSide, q[i++ % q.size()], warm ? depth : 0.0, depth,
                                area, width, celerity, status, quorvale::Text(text, 80));
    benchmark::DoNotOptimize(depth);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_Depth8Point)->Arg(1)->Arg(0);
BENCHMARK(BM_DepthTrapezoid)->Arg(1)->Arg(0);
BENCHMARK(BM_MuskingumCunge8Point)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MuskingumCungeTrapezoid)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
