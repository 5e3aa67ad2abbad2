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
//      reference flow Qc, recomputed until the outflow changes by at most 1 %, at most 20 passes.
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

}  // namespace

void route_muskingum_cunge(const MuskingumCungeSection& section, std::int32_t interval_minutes,
                           double reach_length, double slope, bool profile_as_grid,
                           std::span<const double> start_profile, std::span<double> end_profile,
                           std::span<const double> inflow, std::span<const double> lateral_inflow,
                           std::span<double> outflow, double& routing_interval, double& distance_step,
                           double& peak_outflow, double& peak_time, double& largest_celerity,
                           double& start_storage, double& end_storage, double& inflow_volume,
                           double& outflow_volume, std::int32_t& status_code, Text message) noexcept {
  const double length = reach_length;
  const std::size_t periods = std::min({inflow.size(), lateral_inflow.size(), outflow.size()});
  const std::size_t points = std::min(start_profile.size(), end_profile.size());
  std::int32_t message_number = 0;
  std::int32_t severity = 0;

  double depth = 0.0, area = 0.0, top_width = 0.0, celerity = 0.0;
  auto depth_at = [&](double q, double estimate) {
    section.depth_at(section.section, q, estimate, depth, area, top_width, celerity, status_code, message);
  };

  auto fail = [&] {
    for (std::size_t t = 0; t < periods; ++t) outflow[t] = UNDEFINED;
    inflow_volume = UNDEFINED;
    outflow_volume = UNDEFINED;
    end_storage = UNDEFINED;
    ENCODEERRORCODE(section.routine_number, message_number, severity, status_code);
  };
  auto no_memory = [&] {
    message_number = kNoMemory;
    severity = SEVERITY_ERROR;
    message = "Cannot allocate memory for dynamic arrays";
    fail();
  };

  // 1. Reference flow: halfway between the smallest and the largest total inflow; k counts the periods at
  // which the inflow reached a new maximum (the rising time is k input intervals).
  double q_max = 0.0, q_min = 1.0E10;
  if (periods > 0 && defined(inflow[0]) && defined(lateral_inflow[0])) {
    q_max = inflow[0] + lateral_inflow[0] * length;
    q_min = q_max;
  }
  std::int32_t rises = 0;
  for (std::size_t t = 1; t < periods; ++t) {
    if (!defined(inflow[t]) || !defined(lateral_inflow[t])) continue;
    const double q = inflow[t] + lateral_inflow[t] * length;
    if (q > q_max) {
      ++rises;
      q_max = q;
    }
    if (q < q_min) q_min = q;
  }
  const double q_ref = q_min + (q_max - q_min) / 2.0;
  depth_at(q_ref, 2.0);
  DECODEERRORCODE(status_code, Text(), message_number, severity);
  if (severity == SEVERITY_ERROR) return fail();
  double last_celerity = celerity;
  double c = celerity;
  const double t_ref = top_width;
  if (!(c > 0.0)) c = kDefaultCelerity;

  // 2. Time step, seconds.
  const double dt_in = static_cast<double>(interval_minutes) * 60.0;
  const double rising = static_cast<double>(rises) * dt_in / 20.0;
  const double travel = length / c;
  double dt = travel < dt_in ? travel : dt_in;
  if (rising > 0.0 && rising < dt) dt = rising;
  routing_interval = dt;

  // 3. Distance step and sub-reaches. A limit that has no value (no top width at a zero reference flow)
  // leaves the step at c dt.
  double dx = c * dt;
  const double dx_limit = (q_ref / (t_ref * slope * c) + dx) / 2.0;
  if (dx_limit < dx) dx = dx_limit;
  double sub_reaches_wanted = profile_as_grid ? static_cast<double>(points) - 1.0 : std::round(length / dx);
  if (!(sub_reaches_wanted >= 1.0)) sub_reaches_wanted = 1.0;
  if (sub_reaches_wanted > kMaximumSubReaches) sub_reaches_wanted = kMaximumSubReaches;
  const std::size_t sub_reaches = static_cast<std::size_t>(sub_reaches_wanted);
  const std::size_t nodes = sub_reaches + 1;
  dx = length / static_cast<double>(sub_reaches);
  distance_step = dx;

  // 4. Routing periods over the same duration as the input. A step without a positive value (a reach or an
  // interval of no length), or a reach without a finite length, gives no count of periods: reported as
  // such, with the undefined results of the failure exit.
  const double period_count = static_cast<double>(periods > 0 ? periods - 1 : 0) * dt_in / dt + 1.0;
  if (!(dt > 0.0) || !std::isfinite(length) || !(period_count >= 1.0) || !(period_count < 2147483648.0)) {
    message_number = kNoReach;
    severity = SEVERITY_ERROR;
    message = "Invalid Muskingum-Cunge reach: length = ";
    APPENDDOUBLETOSTRING(message, length, ", interval = ", message);
    APPENDINTEGERTOSTRING(message, interval_minutes, " minutes", message);
    return fail();
  }
  if (period_count > kMaximumRoutingPeriods) return no_memory();
  const std::size_t routing_periods = periods > 0 ? static_cast<std::size_t>(period_count) : 0;
  ScratchArray<double> routed, inflow_r, lateral_r;
  if (!routed.allocate(static_cast<std::int64_t>(routing_periods)) ||
      !inflow_r.allocate(static_cast<std::int64_t>(routing_periods)) ||
      !lateral_r.allocate(static_cast<std::int64_t>(routing_periods))) {
    return no_memory();
  }
  if (routing_periods > 0) {
    CHANGETIMEINTERVAL(dt_in, dt, inflow.first(periods), inflow_r.span());
    CHANGETIMEINTERVAL(dt_in, dt, lateral_inflow.first(periods), lateral_r.span());
  }

  // 5. Start state. Storage by the trapezoidal rule over the profile points.
  double profile_sum = 0.0;
  double estimate = section.first_profile_estimate;
  for (std::size_t k = 0; k < points; ++k) {
    depth_at(start_profile[k], estimate);
    last_celerity = celerity;
    estimate = depth;
    const bool end_point = k == 0 || k + 1 == points;
    profile_sum += points > 1 && end_point ? 0.5 * area : area;
  }
  start_storage = points > 1 ? length / static_cast<double>(points - 1) * profile_sum : length * profile_sum;

  const double last_profile_flow = points > 0 ? start_profile[points - 1] : 0.0;
  double v_out = 0.0, v_in = 0.0;
  if (routing_periods > 0) {
    routed[0] = last_profile_flow;
    if (defined(routed[0])) v_out = 0.5 * routed[0];
    if (defined(inflow_r[0]) && defined(lateral_r[0])) v_in = 0.5 * (lateral_r[0] * length + inflow_r[0]);
  }
  double final_storage_sum = 0.0;

  ScratchArray<double> node_flow, node_depth;
  if (!node_flow.allocate(static_cast<std::int64_t>(nodes)) ||
      !node_depth.allocate(static_cast<std::int64_t>(nodes))) {
    return no_memory();
  }
  // Node j (0-based) stands at 1-based profile position (ND - 1) j / NS + 1.
  for (std::size_t j = 0; j < sub_reaches; ++j) {
    if (points > 1) {
      const double p =
          static_cast<double>(points - 1) * static_cast<double>(j) / static_cast<double>(sub_reaches) + 1.0;
      node_flow[j] = interpolate_at(start_profile.first(points), p);
    } else {
      node_flow[j] = last_profile_flow;
    }
  }
  node_flow[sub_reaches] = last_profile_flow;
  for (std::size_t j = 0; j < nodes; ++j) node_depth[j] = section.initial_node_depth;

  peak_outflow = 0.0;
  peak_time = 0.0;
  largest_celerity = 0.0;

  // 6. Routing, period t (0-based) over cells from node j - 1 to node j.
  for (std::size_t t = 1; t < routing_periods; ++t) {
    const bool last_period = t + 1 == routing_periods;
    const double lateral = lateral_r[t];
    double qn = inflow_r[t];  // the new flow at the upstream node of the cell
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
          node_depth[j] = depth;
          last_celerity = celerity;
          courant = celerity * dt / dx;
          reynolds = qc / (top_width * slope * celerity * dx);
        }
        const double d = 1.0 + courant + reynolds;
        double c1 = (1.0 + courant - reynolds) / d;
        double c2 = (courant - 1.0 + reynolds) / d;
        double c3 = (1.0 - courant + reynolds) / d;
        const double c4 = 2.0 * courant / d;
        if (c2 < 0.0) {
          c1 = c1 + c2 / 2.0;
          c3 = c3 + c2 / 2.0;
          c2 = 0.0;
        }
        q = c1 * upstream_old + c2 * qn + c3 * downstream_old + c4 * lateral * dx;
        if (q < 0.0) q = 0.0;
        if (std::fabs(qp - q) <= kRelativeTolerance * qp) break;
        qc = (q + upstream_old + downstream_old + qn) / 4.0;
        qp = q;
        if (pass + 1 > kMaximumPasses) {
          message_number = kNotConverged;
          severity = SEVERITY_WARNING;
          message = "Muskingum-Cunge routing solution failed to converge for one or more periods.";
          break;
        }
      }
      if (last_celerity > largest_celerity) largest_celerity = last_celerity;
      node_flow[j - 1] = qn;
      qn = q;
      routed[t] = q;
      if (last_period) {
        depth_at(q, node_depth[j]);
        last_celerity = celerity;
        final_storage_sum += j == sub_reaches ? 0.5 * area : area;
      }
    }
    node_flow[sub_reaches] = routed[t];
    if (last_period) {
      // Node 1 (upstream) carries half weight at the end as it does at the start, so that the start and end
      // storages follow one rule.
      if (defined(node_flow[0])) {
        depth_at(node_flow[0], node_depth[0]);
        final_storage_sum += 0.5 * area;
      }
    }

    const double routed_t = routed[t];
    if (defined(routed_t)) {
      v_out += last_period ? 0.5 * routed_t : routed_t;
      if (routed_t > peak_outflow) {
        peak_outflow = routed_t;
        peak_time = static_cast<double>(t) * dt / 60.0;
      }
    }
    if (defined(inflow_r[t]) && defined(lateral)) {
      const double total = lateral * length + inflow_r[t];
      v_in += last_period ? 0.5 * total : total;
    }
  }

  // Nothing routed (one routing period): the end state is the start state of the nodes.
  if (routing_periods <= 1) {
    for (std::size_t j = 0; j < nodes; ++j) {
      if (!defined(node_flow[j])) continue;
      depth_at(node_flow[j], node_depth[j]);
      final_storage_sum += j == 0 || j == sub_reaches ? 0.5 * area : area;
    }
  }

  // 7. Results.
  inflow_volume = v_in * dt;
  outflow_volume = v_out * dt;
  end_storage = final_storage_sum * dx;
  if (routing_periods > 0) CHANGETIMEINTERVAL(dt, dt_in, routed.span(), outflow.first(periods));
  if (points > 0) {
    const std::span<const double> flows(node_flow.data(), nodes);
    end_profile[0] = node_flow[0];
    for (std::size_t k = 1; k + 1 < points; ++k) {
      const double p =
          static_cast<double>(sub_reaches) * static_cast<double>(k) / static_cast<double>(points - 1) + 1.0;
      end_profile[k] = interpolate_at(flows, p);
    }
    end_profile[points - 1] = node_flow[sub_reaches];
  }
  ENCODEERRORCODE(section.routine_number, message_number, severity, status_code);
}

}  // namespace quorvale::detail
