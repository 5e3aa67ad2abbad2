// 64 independent calls of ROUTEMUSKINGUM (4 sub-reaches) or CONVOLUTEUNITGRAPH (200 ordinates) on 1 to 16
// threads, each call with its own arrays, against the same 64 calls of the plain Muskingum loop: read the
// speed-up as the real time at 1 thread over the real time at T threads, from the same run.
//
// The threads are started once and wait at a barrier, and the calls are handed out one at a time from an
// atomic counter, so that neither thread start-up nor an uneven split is measured. Two sizes tell apart
// what limits the scaling: 10^4 ordinates per call (every call's arrays fit in the core's own cache) and
// 2 x 10^5 (the 64 calls' arrays, 205 MB, come from memory). A third case allocates each call's outflow
// afresh, as a caller that does not keep its arrays would: the kernel then zero-fills every page on first
// touch, inside the timing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "routing/routing.hpp"
#include "unitgraph/unitgraph.hpp"

namespace {

constexpr std::size_t kCalls = 64;
constexpr std::int32_t kSubReaches = 4;

// A fixed team of threads that runs one job on all of them (the calling thread included) per round.
class Team {
 public:
  explicit Team(std::size_t size)
      : size_(size), start_(static_cast<std::ptrdiff_t>(size)), done_(static_cast<std::ptrdiff_t>(size)) {
    for (std::size_t t = 1; t < size; ++t) {
      workers_.emplace_back([this] {
        for (;;) {
          start_.arrive_and_wait();
          if (stop_) return;
          job_();
          done_.arrive_and_wait();
        }
      });
    }
  }
  ~Team() {
    stop_ = true;
    start_.arrive_and_wait();
    for (std::thread& w : workers_) w.join();
  }
  void run(const std::function<void()>& job) {
    job_ = job;
    start_.arrive_and_wait();
    job_();
    done_.arrive_and_wait();
  }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::barrier<> start_, done_;
  std::function<void()> job_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

struct Calls {
  std::size_t n;
  std::vector<std::vector<double>> inflow, outflow;
  std::vector<double> unit_hydrograph;
  explicit Calls(std::size_t ordinates)
      : n(ordinates), inflow(kCalls), outflow(kCalls), unit_hydrograph(200) {
    for (std::size_t c = 0; c < kCalls; ++c) {
      inflow[c].resize(n);
      outflow[c].assign(n, 0.0);  // touched here, outside the timing
      for (std::size_t i = 0; i < n; ++i) {
        inflow[c][i] = 100.0 + 80.0 * std::sin(static_cast<double>(i + 37 * c) * 1e-3);
      }
    }
    for (std::size_t m = 0; m < unit_hydrograph.size(); ++m) {
      const double t = 6.0 * static_cast<double>(m + 1) / 200.0;
      unit_hydrograph[m] = t * t * std::exp(-t);
    }
  }
};

void route_call(const std::vector<double>& inflow, std::vector<double>& outflow) {
  double initial[kSubReaches], finals[kSubReaches];
  for (double& v : initial) v = inflow[0];
  char message[80];
  std::int32_t status = 0;
  quorvale::ROUTEMUSKINGUM(60, 2.0 * kSubReaches, 0.2, kSubReaches, initial, finals, inflow, outflow, status,
                           quorvale::Text(message, 80));
}

// The plain loop of the routing equation, sub-reach after sub-reach in place, with the undefined test.
void plain_call(const std::vector<double>& inflow, std::vector<double>& outflow) {
  const double dt = 1.0, k = 2.0, x = 0.2, d = 2.0 * k * (1.0 - x) + dt;
  const double c1 = 2.0 * dt / d, c2 = (dt - 2.0 * k * x) / d, a = c1 - c2, b = 1.0 - c1;
  for (std::size_t i = 0; i < inflow.size(); ++i) outflow[i] = inflow[i];
  for (std::int32_t r = 0; r < kSubReaches; ++r) {
    double previous_in = outflow[0], previous_out = inflow[0];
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

void convolute_call(const std::vector<double>& unit_hydrograph, const std::vector<double>& excess,
                    std::vector<double>& runoff) {
  double carry_in[200] = {}, carry_out[200];
  quorvale::CONVOLUTEUNITGRAPH(unit_hydrograph, carry_in, carry_out, excess, runoff);
}

std::int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

enum Work { route = 0, plain = 1, convolute = 2, route_fresh_output = 3 };

void BM_SixtyFourCalls(benchmark::State& state) {
  const auto work = static_cast<Work>(state.range(0));
  const auto ordinates = static_cast<std::size_t>(state.range(1));
  const auto threads = static_cast<std::size_t>(state.range(2));
  static std::unique_ptr<Calls> calls;
  if (!calls || calls->n != ordinates) calls = std::make_unique<Calls>(ordinates);
  Team team(threads);
  std::atomic<std::size_t> next{0};
  Calls& d = *calls;
  std::atomic<std::int64_t> cpu_ns{0};
  const std::function<void()> job = [&] {
    const std::int64_t cpu_start = thread_cpu_ns();
    for (std::size_t c = next.fetch_add(1); c < kCalls; c = next.fetch_add(1)) {
      switch (work) {
        case route:
          route_call(d.inflow[c], d.outflow[c]);
          break;
        case plain:
          plain_call(d.inflow[c], d.outflow[c]);
          break;
        case convolute:
          convolute_call(d.unit_hydrograph, d.inflow[c], d.outflow[c]);
          break;
        case route_fresh_output: {
          std::vector<double> fresh(d.n);
          route_call(d.inflow[c], fresh);
          benchmark::DoNotOptimize(fresh.data());
          break;
        }
      }
    }
    cpu_ns += thread_cpu_ns() - cpu_start;
  };
  for (auto _ : state) {
    next = 0;
    team.run(job);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCalls));
  // Processor time of one call, summed over the threads: it stays flat as threads are added unless the
  // calls slow each other down (shared memory bandwidth, page faults, locks); real time above
  // cpu_us_per_call x 64 / threads is time the threads waited for a core.
  state.counters["cpu_us_per_call"] =
      static_cast<double>(cpu_ns.load()) / 1000.0 / static_cast<double>(state.iterations() * kCalls);
}

void thread_counts(benchmark::internal::Benchmark* b) {
  for (const std::int64_t work : {route, plain, convolute}) {
    for (const std::int64_t ordinates : {10000, 200000}) {
      for (const std::int64_t threads : {1, 2, 4, 8, 12, 16}) b->Args({work, ordinates, threads});
    }
  }
  for (const std::int64_t threads : {1, 2, 4, 8, 12, 16}) b->Args({route_fresh_output, 200000, threads});
}

}  // namespace

BENCHMARK(BM_SixtyFourCalls)
    ->Apply(thread_counts)
    ->ArgNames({"work", "n", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
