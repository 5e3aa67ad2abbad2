// The network router: reaches whole-hydrograph in topological order, independent subtrees in parallel.
//
// Scheduling: every headwater reach is a starting point of a parallel loop; a task routes its reach and
// then, if it was the last of the downstream reach's upstream reaches to finish, goes on to route that
// reach itself. So each reach is routed exactly once, by whichever thread completes its inputs, and the
// arithmetic of a reach never depends on which thread that was: the inflow is always summed in the
// upstream list's order. Only outflows not yet consumed downstream are held.
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "frame/frame.hpp"
#include "mc_cell.hpp"
#include "network.hpp"
#include "routing/routing.hpp"

namespace quorvale::model::network {
namespace {

constexpr std::size_t kWarnedIdsKept = 20;
// Free hydrograph buffers a thread keeps for reuse; beyond this they go back to the allocator.
constexpr std::size_t kPooledBuffers = 64;

std::string trimmed(const char* text, std::size_t length) {
  std::size_t n = length;
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  return std::string(text, n);
}

struct Scratch {
  std::vector<double> inflow, lateral;
  ReachScratch reach;
  // Hydrograph buffers freed by this thread, reused for the next outflows it computes: the number of
  // buffers alive stays that of the hydrographs not yet consumed.
  std::vector<std::vector<double>> pool;
  double routing_periods = 0.0, cells = 0.0;
  std::size_t calls = 0;
  cell::CellTally tally;
};

// Headwaters in depth-first order from the outlets, so that the parallel loop finishes sibling subtrees
// close together and few outflows wait long for their downstream reach.
std::vector<std::int64_t> headwaters_depth_first(const Network& network) {
  std::vector<std::int64_t> out, stack;
  for (std::size_t i = network.size(); i-- > 0;)
    if (network.downstream(i) < 0) stack.push_back(static_cast<std::int64_t>(i));
  while (!stack.empty()) {
    const auto r = stack.back();
    stack.pop_back();
    const auto up = network.upstream(static_cast<std::size_t>(r));
    if (up.empty()) out.push_back(r);
    for (std::size_t k = up.size(); k-- > 0;) stack.push_back(up[k]);
  }
  return out;
}

}  // namespace

bool route_reach(const ReachRecord& reach, const RouteOptions& options, std::span<const double> inflow,
                 std::span<const double> lateral, std::span<double> outflow, ReachState& state,
                 ReachCall& call) {
  ReachScratch scratch;
  return route_reach(reach, options, inflow, lateral, outflow, state, call, scratch);
}

namespace {

// The cell method's reach call, with the reach's constants set up beforehand.
void route_cell_reach(const cell::CellReach& reach, std::span<const double> inflow,
                      std::span<const double> lateral, std::span<double> outflow, ReachState& state,
                      cell::CellTally* tally) {
  if (state.values.size() != cell::kStateValues) {
    // An outflow alone (a restart's flow) starts the cell there, without the last step's coefficients.
    const double outflow0 =
        state.values.size() == 1 ? state.values[0] : std::numeric_limits<double>::quiet_NaN();
    state.values.assign(cell::kStateValues, std::numeric_limits<double>::quiet_NaN());
    state.values[0] = outflow0;
  }
  cell::route_cell(reach, inflow, lateral, outflow,
                   std::span<double, cell::kStateValues>(state.values.data(), cell::kStateValues), tally);
}

}  // namespace

bool route_reach(const ReachRecord& reach, const RouteOptions& options, std::span<const double> inflow,
                 std::span<const double> lateral, std::span<double> outflow, ReachState& state,
                 ReachCall& call, ReachScratch& scratch) {
  const std::size_t n = inflow.size();
  if (options.method == Method::muskingum_cunge_cell) {
    call.warned = false;
    call.message.clear();
    route_cell_reach(cell::make_cell_reach(reach, options.interval_minutes), inflow, lateral, outflow, state,
                     nullptr);
    return true;
  }
  char message_buffer[256];
  std::memset(message_buffer, ' ', sizeof message_buffer);
  Text message(message_buffer, static_cast<std::int32_t>(sizeof message_buffer));
  std::int32_t status = 0;
  call.warned = false;
  call.message.clear();
  if (options.method == Method::muskingum) {
    // Lateral inflow joins at the upstream end: the Muskingum router has no distributed inflow.
    auto& total = scratch.series;
    total.resize(n);
    for (std::size_t t = 0; t < n; ++t) total[t] = inflow[t] + lateral[t];
    const auto subs = static_cast<std::size_t>(reach.sub_reaches);
    if (state.values.size() != subs) state.values.assign(subs, n > 0 ? total[0] : 0.0);
    auto& final_outflows = scratch.state;
    final_outflows.resize(subs);
    ROUTEMUSKINGUM(options.interval_minutes, reach.k_hours, reach.x, reach.sub_reaches, state.values,
                   final_outflows, total, outflow, status, message);
    std::copy(final_outflows.begin(), final_outflows.end(), state.values.begin());
  } else {
    // Lateral inflow is spread evenly along the reach: per metre for the router.
    auto& per_metre = scratch.series;
    per_metre.resize(n);
    for (std::size_t t = 0; t < n; ++t) per_metre[t] = lateral[t] / reach.length;
    const std::size_t points = std::max<std::size_t>(2, options.profile_points);
    if (state.values.size() != points) {
      // Warm start from steady flow: the inflow at the first ordinate, gaining the lateral inflow linearly
      // along the reach.
      state.values.resize(points);
      const double q0 = n > 0 ? inflow[0] : 0.0, l0 = n > 0 ? lateral[0] : 0.0;
      for (std::size_t k = 0; k < points; ++k)
        state.values[k] = q0 + l0 * (static_cast<double>(k) / static_cast<double>(points - 1));
    }
    auto& end_profile = scratch.state;
    end_profile.resize(points);
    double routing_interval = 0, distance_step = 0, peak = 0, peak_time = 0, celerity = 0, s0 = 0, s1 = 0,
           v_in = 0, v_out = 0;
    ROUTEMUSKINGUMCUNGEPRISM(options.interval_minutes, reach.length, reach.slope, reach.mannings_n,
                             reach.shape, reach.bottom_width, reach.side_slope, false, state.values,
                             end_profile, inflow, per_metre, outflow, routing_interval, distance_step, peak,
                             peak_time, celerity, s0, s1, v_in, v_out, status, message);
    std::copy(end_profile.begin(), end_profile.end(), state.values.begin());
    call.routing_interval = routing_interval;
    call.distance_step = distance_step;
  }
  if (status != 0) {
    std::int32_t number = 0, severity = 0;
    DECODEERRORCODE(status, Text(), number, severity);
    call.message = trimmed(message_buffer, sizeof message_buffer);
    if (severity >= SEVERITY_ERROR) return false;
    call.warned = true;
  }
  return true;
}

namespace {

// Stages of route() that do not walk the network.

// The cell method's per-reach constants (empty for the other methods).
std::vector<cell::CellReach> cell_reaches_of(const Network& network, const RouteOptions& options) {
  std::vector<cell::CellReach> cell_reaches;
  if (options.method == Method::muskingum_cunge_cell) {
    cell_reaches.resize(network.size());
    tbb::parallel_for(std::size_t{0}, network.size(), [&](std::size_t i) {
      cell_reaches[i] = cell::make_cell_reach(network.reach(i), options.interval_minutes);
    });
  }
  return cell_reaches;
}

// The ordinates of the run at which states are asked for, sorted, once each.
std::vector<std::size_t> state_steps_of(const RouteOptions& options) {
  std::vector<std::size_t> state_steps;
  for (auto s : options.state_steps)
    if (s < options.steps) state_steps.push_back(s);
  std::sort(state_steps.begin(), state_steps.end());
  state_steps.erase(std::unique(state_steps.begin(), state_steps.end()), state_steps.end());
  return state_steps;
}

// Chunk ends: every `chunk` ordinates and after each state ordinate.
std::vector<std::size_t> plan_chunks(std::size_t steps, std::size_t chunk,
                                     const std::vector<std::size_t>& state_steps) {
  std::vector<std::size_t> chunk_ends;
  std::size_t next_state = 0;
  for (std::size_t first = 0; first < steps;) {
    std::size_t end = std::min(steps, first + chunk);
    while (next_state < state_steps.size() && state_steps[next_state] + 1 <= first) ++next_state;
    if (next_state < state_steps.size() && state_steps[next_state] + 1 < end)
      end = std::max(first + 1, state_steps[next_state] + 1);
    chunk_ends.push_back(end);
    first = end;
  }
  return chunk_ends;
}

// Warnings in table order and the threads' tallies summed.
void collect_report(const Network& network, const std::vector<char>& warned,
                    const std::vector<std::string>& warnings,
                    tbb::enumerable_thread_specific<Scratch>& scratch, RouteReport& report) {
  const std::size_t reaches = network.size();
  for (std::size_t i = 0; i < reaches; ++i) {
    if (!warned[i]) continue;
    if (report.warned_reaches == 0) report.first_warning = warnings[i];
    ++report.warned_reaches;
    if (report.warned_ids.size() < kWarnedIdsKept) report.warned_ids.push_back(network.reach(i).id);
  }
  for (auto& s : scratch) {
    report.routing_periods += s.routing_periods;
    report.cells += s.cells;
    report.calls += s.calls;
    report.cell_steps += s.tally.steps;
    report.cell_passes += s.tally.passes;
    report.cell_lowered += s.tally.lowered;
  }
}

}  // namespace

RouteReport route(const Network& network, LateralSource& lateral, ResultSink& sink,
                  const RouteOptions& options) {
  const std::size_t reaches = network.size();
  const std::size_t steps = options.steps;
  RouteReport report;
  if (steps == 0 || reaches == 0) return report;
  const std::size_t chunk =
      options.chunk_steps == 0 || options.chunk_steps >= steps ? steps : options.chunk_steps;
  if (options.given && options.given->size() != reaches)
    throw std::invalid_argument("given outflows: one entry per reach expected");

  const auto headwaters = headwaters_depth_first(network);

  if (options.reach_routers && options.reach_routers->size() != reaches)
    throw std::invalid_argument("reach routers: one entry per reach expected");
  if (options.initial_states && options.initial_states->size() != reaches)
    throw std::invalid_argument("initial states: one entry per reach expected");
  std::vector<ReachState> states =
      options.initial_states ? *options.initial_states : std::vector<ReachState>(reaches);
  const auto cell_reaches = cell_reaches_of(network, options);
  const auto state_steps = state_steps_of(options);
  std::vector<std::vector<double>> held(reaches);  // outflows waiting for their downstream reach
  std::unique_ptr<std::atomic<std::int32_t>[]> pending(new std::atomic<std::int32_t>[reaches]);
  std::vector<char> warned(reaches, 0);
  std::vector<std::string> warnings(reaches);
  tbb::enumerable_thread_specific<Scratch> scratch;
  std::mutex error_mutex;
  std::optional<std::pair<std::size_t, std::string>> first_error;
  std::atomic<bool> stop{false};

  // Progress: every 2 % of the reach calls of the whole run, reported by whichever thread crosses it.
  const auto chunk_ends = plan_chunks(steps, chunk, state_steps);
  const std::size_t chunk_count = chunk_ends.size();
  const std::size_t total_calls = reaches * chunk_count;
  const std::size_t progress_every = std::max<std::size_t>(1, total_calls / 50);
  std::atomic<std::size_t> calls_done{0};
  std::mutex progress_mutex;

  const int threads = options.threads > 0 ? options.threads : tbb::this_task_arena::max_concurrency();
  tbb::task_arena arena(threads);

  for (std::size_t chunk_index = 0, new_first = 0; chunk_index < chunk_count;
       new_first = chunk_ends[chunk_index++]) {
    const std::size_t new_end = chunk_ends[chunk_index];
    // A later chunk starts one ordinate early, at the last ordinate of the chunk before, where the carried
    // state stands; that ordinate's outflow was already delivered.
    const std::size_t first = new_first == 0 ? 0 : new_first - 1;
    const std::size_t length = new_end - first;
    const std::size_t skip = new_first - first;
    lateral.prepare(first, length);
    sink.begin_chunk(new_first, new_end - new_first);
    for (std::size_t i = 0; i < reaches; ++i)
      pending[i].store(static_cast<std::int32_t>(network.upstream(i).size()), std::memory_order_relaxed);

    auto route_one = [&](std::size_t r, Scratch& s) -> bool {
      std::vector<double> out;
      if (!s.pool.empty()) {
        out = std::move(s.pool.back());
        s.pool.pop_back();
      }
      out.resize(length);
      const auto* given = options.given ? &(*options.given)[r] : nullptr;
      if (given && !given->empty()) {
        std::copy_n(given->data() + first, length, out.data());
      } else {
        // 0.0 + the first upstream outflow, then the others in turn: the sum from 0.0 in one pass fewer.
        s.inflow.resize(length);
        const auto upstream = network.upstream(r);
        if (upstream.empty()) std::fill(s.inflow.begin(), s.inflow.end(), 0.0);
        for (std::size_t k = 0; k < upstream.size(); ++k) {
          auto& up = held[static_cast<std::size_t>(upstream[k])];
          if (k == 0) {
            for (std::size_t t = 0; t < length; ++t) s.inflow[t] = 0.0 + up[t];
          } else {
            for (std::size_t t = 0; t < length; ++t) s.inflow[t] += up[t];
          }
          if (s.pool.size() < kPooledBuffers) s.pool.push_back(std::move(up));
          up = {};
        }
        const double* lateral_values = lateral.data(r, first);
        if (lateral_values == nullptr) {
          s.lateral.resize(length);
          lateral.read(r, first, s.lateral);
          lateral_values = s.lateral.data();
        }
        ReachCall call;
        const ReachRouter* own = options.reach_routers ? (*options.reach_routers)[r] : nullptr;
        bool routed = true;
        if (own)
          routed = own->route(s.inflow, {lateral_values, length}, out, states[r], options, call.message);
        else if (!cell_reaches.empty())
          route_cell_reach(cell_reaches[r], s.inflow, {lateral_values, length}, out, states[r], &s.tally);
        else
          routed = route_reach(network.reach(r), options, s.inflow, {lateral_values, length}, out, states[r],
                               call, s.reach);
        if (!routed) {
          std::lock_guard lock(error_mutex);
          if (!first_error || r < first_error->first) first_error.emplace(r, call.message);
          stop.store(true);
          return false;
        }
        if (call.warned && !warned[r]) {
          warned[r] = 1;
          warnings[r] = call.message;
        }
        if (options.method == Method::muskingum_cunge && call.routing_interval > 0.0) {
          s.routing_periods +=
              static_cast<double>(length - 1) * options.interval_minutes * 60.0 / call.routing_interval + 1.0;
          s.cells += network.reach(r).length / call.distance_step;
        }
        ++s.calls;
      }
      sink.reach_done(r, new_first, std::span<const double>(out).subspan(skip));
      if (options.progress) {
        const auto done = calls_done.fetch_add(1, std::memory_order_relaxed) + 1;
        if (done % progress_every == 0 && done < total_calls) {
          std::lock_guard lock(progress_mutex);
          options.progress(static_cast<double>(done) / static_cast<double>(total_calls));
        }
      }
      held[r] = std::move(out);
      return true;
    };

    arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, headwaters.size(), 16), [&](const auto& range) {
        auto& s = scratch.local();
        for (std::size_t h = range.begin(); h != range.end(); ++h) {
          std::size_t r = static_cast<std::size_t>(headwaters[h]);
          for (;;) {
            if (stop.load(std::memory_order_relaxed)) return;
            if (!route_one(r, s)) return;
            const auto d = network.downstream(r);
            if (d < 0) {
              if (s.pool.size() < kPooledBuffers) s.pool.push_back(std::move(held[r]));
              held[r] = {};
              break;
            }
            // The last upstream reach to finish carries on downstream.
            if (pending[static_cast<std::size_t>(d)].fetch_sub(1, std::memory_order_acq_rel) != 1) break;
            r = static_cast<std::size_t>(d);
          }
        }
      });
    });
    if (first_error) {
      const auto& id = network.reach(first_error->first).id;
      throw RoutingError(id, "reach " + id + ": " + first_error->second);
    }
    sink.chunk_done(new_first, new_end - new_first);
    if (options.state_ready && std::binary_search(state_steps.begin(), state_steps.end(), new_end - 1))
      options.state_ready(new_end - 1, states);
    if (options.progress) options.progress(static_cast<double>(new_end) / static_cast<double>(steps));
  }

  collect_report(network, warned, warnings, scratch, report);
  return report;
}

}  // namespace quorvale::model::network
