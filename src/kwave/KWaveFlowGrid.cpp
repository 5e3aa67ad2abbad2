// KWAVEFLOWGRID
//
// Lays out the distance grid of a channel element and the time step that goes with it, from the peak flow
// the element can expect (upstream inflow plus lateral inflow plus the initial flow) and the rise times of
// the two inflows.
//
// Arguments, in order:
//   data_interval     in      double    seconds; cap of the time step
//   time_step         out     double    time step that matches the rounded distance step, seconds
//   lateral_end_time  in      double    seconds; lateral inflow counts only when > 1.0E-10 and defined
//   lateral           in      double[]  cumulative lateral inflow per unit length (m2 for a channel), nLat
//   lateral_steps     in      double[]  its step lengths, seconds
//   upstream          in      double[]  instantaneous upstream inflow, m3/s, nUp
//   upstream_steps    in      double[]  its step lengths, seconds
//   node_count        out     int32     N = number of distance steps + 1
//   element           in      int32     column of the element table, 1 to 5
//   profile_grid      in      logical   true: the nodes are the positions of the initial-flow profile (with
//                                       more than one profile value; one value gives the ordinary grid)
//   initial_profile   in      double[]  nInit discharges, upstream to downstream
//   upstream_volume   in      double    volume of the upstream inflow, m3
//   element_table     in/out  double[80] rows 1 (length), 5 (smallest number of steps), 9 (alpha), 10 (m)
//                                       read; row 12 (distance step, m) written
//   message_number    in/out  int32     set on failure only
//   message           out     text      the failure's text
//
// The expected peak Q gives the area A = (Q / alpha)^(1/m) and the celerity c = alpha m A^(m-1); the time
// step is the smaller of 0.333 L / c and the data interval, or a sixth of the rise time of the inflow when
// that is shorter; the distance step is time step x c, rounded to a whole number of steps over the length
// (at least 3 when the Courant-type limit decides, at least row 5).
//
// Status (message numbers handed back to the calling routine, which packs them with these severities):
//   message 15, severity 4 — length zero or negative: "Channel length is zero or negative:" and the length.
//   message 13, severity 4 — no lateral runoff and no upstream volume (or no positive flow to estimate a
//     celerity from): "Programmer Error in KWaveFlowGrid - No runoff from overland flow planes."
#include <cmath>

#include "kwave/kwave.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kNoRunoff = 13;
constexpr std::int32_t kInvalidLength = 15;
// Distance steps are held so that the node count N = steps + 1 stays a 32-bit integer.
constexpr std::int32_t kMostSteps = 2147483646;

}  // namespace

