// The variable-parameter Muskingum-Cunge algorithm shared by ROUTEMUSKINGUMCUNGE8POINT and
// ROUTEMUSKINGUMCUNGEPRISM; the section enters only through its depth computation (depth, area, top width
// and celerity at a flow). The arguments and statuses are documented with the two routers.
//
// Outline:
//   1. Reference flow Qr = halfway between the smallest and largest total inflow I + qL L; the depth
//      computation there gives the reference celerity c (0.15 when it is not positive) and top width T.
//   2. Time step dt = min(L / c, input interval, rising time / 20), seconds.
//   3. Distance step dx = min(c dt, (Qr / (T S c) + c dt) / 2); NS = L / dx rounded (or the profile points
//      less one), held within 1 to 200; dx = L / NS.
//   4. The input hydrographs resampled to dt.
//   5. Storage at the start from the profile; node flows interpolated from it.
//   6. Cell by cell and period by period, O = C1 Qo(j-1) + C2 Qn + C3 Qo(j) + C4 qL dx with the coefficients
//      from the Courant number C = c dt / dx and the cell Reynolds number D = Qc / (T S c dx) at the cell's
//      reference flow Qc, recomputed until the outflow changes by at most 1 %, at most 20 passes. Where the
//      negative-C2 guard moves C2's weight onto C1 and C3, C4 becomes C1 + C2 (= 1 - C3), as it is without
//      the guard, so that the cell passes on all of its lateral inflow.
//   7. Volumes, storage at the end, the outflow resampled back to the input interval, the end profile.
#include <algorithm>
#include <cmath>

#include "routing/routing.hpp"
#include "tables/tables.hpp"

namespace quorvale::detail {
namespace {

constexpr std::int32_t kNotConverged = 1;
constexpr std::int32_t kNoMemory = 11;
// 11 to 13 are the depth routines' own; 14 is a reach or interval that leaves nothing to route.
constexpr std::int32_t kNoReach = 14;
constexpr int kMaximumPasses = 20;
constexpr std::int32_t kMaximumSubReaches = 200;
// Most routing periods the work arrays are allowed to hold (2^24, 128 MiB per array of doubles): a routing
// step so fine that it needs more (a near-zero reach, an absurd lateral inflow) is reported as work arrays
// that cannot be had, not attempted for hours.
constexpr double kMaximumRoutingPeriods = 16777216.0;
// Reference celerity when the depth computation gives none, length per second.
constexpr double kDefaultCelerity = 0.15;
// Cell reference flows at or below this use C = D = 1 without a depth computation.
constexpr double kSmallFlow = 0.01;
constexpr double kRelativeTolerance = 0.01;

bool defined(double value) noexcept {
  return value != UNDEFINED;
}

// values[i] + (values[i + 1] - values[i]) (p - i) at a 1-based position p of a series of at least two values,
// i the whole part of p. A position on a point takes that point; between points, an undefined neighbour
// makes the value undefined.
double interpolate_at(std::span<const double> values, double p) noexcept {
  std::size_t i = static_cast<std::size_t>(p);  // 1-based whole part
  if (i >= values.size()) i = values.size() - 1;
  const double fraction = p - static_cast<double>(i);
  const double low = values[i - 1];
  if (fraction == 0.0) return low + (values[i] - low) * fraction;
  const double high = values[i];
  if (!defined(low) || !defined(high)) return UNDEFINED;
  return low + (high - low) * fraction;
}

// One run of the algorithm, the outline's steps as stages. The caller's outputs are written where the
// outline writes them; every stage that can fail returns false after fail() has left the failure outputs.
class MuskingumCungeRun {
 public:
  struct Arguments {
    const MuskingumCungeSection& section;
    std::int32_t interval_minutes;
    double length;
    double slope;
    bool profile_as_grid;
    std::span<const double> start_profile;
    std::span<double> end_profile;
    std::span<const double> inflow;
    std::span<const double> lateral_inflow;
    std::span<double> outflow;
    std::size_t periods;  // input ordinates used
    std::size_t points;   // profile points used
  };

