// The run: storms first, then every element once all of its upstream elements are done, on oneTBB threads
// so that independent branches go in parallel. Each element's arithmetic is the same whatever thread
// runs it, and an element's inflow is summed in the fixed order of its upstream list, so the results do not
// depend on the number of threads.
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "event/event.hpp"
#include "frame/frame.hpp"

namespace quorvale::event {

namespace {

// The series an element of this kind computes (and an observed series besides, when it has one).
std::size_t series_count(const Element& e) {
  const std::size_t observed = e.observed.empty() ? 0 : 1;
  switch (e.kind) {
    case ElementKind::Subbasin:
      return 5 + observed;
    case ElementKind::Reach:
      return 2 + observed;
    case ElementKind::Reservoir:
      return 3 + observed;
    case ElementKind::Junction:
    case ElementKind::Source:
      return 1 + observed;
  }
  return 1 + observed;
}

// Lets go of an element's series, all of them or all but its outflow.
void release_series(ElementResult& r, bool keep_outflow) {
  std::vector<Quantity> kept;
  if (keep_outflow) {
    for (Quantity& q : r.quantities) {
      if (q.name == "outflow") kept.push_back(std::move(q));
    }
  }
  r.quantities.swap(kept);
}

}  // namespace

std::vector<std::size_t> depth_first_order(const Model& model) {
  const std::size_t total = model.elements.size();
  // How many outflows must wait at once to compute an element's tree when its upstream trees are taken
  // largest need first (the order that makes the need smallest).
  std::vector<std::size_t> need(total, 1);
  std::vector<std::vector<std::size_t>> upstream_by_need(total);
  for (std::size_t i : model.order) {
    auto& up = upstream_by_need[i];
    up = model.elements[i].upstream;
    std::stable_sort(up.begin(), up.end(), [&](std::size_t a, std::size_t b) { return need[a] > need[b]; });
    std::size_t n = 1;
    for (std::size_t k = 0; k < up.size(); ++k) n = std::max(n, need[up[k]] + k);
    need[i] = n;
  }
  std::vector<std::size_t> order;
  order.reserve(total);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // (element, next upstream to visit)
  for (std::size_t outlet = 0; outlet < total; ++outlet) {
    if (model.elements[outlet].downstream) continue;
    stack.emplace_back(outlet, 0);
    while (!stack.empty()) {
      auto& [at, next] = stack.back();
      if (next < upstream_by_need[at].size()) {
        const std::size_t u = upstream_by_need[at][next++];
        stack.emplace_back(u, 0);
      } else {
        order.push_back(at);
        stack.pop_back();
      }
    }
  }
  return order;
}

RunEstimate estimate_run(const Model& model, const std::function<bool(std::size_t)>& keep_series,
                         const std::function<bool(std::size_t)>& write_series, int threads) {
  RunEstimate estimate;
  const std::size_t n = model.control.ordinate_count;
  const std::size_t series_bytes = n * sizeof(double);
  auto kept = [&](std::size_t i) { return !keep_series || keep_series(i); };
  // One thread in depth-first order: outflows waiting for their downstream element, the series kept,
  // and the element being computed (its series and its inflow).
  std::size_t waiting = 0, kept_series = 0, peak = 0, widest = 0;
  for (std::size_t i : depth_first_order(model)) {
    const Element& e = model.elements[i];
    const std::size_t working = series_count(e) + 1;
    widest = std::max(widest, working);
    peak = std::max(peak, waiting + kept_series + working);
    for (std::size_t u : e.upstream) {
      if (!kept(u)) --waiting;
    }
    if (kept(i))
      kept_series += series_count(e);
    else if (e.downstream)
      ++waiting;
  }
  // Each further thread works on a tree of its own: at most as many waiting outflows again, and its element.
  const std::size_t more = threads > 1 ? static_cast<std::size_t>(threads - 1) : 0;
  const std::size_t waiting_peak = peak > kept_series ? peak - kept_series : 0;
  std::size_t series = peak + more * (waiting_peak + widest);
  series += model.storms.size();
  estimate.peak_bytes = series * series_bytes;
  // The model as read and each element's result (summary, warnings), and the program itself.
  estimate.peak_bytes += 2 * model.text.size() +
                         model.elements.size() * (sizeof(Element) + sizeof(ElementResult) + 512) +
                         (std::size_t{32} << 20);
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    if (write_series && !write_series(i)) continue;
    const Element& e = model.elements[i];
    const std::size_t rows = series_count(e) * n;
    estimate.series_rows += rows;
    // A row: its element, quantity and unit as text, the time as 24 characters and the value, in the table
    // and again in its index.
    estimate.results_bytes += rows * (2 * (e.name.size() + 10 + 5 + 24) + 8 + 16);
  }
  estimate.results_bytes += model.text.size() + model.elements.size() * 200 + 100000;
  // The writer's page cache, at most 256 MiB, and as much again for sorting the series index.
  estimate.peak_bytes += 2 * std::min<std::size_t>(estimate.results_bytes, std::size_t{256} << 20);
  return estimate;
}

