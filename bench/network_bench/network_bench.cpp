// Network routing benchmarks, read as ratios against a floor measured in the same run: a plain
// constant-coefficient Muskingum recurrence over the same network and steps (one multiply-add chain per
// reach-step, inflow summed from the upstream reaches).
//
//   qv_network_bench                      the benchmarks (Google Benchmark options apply)
//   qv_network_bench --memory N           bytes per reach of a network of N reaches and of routing it
//
// Network: a random binary tree (random-topology model), reach length 1-5 km, slope log-uniform 1e-4 to
// 1e-2, n 0.03-0.06, side slope 1-3, bottom width 5-50 m growing with drainage; lateral inflow 0.001-0.02
// m3/s per reach rising 1x -> 4x -> 1x over 288 steps of 5 minutes, warm-started from steady flow.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "frame/frame.hpp"
#include "hydraulics/hydraulics.hpp"
#include "network.hpp"
#include "routing/routing.hpp"
#include "state_io.hpp"
#include "synthetic.hpp"

namespace net = quorvale::model::network;

namespace {

constexpr std::size_t kSteps = 288;
constexpr std::int32_t kInterval = 5;

struct Case {
  net::SyntheticNetwork synthetic;
  std::vector<double> lateral;
  std::unique_ptr<net::Network> network;
};

// One network per (size, method), built once.
Case& network_case(std::size_t reaches, net::Method method) {
  static std::map<std::pair<std::size_t, int>, std::unique_ptr<Case>> cases;
  auto& slot = cases[{reaches, static_cast<int>(method)}];
  if (!slot) {
    slot = std::make_unique<Case>();
    net::SyntheticOptions o;
    o.reaches = reaches;
    o.seed = 2024;
    o.slope_by_order = false;
    slot->synthetic = net::make_synthetic_network(o);
    // The floor has one recurrence per reach-step: Muskingum is given one sub-reach too, with K = 0.1 h and
    // x = 0.2, a stable pair at 5 minutes (so that no reach warns).
    for (auto& r : slot->synthetic.records) r.sub_reaches = 1, r.k_hours = 0.1, r.x = 0.2;
    slot->lateral = net::make_storm_lateral(slot->synthetic, kSteps, false);
    slot->network = std::make_unique<net::Network>(net::Network::build(slot->synthetic.records, method));
  }
  return *slot;
}

class NullSink final : public net::ResultSink {
 public:
  void reach_done(std::size_t, std::size_t, std::span<const double> outflow) override {
    benchmark::DoNotOptimize(outflow.data());
  }
};

void set_reach_steps(benchmark::State& state, std::size_t reaches) {
  state.counters["reach_steps"] = static_cast<double>(reaches * kSteps);
  state.counters["ns_per_reach_step"] =
      benchmark::Counter(static_cast<double>(reaches * kSteps) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: O(t) = a I(t) + b I(t-1) + c O(t-1) in topological order, all hydrographs in memory.
void BM_Floor(benchmark::State& state) {
  auto& c = network_case(static_cast<std::size_t>(state.range(0)), net::Method::muskingum);
  const auto& n = *c.network;
  std::vector<double> out(n.size() * kSteps), in(kSteps);
  // Coefficients of K = 0.1 h, x = 0.2, dt = 5 min.
  const double dt = kInterval / 60.0, k = 0.1, x = 0.2, d = 2.0 * k * (1.0 - x) + dt;
  const double a = (dt - 2.0 * k * x) / d, b = (dt + 2.0 * k * x) / d, cc = (2.0 * k * (1.0 - x) - dt) / d;
  for (auto _ : state) {
    for (auto r64 : n.topological_order()) {
      const auto r = static_cast<std::size_t>(r64);
      const double* lat = c.lateral.data() + r * kSteps;
      std::copy_n(lat, kSteps, in.data());
      for (auto u : n.upstream(r)) {
        const double* o = out.data() + static_cast<std::size_t>(u) * kSteps;
        for (std::size_t t = 0; t < kSteps; ++t) in[t] += o[t];
      }
      double* o = out.data() + r * kSteps;
      o[0] = in[0];
      for (std::size_t t = 1; t < kSteps; ++t) o[t] = a * in[t] + b * in[t - 1] + cc * o[t - 1];
    }
    benchmark::DoNotOptimize(out.data());
  }
  set_reach_steps(state, n.size());
}

void run_network(benchmark::State& state, net::Method method, int threads) {
  auto& c = network_case(static_cast<std::size_t>(state.range(0)), method);
  net::RouteOptions o;
  o.method = method;
  o.interval_minutes = kInterval;
  o.steps = kSteps;
  o.threads = threads;
  net::ArrayLateral lateral(c.lateral, kSteps);
  NullSink sink;
  net::RouteReport report;
  for (auto _ : state) report = net::route(*c.network, lateral, sink, o);
  set_reach_steps(state, c.network->size());
  if (method == net::Method::muskingum_cunge_cell && report.cell_steps) {
    state.counters["passes_per_step"] =
        static_cast<double>(report.cell_passes) / static_cast<double>(report.cell_steps);
    state.counters["lowered_x_share"] =
        static_cast<double>(report.cell_lowered) / static_cast<double>(report.cell_steps);
  }
  if (method == net::Method::muskingum_cunge && report.calls) {
    state.counters["cells_per_reach"] = report.cells / static_cast<double>(report.calls);
    state.counters["routing_periods_per_step"] =
        report.routing_periods / static_cast<double>(report.calls) / static_cast<double>(kSteps);
  }
}

void BM_MuskingumNetwork(benchmark::State& state) {
  run_network(state, net::Method::muskingum, 1);
}
void BM_MuskingumCungeNetwork(benchmark::State& state) {
  run_network(state, net::Method::muskingum_cunge, 1);
}
void BM_CellNetwork(benchmark::State& state) {
  run_network(state, net::Method::muskingum_cunge_cell, 1);
}

// The state of every reach written to a state file and read back (muskingum-cunge-cell: four values each).
void BM_StateFile(benchmark::State& state) {
  auto& c = network_case(static_cast<std::size_t>(state.range(0)), net::Method::muskingum_cunge_cell);
  const auto& n = *c.network;
  std::vector<net::ReachState> states(n.size());
  for (std::size_t r = 0; r < n.size(); ++r) states[r].values.assign(4, c.lateral[r * kSteps]);
  const std::string path = "/tmp/qv_network_bench_state_" + std::to_string(::getpid()) + ".nc";
  double write_s = 0, read_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    net::write_state(path, n, net::Method::muskingum_cunge_cell, 0, kInterval, states);
    const auto t1 = std::chrono::steady_clock::now();
    auto back = net::read_state(path, n, net::Method::muskingum_cunge_cell, 0, kInterval);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(back.data());
    write_s += std::chrono::duration<double>(t1 - t0).count();
    read_s += std::chrono::duration<double>(t2 - t1).count();
  }
  std::remove(path.c_str());
  state.counters["write_s"] = write_s / static_cast<double>(state.iterations());
  state.counters["read_s"] = read_s / static_cast<double>(state.iterations());
}

// The reach-router calls alone, as the network router makes them, with every reach's inflow prepared
// beforehand (from a network run): what the engine adds is the rest.
void run_calls(benchmark::State& state, net::Method method) {
  auto& c = network_case(static_cast<std::size_t>(state.range(0)), method);
  const auto& n = *c.network;
  std::vector<double> routed(n.size() * kSteps);
  {
    net::RouteOptions o;
    o.method = method;
    o.interval_minutes = kInterval;
    o.steps = kSteps;
    net::ArrayLateral lateral(c.lateral, kSteps);
    net::ArraySink sink(routed, kSteps);
    net::route(n, lateral, sink, o);
  }
  std::vector<double> inflow(n.size() * kSteps, 0.0), per_metre(n.size() * kSteps), total(n.size() * kSteps);
  for (std::size_t r = 0; r < n.size(); ++r) {
    for (auto u : n.upstream(r))
      for (std::size_t t = 0; t < kSteps; ++t)
        inflow[r * kSteps + t] += routed[static_cast<std::size_t>(u) * kSteps + t];
    for (std::size_t t = 0; t < kSteps; ++t) {
      per_metre[r * kSteps + t] = c.lateral[r * kSteps + t] / n.reach(r).length;
      total[r * kSteps + t] = inflow[r * kSteps + t] + c.lateral[r * kSteps + t];
    }
  }
  std::vector<double> out(kSteps), start(5), end(5), initial(1), final_outflows(1);
  char buffer[200];
  quorvale::Text message(buffer, 200);
  for (auto _ : state) {
    for (auto r64 : n.topological_order()) {
      const auto r = static_cast<std::size_t>(r64);
      const auto& p = n.reach(r);
      std::int32_t status = 0;
      if (method == net::Method::muskingum) {
        initial[0] = total[r * kSteps];
        quorvale::ROUTEMUSKINGUM(kInterval, p.k_hours, p.x, 1, initial, final_outflows,
                                 {total.data() + r * kSteps, kSteps}, out, status, message);
      } else {
        const double q0 = inflow[r * kSteps], l0 = c.lateral[r * kSteps];
        for (int k = 0; k < 5; ++k) start[k] = q0 + l0 * (k / 4.0);
        double a, b, d, e, f, g, h, i, j;
        quorvale::ROUTEMUSKINGUMCUNGEPRISM(
            kInterval, p.length, p.slope, p.mannings_n, p.shape, p.bottom_width, p.side_slope, false, start,
            end, {inflow.data() + r * kSteps, kSteps}, {per_metre.data() + r * kSteps, kSteps}, out, a, b, d,
            e, f, g, h, i, j, status, message);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  set_reach_steps(state, n.size());
}

void BM_MuskingumCalls(benchmark::State& state) {
  run_calls(state, net::Method::muskingum);
}
void BM_MuskingumCungeCalls(benchmark::State& state) {
  run_calls(state, net::Method::muskingum_cunge);
}

// One warm-started trapezoid depth computation: the estimate is the depth at a flow 1 % away, as a cell's
// previous depth is in the Muskingum-Cunge iteration.
void BM_TrapezoidDepthWarm(benchmark::State& state) {
  char buffer[200];
  quorvale::Text message(buffer, 200);
  double depth, area, width, celerity, estimate;
  std::int32_t status;
  std::vector<double> flows, estimates;
  for (int i = 0; i < 64; ++i) {
    const double q = 0.02 * std::pow(1.15, i);
    quorvale::CHANNELDEPTHPRISM(0.001, 0.04, 20.0, 2.0, q * 1.01, 0.0, estimate, area, width, celerity,
                                status, message);
    flows.push_back(q);
    estimates.push_back(estimate);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    quorvale::CHANNELDEPTHPRISM(0.001, 0.04, 20.0, 2.0, flows[i], estimates[i], depth, area, width, celerity,
                                status, message);
    benchmark::DoNotOptimize(depth);
    i = (i + 1) & 63;
  }
}

// Parallel scaling. Also reported: the longest dependency path's share of the reaches (all reaches cost
// about the same here), and how the last 10 % of the reaches to finish were spread: over how many threads,
// and what share of the run's time they took.
class TimingSink final : public net::ResultSink {
 public:
  explicit TimingSink(std::size_t n) : finished_(n), thread_(n) {}
  void begin_chunk(std::size_t, std::size_t) override { start_ = std::chrono::steady_clock::now(); }
  void reach_done(std::size_t reach, std::size_t, std::span<const double>) override {
    finished_[reach] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    thread_[reach] = tbb::this_task_arena::current_thread_index();
  }
  std::vector<double> finished_;
  std::vector<int> thread_;
  std::chrono::steady_clock::time_point start_;
};

std::size_t longest_path(const net::Network& n) {
  std::vector<std::size_t> depth(n.size(), 1);
  std::size_t best = 0;
  for (auto r64 : n.topological_order()) {
    const auto r = static_cast<std::size_t>(r64);
    for (auto u : n.upstream(r)) depth[r] = std::max(depth[r], depth[static_cast<std::size_t>(u)] + 1);
    best = std::max(best, depth[r]);
  }
  return best;
}

void run_parallel(benchmark::State& state, net::Method method) {
  auto& c = network_case(static_cast<std::size_t>(state.range(0)), method);
  const auto& n = *c.network;
  net::RouteOptions o;
  o.method = method;
  o.interval_minutes = kInterval;
  o.steps = kSteps;
  o.threads = static_cast<int>(state.range(1));
  net::ArrayLateral lateral(c.lateral, kSteps);
  TimingSink sink(n.size());
  for (auto _ : state) net::route(n, lateral, sink, o);
  set_reach_steps(state, n.size());
  state.counters["threads"] = static_cast<double>(o.threads);
  state.counters["longest_path_share"] = static_cast<double>(longest_path(n)) / static_cast<double>(n.size());
  std::vector<std::size_t> order(n.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](auto a, auto b) { return sink.finished_[a] < sink.finished_[b]; });
  const std::size_t tail = order.size() / 10;
  std::set<int> threads;
  for (std::size_t k = order.size() - tail; k < order.size(); ++k) threads.insert(sink.thread_[order[k]]);
  const double end = sink.finished_[order.back()];
  state.counters["last10_threads"] = static_cast<double>(threads.size());
  state.counters["last10_time_share"] = (end - sink.finished_[order[order.size() - tail - 1]]) / end;
}

void BM_ParallelMuskingum(benchmark::State& state) {
  run_parallel(state, net::Method::muskingum);
}
void BM_ParallelMuskingumCunge(benchmark::State& state) {
  run_parallel(state, net::Method::muskingum_cunge);
}
void BM_ParallelCell(benchmark::State& state) {
  run_parallel(state, net::Method::muskingum_cunge_cell);
}

// Bytes of the process's resident set: current and peak since the last reset.
std::pair<long, long> resident() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value, rss = 0, peak = 0;
  while (in >> key) {
    if (key == "VmRSS:" && in >> value)
      rss = value * 1024;
    else if (key == "VmHWM:" && in >> value)
      peak = value * 1024;
  }
  return {rss, peak};
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

int memory_report(std::size_t reaches) {
  net::SyntheticOptions so;
  so.reaches = reaches;
  so.slope_by_order = false;
  auto synthetic = net::make_synthetic_network(so);
  for (auto& r : synthetic.records) r.sub_reaches = 1, r.k_hours = 0.1, r.x = 0.2;
  const std::size_t steps = kSteps;
  // Lateral inflow generated per reach on request, so that no input array counts.
  struct StormSource final : net::LateralSource {
    const net::SyntheticNetwork* s;
    void read(std::size_t reach, std::size_t first, std::span<double> out) const override {
      for (std::size_t t = 0; t < out.size(); ++t) {
        const double share = static_cast<double>(first + t) / (kSteps - 1);
        const double rise = share <= 0.5 ? share / 0.5 : (1.0 - share) / 0.5;
        out[t] = s->base_lateral[reach] * (1.0 + 3.0 * rise);
      }
    }
  } storm;
  storm.s = &synthetic;
  auto records = synthetic.records;
  const auto before_build = resident().first;
  for (auto method : {net::Method::muskingum, net::Method::muskingum_cunge}) {
    auto network = net::Network::build(records, method);
    const auto built = resident().first;
    reset_peak();
    const auto before_route = resident().first;
    net::RouteOptions o;
    o.method = method;
    o.interval_minutes = kInterval;
    o.steps = method == net::Method::muskingum ? steps : 24;  // Muskingum-Cunge: a short run suffices here
    NullSink sink;
    net::route(network, storm, sink, o);
    const auto peak = resident().second;
    std::printf(
        "%s, %zu reaches, %zu steps: network %.0f bytes/reach, routing peak %.0f bytes/reach above it\n",
        method == net::Method::muskingum ? "muskingum" : "muskingum-cunge", reaches, o.steps,
        static_cast<double>(built - before_build) / reaches,
        static_cast<double>(peak - before_route) / reaches);
  }
  return 0;
}

}  // namespace

BENCHMARK(BM_Floor)->Arg(100001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MuskingumNetwork)->Arg(100001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MuskingumCalls)->Arg(100001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellNetwork)->Arg(100001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateFile)->Arg(1000001)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Floor)->Arg(2001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MuskingumCungeNetwork)->Arg(2001)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MuskingumCungeCalls)->Arg(2001)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TrapezoidDepthWarm);
BENCHMARK(BM_ParallelMuskingum)
    ->ArgsProduct({{1000001}, {1, 2, 4, 8, 12, 15, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ParallelCell)
    ->ArgsProduct({{1000001}, {1, 2, 4, 8, 12, 15, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ParallelMuskingumCunge)
    ->ArgsProduct({{4001}, {1, 2, 4, 8, 12, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return memory_report(std::stoul(argv[2]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
