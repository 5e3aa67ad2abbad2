// Running an ensemble: members are independent tasks, each one model run on one thread from its own model
// text; results are stored by member number, so that neither the number of threads nor the order in which
// members finish changes a bit of them.
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>

#include "ensemble/ensemble.hpp"
#include "event/session.hpp"

namespace quorvale::ensemble {

namespace {
// Stands for a result that is not there. Both quantile and frequency_curve pass over it through
// std::isfinite, so it never counts as a flow of zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Appends to the lists, so r must come in with them empty. The order of m.elements is the element
// index used elsewhere: run_member fills peak and volume by the same positions.
void fill_frame(RunResult& r, const event::Model& m) {
  for (const auto& e : m.elements) {
    r.elements.push_back(e.name);
    r.kinds.push_back(event::kind_name(e.kind));
  }
  r.ordinates = static_cast<std::int64_t>(m.control.ordinate_count);
  r.start = m.control.start;
  r.interval_minutes = m.control.interval_minutes;
  r.us_units = m.control.units == event::UnitSystem::US;
}
}  // namespace

// Parses the ensemble's own model text, with no member's values in it, to get names, kinds and
// times. The members are sized here once and keep their default status until run_ensemble stores a
// result over them.
RunResult empty_result(const Ensemble& ensemble) {
  RunResult r;
  const event::Model model = event::parse_model(ensemble.model_text, ensemble.model_path);
  fill_frame(r, model);
  r.members.resize(static_cast<std::size_t>(ensemble.members));
  return r;
}

// k counts from 1. Reads the ensemble and the sample without changing them and shares nothing with
// other members, which is why calls may run at once and in any order. When the model cannot be
// built, the result comes back with peak, volume and hydrographs empty, so a caller must look at
// the status before indexing them.
MemberResult run_member(const Ensemble& ensemble, const Sample& sample, std::int64_t k) {
  const auto started = std::chrono::steady_clock::now();
  MemberResult m;
  // Failed is set first so that the early returns below need not set it; only a run without failed
  // elements changes it to Computed.
  m.status = MemberResult::Status::Failed;
  event::Model model;
  try {
    model = member_model(ensemble, sample, k);
  } catch (const ModelError& e) {
    // Each problem by its key in the member's model file, which says what the drawn values did.
    const std::string text = member_text(ensemble, sample, k);
    // Several problems are joined by line breaks. A problem whose place gives no key is written as
    // its bare message.
    for (const auto& d : e.diagnostics()) {
      const std::string key = event::toml_key_at(text, d.line, d.column);
      m.error += (m.error.empty() ? "" : "\n") + (key.empty() ? std::string() : key + ": ") + d.message;
    }
    return m;
  } catch (const std::exception& e) {
    m.error = e.what();
    return m;
  }
  std::vector<std::size_t> wanted;
  for (const auto& h : ensemble.hydrographs) wanted.push_back(model.find(h));
  event::RunOptions options;
  // The threads are spent on running members side by side, so a single run takes just one.
  options.threads = 1;
  options.series = event::SeriesChoice::None;
  // Captures wanted by reference, so the list must be complete before run_session and outlive it.
  options.keep_series = [&](std::size_t i) {
    return std::find(wanted.begin(), wanted.end(), i) != wanted.end();
  };
  const event::Session session = event::run_session(model, options);
  const std::size_t n = model.elements.size();
  // Values the summary lacks stay NaN, while a missing time of peak stays 0.
  m.peak.assign(n, kNaN);
  m.volume.assign(n, kNaN);
  m.time_of_peak.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const event::SummaryRow row = event::summary_row(model, session.result, i);
    if (row.peak_flow) m.peak[i] = *row.peak_flow;
    if (row.volume) m.volume[i] = *row.volume;
    if (row.time_of_peak) m.time_of_peak[i] = *row.time_of_peak;
  }
  for (std::size_t i : wanted) {
    auto s = event::element_series(model, session.result, i, "outflow");
    // An element without an outflow series still gets an entry of full length, so hydrographs[i]
    // keeps belonging to ensemble.hydrographs[i].
    m.hydrographs.push_back(s ? std::move(*s) : std::vector<double>(model.control.ordinate_count, kNaN));
  }
  // A failed run keeps the numbers gathered above and adds the session's errors; the status alone
  // tells that they are not a complete result.
  if (session.result.any_failed()) {
    for (const auto& e : session.errors) m.error += (m.error.empty() ? "" : "\n") + e;
  } else {
    m.status = MemberResult::Status::Computed;
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return m;
}

// Runs the members from first to last, both included and counted from 1. Members outside that
// range, or not begun when a stop comes, keep the entry empty_result gave them.
RunResult run_ensemble(const Ensemble& ensemble, const Sample& sample, const RunOptions& options) {
  RunResult result = empty_result(ensemble);
  // Zero or less means no bound. With 10 members, first = 3 and last = 0 run members 3 to 10, a
  // count of 8; first = 12 gives an empty range and a count of 0.
  const std::int64_t first = options.first > 0 ? options.first : 1;
  const std::int64_t last = options.last > 0 ? std::min(options.last, ensemble.members) : ensemble.members;
  const std::int64_t count = std::max<std::int64_t>(0, last - first + 1);
  std::int64_t done = 0;
  std::mutex progress_mutex;
  const int threads = options.threads > 0 ? options.threads : tbb::info::default_concurrency();
  std::unique_ptr<tbb::global_control> allow_more;
  // TBB holds its workers to the default concurrency even when an arena asks for more. The control
  // lifts that limit only while it lives, so it is held until the function returns.
  if (threads > tbb::info::default_concurrency()) {
    allow_more = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                       static_cast<std::size_t>(threads));
  }
  tbb::task_arena arena(threads);
  arena.execute([&] {
    // One member per task: a member is long against the scheduling of a task, and members in flight are
    // at most the threads, which bounds the memory.
    tbb::parallel_for(
        tbb::blocked_range<std::int64_t>(first, last + 1, 1),
        [&](const tbb::blocked_range<std::int64_t>& range) {
          for (std::int64_t k = range.begin(); k != range.end(); ++k) {
            // Looked at before a member starts, never during one: members under way finish and are
            // stored.
            if (options.stop && options.stop->load()) return;
            MemberResult m = run_member(ensemble, sample, k);
            // Needs no lock, because each task writes its own slot and the vector is not resized
            // while tasks run.
            result.members[static_cast<std::size_t>(k - 1)] = std::move(m);
            // Covers both the count and the callback, so progress calls come one at a time with
            // done rising by 1. The callback may run on a worker thread, and a slow one holds up
            // the other members here.
            std::lock_guard<std::mutex> lock(progress_mutex);
            ++done;
            if (options.progress) options.progress(done, count);
          }
        },
        tbb::simple_partitioner());
  });
  // A stop that arrives with the last member leaves nothing undone and is not reported as stopped.
  result.stopped = options.stop && options.stop->load() && done < count;
  return result;
}

