// River networks for routing: the reach table, its validation and topological order, and the router that
// routes every reach whole-hydrograph in that order, independent subtrees in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvale::model::network {

// One row of the reach table as read, before validation.
struct ReachRecord {
  std::string id;
  std::string downstream;      // empty (or "0") at an outlet
  double length = 0.0;         // metres
  double slope = 0.0;          // bed slope, m/m
  double mannings_n = 0.0;     // s m^-1/3
  double bottom_width = 0.0;   // metres (diameter of a circular conduit)
  double side_slope = 0.0;     // horizontal per unit rise
  std::string shape = "TRAP";  // "CIRC..." for a circular conduit, anything else a trapezoid
  double k_hours = -1.0;       // Muskingum K of the whole reach, hours; < 0 when not given
  double x = -1.0;             // Muskingum x; < 0 when not given
  std::int32_t sub_reaches = 1;
  // Compound channel (muskingum-cunge-cell): above the bankfull depth, where the trapezoid's top width
  // reaches top_width, the section widens to floodplain_width (default 3 x top_width) of Manning's n
  // floodplain_n. 0 where not given.
  double top_width = 0.0, floodplain_width = 0.0, floodplain_n = 0.0;
  std::string source;  // where the row came from ("reaches.csv line 12"), for messages
};

// Every fault found in an input at once: each problem names what to change and the ids concerned.
class InputError : public std::runtime_error {
 public:
  explicit InputError(std::vector<std::string> problems);
  const std::vector<std::string>& problems() const noexcept { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// muskingum_cunge: the library's reach router, its own steps; muskingum: K, x per reach;
// muskingum_cunge_cell: one Muskingum-Cunge cell per reach at the run's interval (mc_cell.hpp).
enum class Method { muskingum_cunge, muskingum, muskingum_cunge_cell };

// The method's name on the command line and in files ("muskingum-cunge", "muskingum",
// "muskingum-cunge-cell"), and back (false for an unknown name).
const char* method_name(Method method) noexcept;
bool method_from_name(const std::string& name, Method& method) noexcept;

// A validated network. Reaches keep the order of the input table; upstream lists are in that order too,
// which fixes the order in which upstream outflows are summed.
class Network {
 public:
  // Validates the table for `method` and throws InputError listing every problem: duplicate ids (a reach
  // with two downstream ids), unknown downstream ids, cycles, non-positive lengths and section values, and
  // Muskingum parameters missing or out of range when the method needs them.
  static Network build(std::vector<ReachRecord> records, Method method);

  std::size_t size() const noexcept { return reaches_.size(); }
  const ReachRecord& reach(std::size_t i) const { return reaches_[i]; }
  const std::vector<ReachRecord>& reaches() const noexcept { return reaches_; }
  // Index of the downstream reach, or -1 at an outlet.
  std::int64_t downstream(std::size_t i) const { return downstream_[i]; }
  std::span<const std::int64_t> upstream(std::size_t i) const {
    return {upstream_.data() + upstream_start_[i], upstream_.data() + upstream_start_[i + 1]};
  }
  // Every reach after all of its upstream reaches (a stable order: ties in input order).
  const std::vector<std::int64_t>& topological_order() const noexcept { return order_; }
  // Index of a reach id, or -1.
  std::int64_t find(const std::string& id) const;

  // The reaches `indices` (any order; kept in input order) as a network of their own: links to reaches
  // outside the subset become outlets. Sums of upstream outflows keep their order.
  Network subset(std::span<const std::int64_t> indices, Method method) const;

 private:
  std::vector<ReachRecord> reaches_;
  std::vector<std::int64_t> downstream_;
  std::vector<std::int64_t> upstream_start_;
  std::vector<std::int64_t> upstream_;
  std::vector<std::int64_t> order_;
};

// Lateral inflow, m3/s into each reach (the whole reach's share, not per metre). Called from several
// threads at once for different reaches; `out` receives steps first_step .. first_step + out.size() - 1.
class LateralSource {
 public:
  virtual ~LateralSource() = default;
  // Called once per time chunk before any reach of it asks; a file-backed source loads the chunk here.
  virtual void prepare(std::size_t first_step, std::size_t step_count) { (void)first_step, (void)step_count; }
  virtual void read(std::size_t reach, std::size_t first_step, std::span<double> out) const = 0;
  // The same values in place, when the source holds them contiguously (nullptr otherwise): saves a copy.
  virtual const double* data(std::size_t reach, std::size_t first_step) const {
    (void)reach, (void)first_step;
    return nullptr;
  }
};

// Lateral inflow held in memory, reach-major: values[reach * steps + step].
class ArrayLateral final : public LateralSource {
 public:
  ArrayLateral(std::span<const double> values, std::size_t steps) : values_(values), steps_(steps) {}
  void read(std::size_t reach, std::size_t first_step, std::span<double> out) const override;
  const double* data(std::size_t reach, std::size_t first_step) const override {
    return values_.data() + reach * steps_ + first_step;
  }

 private:
  std::span<const double> values_;
  std::size_t steps_;
};

// The same, owning its values (lateral inflow read whole from a file).
class OwnedArrayLateral final : public LateralSource {
 public:
  OwnedArrayLateral(std::vector<double> values, std::size_t steps)
      : values_(std::move(values)), view_(values_, steps) {}
  void read(std::size_t reach, std::size_t first_step, std::span<double> out) const override {
    view_.read(reach, first_step, out);
  }
  const double* data(std::size_t reach, std::size_t first_step) const override {
    return view_.data(reach, first_step);
  }

 private:
  std::vector<double> values_;
  ArrayLateral view_;
};

// Receives each reach's routed outflow for a time chunk as soon as it is computed. reach_done is called
// from several threads at once (never twice for one reach in one chunk); chunk_done after every reach of a
// chunk, from one thread.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void begin_chunk(std::size_t first_step, std::size_t step_count) {
    (void)first_step, (void)step_count;
  }
  virtual void reach_done(std::size_t reach, std::size_t first_step, std::span<const double> outflow) = 0;
  virtual void chunk_done(std::size_t first_step, std::size_t step_count) {
    (void)first_step, (void)step_count;
  }
};

