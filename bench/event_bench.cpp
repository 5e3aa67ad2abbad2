// The event model's runner on a synthetic watershed of 10,000 subbasins and 10,000 Muskingum reaches over a
// 3-day event at 5-minute steps, against the baseline of the same library calls made by hand in one loop
// (what the runner's one-thread time is read against), and on 1 to 16 threads (read against one thread).
// QV_EVENT_BENCH_SUBBASINS changes the size, QV_EVENT_BENCH_DAYS the length of the event.
#include <benchmark/benchmark.h>

#if __has_include("event/event.hpp")

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tools/watershed/watershed.hpp"
#include "event/event.hpp"
#include "frame/frame.hpp"
#include "losses/losses.hpp"
#include "routing/routing.hpp"
#include "storms/storms.hpp"
#include "unitgraph/unitgraph.hpp"

namespace ev = quorvale::event;
namespace q = quorvale;

namespace {

const ev::Model& model() {
  static const ev::Model m = [] {
    quorvale::watershed::Options o;
    const char* size = std::getenv("QV_EVENT_BENCH_SUBBASINS");
    o.subbasins = size ? std::atoi(size) : 10000;
    o.interval_minutes = 5;
    const char* days = std::getenv("QV_EVENT_BENCH_DAYS");
    o.days = days ? std::atoi(days) : 3;
    return ev::parse_model(quorvale::watershed::generate(o), "synthetic.toml");
  }();
  return m;
}

// The machine's load over the last minute (/proc/loadavg): the other programs' share of the cores.
double load1() {
  std::ifstream in("/proc/loadavg");
  double v = 0.0;
  in >> v;
  return v;
}

// Kilobytes from a line of /proc/self/status.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  }
  return 0;
}

// The synthetic model's elements by hand: frequency storm; curve-number loss, SCS unit hydrograph,
// convolution and recession baseflow per subbasin; inflow sums and Muskingum per reach. Nothing but the
// library's routines, the arrays they need and the sums, then the depth of every outflow (HYDROGRAPHDEPTH),
// which the runner takes for its summary. With keep_series, every series a run reports is kept to the end
// (in topological order), as the runner keeps them for the results files; without, each outflow is let go
// once routed on (in depth-first order), as the runner does for --series outlets.
double by_hand(const ev::Model& m, bool keep_series) {
  std::vector<std::vector<double>> kept;
  const int dt = m.control.interval_minutes;
  const std::size_t n = m.control.ordinate_count;
  char text[512];
  std::int32_t status = 0, count = 0;
  const ev::Storm& s = m.storms[0];
  std::vector<double> storm(n, 0.0);
  q::FREQBASEDHYPSTORM(dt, s.return_period, s.storm_area, s.depths, s.peak_position, count, storm, status,
                       q::Text(text, 512));
  std::vector<std::vector<double>> outflow(m.elements.size());
  double depth_sum = 0.0;
  // The runner's summary measure of an outflow (HYDROGRAPHDEPTH), taken as soon as it is made.
  auto measure = [&](std::size_t i) {
    double depth = 0.0, peak = 0.0;
    std::int32_t time_of_peak = 0;
    q::HYDROGRAPHDEPTH(dt, m.elements[i].drainage_area, outflow[i], depth, peak, time_of_peak, status,
                       q::Text(text, 512));
    depth_sum += depth;
  };
  // Depth first (the runner's one-thread order): without keep_series an outflow is let go as soon as its
  // downstream element has summed it, which is the leanest the calls can be made.
  const std::vector<std::size_t> order = keep_series ? m.order : ev::depth_first_order(m);
  const std::size_t outlet = m.find("Outlet");
  double at_outlet = 0.0;
  for (std::size_t i : order) {
    const ev::Element& e = m.elements[i];
    std::vector<double>& out = outflow[i];
    if (e.kind == ev::ElementKind::Subbasin) {
      std::vector<double> x(n), direct(n), base(n);
      out.assign(n, 0.0);
      double cumulative = 0.0;
      const double cn = e.loss.curve_number;
      q::LOSSSCSCURVENUMBER(cn, 0.2 * (25400.0 / cn - 254.0), 0.0, cumulative, e.loss.impervious, storm, x,
                            status, q::Text(text, 512));
      std::int32_t length = 0;
      q::UNITGRAPHSIZE(dt, "SCS", e.transform.lag, 0.0, length, status, q::Text(text, 512));
      std::vector<double> uh(static_cast<std::size_t>(length + 1));
      q::UNITGRAPHSCS(dt, e.transform.lag, e.area, count, uh, status, q::Text(text, 512));
      uh.resize(static_cast<std::size_t>(count));
      std::vector<double> carry_in(uh.size(), 0.0), carry_out(uh.size());
      q::CONVOLUTEUNITGRAPH(uh, carry_in, carry_out, x, direct);
      double end = 0.0, peak = 0.0;
      q::BASEFLOWRECESSION(dt, e.baseflow.recession_constant, e.baseflow.initial_flow, end,
                           e.baseflow.threshold_ratio, peak, e.baseflow.threshold_flow, direct, base, out);
      if (keep_series) {
        kept.push_back(storm);
        kept.push_back(std::move(x));
        kept.push_back(std::move(direct));
        kept.push_back(std::move(base));
      }
      measure(i);
      continue;
    }
    std::vector<double> inflow(n, 0.0);
    for (std::size_t u : e.upstream) {
      for (std::size_t k = 0; k < n; ++k) inflow[k] += outflow[u][k];
      if (!keep_series) std::vector<double>().swap(outflow[u]);
    }
    if (e.kind == ev::ElementKind::Reach) {
      out.assign(n, 0.0);
      std::vector<double> first(static_cast<std::size_t>(e.routing.subreaches), inflow[0]),
          last(first.size());
      q::ROUTEMUSKINGUM(dt, e.routing.k_hours, e.routing.x, e.routing.subreaches, first, last, inflow, out,
                        status, q::Text(text, 512));
      if (keep_series) kept.push_back(std::move(inflow));
    } else {
      out = std::move(inflow);
    }
    measure(i);
    if (i == outlet) at_outlet = out[n / 2];
  }
  return at_outlet + depth_sum;
}