  // The balances and extremes gathered while routing (step 6), turned into the results in step 7.
  struct Summary {
    double v_in = 0.0;               // inflow volume / dt, trapezoidal
    double v_out = 0.0;              // outflow volume / dt, trapezoidal
    double final_storage_sum = 0.0;  // areas of the end state, end nodes at half weight
    double peak_outflow = 0.0;
    double peak_time = 0.0;  // minutes
    double largest_celerity = 0.0;
  };

  MuskingumCungeRun(const Arguments& a, std::int32_t& status_code, Text message, double& inflow_volume,
                    double& outflow_volume, double& end_storage) noexcept
      : a_(a),
        status_code_(status_code),
        message_(message),
        inflow_volume_(inflow_volume),
        outflow_volume_(outflow_volume),
        end_storage_(end_storage) {}

  bool reference_flow() noexcept;
  void time_and_distance_steps(double& routing_interval, double& distance_step) noexcept;
  bool resample_inputs() noexcept;
  bool start_state(double& start_storage) noexcept;
  Summary route_periods() noexcept;
  void results(const Summary& summary) noexcept;

 private:
  void depth_at(double q, double estimate) noexcept {
    a_.section.depth_at(a_.section.section, q, estimate, depth_, area_, top_width_, celerity_, status_code_,
                        message_);
  }
  bool fail() noexcept {
    for (std::size_t t = 0; t < a_.periods; ++t) a_.outflow[t] = UNDEFINED;
    set_undefined(inflow_volume_, outflow_volume_, end_storage_);
    ENCODEERRORCODE(a_.section.routine_number, message_number_, severity_, status_code_);
    return false;
  }
  bool no_memory() noexcept {
    message_number_ = kNoMemory;
    severity_ = SEVERITY_ERROR;
    message_ = "Cannot allocate memory for dynamic arrays";
    return fail();
  }

  const Arguments& a_;
  std::int32_t& status_code_;
  Text message_;
  double& inflow_volume_;
  double& outflow_volume_;
  double& end_storage_;
  std::int32_t message_number_ = 0;
  std::int32_t severity_ = 0;

  // The section's answer at the last flow asked.
  double depth_ = 0.0, area_ = 0.0, top_width_ = 0.0, celerity_ = 0.0;
  double last_celerity_ = 0.0;

  // Steps 1 to 3.
  std::int32_t rises_ = 0;
  double q_ref_ = 0.0;
  double c_ = 0.0;
  double t_ref_ = 0.0;
  double dt_in_ = 0.0;
  double dt_ = 0.0;
  double dx_ = 0.0;
  std::size_t sub_reaches_ = 0;
  std::size_t nodes_ = 0;