RunResult run_model(const Model& model, const RunOptions& options) {
  RunResult result;
  result.storms.resize(model.storms.size());
  result.elements.resize(model.elements.size());
  const std::size_t n = model.control.ordinate_count;
  const std::size_t total = model.elements.size();
  std::atomic<std::size_t> done{0};
  std::atomic<bool> cancelled{false};
  std::mutex progress_mutex;
  auto report_progress = [&] {
    const std::size_t now = ++done;
    if (options.progress || options.cancel) {
      std::lock_guard<std::mutex> lock(progress_mutex);
      if (cancelled.load(std::memory_order_relaxed)) return;  // asked once; not told again
      if (options.progress) options.progress(now, total);
      if (options.cancel && !cancelled.load(std::memory_order_relaxed) && options.cancel()) {
        cancelled.store(true, std::memory_order_relaxed);
      }
    }
  };

  auto kept = [&](std::size_t i) {
    return options.keep_series ? options.keep_series(i) : series_wanted(model.elements[i], options.series);
  };
  // Once an element has taken its inflows, the series of upstream elements not kept are let go; so are
  // those of an element not kept, but for its outflow while its downstream element still needs it.
  auto let_go = [&](std::size_t i) {
    const Element& e = model.elements[i];
    for (std::size_t u : e.upstream) {
      if (!kept(u)) release_series(result.elements[u], false);
    }
    if (!kept(i)) release_series(result.elements[i], e.downstream.has_value());
  };
  auto compute = [&](std::size_t i) {
    const Element& e = model.elements[i];
    ElementResult& r = result.elements[i];
    if (cancelled.load(std::memory_order_relaxed)) {
      // Left as it is (NotComputed); the elements below it follow on without computing anything.
      r.error = "not computed: the run was cancelled";
      let_go(i);
      return;
    }
    for (std::size_t u : e.upstream) {
      if (result.elements[u].status != ElementResult::Status::Computed) {
        r = ElementResult{};
        r.status = ElementResult::Status::NotComputed;
        r.error = "not computed: the upstream element '" + model.elements[u].name + "' has no result";
        let_go(i);
        report_progress();
        return;
      }
    }
    static const std::vector<double> kNone;
    const std::vector<double>* precipitation = &kNone;
    if (e.kind == ElementKind::Subbasin) {
      const StormResult& s = result.storms[e.storm];
      if (!s.error.empty()) {
        r = ElementResult{};
        r.status = ElementResult::Status::Failed;
        r.error = "its storm '" + model.storms[e.storm].name + "' failed: " + s.error;
        let_go(i);
        report_progress();
        return;
      }
      precipitation = &s.hyetograph;
    }
    std::vector<double> inflow;
    if (e.kind == ElementKind::Reach || e.kind == ElementKind::Reservoir || e.kind == ElementKind::Junction) {
      inflow.assign(n, 0.0);
      // Plain sums; whether an undefined ordinate took part is noted on the way (a comparison the compiler
      // can vectorise), and only then is the sum formed again ordinate by ordinate.
      int undefined = 0;
      for (std::size_t u : e.upstream) {
        const double* q = result.elements[u].find("outflow")->values.data();
        for (std::size_t k = 0; k < n; ++k) {
          inflow[k] += q[k];
          undefined |= static_cast<int>(q[k] == UNDEFINED);
        }
      }
      if (undefined != 0) {
        std::fill(inflow.begin(), inflow.end(), 0.0);
        for (std::size_t u : e.upstream) {
          const std::vector<double>& q = result.elements[u].find("outflow")->values;
          for (std::size_t k = 0; k < n; ++k) {
            inflow[k] = (inflow[k] == UNDEFINED || q[k] == UNDEFINED) ? UNDEFINED : inflow[k] + q[k];
          }
        }
      }
    }
    compute_element(model, e, *precipitation, std::move(inflow), r);
    if (e.kind == ElementKind::Subbasin) {
      // What the storm's routine warned about belongs to every subbasin it falls on.
      const StormResult& s = result.storms[e.storm];
      std::vector<std::string> storm_warnings;
      for (const auto& w : s.warnings)
        storm_warnings.push_back("storm '" + model.storms[e.storm].name + "': " + w);
      r.warnings.insert(r.warnings.begin(), storm_warnings.begin(), storm_warnings.end());
    }
    let_go(i);
    report_progress();
  };

  const int threads = options.threads > 0 ? options.threads : tbb::info::default_concurrency();
  // More threads than cores are allowed when asked for (oneTBB would otherwise cap them and say so).
  std::unique_ptr<tbb::global_control> allow_more;
  if (threads > tbb::info::default_concurrency()) {
    allow_more = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                       static_cast<std::size_t>(threads));
  }
  tbb::task_arena arena(threads);
  arena.execute([&] {
    tbb::parallel_for(std::size_t{0}, model.storms.size(),
                      [&](std::size_t s) { result.storms[s] = compute_storm(model, model.storms[s]); });
    const std::vector<std::size_t> order = depth_first_order(model);
    if (threads == 1) {
      // One thread: depth first, without the graph's bookkeeping.
      for (std::size_t i : order) compute(i);
      return;
    }
    // Every element drains to at most one other, so the network is a tree pointing downstream: the thread
    // that finishes the last upstream element of d goes straight on to d. The headwaters are shared out by
    // parallel_for; nothing else is scheduled, and an element starts only when all of its inflows exist
    // (the counter's acquire-release order makes their results visible to the thread that goes on).
    std::vector<std::atomic<std::size_t>> waiting(total);
    // The headwaters in depth-first order, so that each thread finishes the trees it starts before it
    // goes on and few outflows wait at once.
    std::vector<std::size_t> headwaters;
    for (std::size_t i : order) {
      waiting[i].store(model.elements[i].upstream.size(), std::memory_order_relaxed);
      if (model.elements[i].upstream.empty()) headwaters.push_back(i);
    }
    tbb::parallel_for(std::size_t{0}, headwaters.size(), [&](std::size_t h) {
      std::size_t at = headwaters[h];
      while (true) {
        compute(at);
        const auto d = model.elements[at].downstream;
        if (!d || waiting[*d].fetch_sub(1, std::memory_order_acq_rel) != 1) break;
        at = *d;
      }
    });
  });
  result.cancelled = cancelled.load();
  return result;
}

}  // namespace quorvale::event
