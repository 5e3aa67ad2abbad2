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

  auto compute = [&](std::size_t i) {
    const Element& e = model.elements[i];
    ElementResult& r = result.elements[i];
    if (cancelled.load(std::memory_order_relaxed)) {
      // Left as it is (NotComputed); the elements below it follow on without computing anything.
      r.error = "not computed: the run was cancelled";
      return;
    }
    for (std::size_t u : e.upstream) {
      if (result.elements[u].status != ElementResult::Status::Computed) {
        r = ElementResult{};
        r.status = ElementResult::Status::NotComputed;
        r.error = "not computed: the upstream element '" + model.elements[u].name + "' has no result";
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
    if (threads == 1) {
      // One thread: the topological order itself, without the graph's bookkeeping.
      for (std::size_t i : model.order) compute(i);
      return;
    }
    // Every element drains to at most one other, so the network is a tree pointing downstream: the thread
    // that finishes the last upstream element of d goes straight on to d. The headwaters are shared out by
    // parallel_for; nothing else is scheduled, and an element starts only when all of its inflows exist
    // (the counter's acquire-release order makes their results visible to the thread that goes on).
    std::vector<std::atomic<std::size_t>> waiting(total);
    std::vector<std::size_t> headwaters;
    for (std::size_t i = 0; i < total; ++i) {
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
