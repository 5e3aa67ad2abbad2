// Kinematic-wave routing: ROUTEKINEMATICWAVE on a 10-day hydrograph and KWAVERUNOFFTRANSFORM on a 2-day
// storm at 5 minutes (two planes, two collectors, a main channel), each next to a bare explicit update of
// the same number of node-steps in the same run. Read the "ns per node-step" counters side by side.
//
// The node-steps of a call (interior nodes x time steps, summed over its elements) are counted once before
// timing by routing the same elements through the internal routines in the order the library does; the
// count is only used if that replay reproduces the library's outflow bit for bit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kwave/kwave.hpp"

namespace {

using namespace quorvale;

// Exponent for the subbasin's baseline. BM_BareUpdateOfTheSubbasin uses it for the channels as
// well as the planes, because the baseline has to match the number of node-steps and not the
// hydraulics.
constexpr double kPlaneM = 1.6666666269302368;

// ---- The bare explicit update -----------------------------------------------------------------------------

// The elements of a call: nodes and time steps of each.
struct Element {
  // Nodes include the upstream boundary node; steps are time steps, one fewer than the ordinates
  // the router returns.
  std::int64_t nodes, steps;
};
using Elements = std::vector<Element>;

// The upstream node is a boundary value and is not updated, so it is left out: 51 nodes over 960
// steps give 50 * 960 = 48,000. An empty list gives 0, which the library benchmarks take as a
// failed replay.
std::int64_t node_steps_of(const Elements& elements) {
  std::int64_t total = 0;
  for (const Element& e : elements) total += (e.nodes - 1) * e.steps;
  return total;
}

// Upwind explicit continuity on `nodes` nodes for `steps` steps: one power per node and step, the least any
// kinematic-wave update does.
double bare_update(std::int64_t nodes, std::int64_t steps, double alpha, double m,
                   std::vector<double>& area) {
  // Refills the caller's vector, so repeated calls with the same node count reuse its storage. At
  // least one node is needed, since area[0] and area.back() are accessed unconditionally.
  area.assign(static_cast<std::size_t>(nodes), 0.5);
  const double r = 0.3, lateral = 1.0e-4;
  for (std::int64_t s = 0; s < steps; ++s) {
    // The boundary swings between 0.1 and 0.9, so it stays positive and the values keep changing
    // from step to step.
    area[0] = 0.5 + 0.4 * std::sin(static_cast<double>(s) * 1e-3);
    double q_above = alpha * std::pow(area[0], m);
    for (std::size_t i = 1; i < area.size(); ++i) {
      // The flow is taken from the area before this step's update and handed on as q_above, so the
      // next node also sees the old flow of its upstream neighbour. Computing it after the update
      // would change the scheme.
      const double q_here = alpha * std::pow(area[i], m);
      double updated = area[i] + lateral - r * (q_here - q_above);
      // A negative area raised to a fractional power would be NaN and would spread downstream
      // through q_above.
      if (updated < 0.0) updated = 0.0;
      area[i] = updated;
      q_above = q_here;
    }
  }
  return area.back();
}

// Seconds per node-step (printed with its SI prefix, n for nanoseconds).
void set_counters(benchmark::State& state, std::int64_t node_steps) {
  state.counters["node_steps"] = static_cast<double>(node_steps);
  // The invariant rate multiplies the count by the iterations and divides by the time; kInvert
  // then turns node-steps per second into seconds per node-step. For example, 48,000 node-steps in
  // 0.48 ms per iteration show as 10n.
  state.counters["per_node_step"] =
      benchmark::Counter(static_cast<double>(node_steps),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- ROUTEKINEMATICWAVE on 10 days
// --------------------------------------------------------------------------

struct Reach {
  // In minutes; reach_elements multiplies it by 60 to work in seconds.
  std::int32_t interval = 15;
  std::int32_t minimum_steps = 0;
  double length = 12000.0, slope = 0.0015, n = 0.035, width = 15.0, side_slope = 2.0;
  // Both series must have the same length: route passes the inflow's size as the ordinate count
  // for the two of them.
  std::vector<double> inflow, lateral;
};

// Builds 961 ordinates, which is 960 intervals of 15 minutes plus the starting one. With t in
// days, the inflow peaks at about 320 on day 2 (index 192) and about 170 on day 6.5 (index 624).
Reach ten_day_reach(std::int32_t minimum_steps) {
  Reach r;
  r.minimum_steps = minimum_steps;
  const std::size_t n = 10 * 96 + 1;
  r.inflow.resize(n);
  r.lateral.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    // Two floods on a base flow, and some lateral inflow during the first.
    const double t = static_cast<double>(i) / 96.0;
    r.inflow[i] = 20.0 + 300.0 * std::exp(-std::pow((t - 2.0) / 0.4, 2.0)) +
                  150.0 * std::exp(-std::pow((t - 6.5) / 0.7, 2.0));
    r.lateral[i] = 0.002 * std::exp(-std::pow((t - 2.2) / 0.5, 2.0));
  }
  return r;
}

struct RoutedReach {
  std::vector<double> outflow;
  double smallest = 0, dx = 0, peak = 0, peak_time = 0, celerity = 0, s0 = 0, s1 = 0, vin = 0, vout = 0;
  std::int32_t status = 0;
};

// Starts from a one-value profile equal to the first inflow. reach_elements has to use the same
// profile and inputs, or its replay will not match this outflow.
RoutedReach route(const Reach& r) {
  RoutedReach out;
  out.outflow.resize(r.inflow.size());
  const std::vector<double> profile = {r.inflow[0]};
  std::vector<double> end_profile(1);
  char message[200];
  ROUTEKINEMATICWAVE(r.interval, r.length, r.slope, r.n, "TRAP", r.width, r.side_slope, r.minimum_steps, 1,
                     false, profile, end_profile, static_cast<std::int32_t>(r.inflow.size()), r.inflow,
                     r.lateral, out.outflow, out.smallest, out.dx, out.peak, out.peak_time, out.celerity,
                     out.s0, out.s1, out.vin, out.vout, out.status, Text(message, 200));
  return out;
}

// The grid and steps of the reach, from the same grid and router calls; empty if the replay disagrees.
Elements reach_elements(const Reach& r, const RoutedReach& routed) {
  const double dt = r.interval * 60.0;
  const std::size_t n = r.inflow.size();
  // The first ordinate lies at time zero, so its step is 0 and the steps add up to (n - 1) * dt,
  // the end time given to the router.
  std::vector<double> cumulative(n), steps(n, dt);
  steps[0] = 0.0;
  double lateral_end = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // Running trapezoidal total of the lateral inflow; the first entry is the plain rate. Keep the
    // order of the arithmetic here, since a difference in the last bit can make the final
    // comparison fail.
    cumulative[i] = i == 0 ? r.lateral[0] : cumulative[i - 1] + (r.lateral[i - 1] + r.lateral[i]) / 2.0 * dt;
    // Ends one interval after the last ordinate with a positive total. The lateral inflow here is
    // positive from the start, so that is 961 * 900 = 864,900 s, one step past the last ordinate.
    if (i >= 1 && cumulative[i] > 0.0) lateral_end = static_cast<double>(i + 1) * dt;
  }
  double volume = 0.0;
  for (std::size_t i = 1; i < n; ++i) volume += (r.inflow[i] + r.inflow[i - 1]) / 2.0 * dt;
  double alpha = 0, m = 0;
  std::int32_t number = 0;
  char message[200];
  KWAVEALPHAM(r.slope, r.n, "TRAP", r.width, r.side_slope, alpha, m, number, Text(message, 200));
  // Elements are numbered from 1, and the single reach is element 1. Alpha and m must be in the
  // table before KWAVEFLOWGRID is called with it.
  std::vector<double> table(KWAVE_TABLE_SIZE, 0.0);
  kwave_entry(table, 1, kwave_row::length) = r.length;
  kwave_entry(table, 1, kwave_row::minimum_steps) = r.minimum_steps;
  kwave_entry(table, 1, kwave_row::alpha) = alpha;
  kwave_entry(table, 1, kwave_row::m) = m;
  const std::vector<double> profile = {r.inflow[0]};
  std::vector<double> end_profile(1);
  double time_step = 0;
  std::int32_t nodes = 0;
  // Sets time_step and nodes, which the buffer size and the router below depend on. The same steps
  // array serves the lateral inflow and the upstream inflow because both are on the regular
  // interval.
  KWAVEFLOWGRID(dt, time_step, lateral_end, cumulative, steps, r.inflow, steps, nodes, 1, false, profile,
                volume, table, number, Text(message, 200));
  // Room for the router's own time steps, which can be shorter than the interval. With 961
  // ordinates and a 300 s step the second term gives 2884, more than the 2402 of the first.
  const std::size_t work =
      std::max<std::size_t>((5 * n) / 2, static_cast<std::size_t>(n * dt / time_step + 1.5));
  std::vector<double> outflow(work), outflow_steps(work);
  std::int32_t count = 0;
  double peak, peak_time, vout, storage, smallest, celerity;
  KWAVEFINITEDIFFROUTER(dt, nodes, outflow, outflow_steps, count, cumulative, steps, r.inflow, steps, peak,
                        peak_time, (n - 1) * dt, vout, storage, lateral_end, true, alpha, m, r.length,
                        profile, end_profile, (n - 1) * dt, smallest, celerity, number, Text(message, 200));
  std::vector<double> regular(n);
  // The work arrays are longer than the result, so the spans stop at count and keep the unused
  // tail out of the interpolation.
  KWAVEVARIABLETOCONSTANTINTERVAL(
      dt, std::span<const double>(outflow.data(), static_cast<std::size_t>(count)),
      std::span<const double>(outflow_steps.data(), static_cast<std::size_t>(count)), regular);
  // Exact comparison on purpose: a tolerance could accept a replay on a different grid, and its
  // node-step count would then be wrong. A NaN also counts as a mismatch.
  if (regular != routed.outflow) return {};
  return {{nodes, count - 1}};
}

void BM_RouteKinematicWave(benchmark::State& state) {
  const Reach r = ten_day_reach(static_cast<std::int32_t>(state.range(0)));
  // Done before the timing loop, so neither the extra routing nor the replay enters the measured
  // time.
  const std::int64_t node_steps = node_steps_of(reach_elements(r, route(r)));
  if (node_steps == 0) {
    state.SkipWithError("the replay of the reach did not reproduce the library's outflow");
    return;
  }
  for (auto _ : state) {
    RoutedReach out = route(r);
    benchmark::DoNotOptimize(out.outflow.data());
  }
  set_counters(state, node_steps);
}

void BM_BareUpdateOfTheReach(benchmark::State& state) {
  const Reach r = ten_day_reach(static_cast<std::int32_t>(state.range(0)));
  // Takes its node and step counts from the same replay as BM_RouteKinematicWave, so for equal
  // arguments the two per_node_step figures divide by the same amount of work.
  const Elements elements = reach_elements(r, route(r));
  std::vector<double> area;
  for (auto _ : state) {
    for (const Element& e : elements) benchmark::DoNotOptimize(bare_update(e.nodes, e.steps, 0.9, 1.5, area));
  }
  set_counters(state, node_steps_of(elements));
}

// ---- KWAVERUNOFFTRANSFORM on a 2-day storm ----------------------------------------------------------------

struct Subbasin {
  // Same unit as row 4 of the table. It stands in for a channel whose row 4 is not positive, as
  // for the main channel.
  double area = 5.0;
  std::vector<double> table = std::vector<double>(KWAVE_TABLE_SIZE, 0.0);
  std::vector<double> excess_1, excess_2, upstream;
  // One profile value per element, matching the five zeros in profiles: the subbasin starts dry.
  std::int32_t counts[5] = {1, 1, 1, 1, 1};
  std::vector<double> profiles = std::vector<double>(5, 0.0);

