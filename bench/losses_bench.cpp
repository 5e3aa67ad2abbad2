// Loss routines, baseflow and hydrograph depth over 10^6 intervals, against a plain pass over the same
// arrays in the same run (read each defined precipitation, write a scaled copy). Read the ratio of the
// times, or of items_per_second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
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
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kIntervals));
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

// The physical floor of Green-Ampt on this storm: one pass over the series that evaluates the explicit
// infiltration formula (two square roots and a logarithm) at the same times, for the same intervals, as the
// routine does, and the logarithm of each time correction; nothing else. The times are found once, outside
// the timing, by the routine's own interval loop with its sub-steps called by hand.
struct GreenAmptWork {
  std::vector<std::uint8_t> formulas;  // per interval: evaluations of the formula (0 to 2) + 4 x corrections
  std::vector<double> times;           // their arguments, in order
  std::vector<double> corrections;     // F* of each time correction
  double infiltration = 0.0;           // S x F* at the end, to check the replay against the routine
};

GreenAmptWork green_ampt_work(const std::vector<double>& p, double s, double dt) {
  GreenAmptWork work;
  work.formulas.assign(p.size(), 0);
  double f = 0.0, remaining = 5.0, tc = 0.0, te = 0.0, f1 = 0.0, f2 = 0.0, tcorr = 0.0, fp = 0.0, tp = 0.0;
  std::int32_t phase = -1;
  std::size_t i = 0;
  const std::size_t n = p.size();
  while (i < n) {
    if (p[i] == quorvale::UNDEFINED) {
      ++i;
      continue;
    }
    double e = p[i];
    if (phase == -1) {
      if (p[i] <= remaining) {
        remaining -= p[i];
        ++i;
        continue;
      }
      e = p[i] - remaining;
      remaining = 0.0;
      phase = 0;
    }
    if (phase == 0) {
      const double r = e / s;
      quorvale::GREENAMPTPONDTIME(r / dt, f, dt, tc, phase, fp, tp);
      if (phase == 0) {
        f += r;
        ++i;
        continue;
      }
    }
    if (phase == 1) {
      f += fp;
      te = tc + dt;
      phase = 2;
      quorvale::GREENAMPTTIMECORRECTION(tcorr, f, tp);
      work.corrections.push_back(f);
      tc = tp + tcorr;
      te += tcorr;
      quorvale::GREENAMPTINFILTRATION(tc, f1);
      quorvale::GREENAMPTINFILTRATION(te, f2);
      work.times.push_back(tc);
      work.times.push_back(te);
      work.formulas[i] = 2 + 4;
      f += f2 - f1;
    }
    if (phase == 2) {
      ++i;
      if (i >= n) break;
      f1 = f2;
      const double r = p[i] / s;
      tc = te;
      te += dt;
      quorvale::GREENAMPTINFILTRATION(te, f2);
      work.times.push_back(te);
      work.formulas[i] = static_cast<std::uint8_t>(work.formulas[i] + 1);
      const double df = f2 - f1;
      if (df <= r) {
        f += df;
      } else {
        phase = 0;
        tc -= tcorr;
      }
    }
  }
  work.infiltration = s * f;
  return work;
}

void BM_GreenAmptFloor(benchmark::State& state) {
  const std::vector<double> p = storm();
  const double s = 110.0 * 0.3, dt = 15.0 * (10.0 / s) / 60.0;
  const GreenAmptWork work = green_ampt_work(p, s, dt);
  std::vector<double> e(kIntervals);
  {
    char message[80];
    std::int32_t status = 0;
    double remaining = 0.0, infiltration = 0.0;
    quorvale::LOSSGREENAMPT(15, 5.0, remaining, 0.3, 110.0, 10.0, 0.0, infiltration, 0.2, p, e, status,
                            quorvale::Text(message, 80));
    if (infiltration != work.infiltration) {
      state.SkipWithError("the replay of the interval loop does not reproduce the routine's infiltration");
      return;
    }
  }
  for (auto _ : state) {
    std::size_t t = 0, c = 0;
    for (std::size_t i = 0; i < kIntervals; ++i) {
      double v = p[i];
      const std::uint8_t w = work.formulas[i];
      if (w != 0) {
        if (w & 4) v -= std::log(1.0 + work.corrections[c++]);
        for (std::uint8_t k = 0; k < (w & 3); ++k) {
          double f;
          quorvale::GREENAMPTINFILTRATION(work.times[t++], f);
          v -= f;
        }
      }
      e[i] = v;
    }
    benchmark::DoNotOptimize(e.data());
    benchmark::ClobberMemory();
  }
  state.counters["formulas"] = static_cast<double>(work.times.size());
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
BENCHMARK(BM_GreenAmptFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LossGreenAmpt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseflowRecession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HydrographDepth)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