// Keeps every hydrograph, reach-major: outflow[reach * steps + step].
class ArraySink final : public ResultSink {
 public:
  ArraySink(std::span<double> outflow, std::size_t steps) : outflow_(outflow), steps_(steps) {}
  void reach_done(std::size_t reach, std::size_t first_step, std::span<const double> outflow) override;

 private:
  std::span<double> outflow_;
  std::size_t steps_;
};

struct ReachState;
struct RouteOptions;

// A reach routed by a router of its own instead of the method's (a lake's level pool, a pass-through
// link). Called from several threads at once for different reaches; `state` is that reach's, empty on the
// first chunk.
class ReachRouter {
 public:
  virtual ~ReachRouter() = default;
  // inflow is the upstream reaches' summed outflow and lateral the reach's own, both of outflow's length.
  // Returns false with a message when the reach cannot be routed.
  virtual bool route(std::span<const double> inflow, std::span<const double> lateral,
                     std::span<double> outflow, ReachState& state, const RouteOptions& options,
                     std::string& message) const = 0;
};

struct RouteOptions {
  Method method = Method::muskingum_cunge;
  std::int32_t interval_minutes = 60;
  std::size_t steps = 0;           // ordinates of every hydrograph, the first at the start time
  int threads = 0;                 // 0: every core
  std::size_t chunk_steps = 0;     // ordinates routed per time chunk (0: the whole period at once)
  std::size_t profile_points = 5;  // Muskingum-Cunge flow profile carried between chunks
  // Reaches whose outflow is given instead of routed (the boundary of a subnetwork): given[reach] is
  // either empty or a hydrograph of `steps` ordinates.
  const std::vector<std::span<const double>>* given = nullptr;
  // Reaches routed by their own router: routers[reach] null (the method's) or the router (one entry per
  // reach when given).
  const std::vector<const ReachRouter*>* reach_routers = nullptr;
  // The reaches' states at the first ordinate (one per reach when given; an empty state is warm-started
  // as usual).
  const std::vector<ReachState>* initial_states = nullptr;
  // Called with the share of the work done (0 to 1) every 2 % of the reach calls and after each chunk; from
  // the routing threads, one call at a time.
  std::function<void(double)> progress;
  // Ordinates (0 to steps - 1) after which state_ready receives every reach's state, standing at that
  // ordinate: a run started from it with initial_states continues the run exactly (Muskingum and
  // muskingum-cunge-cell; the library's Muskingum-Cunge only approximately). Chunks
  // end at these ordinates.
  std::vector<std::size_t> state_steps;
  std::function<void(std::size_t step, const std::vector<struct ReachState>& states)> state_ready;
};

struct RouteReport {
  std::size_t warned_reaches = 0;       // reaches whose router warned (routed all the same)
  std::vector<std::string> warned_ids;  // the first few of them
  std::string first_warning;            // the first warning text met
  // Muskingum-Cunge: sums over reach calls, for the benchmark's per-reach-step figures.
  double routing_periods = 0.0;  // routing periods the router chose, summed over calls
  double cells = 0.0;            // cells (sub-reaches) times calls
  std::size_t calls = 0;
  // muskingum-cunge-cell: steps routed, coefficient passes, and steps whose Courant number lowered X,
  // summed over reaches.
  std::size_t cell_steps = 0, cell_passes = 0, cell_lowered = 0;
};

// A router error that stops the run: which reach and what the routine said.
class RoutingError : public std::runtime_error {
 public:
  RoutingError(std::string reach_id, const std::string& what)
      : std::runtime_error(what), reach_id_(std::move(reach_id)) {}
  const std::string& reach_id() const noexcept { return reach_id_; }

 private:
  std::string reach_id_;
};

// Routes the network. Each reach's inflow is the sum, in upstream-list order starting from 0.0, of its
// upstream reaches' outflows; see docs/network-routing.md for how lateral inflow enters and how the state
// is warm-started and carried between chunks. Throws RoutingError when a reach router fails.
RouteReport route(const Network& network, LateralSource& lateral, ResultSink& sink,
                  const RouteOptions& options);

// One reach's call, exactly as the router makes it (exposed so that tests can route by hand and compare).
// inflow and lateral have the chunk's ordinates; state carries between chunks (empty on the first chunk:
// warm-started from inflow[0] and lateral[0]). Returns false on a router error, with the message.
struct ReachState {
  // Muskingum: sub-reach outflows; Muskingum-Cunge: the flow profile; cell: the outflow.
  std::vector<double> values;
};
struct ReachCall {
  bool warned = false;
  std::string message;
  double routing_interval = 0.0;
  double distance_step = 0.0;
};
bool route_reach(const ReachRecord& reach, const RouteOptions& options, std::span<const double> inflow,
                 std::span<const double> lateral, std::span<double> outflow, ReachState& state,
                 ReachCall& call);
// The same with work arrays kept between calls (no allocation per call once they have grown).
struct ReachScratch {
  std::vector<double> series, state;
};
bool route_reach(const ReachRecord& reach, const RouteOptions& options, std::span<const double> inflow,
                 std::span<const double> lateral, std::span<double> outflow, ReachState& state,
                 ReachCall& call, ReachScratch& scratch);

}  // namespace quorvale::model::network