void KWAVEFLOWGRID(double data_interval, double& time_step, double lateral_end_time,
                   std::span<const double> lateral, std::span<const double> lateral_steps,
                   std::span<const double> upstream, std::span<const double> upstream_steps,
                   std::int32_t& node_count, std::int32_t element, bool profile_grid,
                   std::span<const double> initial_profile, double upstream_volume,
                   std::span<double> element_table, std::int32_t& message_number, Text message) noexcept {
  const double length = kwave_entry(element_table, element, kwave_row::length);
  const double alpha = kwave_entry(element_table, element, kwave_row::alpha);
  const double m = kwave_entry(element_table, element, kwave_row::m);
  if (!(length > 0.0)) {
    message_number = kInvalidLength;
    APPENDDOUBLETOSTRING("Channel length is zero or negative:", length, " ", message);
    return;
  }
  const std::size_t n_lat = std::min(lateral.size(), lateral_steps.size());
  const std::size_t n_up = std::min(upstream.size(), upstream_steps.size());
  const bool lateral_counts = lateral_end_time > 1.0E-10 && lateral_end_time != UNDEFINED;

  // Peak estimate from the lateral inflow with the upstream inflow at the same times.
  double q_max = -1.0;
  double q_lateral_max = -1.0;
  double q_lateral_max_time = 0.0;
  std::size_t q_lateral_max_index = 0;
  if (lateral_counts) {
    KWaveCursor up_cursor;
    double t = 0.0;
    for (std::size_t i = 1; i < n_lat; ++i) {
      t += lateral_steps[i];
      double q_up = 0.0;
      double passed = 0.0;
      KWAVEGETINSTANTVALUEATTIME(q_up, t, upstream.first(n_up), upstream_steps.first(n_up), up_cursor,
                                 passed);
      const double q_lateral = (lateral[i] - lateral[i - 1]) * length / lateral_steps[i];
      if (q_up + q_lateral > q_max) q_max = q_up + q_lateral;
      if (q_lateral > q_lateral_max) {
        q_lateral_max = q_lateral;
        q_lateral_max_time = t;
        q_lateral_max_index = i;
      }
    }
    // The largest flow already on the element.
    double q_initial = n_up > 0 ? upstream[0] : 0.0;
    for (std::size_t k = 1; k < initial_profile.size(); ++k) {
      if (initial_profile[k] > q_initial) q_initial = initial_profile[k];
    }
    q_max += q_initial;
  }

  if (!(q_max > 0.0) && upstream_volume < 1.0E-10) {
    message_number = kNoRunoff;
    message = "Programmer Error in KWaveFlowGrid - No runoff from overland flow planes.";
    return;
  }

  // Rise-time limits of the time step.
  double dt_upstream = 999999.0;
  double dt_lateral = 99999.0;
  double threshold = 0.2 * q_max;
  double q_peak = -1.0;
  // The upstream peak is looked for when the upstream volume is above 0.01 m3, and also for a smaller volume
  // when there is no positive estimate from the lateral inflow: it then only stands in for the missing
  // estimate and sets no rise-time limit.
  const bool no_estimate = !(q_max > 0.0);
  if ((upstream_volume > 0.01 || (no_estimate && upstream_volume >= 1.0E-10)) && n_up > 0) {
    std::size_t i_peak = 0;
    double t_peak = 0.0;
    double t = 0.0;
    for (std::size_t i = 0; i < n_up; ++i) {
      t += upstream_steps[i];
      if (upstream[i] > q_peak) {
        q_peak = upstream[i];
        i_peak = i;
        t_peak = t;
      }
    }
    if (upstream_volume > 0.01) {
      if (q_max < 0.0) threshold = 0.2 * q_peak;
      if (q_peak > threshold) {
        std::size_t j = i_peak;
        while (j > 0 && !(upstream[j] < 0.05 * q_peak)) --j;
        double rise_start = 0.0;  // time of ordinate j
        for (std::size_t k = 1; k <= j; ++k) rise_start += upstream_steps[k];
        dt_upstream = (t_peak - rise_start) / 6.0;
      }
      if (t_peak > 0.0 && t_peak < lateral_end_time && n_lat > 0) {
        KWaveCursor lateral_cursor;
        double value = 0.0;
        KWAVEGETCUMULATIVEVALUEATTIME(value, t_peak, lateral_steps.first(n_lat), lateral.first(n_lat),
                                      lateral_cursor);
        const std::size_t start = static_cast<std::size_t>(lateral_cursor.ordinate);
        if (start + 1 < n_lat && lateral_steps[start + 1] > 0.0) {
          q_peak += (value - lateral[start]) * length / lateral_steps[start + 1];
        }
      }
    }
  }

  if (q_lateral_max > threshold) {
    std::size_t j = q_lateral_max_index;
    while (j > 1 && !((lateral[j] - lateral[j - 1]) * length / lateral_steps[j] < 0.05 * q_lateral_max)) --j;
    double rise_start = 0.0;  // time of ordinate j
    for (std::size_t k = 1; k <= j; ++k) rise_start += lateral_steps[k];
    dt_lateral = (q_lateral_max_time - rise_start) / 6.0;
  }

  if (q_peak > q_max) q_max = q_peak;
  if (!(q_max > 0.0)) {
    // Upstream volume without a positive ordinate: no celerity can be formed.
    message_number = kNoRunoff;
    message = "Programmer Error in KWaveFlowGrid - No runoff from overland flow planes.";
    return;
  }
  const double area = std::pow(q_max / alpha, 1.0 / m);
  const double celerity = alpha * m * std::pow(area, m - 1.0);

  double dt_courant = 0.333 * length / celerity;
  if (data_interval < dt_courant) dt_courant = data_interval;
  const double dt_rise = dt_upstream < dt_lateral ? dt_upstream : dt_lateral;
  const bool from_rise = dt_rise > 0.0 && dt_rise < dt_courant;
  time_step = from_rise ? dt_rise : dt_courant;

  const double dx0 = time_step * celerity;
  std::int32_t steps;
  if (profile_grid && initial_profile.size() > 1) {
    steps = static_cast<std::int32_t>(std::min<std::size_t>(initial_profile.size() - 1, kMostSteps));
  } else {
    steps = detail::whole_part_clamped(length / dx0 + 0.5, 0, kMostSteps);
    if (!from_rise && steps < 3) steps = 3;
    const std::int32_t minimum = detail::whole_part_clamped(
        kwave_entry(element_table, element, kwave_row::minimum_steps), 0, kMostSteps);
    if (minimum > steps) steps = minimum;
    if (steps < 1) steps = 1;
  }
  const double dx = length / static_cast<double>(steps);
  kwave_entry(element_table, element, kwave_row::distance_step) = dx;
  node_count = steps + 1;
  time_step = dx / celerity;
}

}  // namespace quorvale