void BM_MemoryPerElement(benchmark::State& state) {
  const ev::Model& m = model();
  for (auto _ : state) {
    const long before = status_kb("VmRSS:");
    ev::RunOptions o;
    o.threads = 1;
    const ev::RunResult r = ev::run_model(m, o);
    const long peak = status_kb("VmHWM:");
    std::size_t bytes = 0;
    for (const auto& e : r.elements) {
      for (const auto& qn : e.quantities) bytes += qn.values.capacity() * sizeof(double);
    }
    state.counters["peak_rss_growth_kB_per_element"] =
        static_cast<double>(peak - before) / static_cast<double>(m.elements.size());
    state.counters["result_kB_per_element"] =
        static_cast<double>(bytes) / 1024.0 / static_cast<double>(m.elements.size());
    state.counters["ordinates"] = static_cast<double>(m.control.ordinate_count);
    // The longest chain of elements, which bounds what threads can gain.
    std::vector<double> depth(m.elements.size(), 0.0);
    double longest = 0.0;
    for (std::size_t i : m.order) {
      for (std::size_t u : m.elements[i].upstream) depth[i] = std::max(depth[i], depth[u]);
      depth[i] += 1.0;
      longest = std::max(longest, depth[i]);
    }
    state.counters["longest_chain"] = longest;
    state.counters["elements"] = static_cast<double>(m.elements.size());
  }
}
BENCHMARK(BM_MemoryPerElement)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LibraryCallsByHand(benchmark::State& state) {
  const ev::Model& m = model();
  for (auto _ : state) benchmark::DoNotOptimize(by_hand(m, state.range(0) != 0));
  state.counters["elements"] = static_cast<double>(m.elements.size());
}
BENCHMARK(BM_LibraryCallsByHand)
    ->ArgName("keep_series")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

void BM_Runner(benchmark::State& state) {
  const ev::Model& m = model();
  ev::RunOptions o;
  o.threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const ev::RunResult r = ev::run_model(m, o);
    benchmark::DoNotOptimize(r.elements.back().quantities.data());
  }
  state.counters["threads"] = static_cast<double>(o.threads);
}
// The runner as `quorvale run --series outlets` uses it: only the outlet's series kept, every other let go
// once routed on (what BM_LibraryCallsByHand/keep_series:0 is read against).
void BM_RunnerOutlets(benchmark::State& state) {
  const ev::Model& m = model();
  ev::RunOptions o;
  o.threads = static_cast<int>(state.range(0));
  o.series = ev::SeriesChoice::Outlets;
  for (auto _ : state) {
    const ev::RunResult r = ev::run_model(m, o);
    benchmark::DoNotOptimize(r.elements.back().quantities.data());
  }
  state.counters["threads"] = static_cast<double>(o.threads);
  state.counters["load1"] = load1();
}
BENCHMARK(BM_RunnerOutlets)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The control: the hand loop run whole on each of N threads at once, no work shared. Its time against
// N = 1 shows what this machine gives N threads just now (1.0 on an idle machine with N free cores); a
// runner's speed-up is read against N divided by it.
void BM_ControlIndependentLoops(benchmark::State& state) {
  const ev::Model& m = model();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) threads.emplace_back([&m] { benchmark::DoNotOptimize(by_hand(m, false)); });
    for (auto& t : threads) t.join();
  }
  state.counters["threads"] = n;
  state.counters["load1"] = load1();
}
BENCHMARK(BM_ControlIndependentLoops)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

BENCHMARK(BM_Runner)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(6)
    ->Arg(8)
    ->Arg(12)
    ->Arg(15)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime()
    ->MeasureProcessCPUTime();  // CPU time of all threads: its ratio to the wall-clock time is the threads busy

}  // namespace

BENCHMARK_MAIN();

#else
// Configured without the model layer (QUORVALE_BUILD_MODEL=OFF): nothing to measure.
#include <cstdio>
int main() {
  std::puts("qv_event_bench: this build has no model layer; nothing measured.");
  return 0;
}
#endif