// Takes a copy because it drops and sorts values. p must lie in 0 to 1. For 10, 20, 30, 40 and p =
// 0.25, h = 0.75 and the result is 10 + 0.75 * 10 = 17.5.
double quantile(std::vector<double> values, double p) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
               values.end());
  if (values.empty()) return kNaN;
  std::sort(values.begin(), values.end());
  const double h = (static_cast<double>(values.size()) - 1.0) * p;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  // At p = 1, lo is already the last value; without the bound hi would lie past the end.
  const std::size_t hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (h - static_cast<double>(lo)) * (values[hi] - values[lo]);
}

// Gives each usable member a share of its storm row's weight, then adds the shares up from the
// highest peak down. Without storms there are no weights and the curve is empty.
std::vector<FrequencyPoint> frequency_curve(const Ensemble& ensemble, const Sample& sample,
                                            const RunResult& result, std::size_t element) {
  std::vector<FrequencyPoint> points;
  if (ensemble.storms.empty()) return points;
  std::vector<std::int64_t> drawn(ensemble.storms.size(), 0);
  for (std::size_t m = 0; m < result.members.size(); ++m) {
    const MemberResult& r = result.members[m];
    // Only usable members are counted, so the share of a failed one passes to the others that drew
    // the same row. The status is tested first because a failed member may have no peaks at all.
    if (r.status == MemberResult::Status::Computed && std::isfinite(r.peak[element]))
      ++drawn[sample.storm_row[m]];
  }
  double total = 0.0;  // the weight of the rows drawn at least once
  // Dividing by this makes the shares add up to 1 when some rows were not drawn. With weights 0.5,
  // 0.3, 0.2 and the third not drawn, total is 0.8, and two members on the first row get 0.5 / 2 /
  // 0.8 = 0.3125 each.
  for (std::size_t s = 0; s < drawn.size(); ++s) total += drawn[s] > 0 ? ensemble.storms[s].weight : 0.0;
  for (std::size_t m = 0; m < result.members.size(); ++m) {
    const MemberResult& r = result.members[m];
    if (r.status != MemberResult::Status::Computed || !std::isfinite(r.peak[element])) continue;
    const auto row = static_cast<std::size_t>(sample.storm_row[m]);
    points.push_back({static_cast<std::int64_t>(m + 1), r.peak[element],
                      ensemble.storms[row].weight / static_cast<double>(drawn[row]) / total, 0.0});
  }
  // Stable, so that equal peaks stay in member order and the curve comes out the same every time.
  std::stable_sort(points.begin(), points.end(),
                   [](const FrequencyPoint& a, const FrequencyPoint& b) { return a.peak > b.peak; });
  double above = 0.0;
  for (auto& p : points) {
    // A point sits in the middle of its own share: two members of share 0.5 get 0.25 and 0.75, and
    // a single member gets 0.5.
    p.aep = above + 0.5 * p.weight;
    above += p.weight;
  }
  return points;
}

}  // namespace quorvale::ensemble