  // Steps 4 and 5.
  std::size_t routing_periods_ = 0;
  ScratchArray<double> routed_, inflow_r_, lateral_r_;
  ScratchArray<double> node_flow_, node_depth_;
  double v_out_start_ = 0.0, v_in_start_ = 0.0;
};

// 1. Reference flow: halfway between the smallest and the largest total inflow; rises_ counts the periods
// at which the inflow reached a new maximum (the rising time is that many input intervals).
bool MuskingumCungeRun::reference_flow() noexcept {
  const std::span<const double> inflow = a_.inflow;
  const std::span<const double> lateral_inflow = a_.lateral_inflow;
  double q_max = 0.0, q_min = 1.0E10;
  if (a_.periods > 0 && defined(inflow[0]) && defined(lateral_inflow[0])) {
    q_max = inflow[0] + lateral_inflow[0] * a_.length;
    q_min = q_max;
  }
  for (std::size_t t = 1; t < a_.periods; ++t) {
    if (!defined(inflow[t]) || !defined(lateral_inflow[t])) continue;
    const double q = inflow[t] + lateral_inflow[t] * a_.length;
    if (q > q_max) {
      ++rises_;
      q_max = q;
    }
    if (q < q_min) q_min = q;
  }
  q_ref_ = q_min + (q_max - q_min) / 2.0;
  depth_at(q_ref_, 2.0);
  DECODEERRORCODE(status_code_, Text(), message_number_, severity_);
  if (severity_ == SEVERITY_ERROR) return fail();
  last_celerity_ = celerity_;
  c_ = celerity_;
  t_ref_ = top_width_;
  if (!(c_ > 0.0)) c_ = kDefaultCelerity;
  return true;
}

// 2. Time step, seconds. 3. Distance step and sub-reaches. A limit that has no value (no top width at a
// zero reference flow) leaves the step at c dt.
void MuskingumCungeRun::time_and_distance_steps(double& routing_interval, double& distance_step) noexcept {
  dt_in_ = static_cast<double>(a_.interval_minutes) * 60.0;
  const double rising = static_cast<double>(rises_) * dt_in_ / 20.0;
  const double travel = a_.length / c_;
  dt_ = travel < dt_in_ ? travel : dt_in_;
  if (rising > 0.0 && rising < dt_) dt_ = rising;
  routing_interval = dt_;

  double dx = c_ * dt_;
  const double dx_limit = (q_ref_ / (t_ref_ * a_.slope * c_) + dx) / 2.0;
  if (dx_limit < dx) dx = dx_limit;
  double sub_reaches_wanted =
      a_.profile_as_grid ? static_cast<double>(a_.points) - 1.0 : std::round(a_.length / dx);
  if (!(sub_reaches_wanted >= 1.0)) sub_reaches_wanted = 1.0;
  if (sub_reaches_wanted > kMaximumSubReaches) sub_reaches_wanted = kMaximumSubReaches;
  sub_reaches_ = static_cast<std::size_t>(sub_reaches_wanted);
  nodes_ = sub_reaches_ + 1;
  dx_ = a_.length / static_cast<double>(sub_reaches_);
  distance_step = dx_;
}

// 4. Routing periods over the same duration as the input. A step without a positive value (a reach or an
// interval of no length), or a reach without a finite length, gives no count of periods: reported as such,
// with the undefined results of the failure exit.
bool MuskingumCungeRun::resample_inputs() noexcept {
  const double period_count = static_cast<double>(a_.periods > 0 ? a_.periods - 1 : 0) * dt_in_ / dt_ + 1.0;
  if (!(dt_ > 0.0) || !std::isfinite(a_.length) || !(period_count >= 1.0) || !(period_count < 2147483648.0)) {
    message_number_ = kNoReach;
    severity_ = SEVERITY_ERROR;
    message_ = "Invalid Muskingum-Cunge reach: length = ";
    APPENDDOUBLETOSTRING(message_, a_.length, ", interval = ", message_);
    APPENDINTEGERTOSTRING(message_, a_.interval_minutes, " minutes", message_);
    return fail();
  }
  if (period_count > kMaximumRoutingPeriods) return no_memory();
  routing_periods_ = a_.periods > 0 ? static_cast<std::size_t>(period_count) : 0;
  if (!routed_.allocate(static_cast<std::int64_t>(routing_periods_)) ||
      !inflow_r_.allocate(static_cast<std::int64_t>(routing_periods_)) ||
      !lateral_r_.allocate(static_cast<std::int64_t>(routing_periods_))) {
    return no_memory();
  }
  if (routing_periods_ > 0) {
    CHANGETIMEINTERVAL(dt_in_, dt_, a_.inflow.first(a_.periods), inflow_r_.span());
    CHANGETIMEINTERVAL(dt_in_, dt_, a_.lateral_inflow.first(a_.periods), lateral_r_.span());
  }
  return true;
}

// 5. Start state. Storage by the trapezoidal rule over the profile points; node flows interpolated from
// the profile.
bool MuskingumCungeRun::start_state(double& start_storage) noexcept {
  const std::size_t points = a_.points;
  double profile_sum = 0.0;
  double estimate = a_.section.first_profile_estimate;
  for (std::size_t k = 0; k < points; ++k) {
    depth_at(a_.start_profile[k], estimate);
    last_celerity_ = celerity_;
    estimate = depth_;
    const bool end_point = k == 0 || k + 1 == points;
    profile_sum += points > 1 && end_point ? 0.5 * area_ : area_;
  }
  start_storage =
      points > 1 ? a_.length / static_cast<double>(points - 1) * profile_sum : a_.length * profile_sum;

  const double last_profile_flow = points > 0 ? a_.start_profile[points - 1] : 0.0;
  if (routing_periods_ > 0) {
    routed_[0] = last_profile_flow;
    if (defined(routed_[0])) v_out_start_ = 0.5 * routed_[0];
    if (defined(inflow_r_[0]) && defined(lateral_r_[0])) {
      v_in_start_ = 0.5 * (lateral_r_[0] * a_.length + inflow_r_[0]);
    }
  }

  if (!node_flow_.allocate(static_cast<std::int64_t>(nodes_)) ||
      !node_depth_.allocate(static_cast<std::int64_t>(nodes_))) {
    return no_memory();
  }
  // Node j (0-based) stands at 1-based profile position (ND - 1) j / NS + 1.
  for (std::size_t j = 0; j < sub_reaches_; ++j) {
    if (points > 1) {
      const double p =
          static_cast<double>(points - 1) * static_cast<double>(j) / static_cast<double>(sub_reaches_) + 1.0;
      node_flow_[j] = interpolate_at(a_.start_profile.first(points), p);
    } else {
      node_flow_[j] = last_profile_flow;
    }
  }
  node_flow_[sub_reaches_] = last_profile_flow;
  for (std::size_t j = 0; j < nodes_; ++j) node_depth_[j] = a_.section.initial_node_depth;
  return true;
}

// 6. Routing, period t (0-based) over cells from node j - 1 to node j.
MuskingumCungeRun::Summary MuskingumCungeRun::route_periods() noexcept {
  Summary summary;
  summary.v_out = v_out_start_;
  summary.v_in = v_in_start_;
  const double dt = dt_;
  const double dx = dx_;
  const double slope = a_.slope;
  const std::size_t nodes = nodes_;
  const std::size_t sub_reaches = sub_reaches_;
  double* const node_flow = node_flow_.data();
  double* const node_depth = node_depth_.data();
  double* const routed = routed_.data();
  for (std::size_t t = 1; t < routing_periods_; ++t) {
    const bool last_period = t + 1 == routing_periods_;
    const double lateral = lateral_r_[t];
    double qn = inflow_r_[t];  // the new flow at the upstream node of the cell
    for (std::size_t j = 1; j < nodes; ++j) {
      const double upstream_old = node_flow[j - 1];
      const double downstream_old = node_flow[j];
      if (!defined(qn) || !defined(downstream_old) || !defined(upstream_old) || !defined(lateral)) {
        node_flow[j - 1] = qn;
        routed[t] = UNDEFINED;
        qn = UNDEFINED;
        continue;
      }
      double qc = (qn + downstream_old + upstream_old) / 3.0 + lateral * dx;
      double qp = qc;
      double q = 0.0;
      for (int pass = 1;; ++pass) {
        double courant = 1.0, reynolds = 1.0;
        if (qc > kSmallFlow) {
          depth_at(qc, node_depth[j]);
          node_depth[j] = depth_;
          last_celerity_ = celerity_;
          courant = celerity_ * dt / dx;
          reynolds = qc / (top_width_ * slope * celerity_ * dx);
        }
        const double d = 1.0 + courant + reynolds;
        double c1 = (1.0 + courant - reynolds) / d;
        double c2 = (courant - 1.0 + reynolds) / d;
        double c3 = (1.0 - courant + reynolds) / d;
        double c4 = 2.0 * courant / d;
        if (c2 < 0.0) {
          c1 = c1 + c2 / 2.0;
          c3 = c3 + c2 / 2.0;
          c2 = 0.0;
          // The lateral weight follows the inflow weights it equals without the guard (2C / d = C1 + C2):
          // otherwise the cell keeps only 4C / (1 + 3C - D) of its lateral inflow, and water is lost even
          // in steady flow.
          c4 = c1;
        }
        q = c1 * upstream_old + c2 * qn + c3 * downstream_old + c4 * lateral * dx;
        if (q < 0.0) q = 0.0;
        if (std::fabs(qp - q) <= kRelativeTolerance * qp) break;
        qc = (q + upstream_old + downstream_old + qn) / 4.0;
        qp = q;
        if (pass + 1 > kMaximumPasses) {
          message_number_ = kNotConverged;
          severity_ = SEVERITY_WARNING;
          message_ = "Muskingum-Cunge routing solution failed to converge for one or more periods.";
          break;
        }
      }
      if (last_celerity_ > summary.largest_celerity) summary.largest_celerity = last_celerity_;
      node_flow[j - 1] = qn;
      qn = q;
      routed[t] = q;
      if (last_period) {
        depth_at(q, node_depth[j]);
        last_celerity_ = celerity_;
        summary.final_storage_sum += j == sub_reaches ? 0.5 * area_ : area_;
      }
    }
    node_flow[sub_reaches] = routed[t];
    if (last_period) {
      // Node 1 (upstream) carries half weight at the end as it does at the start, so that the start and end
      // storages follow one rule.
      if (defined(node_flow[0])) {
        depth_at(node_flow[0], node_depth[0]);
        summary.final_storage_sum += 0.5 * area_;
      }
    }

    const double routed_t = routed[t];
    if (defined(routed_t)) {
      summary.v_out += last_period ? 0.5 * routed_t : routed_t;
      if (routed_t > summary.peak_outflow) {
        summary.peak_outflow = routed_t;
        summary.peak_time = static_cast<double>(t) * dt / 60.0;
      }
    }
    if (defined(inflow_r_[t]) && defined(lateral)) {
      const double total = lateral * a_.length + inflow_r_[t];
      summary.v_in += last_period ? 0.5 * total : total;
    }
  }

  // Nothing routed (one routing period): the end state is the start state of the nodes.
  if (routing_periods_ <= 1) {
    for (std::size_t j = 0; j < nodes; ++j) {
      if (!defined(node_flow[j])) continue;
      depth_at(node_flow[j], node_depth[j]);
      summary.final_storage_sum += j == 0 || j == sub_reaches ? 0.5 * area_ : area_;
    }
  }
  return summary;
}

// 7. Volumes, storage at the end, the outflow resampled back to the input interval, the end profile.
void MuskingumCungeRun::results(const Summary& summary) noexcept {
  inflow_volume_ = summary.v_in * dt_;
  outflow_volume_ = summary.v_out * dt_;
  end_storage_ = summary.final_storage_sum * dx_;
  if (routing_periods_ > 0) CHANGETIMEINTERVAL(dt_, dt_in_, routed_.span(), a_.outflow.first(a_.periods));
  const std::size_t points = a_.points;
  if (points > 0) {
    const std::span<const double> flows(node_flow_.data(), nodes_);
    a_.end_profile[0] = node_flow_[0];
    for (std::size_t k = 1; k + 1 < points; ++k) {
      const double p =
          static_cast<double>(sub_reaches_) * static_cast<double>(k) / static_cast<double>(points - 1) + 1.0;
      a_.end_profile[k] = interpolate_at(flows, p);
    }
    a_.end_profile[points - 1] = node_flow_[sub_reaches_];
  }
  ENCODEERRORCODE(a_.section.routine_number, message_number_, severity_, status_code_);
}

}  // namespace

void route_muskingum_cunge(const MuskingumCungeSection& section, std::int32_t interval_minutes,
                           double reach_length, double slope, bool profile_as_grid,
                           std::span<const double> start_profile, std::span<double> end_profile,
                           std::span<const double> inflow, std::span<const double> lateral_inflow,
                           std::span<double> outflow, double& routing_interval, double& distance_step,
                           double& peak_outflow, double& peak_time, double& largest_celerity,
                           double& start_storage, double& end_storage, double& inflow_volume,
                           double& outflow_volume, std::int32_t& status_code, Text message) noexcept {
  const MuskingumCungeRun::Arguments arguments{
      section,
      interval_minutes,
      reach_length,
      slope,
      profile_as_grid,
      start_profile,
      end_profile,
      inflow,
      lateral_inflow,
      outflow,
      std::min({inflow.size(), lateral_inflow.size(), outflow.size()}),
      std::min(start_profile.size(), end_profile.size()),
  };
  MuskingumCungeRun run(arguments, status_code, message, inflow_volume, outflow_volume, end_storage);
  if (!run.reference_flow()) return;
  run.time_and_distance_steps(routing_interval, distance_step);
  if (!run.resample_inputs() || !run.start_state(start_storage)) return;
  peak_outflow = 0.0;
  peak_time = 0.0;
  largest_celerity = 0.0;
  const MuskingumCungeRun::Summary summary = run.route_periods();
  peak_outflow = summary.peak_outflow;
  peak_time = summary.peak_time;
  largest_celerity = summary.largest_celerity;
  run.results(summary);
}

}  // namespace quorvale::detail