  // Element and row both count from 1. Elements 1 and 2 are the planes, 3 and 4 the collectors and
  // 5 the main channel.
  double& at(std::int32_t e, std::int32_t row) { return kwave_entry(table, e, row); }
};

constexpr std::int32_t kInterval = 5;
constexpr double kDt = kInterval * 60.0;

Subbasin storm_subbasin() {
  Subbasin s;
  // Column j goes to table row j + 1. Row 1 is the length and row 4 the plane's share of the
  // collector's area in percent, so the two shares add up to 100.
  const double planes[2][5] = {{150.0, 0.02, 0.15, 60.0, 0.0}, {100.0, 0.03, 0.2, 40.0, 0.0}};
  // Rows 2, 3, 6 and 7 feed KWAVEALPHAM in the replay, and row 4 is the contributing area. The
  // main channel's 0.0 there means the whole subbasin area.
  const double channels[3][7] = {{1500.0, 0.004, 0.04, 2.0, 0.0, 2.0, 1.5},
                                 {2500.0, 0.003, 0.035, 4.0, 0.0, 4.0, 2.0},
                                 {4000.0, 0.002, 0.035, 0.0, 0.0, 8.0, 2.0}};
  for (std::int32_t p = 1; p <= 2; ++p) {
    for (std::int32_t row = 1; row <= 5; ++row) s.at(p, row) = planes[p - 1][row - 1];
  }
  for (std::int32_t c = 3; c <= 5; ++c) {
    for (std::int32_t row = 1; row <= 7; ++row) s.at(c, row) = channels[c - 3][row - 1];
  }
  const std::size_t n = 2 * 288 + 1;
  s.excess_1.assign(n, 0.0);
  s.excess_2.assign(n, 0.0);
  s.upstream.assign(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    // Six hours of rain with two bursts, starting after two hours.
    const double h = (static_cast<double>(i) * kInterval / 60.0) - 2.0;
    // Leaves indices 24 to 96 with rain, hours 2 to 8 of the storm; the others keep the zeros
    // assigned above.
    if (h < 0.0 || h > 6.0) continue;
    const double burst =
        std::exp(-std::pow((h - 1.5) / 0.6, 2.0)) + 0.6 * std::exp(-std::pow((h - 4.0) / 0.8, 2.0));
    s.excess_1[i] = 4.0 * burst;
    s.excess_2[i] = 3.0 * burst;
  }
  return s;
}

// Takes the subbasin by value because the library call receives its table as writable; the
// caller's copy stays as built, and successive timed iterations start from the same input.
std::vector<double> transform(Subbasin s, std::int32_t& status) {
  const std::size_t n = s.upstream.size();
  std::vector<double> outflow(n), combined(n), end_profiles(5), summary(4), volumes(5);
  const double stations[8] = {}, elevations[8] = {}, section_n[3] = {};
  double total_area = 0;
  char message[200];
  KWAVERUNOFFTRANSFORM(kInterval, s.area, 5, s.table, "    TRAPTRAPTRAPTRAP", false, stations, elevations,
                       section_n, static_cast<std::int32_t>(n), s.excess_1, s.excess_2, combined, false, 0.0,
                       total_area, s.counts, false, s.profiles, end_profiles, static_cast<std::int32_t>(n),
                       s.upstream, outflow, summary, volumes, status, Text(message, 200));
  return outflow;
}

// The grids and steps of the transform's two planes and three channels, routed again through the internal
// routines in the library's order; empty if the replay disagrees with the library's outflow.
Elements transform_elements(Subbasin s) {
  std::int32_t status = 0;
  // Runs on its own copy, so s is still untouched when the replay below starts to fill its table.
  const std::vector<double> reference = transform(s, status);
  const std::size_t n = s.upstream.size();
  char message[200];
  std::int32_t number = 0;
  std::vector<double> zeros(n, 0.0), steps(n, kDt);
  steps[0] = 0.0;
  // Clears the rows that hold computed values, so that the replay depends on the input rows and on
  // what the steps below put there.
  for (std::int32_t e = 1; e <= 5; ++e) {
    for (std::int32_t row = 8; row <= 16; ++row) s.at(e, row) = 0.0;
  }
  std::int32_t n1 = 0, n2 = 0;
  double delta = 0;
  KWAVERUNOFFGRID(kDt, s.table, s.excess_1, s.excess_2, s.counts, false, s.profiles, n1, n2, delta, number,
                  Text(message, 200));
  // As for the reach, but with half as much again on the step count: 577 ordinates and a 100 s
  // delta give 2598 entries.
  const std::size_t work =
      std::max<std::size_t>((5 * n) / 2, static_cast<std::size_t>(1.5 * n * kDt / delta + 1.5));
  Elements elements;

  // Planes.
  std::vector<double> cumulative[2] = {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  double end_times[2] = {0, 0};
  for (std::size_t i = 1; i < n; ++i) {
    // Excess is a depth per interval in millimetres, so it is summed without a time factor and
    // scaled to metres. The end time is that of the last wet ordinate: index 96 gives 28,800 s.
    cumulative[0][i] = cumulative[0][i - 1] + s.excess_1[i] * 0.001;
    cumulative[1][i] = cumulative[1][i - 1] + s.excess_2[i] * 0.001;
    if (s.excess_1[i] > 0.0) end_times[0] = static_cast<double>(i) * kDt;
    if (s.excess_2[i] > 0.0) end_times[1] = static_cast<double>(i) * kDt;
  }
  const double end_time = (n - 1) * kDt;
  std::vector<double> q[2], h[2];
  std::int32_t counts[2];
  double volumes[2], storages[2];
  for (int p = 0; p < 2; ++p) {
    q[p].resize(work);
    h[p].resize(work);
    const std::vector<double> profile = {0.0};
    std::vector<double> end_profile(1);
    double peak, peak_time, smallest, celerity;
    // The planes have no upstream inflow and start dry, so their water comes from the cumulative
    // excess alone. Their alpha and m are read from rows 9 and 10, which is why KWAVERUNOFFGRID
    // has to run first.
    KWAVEFINITEDIFFROUTER(kDt, p == 0 ? n1 : n2, q[p], h[p], counts[p], cumulative[p], steps, zeros, steps,
                          peak, peak_time, end_time, volumes[p], storages[p], end_times[p], false,
                          s.at(p + 1, 9), s.at(p + 1, 10), s.at(p + 1, 1), profile, end_profile, end_time,
                          smallest, celerity, number, Text(message, 200));
    // Stored in minutes and multiplied by 60 again for KWAVECOMBINETIME. The round trip need not
    // be exact in floating point, so dropping it could break the bitwise match.
    s.at(p + 1, kwave_row::smallest_step) = smallest / 60.0;
    elements.push_back({p == 0 ? n1 : n2, counts[p] - 1});
  }

  // The first collector's lateral inflow.
  const double channel_area = s.at(3, 4) * 1.0E6;
  // Turns each plane's share of the area into a width along the collector. Here 2.0E6 * 60 / 100 /
  // 150 = 8000 for the first plane and 0.8E6 / 100 = 8000 for the second; wc, their cross-weighted
  // mean, is also 8000.
  const double a1 = channel_area * s.at(1, 4) / 100.0;
  const double w1 = a1 / s.at(1, 1), w2 = (channel_area - a1) / s.at(2, 1);
  const double wc = w2 * s.at(2, 4) / 100.0 + w1 * s.at(1, 4) / 100.0;
  // Merging two series with different time steps can need as many entries as both have together,
  // and the arrays passed to KWAVECOMBINETIME must share this size.
  const std::size_t room = std::max<std::size_t>(work, static_cast<std::size_t>(counts[0] + counts[1]));
  for (int p = 0; p < 2; ++p) {
    q[p].resize(room);
    h[p].resize(room);
  }
  std::vector<double> lateral(room), lateral_steps(room);
  std::int32_t lateral_count = 0;
  KWAVECOMBINETIME(60.0 * std::min(s.at(1, 11), s.at(2, 11)), static_cast<std::int32_t>(room), counts[0],
                   counts[1], lateral_count, q[0], q[1], lateral, volumes[0], volumes[1], h[0], h[1],
                   lateral_steps, number, Text(message, 200));
  // After the merge both planes' flows share one time base and can be added index by index. The
  // weights divide by wc and the loop below multiplies by it again, leaving width times flow over
  // the collector's length.
  for (std::int32_t k = 0; k < lateral_count; ++k) lateral[k] = (w1 / wc) * q[0][k] + (w2 / wc) * q[1][k];
  lateral[0] = 0.0;
  double previous = 0.0;
  // Replaces the rates by their running integral in place. The entry at k - 1 is already a total
  // by then, so its former rate has to be carried in previous.
  for (std::int32_t k = 1; k < lateral_count; ++k) {
    const double current = lateral[k];
    lateral[k] = lateral[k - 1] + (previous + current) * 0.5 * lateral_steps[k] * wc / s.at(3, 1);
    previous = current;
  }
  // The grid and router calls get no separate count for the lateral series, so the vectors are cut
  // to their used length.
  lateral.resize(static_cast<std::size_t>(lateral_count));
  lateral_steps.resize(static_cast<std::size_t>(lateral_count));
  double lateral_end = end_time;

  // Channels.
  std::vector<double> outflow(n);
  // Must run downstream in order: a channel's routed outflow becomes the lateral inflow of the
  // next one, and the zeros passed as upstream inflow stay zero throughout.
  for (std::int32_t e = 3; e <= 5; ++e) {
    double alpha = 0, m = 0;
    KWAVEALPHAM(s.at(e, 2), s.at(e, 3), "TRAP", s.at(e, 6), s.at(e, 7), alpha, m, number, Text(message, 200));
    s.at(e, 9) = alpha;
    s.at(e, 10) = m;
    const std::vector<double> profile = {0.0};
    std::vector<double> end_profile(1);
    double time_step = 0;
    std::int32_t nodes = 0;
    KWAVEFLOWGRID(kDt, time_step, lateral_end, lateral, lateral_steps, zeros, steps, nodes, e, false, profile,
                  0.0, s.table, number, Text(message, 200));
    const std::size_t channel_work =
        std::max<std::size_t>((5 * n) / 2, static_cast<std::size_t>(n * kDt / time_step + 1.5));
    std::vector<double> routed(channel_work), routed_steps(channel_work);
    std::int32_t count = 0;
    double peak, peak_time, volume, storage, smallest, celerity;
    KWAVEFINITEDIFFROUTER(kDt, nodes, routed, routed_steps, count, lateral, lateral_steps, zeros, steps, peak,
                          peak_time, end_time, volume, storage, lateral_end, false, alpha, m, s.at(e, 1),
                          profile, end_profile, end_time, smallest, celerity, number, Text(message, 200));
    elements.push_back({nodes, count - 1});
    routed.resize(static_cast<std::size_t>(count));
    routed_steps.resize(static_cast<std::size_t>(count));
    // The main channel is the last element. Leaving here also keeps the code below from reading a
    // sixth element.
    if (e == 5) {
      KWAVEVARIABLETOCONSTANTINTERVAL(kDt, routed, routed_steps, outflow);
      break;
    }
    const double ae = s.at(e, 4) > 0.0 ? s.at(e, 4) : s.area;
    const double next = e + 1 == 5 ? s.area : (s.at(e + 1, 4) > 0.0 ? s.at(e + 1, 4) : s.area);
    // Scales the outflow to the next channel's larger area and spreads it along that channel's
    // length. From the first collector to the second this is 4 / 2 / 2500 = 0.0008, and from there
    // to the main channel 5 / 4 / 4000 = 0.0003125.
    const double g = (next / ae) / s.at(e + 1, 1);
    lateral.assign(routed.size(), 0.0);
    lateral_steps = routed_steps;
    lateral[0] = routed[0];
    lateral_end = 0.0;
    for (std::size_t k = 1; k < routed.size(); ++k) {
      // Trapezoidal total on the router's uneven steps, so the steps are carried over together
      // with the flows. The summed steps give the time at which this lateral inflow ends.
      lateral[k] = lateral[k - 1] + (routed[k - 1] + routed[k]) * 0.5 * lateral_steps[k] * g;
      lateral_end += lateral_steps[k];
    }
  }
  return outflow == reference ? elements : Elements{};
}

void BM_KWaveRunoffTransform(benchmark::State& state) {
  const Subbasin s = storm_subbasin();
  // A mismatch yields an empty list and so 0 node-steps; the benchmark then stops with an error
  // instead of showing a rate on an unverified count.
  const std::int64_t node_steps = node_steps_of(transform_elements(s));
  if (node_steps == 0) {
    state.SkipWithError("the replay of the subbasin did not reproduce the library's outflow");
    return;
  }
  std::int32_t status = 0;
  for (auto _ : state) {
    std::vector<double> outflow = transform(s, status);
    benchmark::DoNotOptimize(outflow.data());
  }
  set_counters(state, node_steps);
}

void BM_BareUpdateOfTheSubbasin(benchmark::State& state) {
  // Replays the same storm as BM_KWaveRunoffTransform, so both share one node-step total over the
  // five elements.
  const Elements elements = transform_elements(storm_subbasin());
  std::vector<double> area;
  for (auto _ : state) {
    for (const Element& e : elements)
      benchmark::DoNotOptimize(bare_update(e.nodes, e.steps, 1.0, kPlaneM, area));
  }
  set_counters(state, node_steps_of(elements));
}

}  // namespace

// Argument: the reach's smallest number of distance steps (0: the grid the routine chooses).
BENCHMARK(BM_BareUpdateOfTheReach)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);
// Keep these arguments equal to those of the baseline above; otherwise the paired figures come
// from different grids.
BENCHMARK(BM_RouteKinematicWave)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUpdateOfTheSubbasin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KWaveRunoffTransform)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
