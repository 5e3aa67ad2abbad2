// Table look-ups and resampling against baselines over the same data, in the same run.
//
//  - 10^6 sorted look-ups in a table of 10^4 pairs: INTERPOLATELINEAR (one halving search, then one step
//    per pair passed) against a std::upper_bound search per value with the same chord formula.
//  - the same values in random order: INTERPOLATELINEAR (a gallop from the last position once the walks
//    have passed more pairs than the table holds) against the same std::upper_bound search per value.
//  - CHANGETIMEINTERVAL to 10^6 new ordinates (equal, slightly finer, 4 times finer and 4 times coarser
//    intervals) against a plain pass over the same arrays: each new ordinate written once from the old
//    ordinate at or before its time.
// Read the ratios of the times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "tables/tables.hpp"

namespace {

constexpr std::size_t kPairs = 10000;
constexpr std::size_t kValues = 1000000;
constexpr std::size_t kOrdinates = 1000000;

struct LookupData {
  std::vector<double> tx, ty, xs, ys;
  LookupData() : tx(kPairs), ty(kPairs), xs(kValues), ys(kValues) {
    // A rating-curve shape on an uneven grid: x grows quadratically, y as x^1.6.
    for (std::size_t i = 0; i < kPairs; ++i) {
      const double x = 0.5 * static_cast<double>(i) + 1e-5 * static_cast<double>(i) * static_cast<double>(i);
      tx[i] = x;
      ty[i] = std::pow(x, 1.6);
    }
    for (std::size_t k = 0; k < kValues; ++k) {
      xs[k] = tx.back() * static_cast<double>(k) / static_cast<double>(kValues);
    }
  }
};

const LookupData& lookup_data() {
  static const LookupData data;
  return data;
}

void BM_UpperBoundPerValue(benchmark::State& state) {
  const LookupData& d = lookup_data();
  std::vector<double> ys(kValues);
  for (auto _ : state) {
    for (std::size_t k = 0; k < kValues; ++k) {
      const double x = d.xs[k];
      const std::size_t j =
          static_cast<std::size_t>(std::upper_bound(d.tx.begin(), d.tx.end(), x) - d.tx.begin());
      double y;
      if (j == 0 || j == kPairs) {
        y = j == kPairs && x == d.tx.back() ? d.ty.back() : quorvale::UNDEFINED;
      } else if (x == d.tx[j - 1]) {
        y = d.ty[j - 1];
      } else {
        const double f = (x - d.tx[j - 1]) / (d.tx[j] - d.tx[j - 1]);
        y = (d.ty[j] - d.ty[j - 1]) * f + d.ty[j - 1];
      }
      ys[k] = y;
    }
    benchmark::DoNotOptimize(ys.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

void BM_InterpolateLinearSorted(benchmark::State& state) {
  const LookupData& d = lookup_data();
  std::vector<double> ys(kValues);
  char message[80];
  std::int32_t status = 0;
  for (auto _ : state) {
    quorvale::INTERPOLATELINEAR(d.tx, d.ty, d.xs, ys, status, quorvale::Text(message, 80));
    benchmark::DoNotOptimize(ys.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

// The same values in random order (a fixed shuffle): each look-up lands anywhere in the table.
const std::vector<double>& shuffled_values() {
  static const std::vector<double> values = [] {
    std::vector<double> v = lookup_data().xs;
    std::uint64_t state = 88172645463325252ULL;  // xorshift64, so the order is the same on every machine
    for (std::size_t k = v.size() - 1; k > 0; --k) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::swap(v[k], v[state % (k + 1)]);
    }
    return v;
  }();
  return values;
}

void BM_UpperBoundPerValueUnsorted(benchmark::State& state) {
  const LookupData& d = lookup_data();
  const std::vector<double>& xs = shuffled_values();
  std::vector<double> ys(kValues);
  for (auto _ : state) {
    for (std::size_t k = 0; k < kValues; ++k) {
      const double x = xs[k];
      const std::size_t j =
          static_cast<std::size_t>(std::upper_bound(d.tx.begin(), d.tx.end(), x) - d.tx.begin());
      double y;
      if (j == 0 || j == kPairs) {
        y = j == kPairs && x == d.tx.back() ? d.ty.back() : quorvale::UNDEFINED;
      } else if (x == d.tx[j - 1]) {
        y = d.ty[j - 1];
      } else {
        const double f = (x - d.tx[j - 1]) / (d.tx[j] - d.tx[j - 1]);
        y = (d.ty[j] - d.ty[j - 1]) * f + d.ty[j - 1];
      }
      ys[k] = y;
    }
    benchmark::DoNotOptimize(ys.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

void BM_InterpolateLinearUnsorted(benchmark::State& state) {
  const LookupData& d = lookup_data();
  const std::vector<double>& xs = shuffled_values();
  std::vector<double> ys(kValues);
  char message[80];
  std::int32_t status = 0;
  for (auto _ : state) {
    quorvale::INTERPOLATELINEAR(d.tx, d.ty, xs, ys, status, quorvale::Text(message, 80));
    benchmark::DoNotOptimize(ys.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

// Old and new series for a resampling from old_interval to new_interval with kOrdinates new ordinates.
struct SeriesData {
  std::vector<double> old_series, new_series;
  SeriesData(double old_interval, double new_interval)
      : old_series(
            static_cast<std::size_t>(static_cast<double>(kOrdinates - 1) * new_interval / old_interval) + 1),
        new_series(kOrdinates) {
    for (std::size_t i = 0; i < old_series.size(); ++i) {
      old_series[i] = 100.0 + 80.0 * std::sin(static_cast<double>(i) * 1e-3);
    }
  }
};

// The plain pass: every new ordinate written once from the old ordinate at or before its time, read in
// order (a copy when the counts are equal, a strided read or a repeated read otherwise).
template <std::size_t old_per_new, std::size_t new_per_old>
void BM_PlainPass(benchmark::State& state) {
  SeriesData d(static_cast<double>(new_per_old), static_cast<double>(old_per_new));
  for (auto _ : state) {
    const double* in = d.old_series.data();
    double* out = d.new_series.data();
    for (std::size_t j = 0; j < kOrdinates; ++j) out[j] = in[j * old_per_new / new_per_old];
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOrdinates));
}

// memcpy of the 10^6 new ordinates: the floor of any resampling that writes them.
void BM_MemcpyOfTheOutput(benchmark::State& state) {
  SeriesData d(1.0, 1.0);
  for (auto _ : state) {
    std::memcpy(d.new_series.data(), d.old_series.data(), kOrdinates * sizeof(double));
    benchmark::DoNotOptimize(d.new_series.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOrdinates));
}

// 10^6 new ordinates; intervals in minutes (old, new) from the arguments.
void BM_ChangeTimeInterval(benchmark::State& state) {
  const double old_interval = static_cast<double>(state.range(0));
  const double new_interval = static_cast<double>(state.range(1));
  SeriesData d(old_interval, new_interval);
  for (auto _ : state) {
    quorvale::CHANGETIMEINTERVAL(old_interval, new_interval, d.old_series, d.new_series);
    benchmark::DoNotOptimize(d.new_series.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOrdinates));
}

// The same with a new interval that is not a whole number of minutes (0.1 minute finer than the old).
void BM_ChangeTimeIntervalFractional(benchmark::State& state) {
  SeriesData d(15.0, 14.9);
  for (auto _ : state) {
    quorvale::CHANGETIMEINTERVAL(15.0, 14.9, d.old_series, d.new_series);
    benchmark::DoNotOptimize(d.new_series.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOrdinates));
}

}  // namespace

BENCHMARK(BM_UpperBoundPerValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpolateLinearSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpperBoundPerValueUnsorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpolateLinearUnsorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPass<1, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPass<1, 4>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPass<4, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfTheOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeTimeInterval)
    ->Args({15, 15})
    ->Args({15, 14})
    ->Args({60, 15})
    ->Args({15, 5})
    ->Args({15, 60})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeTimeIntervalFractional)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
